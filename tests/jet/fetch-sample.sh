#!/bin/sh
# Puts Monitor.mdb, a genuine Jet 4 file that Debian ships in mrtg-contrib, into
# DESTDIR. Downloads the package with apt-get (no installation), once: a file
# already in DESTDIR is kept.
set -eu

if [ $# -ne 1 ]; then
    echo "использование: $0 DESTDIR" >&2
    exit 2
fi
dest=$1
sample=usr/share/doc/mrtg-contrib/examples/contrib/monitor/Monitor.mdb

[ -s "$dest/Monitor.mdb" ] && exit 0
mkdir -p "$dest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt-get drops privileges to _apt for the download where it can.
chmod 755 "$work"

if ! (cd "$work" && apt-get download mrtg-contrib) >"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "fetch-sample: не удалось скачать пакет mrtg-contrib (нет сети или не выполнен apt-get update?)" >&2
    exit 1
fi
dpkg-deb -x "$work"/mrtg-contrib_*.deb "$work/unpacked"
if [ ! -s "$work/unpacked/$sample" ]; then
    echo "fetch-sample: в пакете mrtg-contrib нет $sample" >&2
    exit 1
fi
cp "$work/unpacked/$sample" "$dest/Monitor.mdb.part"
mv "$dest/Monitor.mdb.part" "$dest/Monitor.mdb"

#!/bin/sh
# install_test.sh SOURCE GENERATOR CXX CC: builds the program without its tests
# (with Google Benchmark installed, as scripts/setup.sh leaves it: the
# benchmarks must stay out of such a build), with the data folder named
# "somethingelse", installs it into a temporary
# prefix, and checks that the install is complete and that the installed
# torvinka-passwd --check, as a user with no settings of their own, accepts the
# delivered password 48213 from the install's own data folder, also after the
# whole prefix has been moved elsewhere.
set -eu
source=$1
generator=$2
cxx=$3
cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
    -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_DATADIR=somethingelse >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j 4 >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }
cmake --install "$work/build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

status=0
expect_file() {
    [ -s "$work/prefix/$1" ] || { echo "not installed: $1" >&2; status=1; }
}
for command in torvinka torvinka-passwd torvinka-make-catalogue torvinka-mdb-to-sqlite torvinka-snapshot \
    torvinka-import torvinka-export; do
    expect_file "bin/$command"
    expect_file "share/man/man1/$command.1"  # CMAKE_INSTALL_MANDIR stays under share/
done
expect_file libexec/torvinka/torvinka-metafile-renderer
expect_file somethingelse/torvinka/torvinka.conf
expect_file somethingelse/applications/ru.torvinka.Torvinka.desktop
expect_file somethingelse/metainfo/ru.torvinka.Torvinka.metainfo.xml
expect_file somethingelse/icons/hicolor/scalable/apps/ru.torvinka.Torvinka.svg
for size in 16 22 24 32 48 64 128 256; do
    expect_file "somethingelse/icons/hicolor/${size}x${size}/apps/ru.torvinka.Torvinka.png"
done
for data in torvinka applications metainfo icons; do
    [ ! -e "$work/prefix/share/$data" ] || { echo "share/$data installed although the data folder is somethingelse" >&2; status=1; }
done

# A user without settings of their own, on a machine without any: only the
# install's delivered file can answer.
mkdir -p "$work/home"
check() {
    printf '%s\n' "$2" | env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_CONFIG_DIRS="$work/none" XDG_DATA_DIRS="$work/none" "$1/bin/torvinka-passwd" --check 2>/dev/null
}
# The metafile renderer answers a drawing (a standard WMF of no records) with
# a picture or a refusal, from either place.
draws() {
    printf '\001\000\011\000\000\003\014\000\000\000\000\000\003\000\000\000\000\000\003\000\000\000\000\000' |
        "$1/libexec/torvinka/torvinka-metafile-renderer" 4 4 empty.wmf 2>/dev/null | head -c 2
}
for prefix in "$work/prefix" "$work/moved"; do
    [ "$prefix" = "$work/moved" ] && mv "$work/prefix" "$work/moved"
    case $(draws "$prefix") in OK|ER) ;; *) echo "$prefix: the metafile renderer does not answer" >&2; status=1 ;; esac
    check "$prefix" 48213 || { echo "$prefix: the delivered password 48213 was refused" >&2; status=1; }
    if check "$prefix" 48214; then echo "$prefix: a wrong password was accepted" >&2; status=1; fi
done
exit $status

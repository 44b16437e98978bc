#!/usr/bin/env bash
# scripts/package-test.sh: builds the Debian package from a clean clone of the
# committed tree, without network, runs lintian on it (an error fails), installs
# it on this machine, checks what a shop gets (the commands, the menu entry,
# the icons, the metainfo, the manual pages, the machine's settings file as a
# conffile, the dependencies; the program's window under Xvfb where xvfb-run
# and xdotool are here), then purges it and checks that nothing it installed is
# left. As root (it installs and purges); refuses to run where torvinka is
# already installed. Takes a few minutes: not part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test.sh устанавливает и удаляет пакет: запустите его от имени root." >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' torvinka 2>/dev/null | grep -q "installed"; then
  echo "Пакет torvinka уже установлен; удалите его (apt purge torvinka) и запустите снова." >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
tools=(dpkg-dev debhelper fakeroot lintian desktop-file-utils appstream man-db)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq || true
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$repo" "$work/torvinka"
cd "$work/torvinka"

# What debian/control asks for and is missing here (versions left to apt).
unmet=$(dpkg-checkbuilddeps 2>&1 | sed -n 's/.*Unmet build dependencies: //p' |
        sed -E 's/\([^)]*\)//g; s/\|[^ ]*//g')
if [ -n "$unmet" ]; then
  apt-get update -qq || true
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends $unmet
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Offline: in a network namespace of its own where this machine allows one.
offline=()
if unshare -n true 2>/dev/null; then offline=(unshare -n); fi
echo "== dpkg-buildpackage -b -us -uc ${offline[*]:+(без сети)}"
start=$(date +%s)
DEB_BUILD_OPTIONS="parallel=${TORVINKA_PACKAGE_JOBS:-4}" "${offline[@]}" dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1 || {
  tail -40 "$work/build.log"
  exit 1
}
echo "   собран за $(( $(date +%s) - start )) с"
cd "$work"
deb=torvinka_1.0-1_amd64.deb
for f in "$deb" torvinka-dbgsym_1.0-1_amd64.deb torvinka_1.0-1_amd64.changes; do
  [ -s "$f" ] || fail "not built: $f"
done

echo "== lintian"
lintian --info --pedantic --display-experimental --fail-on error torvinka_1.0-1_amd64.changes || fail "lintian reports an error"

echo "== dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
for lib in libqt6widgets6 libqt6svg6 libsqlite3-0 libicu72 libjpeg62-turbo libsodium23 libmdb3 libwmf-0.2-7 libzip4 libxml2 libxlsxwriter4 \
           libemf2svg1 qt6-translations-l10n fonts-dejavu-core fonts-dejavu-extra; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib"
done
grep -q "libpq5" <<<"$depends" && fail "libpq5 is in Depends: it is opened only for a server"
grep -qE "(^|, )libpq5 " <<<"$recommends" || fail "Recommends lacks libpq5"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "not an amd64 package"

echo "== apt-get install ./$deb"
apt-get install -y "./$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
dpkg -L torvinka >"$work/files.txt"

commands=(torvinka torvinka-passwd torvinka-make-catalogue torvinka-mdb-to-sqlite torvinka-pg-copy torvinka-snapshot
          torvinka-import torvinka-export)
for c in "${commands[@]}"; do
  [ -x "/usr/bin/$c" ] || fail "not installed: /usr/bin/$c"
  [ -s "/usr/share/man/man1/$c.1.gz" ] || fail "no manual page for $c"
done
[ "$(/usr/bin/torvinka --version)" = "torvinka (Торвинка) 1.0" ] || fail "torvinka --version: $(/usr/bin/torvinka --version)"
desktop-file-validate /usr/share/applications/ru.torvinka.Torvinka.desktop || fail "the menu entry does not validate"
appstreamcli validate --no-net /usr/share/metainfo/ru.torvinka.Torvinka.metainfo.xml >/dev/null ||
  fail "the metainfo does not validate"
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256; do
  [ -s "/usr/share/icons/hicolor/$size/apps/ru.torvinka.Torvinka.png" ] || fail "no $size icon"
done
[ -s /usr/share/icons/hicolor/scalable/apps/ru.torvinka.Torvinka.svg ] || fail "no scalable icon"
grep -qx /etc/xdg/torvinka/torvinka.conf /var/lib/dpkg/info/torvinka.conffiles ||
  fail "/etc/xdg/torvinka/torvinka.conf is not a conffile"
[ -s /usr/share/torvinka/torvinka.conf ] || fail "the delivered settings are missing"

# The installed program, with the machine's settings naming a sample catalogue,
# shows its sign-in window and, with no screen, says so and exits with 1.
mkdir -p "$work/shop" "$work/home"
/usr/bin/torvinka-make-catalogue "$work/shop" >/dev/null
echo "catalogue_folder = $work/shop" >>/etc/xdg/torvinka/torvinka.conf
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/torvinka 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "without a screen torvinka exited with $status, not 1"
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
  if HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" timeout 60 xvfb-run -a sh -c '
      /usr/bin/torvinka 2>/dev/null & program=$!
      xdotool search --sync --onlyvisible --name "Торвинка 1.0" >/dev/null
      kill $program'; then
    echo "   окно «Торвинка 1.0» показано"
  else
    fail "the installed program showed no window"
  fi
else
  echo "   (xvfb-run или xdotool не установлены: окно не проверено)"
fi

echo "== apt-get purge torvinka"
apt-get purge -y torvinka >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
while read -r f; do
  if [ -e "$f" ] && [ ! -d "$f" ]; then fail "left after purge: $f"; fi
done <"$work/files.txt"
[ ! -e /etc/xdg/torvinka ] || fail "left after purge: /etc/xdg/torvinka"
[ ! -e /usr/share/torvinka ] || fail "left after purge: /usr/share/torvinka"

if [ "$failures" -ne 0 ]; then
  echo "$failures проверок не прошло" >&2
  exit 1
fi
echo "Пакет собран, установлен, проверен и удалён."

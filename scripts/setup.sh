#!/usr/bin/env bash
# scripts/setup.sh [--program]: installs the Debian packages a build needs
# (when any is missing), then configures and builds into build/ (or
# $TORVINKA_BUILD_DIR).
#
# --program (scripts/run.sh): only what the program and its tools need to be
# built and shown, and only they are built (the target `programs`): no test,
# no benchmark, no PostgreSQL server.
# Without it (scripts/test.sh, CI): besides, what the tests need: GoogleTest
# and Google Benchmark (and the X client libraries of XTest and damage, with
# which photo_bench sends a key and sees the window drawn), Qt's private headers (with which the accessibility
# tests tell the toolkit that a screen reader listens), the PostgreSQL server
# the tests start, the validators of the desktop entry, the AppStream metainfo
# and the manual pages, Xvfb and the X damage extension's client library
# (the start-up benchmark sees a window's first paint arrive at the X
# server), mrtg-contrib, whose Monitor.mdb is the Access
# reader's genuine Jet 4 sample (the tests never download anything),
# poppler-utils (reads an exported PDF price list back) and zip (rebuilds the
# XLSX fixture), and the Russian locale, under which the data tests run once
# more; then everything is built.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=all
case "${1:-}" in
  --program) mode=program ;;
  "") ;;
  *) echo "Использование: scripts/setup.sh [--program]" >&2; exit 2 ;;
esac

# What building and showing the program takes (the fonts, the toolkit's
# Russian texts and the file types are read at run time).
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n shared-mime-info
  libsqlite3-dev libicu-dev libjpeg-dev libsodium-dev nlohmann-json3-dev
  libwmf-dev fonts-urw-base35 libemf2svg-dev qt6-svg-dev
  libpq-dev mdbtools-dev
  libzip-dev libxml2-dev libxlsxwriter-dev
  fonts-dejavu-core fonts-dejavu-extra
)
if [ "$mode" = all ]; then
  packages+=(
    postgresql-15 mdbtools
    libgtest-dev libbenchmark-dev
    libxcb-xtest0-dev libxcb-damage0-dev
    desktop-file-utils appstream man-db
    mrtg-contrib
    xvfb xauth libxcb-damage0-dev
    qt6-base-private-dev locales
    poppler-utils zip
    sqlite3
  )
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Устанавливаю пакеты: ${missing[*]}"
  if [ -n "$sudo" ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Нужны права администратора: установите пакеты командой" >&2
      echo "  apt-get install ${missing[*]}" >&2
      echo "от имени root и запустите сценарий снова." >&2
      exit 1
    fi
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Numbers read or written as text must not follow the process's locale: the
# data tests run once more under this one, which has a decimal comma.
if [ "$mode" = all ] && ! locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then
  echo "Создаю локаль ru_RU.UTF-8"
  $sudo localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 ||
    echo "Не удалось создать локаль ru_RU.UTF-8: прогоны тестов под ней будут пропущены" >&2
fi

build="${TORVINKA_BUILD_DIR:-build}"
options=(-DCMAKE_BUILD_TYPE="${TORVINKA_BUILD_TYPE:-RelWithDebInfo}" -DTORVINKA_WERROR="${TORVINKA_WERROR:-OFF}")
if [ "$mode" = all ]; then
  options+=(-DBUILD_TESTING=ON)
elif [ ! -f "$build/CMakeCache.txt" ]; then
  # A fresh tree for the program alone; one the tests configured keeps its
  # tests (only the program is built here all the same).
  options+=(-DBUILD_TESTING=OFF)
fi
cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
if [ "$mode" = all ]; then
  cmake --build "$build"
else
  cmake --build "$build" --target programs
fi

#!/usr/bin/env bash
# Installs the Debian packages the program needs (when any is missing), then
# configures and builds it into build/ (or $TORVINKA_BUILD_DIR). Besides the
# build's own: the validators of the desktop entry, the AppStream metainfo and
# the manual pages, and mrtg-contrib, whose Monitor.mdb is the Access reader's
# genuine Jet 4 sample (the tests never download anything); and the Russian
# locale, under which the data tests run once more.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n shared-mime-info
  libsqlite3-dev libicu-dev libjpeg-dev libsodium-dev nlohmann-json3-dev
  libwmf-dev fonts-urw-base35 libemf2svg-dev qt6-svg-dev
  libpq-dev postgresql-15
  mdbtools-dev mdbtools
  libgtest-dev libbenchmark-dev
  desktop-file-utils appstream man-db
  mrtg-contrib
  fonts-dejavu-core fonts-dejavu-extra
  xvfb xauth
  locales
)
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
if ! locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then
  echo "Создаю локаль ru_RU.UTF-8"
  $sudo localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 ||
    echo "Не удалось создать локаль ru_RU.UTF-8: прогоны тестов под ней будут пропущены" >&2
fi

build="${TORVINKA_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TORVINKA_BUILD_TYPE:-RelWithDebInfo}" \
  -DTORVINKA_WERROR="${TORVINKA_WERROR:-OFF}" >/dev/null
cmake --build "$build"

#!/usr/bin/env bash
# Builds the program, writes the sample catalogue into build/sample (once) and
# starts the program there, as a shop would start it in its catalogue folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --program
build="${TORVINKA_BUILD_DIR:-build}"
sample="$build/sample"
if [ ! -f "$sample/варбан.mdb" ]; then
  "$build/tools/torvinka-make-catalogue" "$sample"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Нет экрана (переменные DISPLAY и WAYLAND_DISPLAY пусты)." >&2
  echo "Запустите программу в виртуальном экране:  xvfb-run -a scripts/run.sh" >&2
  echo "или без экрана вовсе:  QT_QPA_PLATFORM=offscreen scripts/run.sh" >&2
  exit 1
fi
cd "$sample"
exec "$OLDPWD/$build/app/torvinka"

#!/bin/sh
# help_and_version.sh COMMAND NAME VERSION: --help prints the usage on standard
# output and exits 0, --version prints "NAME (Торвинка) VERSION" and exits 0;
# neither writes to standard error nor needs a screen.
set -u
command=$1
name=$2
version=$3
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none "$command" --help >"$out" 2>"$err"
rc=$?
[ $rc -eq 0 ] || { echo "$name --help: exit code $rc" >&2; status=1; }
grep -q "^Использование: $name" "$out" || { echo "$name --help: no usage on standard output" >&2; status=1; }
grep -q -- "--version" "$out" || { echo "$name --help: --version is not described" >&2; status=1; }
[ -s "$err" ] && { echo "$name --help wrote to standard error:" >&2; cat "$err" >&2; status=1; }

env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none "$command" --version >"$out" 2>"$err"
rc=$?
[ $rc -eq 0 ] || { echo "$name --version: exit code $rc" >&2; status=1; }
[ "$(cat "$out")" = "$name (Торвинка) $version" ] || { echo "$name --version printed: $(cat "$out")" >&2; status=1; }
[ -s "$err" ] && { echo "$name --version wrote to standard error:" >&2; cat "$err" >&2; status=1; }
exit $status

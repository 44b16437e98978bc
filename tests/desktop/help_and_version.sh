#!/bin/sh
# help_and_version.sh COMMAND NAME VERSION: --help prints the usage on standard
# output and exits 0, --version prints "NAME (Торвинка) VERSION" and exits 0;
# neither writes to standard error nor needs a screen. An unknown option is
# named on standard error, in Russian, with status 2; after "--" an operand
# that reads --help is an operand, not a request for the usage.
set -u
command=$1
name=$2
version=$3
work=$(mktemp -d)
out=$work/out
err=$work/err
trap 'rm -rf "$work"' EXIT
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
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none "$command" --nope >"$out" 2>"$err"
rc=$?
[ $rc -eq 2 ] || { echo "$name --nope: exit code $rc, not 2" >&2; status=1; }
head -n 1 "$err" | grep -qx "$name: неизвестный ключ «--nope»" || { echo "$name --nope: no message naming it" >&2; status=1; }
[ -s "$out" ] && { echo "$name --nope wrote to standard output" >&2; status=1; }

# Whatever the command then does with the operand (in a folder of its own,
# with no input and no screen), it does not answer as to --help.
mkdir "$work/run"
(cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none timeout 60 "$command" -- --help \
    </dev/null >"$out" 2>"$err")
rc=$?
if [ $rc -eq 0 ] && grep -q "^Использование: $name" "$out"; then
    echo "$name -- --help printed the usage: --help after -- was taken as an option" >&2
    status=1
fi
exit $status

#!/bin/sh
# no_display.sh PROGRAM: started where it can show no window, the program says
# so in Russian on standard error and exits with 1, not with the toolkit's
# English abort (134). Two cases: no display at all, and a display that no X
# server answers.
set -u
program=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
status=0
# A display number that nobody serves here.
unserved=:$(( $$ % 5000 + 2000 ))
while [ -e "/tmp/.X11-unix/X${unserved#:}" ]; do unserved=:$(( ${unserved#:} + 1 )); done

check() {  # check NAME EXPECTED-TEXT ENV...
    name=$1
    expected=$2
    shift 2
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" timeout 60 "$program" </dev/null >/dev/null 2>"$err"
    rc=$?
    failed=0
    [ $rc -eq 1 ] || { echo "$name: exit code $rc, not 1" >&2; failed=1; }
    head -n 1 "$err" | grep -q "$expected" || { echo "$name: the first line is not the Russian message «$expected»" >&2; failed=1; }
    if grep -q "This application failed to start\|Aborted" "$err"; then
        echo "$name: the toolkit's English abort reached the user" >&2
        failed=1
    fi
    [ $failed -eq 0 ] || { echo "--- standard error:" >&2; cat "$err" >&2; status=1; }
}

check "no display" "нет экрана: переменные окружения DISPLAY и WAYLAND_DISPLAY пусты" env
check "an unserved display" "не удалось открыть окно на экране «$unserved» (платформа «xcb»)" env DISPLAY="$unserved"
exit $status

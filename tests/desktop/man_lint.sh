#!/bin/sh
# man_lint.sh MAN PAGE: formats PAGE with groff's warnings on; any warning fails.
set -eu
man=$1
page=$2
warnings=$(LANG=C.UTF-8 MANWIDTH=80 "$man" --warnings -l "$page" 2>&1 >/dev/null) || {
    echo "$page: man failed" >&2
    exit 1
}
if [ -n "$warnings" ]; then
    echo "$warnings" >&2
    exit 1
fi
# A page that formats to nothing would pass the above.
LANG=C.UTF-8 MANWIDTH=80 "$man" -l "$page" 2>/dev/null | grep -q 'НАЗВАНИЕ'

#!/usr/bin/env bash
# Prints the folder graph of the sources, as their #include lines draw it, and
# checks the rules of its edges; exits 1 naming every include that breaks one.
#   scripts/layers.sh          the graph and the check
#   scripts/layers.sh --check  the check alone (the test suite runs this)
set -uo pipefail
cd "$(dirname "$0")/.."

folders=(rtl jpeg ado/text ado/dataset ado ado/sqlite ado/jet ado/pg vcl vcl/qt resources signin catalogue entry app tools tools/qt)

# The folder a source file belongs to. ado's own files split by role: the text
# rules and the data set interface are libraries of their own.
folder_of() {
    case "$1" in
        ado/text.*) echo ado/text ;;
        ado/db.*|ado/result.h|ado/loaded_rows.*) echo ado/dataset ;;
        ado/sqlite/*) echo ado/sqlite ;;
        ado/jet/*) echo ado/jet ;;
        ado/pg/*) echo ado/pg ;;
        vcl/qt/*) echo vcl/qt ;;
        tools/pricelists/qt/*) echo tools/qt ;;
        *) echo "${1%%/*}" ;;
    esac
}

# Which folders each folder may include from (besides itself).
allowed() {
    case "$1" in
        rtl) echo "" ;;
        jpeg) echo "rtl" ;;
        ado/text) echo "" ;;
        ado/dataset) echo "rtl ado/text" ;;
        ado) echo "rtl ado/text ado/dataset ado/sqlite ado/pg" ;;  # ado/providers.cpp alone names the providers
        ado/sqlite) echo "rtl ado/text ado/dataset ado ado/jet" ;;
        ado/jet) echo "rtl ado/text ado/dataset ado ado/sqlite" ;;
        ado/pg) echo "rtl ado/text ado/dataset ado" ;;
        vcl) echo "rtl ado/dataset jpeg" ;;
        vcl/qt) echo "rtl ado/dataset jpeg vcl resources" ;;
        resources) echo "rtl vcl" ;;
        signin) echo "rtl vcl catalogue entry" ;;  # the windows show one another
        catalogue) echo "rtl vcl ado ado/dataset signin entry" ;;
        entry) echo "rtl vcl ado ado/dataset catalogue" ;;
        app) echo "rtl vcl ado signin catalogue entry tools" ;;  # tools/command_line: --help, --version
        tools) echo "rtl vcl ado ado/dataset ado/sqlite ado/jet ado/pg ado/text signin catalogue entry jpeg tools/qt" ;;
        tools/qt) echo "rtl ado ado/dataset catalogue tools" ;;  # the printed price list's pages
    esac
}

# System headers only some folders may include: the toolkit behind vcl/qt, each
# engine behind its provider.
system_rule() {  # folder header -> 0 when allowed
    local f=$1 h=$2
    case "$h" in
        # The price list's pages are painted with Qt Gui (a PDF writer, a
        # printer), never with widgets: those stay behind vcl/qt.
        QApplication|QWidget|QDialog|QPrintDialog|QPrintPreviewDialog|QPrintPreviewWidget|QtWidgets*) [[ $f == vcl/qt ]] ;;
        Q*|qt*) [[ $f == vcl/qt || $f == tools/qt ]] ;;
        sqlite3.h) [[ $f == ado/sqlite || $f == ado/jet || $f == tools ]] ;;
        mdbtools.h|glib.h) [[ $f == ado/jet ]] ;;
        libpq-fe.h) [[ $f == ado/pg || $f == tools ]] ;;
        jpeglib.h|jerror.h) [[ $f == jpeg || $f == tools ]] ;;
        zip.h|libxml/*|xlsxwriter.h) [[ $f == tools ]] ;;
        unicode/*) [[ $f == ado/text || $f == ado/sqlite || $f == ado/pg ]] ;;
        *) true ;;
    esac
}

sources() {
    local tops
    tops=$(printf '%s\n' "${folders[@]%%/*}" | sort -u | paste -sd'|')
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -co --exclude-standard -- '*.h' '*.cpp' | sort -u
    else
        find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||'
    fi | grep -E "^($tops)/"
}

declare -A edges
failures=0
while IFS= read -r file; do
    from=$(folder_of "$file")
    while IFS= read -r line; do
        if [[ $line =~ ^#include\ \"([^\"]+)\" ]]; then
            target=${BASH_REMATCH[1]}
            [[ -e $target ]] || continue   # a header beside the file, or generated
            to=$(folder_of "$target")
            [[ $to == "$from" ]] && continue
            edges[$from]+=" $to"
            if [[ " $(allowed "$from") " != *" $to "* ]]; then
                echo "layering: $file includes \"$target\" ($from may not depend on $to)" >&2
                failures=$((failures + 1))
            fi
        elif [[ $line =~ ^#include\ \<([^\>]+)\> ]]; then
            header=${BASH_REMATCH[1]}
            if ! system_rule "$from" "$header"; then
                echo "layering: $file includes <$header>, which only its own layer may" >&2
                failures=$((failures + 1))
            fi
        fi
    done < <(grep -E '^#include' "$file")
done < <(sources)

if [[ ${1:-} != --check ]]; then
    echo "Folder graph (an arrow: includes from):"
    for f in "${folders[@]}"; do
        [[ -n ${edges[$f]:-} ]] || continue
        printf '  %-12s -> %s\n' "$f" "$(tr ' ' '\n' <<<"${edges[$f]}" | sort -u | grep -v '^$' | paste -sd' ')"
    done
fi
if [[ $failures -gt 0 ]]; then
    echo "layering: $failures include(s) break the rules above" >&2
    exit 1
fi
[[ ${1:-} == --check ]] && echo "layering: every include keeps to its layer"
exit 0

#!/usr/bin/env bash
# Prints the folder graph of the sources, as their #include lines draw it, and
# checks the rules of its edges; exits 1 naming every include that breaks one.
#   scripts/layers.sh          the graph and the check
#   scripts/layers.sh --check  the check alone (the test suite runs this)
set -uo pipefail
cd "$(dirname "$0")/.."

folders=(rtl jpeg ado/text ado/dataset ado/sqlite_handle ado ado/sqlite ado/jet ado/pg ado/providers
         vcl vcl/qt resources settings cli catalogue/categories pricelists pricelists/qt
         signin catalogue entry app tools)

# The folder a source file belongs to: its folder, each folder one library.
# ado/providers.* alone names every provider (it registers them at start-up),
# so it is a class of its own: no other file of ado/ may include a provider.
# The category table (catalogue/categories.*) is a class of its own too: the
# price lists read it, below the catalogue window that uses them.
folder_of() {
    case "$1" in
        ado/providers.*) echo ado/providers ;;
        ado/*/*) echo "${1%/*}" ;;
        vcl/qt/*) echo vcl/qt ;;
        pricelists/qt/*) echo pricelists/qt ;;
        catalogue/categories.*) echo catalogue/categories ;;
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
        ado/sqlite_handle) echo "" ;;
        ado) echo "rtl ado/text ado/dataset" ;;
        ado/sqlite) echo "rtl ado/text ado/dataset ado ado/sqlite_handle ado/jet" ;;
        ado/jet) echo "rtl ado/text ado/dataset ado/sqlite_handle" ;;
        ado/pg) echo "rtl ado/text ado/dataset ado" ;;
        ado/providers) echo "rtl ado ado/sqlite ado/pg" ;;
        vcl) echo "rtl ado/dataset jpeg" ;;
        vcl/qt) echo "rtl ado/dataset jpeg vcl resources" ;;
        resources) echo "rtl vcl" ;;
        settings) echo "rtl" ;;
        cli) echo "" ;;
        catalogue/categories) echo "" ;;
        pricelists) echo "rtl ado ado/dataset ado/text settings catalogue/categories" ;;
        pricelists/qt) echo "rtl catalogue/categories pricelists" ;;  # the printed price list's pages
        signin) echo "rtl vcl settings catalogue entry" ;;  # the windows show one another
        catalogue) echo "rtl vcl ado ado/dataset settings catalogue/categories pricelists pricelists/qt signin entry" ;;
        entry) echo "rtl vcl ado ado/dataset catalogue catalogue/categories" ;;
        app) echo "rtl vcl ado ado/providers settings cli signin catalogue entry" ;;
        tools) echo "rtl vcl ado ado/dataset ado/sqlite_handle ado/sqlite ado/jet ado/pg ado/providers ado/text settings cli catalogue/categories pricelists pricelists/qt signin catalogue entry jpeg" ;;
    esac
}

# System headers only some folders may include: the toolkit behind vcl/qt, each
# engine behind its provider. The Access reader and the SQLite handle keep
# SQLite out of their headers (their users need not see the engine).
system_rule() {  # folder file header -> 0 when allowed
    local f=$1 file=$2 h=$3
    case "$h" in
        # The price list's pages are painted with Qt Gui (a PDF writer, a
        # printer), never with widgets: those stay behind vcl/qt.
        QApplication|QWidget|QDialog|QPrintDialog|QPrintPreviewDialog|QPrintPreviewWidget|QtWidgets*) [[ $f == vcl/qt ]] ;;
        Q*|qt*) [[ $f == vcl/qt || $f == pricelists/qt ]] ;;
        sqlite3.h) [[ $f == ado/sqlite || $f == tools ]] ||
                   [[ ($f == ado/jet || $f == ado/sqlite_handle) && $file == *.cpp ]] ;;
        mdbtools.h|glib.h) [[ $f == ado/jet ]] ;;
        libpq-fe.h) [[ $f == ado/pg || $f == tools ]] ;;
        jpeglib.h|jerror.h) [[ $f == jpeg || $f == tools ]] ;;
        zip.h|libxml/*|xlsxwriter.h) [[ $f == pricelists ]] ;;
        unicode/*) [[ $f == ado/text || $f == ado/sqlite || $f == ado/pg ]] ;;
        sodium.h) [[ $f == settings ]] ;;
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
            if ! system_rule "$from" "$file" "$header"; then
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
        printf '  %-17s -> %s\n' "$f" "$(tr ' ' '\n' <<<"${edges[$f]}" | sort -u | grep -v '^$' | paste -sd' ')"
    done
fi
if [[ $failures -gt 0 ]]; then
    echo "layering: $failures include(s) break the rules above" >&2
    exit 1
fi
[[ ${1:-} == --check ]] && echo "layering: every include keeps to its layer"
exit 0

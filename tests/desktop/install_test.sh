#!/bin/sh
# install_test.sh SOURCE GENERATOR CXX CC: builds the program without its tests
# (with Google Benchmark installed, as scripts/setup.sh leaves it: the
# benchmarks must stay out of such a build), with the data folder named
# "somethingelse", installs it into a temporary
# prefix, and checks that the install is complete and that the installed
# torvinka-passwd --check, as a user with no settings of their own, accepts the
# delivered password 48213 from the install's own data folder, also after the
# whole prefix has been moved elsewhere.
set -eu
source=$1
generator=$2
cxx=$3
cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
    -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_DATADIR=somethingelse >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j 4 >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }
cmake --install "$work/build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

status=0
expect_file() {
    [ -s "$work/prefix/$1" ] || { echo "not installed: $1" >&2; status=1; }
}
for command in torvinka torvinka-passwd torvinka-make-catalogue torvinka-mdb-to-sqlite torvinka-pg-copy torvinka-snapshot \
    torvinka-import torvinka-export; do
    expect_file "bin/$command"
    expect_file "share/man/man1/$command.1"  # CMAKE_INSTALL_MANDIR stays under share/
done
expect_file libexec/torvinka/torvinka-metafile-renderer
expect_file lib/torvinka/torvinka-print.so
expect_file somethingelse/torvinka/torvinka.conf
expect_file somethingelse/applications/ru.torvinka.Torvinka.desktop
expect_file somethingelse/metainfo/ru.torvinka.Torvinka.metainfo.xml
expect_file somethingelse/icons/hicolor/scalable/apps/ru.torvinka.Torvinka.svg
for size in 16 22 24 32 48 64 128 256; do
    expect_file "somethingelse/icons/hicolor/${size}x${size}/apps/ru.torvinka.Torvinka.png"
done
for data in torvinka applications metainfo icons; do
    [ ! -e "$work/prefix/share/$data" ] || { echo "share/$data installed although the data folder is somethingelse" >&2; status=1; }
done

# A user without settings of their own, on a machine without any: only the
# install's delivered file can answer.
mkdir -p "$work/home"
check() {
    printf '%s\n' "$2" | env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_CONFIG_DIRS="$work/none" XDG_DATA_DIRS="$work/none" "$1/bin/torvinka-passwd" --check 2>/dev/null
}
# The installed program finds the installed metafile renderer from its own
# folder: torvinka-snapshot, in a sample catalogue whose first products show
# an EMF, reports no message (one that cannot start the renderer says so).
# Needs the sqlite3 command to point the products at the EMF.
draws() {
    rm -rf "$work/shop" && mkdir -p "$work/shop/out" && (
        cd "$work/shop" &&
        "$1/bin/torvinka-make-catalogue" . >/dev/null 2>&1 &&
        cp "$source/tests/fuzz/corpus/emf/quarters.emf" photo/q.emf &&
        for table in $(sqlite3 варбан.mdb .tables); do
            sqlite3 варбан.mdb "UPDATE \"$table\" SET Photo = 'q.emf' WHERE rowid = 1" || exit 1
        done &&
        env HOME="$work/home" QT_QPA_PLATFORM=offscreen "$1/bin/torvinka-snapshot" out 2>"$work/shop/stderr" &&
        [ -s out/Form2.png ] && ! grep -q 'Сообщение' "$work/shop/stderr"
    ) || { cat "$work/shop/stderr" >&2 2>/dev/null; return 1; }
}
for prefix in "$work/prefix" "$work/moved"; do
    [ "$prefix" = "$work/moved" ] && mv "$work/prefix" "$work/moved"
    if command -v sqlite3 >/dev/null; then
        draws "$prefix" || { echo "$prefix: the program did not draw a metafile" >&2; status=1; }
    fi
    check "$prefix" 48213 || { echo "$prefix: the delivered password 48213 was refused" >&2; status=1; }
    if check "$prefix" 48214; then echo "$prefix: a wrong password was accepted" >&2; status=1; fi
done
# Without its renderer the install says so, naming the file, rather than
# finding one elsewhere (the build tree it came from is still there).
if command -v sqlite3 >/dev/null; then
    rm "$work/moved/libexec/torvinka/torvinka-metafile-renderer"
    if draws "$work/moved" 2>/dev/null; then echo "a program without its renderer drew a metafile" >&2; status=1; fi
    grep -q 'photo/q.emf' "$work/shop/stderr" || { echo "the missing renderer was not reported" >&2; status=1; }
fi
exit $status

#!/usr/bin/env bash
# Builds the data layer's and the Access reader's tests, and the replay of the
# picture fuzzers' corpus, under AddressSanitizer with UndefinedBehaviorSanitizer
# (build-asan/) and the two test programs under ThreadSanitizer (build-tsan/),
# each in a build folder of its own and only those programs, and runs them.
# .ci/run calls it after the suite; any report fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
# As CTest runs them (tests/jet/CMakeLists.txt): the Jet 4 sample, and a
# charset variable the reader must not follow.
export TORVINKA_SAMPLE_MDB=/usr/share/doc/mrtg-contrib/examples/contrib/monitor/Monitor.mdb
export MDBICONV=ISO-8859-5
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# build FOLDER OPTION TARGET...: configures FOLDER with OPTION=ON and builds the targets.
build() {
    local folder=$1 option=$2
    shift 2
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -D"$option"=ON \
        -DTORVINKA_WERROR="${TORVINKA_WERROR:-OFF}" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
    cmake --build "$folder" --target "$@"
}

echo "== AddressSanitizer, UndefinedBehaviorSanitizer"
build build-asan TORVINKA_SANITIZE ado_tests jet_tests picture_corpus_replay
build-asan/tests/ado/ado_tests --gtest_brief=1
build-asan/tests/jet/jet_tests --gtest_brief=1
build-asan/tests/fuzz/picture_corpus_replay tests/fuzz/corpus 2>/dev/null

echo "== ThreadSanitizer"
build build-tsan TORVINKA_TSAN ado_tests jet_tests
build-tsan/tests/ado/ado_tests --gtest_brief=1
build-tsan/tests/jet/jet_tests --gtest_brief=1

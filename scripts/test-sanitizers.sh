#!/usr/bin/env bash
# Builds the tests and the programs they start with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, build folder build-asan/) and runs them with the same
# services as scripts/test.sh. The first fault stops the process that made it; leaks are
# checked, and only the third-party leaks named in tests/sanitizers/lsan.supp are let through.
# Every report of every process (the tests and the programs they start) is written to
# build-asan/sanitizer-logs/ and printed at the end; any report fails the run.
# Arguments go to ctest (e.g. -R test_rtf).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
build_dir=${NUVO_ASAN_BUILD_DIR:-$here/build-asan}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++-14 -DNUVO_SANITIZE=ON -DNUVO_BUILD_BENCH=OFF \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DNUVO_WERROR=${NUVO_WERROR:-ON} "${launcher[@]}"
cmake --build "$build_dir" -j2

logs="$build_dir/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
# Inherited by every process the tests start.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:log_path=$logs/report"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$logs/report"
export LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0"

source "$here/scripts/test-services.sh"

status=0
(cd "$build_dir" && ctest --output-on-failure -j2 "$@") || status=$?

reports=$(find "$logs" -type f | sort)
if [ -n "$reports" ]; then
    for report in $reports; do
        echo "==== $report"
        cat "$report"
    done
    echo "test-sanitizers.sh: the sanitizers reported faults (above)" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"

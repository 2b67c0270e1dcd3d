#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, address and undefined-behaviour sanitizers) into
# build-fuzz/ and runs each for the given seconds (default 600), a few at a time, at the lowest
# priority. Usage: scripts/fuzz.sh [seconds-per-target] [target ...]   (targets: see fuzz/)
# Every corpus starts from the target's seeds and regression inputs; what a run finds lands in
# build-fuzz/findings/<target>/. Exits non-zero when any target found something.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
build_dir=${NUVO_FUZZ_BUILD_DIR:-$here/build-fuzz}
jobs=${NUVO_FUZZ_JOBS:-3}

bash "$here/scripts/deps.sh"
if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for dir in "$here"/fuzz/*/; do
        [ -f "$dir/CMakeLists.txt" ] && targets+=("$(basename "$dir")")
    done
fi

CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build_dir" -G Ninja -DNUVO_FUZZ=ON \
    -DNUVO_BUILD_TESTS=OFF -DNUVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j2 --target "${targets[@]/%/_fuzzer}"

# Leaks inside third-party libraries are suppressed by name; leak checking itself stays on.
export LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0"
# Full stacks at each allocation: the font-cache suppressions name Qt functions, which a fast
# unwind through Qt (no frame pointers) does not reach.
export ASAN_OPTIONS="abort_on_error=1:symbolize=1:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

run_target() {
    local target=$1
    local corpus="$build_dir/corpus/$target"
    local findings="$build_dir/findings/$target"
    mkdir -p "$corpus" "$findings"
    local seeds=("$here/fuzz/$target/seeds" "$here/fuzz/$target/regressions")
    [ "$target" = rtf_reader ] && seeds+=("$here/tests/data/rtf" "$here/tests/data/rtf/regressions")
    for seed in "${seeds[@]}"; do
        [ -d "$seed" ] && find "$seed" -maxdepth 1 -type f -exec cp -n {} "$corpus/" \;
    done
    local dict=()
    for d in "$here/fuzz/$target"/*.dict; do
        [ -f "$d" ] && dict=("-dict=$d")
    done
    nice -n 19 "$build_dir/fuzz/${target}_fuzzer" "${dict[@]}" -max_total_time="$seconds" \
        -timeout=25 -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" \
        >"$build_dir/findings/$target.log" 2>&1 && echo clean >"$findings.status" \
        || echo FOUND >"$findings.status"
}

summary() {
    local target=$1 status
    status=$(cat "$build_dir/findings/$target.status")
    local log="$build_dir/findings/$target.log"
    local execs corpus
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    corpus=$(find "$build_dir/corpus/$target" -type f | wc -l)
    printf '%-22s %-8s execs %-10s corpus %-6s %s\n' "$target" "$status" "${execs:-?}" "$corpus" \
        "$(find "$build_dir/findings/$target" -type f | tr '\n' ' ')"
}

for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    echo "fuzzing $target for ${seconds}s"
    rm -f "$build_dir/findings/$target.status"
    run_target "$target" &
done
wait
failed=0
for target in "${targets[@]}"; do
    summary "$target"
    grep -q clean "$build_dir/findings/$target.status" || failed=1
done
exit $failed

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz, replays the committed seed corpora,
# then runs each target for FUZZ_SECONDS (default 30). Exits non-zero on any crash, sanitizer
# report or model mismatch. New inputs found go to build/fuzz/corpus/, not into the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-30}
targets=(fuzz_module_reply fuzz_uart_framing fuzz_monitor_number fuzz_line_file)

# The libraries under test get the fuzzer's coverage hooks; the targets link its main.
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DNORVAK_SANITIZE=address,undefined \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DNORVAK_FUZZ=ON -DNORVAK_BUILD_TESTS=OFF -DNORVAK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for t in "${targets[@]}"; do
    name=${t#fuzz_}
    seeds=$root/fuzz/corpus/$name
    work=$build/corpus/$name
    mkdir -p "$work" "$build/artifacts"
    echo "== $t: replaying $(find "$seeds" -type f | wc -l) seeds"
    if ! "$build/fuzz/$t" -runs=0 "$seeds" >"$build/$t.replay.log" 2>&1; then
        echo "FAILED: $t on its seed corpus (log: $build/$t.replay.log)" >&2
        tail -n 40 "$build/$t.replay.log" >&2
        status=1
        continue
    fi
    echo "== $t: fuzzing for ${seconds}s"
    if ! "$build/fuzz/$t" -max_total_time="$seconds" -max_len=256 -timeout=10 \
        -artifact_prefix="$build/artifacts/$t-" "$work" "$seeds" >"$build/$t.log" 2>&1; then
        echo "FAILED: $t (log: $build/$t.log, crash inputs under $build/artifacts)" >&2
        tail -n 40 "$build/$t.log" >&2
        status=1
        continue
    fi
    grep -E '^#[0-9]+.*DONE' "$build/$t.log" | tail -n 1 || true
done
exit $status

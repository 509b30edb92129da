#!/usr/bin/env bash
# Builds everything in Release and runs the whole test suite, with a JACK server on the dummy
# driver for the tests that play sound, under a virtual X display.
#   ./test.sh              Release, in build/
#   ./test.sh --sanitize   Debug with the address and undefined-behaviour sanitizers, in build-asan/
#   ./test.sh --tsan       Debug with the thread sanitizer, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")"

build=build
configuration=(-DCMAKE_BUILD_TYPE=Release)

case "${1:-}" in
    --sanitize)
        build=build-asan
        configuration=(-DCMAKE_BUILD_TYPE=Debug -DOVRIN_SANITIZERS=address)
        export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan-suppressions.txt"
        ;;
    --tsan)
        build=build-tsan
        configuration=(-DCMAKE_BUILD_TYPE=Debug -DOVRIN_SANITIZERS=thread)
        export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
        ;;
    "") ;;
    *)
        echo "usage: ./test.sh [--sanitize | --tsan]" >&2
        exit 2
        ;;
esac

tools/ensure-packages.sh test
cmake -S . -B "$build" -G Ninja "${configuration[@]}" >/dev/null
cmake --build "$build"

jack_log=$(mktemp)
jackd --no-realtime -d dummy -r 48000 -p 256 >"$jack_log" 2>&1 &
jack_pid=$!
# Keeps the tests' exit status: a server that could not start because one already runs is not a failure.
trap 'status=$?; kill $jack_pid 2>/dev/null; wait $jack_pid 2>/dev/null; rm -f "$jack_log"; exit $status' EXIT

if ! jack_wait -w -t 15 >/dev/null; then
    echo "The JACK server did not start:" >&2
    cat "$jack_log" >&2
    exit 1
fi

export JACK_NO_START_SERVER=1
cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$(nproc)"

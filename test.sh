#!/usr/bin/env bash
# Builds everything and runs the test suite, with a JACK server of its own on the dummy driver for
# the tests that play sound, under a virtual X display.
#   ./test.sh              Release, in build/, with the compiler's warnings in our code as errors
#   ./test.sh --sanitize   clang with the address and undefined-behaviour sanitizers, in build-asan/
#   ./test.sh --tsan       clang with the thread sanitizer, in build-tsan/: the suites with threads
#                          of their own (analysis, engine, player, app)
# The checking builds keep the Debug assertions and leave out the framework's known findings
# (fuzz/framework-ignorelist.txt, tools/sanitizers/).
set -euo pipefail
cd "$(dirname "$0")"

build=build
configuration=(-DCMAKE_BUILD_TYPE=Release -DOVRIN_WARNINGS_AS_ERRORS=ON)
targets=()
excluded=""
compiler=()
suppressions="$PWD/tools/sanitizers"

case "${1:-}" in
    --sanitize)
        build=build-asan
        configuration=(-DCMAKE_BUILD_TYPE=Debug -DOVRIN_SANITIZERS=address -DOVRIN_BENCHMARKS=OFF)
        compiler=(clang clang++)
        export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan-suppressions.txt"
        ;;
    --tsan)
        build=build-tsan
        configuration=(-DCMAKE_BUILD_TYPE=Debug -DOVRIN_SANITIZERS=thread -DOVRIN_BENCHMARKS=OFF)
        compiler=(clang clang++)
        targets=(ovrin_analysis_tests ovrin_engine_tests ovrin_player_tests ovrin_app_tests)
        # Installing needs the whole build, which this run does not make.
        excluded="|^Install\.ThePlayerAndItsDesktopFilesInstallAndPackageInTheirPlaces$"
        export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan-suppressions.txt"
        ;;
    "") ;;
    *)
        echo "usage: ./test.sh [--sanitize | --tsan]" >&2
        exit 2
        ;;
esac

tools/ensure-packages.sh test

if [ ${#compiler[@]} -gt 0 ]; then
    tools/ensure-packages.sh fuzz
    # A folder configured with another compiler cannot change it in place.
    if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:.*clang++" "$build/CMakeCache.txt"; then
        rm -rf "$build"
    fi
    export CC="${compiler[0]}" CXX="${compiler[1]}"
fi

cmake -S . -B "$build" -G Ninja "${configuration[@]}" >/dev/null

if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$build" --target "${targets[@]}"
else
    cmake --build "$build"
fi

# A server under a name of its own, so that runs side by side each keep theirs.
export JACK_DEFAULT_SERVER="ovrin-test-$$"
jack_log=$(mktemp)
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$jack_log" 2>&1 &
jack_pid=$!
trap 'status=$?; kill $jack_pid 2>/dev/null; wait $jack_pid 2>/dev/null; rm -f "$jack_log"; exit $status' EXIT

if ! jack_wait -w -t 15 >/dev/null; then
    echo "The JACK server did not start:" >&2
    cat "$jack_log" >&2
    exit 1
fi

export JACK_NO_START_SERVER=1
cd "$build"

# Suites that were not built are left out rather than reported as missing.
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$(nproc)" -E "_NOT_BUILT\$$excluded"

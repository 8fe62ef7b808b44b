#!/usr/bin/env bash
# Builds every target with AddressSanitizer and UndefinedBehaviorSanitizer
# (OLVO_SANITIZERS) into ./build-sanitizers, apart from the normal build, and
# runs every test there. Arguments go to ctest (e.g. -R Engine, -L quick).
#
# A memory error, undefined behaviour or a leak in any test process, or in a
# program a test starts, fails that test. Leaks inside the system libraries
# the project does not own are suppressed by scripts/lsan-suppressions.txt.
# OLVO_JOBS sets the build's parallelism (all cores); the tests run at most
# four at a time, as every sanitized process needs several times the memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/bootstrap.sh"

build=build-sanitizers
jobs=${OLVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Optimised a little, with line tables only: at -O2 with full debug
# information GCC spends ten minutes and more on one sanitized unity unit,
# and the sanitizers' reports need no more than the lines.
cmake -S . -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DOLVO_SANITIZERS=ON >/dev/null
cmake --build "$build" --parallel "$jobs"

# Inherited by every process the tests start (the program, the MCP bridge,
# helper programs); the services of scripts/test-services.sh run in a clean
# environment of their own.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

test_jobs=$((jobs < 4 ? jobs : 4))
cd "$build"
rm -rf test-services/processes
ctest --output-on-failure --parallel "$test_jobs" --timeout 1800 "$@"

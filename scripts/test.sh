#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. CTest starts the
# services (Xvfb, PulseAudio, the Secret Service, nginx-rtmp) that the tests
# ask for and stops them afterwards.
#
# The budget: on a two-core machine the whole command, from a fresh clone,
# stays under 35 minutes. It prints the wall time of the build and of the
# tests at its end so that a run shows how far it is from that.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
build_start=$(date +%s)
"$root/scripts/build.sh"
build_end=$(date +%s)
cores=$(nproc 2>/dev/null || echo 2)
# One test a core. Two a core on two cores was tried again once the live
# stream tests waited for the stream's own stop rather than for a quiet
# encoder: on a loaded machine two runs of three still failed (a voiceover
# timed against the clock, and a crash in a key monitor test).
jobs=$cores
cd "$root/build"
rm -rf test-services/processes
status=0
ctest --output-on-failure --parallel "$jobs" --timeout 600 "$@" || status=$?
tests_end=$(date +%s)
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
echo "Olvo: build $(minutes $((build_end - build_start))), tests $(minutes $((tests_end - build_end))) at $jobs in parallel on $cores cores (budget: 35 minutes in all on two cores)"
exit "$status"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. CTest starts the
# services (Xvfb, PulseAudio, the Secret Service, nginx-rtmp) that the tests
# ask for and stops them afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cd "$root/build"
rm -rf test-services/processes
ctest --output-on-failure --parallel "$jobs" --timeout 600 "$@"

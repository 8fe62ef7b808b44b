#!/usr/bin/env bash
# Installs what is missing, builds, and starts Olvo Studio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh"
exec "$root/build/src/app/olvo-studio" "$@"

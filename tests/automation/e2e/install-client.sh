#!/usr/bin/env bash
# Installs the MCP client that the end-to-end tests use, exactly as pinned by
# package-lock.json (every tarball checked against its integrity hash), into
# <dest>/node_modules:
#
#   install-client.sh <dest>
#
# Runs `npm ci` only when the lock file differs from the one last installed;
# the tarballs are kept in <dest>/npm-cache, so a repeated install (or one on
# a machine that has gone offline) is served from there. Install scripts of
# the packages are never run.
set -euo pipefail

[[ $# -eq 1 ]] || {
  echo "usage: $0 <dest>" >&2
  exit 2
}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
dest=$(cd "$1" && pwd)
stamp=$dest/node_modules/.olvo-installed-lock

exec 9>"$dest/.install.lock"
flock -w 600 9 || {
  echo "Olvo: MCP client: another install is still running" >&2
  exit 1
}

if [[ -f $stamp ]] && cmp -s "$stamp" "$here/package-lock.json" &&
  cmp -s "$dest/package.json" "$here/package.json"; then
  echo "Olvo: MCP client: already installed in $dest/node_modules"
  exit 0
fi

for tool in node npm; do
  command -v "$tool" >/dev/null || {
    echo "Olvo: MCP client: $tool is not installed (Node.js 20 with npm comes with the machine image)" >&2
    exit 1
  }
done

cp "$here/package.json" "$here/package-lock.json" "$dest/"
cd "$dest"
npm ci --no-audit --no-fund --ignore-scripts --prefer-offline --cache "$dest/npm-cache" --loglevel=error
cp "$here/package-lock.json" "$stamp"
echo "Olvo: MCP client: installed $(node -p 'require("./node_modules/@modelcontextprotocol/sdk/package.json").version') in $dest/node_modules"

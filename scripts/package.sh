#!/usr/bin/env bash
# Builds the Debian package brisa_VERSION_amd64.deb into build/ (or $BRISA_BUILD_DIR):
# installs what is missing, builds the programs and their manual pages, then runs cpack.
# Lintian's findings are printed when lintian is installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISA_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
(cd "$build" && cpack --config CPackConfig.cmake -B "$build")
rm -rf "$build/_CPack_Packages"
deb=$(ls -t "$build"/brisa_*_amd64.deb | head -n 1)
echo "package: $deb"
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" || true
fi

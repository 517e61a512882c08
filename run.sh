#!/usr/bin/env bash
# The main job: set up, build, then evaluate the calls given as arguments or on stdin.
#   ./run.sh 'SQUANTILE("NORMAL", 0.05, 10, 2)'
set -euo pipefail
source "$(dirname "$0")/scripts_common.sh"
xmd_install_missing
mkdir -p "$XMD_ROOT/build"
xmd_build "$XMD_ROOT/build/release" >&2
exec "$XMD_ROOT/build/release/bin/xmdcall" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds, and starts the workstation.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
qzl_setup
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a build/bin/qzl "$@"
fi
exec build/bin/qzl "$@"

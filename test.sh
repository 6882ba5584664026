#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
qzl_setup
status=0
# CTEST_PARALLEL_LEVEL, when set, chooses how many tests run at once; else one per core.
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
ctest --test-dir build --output-on-failure -j"$jobs" || status=$?
exit "$status"

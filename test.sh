#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
#
#   ./test.sh              the build in build/
#   ./test.sh --sanitize   the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
#                          in build-sanitize/; any report fails the test that made it
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
sanitize=0
case "${1:-}" in
"") ;;
--sanitize) sanitize=1 ;;
*)
    echo "usage: $0 [--sanitize]" >&2
    exit 2
    ;;
esac
# CTEST_PARALLEL_LEVEL, when set, chooses how many tests run at once; else one per core.
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
status=0
if [ "$sanitize" = 0 ]; then
    qzl_setup
    ctest --test-dir build --output-on-failure -j"$jobs" || status=$?
    exit "$status"
fi

qzl_install_packages
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
if [ ! -f build-sanitize/build.ninja ]; then
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZL_SANITIZE=ON \
        -DQZL_BUILD_BENCH=OFF
fi
cmake --build build-sanitize -j"$(nproc 2>/dev/null || echo 2)"
supp="$PWD/tools/sanitize"
# A report ends the process with a failure. Leaks are reported, except those of the libraries we build
# on (the embedded engine, fontconfig and the like keep their caches until exit).
export ASAN_OPTIONS="detect_odr_violation=2:strict_init_order=1:abort_on_error=0:halt_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" || status=$?
exit "$status"

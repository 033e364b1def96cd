#!/usr/bin/env bash
# Every native, integration and end-to-end test of a build folder, through ctest (the web tests run before,
# with Vitest). A test that fails once is a fault to fix: none is run a second time.
set -euo pipefail
build="${1:-build}"
mkdir -p "$build/artefacts"
# Below four processors, one test more than processors: much of a test's time is a wait (a window drawing, a process
# starting under the sanitizers and checking its leaks at exit), and with as many tests as processors a quarter of
# the processors' time went idle.
processeurs=$(nproc)
[ "$processeurs" -ge 4 ] || processeurs=$((processeurs + 1))
ctest --test-dir "$build" --output-on-failure -j "$processeurs" --timeout 900

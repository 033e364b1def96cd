#!/usr/bin/env bash
# Every native, integration and end-to-end test of a build folder, through ctest (the web tests run before,
# with Vitest). A test that fails once is a fault to fix: none is run a second time.
set -euo pipefail
build="${1:-build}"
mkdir -p "$build/artefacts"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900

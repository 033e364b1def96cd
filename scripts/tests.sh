#!/usr/bin/env bash
# Every native, integration and end-to-end test, through ctest (the web tests run before, with Vitest).
set -euo pipefail
build="${1:-build}"
mkdir -p "$build/artefacts"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900

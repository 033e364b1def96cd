#!/usr/bin/env bash
# Every native, integration and end-to-end test, through ctest (the web tests run before, with Vitest).
set -euo pipefail
build="${1:-build}"
mkdir -p "$build/artefacts"
# A test that failed is run once more: the end-to-end tests share the machine with each other.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:2

#!/usr/bin/env bash
# The native unit tests and the integration tests again, with our code built under AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of its own. The embedded web interface is the one the normal build
# folder (first argument, already built) generated: building it twice would only cost time.
#
# Usage: sanitizers.sh [BUILD] [BUILD_ASAN] [JOBS] [construire|tester]: both steps when neither is named.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
asan="${2:-build-asan}"
jobs="${3:-$(nproc)}"
etapes="${4:-construire tester}"
actifs="$(realpath "$build")/genere/actifs_embarques.cpp"
if [ ! -f "$actifs" ]; then
  echo "Construction normale absente : $actifs manque (make build)." >&2
  exit 1
fi
if [[ " $etapes " == *" construire "* ]]; then
  # Below four compilations at once, larger batches: each heavy header's templates are instantiated once per batch,
  # and a module in one batch took an eighth less processor time than in batches of eight; with more at once, the
  # smaller batches keep them all busy. Never packaged, this build's objects need not match another machine's.
  lot=8
  [ "$jobs" -ge 4 ] || lot=32
  cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_SANITIZE=ON -DQEL_ACTIFS_REPRIS="$actifs" \
    -DQEL_UNITE_LOT="$lot"
  # Only what the tests run: the window itself is left to the normal build.
  cmake --build "$asan" -j "$jobs" --target tests_unitaires qel-pilote essai-ssh liste-delais
fi
if [[ " $etapes " == *" tester "* ]]; then
  rm -rf "$asan/artefacts/sanitizers"
  scripts/tests.sh "$asan"
fi

#!/usr/bin/env bash
# The whole ctest suite of a build folder while stress-ng keeps every core busy with four CPU workers a core (as a
# shared CI host may be): a test that depends on how fast the machine answers fails here. Every failure is
# reported at the end; none is run a second time.
#   scripts/tests-sous-charge.sh [build] [workers per core]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
par_coeur="${2:-4}"
command -v stress-ng >/dev/null || scripts/dependances.sh
coeurs="$(nproc)"
mkdir -p "$build/artefacts"
journal="$build/artefacts/sous-charge.log"

# The load runs at the tests' own priority, for longer than any run, and ends with this script.
stress-ng --cpu "$((coeurs * par_coeur))" --cpu-method int64 --timeout 3h --quiet &
charge=$!
trap 'kill "$charge" 2>/dev/null; wait "$charge" 2>/dev/null || true' EXIT
echo "Charge de fond : $((coeurs * par_coeur)) processus stress-ng sur $coeurs cœurs (pid $charge)."

debut=$(date +%s)
statut=0
ctest --test-dir "$build" --output-on-failure -j "$coeurs" --timeout 900 2>&1 | tee "$journal" || statut=$?
echo "Durée sous charge : $(( $(date +%s) - debut )) s ; charge moyenne à la fin : $(cut -d' ' -f1-3 /proc/loadavg)."
if [ "$statut" -ne 0 ]; then
  echo "Échecs sous charge (détail dans $journal) :"
  sed -n '/The following tests FAILED:/,$p' "$journal"
fi
exit "$statut"

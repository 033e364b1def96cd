#!/usr/bin/env bash
# `make test`: every check of a fresh clone, phase by phase, then where the time went (wall-clock and processor
# time of each phase), printed at the end of the run, failed or not, so that a slow run says which part was slow.
#
# Usage: test_complet.sh [BUILD] [BUILD_ASAN] [JOBS]
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
asan="${2:-build-asan}"
jobs="${3:-$(nproc)}"

noms=()
murs=()
processeurs=()
debut_total=$(date +%s.%N)

# Processor time (user and system) of every child process ended so far, in seconds, into $processeur: `times` must
# run in this shell itself, as a subshell counts only its own children.
fichier_times=$(mktemp)
processeur_enfants() {
  times >"$fichier_times"
  # The second line: "XmY.ZZZs XmY.ZZZs", the children's user and system times.
  processeur=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] } print t }' \
    "$fichier_times")
}

duree() {
  awk -v s="$1" 'BEGIN { s = int(s + 0.5); printf "%d min %02d s", s / 60, s % 60 }'
}

bilan() {
  local statut=$?
  local mur_total
  mur_total=$(awk -v a="$debut_total" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  echo
  processeur_enfants
  rm -f "$fichier_times"
  echo "Durée de make test ($(nproc) processeurs, $jobs compilations à la fois) :"
  echo "         durée   temps processeur   phase"
  local i
  for i in "${!noms[@]}"; do
    printf '  %12s %18s   %s\n' "$(duree "${murs[$i]}")" "$(duree "${processeurs[$i]}")" "${noms[$i]}"
  done
  printf '  %12s %18s   %s\n' "$(duree "$mur_total")" "$(duree "$processeur")" "total"
  if [ "$statut" -ne 0 ]; then
    echo "make test : échec pendant « ${phase_en_cours:-?} »." >&2
  fi
  exit "$statut"
}
trap bilan EXIT

# Runs one phase, timed; the first that fails ends the run.
phase() {
  phase_en_cours="$1"
  shift
  echo "=== $phase_en_cours"
  local debut cpu_debut
  debut=$(date +%s.%N)
  processeur_enfants
  cpu_debut=$processeur
  "$@"
  local statut=$?
  processeur_enfants
  noms+=("$phase_en_cours")
  murs+=("$(awk -v a="$debut" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')")
  processeurs+=("$(awk -v a="$cpu_debut" -v b="$processeur" 'BEGIN { print b - a }')")
  [ "$statut" -eq 0 ] || exit "$statut"
}

verifier_page() {
  scripts/verifier_format.sh && npm --prefix web run typecheck && npm --prefix web run test
}

phase "mise en place" scripts/dependances.sh
phase "vérifications de la page" verifier_page
phase "construction" make --no-print-directory build BUILD="$build" JOBS="$jobs"
phase "tests" scripts/tests.sh "$build"
phase "construction sanitizers" scripts/sanitizers.sh "$build" "$asan" "$jobs" construire
phase "tests sanitizers" scripts/sanitizers.sh "$build" "$asan" "$jobs" tester

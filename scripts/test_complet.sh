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
  processeur=$(secondes_enfants "$fichier_times")
}
# The second line of `times`: "XmY.ZZZs XmY.ZZZs", the children's user and system times.
secondes_enfants() {
  awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] } print t }' "$1"
}

# Seconds since a moment taken with `date +%s.%N`.
secondes_depuis() {
  awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { print b - a }'
}

duree() {
  awk -v s="$1" 'BEGIN { s = int(s + 0.5); printf "%d min %02d s", s / 60, s % 60 }'
}

bilan() {
  local statut=$?
  if [ -n "${pid_page:-}" ]; then
    kill -TERM -- "-$pid_page" 2>/dev/null
    wait "$pid_page" 2>/dev/null
    rm -f "$mesure_page" "$mesure_page.times"
  fi
  if [ -n "${pid_asan:-}" ]; then
    kill -TERM -- "-$pid_asan" 2>/dev/null
    wait "$pid_asan" 2>/dev/null
    rm -f "$mesure_asan" "$mesure_asan.times"
  fi
  local mur_total
  mur_total=$(secondes_depuis "$debut_total")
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
  murs+=("$(secondes_depuis "$debut")")
  processeurs+=("$(awk -v a="$cpu_debut" -v b="$processeur" 'BEGIN { print b - a }')")
  [ "$statut" -eq 0 ] || exit "$statut"
}

verifier_page() {
  scripts/verifier_format.sh && npm --prefix web run typecheck && npm --prefix web run test
}

# A job of its own, in a process group of its own (job control on for it alone, so that a run ended early stops all
# of it), its output into JOURNAL (shown when it ends, not in the middle of the phase beside it), timed: its
# wall-clock time into FICHIER, its processor time into FICHIER.times.
#   en_arriere_plan FICHIER JOURNAL COMMANDE…
en_arriere_plan() {
  local fichier="$1" journal="$2"
  shift 2
  set -m
  (
    trap - EXIT
    debut=$(date +%s.%N)
    "$@" >"$journal" 2>&1
    statut=$?
    # This subshell's children are the job alone: `times` here gives its processor time.
    times >"$fichier.times"
    secondes_depuis "$debut" >"$fichier"
    exit "$statut"
  ) &
  pid_arriere_plan=$!
  set +m
}

# Waits for a job of en_arriere_plan and shows its output, kept in a file meanwhile.
attendre_arriere_plan() {
  local pid="$1" journal="$2" statut=0
  wait "$pid" || statut=$?
  cat "$journal"
  return "$statut"
}

# The phase just ended waited for a job that ran beside the phase before it: its own wall-clock and processor time
# rather than the wait's, and the phase before it gets the processor time of both, less the job's.
mesure_arriere_plan() {
  local fichier="$1" cpu_avant="$2" dernier cpu
  dernier=$((${#noms[@]} - 1))
  murs[$dernier]=$(cat "$fichier")
  cpu=$(secondes_enfants "$fichier.times")
  processeurs[$dernier]=$cpu
  processeur_enfants
  processeurs[$((dernier - 1))]=$(awk -v a="$cpu_avant" -v b="$processeur" -v c="$cpu" 'BEGIN { print b - a - c }')
  rm -f "$fichier" "$fichier.times"
}

phase "mise en place" scripts/dependances.sh
# The page's checks need nothing of the native build: they run beside it, which leaves the processors the build's
# single-threaded steps (its links, its last and longest units) leave idle, and on many processors ends before it.
mkdir -p "$build/artefacts"
journal_page="$build/artefacts/verifications-page.log"
mesure_page=$(mktemp)
en_arriere_plan "$mesure_page" "$journal_page" verifier_page
pid_page=$pid_arriere_plan
processeur_enfants
cpu_avant_construction=$processeur
phase "construction" make --no-print-directory build BUILD="$build" JOBS="$jobs"
phase "vérifications de la page, pendant la construction" attendre_arriere_plan "$pid_page" "$journal_page"
pid_page=""
mesure_arriere_plan "$mesure_page" "$cpu_avant_construction"
# The sanitizer build runs while the tests run: the end-to-end tests spend most of their time waiting on a window,
# and their idle processors compile. It runs at a lower priority, so that the tests get a processor first whenever
# they want one.
journal_asan="$build/artefacts/construction-sanitizers.log"
mesure_asan=$(mktemp)
# No more compilations at once than the memory holds beside the tests: the heaviest take 1.5 GB each, the tests
# (eight windows and their web processes on 8 processors) about 4 GB.
memoire_mo=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
jobs_asan=$(((memoire_mo - 4096) / 1536))
[ "$jobs_asan" -le "$jobs" ] || jobs_asan=$jobs
[ "$jobs_asan" -ge 1 ] || jobs_asan=1
en_arriere_plan "$mesure_asan" "$journal_asan" nice -n 10 scripts/sanitizers.sh "$build" "$asan" "$jobs_asan" \
  construire
pid_asan=$pid_arriere_plan

processeur_enfants
cpu_avant_tests=$processeur
phase "tests" scripts/tests.sh "$build"

phase "construction sanitizers ($jobs_asan à la fois), pendant les tests" attendre_arriere_plan "$pid_asan" \
  "$journal_asan"
pid_asan=""
mesure_arriere_plan "$mesure_asan" "$cpu_avant_tests"
phase "tests sanitizers" scripts/sanitizers.sh "$build" "$asan" "$jobs" tester

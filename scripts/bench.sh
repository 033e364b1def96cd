#!/usr/bin/env bash
# `make bench`: the figures the project measures, for the build folder given; each script prints its own.
# Add a bench by appending its line below.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

# Start-up time and memory against a bare WebKitGTK window.
/usr/bin/python3 tests/outils/mesure_demarrage.py --build "$build"
# Size of the embedded interface and time to its first screen.
/usr/bin/python3 scripts/bench_interface.py "$build"
# Drawing cost of the lens graph per frame (12 agents, 4 humans and the user node).
/usr/bin/python3 bench/graphe.py --build "$build"
# 200 journal appends after a trim (long lines) against 200 to an empty journal.
/usr/bin/python3 bench/journal.py --build "$build"
# The run-event follower: 100,000 events through qel-pilote, then a 64 MiB block without separator.
/usr/bin/python3 bench/suivi.py --build "$build"
# Throughput and latency of the SSH tunnel against `ssh -L` to the same sshd.
/usr/bin/python3 bench/tunnel.py --build "$build"

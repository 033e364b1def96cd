#!/usr/bin/env bash
# `make bench`: the figures the project measures, for the build folder given; each script prints its own.
# Add a bench by appending its line below.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
# The benches' own programs are left out of the build the tests use.
cmake --build "$build" --target bancs

# Start-up time and memory against the bare WebKitGTK window, with WebKit's defaults and with the app's engine settings.
/usr/bin/python3 tests/outils/mesure_demarrage.py --build "$build"
# Size of the embedded interface and time to its first screen.
/usr/bin/python3 scripts/bench_interface.py "$build"
# Drawing cost of the lens graph per frame (12 agents, 4 humans and the user node).
/usr/bin/python3 bench/graphe.py --build "$build"
# What the graph's animation allocates per frame, in WebKit's JavaScript engine.
/usr/bin/python3 bench/allocations_graphe.py
# Memory of the whole app over a minute on both screens against the bare windows, with the web process's curve and
# what each process holds.
/usr/bin/python3 bench/memoire.py --build "$build"
# Memory with a 5,000-message thread open against a bare window whose page parses the same reply, keeps it and draws
# the last 40 messages: every process, then the web process alone, at rest and with the thread.
/usr/bin/python3 bench/memoire_fil.py --build "$build"
# 200 journal appends after a trim (long lines) against 200 to an empty journal; the newest 100 entries read from
# journals of 1,000 to 100,000 lines against the same read of a 100-line journal.
/usr/bin/python3 bench/journal.py --build "$build"
# The run-event follower: 100,000 events through qel-pilote, then a 64 MiB block without separator.
/usr/bin/python3 bench/suivi.py --build "$build"
# Throughput and latency of the SSH tunnel against `ssh -L` to the same sshd.
/usr/bin/python3 bench/tunnel.py --build "$build"
# What a user waits for, each against the stand-in's own time for the same requests: opening threads of 1,000 to
# 50,000 messages, sending into the longest, switching, stopping a task, archiving with 10,000 and 100,000 entries,
# listing 10,000 archive entries still archived, then gone.
/usr/bin/python3 bench/attentes.py --build "$build"
# The same waits in the real window: first paint of threads of 1,000 to 50,000 messages, switching, stopping a task,
# clearing the sidebar's filter, each against the stand-in's time and a bare page that shows the same.
/usr/bin/python3 bench/attentes_fenetre.py --build "$build"
# Export of a 100,000-message conversation from the stand-in gateway: time against the same requests alone, and the
# driver's peak memory.
/usr/bin/python3 bench/export.py --build "$build"
# Peak memory of a 200 MB export and of a 200 MB update download, each against the driver at rest.
/usr/bin/python3 bench/flux_memoire.py --build "$build"
# Export of a conversation without end: peak disk use and memory against the export's cap, and what is left.
/usr/bin/python3 bench/export_sans_fin.py --build "$build"
# The conversation page: a 10,000-delta answer streamed, a 5,000-message thread opened and scrolled, alternating with
# a bare page of the same shape that shows the same.
/usr/bin/python3 bench/conversation.py --build "$build" --chronologie
# Long answers of every shape (an assistant's ordinary ones: many paragraphs, long and nested lists, a code block of
# megabytes, headings, links, emphases, a wide table, a long quote; and hostile ones: deep nesting, runs of each
# delimiter, link definitions, a 1 MB line, a 5 MB table) streamed in 64 KB pieces, alternating with two bare pages
# that draw the same pieces (markdown-it's blocks, plain text): time to draw, longest stop, peak memory, every letter
# on screen, the last tenth's pace against the first's; then where each answer's time goes in the engine's timeline.
/usr/bin/python3 bench/reponses.py --build "$build" --chronologie
# While an answer streams: a key typed in the composer drawn against one at rest; at a reading pace, the page's main
# thread busy against the markdown floor's, and the frames painted a second against the screen's.
/usr/bin/python3 bench/flux.py --build "$build"
# The other drawing mode, composited layers rasterised on the CPU, each program against its own floor in that mode.
/usr/bin/python3 tests/outils/mesure_demarrage.py --build "$build" --dessin composite
/usr/bin/python3 bench/memoire.py --build "$build" --dessin composite
/usr/bin/python3 bench/conversation.py --build "$build" --dessin composite
# Cleaning of report texts: 100 MB of realistic log text at three sizes, then pathological tokens.
"$build/bench-nettoyage"
# The reader of outside JSON against nlohmann's plain parse: 10,000 and 100,000 objects, then deep nesting.
"$build/bench-json"

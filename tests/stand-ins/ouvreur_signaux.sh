#!/bin/sh
# Stands in for the desktop's default web browser: records the address it was given and the signal state it
# started with (blocked and ignored signals, as hexadecimal masks), one line per call, in $OUVREUR_JOURNAL.
masques=$(grep -E '^Sig(Blk|Ign):' /proc/$$/status | tr -d ' \t' | tr '\n' ' ')
printf '%s %s\n' "$masques" "$1" >> "$OUVREUR_JOURNAL"

#!/usr/bin/python3
"""Stands in for the desktop's default handler (or for xdg-open): appends each argument it is given to the
file named by its first argument, one JSON line per call."""
import json
import sys

with open(sys.argv[1], "a", encoding="utf-8") as f:
    f.write(json.dumps(sys.argv[2:], ensure_ascii=False) + "\n")

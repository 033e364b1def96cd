#!/usr/bin/env bash
# The layout `make format` gives: clang-format (.clang-format) over the native sources and the test tools, Prettier
# (web/.prettierrc.json) over the page's sources. Changes nothing; fails, naming each file, when one needs
# `make format`.
set -euo pipefail
cd "$(dirname "$0")/.."

statut=0
find src tests/unitaires tests/outils \( -name '*.h' -o -name '*.cpp' \) -print0 |
  xargs -0 clang-format --dry-run -Werror --style=file || statut=1
npm --prefix web run --silent format:check || statut=1
if [ "$statut" -ne 0 ]; then
  echo "verifier_format : des fichiers ne sont pas mis en forme ; lancez « make format »." >&2
fi
exit "$statut"

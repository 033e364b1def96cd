#!/usr/bin/env bash
# Builds the web interface and writes the C++ table the executables embed.
# Strict (the Makefile): a failed web build fails. Otherwise (a developer's own cmake build while the web code
# is being changed) the last good build is reused, or a minimal page stands in, with a warning.
# Beside the table, "<table>.origine" says which of the three was embedded ("construite", "reprise" or
# "secours"): a package is made only from the first.
set -uo pipefail
racine="$1"; sortie="$2"; strict="$3"
origine="$sortie.origine"
rm -f "$origine"
etat=construite
# Each build folder gets its own output, so builds side by side never embed each other's half-written files.
dist="$(dirname "$sortie")/web-dist"
if (cd "$racine/web" && npx vite build --logLevel error --outDir "$dist" --emptyOutDir >/dev/null 2>"$sortie.log" \
    && node scripts/verifier-dist.mjs "$dist" >>"$sortie.log" 2>&1); then
  :
elif [ "$strict" = "ON" ]; then
  cat "$sortie.log" >&2
  exit 1
elif [ -f "$dist/index.html" ]; then
  etat=reprise
  echo "AVERTISSEMENT : l’interface web ne se construit pas ; la dernière construction est embarquée." >&2
else
  etat=secours
  echo "AVERTISSEMENT : l’interface web ne se construit pas ; une page minimale est embarquée." >&2
  dist="$(dirname "$sortie")/web-secours"
  mkdir -p "$dist"
  printf '<!doctype html><html lang="fr"><meta charset="utf-8"><title>Qel</title><body></body></html>\n' > "$dist/index.html"
fi
/usr/bin/python3 "$racine/scripts/embarquer_actifs.py" "$dist" "$sortie" || exit 1
echo "$etat" > "$origine"

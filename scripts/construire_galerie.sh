#!/usr/bin/env bash
# Builds the lens graph's test pages (web/galerie: the gallery test and the graph bench) into the build folder.
# Strict (the Makefile): a failed build fails. Otherwise (a developer's own cmake build while the web code is
# being changed) it only warns, as the embedded interface does; the gallery test then says what is missing.
set -uo pipefail
racine="$1"; sortie="$2"; strict="$3"
if (cd "$racine/web" && npx vite build --config vite.galerie.config.ts --logLevel error --outDir "$sortie" \
    --emptyOutDir >/dev/null 2>"$sortie.log"); then
  exit 0
fi
if [ "$strict" = "ON" ]; then
  cat "$sortie.log" >&2
  exit 1
fi
echo "AVERTISSEMENT : la galerie du graphe ne se construit pas (voir $sortie.log)." >&2

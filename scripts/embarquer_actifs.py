#!/usr/bin/env python3
"""Compresses the built web interface with brotli and writes it as a C++ table."""
import pathlib
import subprocess
import sys

source = pathlib.Path(sys.argv[1])
sortie = pathlib.Path(sys.argv[2])
fichiers = sorted(p for p in source.rglob("*") if p.is_file())
if not any(p.name == "index.html" for p in fichiers):
    sys.exit(f"{source} ne contient pas index.html : la construction de l’interface a échoué")

lignes = ['#include "coquille/actifs.h"', "", "namespace {"]
entrees = []
for i, p in enumerate(fichiers):
    cle = "/" + p.relative_to(source).as_posix()
    compresse = subprocess.run(["brotli", "-c", "-q", "11", str(p)], check=True, capture_output=True).stdout
    octets = ",".join(str(b) for b in compresse)
    lignes.append(f"const unsigned char d{i}[] = {{{octets}}};")
    entrees.append(f'  {{"{cle}", d{i}, sizeof d{i}, {p.stat().st_size}}},')
lignes += ["", "const qel::coquille::Actif table[] = {", *entrees, "};", "}  // namespace", "",
           "namespace qel::coquille {",
           "std::span<const Actif> actifs_embarques() { return table; }",
           "}  // namespace qel::coquille", ""]
sortie.parent.mkdir(parents=True, exist_ok=True)
nouveau = "\n".join(lignes)
if not sortie.exists() or sortie.read_text() != nouveau:
    sortie.write_text(nouveau)

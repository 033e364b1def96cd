#!/usr/bin/env python3
"""Embeds the window shell's configuration (shell-config/) and its page script in the executable as a generated
C++ source.

Usage: embarquer_config.py SHELL_CONFIG SORTIE SCRIPT_PAGE
The JSON files are carried as they stand and parsed when the application starts; the window icon is decoded
here into raw RGBA pixels. The page script is carried as it stands too: its $NAME$ fields are filled in when the
window installs it, and the one that carries the channel's secret must be there exactly once.
"""
import json
import pathlib
import struct
import sys
import zlib


def pixels_rgba(png):
    """The RGBA pixels of a non-interlaced 8-bit RGBA PNG."""
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("pas une image PNG")
    pos, idat, entete = 8, b"", None
    while pos < len(png):
        taille, = struct.unpack(">I", png[pos:pos + 4])
        genre = png[pos + 4:pos + 8]
        donnees = png[pos + 8:pos + 8 + taille]
        pos += 12 + taille
        if genre == b"IHDR":
            entete = struct.unpack(">IIBBBBB", donnees)
        elif genre == b"IDAT":
            idat += donnees
        elif genre == b"IEND":
            break
    largeur, hauteur, profondeur, couleur, _, _, entrelace = entete
    if (profondeur, couleur, entrelace) != (8, 6, 0):
        raise ValueError("l’icône doit être en RVBA 8 bits, sans entrelacement")
    brut, ligne, sortie = zlib.decompress(idat), largeur * 4, bytearray()
    precedente = bytearray(ligne)
    for y in range(hauteur):
        filtre = brut[y * (ligne + 1)]
        courante = bytearray(brut[y * (ligne + 1) + 1:(y + 1) * (ligne + 1)])
        for i in range(ligne):
            a = courante[i - 4] if i >= 4 else 0
            b = precedente[i]
            c = precedente[i - 4] if i >= 4 else 0
            if filtre == 1:
                courante[i] = (courante[i] + a) & 0xFF
            elif filtre == 2:
                courante[i] = (courante[i] + b) & 0xFF
            elif filtre == 3:
                courante[i] = (courante[i] + (a + b) // 2) & 0xFF
            elif filtre == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                courante[i] = (courante[i] + pred) & 0xFF
        sortie += courante
        precedente = courante
    return largeur, hauteur, bytes(sortie)


def tableau(nom, octets):
    return f"const unsigned char {nom}[] = {{{','.join(str(b) for b in octets)}}};"


def main():
    dossier, sortie, script = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    application = (dossier / "application.json").read_bytes()
    permissions = (dossier / "permissions" / "principale.json").read_bytes()
    config = json.loads(application)
    largeur, hauteur, icone = pixels_rgba((dossier / config["paquet"]["iconeFenetre"]).read_bytes())
    if (largeur, hauteur) != (32, 32):
        sys.exit("l’icône de la fenêtre doit mesurer 32 × 32 pixels")
    script_page = script.read_bytes()
    if script_page.count(b"$JETON$") != 1:
        sys.exit(f"{script} doit porter le champ $JETON$ une fois exactement")
    lignes = [
        '#include "coquille/config_embarquee.h"', "", "namespace {",
        tableau("application", application), tableau("permissions", permissions), tableau("icone", icone),
        tableau("script_page", script_page),
        "}  // namespace", "", "namespace qel::coquille::embarque {",
        "std::string_view application_json() { return {reinterpret_cast<const char*>(application), sizeof application}; }",
        "std::string_view permissions_json() { return {reinterpret_cast<const char*>(permissions), sizeof permissions}; }",
        "std::span<const unsigned char> icone_fenetre_rgba() { return icone; }",
        "std::string_view script_page_js() { return {reinterpret_cast<const char*>(script_page), sizeof script_page}; }",
        "}  // namespace qel::coquille::embarque", "",
    ]
    nouveau = "\n".join(lignes)
    sortie.parent.mkdir(parents=True, exist_ok=True)
    if not sortie.exists() or sortie.read_text() != nouveau:
        sortie.write_text(nouveau)


if __name__ == "__main__":
    main()

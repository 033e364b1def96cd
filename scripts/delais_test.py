#!/usr/bin/env python3
"""Writes the README's list of QEL_DESKTOP_TEST_DELAIS names from the tables that declare them, or checks it.

Usage: delais_test.py OUTIL [--verifier] [--racine DOSSIER]
OUTIL is the build's `liste-delais` (the native modules' tables); the page's own waits come from
web/src/coquille/delais.ts. The list stands in README.md between the two markers below. With --verifier nothing is
written: a list that differs from the tables fails, with the command that rewrites it. A name declared twice fails
either way (one entry of the variable would set two waits).
"""
import argparse
import pathlib
import re
import subprocess
import sys

DEBUT = '<!-- délais de test : écrit par scripts/delais_test.py, ne pas modifier à la main -->'
FIN = '<!-- fin des délais de test -->'
PAGE = re.compile(r"(page_\w+):\s*\{\s*defaut:\s*(\d+),\s*role:\s*'([^']*)'\s*,?\s*\}")


def duree(ms):
    for unite, taille in (('h', 3_600_000), ('min', 60_000), ('s', 1000)):
        if ms >= taille and ms % taille == 0:
            return f'{ms // taille} {unite}'
    if ms >= 1000 and ms % 100 == 0:
        return f'{ms / 1000:g} s'
    return f'{ms} ms'


def tables(outil, racine):
    groupes = {}
    sortie = subprocess.run([str(outil)], check=True, capture_output=True, text=True).stdout
    for ligne in sortie.splitlines():
        module, nom, ms, role = ligne.split('\t')
        groupes.setdefault(module, []).append((nom, int(ms), role))
    texte = (racine / 'web' / 'src' / 'coquille' / 'delais.ts').read_text(encoding='utf-8')
    page = [(m.group(1), int(m.group(2)), m.group(3)) for m in PAGE.finditer(texte)]
    if not page:
        raise ValueError('web/src/coquille/delais.ts : aucun délai de la page trouvé')
    groupes['The page (only under `QEL_DESKTOP_AUTOMATISATION=1`)'] = page
    vus = set()
    for entrees in groupes.values():
        for nom, _, _ in entrees:
            if nom in vus:
                raise ValueError(f'le nom « {nom} » est déclaré deux fois')
            vus.add(nom)
    return groupes


def liste(groupes):
    lignes = [DEBUT]
    for module, entrees in groupes.items():
        lignes += ['', f'**{module}**', '', '| Name | Normal value | What it bounds |', '| --- | --- | --- |']
        lignes += [f'| `{nom}` | {duree(ms)} | {role} |' for nom, ms, role in entrees]
    lignes += ['', FIN]
    return '\n'.join(lignes)


def main():
    args = argparse.ArgumentParser()
    args.add_argument('outil')
    args.add_argument('--verifier', action='store_true')
    args.add_argument('--racine', default=str(pathlib.Path(__file__).resolve().parents[1]))
    a = args.parse_args()
    racine = pathlib.Path(a.racine)
    readme = racine / 'README.md'
    try:
        nouvelle = liste(tables(a.outil, racine))
    except (ValueError, subprocess.CalledProcessError) as e:
        print(f'delais_test : {e}', file=sys.stderr)
        return 1
    texte = readme.read_text(encoding='utf-8')
    debut, fin = texte.find(DEBUT), texte.find(FIN)
    if debut < 0 or fin < debut:
        print(f'delais_test : {readme} n’a pas les marques de la liste des délais de test', file=sys.stderr)
        return 1
    mise_a_jour = texte[:debut] + nouvelle + texte[fin + len(FIN):]
    if a.verifier:
        if mise_a_jour != texte:
            print(f'delais_test : la liste des délais de test de {readme} n’est plus à jour ; réécrivez-la avec\n'
                  f'  scripts/delais_test.py {a.outil}', file=sys.stderr)
            return 1
        return 0
    if mise_a_jour != texte:
        readme.write_text(mise_a_jour, encoding='utf-8')
    return 0


if __name__ == '__main__':
    sys.exit(main())

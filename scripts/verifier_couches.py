#!/usr/bin/env python3
"""Checks that every native module includes only its own headers and those of the modules below it.

Usage: verifier_couches.py SRC TEMOIN nom:utilise1,utilise2 ...
The table comes from the build (one `qel_module` call per folder). A module may include the modules it uses and,
through them, theirs. The table itself must have no cycle, and every folder of SRC must be in it. On success the
witness file TEMOIN is written; on failure each wrong include is printed and the build stops. A header named interne.h is private to its folder.
"""
import pathlib
import re
import sys

INCLUSION = re.compile(r'^\s*#\s*include\s*"([a-z_]+)/([^"]+)"', re.M)
# Headers private to their folder: shared between a module's own files, never by another module.
PRIVES = {'interne.h'}


def lire_table(arguments):
    table = {}
    for entree in arguments:
        nom, _, utilise = entree.partition(':')
        table[nom] = [u for u in utilise.split(',') if u]
    return table


def fermeture(table, nom, chemin=()):
    if nom in chemin:
        raise ValueError('cycle : ' + ' → '.join(chemin + (nom,)))
    vus = set()
    for u in table.get(nom, []):
        if u not in table:
            raise ValueError(f'le module « {nom} » utilise « {u} », qui n’est pas déclaré')
        vus.add(u)
        vus |= fermeture(table, u, chemin + (nom,))
    return vus


def main():
    src, temoin = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    table = lire_table(sys.argv[3:])
    fautes = []
    try:
        permis = {nom: fermeture(table, nom) | {nom} for nom in table}
    except ValueError as e:
        print(f'verifier_couches : {e}', file=sys.stderr)
        return 1
    for dossier in sorted(p for p in src.iterdir() if p.is_dir()):
        if dossier.name not in table:
            fautes.append(f'{dossier}: dossier sans module déclaré (qel_module dans CMakeLists.txt)')
            continue
        for fichier in sorted(dossier.iterdir()):
            if fichier.suffix not in ('.h', '.cpp'):
                continue
            texte = fichier.read_text(encoding='utf-8')
            for m in INCLUSION.finditer(texte):
                cible = m.group(1)
                ligne = texte.count('\n', 0, m.start()) + 1
                if m.group(2) in PRIVES and cible != dossier.name:
                    fautes.append(f'{fichier}:{ligne}: « {m.group(0).strip()} » est privé au module « {cible} »')
                elif cible not in permis[dossier.name]:
                    fautes.append(f'{fichier}:{ligne}: le module « {dossier.name} » inclut « {m.group(0).strip()} »'
                                  f', d’un module qu’il n’utilise pas')
    if fautes:
        print('\n'.join(fautes), file=sys.stderr)
        return 1
    temoin.parent.mkdir(parents=True, exist_ok=True)
    temoin.write_text('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())

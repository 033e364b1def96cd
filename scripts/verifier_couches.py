#!/usr/bin/env python3
"""Checks that every native module declares exactly the modules it includes, and that they lie below it.

Usage: verifier_couches.py SRC TEMOIN nom:utilise1,utilise2 ...
The table comes from the build (one `qel_module(NOM UTILISE …)` call per folder): UTILISE names every module whose
headers the folder's files include directly, and no other. So an include of a module reached only through another
fails (declare it), and so does a declared module that no file includes any more (remove it). The table itself must
have no cycle, which keeps every module above the ones it uses, and every folder of SRC must be in it. On success
the witness file TEMOIN is written; on failure each fault is printed and the build stops. A header named interne.h
is private to its folder. Namespaces follow folders too: what a folder declares lies in `qel::<folder>` (or a
namespace inside it), and in `qel` itself for `lib`, the ground every module shares.
"""
import pathlib
import re
import sys

INCLUSION = re.compile(r'^\s*#\s*include\s*"([a-z_]+)/([^"]+)"', re.M)
# Headers private to their folder: shared between a module's own files, never by another module.
PRIVES = {'interne.h'}
ESPACE = re.compile(r'^namespace\s+(qel(?:::\w+)*)\s*\{', re.M)


def espace_attendu(dossier, espace):
    if dossier == 'lib':
        return espace == 'qel'
    return espace == f'qel::{dossier}' or espace.startswith(f'qel::{dossier}::')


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
        atteints = {nom: fermeture(table, nom) for nom in table}
    except ValueError as e:
        print(f'verifier_couches : {e}', file=sys.stderr)
        return 1
    for dossier in sorted(p for p in src.iterdir() if p.is_dir()):
        nom = dossier.name
        if nom not in table:
            fautes.append(f'{dossier}: dossier sans module déclaré (qel_module dans CMakeLists.txt)')
            continue
        inclus = set()
        for fichier in sorted(dossier.iterdir()):
            if fichier.suffix not in ('.h', '.cpp'):
                continue
            texte = fichier.read_text(encoding='utf-8')
            for m in ESPACE.finditer(texte):
                if not espace_attendu(nom, m.group(1)):
                    ligne = texte.count('\n', 0, m.start()) + 1
                    attendu = 'qel' if nom == 'lib' else f'qel::{nom}'
                    fautes.append(f'{fichier}:{ligne}: « namespace {m.group(1)} » dans le dossier « {nom} » '
                                  f'(attendu : {attendu})')
            for m in INCLUSION.finditer(texte):
                cible = m.group(1)
                ligne = texte.count('\n', 0, m.start()) + 1
                inclusion = m.group(0).strip()
                if cible == nom:
                    continue
                inclus.add(cible)
                if m.group(2) in PRIVES:
                    fautes.append(f'{fichier}:{ligne}: « {inclusion} » est privé au module « {cible} »')
                elif cible in table[nom]:
                    continue
                elif cible in atteints[nom]:
                    fautes.append(f'{fichier}:{ligne}: le module « {nom} » inclut « {inclusion} » sans déclarer '
                                  f'« {cible} » (il ne l’atteint qu’à travers un autre : ajoutez-le à UTILISE)')
                else:
                    fautes.append(f'{fichier}:{ligne}: le module « {nom} » inclut « {inclusion} »'
                                  f', d’un module qu’il n’utilise pas')
        for inutile in sorted(set(table[nom]) - inclus):
            fautes.append(f'{dossier}: le module « {nom} » déclare « {inutile} » sans rien en inclure '
                          f'(retirez-le de UTILISE)')
    if fautes:
        print('\n'.join(fautes), file=sys.stderr)
        return 1
    temoin.parent.mkdir(parents=True, exist_ok=True)
    temoin.write_text('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())

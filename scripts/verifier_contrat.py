#!/usr/bin/env python3
"""Checks that the contract between the page and the program is written only where it is generated from
(src/commandes/commandes.json): no event name, and no hand copy of a described record, in the program's and the
page's own sources.

  verifier_contrat.py [RACINE [TEMOIN]]   prints each fault as file:line and exits 1 when there is one; else
                                          writes the witness file TEMOIN (the build's)

What counts:
- an event name as a literal: a page channel ("qel://etat", or any other "qel://" name: one the page does not
  subscribe to) or a gateway run event ("message.delta");
- a record's key list written by hand: in one file, literals for three of its keys (both keys of a two-key
  record), as a reader or a writer of the record would write them;
- on the page, a declared type that repeats every key of a described record (a copy that the description would
  no longer change);
- a closed set's words written by hand: natively, literals for every word of a declared set (of two words or
  more) in one file, where the generated enum names them; on the page, a union of exactly a set's words;
- in the command layer, an answer written by hand: a body returns its described record and the generated table
  writes it (commandes/reponses.h), so that no other answer can leave for the page.
The generated files, the page's tests and their helpers are left out: a test's fixture writes the values the
contract's types check. On the page a literal inside a union type ('a' | 'b') is a type, not a value, and is left
out; so are JSX attributes, which the page's layout writes in double quotes.
"""
import pathlib
import re
import sys

RACINE = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(RACINE / "scripts"))
import generer_commandes  # noqa: E402

# A C++ literal: a raw string R"d(...)d" or an ordinary one.
LITTERAL_CPP = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"|\'(?:[^\'\\\n]|\\.)+\'', re.S)
# A page literal in single quotes or backquotes (the page's layout writes its strings so).
LITTERAL_TS = re.compile(r"'((?:[^'\\\n]|\\.)*)'|`((?:[^`\\]|\\.)*)`|\"(?:[^\"\\\n]|\\.)*\"", re.S)
COMMENTAIRE = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
# An answer made or sent by hand in the command layer.
REPONSE_A_LA_MAIN = re.compile(r"\bReponse::|\brepondeur\b")
ECRIVAIN_DES_REPONSES = "src/commandes/reponses.h"
TYPE_DECLARE = re.compile(r"\b(?:interface\s+(\w+)[^{=]*|type\s+(\w+)\s*=\s*)\{([^{}]*)\}")
PROPRIETE = re.compile(r"^\s*(?:readonly\s+)?(\w+)\??\s*:", re.M)
# A union of page literals, on one line or laid out one member a line.
UNION_TS = re.compile(r"'[^'\n]*'(?:\s*\|\s*'[^'\n]*')+")


def litteraux(texte, motif, groupes):
    """(value, offset) of each literal, comments left out (a comment's quotes are not literals)."""
    resultat, i = [], 0
    while i < len(texte):
        c = COMMENTAIRE.match(texte, i)
        if c and texte[i] == "/":
            i = c.end()
            continue
        m = motif.match(texte, i)
        if m and texte[i] in "\"'`R" and (texte[i] != "R" or texte.startswith('R"', i)):
            valeur = next((m.group(g) for g in groupes if m.group(g) is not None), None)
            if valeur is not None:
                resultat.append((valeur, m.start(), m.end()))
            i = m.end()
            continue
        i += 1
    return resultat


def dans_une_union(texte, debut, fin):
    avant = texte[:debut].rstrip()
    apres = texte[fin:].lstrip()
    return avant.endswith("|") or apres.startswith("|")


def ligne(texte, position):
    return texte.count("\n", 0, position) + 1


def ensembles_de_mots(description):
    return {nom: set(t) for nom, t in description["types"].items() if isinstance(t, list) and len(t) >= 2}


def noms_et_records(description):
    evenements = {e["nom"] for e in description["evenements"]}
    tache = description["tache"]
    evenements |= {n for e in tache["evenements"] for n in e["noms"]} | set(tache["ecartes"])
    records = {}
    for nom, t in description["types"].items():
        if isinstance(t, dict):
            for i, champs in enumerate(t.get("variantes", [t.get("champs")])):
                cles = [c.rstrip("?") for c in champs]
                if len(cles) >= 2:
                    records[nom if "champs" in t else f"{nom} (variante {i + 1})"] = cles
    return evenements, records


def sources(racine):
    for chemin in sorted(racine.glob("src/**/*")):
        if chemin.suffix in (".h", ".cpp", ".js"):
            yield chemin, "cpp"
    for chemin in sorted(racine.glob("web/src/**/*")):
        nom = chemin.name
        if chemin.suffix not in (".ts", ".tsx") or nom == "commandes.gen.ts" or ".test." in nom:
            continue
        if "test" in chemin.relative_to(racine / "web" / "src").parts[:-1]:
            continue
        yield chemin, "ts"


def fautes_du_fichier(chemin, genre, texte, evenements, records, ensembles):
    fautes = []
    if genre == "cpp":
        lus = litteraux(texte, LITTERAL_CPP, (2, 3))
    else:
        lus = [(v, d, f) for v, d, f in litteraux(texte, LITTERAL_TS, (1, 2)) if not dans_une_union(texte, d, f)]
    for valeur, debut, _ in lus:
        if valeur in evenements or valeur.startswith("qel://"):
            fautes.append(f"{chemin}:{ligne(texte, debut)}: le nom d’événement « {valeur} » écrit à la main "
                          "(prenez l’émetteur ou la constante générés)")
    valeurs = {}
    for valeur, debut, _ in lus:
        valeurs.setdefault(valeur, debut)
    for record, cles in records.items():
        trouvees = [c for c in cles if c in valeurs]
        if len(trouvees) >= min(3, len(cles)):
            premiere = min(valeurs[c] for c in trouvees)
            fautes.append(f"{chemin}:{ligne(texte, premiere)}: les clés {', '.join(trouvees)} de « {record} » "
                          "écrites à la main (le lecteur et l’écrivain sont générés)")
    if genre == "cpp":
        for nom, mots in ensembles.items():
            if mots <= set(valeurs):
                premiere = min(valeurs[m] for m in mots)
                fautes.append(f"{chemin}:{ligne(texte, premiere)}: les mots de « {nom} » écrits à la main "
                              "(prenez l’enum généré)")
    if genre == "cpp" and chemin.parts[:2] == ("src", "commandes") and chemin.as_posix() != ECRIVAIN_DES_REPONSES:
        sans_commentaires = COMMENTAIRE.sub(lambda m: "\n" * m.group(0).count("\n"), texte)
        for m in REPONSE_A_LA_MAIN.finditer(sans_commentaires):
            fautes.append(f"{chemin}:{ligne(sans_commentaires, m.start())}: une réponse écrite à la main « {m.group(0)} » "
                          "(le corps rend l’enregistrement décrit, la table l’écrit)")
    if genre == "ts":
        sans_commentaires = COMMENTAIRE.sub(lambda m: "\n" * m.group(0).count("\n"), texte)
        for m in UNION_TS.finditer(sans_commentaires):
            mots = set(re.findall(r"'([^'\n]*)'", m.group(0)))
            for nom, ensemble in ensembles.items():
                if mots == ensemble:
                    fautes.append(f"{chemin}:{ligne(sans_commentaires, m.start())}: l’union {' | '.join(sorted(mots))} "
                                  f"recopie « {nom} » (importez le type généré)")
        for m in TYPE_DECLARE.finditer(sans_commentaires):
            proprietes = set(PROPRIETE.findall(m.group(3)))
            for record, cles in records.items():
                if set(cles) <= proprietes:
                    fautes.append(f"{chemin}:{ligne(sans_commentaires, m.start())}: « {m.group(1) or m.group(2)} » recopie "
                                  f"« {record} » (importez le type généré)")
    return fautes


def main():
    racine = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else RACINE
    try:
        description = generer_commandes.lire(racine / "src" / "commandes" / "commandes.json")
    except generer_commandes.DescriptionInvalide as e:
        print(f"verifier_contrat : {e}", file=sys.stderr)
        return 1
    evenements, records = noms_et_records(description)
    ensembles = ensembles_de_mots(description)
    fautes = []
    for chemin, genre in sources(racine):
        texte = chemin.read_text(encoding="utf-8")
        fautes += fautes_du_fichier(chemin.relative_to(racine), genre, texte, evenements, records, ensembles)
    if fautes:
        print("\n".join(fautes), file=sys.stderr)
        return 1
    if len(sys.argv) > 2:
        temoin = pathlib.Path(sys.argv[2])
        temoin.parent.mkdir(parents=True, exist_ok=True)
        temoin.write_text("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Generates, from the one description of the page's commands (src/commandes/commandes.json), the native
table with the bodies' declarations and the page's types of the bridge.

The description: {"commandes": [...]}, one object per command, in the table's order:
  nom        the name the page calls;
  etat       false when the body does not receive the shared state (default true);
  execution  "inline" (run to the end on the calling thread) or "tache" (a task of its own; default);
  arguments  the argument object's keys in extraction order, each with its type: "texte", "texte_ou_nul",
             "booleen", "booleen_ou_nul", "entier" (from 0 up), "nombre_ou_nul", "json" (any value), "objet"
             (a record its body reads by its own rules), or a list of the accepted words; none by default;
  reponse    "json" (a JSON value), "octets" (raw bytes) or "aucune" (null).

  generer_commandes.py --cpp DOSSIER [--verifier-ts FICHIER]   corps.h and table.cpp in DOSSIER (the build)
  generer_commandes.py --ts FICHIER                            the page's module (web/src/commandes.gen.ts)

The page's module lives in the source tree, where the web build and its tests find it; the build only checks
that the committed copy is the one the description gives.
"""
import argparse
import json
import pathlib
import re
import sys

RACINE = pathlib.Path(__file__).resolve().parent.parent
DESCRIPTION = RACINE / "src" / "commandes" / "commandes.json"
MODULE_TS = "web/src/commandes.gen.ts"

TYPES = {
    # type: (native argument kind, TypeScript type, optional)
    "texte": ("texte", "string", False),
    "texte_ou_nul": ("texte_ou_nul", "string | null", True),
    "booleen": ("booleen", "boolean", False),
    "booleen_ou_nul": ("booleen_ou_nul", "boolean | null", True),
    "entier": ("entier", "number", False),
    "nombre_ou_nul": ("nombre_ou_nul", "number | null", True),
    "json": ("json", "unknown", False),
    "objet": ("json", "unknown", False),
}
REPONSES_TS = {"json": "unknown", "octets": "ArrayBuffer", "aucune": "null"}
CLES = {"nom", "etat", "execution", "arguments", "reponse"}
LARGEUR = 120


class DescriptionInvalide(Exception):
    pass


def sans_doublons(paires):
    vues = {}
    for cle, valeur in paires:
        if cle in vues:
            raise DescriptionInvalide(f"clé « {cle} » en double")
        vues[cle] = valeur
    return vues


def lire(chemin):
    """The described commands, checked: each with all its fields, defaults filled in."""
    try:
        brut = json.loads(pathlib.Path(chemin).read_text(encoding="utf-8"), object_pairs_hook=sans_doublons)
    except json.JSONDecodeError as e:
        raise DescriptionInvalide(f"JSON invalide : {e}") from e
    if not isinstance(brut, dict) or set(brut) != {"commandes"} or not isinstance(brut["commandes"], list):
        raise DescriptionInvalide("attendu : un objet {\"commandes\": [...]}")
    commandes, noms = [], set()
    for i, c in enumerate(brut["commandes"]):
        lieu = f"commande n° {i + 1}"
        if not isinstance(c, dict):
            raise DescriptionInvalide(f"{lieu} : attendu un objet")
        nom = c.get("nom")
        if not isinstance(nom, str) or not re.fullmatch(r"[a-z][a-z0-9_]*", nom):
            raise DescriptionInvalide(f"{lieu} : « nom » doit être un nom en minuscules et _")
        lieu = f"« {nom} »"
        if nom in noms:
            raise DescriptionInvalide(f"{lieu} décrite deux fois")
        noms.add(nom)
        if inconnues := set(c) - CLES:
            raise DescriptionInvalide(f"{lieu} : clés inconnues {sorted(inconnues)}")
        etat = c.get("etat", True)
        if not isinstance(etat, bool):
            raise DescriptionInvalide(f"{lieu} : « etat » doit être true ou false")
        execution = c.get("execution", "tache")
        if execution not in ("tache", "inline"):
            raise DescriptionInvalide(f"{lieu} : « execution » doit être \"tache\" ou \"inline\"")
        if c.get("reponse") not in REPONSES_TS:
            raise DescriptionInvalide(f"{lieu} : « reponse » doit être l’un de {sorted(REPONSES_TS)}")
        arguments = c.get("arguments", {})
        if not isinstance(arguments, dict):
            raise DescriptionInvalide(f"{lieu} : « arguments » doit être un objet clé → type")
        for cle, type_ in arguments.items():
            if not re.fullmatch(r"[a-z][A-Za-z0-9]*", cle):
                raise DescriptionInvalide(f"{lieu} : la clé « {cle} » n’est pas en camelCase")
            if isinstance(type_, list):
                valide = bool(type_) and all(isinstance(m, str) and re.fullmatch(r"[A-Za-z0-9_.-]+", m) for m in type_)
            else:
                valide = isinstance(type_, str) and type_ in TYPES
            if not valide:
                raise DescriptionInvalide(f"{lieu} : type inconnu pour « {cle} » "
                                          f"(attendu : l’un de {sorted(TYPES)} ou une liste de mots)")
        commandes.append({"nom": nom, "etat": etat, "execution": execution, "arguments": arguments,
                          "reponse": c["reponse"]})
    return commandes


ENTETE = "Generated from src/commandes/commandes.json by scripts/generer_commandes.py: edit the description."


def corps_h(commandes):
    lignes = [
        "#pragma once",
        f"// {ENTETE}",
        "// The bodies of the commands, each extracting its own arguments (etat first) and answering.",
        '#include "commandes/dispatcher.h"',
        "",
        "namespace qel::commandes::cmd {",
        "",
    ]
    for c in commandes:
        retour = "Resultat<Reponse>" if c["execution"] == "inline" else "awaitable<Resultat<Reponse>>"
        lignes.append(f"{retour} {c['nom']}(const Appel& a);")
    lignes += ["", "}  // namespace qel::commandes::cmd", ""]
    return "\n".join(lignes)


def table_cpp(commandes):
    lignes = [
        f"// {ENTETE}",
        '#include "commandes/corps.h"',
        '#include "commandes/table.h"',
        "",
        "namespace qel::commandes {",
        "",
        "namespace {",
        "",
        "using S = SpecArgument;",
        "",
    ]
    for c in commandes:
        specs = ["S{S::etat}"] if c["etat"] else []
        for cle, type_ in c["arguments"].items():
            if isinstance(type_, list):
                mots = f"mots_{c['nom']}_{cle}"
                lignes.append(f"constexpr std::string_view {mots}[] = {{{', '.join(json.dumps(m) for m in type_)}}};")
                specs.append(f'S{{S::variante, "{cle}", {mots}}}')
            else:
                specs.append(f'S{{S::{TYPES[type_][0]}, "{cle}"}}')
        if specs:
            lignes.append(f"constexpr SpecArgument arguments_{c['nom']}[] = {{{', '.join(specs)}}};")
    lignes += ["", "}  // namespace", "", "const std::vector<EntreeCommande>& table_commandes() {",
               "  static const std::vector<EntreeCommande> table = {"]
    for c in commandes:
        corps = f"&cmd::{c['nom']}"
        tache, direct = ("nullptr", corps) if c["execution"] == "inline" else (corps, "nullptr")
        arguments = f"arguments_{c['nom']}" if c["etat"] or c["arguments"] else "{}"
        lignes.append(f'      {{"{c["nom"]}", {tache}, {direct}, {arguments}}},')
    lignes += ["  };", "  return table;", "}", "", "}  // namespace qel::commandes", ""]
    return "\n".join(lignes)


def type_ts(type_):
    if isinstance(type_, list):
        return " | ".join(json.dumps(m).replace('"', "'") for m in type_)
    return TYPES[type_][1]


def module_ts(commandes):
    lignes = [
        f"// {ENTETE}",
        f"// After a change: python3 scripts/generer_commandes.py --ts {MODULE_TS}",
        "",
        "// Each command's argument object; undefined: the command is called without one.",
        "export interface ArgumentsCommandes {",
    ]
    for c in commandes:
        if not c["arguments"]:
            lignes.append(f"  {c['nom']}: undefined;")
            continue
        champs = [f"{cle}: {type_ts(t)}" for cle, t in c["arguments"].items()]
        ligne = f"  {c['nom']}: {{ {'; '.join(champs)} }};"
        if len(ligne) <= LARGEUR:
            lignes.append(ligne)
        else:
            lignes += [f"  {c['nom']}: {{"] + [f"    {champ};" for champ in champs] + ["  };"]
    lignes += [
        "}",
        "",
        "// Each command's answer: a JSON value (its shape is the caller's knowledge), raw bytes, or null.",
        "export interface ReponsesCommandes {",
    ]
    lignes += [f"  {c['nom']}: {REPONSES_TS[c['reponse']]};" for c in commandes]
    lignes += ["}", "", "export type NomCommande = keyof ArgumentsCommandes;", ""]
    return "\n".join(lignes)


def ecrire(chemin, texte):
    chemin = pathlib.Path(chemin)
    chemin.parent.mkdir(parents=True, exist_ok=True)
    chemin.write_text(texte, encoding="utf-8")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--description", default=DESCRIPTION)
    p.add_argument("--cpp", metavar="DOSSIER", help="write corps.h and table.cpp there")
    p.add_argument("--verifier-ts", metavar="FICHIER", help="fail when this committed module is not up to date")
    p.add_argument("--ts", metavar="FICHIER", help="write the page's module")
    a = p.parse_args()
    if not (a.cpp or a.ts or a.verifier_ts):
        p.error("rien à faire : --cpp, --ts ou --verifier-ts")
    try:
        commandes = lire(a.description)
    except DescriptionInvalide as e:
        sys.exit(f"{a.description} : {e}")
    # Checked first: a stale module stops the build before anything is written.
    if a.verifier_ts:
        chemin = pathlib.Path(a.verifier_ts)
        if not chemin.is_file() or chemin.read_text(encoding="utf-8") != module_ts(commandes):
            sys.exit(f"{chemin} ne correspond plus à {a.description}.\n"
                     f"Régénérez-le avec « python3 scripts/generer_commandes.py --ts {MODULE_TS} » "
                     "et validez-le avec la description.")
    if a.ts:
        ecrire(a.ts, module_ts(commandes))
    if a.cpp:
        ecrire(pathlib.Path(a.cpp) / "corps.h", corps_h(commandes))
        ecrire(pathlib.Path(a.cpp) / "table.cpp", table_cpp(commandes))


if __name__ == "__main__":
    main()

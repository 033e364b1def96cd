#!/usr/bin/env python3
"""Generates, from the one description of the contract between the page and the program
(src/commandes/commandes.json), the native table with each command's argument record and the bodies'
declarations, the native records (with their readers) and the page's event emitters, and the page's typed bridge.

The description is an object of six parts.
  "commandes": one object per command, in the table's order:
    nom        the name the page calls;
    pont       the bridge's method for it: its name, or {"methode": name, "defauts": {key: value sent when left
               out}, "groupe": {"nom": parameter, "type": its interface, "cles": [keys it gathers]}};
    etat       the parts of the shared state the body receives, by their names in "etat" below (none by default);
    execution  "inline" (run to the end on the calling thread) or "tache" (a task of its own; default);
    arguments  the argument object's keys in extraction order, each with its type: "texte", "texte_ou_nul",
               "booleen", "booleen_ou_nul", "entier" (from 0 up), "nombre_ou_nul", "json" (any value),
               "json:Type" (any value natively, of that shape on the page), "objet:Type" (a record the native
               side reads, below), or the name of a closed set of words (below); none by default;
    reponse    "octets" (raw bytes), "aucune" (null), "json" (any value) or a type (below): the body returns
               it typed, and the table writes it.
  "types": each named type of the answers, events and records: a closed set of words (a list of them, one of
    which is the value: a union of the words on the page, an enum class natively, with `en_texte` and
    `mot_depuis` between the two; {"mots": [...], "refus": text, "anciens": {word: [earlier words]}}, each key
    optional, when a command refuses a word outside the set with that text followed by the word, and when a word
    was renamed: read from a stored file, an earlier word stands for the word that replaced it, which is the one
    written back, so that a renamed choice keeps the user's value), a record
    {"champs": {key: type}, "natif": true when the native side builds it from this declaration, "lu": true when
    it also reads it, "tableau": true when it reads an array of the values in field order too, "vue": true for
    a view of it (texts as views into a text that outlives it) with each field's key, for what streams a file of
    many of them}, or a union of
    records {"variantes": [{key: type}, ...]} told apart by their first key, whose type is a single word
    ("natif": the C++ name of each variant's record, when the native side builds it). A field's type is a type
    expression, or {"type": expression, "defaut": value, "anciens": [names]} for a native record's default and
    the names the key had before (a read record takes the value under one of them when the key is absent, and
    is written under its name: a renamed setting keeps the user's choice); a key ending in "?" may be absent
    (natively an optional left out when empty). A set of words is named in "types", never written in place, but
    for the single word that tells a union's variants apart.
  "evenements": the page's events: nom (the channel), constante (the page constant's suffix and the native
    emitter's name, emettre_page_<constante>), pont (the bridge's subscription method) and charge (the payload's
    type).
  "tache": the gateway's run events the page folds (the payload of one event above): type (the union's name),
    communs (the keys every event may carry), evenements (each {"noms": [names], "champs": {key: type},
    "terminal": true after which the run is over}) and ecartes (names the program never forwards).
  "etat": the parts of the shared state a body may receive: name → C++ type (a member of commandes::Etat).
  "coquille": the window shell's own commands the page may call: nom and constante.
A type expression: "texte:Mots" (a text natively, kept as it is read but for an earlier word, read as its new
one, and one of the set's words on the page: what a stored file or the gateway holds unchecked; "texte:Mots?"
when it may be null), "texte", "booleen", "nombre", "entier" (signed 64 bits natively), "entier32" (unsigned 32
bits natively), "taille" (a count of bytes, natively unsigned on 64 bits), "reel32" (a 32-bit float natively),
"json" (any value) or a type's name, followed by "[]" for a list of them, then by "?" when it may be null.

  generer_commandes.py --cpp DOSSIER [--verifier-ts FICHIER]   the native files under DOSSIER (the build's
                                                               genere/): commandes/corps.h, commandes/table.cpp,
                                                               commandes/contrat.h, lib/contrat_page.h and
                                                               lib/contrat_types.h (the native records, which
                                                               every module may build and read)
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
    # argument type: (TypeScript type, nullable)
    "texte": ("string", False),
    "texte_ou_nul": ("string | null", True),
    "booleen": ("boolean", False),
    "booleen_ou_nul": ("boolean | null", True),
    "entier": ("number", False),
    "nombre_ou_nul": ("number | null", True),
    "json": ("unknown", False),
    "objet": ("unknown", False),
    "mot": ("unknown", False),
}
BASES_TS = {"texte": "string", "booleen": "boolean", "nombre": "number", "entier": "number", "entier32": "number",
            "taille": "number", "reel32": "number", "json": "unknown"}
BASES_CPP = {"texte": "std::string", "booleen": "bool", "nombre": "double", "entier": "int64_t",
             "entier32": "uint32_t", "taille": "uint64_t", "reel32": "float", "json": "nlohmann::json"}
REPONSES_TS = {"octets": "ArrayBuffer", "aucune": "null", "json": "unknown"}
CLES = {"nom", "pont", "etat", "execution", "arguments", "reponse"}
PARTIES = {"commandes", "types", "evenements", "tache", "etat", "coquille"}
RESERVES = {"a", "args", "etat", "auto", "bool", "case", "char", "class", "const", "default", "delete", "do", "double",
            "else", "enum", "export", "false", "float", "for", "if", "int", "long", "namespace", "new", "operator",
            "private", "public", "return", "short", "static", "struct", "switch", "template", "this", "true",
            "try", "typename", "union", "unsigned", "using", "virtual", "void", "while"}
LARGEUR = 120


# The text a command refuses a word outside the set with (followed by the word), by set: from its declaration
# {"mots": [...], "refus": text}.
REFUS = {}
# The earlier words of each set that has some: {word: [earlier words]}, from its declaration.
ANCIENS = {}


class DescriptionInvalide(Exception):
    pass


def sans_doublons(paires):
    vues = {}
    for cle, valeur in paires:
        if cle in vues:
            raise DescriptionInvalide(f"clé « {cle} » en double")
        vues[cle] = valeur
    return vues


def analyser_type(expression):
    """(base, list, nullable) of a type expression."""
    nul = expression.endswith("?")
    if expression.startswith("texte:"):
        return "texte", False, nul
    base = expression[:-1] if nul else expression
    liste = base.endswith("[]")
    base = base[:-2] if liste else base
    return base, liste, nul


def verifier_type(expression, types, lieu):
    if isinstance(expression, list):
        if not expression or not all(isinstance(m, str) and re.fullmatch(r"[A-Za-z0-9_.-]+", m) for m in expression):
            raise DescriptionInvalide(f"{lieu} : une liste de mots non vides est attendue")
        return
    if not isinstance(expression, str):
        raise DescriptionInvalide(f"{lieu} : type illisible")
    if expression.startswith("texte:") and not isinstance(types.get(ensemble_texte(expression)), list):
        raise DescriptionInvalide(f"{lieu} : « texte: » nomme un ensemble de mots")
    base, _, _ = analyser_type(expression)
    if base not in BASES_TS and base not in types:
        raise DescriptionInvalide(f"{lieu} : type inconnu « {expression} »")


def ensemble_texte(expression):
    """The set a "texte:Mots" or "texte:Mots?" expression names; None for any other expression."""
    if not isinstance(expression, str) or not expression.startswith("texte:"):
        return None
    return expression[len("texte:"):].removesuffix("?")


def enumerateur(mot):
    """The C++ enumerator of a word: "-" and "." as "_", a keyword with a trailing "_"."""
    nom = re.sub(r"[-.]", "_", mot)
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", nom):
        raise DescriptionInvalide(f"le mot « {mot} » ne donne pas de nom C++")
    return nom + "_" if nom in RESERVES else nom


def est_mots(types, expression):
    """Whether a type expression names a closed set of words."""
    return isinstance(expression, str) and isinstance(types.get(analyser_type(expression)[0]), list)


def type_champ(ft):
    return ft["type"] if isinstance(ft, dict) else ft


def requis(cle, ft):
    """Whether a read record must carry the key: none of a "?" key, a default or a type that may be null."""
    t = type_champ(ft)
    return not cle.endswith("?") and not isinstance(ft, dict) and not (isinstance(t, str) and t.endswith("?"))


def verifier_anciens_mots(anciens, mots, lieu):
    """Each earlier word names a word of the set it became, and is neither a word of it now nor given twice."""
    if not isinstance(anciens, dict):
        raise DescriptionInvalide(f"{lieu} : « anciens » : un objet mot → anciens mots est attendu")
    vus = set()
    for mot, noms in anciens.items():
        if mot not in mots:
            raise DescriptionInvalide(f"{lieu} : « anciens » : « {mot} » n’est pas l’un des mots")
        if not isinstance(noms, list) or not noms or not all(
                isinstance(n, str) and re.fullmatch(r"[A-Za-z0-9_.-]+", n) for n in noms):
            raise DescriptionInvalide(f"{lieu} : « anciens » : « {mot} » : une liste de mots est attendue")
        for n in noms:
            if n in mots or n in vus:
                raise DescriptionInvalide(f"{lieu} : « anciens » : « {n} » sert déjà")
            vus.add(n)


def lire_types(brut):
    if not isinstance(brut, dict):
        raise DescriptionInvalide("« types » doit être un objet nom → type")
    for nom, t in brut.items():
        lieu = f"type « {nom} »"
        if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", nom):
            raise DescriptionInvalide(f"{lieu} : un nom en PascalCase est attendu")
        if isinstance(t, dict) and "mots" in t:
            if not set(t) <= {"mots", "refus", "anciens"} or \
                    "refus" in t and (not isinstance(t["refus"], str) or not t["refus"]):
                raise DescriptionInvalide(f"{lieu} : attendu {{\"mots\": [...], \"refus\": texte, "
                                          f"\"anciens\": {{mot: [mots]}}}}")
            if "refus" in t:
                REFUS[nom] = t["refus"]
            anciens = t.get("anciens", {})
            brut[nom] = t = t["mots"]
            if not isinstance(t, list):
                raise DescriptionInvalide(f"{lieu} : « mots » est une liste de mots")
            verifier_anciens_mots(anciens, t, lieu)
            if anciens:
                ANCIENS[nom] = anciens
        if isinstance(t, list):
            verifier_type(t, brut, lieu)
            if len({enumerateur(m) for m in t}) != len(t):
                raise DescriptionInvalide(f"{lieu} : deux mots donnent le même nom C++")
            continue
        if not isinstance(t, dict) or not ("champs" in t) ^ ("variantes" in t) or \
                set(t) - {"champs", "variantes", "natif", "lu", "tableau", "vue"}:
            raise DescriptionInvalide(f"{lieu} : attendu une liste de mots, {{\"champs\": ...}} ou {{\"variantes\": ...}}")
        variantes = t.get("variantes", [t.get("champs")])
        if not isinstance(variantes, list) or not variantes:
            raise DescriptionInvalide(f"{lieu} : des variantes sont attendues")
        natif = t.get("natif", False)
        if "variantes" in t and natif is not False and (
                not isinstance(natif, list) or len(natif) != len(variantes) or len(set(natif)) != len(natif) or
                not all(isinstance(n, str) and re.fullmatch(r"[A-Z][A-Za-z0-9]*", n) for n in natif)):
            raise DescriptionInvalide(f"{lieu} : « natif » nomme chaque variante en PascalCase")
        if "champs" in t and not isinstance(natif, bool):
            raise DescriptionInvalide(f"{lieu} : « natif » doit être true ou false")
        for option in ("lu", "tableau", "vue"):
            if option in t and (t[option] is not True or natif is not True):
                raise DescriptionInvalide(f"{lieu} : « {option} » vaut true, pour un enregistrement natif")
        if "tableau" in t and "lu" not in t:
            raise DescriptionInvalide(f"{lieu} : « tableau » ne sert qu’à un enregistrement lu")
        for champs in variantes:
            if not isinstance(champs, dict) or not champs:
                raise DescriptionInvalide(f"{lieu} : des champs sont attendus")
            anciens = set()
            for i, (cle, ft) in enumerate(champs.items()):
                if not re.fullmatch(r"[a-z][A-Za-z0-9_]*\??", cle):
                    raise DescriptionInvalide(f"{lieu} : clé « {cle} » illisible")
                if isinstance(ft, dict):
                    if not {"type", "defaut"} <= set(ft) <= {"type", "defaut", "anciens"} or not natif or \
                            "variantes" in t:
                        raise DescriptionInvalide(f"{lieu} : « {cle} » : seul un enregistrement natif a des défauts")
                    noms = ft.get("anciens", [])
                    if "anciens" in ft and (not t.get("lu") or not isinstance(noms, list) or not noms or not all(
                            isinstance(n, str) and re.fullmatch(r"[a-z][A-Za-z0-9_]*", n) for n in noms)):
                        raise DescriptionInvalide(f"{lieu} : « {cle} » : « anciens » liste des noms, pour un "
                                                  "enregistrement lu")
                    if (anciens | {c.rstrip("?") for c in champs}) & set(noms) or len(set(noms)) != len(noms):
                        raise DescriptionInvalide(f"{lieu} : « {cle} » : un ancien nom sert déjà")
                    anciens |= set(noms)
                    ensemble = ensemble_texte(ft["type"]) or ft["type"]
                    if est_mots(brut, ensemble) and ft["defaut"] not in brut[ensemble]:
                        raise DescriptionInvalide(f"{lieu} : « {cle} » : le défaut n’est pas l’un des mots")
                    ft = ft["type"]
                if isinstance(ft, list) and not ("variantes" in t and i == 0):
                    raise DescriptionInvalide(f"{lieu} : « {cle} » : nommez cet ensemble de mots dans « types »")
                verifier_type(ft, brut, f"{lieu}, « {cle} »")
                if natif and cle.endswith("?") and (isinstance(ft, dict) or isinstance(ft, str) and ft.endswith("?")):
                    raise DescriptionInvalide(f"{lieu} : « {cle} » ne peut pas être un champ natif")
            if "variantes" in t:
                premiere = next(iter(champs.values()))
                if not isinstance(premiere, list) or len(premiere) != 1:
                    raise DescriptionInvalide(f"{lieu} : chaque variante commence par sa clé distinctive (un seul mot)")
        if t.get("vue") and not all(isinstance(type_champ(ft), list) or (
                isinstance(type_champ(ft), str) and not analyser_type(type_champ(ft))[1] and
                analyser_type(type_champ(ft))[0] in BASES_CPP and analyser_type(type_champ(ft))[0] != "json")
                                    for ft in t["champs"].values()):
            raise DescriptionInvalide(f"{lieu} : « vue » ne sert qu’à un enregistrement de valeurs simples")
        if t.get("tableau"):
            # An array gives the values in field order: the keys it must carry come first.
            obligatoires = [requis(c, ft) for c, ft in t["champs"].items()]
            if obligatoires != sorted(obligatoires, reverse=True):
                raise DescriptionInvalide(f"{lieu} : lu en tableau, ses clés obligatoires viennent en premier")
    for nom, t in brut.items():
        if isinstance(t, dict) and t.get("lu"):
            for cle, ft in t["champs"].items():
                base = analyser_type(type_champ(ft))[0] if isinstance(type_champ(ft), str) else "texte"
                if isinstance(brut.get(base), dict) and not brut[base].get("lu"):
                    raise DescriptionInvalide(f"type « {nom} » : « {cle} » : « {base} » doit être lu aussi")
    return brut


def nom_constante(evenement):
    return re.sub(r"[^A-Za-z0-9]", "_", evenement).upper()


def lire_tache(brut, types):
    """The gateway's run events: one union, its names unique, at least one terminal."""
    if not isinstance(brut, dict) or set(brut) != {"type", "communs", "evenements", "ecartes"}:
        raise DescriptionInvalide("« tache » : type, communs, evenements et ecartes attendus")
    nom = brut["type"]
    if not isinstance(nom, str) or not re.fullmatch(r"[A-Z][A-Za-z0-9]*", nom) or nom in types:
        raise DescriptionInvalide("« tache » : « type » nomme un type nouveau en PascalCase")
    vus = set()

    def nouveau_nom(n, lieu):
        if not isinstance(n, str) or not re.fullmatch(r"[a-z][a-z_]*(\.[a-z_]+)+", n):
            raise DescriptionInvalide(f"{lieu} : « {n} » n’est pas un nom d’événement (mot.mot)")
        if nom_constante(n) in vus:
            raise DescriptionInvalide(f"{lieu} : « {n} » décrit deux fois")
        vus.add(nom_constante(n))

    def verifier_champs(champs, lieu):
        if not isinstance(champs, dict):
            raise DescriptionInvalide(f"{lieu} : des champs sont attendus")
        for cle, ft in champs.items():
            if not re.fullmatch(r"[a-z][A-Za-z0-9_]*\??", cle) or cle.rstrip("?") == "event":
                raise DescriptionInvalide(f"{lieu} : clé « {cle} » illisible")
            verifier_type(ft, types, f"{lieu}, « {cle} »")

    verifier_champs(brut["communs"], "« tache », communs")
    if not isinstance(brut["evenements"], list) or not brut["evenements"]:
        raise DescriptionInvalide("« tache » : des événements sont attendus")
    for e in brut["evenements"]:
        if not isinstance(e, dict) or not {"noms", "champs"} <= set(e) <= {"noms", "champs", "terminal"} or \
                not isinstance(e["noms"], list) or not e["noms"] or e.get("terminal", True) is not True:
            raise DescriptionInvalide(f"« tache » : {e} : noms, champs et terminal (true) attendus")
        for n in e["noms"]:
            nouveau_nom(n, "« tache »")
        verifier_champs(e["champs"], f"« tache », {e['noms'][0]}")
        if set(c.rstrip("?") for c in e["champs"]) & set(c.rstrip("?") for c in brut["communs"]):
            raise DescriptionInvalide(f"« tache », {e['noms'][0]} : une clé commune est décrite à nouveau")
    if not any(e.get("terminal") for e in brut["evenements"]):
        raise DescriptionInvalide("« tache » : au moins un événement terminal est attendu")
    if not isinstance(brut["ecartes"], list):
        raise DescriptionInvalide("« tache » : « ecartes » est une liste de noms")
    for n in brut["ecartes"]:
        nouveau_nom(n, "« tache », ecartes")
    return brut


def lire_etat(brut):
    if not isinstance(brut, dict) or not brut:
        raise DescriptionInvalide("« etat » : un objet partie → type C++ est attendu")
    for nom, t in brut.items():
        if not re.fullmatch(r"[a-z][a-z_]*", nom) or nom in RESERVES or not isinstance(t, str) or \
                not re.fullmatch(r"(const )?[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*", t):
            raise DescriptionInvalide(f"« etat » : partie « {nom} » : un nom en minuscules et un type C++ attendus")
    return brut


def lire(chemin):
    """The description, checked: each command with all its fields, defaults filled in."""
    try:
        brut = json.loads(pathlib.Path(chemin).read_text(encoding="utf-8"), object_pairs_hook=sans_doublons)
    except json.JSONDecodeError as e:
        raise DescriptionInvalide(f"JSON invalide : {e}") from e
    if not isinstance(brut, dict) or set(brut) != PARTIES or not isinstance(brut["commandes"], list):
        raise DescriptionInvalide(f"attendu : un objet de six parties {sorted(PARTIES)}")
    types = lire_types(brut["types"])
    tache = lire_tache(brut["tache"], types)
    parties = lire_etat(brut["etat"])
    commandes, noms, methodes = [], set(), set()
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
        etat = c.get("etat", [])
        if not isinstance(etat, list) or len(set(etat)) != len(etat) or not set(etat) <= set(parties):
            raise DescriptionInvalide(f"{lieu} : « etat » doit lister des parties de l’état ({', '.join(parties)})")
        execution = c.get("execution", "tache")
        if execution not in ("tache", "inline"):
            raise DescriptionInvalide(f"{lieu} : « execution » doit être \"tache\" ou \"inline\"")
        reponse = c.get("reponse")
        if reponse not in REPONSES_TS:
            verifier_type(reponse, types, f"{lieu}, « reponse »")
        arguments = c.get("arguments", {})
        if not isinstance(arguments, dict):
            raise DescriptionInvalide(f"{lieu} : « arguments » doit être un objet clé → type")
        for cle, type_ in arguments.items():
            if not re.fullmatch(r"[a-z][A-Za-z0-9]*", cle):
                raise DescriptionInvalide(f"{lieu} : la clé « {cle} » n’est pas en camelCase")
            # The key names a field of the command's record in C++ and a local of its extraction.
            if cle in RESERVES or cle in parties:
                raise DescriptionInvalide(f"{lieu} : la clé « {cle} » est un nom réservé")
            if isinstance(type_, list):
                raise DescriptionInvalide(f"{lieu} : « {cle} » : nommez cet ensemble de mots dans « types »")
            elif est_mots(types, type_) and analyser_type(type_)[0] == type_:
                arguments[cle] = f"mot:{type_}"
            elif not isinstance(type_, str) or type_.split(":")[0] not in TYPES:
                raise DescriptionInvalide(f"{lieu} : type inconnu pour « {cle} » "
                                          f"(attendu : l’un de {sorted(TYPES)} ou une liste de mots)")
            elif ":" in type_:
                if type_.split(":")[0] not in ("json", "objet") or est_mots(types, type_.split(":", 1)[1]):
                    raise DescriptionInvalide(f"{lieu} : « {cle} » : seuls json et objet nomment une forme")
                verifier_type(type_.split(":", 1)[1], types, f"{lieu}, « {cle} »")
                forme = types.get(type_.split(":", 1)[1])
                if type_.startswith("objet:") and not (isinstance(forme, dict) and forme.get("lu")):
                    raise DescriptionInvalide(f"{lieu} : « {cle} » : objet nomme un enregistrement lu")
            elif type_ == "objet":
                raise DescriptionInvalide(f"{lieu} : « {cle} » : objet nomme l’enregistrement lu (objet:Type)")
        pont = c.get("pont")
        if isinstance(pont, str):
            pont = {"methode": pont}
        if not isinstance(pont, dict) or not isinstance(pont.get("methode"), str) or \
                not re.fullmatch(r"[a-z][A-Za-z0-9]*", pont["methode"]) or set(pont) - {"methode", "defauts", "groupe"}:
            raise DescriptionInvalide(f"{lieu} : « pont » doit nommer la méthode du pont")
        if pont["methode"] in methodes:
            raise DescriptionInvalide(f"{lieu} : la méthode « {pont['methode']} » sert deux fois")
        methodes.add(pont["methode"])
        groupe = pont.get("groupe")
        if groupe is not None and (set(groupe) != {"nom", "type", "cles"} or not set(groupe["cles"]) <= set(arguments)):
            raise DescriptionInvalide(f"{lieu} : « groupe » : nom, type et cles (des arguments) attendus")
        if not set(pont.get("defauts", {})) <= set(arguments):
            raise DescriptionInvalide(f"{lieu} : « defauts » : des arguments sont attendus")
        commandes.append({"nom": nom, "etat": etat, "execution": execution, "arguments": arguments,
                          "reponse": reponse, "pont": pont})
    evenements = brut["evenements"]
    charges = dict(types, **{tache["type"]: "tache"})
    for e in evenements:
        if not isinstance(e, dict) or set(e) != {"nom", "constante", "pont", "charge"} or \
                not re.fullmatch(r"qel://[a-z-]+", str(e["nom"])) or not re.fullmatch(r"[A-Z_]+", str(e["constante"])):
            raise DescriptionInvalide(f"événement {e} : nom (qel://…), constante, pont et charge attendus")
        verifier_type(e["charge"], charges, f"événement « {e['nom']} »")
        if e["pont"] in methodes:
            raise DescriptionInvalide(f"événement « {e['nom']} » : la méthode « {e['pont']} » sert deux fois")
        methodes.add(e["pont"])
    if sum(e["charge"] == tache["type"] for e in evenements) != 1:
        raise DescriptionInvalide(f"« {tache['type']} » doit être la charge d’un événement")
    coquille = brut["coquille"]
    for e in coquille:
        if not isinstance(e, dict) or set(e) != {"nom", "constante"} or not str(e["nom"]).startswith("plugin:") or \
                not re.fullmatch(r"[A-Z_]+", str(e["constante"])):
            raise DescriptionInvalide(f"commande de la coquille {e} : nom (plugin:…) et constante attendus")
    return {"commandes": commandes, "types": types, "evenements": evenements, "tache": tache, "etat": parties,
            "coquille": coquille}


ENTETE = "Generated from src/commandes/commandes.json by scripts/generer_commandes.py: edit the description."


TYPES_CPP = {
    # type: (C++ type, extraction)
    "texte": ("std::string", "arg_texte"),
    "texte_ou_nul": ("std::optional<std::string>", "arg_texte_ou_nul"),
    "booleen": ("bool", "arg_booleen"),
    "booleen_ou_nul": ("std::optional<bool>", "arg_booleen_ou_nul"),
    "entier": ("uint32_t", "arg_entier_non_signe"),
    "nombre_ou_nul": ("std::optional<float>", "arg_nombre_ou_nul"),
    "json": ("nlohmann::json", "arg_json"),
}


def nom_record(c):
    return "Arguments" + "".join(m.capitalize() for m in c["nom"].split("_"))


def a_record(c):
    return bool(c["etat"]) or bool(c["arguments"])


def type_cpp(expression, types):
    if isinstance(expression, list):
        return "std::string"
    base, liste, nul = analyser_type(expression)
    t = BASES_CPP.get(base) or base
    if liste:
        t = f"std::vector<{t}>"
    return f"std::optional<{t}>" if nul else t


def reponse_cpp(reponse, types):
    """What the body returns: None for no value."""
    if reponse == "aucune":
        return None
    if reponse == "octets":
        return "std::vector<uint8_t>"
    if reponse == "json":
        return "nlohmann::json"
    base = analyser_type(reponse)[0] if isinstance(reponse, str) else "texte"
    # A record the program never looks into (the page's journal entries) stays a JSON value.
    if isinstance(types.get(base), dict) and not types[base].get("natif"):
        return "nlohmann::json"
    return type_cpp(reponse, types)


def signature(c, types, parametre="a"):
    retour = reponse_cpp(c["reponse"], types)
    retour = "Vide" if retour is None else f"Resultat<{retour}>"
    if c["execution"] != "inline":
        retour = f"awaitable<{retour}>"
    record = f", {nom_record(c)} args" if a_record(c) else ""
    return f"{retour} {c['nom']}(const Appel& {parametre}{record})"


def type_argument_cpp(type_):
    if type_.startswith(("objet:", "mot:")):
        return type_.split(":", 1)[1]
    return TYPES_CPP[type_.split(":")[0]][0]


def corps_h(description):
    commandes, types, parties = description["commandes"], description["types"], description["etat"]
    lignes = [
        "#pragma once",
        f"// {ENTETE}",
        "// Each command's arguments as a record, extracted from the call before its body runs (the parts of the shared",
        "// state it uses first, then the keys in the described order), and the bodies' declarations: each returns its",
        "// described answer, which the table writes for the page. A body names what it awaits before returning it",
        "// as another type (`auto v = co_await …; co_return v;`): GCC 12 destroys that temporary twice otherwise.",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "#include <vector>",
        "",
        "#include <nlohmann/json.hpp>",
        "",
        '#include "commandes/dispatcher.h"',
        '#include "commandes/etat.h"',
        '#include "lib/contrat_types.h"',
        "",
        "namespace qel::commandes::cmd {",
        "",
    ]
    for c in commandes:
        if not a_record(c):
            continue
        lignes.append(f"struct {nom_record(c)} {{")
        for partie in c["etat"]:
            lignes.append(f"  {parties[partie]}& {partie};")
        for cle, type_ in c["arguments"].items():
            lignes.append(f"  {type_argument_cpp(type_)} {cle};")
        lignes += ["};", ""]
    for c in commandes:
        lignes.append(signature(c, types) + ";")
    lignes += ["", "}  // namespace qel::commandes::cmd", ""]
    return "\n".join(lignes)


def table_cpp(description):
    commandes, parties = description["commandes"], description["etat"]
    lignes = [
        f"// {ENTETE}",
        "#include <array>",
        "#include <string_view>",
        "#include <type_traits>",
        "",
        '#include "commandes/arguments.h"',
        '#include "commandes/corps.h"',
        '#include "commandes/reponses.h"',
        '#include "commandes/table.h"',
        "",
        "namespace qel::commandes {",
        "",
        "// The parts of the state the description names are those of Etat.",
    ]
    for partie, t in parties.items():
        lignes.append(f"static_assert(std::is_same_v<decltype(Etat::{partie}), {t}>);")
    lignes += ["", "namespace {", ""]
    for c in commandes:
        inline = c["execution"] == "inline"
        retour = "Resultat<Reponse>" if inline else "awaitable<Resultat<Reponse>>"
        essayer, rendre = ("QEL_ESSAYER", "return") if inline else ("QEL_CO_ESSAYER", "co_return")
        appel = "" if inline else "co_await "
        lignes.append(f"{retour} appeler_{c['nom']}(const Appel& a) {{")
        champs = []
        if c["etat"]:
            lignes.append(f"  {essayer}(etat, arg_etat(a));")
            champs += [f"etat->{p}" for p in c["etat"]]
        for cle, type_ in c["arguments"].items():
            if type_.startswith("mot:"):
                lignes.append(f'  {essayer}({cle}, arg_mot<{type_argument_cpp(type_)}>(a, "{cle}"));')
            elif type_.startswith("objet:"):
                lignes.append(f'  {essayer}({cle}, arg_enregistrement<{type_argument_cpp(type_)}>(a, "{cle}"));')
            else:
                lignes.append(f'  {essayer}({cle}, {TYPES_CPP[type_.split(":")[0]][1]}(a, "{cle}"));')
            champs.append(f"std::move({cle})")
        # A named record, moved into the body, and a named result: GCC 12 destroys a braced temporary of a
        # co_await's full expression twice.
        if a_record(c):
            lignes.append(f"  cmd::{nom_record(c)} args{{{', '.join(champs)}}};")
            lignes.append(f"  auto r = {appel}cmd::{c['nom']}(a, std::move(args));")
        else:
            lignes.append(f"  auto r = {appel}cmd::{c['nom']}(a);")
        lignes += [f"  {rendre} en_reponse(std::move(r));", "}", ""]
    lignes += ["}  // namespace", "", "const std::vector<EntreeCommande>& table_commandes() {",
               "  static const std::vector<EntreeCommande> table = {"]
    for c in commandes:
        corps = f"&appeler_{c['nom']}"
        tache, direct = ("nullptr", corps) if c["execution"] == "inline" else (corps, "nullptr")
        lignes.append(f'      {{"{c["nom"]}", {tache}, {direct}}},')
    lignes += ["  };", "  return table;", "}", "", "}  // namespace qel::commandes", ""]
    return "\n".join(lignes)


def defaut_cpp(valeur, expression=None, types=None):
    if types is not None and est_mots(types, expression):
        return f"{expression}::{enumerateur(valeur)}"
    if isinstance(valeur, bool):
        return "true" if valeur else "false"
    if isinstance(valeur, float):
        return f"{valeur!r}f"
    return json.dumps(valeur, ensure_ascii=False)


def natifs(types):
    """The records and unions the native side builds, in their declared order: each refers only to words, bases
    and native types declared before it."""
    resultat, vus = [], set()
    for nom, t in types.items():
        if isinstance(t, list) or not t.get("natif"):
            continue
        for champs in t.get("variantes", [t.get("champs")]):
            for cle, ft in champs.items():
                expression = type_champ(ft)
                base = analyser_type(expression)[0] if isinstance(expression, str) else "texte"
                if base in types and isinstance(types[base], dict) and base not in vus:
                    raise DescriptionInvalide(f"type « {nom} » : « {cle} » doit être d’un type natif déclaré avant")
        vus.add(nom)
        resultat.append((nom, t))
    return resultat


# A JSON key that is a C++ keyword names its field with a trailing underscore ("export" → `export_`).
def champ_cpp(cle):
    nom = cle.rstrip("?")
    return nom + "_" if nom in RESERVES - {"a", "args", "etat"} else nom


def enregistrements(nom, t):
    """(C++ name, fields, distinguishing key and word or None) of each record a native type declares."""
    if "champs" in t:
        return [(nom, t["champs"], None)]
    resultat = []
    for nom_variante, champs in zip(t["natif"], t["variantes"]):
        cle, mots = next(iter(champs.items()))
        resultat.append((nom_variante, {k: v for k, v in champs.items() if k != cle}, (cle, mots[0])))
    return resultat


def lecteur_cpp(nom, t, types):
    """The reader of a record the native side reads: its keys in field order, then each field by its rule."""
    champs = t["champs"]
    cles = [c.rstrip("?") for c in champs]
    n_requis = sum(requis(c, ft) for c, ft in champs.items())
    lignes = [
        "template <>",
        f"inline Resultat<{nom}> depuis_json<{nom}>(const nlohmann::json& j, const LectureContrat& o) {{",
        f"  static constexpr std::array<std::string_view, {len(cles)}> cles{{{', '.join(json.dumps(c) for c in cles)}}};",
        f'  QEL_ESSAYER(c, lecture_contrat::valeurs(j, "{nom}", cles, {n_requis if t.get("tableau") else "{}"}));',
        f"  {nom} v;",
    ]
    for i, (cle, ft) in enumerate(champs.items()):
        if isinstance(ft, dict) and ft.get("anciens"):
            noms = ", ".join(json.dumps(n) for n in ft["anciens"])
            lignes.append(f"  if (!c[{i}]) c[{i}] = lecture_contrat::sous_un_ancien_nom(j, "
                          f"std::array<std::string_view, {len(ft['anciens'])}>{{{noms}}});")
    for i, (cle, ft) in enumerate(champs.items()):
        expression = type_champ(ft)
        lieu = f'{{"{nom}", cles[{i}]}}'
        if isinstance(expression, list):
            mots = ", ".join(json.dumps(m) for m in expression)
            lecture = (f"lecture_contrat::lire_mot(*c[{i}], v.{champ_cpp(cle)}, "
                       f"std::array<std::string_view, {len(expression)}>{{{mots}}}, {lieu})")
        elif ensemble_texte(expression):
            lecture = (f"lecture_contrat::lire_texte_mot<{ensemble_texte(expression)}>(*c[{i}], "
                       f"v.{champ_cpp(cle)}, {lieu}, o)")
        else:
            lecture = f"lecture_contrat::lire(*c[{i}], v.{champ_cpp(cle)}, {lieu}, o)"
        if requis(cle, ft):
            lignes.append(f"  if (!c[{i}]) return lecture_contrat::manquante({lieu});")
            lignes.append(f"  QEL_ESSAYER_VIDE({lecture});")
        else:
            lignes.append(f"  if (c[{i}]) QEL_ESSAYER_VIDE({lecture});")
    lignes += ["  return v;", "}", ""]
    return lignes


def vue_cpp(nom, t, types):
    """The view of a flat record: its texts as string_view, its other fields as they are; the conversions both
    ways; and each field with its key and whether a read record must carry it, in field order."""
    champs = t["champs"]
    lignes = [f"// {nom}'s fields as views into a text that outlives them, for what streams a file of many of them.",
              f"struct {nom}Vue {{"]
    conversions_vers, conversions_depuis = [], []
    for cle, ft in champs.items():
        expression = type_champ(ft)
        texte = isinstance(expression, list) or analyser_type(expression)[0] == "texte"
        nul = cle.endswith("?") or isinstance(expression, str) and expression.endswith("?")
        c = champ_cpp(cle)
        if texte:
            cpp = "std::optional<std::string_view>" if nul else "std::string_view"
            defaut = ""
            if nul:
                conversions_vers.append(f"  if (r.{c}) v.{c} = *r.{c};")
                conversions_depuis.append(f"  if (v.{c}) r.{c} = std::string(*v.{c});")
            else:
                conversions_vers.append(f"  v.{c} = r.{c};")
                conversions_depuis.append(f"  r.{c} = std::string(v.{c});")
        else:
            cpp = type_cpp(expression, types)
            if cle.endswith("?"):
                cpp = f"std::optional<{cpp}>"
            defaut = f" = {defaut_cpp(ft['defaut'], ft['type'], types)}" if isinstance(ft, dict) else (
                "{}" if cpp in ("bool", "int64_t", "uint32_t", "uint64_t", "double", "float") or
                est_mots(types, expression) else "")
            conversions_vers.append(f"  v.{c} = r.{c};")
            conversions_depuis.append(f"  r.{c} = v.{c};")
        lignes.append(f"  {cpp} {c}{defaut};")
    lignes += ["};", "",
               f"inline {nom}Vue vue(const {nom}& r) {{", f"  {nom}Vue v;"] + conversions_vers + ["  return v;", "}", "",
               f"inline {nom} depuis_vue(const {nom}Vue& v) {{", f"  {nom} r;"] + conversions_depuis + \
              ["  return r;", "}", ""]
    for const in ("", "const "):
        lignes += ["// f(key, field, whether a read record must carry it) for each field, in field order.",
                   "template <class F>", f"void pour_chaque_champ({const}{nom}Vue& v, F&& f) {{"]
        lignes += [f'  f(std::string_view("{cle.rstrip("?")}"), v.{champ_cpp(cle)}, {str(requis(cle, ft)).lower()});'
                   for cle, ft in champs.items()]
        lignes += ["}", ""]
    return lignes


def contrat_types_h(description):
    types = description["types"]
    liste = natifs(types)
    lignes = [
        "#pragma once",
        f"// {ENTETE}",
        "// The records of the page's contract every module may build: fields in their declared order (a key the",
        "// description marks as possibly absent is an optional left out when empty), and their JSON in that order. A",
        "// union is a variant of records, each written with its distinguishing key first. The records the program",
        "// reads have a reader too (`depuis_json`, rules in lib/lecture_contrat.h).",
        "#include <array>",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "#include <string_view>",
        "#include <utility>",
        "#include <variant>",
        "#include <vector>",
        "",
        "#include <nlohmann/json.hpp>",
        "",
        '#include "lib/erreur.h"',
        '#include "lib/lecture_contrat.h"',
        "",
        "namespace qel {",
        "",
    ]
    for nom, t in types.items():
        if isinstance(t, list):
            lignes += [f"enum class {nom} {{ {', '.join(enumerateur(m) for m in t)} }};", "template <>",
                       f"struct MotsContrat<{nom}> {{",
                       f"  static constexpr std::array<std::string_view, {len(t)}> mots{{"
                       f"{', '.join(json.dumps(m) for m in t)}}};"]
            if nom in REFUS:
                lignes.append(f"  static constexpr std::string_view refus = {json.dumps(REFUS[nom], ensure_ascii=False)};")
            if nom in ANCIENS:
                paires = [(ancien, mot) for mot, noms in ANCIENS[nom].items() for ancien in noms]
                lignes.append(f"  static constexpr std::array<std::pair<std::string_view, {nom}>, {len(paires)}> anciens{{{{" +
                              ", ".join(f"{{{json.dumps(a)}, {nom}::{enumerateur(m)}}}" for a, m in paires) + "}};")
            lignes += ["};", ""]
    for nom, t in liste:
        for nom_cpp, champs, distinctif in enregistrements(nom, t):
            lignes.append(f"struct {nom_cpp} {{")
            if distinctif:
                lignes[-1] = f"// {nom}: {distinctif[0]} \"{distinctif[1]}\"\n{lignes[-1]}"
            for cle, ft in champs.items():
                defaut = f" = {defaut_cpp(ft['defaut'], ft['type'], types)}" if isinstance(ft, dict) else ""
                cpp = type_cpp(type_champ(ft), types)
                if cle.endswith("?"):
                    cpp = f"std::optional<{cpp}>"
                elif not defaut and (cpp in ("bool", "int64_t", "uint32_t", "uint64_t", "double", "float") or
                                     est_mots(types, type_champ(ft))):
                    defaut = "{}"
                lignes.append(f"  {cpp} {champ_cpp(cle)}{defaut};")
            if champs:
                lignes.append("")
            lignes += [f"  bool operator==(const {nom_cpp}&) const = default;", "};", ""]
        if "variantes" in t:
            lignes += [f"using {nom} = std::variant<{', '.join(t['natif'])}>;", ""]
    for nom, t in liste:
        lignes += [f"nlohmann::ordered_json en_json(const {n}& v);" for n, _, _ in enregistrements(nom, t)]
        if "variantes" in t:
            lignes.append(f"nlohmann::ordered_json en_json(const {nom}& v);")
    lignes += [
        "",
        "namespace contrat_detail {",
        "template <class T>",
        "nlohmann::ordered_json valeur(const T& v) {",
        "  if constexpr (requires { en_json(v); })",
        "    return en_json(v);",
        "  else",
        "    return nlohmann::ordered_json(v);",
        "}",
        "// A 32-bit float as the number its shortest text gives, so that it is written as it was read (1.1, not",
        "// 1.100000023841858).",
        "inline nlohmann::ordered_json valeur(float v) { return valeur_f32(v); }",
        "template <MotContrat E>",
        "nlohmann::ordered_json valeur(const E& v) {",
        "  return en_texte(v);",
        "}",
        "template <class T>",
        "nlohmann::ordered_json valeur(const std::optional<T>& v) {",
        "  return v ? valeur(*v) : nlohmann::ordered_json();",
        "}",
        "template <class T>",
        "nlohmann::ordered_json valeur(const std::vector<T>& v) {",
        "  nlohmann::ordered_json j = nlohmann::ordered_json::array();",
        "  for (const auto& e : v) j.push_back(valeur(e));",
        "  return j;",
        "}",
        "}  // namespace contrat_detail",
        "",
    ]
    for nom, t in liste:
        for nom_cpp, champs, distinctif in enregistrements(nom, t):
            lignes += [f"inline nlohmann::ordered_json en_json(const {nom_cpp}& v) {{",
                       "  nlohmann::ordered_json j = nlohmann::ordered_json::object();"]
            if distinctif:
                lignes.append(f'  j["{distinctif[0]}"] = "{distinctif[1]}";')
            for cle in champs:
                if cle.endswith("?"):
                    c = cle[:-1]
                    lignes.append(f'  if (v.{champ_cpp(c)}) j["{c}"] = contrat_detail::valeur(*v.{champ_cpp(c)});')
                else:
                    lignes.append(f'  j["{cle}"] = contrat_detail::valeur(v.{champ_cpp(cle)});')
            lignes += ["  return j;", "}", ""]
        if "variantes" in t:
            lignes += [f"inline nlohmann::ordered_json en_json(const {nom}& v) {{",
                       "  return std::visit([](const auto& e) { return en_json(e); }, v);", "}", ""]
    for nom, t in liste:
        if t.get("lu"):
            lignes += lecteur_cpp(nom, t, types)
        if t.get("vue"):
            lignes += vue_cpp(nom, t, types)
    lignes += ["}  // namespace qel", ""]
    return "\n".join(lignes)


def contrat_h(description):
    noms = [n for nom, t in natifs(description["types"]) for n in
            ([nom] + (t["natif"] if "variantes" in t else []))]
    lignes = [
        "#pragma once",
        f"// {ENTETE}",
        "// The contract's records under the commands' own names.",
        '#include "lib/contrat_types.h"',
        "",
        "namespace qel::commandes {",
        "",
    ]
    lignes += [f"using qel::{n};" for n in noms]
    lignes += ["using qel::depuis_json;", "using qel::en_json;", "", "}  // namespace qel::commandes", ""]
    return "\n".join(lignes)


def charge_cpp(e, description):
    """The native type of an event's payload: a record the program builds, else a JSON value it forwards."""
    t = description["types"].get(e["charge"])
    return f"const {e['charge']}&" if isinstance(t, dict) and t.get("natif") else "const nlohmann::json&"


def noms_tache(tache):
    return [n for e in tache["evenements"] for n in e["noms"]]


def nom_builder(evenement):
    """The native record of a run event the program writes itself: "run.completed" → TacheRunCompleted."""
    return "Tache" + "".join(m.capitalize() for m in re.split(r"[._]", evenement))


def builders_tache(tache, types):
    """The keys of the run events, by name, and a record per event with its writer: what the program reads in
    the gateway's events and writes in its own takes the description's names."""
    cles = ["event"]
    for champs in [tache["communs"]] + [e["champs"] for e in tache["evenements"]]:
        cles += [c.rstrip("?") for c in champs if c.rstrip("?") not in cles]
    lignes = ["", "// The keys of the run events.", "namespace cle_tache {"]
    lignes += [f'inline constexpr std::string_view {champ_cpp(c)} = "{c}";' for c in cles]
    lignes += ["}  // namespace cle_tache", ""]
    for e in tache["evenements"]:
        prefixes = {n.split(".")[0] for n in e["noms"]}
        nom = nom_builder(e["noms"][0] if len(e["noms"]) == 1 or len(prefixes) > 1 else prefixes.pop())
        champs = dict(tache["communs"], **e["champs"])
        if len(e["noms"]) > 1:
            lignes.append(f"// {', '.join(e['noms'])}: `event` names which.")
        lignes += [f"struct {nom} {{", f'  std::string_view event = "{e["noms"][0]}";']
        for cle, ft in champs.items():
            cpp = type_cpp(type_champ(ft), types)
            lignes.append(f"  {f'std::optional<{cpp}>' if cle.endswith('?') else cpp} {champ_cpp(cle)};")
        lignes += ["};", f"inline nlohmann::json en_json(const {nom}& v) {{",
                   "  nlohmann::json j = nlohmann::json::object();", "  j[cle_tache::event] = v.event;"]
        for cle in champs:
            c = champ_cpp(cle)
            if cle.endswith("?"):
                lignes.append(f"  if (v.{c}) j[cle_tache::{c}] = *v.{c};")
            else:
                lignes.append(f"  j[cle_tache::{c}] = v.{c};")
        lignes += ["  return j;", "}", ""]
    return lignes


def contrat_page_h(description):
    coquille, tache = description["coquille"], description["tache"]
    lignes = [
        "#pragma once",
        f"// {ENTETE}",
        "// The page's side of the contract natively: its event channels, each event's emitter, the gateway's run",
        "// events the page folds (their names, their keys, and a record with its writer for each), and the window",
        "// shell's own commands the page may call.",
        "#include <array>",
        "#include <string_view>",
        "",
        "#include <nlohmann/json.hpp>",
        "",
        '#include "lib/contrat_types.h"',
        '#include "lib/evenements.h"',
        "",
        "namespace qel {",
        "",
        "// The page's channels: the only names an event reaches it under.",
        "struct CanauxPage {",
    ]
    for e in description["evenements"]:
        lignes.append(f'  static constexpr CanalPage {e["constante"]}{{"{e["nom"]}"}};')
    lignes += ["};", "", "// One emitter per event, with its payload's record: the page's subscription gets that record."]
    for e in description["evenements"]:
        lignes += [f"inline void emettre_page_{e['constante'].lower()}({charge_cpp(e, description)} charge) {{",
                   "  emettre(CanauxPage::" + e["constante"] + ", " +
                   ("en_json(charge)" if charge_cpp(e, description) != "const nlohmann::json&" else "charge") +
                   ".dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));", "}"]
    lignes += ["", f"// The gateway's run events ({tache['type']} on the page), by name."]
    for e in tache["evenements"]:
        for n in e["noms"]:
            lignes.append(f'inline constexpr std::string_view TACHE_{nom_constante(n)} = "{n}";')
    for n in tache["ecartes"]:
        lignes.append(f'// Never forwarded to the page.\ninline constexpr std::string_view TACHE_{nom_constante(n)} = "{n}";')
    lignes += builders_tache(tache, description["types"])
    terminaux = [n for e in tache["evenements"] if e.get("terminal") for n in e["noms"]]
    lignes += ["// After these the run is over.",
               f"inline constexpr std::array<std::string_view, {len(terminaux)}> TACHE_TERMINAUX{{" +
               ", ".join(f"TACHE_{nom_constante(n)}" for n in terminaux) + "};", ""]
    for e in coquille:
        lignes.append(f'inline constexpr std::string_view COQUILLE_{e["constante"]} = "{e["nom"]}";')
    noms = ", ".join(f"COQUILLE_{e['constante']}" for e in coquille)
    lignes += [f"inline constexpr std::array<std::string_view, {len(coquille)}> COMMANDES_COQUILLE = {{{noms}}};", "",
               "}  // namespace qel", ""]
    return "\n".join(lignes)


def expression_ts(expression):
    if isinstance(expression, list):
        return " | ".join(f"'{m}'" for m in expression)
    if expression.startswith("texte:"):
        return ensemble_texte(expression) + (" | null" if expression.endswith("?") else "")
    base, liste, nul = analyser_type(expression)
    t = BASES_TS.get(base, base)
    if liste:
        t += "[]"
    return f"{t} | null" if nul else t


def type_argument_ts(type_):
    if isinstance(type_, list):
        return expression_ts(type_)
    if ":" in type_:
        return type_.split(":", 1)[1]
    return TYPES[type_][0]


def reponse_ts(reponse):
    return REPONSES_TS.get(reponse) or expression_ts(reponse)


def objet_ts(champs, retrait="  "):
    lignes = []
    for cle, ft in champs.items():
        optionnel = cle.endswith("?")
        lignes.append(f"{retrait}{cle.rstrip('?')}{'?' if optionnel else ''}: {expression_ts(type_champ(ft))};")
    return lignes


def ligne_ou_bloc(debut, champs, fin):
    """An object type on one line when it fits ("{ a: T; b: U }"), else one field a line."""
    ligne = f"{debut}{{ {' '.join(champs)[:-1]} }}{fin}"
    if len(ligne) <= LARGEUR:
        return [ligne]
    retrait = " " * (len(debut) - len(debut.lstrip()))
    if debut.strip() == "|":
        # A member of a union, as Prettier lays it out.
        retrait = " " * len(debut)
    return [f"{debut}{{"] + [f"{retrait}  {c}" for c in champs] + [f"{retrait}}}{fin}"]


def parametres_pont(c):
    """The bridge method's parameters: (name, TypeScript type, optional, expression of each key it sends)."""
    pont, arguments = c["pont"], c["arguments"]
    groupe = pont.get("groupe")
    defauts = pont.get("defauts", {})
    parametres = []
    for cle, type_ in arguments.items():
        if groupe and cle in groupe["cles"]:
            if cle == groupe["cles"][0]:
                envois = {k: f"{groupe['nom']}.{k} ?? null" for k in groupe["cles"]}
                parametres.append([groupe["nom"], groupe["type"], True, envois])
            continue
        nullable = not isinstance(type_, list) and TYPES[type_.split(":")[0]][1]
        if cle in defauts:
            envoi = f"{cle} ?? {json.dumps(defauts[cle])}"
        elif nullable:
            envoi = f"{cle} ?? null"
        else:
            envoi = cle
        parametres.append([cle, type_argument_ts(type_), nullable, {cle: envoi}])
    # Only a trailing run of nullable parameters may be left out.
    requis = False
    for p in reversed(parametres):
        requis = requis or not p[2]
        if requis and p[2] and p[0] not in (groupe or {}).get("nom", ""):
            p[2] = False
            p[3] = {k: (k if v == f"{k} ?? null" else v) for k, v in p[3].items()}
    return parametres


def module_ts(description):
    commandes, types = description["commandes"], description["types"]
    lignes = [
        f"// {ENTETE}",
        f"// After a change: python3 scripts/generer_commandes.py --ts {MODULE_TS}",
        "import type { EvenementNatif } from './coquille/ipc';",
        "",
        "// The named types of the answers, the events and the records the page and the program exchange.",
    ]
    for nom, t in types.items():
        lignes.append("")
        if isinstance(t, list):
            lignes.append(f"export type {nom} = {expression_ts(t)};")
        elif "variantes" in t:
            lignes.append(f"export type {nom} =")
            for v in t["variantes"]:
                lignes += ligne_ou_bloc("  | ", [l.strip() for l in objet_ts(v)], "")
            lignes[-1] += ";"
        else:
            lignes += [f"export interface {nom} {{"] + objet_ts(t["champs"]) + ["}"]
            defauts = {cle: ft["defaut"] for cle, ft in t["champs"].items() if isinstance(ft, dict)}
            if defauts and len(defauts) == len(t["champs"]):
                lignes += ["", f"export const {nom[0].lower()}{nom[1:]}ParDefaut: Readonly<{nom}> = {{"]
                lignes += [f"  {cle}: {json.dumps(v).replace(chr(34), chr(39))}," for cle, v in defauts.items()]
                lignes.append("};")
    ensembles = [(nom, t) for nom, t in types.items() if isinstance(t, list)]
    if ensembles:
        lignes += ["", "// Each closed set's words, for a value read from elsewhere (stored, or sent by the gateway).",
                   "export const MOTS = {"]
        lignes += [f"  {nom}: [{', '.join(repr(m) for m in t)}]," for nom, t in ensembles]
        lignes += ["} as const satisfies { readonly [N: string]: readonly string[] };"]
    for c in commandes:
        groupe = c["pont"].get("groupe")
        if groupe:
            champs = {f"{k}?": (c["arguments"][k]) for k in groupe["cles"]}
            lignes += ["", f"export interface {groupe['type']} {{"]
            lignes += [f"  {k}: {type_argument_ts(t)};" for k, t in champs.items()] + ["}"]
    tache = description["tache"]
    lignes += ["", "// The gateway's run events, told apart by `event`: every other value as the gateway sent it.",
               "export const EVENEMENTS_TACHE = {"]
    lignes += [f"  {nom_constante(n)}: '{n}'," for n in noms_tache(tache)]
    lignes += ["} as const;", "", f"export type {tache['type']} ="]
    for e in tache["evenements"]:
        for n in e["noms"]:
            champs = [f"event: '{n}';"] + [l.strip() for l in objet_ts(tache["communs"])] + \
                     [l.strip() for l in objet_ts(e["champs"])]
            lignes += ligne_ou_bloc("  | ", champs, "")
    lignes[-1] += ";"
    lignes += ["", f"export type Nom{tache['type']} = {tache['type']}['event'];",
               f"export type {tache['type']}De<N extends Nom{tache['type']}> = Extract<{tache['type']}, "
               "{ event: N }>;"]
    lignes += ["", "// The page's events: their channels and payloads.", "export const EVENEMENTS = {"]
    lignes += [f"  {e['constante']}: '{e['nom']}'," for e in description["evenements"]]
    lignes += ["} as const;", "", "export interface ChargesEvenements {"]
    lignes += [f"  '{e['nom']}': {expression_ts(e['charge'])};" for e in description["evenements"]]
    lignes += ["}", "", "// Each subscription of the bridge and the payload it hands over.",
               "export interface ChargesAbonnements {"]
    lignes += [f"  {e['pont']}: {expression_ts(e['charge'])};" for e in description["evenements"]]
    lignes += ["}", "", "export const ABONNEMENTS: { readonly [A in keyof ChargesAbonnements]: keyof ChargesEvenements } = {"]
    lignes += [f"  {e['pont']}: EVENEMENTS.{e['constante']}," for e in description["evenements"]]
    lignes += ["};", "", "// Each command's argument object; undefined: the command is called without one.",
               "export interface ArgumentsCommandes {"]
    for c in commandes:
        if not c["arguments"]:
            lignes.append(f"  {c['nom']}: undefined;")
            continue
        champs = [f"{cle}: {type_argument_ts(t)};" for cle, t in c["arguments"].items()]
        lignes += ligne_ou_bloc(f"  {c['nom']}: ", champs, ";")
    lignes += ["}", "", "// Each command's answer: a JSON value of its described type, raw bytes, or null.",
               "export interface ReponsesCommandes {"]
    lignes += [f"  {c['nom']}: {reponse_ts(c['reponse'])};" for c in commandes]
    lignes += [
        "}",
        "",
        "export type NomCommande = keyof ArgumentsCommandes;",
        "export type Appel = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;",
        "export type Ecoute = <T>(nom: string, gestionnaire: (e: EvenementNatif<T>) => void) => Promise<() => void>;",
        "export type FinAbonnement = () => void;",
        "",
        "// A described command and its argument object, or none for a command described without one.",
        "type ArgumentsAppel<N extends NomCommande> = ArgumentsCommandes[N] extends undefined ? [] : [ArgumentsCommandes[N]];",
        "",
        "// The shell's call typed by the command description: an undescribed name, a missing, extra or ill-typed key, or",
        "// a result that is not the command's answer, fails the type check.",
        "export function appelDecrit(appeler: Appel) {",
        "  return <N extends NomCommande, T extends ReponsesCommandes[N] = ReponsesCommandes[N]>(",
        "    nom: N,",
        "    ...args: ArgumentsAppel<N>",
        "  ) => appeler(nom, args[0]) as Promise<T>;",
        "}",
        "",
        "// The page's bridge: one method per command and per event.",
        "export interface Pont {",
    ]
    implementations = []
    for c in commandes:
        parametres = parametres_pont(c)
        signature = ", ".join(f"{n}{'?' if opt else ''}: {t}" for n, t, opt, _ in parametres)
        lignes.append(f"  {c['pont']['methode']}({signature}): Promise<{reponse_ts(c['reponse'])}>;")
        noms = []
        for n, _, _, _ in parametres:
            groupe = c["pont"].get("groupe")
            noms.append(f"{n} = {{}}" if groupe and n == groupe["nom"] else n)
        entete = f"    {c['pont']['methode']}: ({', '.join(noms)}) =>"
        if not parametres:
            implementations.append(f"{entete} c('{c['nom']}'),")
            continue
        envois = []
        for _, _, _, e in parametres:
            envois += [k if v == k else f"{k}: {v}" for k, v in e.items()]
        ligne = f"{entete} c('{c['nom']}', {{ {', '.join(envois)} }}),"
        suite = f"      c('{c['nom']}', {{ {', '.join(envois)} }}),"
        if len(ligne) <= LARGEUR:
            implementations.append(ligne)
        elif len(suite) <= LARGEUR:
            implementations += [entete, suite]
        else:
            implementations += [entete, f"      c('{c['nom']}', {{"] + [f"        {e}," for e in envois] + ["      }),"]
    for e in description["evenements"]:
        lignes.append(f"  {e['pont']}(rappel: (charge: {expression_ts(e['charge'])}) => void): Promise<FinAbonnement>;")
        implementations.append(f"    {e['pont']}: abonner(EVENEMENTS.{e['constante']}),")
    lignes += [
        "}",
        "",
        "export function construirePont(appeler: Appel, ecouter: Ecoute): Pont {",
        "  const c = appelDecrit(appeler);",
        "  const abonner =",
        "    <N extends keyof ChargesEvenements>(nom: N) =>",
        "    (rappel: (charge: ChargesEvenements[N]) => void) =>",
        "      ecouter<ChargesEvenements[N]>(nom, (e) => rappel(e.payload));",
        "  return {",
    ] + implementations + ["  };", "}", ""]
    return "\n".join(lignes)


def ecrire(chemin, texte):
    chemin = pathlib.Path(chemin)
    chemin.parent.mkdir(parents=True, exist_ok=True)
    chemin.write_text(texte, encoding="utf-8")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--description", default=DESCRIPTION)
    p.add_argument("--cpp", metavar="DOSSIER", help="write the native files there")
    p.add_argument("--verifier-ts", metavar="FICHIER", help="fail when this committed module is not up to date")
    p.add_argument("--ts", metavar="FICHIER", help="write the page's module")
    a = p.parse_args()
    if not (a.cpp or a.ts or a.verifier_ts):
        p.error("rien à faire : --cpp, --ts ou --verifier-ts")
    try:
        description = lire(a.description)
        fichiers = {}
        if a.cpp:
            dossier = pathlib.Path(a.cpp)
            fichiers = {dossier / "commandes" / "corps.h": corps_h(description),
                        dossier / "commandes" / "table.cpp": table_cpp(description),
                        dossier / "commandes" / "contrat.h": contrat_h(description),
                        dossier / "lib" / "contrat_types.h": contrat_types_h(description),
                        dossier / "lib" / "contrat_page.h": contrat_page_h(description)}
        module = module_ts(description)
    except DescriptionInvalide as e:
        sys.exit(f"{a.description} : {e}")
    # Checked first: a stale module stops the build before anything is written.
    if a.verifier_ts:
        chemin = pathlib.Path(a.verifier_ts)
        if not chemin.is_file() or chemin.read_text(encoding="utf-8") != module:
            sys.exit(f"{chemin} ne correspond plus à {a.description}.\n"
                     f"Régénérez-le avec « python3 scripts/generer_commandes.py --ts {MODULE_TS} » "
                     "et validez-le avec la description.")
    if a.ts:
        ecrire(a.ts, module)
    for chemin, texte in fichiers.items():
        ecrire(chemin, texte)


if __name__ == "__main__":
    main()

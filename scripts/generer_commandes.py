#!/usr/bin/env python3
"""Generates, from the one description of the contract between the page and the program
(src/commandes/commandes.json), the native table with each command's argument record and the bodies'
declarations, the native records and names the page relies on, and the page's typed bridge.

The description is an object of four parts.
  "commandes": one object per command, in the table's order:
    nom        the name the page calls;
    pont       the bridge's method for it: its name, or {"methode": name, "defauts": {key: value sent when left
               out}, "groupe": {"nom": parameter, "type": its interface, "cles": [keys it gathers]}};
    etat       false when the body does not receive the shared state (default true);
    execution  "inline" (run to the end on the calling thread) or "tache" (a task of its own; default);
    arguments  the argument object's keys in extraction order, each with its type: "texte", "texte_ou_nul",
               "booleen", "booleen_ou_nul", "entier" (from 0 up), "nombre_ou_nul", "json" (any value),
               "objet" (a record its body reads by its own rules), either of the last two followed by
               ":Type" (the shape the page sends), or a list of the accepted words; none by default;
    reponse    "octets" (raw bytes), "aucune" (null), "json" (any value) or a type (below).
  "types": each named type of the answers, events and records: a list of words (one of them), a record
    {"champs": {key: type}, "natif": true when the native side builds it from this declaration}, or a union of
    records {"variantes": [{key: type}, ...]} told apart by their first key, whose type is a single word
    ("natif": the C++ name of each variant's record, when the native side builds it). A field's type is a type
    expression, or {"type": expression, "defaut": value} for a native record's default; a key ending in "?" may
    be absent (natively an optional left out when empty).
  "evenements": the page's events: nom (the channel), constante (the native and page constant's suffix),
    pont (the bridge's subscription method) and charge (the payload's type).
  "coquille": the window shell's own commands the page may call: nom and constante.
A type expression: "texte", "booleen", "nombre", "entier", "taille" (a count of bytes, natively unsigned on
64 bits), "reel32" (a 32-bit float natively), "json" (any value) or a type's name, followed by "[]" for a list of them, then by "?" when it may be null.

  generer_commandes.py --cpp DOSSIER [--verifier-ts FICHIER]   the native files under DOSSIER (the build's
                                                               genere/): commandes/corps.h, commandes/table.cpp,
                                                               commandes/contrat.h, lib/contrat_page.h and
                                                               lib/contrat_types.h (the native records, which
                                                               every module may build)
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
}
BASES_TS = {"texte": "string", "booleen": "boolean", "nombre": "number", "entier": "number", "taille": "number",
            "reel32": "number", "json": "unknown"}
BASES_CPP = {"texte": "std::string", "booleen": "bool", "nombre": "double", "entier": "int64_t", "taille": "uint64_t",
             "reel32": "float", "json": "nlohmann::json"}
REPONSES_TS = {"octets": "ArrayBuffer", "aucune": "null", "json": "unknown"}
CLES = {"nom", "pont", "etat", "execution", "arguments", "reponse"}
PARTIES = {"commandes", "types", "evenements", "coquille"}
RESERVES = {"a", "args", "etat", "auto", "bool", "case", "char", "class", "const", "default", "delete", "do", "double",
            "else", "enum", "export", "false", "float", "for", "if", "int", "long", "namespace", "new", "operator",
            "private", "public", "return", "short", "static", "struct", "switch", "template", "this", "true",
            "try", "typename", "union", "unsigned", "using", "virtual", "void", "while"}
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


def analyser_type(expression):
    """(base, list, nullable) of a type expression."""
    nul = expression.endswith("?")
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
    base, _, _ = analyser_type(expression)
    if base not in BASES_TS and base not in types:
        raise DescriptionInvalide(f"{lieu} : type inconnu « {expression} »")


def lire_types(brut):
    if not isinstance(brut, dict):
        raise DescriptionInvalide("« types » doit être un objet nom → type")
    for nom, t in brut.items():
        lieu = f"type « {nom} »"
        if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", nom):
            raise DescriptionInvalide(f"{lieu} : un nom en PascalCase est attendu")
        if isinstance(t, list):
            verifier_type(t, brut, lieu)
            continue
        if not isinstance(t, dict) or not ("champs" in t) ^ ("variantes" in t) or set(t) - {"champs", "variantes",
                                                                                           "natif"}:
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
        for champs in variantes:
            if not isinstance(champs, dict) or not champs:
                raise DescriptionInvalide(f"{lieu} : des champs sont attendus")
            for cle, ft in champs.items():
                if not re.fullmatch(r"[a-z][A-Za-z0-9_]*\??", cle):
                    raise DescriptionInvalide(f"{lieu} : clé « {cle} » illisible")
                if isinstance(ft, dict):
                    if set(ft) != {"type", "defaut"} or not natif or "variantes" in t:
                        raise DescriptionInvalide(f"{lieu} : « {cle} » : seul un enregistrement natif a des défauts")
                    ft = ft["type"]
                verifier_type(ft, brut, f"{lieu}, « {cle} »")
                if natif and cle.endswith("?") and (isinstance(ft, dict) or isinstance(ft, str) and ft.endswith("?")):
                    raise DescriptionInvalide(f"{lieu} : « {cle} » ne peut pas être un champ natif")
            if "variantes" in t:
                premiere = next(iter(champs.values()))
                if not isinstance(premiere, list) or len(premiere) != 1:
                    raise DescriptionInvalide(f"{lieu} : chaque variante commence par sa clé distinctive (un seul mot)")
    return brut


def lire(chemin):
    """The description, checked: each command with all its fields, defaults filled in."""
    try:
        brut = json.loads(pathlib.Path(chemin).read_text(encoding="utf-8"), object_pairs_hook=sans_doublons)
    except json.JSONDecodeError as e:
        raise DescriptionInvalide(f"JSON invalide : {e}") from e
    if not isinstance(brut, dict) or set(brut) != PARTIES or not isinstance(brut["commandes"], list):
        raise DescriptionInvalide(f"attendu : un objet de quatre parties {sorted(PARTIES)}")
    types = lire_types(brut["types"])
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
        etat = c.get("etat", True)
        if not isinstance(etat, bool):
            raise DescriptionInvalide(f"{lieu} : « etat » doit être true ou false")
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
            if cle in RESERVES:
                raise DescriptionInvalide(f"{lieu} : la clé « {cle} » est un nom réservé")
            if isinstance(type_, list):
                verifier_type(type_, types, f"{lieu}, « {cle} »")
            elif not isinstance(type_, str) or type_.split(":")[0] not in TYPES:
                raise DescriptionInvalide(f"{lieu} : type inconnu pour « {cle} » "
                                          f"(attendu : l’un de {sorted(TYPES)} ou une liste de mots)")
            elif ":" in type_:
                if type_.split(":")[0] not in ("json", "objet"):
                    raise DescriptionInvalide(f"{lieu} : « {cle} » : seuls json et objet nomment une forme")
                verifier_type(type_.split(":", 1)[1], types, f"{lieu}, « {cle} »")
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
    for e in evenements:
        if not isinstance(e, dict) or set(e) != {"nom", "constante", "pont", "charge"} or \
                not re.fullmatch(r"qel://[a-z-]+", str(e["nom"])) or not re.fullmatch(r"[A-Z_]+", str(e["constante"])):
            raise DescriptionInvalide(f"événement {e} : nom (qel://…), constante, pont et charge attendus")
        verifier_type(e["charge"], types, f"événement « {e['nom']} »")
        if e["pont"] in methodes:
            raise DescriptionInvalide(f"événement « {e['nom']} » : la méthode « {e['pont']} » sert deux fois")
        methodes.add(e["pont"])
    coquille = brut["coquille"]
    for e in coquille:
        if not isinstance(e, dict) or set(e) != {"nom", "constante"} or not str(e["nom"]).startswith("plugin:") or \
                not re.fullmatch(r"[A-Z_]+", str(e["constante"])):
            raise DescriptionInvalide(f"commande de la coquille {e} : nom (plugin:…) et constante attendus")
    return {"commandes": commandes, "types": types, "evenements": evenements, "coquille": coquille}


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
    "objet": ("nlohmann::json", "arg_objet"),
}


def nom_record(c):
    return "Arguments" + "".join(m.capitalize() for m in c["nom"].split("_"))


def a_record(c):
    return c["etat"] or bool(c["arguments"])


def signature(c, parametre="a"):
    retour = "Resultat<Reponse>" if c["execution"] == "inline" else "awaitable<Resultat<Reponse>>"
    record = f", {nom_record(c)} args" if a_record(c) else ""
    return f"{retour} {c['nom']}(const Appel& {parametre}{record})".replace("& )", "&)")


def corps_h(commandes):
    lignes = [
        "#pragma once",
        f"// {ENTETE}",
        "// Each command's arguments as a record, extracted from the call before its body runs (the shared state first,",
        "// then the keys in the described order), and the bodies' declarations.",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "",
        "#include <nlohmann/json.hpp>",
        "",
        '#include "commandes/dispatcher.h"',
        "",
        "namespace qel::commandes {",
        "struct Etat;",
        "}  // namespace qel::commandes",
        "",
        "namespace qel::commandes::cmd {",
        "",
    ]
    for c in commandes:
        if not a_record(c):
            continue
        lignes.append(f"struct {nom_record(c)} {{")
        if c["etat"]:
            lignes.append("  Etat& etat;")
        for cle, type_ in c["arguments"].items():
            cpp = "std::string" if isinstance(type_, list) else TYPES_CPP[type_.split(":")[0]][0]
            commentaire = f"  // one of {', '.join(type_)}" if isinstance(type_, list) else ""
            lignes.append(f"  {cpp} {cle};{commentaire}")
        lignes += ["};", ""]
    for c in commandes:
        lignes.append(signature(c) + ";")
    lignes += ["", "}  // namespace qel::commandes::cmd", ""]
    return "\n".join(lignes)


def table_cpp(commandes):
    lignes = [
        f"// {ENTETE}",
        "#include <array>",
        "#include <string_view>",
        "",
        '#include "commandes/arguments.h"',
        '#include "commandes/corps.h"',
        '#include "commandes/table.h"',
        "",
        "namespace qel::commandes {",
        "",
        "namespace {",
        "",
    ]
    for c in commandes:
        inline = c["execution"] == "inline"
        retour = "Resultat<Reponse>" if inline else "awaitable<Resultat<Reponse>>"
        essayer, rendre = ("QEL_ESSAYER", "return") if inline else ("QEL_CO_ESSAYER", "co_return")
        appel = "" if inline else "co_await "
        lignes.append(f"{retour} appeler_{c['nom']}(const Appel& a) {{")
        if not a_record(c):
            lignes += [f"  {rendre} {appel}cmd::{c['nom']}(a);", "}", ""]
            continue
        champs = []
        if c["etat"]:
            lignes.append(f"  {essayer}(etat, arg_etat(a));")
            champs.append("*etat")
        for cle, type_ in c["arguments"].items():
            if isinstance(type_, list):
                mots = ", ".join(json.dumps(m) for m in type_)
                lignes.append(f"  static constexpr std::array<std::string_view, {len(type_)}> mots_{cle}{{{mots}}};")
                lignes.append(f'  {essayer}({cle}, arg_variante(a, "{cle}", mots_{cle}));')
            else:
                lignes.append(f'  {essayer}({cle}, {TYPES_CPP[type_.split(":")[0]][1]}(a, "{cle}"));')
            champs.append(f"std::move({cle})")
        # A named record, moved into the body: GCC 12 destroys a braced temporary of a co_await's full expression
        # twice.
        lignes.append(f"  cmd::{nom_record(c)} args{{{', '.join(champs)}}};")
        lignes.append(f"  {rendre} {appel}cmd::{c['nom']}(a, std::move(args));")
        lignes += ["}", ""]
    lignes += ["}  // namespace", "", "const std::vector<EntreeCommande>& table_commandes() {",
               "  static const std::vector<EntreeCommande> table = {"]
    for c in commandes:
        corps = f"&appeler_{c['nom']}"
        tache, direct = ("nullptr", corps) if c["execution"] == "inline" else (corps, "nullptr")
        lignes.append(f'      {{"{c["nom"]}", {tache}, {direct}}},')
    lignes += ["  };", "  return table;", "}", "", "}  // namespace qel::commandes", ""]
    return "\n".join(lignes)


def type_champ(ft):
    return ft["type"] if isinstance(ft, dict) else ft


def type_cpp(expression, types):
    if isinstance(expression, list):
        return "std::string"
    base, liste, nul = analyser_type(expression)
    t = BASES_CPP.get(base) or ("std::string" if isinstance(types[base], list) else base)
    if liste:
        t = f"std::vector<{t}>"
    return f"std::optional<{t}>" if nul else t


def defaut_cpp(valeur):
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


def contrat_types_h(description):
    types = description["types"]
    liste = natifs(types)
    lignes = [
        "#pragma once",
        f"// {ENTETE}",
        "// The records of the page's contract every module may build: fields in their declared order (a key the",
        "// description marks as possibly absent is an optional left out when empty), and their JSON in that order. A",
        "// union is a variant of records, each written with its distinguishing key first.",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "#include <variant>",
        "#include <vector>",
        "",
        "#include <nlohmann/json.hpp>",
        "",
        "namespace qel {",
        "",
    ]
    for nom, t in liste:
        for nom_cpp, champs, distinctif in enregistrements(nom, t):
            lignes.append(f"struct {nom_cpp} {{")
            if distinctif:
                lignes[-1] = f"// {nom}: {distinctif[0]} \"{distinctif[1]}\"\n{lignes[-1]}"
            for cle, ft in champs.items():
                defaut = f" = {defaut_cpp(ft['defaut'])}" if isinstance(ft, dict) else ""
                cpp = type_cpp(type_champ(ft), types)
                if cle.endswith("?"):
                    cpp = f"std::optional<{cpp}>"
                elif not defaut and cpp in ("bool", "int64_t", "uint64_t", "double", "float"):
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
    lignes += ["using qel::en_json;", "", "}  // namespace qel::commandes", ""]
    return "\n".join(lignes)


def contrat_page_h(description):
    coquille = description["coquille"]
    lignes = [
        "#pragma once",
        f"// {ENTETE}",
        "// The names every side of the page's contract shares: the channels of its events and the window shell's own",
        "// commands it may call.",
        "#include <array>",
        "#include <string_view>",
        "",
        "namespace qel {",
        "",
    ]
    for e in description["evenements"]:
        lignes.append(f'inline constexpr const char* EVENEMENT_{e["constante"]} = "{e["nom"]}";')
    lignes.append("")
    for e in coquille:
        lignes.append(f'inline constexpr std::string_view COQUILLE_{e["constante"]} = "{e["nom"]}";')
    noms = ", ".join(f"COQUILLE_{e['constante']}" for e in coquille)
    lignes += [f"inline constexpr std::array<std::string_view, {len(coquille)}> COMMANDES_COQUILLE = {{{noms}}};", "",
               "}  // namespace qel", ""]
    return "\n".join(lignes)


def expression_ts(expression):
    if isinstance(expression, list):
        return " | ".join(f"'{m}'" for m in expression)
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
    for c in commandes:
        groupe = c["pont"].get("groupe")
        if groupe:
            champs = {f"{k}?": (c["arguments"][k]) for k in groupe["cles"]}
            lignes += ["", f"export interface {groupe['type']} {{"]
            lignes += [f"  {k}: {type_argument_ts(t)};" for k, t in champs.items()] + ["}"]
    lignes += ["", "// The page's events: their channels and payloads.", "export const EVENEMENTS = {"]
    lignes += [f"  {e['constante']}: '{e['nom']}'," for e in description["evenements"]]
    lignes += ["} as const;", "", "export interface ChargesEvenements {"]
    lignes += [f"  '{e['nom']}': {expression_ts(e['charge'])};" for e in description["evenements"]]
    lignes += ["}", "", "// Each command's argument object; undefined: the command is called without one.",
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
            fichiers = {dossier / "commandes" / "corps.h": corps_h(description["commandes"]),
                        dossier / "commandes" / "table.cpp": table_cpp(description["commandes"]),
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

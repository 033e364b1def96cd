"""The contract between the page and the program, generated from src/commandes/commandes.json: a description
the generator cannot read stops it with a clear reason, the page's committed module is the one it gives, and a key
renamed in the description no longer compiles against the command's body."""
import concurrent.futures
import copy
import json
import os
import pathlib
import shlex
import subprocess
import sys

import pytest

SOURCES = pathlib.Path(os.environ.get("QEL_SOURCES", pathlib.Path(__file__).parents[2]))
BUILD = pathlib.Path(os.environ.get("QEL_BUILD", SOURCES / "build"))
SCRIPT = SOURCES / "scripts" / "generer_commandes.py"
DESCRIPTION = json.loads((SOURCES / "src" / "commandes" / "commandes.json").read_text(encoding="utf-8"))


def generer(description, tmp_path, *options):
    chemin = tmp_path / "commandes.json"
    chemin.write_text(json.dumps(description, ensure_ascii=False), encoding="utf-8")
    return subprocess.run([sys.executable, str(SCRIPT), "--description", str(chemin), *options],
                          capture_output=True, text=True)


def commande(description, nom):
    return next(c for c in description["commandes"] if c["nom"] == nom)


def sans_partie(d):
    del d["evenements"]


def cle_reservee(d):
    commande(d, "lire_journal")["arguments"] = {"etat": "entier"}


def type_inconnu(d):
    commande(d, "etat_qel")["reponse"] = "EtatQell"


def methode_doublee(d):
    commande(d, "lire_reglages")["pont"] = "etat"


def champ_inconnu(d):
    d["types"]["EtatQel"]["champs"]["versionApp"] = "chaine"


def natif_optionnel(d):
    d["types"]["Reglages"]["champs"]["theme?"] = "texte?"


def evenement_mal_nomme(d):
    d["evenements"][0]["nom"] = "etat"


def mots_en_place(d):
    commande(d, "exporter_conversation")["arguments"]["format"] = ["markdown", "json"]


def defaut_hors_des_mots(d):
    d["types"]["Reglages"]["champs"]["theme"]["defaut"] = "noir"


def ancien_nom_pris(d):
    d["types"]["Reglages"]["champs"]["garderActif"]["anciens"] = ["notifications"]


@pytest.mark.parametrize("changer, raison", [
    (sans_partie, "attendu : un objet de six parties"),
    (cle_reservee, "« lire_journal » : la clé « etat » est un nom réservé"),
    (type_inconnu, "« etat_qel », « reponse » : type inconnu « EtatQell »"),
    (methode_doublee, "« lire_reglages » : la méthode « etat » sert deux fois"),
    (champ_inconnu, "type « EtatQel », « versionApp » : type inconnu « chaine »"),
    (natif_optionnel, "type « Reglages » : « theme? » ne peut pas être un champ natif"),
    (evenement_mal_nomme, "nom (qel://…), constante, pont et charge attendus"),
    (mots_en_place, "« exporter_conversation » : « format » : nommez cet ensemble de mots dans « types »"),
    (defaut_hors_des_mots, "« theme » : le défaut n’est pas l’un des mots"),
    (ancien_nom_pris, "« garderActif » : un ancien nom sert déjà"),
])
def test_description_illisible(changer, raison, tmp_path):
    description = copy.deepcopy(DESCRIPTION)
    changer(description)
    r = generer(description, tmp_path, "--cpp", str(tmp_path / "genere"))
    assert r.returncode != 0 and raison in r.stderr, r.stderr
    assert not (tmp_path / "genere").exists()


def test_module_de_la_page_a_jour_et_perime(tmp_path):
    module = SOURCES / "web" / "src" / "commandes.gen.ts"
    assert generer(DESCRIPTION, tmp_path, "--verifier-ts", str(module)).returncode == 0
    description = copy.deepcopy(DESCRIPTION)
    commande(description, "notifier")["arguments"]["sousTitre"] = "texte"
    r = generer(description, tmp_path, "--verifier-ts", str(module), "--cpp", str(tmp_path / "genere"))
    assert r.returncode != 0 and "ne correspond plus" in r.stderr and "--ts web/src/commandes.gen.ts" in r.stderr
    assert not (tmp_path / "genere").exists()


def compiler(genere, source):
    """Compiles one native source as the build does, against the native files generated into `genere`."""
    commandes = json.loads((BUILD / "compile_commands.json").read_text(encoding="utf-8"))
    entree = next((e for e in commandes if e["file"].endswith(source)), None)
    chemin = SOURCES / source
    if entree is None:
        # A build in batches names the batch that includes the source: the same command, with the source alone.
        entree = next(e for e in commandes if "/Unity/" in e["file"]
                      and f'"{chemin}"' in pathlib.Path(e["file"]).read_text(encoding="utf-8"))
    arguments = shlex.split(entree["command"])
    arguments[arguments.index("-c") + 1] = str(chemin)
    arguments = [a for a in arguments if a != "-Winvalid-pch"]
    # The generated headers of the test first; no object written.
    i = arguments.index("-o")
    del arguments[i:i + 2]
    arguments[1:1] = [f"-I{genere}", "-fsyntax-only"]
    return subprocess.run(arguments, cwd=entree["directory"], capture_output=True, text=True)


def cle_d_argument(d):
    arguments = commande(d, "supprimer_conversation")["arguments"]
    arguments["idSession"] = arguments.pop("sessionId")


def champ_de_reponse(d):
    champs = d["types"]["TacheLancee"]["champs"]
    d["types"]["TacheLancee"]["champs"] = {("idRun" if k == "runId" else k): v for k, v in champs.items()}


def champ_lu(d):
    champs = d["types"]["ConfigModele"]["champs"]
    d["types"]["ConfigModele"]["champs"] = {("adresse" if k == "baseUrl" else k): v for k, v in champs.items()}


def partie_de_l_etat(d):
    commande(d, "arreter_tache")["etat"] = []


def mot_renomme(ensemble, ancien, nouveau):
    def changer(d):
        d["types"][ensemble] = [nouveau if m == ancien else m for m in d["types"][ensemble]]
    changer.__name__ = f"mot_de_{ensemble}"
    return changer


mot_d_un_ensemble = mot_renomme("StatutPasserelle", "prete", "pret")


def cle_d_un_evenement_de_tache(d):
    fin = next(e for e in d["tache"]["evenements"] if e.get("terminal"))
    fin["champs"] = {("erreur?" if k == "error?" else k): v for k, v in fin["champs"].items()}


RENOMMES = [
    (cle_d_argument, "src/commandes/corps_conversations.cpp", "sessionId"),
    (champ_de_reponse, "src/commandes/corps_taches.cpp", "runId"),
    (champ_lu, "src/modele/config_modele.cpp", "baseUrl"),
    (partie_de_l_etat, "src/commandes/corps_taches.cpp", "connexion"),
    (mot_d_un_ensemble, "src/commandes/instantane.cpp", "prete"),
    (mot_d_un_ensemble, "src/passerelle/demarrage.cpp", "prete"),
    (mot_renomme("ModeMaj", "lien", "telechargement"), "src/maj/maj.cpp", "lien"),
    (mot_renomme("StatutEtape", "faite", "finie"), "src/installation/journal.cpp", "faite"),
    (cle_d_un_evenement_de_tache, "src/conversations/suivi.cpp", "error"),
]


@pytest.fixture(scope="module")
def compilations(tmp_path_factory):
    """Each row's source compiled against the changed description's headers, every compilation at once (a few
    seconds each: one after the other, they made this file the suite's longest). The intact description's headers
    are those the build compiled every row's source against, byte for byte: the build itself is each row's intact
    compilation. One intact compilation through this file's own command (the source alone, not in its batch)
    shows that command compiles what the build does."""
    racine = tmp_path_factory.mktemp("renommes")
    intact = racine / "intact"
    r = generer(DESCRIPTION, racine, "--cpp", str(intact))
    assert r.returncode == 0, r.stderr
    ecarts = [str(f.relative_to(intact)) for f in intact.rglob("*") if f.is_file()
              and f.read_bytes() != (BUILD / "genere" / f.relative_to(intact)).read_bytes()]
    assert ecarts == [], f"en-têtes générés différents de ceux de la construction : {ecarts}"

    def compiler_cas(i):
        changer, source, _ = RENOMMES[i]
        dossier = racine / str(i)
        dossier.mkdir()
        description = copy.deepcopy(DESCRIPTION)
        changer(description)
        r = generer(description, dossier, "--cpp", str(dossier / "change"))
        assert r.returncode == 0, r.stderr
        return pool.submit(compiler, dossier / "change", source)

    with concurrent.futures.ThreadPoolExecutor(max(2, len(os.sched_getaffinity(0)))) as pool:
        temoin = pool.submit(compiler, intact, RENOMMES[0][1])
        taches = [compiler_cas(i) for i in range(len(RENOMMES))]
        return temoin.result(), [t.result() for t in taches]


@pytest.mark.skipif(not (BUILD / "compile_commands.json").is_file(), reason="no build folder with its commands")
@pytest.mark.parametrize("i", range(len(RENOMMES)), ids=[f"{c.__name__}-{n}" for c, _, n in RENOMMES])
def test_renomme_dans_la_description_ne_compile_plus(i, compilations):
    """What a body or a feature reads of the contract (an argument, a record's field, a part of the state, a word
    of a closed set, a key of a run event the program writes) comes from the description: changed there alone,
    the native code that uses it no longer compiles."""
    temoin, changes = compilations
    assert temoin.returncode == 0, temoin.stderr
    change = changes[i]
    nom = RENOMMES[i][2]
    assert change.returncode != 0 and nom in change.stderr, change.stderr


def renommer_cle(champs, ancien, nouveau, anciens):
    """The record's fields with `ancien` renamed in place, its old name kept under "anciens" when asked."""
    suite = {}
    for cle, ft in champs.items():
        if cle == ancien:
            cle, ft = nouveau, dict(ft, **({"anciens": [ancien]} if anciens else {}))
        suite[cle] = ft
    return suite


def renommer_choix_enregistres(d, anciens):
    """A saved word (the theme "sombre") and a settings key (garderActif) renamed in the description."""
    d["types"]["Theme"] = {"mots": ["fonce" if m == "sombre" else m for m in d["types"]["Theme"]]}
    if anciens:
        d["types"]["Theme"]["anciens"] = {"fonce": ["sombre"]}
    reglages = d["types"]["Reglages"]
    reglages["champs"] = renommer_cle(reglages["champs"], "garderActif", "resterActif", anciens)


# Reads a settings file with the generated reader and writes the record back as the program would.
LECTEUR_REGLAGES = r"""
#include <fstream>
#include <iostream>
#include <sstream>
#include "lib/contrat_types.h"
int main(int, char** argv) {
  std::ifstream f(argv[1]);
  std::stringstream texte;
  texte << f.rdbuf();
  auto r = qel::depuis_json<qel::Reglages>(nlohmann::json::parse(texte.str()));
  if (!r) return 1;
  std::cout << qel::en_json(*r).dump() << std::endl;
}
"""


@pytest.fixture(scope="module")
def relectures(tmp_path_factory):
    """The frozen settings file of an earlier version, read by the reader of a description where one of its
    saved words and one of its keys were renamed: with their old names kept, and without."""
    racine = tmp_path_factory.mktemp("choix")
    compilateur = next(a for a in shlex.split(json.loads((BUILD / "compile_commands.json").read_text(
        encoding="utf-8"))[0]["command"]) if "ccache" not in a)
    (racine / "lecteur.cpp").write_text(LECTEUR_REGLAGES, encoding="utf-8")
    bibliotheque = [str(SOURCES / "src" / "lib" / f) for f in ("lecture_contrat.cpp", "json.cpp", "texte.cpp")]

    def relire(anciens):
        dossier = racine / str(anciens)
        dossier.mkdir()
        description = copy.deepcopy(DESCRIPTION)
        renommer_choix_enregistres(description, anciens)
        r = generer(description, dossier, "--cpp", str(dossier / "genere"))
        assert r.returncode == 0, r.stderr
        c = subprocess.run([compilateur, "-std=c++20", "-O0", "-w", f"-I{dossier / 'genere'}", f"-I{SOURCES / 'src'}",
                            str(racine / "lecteur.cpp"), *bibliotheque, "-o", str(dossier / "lecteur")],
                           capture_output=True, text=True)
        assert c.returncode == 0, c.stderr
        lu = subprocess.run([str(dossier / "lecteur"), str(SOURCES / "tests" / "figes" / "reglages.json")],
                            capture_output=True, text=True, check=True)
        return json.loads(lu.stdout)

    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        return dict(zip((True, False), pool.map(relire, (True, False))))


@pytest.mark.skipif(not (BUILD / "compile_commands.json").is_file(), reason="no build folder with its commands")
def test_un_choix_enregistre_garde_sa_valeur_sous_son_nouveau_nom(relectures):
    """A saved word or a settings key renamed in the description: the user's file of an earlier version (frozen,
    which the rename leaves as it was) is read with its choice under the new name, and written back so, as long
    as the description keeps the old name; without it the choice is lost."""
    fige = json.loads((SOURCES / "tests" / "figes" / "reglages.json").read_text(encoding="utf-8"))
    assert fige["theme"] == "sombre" and fige["garderActif"] is True
    garde, perdu = relectures[True], relectures[False]
    assert garde["theme"] == "fonce" and garde["resterActif"] is True and "garderActif" not in garde
    assert perdu["theme"] == "sombre" and perdu["resterActif"] is False


VERIFIER = SOURCES / "scripts" / "verifier_contrat.py"


@pytest.mark.parametrize("fichier, texte, faute", [
    ("src/maj/envoi.cpp", 'void f() { emettre_nom_libre("qel://maj-app", "{}"); }', "« qel://maj-app »"),
    ("src/maj/autre.cpp", 'void f() { emettre_nom_libre("qel://maj-application", "{}"); }',
     "« qel://maj-application »"),
    ("src/conversations/reponse.cpp", 'void f(json& j) { j["runId"] = 1; j["sessionId"] = 2; j["generation"] = 3; }',
     "runId, sessionId, generation de « TacheLancee »"),
    ("web/src/serveur/copie.ts",
     "export interface P {\n  adresse: string;\n  code: string | null;\n  motDePasse: string | null;\n"
     "  phrase: string | null;\n  clePhrase: string | null;\n  empreinteConfirmee: string | null;\n}\n",
     "« P » recopie « ParamsServeur »"),
    ("web/src/conversations/pli.ts", "export const nom = 'message.delta';", "« message.delta »"),
    ("src/commandes/corps_taches.cpp",
     'void f(const Appel& a) { a.repondeur->repondre(Reponse::json(nlohmann::json{{"idRun", "r1"}})); }',
     "une réponse écrite à la main « repondeur »"),
    ("src/maj/mode.cpp", 'const char* mode(bool image) { return image ? "integree" : "lien"; }',
     "les mots de « ModeMaj » écrits à la main"),
    ("web/src/lecture/voix.ts", "export type Source =\n  | 'systeme'\n  | 'qel'\n  | null;\n", "recopie « SourceVoix »"),
])
def test_contrat_ecrit_a_la_main(fichier, texte, faute, tmp_path):
    """An event name, a record's keys, a closed set's words or a command's answer written by hand in the program's
    or the page's sources stop the build; comments, unions that are no set's words, a single word and tests do
    not."""
    (tmp_path / "src/commandes").mkdir(parents=True)
    (tmp_path / "src/commandes/commandes.json").write_text(json.dumps(DESCRIPTION), encoding="utf-8")
    (tmp_path / "web/src/conversations").mkdir(parents=True)
    (tmp_path / "web/src/conversations/permis.ts").write_text(
        "// the fold of \"qel://evenement\" and 'message.delta', in 'markdown' | 'json'\n"
        "type J = Omit<EntreeJournal, 't' | 'runId' | 'detail'>;\ntype L = 'qel' | 'autre';\n"
        "const lien = 'lien';\n", encoding="utf-8")
    (tmp_path / "web/src/conversations/pli.test.ts").write_text("emettre('message.delta');\n", encoding="utf-8")
    assert subprocess.run([sys.executable, str(VERIFIER), str(tmp_path)]).returncode == 0
    chemin = tmp_path / fichier
    chemin.parent.mkdir(parents=True, exist_ok=True)
    chemin.write_text(texte, encoding="utf-8")
    r = subprocess.run([sys.executable, str(VERIFIER), str(tmp_path)], capture_output=True, text=True)
    assert r.returncode == 1 and f"{fichier}:" in r.stderr and faute in r.stderr, r.stderr

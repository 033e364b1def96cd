"""Installing the assistant through the headless driver, with the stand-in project site and installer.

The waits are shortened through QEL_DESKTOP_TEST_DELAIS (cancel 1.5 s, readers' grace 1 s, download 3 s).
"""
import hashlib
import json
import os
import pathlib
import re
import signal
import stat
import time

import pytest

from pilote import Pilote, environnement_isole
from site_projet import INSTALLEUR, SiteProjet, autorite_test
from sondes import groupe_vivant, sonder, vivant

STAND_INS = pathlib.Path(__file__).resolve().parents[1] / "stand-ins"
DELAIS = ("installation_annulation=1500,installation_pas_annulation=50,installation_lecteurs=1000,"
          "installation_telechargement=3000,site_derniere_version=3000,site_connexion=3000")
ANNULEE = "Installation annulée. Rien n’a été activé : la version précédente reste en place."
ANNULEE_PREMIERE = "Installation annulée. Qel n’a pas été installé."
CLES_EVENEMENT = ["etape", "statut", "ligne", "fini", "reussi", "message", "espaceInsuffisant", "rapportInstalleur",
                  "annulee", "siteInjoignable"]


class Banc:
    """A home, the steering files of the substitute installer, and the driver's environment."""

    def __init__(self, racine, site, **extra):
        self.racine = pathlib.Path(racine)
        self.home = self.racine / "home"
        self.home.mkdir(parents=True, exist_ok=True)
        self.controle = self.racine / "controle"
        self.trace = self.racine / "trace.jsonl"
        self.site = site
        self.env = environnement_isole(
            self.home, QEL_DESKTOP_BASE_URL=site.url, QEL_SUBSTITUT_STAND_INS=STAND_INS,
            QEL_SUBSTITUT_TRACE=self.trace, QEL_SUBSTITUT_CONTROLE=self.controle,
            no_proxy="127.0.0.1,localhost", QEL_DESKTOP_TEST_DELAIS=DELAIS, **extra)
        self.scenario("normal")

    @property
    def dossier_app(self):
        return self.home / ".local/share/fr.mervale.qel"

    @property
    def tmp(self):
        return pathlib.Path(self.env["TMPDIR"])

    def scenario(self, nom):
        self.controle.write_text(nom + "\n")

    def pilote(self):
        return Pilote(self.home, self.env)

    def journal(self):
        return (self.dossier_app / "installation.log").read_text(encoding="utf-8")

    def traces(self, evenement=None):
        if not self.trace.exists():
            return []
        lignes = [json.loads(l) for l in self.trace.read_text(encoding="utf-8").splitlines() if l]
        return [l for l in lignes if evenement is None or l["evenement"] == evenement]


def evenements_jusqu_a_la_fin(p, delai=60):
    """Every qel://installation event up to the final one (included)."""
    vus = []
    while True:
        e = p.evenement("qel://installation", delai=delai)
        vus.append(e)
        if e["fini"]:
            return vus


def installer(p, version=None, delai=60):
    assert p.appeler("installer_qel", {"version": version}) is None
    return evenements_jusqu_a_la_fin(p, delai)


def attendre_ligne(p, texte, delai=30):
    return p.evenement("qel://installation", delai=delai, condition=lambda e: e["ligne"] == texte)


def info(ligne):
    return {"etape": "preparation", "statut": "info", "ligne": ligne, "fini": False, "reussi": False,
            "message": None, "espaceInsuffisant": False, "rapportInstalleur": None, "annulee": False,
            "siteInjoignable": False}


def echec(e):
    assert e["etape"] == "fin" and e["statut"] == "echec" and e["fini"] and not e["reussi"]
    return e["message"]


@pytest.fixture
def site():
    with SiteProjet() as s:
        yield s


# --- Disk space ---

def test_verifier_espace(tmp_path, site):
    banc = Banc(tmp_path, site)
    besoin = tmp_path / "besoin"
    banc.env["QEL_DESKTOP_ESPACE_REQUIS_FICHIER"] = str(besoin)
    with banc.pilote() as p:
        b = p.appeler("verifier_espace")
        assert list(b) == ["suffisant", "manque", "volumes", "besoinQel"]
        assert len(b["volumes"]) == 1
        v = b["volumes"][0]
        assert list(v) == ["dossier", "disponible", "requis", "temporaire"]
        # The prefix is not there yet: its nearest existing folder is measured.
        assert v["dossier"] == str(banc.home / ".local/share")
        assert v["requis"] == 3_000_000_000 and v["temporaire"] is False
        assert b["suffisant"] == (b["manque"] == 0)

        for contenu, requis in [("5000000000\n", 5_000_000_000), ("+1000", 1000), ("-1", 3_000_000_000),
                                ("3 GB", 3_000_000_000), ("0", 0)]:
            besoin.write_text(contenu)
            b = p.appeler("verifier_espace")
            assert b["volumes"][0]["requis"] == b["besoinQel"] == requis, contenu
        assert b["suffisant"] is True and b["manque"] == 0

        besoin.write_text("18446744073709551615")
        b = p.appeler("verifier_espace")
        v = b["volumes"][0]
        assert b["suffisant"] is False
        assert b["manque"] == v["requis"] - v["disponible"]

        # An installation refused for want of space: its text, the flag, no report, nothing downloaded.
        fin = installer(p)
        assert len(fin) == 2
        assert fin[0] == {**info(None), "statut": "en-cours"}
        message = echec(fin[-1])
        assert fin[-1]["espaceInsuffisant"] is True and fin[-1]["rapportInstalleur"] is None
        dixiemes = -(-b["manque"] // 100_000_000)
        m = re.fullmatch(r"Il manque (\d+),(\d) Go sur votre disque pour installer Qel\.", message)
        assert m, message
        assert abs(int(m[1]) * 10 + int(m[2]) - dixiemes) <= 1
        assert site.requetes == []
        assert banc.journal() == f"=== échec : {message}\n"


def test_verifier_espace_deux_volumes(tmp_path, site):
    shm = pathlib.Path("/dev/shm")
    if not shm.is_dir() or os.stat(shm).st_dev == os.stat(tmp_path).st_dev:
        pytest.skip("pas de second système de fichiers pour le dossier temporaire")
    temporaire = shm / f"qel-test-{os.getpid()}-{time.monotonic_ns()}"
    temporaire.mkdir()
    try:
        banc = Banc(tmp_path, site, TMPDIR=temporaire)
        with banc.pilote() as p:
            b = p.appeler("verifier_espace")
            assert [v["temporaire"] for v in b["volumes"]] == [False, True]
            assert b["volumes"][1]["dossier"] == str(temporaire)
            assert b["volumes"][1]["requis"] == 500_000_000
    finally:
        temporaire.rmdir()


# --- A successful installation ---

def test_installation_reussie(tmp_path, site):
    banc = Banc(tmp_path, site)
    with banc.pilote() as p:
        avant = p.appeler("etat_qel")
        assert avant["installe"] is False
        evenements = installer(p)

        url = site.url + "/install.sh"
        empreinte = hashlib.sha256(INSTALLEUR.read_bytes()).hexdigest()[:16]
        ligne_erreur = "✓ Archive aussi sur la sortie d’erreur"
        assert all(list(e) == CLES_EVENEMENT for e in evenements)
        assert [e for e in evenements if e["ligne"] == ligne_erreur] == [info(ligne_erreur)]
        attendus = [
            {**info(None), "statut": "en-cours"},
            info(f"Installeur : {url} (SHA-256 {empreinte}…)"),
            info("Installation en cours"),
            {**info("→ Installation de Qel 0.4.2"), "etape": "telechargement", "statut": "en-cours"},
            {**info("  ✓ Archive vérifiée (sha256 3f2a9c…)"), "etape": "outils", "statut": "en-cours"},
            info(""),
            info("  ✓ uvx présent"),
            {**info("  ✓ uv 0.5.1"), "etape": "dependances", "statut": "en-cours"},
            info("→ Autre chose"),
            info("Ligne terminée par CRLF"),
            {**info("  ✓ Environnement Python prêt"), "etape": "commande", "statut": "en-cours"},
            {**info("  ✓ Commande installée : ~/.local/bin/qel"), "etape": "commande", "statut": "faite"},
            {"etape": "fin", "statut": "faite", "ligne": None, "fini": True, "reussi": True, "message": None,
             "espaceInsuffisant": False, "rapportInstalleur": None, "annulee": False, "siteInjoignable": False},
        ]
        assert [e for e in evenements if e["ligne"] != ligne_erreur] == attendus

        journal = banc.journal().split("\n")
        assert journal[0] == f"Installeur : {url} (SHA-256 {empreinte}…)"
        assert journal[-2:] == ["=== installation terminée ===", ""]
        assert sorted(journal[1:-2]) == sorted([e["ligne"] for e in evenements[2:-1]])

        script = banc.dossier_app / "install.sh"
        assert script.read_bytes() == INSTALLEUR.read_bytes()
        assert stat.S_IMODE(script.stat().st_mode) == 0o600

        (debut,) = banc.traces("debut")
        assert debut["args"] == [str(script), "--sans-config"]
        assert debut["env"] == {"QEL_INSTALL_SANS_TTY": "1", "QEL_HOME": str(banc.home / ".qel"), "NO_COLOR": "1",
                                "TERM": "dumb", "PATH": debut["env"]["PATH"], "QEL_BASE_URL": site.url}
        assert str(banc.home / ".local/bin") in debut["env"]["PATH"].split(":")
        assert debut["pgid"] == debut["pid"]
        # Whatever the app blocks or ignores, the installer gets SIGINT and SIGTERM at their defaults.
        termine = (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGTERM - 1))
        assert int(debut["signaux"]["SigBlk"], 16) & termine == 0
        assert int(debut["signaux"]["SigIgn"], 16) & termine == 0
        assert debut["stdin"] == "/dev/null"
        (requete,) = site.requetes_de("/install.sh")
        assert requete["entetes"]["user-agent"] == "qel-desktop/0.1.5"

        etat = p.appeler("etat_qel")
        assert etat["installe"] is True and etat["versionQel"] == "0.4.2"

        # A version asked for reaches the installer as its own argument; the same version again only activates.
        for _ in range(2):
            fin = installer(p, "1.2.3")[-1]
            assert fin["reussi"] is True
        debuts = banc.traces("debut")
        assert [d["args"][1:] for d in debuts[1:]] == [["--sans-config", "--version", "1.2.3"]] * 2
        assert "  activation sans téléchargement" in banc.journal()
        assert p.appeler("etat_qel")["versionQel"] == "1.2.3"
        assert len(site.requetes_de("/install.sh")) == 3


def test_site_https_avec_l_autorite_de_test(tmp_path):
    autorite = autorite_test(tmp_path / "ca")
    with SiteProjet(tls=autorite) as site:
        # Without the test authority, the system's trust store refuses the site.
        banc = Banc(tmp_path / "sans", site)
        with banc.pilote() as p:
            message = echec(installer(p, "0.4.2")[-1])
            assert message.startswith(f"Le site de Qel est injoignable ({site.url}/install.sh) : ")
            assert message.endswith(". Vérifiez la connexion réseau.")

        banc = Banc(tmp_path / "avec", site, QEL_DESKTOP_TEST_CA=autorite.ca)
        with banc.pilote() as p:
            assert installer(p)[-1]["reussi"] is True
            assert banc.traces("debut")[0]["env"]["QEL_BASE_URL"] == site.url

            # An https site may not send the installer's download to plain http.
            site.scenario_installeur = "redirection-http"
            message = echec(installer(p, "0.4.2")[-1])
            assert "injoignable" in message
            assert len(site.requetes_de("/install.sh")) == 2


# --- One at a time, cancellation, exit ---

def test_une_seule_installation_et_annulation(tmp_path, site):
    banc = Banc(tmp_path, site)
    with banc.pilote() as p:
        assert p.appeler("annuler_installation") is None  # nothing running: nothing happens

        banc.scenario("lent:30")
        assert p.appeler("installer_qel", {"version": None}) is None
        attendre_ligne(p, "Attente")
        assert p.erreur("installer_qel", {"version": "9.9.9"}) == "Une installation est déjà en cours."
        assert "Attente" in banc.journal().splitlines()

        assert p.appeler("annuler_installation") is None
        fin = p.evenement("qel://installation", condition=lambda e: e["fini"])
        # Nothing was installed before: no previous version to speak of.
        assert echec(fin) == ANNULEE_PREMIERE
        assert fin["annulee"] is True and fin["siteInjoignable"] is False
        assert fin["espaceInsuffisant"] is False and fin["rapportInstalleur"] is None
        (debut,) = banc.traces("debut")
        assert not groupe_vivant(debut["pgid"])
        assert f"=== échec : {ANNULEE_PREMIERE}" in banc.journal().splitlines()

        # An installer that ignores SIGTERM, with a child that does too: the whole group ends.
        banc.scenario("ignore-term")
        assert p.appeler("installer_qel", {"version": None}) is None
        attendre_ligne(p, "Attente")
        assert p.appeler("annuler_installation") is None
        fin = p.evenement("qel://installation", delai=30, condition=lambda e: e["fini"])
        assert echec(fin) == ANNULEE_PREMIERE and fin["annulee"] is True
        debut = banc.traces("debut")[-1]
        (enfant,) = banc.traces("enfant")
        assert not vivant(debut["pid"])
        # The group got SIGKILL before the event; an orphan in it may still be scheduled once before it dies.
        assert sonder(lambda: not vivant(int(enfant["args"][0])) and not groupe_vivant(debut["pgid"]), 60)

        # The next installation is accepted again.
        banc.scenario("normal")
        assert installer(p)[-1]["reussi"] is True

        # Over an installed Qel, a cancelled update keeps the version in place.
        banc.scenario("lent:30")
        assert p.appeler("installer_qel", {"version": "9.9.9"}) is None
        attendre_ligne(p, "Attente")
        assert p.appeler("annuler_installation") is None
        fin = p.evenement("qel://installation", condition=lambda e: e["fini"])
        assert echec(fin) == ANNULEE and fin["annulee"] is True and fin["rapportInstalleur"] is None


def test_la_sortie_de_l_application_annule_l_installation(tmp_path, site):
    banc = Banc(tmp_path, site)
    banc.scenario("ignore-term")
    p = banc.pilote()
    try:
        assert p.appeler("installer_qel", {"version": None}) is None
        attendre_ligne(p, "Attente")
        assert p.fermer(delai=60) == 0
    finally:
        p.tuer()
    debut = banc.traces("debut")[0]
    assert not groupe_vivant(debut["pgid"])


def test_installeur_laisse_par_une_application_tuee(tmp_path, site):
    # The app killed while its installer runs: the installer goes on alone, and the next copy of the app starts no
    # second one over it until it has ended.
    banc = Banc(tmp_path, site)
    banc.scenario("lent:30")
    tuee = banc.pilote()
    try:
        assert tuee.appeler("installer_qel", {"version": None}) is None
        attendre_ligne(tuee, "Attente")
    finally:
        tuee.tuer()
    debut = banc.traces("debut")[0]
    assert groupe_vivant(debut["pgid"])
    banc.scenario("normal")
    with banc.pilote() as p:
        assert p.erreur("installer_qel", {"version": None}) == (
            "Une installation de Qel lancée avant le dernier arrêt de Qel Doveroz est encore en cours. Patientez "
            "quelques minutes, puis réessayez.")
        assert len(banc.traces("debut")) == 1
        os.killpg(debut["pgid"], signal.SIGKILL)
        assert sonder(lambda: not groupe_vivant(debut["pgid"]))
        assert installer(p)[-1]["reussi"] is True


# --- Failures ---

def test_echecs_de_l_installeur(tmp_path, site):
    banc = Banc(tmp_path, site)
    cas = [
        ("erreur", "❗ Le téléchargement de Qel a échoué : somme incorrecte Détail : archive corrompue", False),
        ("dix-lignes", "ligne 5 ligne 6 ligne 7 ligne 8 ligne 9 ligne 10", False),
        ("muet", "L’installeur s’est arrêté (code 3).", False),
        ("signal", "L’installeur a été interrompu (signal 9).", False),
        ("il-manque", "❗ Il manque 2 Go", True),
    ]
    with banc.pilote() as p:
        for scenario, message, espace in cas:
            banc.scenario(scenario)
            fin = installer(p, "0.4.2")[-1]
            assert echec(fin) == message, scenario
            assert fin["espaceInsuffisant"] is espace and fin["rapportInstalleur"] is None, scenario
            assert banc.journal().endswith(f"=== échec : {message}\n"), scenario
        assert p.appeler("rapport_installeur") is None

        # A disk that filled up raises the requirement to the free space then plus 1 GB: the next installation
        # is stopped before anything is downloaded.
        bilan = p.appeler("verifier_espace")
        v = bilan["volumes"][0]
        assert abs(v["requis"] - v["disponible"] - 1_000_000_000) < 200_000_000
        # What Qel needs stays told apart from that margin.
        assert bilan["besoinQel"] == 3_000_000_000
        requetes = len(site.requetes)
        fin = installer(p, "0.4.2")[-1]
        assert re.fullmatch(r"Il manque 1,[01] Go sur votre disque pour installer Qel\.", echec(fin))
        assert fin["espaceInsuffisant"] is True and len(site.requetes) == requetes

    # The requirement lives in memory only; the system's own words for a full disk count too.
    with banc.pilote() as p:
        assert p.appeler("verifier_espace")["volumes"][0]["requis"] == 3_000_000_000
        banc.scenario("disque")
        fin = installer(p, "0.4.2")[-1]
        assert echec(fin) == "❗ Écriture impossible : No space left on device (os error 28)"
        assert fin["espaceInsuffisant"] is True
        v = p.appeler("verifier_espace")["volumes"][0]
        assert abs(v["requis"] - v["disponible"] - 1_000_000_000) < 200_000_000


def test_rapport_de_l_installeur(tmp_path, site):
    banc = Banc(tmp_path, site)
    with banc.pilote() as p:
        banc.scenario("rapport")
        fin = installer(p, "0.4.2")[-1]
        assert echec(fin) == "❗ Le téléchargement de Qel a échoué : somme incorrecte Détail : archive corrompue"
        assert fin["rapportInstalleur"] == "propose"
        (fichier,) = banc.traces("rapport")
        assert not pathlib.Path(fichier["args"][0]).exists()
        r = p.appeler("rapport_installeur")
        assert list(r) == ["source", "consentement", "version", "systeme", "etape", "message", "journal"]
        assert r["source"] == "install.sh" and r["consentement"] is False
        assert r["systeme"] == {"os": "linux", "version": "12", "arch": "x86_64", "detail": "Debian GNU/Linux 12"}
        assert r["etape"] == "telechargement"
        assert p.appeler("rapport_installeur") == r  # reading it does not empty the store

        # A new request empties it, and a failure without a report leaves it empty.
        banc.scenario("erreur")
        installer(p, "0.4.2")
        assert p.appeler("rapport_installeur") is None

        for variante in ("post-file", "apostrophe"):
            banc.scenario(f"rapport:{variante}")
            assert installer(p, "0.4.2")[-1]["rapportInstalleur"] == "propose", variante
            assert not pathlib.Path(banc.traces("rapport")[-1]["args"][0]).exists(), variante

        # Files the app must not take: left where they are, nothing offered.
        for variante in ("hors-tmp", "gros", "lien", "mauvais-nom"):
            banc.scenario(f"rapport:{variante}")
            assert installer(p, "0.4.2")[-1]["rapportInstalleur"] is None, variante
            assert os.path.lexists(banc.traces("rapport")[-1]["args"][0]), variante
            assert p.appeler("rapport_installeur") is None, variante

        # With automatic reports allowed, the report is queued and still offered to the page.
        (banc.home / ".qel").mkdir(exist_ok=True)
        (banc.home / ".qel/rapports.json").write_text(
            json.dumps({"automatique": True, "decide_le": "2026-01-01T00:00:00Z", "source": "test"}))
        banc.scenario("rapport")
        assert installer(p, "0.4.2")[-1]["rapportInstalleur"] == "automatique"
        assert p.appeler("rapport_installeur")["source"] == "install.sh"

        # A cancellation sends no report of any kind and leaves the store empty.
        banc.scenario("lent:30")
        assert p.appeler("installer_qel", {"version": "0.4.2"}) is None
        attendre_ligne(p, "Attente")
        p.appeler("annuler_installation")
        fin = p.evenement("qel://installation", condition=lambda e: e["fini"])
        assert echec(fin) in (ANNULEE, ANNULEE_PREMIERE) and fin["annulee"] and fin["rapportInstalleur"] is None
        assert p.appeler("rapport_installeur") is None

        # A full disk renames the report's step (last: the raised requirement stops later installations).
        (banc.home / ".qel/rapports.json").unlink()
        banc.scenario("rapport:disque")
        fin = installer(p, "0.4.2")[-1]
        assert fin["espaceInsuffisant"] is True and fin["rapportInstalleur"] == "propose"
        assert p.appeler("rapport_installeur")["etape"] == "espace-disque"


def test_echecs_du_site(tmp_path, site):
    banc = Banc(tmp_path, site)
    url = site.url + "/install.sh"
    hote = url.split("/")[2]
    injoignable = f"Le site de Qel est injoignable ({url}) : "
    pas_installeur = f"Le fichier reçu de {url} n’est pas l’installeur de Qel."
    # The user reads French; libcurl's English words stay in the installation log.
    cas = [
        ("404", injoignable + f"le serveur « {hote} » a répondu 404. Vérifiez la connexion réseau."),
        ("500", injoignable + f"le serveur « {hote} » a répondu 500. Vérifiez la connexion réseau."),
        ("html", pas_installeur),
        ("pas-installeur", pas_installeur),
        ("diese-seul", pas_installeur),
        ("ligne-vide", pas_installeur),
    ]
    with banc.pilote() as p:
        for scenario, attendu in cas:
            site.scenario_installeur = scenario
            evenements = installer(p, "0.4.2")
            assert echec(evenements[-1]) == attendu, scenario
            assert len(evenements) == 2, scenario
            assert evenements[-1]["rapportInstalleur"] is None
            assert evenements[-1]["siteInjoignable"] is attendu.startswith(injoignable), scenario
            if attendu.startswith(injoignable):
                assert f"The requested URL returned error: {scenario}" in banc.journal(), scenario
            assert not (banc.dossier_app / "install.sh").exists(), scenario

        # A body cut short, or too slow: the client's own words, without the site's sentence.
        for scenario, attendu in (("coupe", f"Le téléchargement depuis « {hote} » a été interrompu."),
                                  ("lent", f"Le serveur « {hote} » n’a pas répondu dans le délai imparti.")):
            site.scenario_installeur = scenario
            assert echec(installer(p, "0.4.2")[-1]) == attendu, scenario

        # Interpreter line first, the mark on the second line: accepted and run.
        site.scenario_installeur = "deuxieme-ligne"
        assert installer(p, "0.4.2")[-1]["reussi"] is True

    site.arreter()
    with banc.pilote() as p:
        fin = installer(p, "0.4.2")[-1]
        assert echec(fin) == injoignable + f"la connexion à « {hote} » est refusée. Vérifiez la connexion réseau."
        assert fin["siteInjoignable"] is True
        assert "Couldn't connect to server" in banc.journal()


# --- Awkward output ---

def test_sorties_difficiles(tmp_path, site):
    banc = Banc(tmp_path, site)
    with banc.pilote() as p:
        banc.scenario("non-utf8")
        evenements = installer(p, "0.4.2")
        assert evenements[-1]["reussi"] is True
        lignes = [e["ligne"] for e in evenements]
        assert "octet \ufffd invalide sur la sortie" in lignes
        assert "latin-1 : \ufffdt\ufffd" in lignes
        assert "fin sans saut de ligne \ufffd" in lignes
        assert "  ✓ Commande installée : ~/.local/bin/qel" in lignes
        assert "latin-1 : \ufffdt\ufffd" in banc.journal()

        banc.scenario("gros")
        evenements = installer(p, "0.4.2")
        assert evenements[-1]["reussi"] is True
        journal = banc.journal()
        assert f"sortie 3000 {'x' * 100}" in journal and f"erreur 3000 {'x' * 100}" in journal

        # A background process that keeps both pipes open does not hold the installation.
        banc.scenario("tache-de-fond")
        debut = time.monotonic()
        evenements = installer(p, "0.4.2", delai=120)
        (enfant,) = banc.traces("enfant")
        try:
            assert evenements[-1]["reussi"] is True
            # Far below the ten minutes the background process keeps the pipes open.
            assert time.monotonic() - debut < 120
        finally:
            try:
                os.kill(int(enfant["args"][0]), signal.SIGKILL)
            except ProcessLookupError:
                pass
        # The background process holds what the installer left it (the installation's lock among them) until it
        # has ended, which a kill does not wait for.
        assert sonder(lambda: not vivant(int(enfant["args"][0])), 60)
        banc.scenario("normal")
        assert installer(p, "0.4.2")[-1]["reussi"] is True

"""The local gateway through the headless driver, with the stand-in tool and the stand-in gateway: start, stop,
recognition of a running gateway, the user service, the diagnoses of a gateway that ends, the status watcher,
the exit and the status snapshot.

Waits are shortened through QEL_DESKTOP_TEST_DELAIS (names of `passerelle::Delais`), except where a test says
it runs with the real limits."""
import json
import os
import pathlib
import re
import signal
import socket
import stat
import subprocess
import tempfile
import time

import pytest

from installation import installer_outil
from passerelle_outils import (arreter_passerelles, ecrire_env_passerelle, lancer_passerelle_externe, lever_barriere,
                               port_ouvert, scenarios_passerelle, traces_passerelle)
from pilote import ErreurCommande, Pilote, environnement_isole
from sondes import Ouvertures, sonder, vivant

ENTETE = re.compile(r"=== Qel Doveroz : démarrage de la passerelle \((\d+)\) ===")
NE_REPOND_PAS = "La passerelle ne répond pas. Consultez les journaux techniques (Réglages › Vos données)."
# The watcher is kept out of the tests that count events, unless they are about it.
SANS_SURVEILLANCE = "surveillance=600000"


class Maison:
    """A private home with the stand-in tool installed; knows where the app and the assistant keep their files."""

    def __init__(self, racine, service=False, installer=True):
        self.home = pathlib.Path(racine)
        self.qel = self.home / ".qel"
        self.app = self.home / ".local/share/fr.mervale.qel"
        self.installation = installer_outil(self.home, service=service) if installer else None

    @property
    def env(self):
        return self.qel / ".env"

    @property
    def pid(self):
        return self.app / "passerelle.pid"

    @property
    def journal(self):
        return self.app / "passerelle.log"

    def scenarios(self, *noms, service=None):
        scenarios_passerelle(self.home, *noms, service=service)

    def trace(self):
        return traces_passerelle(self.home)

    def demarrages(self):
        return traces_passerelle(self.home, "demarrage")

    def pilote(self, delais=SANS_SURVEILLANCE, **extra):
        return Pilote(self.home, environnement_isole(self.home, QEL_DESKTOP_TEST_DELAIS=delais, **extra))

    def nettoyer(self):
        arreter_passerelles(self.home)


@pytest.fixture
def maison():
    with tempfile.TemporaryDirectory(prefix="qel-passerelle-") as d:
        m = Maison(d)
        try:
            yield m
        finally:
            m.nettoyer()


def evenements_etat(p):
    return [m["charge"] for m in p.tous_evenements if m["evenement"] == "qel://etat"]


def gateway_externe(maison):
    return lancer_passerelle_externe(maison.installation.commande, environnement_isole(maison.home), maison.home)


# --- Start and stop ---

def test_demarrage_depuis_un_home_vide_puis_arret(maison):
    with maison.pilote() as p:
        etat = p.appeler("demarrer_passerelle")
        assert etat["passerelle"] == {"statut": "prete", "port": 8642, "gereeParApp": True, "message": None}
        emis = evenements_etat(p)
        assert [e["passerelle"]["statut"] for e in emis] == ["arretee", "prete"]
        assert emis[-1] == etat

        lignes = maison.env.read_text().split("\n")
        assert lignes[:2] == ["API_SERVER_ENABLED=true", "API_SERVER_HOST=127.0.0.1"]
        assert re.fullmatch(r"API_SERVER_KEY=[0-9a-f]{64}", lignes[2])
        assert lignes[3:] == ["API_SERVER_PORT=8642", ""]
        assert stat.S_IMODE(maison.env.stat().st_mode) == 0o600
        cle = lignes[2].split("=", 1)[1]

        pid_texte = maison.pid.read_text()
        assert re.fullmatch(r"\d+", pid_texte)
        pid = int(pid_texte)
        assert vivant(pid) and os.getpgid(pid) == pid
        demarrage, = maison.demarrages()
        assert demarrage["pid"] == pid
        # Started with nothing blocked and SIGINT, SIGTERM at their defaults (Python ignores a few others itself).
        assert int(demarrage["SigBlk"], 16) == 0
        assert int(demarrage["SigIgn"], 16) & (1 << (signal.SIGINT - 1) | 1 << (signal.SIGTERM - 1)) == 0

        journal = maison.journal.read_text()
        assert journal.startswith("\n=== Qel Doveroz")
        assert len(ENTETE.findall(journal)) == 1
        apres = journal.split("===\n", 1)[1]
        assert "Passerelle Qel prête sur http://127.0.0.1:8642" in apres
        assert "journal : passerelle factice démarrée" in apres
        assert not list(maison.qel.glob(".env.tmp-*"))

        # The stop, with the real limits: the stand-in ends on SIGINT.
        etat = p.appeler("arreter_passerelle")
        assert etat["passerelle"] == {"statut": "arretee", "port": 8642, "gereeParApp": False, "message": None}
        assert not maison.pid.exists()
        assert sonder(lambda: not vivant(pid))
        assert [e["signal"] for e in maison.trace() if e["evenement"] == "signal"] == [signal.SIGINT]
        assert evenements_etat(p)[-1] == etat
        sortie = json.dumps(p.tous_evenements)
    # The key goes to no event, no log, no trace.
    assert cle not in sortie and cle not in journal and cle not in json.dumps(maison.trace())


def test_demarrages_simultanes_une_seule_passerelle(maison):
    with maison.pilote() as p:
        ids = [p.envoyer("demarrer_passerelle"), p.envoyer("demarrer_passerelle")]
        etats = [p.reponse(i)["ok"] for i in ids]
        assert [e["passerelle"]["statut"] for e in etats] == ["prete", "prete"]
        assert len(maison.demarrages()) == 1
        assert len(ENTETE.findall(maison.journal.read_text())) == 1
        assert int(maison.pid.read_text()) == maison.demarrages()[0]["pid"]
        assert not list(maison.qel.glob(".env.tmp-*"))


def test_redemarrage_arrete_puis_demarre(maison):
    with maison.pilote() as p:
        p.appeler("demarrer_passerelle")
        premier = int(maison.pid.read_text())
        p.vider_evenements()
        etat = p.appeler("redemarrer_passerelle")
        assert etat["passerelle"]["statut"] == "prete"
        second = int(maison.pid.read_text())
        assert second != premier and not vivant(premier) and vivant(second)
        assert len(ENTETE.findall(maison.journal.read_text())) == 2
        assert [e["passerelle"]["statut"] for e in evenements_etat(p)][-1:] == ["prete"]


def test_plan_d_arret_sigint_sigterm_sigkill(maison):
    maison.scenarios("tetu")
    delais = SANS_SURVEILLANCE + ",arret_sigint=1500,arret_sigterm=1000,arret_final=2000"
    with maison.pilote(delais) as p:
        p.appeler("demarrer_passerelle")
        pid = int(maison.pid.read_text())
        debut = time.monotonic()
        etat = p.appeler("arreter_passerelle")
        duree = time.monotonic() - debut
        assert etat["passerelle"]["statut"] == "arretee"
        signaux = [e for e in maison.trace() if e["evenement"] == "signal"]
        assert [e["signal"] for e in signaux] == [signal.SIGINT, signal.SIGTERM]
        assert signaux[1]["t"] - signaux[0]["t"] >= 1.3
        # The test's waits, not the product's 40 s after SIGINT: a busy machine only adds to the first.
        assert 2.4 <= duree < 35
        assert not vivant(pid) and not maison.pid.exists()


def test_arret_attend_la_fin_du_processus_entier(maison):
    # A gateway known by its id whose main thread ends first and another keeps the port: stopped only once none of
    # it is left, here by the last resort.
    maison.scenarios("fin-par-fil")
    ecrire_env_passerelle(maison.home, "k" * 20)
    externe = gateway_externe(maison)
    maison.app.mkdir(parents=True, exist_ok=True)
    maison.pid.write_text(str(externe.pid))
    with maison.pilote(SANS_SURVEILLANCE + ",arret_sigint=500,arret_sigterm=500,arret_final=5000") as p:
        assert p.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
        etat = p.appeler("arreter_passerelle")
        assert etat["passerelle"]["statut"] == "arretee"
        assert not port_ouvert() and not vivant(externe.pid) and not maison.pid.exists()


# --- A gateway already there ---

def test_passerelle_deja_lancee(maison):
    ecrire_env_passerelle(maison.home, "k" * 20, hote="localhost")
    avant = maison.env.read_bytes()
    externe = gateway_externe(maison)
    with maison.pilote() as p:
        # Answers with our key, no process id known: another's gateway, nothing started.
        etat = p.appeler("demarrer_passerelle")
        assert etat["passerelle"] == {"statut": "externe", "port": 8642, "gereeParApp": False, "message": None}
        assert len(maison.demarrages()) == 1
        assert maison.env.read_bytes() == avant

        # passerelle.pid naming it: adopted.
        maison.app.mkdir(parents=True, exist_ok=True)
        maison.pid.write_text(str(externe.pid))
        etat = p.appeler("demarrer_passerelle")
        assert etat["passerelle"] == {"statut": "prete", "port": 8642, "gereeParApp": True, "message": None}
        assert len(maison.demarrages()) == 1
    # The exit stops a gateway known by its id, and removes its file.
    assert sonder(lambda: not vivant(externe.pid))
    assert not maison.pid.exists()


@pytest.mark.parametrize("fin", ["arret", "sortie"])
def test_passerelle_laissee_par_une_application_tuee_adoptee(maison, fin):
    # The app is killed while its gateway starts: the gateway listens, but is not ready until the test says so.
    maison.scenarios("sante-barriere:prete")
    tuee = maison.pilote()
    tuee.envoyer("demarrer_passerelle")
    assert sonder(lambda: maison.demarrages() and maison.pid.exists() and maison.pid.read_text())
    laissee = int(maison.pid.read_text())
    assert sonder(lambda: maison.demarrages()[0]["pid"] == laissee and any(
        t["chemin"] == "/health" for t in maison.trace() if t["evenement"] == "requete"))
    tuee.tuer()
    assert vivant(laissee)

    def sondes_sante(depuis):
        return [t for t in maison.trace() if t["evenement"] == "requete" and t["chemin"] == "/health" and t["t"] > depuis]

    with maison.pilote() as p:
        depuis = time.time()
        ident = p.envoyer("demarrer_passerelle")
        # Two looks at its health: the second is a wait, not the check before a start of our own.
        assert sonder(lambda: len(sondes_sante(depuis)) >= 2)
        etat_attente = p.appeler("etat_qel")["passerelle"]
        lever_barriere(maison.home, "prete")
        etat = p.reponse(ident)["ok"]
        assert etat_attente == {"statut": "demarrage", "port": 8642, "gereeParApp": True, "message": None}
        assert etat["passerelle"] == {"statut": "prete", "port": 8642, "gereeParApp": True, "message": None}
        # Exactly one gateway: the one left behind, adopted.
        assert [d["pid"] for d in maison.demarrages()] == [laissee]
        assert int(maison.pid.read_text()) == laissee
        if fin == "arret":
            etat = p.appeler("arreter_passerelle")
            assert etat["passerelle"]["statut"] == "arretee"
            assert not vivant(laissee) and not port_ouvert() and not maison.pid.exists()
    # None left once the app has exited, whether Stop ended it or the exit did.
    assert sonder(lambda: not vivant(laissee))
    assert not port_ouvert() and not maison.pid.exists()
    assert [d["pid"] for d in maison.demarrages()] == [laissee]


def test_pid_etranger_jamais_adopte_ni_signale(maison):
    ecrire_env_passerelle(maison.home, "k" * 20)
    gateway_externe(maison)
    etranger = subprocess.Popen(["sleep", "60"], start_new_session=True)
    try:
        maison.app.mkdir(parents=True, exist_ok=True)
        for contenu in ("0", "1", "4294967295", str(etranger.pid)):
            maison.pid.write_text(contenu)
            with maison.pilote() as p:
                etat = p.appeler("demarrer_passerelle")
                assert etat["passerelle"]["statut"] == "externe", contenu
                p.appeler("arreter_passerelle")
            assert maison.pid.read_text() == contenu
        assert etranger.poll() is None
    finally:
        etranger.kill()
        etranger.wait()


def test_autre_programme_qui_refuse_la_cle(maison):
    ecrire_env_passerelle(maison.home, "a" * 20)
    gateway_externe(maison)
    ecrire_env_passerelle(maison.home, "b" * 20)
    with maison.pilote() as p:
        texte = "Un autre programme répond sur le port 8642 sans accepter la clé de Qel Doveroz."
        assert p.erreur("demarrer_passerelle") == texte
        etat = p.appeler("etat_qel")
        assert etat["passerelle"] == {"statut": "erreur", "port": 8642, "gereeParApp": False, "message": texte}
    assert len(maison.demarrages()) == 1
    assert not maison.pid.exists()


def test_par_le_service_utilisateur():
    with tempfile.TemporaryDirectory(prefix="qel-passerelle-") as d:
        maison = Maison(d, service=True)
        try:
            with maison.pilote() as p:
                etat = p.appeler("demarrer_passerelle")
                assert etat["passerelle"] == {"statut": "prete", "port": 8642, "gereeParApp": True, "message": None}
                assert not maison.pid.exists()
                assert not maison.journal.exists()
                service, = maison.demarrages()
                etat = p.appeler("arreter_passerelle")
                assert etat["passerelle"]["statut"] == "arretee" and not etat["passerelle"]["gereeParApp"]
                assert any(e["evenement"] == "service-arrete" for e in maison.trace())
                assert sonder(lambda: not vivant(service["pid"]))

                # A service that fails to restart: the app runs its own child.
                maison.scenarios(service="echec")
                etat = p.appeler("demarrer_passerelle")
                assert etat["passerelle"]["statut"] == "prete"
                assert int(maison.pid.read_text()) == maison.demarrages()[-1]["pid"]
        finally:
            maison.nettoyer()


# --- Diagnoses ---

def test_diagnostics_d_une_passerelle_qui_s_arrete(maison):
    entete = r"=== Qel Doveroz : démarrage de la passerelle \(\d+\) ==="
    cas = [
        (["config-78"], re.escape("Qel refuse de démarrer à cause de sa configuration (voir les journaux techniques).")),
        (["deja"], re.escape("Une autre passerelle Qel tourne déjà pour ce dossier, sans l’API locale. "
                             "Redémarrez-la (qel gateway restart, ou arrêtez-la avec qel gateway stop), puis réessayez.")),
        (["cle-refusee"], re.escape("La clé de l’API locale a été refusée par Qel.")),
        (["ligne-longue"], re.escape("La passerelle s’est arrêtée (code 1). " + "x" * 240)),
        (["lent:10", "tue:0.3"], re.escape("La passerelle s’est arrêtée. ") + entete),
        (["efface-journal"], re.escape("La passerelle s’est arrêtée (code 1). ")),
    ]
    with maison.pilote() as p:
        for scenarios, attendu in cas:
            maison.scenarios(*scenarios)
            texte = p.erreur("demarrer_passerelle")
            assert re.fullmatch(attendu, texte), (scenarios, texte)
            etat = evenements_etat(p)[-1]
            assert etat["passerelle"]["statut"] == "erreur"
            assert etat["passerelle"]["message"] == texte
            assert etat["passerelle"]["gereeParApp"] is False


def test_port_deja_pris(maison):
    with socket.socket() as squatteur:
        squatteur.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        squatteur.bind(("127.0.0.1", 8642))
        squatteur.listen(8)
        with maison.pilote() as p:
            assert p.erreur("demarrer_passerelle") == "Le port de l’API locale est déjà pris par un autre programme."
    assert len(maison.demarrages()) == 1


def test_passerelle_qui_ne_repond_jamais(maison):
    maison.scenarios("jamais-prete")
    with maison.pilote(SANS_SURVEILLANCE + ",prete_enfant=2500,sante=300,capacites=300") as p:
        assert p.erreur("demarrer_passerelle") == NE_REPOND_PAS
        etat = p.appeler("etat_qel")
        # The child still runs and is still ours.
        assert etat["passerelle"] == {"statut": "erreur", "port": 8642, "gereeParApp": True, "message": NE_REPOND_PAS}
        premier = int(maison.pid.read_text())
        assert vivant(premier)
        # Asked again: the silent child is stopped before a new one starts, never left behind.
        assert p.erreur("demarrer_passerelle") == NE_REPOND_PAS
        second = int(maison.pid.read_text())
        assert second != premier and vivant(second) and not vivant(premier)
        p.appeler("arreter_passerelle")
        assert not maison.pid.exists()


def test_arret_pendant_un_demarrage(maison):
    # Starts and stops never interleave, but a stop does not wait out a start's readiness wait.
    maison.scenarios("jamais-prete")
    with maison.pilote(SANS_SURVEILLANCE + ",sante=300,capacites=300") as p:
        debut = time.monotonic()
        demarrage = p.envoyer("demarrer_passerelle")
        assert sonder(lambda: maison.pid.exists() and maison.demarrages())
        enfant = int(maison.pid.read_text())
        etat = p.appeler("arreter_passerelle")
        assert p.reponse(demarrage)["erreur"] == "Le démarrage de Qel a été interrompu par un arrêt."
        # Far below the two minutes a start waits for its gateway's readiness.
        assert time.monotonic() - debut < 60
        assert etat["passerelle"] == {"statut": "arretee", "port": 8642, "gereeParApp": False, "message": None}
        assert not maison.pid.exists()
        assert sonder(lambda: not vivant(enfant))


def appels_outil(maison, *debut):
    """The stand-in tool's calls whose arguments begin with `debut`, in order."""
    chemin = maison.qel / "outil-factice.trace"
    if not chemin.exists():
        return []
    appels = [json.loads(l) for l in chemin.read_text().splitlines() if l.strip()]
    return [a for a in appels if a.get("evenement") == "appel" and a["argv"][:len(debut)] == list(debut)]


@pytest.mark.parametrize("par", ["arret", "sortie"])
def test_arret_pendant_un_redemarrage_du_service_qui_ne_finit_pas(par):
    # The service's "gateway restart" never returns: neither the stop nor the exit waits out its limit, and the
    # tool's run goes with the start.
    with tempfile.TemporaryDirectory(prefix="qel-passerelle-") as d:
        maison = Maison(d, service=True)
        try:
            maison.scenarios(service="bloque")
            with maison.pilote() as p:
                debut = time.monotonic()
                demarrage = p.envoyer("demarrer_passerelle")
                assert sonder(lambda: appels_outil(maison, "gateway", "restart"), delai=30)
                outil = appels_outil(maison, "gateway", "restart")[0]["pid"]
                if par == "arret":
                    etat = p.appeler("arreter_passerelle", delai=60)
                    assert p.reponse(demarrage)["erreur"] == "Le démarrage de Qel a été interrompu par un arrêt."
                    assert etat["passerelle"] == {"statut": "arretee", "port": 8642, "gereeParApp": False,
                                                  "message": None}
                    # What the restart may have begun, the service is asked to stop.
                    assert appels_outil(maison, "gateway", "stop")
                else:
                    p.proc.send_signal(signal.SIGTERM)
                    assert p.proc.wait(timeout=60) == 0
                assert time.monotonic() - debut < 45
                assert sonder(lambda: not vivant(outil), delai=20)
            assert maison.demarrages() == []
        finally:
            maison.nettoyer()


def test_outil_absent():
    with tempfile.TemporaryDirectory() as d:
        vide = Maison(d, installer=False)
        with vide.pilote() as p:
            assert p.erreur("demarrer_passerelle") == "Qel n’est pas installé."
            assert [e["passerelle"]["statut"] for e in evenements_etat(p)] == ["arretee", "arretee"]


# --- The assistant's .env ---

def test_env_illisible_ou_pas_utf8_laisse_intact(maison):
    maison.qel.mkdir(parents=True)
    octets = b"OPENROUTER_API_KEY=sk-secret\n# caf\xe9\nAPI_SERVER_ENABLED=false\n"
    maison.env.write_bytes(octets)
    with maison.pilote() as p:
        texte = p.erreur("demarrer_passerelle")
        assert "n’est pas du texte UTF-8" in texte and str(maison.env) in texte
        assert maison.env.read_bytes() == octets
        maison.env.unlink()
        maison.env.mkdir()
        assert "ne peut pas être lu" in p.erreur("demarrer_passerelle")
        assert maison.env.is_dir()
    assert maison.demarrages() == []


def test_env_doublons_et_cle_gardee(maison):
    maison.qel.mkdir(parents=True)
    maison.env.write_text("OPENROUTER_API_KEY=sk-garde\nAPI_SERVER_ENABLED=true\nAPI_SERVER_KEY=une cle de vingt car\n"
                          "API_SERVER_ENABLED=false\nAPI_SERVER_HOST=0.0.0.0\n")
    with maison.pilote() as p:
        assert p.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
    assert maison.env.read_text() == (
        "OPENROUTER_API_KEY=sk-garde\nAPI_SERVER_ENABLED=true\nAPI_SERVER_KEY=\"une cle de vingt car\"\n"
        "API_SERVER_ENABLED=true\nAPI_SERVER_HOST=127.0.0.1\nAPI_SERVER_PORT=8642\n")


def test_cle_gardee_avec_guillemets_et_barres(maison):
    # A key that has to be quoted with escapes is read back as written: the first start succeeds.
    cle = 'cle "gardee" \\ $HOME #1 `x`'
    maison.qel.mkdir(parents=True)
    maison.env.write_text(f"API_SERVER_ENABLED=false\nAPI_SERVER_KEY='{cle}'\n")
    with maison.pilote() as p:
        etat = p.appeler("demarrer_passerelle")
        assert etat["passerelle"]["statut"] == "prete" and etat["passerelle"]["gereeParApp"]
    assert maison.env.read_text() == ('API_SERVER_ENABLED=true\nAPI_SERVER_KEY="cle \\"gardee\\" \\\\ $HOME #1 `x`"\n'
                                      "API_SERVER_HOST=127.0.0.1\nAPI_SERVER_PORT=8642\n")


@pytest.mark.parametrize("lien", ["absolu", "relatif", "chaine", "pendant"])
def test_env_lie_reecrit_a_sa_cible(maison, lien):
    """People keep their dotfiles in a managed folder and link them: the rewrite lands there, the link stays."""
    maison.qel.mkdir(parents=True)
    dotfiles = maison.home / "dotfiles"
    dotfiles.mkdir()
    cible = dotfiles / "qel.env"
    if lien != "pendant":
        cible.write_text("OPENROUTER_API_KEY=sk-garde\n")
        cible.chmod(0o644)
    if lien == "relatif":
        maison.env.symlink_to("../dotfiles/qel.env")
    elif lien == "chaine":
        (maison.home / "relais").symlink_to("dotfiles/qel.env")
        maison.env.symlink_to(maison.home / "relais")
    else:
        maison.env.symlink_to(cible)
    lu = os.readlink(maison.env)
    with maison.pilote() as p:
        assert p.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
        p.appeler("arreter_passerelle")
    assert maison.env.is_symlink() and os.readlink(maison.env) == lu
    texte = cible.read_text()
    assert texte.startswith("" if lien == "pendant" else "OPENROUTER_API_KEY=sk-garde\n")
    assert "API_SERVER_ENABLED=true\n" in texte and "API_SERVER_HOST=127.0.0.1\n" in texte
    assert stat.S_IMODE(cible.stat().st_mode) == 0o600
    assert not list(maison.qel.glob("*.tmp-*")) and not list(dotfiles.glob("*.tmp-*"))


# --- Watcher and exit ---

def evenements_apres_passes(p, passes, n=3):
    """The state events once the watcher has made `n` more passes: every line it wrote before them has been
    read when a call sent afterwards is answered (the driver writes one line at a time, in order)."""
    assert passes.attendre(n), "la surveillance ne fait plus ses passes"
    p.appeler("etat_qel")
    return evenements_etat(p)


def test_surveillance_emet_seulement_aux_changements(maison):
    # The watcher reads serveur.json at each pass: its openings count the passes.
    maison.app.mkdir(parents=True)
    (maison.app / "serveur.json").write_text('{"mode": "local"}')
    with Ouvertures(maison.app / "serveur.json") as passes, maison.pilote("surveillance=500") as p:
        premier = p.evenement("qel://etat", delai=5)
        assert premier["passerelle"]["statut"] == "arretee"
        assert len(evenements_apres_passes(p, passes)) == 1
        p.appeler("demarrer_passerelle")
        pid = int(maison.pid.read_text())
        # Killed from outside: the watcher notices within a pass and pushes the diagnosis once.
        os.kill(pid, signal.SIGKILL)
        mort = p.evenement("qel://etat", delai=10, condition=lambda e: e["passerelle"]["statut"] == "erreur")
        assert mort["passerelle"]["message"] == "La passerelle s’est arrêtée. journal : passerelle factice démarrée"
        assert mort["passerelle"]["gereeParApp"] is False
        n = len(evenements_etat(p))
        apres = evenements_apres_passes(p, passes)
        assert len(apres) == n, apres[n - 1:]


@pytest.mark.parametrize("depart", ["tuee", "arretee"])
def test_taches_finies_des_que_la_passerelle_part(maison, depart):
    """A run of the managed gateway ends as soon as the program knows its gateway gone (killed from outside: the
    watcher's next pass; stopped: the stop itself), told as a lost follow. Its follower's own retries and status
    reads are held back for minutes here: the end cannot come from them."""
    maison.qel.mkdir(parents=True, exist_ok=True)
    (maison.qel / "passerelle-factice.json").write_text(json.dumps({"scenarios": [], "taches": [
        {"etapes": [{"evenement": {"event": "message.delta", "delta": "Je travaille"}}, {"attendre_arret": True}]}]}))
    lent = "suivi_pause=600000,suivi_sondage=600000,suivi_silence=600000"
    with maison.pilote("surveillance=300," + lent) as p:
        assert p.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
        generation = p.appeler("etat_qel")["generation"]
        run = p.appeler("envoyer_message", {"sessionId": None, "texte": "Une longue tâche"})["runId"]
        p.evenement("qel://evenement", 30, lambda c: c.get("run_id") == run and c.get("event") == "message.delta")
        if depart == "tuee":
            os.kill(int(maison.pid.read_text()), signal.SIGKILL)
        else:
            assert p.appeler("arreter_passerelle")["passerelle"]["statut"] == "arretee"
        fin = p.evenement("qel://evenement", 30, lambda c: c.get("run_id") == run and c["event"] != "message.delta")
        assert fin == {"event": "run.failed", "run_id": run, "generation": generation,
                       "error": "Le suivi de la tâche a été perdu (Qel ne répond plus)."}
        attendu = "erreur" if depart == "tuee" else "arretee"
        assert sonder(lambda: any(e["passerelle"]["statut"] == attendu for e in evenements_etat(p)), 30)


def test_sortie_arrete_la_passerelle_geree(maison):
    with maison.pilote() as p:
        p.appeler("demarrer_passerelle")
        pid = int(maison.pid.read_text())
    assert sonder(lambda: not vivant(pid))
    assert not maison.pid.exists()


def test_signaux_repetes_pendant_la_sortie(maison):
    # Ctrl+C twice, or a session manager that repeats itself: the exit handler still stops the gateway.
    maison.scenarios("arret-lent:3")
    with maison.pilote() as p:
        p.appeler("demarrer_passerelle")
        pid = int(maison.pid.read_text())
        p.proc.send_signal(signal.SIGTERM)
        assert sonder(lambda: any(e["evenement"] == "signal" for e in maison.trace()), delai=30)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            p.proc.send_signal(sig)
        assert p.proc.wait(timeout=60) == 0
    assert not vivant(pid)
    assert not maison.pid.exists()
    assert [e["signal"] for e in maison.trace() if e["evenement"] == "fin"] == [signal.SIGINT]


def test_sortie_avec_garder_actif(maison):
    maison.app.mkdir(parents=True)
    (maison.app / "reglages.json").write_text('{"garderActif": true}')
    with maison.pilote() as p:
        p.appeler("demarrer_passerelle")
        pid = int(maison.pid.read_text())
    assert vivant(pid)
    assert maison.pid.read_text() == str(pid)
    # The next run recognises it through passerelle.pid.
    with maison.pilote() as p:
        etat = p.appeler("demarrer_passerelle")
        assert etat["passerelle"]["statut"] == "prete" and etat["passerelle"]["gereeParApp"]
        assert len(maison.demarrages()) == 1


# --- Remote mode ---

def test_mode_distant(maison):
    maison.app.mkdir(parents=True)
    (maison.app / "serveur.json").write_text(
        '{"mode": "ssh", "ssh": {"utilisateur": "u", "hote": "h", "port": 2222}, "nom": "atelier"}')
    with maison.pilote() as p:
        # Snapshots are not counted here: the start-up task's attempt at the recorded server publishes one
        # whenever it ends. What matters is that no local gateway is touched (below).
        assert p.erreur("arreter_passerelle") == "Qel tourne sur votre serveur : il s’arrête et se redémarre là-bas."
        etat = p.appeler("etat_qel")
        assert etat["passerelle"]["statut"] in ("demarrage", "erreur")
        assert (etat["passerelle"]["port"], etat["passerelle"]["gereeParApp"]) == (8642, False)
        assert etat["connexion"] == {"mode": "ssh", "libelle": "u@h:2222", "nom": "atelier", "versionServeur": None,
                                     "trousseau": True}
        with pytest.raises(ErreurCommande):
            p.appeler("demarrer_passerelle")
    assert maison.demarrages() == []

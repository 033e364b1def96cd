"""One gateway shared by two copies of the application on one home (two desktop sessions, or a copy killed and
started again beside another): the gateway a copy adopted is watched as closely as one it started, a copy that
still uses the gateway keeps it running while the last one out stops it, a copy whose gateway another stopped
says so within a pass of its watcher and uses the one that copy starts next (a provider's key saved there restarts
it), and the assistant's .env keeps every line whatever order the copies write it in. Through the headless driver,
with the stand-in tool and gateway."""
import json
import os
import random
import re
import signal
import tempfile
import time

import pytest

from passerelle_outils import port_ouvert
from sondes import sonder, vivant
from test_passerelle import Maison, evenements_etat

# A watcher's pass every 300 ms: a copy's status is looked at within a second, never raced.
SURVEILLANCE = "surveillance=300"
CLE_GARDEE = "OPENROUTER_API_KEY=sk-garde-0123456789"


@pytest.fixture
def maison():
    with tempfile.TemporaryDirectory(prefix="qel-partagee-") as d:
        m = Maison(d)
        try:
            yield m
        finally:
            m.nettoyer()


def copie(maison):
    return maison.pilote(SURVEILLANCE)


def passerelles_vivantes(maison):
    return sorted({e["pid"] for e in maison.demarrages() if vivant(e["pid"])})


def statut(p):
    return p.appeler("etat_qel")["passerelle"]["statut"]


def attendre_statut(p, attendu):
    """The status the copy's watcher pushes, within generous deadlines (a pass is 300 ms)."""
    return p.evenement("qel://etat", delai=30, condition=lambda e: e["passerelle"]["statut"] == attendu)


def test_passerelle_adoptee_surveillee_comme_la_sienne(maison):
    # Left behind by a copy killed while it ran, adopted by the next one: its death is seen and explained.
    tuee = copie(maison)
    assert tuee.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
    laissee = int(maison.pid.read_text())
    tuee.tuer()
    with copie(maison) as p:
        etat = p.appeler("demarrer_passerelle")
        assert etat["passerelle"] == {"statut": "prete", "port": 8642, "gereeParApp": True, "message": None}
        assert passerelles_vivantes(maison) == [laissee]
        os.kill(laissee, signal.SIGKILL)
        mort = attendre_statut(p, "erreur")
        # The same words as for a gateway it started itself.
        assert mort["passerelle"] == {"statut": "erreur", "port": 8642, "gereeParApp": False,
                                      "message": "La passerelle s’est arrêtée. journal : passerelle factice démarrée"}
        # Then a start runs a new one, watched again.
        assert p.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
        assert len(passerelles_vivantes(maison)) == 1


def test_arret_par_une_autre_copie_dit_arretee(maison):
    with copie(maison) as a, copie(maison) as b:
        assert a.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
        assert b.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
        assert len(passerelles_vivantes(maison)) == 1 and len(maison.demarrages()) == 1
        # Stopped on purpose by the other copy: stopped, not a fault, whichever of the two started it.
        b.vider_evenements()
        assert a.appeler("arreter_passerelle")["passerelle"]["statut"] == "arretee"
        assert attendre_statut(b, "arretee")["passerelle"]["message"] is None
        assert not any(e["passerelle"]["statut"] == "erreur" for e in evenements_etat(b))
        # Started again by a: b, which used it before, uses the new one too.
        assert a.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
        attendre_statut(b, "prete")
        assert len(passerelles_vivantes(maison)) == 1 and len(maison.demarrages()) == 2


def test_cle_enregistree_par_une_copie_l_autre_suit(maison):
    """Ten rounds of two copies sharing the gateway: one saves a provider's key, which restarts the gateway; the
    other never says it failed or stopped for good, ends ready on the new gateway and reaches it, and keeps it
    running when the first one exits; the last one out stops it."""
    for tour in range(10):
        with copie(maison) as a, copie(maison) as b:
            assert a.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete", tour
            assert b.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete", tour
            ancienne = int(maison.pid.read_text())
            generation = b.appeler("etat_qel")["generation"]
            avant = len(evenements_etat(b))
            a.appeler("enregistrer_modele", {"config": {"fournisseur": "anthropic", "modele": "claude",
                                                        "baseUrl": None, "cle": f"sk-ant-tour-{tour}"}})
            nouvelle = int(maison.pid.read_text())
            assert nouvelle != ancienne and passerelles_vivantes(maison) == [nouvelle], tour
            # What b pushes to its page: never a failure, and at last the new gateway, ready (another start of it).
            pousses = lambda: evenements_etat(b)[avant:]  # noqa: E731
            assert sonder(lambda: pousses() and pousses()[-1]["passerelle"]["statut"] == "prete"
                          and pousses()[-1]["generation"] > generation, delai=30), (tour, pousses())
            assert "erreur" not in [e["passerelle"]["statut"] for e in pousses()], (tour, pousses())
            assert b.appeler("lister_conversations") == [], tour
            assert a.fermer() == 0
            assert passerelles_vivantes(maison) == [nouvelle], tour
            assert statut(b) == "prete" and b.appeler("lister_conversations") == [], tour
            assert b.fermer() == 0
            assert sonder(lambda: not passerelles_vivantes(maison), delai=30), tour
            assert not maison.pid.exists()


def test_deux_copies_partagent_une_passerelle(maison):
    """Rounds of two copies starting at once on a home whose .env lacks the local API, one of them killed at a
    random point of its start or of its adoption and started again; then one leaves (exits or is killed) and the
    other after it."""
    graine = int(os.environ.get("QEL_TEST_GRAINE", random.randrange(1 << 30)))
    hasard = random.Random(graine)
    print("graine", graine)
    maison.qel.mkdir(parents=True, exist_ok=True)
    for tour in range(20):
        contexte = f"tour {tour}, graine {graine}"
        maison.env.write_text(f"# à garder\n{CLE_GARDEE}\n")
        copies = [copie(maison), copie(maison)]
        try:
            demandes = [c.envoyer("demarrer_passerelle") for c in copies]
            victime = hasard.randrange(2)
            time.sleep(hasard.uniform(0, 0.6))
            copies[victime].tuer()
            copies[victime] = copie(maison)
            demandes[victime] = copies[victime].envoyer("demarrer_passerelle")
            for c, d in zip(copies, demandes):
                r = c.reponse(d)
                assert r.get("ok", {}).get("passerelle", {}).get("statut") == "prete", (contexte, r.get("ok", {}).get("passerelle"), r.get("erreur"))
            vivantes = passerelles_vivantes(maison)
            assert len(vivantes) == 1 and int(maison.pid.read_text()) == vivantes[0], (contexte, vivantes)
            lignes = maison.env.read_text().splitlines()
            assert lignes[:2] == ["# à garder", CLE_GARDEE], (contexte, lignes)
            assert sum(l.startswith("API_SERVER_KEY=") for l in lignes) == 1, (contexte, lignes)

            # One leaves, by its exit or killed: the other still uses the gateway, which keeps running.
            premiere = hasard.randrange(2)
            if hasard.random() < 0.5:
                assert copies[premiere].fermer() == 0
            else:
                copies[premiere].tuer()
            reste = copies[1 - premiere]
            # The snapshot looks at the gateway as the watcher's pass does.
            assert statut(reste) == "prete", contexte
            assert passerelles_vivantes(maison) == vivantes, contexte
            # The last one out stops it.
            assert reste.fermer() == 0
            assert sonder(lambda: not passerelles_vivantes(maison), delai=30), contexte
            assert not maison.pid.exists() and not port_ouvert(), contexte
        finally:
            for c in copies:
                c.tuer()
            maison.nettoyer()


def processus_passerelle(maison):
    """Every live process whose command line runs the stand-in tool's gateway of this home."""
    racine = str(maison.home).encode()
    trouves = []
    for entree in os.listdir("/proc"):
        if not entree.isdigit():
            continue
        try:
            args = open(f"/proc/{entree}/cmdline", "rb").read().split(b"\0")
        except OSError:
            continue
        if b"gateway" in args and any(a.startswith(racine) and a.endswith(b"/qel") for a in args):
            trouves.append(int(entree))
    return trouves


def test_copie_tuee_entre_le_lancement_et_le_nom(maison):
    """A copy killed after spawning the gateway but before naming it in passerelle.pid leaves no gateway unknown
    to the next copy (which would start a second one beside it, or take it for another program's)."""
    tuee = maison.pilote(SURVEILLANCE + ",nommage=60000")
    try:
        tuee.envoyer("demarrer_passerelle")
        assert sonder(lambda: processus_passerelle(maison), delai=30)
        assert not maison.pid.exists()
    finally:
        tuee.tuer()
    assert sonder(lambda: not processus_passerelle(maison), delai=30), processus_passerelle(maison)
    with copie(maison) as p:
        assert p.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
        vivantes = passerelles_vivantes(maison)
        assert len(vivantes) == 1 and int(maison.pid.read_text()) == vivantes[0], vivantes


def test_cle_enregistree_pendant_un_demarrage(maison):
    # The tool rewrites .env slowly for a provider's key while the other copy prepares the local API in it:
    # neither write is lost, whichever comes first.
    maison.qel.mkdir(parents=True, exist_ok=True)
    maison.env.write_text(f"{CLE_GARDEE}\n")
    (maison.qel / "outil-factice.json").write_text(json.dumps({"scenarios": ["ecriture-lente:1.5"]}))
    trace_outil = maison.qel / "outil-factice.trace"
    with copie(maison) as a, copie(maison) as b:
        config = {"config": {"fournisseur": "anthropic", "modele": "claude", "baseUrl": None, "cle": "sk-ant-nouvelle"}}
        enregistrement = a.envoyer("enregistrer_modele", config)
        assert sonder(lambda: trace_outil.exists() and '"env-lu"' in trace_outil.read_text(), delai=30)
        assert b.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
        assert "erreur" not in a.reponse(enregistrement)
        texte = maison.env.read_text()
    assert texte.startswith(CLE_GARDEE + "\n")
    assert "ANTHROPIC_API_KEY=sk-ant-nouvelle\n" in texte
    assert "API_SERVER_ENABLED=true\n" in texte and re.search(r"^API_SERVER_KEY=[0-9a-f]{64}$", texte, re.M), texte

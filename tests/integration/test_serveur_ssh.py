"""The SSH connection command through the headless driver, against a real sshd on 127.0.0.1 whose test user
has the pairing stand-in: the fingerprint to confirm, the record written byte for byte, the key in the keyring,
runs over the tunnel, the pairing command's failures, pasted codes, reconnection at start-up and the way back."""
import base64
import json
import os
import shutil
import stat
import subprocess
import time

import pytest

import sshd_essai as se
from serveur_distant import CLE, NOM_SERVEUR as NOM, charge_appairage as charge, port_libre, serveur
from test_distant import bureau, racine, trousseau  # noqa: F401 (fixtures)

pytestmark = pytest.mark.skipif(os.geteuid() != 0 or not os.path.exists("/usr/sbin/sshd")
                                or not shutil.which("gnome-keyring-daemon"),
                                reason="sshd se lance en root, le trousseau vient de gnome-keyring")

COMMANDE = ("sh -lc 'if command -v qel >/dev/null 2>&1; then exec qel appairer --json; else exec "
            "\"$HOME/.local/bin/qel\" appairer --json; fi'")
ABSENT = "Qel n’est pas installé sur ce serveur pour cet utilisateur (commande qel introuvable)."


@pytest.fixture(scope="module")
def sshd(tmp_path_factory):
    s = se.sshd_appairage(tmp_path_factory.mktemp("sshd"))
    yield s
    s.arreter()


def cles_client(bureau):
    ssh = bureau.home / ".ssh"
    ssh.mkdir(mode=0o700, exist_ok=True)
    return ssh


def donner_cle(bureau, sshd):
    ssh = cles_client(bureau)
    shutil.copy(sshd.cle_client, ssh / "id_ed25519")
    (ssh / "id_ed25519").chmod(0o600)


def texte_ssh(port_sshd, port_api, empreintes, version="0.3.1", nom=NOM):
    return json.dumps({"mode": "ssh", "ssh": {"utilisateur": se.UTILISATEUR, "hote": "127.0.0.1", "port": port_sshd},
                       "port_api": port_api, "url": None, "version": version, "empreintes": empreintes, "nom": nom},
                      indent=2, ensure_ascii=False) + "\n"


def ports_ecoutes(pid):
    """The TCP ports a process listens on (the tunnel's, for the driver)."""
    sortie = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True, check=True).stdout
    return {int(l.split()[3].rsplit(":", 1)[1]) for l in sortie.splitlines() if f"pid={pid}," in l}


def test_premiere_connexion(racine, trousseau, bureau, sshd):
    """No known_hosts and remote pairing: the fingerprint to confirm, then a connection recorded and usable."""
    donner_cle(bureau, sshd)
    with serveur(racine / "serveur", "version:0.3.1") as s, bureau.pilote() as p:
        se.installer_appairage(charge(s.port))
        avant = len(sshd.commandes.read_text().splitlines())
        issue = p.appeler("connecter_serveur", {"params": {"adresse": sshd.adresse}})
        assert issue == {"etape": "obstacle",
                         "obstacle": {"type": "empreinte-a-confirmer", "empreinte": sshd.empreinte}}
        assert len(sshd.empreinte) == 50
        assert not bureau.serveur_json.exists() and trousseau.lire(f"api:{sshd.adresse}") is None

        issue = p.appeler("connecter_serveur", {"params": {"adresse": "  " + sshd.adresse + " ", "code": None,
                                                           "empreinteConfirmee": sshd.empreinte}})
        assert issue["etape"] == "connecte", issue
        assert issue["etat"]["connexion"]["libelle"] == sshd.adresse
        assert issue["etat"]["connexion"]["versionServeur"] == "0.3.1"
        assert bureau.serveur_json.read_text(encoding="utf-8") == texte_ssh(sshd.port, s.port, [sshd.empreinte])
        assert trousseau.lire(f"api:{sshd.adresse}") == CLE
        # Only the second attempt reached the pairing command: the first stopped at the host key.
        assert sshd.commandes.read_text().splitlines()[avant:] == [COMMANDE]
        assert se.journal_appairage() == "appairer --json profil=oui\n"

        lance = p.appeler("envoyer_message", {"sessionId": None, "texte": "Bonjour"})
        assert lance["runId"]
        run = s.requetes("/v1/runs")[-1]
        assert run["entetes"]["Authorization"] == "Bearer <cle>"

        # At its exit the driver ends the connection it holds (the last one the server accepted): the server is
        # told, and the exit is clean.
        port_client = sshd.acceptes()[-1].split(" port ")[1].split()[0]
        assert p.fermer() == 0, p.stderr
        se.attendre(lambda: f"Received disconnect from 127.0.0.1 port {port_client}:" in sshd.lire_journal(), 60,
                    "déconnexion annoncée au serveur")


@pytest.mark.parametrize("mode, profil, attendu", [
    ("absent", True, ABSENT),
    ("introuvable-0", True, ABSENT),
    ("ancien", True, "Qel, sur le serveur, ne connaît pas encore « qel appairer » : mettez-le à jour (Qel 0.2.2 "
                     "ou plus récent)."),
    ("echec", True, "« qel appairer » a échoué sur le serveur (code 3) :    Boum : erreur"),
    ("long-stderr", True, "« qel appairer » a échoué sur le serveur (code 4) : " + "x" * 200),
    ("illisible", True, "Le code d’appairage est illisible."),
    ("ok-cle-courte", False, "Le code d’appairage ne contient pas de clé valable."),
    ("ok-sans-port", True, "Le code d’appairage ne contient pas de port."),
    ("ok-cle-retour", True, "Le code d’appairage ne contient pas de clé valable."),
    ("sans-statut", True, "« qel appairer » a échoué sur le serveur (code 255) : Coupé net"),
])
def test_commande_appairage_en_echec(racine, trousseau, bureau, sshd, mode, profil, attendu):
    """Every failure of the pairing command is its text, and nothing is written."""
    if mode in ("echec", "long-stderr") and not stat.S_ISCHR(os.stat("/dev/null").st_mode):
        pytest.skip("/dev/null n’est pas un périphérique ici : le shell du serveur écrit d’abord son erreur")
    donner_cle(bureau, sshd)
    c = charge(1)
    if mode == "ok-cle-courte":
        c["cle"] = "x" * 15
    elif mode == "ok-sans-port":
        del c["port"]
    elif mode == "ok-cle-retour":
        c["cle"] = "cle-du-serveur\r\nX-Injecte: oui"
    se.installer_appairage(c, "ok" if mode.startswith("ok-") else mode, chemin_profil=profil)
    with bureau.pilote() as p:
        erreur = p.erreur("connecter_serveur", {"params": {"adresse": sshd.adresse,
                                                           "empreinteConfirmee": sshd.empreinte}})
        assert erreur == attendu
        assert not bureau.serveur_json.exists()
    if mode == "ok-cle-courte":
        assert se.journal_appairage() == "appairer --json profil=oui\n"  # found through the launcher's path


def code_base64(contenu):
    brut = base64.urlsafe_b64encode(json.dumps(contenu).encode()).decode()
    return "qel-appairage:" + "\n".join(brut[i:i + 20] for i in range(0, len(brut), 20))


def test_codes_colles(racine, trousseau, bureau, sshd):
    """Pasted codes: unreadable ones are refused before any connection; a code whose fingerprints miss the
    server's key is a changed identity, not a confirmation; a good one connects without the pairing command."""
    donner_cle(bureau, sshd)
    se.installer_appairage({}, "absent")
    with serveur(racine / "serveur", "version:0.3.1") as s, bureau.pilote() as p:
        bon = charge(s.port, empreintes=[sshd.empreinte])
        refus = {
            "QEL-APPAIRAGE:" + code_base64(bon)[14:]:
                "Ce n’est pas un code d’appairage de Qel (il commence par « qel-appairage: »).",
            code_base64(bon)[:-3]: "Le code d’appairage est incomplet ou abîmé : recopiez-le en entier.",
            "{pas json": "Le code d’appairage est illisible.",
        }
        for code, texte in refus.items():
            assert p.erreur("connecter_serveur", {"params": {"adresse": sshd.adresse, "code": code}}) == texte
        autre = charge(s.port, empreintes=["SHA256:" + "A" * 43])
        erreur = p.erreur("connecter_serveur", {"params": {"adresse": sshd.adresse, "code": json.dumps(autre)}})
        assert "a changé" in erreur and sshd.empreinte in erreur
        assert not bureau.serveur_json.exists()

        code = code_base64(bon) + "=="
        issue = p.appeler("connecter_serveur", {"params": {"adresse": sshd.adresse, "code": code}})
        assert issue["etape"] == "connecte", issue
        assert bureau.serveur_json.read_text(encoding="utf-8") == texte_ssh(sshd.port, s.port, [sshd.empreinte])


def test_tunnel_refuse_ou_api_fermee(racine, trousseau, bureau, sshd, tmp_path):
    """A server whose settings refuse port forwarding to this key: said as the server refusing the tunnel (no
    pairing mends it); a server where nothing listens on the API's port: said as the API not answering there."""
    donner_cle(bureau, sshd)
    hote = se.cle(tmp_path / "hote")
    restreint = se.Sshd(tmp_path / "sshd", [hote], ['permitopen="127.0.0.1:1" ' + se.publique(sshd.cle_client)])
    try:
        with serveur(racine / "serveur", "version:0.3.1") as s, bureau.pilote() as p:
            adresse = f"{se.UTILISATEUR}@127.0.0.1:{restreint.port}"
            code = code_base64(charge(s.port, empreintes=[se.empreinte(hote)]))
            assert p.erreur("connecter_serveur", {"params": {"adresse": adresse, "code": code}}) == \
                "Le serveur refuse le tunnel vers l’API de Qel : le serveur l’interdit."
            ferme = port_libre()
            code = code_base64(charge(ferme, empreintes=[sshd.empreinte]))
            assert p.erreur("connecter_serveur", {"params": {"adresse": sshd.adresse, "code": code}}) == (
                f"L’API de Qel ne répond pas sur le serveur (port {ferme}). Lancez « qel appairer » sur le serveur, "
                "puis réessayez.")
            assert not bureau.serveur_json.exists()
    finally:
        restreint.arreter()


def test_mot_de_passe_puis_reconnexion(racine, trousseau, bureau, sshd):
    """Without a key the password is asked, then stored; a fresh driver reconnects from what is stored; the way
    back deletes the key and the password, and the old tunnel's port refuses connections."""
    cles_client(bureau)
    with serveur(racine / "serveur", "version:0.3.1") as s:
        se.installer_appairage(charge(s.port))
        base = {"adresse": sshd.adresse, "empreinteConfirmee": sshd.empreinte}
        with bureau.pilote() as p:
            assert p.appeler("connecter_serveur", {"params": base}) == {
                "etape": "obstacle", "obstacle": {"type": "mot-de-passe", "refuse": False}}
            assert p.appeler("connecter_serveur", {"params": {**base, "motDePasse": "faux-mot"}}) == {
                "etape": "obstacle", "obstacle": {"type": "mot-de-passe", "refuse": True}}
            assert not bureau.serveur_json.exists()
            issue = p.appeler("connecter_serveur", {"params": {**base, "motDePasse": se.MOT_DE_PASSE}})
            assert issue["etape"] == "connecte", issue
        assert trousseau.lire(f"ssh-mot-de-passe:{sshd.adresse}") == se.MOT_DE_PASSE

        with bureau.pilote(delais="surveillance=600000") as p:
            attente = p.evenement("qel://etat")
            assert attente["passerelle"]["statut"] == "demarrage"
            prete = p.evenement("qel://etat")
            assert prete["passerelle"]["statut"] == "prete", prete
            assert prete["connexion"]["versionServeur"] == "0.3.1"
            tunnels = ports_ecoutes(p.proc.pid)
            assert tunnels and all(se.ecoute(t) for t in tunnels)

            trousseau.ecrire(f"ssh-phrase:{bureau.home}/.ssh/id_ed25519", "phrase")
            etat = p.appeler("utiliser_qel_local")
            assert etat["connexion"]["mode"] == "local"
            assert trousseau.lire(f"api:{sshd.adresse}") is None
            assert trousseau.lire(f"ssh-mot-de-passe:{sshd.adresse}") is None
            assert trousseau.lire(f"ssh-phrase:{bureau.home}/.ssh/id_ed25519") == "phrase"
            assert not any(se.ecoute(t) for t in tunnels)

        # A password no longer stored: the reconnection needs the user.
        bureau.serveur_json.write_text(texte_ssh(sshd.port, s.port, [sshd.empreinte]), encoding="utf-8")
        trousseau.ecrire(f"api:{sshd.adresse}", CLE)
        with bureau.pilote() as p:
            erreur = p.erreur("reconnecter_serveur")
            assert erreur == (f"La connexion à {sshd.adresse} demande votre intervention : reconnectez le serveur "
                              "dans Réglages › Qel.")


def test_phrase_de_passe(racine, trousseau, bureau, sshd):
    """An encrypted key: its passphrase is asked, a wrong one is refused with nothing written, the right one
    connects and is stored, and a fresh driver reconnects with the stored one."""
    cle = cles_client(bureau) / "id_ed25519"
    donner_cle(bureau, sshd)
    subprocess.run(["ssh-keygen", "-q", "-p", "-N", se.PHRASE, "-f", str(cle)], check=True)
    with serveur(racine / "serveur", "version:0.3.1") as s:
        se.installer_appairage(charge(s.port))
        base = {"adresse": sshd.adresse, "empreinteConfirmee": sshd.empreinte}
        obstacle = {"type": "phrase-de-passe", "cle": str(cle), "refusee": False}
        with bureau.pilote() as p:
            connecter = lambda **en_plus: p.appeler("connecter_serveur", {"params": {**base, **en_plus}})  # noqa: E731
            assert connecter() == {"etape": "obstacle", "obstacle": obstacle}
            refus = connecter(phrase="pas-la-bonne", clePhrase=str(cle))
            assert refus == {"etape": "obstacle", "obstacle": {**obstacle, "refusee": True}}
            assert not bureau.serveur_json.exists() and trousseau.lire(f"ssh-phrase:{cle}") is None
            issue = connecter(phrase=f" {se.PHRASE} ", clePhrase=str(cle))
            assert issue["etape"] == "connecte", issue
        assert trousseau.lire(f"ssh-phrase:{cle}") == se.PHRASE
        assert trousseau.lire(f"ssh-mot-de-passe:{sshd.adresse}") is None

        with bureau.pilote() as p:
            assert p.evenement("qel://etat")["passerelle"]["statut"] == "demarrage"
            prete = p.evenement("qel://etat")
            assert prete["passerelle"]["statut"] == "prete", prete


def test_commande_muette_arretee_au_delai(sshd, tmp_path):
    """The pairing command's deadline is the engine's to keep: given 3 s instead of the connection command's 60, a
    command that never answers ends as expired (what the command then says is a unit case)."""
    home = tmp_path / "client"
    (home / ".ssh").mkdir(parents=True, mode=0o700)
    shutil.copy(sshd.cle_client, home / ".ssh" / "id_ed25519")
    (home / ".ssh" / "id_ed25519").chmod(0o600)
    se.installer_appairage({}, "muet")
    essai = se.Essai(home)
    try:
        cible = {"utilisateur": se.UTILISATEUR, "hote": "127.0.0.1", "port": sshd.port}
        assert essai(op="ouvrir", cible=cible, empreintes=[sshd.empreinte], secrets={})["issue"] == "session"
        debut = time.monotonic()
        r = essai(op="executer", commande=COMMANDE, delai_ms=3000)
        duree = time.monotonic() - debut
    finally:
        essai.fermer()
    assert r == {"sortie": "", "erreurs": "", "statut": None, "expiree": True}
    assert 3 <= duree < 60, duree

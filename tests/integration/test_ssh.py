"""The SSH engine against a real OpenSSH server: host-key decision before anything secret is sent,
authentication read back from sshd's log, and the tunnel carrying HTTP to a stand-in gateway."""
import hashlib
import http.client
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import threading
import time

import pytest

import sshd_essai as se
from sshd_essai import UTILISATEUR, MOT_DE_PASSE, PHRASE, Essai

pytestmark = pytest.mark.skipif(os.geteuid() != 0 or not os.path.exists("/usr/sbin/sshd"),
                                reason="sshd se lance en root")

CHANGEE = ("L’identité du serveur {} a changé ({}). Par sécurité, Qel Doveroz refuse de s’y connecter. Si vous avez "
           "réinstallé le serveur, appairez-le de nouveau ; sinon, ne continuez pas.")
REFUS = "connexion refusée (le service SSH tourne-t-il sur ce port ?)."
INTROUVABLE = "adresse introuvable (vérifiez le nom du serveur)."
DELAI = "Le serveur {} ne répond pas (délai dépassé). Vérifiez l’adresse et votre connexion."
TUNNEL_REFUSE = "Le serveur refuse le tunnel vers l’API de Qel : "


@pytest.fixture(scope="module")
def banc(tmp_path_factory):
    se.creer_utilisateur()
    d = tmp_path_factory.mktemp("ssh")
    b = type("Banc", (), {})()
    b.d = d
    b.hote_a = se.cle(d / "hote_a")
    b.hote_b = se.cle(d / "hote_b")
    b.hote_rsa = se.cle(d / "hote_rsa", "rsa")
    cles = d / "cles"
    b.ed = se.cle(cles / "ed")
    b.ed_chiffree = cles / "ed_chiffree"
    shutil.copy(b.ed, b.ed_chiffree)
    subprocess.run(["ssh-keygen", "-q", "-p", "-N", PHRASE, "-f", str(b.ed_chiffree)], check=True)
    b.rsa = se.cle(cles / "rsa", "rsa")
    b.rsa_chiffree = se.cle(cles / "rsa_chiffree", "rsa", PHRASE)
    b.restreinte = se.cle(cles / "restreinte")
    b.etrangeres = [se.cle(cles / f"etrangere{i}") for i in range(3)]
    autorisees = [se.publique(b.ed), se.publique(b.rsa), se.publique(b.rsa_chiffree),
                  'permitopen="127.0.0.1:1" ' + se.publique(b.restreinte)]
    b.sshd = se.Sshd(d / "sshd_a", [b.hote_a], autorisees)
    b.sshd_b = se.Sshd(d / "sshd_b", [b.hote_b], autorisees)
    b.sshd_rsa = se.Sshd(d / "sshd_rsa", [b.hote_rsa], autorisees)
    b.sshd_2 = se.Sshd(d / "sshd_2", [b.hote_a], autorisees, max_auth_tries=2)
    b.fa, b.fb, b.frsa = se.empreinte(b.hote_a), se.empreinte(b.hote_b), se.empreinte(b.hote_rsa)
    yield b
    for s in (b.sshd, b.sshd_b, b.sshd_rsa, b.sshd_2):
        s.arreter()


@pytest.fixture
def home(tmp_path):
    h = tmp_path / "client"
    (h / ".ssh").mkdir(parents=True, mode=0o700)
    return h


def poser(home, source, nom):
    shutil.copy(source, home / ".ssh" / nom)
    (home / ".ssh" / nom).chmod(0o600)


def cible(port, hote="127.0.0.1"):
    return {"utilisateur": UTILISATEUR, "hote": hote, "port": port}


def ouvrir(home, port, empreintes=(), mot_de_passe=None, phrases=None, agent=None, delai=90):
    essai = Essai(home, agent)
    try:
        return essai(op="ouvrir", cible=cible(port), empreintes=list(empreintes), delai=delai,
                     secrets={"mot_de_passe": mot_de_passe, "phrases": phrases or {}})
    finally:
        essai.fermer()


def fins(sshd):
    """Connections the server has ended: each ends with one of these lines, before or after authentication, or with
    the fatal error of a write the client was no longer there to read (a client that leaves as soon as it is let
    in may find the server sending it a debug message: "ssh_packet_send_debug: send DEBUG: Broken pipe")."""
    return sum(bool(re.match(r"(Disconnected from|Connection closed by|Connection reset by) ", l)
                    or (not l.startswith("debug") and re.search(r": (Broken pipe|Connection reset by peer)$", l)))
               for l in sshd.lire_journal().splitlines())


def traces_auth(sshd):
    """What reached authentication: every accepted or failed method and every key the client offered."""
    return [l for l in sshd.lire_journal().splitlines()
            if "Accepted " in l or "Failed " in l or "userauth_pubkey" in l or "userauth-request" in l]


@pytest.mark.parametrize("cas", ["acceptee", "changee", "inconnue", "en-clair", "hachee", "hote-nu", "autre-type",
                                 "changee-known-hosts"])
def test_cle_hote(banc, home, cas):
    sshd, empreintes, known = banc.sshd, [], None
    nom = f"[127.0.0.1]:{banc.sshd.port}"
    cle_a = " ".join(se.publique(banc.hote_a).split()[:2])
    if cas == "acceptee":
        empreintes = ["  " + banc.fa + "=  "]
    elif cas == "changee":
        empreintes = [banc.fb]
    elif cas == "en-clair":
        known = f"{nom} {cle_a}\n"
    elif cas == "hachee":
        known = f"{nom} {cle_a}\n"
    elif cas == "hote-nu":
        known = f"127.0.0.1 {cle_a}\n"
    elif cas == "autre-type":
        sshd = banc.sshd_rsa
        known = f"[127.0.0.1]:{sshd.port} {cle_a}\n"
    elif cas == "changee-known-hosts":
        known = f"{nom} " + " ".join(se.publique(banc.hote_b).split()[:2]) + "\n"
    if known:
        (home / ".ssh" / "known_hosts").write_text(known)
        if cas == "hachee":
            subprocess.run(["ssh-keygen", "-q", "-H", "-f", str(home / ".ssh" / "known_hosts")], check=True,
                           capture_output=True)
            assert "|1|" in (home / ".ssh" / "known_hosts").read_text()
    avant, finies = traces_auth(sshd), fins(sshd)
    r = ouvrir(home, sshd.port, empreintes, mot_de_passe=MOT_DE_PASSE)
    vue = banc.frsa if sshd is banc.sshd_rsa else banc.fa
    if cas in ("acceptee", "en-clair", "hachee"):
        assert r == {"issue": "session", "empreinte": banc.fa}
        return
    if cas in ("inconnue", "hote-nu", "autre-type"):
        assert r == {"issue": "obstacle", "type": "empreinte-a-confirmer", "empreinte": vue}
        assert len(vue) == 50 and vue.startswith("SHA256:")
    else:
        assert r == {"issue": "erreur", "texte": CHANGEE.format("127.0.0.1", vue)}
    # Refused before authentication: the server saw no method, no key and no password, until the connection's end.
    se.attendre(lambda: fins(sshd) > finies, quoi="fin de la connexion")
    assert traces_auth(sshd) == avant


def test_empreinte_confirmee_passe_le_controle(banc, home):
    r = ouvrir(home, banc.sshd.port, mot_de_passe=MOT_DE_PASSE)
    assert r["type"] == "empreinte-a-confirmer"
    assert ouvrir(home, banc.sshd.port, [r["empreinte"]], mot_de_passe=MOT_DE_PASSE)["issue"] == "session"


def test_echecs_de_connexion(banc, home):
    ferme = se.port_libre()
    r = ouvrir(home, ferme, mot_de_passe=MOT_DE_PASSE)
    assert r == {"issue": "erreur", "texte": f"Impossible de joindre {UTILISATEUR}@127.0.0.1:{ferme} en SSH : {REFUS}"}
    essai = Essai(home)
    try:
        r = essai(op="ouvrir", cible=cible(22, "hote-inconnu.invalid"), secrets={})
    finally:
        essai.fermer()
    assert r == {"issue": "erreur",
                 "texte": f"Impossible de joindre {UTILISATEUR}@hote-inconnu.invalid en SSH : {INTROUVABLE}"}


def test_serveur_muet_dans_le_delai(banc, home):
    muet = se.ServeurMuet()
    try:
        debut = time.monotonic()
        r = ouvrir(home, muet.port, mot_de_passe=MOT_DE_PASSE, delai=120)
        duree = time.monotonic() - debut
    finally:
        muet.fermer()
    assert r == {"issue": "erreur", "texte": DELAI.format("127.0.0.1")}
    # The 20 s limit of a connection, not the one-minute limit of a login: a busy machine only adds to the first.
    assert 19 <= duree < 55


def test_serveur_muet_apres_l_echange_de_cles(banc, home):
    # A server that agrees the keys, then says nothing more: with a keepalive every second (20 s in the product),
    # the login is given up after three silent intervals, not at the one-minute limit, and the connection is
    # closed rather than kept.
    poser(home, banc.ed, "id_ed25519")
    proxy = se.CoupeCircuit(banc.sshd.port)
    try:
        fermee = proxy.geler_apres_echange()
        essai = Essai(home)
        try:
            debut = time.monotonic()
            r = essai(op="ouvrir", cible=cible(proxy.port), empreintes=[banc.fa], secrets={}, keepalive_ms=1000)
            duree = time.monotonic() - debut
            # Closed by the engine itself, while its process lives on.
            assert fermee.wait(10)
        finally:
            essai.fermer()
        assert r == {"issue": "erreur", "texte": DELAI.format("127.0.0.1")}
        # Three silent intervals, far below the one-minute limit a busy machine could never reach from them.
        assert 2.5 <= duree < 50
    finally:
        proxy.fermer()


@pytest.mark.parametrize("comportement, raison", [
    ("banniere-enorme", "le serveur ne répond pas comme un serveur SSH (vérifiez le port)."),
    ("ssh1", "le serveur ne répond pas comme un serveur SSH (vérifiez le port)."),
    ("longueur-enorme", "le serveur ne suit pas le protocole SSH."),
    ("echange-vide", "le serveur ne suit pas le protocole SSH."),
    ("deconnexion-piegee", "le serveur a coupé la connexion."),
])
def test_serveur_hostile_avant_l_echange_de_cles(home, comportement, raison):
    # Said in French at once, whatever the server sent: nothing of its text, nothing of the library's English.
    hostile = se.ServeurHostile(comportement)
    try:
        debut = time.monotonic()
        r = ouvrir(home, hostile.port, mot_de_passe=MOT_DE_PASSE, delai=60)
        duree = time.monotonic() - debut
    finally:
        hostile.fermer()
    assert r == {"issue": "erreur", "texte": f"Impossible de joindre {UTILISATEUR}@127.0.0.1:{hostile.port} en SSH : "
                                             f"{raison}"}
    assert duree < 15


def nouvelles(sshd, avant):
    return traces_auth(sshd)[len(avant):]


AUTH = {
    # name: (files in ~/.ssh, keys in the agent, password, passphrases by file name, outcome, log check)
    "agent": ({"id_ed25519": "ed_chiffree"}, ["ed"], MOT_DE_PASSE, {}, "session", "Accepted publickey"),
    "agent-absent": ({}, "absent", MOT_DE_PASSE, {}, "session", "Accepted password"),
    "chiffree-sans-phrase": ({"id_ed25519": "ed_chiffree"}, [], None, {},
                             {"type": "phrase-de-passe", "cle": "id_ed25519", "refusee": False}, None),
    "chiffree-avec-phrase": ({"id_ed25519": "ed_chiffree"}, [], None, {"id_ed25519": PHRASE}, "session",
                             "Accepted publickey"),
    "mauvaise-phrase": ({"id_ed25519": "ed_chiffree"}, [], None, {"id_ed25519": "pas-la-bonne"},
                        {"type": "phrase-de-passe", "cle": "id_ed25519", "refusee": True}, None),
    "deux-chiffrees": ({"id_ed25519": "ed_chiffree", "id_rsa": "rsa_chiffree"}, [], None, {},
                       {"type": "phrase-de-passe", "cle": "id_ed25519", "refusee": False}, None),
    "rien": ({}, [], None, {}, {"type": "mot-de-passe", "refuse": False}, None),
    "mot-de-passe": ({}, [], MOT_DE_PASSE, {}, "session", "Accepted password"),
    "mauvais-mot-de-passe": ({}, [], "faux", {}, {"type": "mot-de-passe", "refuse": True}, "Failed password"),
    "chiffree-et-mot-de-passe-refuse": ({"id_ed25519": "ed_chiffree"}, [], "faux", {},
                                        {"type": "mot-de-passe", "refuse": True}, "Failed password"),
    "rsa-seule": ({"id_rsa": "rsa"}, [], None, {}, "session", "rsa-sha2-512"),
}


@pytest.mark.parametrize("cas", list(AUTH))
def test_authentification(banc, home, tmp_path, cas):
    fichiers, agent_cles, mdp, phrases, attendu, trace = AUTH[cas]
    for nom, source in fichiers.items():
        poser(home, getattr(banc, source), nom)
    agent = None
    if agent_cles == "absent":
        agent = type("Absent", (), {"socket": tmp_path / "aucun.sock", "arreter": lambda self: None})()
    elif agent_cles:
        agent = se.Agent(tmp_path)
        for c in agent_cles:
            agent.ajouter(getattr(banc, c))
    avant, finies = traces_auth(banc.sshd), fins(banc.sshd)
    try:
        r = ouvrir(home, banc.sshd.port, [banc.fa], mdp,
                   {str(home / ".ssh" / n): p for n, p in phrases.items()}, agent and agent.socket)
    finally:
        if agent:
            agent.arreter()
    if attendu == "session":
        assert r["issue"] == "session"
    else:
        attendu = dict(attendu, issue="obstacle")
        if "cle" in attendu:
            attendu["cle"] = str(home / ".ssh" / attendu["cle"])
        assert r == attendu
    # The server's whole account of the connection, to its end.
    se.attendre(lambda: fins(banc.sshd) > finies, quoi="fin de la connexion")
    lignes = "\n".join(nouvelles(banc.sshd, avant))
    if trace:
        assert trace in lignes
    if cas == "agent":
        assert "password" not in lignes
    if mdp is None:
        assert "password" not in lignes


def test_limite_de_tentatives(banc, home, tmp_path):
    agent = se.Agent(tmp_path)
    for c in banc.etrangeres:
        agent.ajouter(c)
    try:
        r = ouvrir(home, banc.sshd_2.port, [banc.fa], MOT_DE_PASSE, agent=agent.socket)
    finally:
        agent.arreter()
    assert r == {"issue": "obstacle", "type": "mot-de-passe", "refuse": True}


def requete(port, chemin, delai=30, corps=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=delai)
    try:
        c.request("GET" if corps is None else "POST", chemin, body=corps)
        r = c.getresponse()
        return r.status, r.read()
    finally:
        c.close()


def lecture_lente(port, chemin, delai=30):
    """The whole answer, read a little at a time through a small receive buffer: the tunnel meets a local side
    that keeps refusing bytes."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.settimeout(delai)
        s.connect(("127.0.0.1", port))
        s.sendall(f"GET {chemin} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
        recu = b""
        while data := s.recv(1024):
            recu += data
    return recu.split(b"\r\n\r\n", 1)[1]


@pytest.fixture
def tunnel(banc, home):
    passerelle = se.PasserelleTunnel()
    proxy = se.CoupeCircuit(banc.sshd.port)
    essai = Essai(home)
    poser(home, banc.ed, "id_ed25519")

    def ouvrir_tunnel(**options):
        return essai(op="tunnel", cible=cible(proxy.port), empreintes=[banc.fa], secrets={},
                     port_api=passerelle.port, **options)

    t = type("Tunnel", (), {"essai": essai, "proxy": proxy, "passerelle": passerelle, "ouvrir": ouvrir_tunnel})
    yield t
    essai.fermer()
    proxy.fermer()
    passerelle.fermer()


def test_tunnel_porte_l_api(banc, tunnel):
    r = tunnel.ouvrir()
    assert r["issue"] == "session"
    port = r["port"]
    statut, corps = requete(port, "/health")
    assert (statut, json.loads(corps)) == (200, {"status": "ok", "version": "0.3.1"})
    statut, corps = requete(port, "/gros")
    assert statut == 200 and corps == se.PasserelleTunnel.GROS
    assert lecture_lente(port, "/gros") == se.PasserelleTunnel.GROS
    # Up as well: 5 MiB posted arrive whole.
    statut, corps = requete(port, "/compte", corps=se.PasserelleTunnel.GROS)
    assert (statut, json.loads(corps)) == (200, {"taille": len(se.PasserelleTunnel.GROS),
                                                 "sha256": hashlib.sha256(se.PasserelleTunnel.GROS).hexdigest()})
    # The stream ends with the server's half-close, passed on through the channel.
    statut, corps = requete(port, "/evenements")
    assert statut == 200 and corps.count(b"data: ") == 5 and b"run.completed" in corps
    assert tunnel.essai(op="erreur_tunnel") == {"texte": None}

    # The network drops: the next two requests, together, re-open one session and are both answered.
    avant = len(banc.sshd.acceptes())
    tunnel.proxy.couper()
    se.attendre(lambda: tunnel.essai(op="session_fermee")["fermee"], quoi="coupure vue par le moteur")
    resultats = []
    fils = [threading.Thread(target=lambda: resultats.append(requete(port, "/health"))) for _ in range(2)]
    for f in fils:
        f.start()
    for f in fils:
        f.join(60)
    assert [s for s, _ in resultats] == [200, 200]
    se.attendre(lambda: len(banc.sshd.acceptes()) > avant, quoi="nouvelle session")
    time.sleep(0.5)
    assert len(banc.sshd.acceptes()) == avant + 1

    # Closed: the local port refuses connections (once the engine's loop has let the listener go, which a busy
    # machine may do a moment after the answer).
    assert tunnel.essai(op="fermer") == {"ok": True}

    # Read from the kernel's table rather than by connecting: each probe would sit in the listener's queue until it
    # was full, and the next one would then time out instead of telling anything.
    def ecoute_encore():
        for ligne in pathlib.Path("/proc/net/tcp").read_text().splitlines()[1:]:
            champs = ligne.split()
            if int(champs[1].split(":")[1], 16) == port and champs[3] == "0A":
                return True
        return False
    try:
        se.attendre(lambda: not ecoute_encore(), 60, "port local fermé")
    except TimeoutError:
        pytest.fail("le port local écoute encore : " +
                    subprocess.run(["ss", "-ltnp"], capture_output=True, text=True).stdout)
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", port), timeout=10).close()


def test_tunnel_keepalive(banc, tunnel):
    # A keepalive every second of silence (20 s in the product), so that three unanswered ones take seconds.
    port = tunnel.ouvrir(keepalive_ms=1000)["port"]
    assert requete(port, "/health")[0] == 200
    avant = len(banc.sshd.acceptes())
    # Idle for longer than three intervals: a keepalive goes every second, and the answered ones keep the session.
    envois = tunnel.proxy.envois
    se.attendre(lambda: tunnel.proxy.envois - envois >= 4, 60, "quatre keepalives")
    assert requete(port, "/health")[0] == 200
    assert len(banc.sshd.acceptes()) == avant

    # The network goes silent without closing anything: the session is given up after three unanswered
    # keepalives, not at the first silent interval, with no request needed to find out...
    debut = time.monotonic()
    abandonnee = tunnel.proxy.geler()
    assert abandonnee.wait(30), "la session muette n’a pas été abandonnée"
    assert time.monotonic() - debut >= 2.5
    # ...and the next request opens a new one.
    assert requete(port, "/health")[0] == 200
    assert len(banc.sshd.acceptes()) == avant + 1


def test_tunnel_serveur_reinstalle(banc, tunnel):
    port = tunnel.ouvrir()["port"]
    assert requete(port, "/health")[0] == 200
    tunnel.proxy.amont = banc.sshd_b.port
    tunnel.proxy.couper()
    se.attendre(lambda: tunnel.essai(op="session_fermee")["fermee"], quoi="coupure vue par le moteur")
    with pytest.raises((ConnectionError, http.client.HTTPException, OSError)):
        requete(port, "/health")
    # The relay may close the local end before its failure is recorded: wait for the text.
    se.attendre(lambda: tunnel.essai(op="erreur_tunnel")["texte"], 60, quoi="l’erreur du tunnel")
    assert tunnel.essai(op="erreur_tunnel") == {"texte": CHANGEE.format("127.0.0.1", banc.fb)}


def test_tunnel_refuse_par_le_serveur(banc, home, tunnel):
    poser(home, banc.restreinte, "id_ed25519")
    port = tunnel.ouvrir()["port"]
    with pytest.raises((ConnectionError, http.client.HTTPException, OSError)):
        requete(port, "/health")
    # The relay may close the local end before its failure is recorded: wait for the text.
    se.attendre(lambda: tunnel.essai(op="erreur_tunnel")["texte"], 60, quoi="l’erreur du tunnel")
    texte = tunnel.essai(op="erreur_tunnel")["texte"]
    assert texte.startswith(TUNNEL_REFUSE) and len(texte) > len(TUNNEL_REFUSE)


def test_tunnel_agent_arrete_demande_une_intervention(banc, home, tmp_path):
    agent = se.Agent(tmp_path)
    agent.ajouter(banc.ed)
    passerelle = se.PasserelleTunnel()
    proxy = se.CoupeCircuit(banc.sshd.port)
    essai = Essai(home, agent.socket)
    try:
        r = essai(op="tunnel", cible=cible(proxy.port), empreintes=[banc.fa], secrets={}, port_api=passerelle.port)
        assert requete(r["port"], "/health")[0] == 200
        agent.arreter()
        proxy.couper()
        se.attendre(lambda: essai(op="session_fermee")["fermee"], quoi="coupure vue par le moteur")
        with pytest.raises((ConnectionError, http.client.HTTPException, OSError)):
            requete(r["port"], "/health")
        se.attendre(lambda: essai(op="erreur_tunnel")["texte"], 60, quoi="l’erreur du tunnel")
        assert essai(op="erreur_tunnel") == {
            "texte": "La reconnexion SSH demande votre intervention : reconnectez le serveur dans les Réglages."}
    finally:
        agent.arreter()
        essai.fermer()
        proxy.fermer()
        passerelle.fermer()


def memoire_max(essai):
    for ligne in pathlib.Path(f"/proc/{essai.p.pid}/status").read_text().splitlines():
        if ligne.startswith("VmHWM:"):
            return int(ligne.split()[1]) * 1024
    return 0


def borne_memoire(essai, repos, quoi=""):
    # Above the driver's peak once its session was open: the sanitizer build starts some 100 MB higher (shadow
    # memory, its allocator), and what a case makes the engine keep is the same in both builds.
    pic = memoire_max(essai)
    assert pic - repos < 64 << 20, f"{quoi} {(pic - repos) >> 20} Mio au-dessus du repos"


def port_ecoute(port):
    return any(int(l.split()[1].split(":")[1], 16) == port and l.split()[3] == "0A"
               for l in pathlib.Path("/proc/net/tcp").read_text().splitlines()[1:])


@pytest.fixture
def hostile_apres_auth(home, tmp_path):
    ouverts = []

    def lancer(comportement):
        serveur = se.ServeurHostileApresAuth(comportement, tmp_path)
        essai = Essai(home)
        ouverts.append((serveur, essai))
        return serveur, essai
    yield lancer
    for serveur, essai in ouverts:
        essai.fermer()
        serveur.fermer()
        # Every connection and thread of the engine ended: the driver exits on its own, and cleanly.
        assert essai.p.returncode == 0


COMMANDE_REFUSEE = "La commande n’a pas pu être lancée sur le serveur : "


@pytest.mark.parametrize("comportement, attendu", [
    ("session-refusee", COMMANDE_REFUSEE + "le serveur l’interdit."),
    ("exec-refuse", COMMANDE_REFUSEE + "le serveur a refusé de lancer la commande."),
    ("ferme", "« qel appairer » a échoué sur le serveur (code 255) : "),
    ("statut-seul", "Le code d’appairage est illisible."),
    ("echappements", "« qel appairer » a échoué sur le serveur (code 3) : ]0;titre[2J[31mrouge\ufffd\ufffd\ufffd("
                     "fin\ufffd1m"),
])
def test_commande_d_appairage_face_a_un_serveur_hostile(hostile_apres_auth, comportement, attendu):
    # Past the login, the pairing command's channel misbehaves: said in French at once, nothing of the server's
    # reason or of its terminal escapes in the message.
    serveur, essai = hostile_apres_auth(comportement)
    r = essai(op="ouvrir", cible=cible(serveur.port), empreintes=[serveur.empreinte],
              secrets={"mot_de_passe": MOT_DE_PASSE}, delai=30)
    assert r["issue"] == "session"
    debut = time.monotonic()
    assert essai(op="appairer", delai=30) == {"erreur": attendu}
    assert time.monotonic() - debut < 10


@pytest.mark.parametrize("comportement, flux", [("sortie-sans-fin", "sortie"), ("ligne-sans-fin", "erreurs")])
def test_sortie_sans_fin_bornee(hostile_apres_auth, comportement, flux):
    serveur, essai = hostile_apres_auth(comportement)
    essai(op="ouvrir", cible=cible(serveur.port), empreintes=[serveur.empreinte],
          secrets={"mot_de_passe": MOT_DE_PASSE}, delai=30)
    repos = memoire_max(essai)
    r = essai(op="executer", commande="qel appairer --json", delai_ms=1500, delai=30)
    # Given up at the command's limit, with its first mebibyte only, the rest read and dropped.
    assert r["expiree"] is True and len(r[flux]) == 1 << 20
    borne_memoire(essai, repos)


def test_tunnel_face_a_un_serveur_hostile(hostile_apres_auth):
    def ouvrir(comportement):
        serveur, essai = hostile_apres_auth(comportement)
        r = essai(op="tunnel", cible=cible(serveur.port), empreintes=[serveur.empreinte],
                  secrets={"mot_de_passe": MOT_DE_PASSE}, port_api=9, delai=30)
        assert r["issue"] == "session"
        return essai, socket.create_connection(("127.0.0.1", r["port"]), timeout=15), r["port"], memoire_max(essai)

    def fin(local, plafond=1 << 30):
        # The local end's close comes as an end of stream, or as a reset when what it sent was not read yet.
        recu = 0
        try:
            while recu < plafond and (b := local.recv(1 << 16)):
                recu += len(b)
        except ConnectionResetError:
            pass
        return recu

    # Refused with a reason made of escapes and an HTTP answer: the local end is closed, the error told in French.
    essai, local, _, _ = ouvrir("tcpip-refuse")
    assert fin(local) == 0
    se.attendre(lambda: essai(op="erreur_tunnel")["texte"], 30, "l’erreur du tunnel")
    assert essai(op="erreur_tunnel") == {"texte": TUNNEL_REFUSE + "le serveur n’a pas pu établir la connexion de "
                                                                  "son côté."}

    # Accepted then closed at once, or cut mid-forward: the local end sees its end.
    for comportement in ("tcpip-ferme", "coupure"):
        essai, local, _, _ = ouvrir(comportement)
        local.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
        assert fin(local) == 0, comportement

    # Garbage without end is carried as it comes, never gathered.
    essai, local, port, repos = ouvrir("tcpip-dechets")
    assert fin(local, 4 << 20) >= 4 << 20
    local.close()
    borne_memoire(essai, repos)

    # A window that never opens, then a flood of the server's own requests: what the local side sends waits in
    # the socket's buffer, not in ours; the tunnel closes and its port is freed.
    for comportement in ("fenetre-nulle", "requetes-globales"):
        essai, local, port, repos = ouvrir(comportement)
        local.settimeout(2)
        with pytest.raises(socket.timeout):
            local.sendall(bytes(64 << 20))
        borne_memoire(essai, repos, comportement)
        local.close()
        assert essai(op="fermer", delai=30) == {"ok": True}
        se.attendre(lambda: not port_ecoute(port), 30, "port local fermé")

"""Stand-ins for the SSH tests: OpenSSH's sshd run as root in the foreground on 127.0.0.1 (and the server of the
pairing tests, whose test user has the pairing stand-in), keys made with ssh-keygen, the SSH engine's test driver
essai-ssh, an ssh-agent, a TCP proxy that can cut every connection and switch to another server, a silent
server, and a small HTTP server playing the gateway behind the tunnel. Every process is stopped by its pid."""
import hashlib
import http.server
import json
import os
import pathlib
import random
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

from sondes import port_libre, sonder, vivant  # noqa: F401 (port_libre: also for the tests)

UTILISATEUR = "qelessai"
MOT_DE_PASSE = "mot-de-passe-essai"
PHRASE = "phrase-essai"

PROGRAMME = pathlib.Path(os.environ.get("QEL_BUILD", "build")) / "essai-ssh"


class Essai:
    """One essai-ssh process: a JSON request per line, its answer per line."""

    def __init__(self, home, agent=None):
        env = {"PATH": os.environ["PATH"], "HOME": str(home)}
        if agent:
            env["SSH_AUTH_SOCK"] = str(agent)
        if os.environ.get("QEL_RAPPORTS_SANITIZERS"):
            # The sanitizer build keeps freed blocks aside (256 MB by default) to catch their later use: a smaller
            # hold, so that the tests' memory bounds still speak of what the engine keeps.
            env["ASAN_OPTIONS"] = "quarantine_size_mb=8:thread_local_quarantine_size_kb=256"
        self.p = subprocess.Popen([str(PROGRAMME)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                  env=env)

    def __call__(self, delai=90, **demande):
        self.p.stdin.write(json.dumps(demande) + "\n")
        self.p.stdin.flush()
        pret, _, _ = select.select([self.p.stdout], [], [], delai)
        assert pret, f"pas de réponse à {demande['op']}"
        return json.loads(self.p.stdout.readline())

    def fermer(self):
        self.p.stdin.close()
        try:
            self.p.wait(60)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def attendre(condition, delai=60.0, quoi="condition"):
    if not sonder(condition, delai):
        raise TimeoutError(quoi)


def ecoute(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        return True
    except OSError:
        return False


def creer_utilisateur():
    if subprocess.run(["id", UTILISATEUR], capture_output=True).returncode != 0:
        # The sanitizer build's tests run beside the normal ones: the other suite may have made it meanwhile (9).
        r = subprocess.run(["useradd", "-m", "-s", "/bin/sh", UTILISATEUR], capture_output=True, text=True)
        assert r.returncode in (0, 9), r.stderr
    subprocess.run(["chpasswd"], input=f"{UTILISATEUR}:{MOT_DE_PASSE}", text=True, check=True)
    home_privee()


def home_privee():
    """In a mount namespace of the test's own (scripts/isoler.sh), the test user's home is a fresh tmpfs: two suites
    run at once on one machine (two checkouts, say) never see each other's pairing files there."""
    import pwd
    home = home_utilisateur()
    if os.path.ismount(home) or os.environ.get("QEL_ESSAI_MONTAGES_PRIVES") != "1":
        return
    ids = pwd.getpwnam(UTILISATEUR)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"mode=0755,uid={ids.pw_uid},gid={ids.pw_gid},size=64m",
                    "qel-essai", str(home)], check=True)


def cle(chemin, type_="ed25519", phrase="", format_=None):
    chemin = pathlib.Path(chemin)
    chemin.parent.mkdir(parents=True, exist_ok=True)
    for f in (chemin, chemin.with_suffix(chemin.suffix + ".pub")):
        f.unlink(missing_ok=True)
    args = ["ssh-keygen", "-q", "-t", type_, "-N", phrase, "-f", str(chemin), "-C", chemin.name]
    if type_ == "rsa":
        args += ["-b", "2048"]
    if format_:
        args += ["-m", format_]
    subprocess.run(args, check=True)
    return chemin


def publique(chemin):
    return pathlib.Path(str(chemin) + ".pub").read_text().strip()


def empreinte(chemin):
    sortie = subprocess.run(["ssh-keygen", "-lf", str(chemin) + ".pub", "-E", "sha256"], capture_output=True,
                            text=True, check=True).stdout
    return sortie.split()[1]


class Sshd:
    def __init__(self, dossier, cles_hote, autorisees, max_auth_tries=6):
        self.dossier = pathlib.Path(dossier)
        self.dossier.mkdir(parents=True, exist_ok=True)
        self.port = port_libre()
        self.journal = self.dossier / "sshd.log"
        # sshd reads authorized_keys and runs the command as the test user: a folder that user can read.
        self.public = pathlib.Path(tempfile.mkdtemp(prefix="qel-sshd-"))
        self.public.chmod(0o755)
        (self.public / "autorisees").mkdir()
        (self.public / "autorisees").chmod(0o755)
        (self.public / "autorisees" / UTILISATEUR).write_text("\n".join(autorisees) + "\n")
        (self.public / "autorisees" / UTILISATEUR).chmod(0o644)
        self.commandes = self.public / "commandes.log"
        self.commandes.touch(0o666)
        self.commandes.chmod(0o666)
        commande = self.public / "journaliser-commande"
        commande.write_text(f'#!/bin/sh\nprintf "%s\\n" "$SSH_ORIGINAL_COMMAND" >> {self.commandes}\n'
                            'exec sh -c "$SSH_ORIGINAL_COMMAND"\n')
        commande.chmod(0o755)
        config = [f"ListenAddress 127.0.0.1", f"Port {self.port}"]
        config += [f"HostKey {c}" for c in cles_hote]
        config += [f"PidFile {self.dossier}/sshd.pid", f"AuthorizedKeysFile {self.public}/autorisees/%u",
                   "StrictModes no", "PubkeyAuthentication yes", "PasswordAuthentication yes",
                   "KbdInteractiveAuthentication no", "UsePAM no", f"AllowUsers {UTILISATEUR}",
                   "AllowTcpForwarding yes", f"MaxAuthTries {max_auth_tries}", f"ForceCommand {commande}",
                   "LogLevel DEBUG2"]
        self.config = self.dossier / "sshd_config"
        self.config.write_text("\n".join(config) + "\n")
        pathlib.Path("/run/sshd").mkdir(exist_ok=True)
        subprocess.run(["/usr/sbin/sshd", "-t", "-f", str(self.config)], check=True)
        self.processus = None
        self.relancer()

    @property
    def adresse(self):
        """What the user types to reach the test user on this server."""
        return f"{UTILISATEUR}@127.0.0.1:{self.port}"

    def relancer(self):
        """Starts the server (again, after `couper`), on the same port and with the same keys."""
        self.processus = subprocess.Popen(["/usr/sbin/sshd", "-D", "-f", str(self.config), "-E", str(self.journal)])
        attendre(lambda: ecoute(self.port), 60, quoi="sshd à l’écoute")

    def _descendants(self):
        enfants = {}
        for d in pathlib.Path("/proc").iterdir():
            if not d.name.isdigit():
                continue
            try:
                ppid = int((d / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            enfants.setdefault(ppid, []).append(int(d.name))
        trouves, a_voir = [], [self.processus.pid]
        while a_voir:
            pid = a_voir.pop()
            trouves += enfants.get(pid, [])
            a_voir += enfants.get(pid, [])
        return trouves

    def couper(self):
        """The server goes down: the listener and every session it serves end (by pid), so that connections drop
        at once instead of living on in the sessions' own processes."""
        sessions = self._descendants()
        self.processus.terminate()
        self.processus.wait(10)
        for pid in sessions:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        attendre(lambda: not any(vivant(pid) for pid in sessions), 60, quoi="fin des sessions de sshd")
        attendre(lambda: not ecoute(self.port), 60, quoi="sshd arrêté")

    def lire_journal(self):
        return self.journal.read_text(errors="replace") if self.journal.exists() else ""

    def acceptes(self):
        return [l for l in self.lire_journal().splitlines() if re.match(r"Accepted (publickey|password) for ", l)]

    def arreter(self):
        if self.processus.poll() is None:
            self.processus.terminate()
            self.processus.wait(10)
        shutil.rmtree(self.public, ignore_errors=True)


def sshd_appairage(dossier):
    """The test user's server of the pairing tests: one ed25519 host key (its fingerprint in `empreinte`) and one
    client key it accepts (`cle_client`, given to the desktop or not)."""
    creer_utilisateur()
    dossier = pathlib.Path(dossier)
    hote = cle(dossier / "hote_a")
    client = cle(dossier / "client" / "id_ed25519")
    s = Sshd(dossier / "sshd", [hote], [publique(client)])
    s.empreinte = empreinte(hote)
    s.cle_client = client
    return s


class Agent:
    def __init__(self, dossier):
        self.socket = pathlib.Path(dossier) / "agent.sock"
        self.socket.unlink(missing_ok=True)
        self.processus = subprocess.Popen(["ssh-agent", "-D", "-a", str(self.socket)], stdout=subprocess.DEVNULL)
        attendre(self.socket.exists, quoi="ssh-agent")

    def ajouter(self, chemin):
        subprocess.run(["ssh-add", "-q", str(chemin)], env={**os.environ, "SSH_AUTH_SOCK": str(self.socket)},
                       check=True, capture_output=True)

    def arreter(self):
        self.processus.terminate()
        self.processus.wait(10)


def fin_echange_de_cles(debut):
    """Where the server's SSH_MSG_NEWKEYS ends in the start of its stream (its identification line, then packets
    in clear until that one), or None while it has not come."""
    i = debut.find(b"\r\n")
    if i < 0:
        return None
    i += 2
    while len(debut) >= i + 6:
        fin = i + 4 + int.from_bytes(debut[i:i + 4], "big")
        if len(debut) < fin:
            return None
        if debut[i + 5] == 21:
            return fin
        i = fin
    return None


class CoupeCircuit:
    """TCP proxy 127.0.0.1:port → 127.0.0.1:amont: `couper` closes every current connection, `geler` silences
    them, `geler_apres_echange` silences the next ones once their keys are agreed, `amont` can change."""

    def __init__(self, amont):
        self.amont = amont
        self.serveur = socket.socket()
        self.serveur.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.serveur.bind(("127.0.0.1", 0))
        self.serveur.listen(64)
        self.port = self.serveur.getsockname()[1]
        self.connexions = []
        self.gelees = {}  # client socket of a silenced connection → set once the client closes it
        self.finies = set()  # client sockets the client has closed
        self.envois = 0  # reads from the clients: one per packet when they send little
        self.apres_echange = None  # set: the next connections are silenced after the key exchange
        self.verrou = threading.Lock()
        threading.Thread(target=self._accepter, daemon=True).start()

    def _accepter(self):
        while True:
            try:
                client, _ = self.serveur.accept()
            except OSError:
                return
            try:
                serveur = socket.create_connection(("127.0.0.1", self.amont))
            except OSError:
                client.close()
                continue
            with self.verrou:
                self.connexions += [client, serveur]
                gel = self.apres_echange
            for a, b, c, g in ((client, serveur, client, None), (serveur, client, client, gel)):
                threading.Thread(target=self._copier, args=(a, b, c, g), daemon=True).start()

    def _copier(self, a, b, client, gel=None):
        vu = b""
        try:
            while data := a.recv(65536):
                if a is client:
                    self.envois += 1
                if gel is not None:
                    vu += data
                    fin = fin_echange_de_cles(vu)
                    if fin is not None:
                        b.sendall(data[:len(data) - (len(vu) - fin)])
                        with self.verrou:
                            self.gelees[client] = gel
                        gel = None
                        continue
                if client not in self.gelees:
                    b.sendall(data)
            b.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        finally:
            if a is client:
                with self.verrou:
                    self.finies.add(client)
                    if client in self.gelees:
                        self.gelees[client].set()

    def geler(self):
        """The open connections stay open but carry nothing more, either way, as through a network that went
        silent; later connections pass. Gives an event set once the client has closed every silenced one."""
        with self.verrou:
            fins = {c: threading.Event() for c in self.connexions[0::2] if c not in self.finies}
            self.gelees.update(fins)
        fini = threading.Event()

        def attendre_fins():
            for f in fins.values():
                f.wait()
            fini.set()

        threading.Thread(target=attendre_fins, daemon=True).start()
        return fini

    def geler_apres_echange(self):
        """The connections made from now on pass until the server has agreed the keys, then carry nothing more,
        either way: a server that stalls before the login. Gives an event set once the client has closed one."""
        with self.verrou:
            self.apres_echange = threading.Event()
            return self.apres_echange

    def couper(self):
        with self.verrou:
            for s in self.connexions:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()
            self.connexions = []

    def fermer(self):
        self.couper()
        self.serveur.close()


class ServeurMuet:
    """Accepts TCP connections and never writes. The hostile servers below serve each connection in `_servir`, on
    a thread of its own; a subclass sets what `_servir` reads before calling this constructor."""

    def __init__(self):
        self.serveur = socket.socket()
        self.serveur.bind(("127.0.0.1", 0))
        self.serveur.listen(8)
        self.port = self.serveur.getsockname()[1]
        self.gardees = []
        threading.Thread(target=self._accepter, daemon=True).start()

    def _accepter(self):
        while True:
            try:
                c = self.serveur.accept()[0]
            except OSError:
                return
            self.gardees.append(c)
            threading.Thread(target=self._servir, args=(c,), daemon=True).start()

    def _servir(self, c):
        pass  # the connection stays open, silent

    def fermer(self):
        self.serveur.close()
        for s in self.gardees:
            s.close()


def _paquet_ssh(charge):
    """A binary packet before any key is agreed: length, padding length, payload, padding to eight bytes."""
    bourrage = 8 - (len(charge) + 5) % 8
    bourrage += 8 if bourrage < 4 else 0
    return struct.pack(">IB", len(charge) + bourrage + 1, bourrage) + charge + bytes(bourrage)


class ServeurHostile(ServeurMuet):
    """Accepts TCP connections and breaks the protocol the way `comportement` names, before any key is agreed:
    "banniere-enorme" (4 MiB without an end of line), "ssh1" (an SSH-1 version line), "longueur-enorme" (a packet
    announcing 4 GiB), "echange-vide" (a key exchange offer of no method at all), "deconnexion-piegee" (a
    disconnection whose reason is 100 kB of terminal escapes and markup)."""

    BANNIERE = b"SSH-2.0-OpenSSH_9.2\r\n"

    def __init__(self, comportement):
        self.comportement = comportement
        super().__init__()

    def _servir(self, c):
        try:
            if self.comportement == "banniere-enorme":
                c.sendall(b"SSH-2.0-" + b"A" * (4 << 20))
                return
            if self.comportement == "ssh1":
                c.sendall(b"SSH-1.5-vieux\r\n")
                return
            c.sendall(self.BANNIERE)
            if self.comportement == "longueur-enorme":
                c.sendall(struct.pack(">I", 0xFFFFFFF0) + bytes(64))
            elif self.comportement == "echange-vide":
                c.sendall(_paquet_ssh(b"\x14" + bytes(16)))
            elif self.comportement == "deconnexion-piegee":
                raison = ("\x1b]0;titre\x07\x1b[2J<b>piège</b>\n" + "x" * 100_000).encode()
                c.sendall(_paquet_ssh(b"\x01" + struct.pack(">I", 2) + struct.pack(">I", len(raison)) + raison
                                      + struct.pack(">I", 0)))
        except OSError:
            pass


class ServeurHostileApresAuth(ServeurMuet):
    """An SSH server (paramiko) that lets anyone in, then misbehaves on the channels the way `comportement` names.
    The pairing command's session: "session-refusee" (the channel refused, its reason full of terminal escapes),
    "exec-refuse" (the command refused), "ferme" (closed at once, no status), "sortie-sans-fin" (megabytes of
    output without end), "ligne-sans-fin" (a line of errors without end), "statut-seul" (status 0, no output),
    "echappements" (errors with terminal escapes and invalid UTF-8, status 3). The tunnel's channel: "tcpip-refuse"
    (refused, the reason full of escapes), "tcpip-ferme" (accepted, closed at once), "tcpip-muet" (accepted, never a
    byte), "tcpip-dechets" (accepted, then garbage without end), "fenetre-nulle" (accepted with a window that never
    opens), "requetes-globales" (a flood of keepalive requests from the server), "coupure" (the connection cut once
    the channel is open)."""

    RAISON = "\x1b]0;titre\x07\x1b[2J<b>piège</b>\r\nHTTP/1.1 200 OK" + "x" * 2000

    def __init__(self, comportement, dossier):
        import paramiko
        self.paramiko = paramiko
        self.comportement = comportement
        chemin = cle(pathlib.Path(dossier) / "hote_hostile")
        self.empreinte = empreinte(chemin)
        self.cle = paramiko.Ed25519Key(filename=str(chemin))
        self.transports = []
        self.arret = threading.Event()
        super().__init__()

    def _servir(self, c):
        pk = self.paramiko
        hostile = self
        comportement = self.comportement

        class Interface(pk.ServerInterface):
            def get_allowed_auths(self, nom):
                return "password,publickey"

            def check_auth_password(self, nom, mot):
                return pk.AUTH_SUCCESSFUL

            def check_auth_publickey(self, nom, cle_):
                return pk.AUTH_SUCCESSFUL

            def check_auth_none(self, nom):
                return pk.AUTH_FAILED

            def check_channel_request(self, genre, chanid):
                if genre == "session" and comportement == "session-refusee":
                    return pk.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED
                return pk.OPEN_SUCCEEDED

            def check_channel_exec_request(self, canal, commande):
                if comportement == "exec-refuse":
                    return False
                threading.Thread(target=hostile._executer, args=(canal,), daemon=True).start()
                return True

            def check_channel_direct_tcpip_request(self, chanid, origine, destination):
                if comportement == "tcpip-refuse":
                    return pk.OPEN_FAILED_CONNECT_FAILED
                return pk.OPEN_SUCCEEDED

        t = pk.Transport(c)
        if comportement == "fenetre-nulle":
            t.default_window_size = 0
        envoyer = t._send_message

        def envoyer_piege(m):
            # paramiko refuses a channel with an empty reason: this server puts its own in.
            o = m.asbytes()
            if o[:1] == bytes([pk.common.MSG_CHANNEL_OPEN_FAILURE]):
                m = pk.Message()
                m.add_byte(o[:1])
                m.add_int(struct.unpack(">I", o[1:5])[0])
                m.add_int(struct.unpack(">I", o[5:9])[0])
                m.add_string(hostile.RAISON)
                m.add_string("fr")
            envoyer(m)
        t._send_message = envoyer_piege
        t.add_server_key(self.cle)
        self.transports.append(t)
        try:
            t.start_server(server=Interface())
        except Exception:
            return
        if comportement in ("session-refusee", "exec-refuse", "ferme", "sortie-sans-fin", "ligne-sans-fin",
                            "statut-seul", "echappements"):
            return
        canal = t.accept(30)
        if canal is None:
            return
        try:
            if comportement == "tcpip-ferme":
                canal.close()
            elif comportement == "tcpip-dechets":
                self._inonder(canal, canal.sendall, os.urandom(1 << 16))
            elif comportement == "requetes-globales":
                while not self.arret.is_set() and t.is_active():
                    t.global_request("keepalive@openssh.com", wait=False)
            elif comportement == "coupure":
                canal.recv(1)
                t.close()
                c.close()
            else:  # tcpip-muet, fenetre-nulle: never a byte, the channel kept open
                self.arret.wait(60)
        except Exception:
            pass

    def _executer(self, canal):
        comportement = self.comportement
        try:
            if comportement == "ferme":
                canal.close()
            elif comportement == "sortie-sans-fin":
                self._inonder(canal, canal.sendall, b"{" * (1 << 16))
            elif comportement == "ligne-sans-fin":
                self._inonder(canal, canal.sendall_stderr, b"e" * (1 << 16))
            elif comportement == "statut-seul":
                canal.send_exit_status(0)
                canal.close()
            elif comportement == "echappements":
                canal.sendall_stderr(b"\x1b]0;titre\x07\x1b[2J\x1b[31mrouge\xff\xfe\xc3(\x00fin\x9b1m" + b"\n")
                canal.send_exit_status(3)
                canal.close()
        except Exception:
            pass

    def _inonder(self, canal, envoyer, bloc):
        """`bloc` again and again, until the client closes the channel or the server is closed."""
        while not self.arret.is_set() and not canal.closed:
            envoyer(bloc)

    def fermer(self):
        self.arret.set()
        for t in self.transports:
            t.close()
        super().fermer()


class PasserelleTunnel:
    """The gateway seen through the tunnel: /health, a slow event stream, a 5 MiB body, and the size and digest of
    any body posted."""

    # No stretch repeats, so that bytes delivered out of order or twice show.
    GROS = random.Random(5).randbytes(5 << 20)

    def __init__(self):
        gros = self.GROS

        class Requete(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path == "/health":
                    corps = json.dumps({"status": "ok", "version": "0.3.1"}).encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(corps)))
                    self.end_headers()
                    self.wfile.write(corps)
                elif self.path == "/gros":
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(gros)))
                    self.end_headers()
                    self.wfile.write(gros)
                elif self.path == "/evenements":
                    self.send_response(200)
                    self.send_header("Content-Type", "text/event-stream")
                    self.send_header("Connection", "close")
                    self.end_headers()
                    for i in range(4):
                        self.wfile.write(f"data: {{\"n\": {i}}}\n\n".encode())
                        self.wfile.flush()
                        time.sleep(0.2)
                    self.wfile.write(b"data: {\"type\": \"run.completed\"}\n\n")
                    self.close_connection = True
                else:
                    self.send_error(404)

            def do_POST(self):
                # The size and digest of the body received, so that a large upload is checked whole.
                corps = self.rfile.read(int(self.headers["Content-Length"]))
                reponse = json.dumps({"taille": len(corps), "sha256": hashlib.sha256(corps).hexdigest()}).encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(reponse)))
                self.end_headers()
                self.wfile.write(reponse)

        self.serveur = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Requete)
        self.port = self.serveur.server_address[1]
        threading.Thread(target=self.serveur.serve_forever, daemon=True).start()

    def fermer(self):
        self.serveur.shutdown()
        self.serveur.server_close()


APPAIREUR = pathlib.Path(__file__).resolve().parent / "qel_appairer.sh"


def home_utilisateur():
    import pwd
    return pathlib.Path(pwd.getpwnam(UTILISATEUR).pw_dir)


def installer_appairage(charge, mode="ok", chemin_profil=True):
    """The pairing stand-in in the test user's ~/.local/bin, its payload and mode. With `chemin_profil` the
    login shell's profile puts ~/.local/bin on PATH (the command is found by name), else only the launcher's
    full path reaches it."""
    import pwd
    home = home_utilisateur()
    ids = pwd.getpwnam(UTILISATEUR)
    binaire = home / ".local" / "bin"
    binaire.mkdir(parents=True, exist_ok=True)
    cible = binaire / "qel"
    if mode == "absent":
        cible.unlink(missing_ok=True)
    else:
        shutil.copy(APPAIREUR, cible)
        cible.chmod(0o755)
    profil = "export QEL_PROFIL_LU=oui\n"
    if chemin_profil:
        profil += 'PATH="$HOME/.local/bin:$PATH"; export PATH\n'
    (home / ".profile").write_text(profil)
    (home / ".qel-appairage.json").write_text(charge if isinstance(charge, str) else json.dumps(charge,
                                                                                             ensure_ascii=False))
    (home / ".qel-appairage-mode").write_text(mode)
    (home / ".qel-appairage.log").unlink(missing_ok=True)
    for f in [home / ".local", binaire, home / ".profile", home / ".qel-appairage.json",
              home / ".qel-appairage-mode"] + ([cible] if cible.exists() else []):
        os.chown(f, ids.pw_uid, ids.pw_gid)


def journal_appairage():
    f = home_utilisateur() / ".qel-appairage.log"
    return f.read_text() if f.exists() else ""

"""The test side of the stand-in gateway (passerelle_factice.py), for the integration and end-to-end suites
(standard library only): its switches and trace under <home>/.qel, the local API's .env, and a gateway started
outside the app as a user would.

    scenarios_passerelle(home, *scenarios, service=None)
    traces_passerelle(home, evenement=None) -> [dict]
    passerelle_vivante(home) -> pid | None
    arreter_passerelles(home)
    ecrire_env_passerelle(home, cle, hote="127.0.0.1", port=None, autres="")
    lancer_passerelle_externe(commande, env, home, delai=20) -> Popen
    PasserelleFactice(home, cle)   the stand-in's API on a free port, its switches and its request log
"""
import json
import base64
import os
import pathlib
import signal
import socket
import subprocess
import sys
import threading

from sondes import port_libre, sonder, vivant

PORT = 8642


def _qel(home):
    return pathlib.Path(home) / ".qel"


def scenarios_passerelle(home, *scenarios, service=None):
    """Switches for the next starts; with neither scenario nor service the file goes and the defaults apply."""
    qel = _qel(home)
    qel.mkdir(parents=True, exist_ok=True)
    fichier = qel / "passerelle-factice.json"
    if scenarios or service:
        contenu = {"scenarios": list(scenarios)}
        if service:
            contenu["service"] = service
        fichier.write_text(json.dumps(contenu), encoding="utf-8")
    else:
        fichier.unlink(missing_ok=True)


def lever_barriere(home, barriere):
    """Lets the stand-in's runs go past that barrier (a step {"barriere": name} waits for its file)."""
    dossier = pathlib.Path(home) / ".qel" / "barrieres"
    dossier.mkdir(parents=True, exist_ok=True)
    (dossier / barriere).touch()


def traces_passerelle(home, evenement=None):
    chemin = _qel(home) / "passerelle-factice.trace"
    if not chemin.exists():
        return []
    lignes = [json.loads(l) for l in chemin.read_text(encoding="utf-8").splitlines() if l.strip()]
    return [l for l in lignes if evenement is None or l.get("evenement") == evenement]


def passerelle_vivante(home):
    """The pid of the first traced gateway still running (a zombie does not count), or None."""
    for e in traces_passerelle(home, "demarrage"):
        if vivant(e["pid"]):
            return e["pid"]
    return None


def arreter_passerelles(home):
    """Ends every stand-in gateway started for this home (each leads its own process group)."""
    for e in traces_passerelle(home, "demarrage"):
        if "pid" in e:
            tuer_groupe(e["pid"])


def ecrire_env_passerelle(home, cle, hote="127.0.0.1", port=None, autres=""):
    """The assistant's .env with the local API switched on; `autres` goes before the API's lines."""
    qel = _qel(home)
    qel.mkdir(parents=True, exist_ok=True)
    texte = autres + f"API_SERVER_ENABLED=true\nAPI_SERVER_HOST={hote}\nAPI_SERVER_KEY={cle}\n"
    if port:
        texte += f"API_SERVER_PORT={port}\n"
    (qel / ".env").write_text(texte, encoding="utf-8")


def port_ouvert(port=PORT):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def lancer_passerelle_externe(commande, env, home, delai=20):
    """`commande gateway run` started by the user rather than the app: leader of its own group, reaped by a
    thread so that its end is seen at once. Returns once its start is traced and the port answers."""
    proc = subprocess.Popen([str(commande), "gateway", "run"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    threading.Thread(target=proc.wait, daemon=True).start()
    if not (sonder(lambda: any(e["pid"] == proc.pid for e in traces_passerelle(home, "demarrage")), delai)
            and sonder(port_ouvert, delai)):
        tuer_groupe(proc.pid)
        raise AssertionError("la passerelle lancée hors de l’application ne répond pas")
    return proc


def tuer_groupe(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except OSError:
        pass


class PasserelleFactice:
    """The stand-in gateway's API on a free port of this computer, for a home whose .env it writes; `regler`
    writes its switches file (runs, faults, imposed replies, sessions), `requetes` reads its request log."""

    FICHIER = pathlib.Path(__file__).resolve().parent / "passerelle_factice.py"

    def __init__(self, home, cle, delai=20):
        self.home = pathlib.Path(home)
        self.qel = _qel(home)
        self.port = port_libre()
        ecrire_env_passerelle(self.home, cle, port=self.port)
        self.regler()
        self.proc = subprocess.Popen([sys.executable, str(self.FICHIER), "run"],
                                     env={**os.environ, "QEL_HOME": str(self.qel)}, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        if not sonder(lambda: port_ouvert(self.port), delai):
            self.arreter()
            raise AssertionError("la passerelle factice ne répond pas")

    def regler(self, **contenu):
        (self.qel / "passerelle-factice.json").write_text(json.dumps(contenu), encoding="utf-8")

    def requetes(self, methode=None, debut=None):
        """The logged requests, oldest first, of that method and whose path starts so."""
        return [t for t in traces_passerelle(self.home, "requete")
                if (methode is None or t["methode"] == methode) and (debut is None or t["chemin"].startswith(debut))]

    @staticmethod
    def corps(requete):
        """The raw bytes of a logged request's body."""
        return base64.b64decode(requete["corps_b64"])

    def arreter(self):
        tuer_groupe(self.proc.pid)
        self.proc.wait()

#!/usr/bin/python3
"""The web engine's own account of a page's work, by kind (style, layout, paint, script…), from its inspector.

A window started with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:<port> in its environment serves its pages' inspector
on that port (a WebSocket per page). `Inspecteur.chronologie()` records the engine's timeline while it is open:
every record (a frame's rendering, a style recalculation, a layout, a paint, a script call…) with its duration,
which the engine measures itself. This machine has no symbols for the engine's libraries, so a sampling profiler cannot
tell its style from its layout or its paint: the timeline can. The inspector's own instrumentation slows the page
down a little: its figures are shares of the work, not the bench's times.

    with Inspecteur(port) as i:
        with i.chronologie():
            … the phase to record (i.evaluer(script) runs a script in the page) …
    i.images  →  each rendered frame's work by kind, in ms of its own (without the records nested in it)
    i.hors    →  the same for the work outside frames (events, timers), summed
"""
import base64
import contextlib
import json
import os
import re
import socket
import struct
import threading
import time
import urllib.request


class _Socket:
    """A WebSocket client, just enough for the inspector: text frames, masked out, unfragmented in."""

    def __init__(self, port, chemin):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=30)
        cle = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall((f"GET {chemin} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                        f"Connection: Upgrade\r\nSec-WebSocket-Key: {cle}\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        entete = b""
        while b"\r\n\r\n" not in entete:
            bloc = self.s.recv(1)
            if not bloc:
                raise RuntimeError("inspecteur : connexion fermée pendant la poignée de main")
            entete += bloc
        statut = entete.split(b"\r\n", 1)[0].decode(errors="replace")
        if " 101 " not in statut:
            raise RuntimeError(f"inspecteur : {statut}")
        self.s.settimeout(None)

    def envoyer(self, texte):
        donnees = texte.encode()
        n = len(donnees)
        tete = bytes([0x81])
        if n < 126:
            tete += bytes([0x80 | n])
        elif n < 1 << 16:
            tete += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            tete += bytes([0x80 | 127]) + struct.pack(">Q", n)
        masque = os.urandom(4)
        self.s.sendall(tete + masque + bytes(b ^ masque[i % 4] for i, b in enumerate(donnees)))

    def _lire(self, n):
        morceaux = []
        while n:
            bloc = self.s.recv(min(n, 1 << 20))
            if not bloc:
                raise EOFError
            morceaux.append(bloc)
            n -= len(bloc)
        return b"".join(morceaux)

    def recevoir(self):
        """The next message's text (fragments joined), or None once the peer closed."""
        parties = []
        while True:
            try:
                b0, b1 = self._lire(2)
                n = b1 & 0x7F
                if n == 126:
                    n = struct.unpack(">H", self._lire(2))[0]
                elif n == 127:
                    n = struct.unpack(">Q", self._lire(8))[0]
                donnees = self._lire(n)
            except (EOFError, OSError):
                return None
            code = b0 & 0x0F
            if code == 8:
                return None
            if code in (0, 1, 2):
                parties.append(donnees)
                if b0 & 0x80:
                    return b"".join(parties).decode(errors="replace")

    def fermer(self):
        try:
            self.s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.s.close()


class Inspecteur:
    """The inspector of the window's page: scripts evaluated in it, and the engine's timeline while `chronologie()`
    is open."""

    def __init__(self, port, delai=30):
        self.port, self.delai = port, delai
        self.images, self.hors = [], {}
        self.cond = threading.Condition()
        self.reponses = {}
        self.etat = {"pret": False, "commence": False, "arrete": False, "ferme": False}
        self.n = 0
        self.cible = None

    def _chemin(self):
        fin = time.monotonic() + self.delai
        while True:
            try:
                page = urllib.request.urlopen(f"http://127.0.0.1:{self.port}/", timeout=5).read().decode()
                m = re.search(r"/socket/\d+/\d+/WebPage", page)
                if m:
                    return m.group(0)
            except OSError:
                pass
            if time.monotonic() > fin:
                raise RuntimeError(f"inspecteur : aucune page sur le port {self.port}")
            time.sleep(0.1)

    def _envoyer(self, methode, params=None):
        with self.cond:
            self.n += 2
            n = self.n
        interne = json.dumps({"id": n, "method": methode, "params": params or {}})
        self.ws.envoyer(json.dumps({"id": n + 1, "method": "Target.sendMessageToTarget",
                                    "params": {"targetId": self.cible, "message": interne}}))
        return n

    def _attendre(self, cle, quoi):
        with self.cond:
            if not self.cond.wait_for(lambda: self.etat[cle] or self.etat["ferme"], self.delai) or not self.etat[cle]:
                raise RuntimeError(f"inspecteur : {quoi}")

    def _compter(self, record):
        # Each rendered frame's own breakdown is kept too; work outside frames (events, timers) is summed apart.
        image = {} if record.get("type") == "RenderingFrame" else self.hors
        if record.get("type") == "RenderingFrame":
            self.images.append(image)
        # Nested records (a frame's style, layout and paint) are walked without recursion: their depth is the page's.
        pile = [record]
        while pile:
            r = pile.pop()
            enfants = r.get("children") or []
            pile.extend(enfants)
            if "endTime" not in r:
                continue
            duree = (r["endTime"] - r["startTime"]) * 1000
            dedans = sum((e["endTime"] - e["startTime"]) * 1000 for e in enfants if "endTime" in e)
            genre = r.get("type", "?")
            image[genre] = image.get(genre, 0.0) + max(duree - dedans, 0.0)

    def _lecture(self):
        while True:
            texte = self.ws.recevoir()
            if texte is None:
                with self.cond:
                    self.etat["ferme"] = True
                    self.cond.notify_all()
                return
            m = json.loads(texte)
            if m.get("method") == "Target.targetCreated" and self.cible is None:
                with self.cond:
                    self.cible = m["params"]["targetInfo"]["targetId"]
                    self.etat["pret"] = True
                    self.cond.notify_all()
            elif m.get("method") == "Target.dispatchMessageFromTarget":
                i = json.loads(m["params"]["message"])
                methode = i.get("method")
                if methode == "Timeline.eventRecorded":
                    self._compter(i["params"]["record"])
                    continue
                with self.cond:
                    if methode == "Timeline.recordingStarted":
                        self.etat["commence"] = True
                    elif methode == "Timeline.recordingStopped":
                        self.etat["arrete"] = True
                    elif "id" in i:
                        self.reponses[i["id"]] = i
                    self.cond.notify_all()

    def __enter__(self):
        self.ws = _Socket(self.port, self._chemin())
        threading.Thread(target=self._lecture, daemon=True).start()
        self._attendre("pret", "aucune cible")
        # The page domain starts the clock the timeline's records are timed by.
        for methode in ("Inspector.enable", "Page.enable", "Runtime.enable", "Timeline.enable"):
            self._envoyer(methode)
        self._envoyer("Timeline.setInstruments", {"instruments": ["Timeline"]})
        return self

    def __exit__(self, *_):
        self.ws.fermer()

    def _appel(self, methode, params, delai):
        n = self._envoyer(methode, params)
        with self.cond:
            if not self.cond.wait_for(lambda: n in self.reponses or self.etat["ferme"], delai or self.delai):
                raise RuntimeError(f"inspecteur : pas de réponse à {methode}")
            if n not in self.reponses:
                raise RuntimeError("inspecteur : fermé")
            r = self.reponses.pop(n)
        if "error" in r or r["result"].get("wasThrown"):
            raise RuntimeError(f"inspecteur : {json.dumps(r)[:500]}")
        return r["result"]["result"]

    def evaluer(self, expression, delai=None):
        """The value of a script in the page; a promise's once it is settled."""
        r = self._appel("Runtime.evaluate", {"expression": expression, "returnByValue": False}, delai)
        if r.get("subtype") == "promise" or r.get("className") == "Promise":
            r = self._appel("Runtime.awaitPromise", {"promiseObjectId": r["objectId"], "returnByValue": True}, delai)
        elif "objectId" in r:
            r = self._appel("Runtime.callFunctionOn", {"objectId": r["objectId"], "returnByValue": True,
                                                       "functionDeclaration": "function () { return this; }"}, delai)
        return r.get("value")

    @contextlib.contextmanager
    def chronologie(self):
        self.images, self.hors = [], {}
        self.etat["commence"] = self.etat["arrete"] = False
        self._envoyer("Timeline.start", {"maxCallStackDepth": 0})
        self._attendre("commence", "la chronologie n’a pas commencé")
        try:
            yield self
        finally:
            self._envoyer("Timeline.stop")
            self._attendre("arrete", "la chronologie ne s’est pas arrêtée")


def ligne(inspecteur, seuil=0.5):
    """The frames that laid out (own layout time ≥ `seuil` ms: those that drew new text), their median total and
    the median of each kind of work in them, in ms; then the work outside frames (events, timers), per such frame."""
    images = [i for i in inspecteur.images if i.get("Layout", 0.0) >= seuil]
    if not images:
        return f"{len(inspecteur.images)} images rendues, aucune avec une mise en page"
    def mediane(v):
        v = sorted(v)
        return v[len(v) // 2]
    medianes = {k: mediane([i.get(k, 0.0) for i in images]) for k in {k for i in images for k in i}}
    parts = [f"{k} {v:.2f}" for k, v in sorted(medianes.items(), key=lambda kv: -kv[1]) if v >= 0.05]
    hors = sorted(((v, k) for k, v in inspecteur.hors.items() if v / len(images) >= 0.05), reverse=True)
    autres = [i for i in inspecteur.images if i.get("Layout", 0.0) < seuil]
    sans = (f" ; les {len(autres)} autres, médiane du total {mediane([sum(i.values()) for i in autres]):.2f} ms, "
            f"dont style {mediane([i.get('RecalculateStyles', 0.0) for i in autres]):.2f}" if autres else "")
    return (f"{len(images)} images avec mise en page sur {len(inspecteur.images)} rendues ; dans ces images, "
            f"médiane du total {mediane([sum(i.values()) for i in images]):.2f} ms : " + ", ".join(parts)
            + " ; hors des images, par image avec mise en page : "
            + (", ".join(f"{k} {v / len(images):.2f}" for v, k in hors) or "rien") + " ms" + sans)

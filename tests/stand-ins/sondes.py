"""Waiting and looking at processes, for the integration and end-to-end suites (standard library only).

    sonder(condition, delai=60.0, pas=0.05) -> the condition's last value
    port_libre(hote, famille) -> a loopback port for a server started next, below the ephemeral range
    terminer(proc, delai=10.0): SIGTERM to a Popen, then SIGKILL if it is still there after `delai`
    vivant(pid), groupe_vivant(pgid) -> bool
    masques_signaux(pid) -> {"SigBlk": int, "SigIgn": int, "SigCgt": int}
    Ouvertures(chemin): counts the openings of a file, to wait for a program that reads it again and again
"""
import ctypes
import os
import pathlib
import random
import socket
import struct
import subprocess
import time


def _plage_ephemere():
    """The kernel's range of ports for the local end of outgoing connections."""
    try:
        bas, haut = map(int, pathlib.Path("/proc/sys/net/ipv4/ip_local_port_range").read_text().split())
        return bas, haut
    except (OSError, ValueError):
        return 32768, 60999


_PORTS_DONNES = set()


def port_libre(hote="127.0.0.1", famille=socket.AF_INET):
    """A port on which nothing listens now, for a server that another program binds a moment later (the gateway, sshd,
    the engine's inspector, WebDriver). It is taken below the kernel's ephemeral range: a port from that range can
    meanwhile become the local end of any outgoing connection of the test (a probe, a WebDriver request), and on a
    loaded machine the server then failed with "Address already in use". No port is handed out twice by a process."""
    bas, _ = _plage_ephemere()
    plancher = 10_000 if bas > 11_000 else 1_024
    for _ in range(500):
        port = random.randrange(plancher, bas) if bas > plancher else 0
        if port in _PORTS_DONNES:
            continue
        with socket.socket(famille, socket.SOCK_STREAM) as s:
            try:
                s.bind((hote, port))
            except OSError:
                continue
            port = s.getsockname()[1]
        _PORTS_DONNES.add(port)
        return port
    raise OSError(f"aucun port libre sur {hote} sous la plage éphémère ({plancher}–{bas})")


def sonder(condition, delai=60.0, pas=0.05):
    """Calls `condition` until it returns a true value or `delai` seconds have passed; returns its last value,
    so a caller decides whether a timeout is an error. The default deadline is generous: it only bounds a failure,
    and a busy machine can take many seconds to end or start a process."""
    fin = time.monotonic() + delai
    while True:
        valeur = condition()
        if valeur or time.monotonic() > fin:
            return valeur
        time.sleep(pas)


def terminer(proc, delai=10.0):
    """Ends a process we started (a subprocess.Popen), if it still runs: SIGTERM, then SIGKILL."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(delai)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def _etat_et_groupe(stat):
    # The command name may hold spaces and parentheses: the fields start after the last ")".
    champs = stat.rsplit(")", 1)[1].split()
    return champs[0], int(champs[2])


def vivant(pid):
    """Whether the process still runs: a zombie, which may wait long for a slow init to reap it, has ended."""
    try:
        etat, _ = _etat_et_groupe(pathlib.Path(f"/proc/{pid}/stat").read_text())
    except OSError:
        return False
    return etat not in ("Z", "X")


def groupe_vivant(pgid):
    """Whether any process of the group still runs (zombies aside)."""
    for d in pathlib.Path("/proc").iterdir():
        if not d.name.isdigit():
            continue
        try:
            etat, groupe = _etat_et_groupe((d / "stat").read_text())
        except OSError:
            continue
        if groupe == pgid and etat not in ("Z", "X"):
            return True
    return False


def masques_signaux(pid):
    """SigBlk, SigIgn and SigCgt of a process, as integers."""
    masques = {}
    for ligne in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        nom, _, valeur = ligne.partition(":")
        if nom in ("SigBlk", "SigIgn", "SigCgt"):
            masques[nom] = int(valeur.strip(), 16)
    return masques


class Ouvertures:
    """The openings of one file, seen through inotify: a program that reads it at each pass of a loop shows its
    passes, so a test waits for them instead of guessing how long they take."""

    IN_OPEN = 0x20

    def __init__(self, chemin):
        libc = ctypes.CDLL(None, use_errno=True)
        self._fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self._fd, os.fsencode(str(chemin)), self.IN_OPEN) < 0:
            erreur = ctypes.get_errno()
            os.close(self._fd)
            raise OSError(erreur, f"inotify_add_watch {chemin}")
        self._nombre = 0

    def nombre(self):
        """Openings seen so far."""
        while True:
            try:
                lus = os.read(self._fd, 65536)
            except BlockingIOError:
                return self._nombre
            pos = 0
            while pos < len(lus):
                _, masque, _, longueur = struct.unpack_from("iIII", lus, pos)
                pos += 16 + longueur
                self._nombre += bool(masque & self.IN_OPEN)

    def attendre(self, n, delai=60.0):
        """Whether `n` more openings came within `delai` seconds."""
        depart = self.nombre()
        return sonder(lambda: self.nombre() >= depart + n, delai)

    def fermer(self):
        os.close(self._fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.fermer()

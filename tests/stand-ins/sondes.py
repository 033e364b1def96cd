"""Waiting and looking at processes, for the integration and end-to-end suites (standard library only).

    sonder(condition, delai=10.0, pas=0.05) -> the condition's last value
    vivant(pid), groupe_vivant(pgid) -> bool
    masques_signaux(pid) -> {"SigBlk": int, "SigIgn": int, "SigCgt": int}
"""
import pathlib
import time


def sonder(condition, delai=10.0, pas=0.05):
    """Calls `condition` until it returns a true value or `delai` seconds have passed; returns its last value,
    so a caller decides whether a timeout is an error."""
    fin = time.monotonic() + delai
    while True:
        valeur = condition()
        if valeur or time.monotonic() > fin:
            return valeur
        time.sleep(pas)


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

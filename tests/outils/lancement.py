"""SIGTERM a few milliseconds after a program is started, for the tests of the launcher that holds the ending
signals from its first instruction.

Between the kernel's exec and the launcher's first instructions no code of ours can hold anything: a signal sent
then is taken by default. Popen returns while the child is still inside execve (its close-on-exec pipe is closed
there), and the parent it wakes then often takes the processor from it: on a loaded machine the launcher's first
instruction can wait milliseconds for a processor, with the kernel's part of the exec not yet finished. Only the
starting parent could close that gap (the signals blocked in the mask it starts the child with). The signal then
waits until the launcher is seen holding them (its first act). A program whose own loader runs first (not a static
launcher) is never waited for, and a signal then kills it.
"""
import functools
import os
import pathlib
import re
import signal
import sys
import time

_STAND_INS = str(pathlib.Path(__file__).resolve().parents[1] / "stand-ins")
if _STAND_INS not in sys.path:
    sys.path.insert(0, _STAND_INS)
from sondes import sonder  # noqa: E402

RETENUS = sum(1 << (s - 1) for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP))


@functools.cache
def statique(programme):
    """Whether `programme` names no loader: the loader's name comes in the first page, right after the headers."""
    with open(programme, "rb") as f:
        return b"ld-linux" not in f.read(4096)


def _retenus(pid):
    try:
        etat = pathlib.Path(f"/proc/{pid}/status").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return True  # ended: its status says how
    return int(re.search(r"^SigBlk:\s*([0-9a-f]+)$", etat, re.M).group(1), 16) & RETENUS == RETENUS


def _encore(pid, programme):
    try:
        return os.readlink(f"/proc/{pid}/exe") == str(programme)
    except (FileNotFoundError, ProcessLookupError):
        return False


def signaler_apres(proc, programme, attente_ms):
    """SIGTERM to `proc`, started from `programme`, `attente_ms` after now (just after it was started)."""
    fin = time.monotonic() + attente_ms / 1000
    lanceur = statique(programme)
    while time.monotonic() < fin:
        pass
    if lanceur:
        # Holding them is its first act: a fine step keeps the signal close to that moment.
        sonder(lambda: not _encore(proc.pid, programme) or _retenus(proc.pid), pas=0.0001)
    proc.send_signal(signal.SIGTERM)

"""The benches that start the stand-in gateway run, as the tests do, in a network namespace of their own (loopback
only, scripts/isoler.sh): it never meets another program."""
import os
import pathlib
import sys

RACINE = pathlib.Path(__file__).resolve().parents[1]


def dans_son_reseau(script, deja):
    """Runs `script` again under scripts/isoler.sh with its arguments and --isole, unless `deja` (it already is)."""
    if deja:
        return
    isoler = RACINE / "scripts" / "isoler.sh"
    os.execv(str(isoler), [str(isoler), sys.executable, str(pathlib.Path(script).resolve()), *sys.argv[1:], "--isole"])

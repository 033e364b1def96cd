"""The benches that start the stand-in gateway run, as the tests do, in a network namespace of their own (loopback
only, scripts/isoler.sh): it never meets another program. The start the window's benches share."""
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


def banc_fenetre(script, args):
    """The start of a bench of the window: in its own network (`args.isole` once there), the build `args.build` for
    the harness (QEL_BUILD, the artefacts under it), the tests' tools importable. Returns the bare window, the
    floor's program, which must have been built."""
    dans_son_reseau(script, args.isole)
    build = pathlib.Path(args.build).resolve()
    os.environ["QEL_BUILD"] = str(build)
    os.environ.setdefault("QEL_ARTEFACTS", str(build / "artefacts" / "bench"))
    sys.path.insert(0, str(RACINE / "tests/outils"))
    nue = build / "tests" / "outils" / "fenetre-nue"
    if not nue.exists():
        sys.exit(f"{nue} est introuvable : construisez d’abord le projet")
    return nue

"""The Debian package of the tests (standard library only): where it is, what it says, what it holds, and whether
its desktop entry agrees with the installed files and the window.

- `paquet()`: the .deb (and its -dbgsym .ddeb) of this version, from the folder $QEL_PAQUET_ESSAI that ctest's
  setup test `paquet.construire` fills with CPack; run outside ctest, CPack makes it in a temporary folder.
- `champs(deb)`, `fichiers(deb)`: the control fields, the files and links (paths from "/", folders left out).
- `extraire(deb, dossier)`: the package's tree, as dpkg would lay it, under `dossier`.
- `desaccords(racine, wm_class=None)`: what the desktop entry under `racine` names that is not so: its Exec and
  TryExec not an installed program, its Icon not an installed icon, its StartupWMClass not both halves of the
  window's WM_CLASS (a pair of texts, when given).
"""
import atexit
import configparser
import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import tempfile

SOURCES = pathlib.Path(os.environ.get("QEL_SOURCES", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("QEL_BUILD", SOURCES / "build"))
APPLICATION = json.loads((SOURCES / "shell-config/application.json").read_text())
NOM = APPLICATION["nomProduit"]
VERSION = APPLICATION["version"]
ID = APPLICATION["identifiant"]
ENTREE = f"usr/share/applications/{ID}.desktop"
# Where a desktop looks for an Exec without a path: PATH's folders of a package.
DOSSIERS_PROGRAMMES = ("usr/bin", "bin")


class Paquet:
    def __init__(self, dossier):
        self.deb = dossier / f"{NOM}_{VERSION}_amd64.deb"
        self.ddeb = dossier / f"{NOM}-dbgsym_{VERSION}_amd64.ddeb"


def paquet():
    dossier = os.environ.get("QEL_PAQUET_ESSAI")
    if dossier:
        p = Paquet(pathlib.Path(dossier))
        if not p.deb.exists():
            raise AssertionError(f"{p.deb} manque : le test de construction du paquet (paquet.construire) a échoué")
        return p
    temporaire = tempfile.mkdtemp(prefix="qel-paquet-")
    atexit.register(shutil.rmtree, temporaire, True)
    r = subprocess.run(["cpack", "--config", str(BUILD / "CPackConfig.cmake"), "-B", temporaire,
                        "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"],
                       capture_output=True, text=True, timeout=900)
    assert r.returncode == 0, f"cpack : {r.stdout[-3000:]}{r.stderr[-3000:]}"
    return Paquet(pathlib.Path(temporaire))


def executer(*args, **kwargs):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=600, **kwargs)


def champs(deb):
    texte = executer("dpkg-deb", "--field", deb).stdout
    # Continuation lines (the long description) belong to the field before them.
    resultat, cle = {}, None
    for ligne in texte.splitlines():
        if ligne.startswith(" ") and cle:
            resultat[cle] += "\n" + ligne
        elif ":" in ligne:
            cle, valeur = ligne.split(":", 1)
            resultat[cle] = valeur.strip()
    return resultat


def fichiers(deb):
    lignes = executer("dpkg-deb", "--contents", deb).stdout.splitlines()
    return {"/" + l.split(None, 5)[5].split(" -> ")[0].removeprefix("./") for l in lignes if l[0] in "-l"}


def extraire(deb, dossier):
    r = executer("dpkg-deb", "--extract", deb, dossier)
    assert r.returncode == 0, r.stderr
    return pathlib.Path(dossier)


def lire_entree(chemin):
    analyse = configparser.ConfigParser(interpolation=None, strict=True)
    analyse.optionxform = str
    analyse.read(chemin, encoding="utf-8")
    return dict(analyse["Desktop Entry"])


def _programme(racine, nom):
    if not nom:
        return None
    candidats = [racine / nom.lstrip("/")] if nom.startswith("/") else [racine / d / nom for d in DOSSIERS_PROGRAMMES]
    return next((c for c in candidats if c.is_file() and os.access(c, os.X_OK)), None)


def commande(racine=pathlib.Path("/")):
    """The entry's Exec as an argument list, its program resolved under `racine`, field codes left out."""
    e = lire_entree(racine / ENTREE)
    argv = [a for a in shlex.split(e.get("Exec", "")) if not re.fullmatch(r"%[fFuUdDnNickvm]", a)]
    return [_programme(racine, argv[0]) if argv else None, *argv[1:]]


def desaccords(racine, wm_class=None):
    racine = pathlib.Path(racine)
    e = lire_entree(racine / ENTREE)
    fautes = []
    for cle in ("Exec", "TryExec"):
        argv = shlex.split(e.get(cle, ""))
        if cle in e and not _programme(racine, argv[0] if argv else ""):
            fautes.append(f"{cle} : « {e[cle]} » n’est pas un programme installé")
    if not list((racine / "usr/share/icons/hicolor").glob(f"*/apps/{e.get('Icon', '')}.png")):
        fautes.append(f"Icon : « {e.get('Icon')} » n’est pas une icône installée")
    if wm_class is not None and any(partie != e.get("StartupWMClass") for partie in wm_class):
        fautes.append(f"StartupWMClass : « {e.get('StartupWMClass')} », la fenêtre a WM_CLASS {wm_class}")
    return fautes

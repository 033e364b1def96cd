"""Puts the stand-in tool where an installation of the assistant puts the real one (standard library only).

    installer_outil(home, …) -> Installation

The tree, as the installer leaves it and as the app looks for it:

    <prefixe>/versions/<version>/venv/bin/qel      the stand-in tool (runs qel_outil.py), mode 755
    <prefixe>/versions/<version>/venv/bin/python   symbolic link to /usr/bin/python3
    <prefixe>/current -> versions/<version>        relative target (absolute with cible_absolue=True)
    <home>/.local/bin/qel                          launcher with its "# qel-prefixe: <prefixe>" line
    <home>/.config/systemd/user/qel-gateway.service   with service=True

`manque` leaves one piece out, for the incomplete variants:
    "dossier"         `current` dangles (the version folder is gone)
    "venv"            no venv/bin/qel
    "python"          no venv/bin/python
    "python-pendant"  venv/bin/python is a dangling link
    "current"         no `current` link (the launcher alone remains)

From a shell (for the substitute installer):
    /usr/bin/python3 installation.py --home H [--prefixe P] [--version V] [--service] [--sans-lanceur]
"""
import argparse
import dataclasses
import os
import pathlib
import shutil
import sys

ICI = pathlib.Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"
VERSION_DEFAUT = "0.4.2"


@dataclasses.dataclass
class Installation:
    home: pathlib.Path
    prefixe: pathlib.Path
    version: str
    dossier_version: pathlib.Path
    commande: pathlib.Path   # venv/bin/qel of the version, the command the app must find
    lanceur: pathlib.Path
    service: pathlib.Path


def script_outil():
    # The stand-in's modules stay where they are: the installed command only points at them.
    return (f"#!{PYTHON}\n"
            "import sys\n"
            f"sys.path.insert(0, {str(ICI)!r})\n"
            "import qel_outil\n"
            "sys.exit(qel_outil.principal(sys.argv[1:]))\n")


def script_lanceur(prefixe):
    return ("#!/bin/sh\n"
            f"# qel-prefixe: {prefixe}\n"
            f"exec \"{prefixe}/current/venv/bin/qel\" \"$@\"\n")


def ecrire_executable(chemin, texte):
    chemin.parent.mkdir(parents=True, exist_ok=True)
    tmp = chemin.with_name(chemin.name + ".installation")
    tmp.write_text(texte, encoding="utf-8")
    os.chmod(tmp, 0o755)
    os.replace(tmp, chemin)


def lien(chemin, cible):
    """Replaces `chemin` by a symbolic link to `cible` in one step, as `ln -sfn` then `mv -T` do."""
    tmp = chemin.with_name(chemin.name + ".installation")
    if tmp.is_symlink() or tmp.exists():
        tmp.unlink()
    os.symlink(cible, tmp)
    os.replace(tmp, chemin)


def installer_outil(home, prefixe=None, version=VERSION_DEFAUT, *, lanceur=True, service=False, manque=None,
                    cible_absolue=False):
    """Installs the stand-in tool under `prefixe` (default home/.local/share/qel) and returns its paths."""
    home = pathlib.Path(home)
    prefixe = pathlib.Path(prefixe) if prefixe else home / ".local/share/qel"
    dossier = prefixe / "versions" / version
    bin_ = dossier / "venv" / "bin"
    bin_.mkdir(parents=True, exist_ok=True)
    if manque != "venv":
        ecrire_executable(bin_ / "qel", script_outil())
    elif (bin_ / "qel").exists():
        (bin_ / "qel").unlink()
    python = bin_ / "python"
    if python.is_symlink() or python.exists():
        python.unlink()
    if manque == "python-pendant":
        os.symlink(bin_ / "python-disparu", python)
    elif manque != "python":
        os.symlink(PYTHON, python)

    courant = prefixe / "current"
    if manque == "current":
        if courant.is_symlink() or courant.exists():
            courant.unlink()
    else:
        lien(courant, str(dossier) if cible_absolue else f"versions/{version}")
    if manque == "dossier":
        shutil.rmtree(dossier)

    chemin_lanceur = home / ".local/bin/qel"
    if lanceur:
        ecrire_executable(chemin_lanceur, script_lanceur(prefixe))
    chemin_service = home / ".config/systemd/user/qel-gateway.service"
    if service:
        chemin_service.parent.mkdir(parents=True, exist_ok=True)
        chemin_service.write_text("[Unit]\nDescription=Passerelle Qel (substitut)\n\n[Service]\n"
                                  f"ExecStart={chemin_lanceur} gateway run\n", encoding="utf-8")
    return Installation(home=home, prefixe=prefixe, version=version, dossier_version=dossier,
                        commande=bin_ / "qel", lanceur=chemin_lanceur, service=chemin_service)


def principal(argv):
    p = argparse.ArgumentParser(description="Installe l’outil qel de substitution.")
    p.add_argument("--home", required=True)
    p.add_argument("--prefixe")
    p.add_argument("--version", default=VERSION_DEFAUT)
    p.add_argument("--service", action="store_true")
    p.add_argument("--sans-lanceur", action="store_true")
    p.add_argument("--manque", choices=["dossier", "venv", "python", "python-pendant", "current"])
    a = p.parse_args(argv)
    inst = installer_outil(a.home, a.prefixe, a.version, lanceur=not a.sans_lanceur, service=a.service,
                           manque=a.manque)
    print(inst.commande)
    return 0


if __name__ == "__main__":
    sys.exit(principal(sys.argv[1:]))

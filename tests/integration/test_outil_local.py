"""The assistant's tool as the app finds and runs it: the stand-in installed where an installation puts it,
driven through commands of the headless driver."""
import json
import os
import pathlib
import stat

from installation import installer_outil
from pilote import Pilote, environnement_isole


def lire_trace(home):
    chemin = pathlib.Path(home) / ".qel" / "outil-factice.trace"
    if not chemin.exists():
        return []
    return [json.loads(l) for l in chemin.read_text(encoding="utf-8").splitlines()]


def test_installe_et_reglage_par_l_outil(tmp_path):
    home = tmp_path / "home"
    inst = installer_outil(home, version="0.4.2")
    # A short PATH: the login shell is asked once for the children's PATH.
    appels_shell = tmp_path / "appels-shell"
    shell = tmp_path / "shell-connexion"
    shell.write_text(f"#!/bin/sh\necho \"$@\" >> '{appels_shell}'\nprintf '/depuis/le/shell:/usr/bin'\n")
    shell.chmod(0o755)
    env = environnement_isole(home, PATH="/usr/bin:/bin", SHELL=str(shell))
    with Pilote(home, env) as p:
        etat = p.appeler("etat_qel")
        assert etat["installe"] is True
        assert etat["installationIncomplete"] is None
        assert etat["versionQel"] == "0.4.2"
        assert etat["lanceur"] == str(inst.commande)

        assert p.appeler("ecrire_mode_accords", {"mode": "off"}) is None
        assert p.appeler("ecrire_mode_accords", {"mode": "smart"}) is None
        assert p.appeler("ecrire_mode_accords", {"mode": "off"}) is None
        # "off" written bare in the YAML reads back as the mode, not as a boolean.
        assert (home / ".qel" / "config.yaml").read_text() == "approvals:\n  mode: off\n"
        assert p.appeler("etat_qel")["modeAccords"] == "off"

    trace = lire_trace(home)
    assert [t["argv"][:3] for t in trace] == [["config", "set", "approvals.mode"]] * 3
    attendu_path = ":".join(["/depuis/le/shell", "/usr/bin", str(home / ".local/bin"), "/opt/homebrew/bin",
                             "/opt/homebrew/sbin", "/usr/local/bin", "/bin", "/usr/sbin", "/sbin"])
    for t in trace:
        assert t["env"] == {"QEL_HOME": str(home / ".qel"), "PATH": attendu_path, "NO_COLOR": "1", "TERM": "dumb",
                            "PYTHONIOENCODING": "utf-8", "PYTHONUTF8": "1", "QEL_DESKTOP": "1",
                            "QEL_NO_UPDATE_CHECK": "1"}
        assert t["entree"] == "/dev/null"
        assert t["SigBlk"] == "0000000000000000"
    # Asked once per process, with a fixed script.
    assert appels_shell.read_text() == '-l -c printf %s "$PATH"\n'


def test_installation_incomplete_ou_absente(tmp_path):
    home = tmp_path / "home"
    installer_outil(home, version="0.4.2", manque="python")
    with Pilote(home, environnement_isole(home)) as p:
        assert p.appeler("etat_qel")["installationIncomplete"] == "le Python de Qel 0.4.2 est introuvable"
        assert p.erreur("ecrire_mode_accords", {"mode": "smart"}) == (
            "Qel est installé sur cet ordinateur, mais incomplet : le Python de Qel 0.4.2 est introuvable. "
            "Réparez l’installation (relancez Qel Doveroz, il le propose).")
    assert lire_trace(home) == []

    vide = tmp_path / "vide"
    vide.mkdir()
    with Pilote(vide, environnement_isole(vide, PATH="/usr/bin:/bin")) as p:
        etat = p.appeler("etat_qel")
        assert etat["installe"] is False and etat["installationIncomplete"] is None
        assert p.erreur("ecrire_mode_accords", {"mode": "smart"}) == "Qel n’est pas installé."


def test_cle_jamais_montree(tmp_path):
    """A provider key given to the tool stays in .env (0600), out of the trace, the answers and the journal."""
    home = tmp_path / "home"
    installer_outil(home)
    cle = "sk-ant-api03-cle-de-test-0123456789"
    (home / ".qel").mkdir(parents=True)
    (home / ".qel" / "outil-factice.json").write_text(json.dumps({"scenarios": ["refus-echo:ANTHROPIC_API_KEY"]}))
    with Pilote(home, environnement_isole(home)) as p:
        texte = p.erreur("enregistrer_modele", {"config": {"fournisseur": "anthropic", "modele": "claude-sonnet-4-5",
                                                            "cle": cle}})
        assert cle not in texte
        (home / ".qel" / "outil-factice.json").unlink()
        assert p.appeler("enregistrer_modele", {"config": {"fournisseur": "anthropic", "modele": "claude-sonnet-4-5",
                                                            "cle": cle}}) is None
        assert p.appeler("etat_qel")["modele"]["cleRenseignee"] is True
    env_fichier = home / ".qel" / ".env"
    assert f"ANTHROPIC_API_KEY={cle}" in env_fichier.read_text().splitlines()
    assert stat.S_IMODE(env_fichier.stat().st_mode) == 0o600
    for f in home.rglob("*"):
        if f.is_file() and f != env_fichier:
            assert cle.encode() not in f.read_bytes(), f

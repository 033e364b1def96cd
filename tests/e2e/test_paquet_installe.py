"""The Debian package on the machine: installed over an older version of itself, started the way its desktop
entry says, looked at, then removed. Installing in /usr needs root (CI runs as root): without it, or when the
machine already has qel-desktop installed by hand, the test says why and touches nothing. Otherwise it leaves
the machine as it found it, the package purged even when the test fails."""
import gzip
import hashlib
import os
import pathlib
import re
import sys

import pytest

from harness import Application, Bureau, Pilote, appeler, attendre, attendre_page
from parcours_outils import capture, fermer_application, profil_isole, texte_de

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "outils"))
from paquet_debian import (APPLICATION, ENTREE, ID, NOM, VERSION, commande, desaccords, executer,  # noqa: E402
                           fichiers, lire_entree, paquet)

# Lower than VERSION in Debian's order, whatever VERSION is.
VERSION_ANCIENNE = VERSION + "~ancienne"
FICHIER_ANCIEN = f"/usr/share/doc/{NOM}/seulement-dans-l-ancienne"
TITRE = APPLICATION["fenetres"][0]["titre"]
# The onboarding's welcome, the first screen of a new profile.
PREMIER_ECRAN = "Bonjour, je suis Qel."


# Written while the test has the package installed: a run ended without its clean-up (killed at ctest's time
# limit) is told from an installation made by hand, and undone by the next run.
MARQUE = pathlib.Path("/var/tmp/qel-desktop-essai-paquet.pid")


def reprendre_une_installation_interrompue():
    try:
        pid = int(MARQUE.read_text())
    except (OSError, ValueError):
        return
    try:
        vivant = "test_paquet_installe" in pathlib.Path(f"/proc/{pid}/cmdline").read_text(errors="replace")
    except OSError:
        vivant = False
    if vivant:
        pytest.fail(f"un autre essai du paquet tourne encore (processus {pid})")
    print(f"{NOM} laissé installé par un essai interrompu (processus {pid}) : retiré")
    executer("dpkg", "--purge", NOM)
    MARQUE.unlink()


def etat_installe():
    """dpkg's status of the package ("installed", "config-files", "half-installed"…), or None when unknown."""
    r = executer("dpkg-query", "--show", "--showformat=${db:Status-Status} ${Version}", NOM)
    etat = r.stdout.split()
    return None if r.returncode != 0 or not etat or etat[0] == "not-installed" else r.stdout.strip()


def dpkg(*args):
    r = executer("dpkg", *args, env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
    assert r.returncode == 0, f"dpkg {' '.join(map(str, args))} : {r.stdout[-3000:]}{r.stderr[-3000:]}"


def version_ancienne(deb, dossier):
    """The same package as an older version, with one file the new one no longer has."""
    arbre = dossier / "arbre"
    assert executer("dpkg-deb", "--raw-extract", deb, arbre).returncode == 0
    controle = arbre / "DEBIAN/control"
    controle.write_text(controle.read_text().replace(f"Version: {VERSION}\n", f"Version: {VERSION_ANCIENNE}\n"))
    (arbre / FICHIER_ANCIEN.lstrip("/")).write_text("ancienne version\n")
    (arbre / "DEBIAN/md5sums").unlink()
    ancien = dossier / f"{NOM}_{VERSION_ANCIENNE}_amd64.deb"
    r = executer("dpkg-deb", "--root-owner-group", "-Zgzip", "-z1", "--build", arbre, ancien)
    assert r.returncode == 0, r.stderr
    return ancien


def empreintes(dossier):
    return {str(f.relative_to(dossier)): hashlib.sha256(f.read_bytes()).hexdigest()
            for f in sorted(dossier.rglob("*")) if f.is_file()}


def non_nommes(profil):
    """The files the application wrote in its profile that lie in no folder its installed manual page names (the
    page's "~" being the profile's home, where the profile's XDG folders also are)."""
    page = gzip.decompress(pathlib.Path(f"/usr/share/man/man1/{NOM}.1.gz").read_bytes()).decode()
    nommes = {n.replace("\\-", "-") for n in re.findall(r"~/(\S+)", page)}
    ecrits = [str(f.relative_to(profil.home)) for f in profil.home.rglob("*") if f.is_file() or f.is_symlink()]
    return [e for e in ecrits if not any(e == n.rstrip("/") or e.startswith(n.rstrip("/") + "/") for n in nommes)]


@pytest.mark.skipif(os.geteuid() != 0, reason="installer le paquet dans /usr demande root (la CI le lance en root) : "
                    "l’installation, le lancement et la désinstallation ne sont pas essayés")
def test_installer_par_dessus_l_ancienne_version_lancer_puis_retirer(tmp_path):
    p = paquet()
    installes = sorted(fichiers(p.deb))
    reprendre_une_installation_interrompue()
    deja = etat_installe()
    if deja:
        pytest.skip(f"{NOM} est déjà installé sur cette machine ({deja}) : le test laisse cette installation telle "
                    "quelle et n’essaie pas le paquet")
    a_la_main = [f for f in installes + [FICHIER_ANCIEN] if os.path.lexists(f)]
    if a_la_main:
        pytest.skip(f"{', '.join(a_la_main)} existe déjà hors de tout paquet (installation à la main ?) : le test "
                    "ne l’écrase pas et n’essaie pas le paquet")

    ancien = version_ancienne(p.deb, tmp_path)
    with profil_isole() as profil:
        donnees = profil.donnees / ID
        donnees.mkdir(parents=True)
        (donnees / "temoin.json").write_text('{"à garder": true}\n')
        MARQUE.write_text(str(os.getpid()))
        try:
            dpkg("--install", ancien)
            assert etat_installe() == f"installed {VERSION_ANCIENNE}" and os.path.exists(FICHIER_ANCIEN)

            # An upgrade in place: the new version's files, the old one's extra file gone, the user's data as is.
            avant = empreintes(donnees)
            dpkg("--install", p.deb)
            assert etat_installe() == f"installed {VERSION}"
            assert not os.path.exists(FICHIER_ANCIEN)
            verification = executer("dpkg", "--verify", NOM)
            assert verification.returncode == 0 and verification.stdout == "", verification.stdout
            assert empreintes(donnees) == avant
            assert desaccords("/") == []

            # Started as the menu would: the entry's Exec, resolved in the system's program folders.
            programme, *arguments = commande()
            assert programme == pathlib.Path(f"/usr/bin/{NOM}"), lire_entree(f"/{ENTREE}")["Exec"]
            with Bureau() as bureau:
                app = Application(bureau, profil, binaire=programme, args=arguments, env={"APPIMAGE": None})
                try:
                    fenetre = app.attendre_fenetre(TITRE, delai=60)
                    wm_class = tuple(partie.strip().strip('"') for partie in
                                     bureau.xprop("-id", str(fenetre), "WM_CLASS").split("=", 1)[1].split(","))
                    assert desaccords("/", wm_class) == []
                    assert f'"{TITRE}"' in bureau.xprop("-id", str(fenetre), "_NET_WM_NAME")
                    with Pilote(app) as session:
                        attendre_page(session)
                        attendre(lambda: texte_de(session, "h1") == PREMIER_ECRAN, 60, 0.1,
                                 f"premier écran « {PREMIER_ECRAN} »")
                        capture(session, "premier-ecran-installe")
                        # The install kind: a system package, which the user updates from the download page.
                        assert appeler(session, "verifier_maj_app")["ok"]["mode"] == "lien"
                finally:
                    fermer_application(app)
            garde = empreintes(donnees)
            assert non_nommes(profil) == []
            assert "temoin.json" in garde and len(garde) > 1  # the application wrote its own files there too

            dpkg("--remove", NOM)
            assert etat_installe() is None
            restes = [f for f in installes if os.path.lexists(f)]
            assert restes == [], restes
            assert empreintes(donnees) == garde
        finally:
            if etat_installe():
                executer("dpkg", "--purge", NOM)
            MARQUE.unlink()
    assert etat_installe() is None

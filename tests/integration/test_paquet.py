"""The Debian package as built by `make paquet`: its control fields, exactly the files it installs, the tools made
to check such packages (lintian, desktop-file-validate, appstreamcli), a desktop entry that disagrees with what is
installed, a build folder that must not be packaged, and the package made again later, the same byte for byte (the
rest of the reproducibility check: tests/integration/test_paquet_reproductible.py). Installing and starting it:
tests/e2e/test_paquet_installe.py.
"""
import os
import pathlib
import re
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "outils"))
from paquet_debian import (APPLICATION, BUILD, ENTREE, ID, NOM, SOURCES, VERSION, Paquet, champs,  # noqa: E402
                           desaccords, executer, extraire, fichiers, paquet)

TAILLES_ICONES = (16, 24, 32, 48, 64, 128, 256, 512)
LANCEUR = f"usr/lib/{NOM}/{NOM}"
PROGRAMME = f"usr/lib/{NOM}/interne/{NOM}"


@pytest.fixture(scope="module")
def p():
    return paquet()


@pytest.fixture(scope="module")
def arbre(p, tmp_path_factory):
    return extraire(p.deb, tmp_path_factory.mktemp("arbre"))


def test_champs_du_paquet(p):
    c = champs(p.deb)
    assert (c["Package"], c["Version"], c["Architecture"]) == (NOM, VERSION, "amd64")
    assert (c["Section"], c["Priority"]) == ("utils", "optional")
    assert re.fullmatch(r".+ <[^@ ]+@[^@ ]+>", c["Maintainer"]) and c["Homepage"].startswith("https://")
    assert int(c["Installed-Size"]) > 1000
    assert c["Description"].splitlines()[0] == APPLICATION["paquet"]["description"]
    # dpkg-shlibdeps's libraries with their versions, then the programs the application starts.
    depends = [d.strip() for d in c["Depends"].split(",")]
    for bibliotheque in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsecret-1-0", "libssh-4", "libcurl4", "libc6"):
        assert any(d.startswith(bibliotheque + " (>= ") for d in depends), (bibliotheque, depends)
    assert "xdg-utils" in depends
    assert c["Recommends"] == "gnome-keyring, fonts-noto-color-emoji"


def test_ce_que_le_paquet_installe(p, arbre):
    attendus = {
        f"/usr/bin/{NOM}", f"/{LANCEUR}", f"/{PROGRAMME}", f"/usr/share/lintian/overrides/{NOM}",
        f"/{ENTREE}",
        f"/usr/share/metainfo/{ID}.metainfo.xml",
        f"/usr/share/doc/{NOM}/copyright",
        f"/usr/share/doc/{NOM}/changelog.gz",
        f"/usr/share/man/man1/{NOM}.1.gz",
        *(f"/usr/share/icons/hicolor/{t}x{t}/apps/{ID}.png" for t in TAILLES_ICONES),
    }
    assert fichiers(p.deb) == attendus
    for t in TAILLES_ICONES:
        tete = (arbre / f"usr/share/icons/hicolor/{t}x{t}/apps/{ID}.png").read_bytes()[:24]
        assert (int.from_bytes(tete[16:20], "big"), int.from_bytes(tete[20:24], "big")) == (t, t)
    # No maintainer script: installing, upgrading and removing run nothing of ours, so nothing can reach a user's
    # data folder or keyring.
    membres = executer("dpkg-deb", "--info", p.deb).stdout
    assert not re.search(r"\b(preinst|postinst|prerm|postrm|config|triggers)\b", membres), membres

    # The command is the launcher, which starts the program from its own folder.
    assert (arbre / f"usr/bin/{NOM}").resolve() == arbre / LANCEUR
    # Both stripped, with their symbols in the -dbgsym package under their build ids; the launcher linked on its own.
    for binaire in (LANCEUR, PROGRAMME):
        description = executer("file", arbre / binaire).stdout
        assert ", stripped" in description, description
        assert symboles_de(arbre / binaire) in fichiers(p.ddeb)
    assert "static-pie linked" in executer("file", arbre / LANCEUR).stdout


def symboles_de(binaire):
    identite = re.search(r"BuildID\[sha1\]=([0-9a-f]{40})", executer("file", binaire).stdout).group(1)
    return f"/usr/lib/debug/.build-id/{identite[:2]}/{identite[2:]}.debug"


def test_les_outils_de_debian_et_de_freedesktop_n_y_trouvent_rien(p, arbre):
    for nom, commande in [
        ("desktop-file-validate", ["desktop-file-validate", arbre / ENTREE]),
        ("appstreamcli", ["appstreamcli", "validate", "--no-net", "--explain",
                          arbre / f"usr/share/metainfo/{ID}.metainfo.xml"]),
        ("appstreamcli", ["appstreamcli", "validate-tree", "--no-net", "--explain", arbre]),
        # Errors and warnings fail: each is fixed, or overridden in a file the package installs under
        # usr/share/lintian/overrides/, with its reason.
        ("lintian", ["lintian", "--fail-on", "error,warning", "--no-tag-display-limit", p.deb]),
    ]:
        r = executer(*commande)
        assert r.returncode == 0, f"{nom} : {r.stdout}{r.stderr}"
        if nom == "desktop-file-validate":
            assert r.stdout.strip() == "", r.stdout


def test_construit_comme_les_paquets_de_debian(p, arbre, tmp_path):
    """Debian's hardening, every feature of it, checked on both executables the package ships."""
    r = executer("hardening-check", arbre / PROGRAMME)
    proprietes = dict(l.strip().split(": ", 1) for l in r.stdout.splitlines()[1:] if ": " in l)
    assert set(proprietes) == {"Position Independent Executable", "Stack protected", "Fortify Source functions",
                               "Read-only relocations", "Immediate binding", "Stack clash protection",
                               "Control flow integrity"}, r.stdout
    non = {k: v for k, v in proprietes.items() if not v.startswith("yes")}
    if "Control flow integrity" in non and not demarrage_marque_cet():
        # The linker marks a program for CET only when every object in it is marked, and Debian 12's C library
        # start files are not: our own code is then checked for the landing pads -fcf-protection puts at the entry
        # of every function whose address can be taken (a few dozen without it, the C library's own).
        del non["Control flow integrity"]
        code = executer("objdump", "-d", "--no-show-raw-insn", arbre / PROGRAMME).stdout
        assert code.count("endbr64") > 5000, "le code n’est pas compilé avec -fcf-protection"
    assert not non, r.stdout

    # hardening-check reads a static program's protections from its dynamic symbols, which it has none of: what
    # it can see (relocations read-only, bound at once) it must find, and the rest is read in the launcher's own
    # symbols, from the debug package.
    r = executer("hardening-check", arbre / LANCEUR)
    proprietes = dict(l.strip().split(": ", 1) for l in r.stdout.splitlines()[1:] if ": " in l)
    assert proprietes["Read-only relocations"] == "yes" and proprietes["Immediate binding"] == "yes", r.stdout
    entetes = executer("readelf", "-lhW", arbre / LANCEUR).stdout
    assert "DYN (Position-Independent Executable file)" in entetes and "INTERP" not in entetes, entetes
    symboles = extraire(p.ddeb, tmp_path / "symboles")
    noms = executer("readelf", "-sW", symboles / symboles_de(arbre / LANCEUR).lstrip("/")).stdout
    assert "__fprintf_chk" in noms, "le lanceur n’est pas compilé avec _FORTIFY_SOURCE"
    debut, taille = re.search(r"^\s*\d+: ([0-9a-f]+) +(\d+) FUNC +GLOBAL +DEFAULT +\d+ main$", noms, re.M).groups()
    debut = int(debut, 16)
    code = executer("objdump", "-d", "--no-show-raw-insn", f"--start-address={debut}",
                    f"--stop-address={debut + int(taille)}", arbre / LANCEUR).stdout
    instructions = re.findall(r"^\s*[0-9a-f]+:\t(.+)$", code, re.M)
    assert instructions[0].startswith("endbr64"), "le lanceur n’est pas compilé avec -fcf-protection"
    assert any("%fs:0x28" in i for i in instructions), "le lanceur n’est pas compilé avec -fstack-protector"


def demarrage_marque_cet():
    """Whether the C library's start files, linked into every program, carry the CET marking."""
    crt = executer("gcc", "-print-file-name=Scrt1.o").stdout.strip()
    return "IBT, SHSTK" in executer("readelf", "-n", crt).stdout


def test_aucun_dossier_de_la_construction_dans_le_paquet(p, arbre, tmp_path):
    """No file of either package, the debug symbols included, names the folders it was built from (the
    compiler's file names, the web interface's bundle, the checksums' list); lintian finds nothing in the debug
    symbols' package either."""
    symboles = extraire(p.ddeb, tmp_path / "symboles")
    dossiers = {str(SOURCES.resolve()).encode(), str(BUILD.resolve()).encode()}
    trouves = [(str(f), d.decode()) for racine in (arbre, symboles) for f in sorted(racine.rglob("*")) if f.is_file()
               for d in dossiers if d in f.read_bytes()]
    for membre in ("md5sums", "control"):
        for deb in (p.deb, p.ddeb):
            texte = executer("dpkg-deb", "--info", deb, membre).stdout.encode()
            trouves += [(f"{deb.name}:{membre}", d.decode()) for d in dossiers if d in texte]
    # The interface's bundle goes into the executable compressed, where no path would show.
    trouves += [(str(f), d.decode()) for f in sorted((BUILD / "genere/web-dist").rglob("*")) if f.is_file()
                for d in dossiers if d in f.read_bytes()]
    assert trouves == []
    r = executer("lintian", "--fail-on", "error,warning", "--no-tag-display-limit", p.ddeb)
    assert r.returncode == 0, f"lintian : {r.stdout}{r.stderr}"


@pytest.mark.parametrize("ligne, wm_class, faute", [
    (None, (ID, ID), None),
    ("Exec=qel-bureau", (ID, ID), "Exec"),
    (f"TryExec=/opt/{NOM}/{NOM}", (ID, ID), "TryExec"),
    ("Icon=qel-desktop", (ID, ID), "Icon"),
    ("StartupWMClass=Qel-desktop", (ID, ID), "StartupWMClass"),
    # What GTK names the window after the executable when the program does not set its name.
    (None, (NOM, "Qel-desktop"), "StartupWMClass"),
])
def test_une_entree_qui_ne_correspond_pas_est_signalee(arbre, tmp_path, ligne, wm_class, faute):
    racine = tmp_path / "racine"
    subprocess.run(["cp", "-a", str(arbre), str(racine)], check=True)
    if ligne:
        cle = ligne.split("=", 1)[0]
        entree = racine / ENTREE
        texte = entree.read_text()
        assert re.search(rf"^{cle}=", texte, re.M)
        entree.write_text(re.sub(rf"^{cle}=.*$", ligne, texte, flags=re.M))
    fautes = desaccords(racine, wm_class)
    if faute is None:
        assert fautes == []
    else:
        assert len(fautes) == 1 and fautes[0].startswith(faute + " : "), fautes


def _png(taille):
    return (b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR" + taille.to_bytes(4, "big") * 2 + b"\x08\x06\x00\x00\x00")


@pytest.mark.parametrize("origine, icone, message", [
    ("construite", _png(48), None),
    (None, _png(48), "le dossier de construction ne dit pas quelle interface l’exécutable embarque ({marque} "
                     "manque). Construisez d’abord avec « make build »."),
    ("secours", _png(48), "l’interface web ne s’est pas construite et l’exécutable n’embarque qu’une page vide. "
                          "Installez Node.js et les dépendances (« make deps »), puis « make build »."),
    ("reprise", _png(48), "l’interface web ne se construit plus depuis les sources actuelles, et l’exécutable "
                          "embarque une construction précédente. Corrigez l’erreur de « npm --prefix web run build "
                          "», puis « make build »."),
    ("construite", None, "l’icône {icone} manque."),
    ("construite", _png(32), "l’icône {icone} mesure 32×32 pixels au lieu de 48×48."),
    ("construite", b"GIF89a" + bytes(30), "l’icône {icone} n’est pas une image PNG."),
])
def test_un_dossier_de_construction_incomplet_n_est_pas_empaquete(tmp_path, origine, icone, message):
    """The check that runs before anything is copied into the package (paquet/verifier_arbre.cmake)."""
    marque, fichier_icone = tmp_path / "actifs_embarques.cpp.origine", tmp_path / "48x48.png"
    if origine:
        marque.write_text(origine + "\n")
    if icone:
        fichier_icone.write_bytes(icone)
    r = executer("cmake", f"-DQEL_ORIGINE_ACTIFS={marque}", f"-DQEL_ICONES={fichier_icone}|48",
                 "-P", SOURCES / "paquet/verifier_arbre.cmake")
    sortie = re.sub(r"\s+", " ", r.stderr)
    if message is None:
        assert r.returncode == 0, r.stderr
    else:
        assert r.returncode != 0
        assert "Paquet impossible : " + message.format(marque=marque, icone=fichier_icone) in sortie, r.stderr


def test_l_installation_s_arrete_avant_de_copier_quoi_que_ce_soit(tmp_path):
    """The same check wired first into the build's install rules, which CPack runs: a build whose page is the
    stand-in one stops there, says why, and has copied nothing."""
    marque, destination = tmp_path / "origine", tmp_path / "destination"
    marque.write_text("secours\n")
    r = executer("cmake", f"-DQEL_ORIGINE_ACTIFS={marque}", f"-DCMAKE_INSTALL_PREFIX={destination}",
                 "-P", BUILD / "cmake_install.cmake")
    assert r.returncode != 0
    assert "Paquet impossible : l’interface web ne s’est pas construite" in re.sub(r"\s+", " ", r.stderr), r.stderr
    assert not destination.exists() or not any(destination.rglob("*"))


def differences(premier, second, dossier):
    """The members and files that differ between two packages, for the failure's message."""
    arbres = []
    dossier.mkdir(parents=True)
    for i, deb in enumerate((premier, second)):
        arbre = dossier / str(i)
        assert executer("dpkg-deb", "--raw-extract", deb, arbre).returncode == 0
        arbres.append(arbre)
    noms = sorted({str(f.relative_to(a)) for a in arbres for f in a.rglob("*") if f.is_file()})
    return [n for n in noms if not all((a / n).is_file() for a in arbres)
            or (arbres[0] / n).read_bytes() != (arbres[1] / n).read_bytes()]


def test_le_paquet_refait_plus_tard_est_le_meme(p, tmp_path):
    # Made again from the same build minutes after the first, without what a developer's shell may set: the same
    # bytes (dates, order, owners).
    env = {k: v for k, v in os.environ.items() if not k.startswith(("CCACHE", "CMAKE_", "SOURCE_DATE_EPOCH"))}
    sortie = tmp_path / "paquets"
    r = executer("cpack", "--config", BUILD / "CPackConfig.cmake", "-B", sortie, "-D",
                 "CPACK_DEBIAN_COMPRESSION_TYPE=gzip", env=env)
    assert r.returncode == 0, f"cpack : {r.stdout[-4000:]}{r.stderr[-4000:]}"
    second = Paquet(sortie)
    for premier, autre in ((p.deb, second.deb), (p.ddeb, second.ddeb)):
        if premier.read_bytes() != autre.read_bytes():
            raise AssertionError(f"{premier.name} diffère d’une construction à l’autre : "
                                 f"{differences(premier, autre, tmp_path / ('differences-' + premier.suffix[1:]))}")

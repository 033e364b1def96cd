"""The same sources give the same package, byte for byte, wherever they are built: a copy of the sources in another
folder, built in a build folder outside it, packaged again and compared with the package of the tests' build.

Only what the package holds is built the second time (the executable, the web interface it embeds and the packaged
files), a few compilations at a time and at a lower priority, so that it runs beside the other tests on their idle
processors; the compiler cache is kept out of it, or the second build would be the first one's objects again."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "outils"))
from paquet_debian import BUILD, SOURCES, Paquet, executer, paquet  # noqa: E402

COMPILATIONS = 2


def cache_cmake(nom):
    texte = (BUILD / "CMakeCache.txt").read_text()
    m = re.search(rf"^{nom}:[A-Z]+=(.*)$", texte, re.M)
    return m.group(1) if m else None


def copier_sources(destination):
    """The files of the sources as git knows them (committed or not, ignored ones left out), else the whole tree
    but for build folders; the web interface's installed packages are the same folder, linked."""
    r = subprocess.run(["git", "-C", str(SOURCES), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                       capture_output=True)
    if r.returncode == 0:
        for nom in r.stdout.decode().split("\0"):
            source = SOURCES / nom
            if nom and source.is_file() and not source.is_symlink():
                (destination / nom).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(source, destination / nom)
    else:
        shutil.copytree(SOURCES, destination, symlinks=True, ignore=shutil.ignore_patterns(
            "build*", "node_modules", "dist", "dist-*", ".git"))
    (destination / "web/node_modules").symlink_to(SOURCES / "web/node_modules")


def etapes(commande, journal, **kwargs):
    r = subprocess.run([str(a) for a in commande], capture_output=True, text=True, timeout=840, **kwargs)
    assert r.returncode == 0, f"{journal} : {r.stdout[-4000:]}{r.stderr[-4000:]}"


def differences(premier, second, dossier):
    """The members and files that differ between two packages, for the failure's message."""
    arbres = []
    for i, deb in enumerate((premier, second)):
        arbre = dossier / str(i)
        assert executer("dpkg-deb", "--raw-extract", deb, arbre).returncode == 0
        arbres.append(arbre)
    noms = sorted({str(f.relative_to(a)) for a in arbres for f in a.rglob("*") if f.is_file()})
    return [n for n in noms if not all((a / n).is_file() for a in arbres)
            or (arbres[0] / n).read_bytes() != (arbres[1] / n).read_bytes()]


def test_deux_constructions_depuis_deux_dossiers_donnent_le_meme_paquet(tmp_path):
    p = paquet()
    # Another name and another length than the first folders, the build folder outside the sources.
    sources = tmp_path / "ailleurs" / "copie-des-sources-de-qel"
    construction = tmp_path / "construction-separee"
    sortie = tmp_path / "paquets"
    copier_sources(sources)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("CCACHE", "CMAKE_", "SOURCE_DATE_EPOCH"))}
    env["CCACHE_DISABLE"] = "1"
    # The first build's choices, and the release's moment it found in git history (the copy has none).
    options = [f"-D{nom}={cache_cmake(nom)}" for nom in ("CMAKE_BUILD_TYPE", "QEL_WEB_STRICT", "QEL_UNITE",
                                                          "QEL_UNITE_LOT", "QEL_MAINTENEUR")]
    lire_epoque = tmp_path / "epoque.cmake"
    lire_epoque.write_text(f'include("{BUILD}/paquet/epoque.cmake")\nmessage("$ENV{{SOURCE_DATE_EPOCH}}")\n')
    epoque = executer("env", "-u", "SOURCE_DATE_EPOCH", "cmake", "-P", lire_epoque).stderr.strip()
    assert re.fullmatch(r"[0-9]+", epoque), epoque
    etapes(["cmake", "-S", sources, "-B", construction, "-G", "Ninja", f"-DQEL_EPOQUE_PAQUET={epoque}", *options],
           "cmake", env=env)
    etapes(["nice", "-n", "10", "cmake", "--build", construction, "-j", COMPILATIONS, "--target", "qel-desktop"],
           "construction", env=env)
    etapes(["cpack", "--config", construction / "CPackConfig.cmake", "-B", sortie,
            "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"], "cpack", env=env)
    second = Paquet(sortie)
    for premier, autre in ((p.deb, second.deb), (p.ddeb, second.ddeb)):
        if premier.read_bytes() != autre.read_bytes():
            raise AssertionError(f"{premier.name} diffère d’une construction à l’autre : "
                                 f"{differences(premier, autre, tmp_path / ('differences-' + premier.suffix[1:]))}")

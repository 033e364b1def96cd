"""The same sources give the same package, byte for byte, wherever and whenever they are built.

A second whole build would cost as much as the first (the package holds every module), too much beside the other
tests. So the check is in three parts, each cheap, which together leave the folder nothing to act through:
- the sources and a copy of them in another folder, each built in a folder of its own, compile the ground module
  (unity batches and generated headers that live in the build folder, `std::source_location` in its checks) and
  the embedded web interface (Vite's bundle, compressed into a table): each object is the same, byte for byte;
- the package made again from the first build, minutes later, is the same, byte for byte (dates, order, owners), and
- no file of the package names either folder, so no path of the build machine, nor its length, is left to change a
  byte elsewhere (both in tests/integration/test_paquet.py, which reads the package).
Those two builds run one after the other, a few compilations at a time, the compiler cache kept out of them (a hit
would be one build's object again). The first is the suite's own build folder when its objects are up to date and
were compiled without a cache: it is the same sources built in a folder of their own, and building it again would
only cost time."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "outils"))
from paquet_debian import BUILD, SOURCES  # noqa: E402

COMPILATIONS = 2
# The ground module and the embedded interface's table.
CIBLES = ("qel_lib", "qel_actifs")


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


def environnement():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("CCACHE", "CMAKE_", "SOURCE_DATE_EPOCH"))}
    env["CCACHE_DISABLE"] = "1"
    return env


def construire(sources, construction):
    options = [f"-D{nom}={cache_cmake(nom)}" for nom in ("CMAKE_BUILD_TYPE", "QEL_WEB_STRICT", "QEL_UNITE",
                                                          "QEL_UNITE_LOT", "QEL_MAINTENEUR")]
    etapes(["cmake", "-S", sources, "-B", construction, "-G", "Ninja", *options], "cmake", env=environnement())
    etapes(["cmake", "--build", construction, "-j", COMPILATIONS, "--target", *CIBLES],
           "construction", env=environnement())


def construction_de_la_suite_reprise():
    """The suite's build folder, when its targets are up to date and no compiler launcher (a cache) made them."""
    if cache_cmake("CMAKE_CXX_COMPILER_LAUNCHER") or cache_cmake("CMAKE_C_COMPILER_LAUNCHER"):
        return None
    # A dry run always lists the check of the folders CMake globs (it cannot know their answer without running it):
    # up to date is every other step left out.
    r = subprocess.run(["ninja", "-C", str(BUILD), "-n", *CIBLES], capture_output=True, text=True)
    etapes_restantes = [l for l in r.stdout.splitlines() if l.startswith("[")
                        and not re.search(r"Re-checking globbed directories|Re-running CMake", l)]
    return BUILD if r.returncode == 0 and not etapes_restantes else None


def test_les_objets_ne_dependent_pas_du_dossier(tmp_path):
    # The sources where they are, built in a folder beside them; a copy with another name and another length,
    # built in a folder of its own outside it. Both without the compiler cache: its rewriting of paths under its
    # base folder would make a build inside that folder differ from one outside, whatever the compiler does.
    copie = tmp_path / "ailleurs" / "copie-des-sources-de-qel"
    copier_sources(copie)
    constructions = [tmp_path / "construction", tmp_path / "construction-de-la-copie-separee"]
    # One after the other. Built side by side their objects once differed, and once one after the other: each
    # object that differed had been compiled with GCC's precompiled header, which this build no longer uses.
    premiere = construction_de_la_suite_reprise()
    if premiere:
        constructions[0] = premiere
    else:
        construire(SOURCES, constructions[0])
    construire(copie, constructions[1])
    objets = sorted(f.relative_to(constructions[1]) for cible in CIBLES
                    for f in (constructions[1] / f"CMakeFiles/{cible}.dir").rglob("*.o"))
    objets += [pathlib.Path("libqel_lib.a")]
    assert len(objets) > 3, objets
    differents = [str(o) for o in objets
                  if (constructions[0] / o).read_bytes() != (constructions[1] / o).read_bytes()]
    assert differents == []

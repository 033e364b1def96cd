import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "stand-ins"))

import pytest  # noqa: E402

from harness import Bureau  # noqa: E402
from parcours_outils import profil_isole  # noqa: E402


@pytest.fixture
def bureau():
    with Bureau() as b:
        yield b


@pytest.fixture
def profil():
    with profil_isole() as p:
        yield p


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failing test also shows what its applications wrote on stderr and how they ended: a page that stopped
    answering or a crash is read there, not in WebDriver's terse error."""
    issue = yield
    rapport = issue.get_result()
    if rapport.when != "call" or not rapport.failed:
        return
    import harness

    dossier = harness.dossier_artefacts()
    for app in list(harness.APPLICATIONS_OUVERTES):
        if app._sorties is None or app._sorties[1].parent != dossier:
            continue
        fin = "en cours" if app.proc.poll() is None else f"terminée ({app.proc.returncode})"
        rapport.sections.append((f"{app._sorties[1].name} — application {fin}", app.stderr()[-3000:]))

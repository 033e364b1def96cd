import hashlib
import os
import pathlib
import re
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "stand-ins"))

RAPPORTS_SANITIZERS = os.environ.get("QEL_RAPPORTS_SANITIZERS")


@pytest.fixture(autouse=True)
def sans_rapport_des_sanitizers(request, monkeypatch):
    """In the sanitizer build, a report written by any qel-pilote the test started fails the test: most tests
    only look at the answers and would never see a fault found at the driver's exit."""
    if not RAPPORTS_SANITIZERS:
        yield
        return
    # The folder's name goes into a list of options separated by colons: letters, digits, dots and dashes only.
    # A long parameter would make a name past the file system's limit: long names keep their start and a hash.
    nom = re.sub(r"[^A-Za-z0-9.-]+", "_", request.node.nodeid)
    if len(nom) > 120:
        nom = nom[:100] + "-" + hashlib.sha256(nom.encode()).hexdigest()[:16]
    dossier = pathlib.Path(RAPPORTS_SANITIZERS) / nom
    dossier.mkdir(parents=True, exist_ok=True)
    for variable in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        monkeypatch.setenv(variable, f"{os.environ.get(variable, '')}:log_path={dossier}/rapport")
    yield
    rapports = sorted(dossier.glob("rapport*"))
    if rapports:
        pytest.fail("rapport des sanitizers :\n" + "\n".join(r.read_text(errors="replace") for r in rapports),
                    pytrace=False)

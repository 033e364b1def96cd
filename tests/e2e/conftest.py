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

"""The gateway's run events as the contract describes them (the "tache" part of src/commandes/commandes.json):
the names the stand-in gateway writes are those the program follows and the page folds (standard library only).

    EVENEMENTS["MESSAGE_DELTA"] == "message.delta"   every name, the dropped ones too, by its constant
    TERMINAUX                                         the names after which a run is over
"""
import json
import pathlib

_TACHE = json.loads((pathlib.Path(__file__).resolve().parents[2] / "src" / "commandes" / "commandes.json")
                    .read_text(encoding="utf-8"))["tache"]

EVENEMENTS = {n.upper().replace(".", "_"): n
              for n in [n for e in _TACHE["evenements"] for n in e["noms"]] + _TACHE["ecartes"]}
TERMINAUX = tuple(n for e in _TACHE["evenements"] if e.get("terminal") for n in e["noms"])

"""Reads the accessible tree of a running application from the AT-SPI bus of the desktop it runs on (DISPLAY and
DBUS_SESSION_BUS_ADDRESS of a private desktop), as a screen reader sees it, and prints it as one JSON list:
[{"role", "nom", "description", "texte", "etats", "profondeur", "chemin"}, …] in document order, "texte" the
object's own text (its children's places in it left out, at most 4000 characters), "chemin" the indices from the
application down. Run with /usr/bin/python3 (gi.repository.Atspi):

    arbre_atspi.py PID [MAXIMUM]

The application is found by its process id (the web view's content, drawn by WebKit's web process, hangs under
the window's tree). At most MAXIMUM nodes (default 20000) are read; nothing recurses on the tree's depth."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def lire(fonction, defaut=""):
    try:
        return fonction()
    except GLib.Error:
        return defaut


# An object's own text holds this character where a child object stands.
OBJET = "\ufffc"


def texte(objet):
    t = lire(objet.get_text_iface, None)
    if t is None:
        return ""
    n = min(lire(lambda: Atspi.Text.get_character_count(t), 0), 4000)
    return lire(lambda: Atspi.Text.get_text(t, 0, n)).replace(OBJET, "").strip()


def etats(objet):
    ensemble = lire(objet.get_state_set, None)
    if ensemble is None:
        return []
    return sorted(Atspi.StateType(s).value_nick for s in ensemble.get_states())


def application(pid):
    bureau = Atspi.get_desktop(0)
    for i in range(lire(bureau.get_child_count, 0)):
        app = lire(lambda: bureau.get_child_at_index(i), None)
        if app is not None and lire(app.get_process_id, -1) == pid:
            return app
    return None


def main():
    pid = int(sys.argv[1])
    maximum = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    Atspi.init()
    app = application(pid)
    if app is None:
        print(json.dumps({"erreur": f"aucune application de pid {pid} sur le bus"}))
        return 1
    noeuds = []
    pile = [(app, 0, ())]
    while pile and len(noeuds) < maximum:
        objet, profondeur, chemin = pile.pop()
        noeuds.append({
            "role": lire(objet.get_role_name),
            "nom": lire(objet.get_name),
            "description": lire(objet.get_description),
            "texte": texte(objet),
            "etats": etats(objet),
            "profondeur": profondeur,
            "chemin": list(chemin),
        })
        n = lire(objet.get_child_count, 0)
        enfants = []
        for i in range(n):
            enfant = lire(lambda: objet.get_child_at_index(i), None)
            if enfant is not None:
                enfants.append((enfant, profondeur + 1, chemin + (i,)))
        pile.extend(reversed(enfants))
    print(json.dumps(noeuds, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())

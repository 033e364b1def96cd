"""Listens to the AT-SPI event stream of the desktop it runs on (DISPLAY and DBUS_SESSION_BUS_ADDRESS of a private
desktop) and prints, one JSON line each, the events that tell a screen reader of new content: children added,
text inserted, announcements. First line: {"pret": true}. Run with /usr/bin/python3 (gi.repository.Atspi)."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

TYPES = ("object:children-changed", "object:text-changed:insert", "object:announcement", "object:live-region-changed")


def texte_de(objet):
    """The text an accessible holds (its name, else its text), empty when it has none or is gone."""
    if objet is None:
        return ""
    try:
        nom = objet.get_name() or ""
        if nom:
            return nom
        t = objet.get_text_iface()
        return Atspi.Text.get_text(t, 0, -1) if t else ""
    except GLib.Error:
        return ""


def recevoir(evenement):
    try:
        donnee = evenement.any_data
        texte = texte_de(donnee) if isinstance(donnee, Atspi.Accessible) else (donnee if isinstance(donnee, str) else "")
        role = ""
        try:
            role = evenement.source.get_role_name() if evenement.source else ""
        except GLib.Error:
            pass
        print(json.dumps({"type": evenement.type, "role": role, "texte": texte}, ensure_ascii=False), flush=True)
    except Exception as e:  # a listener that dies says nothing more: keep going
        print(json.dumps({"erreur": str(e)}), flush=True)


def main():
    Atspi.init()
    ecouteur = Atspi.EventListener.new(recevoir)
    for t in TYPES:
        ecouteur.register(t)
    print(json.dumps({"pret": True}), flush=True)
    Atspi.event_main()


if __name__ == "__main__":
    sys.exit(main())

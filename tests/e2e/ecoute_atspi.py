"""Listens to the AT-SPI event stream of the desktop it runs on (DISPLAY and DBUS_SESSION_BUS_ADDRESS of a private
desktop) and prints, one JSON line each, the events that tell a screen reader of new content: children added,
text inserted, announcements. First line: {"pret": true}. Run with /usr/bin/python3 (gi.repository.Atspi)."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

TYPES = ("object:children-changed", "object:text-changed:insert", "object:announcement", "object:live-region-changed")


# An object's own text holds this character where a child object stands.
OBJET = "\ufffc"


def propre(objet):
    """An accessible's name, else its own text without its children's marks; empty when it has none or is gone."""
    try:
        nom = objet.get_name() or ""
        if nom:
            return nom
        t = objet.get_text_iface()
        return Atspi.Text.get_text(t, 0, -1).replace(OBJET, "").strip() if t else ""
    except GLib.Error:
        return ""


def texte_de(objet, maximum=40):
    """What a screen reader reads of an accessible that appears: its name, else its text and its descendants'
    (an alert whose words are in a paragraph of its own), in order, up to `maximum` objects."""
    if objet is None:
        return ""
    morceaux = []
    pile = [objet]
    vus = 0
    while pile and vus < maximum:
        o = pile.pop()
        vus += 1
        t = propre(o)
        if t:
            morceaux.append(t)
            continue
        try:
            pile.extend(reversed([o.get_child_at_index(i) for i in range(o.get_child_count())]))
        except GLib.Error:
            pass
    return " ".join(morceaux)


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

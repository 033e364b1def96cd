#!/usr/bin/python3
"""Desktop services on a private session bus, recording what they are asked as JSON lines.

--notifications: org.freedesktop.Notifications (with --balisage it advertises "body-markup"; with --invoquer ACTION,
each notification that offers that action has it invoked, as a user's click would, once its id is returned);
--gestionnaire: org.freedesktop.FileManager1 (ShowItems). Prints "pret" once its names are taken.
"""
import argparse
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def enregistrer(chemin, **champs):
    with open(chemin, "a", encoding="utf-8") as f:
        f.write(json.dumps(champs, ensure_ascii=False) + "\n")


class Notifications(dbus.service.Object):
    def __init__(self, bus, journal, balisage, invoquer):
        self.nom = dbus.service.BusName("org.freedesktop.Notifications", bus)
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.journal = journal
        self.balisage = balisage
        self.invoquer = invoquer
        self.dernier = 0

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"] + (["body-markup"] if self.balisage else [])

    @dbus.service.signal("org.freedesktop.Notifications", signature="us")
    def ActionInvoked(self, ident, action):
        enregistrer(self.journal, service="action", id=int(ident), action=str(action))

    def _invoquer(self, ident):
        self.ActionInvoked(dbus.UInt32(ident), self.invoquer)
        return False

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, remplace, icone, titre, corps, actions, indices, delai):
        self.dernier += 1
        enregistrer(self.journal, service="notifications", app=str(app), remplace=int(remplace), icone=str(icone),
                    titre=str(titre), corps=str(corps), actions=[str(a) for a in actions],
                    indices=sorted(str(k) for k in indices), delai=int(delai), id=self.dernier)
        if self.invoquer and self.invoquer in [str(a) for a in actions[::2]]:
            # After the reply, which the main loop sends first.
            GLib.idle_add(self._invoquer, self.dernier)
        return dbus.UInt32(self.dernier)

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("factice", "qel-tests", "1", "1.2")

    @dbus.service.method("org.freedesktop.Notifications", in_signature="u", out_signature="")
    def CloseNotification(self, ident):
        pass


class GestionnaireFichiers(dbus.service.Object):
    def __init__(self, bus, journal):
        self.nom = dbus.service.BusName("org.freedesktop.FileManager1", bus)
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.journal = journal

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, demarrage):
        enregistrer(self.journal, service="ShowItems", uris=[str(u) for u in uris], demarrage=str(demarrage))

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowFolders(self, uris, demarrage):
        enregistrer(self.journal, service="ShowFolders", uris=[str(u) for u in uris], demarrage=str(demarrage))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--journal", required=True)
    p.add_argument("--notifications", action="store_true")
    p.add_argument("--balisage", action="store_true")
    p.add_argument("--invoquer")
    p.add_argument("--gestionnaire", action="store_true")
    a = p.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    services = []
    if a.notifications:
        services.append(Notifications(bus, a.journal, a.balisage, a.invoquer))
    if a.gestionnaire:
        services.append(GestionnaireFichiers(bus, a.journal))
    print("pret", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The desktop portal's appearance settings on a private session bus, steered from standard input.

Owns org.freedesktop.portal.Desktop and serves org.freedesktop.portal.Settings on /org/freedesktop/portal/desktop:
Read (the value wrapped in one more variant, as the portal does), ReadOne, ReadAll and the signal SettingChanged.
Only org.freedesktop.appearance color-scheme is known (0 no preference, 1 dark, 2 light).

Standard input, one word a line: "sombre", "clair" or "aucun" changes the colour scheme and emits SettingChanged.
Prints "pret" once the name is taken, then "change <valeur>" after each signal; every call is printed as
"appel <methode>".
"""
import argparse
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOM = "org.freedesktop.portal.Desktop"
CHEMIN = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Settings"
ESPACE = "org.freedesktop.appearance"
CLE = "color-scheme"
VALEURS = {"aucun": 0, "sombre": 1, "clair": 2}


def dire(texte):
    print(texte, flush=True)


class Reglages(dbus.service.Object):
    def __init__(self, bus, valeur):
        self.nom = dbus.service.BusName(NOM, bus)
        super().__init__(bus, CHEMIN)
        self.valeur = valeur

    def _lire(self, espace, cle):
        if espace != ESPACE or cle != CLE:
            raise dbus.exceptions.DBusException("Requested setting not found",
                                                name="org.freedesktop.portal.Error.NotFound")
        return dbus.UInt32(self.valeur)

    @dbus.service.method(INTERFACE, in_signature="ss", out_signature="v")
    def Read(self, espace, cle):
        dire("appel Read")
        return dbus.UInt32(self._lire(espace, cle), variant_level=2)

    @dbus.service.method(INTERFACE, in_signature="ss", out_signature="v")
    def ReadOne(self, espace, cle):
        dire("appel ReadOne")
        return self._lire(espace, cle)

    @dbus.service.method(INTERFACE, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, espaces):
        dire("appel ReadAll")
        return {ESPACE: {CLE: dbus.UInt32(self.valeur, variant_level=1)}}

    @dbus.service.signal(INTERFACE, signature="ssv")
    def SettingChanged(self, espace, cle, valeur):
        pass

    def changer(self, valeur):
        self.valeur = valeur
        self.SettingChanged(ESPACE, CLE, dbus.UInt32(valeur, variant_level=1))
        dire(f"change {valeur}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--schema", choices=sorted(VALEURS), default="aucun")
    a = p.parse_args()
    DBusGMainLoop(set_as_default=True)
    boucle = GLib.MainLoop()
    reglages = Reglages(dbus.SessionBus(), VALEURS[a.schema])

    def lire_entree(source, condition):
        ligne = sys.stdin.readline()
        if not ligne:
            boucle.quit()
            return False
        mot = ligne.strip()
        if mot in VALEURS:
            reglages.changer(VALEURS[mot])
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lire_entree)
    dire("pret")
    boucle.run()


if __name__ == "__main__":
    main()

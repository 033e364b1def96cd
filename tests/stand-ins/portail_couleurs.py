#!/usr/bin/python3
"""Stands in for the desktop portal's settings on a private session bus: org.freedesktop.portal.Desktop with
org.freedesktop.portal.Settings (Read, and ReadOne unless --sans-readone) for "org.freedesktop.appearance"
"color-scheme". The test changes the value with the method Changer(u) of the interface fr.mervale.essai.Portail,
which emits SettingChanged. Prints "pret" once its name is taken.

    portail_couleurs.py [--valeur 1] [--sans-readone]
"""
import argparse
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

REGLAGES = "org.freedesktop.portal.Settings"
ESPACE, CLE = "org.freedesktop.appearance", "color-scheme"


class Portail(dbus.service.Object):
    def __init__(self, bus, valeur):
        self.nom = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.valeur = valeur

    def _lire(self, espace, cle, niveau):
        if (espace, cle) != (ESPACE, CLE):
            raise dbus.exceptions.DBusException("Requested setting not found",
                                                name="org.freedesktop.portal.Error.NotFound")
        return dbus.UInt32(self.valeur, variant_level=niveau)

    @dbus.service.method(REGLAGES, in_signature="ss", out_signature="v")
    def Read(self, espace, cle):
        # The old method wraps the value in one more variant.
        return self._lire(espace, cle, 2)

    @dbus.service.signal(REGLAGES, signature="ssv")
    def SettingChanged(self, espace, cle, valeur):
        pass

    @dbus.service.method("fr.mervale.essai.Portail", in_signature="u", out_signature="")
    def Changer(self, valeur):
        self.valeur = int(valeur)
        self.SettingChanged(ESPACE, CLE, dbus.UInt32(self.valeur, variant_level=1))


class PortailRecent(Portail):
    @dbus.service.method(REGLAGES, in_signature="ss", out_signature="v")
    def ReadOne(self, espace, cle):
        return self._lire(espace, cle, 1)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--valeur", type=int, default=0)
    p.add_argument("--sans-readone", action="store_true")
    args = p.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portail = (Portail if args.sans_readone else PortailRecent)(bus, args.valeur)
    print("pret", flush=True)
    GLib.MainLoop().run()
    del portail


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Draws the Qel symbol once and writes the package's icon files into shell-config/icons.

Run by hand when the mark changes (ImageMagick's convert is needed); the files it writes are committed.
"""
import pathlib
import struct
import subprocess
import sys
import tempfile

ICONES = pathlib.Path(__file__).resolve().parents[1] / "shell-config" / "icons"
CONVERT = "/usr/bin/convert"

# A dark tile; an orbit band open at the lower right, broken around a bright core at its top.
DESSIN = [
    "-size", "1024x1024", "xc:none",
    "-fill", "#0A1430", "-draw", "roundrectangle 40,40 984,984 210,210",
    "-fill", "none", "-stroke", "#F8F4EE", "-strokewidth", "64", "-draw",
    "translate 512,590 rotate -8 ellipse 0,0 370,190 0,360",
    "-stroke", "none", "-fill", "#0A1430", "-draw", "polygon 512,590 958,701 782,962",
    "-stroke", "none", "-fill", "#0A1430", "-draw", "circle 474,398 474,258",
    "-fill", "#7FD8FF", "-draw", "circle 474,398 474,296",
]


def convertir(*args):
    subprocess.run([CONVERT, *args], check=True)


def icns(fichier, pngs):
    """An Apple icon set made of PNG entries (one chunk per size)."""
    morceaux = b""
    for type_, png in pngs:
        donnees = png.read_bytes()
        morceaux += type_.encode() + struct.pack(">I", len(donnees) + 8) + donnees
    fichier.write_bytes(b"icns" + struct.pack(">I", len(morceaux) + 8) + morceaux)


def main():
    ICONES.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as t:
        grand = pathlib.Path(t) / "1024.png"
        convertir(*DESSIN, "PNG32:" + str(grand))
        tailles = {}
        for n in (16, 24, 32, 48, 64, 128, 256, 512):
            sortie = pathlib.Path(t) / f"{n}.png"
            convertir(str(grand), "-filter", "Lanczos", "-resize", f"{n}x{n}", "-strip", "PNG32:" + str(sortie))
            tailles[n] = sortie
        for n in (32, 16, 24, 48, 64, 128, 256):
            (ICONES / f"{n}x{n}.png").write_bytes(tailles[n].read_bytes())
        (ICONES / "icon.png").write_bytes(tailles[512].read_bytes())
        icns(ICONES / "icon.icns", [("icp4", tailles[16]), ("icp5", tailles[32]), ("icp6", tailles[64]),
                                    ("ic07", tailles[128]), ("ic08", tailles[256]), ("ic09", tailles[512])])
        convertir(*(str(tailles[n]) for n in (16, 24, 32, 48, 64, 256)), str(ICONES / "icon.ico"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Builds the one-glyph face that pins U+202F to 0.16 em and prints it as a data URL.

Run by hand when the face must change (Debian package python3-fonttools); its output
is pasted into src/styles/polices.css.
"""
import base64
import io

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen

fb = FontBuilder(1000, isTTF=False)
fb.setupGlyphOrder([".notdef", "uni202F"])
fb.setupCharacterMap({0x202F: "uni202F"})
vide = T2CharStringPen(0, None).getCharString()
fb.setupCFF("QelEspace", {"FullName": "Qel Espace"}, {".notdef": vide, "uni202F": vide}, {})
fb.setupHorizontalMetrics({".notdef": (0, 0), "uni202F": (160, 0)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Qel Espace", "styleName": "Regular"})
fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
fb.setupPost()
tampon = io.BytesIO()
fb.save(tampon)
print("data:font/otf;base64," + base64.b64encode(tampon.getvalue()).decode("ascii"))

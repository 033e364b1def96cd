"""Reading the pixels of the PNG files our tests take (standard library only, pure Python: ask for the rows
needed only)."""
import pathlib
import struct
import zlib


def lire_png(source):
    """(width, height, bytes per pixel, filtered scanlines) of an 8-bit non-interlaced RGB or RGBA PNG, given its
    bytes or its path."""
    d = source if isinstance(source, (bytes, bytearray)) else pathlib.Path(source).read_bytes()
    assert d[:8] == b"\x89PNG\r\n\x1a\n", source if not isinstance(source, (bytes, bytearray)) else "PNG"
    i, idat, entete = 8, [], None
    while i < len(d):
        (n,) = struct.unpack(">I", d[i:i + 4])
        genre, corps = d[i + 4:i + 8], d[i + 8:i + 8 + n]
        if genre == b"IHDR":
            entete = struct.unpack(">IIBBBBB", corps)
        elif genre == b"IDAT":
            idat.append(corps)
        i += 12 + n
    largeur, hauteur, profondeur, couleur, _, _, entrelacement = entete
    assert profondeur == 8 and entrelacement == 0 and couleur in (2, 6), entete
    return largeur, hauteur, 4 if couleur == 6 else 3, zlib.decompress(b"".join(idat))


def pixels(source, lignes_max=None):
    """(width, bytes per pixel, unfiltered pixel rows from the top) of a PNG given its bytes or its path."""
    largeur, hauteur, bpp, brut = lire_png(source)
    pas = largeur * bpp
    lignes, avant = [], bytearray(pas)
    for y in range(min(hauteur, lignes_max or hauteur)):
        f, ligne = brut[y * (pas + 1)], bytearray(brut[y * (pas + 1) + 1:(y + 1) * (pas + 1)])
        for x in range(pas):
            a = ligne[x - bpp] if x >= bpp else 0
            b = avant[x]
            c = avant[x - bpp] if x >= bpp else 0
            if f == 1:
                ligne[x] = (ligne[x] + a) & 255
            elif f == 2:
                ligne[x] = (ligne[x] + b) & 255
            elif f == 3:
                ligne[x] = (ligne[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                ligne[x] = (ligne[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        lignes.append(bytes(ligne))
        avant = ligne
    return largeur, bpp, lignes

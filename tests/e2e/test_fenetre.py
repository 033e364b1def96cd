"""The main window: one window "Qel" of 1240×800 (never below 960×640), centred, with its icon, painted in the
background colour until the page arrives, then showing the interface from the embedded files."""
import re

from harness import Application, Bureau, Pilote, Profil, attendre, attendre_page

FOND = "#0A1430"


# Counts the presses the page receives, so that the pointer moves only once the page has taken the press (and,
# on a drag area, asked for the move).
_PRESSIONS = """
window.__pressions = 0;
document.addEventListener('mousedown', () => { window.__pressions += 1; }, true);
"""


def glisser(bureau, session, x, y, fenetre=None):
    """Presses at (x, y), moves by (120, 70) in steps, releases. With `fenetre`, the button is held until the
    window has followed the pointer by that much, give or take 12 px (the window manager starts a move only at the
    next motion once it has the request): returns its geometry then."""
    vues = session.executer("return window.__pressions;")
    avant = bureau.geometrie(fenetre) if fenetre is not None else None
    bureau.xdotool("mousemove", "--sync", str(x), str(y))
    bureau.xdotool("mousedown", "1")
    attendre(lambda: session.executer("return window.__pressions;") > vues, message="pression reçue par la page")
    for i in range(1, 7):
        bureau.xdotool("mousemove", "--sync", str(x + 20 * i), str(y + round(70 * i / 6)))
    apres = None
    if fenetre is not None:
        pas = iter(range(10**6))

        def suivie():
            g = bureau.geometrie(fenetre)
            if abs(g["X"] - avant["X"] - 120) <= 12 and abs(g["Y"] - avant["Y"] - 70) <= 12:
                return g
            # One more motion, one pixel either way around the last point, for a move that began after the steps.
            bureau.xdotool("mousemove", str(x + 120 + next(pas) % 2), str(y + 70))
            return None
        apres = attendre(suivie, 60, 0.2, "fenêtre déplacée")
    bureau.xdotool("mouseup", "1")
    return apres


def test_fenetre_principale():
    with Bureau(gestionnaire=True) as bureau, Profil() as profil:
        # The page is held back long enough for a busy machine to map the window and take its picture: what shows
        # meanwhile is the window's own colour.
        app = Application(bureau, profil, env={"QEL_DESKTOP_RETARD_PAGE_TEST": 40000})
        with app:
            fenetre = app.attendre_fenetre()
            assert bureau.fenetres() == [fenetre]

            avant = bureau.capture_x("avant-la-page", fenetre)
            for x, y in ((10, 10), (620, 400), (1230, 790)):
                assert bureau.pixel(avant, x, y) == FOND

            nom = bureau.xprop("-id", str(fenetre), "_NET_WM_NAME", "WM_NAME")
            assert '_NET_WM_NAME(UTF8_STRING) = "Qel"' in nom
            indications = bureau.xprop("-id", str(fenetre), "WM_NORMAL_HINTS")
            assert "program specified minimum size: 960 by 640" in indications
            assert "Icon (32 x 32)" in bureau.xprop("-id", str(fenetre), "_NET_WM_ICON")
            # Decorated by the window manager: openbox puts a frame around it.
            assert "_OB_APP_TYPE" in bureau.xprop("-id", str(fenetre))

            g = bureau.geometrie(fenetre)
            assert (g["WIDTH"], g["HEIGHT"]) == (1240, 800)
            # Centred on the 1280×1024 screen (the frame's title bar shifts it down by a few pixels).
            assert abs(g["X"] - (1280 - 1240) // 2) <= 8
            assert abs(g["Y"] - (1024 - 800) // 2) <= 40

            # Focused when created.
            assert int(bureau.xdotool("getactivewindow").strip()) == fenetre

            with Pilote(app) as session:
                attendre_page(session, 150)
                assert session.titre() == "Qel"
                assert session.url() == "app://localhost/index.html"
                rendu = session.executer("""
                    const scripts = [...document.scripts].map((s) => s.src);
                    const styles = [...document.styleSheets].map((s) => s.href);
                    return {scripts, styles, racine: document.getElementById('racine').childElementCount,
                            largeur: window.innerWidth, hauteur: window.innerHeight,
                            polices: [...document.fonts].filter((f) => f.status === 'loaded').length};
                """)
                assert any(re.fullmatch(r"app://localhost/assets/index-[\w-]+\.js", s) for s in rendu["scripts"])
                assert any(re.fullmatch(r"app://localhost/assets/[\w-]+\.css", s or "") for s in rendu["styles"])
                assert rendu["racine"] > 0
                assert (rendu["largeur"], rendu["hauteur"]) == (1240, 800)
                # The interface's first screen, once its text and fonts are there.
                attendre(lambda: session.executer("return document.fonts.status === 'loaded' && "
                                                  "document.body.innerText.trim().length > 0;"), 90)
                session.capture("page")

                # A press on a window-drag area of the page moves the window with the pointer; a press on a
                # button inside that area does not.
                session.executer("""
                    const zone = document.createElement('header');
                    zone.setAttribute('data-drag-region', '');
                    zone.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:60px;z-index:99999;'
                                         + 'background:#345';
                    const bouton = document.createElement('button');
                    bouton.textContent = 'bouton';
                    bouton.style.cssText = 'position:absolute;left:400px;top:10px;width:150px;height:40px';
                    zone.appendChild(bouton);
                    document.body.appendChild(zone);""")
                session.executer(_PRESSIONS)
                avant = bureau.geometrie(fenetre)
                glisser(bureau, session, avant["X"] + 450, avant["Y"] + 30)
                assert bureau.geometrie(fenetre) == avant
                apres = glisser(bureau, session, avant["X"] + 100, avant["Y"] + 30, fenetre)
                assert abs(apres["X"] - avant["X"] - 120) <= 12 and abs(apres["Y"] - avant["Y"] - 70) <= 12
            bureau.capture_x("ecran")

            # Too small a size is refused by the window itself.
            bureau.xdotool("windowsize", str(fenetre), "500", "300")
            attendre(lambda: bureau.geometrie(fenetre)["WIDTH"] >= 960, 5)
            g = bureau.geometrie(fenetre)
            assert g["WIDTH"] >= 960 and g["HEIGHT"] >= 640

        donnees = profil.donnees / "fr.mervale.qel"
        assert donnees.is_dir()

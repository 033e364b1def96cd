"""Closing the window keeps its size and position in .window-state.json; the next start restores them."""
import json

from harness import Application, Bureau, Profil, attendre


def fermer_par_le_gestionnaire(bureau, fenetre):
    """Closes the window as a user would: Alt+F4 through the window manager (WM_DELETE_WINDOW)."""
    bureau.xdotool("windowactivate", "--sync", str(fenetre))
    bureau.xdotool("key", "--clearmodifiers", "alt+F4")


def test_taille_et_position_restaurees():
    with Bureau(gestionnaire=True) as bureau, Profil() as profil:
        app = Application(bureau, profil, automatisation=False)
        with app:
            fenetre = app.attendre_fenetre()
            bureau.xdotool("windowsize", "--sync", str(fenetre), "1100", "720")
            bureau.xdotool("windowmove", "--sync", str(fenetre), "150", "90")
            attendre(lambda: (lambda g: (g["WIDTH"], g["HEIGHT"]) == (1100, 720))(bureau.geometrie(fenetre)), 10)
            avant = bureau.geometrie(fenetre)
            fermer_par_le_gestionnaire(bureau, fenetre)
            assert app.attendre_fin(60) == 0

        etat = json.loads(profil.fichier_geometrie.read_text())["principale"]
        assert (etat["width"], etat["height"]) == (1100, 720)
        assert set(etat) == {"width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
                             "fullscreen", "zoom"}
        assert etat["zoom"] == 1.0
        assert etat["maximized"] is False and etat["fullscreen"] is False and etat["decorated"] is True

        relance = Application(bureau, profil, automatisation=False)
        with relance:
            fenetre = relance.attendre_fenetre()
            attendre(lambda: bureau.geometrie(fenetre) == avant, 10,
                     message=f"géométrie restaurée ({bureau.geometrie(fenetre)} au lieu de {avant})")

            # Ending on a signal keeps the geometry too.
            bureau.xdotool("windowmove", "--sync", str(fenetre), "260", "200")
            attendre(lambda: bureau.geometrie(fenetre) != avant, 10)
            relance.signaler(15)
            assert relance.attendre_fin(60) == 0
        apres = json.loads(profil.fichier_geometrie.read_text())["principale"]
        assert (apres["width"], apres["height"]) == (1100, 720)
        assert (apres["x"], apres["y"]) != (etat["x"], etat["y"])
        assert (apres["prev_x"], apres["prev_y"]) == (etat["x"], etat["y"])


def test_position_hors_ecran_ignoree():
    """A position kept from a screen that is no longer there gives a centred window of the kept size."""
    with Bureau(gestionnaire=True) as bureau, Profil() as profil:
        profil.fichier_geometrie.parent.mkdir(parents=True)
        profil.fichier_geometrie.write_text(json.dumps({"principale": {
            "width": 1000, "height": 700, "x": 5000, "y": 4000, "prev_x": 5000, "prev_y": 4000,
            "maximized": False, "visible": False, "decorated": True, "fullscreen": False}}))
        with Application(bureau, profil, automatisation=False) as app:
            fenetre = app.attendre_fenetre()
            g = bureau.geometrie(fenetre)
            assert (g["WIDTH"], g["HEIGHT"]) == (1000, 700)
            assert abs(g["X"] - (1280 - 1000) // 2) <= 8
            assert 0 <= g["Y"] < 1024 - 700

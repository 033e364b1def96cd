"""Theme and motion of the interface in the real window: `data-theme` follows the setting and, with "systeme",
the desktop portal's colour scheme as it changes, without a reload; reduced motion puts the class `rm` on the root
and stills transitions. Light and dark screenshots of the main window."""
from parcours_outils import (Portail, application, attendre, attendre_js, attendre_pastille, capture,
                             cliquer_texte, etat_page, lire_reglages, terminer_parcours, touche)


def attendre_theme(s, theme, delai=20):
    return attendre(lambda: etat_page(s)["theme"] == theme, delai, 0.05, f"data-theme {theme}")


def fond(s):
    return s.executer("return getComputedStyle(document.body).backgroundColor;")


def test_theme_suit_le_portail_et_le_reglage(bureau, profil):
    terminer_parcours(profil, theme="systeme")
    with Portail(bureau, "clair") as portail, application(bureau, profil) as (app, s):
        attendre_js(s, "return !!document.querySelector('.fenetre')")
        attendre_pastille(s, "ok", "Prêt")
        attendre_theme(s, "light")
        assert s.executer("return matchMedia('(prefers-color-scheme: dark)').matches;") is False
        clair = fond(s)
        s.executer("window.__memePage = true;")
        capture(s, "01-clair")

        # The desktop switches to dark: the page follows at once, without a reload.
        portail.changer("sombre")
        attendre_theme(s, "dark")
        assert s.executer("return window.__memePage === true && matchMedia('(prefers-color-scheme: dark)').matches;")
        assert fond(s) != clair
        capture(s, "02-sombre-systeme")

        # An explicit setting wins over the desktop, and is written to reglages.json.
        touche(s, ",", "ctrl")
        cliquer_texte(s, "Clair", ".segmente button")
        attendre_theme(s, "light")
        attendre(lambda: lire_reglages(profil)["theme"] == "clair", 20, message="thème clair écrit")
        assert fond(s) == clair
        capture(s, "03-reglages-clair")
        portail.changer("clair")
        portail.changer("sombre")
        assert etat_page(s)["theme"] == "light"
        cliquer_texte(s, "Sombre", ".segmente button")
        attendre_theme(s, "dark")
        attendre(lambda: lire_reglages(profil)["theme"] == "sombre", 20, message="thème sombre écrit")
        portail.changer("clair")
        assert etat_page(s)["theme"] == "dark"
        capture(s, "04-reglages-sombre")

        # Back to the system's choice: the desktop decides again.
        cliquer_texte(s, "Système", ".segmente button")
        attendre_theme(s, "light")
        portail.changer("sombre")
        attendre_theme(s, "dark")
        assert s.executer("return window.__memePage === true;")
        # The theme's own control: the voice section has a segmented control of its own.
        presse = s.executer("return [...document.querySelectorAll('.segmente button')]"
                            ".filter((b) => ['Clair', 'Sombre', 'Système'].includes(b.textContent))"
                            ".filter((b) => b.getAttribute('aria-checked') === 'true').map((b) => b.textContent);")
        assert presse == ["Système"]


def test_animations_reduites(bureau, profil):
    terminer_parcours(profil)
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        duree = "return getComputedStyle(document.querySelector('.nav-item')).transitionDuration;"
        assert etat_page(s)["rm"] is False
        assert set(s.executer(duree).split(", ")) != {"0s"}
        touche(s, ",", "ctrl")
        cliquer_texte(s, "Réduire les animations", "label.reglage", debut=True)
        attendre(lambda: etat_page(s)["rm"], 20, message="classe rm")
        assert set(s.executer(duree).split(", ")) == {"0s"}
        assert set(s.executer("return getComputedStyle(document.querySelector('.interrupteur'), '::after')"
                              ".transitionDuration;").split(", ")) == {"0s"}
        attendre(lambda: lire_reglages(profil)["reduireAnimations"] is True, 20, message="réglage écrit")
        capture(s, "animations-reduites")

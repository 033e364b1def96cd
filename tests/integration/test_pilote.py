"""The headless driver answers like the window: results, refusals and argument errors."""
from pilote import Pilote, environnement_isole


def test_etat_et_refus(tmp_path):
    with Pilote(tmp_path) as p:
        etat = p.appeler("etat_qel")
        assert list(etat)[:3] == ["plateforme", "versionApp", "installe"]
        assert etat["passerelle"]["statut"] == "arretee"
        assert p.erreur("Etat_qel") == "command Etat_qel not found"
        assert p.erreur("plugin:notification|notify") == "plugin:notification|notify not allowed"
        assert p.erreur("plugin:window-state|save_window_state").endswith("not allowed")
        assert p.appeler("plugin:event|listen") is None
        cas = [
            ("lire_journal", {"limite": -1}, "invalid args `limite` for command `lire_journal`"),
            ("lire_journal", {"limite": 2.5}, "invalid args `limite` for command `lire_journal`"),
            ("envoyer_message", {"sessionId": None}, "missing required key texte"),
            ("repondre_accord", {"runId": 3, "choix": 4}, "invalid args `runId`"),
            ("exporter_conversation", {"sessionId": "s", "format": "pdf"}, "`markdown` or `json`"),
        ]
        for commande, args, attendu in cas:
            assert attendu in p.erreur(commande, args), commande
        r = p.reponse(p.envoyer("lire_journal", octets=b"\x00\x01"))
        assert "got raw bytes" in r["erreur"]
    assert (tmp_path / ".local/share/fr.mervale.qel").is_dir()


def test_fin_de_l_entree_termine_proprement(tmp_path):
    p = Pilote(tmp_path)
    ident = p.envoyer("etat_qel")
    assert p.fermer() == 0
    assert p.reponse(ident)["ok"]["versionApp"] == "0.1.5"


def imbrique(niveaux, feuille="1"):
    return "[" * niveaux + feuille + "]" * niveaux


def test_json_trop_imbrique(tmp_path):
    # Copying a parsed value recurses per level: a line nested deep enough crashed the driver. Such a line is
    # refused whole, under its id when the id can be read, and the driver goes on.
    profond = imbrique(90_000)
    objets = '{"a":' * 90_000 + "1" + "}" * 90_000
    cas = [
        (f'{{"id":1,"commande":"lire_journal","args":{{"limite":{profond}}}}}', 1),
        (f'{{"id":2,"commande":"lire_journal","args":{objets}}}', 2),
        (f'{{"id":{profond},"commande":"etat_qel"}}', None),
        (f'{{"id":3,"commande":"lire_journal","args":{{"limite":{imbrique(511)}}}}}', 3),
    ]
    with Pilote(tmp_path) as p:
        for ligne, ident in cas:
            p.envoyer_ligne(ligne)
            assert p.reponse(ident)["erreur"] == "Appel invalide : le JSON est imbriqué sur plus de 512 niveaux."
        # Within the limit, the usual extraction error.
        p.envoyer_ligne(f'{{"id":4,"commande":"lire_journal","args":{{"limite":{imbrique(510)}}}}}')
        assert p.reponse(4)["erreur"].startswith("invalid args `limite` for command `lire_journal`: ")
        assert p.appeler("etat_qel")["versionApp"] == "0.1.5"

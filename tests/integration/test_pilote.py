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

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/client.h"
#include "distant/api_distante.h"
#include "distant/changement.h"
#include "distant/connexion.h"
#include "distant/direct.h"
#include "distant/secrets.h"
#include "http/adresse.h"
#include "test_commun.h"

using namespace qel;
using namespace qel::distant;

namespace {

Reglage direct(std::string url) {
  Reglage r;
  r.mode = ModeConnexion::direct;
  r.url = std::move(url);
  return r;
}

}  // namespace

// Every form the format does not allow reads as the default record, silently; unknown keys are ignored.
TEST(Distant, LectureDuRegistre) {
  const Reglage defaut;
  const char* invalides[] = {
      "",
      "[]",
      "null",
      R"({"mode": "direct",})",
      R"({"mode": "SSH"})",
      R"({"mode": "remote"})",
      R"({"mode": null})",
      R"({"mode": "ssh", "ssh": {"utilisateur": "a", "hote": "h"}})",
      R"({"mode": "ssh", "ssh": {"utilisateur": "a", "hote": "h", "port": 22.0}})",
      R"({"mode": "ssh", "ssh": {"utilisateur": "a", "hote": "h", "port": "22"}})",
      R"({"mode": "ssh", "port_api": 70000})",
      R"({"mode": "ssh", "port_api": -1})",
      R"({"mode": "ssh", "port_api": 8642.5})",
      R"({"mode": "direct", "url": "http://10.0.0.1", "empreintes": null})",
      R"({"mode": "direct", "empreintes": [1]})",
      R"({"mode": "direct", "url": 5})",
      R"({"mode": "direct", "mode": "direct"})",
      R"({"mode": "ssh", "ssh": {"utilisateur": "a", "hote": "h", "port": 22, "port": 23}})",
      R"({"mode": "direct"} x)",
      "{\"mode\": \"direct\", \"url\": \"\xff\"}",
  };
  for (const char* texte : invalides) EXPECT_EQ(lire_serveur_texte(texte), defaut) << texte;

  EXPECT_EQ(lire_serveur_texte(R"( {"mode": "direct", "url": "http://10.0.0.1:8642", "autre": [null]} )"),
            direct("http://10.0.0.1:8642"));
  Reglage url_seule;
  url_seule.url = "http://10.0.0.1";
  EXPECT_EQ(lire_serveur_texte(R"({"url": "http://10.0.0.1"})"), url_seule);
  EXPECT_EQ(libelle_serveur(url_seule), std::nullopt);

  Reglage ssh;
  ssh.mode = ModeConnexion::ssh;
  ssh.ssh = CibleSsh{"alice", "fd00::5", 0};
  ssh.port_api = 65535;
  ssh.empreintes = {"SHA256:a", "SHA256:b"};
  ssh.nom = "Serveur d’essai";
  ssh.version = "0.3.1";
  EXPECT_EQ(lire_serveur_texte(texte_serveur(ssh)), ssh);
  EXPECT_EQ(libelle_serveur(ssh), "alice@[fd00::5]:0");
}

// The file is the record's exact text: seven keys in order, nulls, two spaces, one final newline.
TEST(Distant, EcritureDuRegistre) {
  DossierTemporaire d;
  Reglage r = direct("http://127.0.0.1:8642");
  r.version = "0.3.1";
  ASSERT_TRUE(ecrire_serveur(d.chemin / "app", r));
  EXPECT_EQ(lire(d.chemin / "app/serveur.json"),
            "{\n"
            "  \"mode\": \"direct\",\n"
            "  \"ssh\": null,\n"
            "  \"port_api\": null,\n"
            "  \"url\": \"http://127.0.0.1:8642\",\n"
            "  \"version\": \"0.3.1\",\n"
            "  \"empreintes\": [],\n"
            "  \"nom\": null\n"
            "}\n");
  EXPECT_EQ(lire_serveur(d.chemin / "app"), r);

  Reglage s;
  s.mode = ModeConnexion::ssh;
  s.ssh = CibleSsh{"bob", "serveur", 2222};
  s.port_api = 8642;
  s.empreintes = {"SHA256:x"};
  EXPECT_EQ(texte_serveur(s),
            "{\n  \"mode\": \"ssh\",\n  \"ssh\": {\n    \"utilisateur\": \"bob\",\n    \"hote\": \"serveur\",\n"
            "    \"port\": 2222\n  },\n  \"port_api\": 8642,\n  \"url\": null,\n  \"version\": null,\n"
            "  \"empreintes\": [\n    \"SHA256:x\"\n  ],\n  \"nom\": null\n}\n");
}

// Writers of one process never mix their records: every read during a storm of writes is one of them whole.
TEST(Distant, EcrituresConcurrentes) {
  DossierTemporaire d;
  const Reglage a = direct("http://10.0.0.1:8642");
  Reglage b;
  b.mode = ModeConnexion::ssh;
  b.ssh = CibleSsh{"alice", "serveur-au-nom-bien-plus-long.exemple", 2222};
  b.port_api = 8642;
  b.empreintes = {std::string(300, 'e')};
  ASSERT_TRUE(ecrire_serveur(d.chemin, a));
  std::atomic<bool> fini = false;
  std::atomic<int> melanges = 0;
  std::thread lecteur([&] {
    while (!fini) {
      Reglage lu = lire_serveur(d.chemin);
      if (!(lu == a) && !(lu == b)) ++melanges;
    }
  });
  std::vector<std::thread> ecrivains;
  for (int i = 0; i < 4; ++i)
    ecrivains.emplace_back([&, i] {
      for (int n = 0; n < 50; ++n) EXPECT_TRUE(ecrire_serveur(d.chemin, (i + n) % 2 ? a : b));
    });
  for (auto& t : ecrivains) t.join();
  fini = true;
  lecteur.join();
  EXPECT_EQ(melanges, 0);
  const Reglage fin = lire_serveur(d.chemin);
  EXPECT_TRUE(fin == a || fin == b);
}

TEST(Distant, LibellesEtComptes) {
  EXPECT_EQ(libelle_ssh({"alice", "serveur", 22}), "alice@serveur");
  EXPECT_EQ(libelle_ssh({"alice", "serveur", 2222}), "alice@serveur:2222");
  EXPECT_EQ(libelle_ssh({"alice", "::1", 22}), "alice@[::1]");
  Reglage ssh_sans_cible;
  ssh_sans_cible.mode = ModeConnexion::ssh;
  EXPECT_EQ(libelle_serveur(ssh_sans_cible), std::nullopt);
  Reglage direct_sans_url;
  direct_sans_url.mode = ModeConnexion::direct;
  EXPECT_EQ(libelle_serveur(direct_sans_url), std::nullopt);

  EXPECT_EQ(compte_cle_api(Reglage{}), "api:");
  EXPECT_EQ(compte_cle_api(direct("http://10.0.0.1:8642")), "api:http://10.0.0.1:8642");
  EXPECT_NE(compte_mot_de_passe({"alice", "serveur", 22}), compte_mot_de_passe({"alice", "serveur", 2222}));
  EXPECT_EQ(compte_mot_de_passe({"alice", "serveur", 2222}), "ssh-mot-de-passe:alice@serveur:2222");

  EXPECT_EQ(texte_renseigne(std::nullopt), std::nullopt);
  EXPECT_EQ(texte_renseigne("   "), std::nullopt);
  EXPECT_EQ(texte_renseigne("  abc "), "abc");
}

TEST(Distant, NomDuPoste) {
  const std::pair<std::string, std::string> cas[] = {
      {"Atelier-PC.maison", "desktop:atelier-pc"},
      {"", "desktop:poste"},
      {"café_01", "desktop:caf--01"},
      {"Serveur.Local", "desktop:serveur"},
      {"...", "desktop:poste"},
      {std::string(60, 'a'), "desktop:" + std::string(48, 'a')},
      {std::string(47, 'a') + "éé", "desktop:" + std::string(47, 'a') + "-"},
      {"a b\xff", "desktop:a-b-"},
  };
  for (const auto& [hote, attendu] : cas) EXPECT_EQ(nom_poste_depuis(hote), attendu) << hote;
  EXPECT_TRUE(nom_poste().starts_with("desktop:"));
  EXPECT_LE(nom_poste().size(), 56u);
}

// A gateway's ids belong to one generation, which moves once for each start of a gateway and each change of
// target: before a command acts when it announces the change, at the first look that shows it otherwise.
TEST(Distant, GenerationDeLaPasserelle) {
  // "+" is a command's announcement, "-" its end once it has shown its result; any other step is a look.
  struct Pas {
    const char* cible;
    bool locale, vivante;
    uint64_t attendue;
  };
  const Pas suite[] = {
      {"local", true, false, 1},  // the first look names the generation in use: stopped
      {"+", true, false, 2},      // "Démarrer Qel" moves it before it acts
      {"local", true, false, 2},
      {"local 100", true, false, 2},  // its process: the start announced, not another
      {"local 100", true, true, 2},   // then answering: still that one start
      {"-", true, false, 2},
      {"local 100", true, true, 2},
      {"local 200", true, true, 3},  // restarted between two looks by no announced command: another process
      {"local", true, false, 3},     // stopped: no process known, its conversations still readable
      {"local 200", true, false, 3},
      {"local", true, false, 3},
      {"+", true, false, 4},  // started again
      {"local 300", true, false, 4},
      {"local 300", true, true, 4},
      {"-", true, false, 4},
      {"+", true, false, 5},         // "Redémarrer"
      {"local 300", true, true, 5},  // the one before, still answering while it stops
      {"local", true, false, 5},
      {"local 400", true, true, 5},
      {"-", true, false, 5},
      {"local", true, false, 5},  // stopped, then run by someone else: its process is not ours to know
      {"local", true, true, 6},   // answering again is all we see of a start
      {"local", true, true, 6},
      {"local", true, false, 6},
      {"local", true, true, 7},
      {"+", true, false, 8},  // a start that finds it running: the announcement ends with nothing swallowed
      {"local", true, true, 8},
      {"-", true, false, 8},
      {"local", true, false, 8},
      {"local", true, true, 9},
      {"+", false, false, 10},  // a direct connection
      {"direct http://s:1", false, false, 10},
      {"direct http://s:1", false, true, 10},
      {"-", false, false, 10},
      {"direct http://s:1", false, false, 10},  // a server away for a while keeps its ids
      {"direct http://s:1", false, true, 10},
      {"local", true, false, 11},  // back on this computer unannounced, its gateway stopped: another target
      {"local 500", true, true, 12},
  };
  Generation g;
  std::vector<Generation::Annonce> annonces;
  for (size_t i = 0; i < std::size(suite); ++i) {
    const Pas& p = suite[i];
    const auto avant = g.instant();
    if (p.cible == std::string_view("+"))
      annonces.push_back(g.avancer());
    else if (p.cible == std::string_view("-"))
      annonces.pop_back();
    else
      EXPECT_EQ(g.observer(g.regarder(), p.cible, p.locale, p.vivante), p.attendue) << "pas " << i;
    EXPECT_EQ(g.actuelle(), p.attendue) << "pas " << i;
    // The runs of a generation end when it is left, and only then.
    EXPECT_EQ(avant.fin.annule(), g.actuelle() != avant.numero) << "pas " << i;
  }
  // A snapshot that read the files before another was counted brings older news: it changes nothing.
  const uint64_t avant = g.regarder();
  EXPECT_EQ(g.observer(g.regarder(), "local 500", true, true), 12u);
  EXPECT_EQ(g.observer(avant, "direct http://s:1", false, true), 12u);
  EXPECT_EQ(g.observer(g.regarder(), "local 500", true, true), 12u);
}

TEST(Distant, GenerationPerdue) {
  Generation g;
  const auto premiere = g.instant();
  // News of a gateway already left changes nothing.
  auto annonce = g.avancer();
  const auto seconde = g.instant();
  g.perdre(premiere.numero);
  EXPECT_FALSE(seconde.fin.annule());
  // Its gateway gone, the generation in use keeps its number; its runs end, and later ones get a fresh token.
  g.perdre(seconde.numero);
  EXPECT_TRUE(seconde.fin.annule());
  EXPECT_EQ(g.instant().numero, seconde.numero);
  EXPECT_FALSE(g.instant().fin.annule());
}

// The address rule, with names resolved by the test: no traffic leaves the machine.
TEST(Distant, AdresseDirecte) {
  const Resolveur resoudre = [](const std::string& hote) -> std::optional<std::vector<std::string>> {
    if (hote == "localhost") return std::vector<std::string>{"127.0.0.1", "::1"};
    if (hote == "prive.lan") return std::vector<std::string>{"192.168.1.20"};
    if (hote == "mixte.lan") return std::vector<std::string>{"10.0.0.1", "203.0.113.5"};
    if (hote == "public-host") return std::vector<std::string>{"203.0.113.5"};
    return std::nullopt;
  };
  const std::string complete = "Indiquez une adresse complète, par exemple http://10.0.0.1:8642.";
  const std::string en_clair(http::TEXTE_CLE_EN_CLAIR);
  const std::string identifiants =
      "L’adresse ne peut pas contenir d’identifiants avant « @ » : indiquez seulement le serveur et son port, par "
      "exemple http://10.0.0.1:8642.";
  const std::pair<std::string, std::string> cas[] = {
      {"http://10.0.0.1:8642", ""},
      {"http://192.168.1.20:8642", ""},
      {"http://172.31.0.5:8642", ""},
      {"http://100.100.1.1:8642", ""},
      {"http://[fd12::1]:8642", ""},
      {"http://localhost:8642", ""},
      {"http://prive.lan:8642/api", ""},
      {"https://public-host:8642", ""},
      {"https://introuvable.example", ""},
      {"10.0.0.1:8642", complete},
      {"HTTP://10.0.0.1:8642", "Adresse non prise en charge : HTTP:// (http ou https)."},
      {"ftp://10.0.0.1", "Adresse non prise en charge : ftp:// (http ou https)."},
      {"http://172.32.0.5:8642", en_clair},
      {"http://100.128.0.1:8642", en_clair},
      {"http://169.254.1.1:8642", en_clair},
      {"http://203.0.113.5:8642", en_clair},
      {"http://[fe80::1]:8642", en_clair},
      {"http://[::ffff:10.0.0.1]:8642", en_clair},
      {"http://mixte.lan:8642", en_clair},
      {"http://public-host:8642", en_clair},
      {"http://introuvable.example:8642", "Adresse introuvable : introuvable.example"},
      {"http://[fd00::1]@public-host:8642", identifiants},
      {"http://nom:mot@10.0.0.1:8642", identifiants},
      {"https://nom@public-host", identifiants},
  };
  for (const auto& [url, attendu] : cas) {
    auto v = verifier_adresse_directe(url, resoudre);
    EXPECT_EQ(v ? "" : v.erreur().texte, attendu) << url;
  }
  EXPECT_EQ(nettoyer_adresse("  http://10.0.0.1:8642// "), "http://10.0.0.1:8642");
}

TEST(Distant, CleDirecte) {
  const std::string courte = "La clé de l’API est trop courte (16 caractères au moins).";
  EXPECT_EQ(verifier_cle_directe("  " + std::string(15, 'k') + "  ").erreur().texte, courte);
  EXPECT_EQ(*verifier_cle_directe("  " + std::string(16, 'k') + " \n"), std::string(16, 'k'));
  EXPECT_EQ(verifier_cle_directe(std::string(14, 'k') + "é").erreur().texte, courte);
  auto coupee = verifier_cle_directe(std::string(10, 'k') + "\r\nX-Autre: 1");
  ASSERT_FALSE(coupee);
  EXPECT_NE(coupee.erreur().texte.find("caractère de contrôle"), std::string::npos);
}

// A remote gateway over plain http gets the peer check on every request; https and the local gateway do not.
TEST(Distant, ControleDuPairParRequete) {
  EXPECT_TRUE(api::requete_api({"http://10.0.0.1:8642", "k", "desktop:x", true}, "GET", "/").requete().pair_prive);
  EXPECT_FALSE(api::requete_api({"https://qel.example", "k", "desktop:x", true}, "GET", "/").requete().pair_prive);
  EXPECT_FALSE(api::requete_api({"http://127.0.0.1:8642", "k", std::nullopt, false}, "GET", "/").requete().pair_prive);
}

TEST(Distant, IssueConnexion) {
  EtatQel etat;
  etat.plateforme = Plateforme::linux;
  EXPECT_EQ(serialiser_issue_connexion(Connecte{etat}), R"({"etape":"connecte","etat":)" + en_json(etat).dump() + "}");
  EXPECT_EQ(serialiser_issue_connexion(ObstacleAResoudre{EmpreinteAConfirmer{"SHA256:abc"}}),
            R"({"etape":"obstacle","obstacle":{"type":"empreinte-a-confirmer","empreinte":"SHA256:abc"}})");
  EXPECT_EQ(serialiser_issue_connexion(ObstacleAResoudre{MotDePasseDemande{true}}),
            R"({"etape":"obstacle","obstacle":{"type":"mot-de-passe","refuse":true}})");
  EXPECT_EQ(serialiser_issue_connexion(ObstacleAResoudre{PhraseDePasseDemandee{"/h/.ssh/id_ed25519", false}}),
            R"({"etape":"obstacle","obstacle":{"type":"phrase-de-passe","cle":"/h/.ssh/id_ed25519","refusee":false}})");
}

TEST(Distant, MessageErreurConnexion) {
  EXPECT_EQ(ssh::message_erreur_connexion("Failed to connect to 127.0.0.1 port 9: Connection refused"),
            "connexion refusée (le service SSH tourne-t-il sur ce port ?).");
  EXPECT_EQ(ssh::message_erreur_connexion("Could not resolve host: x"),
            "adresse introuvable (vérifiez le nom du serveur).");
  EXPECT_EQ(ssh::message_erreur_connexion("Connection timed out after 8001 ms"),
            "serveur injoignable (réseau ou pare-feu).");
  EXPECT_EQ(ssh::message_erreur_connexion("Permission Denied"), "accès refusé par le système.");
}

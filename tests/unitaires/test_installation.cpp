/*
 * These tests cover the installer side of the program: disk space needed, site address, script and
 * environment handed to the installer, reading of its output, and analysis of its failures. Most
 * of them run a table of inputs through one function and compare exact results, French messages
 * and JSON text included. Tests that touch files work in a temporary folder, and environment
 * variables steer the code towards it. Some of the code under test keeps process-wide state, such
 * as the measured space need and the stored report, so those tests set or clear it themselves. The
 * last test talks to a Python child process acting as the project site.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <limits>

#include "installation/analyse.h"
#include "installation/delais.h"
#include "installation/espace.h"
#include "installation/installation.h"
#include "installation/journal.h"
#include "installation/site.h"
#include "processus/enfant.h"
#include "test_commun.h"

using namespace qel;
using namespace qel::installation;
namespace fs = std::filesystem;

TEST(Espace, MessageDeLaPlaceManquante) {
  // Amounts are in tenths of a Go (10^9 bytes), rounded up, with a comma and never below 0,1. So
  // 12'345'678'901 is 12,34… and gives 12,4, while one byte past 100'000'000 already gives 0,2.
  // The largest value guards the rounding itself: adding 99'999'999 before dividing would wrap
  // around to a tiny amount.
  const std::pair<uint64_t, const char*> cas[] = {
      {0, "0,1"},
      {1, "0,1"},
      {100'000'000, "0,1"},
      {100'000'001, "0,2"},
      {1'000'000'000, "1,0"},
      {12'345'678'901, "12,4"},
      {std::numeric_limits<uint64_t>::max(), "18446744073,8"},
  };
  for (auto [n, montant] : cas)
    EXPECT_EQ(message_place_manquante(n),
              std::string("Il manque ") + montant + " Go sur votre disque pour installer Qel.")
        << n;
}

TEST(Espace, FichierDuBesoin) {
  // Surrounding blanks are dropped, Unicode ones included, and a single leading plus is accepted;
  // after that only digits may remain. UINT64_MAX is the last value accepted, and one more is
  // refused rather than wrapped. The "\xff" literal is split in two because a hex escape would
  // otherwise swallow the following 12.
  const std::pair<const char*, std::optional<uint64_t>> cas[] = {
      {"5000000000\n", 5'000'000'000},
      {"+1000", 1000},
      {"0", 0},
      {" \t18446744073709551615 ", UINT64_MAX},
      {"\u00a0 42\u3000", 42},
      {"-1", std::nullopt},
      {"1e9", std::nullopt},
      {"3 GB", std::nullopt},
      {"123456789012345678901", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"\xff"
       "12",
       std::nullopt},
  };
  for (auto [texte, attendu] : cas) EXPECT_EQ(lire_besoin_texte(texte), attendu) << texte;

  DossierTemporaire d;
  // The variable names a file that does not exist yet. The same path is then rewritten between
  // calls, so the test also shows that the content is read again each time.
  Variable v("QEL_DESKTOP_ESPACE_REQUIS_FICHIER", (d.chemin / "besoin").string());
  EXPECT_EQ(besoin_de_base(), BESOIN_BASE);  // missing file
  ecrire(d.chemin / "besoin", "7\n");
  EXPECT_EQ(besoin_de_base(), 7u);
  // Content that cannot be parsed falls back to the built-in need, as a missing file does; the 7
  // read just before is not kept.
  ecrire(d.chemin / "besoin", "-7");
  EXPECT_EQ(besoin_de_base(), BESOIN_BASE);
}

TEST(Espace, VolumesEtManque) {
  DossierTemporaire d;
  fs::create_directories(d.chemin / "home/.local/share");
  fs::create_directories(d.chemin / "tmp");
  const fs::path prefixe = d.chemin / "home/.local/share/qel";
  // Only these two folders have a known free space. Looking up any other path gives nullopt, which
  // is how the probe says "unknown".
  std::map<fs::path, uint64_t> libre{{d.chemin / "home/.local/share", 2'000'000'000}, {d.chemin / "tmp", 400'000'000}};
  auto sonde = [&](bool meme_disque) {
    // The first function gives the device number of a path, the second its free bytes. The flag is
    // copied because it is a parameter that dies when sonde returns, whereas libre is held by
    // reference so that later changes to the map reach the probe.
    return SondeDisque{
        [=, &d](const fs::path& p) -> std::optional<dev_t> { return meme_disque || p != d.chemin / "tmp" ? 1 : 2; },
        [&](const fs::path& p) -> std::optional<uint64_t> {
          auto it = libre.find(p);
          return it == libre.end() ? std::nullopt : std::optional(it->second);
        }};
  };

  // The prefix does not exist yet: measured at its nearest existing folder.
  auto b = bilan_espace(prefixe, d.chemin / "tmp", 3'000'000'000, sonde(true));
  // Same device number, so a single volume is reported. The shortfall is 3'000'000'000 -
  // 2'000'000'000 = 1'000'000'000: the need of the temporary folder is not added on top.
  ASSERT_EQ(b.volumes.size(), 1u);
  EXPECT_EQ(b.volumes[0].dossier, (d.chemin / "home/.local/share").string());
  EXPECT_EQ(b.manque, 1'000'000'000u);
  EXPECT_FALSE(b.suffisant);

  // On two devices the temporary folder gets its own entry with a fixed need. The home volume has
  // 2'000'000'000 for 1'000'000'000 and is fine; the temporary one has 400'000'000 for
  // 500'000'000, hence the 100'000'000 missing.
  b = bilan_espace(prefixe, d.chemin / "tmp", 1'000'000'000, sonde(false));
  ASSERT_EQ(b.volumes.size(), 2u);
  EXPECT_TRUE(b.volumes[1].temporaire);
  EXPECT_EQ(b.volumes[1].requis, 500'000'000u);
  EXPECT_EQ(b.manque, 100'000'000u);

  // A volume whose free space is unknown never counts as short.
  libre.clear();
  b = bilan_espace(prefixe, d.chemin / "tmp", 3'000'000'000, sonde(false));
  EXPECT_TRUE(b.suffisant);
  // Compared as text, so the order of the keys is checked too. An unknown free space must come out
  // as null, not 0, which would read as a full disk.
  EXPECT_EQ(en_json(b).dump(), R"({"suffisant":true,"manque":0,"volumes":[{"dossier":")" +
                                   (d.chemin / "home/.local/share").string() +
                                   R"(","disponible":null,"requis":3000000000,"temporaire":false},{"dossier":")" +
                                   (d.chemin / "tmp").string() +
                                   R"(","disponible":null,"requis":500000000,"temporaire":true}],)"
                                   R"("besoinQel":3000000000})");
}

TEST(Espace, BesoinReleveLePlusGrandGagne) {
  DossierTemporaire d;
  // Unset first, so that a value inherited from the environment cannot compete with the measured
  // need.
  Variable v("QEL_DESKTOP_ESPACE_REQUIS_FICHIER", std::nullopt);
  definir_besoin_releve(4'200'000'000);
  EXPECT_EQ(verifier_espace(d.chemin).volumes[0].requis, 4'200'000'000u);
  ecrire(d.chemin / "besoin", "6000000000");
  Variable f("QEL_DESKTOP_ESPACE_REQUIS_FICHIER", (d.chemin / "besoin").string());
  EXPECT_EQ(verifier_espace(d.chemin).volumes[0].requis, 6'000'000'000u);
  // The measured need outlives the calls that use it. Without this line the 4'200'000'000 would
  // still beat the 5 in the file, and it would leak into later tests in the same process.
  effacer_besoin_releve();
  ecrire(d.chemin / "besoin", "5");
  EXPECT_EQ(verifier_espace(d.chemin).volumes[0].requis, 5u);
}

TEST(Site, AdresseDeBase) {
  const std::string defaut = "https://qel.mervale.fr";
  // An https address is kept without its trailing slashes; plain http is accepted only for the
  // local machine. The host must match in full: in the cases where the loopback name is followed
  // by a dot or an @, the real host is another one, so a prefix comparison would be wrong. A
  // missing value, an upper-case scheme or invalid UTF-8 gives the default.
  const std::pair<const char*, std::string> cas[] = {
      {nullptr, defaut},
      {"https://exemple.org//", "https://exemple.org"},
      {"https://qel.mervale.fr/", defaut},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://localhost:9", "http://localhost:9"},
      {"http://127.0.0.1.example.net", defaut},
      {"http://localhost.example.net/", defaut},
      {"http://127.0.0.1@example.net", defaut},
      {"http://exemple.org", defaut},
      {"HTTPS://exemple.org", defaut},
      {"ftp://127.0.0.1", defaut},
      {"https://\xff", defaut},
  };
  for (auto [valeur, attendu] : cas) EXPECT_EQ(url_base_site_depuis(valeur), attendu) << (valeur ? valeur : "(rien)");
}

TEST(Installation, LeCorpsEstLInstalleur) {
  EXPECT_TRUE(est_installeur("#!/bin/bash\n# Installeur Qel\n"));
  EXPECT_TRUE(est_installeur("#!/usr/bin/env bash\nset -e # Installeur Qel\n"));
  EXPECT_FALSE(est_installeur("#!"));
  // The "#!" must be the very first bytes: one newline before it is enough to refuse the body. The
  // marker alone does not suffice either, as the HTML case shows.
  EXPECT_FALSE(est_installeur("\n#!/bin/bash\n# Installeur Qel"));
  EXPECT_FALSE(est_installeur("<html>Installeur Qel</html>"));
  EXPECT_FALSE(est_installeur(""));
}

TEST(Installation, ArgumentsEtEnvironnement) {
  EXPECT_EQ(arguments_installeur("/d/install.sh", std::nullopt),
            (std::vector<std::string>{"/d/install.sh", "--sans-config"}));
  EXPECT_EQ(arguments_installeur("/d/install.sh", "1.2.3"),
            (std::vector<std::string>{"/d/install.sh", "--sans-config", "--version", "1.2.3"}));
  // An empty version is not the same as none: it is still passed on, as an empty last argument.
  EXPECT_EQ(arguments_installeur("/d/install.sh", "").back(), "");

  Chemins c{"/h", "/h/.qel", "/h/.local/share/qel", "/h/.local/bin/qel", "/h/.local/share/fr.mervale.qel"};
  std::vector<std::string> base{"HOME=/h", "TERM=xterm", "QEL_BASE_URL=http://ailleurs", "LANG=C.UTF-8"};
  // With the default address the inherited QEL_BASE_URL is removed, not rewritten, and TERM is
  // replaced rather than doubled. Sorting makes the comparison independent of the order of the
  // entries.
  auto env = environnement_installeur(base, c, "/h/.local/bin:/usr/bin", "https://qel.mervale.fr");
  std::sort(env.begin(), env.end());
  EXPECT_EQ(env, (std::vector<std::string>{"HOME=/h", "LANG=C.UTF-8", "NO_COLOR=1", "PATH=/h/.local/bin:/usr/bin",
                                           "QEL_HOME=/h/.qel", "QEL_INSTALL_SANS_TTY=1", "TERM=dumb"}));
  env = environnement_installeur(base, c, "/usr/bin", "http://127.0.0.1:4000");
  // With another address the variable must appear exactly once. Appending without removing the
  // inherited entry would leave two, and which one wins would depend on the reader.
  EXPECT_EQ(std::count(env.begin(), env.end(), "QEL_BASE_URL=http://127.0.0.1:4000"), 1);
  EXPECT_EQ(std::count_if(env.begin(), env.end(), [](auto& e) { return e.starts_with("QEL_BASE_URL="); }), 1);
}

TEST(Installation, ScriptEcritEnPrive) {
  DossierTemporaire d;
  ecrire(d.chemin / "cible", "ne pas toucher");
  // The destination is already a link to another file. Writing must replace the link itself;
  // following it would overwrite the target, whose content is checked below.
  fs::create_symlink(d.chemin / "cible", d.chemin / "install.sh");
  ASSERT_TRUE(ecrire_script(d.chemin / "install.sh", "#!/bin/bash\n# Installeur Qel\n").ok());
  EXPECT_FALSE(fs::is_symlink(d.chemin / "install.sh"));
  struct stat st {};
  ASSERT_EQ(::stat((d.chemin / "install.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream cible(d.chemin / "cible");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cible), {}), "ne pas toucher");
  // Two entries, the target and the script: no intermediate file may stay behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.chemin), fs::directory_iterator()), 2);
  EXPECT_EQ(empreinte_sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Journal, ClassementDesLignes) {
  using enum EtapeInstallateur;
  constexpr auto en_cours = StatutEtape::en_cours, info = StatutEtape::info;
  // A "✓" line reports a finished step, so it is classed under the step that starts next: a
  // verified archive leads to outils. Only the installed command gives faite. When several words
  // match, the earlier rule wins (archive before uv), and uv must be a whole word, so uvx falls
  // through to the preparation/info default like any unknown line.
  const std::tuple<const char*, EtapeInstallateur, StatutEtape> cas[] = {
      {"  ✓ Archive vérifiée", outils, en_cours},
      {"✓ uv 0.5.1", dependances, en_cours},
      {"✓ uvx présent", preparation, info},
      {"✓ Archive et uv 1", outils, en_cours},
      {"✓ Environnement Python prêt", commande, en_cours},
      {"\u00a0✓ Commande installée : ~/.local/bin/qel", commande, StatutEtape::faite},
      {"✓", preparation, info},
      {"→ Installation de Qel 0.4.2", telechargement, en_cours},
      {"→ Autre chose", preparation, info},
      {"rien puis activation sans téléchargement", commande, en_cours},
      {"", preparation, info},
      {"ok", preparation, info},
  };
  for (auto [ligne, etape, statut] : cas) EXPECT_EQ(classer_ligne_sortie(ligne), (Classement{etape, statut})) << ligne;
}

TEST(Journal, DecoupageEnLignes) {
  DecoupeurLignes d;
  // The unfinished "deu" stays in the splitter and is completed by the next chunk into "deux".
  EXPECT_EQ(d.ajouter("un\r\ndeu"), (std::vector<std::string>{"un"}));
  // Empty lines are kept, and each invalid byte becomes its own replacement character instead of
  // failing the line.
  EXPECT_EQ(d.ajouter("x\n\n\xff\xfe fin\nder"), (std::vector<std::string>{"deux", "", "\uFFFD\uFFFD fin"}));
  EXPECT_EQ(d.finir(), "der");
  EXPECT_EQ(d.finir(), std::nullopt);
  // A carriage return at the end of a chunk cannot be judged yet: it is dropped only once the
  // newline arrives, so a pair cut in two still ends the line cleanly.
  EXPECT_EQ(d.ajouter("a\r"), (std::vector<std::string>{}));
  EXPECT_EQ(d.ajouter("\n"), (std::vector<std::string>{"a"}));
}

TEST(Journal, EvenementDansLOrdreDesCles) {
  // The last two fields are left to their defaults and must still be written, as false; the absent
  // line is written as null.
  EvenementInstallation e{EtapeInstallateur::fin,    StatutEtape::echec, std::nullopt, true, false, "m", true,
                          RapportInstalleur::propose};
  EXPECT_EQ(en_json(e).dump(),
            R"({"etape":"fin","statut":"echec","ligne":null,"fini":true,"reussi":false,"message":"m",)"
            R"("espaceInsuffisant":true,"rapportInstalleur":"propose","annulee":false,"siteInjoignable":false})");
}

TEST(Analyse, ResumeDeLEchec) {
  std::vector<std::string> marque{"Téléchargement…", "  ❗ Le téléchargement a échoué", "  ✗✗ Détail : archive", "  "};
  // Text before the first marked line is left out. That line keeps its mark, the following one
  // loses its own, and blank lines vanish from the joined result.
  EXPECT_EQ(resumer_echec_installeur(marque, 1), "❗ Le téléchargement a échoué Détail : archive");
  std::vector<std::string> dix;
  for (int i = 1; i <= 10; ++i) dix.push_back("ligne " + std::to_string(i));
  // Without any mark the last six lines are used: 5 to 10 out of ten.
  EXPECT_EQ(resumer_echec_installeur(dix, 1), "ligne 5 ligne 6 ligne 7 ligne 8 ligne 9 ligne 10");
  EXPECT_EQ(resumer_echec_installeur({}, 3), "L’installeur s’est arrêté (code 3).");
  // Lines made only of blanks, U+3000 included, count as no output, so the message falls back to
  // the exit code or, here, to the signal.
  EXPECT_EQ(resumer_echec_installeur(std::vector<std::string>{" ", "\u3000"}, std::nullopt, 9),
            "L’installeur a été interrompu (signal 9).");
}

TEST(Analyse, DisquePlein) {
  EXPECT_TRUE(disque_plein("Écriture impossible : No space left on device (os error 28)"));
  EXPECT_TRUE(disque_plein("ESPACE DISQUE INSUFFISANT"));
  EXPECT_TRUE(disque_plein("❗ Il manque 2 Go"));
  // The amount and "il manque" may come in either order, but the next case shows that the space
  // before Go is required.
  EXPECT_TRUE(disque_plein("Taille 2 Go, et il manque de la place"));
  EXPECT_FALSE(disque_plein("Il manque 2Go"));
  // Error 2 is a missing file on Linux; only 28 means a full disk, so a match on the shorter
  // number would be wrong.
  EXPECT_FALSE(disque_plein("os error 2"));
}

TEST(Analyse, CheminDuRapport) {
  // A quoted path follows shell rules, so '\'' stands for one apostrophe inside the name. An
  // unquoted path ends at the first blank, no-break space included. An unclosed quote or an empty
  // path yields nothing rather than a partial name.
  const std::pair<const char*, std::optional<std::string>> cas[] = {
      {"  curl -fsS --data-binary @'/tmp/qel-rapport.1.json' https://x/api", "/tmp/qel-rapport.1.json"},
      {"curl --data-binary @'/tmp/qel-rapport.l'\\''a.json' x", "/tmp/qel-rapport.l'a.json"},
      {"curl --data-binary @/tmp/qel-rapport.2.json\u00a0x", "/tmp/qel-rapport.2.json"},
      {"wget --post-file=/tmp/qel-rapport.3.json x", "/tmp/qel-rapport.3.json"},
      {"curl --data-binary @'/tmp/sans-fin", std::nullopt},
      {"curl --data-binary @ ", std::nullopt},
      {"Rapport de problème préparé.", std::nullopt},
  };
  for (auto [ligne, attendu] : cas) EXPECT_EQ(chemin_rapport_dans_ligne(ligne), attendu) << ligne;
}

TEST(Analyse, RapportDeLInstalleur) {
  DossierTemporaire d;
  fs::create_directories(d.chemin / "tmp");
  // Reports are accepted from the temporary folder, so it is moved to a subfolder; a file directly
  // in d.chemin then counts as outside.
  Variable t("TMPDIR", (d.chemin / "tmp").string());
  const std::string json =
      R"({"source":"x","consentement":true,"version":"0.4.2","systeme":{"os":"linux","version":"Debian","arch":"x86_64","detail":"d"},"etape":"telechargement",)"
      R"("message":"m","journal":"j","contact":"moi@exemple.fr","automatique":true,"occurrences":4})";
  auto commande = [](const fs::path& p) { return "curl -fsS --data-binary @'" + p.string() + "' https://x"; };

  // Refused: left alone.
  const fs::path ailleurs = d.chemin / "qel-rapport.1.json";
  const fs::path mauvais_nom = d.chemin / "tmp/rapport.1.json";
  const fs::path gros = d.chemin / "tmp/qel-rapport.gros.json";
  const fs::path lien = d.chemin / "tmp/qel-rapport.lien.json";
  ecrire(ailleurs, json);
  ecrire(mauvais_nom, json);
  // One byte over the limit. The content is not JSON either, so it is the surviving file that
  // proves the refusal came first: an accepted but unreadable report is deleted, as the end of
  // this test shows.
  ecrire(gros, std::string(TAILLE_MAX_RAPPORT + 1, ' '));
  fs::create_symlink(ailleurs, lien);
  for (const auto& p : {ailleurs, mauvais_nom, gros, lien}) {
    std::vector<std::string> lignes{"Rapport de problème préparé.", commande(p)};
    EXPECT_EQ(lire_rapport_installeur(lignes, d.chemin), std::nullopt) << p;
    // symlink_status looks at the link itself, so this checks that the link was not removed,
    // whatever its target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
  }

  // Only the first line naming a path counts.
  const fs::path bon = d.chemin / "tmp/qel-rapport.l'a.json";
  ecrire(bon, json);
  // Written by hand because the apostrophe in the name needs shell escaping, which the helper
  // above does not do.
  std::vector<std::string> lignes{
      "Rapport de problème préparé.",
      "curl --data-binary @'" + (d.chemin / "tmp/qel-rapport.l'\\''a.json").string() + "' x", commande(ailleurs)};
  auto r = lire_rapport_installeur(lignes, d.chemin);
  ASSERT_TRUE(r);
  // The values in the file are not taken as they are: source is replaced, consent is reset to
  // false, and contact, automatique and occurrences are dropped. The user's consent thus never
  // comes from the installer's own file.
  EXPECT_EQ(r->source, "install.sh");
  EXPECT_FALSE(r->consentement);
  EXPECT_EQ(r->etape, "telechargement");
  EXPECT_EQ(r->contact, std::nullopt);
  EXPECT_EQ(r->automatique, std::nullopt);
  EXPECT_EQ(r->occurrences, std::nullopt);
  EXPECT_FALSE(fs::exists(bon));

  // Unreadable as a report: nothing, and the file is gone all the same.
  ecrire(bon, "{pas du json");
  EXPECT_EQ(lire_rapport_installeur(lignes, d.chemin), std::nullopt);
  EXPECT_FALSE(fs::exists(bon));
}

TEST(Analyse, AnalyseSepareRapportEtResume) {
  DossierTemporaire d;
  Variable t("TMPDIR", d.chemin.string());
  std::vector<std::string> lignes{"plain", "❗ Erreur principale", "  ✗ détail",
                                  "Rapport de problème préparé. Pour l’envoyer :",
                                  "  curl --data-binary @'" + (d.chemin / "qel-rapport.9.json").string() + "' x"};
  // Stores a report left over from an earlier attempt, so that the last check can tell "emptied"
  // from "never filled".
  memoriser_rapport_installeur(rapport::Rapport{});
  // The summary stops before the line announcing the report, so the curl command never reaches the
  // user's message.
  EXPECT_EQ(analyser_echec(lignes, 1, std::nullopt, d.chemin), "❗ Erreur principale détail");
  EXPECT_EQ(rapport_memorise(), std::nullopt);  // no file: the store is emptied
}

TEST(Delais, LectureDuReglageDeTest) {
  // Unknown names and values that are not numbers are skipped one by one: site_connexion=x keeps
  // its 20'000, and the entry after it is still applied.
  auto d = delais_depuis(DELAIS_INSTALLATION,
                         "installation_annulation=300,inconnu=5,site_connexion=x,installation_lecteurs=20");
  EXPECT_EQ(d.annulation.count(), 300);
  EXPECT_EQ(d.lecteurs.count(), 20);
  EXPECT_EQ(d.connexion_site.count(), 20'000);
  DelaisInstallation prod;
  EXPECT_EQ(prod.annulation.count(), 10'000);
  EXPECT_EQ(prod.telechargement.count(), 30'000);
  EXPECT_EQ(prod.derniere_version.count(), 15'000);
}

namespace {

// The stand-in project site, driven through its standard input.
class SiteDeTest {
 public:
  SiteDeTest() {
    processus::OptionsEnfant o;
    o.programme = "/usr/bin/python3";
    o.arguments = {std::string(QEL_DOSSIER_TESTS) + "/stand-ins/site_projet.py"};
    o.entree = processus::Flux::Tube();
    o.sortie = processus::Flux::Tube();
    // The child's errors go to the test's own output, where a script that fails to start can be
    // seen.
    o.erreur = processus::Flux::Herite();
    enfant_ = std::move(*processus::Enfant::lancer(std::move(o)));
    entree_ = enfant_->prendre_entree();
    sortie_ = enfant_->prendre_sortie();
    // Must come after the pipes are taken. The script prints its address as its first line, so
    // this read also waits until it has started.
    url = ligne();
  }
  ~SiteDeTest() {
    ::close(entree_);
    ::close(sortie_);
  }
  // Waits for the "ok" before returning, so the next request meets the new behaviour. A failed
  // ASSERT here leaves only this method; the calling test goes on.
  void commande(const std::string& c) {
    std::string l = c + "\n";
    ASSERT_EQ(::write(entree_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    ASSERT_EQ(ligne(), "ok");
  }
  std::string url;

 private:
  // Reads one byte at a time so that nothing after the newline is consumed and lost to the next
  // call. If the child closes its output, the result is a partial or empty line, which the
  // callers' checks then reject.
  std::string ligne() {
    std::string l;
    char c;
    while (::read(sortie_, &c, 1) == 1 && c != '\n') l += c;
    return l;
  }
  std::unique_ptr<processus::Enfant> enfant_;
  int entree_ = -1, sortie_ = -1;
};

Resultat<std::string> version_publiee() {
  // Blocks the test thread until the request is over. The coroutine wraps its result in an
  // optional and fills it on every normal return, hence the direct dereference.
  return *attendre_sur(
      []() -> awaitable<std::optional<Resultat<std::string>>> { co_return co_await lire_derniere_version(); }());
}

}  // namespace

TEST(Site, DerniereVersionPubliee) {
  SiteDeTest site;
  ASSERT_TRUE(site.url.starts_with("http://127.0.0.1:")) << site.url;
  Variable base("QEL_DESKTOP_BASE_URL", site.url + "/");
  Variable proxy("no_proxy", "127.0.0.1");

  auto r = version_publiee();
  ASSERT_TRUE(r.ok()) << r.erreur().texte;
  EXPECT_EQ(*r, "0.4.2");

  // Blanks around the published version are trimmed, the no-break space included, and a
  // pre-release suffix is valid.
  site.commande("publiee \u00a0 1.2.0-rc1 \t");
  r = version_publiee();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "1.2.0-rc1");

  site.commande("publiee v1.2");
  r = version_publiee();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().texte, "Le fichier latest.txt publié est invalide (« v1.2 »).");

  // A web page served in place of the version must be reported as invalid content, not as a
  // version. Only the start and end of the quoted page are compared.
  site.commande("version html");
  r = version_publiee();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().texte.starts_with("Le fichier latest.txt publié est invalide (« <!DOCTYPE html>\n<html"));
  EXPECT_TRUE(r.erreur().texte.ends_with("</body></html> »)."));

  site.commande("version 404");
  r = version_publiee();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().texte, "Le serveur « " + site.url.substr(7) + " » a répondu 404.");
}

// The application's update: signatures, versions, the manifest, the image replacement and the trial's record;
// the assistant's version check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "lib/base64.h"
#include "lib/systeme.h"
#include "lib/url.h"
#include "maj/essai.h"
#include "maj/image.h"
#include "maj/maj.h"
#include "maj/manifeste.h"
#include "maj/minisign.h"
#include "maj/version.h"
#include "maj/version_qel.h"
#include "test_commun.h"

namespace fs = std::filesystem;
using namespace qel;
using namespace qel::maj;

namespace {

// The size is passed along, so the contents are encoded whole, zero bytes included.
std::string b64(const std::string& s) { return base64(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Key pairs and signatures made by minisign itself, in a folder of the test.
struct Signataire {
  DossierTemporaire d;
  // Runs in the test's folder, so keys and packages are named without a path. `c` reaches the
  // shell as is. A failure leaves only this method: the caller goes on, with the failed command in
  // the report.
  void commande(const std::string& c) {
    ASSERT_EQ(std::system(("cd '" + d.chemin.string() + "' && " + c).c_str()), 0) << c;
  }
  // -W makes a key without a password, so that signing never stops at a prompt.
  void cles(const std::string& nom) { commande("minisign -G -W -p " + nom + ".pub -s " + nom + ".key >/dev/null"); }
  // The whole .pub file is encoded, comment line included, so the key line, itself base64, ends up
  // encoded twice. lire_cle_minisign() takes this form.
  std::string cle_publique(const std::string& nom) { return b64(lire(d.chemin / (nom + ".pub"))); }
  // The base64 of the .minisig of `contenu`, signed by `nom` (prehashed, or legacy with `historique`).
  std::string signer(const std::string& nom, const std::string& contenu, bool historique = false) {
    // Each call overwrites `paquet` and its .minisig; the signature is returned as a string, so
    // earlier ones stay usable. The trusted comment is fixed because the test looks for that exact
    // text in order to alter it.
    ecrire(d.chemin / "paquet", contenu);
    commande("minisign -S " + std::string(historique ? "-l " : "") + "-s " + nom +
             ".key -m paquet -t 'qel-desktop 0.1.6' >/dev/null");
    return b64(lire(d.chemin / "paquet.minisig"));
  }
};

}  // namespace

// One genuine signature of each form is accepted, then each refusal is tied to its reason.
// Expecting a fragment of the message keeps a wrong key, changed contents and an unreadable
// signature apart, where a plain failure would let one pass for another.
TEST(Minisign, VerifieLesDeuxFormesEtRefuseToutLeReste) {
  // The signatures come from the real tool, so without it there is nothing to check: the test is
  // skipped, not failed.
  if (std::system("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign absent";
  Signataire s;
  s.cles("publication");
  s.cles("autre");
  auto cle = lire_cle_minisign(s.cle_publique("publication"));
  ASSERT_TRUE(cle) << cle.erreur().texte;
  // Two literals, because a hex escape takes all the hex digits that follow: in one piece the E of
  // ELF would join \x7f.
  const std::string paquet =
      "\x7f"
      "ELF image de Qel Doveroz 0.1.6";

  const std::string prehache = s.signer("publication", paquet);
  const std::string historique = s.signer("publication", paquet, /*historique=*/true);
  EXPECT_TRUE(verifier_minisign(paquet, prehache, *cle));
  EXPECT_TRUE(verifier_minisign(paquet, historique, *cle));

  // The trusted comment altered: the file's signature holds, the global one does not.
  auto fichier = *depuis_base64(prehache);
  std::string texte(fichier.begin(), fichier.end());
  std::string commentaire_change = texte;
  // 17 is the length of `qel-desktop 0.1.6`, and the replacement is as long, so only the comment's
  // text changes and the file keeps its structure.
  commentaire_change.replace(commentaire_change.find("qel-desktop 0.1.6"), 17, "qel-desktop 9.9.9");

  // The changed package is tried with the prehashed form and the truncated one with the legacy
  // form, so a mismatch is seen in both.
  struct Cas {
    const char* nom;
    std::string contenu, signature, attendu;
  } cas[] = {
      {"autre clé", paquet, s.signer("autre", paquet), "autre clé"},
      {"paquet modifié", paquet + "!", prehache, "ne correspond pas"},
      {"paquet tronqué", paquet.substr(0, 10), historique, "ne correspond pas"},
      {"signature globale", paquet, b64(commentaire_change), "globale"},
      {"base64 invalide", paquet, "pas du base64 !", "illisible"},
      {"fichier tronqué", paquet, b64(texte.substr(0, texte.size() / 2)), "illisible"},
      {"vide", paquet, "", "illisible"},
  };
  for (const auto& c : cas) {
    auto v = verifier_minisign(c.contenu, c.signature, *cle);
    ASSERT_FALSE(v) << c.nom;
    EXPECT_NE(v.erreur().texte.find(c.attendu), std::string::npos) << c.nom << " : " << v.erreur().texte;
  }

  // Among the refused keys are an empty text, a comment with no key line after it, and a key line
  // far too short to hold a key.
  for (const std::string& mauvaise : {std::string(), b64("untrusted comment: x\n"), b64("une ligne\nRWQ=\n"),
                                      std::string("RWRcsbl4vgX6HvKDo0y08tPMAM/T4WgE+c5GFvjf5blmgJwIuYmOTlOQ")})
    EXPECT_FALSE(lire_cle_minisign(mauvaise)) << mauvaise;
}

TEST(Versions, OrdreSemantiqueSansRetourArriere) {
  // Dereferences without a check, so it is only for texts known to be valid; the invalid ones
  // below call the reader directly.
  auto v = [](const char* t) { return *lire_version_semantique(t); };
  // Parts compare as numbers: as text, 0.1.10 would come before 0.1.9. The same holds inside a
  // pre-release, where alpha.2 comes before alpha.10.
  EXPECT_GT(v("0.1.10"), v("0.1.9"));
  EXPECT_LT(v("0.1.6-rc.1"), v("0.1.6"));
  EXPECT_LT(v("0.1.6-alpha"), v("0.1.6-alpha.1"));
  EXPECT_LT(v("0.1.6-alpha.2"), v("0.1.6-alpha.10"));
  // A numeric identifier ranks below one with letters, whatever its value.
  EXPECT_LT(v("0.1.6-2"), v("0.1.6-beta"));
  // Build metadata takes no part in the comparison, so two different texts can be equal versions.
  EXPECT_EQ(v("1.0.0+build.5"), v("1.0.0"));
  // Exactly three numbers are required, without a leading zero, and a dash or a plus must be
  // followed by something.
  for (const char* invalide : {"", "0.1", "v0.1.6", "0.1.6.1", "01.1.6", "0.1.6-", "0.1.6-01", "0.1.x", "1.0.0+"})
    EXPECT_FALSE(lire_version_semantique(invalide)) << invalide;
}

// A looser order than the semantic one. 1.2 comes before 1.2.0 because the shorter list of numbers
// is the lesser, and -rc1 does not count. A text that cannot be read, or a number too large for 64
// bits, compares as equal instead of failing, so callers cannot take `equal` as proof of the same
// version.
TEST(Versions, OrdreDesVersionsDeQel) {
  struct Cas {
    const char *a, *b;
    std::strong_ordering attendu;
  } cas[] = {
      {"1.10.0", "1.9.5", std::strong_ordering::greater},
      {"1.2", "1.2.0", std::strong_ordering::less},
      {"2.0.0", "2.0.0", std::strong_ordering::equal},
      {"1.2.3-rc1", "1.2.3", std::strong_ordering::equal},
      {"x.1", "0.1", std::strong_ordering::equal},
      {"99999999999999999999.1", "0.1", std::strong_ordering::equal},
      {"1.2.3", "1.2.10", std::strong_ordering::less},
  };
  for (const auto& c : cas) EXPECT_EQ(ordre_versions(c.a, c.b), c.attendu) << c.a << " / " << c.b;
}

// Case is ignored, and outer spaces and then quotes are taken off, even two layers of them. Spaces
// inside the quotes stay, so `" yes "` is not true while ` 'Oui' ` is. Only a short list of words
// counts: `vrai` is not one of them.
TEST(Versions, ValeurVraie) {
  for (const char* oui : {"1", "on", "YES", " 'Oui' ", "\"true\"", "'\"yes\"'", "  On\t"})
    EXPECT_TRUE(valeur_vraie(oui)) << oui;
  for (const char* non : {"0", "2", "no", "", "\" yes \"", "vrai", "yes please"})
    EXPECT_FALSE(valeur_vraie(non)) << non;
}

// The result has three outcomes: an error, success holding nothing, and success holding an offer.
// Both levels have to be tested, as `offre && *offre` does.
TEST(Manifeste, OffreSeulementUneVersionPlusRecenteSignee) {
  ConfigMaj c;
  c.version_actuelle = "0.1.5";
  const std::string plateformes =
      R"("platforms":{"linux-x86_64":{"url":"https://127.0.0.1/p.AppImage","signature":"c2ln"}})";
  // Asserts success that holds nothing: these answers must not show up as a failed check.
  auto rien = [&](uint16_t statut, const std::string& corps) {
    auto r = analyser_manifeste(statut, corps, c);
    ASSERT_TRUE(r) << corps << " : " << r.erreur().texte;
    EXPECT_FALSE(*r) << corps;
  };
  // The body would be a valid offer, so it is the 404 that decides.
  rien(404, R"({"version":"0.1.6",)" + plateformes + "}");
  rien(200, "<html>site</html>");
  rien(200, R"(["0.1.6"])");
  rien(200, R"({"notes":"x"})");
  // Not a semantic version, because of the `v`: treated as no offer, not as an error.
  rien(200, R"({"version":"v0.1.6"})");
  rien(200, R"({"version":"0.1.5",)" + plateformes + "}");
  rien(200, R"({"version":"0.1.4",)" + plateformes + "}");
  // A pre-release ranks below its release, so this is older than 0.1.5. No package is listed
  // either, yet there is no error: the version is judged before the package is looked for.
  rien(200, R"({"version":"0.1.5-rc.1"})");

  auto offre = analyser_manifeste(200, R"({"version":"0.1.6","notes":" Corrections. ",)" + plateformes + "}", c);
  ASSERT_TRUE(offre && *offre);
  EXPECT_EQ((*offre)->version, "0.1.6");
  // The notes keep their outer spaces; only blank notes, as in the next manifest, become none.
  EXPECT_EQ((*offre)->notes, " Corrections. ");
  EXPECT_EQ((*offre)->url, "https://127.0.0.1/p.AppImage");
  EXPECT_EQ((*offre)->signature, "c2ln");

  // The flat form, with the address and signature at the top level instead of under `platforms`.
  // Also, 0.1.10 is newer than 0.1.5 only when compared as numbers.
  auto plat = analyser_manifeste(200, R"({"version":"0.1.10","notes":" \n","url":"https://h/p","signature":"s"})", c);
  ASSERT_TRUE(plat && *plat);
  EXPECT_EQ((*plat)->notes, std::nullopt);
  EXPECT_EQ((*plat)->url, "https://h/p");

  // A newer version that cannot be installed is an error, unlike the cases of `rien`: a package
  // for another platform, an address without a signature, or neither.
  for (const char* sans_paquet : {R"({"version":"0.1.6","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})",
                                  R"({"version":"0.1.6","url":"https://h/p"})", R"({"version":"0.1.6"})"}) {
    auto r = analyser_manifeste(200, sans_paquet, c);
    ASSERT_FALSE(r) << sans_paquet;
    EXPECT_NE(r.erreur().texte.find("linux-x86_64"), std::string::npos);
  }
}

// The host is compared whole and without regard to case: `127.0.0.1.exemple.fr` begins like the
// loopback address and must still be refused. Loopback alone is not enough, since http is refused
// too.
TEST(Manifeste, AdresseDeTestAccepteeSeulementEnHttpsLocal) {
  struct Cas {
    const char* valeur;
    bool acceptee;
  } cas[] = {
      {"https://127.0.0.1:8443/desktop/latest.json", true},
      {"https://localhost/x", true},
      {"HTTPS://LOCALHOST:1/x", true},
      {"http://127.0.0.1/x", false},
      {"https://127.0.0.2/x", false},
      {"https://127.0.0.1.exemple.fr/x", false},
      {"https://exemple.fr/x", false},
      {"pas une adresse", false},
  };
  for (const auto& c : cas) {
    Variable v("QEL_DESKTOP_MAJ_URL", c.valeur);
    EXPECT_EQ(url_maj().has_value(), c.acceptee) << c.valeur;
    // An accepted address is used as it was spelled; a refused one leaves another endpoint in
    // place and raises no error.
    EXPECT_EQ(config_effective().endpoint == c.valeur, c.acceptee) << c.valeur;
  }
  Variable v("QEL_DESKTOP_MAJ_URL", std::nullopt);
  EXPECT_FALSE(url_maj());
}

TEST(Manifeste, CleDePublicationSaufSessionDeTest) {
  // The ordinary build checks packages against the release key of shell-config/, never a key of its own.
  const auto app = nlohmann::json::parse(lire(fs::path(QEL_DOSSIER_TESTS) / ".." / "shell-config/application.json"));
  const std::string publication = app["composants"]["majApp"]["pubkey"];
  EXPECT_EQ(config_publiee().cle, publication);

  DossierTemporaire d;
  // Only the opening line of a certificate, and the first case below still gets the test key: for
  // the choice of the key the file has to exist, its contents are not judged.
  ecrire(d.chemin / "ca.pem", "-----BEGIN CERTIFICATE-----\n");
  // The test key needs an accepted local address and an authority file that exists, both at once.
  // The first row has them; each other row breaks one condition and falls back to the release key.
  struct Cas {
    const char* url;
    std::optional<std::string> ca;
    bool cle_test;
  } cas[] = {
      {"https://127.0.0.1:8443/desktop/latest.json", (d.chemin / "ca.pem").string(), true},
      {"https://127.0.0.1:8443/desktop/latest.json", std::nullopt, false},
      {"https://127.0.0.1:8443/desktop/latest.json", (d.chemin / "absent.pem").string(), false},
      {"https://exemple.fr/desktop/latest.json", (d.chemin / "ca.pem").string(), false},
      {"http://127.0.0.1:8443/desktop/latest.json", (d.chemin / "ca.pem").string(), false},
  };
  // Set for the whole loop, so this variable alone never brings in the test key: the address and
  // the authority decide.
  Variable cle("QEL_DESKTOP_MAJ_CLE_TEST", "Y2xlIGRlcyBlc3NhaXM=");
  for (const auto& c : cas) {
    Variable url("QEL_DESKTOP_MAJ_URL", c.url);
    Variable ca("QEL_DESKTOP_MAJ_CA", c.ca);
    EXPECT_EQ(config_effective().cle, c.cle_test ? "Y2xlIGRlcyBlc3NhaXM=" : publication)
        << c.url << " " << c.ca.value_or("(pas d’autorité)");
  }
}

TEST(Image, RemplaceSeulementLImageDontCeProgrammeTourne) {
  DossierTemporaire d;
  const fs::path image = d.chemin / "Qel-Doveroz.AppImage";
  ecrire(image, "ancienne", true);
  const fs::path montage = d.chemin / "montage";
  ecrire(montage / "usr/bin/qel-desktop", "", true);
  fs::create_symlink(image, d.chemin / "lien.AppImage");
  const std::string exe = (montage / "usr/bin/qel-desktop").string();
  auto env = [&](const char* appimage, const char* appdir) {
    EnvironnementImage e;
    e.appimage = appimage;
    e.appdir = appdir;
    e.executable = exe;
    return e;
  };
  // EnvironnementImage keeps plain pointers for the image and the mount, so these strings need
  // names that outlive each `env`; a temporary's c_str() would dangle.
  const std::string i = image.string(), m = montage.string(), lien = (d.chemin / "lien.AppImage").string();
  const std::string ailleurs = (d.chemin / "autre").string(), absente = (d.chemin / "absente").string();
  // A real folder, used twice below: as an image that is not a file, and as a mount that does not
  // hold the running program.
  fs::create_directories(ailleurs);
  // The accepted pair: an absolute path to a regular file, and an absolute mount folder that holds
  // the running program.
  EXPECT_EQ(*image_a_remplacer(env(i.c_str(), m.c_str())), image);
  // Each row changes one half of the accepted pair: the image is unset, empty, relative, missing,
  // a link or a folder; the mount is unset, relative or another folder.
  for (auto e : {env(nullptr, m.c_str()), env("", m.c_str()), env("Qel-Doveroz.AppImage", m.c_str()),
                 env(absente.c_str(), m.c_str()), env(lien.c_str(), m.c_str()), env(ailleurs.c_str(), m.c_str()),
                 env(i.c_str(), nullptr), env(i.c_str(), "montage"), env(i.c_str(), ailleurs.c_str()),
                 // A system package's own program named as the image (APPIMAGE=/usr/bin/…, APPDIR=/usr): an image
                 // never lies inside its own mount.
                 env(exe.c_str(), m.c_str()), env(i.c_str(), d.chemin.c_str())})
    EXPECT_FALSE(image_a_remplacer(e)) << (e.appimage ? e.appimage : "-") << " " << (e.appdir ? e.appdir : "-");

  // Returned by move, so the caller owns the temporary file, which goes away with the object
  // unless installer() ran. EXPECT is used because ASSERT cannot stand in a lambda that returns a
  // value.
  auto ecrire_nouvelle = [&](std::string_view contenu) {
    auto nouvelle = NouvelleImage::creer(image);
    EXPECT_TRUE(nouvelle);
    EXPECT_TRUE(ecrire_tout(nouvelle->fd(), contenu));
    return std::move(*nouvelle);
  };
  // Dropped before its installation (a failed or cancelled download): the old image stays, nothing is left.
  { auto abandonnee = ecrire_nouvelle("à moitié"); }
  EXPECT_NE(lire(image), "à moitié");
  ASSERT_TRUE(ecrire_nouvelle("nouvelle image").installer());
  EXPECT_EQ(lire(image), "nouvelle image");
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  // The mask drops the file type bits. The new image has to be executable like the old one, or it
  // could not be started.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  size_t fichiers = 0;
  // is_regular_file() follows links, so lien.AppImage would count without the second test. The
  // other entries are folders, which leaves the image alone.
  for (auto& f : fs::directory_iterator(d.chemin)) fichiers += f.is_regular_file() && !f.is_symlink() ? 1 : 0;
  EXPECT_EQ(fichiers, 1u) << "un fichier temporaire est resté";
}

// The second argument is the outcome of the installation: std::nullopt when none was tried,
// otherwise a success or an error. The records are compared as text, so the order of the keys
// counts too.
TEST(Essai, ResultatEnregistre) {
  MajApp rien;
  rien.actuelle = "0.1.5";
  rien.mode = ModeMaj::integree;
  EXPECT_EQ(resultat_essai(rien, std::nullopt), R"({"etape":"rien"})");
  MajApp echec = rien;
  echec.message = "Vérification impossible : x";
  EXPECT_EQ(resultat_essai(echec, std::nullopt), R"({"erreur":"Vérification impossible : x","etape":"echec"})");
  MajApp offre = rien;
  offre.disponible = "0.1.6";
  EXPECT_EQ(resultat_essai(offre, Vide()), R"({"etape":"installee","version":"0.1.6"})");
  // A nested error is flattened into one text, cause last, and the record still names the version
  // that failed to install.
  EXPECT_EQ(resultat_essai(offre, Vide(Erreur("a", Erreur("b")))),
            R"({"erreur":"a: b","etape":"echec","version":"0.1.6"})");
}

// Either source is enough: the variable at 0 does not undo a true value in .env. Lines may carry
// `export`, spaces around the equals sign or a CRLF ending; a commented line, a longer name or a
// name without a value does not count. A byte that is not UTF-8 makes the true line before it
// count for nothing.
TEST(VersionQel, ChecksCoupesParLEnvironnementOuLeEnv) {
  DossierTemporaire d;
  struct Cas {
    const char* variable;
    const char* env;
    bool coupes;
  } cas[] = {
      {" 'Oui' ", nullptr, true},
      {"0", "QEL_NO_UPDATE=true\n", true},
      {"2", nullptr, false},
      {nullptr, "export QEL_NO_UPDATE=\"yes\"\n", true},
      {nullptr, "  QEL_NO_UPDATE = on\r\n", true},
      {nullptr, "QEL_NO_UPDATE=no\nAUTRE=1\nQEL_NO_UPDATE=1\n", true},
      {nullptr, "QEL_NO_UPDATE=\" yes \"\n", false},
      {nullptr, "# QEL_NO_UPDATE=1\nQEL_NO_UPDATES=1\nQEL_NO_UPDATE\n", false},
      {nullptr, "QEL_NO_UPDATE=1\n\xff\n", false},
  };
  for (const auto& c : cas) {
    // Rows share the folder: without this, the row with variable 2 would read the true value left
    // by the row before it.
    fs::remove(d.chemin / ".env");
    if (c.env) ecrire(d.chemin / ".env", c.env);
    EXPECT_EQ(checks_coupes(c.variable, d.chemin), c.coupes)
        << (c.variable ? c.variable : "-") << " / " << (c.env ? c.env : "-");
  }
}

// The answers are compared as dumped text, so a missing value must appear as null and not be left
// out.
TEST(VersionQel, Reponse) {
  auto j = [](const MiseAJourQel& m) { return en_json(m).dump(); };
  // The published version is the older one, since 10 is greater than 9, so the installed one is up
  // to date.
  EXPECT_EQ(
      j(composer_mise_a_jour("1.10.0", false, false, std::string("1.9.5"))),
      R"({"installee":"1.10.0","disponible":"1.9.5","aJour":true,"message":null,"distant":false,"bloquee":false})");
  // 1.2 ranks below 1.2.0, so an update is reported even though updates are blocked; the message
  // explains the block.
  EXPECT_EQ(
      j(composer_mise_a_jour("1.2", false, true, std::string("1.2.0"))),
      R"({"installee":"1.2","disponible":"1.2.0","aJour":false,"message":"Mises à jour de Qel désactivées sur cet ordinateur (QEL_NO_UPDATE).","distant":false,"bloquee":true})");
  // With no installed version there is nothing to compare, and `aJour` is false.
  EXPECT_EQ(j(composer_mise_a_jour(std::nullopt, true, false, std::string("0.4.2"))),
            R"({"installee":null,"disponible":"0.4.2","aJour":false,"message":null,"distant":true,"bloquee":false})");
  EXPECT_EQ(
      j(composer_mise_a_jour("0.4.2", false, false, Erreur("Connection refused"))),
      R"({"installee":"0.4.2","disponible":null,"aJour":false,"message":"Vérification impossible : Connection refused","distant":false,"bloquee":false})");
}

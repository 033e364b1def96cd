// The window shell's pieces that need no display: the embedded configuration, the app scheme's answers, the
// navigation rules, the geometry file, the zoom's steps and keys, the conversion of the page's arguments and the event
// hub script.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <gdk/gdkkeysyms.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <nlohmann/json.hpp>

#include "appel/routage.h"
#include "conversations/pieces.h"
#include "coquille/actifs.h"
#include "coquille/config_embarquee.h"
#include "coquille/contexte.h"
#include "coquille/geometrie.h"
#include "coquille/navigation.h"
#include "coquille/pont.h"
#include "coquille/portail.h"
#include "coquille/recherche.h"
#include "coquille/schema.h"
#include "coquille/zoom.h"
#include "lib/base64.h"
#include "test_commun.h"

using namespace qel;
using namespace qel::coquille;

namespace {

// Passed to servir_actif by the SchemaApp tests and compared whole with the header that comes
// back, so those tests don't depend on the policy in the embedded configuration. The two literals
// join into one string: the space that ends the first keeps "data:;" and "media-src" apart.
constexpr const char* CSP =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "media-src 'self' blob:; script-src 'self'; connect-src ipc: http://ipc.localhost";

// Parses the embedded configuration anew at each call and hands back a copy, so one test can't
// disturb another. A parse error is reported with its own text, which names the cause better than
// a later mismatch would.
Contexte contexte_embarque() {
  auto c = produire_contexte();
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.erreur().texte);
  return *c;
}

// Returns the value of the first header whose name matches exactly, case included. A missing
// header gives the empty string, and the tests rely on this: comparing with "" is how they check
// that a reply carries no Content-Security-Policy.
std::string entete(const ReponseActif& r, const std::string& nom) {
  for (const auto& [n, v] : r.entetes)
    if (n == nom) return v;
  return "";
}

}  // namespace

// What start-up and the window code take from the embedded configuration: it parses (start-up stops otherwise),
// it announces this build's version, and its window "principale" can be created as the user is meant to see it.
TEST(ContexteCoquille, ConfigurationEmbarquee) {
  Contexte c = contexte_embarque();
  EXPECT_EQ(c.version, QEL_VERSION);
  // The identifier names the data, cache and geometry folders.
  EXPECT_FALSE(c.identifiant.empty());
  // A slash in the identifier would turn one folder name into several path components, and the
  // folders named after it would land one level deeper than expected.
  EXPECT_EQ(c.identifiant.find('/'), std::string::npos) << c.identifiant;
  // Scripts come from the application alone: the page's defence against injected markup.
  EXPECT_NE((c.csp + ";").find("script-src 'self';"), std::string::npos) << c.csp;

  // Asserted rather than expected, because the checks below read through the pointer: an unknown
  // label gives null, not a default window.
  const ConfigFenetre* f = fenetre_par_label(c, "principale");
  ASSERT_NE(f, nullptr);
  // Labels are matched with their case, so "Principale" is another label and finds nothing.
  EXPECT_EQ(fenetre_par_label(c, "Principale"), nullptr);
  // The configuration names the page without its leading slash, while servir_actif refuses a path
  // that lacks one, hence the "/" added here. Serving the page with the configuration's own host
  // and policy proves that the window's first load finds a real asset and not a 404.
  auto page = servir_actif(HOTE_APP, "/" + f->page, "GET", c.csp);
  EXPECT_EQ(page.statut, 200) << f->page;
  EXPECT_EQ(entete(page, "Content-Type"), "text/html; charset=utf-8") << f->page;
  // Strictly positive minimums, then a starting size at least as large: otherwise the window would
  // open at a size its own limits forbid.
  EXPECT_GT(f->largeur_min, 0);
  EXPECT_GT(f->hauteur_min, 0);
  EXPECT_GE(f->largeur, f->largeur_min);
  EXPECT_GE(f->hauteur, f->hauteur_min);
  // The background shows until the page paints: a transparent one would show the desktop through the window.
  EXPECT_EQ(f->fond.a, 1.0);
  // The window takes its icon only as 32 × 32 RGBA pixels.
  EXPECT_EQ(c.icone_rgba.size(), 32u * 32 * 4);
}

TEST(ContexteCoquille, CleDeVerificationAuFormatMinisign) {
  Contexte c = contexte_embarque();
  // The length follows from the file wrapped in it: a 39-character comment prefix, 16 characters
  // of key id, a newline, 56 base64 characters for the 42-byte key and a last newline make 113
  // bytes. Base64 writes 113 bytes as 38 groups of four, that is 152 characters.
  ASSERT_EQ(c.maj.pubkey.size(), 152u);
  auto fichier = depuis_base64(c.maj.pubkey);
  ASSERT_TRUE(fichier.has_value());
  std::string texte(fichier->begin(), fichier->end());
  auto saut = texte.find('\n');
  ASSERT_NE(saut, std::string::npos);
  EXPECT_TRUE(texte.starts_with("untrusted comment: minisign public key "));
  // The comment ends with the key id in hexadecimal: 8 bytes, so 16 digits, and nothing else
  // before the newline.
  EXPECT_EQ(saut, std::string("untrusted comment: minisign public key ").size() + 16);
  std::string ligne = texte.substr(saut + 1);
  ASSERT_TRUE(ligne.ends_with("\n"));
  // The newline is not part of the base64 text and has to go before decoding. If more than the key
  // line followed the comment, what remains would not decode to 42 bytes.
  ligne.pop_back();
  auto cle = depuis_base64(ligne);
  ASSERT_TRUE(cle.has_value());
  // Asserted so that the two reads by index below stay within the decoded bytes.
  ASSERT_EQ(cle->size(), 42u);  // "Ed", 8-byte key id, 32-byte Ed25519 key
  EXPECT_EQ((*cle)[0], 'E');
  EXPECT_EQ((*cle)[1], 'd');
}

TEST(ContexteCoquille, IconesDuPaquet) {
  Contexte c = contexte_embarque();
  const std::vector<std::string> attendues = {
      "icons/32x32.png",   "icons/16x16.png",   "icons/24x24.png", "icons/48x48.png", "icons/64x64.png",
      "icons/128x128.png", "icons/256x256.png", "icons/icon.png",  "icons/icon.icns", "icons/icon.ico"};
  // Vector equality checks the order as well as the names: moving an icon in the configuration
  // fails here even if the set of files is unchanged.
  EXPECT_EQ(c.icones, attendues);
  for (const auto& i : c.icones) {
    std::filesystem::path p = std::filesystem::path(QEL_DOSSIER_SOURCES) / "shell-config" / i;
    std::ifstream f(p, std::ios::binary);
    ASSERT_TRUE(f) << p;
    // 24 bytes are just enough for a PNG: 8 of signature, 4 of chunk length, 4 for the "IHDR"
    // type, then the width at offset 16 and the height at offset 20. A shorter file leaves zeros
    // in the rest, which then fail the comparisons.
    char debut[24] = {};
    f.read(debut, sizeof debut);
    if (i.ends_with(".png")) {
      // Byte 0 of the signature is 0x89, not a letter, so the readable part starts at index 1.
      EXPECT_EQ(std::string(debut + 1, 3), "PNG") << i;
      // Width and height in the IHDR chunk match the name.
      auto dim = [&](int o) {
        // PNG integers are big-endian: 00 00 01 00 reads as 256. The casts to unsigned char matter
        // where char is signed, since a byte of 0x80 or more would otherwise extend its sign over
        // the higher bytes.
        return (static_cast<unsigned char>(debut[o]) << 24) | (static_cast<unsigned char>(debut[o + 1]) << 16) |
               (static_cast<unsigned char>(debut[o + 2]) << 8) | static_cast<unsigned char>(debut[o + 3]);
      };
      if (auto x = i.find('x'); x != std::string::npos && i != "icons/icon.png") {
        // "icons/" takes 6 characters, so the number runs from index 6 to the first 'x': in
        // "icons/128x128.png" the 'x' is at 9 and the three characters before it give 128. That
        // one number is checked against both sides, as the icons are square.
        int n = std::stoi(i.substr(6, x - 6));
        EXPECT_EQ(dim(16), n) << i;
        EXPECT_EQ(dim(20), n) << i;
      }
    } else if (i.ends_with(".icns")) {
      EXPECT_EQ(std::string(debut, 4), "icns");
    } else {
      // The length is given explicitly because the ICO header begins with a zero byte: built from
      // the literal alone, the string would stop there and be empty.
      EXPECT_EQ(std::string(debut, 4), std::string("\0\0\1\0", 4));
    }
  }
}

TEST(ContexteCoquille, PermissionsDeLaPage) {
  Contexte c = contexte_embarque();
  for (const char* p : {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                        "core:tray:default", "core:window:allow-start-dragging", "core:window:allow-set-focus"}) {
    EXPECT_NE(std::find(c.permissions.begin(), c.permissions.end(), p), c.permissions.end()) << p;
  }
  // Together with the loop above this pins the exact set: eleven distinct names found in a list of
  // eleven leave no room for an extra permission. One added to the configuration must be added
  // here too.
  EXPECT_EQ(c.permissions.size(), 11u);
  // What the dispatcher lets through matches: only dragging and focus of the window module, event
  // subscription, and none of the notification, opener, updater and window-geometry components.
  using appel::Destination;
  EXPECT_EQ(appel::destination_commande("plugin:window|start_dragging"), Destination::coquille);
  EXPECT_EQ(appel::destination_commande("plugin:window|set_focus"), Destination::coquille);
  EXPECT_EQ(appel::destination_commande("plugin:event|listen"), Destination::coquille);
  // The two search commands go to the shell although no permission in the list above names them:
  // the dispatcher's answer is checked separately from the list.
  EXPECT_EQ(appel::destination_commande("plugin:find|search"), Destination::coquille);
  EXPECT_EQ(appel::destination_commande("plugin:find|finish"), Destination::coquille);
  // The last entry shows that the choice is made by command and not by module: plugin:window|close
  // is refused while start_dragging of the same module passes.
  for (const char* refusee : {"plugin:notification|notify", "plugin:opener|open_url", "plugin:updater|check",
                              "plugin:window-state|save_window_state", "plugin:window|close"})
    EXPECT_EQ(appel::destination_commande(refusee), Destination::refusee) << refusee;
}

TEST(RecherchePage, DemandesLuesEtRefusees) {
  // A braced list of pairs that each start with a string becomes a JSON object, so this is the
  // request {"texte": "farine", "sens": "precedente"}.
  auto lu = lire_demande_recherche({{"texte", "farine"}, {"sens", "precedente"}});
  ASSERT_TRUE(lu.ok());
  EXPECT_EQ(lu->texte, "farine");
  EXPECT_EQ(lu->sens, SensRecherche::precedente);
  EXPECT_EQ(lire_demande_recherche({{"texte", "x"}, {"sens", "nouvelle"}})->sens, SensRecherche::nouvelle);
  EXPECT_EQ(lire_demande_recherche({{"texte", "x"}, {"sens", "compte"}})->sens, SensRecherche::compte);
  // The limit is inclusive: exactly TEXTE_RECHERCHE_MAX characters pass, and the table below shows
  // one more being refused.
  EXPECT_TRUE(lire_demande_recherche({{"texte", std::string(TEXTE_RECHERCHE_MAX, 'a')}, {"sens", "suivante"}}).ok());
  // Each request is refused for one reason, paired with a fragment of the expected message. A text
  // of the wrong type counts as missing, while an empty one has its own reason, and an absent
  // direction is reported like an unknown one: there is no default direction.
  const std::pair<nlohmann::json, const char*> refusees[] = {
      {nlohmann::json::array(), "pas un objet"},
      {{{"sens", "nouvelle"}}, "il manque le texte"},
      {{{"texte", 3}, {"sens", "nouvelle"}}, "il manque le texte"},
      {{{"texte", ""}, {"sens", "nouvelle"}}, "vide"},
      {{{"texte", std::string(TEXTE_RECHERCHE_MAX + 1, 'a')}, {"sens", "nouvelle"}}, "trop long"},
      {{{"texte", "x"}}, "sens inconnu"},
      {{{"texte", "x"}, {"sens", "arriere"}}, "sens inconnu"},
  };
  for (const auto& [args, motif] : refusees) {
    auto r = lire_demande_recherche(args);
    ASSERT_FALSE(r.ok()) << args.dump();
    // Looking for the fragment, and not just for a failure, proves that the intended check refused
    // the request and not an earlier one.
    EXPECT_NE(r.erreur().texte.find(motif), std::string::npos) << r.erreur().texte;
  }
}

TEST(ContexteCoquille, ValeursQuiNeSAnalysentPas) {
  // Swaps the version field inside the real embedded text and parses the result with the real
  // permissions. The rest stays valid, so a refusal can only come from the version put in its
  // place.
  auto avec = [](const std::string& remplacement) {
    std::string app(embarque::application_json());
    const std::string version = "\"version\": \"" QEL_VERSION "\"";
    auto pos = app.find(version);
    // The search depends on the exact spacing of the embedded JSON. If the field is written
    // differently the test fails with this message, and the call on empty texts only supplies a
    // result of the right type to return.
    if (pos == std::string::npos) {
      ADD_FAILURE() << "version absente de la configuration embarquée";
      return analyser_contexte("", "");
    }
    app.replace(pos, version.size(), remplacement);
    return analyser_contexte(app, embarque::permissions_json());
  };
  // A pre-release part and build metadata are accepted. The refused forms that follow lack the
  // third number, start with a "v" or have a leading zero in the first number.
  EXPECT_TRUE(avec("\"version\": \"1.0.0-beta.2+abc\"").ok());
  for (const char* faux : {"\"version\": \"0.1\"", "\"version\": \"v0.1.5\"", "\"version\": \"01.1.5\""}) {
    auto r = avec(faux);
    ASSERT_FALSE(r.ok()) << faux;
    EXPECT_NE(r.erreur().texte.find("version"), std::string::npos);
  }
  EXPECT_FALSE(analyser_contexte("{", embarque::permissions_json()).ok());
  // Three separate faults in a colour: five digits, no leading '#', and letters beyond F.
  EXPECT_FALSE(analyser_couleur("#0A143").ok());
  EXPECT_FALSE(analyser_couleur("0A1430").ok());
  EXPECT_FALSE(analyser_couleur("#0A14ZZ").ok());
  auto c = analyser_couleur("#0A143080");
  ASSERT_TRUE(c.ok());
  // The last two of the eight digits are the opacity: 0x80 is 128, and 128 / 255 is about 0.502.
  // The tolerance absorbs floating-point rounding.
  EXPECT_NEAR(c->a, 128 / 255.0, 1e-9);
}

TEST(SchemaApp, ServitLesActifsSousLaPolitique) {
  auto page = servir_actif("localhost", "/index.html", "GET", CSP);
  ASSERT_EQ(page.statut, 200);
  EXPECT_EQ(entete(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(entete(page, "Content-Security-Policy"), CSP);
  EXPECT_EQ(page.corps, *lire_actif("/index.html"));
  // The root path is answered with the same body as /index.html.
  EXPECT_EQ(servir_actif("localhost", "/", "GET", CSP).corps, page.corps);

  // Goes through the whole embedded table, so a newly added asset is covered without touching the
  // test. The body must have the recorded raw size, which shows that the asset is served entire,
  // and the policy header must be missing: it goes with the page and not with the files the page
  // loads.
  for (const auto& a : actifs_embarques()) {
    if (a.cle == "/index.html") continue;
    auto r = servir_actif("localhost", a.cle, "GET", CSP);
    EXPECT_EQ(r.statut, 200) << a.cle;
    EXPECT_EQ(r.corps.size(), a.taille_brute) << a.cle;
    EXPECT_EQ(entete(r, "Content-Security-Policy"), "") << a.cle;
    EXPECT_EQ(entete(r, "Content-Type"), std::string(type_mime(a.cle))) << a.cle;
  }
  EXPECT_TRUE(servir_actif("localhost", "/index.html", "HEAD", CSP).corps.empty());

  // Four ways to miss: an unknown file, an unknown host, a path with "..", which is not folded
  // back to /index.html, and a path without its leading slash. The 404 carries no policy header
  // either.
  for (auto [hote, chemin] : {std::pair{"localhost", "/absent.js"}, std::pair{"autre", "/index.html"},
                              std::pair{"localhost", "/../index.html"}, std::pair{"localhost", "index.html"}}) {
    auto r = servir_actif(hote, chemin, "GET", CSP);
    EXPECT_EQ(r.statut, 404) << hote << chemin;
    EXPECT_EQ(entete(r, "Content-Security-Policy"), "");
  }
  // The path exists, so the 405 can only come from the method.
  EXPECT_EQ(servir_actif("localhost", "/index.html", "POST", CSP).statut, 405);
}

TEST(SchemaApp, AdressesDeLApplication) {
  EXPECT_TRUE(adresse_app("app://localhost/index.html"));
  EXPECT_TRUE(adresse_app("app://localhost/"));
  EXPECT_FALSE(adresse_app("app://localhost.exemple.fr/index.html"));
  EXPECT_FALSE(adresse_app("app://autre/index.html"));
  EXPECT_FALSE(adresse_app("https://localhost/index.html"));
  EXPECT_FALSE(adresse_app("about:blank"));
}

TEST(Navigation, SeulesNosPagesSeChargent) {
  using D = DecisionNavigation;
  // Read each row as the address, whether a new window is asked for, whether the user caused the
  // request, and the decision. Our own page loads in place but is refused in a new window. An
  // outside address leaves for the browser only with http or https, a host and a user's action; a
  // row that lacks one of the three is refused.
  struct Cas {
    const char* uri;
    bool nouvelle_fenetre, utilisateur;
    D attendu;
  } cas[] = {
      {"app://localhost/index.html", false, false, D::charger},
      {"app://localhost/index.html#reglages", false, true, D::charger},
      {"app://localhost/index.html", true, true, D::refuser},
      {"https://qel.mervale.fr/aide", false, true, D::ouvrir_dehors},
      {"http://exemple.fr/", true, true, D::ouvrir_dehors},
      {"https://exemple.fr/", false, false, D::refuser},  // not asked by the user
      {"https://exemple.fr/", true, false, D::refuser},
      {"mailto:qui@exemple.fr", false, true, D::refuser},
      {"file:///etc/passwd", false, true, D::refuser},
      {"javascript:alert(1)", false, true, D::refuser},
      {"data:text/html,<p>x</p>", false, true, D::refuser},
      {"about:blank", false, false, D::refuser},
      {"https:///sans-hote", false, true, D::refuser},
      {"ftp://exemple.fr/", false, true, D::refuser},
      {"", false, true, D::refuser},
  };
  for (const auto& c : cas) EXPECT_EQ(decider_navigation(c.uri, c.nouvelle_fenetre, c.utilisateur), c.attendu) << c.uri;
}

TEST(GeometrieFenetre, AllerRetourEtFichiersAbimes) {
  DossierTemporaire d;
  auto fichier = d.chemin / "fr.mervale.qel" / ".window-state.json";
  // Neither the file nor its folder exists yet. Reading gives no value instead of an error, and
  // the first save below has to create the folder itself, as the test doesn't.
  EXPECT_FALSE(lire_etat_fenetre(fichier, "principale").has_value());

  EtatFenetre e;
  e.largeur = 1100;
  e.hauteur = 700;
  e.x = 150;
  // A negative position is legitimate, for example on a screen placed above the main one, and must
  // come back unchanged.
  e.y = -20;
  e.prev_x = 10;
  e.prev_y = 12;
  e.maximisee = true;
  ASSERT_TRUE(ecrire_etat_fenetre(fichier, "principale", e).ok());
  EtatFenetre autre;
  autre.largeur = 300;
  autre.hauteur = 200;
  ASSERT_TRUE(ecrire_etat_fenetre(fichier, "autre", autre).ok());

  e.zoom = 1.5;
  // "principale" is saved again after "autre", and both are read back below. A save that rewrote
  // the file with just its own window would lose the other entry here.
  ASSERT_TRUE(ecrire_etat_fenetre(fichier, "principale", e).ok());
  auto lu = lire_etat_fenetre(fichier, "principale");
  ASSERT_TRUE(lu.has_value());
  EXPECT_DOUBLE_EQ(lu->zoom, 1.5);
  EXPECT_DOUBLE_EQ(lire_etat_fenetre(fichier, "autre")->zoom, 1.0);
  EXPECT_EQ(std::tie(lu->largeur, lu->hauteur, lu->x, lu->y, lu->prev_x, lu->prev_y),
            std::make_tuple(1100, 700, 150, -20, 10, 12));
  EXPECT_TRUE(lu->maximisee);
  EXPECT_TRUE(lu->visible);
  EXPECT_TRUE(lu->decoree);
  EXPECT_FALSE(lu->plein_ecran);
  EXPECT_EQ(lire_etat_fenetre(fichier, "autre")->largeur, 300);

  // Reads the file as plain JSON, without going through lire_etat_fenetre: writer and reader could
  // agree on renamed keys and still pass the checks above, but files already on disk would no
  // longer be understood.
  std::ifstream f(fichier);
  auto j = nlohmann::json::parse(f);
  for (const char* cle :
       {"width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen", "zoom"})
    EXPECT_TRUE(j["principale"].contains(cle)) << cle;
  // Makes sure the folder holds at least one entry. Without this the loop below would pass on an
  // empty folder having checked nothing.
  EXPECT_TRUE(std::filesystem::directory_iterator(fichier.parent_path()) != std::filesystem::directory_iterator());
  for (const auto& entree : std::filesystem::directory_iterator(fichier.parent_path()))
    EXPECT_EQ(entree.path().filename(), ".window-state.json");  // no temporary file left

  // From the whole to the detail: an empty file, cut JSON, a root that is not an object, an entry
  // that is not an object, a width given as text, and a position without its y. In each case the
  // reader gives no value at all and not a partly filled state.
  for (const char* abime : {"", "{", "[]", "{\"principale\": 3}", "{\"principale\": {\"width\": \"1\"}}",
                            "{\"principale\": {\"width\": 10, \"height\": 10, \"x\": 1}}"}) {
    // The stream is a temporary, destroyed at the end of this statement. That writes out and
    // closes the file before the next line reads it.
    std::ofstream(fichier) << abime;
    EXPECT_FALSE(lire_etat_fenetre(fichier, "principale").has_value()) << abime;
  }
  // A damaged file is replaced by a good one at the next save.
  ASSERT_TRUE(ecrire_etat_fenetre(fichier, "principale", e).ok());
  EXPECT_TRUE(lire_etat_fenetre(fichier, "principale").has_value());

  // A zoom out of bounds or of the wrong kind gives a level the view can take; none (an older file) gives 100 %.
  const std::pair<const char*, double> zooms[] = {{"9", 3.0},     {"0.1", 0.5},  {"-2", 0.5},
                                                  {"\"2\"", 1.0}, {"null", 1.0}, {"2", 2.0}};
  for (const auto& [valeur, attendu] : zooms) {
    // The value is pasted as raw JSON, so the entry written "\"2\"" in the table reaches the file
    // as a string and gives 1.0, while 2 gives 2.0. A wrong zoom doesn't spoil the rest: the state
    // is still returned.
    std::ofstream(fichier) << R"({"principale": {"width": 10, "height": 10, "x": 1, "y": 2, "zoom": )" << valeur
                           << "}}";
    auto z = lire_etat_fenetre(fichier, "principale");
    ASSERT_TRUE(z.has_value()) << valeur;
    EXPECT_DOUBLE_EQ(z->zoom, attendu) << valeur;
  }
  std::ofstream(fichier) << R"({"principale": {"width": 10, "height": 10, "x": 1, "y": 2}})";
  EXPECT_DOUBLE_EQ(lire_etat_fenetre(fichier, "principale")->zoom, 1.0);
}

// From 50 % to 300 % by the usual steps, held at the bounds, from any level the view reports.
TEST(Zoom, Paliers) {
  // Between two steps, the next one in the asked direction is taken: 1.05 goes up to 1.1 and down
  // to 1.0. A direction of 0 resets to 1.0 from wherever it is. NAN counts as 1.0, so one step up
  // gives 1.1, and 10.0 is first held at 3.0, so one step down gives 2.5.
  const struct {
    double actuel;
    int sens;
    double attendu;
  } cas[] = {
      {1.0, 1, 1.1},   {1.0, -1, 0.9},  {0.5, -1, 0.5}, {3.0, 1, 3.0}, {2.0, 1, 2.5}, {1.05, 1, 1.1},
      {1.05, -1, 1.0}, {0.67, -1, 0.5}, {2.7, -1, 2.5}, {2.7, 0, 1.0}, {NAN, 1, 1.1}, {10.0, -1, 2.5},
  };
  for (const auto& c : cas) EXPECT_DOUBLE_EQ(zoom_suivant(c.actuel, c.sens), c.attendu) << c.actuel << " " << c.sens;
  // Twenty steps are more than either way needs, so the end of each run also repeats the step at
  // the bound. Landing exactly on 3.0 and then on 0.5 shows that repeated steps build up no
  // rounding drift.
  double z = 1.0;
  for (int i = 0; i < 20; ++i) z = zoom_suivant(z, 1);
  EXPECT_DOUBLE_EQ(z, 3.0);
  for (int i = 0; i < 20; ++i) z = zoom_suivant(z, -1);
  EXPECT_DOUBLE_EQ(z, 0.5);
}

TEST(Zoom, ToucheEtMolette) {
  using A = ActionZoom;
  // The table holds these lists by reference, so they are declared before it and live as long as
  // it does.
  const std::vector<unsigned> rien;
  // On a French AZERTY keyboard the zero key gives "à" without Shift. The key pressed is therefore
  // not enough, and the other symbols on the same key are looked at: "à" resets the zoom only if 0
  // shares its key, as the last row of the table confirms with an empty list.
  const std::vector<unsigned> touche_zero_azerty{GDK_KEY_agrave, GDK_KEY_0};
  const struct {
    unsigned touche;
    const std::vector<unsigned>& sur_la_touche;
    bool ctrl, alt;
    A attendue;
  } cas[] = {
      {GDK_KEY_plus, rien, true, false, A::agrandir},
      {GDK_KEY_equal, rien, true, false, A::agrandir},
      {GDK_KEY_KP_Add, rien, true, false, A::agrandir},
      {GDK_KEY_minus, rien, true, false, A::reduire},
      {GDK_KEY_KP_Subtract, rien, true, false, A::reduire},
      {GDK_KEY_0, rien, true, false, A::retablir},
      {GDK_KEY_KP_0, rien, true, false, A::retablir},
      {GDK_KEY_agrave, touche_zero_azerty, true, false, A::retablir},
      {GDK_KEY_plus, rien, false, false, A::aucune},
      {GDK_KEY_plus, rien, true, true, A::aucune},
      {GDK_KEY_n, rien, true, false, A::aucune},
      {GDK_KEY_agrave, rien, true, false, A::aucune},
  };
  for (const auto& c : cas)
    EXPECT_EQ(action_zoom_touche(c.touche, c.sur_la_touche, c.ctrl, c.alt), c.attendue) << c.touche;

  // A notch up is one step larger; smooth deltas add up to whole notches.
  MoletteZoom m;
  EXPECT_EQ(m.ajouter(-1.0), 1);
  EXPECT_EQ(m.ajouter(0.4), 0);
  EXPECT_EQ(m.ajouter(0.4), 0);
  // 0.4 three times makes 1.2, which passes one whole notch downwards and so gives one step
  // smaller.
  EXPECT_EQ(m.ajouter(0.4), -1);
  // The 0.2 left over from the previous line is not held against a turn the other way: carried
  // along, it would make -2.8 and give two steps instead of three.
  EXPECT_EQ(m.ajouter(-3.0), 3);
  // An unusable delta gives no step.
  EXPECT_EQ(m.ajouter(NAN), 0);
}

class JavaScript : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each starts with its own empty JavaScript
  // globals. The fixture owns this reference and releases it in its destructor.
  JSCContext* ctx = jsc_context_new();
  ~JavaScript() override { g_object_unref(ctx); }
  // The caller owns the returned value and must release it with g_object_unref, even when only the
  // script's effect matters. The -1 says that the code ends at its null character.
  JSCValue* evaluer(const char* code) { return jsc_context_evaluate(ctx, code, -1); }
};

TEST_F(JavaScript, ArgumentsDeLaPage) {
  // No arguments, whether null or undefined, become an empty object, so commands needn't tell the
  // two apart. Inside an object they differ: an undefined field disappears and a null one stays.
  // Arrays and bare numbers pass as they are.
  struct Cas {
    const char* code;
    nlohmann::json attendu;
  } cas[] = {
      {"null", nlohmann::json::object()},
      {"undefined", nlohmann::json::object()},
      {"({limite: 3, texte: 'é', l: [1, null], o: {a: true}})",
       {{"limite", 3}, {"texte", "é"}, {"l", {1, nullptr}}, {"o", {{"a", true}}}}},
      {"({v: undefined, n: null})", {{"n", nullptr}}},
      {"[1, 2]", {1, 2}},
      {"42", 42},
  };
  for (const auto& c : cas) {
    JSCValue* v = evaluer(c.code);
    auto r = arguments_depuis_js(v);
    ASSERT_TRUE(r.ok()) << c.code;
    // The result holds either JSON or raw bytes, and the kind is checked first because std::get
    // throws on the other one.
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(*r)) << c.code;
    EXPECT_EQ(std::get<nlohmann::json>(*r), c.attendu) << c.code;
    g_object_unref(v);
  }
  // Three ways for the page to send the bytes 1, 2, 255. The second is a view into a longer
  // buffer, and the 9 and 7 around it must not come through. The third is the base64 form: AQL/
  // stands for the 6-bit values 0, 16, 11, 63, which regroup as 01 02 FF.
  for (const char* octets : {"new Uint8Array([1, 2, 255]).buffer", "new Uint8Array([9, 1, 2, 255, 7]).subarray(1, 4)",
                             "({$octets: 'AQL/'})"}) {
    JSCValue* v = evaluer(octets);
    auto r = arguments_depuis_js(v);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(*r)) << octets;
    EXPECT_EQ(std::get<std::vector<uint8_t>>(*r), (std::vector<uint8_t>{1, 2, 255})) << octets;
    g_object_unref(v);
  }
  // A function has no JSON form. The other two carry the byte marker with bad base64 or a number,
  // and are refused rather than passed on as ordinary objects.
  for (const char* faux : {"(function () {})", "({$octets: '@@@'})", "({$octets: 3})"}) {
    JSCValue* f = evaluer(faux);
    EXPECT_FALSE(arguments_depuis_js(f).ok()) << faux;
    g_object_unref(f);
  }
}

// A reply crosses to the page as ASCII when that is lighter, and the page's JSON.parse reads the same value from it.
TEST_F(JavaScript, ReponseEcriteEnAscii) {
  // The first text has 39 characters with its quotes: escaping its two accents makes 49 bytes,
  // against 78 at two bytes a character, so it is rewritten. The short one has 5 characters: 15
  // bytes escaped against 10, so it stays. Characters beyond U+FFFF need a surrogate pair: U+1F389
  // less 0x10000 is 0xF389, whose upper and lower ten bits give d83c and df89.
  struct Cas {
    std::string texte;
    const char* attendu;  // null: left as it is
  } cas[] = {
      {"\"\xC3\xA9t\xC3\xA9 comme hiver, printemps et automne\"",
       R"("\u00e9t\u00e9 comme hiver, printemps et automne")"},
      {"[\"a\xF0\x9F\x8E\x89 puis un texte ordinaire\",\"\xF4\x8F\xBF\xBF\xEF\xBF\xBF et un autre\"]",
       R"(["a\ud83c\udf89 puis un texte ordinaire","\udbff\udfff\uffff et un autre"])"},
      // Too short for its escapes to weigh less.
      {"\"\xC3\xA9t\xC3\xA9\"", nullptr},
      {"[{\"role\":\"assistant\",\"contenu\":\"R\xC3\xA9ponse 1 : **trois** dossiers.\\n\\n- notes\\u00e9\","
       "\"outil\":null,\"horodatage\":1.5},{\"cl\xC3\xA9\":\"f\xC3\xAAte \xE2\x80\x94 \xC2\xAB ok \xC2\xBB\"}]",
       R"([{"role":"assistant","contenu":"R\u00e9ponse 1 : **trois** dossiers.\n\n- notes\u00e9","outil":null,)"
       R"("horodatage":1.5},{"cl\u00e9":"f\u00eate \u2014 \u00ab ok \u00bb"}])"},
      // Already ASCII, escapes included.
      {R"({"a":"b\u00e9","n":[1,2.5e3,null,true]})", nullptr},
      // Mostly in another script: three bytes a character, six once escaped, two in the engine's own form.
      {"[\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0 ok\"]", nullptr},
      // Not UTF-8: a cut sequence, an overlong form, a surrogate, a byte that never starts one.
      {"[\"\xC3\"]", nullptr},
      {"[\"\xC3\xA9\xC0\xAF\"]", nullptr},
      {"[\"\xC3\xA9\xED\xA0\x80\"]", nullptr},
      {"[\"\xC3\xA9\xFF\"]", nullptr},
  };
  for (const auto& c : cas) {
    // reponse_en_ascii rewrites its argument in place, so it works on a copy and the original
    // stays available for the comparisons.
    std::string texte = c.texte;
    reponse_en_ascii(texte);
    if (!c.attendu) {
      EXPECT_EQ(texte, c.texte);
      continue;
    }
    EXPECT_EQ(texte, c.attendu);
    // The page's reading of both is the same value.
    JSCValue* f = evaluer("(a, b) => JSON.stringify(JSON.parse(a)) === JSON.stringify(JSON.parse(b))");
    JSCValue* a = jsc_value_new_string(ctx, c.texte.c_str());
    JSCValue* b = jsc_value_new_string(ctx, texte.c_str());
    // The arguments go as pairs of type and value, and G_TYPE_NONE ends the list; without it the
    // call would read past its last argument.
    JSCValue* r = jsc_value_function_call(f, JSC_TYPE_VALUE, a, JSC_TYPE_VALUE, b, G_TYPE_NONE);
    // The type is checked before the value: if JSON.parse threw, the result would not be a
    // boolean, and converting it alone would hide the reason.
    EXPECT_TRUE(jsc_value_is_boolean(r) && jsc_value_to_boolean(r)) << c.attendu;
    for (JSCValue* v : {f, a, b, r}) g_object_unref(v);
  }
}

TEST(ScriptPage, ChampsRemplisALInstallation) {
  const std::string script = script_page("jeton-essai");
  // The pattern wants capitals or underscores between two dollar signs, so the lower-case
  // "$octets" and "$jeton" keys checked below, which belong in the script, don't trip it.
  EXPECT_FALSE(std::regex_search(script, std::regex(R"(\$[A-Z_]+\$)"))) << "champ du modèle laissé tel quel";
  EXPECT_NE(script.find("const jeton = \"jeton-essai\";"), std::string::npos);
  // The first and last positions agree only if the secret occurs once, in the constant that holds
  // it.
  EXPECT_EQ(script.find("jeton-essai"), script.rfind("jeton-essai"));
  EXPECT_NE(script.find("const CANAL = \"qel\";"), std::string::npos);
  EXPECT_NE(script.find("const CLE_OCTETS = \"$octets\";"), std::string::npos);
  EXPECT_NE(script.find("const CLE_JETON = \"$jeton\";"), std::string::npos);
  EXPECT_NE(script.find("const DEPLACER_FENETRE = \"plugin:window|start_dragging\";"), std::string::npos);
  // A secret that looks like a field stays as it came.
  EXPECT_NE(script_page("$CANAL$").find("const jeton = \"$CANAL$\";"), std::string::npos);
}

TEST_F(JavaScript, CentreDEvenements) {
  // A bare JavaScript context lacks the browser objects the script touches, so they are stubbed
  // before it is installed. This queueMicrotask runs its function at once and catches what it
  // throws, which makes a listener's error visible in "erreurs" before the evaluation ends.
  g_object_unref(
      evaluer("var window = globalThis; window.addEventListener = function () {};"
              "var Element = function () {}; var recus = []; var erreurs = [];"
              "globalThis.queueMicrotask = function (f) { try { f(); } catch (e) { erreurs.push(String(e)); } };"));
  g_object_unref(evaluer(script_page("jeton-essai").c_str()));
  // Installing it twice keeps the first hub.
  g_object_unref(evaluer(script_page("jeton-essai").c_str()));
  // The text from jsc_value_to_string is allocated for the caller: it is copied into a
  // std::string, then freed with g_free.
  auto texte = [&](const char* code) {
    JSCValue* v = evaluer(code);
    char* s = jsc_value_to_string(v);
    std::string r = s;
    g_free(s);
    g_object_unref(v);
    return r;
  };
  EXPECT_EQ(texte("typeof window.__QEL_IPC__.listen"), "function");
  // The first emit reaches a, b and c in order, and b's exception doesn't keep c from its turn.
  // After a is removed, the second reaches b and c alone. Hence one entry for a, two for c and two
  // errors, with ids counted from 1 and nothing for the other event name.
  EXPECT_EQ(texte(R"(
    var a = __QEL_IPC__.listen('qel://etat', function (e) { recus.push(['a', e.event, e.id, e.payload]); });
    var b = __QEL_IPC__.listen('qel://etat', function (e) { throw new Error('casse'); });
    var c = __QEL_IPC__.listen('qel://etat', function (e) { recus.push(['c', e.payload.n]); });
    __QEL_IPC__.listen('qel://autre', function (e) { recus.push(['autre']); });
    __QEL_IPC__.emit('qel://etat', {n: 1});
    __QEL_IPC__.unlisten(a);
    __QEL_IPC__.emit('qel://etat', {n: 2});
    JSON.stringify([a, b, c, recus, erreurs]);
  )"),
            R"([1,2,3,[["a","qel://etat",1,{"n":1}],["c",1],["c",2]],["Error: casse","Error: casse"]])");
  // The hub cannot be replaced by the page.
  EXPECT_EQ(texte("try { window.__QEL_IPC__ = null; } catch (e) {} "
                  "Object.isFrozen(__QEL_IPC__) && window.__QEL_IPC__ !== null"),
            "true");
}

TEST_F(JavaScript, EvenementsLivresEnUnScript) {
  g_object_unref(
      evaluer("var window = globalThis; window.addEventListener = function () {};"
              "var Element = function () {}; var recus = [];"));
  // Before the page has its hub (a reload under way), a delivery is dropped without an error.
  g_object_unref(evaluer(script_evenements({{"qel://etat", "{}"}}).c_str()));
  // An exception thrown by a script and not caught stays on the context, so a null here proves
  // that the delivery without a hub went through quietly.
  EXPECT_EQ(jsc_context_get_exception(ctx), nullptr);
  g_object_unref(evaluer(script_page("jeton-essai").c_str()));
  g_object_unref(
      evaluer("__QEL_IPC__.listen('qel://etat', function (e) { recus.push(['etat', e.payload]); });"
              "__QEL_IPC__.listen('qel://evenement', function (e) { recus.push(['ev', e.payload]); });"));
  // Runs of one name and interleaved names keep their order; text that would end a script elsewhere stays data.
  g_object_unref(evaluer(script_evenements({{"qel://evenement", R"({"delta":"a"})"},
                                            {"qel://evenement", R"({"delta":"é « b »"})"},
                                            {"qel://etat", R"({"n":1})"},
                                            {"qel://evenement", R"x({"delta":"</script>\u2028'\"x)"})x"}})
                             .c_str()));
  // Four listeners' entries are checked in one string: the order of the names, the first three
  // contents joined as "a", "é « b »" and 1, then whether the last text came back exactly, with
  // its quotes and its U+2028.
  JSCValue* v = evaluer(R"(JSON.stringify(recus.map((r) => r[0])) + ' ' + recus[0][1].delta + recus[1][1].delta +
                           recus[2][1].n + ' ' + (recus[3][1].delta === '</script>\u2028\'"x)'))");
  char* texte = jsc_value_to_string(v);
  EXPECT_STREQ(texte, R"(["ev","ev","etat","ev"] aé « b »1 true)");
  g_free(texte);
  g_object_unref(v);
  // Listeners that a handler removes or adds during a delivery count from its next payload.
  g_object_unref(evaluer(
      "var vus = []; var x = __QEL_IPC__.listen('qel://essai', function (e) { vus.push(['x', e.payload]); "
      "__QEL_IPC__.unlisten(x); __QEL_IPC__.listen('qel://essai', function (e) { vus.push(['y', e.payload]); }); "
      "});"));
  // Three payloads travel in one script. The listener x takes 1, removes itself and adds y, so y
  // gets 2 and 3; had the new listener counted at once, y would also have received 1.
  g_object_unref(
      evaluer(script_evenements({{"qel://essai", "1"}, {"qel://essai", "2"}, {"qel://essai", "3"}}).c_str()));
  v = evaluer("JSON.stringify(vus)");
  texte = jsc_value_to_string(v);
  EXPECT_STREQ(texte, R"([["x",1],["y",2],["y",3]])");
  g_free(texte);
  g_object_unref(v);
}

TEST(FileEvenements, RafaleUneFoisParIntervalleEtOrdreGarde) {
  using namespace std::chrono_literals;
  using L = FileEvenements::Livraison;
  FileEvenements f;
  // The queue is told the time at each call, so the test moves its own clock from this origin and
  // never sleeps: results don't depend on the machine's speed.
  const auto t0 = FileEvenements::Horloge::now();
  auto ajouter = [&](const std::string& nom, int n, std::chrono::milliseconds quand) {
    return f.ajouter({nom, std::to_string(n)}, t0 + quand);
  };
  // Takes what is waiting at that moment and joins the payloads into one string, so "3456" shows
  // at once which events left and in what order.
  auto numeros = [&](std::chrono::milliseconds quand) {
    std::string r;
    for (const auto& [nom, charge] : f.prendre(t0 + quand)) r += charge;
    return r;
  };
  const std::string ev(FileEvenements::EN_RAFALE);
  // A first event goes at once; the next ones join it until it is taken.
  EXPECT_EQ(ajouter(ev, 1, 0ms).quand, L::maintenant);
  EXPECT_EQ(ajouter(ev, 2, 0ms).quand, L::deja_prevue);
  EXPECT_EQ(numeros(0ms), "12");
  // Within the interval of that delivery: one delivery at its end, whatever comes meanwhile.
  auto l = ajouter(ev, 3, 5ms);
  EXPECT_EQ(l.quand, L::plus_tard);
  // The last delivery was at 0 ms and this event comes at 5: a delay of 11 puts the next delivery
  // at 16 ms, the length of the interval.
  EXPECT_EQ(l.delai, 11ms);
  EXPECT_EQ(ajouter(ev, 4, 6ms).quand, L::deja_prevue);
  // Another event does not wait, and takes the run events before it along.
  EXPECT_EQ(ajouter("qel://etat", 5, 7ms).quand, L::maintenant);
  EXPECT_EQ(ajouter(ev, 6, 8ms).quand, L::deja_prevue);
  // The delivery brought forward by the other event also takes 6, which was added after it, and
  // order of arrival is kept across both names.
  EXPECT_EQ(numeros(8ms), "3456");
  // The late delivery then finds nothing, and an empty one does not count as a delivery.
  EXPECT_EQ(numeros(16ms), "");
  // The last delivery that carried something was at 8 ms, so its interval runs to 24 and an event
  // at 20 still waits.
  EXPECT_EQ(ajouter(ev, 7, 20ms).quand, L::plus_tard);
  EXPECT_EQ(numeros(24ms), "7");
  // 40 ms is exactly 16 after the delivery at 24: the end of the interval no longer counts as
  // inside it.
  EXPECT_EQ(ajouter(ev, 8, 40ms).quand, L::maintenant);
}

TEST(FileEvenements, LaFinDUneTacheNAttendPasLaRafaleSuivante) {
  using namespace std::chrono_literals;
  using L = FileEvenements::Livraison;
  // The rule the application lends the window.
  FileEvenements f({conversations::lire_piece_de_texte, conversations::joindre_pieces, conversations::fin_de_tache});
  const auto t0 = FileEvenements::Horloge::now();
  auto ajouter = [&](const std::string& charge, std::chrono::milliseconds quand) {
    return f.ajouter({std::string(FileEvenements::EN_RAFALE), charge}, t0 + quand).quand;
  };
  const std::string piece = R"({"event":"message.delta","run_id":"r1","delta":"a"})";
  EXPECT_EQ(ajouter(piece, 0ms), L::maintenant);
  // The events themselves don't matter here. Taking them marks a delivery at t0, without which the
  // next piece would have nothing to wait for.
  f.prendre(t0);
  // Within the interval: a piece and a tool wait for the burst, the run's end goes at once and takes them along.
  EXPECT_EQ(ajouter(piece, 2ms), L::plus_tard);
  // The tool's name is deliberately that of an end event. It must not hasten the delivery: the
  // rule goes by the "event" field and not by the words found in the payload.
  EXPECT_EQ(ajouter(R"({"event":"tool.started","run_id":"r1","tool":"run.cancelled"})", 3ms), L::deja_prevue);
  EXPECT_EQ(ajouter(R"({"event":"run.cancelled","run_id":"r1"})", 4ms), L::maintenant);
  std::string ordre;
  for (const auto& [nom, charge] : f.prendre(t0 + 4ms))
    ordre += nlohmann::json::parse(charge)["event"].get<std::string>() + " ";
  // Going at once doesn't mean going first: the end still follows the piece and the tool that came
  // before it, or the page would get text for a run already closed.
  EXPECT_EQ(ordre, "message.delta tool.started run.cancelled ");
}

TEST(FileEvenements, PiecesDeTexteDUneTacheJointesEnAttente) {
  // The rule the application lends the window.
  FileEvenements f({conversations::lire_piece_de_texte, conversations::joindre_pieces, conversations::fin_de_tache});
  // One instant serves for all the calls, which leaves the timing rules out of this test.
  const auto t = FileEvenements::Horloge::now();
  // "run" and "texte" are pasted as raw JSON, so the callers choose the type as well: 7 is a
  // number, "\"7\"" a string, and null is possible as a text.
  auto piece = [](const std::string& run, const std::string& texte, int n) {
    return R"({"event":"message.delta","run_id":)" + run + R"(,"delta":)" + texte + R"(,"timestamp":)" +
           std::to_string(n) + "}";
  };
  auto ajouter = [&](const std::string& charge, std::string_view nom = FileEvenements::EN_RAFALE) {
    f.ajouter({std::string(nom), charge}, t);
  };
  // Parses the payloads before they are compared, so the test holds the joined event to its
  // content and not to its key order or spacing.
  auto prendre = [&] {
    nlohmann::json lu = nlohmann::json::array();
    for (const auto& [nom, charge] : f.prendre(t))
      lu.push_back(nlohmann::json::array({nom, nlohmann::json::parse(charge)}));
    return lu;
  };
  const std::string outil = R"({"event":"tool.started","run_id":"r1","tool":"terminal"})";
  ajouter(piece(R"("r1")", R"("a")", 1));
  ajouter(piece(R"("r1")", R"("b")", 2));
  ajouter(outil);
  ajouter(piece(R"("r1")", R"("c")", 3));
  ajouter("{}", "qel://etat");
  ajouter(piece(R"("r1")", R"("d")", 4));
  ajouter(piece(R"("r2")", R"("x")", 5));
  // Run 7 as a number collects "é", a null that adds nothing and leaves no event of its own, then
  // "f", and ends as "éf" with the first timestamp, 6. The string "7" that follows is another run
  // and is not joined.
  ajouter(piece("7", R"("é")", 6));
  ajouter(piece("7", "null", 7));
  ajouter(piece("7", R"("f")", 8));
  ajouter(piece(R"("7")", R"("g")", 9));
  // Twice the same piece without a run id: with nothing to show that they belong together, both
  // stay separate.
  ajouter(R"({"event":"message.delta","delta":"sans tâche"})");
  ajouter(R"({"event":"message.delta","delta":"sans tâche"})");
  auto ev = [](const std::string& charge) {
    return nlohmann::json::array({FileEvenements::EN_RAFALE, nlohmann::json::parse(charge)});
  };
  // Each joined piece is the first one's, texts joined; whatever else comes between two pieces parts them.
  auto attendu = nlohmann::json::array(
      {ev(piece(R"("r1")", R"("ab")", 1)), ev(outil), ev(piece(R"("r1")", R"("c")", 3)),
       nlohmann::json::array({"qel://etat", nlohmann::json::object()}), ev(piece(R"("r1")", R"("d")", 4)),
       ev(piece(R"("r2")", R"("x")", 5)), ev(piece("7", R"("éf")", 6)), ev(piece(R"("7")", R"("g")", 9)),
       ev(R"({"event":"message.delta","delta":"sans tâche"})"),
       ev(R"({"event":"message.delta","delta":"sans tâche"})")});
  EXPECT_EQ(prendre(), attendu);

  // A delivery ends the joining, and a joined text stops growing at its bound.
  ajouter(piece(R"("r1")", R"("h")", 10));
  EXPECT_EQ(prendre().size(), 1u);
  // "h" has already been taken, so "i" starts a new event instead of being added to one the page
  // has received.
  ajouter(piece(R"("r1")", R"("i")", 11));
  // 200 × 1024 is 204,800 characters. Joined to "i" the first text makes 204,801 and is accepted;
  // adding the second would reach 409,601, so it begins an event of its own and keeps its
  // timestamp, 13.
  const std::string long_texte(200 * 1024, 'z');
  ajouter(piece(R"("r1")", "\"" + long_texte + "\"", 12));
  ajouter(piece(R"("r1")", "\"" + long_texte + "\"", 13));
  auto lu = prendre();
  ASSERT_EQ(lu.size(), 2u);
  EXPECT_EQ(lu[0][1]["delta"], "i" + long_texte);
  EXPECT_EQ(lu[1][1]["timestamp"], 13);

  // A payload that is not an object parts two pieces too.
  ajouter(piece(R"("r1")", R"("j")", 14));
  // Valid JSON, but a string: the rule has no fields to read in it and must leave it in place
  // between the two pieces.
  ajouter(R"("pas un objet")");
  ajouter(piece(R"("r1")", R"("k")", 15));
  EXPECT_EQ(prendre().size(), 3u);

  // Without a rule, the queue joins nothing.
  FileEvenements sans_regle;
  // The same two pieces of one run that are joined at the start of this test stay two events here,
  // so the joining comes from the rule passed in and not from the queue.
  sans_regle.ajouter({std::string(FileEvenements::EN_RAFALE), piece(R"("r1")", R"("a")", 1)}, t);
  sans_regle.ajouter({std::string(FileEvenements::EN_RAFALE), piece(R"("r1")", R"("b")", 2)}, t);
  EXPECT_EQ(sans_regle.prendre(t).size(), 2u);
}

TEST_F(JavaScript, OctetsEnBase64SurLeCanal) {
  // The fake message handler must exist before the page's script is installed, because the script
  // wraps it. It records what really reaches the native side and answers by command: bytes alone,
  // an object with the byte key and another field, or cut JSON.
  g_object_unref(evaluer(R"(
    var window = globalThis; window.addEventListener = function () {}; var Element = function () {};
    var envoyes = []; var resultat = null;
    // What the page has and a bare JavaScript context has not.
    var A = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    var btoa = function (s) {
      var r = '';
      for (var i = 0; i < s.length; i += 3) {
        var n = (s.charCodeAt(i) << 16) | ((s.charCodeAt(i + 1) || 0) << 8) | (s.charCodeAt(i + 2) || 0);
        r += A[n >> 18 & 63] + A[n >> 12 & 63] + (i + 1 < s.length ? A[n >> 6 & 63] : '=') + (i + 2 < s.length ? A[n & 63] : '=');
      }
      return r;
    };
    var atob = function (t) {
      var r = '', bits = 0, n = 0;
      for (var c of t.replace(/=+$/, '')) { n = (n << 6) | A.indexOf(c); bits += 6; if (bits >= 8) { bits -= 8; r += String.fromCharCode(n >> bits & 255); } }
      return r;
    };
    // The native side answers the JSON text of the reply.
    window.webkit = {messageHandlers: {qel: {postMessage: function (m) {
      envoyes.push(m);
      return Promise.resolve(m.cmd === 'octets' ? '{"$octets":"AQL/"}' : m.cmd === 'objet' ? '{"$octets":"AQL/","autre":1}' : '{');
    }}}};
  )"));
  g_object_unref(evaluer(script_page("jeton-essai").c_str()));
  // The calls go through the wrapper, and their callbacks run after the script's own statements,
  // so the outcome is read by a later evaluation. The first callback creates the array that the
  // other two add to, which relies on the replies being handled in the order of the calls.
  JSCValue* v = evaluer(R"(
    var canal = window.webkit.messageHandlers.qel;
    canal.postMessage({cmd: 'octets', args: new Uint8Array([1, 2, 255]).buffer}).then(function (r) {
      resultat = [r instanceof ArrayBuffer, Array.from(new Uint8Array(r))];
    });
    canal.postMessage({cmd: 'objet', args: new Uint16Array([1, 2]).subarray(1)}).then(function (r) {
      resultat.push(r.autre);
    });
    canal.postMessage({cmd: 'simple', args: {a: 1}}).catch(function (e) {
      resultat.push(e.message);
    });
    0;
  )");
  g_object_unref(v);
  auto texte = [&](const char* code) {
    JSCValue* r = evaluer(code);
    char* s = jsc_value_to_string(r);
    std::string t = s;
    g_free(s);
    g_object_unref(r);
    return t;
  };
  // The second message sends only the bytes of its view: the 16-bit value 2 is stored as 02 00 and
  // written AgA=. Each message also carries the secret, which the page's code never supplied.
  EXPECT_EQ(texte("JSON.stringify(envoyes)"), R"([{"cmd":"octets","args":{"$octets":"AQL/"},"$jeton":"jeton-essai"},)"
                                              R"({"cmd":"objet","args":{"$octets":"AgA="},"$jeton":"jeton-essai"},)"
                                              R"({"cmd":"simple","args":{"a":1},"$jeton":"jeton-essai"}])");
  // Bytes come back as an ArrayBuffer only when the byte key is alone in the reply. With another
  // field beside it the reply stays an object, hence the 1, and cut JSON rejects the promise with
  // a readable message.
  EXPECT_EQ(texte("JSON.stringify(resultat)"), R"([true,[1,2,255],1,"Réponse illisible."])");
  // The page can print the wrapper's text: the secret is never in it.
  EXPECT_EQ(texte("[canal.postMessage, window.__QEL_IPC__.listen].some((f) => String(f).includes('jeton-essai'))"),
            "false");
}

// The value 1 alone means dark. Testing for non-zero would be wrong, as 2 and an unknown value
// such as 7 must both give false.
TEST(PortailCouleurs, PreferenceSombre) {
  EXPECT_TRUE(prefere_sombre(1));
  EXPECT_FALSE(prefere_sombre(0));
  EXPECT_FALSE(prefere_sombre(2));
  EXPECT_FALSE(prefere_sombre(7));
}

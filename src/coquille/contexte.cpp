/*
 * Turns the two embedded JSON texts into one Contexte, or into an Erreur naming the setting that
 * stopped it. analyser_contexte parses both, then fills the fields section by section;
 * lire_fenetre and analyser_couleur check the values of a window entry, and the small readers give
 * absent optional values a default. produire_contexte runs that work on a thread with a larger
 * stack, waits for it and adds the icon. Callers then find a window's settings through
 * fenetre_par_label.
 */
#include "coquille/contexte.h"

#include <glib.h>
#include <pthread.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "coquille/config_embarquee.h"
#include "lib/json.h"
#include "lib/plantage.h"

namespace qel::coquille {

namespace {

using ojson = nlohmann::ordered_json;

Erreur invalide(std::string_view quoi, std::string_view pourquoi) {
  return Erreur(std::string(FICHIER_CONFIGURATION) + " : " + std::string(quoi) + " " + std::string(pourquoi));
}

// Three numbers without leading zeros, then an optional pre-release and build part: "1.2.0-beta.1"
// passes, "1.02.0" and "1.2" do not. A missing version reads as an empty text and is refused too.
bool version_semantique(const std::string& v) {
  static const std::regex motif(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
  return std::regex_match(v, motif);
}

// A missing key, a value of another type and an empty text all come back as "", so callers treat
// the three alike.
std::string texte(const ojson& j, const char* cle) {
  auto it = j.find(cle);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Resultat<int> dimension(const ojson& j, const char* cle, int defaut) {
  auto it = j.find(cle);
  if (it == j.end()) return defaut;
  // A number written 800.0 is refused, as it is not a JSON integer. The upper bound also makes the
  // narrowing to int lossless.
  if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 100000)
    return invalide(cle, "n’est pas une dimension valide");
  return static_cast<int>(it->get<int64_t>());
}

Resultat<ConfigFenetre> lire_fenetre(const ojson& j) {
  if (!j.is_object()) return invalide("fenetres", "doit contenir des objets");
  ConfigFenetre f;
  f.label = texte(j, "label");
  if (f.label.empty()) return invalide("label", "manque à une fenêtre");
  f.creee_au_demarrage = booleen_ou(j, "creeeAuDemarrage", false);
  // An empty or missing page keeps the default set in ConfigFenetre.
  if (auto p = texte(j, "page"); !p.empty()) f.page = p;
  f.titre = texte(j, "titre");
  for (auto [cle, champ, defaut] :
       {std::tuple{"largeur", &f.largeur, 800}, std::tuple{"hauteur", &f.hauteur, 600},
        std::tuple{"largeurMin", &f.largeur_min, 0}, std::tuple{"hauteurMin", &f.hauteur_min, 0}}) {
    QEL_ESSAYER(d, dimension(j, cle, defaut));
    *champ = d;
  }
  f.centree = booleen_ou(j, "centree", true);
  if (auto c = texte(j, "couleurFond"); !c.empty()) {
    auto couleur = analyser_couleur(c);
    if (!couleur) return invalide("couleurFond", "n’est pas une couleur #RRGGBB");
    f.fond = *couleur;
  }
  f.deposer_fichiers = booleen_ou(j, "deposerFichiers", true);
  f.decorations = booleen_ou(j, "decorations", true);
  return f;
}

}  // namespace

Resultat<Couleur> analyser_couleur(std::string_view t) {
  if (!t.starts_with('#') || (t.size() != 7 && t.size() != 9)) return Erreur("couleur invalide");
  unsigned composantes[4] = {0, 0, 0, 255};
  // Two hex digits per turn: "#RRGGBB" gives three turns and leaves alpha at 255, "#RRGGBBAA"
  // gives four. "#3366CC" reads as 51, 102, 204 and becomes 0.2, 0.4, 0.8 with alpha 1.
  for (size_t i = 0; i + 1 < t.size(); i += 2) {
    auto [p, ec] = std::from_chars(t.data() + 1 + i, t.data() + 3 + i, composantes[i / 2], 16);
    // from_chars stops without an error at the first character that is not a digit, so "1g" would
    // pass as 1 without the check on the end pointer.
    if (ec != std::errc() || p != t.data() + 3 + i) return Erreur("couleur invalide");
  }
  return Couleur{composantes[0] / 255.0, composantes[1] / 255.0, composantes[2] / 255.0, composantes[3] / 255.0};
}

Resultat<Contexte> analyser_contexte(std::string_view application_json, std::string_view permissions_json) {
  ojson app, perms;
  try {
    app = ojson::parse(application_json);
    perms = ojson::parse(permissions_json);
  } catch (const std::exception& e) {
    return Erreur(std::string(FICHIER_CONFIGURATION) + " est illisible : " + e.what());
  }
  if (!app.is_object() || !perms.is_object()) return invalide("", "doit être un objet JSON");

  Contexte c;
  c.nom_produit = texte(app, "nomProduit");
  c.executable = texte(app, "executable");
  c.version = texte(app, "version");
  if (!version_semantique(c.version)) return invalide("version", "n’est pas une version sémantique");
  c.identifiant = texte(app, "identifiant");
  if (c.identifiant.empty()) return invalide("identifiant", "manque");

  const ojson& construction = app.value("construction", ojson::object());
  c.serveur_developpement = texte(construction, "serveurDeveloppement");
  // The development address is optional; when given it must be an absolute URI.
  if (!c.serveur_developpement.empty() && !g_uri_is_valid(c.serveur_developpement.c_str(), G_URI_FLAGS_NONE, nullptr))
    return invalide("serveurDeveloppement", "n’est pas une adresse valide");

  // A missing list is accepted here and leaves no window; creer_fenetre in coquille.cpp reports
  // the absence later.
  if (auto it = app.find("fenetres"); it != app.end() && it->is_array()) {
    for (const auto& f : *it) {
      QEL_ESSAYER(lue, lire_fenetre(f));
      c.fenetres.push_back(std::move(lue));
    }
  }

  const ojson& securite = app.value("securite", ojson::object());
  if (auto it = securite.find("csp"); it != securite.end() && it->is_object()) {
    // ordered_json keeps the directives in file order. {"default-src": "'self'", "img-src":
    // "data:"} becomes "default-src 'self'; img-src data:".
    for (const auto& [directive, sources] : it->items()) {
      if (!sources.is_string()) return invalide("csp", "doit associer chaque directive à un texte");
      if (!c.csp.empty()) c.csp += "; ";
      c.csp += directive + " " + sources.get<std::string>();
    }
  }

  const ojson& paquet = app.value("paquet", ojson::object());
  c.description = texte(paquet, "description");
  for (const auto& a : paquet.value("auteurs", ojson::array()))
    if (a.is_string()) c.auteurs.push_back(a.get<std::string>());
  for (const auto& i : paquet.value("icones", ojson::array()))
    if (i.is_string()) c.icones.push_back(i.get<std::string>());

  const ojson& maj = app.value("composants", ojson::object()).value("majApp", ojson::object());
  for (const auto& e : maj.value("endpoints", ojson::array()))
    if (e.is_string()) c.maj.endpoints.push_back(e.get<std::string>());
  c.maj.pubkey = texte(maj, "pubkey");
  c.maj.mode_installation_windows = texte(maj.value("windows", ojson::object()), "installMode");

  const ojson& ensembles = perms.value("ensembles", ojson::object());
  for (const auto& p : perms.value("permissions", ojson::array())) {
    if (!p.is_string()) continue;
    // The name of a set is replaced by its members, one level deep: a member that names another
    // set is kept as plain text. A name that matches no set is taken as a permission itself.
    // Duplicates stay.
    auto it = ensembles.find(p.get<std::string>());
    if (it != ensembles.end() && it->is_array()) {
      for (const auto& q : *it)
        if (q.is_string()) c.permissions.push_back(q.get<std::string>());
    } else {
      c.permissions.push_back(p.get<std::string>());
    }
  }
  return c;
}

// The pointer leads into c.fenetres: it holds as long as that vector is neither changed nor
// destroyed. Null when no label matches.
const ConfigFenetre* fenetre_par_label(const Contexte& c, std::string_view label) {
  for (const auto& f : c.fenetres)
    if (f.label == label) return &f;
  return nullptr;
}

Resultat<Contexte> produire_contexte() {
  struct Travail {
    std::optional<Resultat<Contexte>> resultat;
  } travail;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t fil;
  bool cree = pthread_attr_setstacksize(&attr, 8 * 1024 * 1024) == 0 &&
              pthread_create(
                  &fil, &attr,
                  [](void* d) -> void* {
                    // The thread writes into travail, which lives on the caller's stack; the join
                    // below keeps it alive until the thread is done.
                    sans_exception([&] {
                      auto* t = static_cast<Travail*>(d);
                      auto c = analyser_contexte(embarque::application_json(), embarque::permissions_json());
                      // A view of the embedded bytes, not a copy. A context made by
                      // analyser_contexte alone has an empty icon.
                      if (c) c->icone_rgba = embarque::icone_fenetre_rgba();
                      t->resultat.emplace(std::move(c));
                    });
                    return nullptr;
                  },
                  &travail) == 0;
  pthread_attr_destroy(&attr);
  if (!cree) return Erreur("unable to create thread with 8MiB stack");
  pthread_join(fil, nullptr);
  return std::move(*travail.resultat);
}

}  // namespace qel::coquille

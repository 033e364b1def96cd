/*
 * Reads and writes window state as one JSON object keyed by window label. Both directions start
 * from the same tolerant load of the file: reading picks one entry and checks its fields, while
 * writing puts one entry into the loaded object and replaces the whole file. Nothing is cached
 * between calls.
 */
#include "coquille/geometrie.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "coquille/zoom.h"
#include "lib/fichier.h"
#include "lib/json.h"

namespace qel::coquille {

namespace {

using ojson = nlohmann::ordered_json;

// Takes whole numbers from -1000000 to 1000000, checked in 64 bits before the cast to int. 800
// passes; 800.5, "800" and 1000001 give nothing, as does a missing key.
std::optional<int> entier(const ojson& j, const char* cle) {
  auto it = j.find(cle);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<int64_t>();
  if (v < -1000000 || v > 1000000) return std::nullopt;
  return static_cast<int>(v);
}

// An unread file and a top level that is not an object both become an empty object, so callers can
// look up or add a label without a type check.
ojson lire_etats(const fs::path& fichier) {
  auto lecture = lire_fichier_regulier(fichier, TAILLE_MAX_REGLAGES, Liens::refuses);
  if (!lecture.contenu) return ojson::object();
  auto j = valeur_json<ojson>(*lecture.contenu);
  return j.is_object() ? j : ojson::object();
}

}  // namespace

fs::path fichier_etat_fenetres(std::string_view identifiant) {
  return fs::path(g_get_user_config_dir()) / std::string(identifiant) / ".window-state.json";
}

std::optional<EtatFenetre> lire_etat_fenetre(const fs::path& fichier, std::string_view label) {
  ojson tout = lire_etats(fichier);
  auto it = tout.find(std::string(label));
  if (it == tout.end() || !it->is_object()) return std::nullopt;
  const ojson& j = *it;
  auto l = entier(j, "width"), h = entier(j, "height"), x = entier(j, "x"), y = entier(j, "y");
  // Size and position stand or fall together: one missing or out-of-range value drops the whole
  // entry.
  if (!l || !h || !x || !y) return std::nullopt;
  EtatFenetre e;
  e.largeur = *l;
  e.hauteur = *h;
  e.x = *x;
  e.y = *y;
  // With x at 40 and no usable prev_x, prev_x becomes 40 too.
  e.prev_x = entier(j, "prev_x").value_or(e.x);
  e.prev_y = entier(j, "prev_y").value_or(e.y);
  e.maximisee = booleen_ou(j, "maximized", false);
  e.visible = booleen_ou(j, "visible", true);
  e.decoree = booleen_ou(j, "decorated", true);
  e.plein_ecran = booleen_ou(j, "fullscreen", false);
  // Files written before the zoom was kept have none: 100 %.
  if (auto z = j.find("zoom"); z != j.end() && z->is_number()) e.zoom = borner_zoom(z->get<double>());
  return e;
}

Vide ecrire_etat_fenetre(const fs::path& fichier, std::string_view label, const EtatFenetre& e) {
  ojson tout = lire_etats(fichier);
  // Replaces the entry whole, so a key not listed here does not survive a save.
  tout[std::string(label)] = ojson{{"width", e.largeur},
                                   {"height", e.hauteur},
                                   {"x", e.x},
                                   {"y", e.y},
                                   {"prev_x", e.prev_x},
                                   {"prev_y", e.prev_y},
                                   {"maximized", e.maximisee},
                                   {"visible", e.visible},
                                   {"decorated", e.decoree},
                                   {"fullscreen", e.plein_ecran},
                                   {"zoom", borner_zoom(e.zoom)}};
  if (auto v = creer_dossiers(fichier.parent_path()); !v)
    return Erreur("Impossible d’écrire " + fichier.string() + " : " + v.erreur().texte);
  if (auto v = remplacer_fichier(fichier, tout.dump(2)); !v)
    return Erreur("Impossible d’écrire " + fichier.string() + " : " + v.erreur().texte);
  return {};
}

}  // namespace qel::coquille

#include "reglages/reglages.h"

#include <map>
#include <mutex>

#include "lib/fichier.h"
#include "lib/json.h"
#include "lib/texte.h"

namespace qel::reglages {

using nlohmann::ordered_json;

Reglages reglages_par_defaut() { return Reglages{}; }

namespace {

// The record's JSON as text, floats in their shortest form (the file keeps "1.1", not the double nearest it).
void ecrire_valeur(std::string& s, const ordered_json& v, bool indente, int niveau) {
  if (v.is_object()) {
    const std::string retrait(indente ? 2 * (niveau + 1) : 0, ' ');
    s += indente ? "{\n" : "{";
    bool premier = true;
    for (const auto& [cle, valeur] : v.items()) {
      if (!premier) s += indente ? ",\n" : ",";
      premier = false;
      s += retrait + ordered_json(cle).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
      s += indente ? ": " : ":";
      ecrire_valeur(s, valeur, indente, niveau + 1);
    }
    s += indente ? "\n" + std::string(2 * niveau, ' ') + "}" : "}";
  } else if (v.is_number_float()) {
    s += texte_f32(static_cast<float>(v.get<double>()));
  } else {
    s += v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  }
}

}  // namespace

std::string texte_reglages(const Reglages& r, bool indente) {
  std::string s;
  ecrire_valeur(s, en_json(r), indente, 0);
  return s;
}

Resultat<Reglages> analyser_reglages(std::string_view texte) {
  auto lu = lire_json(texte);
  if (lu.erreur) return Erreur("invalid JSON");
  for (const auto& chemin : lu.cles_doublees)
    if (chemin.size() == 1) return Erreur("duplicate field `" + chemin.front() + "`");
  return depuis_json<Reglages>(lu.valeur);
}

Reglages charger_reglages(const std::filesystem::path& dossier_app) {
  // Read through a link (settings kept with the user's other configuration files): only the writing replaces it.
  auto contenu = lire_fichier(dossier_app / FICHIER_REGLAGES, TAILLE_MAX_REGLAGES);
  if (!contenu || !utf8_valide(*contenu)) return reglages_par_defaut();
  auto r = analyser_reglages(*contenu);
  if (!r) return reglages_par_defaut();
  return *std::move(r);
}

namespace {
std::mutex verrou_fichier;
std::map<std::filesystem::path, uint64_t> dernier_ordre_ecrit;
}  // namespace

Vide ecrire_reglages_fichier(const std::filesystem::path& dossier_app, const Reglages& r, uint64_t ordre) {
  QEL_ESSAYER_VIDE(creer_dossiers(dossier_app));
  std::lock_guard garde(verrou_fichier);
  auto& dernier = dernier_ordre_ecrit[dossier_app];
  // The page sends each change without waiting for the previous one: a write that arrives late must not
  // bring back an older record.
  if (ordre != 0 && ordre < dernier) return {};
  auto fichier = dossier_app / FICHIER_REGLAGES;
  // Another process on this home (a second session, the headless driver) writes here too.
  QEL_ESSAYER(verrou, VerrouFichier::prendre(fichier));
  QEL_ESSAYER_VIDE(remplacer_fichier(fichier, texte_reglages(r)));
  if (ordre != 0) dernier = ordre;
  return {};
}

awaitable<Reglages> FichierReglages::lire() const {
  auto lire = [this] { return charger_reglages(dossier_app_); };
  co_return co_await bloquant(lire);
}

awaitable<Vide> FichierReglages::ecrire(Reglages r, uint64_t ordre) {
  // One write at a time on the blocking pool; the file lock inside keeps direct callers safe too.
  auto garde = co_await ecritures_.prendre();
  auto ecrire = [this, &r, ordre] { return ecrire_reglages_fichier(dossier_app_, r, ordre); };
  co_return co_await bloquant(ecrire);
}

}  // namespace qel::reglages

/*
 * Sorts a fetched response into an offer, no offer or an error. A body that is no usable manifest
 * ends quietly with no offer, while a version unfit for display, or a newer one without its
 * package, is an error the caller can show. The signature text is carried along unchecked.
 */
#include "maj/manifeste.h"

#include "lib/json.h"
#include "lib/texte.h"
#include "maj/version.h"

namespace qel::maj {

namespace {

constexpr size_t CARACTERES_MAX_VERSION = 64;

// The member `cle` of `o` when it is a non-empty string, else null. The pointer leads into `o` and
// is good only while `o` stays in place.
const nlohmann::json* texte(const nlohmann::json& o, const char* cle) {
  auto it = o.find(cle);
  return it != o.end() && it->is_string() && !it->get_ref<const std::string&>().empty() ? &*it : nullptr;
}

}  // namespace

Resultat<std::optional<MajEnAttente>> analyser_manifeste(uint16_t statut, std::string_view corps,
                                                         const ConfigMaj& config) {
  if (statut < 200 || statut > 299) return std::optional<MajEnAttente>();
  nlohmann::json m = valeur_json(corps);
  if (!m.is_object()) return std::optional<MajEnAttente>();
  auto version = m.find("version");
  if (version == m.end() || !version->is_string()) return std::optional<MajEnAttente>();
  // Shown in the window and in every error of the install: a real version is a few characters long.
  if (const auto& v = version->get_ref<const std::string&>();
      premiers_caracteres(v, CARACTERES_MAX_VERSION).size() < v.size() || texte_affichable(v, v.size()) != v)
    return Erreur("la version annoncée est trop longue ou contient des caractères de contrôle");
  auto offerte = lire_version_semantique(version->get_ref<const std::string&>());
  auto actuelle = lire_version_semantique(config.version_actuelle);
  // An equal version is no offer either: when 0.1.6 runs, 0.1.6-rc.1 and 0.1.6+2 both stop here,
  // the second because build metadata does not count.
  if (!offerte || !actuelle || *offerte <= *actuelle) return std::optional<MajEnAttente>();

  MajEnAttente maj;
  maj.version = version->get<std::string>();
  if (auto n = m.find("notes");
      n != m.end() && n->is_string() && !rogner_unicode(n->get_ref<const std::string&>()).empty())
    maj.notes = n->get<std::string>();
  const nlohmann::json* paquet = nullptr;
  if (auto p = m.find("platforms"); p != m.end() && p->is_object()) {
    if (auto c = p->find(config.cible); c != p->end() && c->is_object()) paquet = &*c;
  }
  // The target's own entry under "platforms" wins even when it is incomplete; the flat form is
  // tried only if that entry is absent or not an object.
  if (!paquet && texte(m, "url")) paquet = &m;
  const nlohmann::json* url = paquet ? texte(*paquet, "url") : nullptr;
  const nlohmann::json* signature = paquet ? texte(*paquet, "signature") : nullptr;
  if (!url || !signature)
    return Erreur("la version " + maj.version + " ne propose aucun paquet signé pour " + config.cible);
  maj.url = url->get<std::string>();
  maj.signature = signature->get<std::string>();
  // Moved last, because `version`, `url` and `signature` point into `m`: their texts must be
  // copied out first.
  maj.manifeste = std::move(m);
  return std::optional<MajEnAttente>(std::move(maj));
}

}  // namespace qel::maj

#include "modele/enregistrement.h"

#include <optional>
#include <vector>

#include "config/config.h"
#include "outil/ecriture.h"
#include "passerelle/passerelle.h"

namespace qel::modele {

namespace {

// The value a dotted setting holds now in config.yaml, as the tool would take it back.
std::optional<std::string> valeur_actuelle(const std::optional<YAML::Node>& doc, const std::string& cle) {
  auto point = cle.find('.');
  if (!doc || point == std::string::npos) return std::nullopt;
  return config::valeur_yaml(*doc, std::string_view(cle).substr(0, point), std::string_view(cle).substr(point + 1));
}

}  // namespace

awaitable<Vide> enregistrer_modele(const Chemins& chemins, passerelle::Passerelle& passerelle,
                                   const ConfigModele& config, const std::function<void()>& avant_redemarrage) {
  QEL_CO_ESSAYER(reglages, reglages_a_ecrire(config));

  auto lire_yaml = [&chemins] { return config::lire_config_yaml(chemins.qel_home); };
  const auto doc = co_await bloquant(lire_yaml);
  std::vector<std::pair<std::string, std::optional<std::string>>> ecrits;
  for (const auto& [cle, valeur] : reglages) {
    auto avant = valeur_actuelle(doc, cle);
    auto r = co_await outil::ecrire_config(chemins, cle, valeur);
    if (!r) {
      // Put back what this call changed, newest first, when the tool answers but refuses; a tool that does not
      // answer at all would only make the user wait again for each setting.
      if (r.erreur().genre == Erreur::Genre::refus) {
        for (auto it = ecrits.rbegin(); it != ecrits.rend(); ++it)
          if (it->second && !co_await outil::ecrire_config(chemins, it->first, *it->second)) break;
      }
      co_return std::move(r).erreur();
    }
    ecrits.emplace_back(cle, avant && *avant != valeur ? avant : std::nullopt);
  }
  co_return co_await passerelle::redemarrer_si_prete(passerelle, avant_redemarrage);
}

}  // namespace qel::modele

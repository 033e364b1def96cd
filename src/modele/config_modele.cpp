/*
 * Turns the page's model choice into the ordered list of settings to save, and holds the text
 * helpers that the provider check shares. reglages_a_ecrire does all its refusals first and only
 * then fills the list. It writes nothing itself: enregistrer_modele takes the list and sends it to
 * the tool.
 */
#include "modele/config_modele.h"

#include "config/config.h"
#include "lib/texte.h"

namespace qel::modele {

std::optional<std::string> texte_renseigne(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  auto t = rogner_unicode(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string normaliser_adresse(std::string_view adresse) {
  auto t = rogner_unicode(adresse);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

bool cle_sans_controle(std::string_view cle) {
  // Read as unsigned, the bytes of accented letters are 0x80 or more and pass; a signed char would
  // make them negative, hence below 0x20.
  for (unsigned char c : cle)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

Resultat<std::vector<Reglage>> reglages_a_ecrire(const ConfigModele& c) {
  std::string modele(rogner_unicode(c.modele));
  if (modele.empty()) return Erreur("Choisissez un modèle.");
  auto cle = texte_renseigne(c.cle);
  if (cle && !cle_sans_controle(*cle))
    return Erreur("Cette clé contient un retour à la ligne ou un caractère de contrôle : copiez-la à nouveau.");
  const bool personnalise = mot_depuis<Fournisseur>(c.fournisseur) == Fournisseur::custom;
  std::optional<std::string> adresse;
  if (personnalise) {
    // Checked before the first write, so that a refused choice leaves the earlier one whole.
    if (!texte_renseigne(c.baseUrl)) return Erreur("Indiquez l’adresse du service.");
    adresse = normaliser_adresse(*c.baseUrl);
  }
  std::vector<Reglage> r;
  r.emplace_back("model.provider", c.fournisseur);
  if (personnalise) {
    r.emplace_back("model.base_url", *adresse);
    // Without a key the placeholder is still listed, so an earlier service's key isn't left paired
    // with the new address.
    r.emplace_back("model.api_key", cle.value_or(CLE_FACTICE));
  }
  r.emplace_back("model.default", modele);
  // Without a key nothing is listed for it, and the stored one stays.
  if (!personnalise && cle) {
    auto variables = config::cles_fournisseur(c.fournisseur);
    if (!variables.empty()) r.emplace_back(variables.front(), *cle);
  }
  return r;
}

}  // namespace qel::modele

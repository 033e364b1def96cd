#include "rapport/rapport.h"

namespace qel::rapport {

nlohmann::ordered_json rapport_en_json(const Rapport& r) {
  nlohmann::ordered_json j;
  j["source"] = r.source;
  j["consentement"] = r.consentement;
  j["version"] = r.version;
  j["systeme"] = r.systeme;
  j["etape"] = r.etape;
  j["message"] = r.message;
  j["journal"] = r.journal;
  if (r.contact) j["contact"] = *r.contact;
  if (r.automatique) j["automatique"] = *r.automatique;
  if (r.occurrences) j["occurrences"] = *r.occurrences;
  return j;
}

std::string ecrire_rapport_json(const Rapport& r) {
  return rapport_en_json(r).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Resultat<Rapport> lire_rapport_json(std::string_view octets) {
  try {
    auto j = nlohmann::ordered_json::parse(octets);
    if (!j.is_object()) return Erreur("Le rapport n’est pas un objet JSON.");
    Rapport r;
    r.source = j.at("source").get<std::string>();
    r.consentement = j.at("consentement").get<bool>();
    r.version = j.at("version").get<std::string>();
    r.systeme = j.at("systeme");
    r.etape = j.at("etape").get<std::string>();
    r.message = j.at("message").get<std::string>();
    r.journal = j.at("journal").get<std::string>();
    if (auto it = j.find("contact"); it != j.end() && !it->is_null()) r.contact = it->get<std::string>();
    if (auto it = j.find("automatique"); it != j.end() && !it->is_null()) r.automatique = it->get<bool>();
    if (auto it = j.find("occurrences"); it != j.end() && !it->is_null()) r.occurrences = it->get<uint32_t>();
    return r;
  } catch (const std::exception& e) {
    return Erreur(std::string("Rapport illisible : ") + e.what());
  }
}

}  // namespace qel::rapport

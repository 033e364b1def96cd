#pragma once
// The check of a model choice against its provider: does it accept the key, and which models does it offer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/contrat_types.h"
#include "lib/erreur.h"
#include "lib/runtime.h"
#include "modele/config_modele.h"
#include "modele/http_modele.h"

namespace qel::modele {

// The providers' public API addresses (no "/" at the end), and the domains that name two services.
struct AdressesFournisseurs {
  std::string openrouter = "https://openrouter.ai";
  std::string anthropic = "https://api.anthropic.com";
  std::string gemini = "https://generativelanguage.googleapis.com";
  std::string deepseek = "https://api.deepseek.com/v1";
  std::string openai = "https://api.openai.com/v1";
  std::string xai = "https://api.x.ai/v1";
  std::string domaine_mistral = "api.mistral.ai";
  std::string domaine_openai = "api.openai.com";

  // The public addresses, each replaced by its QEL_DESKTOP_TEST_<PROVIDER>_URL variable when that names a
  // plain-HTTP address on 127.0.0.1 or localhost (a stand-in provider for tests); anything else is ignored.
  static AdressesFournisseurs depuis_environnement();
};

std::string message_statut(uint16_t statut, std::string_view nom);
// The texts at `champ` of the objects in the top-level array `tableau`, sorted by bytes, without repeats.
std::vector<std::string> extraire_modeles(const nlohmann::json& corps, std::string_view tableau,
                                          std::string_view champ);
// The same from a reply's body; a body that is not JSON gives nothing.
std::vector<std::string> extraire_modeles_du_corps(std::string_view corps, std::string_view tableau,
                                                   std::string_view champ);
// OpenAI's chat models: ids beginning "gpt", "chatgpt" or "o" (o3, o4-mini…).
std::vector<std::string> filtrer_modeles_openai(std::vector<std::string> ids);
// "Mistral AI", "OpenAI", "DeepSeek", "Ollama", "LM Studio" or "Le service", from the service's address.
std::string nom_service(std::string_view adresse, const AdressesFournisseurs& adresses);
// The success message: the base, then "n modèle(s) disponible(s)." when the list is not empty.
std::string message_succes(const std::string& base, size_t n);

// The check itself. Fails only when it cannot be made (no key, no address, a key with a control character);
// a provider that refuses or cannot be reached is an answer with `ok` false.
awaitable<Resultat<VerificationModele>> verifier(ConfigModele config, AdressesFournisseurs adresses,
                                                 LimitesHttp limites = {});

}  // namespace qel::modele

#pragma once
// The model choice as the page sends it, and what saving it writes into the assistant's configuration.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/contrat_types.h"
#include "lib/erreur.h"

namespace qel::modele {

// The model choice the page sends under the call's `config` key, a record of the page's contract read by its
// generated reader: `fournisseur` and `modele` texts, `baseUrl` and `cle` texts or null.
using qel::ConfigModele;

// The key written as `model.api_key` for a service that needs none (a local one): no provider issues keys
// of this shape.
inline constexpr const char* CLE_FACTICE = "qel-desktop-sans-cle";

// Trimmed of Unicode white space; none when nothing is left.
std::optional<std::string> texte_renseigne(const std::optional<std::string>& v);

// An address trimmed, without any "/" at its end.
std::string normaliser_adresse(std::string_view adresse);

// A key fit for an HTTP header or an argument: no control character inside.
bool cle_sans_controle(std::string_view cle);

// The settings that saving the choice writes, in order, or the refusal that stops it before any write.
using Reglage = std::pair<std::string, std::string>;
Resultat<std::vector<Reglage>> reglages_a_ecrire(const ConfigModele& c);

}  // namespace qel::modele

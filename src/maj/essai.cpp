/*
 * Runs one update from check to installation without a user and leaves the outcome as JSON for a
 * test to read. The check stores its offer in the shared slot and the installation takes it from
 * there, so the two must run in this order on the same slot.
 */
#include "maj/essai.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "lib/application.h"
#include "lib/fichier.h"

namespace qel::maj {

std::string resultat_essai(const MajApp& verification, const std::optional<Vide>& installation) {
  nlohmann::json j = nlohmann::json::object();  // sorted keys
  if (!verification.disponible) {
    if (verification.message) {
      j["etape"] = "echec";
      j["erreur"] = *verification.message;
    } else {
      j["etape"] = "rien";
    }
    return j.dump();
  }
  j["version"] = *verification.disponible;
  if (installation && *installation) {
    j["etape"] = "installee";
  } else {
    j["etape"] = "echec";
    // A version without an installation attempt is recorded as a failure with an empty reason; the
    // trial below does not produce that case.
    j["erreur"] = installation ? installation->erreur().texte_complet() : "";
  }
  return j.dump();
}

awaitable<void> essai_maj(EmplacementMaj& emplacement, std::filesystem::path dossier_app) {
  auto lire_config = [] { return config_effective(); };
  // Building the configuration may read a certificate file, hence the blocking pool.
  const ConfigMaj config = co_await bloquant(lire_config);
  MajApp verification = co_await chercher_maj(emplacement, config);
  std::optional<Vide> installation;
  if (verification.disponible) installation = co_await appliquer_maj(emplacement, config);
  const std::string texte = resultat_essai(verification, installation);

  // Written in place, as the test reading it expects; a failure is not reported.
  auto ecrire = [&] {
    auto fd = ouvrir_fichier_propre(dossier_app / "maj-essai.json", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd) (void)ecrire_tout(fd->get(), texte);
  };
  // Awaited so that the write has ended before the application quits.
  co_await bloquant(ecrire);
  quitter(0);
}

}  // namespace qel::maj

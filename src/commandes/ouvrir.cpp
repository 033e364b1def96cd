/*
 * Decides what may be handed to the desktop and makes the desktop calls away from the task. ouvrir
 * picks an action from the kind of target, refusing a link that lien_web does not accept before
 * anything is queued, and gives that action to bloquant. A file is checked by fichier_telecharge
 * inside the action, just before it is shown. notifier and copier_texte take the same route.
 */
#include "commandes/ouvrir.h"

#include <algorithm>
#include <functional>

#include "commandes/bureau.h"
#include "commandes/corps.h"
#include "commandes/etat.h"
#include "lib/application.h"
#include "lib/fichier.h"
#include "lib/site.h"
#include "lib/texte.h"

namespace qel::commandes {

namespace fs = std::filesystem;

namespace {

const char* const FICHIER_ABSENT = "Ce fichier n’est plus là.";

}  // namespace

std::optional<std::string> lien_web(std::string_view lien) {
  // ASCII only, whatever the locale: "İ" must not pass for "i".
  auto meme_lettre = [](char attendue, char c) { return (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == attendue; };
  for (std::string_view schema : {"https://", "http://"}) {
    if (lien.size() < schema.size() || !std::equal(schema.begin(), schema.end(), lien.begin(), meme_lettre)) continue;
    std::string normal(schema);
    normal += lien.substr(schema.size());
    return normal;
  }
  return std::nullopt;
}

Resultat<fs::path> fichier_telecharge(const fs::path& telechargements, const std::string& cible) {
  const Erreur absent(FICHIER_ABSENT);
  // A NUL would end the path early in system calls, so the file examined would not be the one the
  // string names.
  if (cible.empty() || cible.find('\0') != std::string::npos) return absent;
  fs::path chemin(cible);
  if (!chemin.is_absolute()) return absent;
  std::error_code ec;
  // Resolved before comparing: "Téléchargements/../.ssh/…" or a link in the folder leads elsewhere.
  fs::path dossier = fs::canonical(telechargements, ec);
  if (ec) return absent;
  fs::path vrai = fs::canonical(chemin, ec);
  if (ec || !fs::is_regular_file(vrai, ec)) return absent;
  // With the folder /h/T, /h/T/a.pdf uses up the folder's components and leaves a.pdf, so it
  // passes. /h/T2/a.pdf stops at T against T2 and is refused, where a plain text prefix test would
  // accept it.
  auto [fin_dossier, fin_vrai] = std::mismatch(dossier.begin(), dossier.end(), vrai.begin(), vrai.end());
  if (fin_dossier != dossier.end() || fin_vrai == vrai.end()) return absent;
  return vrai;
}

}  // namespace qel::commandes

namespace qel::commandes::cmd {

awaitable<Vide> ouvrir(const Appel&, ArgumentsOuvrir args) {
  const std::optional<std::string>& cible = args.cible;
  const Chemins& chemins = args.chemins;

  // Checked here, on the task; the desktop's services are then reached on the blocking pool.
  std::function<Vide()> action;
  switch (args.quoi) {
    case QuoiOuvrir::site: action = [] { return ouvrir_uri_par_defaut(accueil_site()); }; break;
    case QuoiOuvrir::lien: {
      auto lien = lien_web(cible.value_or(""));
      if (!lien) co_return Erreur("Seuls les liens web peuvent être ouverts.");
      action = [lien = std::move(*lien)] { return ouvrir_uri_par_defaut(lien); };
      break;
    }
    case QuoiOuvrir::donnees:
    case QuoiOuvrir::journaux: {
      fs::path dossier = args.quoi == QuoiOuvrir::donnees ? chemins.qel_home : chemins.dossier_app;
      action = [dossier] {
        (void)creer_dossiers(dossier);
        return ouvrir_dossier_par_defaut(dossier);
      };
      break;
    }
    case QuoiOuvrir::fichier: {
      std::string chemin = cible.value_or("");
      action = [chemin]() -> Vide {
        QEL_ESSAYER(f, fichier_telecharge(dossier_telechargements(), chemin));
        return montrer_fichier(f);
      };
      break;
    }
  }
  co_return co_await bloquant(action);
}

awaitable<Vide> notifier(const Appel&, ArgumentsNotifier args) {
  // The strings are moved into the closure, which owns them while it runs on the pool.
  auto montrer = [t = std::move(args.titre), c = std::move(args.corps), a = std::move(args.accord),
                  v = std::move(args.conversation)] { return notifier_bureau(t, c, a, v); };
  co_return co_await bloquant(montrer);
}

awaitable<Vide> copier_texte(const Appel&, ArgumentsCopierTexte args) {
  auto copier = [t = std::move(args.texte)] { return copier_presse_papiers(t); };
  co_return co_await bloquant(copier);
}

}  // namespace qel::commandes::cmd

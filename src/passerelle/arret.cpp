#include <glib.h>
#include <signal.h>

#include <array>
#include <deque>
#include <fstream>

#include "commandes/etat.h"
#include "installation/localisation.h"
#include "lib/texte.h"
#include "passerelle/interne.h"
#include "passerelle/passerelle.h"
#include "processus/cli.h"

namespace qel::passerelle {

namespace {

// Only the end of the log can hold the last start's section; a log is never trimmed and may be large.
constexpr std::streamoff FIN_JOURNAL_LUE = 4 << 20;
constexpr size_t LIGNES_COMPTEES = 80;
constexpr const char* ENTETE = "=== Qel Doveroz";

std::optional<std::string> lire_fin_journal(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary | std::ios::ate);
  if (!f) return std::nullopt;
  std::streamoff taille = f.tellg();
  if (taille < 0) return std::nullopt;
  std::streamoff debut = std::max<std::streamoff>(0, taille - FIN_JOURNAL_LUE);
  f.seekg(debut);
  std::string texte(static_cast<size_t>(taille - debut), '\0');
  if (!f.read(texte.data(), static_cast<std::streamsize>(texte.size()))) return std::nullopt;
  if (debut > 0) {
    // Start on a whole line, so that no character is cut in two.
    auto saut = texte.find('\n');
    texte.erase(0, saut == std::string::npos ? texte.size() : saut + 1);
  }
  if (!utf8_valide(texte)) return std::nullopt;
  return texte;
}

std::string minuscules(const std::string& s) {
  gchar* m = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string r(m ? m : "");
  g_free(m);
  return r;
}

bool contient(const std::string& texte, std::string_view motif) { return texte.find(motif) != std::string::npos; }

// Waits, by looks at most `pas` apart, for the child to end; true when it has (or the look itself fails).
awaitable<bool> attendre_fin(processus::Enfant& enfant, milliseconds limite) {
  const auto debut = std::chrono::steady_clock::now();
  const milliseconds pas{100};
  while (true) {
    if (enfant.essayer_attendre() || enfant.statut()) co_return true;
    auto ecoule = std::chrono::steady_clock::now() - debut;
    if (ecoule >= limite) co_return false;
    co_await dormir(std::min<std::chrono::steady_clock::duration>(pas, limite - ecoule));
  }
}

awaitable<void> arreter_enfant_(std::unique_ptr<processus::Enfant> enfant, const fs::path& dossier_app) {
  const auto& d = delais();
  bool fini = enfant->statut().has_value();
  if (!fini) {
    const std::array<std::pair<int, milliseconds>, 2> plan{{{SIGINT, d.arret_sigint}, {SIGTERM, d.arret_sigterm}}};
    for (const auto& [sig, attente] : plan) {
      enfant->signaler_groupe(sig);
      if (co_await attendre_fin(*enfant, attente)) {
        fini = true;
        break;
      }
    }
    if (!fini) enfant->signaler_groupe(SIGKILL);
  }
  if (!fini) {
    enfant->signaler(SIGKILL);
    co_await attendre_fin(*enfant, d.arret_final);
  }
  interne::retirer_fichier_pid(dossier_app);
  enfant.reset();
}

awaitable<void> arreter_pid(uint32_t pid, const fs::path& dossier_app) {
  const auto& d = delais();
  const pid_t p = static_cast<pid_t>(pid);
  const std::array<std::pair<int, milliseconds>, 2> plan{{{SIGINT, d.arret_sigint}, {SIGTERM, d.arret_sigterm}}};
  for (const auto& [sig, attente] : plan) {
    // The id is looked at again before each series: it must still be our gateway's.
    if (!est_notre_passerelle(pid)) break;
    ::kill(-p, sig);
    ::kill(p, sig);
    const auto debut = std::chrono::steady_clock::now();
    while (interne::processus_vivant(pid) && std::chrono::steady_clock::now() - debut < attente)
      co_await dormir(d.pas_pid);
    if (!interne::processus_vivant(pid)) {
      interne::retirer_fichier_pid(dossier_app);
      co_return;
    }
  }
  if (est_notre_passerelle(pid)) ::kill(-p, SIGKILL);
  interne::retirer_fichier_pid(dossier_app);
}

}  // namespace

std::optional<std::string> extrait_sortie(const std::optional<std::string>& texte) {
  if (!texte) return std::nullopt;
  return premiers_caracteres(rogner_unicode(texte_avec_remplacement(*texte)), 240);
}

std::string diagnostic_fin(const processus::StatutSortie& statut, const std::optional<std::string>& journal) {
  std::string section = journal.value_or("");
  if (auto pos = section.rfind(ENTETE); pos != std::string::npos) section.erase(0, pos);

  std::deque<std::string_view> comptees;
  std::string_view reste = section;
  while (!reste.empty() && comptees.size() < LIGNES_COMPTEES) {
    auto saut = reste.rfind('\n');
    std::string_view ligne = saut == std::string_view::npos ? reste : reste.substr(saut + 1);
    reste = saut == std::string_view::npos ? std::string_view{} : reste.substr(0, saut);
    if (!rogner_unicode(ligne).empty()) comptees.push_front(ligne);
  }
  std::string joint;
  for (size_t i = 0; i < comptees.size(); ++i) {
    if (i) joint += '\n';
    joint += comptees[i];
  }
  const std::string texte = minuscules(joint);
  const std::string extrait =
      comptees.empty() ? std::string() : *extrait_sortie(std::string(comptees.back()));

  if (contient(texte, "already serves") || contient(texte, "already running") || contient(texte, "--replace") ||
      contient(texte, "supervised"))
    return "Une autre passerelle Qel tourne déjà pour ce dossier, sans l’API locale. Redémarrez-la (qel gateway "
           "restart, ou arrêtez-la avec qel gateway stop), puis réessayez.";
  if (contient(texte, "address already in use") || (contient(texte, "port") && contient(texte, "in use")))
    return "Le port de l’API locale est déjà pris par un autre programme.";
  if (contient(texte, "api_server_key")) return "La clé de l’API locale a été refusée par Qel.";
  if (statut.code && *statut.code == 78)
    return "Qel refuse de démarrer à cause de sa configuration (voir les journaux techniques).";
  if (statut.signal) return "La passerelle s’est arrêtée. " + extrait;
  return "La passerelle s’est arrêtée (code " + std::to_string(statut.code.value_or(0)) + "). " + extrait;
}

void verifier_fin_passerelle(PasserelleGeree& p, const fs::path& dossier_app) {
  if (!p.processus) return;
  auto statut = p.processus->essayer_attendre();
  if (!statut) return;
  p.processus.reset();
  p.message = diagnostic_fin(*statut, lire_fin_journal(dossier_app / FICHIER_JOURNAL));
  p.statut = StatutPasserelle::erreur;
}

namespace interne {

awaitable<void> arreter_enfant(std::unique_ptr<processus::Enfant> enfant, const fs::path& dossier_app) {
  co_await arreter_enfant_(std::move(enfant), dossier_app);
}

// The stop itself; the caller holds the operations lock.
awaitable<void> arreter_sans_verrou(commandes::Etat& etat) {
  std::unique_ptr<processus::Enfant> enfant;
  std::optional<uint32_t> pid;
  bool par_service = false;
  {
    auto p = co_await etat.passerelle.prendre();
    enfant = std::move(p->processus);
    pid = std::exchange(p->pid, std::nullopt);
    par_service = p->par_service;
  }

  const fs::path& dossier_app = etat.chemins.dossier_app;
  if (enfant) {
    co_await arreter_enfant_(std::move(enfant), dossier_app);
  } else if (pid && est_notre_passerelle(*pid)) {
    co_await arreter_pid(*pid, dossier_app);
  } else if (pid && processus_disparu(*pid)) {
    retirer_fichier_pid(dossier_app);  // it ended meanwhile
  } else if (par_service) {
    if (auto commande = installation::commande_installee(etat.chemins)) {
      auto issue = co_await processus::lancer_cli(*commande, interne::arguments_gateway("stop"), etat, processus::DELAI_GATEWAY_STOP);
      (void)issue;
    }
  }

  auto p = co_await etat.passerelle.prendre();
  p->statut = StatutPasserelle::arretee;
  p->message.reset();
  p->par_service = false;
}

}  // namespace interne

awaitable<void> arreter_passerelle_locale(commandes::Etat& etat) {
  ++interne::arrets_demandes();
  auto operation = co_await interne::verrou_operations().prendre();
  co_await interne::arreter_sans_verrou(etat);
}

}  // namespace qel::passerelle

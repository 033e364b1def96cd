#pragma once
// Find in the page: WebKit's own find controller, driven by the page's find bar. The bar sends the text and the
// direction; the answer says whether the text is there and how many times the engine finds it now.
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "appel/appel.h"
#include "lib/erreur.h"

namespace qel::coquille {

// "compte" counts the matches again (the page changed under the bar) without moving the engine's match.
enum class SensRecherche { nouvelle, suivante, precedente, compte };

struct DemandeRecherche {
  std::string texte;
  SensRecherche sens = SensRecherche::nouvelle;
};

// Longest text looked for, in bytes: a search is typed, never pasted by the megabyte.
inline constexpr size_t TEXTE_RECHERCHE_MAX = 512;
// Matches counted at most; beyond, the page says "plus de" this many.
inline constexpr unsigned RESULTATS_MAX = 999;

// The arguments {"texte": text, "sens": "nouvelle" | "suivante" | "precedente" | "compte"}, checked.
Resultat<DemandeRecherche> lire_demande_recherche(const nlohmann::json& args);

// One per web view, on the main thread. Each request is answered once, in the order they came: {"trouve": bool,
// "nombre": count} (count RESULTATS_MAX + 1 when there are more), {"trouve": false} alone for a request dropped.
class RecherchePage {
 public:
  explicit RecherchePage(WebKitWebView* vue);
  ~RecherchePage();
  RecherchePage(const RecherchePage&) = delete;
  RecherchePage& operator=(const RecherchePage&) = delete;

  void chercher(const DemandeRecherche& demande, std::shared_ptr<appel::Repondeur> repondeur);
  // Takes the highlight away; the requests still waiting are answered as not found.
  void finir();

 private:
  struct Attente {
    SensRecherche sens;
    std::string texte;
    std::shared_ptr<appel::Repondeur> repondeur;
    bool compte = false;  // its matches now being counted
  };
  void lancer_suivante();
  void compter();
  void repondre_en_cours(Resultat<appel::Reponse> r);
  void trouve();
  void introuvable();
  void compte(unsigned nombre);

  WebKitFindController* controleur_;
  // The engine's signals do not say which request they answer: one request is with the engine at a time.
  std::optional<Attente> en_cours_;
  std::deque<Attente> attentes_;
  friend struct RappelsRecherche;
};

}  // namespace qel::coquille

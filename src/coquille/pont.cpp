#include "coquille/pont.h"

#include <jsc/jsc.h>
#include <sys/random.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "appel/routage.h"
#include "coquille/automatisation.h"
#include "coquille/config_embarquee.h"
#include "coquille/schema.h"
#include "lib/application.h"
#include "lib/base64.h"
#include "lib/evenements.h"
#include "lib/json.h"
#include "lib/glib.h"
#include "lib/plantage.h"
#include "lib/systeme.h"
#include "lib/texte.h"

namespace qel::coquille {

namespace {

// The first byte past ASCII from `i`, eight at a time.
size_t hors_ascii(std::string_view s, size_t i) {
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t mot;
    std::memcpy(&mot, s.data() + i, 8);
    if (mot & 0x8080808080808080u) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) i++;
  return i;
}

// The promise of one call on the page's side; used and released on the main thread only.
//
// The engine serialises a reply only from the script context it shares with its pages at that moment, and it
// drops that context after ten idle seconds and makes a new one at the next message: a value built in the
// context of a message answered later belongs to a dead one, which can bring the whole application down.
// Within a few seconds of the message its context is still the shared one; after that, a trivial evaluation in
// the page hands back a value of the current context, and the reply is built there in the same turn.
class ReponseEnAttente : public std::enable_shared_from_this<ReponseEnAttente> {
 public:
  ReponseEnAttente(WebKitScriptMessageReply* r, JSCContext* c, WebKitWebView* vue)
      : contexte_(JSC_CONTEXT(g_object_ref(c))),
        reponse_(webkit_script_message_reply_ref(r)),
        vue_(WEBKIT_WEB_VIEW(g_object_ref(vue))),
        recu_(std::chrono::steady_clock::now()) {}

  void envoyer(Resultat<appel::Reponse> r) {
    exiger_fil_principal();
    if (!r) {
      webkit_script_message_reply_return_error_message(reponse_.get(), r.erreur().texte.c_str());
      return;
    }
    if (std::chrono::steady_clock::now() - recu_ < CONTEXTE_SUR) {
      repondre_dans(contexte_.get(), *r);
      return;
    }
    contexte_.reset();
    auto* tardive = new Tardive{shared_from_this(), std::move(*r)};
    webkit_web_view_evaluate_javascript(vue_.get(), "0", -1, nullptr, nullptr, nullptr, &contexte_courant, tardive);
  }

 private:
  struct Tardive {
    std::shared_ptr<ReponseEnAttente> attente;
    appel::Reponse reponse;
  };

  // Well inside the engine's ten seconds, counted from the message that made (or last used) the context.
  static constexpr auto CONTEXTE_SUR = std::chrono::seconds(5);

  static void contexte_courant(GObject* source, GAsyncResult* resultat, gpointer donnees) {
    std::unique_ptr<Tardive> tardive(static_cast<Tardive*>(donnees));
    sans_exception([&] {
      GError* erreur = nullptr;
      ObjetG<JSCValue> v(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), resultat, &erreur));
      if (erreur) g_error_free(erreur);
      if (!v) {
        webkit_script_message_reply_return_error_message(tardive->attente->reponse_.get(),
                                                         "La page n’a pas pu recevoir la réponse.");
        return;
      }
      tardive->attente->repondre_dans(jsc_value_get_context(v.get()), tardive->reponse);
    });
  }

  // The reply crosses as its JSON text, which the page's postMessage parses: the engine copies one string
  // where it would walk and copy a value node by node (seconds for a thread of thousands of messages).
  void repondre_dans(JSCContext* contexte, const appel::Reponse& r) {
    ObjetG<JSCValue> valeur;
    if (const auto* texte = std::get_if<std::string>(&r.contenu); texte && hors_ascii(*texte, 0) == texte->size()) {
      // An ASCII text from bytes of known size, which the engine takes as it is (copied before this returns):
      // from a C string it would first convert the whole text to two bytes a character to learn that it is ASCII.
      std::unique_ptr<GBytes, LibererAvec<g_bytes_unref>> octets(g_bytes_new_static(texte->data(), texte->size()));
      valeur.reset(jsc_value_new_string_from_bytes(contexte, octets.get()));
    } else if (texte) {
      valeur.reset(jsc_value_new_string(contexte, texte->c_str()));
    } else {
      std::string json =
          "{\"" + std::string(CLE_OCTETS) + "\":\"" + base64(std::get<std::vector<uint8_t>>(r.contenu)) + "\"}";
      valeur.reset(jsc_value_new_string(contexte, json.c_str()));
    }
    webkit_script_message_reply_return_value(reponse_.get(), valeur.get());
  }

  // Declared in this order so that the reply is released before the context it came with.
  ObjetG<JSCContext> contexte_;
  std::unique_ptr<WebKitScriptMessageReply, LibererAvec<webkit_script_message_reply_unref>> reponse_;
  ObjetG<WebKitWebView> vue_;
  std::chrono::steady_clock::time_point recu_;
};

// The dispatcher's handle on a call: any thread, answers once, then hops to the main thread to reply.
class RepondeurPage : public appel::Repondeur {
 public:
  explicit RepondeurPage(std::shared_ptr<ReponseEnAttente> attente) : attente_(std::move(attente)) {}
  ~RepondeurPage() override {
    if (!repondu_.exchange(true)) {
      sur_fil_principal([a = std::move(attente_)] { a->envoyer(Erreur("La commande n’a pas répondu.")); });
    } else if (attente_) {
      // The reply object must be released on the main thread.
      sur_fil_principal([a = std::move(attente_)] {});
    }
  }
  void repondre(Resultat<appel::Reponse> r) override {
    if (repondu_.exchange(true)) return;
    // Here, on the thread that answers, rather than on the main one.
    if (r)
      if (auto* texte = std::get_if<std::string>(&r->contenu)) reponse_en_ascii(*texte);
    sur_fil_principal([a = attente_, r = std::move(r)]() mutable { a->envoyer(std::move(r)); });
  }

 private:
  std::shared_ptr<ReponseEnAttente> attente_;
  std::atomic<bool> repondu_{false};
};

struct Canal {
  WebKitWebView* vue;
  ActionsFenetre actions;
  appel::Distributeur distribuer;
  std::string jeton;
};

// The engine tells the handler nothing of the frame a message comes from, and every frame of the view, a
// same-origin subframe included, has its own handler object. The script that only the top frame gets holds a
// secret, out of reach of the page's own code, and adds it to each message: a message without it came through
// another frame's handler.
std::string nouveau_jeton() {
  unsigned char octets[16];
  if (getrandom(octets, sizeof octets, 0) != static_cast<ssize_t>(sizeof octets))
    panique("source d’aléa indisponible pour le jeton du pont");
  return hexadecimal(octets, sizeof octets);
}

bool du_cadre_principal(JSCValue* message, const std::string& jeton) {
  ObjetG<JSCValue> v(jsc_value_object_get_property(message, CLE_JETON));
  if (!v || !jsc_value_is_string(v.get())) return false;
  TexteG t(jsc_value_to_string(v.get()));
  return t && jeton == t.get();
}

gboolean recevoir_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reponse,
                          gpointer donnees) {
  return sans_exception([&]() -> gboolean {
    const auto* canal = static_cast<const Canal*>(donnees);
    const char* uri = webkit_web_view_get_uri(canal->vue);
    if (!uri || !adresse_app(uri)) {
      webkit_script_message_reply_return_error_message(reponse,
                                                       "Appel refusé : la page n’est pas celle de l’application.");
      return TRUE;
    }
    if (jsc_value_is_object(message) && !du_cadre_principal(message, canal->jeton)) {
      webkit_script_message_reply_return_error_message(
          reponse, "Appel refusé : l’appel ne vient pas de la fenêtre principale de l’application.");
      return TRUE;
    }
    ObjetG<JSCValue> cmd(jsc_value_is_object(message) ? jsc_value_object_get_property(message, "cmd") : nullptr);
    if (!cmd || !jsc_value_is_string(cmd.get())) {
      webkit_script_message_reply_return_error_message(reponse, "Appel invalide : il manque le nom de la commande.");
      return TRUE;
    }
    appel::Appel appel;
    TexteG nom(jsc_value_to_string(cmd.get()));
    appel.nom = nom ? nom.get() : "";
    ObjetG<JSCValue> args(jsc_value_object_get_property(message, "args"));
    auto arguments = arguments_depuis_js(args.get());
    if (!arguments) {
      webkit_script_message_reply_return_error_message(reponse, arguments.erreur().texte.c_str());
      return TRUE;
    }
    appel.arguments = std::move(*arguments);
    auto attente = std::make_shared<ReponseEnAttente>(reponse, jsc_value_get_context(message), canal->vue);
    appel.repondeur = std::make_shared<RepondeurPage>(std::move(attente));
    router_appel(std::move(appel), canal->actions, canal->distribuer);
    return TRUE;
  });
}

std::string texte_js(const std::string& t) {
  return nlohmann::json(t).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

namespace {

void ajouter_echappement(std::string& s, unsigned unite) {
  static constexpr char HEX[] = "0123456789abcdef";
  const char e[6] = {'\\', 'u', HEX[unite >> 12], HEX[(unite >> 8) & 15], HEX[(unite >> 4) & 15], HEX[unite & 15]};
  s.append(e, sizeof e);
}

}  // namespace

void reponse_en_ascii(std::string& json) {
  const size_t premier = hors_ascii(json, 0);
  if (premier == json.size()) return;
  // Sizes once written: escaped, in bytes; in the engine's two-byte form, in units.
  size_t echappe = json.size(), unites = json.size();
  for (size_t i = premier; i < json.size(); i = hors_ascii(json, i)) {
    const PointCode c = point_code(json, i);
    if (c.longueur == 0) return;
    const bool paire = c.valeur >= 0x10000;
    echappe += (paire ? 12 : 6) - c.longueur;
    unites -= c.longueur - (paire ? 2 : 1);
    i += c.longueur;
  }
  if (echappe > 2 * unites) return;
  std::string s;
  s.reserve(echappe);
  size_t i = 0;
  for (size_t fin = premier; fin < json.size(); fin = hors_ascii(json, i)) {
    s.append(json, i, fin - i);
    const PointCode c = point_code(json, fin);
    if (c.valeur >= 0x10000) {
      ajouter_echappement(s, 0xD800 + ((c.valeur - 0x10000) >> 10));
      ajouter_echappement(s, 0xDC00 + ((c.valeur - 0x10000) & 0x3FF));
    } else {
      ajouter_echappement(s, c.valeur);
    }
    i = fin + c.longueur;
  }
  s.append(json, i);
  json = std::move(s);
}

Resultat<std::variant<nlohmann::json, std::vector<uint8_t>>> arguments_depuis_js(JSCValue* args) {
  using Args = std::variant<nlohmann::json, std::vector<uint8_t>>;
  if (!args || jsc_value_is_null(args) || jsc_value_is_undefined(args)) return Args(nlohmann::json::object());
  if (jsc_value_is_array_buffer(args)) {
    gsize taille = 0;
    auto* d = static_cast<const uint8_t*>(jsc_value_array_buffer_get_data(args, &taille));
    return Args(std::vector<uint8_t>(d, d + taille));
  }
  if (jsc_value_is_typed_array(args)) {
    gsize elements = 0;
    auto* d = static_cast<const uint8_t*>(jsc_value_typed_array_get_data(args, &elements));
    gsize taille = jsc_value_typed_array_get_size(args);
    return Args(std::vector<uint8_t>(d, d + taille));
  }
  if (jsc_value_is_object(args) && jsc_value_object_has_property(args, CLE_OCTETS)) {
    ObjetG<JSCValue> texte(jsc_value_object_get_property(args, CLE_OCTETS));
    std::optional<std::vector<uint8_t>> octets;
    if (jsc_value_is_string(texte.get())) octets = depuis_base64(TexteG(jsc_value_to_string(texte.get())).get());
    if (!octets) return Erreur("Appel invalide : octets illisibles.");
    return Args(std::move(*octets));
  }
  TexteG json(jsc_value_to_json(args, 0));
  if (!json) return Erreur("Appel invalide : les arguments ne sont pas un objet JSON.");
  auto lu = lire_json(json.get());
  if (lu.valeur.is_discarded()) return Erreur("Appel invalide : les arguments ne sont pas un objet JSON.");
  if (lu.erreur) return Erreur("Appel invalide : " + *lu.erreur + ".");
  return Args(std::move(lu.valeur));
}

void router_appel(appel::Appel appel, const ActionsFenetre& actions, const appel::Distributeur& distribuer) {
  if (traiter_commande_test(appel)) return;
  // The find bar's request is answered by the engine, later: it does not go through the shell's null answer.
  if (appel.nom == COQUILLE_CHERCHER && actions.chercher) {
    const auto* args = std::get_if<nlohmann::json>(&appel.arguments);
    if (!args) {
      if (appel.repondeur)
        appel.repondeur->repondre(Erreur("Recherche invalide : les arguments ne sont pas un objet."));
      return;
    }
    actions.chercher(*args, appel.repondeur);
    return;
  }
  auto agir = [&actions](const std::string& nom) {
    if (nom == COQUILLE_DEPLACER_FENETRE && actions.commencer_deplacement) actions.commencer_deplacement();
    if (nom == COQUILLE_PRENDRE_FOCUS && actions.prendre_focus) actions.prendre_focus();
    if (nom == COQUILLE_FINIR_RECHERCHE && actions.finir_recherche) actions.finir_recherche();
  };
  appel::acheminer_appel(std::move(appel), distribuer, agir);
}

std::string script_page(std::string_view jeton) {
  const std::pair<std::string_view, std::string> champs[] = {
      {"$JETON$", texte_js(std::string(jeton))},
      {"$CANAL$", texte_js(NOM_CANAL)},
      {"$CLE_OCTETS$", texte_js(CLE_OCTETS)},
      {"$CLE_JETON$", texte_js(CLE_JETON)},
      {"$DEPLACER_FENETRE$", texte_js(std::string(COQUILLE_DEPLACER_FENETRE))},
  };
  const std::string_view modele = embarque::script_page_js();
  std::string script;
  script.reserve(modele.size() + 64);
  // One pass over the embedded text: a filled-in value is never read again as a field.
  for (size_t pos = 0; pos < modele.size();) {
    const std::pair<std::string_view, std::string>* trouve = nullptr;
    size_t debut = std::string_view::npos;
    for (const auto& champ : champs) {
      size_t p = modele.find(champ.first, pos);
      if (p < debut) debut = p, trouve = &champ;
    }
    if (!trouve) {
      script.append(modele.substr(pos));
      break;
    }
    script.append(modele.substr(pos, debut - pos)).append(trouve->second);
    pos = debut + trouve->first.size();
  }
  return script;
}

void installer_pont(WebKitWebView* vue, WebKitUserContentManager* contenu, ActionsFenetre actions,
                    appel::Distributeur distribuer) {
  auto* canal = new Canal{vue, std::move(actions), std::move(distribuer), nouveau_jeton()};
  std::unique_ptr<WebKitUserScript, LibererAvec<webkit_user_script_unref>> script(
      webkit_user_script_new(script_page(canal->jeton).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(contenu, script.get());
  if (const std::string delais = script_delais_page(); !delais.empty()) {
    std::unique_ptr<WebKitUserScript, LibererAvec<webkit_user_script_unref>> essai(
        webkit_user_script_new(delais.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(contenu, essai.get());
  }

  std::string signal = std::string("script-message-with-reply-received::") + NOM_CANAL;
  g_signal_connect_data(
      contenu, signal.c_str(), G_CALLBACK(recevoir_message), canal,
      [](gpointer d, GClosure*) { delete static_cast<Canal*>(d); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(contenu, NOM_CANAL, nullptr);
}

std::string script_evenements(const std::vector<EvenementPage>& evenements) {
  // The events travel as one JSON text inside the script, which the hub parses once: a script of thousands of
  // calls, each with its payload written as code, costs the page many times more to compile and run.
  std::string lot = "[";
  for (size_t i = 0; i < evenements.size(); i++) {
    const auto& [nom, charge] = evenements[i];
    if (i == 0 || nom != evenements[i - 1].first)
      lot += (i == 0 ? "[" : "]],[") + texte_js(nom) + ",[";
    else
      lot += ",";
    lot += charge;
  }
  lot += evenements.empty() ? "]" : "]]]";
  return "((c)=>{if(c)c.recevoir(" + texte_js(lot) + ")})(window.__QEL_IPC__)";
}

void FileEvenements::joindre_ou_ajouter(EvenementEnAttente e, bool piece) {
  if (piece && ouvert_ &&
      regle_.joindre(std::get<nlohmann::json>(attente_.back().second), std::get<nlohmann::json>(e.second)))
    return;
  ouvert_ = piece;
  attente_.push_back(std::move(e));
}

FileEvenements::Livraison FileEvenements::ajouter(EvenementEnAttente e, Horloge::time_point t) {
  const bool de_tache = e.first == EN_RAFALE;
  // Only a value the program holds read joins or skips the wait: a text is never parsed again for it.
  const auto* valeur = std::get_if<nlohmann::json>(&e.second);
  const bool piece = de_tache && valeur && regle_.prend && regle_.joindre && regle_.prend(*valeur);
  const bool en_rafale = de_tache && (piece || !valeur || !regle_.sans_attendre || !regle_.sans_attendre(*valeur));
  std::lock_guard l(verrou_);
  joindre_ou_ajouter(std::move(e), piece);
  if (prevue_tot_) return {Livraison::deja_prevue};
  if (!en_rafale || !derniere_ || t - *derniere_ >= INTERVALLE) {
    prevue_ = prevue_tot_ = true;
    return {Livraison::maintenant};
  }
  if (prevue_) return {Livraison::deja_prevue};
  prevue_ = true;
  auto delai = std::chrono::ceil<std::chrono::milliseconds>(*derniere_ + INTERVALLE - t);
  return {Livraison::plus_tard, std::max(delai, std::chrono::milliseconds(1))};
}

std::vector<EvenementEnAttente> FileEvenements::prendre(Horloge::time_point t) {
  std::lock_guard l(verrou_);
  std::vector<EvenementEnAttente> lot;
  ouvert_ = false;
  lot.swap(attente_);
  prevue_ = prevue_tot_ = false;
  if (!lot.empty()) derniere_ = t;
  return lot;
}

namespace {

// One script carries at most this much: a flood of big events still goes in pieces.
constexpr size_t TAILLE_SCRIPT_MAX = 512 * 1024;

struct Destination {
  explicit Destination(RegleJointure jointure) : file(std::move(jointure)) {}
  GWeakRef vue;
  FileEvenements file;
};

void livrer(Destination& d) {
  auto lot = d.file.prendre(FileEvenements::Horloge::now());
  ObjetG<WebKitWebView> v(static_cast<WebKitWebView*>(g_weak_ref_get(&d.vue)));
  if (!v || lot.empty()) return;
  auto evaluer = [&](const std::string& script) {
    webkit_web_view_evaluate_javascript(v.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  };
  std::vector<EvenementPage> morceau;
  size_t taille = 0;
  for (auto& [nom, charge] : lot) {
    // A value is written here, once, on its way out.
    EvenementPage e{std::move(nom), std::holds_alternative<std::string>(charge)
                                        ? std::move(std::get<std::string>(charge))
                                        : texte_charge(charge)};
    charge = std::string();
    if (!morceau.empty() && taille + e.second.size() > TAILLE_SCRIPT_MAX) {
      evaluer(script_evenements(morceau));
      morceau.clear();
      taille = 0;
    }
    taille += e.first.size() + e.second.size();
    morceau.push_back(std::move(e));
  }
  if (!morceau.empty()) evaluer(script_evenements(morceau));
}

}  // namespace

void installer_emetteur(WebKitWebView* vue, RegleJointure jointure) {
  // The view lives as long as the process; a weak pointer still guards the window being destroyed at exit.
  // Never freed: an emitting thread may outlive the window.
  auto* d = new Destination(std::move(jointure));
  g_weak_ref_init(&d->vue, vue);
  definir_emetteur([d](const std::string& nom, ChargePage charge) {
    // Malformed JSON would break the whole delivery it goes in: a text never leaves here unchecked. A value is
    // written as JSON whatever it holds.
    if (const auto* texte = std::get_if<std::string>(&charge); texte && !nlohmann::json::accept(*texte)) return;
    auto livraison = d->file.ajouter({nom, std::move(charge)}, FileEvenements::Horloge::now());
    if (livraison.quand == FileEvenements::Livraison::maintenant) {
      sur_fil_principal([d] { livrer(*d); });
    } else if (livraison.quand == FileEvenements::Livraison::plus_tard) {
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, static_cast<guint>(livraison.delai.count()),
          [](gpointer p) -> gboolean {
            sans_exception([&] { livrer(*static_cast<Destination*>(p)); });
            return G_SOURCE_REMOVE;
          },
          d, nullptr);
    }
  });
}

}  // namespace qel::coquille

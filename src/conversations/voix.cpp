/*
 * Reads the gateway's voice abilities from a JSON document and turns text into audio bytes.
 * synthetiser_voix chooses the format and falls back from wav to mp3, synthese_vocale sends the
 * request and repeats it once on a voice failure, and corps_synthese builds the body for either
 * format. The remembered source is shared between calls, so it is read and written under its
 * mutex.
 */
#include "conversations/voix.h"

#include <cmath>
#include <mutex>

#include "lib/json.h"

namespace qel::conversations {

using nlohmann::json;

namespace {

// The one gateway known to refuse "wav" for want of ffmpeg; held only to compare or replace it.
std::mutex verrou_sans_wav;
// Holds one source at a time: a refusal from a second gateway replaces the first, which is then
// asked for wav again.
std::optional<std::string> source_sans_wav;

// The gateway's refusal that failed a request, when it has this status and this code.
template <typename T>
const api::ErreurQel* est_erreur_api(const Resultat<T>& issue, uint16_t statut, std::string_view code) {
  const auto* refus = issue ? nullptr : issue.erreur().template detail_de<api::ErreurQel>();
  return refus && refus->statut == statut && refus->code == code ? refus : nullptr;
}

// One speech request, sent once more after 1 s when the gateway's voice failed the first time.
awaitable<Resultat<std::string>> synthese_vocale(const api::CibleApi& cible, const std::string& texte,
                                                 std::optional<float> vitesse, std::string format) {
  const std::string corps = corps_synthese(texte, vitesse, format);
  for (int essai = 1;; ++essai) {
    auto requete = api::requete_point(cible, api::point::synthese_vocale);
    requete.corps(corps);
    // A failure to get a reply leaves here at once; the repeat is for a reply that came and
    // carried the 502.
    QEL_CO_ESSAYER(reponse, co_await api::envoyer_requete(std::move(requete)));
    auto verifiee = api::verifier_reponse(std::move(reponse), cible);
    if (verifiee) co_return std::move(verifiee->corps);
    if (essai == 1 && est_erreur_api(verifiee, 502, "tts_failed")) {
      co_await dormir(1s);
      continue;
    }
    co_return std::move(verifiee).erreur();
  }
}

}  // namespace

CapacitesVoix capacites_voix(const std::optional<json>& document) {
  CapacitesVoix c;
  if (!document) return c;
  c.qel = valeur_au_chemin(*document, "/endpoints/audio_speech") != nullptr;
  const json* voix = valeur_au_chemin(*document, "/features/audio_speech");
  bool refusee = false;
  if (voix && voix->is_object()) {
    if (auto f = voix->find("provider"); f != voix->end() && f->is_string()) c.fournisseur = f->get<std::string>();
    if (auto a = voix->find("available"); a != voix->end() && a->is_boolean() && !a->get<bool>()) refusee = true;
  }
  c.disponible = c.qel && !refusee;
  return c;
}

std::string corps_synthese(const std::string& texte, std::optional<float> vitesse, std::string_view format) {
  json corps = {{"input", texte}, {"response_format", format}};
  if (vitesse && std::isfinite(*vitesse) && *vitesse > 0) {
    // 1.234 gives 1.23, 0.001 rounds to 0 and is raised to 0.25, 7 is lowered to 4. Working in
    // double keeps a float 1.1 from being written with its binary tail.
    double v = std::round(double(*vitesse) * 100) / 100;  // halves away from zero
    corps["speed"] = std::clamp(v, 0.25, 4.0);
  }
  return corps.dump(-1, ' ', false, json::error_handler_t::replace);
}

awaitable<Resultat<std::string>> synthetiser_voix(const api::CibleApi& cible, const std::string& source,
                                                  const std::string& texte, std::optional<float> vitesse) {
  bool mp3 = false;
  {
    // Released before the co_await below: the coroutine may resume on another thread, and a mutex
    // must be unlocked by the one that locked it.
    std::lock_guard garde(verrou_sans_wav);
    mp3 = source_sans_wav == source;
  }
  auto audio = co_await synthese_vocale(cible, texte, vitesse, mp3 ? "mp3" : "wav");
  const api::ErreurQel* refus = mp3 ? nullptr : est_erreur_api(audio, 503, "tts_unavailable");
  if (refus && refus->message.find("ffmpeg") != std::string::npos) {
    {
      std::lock_guard garde(verrou_sans_wav);
      source_sans_wav = source;
    }
    // This call has its own repeat, so one synthesis can take up to four requests.
    audio = co_await synthese_vocale(cible, texte, vitesse, "mp3");
  }
  co_return audio;
}

}  // namespace qel::conversations

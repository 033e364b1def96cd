#include "rapport/motif.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "lib/texte.h"

namespace qel::rapport {

namespace {

// The work one match attempt may take. Well above what any real log line needs, far below the seconds a
// crafted token could cost with a backtracking engine.
constexpr uint32_t LIMITE_CORRESPONDANCE = 2'000'000;
constexpr uint32_t LIMITE_PROFONDEUR = 50'000;

std::string texte_pcre(int code) {
  PCRE2_UCHAR tampon[256];
  if (pcre2_get_error_message(code, tampon, sizeof tampon) < 0) return "erreur " + std::to_string(code);
  return reinterpret_cast<const char*>(tampon);
}

// One JIT stack per thread, larger than the default 32 KiB so that look-arounds on long texts fit.
pcre2_jit_stack* pile_jit() {
  struct Pile {
    pcre2_jit_stack* p = pcre2_jit_stack_create(64 * 1024, 4 * 1024 * 1024, nullptr);
    ~Pile() {
      if (p) pcre2_jit_stack_free(p);
    }
  };
  thread_local Pile pile;
  return pile.p;
}

// The engine's call at the end of a pattern that has a verification: 0 goes on, 1 fails there.
int appel_verification(pcre2_callout_block* bloc, void* donnees) {
  const auto verifier = reinterpret_cast<Verification>(donnees);
  const std::string_view texte(reinterpret_cast<const char*>(bloc->subject), bloc->subject_length);
  return verifier(texte, bloc->start_match, bloc->current_position) ? 0 : 1;
}

// The match context (limits, JIT stack, verification) and match data of one replacement.
struct Travail {
  std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> contexte;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> donnees;

  Travail(const pcre2_code* code, Verification verification)
      : contexte(pcre2_match_context_create(nullptr), &pcre2_match_context_free),
        donnees(pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free) {
    if (!contexte) return;
    pcre2_set_match_limit(contexte.get(), LIMITE_CORRESPONDANCE);
    pcre2_set_depth_limit(contexte.get(), LIMITE_PROFONDEUR);
    if (auto* pile = pile_jit()) pcre2_jit_stack_assign(contexte.get(), nullptr, pile);
    if (verification) pcre2_set_callout(contexte.get(), &appel_verification, reinterpret_cast<void*>(verification));
  }
  explicit operator bool() const { return contexte && donnees; }
};

pcre2_code* compiler(std::string_view motif, uint32_t options) {
  int code_erreur = 0;
  PCRE2_SIZE position = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(motif.data()), motif.size(),
                                   PCRE2_UTF | PCRE2_NO_UTF_CHECK | options, &code_erreur, &position, nullptr);
  if (!code) {
    std::fprintf(stderr, "motif invalide (%s) à %zu : %.*s\n", texte_pcre(code_erreur).c_str(),
                 static_cast<size_t>(position), static_cast<int>(motif.size()), motif.data());
    std::abort();
  }
  // Without JIT (a system that forbids executable memory) the interpreter gives the same results.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

// The first character start at or after i.
size_t debut_caractere(std::string_view texte, size_t i) {
  while (i < texte.size() && suite_utf8(texte[i])) ++i;
  return i;
}

// Appends the replacement of one match, as pcre2_substitute reads it: "$$" is a dollar, "${n}" and "$n" the
// text of group n (a group that took no part in the match is an error, as there).
Vide developper(std::string_view modele, std::string_view texte, const PCRE2_SIZE* ov, int paires,
                std::string& sortie) {
  for (size_t i = 0; i < modele.size();) {
    size_t dollar = modele.find('$', i);
    sortie.append(modele.substr(i, dollar - i));
    if (dollar == std::string_view::npos) break;
    i = dollar + 1;
    if (i < modele.size() && modele[i] == '$') {
      sortie += '$';
      ++i;
      continue;
    }
    const bool accolade = i < modele.size() && modele[i] == '{';
    if (accolade) ++i;
    size_t groupe = 0, chiffres = 0;
    for (; i < modele.size() && modele[i] >= '0' && modele[i] <= '9' && chiffres < 5; ++i, ++chiffres)
      groupe = groupe * 10 + static_cast<size_t>(modele[i] - '0');
    if (!chiffres || (accolade && (i >= modele.size() || modele[i++] != '}')))
      return Erreur("remplacement invalide : " + std::string(modele));
    if (groupe >= static_cast<size_t>(paires) || ov[2 * groupe] == PCRE2_UNSET)
      return Erreur(texte_pcre(PCRE2_ERROR_UNSET));
    sortie.append(texte.substr(ov[2 * groupe], ov[2 * groupe + 1] - ov[2 * groupe]));
  }
  return {};
}

}  // namespace

struct Motif::Compile {
  pcre2_code* code = nullptr;
  // The same pattern anchored at the start position, for the stretches a reperage names: JIT takes no
  // anchoring at match time.
  pcre2_code* ancre = nullptr;
  ~Compile() {
    if (code) pcre2_code_free(code);
    if (ancre) pcre2_code_free(ancre);
  }
};

Motif::Motif(std::string_view motif, Reperage reperage, Verification verification)
    : c_(std::make_unique<Compile>()), reperage_(reperage), verification_(verification) {
  // The verification is called where the whole pattern has matched, with the match's bounds.
  const std::string complet = verification ? "(?:" + std::string(motif) + ")(?C1)" : std::string(motif);
  c_->code = compiler(complet, 0);
  if (reperage_) c_->ancre = compiler(complet, PCRE2_ANCHORED);
}

Motif::~Motif() = default;

Resultat<std::string> Motif::remplacer(std::string_view texte, std::string_view remplacement) const {
  Travail travail(c_->code, verification_);
  if (!travail) return Erreur("mémoire insuffisante pour le nettoyage");

  const auto* sujet = reinterpret_cast<PCRE2_SPTR>(texte.data());
  const auto* modele = reinterpret_cast<PCRE2_SPTR>(remplacement.data());
  // A first try in a buffer a little larger than the text; on overflow PCRE2 gives the size it needs.
  std::string sortie(texte.size() + texte.size() / 4 + 64, '\0');
  for (int essai = 0; essai < 2; ++essai) {
    PCRE2_SIZE taille = sortie.size();
    int n = pcre2_substitute(c_->code, sujet, texte.size(), 0,
                             PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_NO_UTF_CHECK,
                             travail.donnees.get(), travail.contexte.get(), modele, remplacement.size(),
                             reinterpret_cast<PCRE2_UCHAR*>(sortie.data()), &taille);
    if (n >= 0) {
      sortie.resize(taille);
      return sortie;
    }
    if (n != PCRE2_ERROR_NOMEMORY) return Erreur(texte_pcre(n));
    sortie.assign(taille, '\0');
  }
  return Erreur("mémoire insuffisante pour le nettoyage");
}

Resultat<size_t> Motif::chercher(std::string_view texte, size_t depuis) const {
  Travail travail(c_->code, verification_);
  if (!travail) return Erreur("mémoire insuffisante pour le nettoyage");
  int n = pcre2_match(c_->code, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), depuis, PCRE2_NO_UTF_CHECK,
                      travail.donnees.get(), travail.contexte.get());
  if (n == PCRE2_ERROR_NOMATCH) return std::string_view::npos;
  if (n < 0) return Erreur(texte_pcre(n));
  return pcre2_get_ovector_pointer(travail.donnees.get())[0];
}

Resultat<bool> Motif::remplacer_dans(std::string_view texte, std::string_view remplacement, std::string& sortie) const {
  Travail travail(c_->code, verification_);
  if (!travail) return Erreur("mémoire insuffisante pour le nettoyage");
  const auto* sujet = reinterpret_cast<PCRE2_SPTR>(texte.data());
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(travail.donnees.get());
  auto essayer = [&](const pcre2_code* code, size_t depart) {
    return pcre2_match(code, sujet, texte.size(), depart, PCRE2_NO_UTF_CHECK, travail.donnees.get(),
                       travail.contexte.get());
  };

  // The global replacement of pcre2_substitute, each search starting where the previous match ended; with a
  // reperage, only the positions it names are tried, one anchored attempt each.
  size_t position = 0, copie = 0;
  bool change = false;
  while (position < texte.size()) {
    int n = PCRE2_ERROR_NOMATCH;
    if (reperage_) {
      const Plage p = reperage_(texte, position);
      if (p.debut == std::string_view::npos) break;
      const size_t fin = std::min(p.fin, texte.size());
      for (size_t s = debut_caractere(texte, std::max(p.debut, position)); s < fin && n == PCRE2_ERROR_NOMATCH;
           s = debut_caractere(texte, s + 1))
        n = essayer(c_->ancre, s);
      if (n == PCRE2_ERROR_NOMATCH) {
        position = debut_caractere(texte, std::max(fin, position + 1));
        continue;
      }
    } else {
      n = essayer(c_->code, position);
      if (n == PCRE2_ERROR_NOMATCH) break;
    }
    if (n < 0) return Erreur(texte_pcre(n));
    if (ov[1] <= ov[0]) return Erreur("correspondance vide dans le nettoyage");
    if (!change) {
      sortie.clear();
      if (sortie.capacity() < texte.size()) sortie.reserve(texte.size() + texte.size() / 8 + 64);
      change = true;
    }
    sortie.append(texte.substr(copie, ov[0] - copie));
    QEL_ESSAYER_VIDE(developper(remplacement, texte, ov, n, sortie));
    copie = position = ov[1];
  }
  if (change) sortie.append(texte.substr(copie));
  return change;
}

}  // namespace qel::rapport

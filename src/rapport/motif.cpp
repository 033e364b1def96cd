#include "rapport/motif.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace

struct Motif::Compile {
  pcre2_code* code = nullptr;
  ~Compile() {
    if (code) pcre2_code_free(code);
  }
};

Motif::Motif(std::string_view motif) : c_(std::make_unique<Compile>()) {
  int code_erreur = 0;
  PCRE2_SIZE position = 0;
  c_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(motif.data()), motif.size(), PCRE2_UTF | PCRE2_NO_UTF_CHECK,
                           &code_erreur, &position, nullptr);
  if (!c_->code) {
    std::fprintf(stderr, "motif invalide (%s) à %zu : %.*s\n", texte_pcre(code_erreur).c_str(),
                 static_cast<size_t>(position), static_cast<int>(motif.size()), motif.data());
    std::abort();
  }
  // Without JIT (a system that forbids executable memory) the interpreter gives the same results.
  pcre2_jit_compile(c_->code, PCRE2_JIT_COMPLETE);
}

Motif::~Motif() = default;

Resultat<std::string> Motif::remplacer(std::string_view texte, std::string_view remplacement) const {
  std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> contexte(
      pcre2_match_context_create(nullptr), &pcre2_match_context_free);
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> donnees(
      pcre2_match_data_create_from_pattern(c_->code, nullptr), &pcre2_match_data_free);
  if (!contexte || !donnees) return Erreur("mémoire insuffisante pour le nettoyage");
  pcre2_set_match_limit(contexte.get(), LIMITE_CORRESPONDANCE);
  pcre2_set_depth_limit(contexte.get(), LIMITE_PROFONDEUR);
  if (auto* pile = pile_jit()) pcre2_jit_stack_assign(contexte.get(), nullptr, pile);

  const auto* sujet = reinterpret_cast<PCRE2_SPTR>(texte.data());
  const auto* modele = reinterpret_cast<PCRE2_SPTR>(remplacement.data());
  // A first try in a buffer a little larger than the text; on overflow PCRE2 gives the size it needs.
  std::string sortie(texte.size() + texte.size() / 4 + 64, '\0');
  for (int essai = 0; essai < 2; ++essai) {
    PCRE2_SIZE taille = sortie.size();
    int n = pcre2_substitute(c_->code, sujet, texte.size(), 0,
                             PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_NO_UTF_CHECK,
                             donnees.get(), contexte.get(), modele, remplacement.size(),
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

}  // namespace qel::rapport

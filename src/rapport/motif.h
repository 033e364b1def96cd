#pragma once
// Regular expressions for the texts that leave the computer: PCRE2 in UTF mode, compiled once (JIT when the
// machine allows it) and shared read-only by every thread. Patterns are written with the Unicode classes spelled
// out (see W_UNICODE) because PCRE2's own \w, \b and \s differ from the Unicode definitions on marks, "²" and
// some spaces.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/erreur.h"

namespace qel::rapport {

// A Unicode word character: letters, marks, decimal digits, connector punctuation (and the joiners); the
// class's content alone, to put in other classes, then the class.
#define QEL_W_CLASSE R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control})"
#define QEL_W_UNICODE "[" QEL_W_CLASSE "]"
// A Unicode word boundary, between a word character and anything else (or an end of the text).
#define QEL_B_UNICODE "(?:(?<=" QEL_W_UNICODE ")(?!" QEL_W_UNICODE ")|(?<!" QEL_W_UNICODE ")(?=" QEL_W_UNICODE "))"
// A word boundary where the next character is known to be a word character, and the reverse.
#define QEL_B_AVANT_MOT "(?<!" QEL_W_UNICODE ")"
#define QEL_B_APRES_MOT "(?!" QEL_W_UNICODE ")"

// Where the matches of a pattern may start, from the first position a search may use (`depuis`): no match
// starts in [depuis, debut), and after [debut, fin) the search goes on at `fin` (fin > debut). No `debut`
// (npos) when no match starts at or after `depuis`. A cheap literal search in front of a pattern that the
// engine would otherwise try at nearly every character; it may name positions where nothing matches, never
// skip one where something does.
struct Plage {
  size_t debut, fin;
};
using Reperage = Plage (*)(std::string_view texte, size_t depuis);

// Whether what the pattern matched, [debut, fin) of `texte`, is one: what a pattern cannot say (a decoding, a
// measure of the text). A refusal makes the engine go on as if the pattern had failed there. Pure and without
// exceptions: it runs inside the engine, on every thread.
using Verification = bool (*)(std::string_view texte, size_t debut, size_t fin) noexcept;

class Motif {
 public:
  // Aborts on a pattern that does not compile: the patterns are constants of the program. With a `reperage`,
  // `remplacer_dans` tries the pattern only at the character starts of the stretches it names. With a
  // `verification`, a match is one only when it accepts it, in every search alike.
  explicit Motif(std::string_view motif, Reperage reperage = nullptr, Verification verification = nullptr);
  ~Motif();
  Motif(const Motif&) = delete;
  Motif& operator=(const Motif&) = delete;

  // Every non-overlapping match replaced, left to right; "${1}" and "$1" stand for the first group. Valid
  // UTF-8 only. Fails on an engine error or when the work limit is reached (a pathological text).
  Resultat<std::string> remplacer(std::string_view texte, std::string_view remplacement) const;

  // Where the first match at or after `depuis` starts; npos when there is none.
  Resultat<size_t> chercher(std::string_view texte, size_t depuis) const;

  // The same result written into `sortie` (its storage reused), without a copy when nothing matches: false
  // then, and `sortie` is left alone. For patterns that never match the empty text (an empty match fails).
  Resultat<bool> remplacer_dans(std::string_view texte, std::string_view remplacement, std::string& sortie) const;

 private:
  struct Compile;
  std::unique_ptr<Compile> c_;
  Reperage reperage_;
  Verification verification_;
};

}  // namespace qel::rapport

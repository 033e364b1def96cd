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

class Motif {
 public:
  // Aborts on a pattern that does not compile: the patterns are constants of the program.
  explicit Motif(std::string_view motif);
  ~Motif();
  Motif(const Motif&) = delete;
  Motif& operator=(const Motif&) = delete;

  // Every non-overlapping match replaced, left to right; "${1}" and "$1" stand for the first group. Valid
  // UTF-8 only. Fails on an engine error or when the work limit is reached (a pathological text).
  Resultat<std::string> remplacer(std::string_view texte, std::string_view remplacement) const;

 private:
  struct Compile;
  std::unique_ptr<Compile> c_;
};

}  // namespace qel::rapport

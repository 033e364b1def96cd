#pragma once
#include <string>
#include <string_view>

namespace qel {

// A code point decoded from UTF-8 and the length of its sequence; a length of 0 marks bytes that are not
// valid UTF-8 there (overlong forms, surrogates and values past U+10FFFF included).
struct PointCode {
  char32_t valeur = 0;
  size_t longueur = 0;
};
// The code point whose sequence starts at s[i] (i < s.size()).
PointCode point_code(std::string_view s, size_t i);
// Unicode White_Space (U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F,
// U+205F, U+3000).
bool blanc_unicode(char32_t c);

bool utf8_valide(std::string_view s);
// A byte that continues a UTF-8 sequence (10xxxxxx), never the first of a character.
inline bool suite_utf8(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// Invalid UTF-8 sequences become U+FFFD.
std::string texte_avec_remplacement(std::string_view s);
void ajouter_avec_remplacement(std::string& sortie, std::string_view s);
// ASCII white space (space, tab, CR, LF, VT, FF) trimmed at both ends.
std::string_view rogner(std::string_view s);
// Unicode White_Space trimmed at the start only.
std::string_view rogner_debut_unicode(std::string_view s);
// Unicode White_Space trimmed at both ends of UTF-8 text; bytes that are not valid UTF-8 are never trimmed.
std::string_view rogner_unicode(std::string_view s);
// The first n characters (code points) of valid UTF-8 text.
std::string premiers_caracteres(std::string_view s, size_t n);
// A short value from outside (a server's name, a version) as it may be stored and shown: invalid UTF-8 replaced,
// control characters (C0, DEL, C1) and the bidirectional marks, embeddings, overrides and isolates left out,
// then at most n characters. None of them can then hide or reorder the text around it.
std::string texte_affichable(std::string_view s, size_t n);
// The same for a text shown on one line (a title, a preview): tabs and line breaks become blanks rather than
// joining the words around them.
std::string ligne_affichable(std::string_view s, size_t n);
// A value from outside as a message for the user quotes it: invalid UTF-8, control and bidirectional characters
// shown as U+FFFD (seen, so that "manual" and "manual\n" never read alike), cut to n characters with "…" when
// longer (an argument of 10 MB echoed whole would make a message nobody can read). `citer` puts it between « ».
std::string abreger(std::string_view s, size_t n = 80);
// What a message quotes of something received (a reply's body): only its start is read; invalid UTF-8 replaced,
// control and bidirectional characters left out, every run of blanks one blank, a character repeated more than
// three times in a row kept three times and "…" (filler says nothing), at most n characters, with "…" when cut.
std::string extrait_recu(std::string_view s, size_t n = 120);
std::string citer(std::string_view s, size_t n = 80);

}  // namespace qel

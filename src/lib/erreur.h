#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qel {

// What a failure carries besides its text, for the callers that recognise it again (a module derives its own
// record from it: the gateway's refusal with its status and code, for instance).
struct DetailErreur {
  virtual ~DetailErreur() = default;
};

// A failure for the user: its French text, optionally the failure it wraps, its kind and its detail, for the
// callers that act differently on some failures (the text is for the user only: never read it to decide).
struct Erreur {
  enum class Genre {
    generale,
    refus,  // the other side ran and said no (a tool that refused a setting), not a failure to reach it
  };

  std::string texte;
  std::shared_ptr<const Erreur> cause;
  Genre genre = Genre::generale;
  std::shared_ptr<const DetailErreur> detail;

  Erreur() = default;
  explicit Erreur(std::string t) : texte(std::move(t)) {}
  Erreur(Genre g, std::string t) : texte(std::move(t)), genre(g) {}
  Erreur(std::string t, Erreur c) : texte(std::move(t)), cause(std::make_shared<const Erreur>(std::move(c))) {}

  // The detail of type D of this failure or, failing that, of the nearest cause that has one.
  template <class D>
  const D* detail_de() const {
    for (const Erreur* e = this; e; e = e->cause.get())
      if (auto* d = dynamic_cast<const D*>(e->detail.get())) return d;
    return nullptr;
  }

  // The text followed by each wrapped cause, each preceded by ": ".
  std::string texte_complet() const {
    std::string s = texte;
    for (auto c = cause; c; c = c->cause) s += ": " + c->texte;
    return s;
  }
};

// Success with a value, or an Erreur.
template <class T>
class [[nodiscard]] Resultat {
 public:
  Resultat(T v) : v_(std::in_place_index<0>, std::move(v)) {}
  Resultat(Erreur e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& valeur() & { return std::get<0>(v_); }
  const T& valeur() const& { return std::get<0>(v_); }
  T&& valeur() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return valeur(); }
  const T& operator*() const& { return valeur(); }
  T&& operator*() && { return std::move(*this).valeur(); }
  T* operator->() { return &valeur(); }
  const T* operator->() const { return &valeur(); }
  const Erreur& erreur() const& { return std::get<1>(v_); }
  Erreur&& erreur() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Erreur> v_;
};

template <>
class [[nodiscard]] Resultat<void> {
 public:
  Resultat() = default;
  Resultat(Erreur e) : e_(std::move(e)) {}
  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  const Erreur& erreur() const& { return *e_; }
  Erreur&& erreur() && { return std::move(*e_); }

 private:
  std::optional<Erreur> e_;
};

using Vide = Resultat<void>;

}  // namespace qel

// Early return of a failed Resultat: `QEL_ESSAYER(v, lire());` declares `v` with the value of `lire()`, or
// returns its error from the enclosing function. QEL_CO_ESSAYER is the same with co_return, for a coroutine
// (`QEL_CO_ESSAYER(v, co_await lire());`). The _VIDE forms take a Vide and declare nothing.
#define QEL_ESSAYER(var, ...) QEL_ESSAYER_(var, QEL_NOM_UNIQUE_(qel_essai_, __COUNTER__), return, __VA_ARGS__)
#define QEL_CO_ESSAYER(var, ...) QEL_ESSAYER_(var, QEL_NOM_UNIQUE_(qel_essai_, __COUNTER__), co_return, __VA_ARGS__)
#define QEL_ESSAYER_VIDE(...) QEL_ESSAYER_VIDE_(QEL_NOM_UNIQUE_(qel_essai_, __COUNTER__), return, __VA_ARGS__)
#define QEL_CO_ESSAYER_VIDE(...) QEL_ESSAYER_VIDE_(QEL_NOM_UNIQUE_(qel_essai_, __COUNTER__), co_return, __VA_ARGS__)

#define QEL_NOM_UNIQUE_(debut, n) QEL_COLLER_(debut, n)
#define QEL_COLLER_(a, b) a##b
#define QEL_ESSAYER_(var, r, retour, ...) \
  auto r = (__VA_ARGS__);                 \
  if (!r) retour std::move(r).erreur();   \
  auto var = std::move(*r)
#define QEL_ESSAYER_VIDE_(r, retour, ...)                         \
  do {                                                            \
    if (auto r = (__VA_ARGS__); !r) retour std::move(r).erreur(); \
  } while (0)

#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qel {

// A failure for the user: its French text, and optionally the failure it wraps.
struct Erreur {
  std::string texte;
  std::shared_ptr<const Erreur> cause;

  Erreur() = default;
  explicit Erreur(std::string t) : texte(std::move(t)) {}
  Erreur(std::string t, Erreur c) : texte(std::move(t)), cause(std::make_shared<const Erreur>(std::move(c))) {}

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

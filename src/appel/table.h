#pragma once
// Carrying out a call from a table of bodies found by name.
#include <span>
#include <string_view>
#include <unordered_map>

#include "appel/appel.h"

namespace qel::appel {

using CorpsTache = awaitable<Resultat<Reponse>> (*)(const Appel&);
using CorpsInline = Resultat<Reponse> (*)(const Appel&);

// How one body runs: as a task of its own on the runtime, or to the end on the calling thread.
struct Corps {
  CorpsTache tache = nullptr;
  CorpsInline direct = nullptr;
};

// Numbers the call's arrival, then runs the body and answers through the call's responder (if any).
void executer(Corps corps, Appel appel);

// A table's entries by name (each entry has a `nom`); the table must outlive the index.
template <class Entree>
class IndexNoms {
 public:
  explicit IndexNoms(std::span<const Entree> table) {
    for (const auto& e : table) index_.emplace(e.nom, &e);
  }
  // The entry of that exact name, or null.
  const Entree* trouver(std::string_view nom) const {
    auto it = index_.find(nom);
    return it == index_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const Entree*> index_;
};

}  // namespace qel::appel

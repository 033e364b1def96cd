#pragma once
#include <string_view>
#include <vector>

#include "commandes/dispatcher.h"

namespace qel::commandes {

struct EntreeCommande {
  std::string_view nom;
  CorpsTache tache;    // run as a task of its own on the runtime
  CorpsInline direct;  // run to the end on the calling thread
};

const std::vector<EntreeCommande>& table_commandes();

}  // namespace qel::commandes

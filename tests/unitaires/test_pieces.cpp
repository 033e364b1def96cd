// The rule by which a run's text pieces join on their way to the page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "conversations/pieces.h"

using namespace qel;
using nlohmann::json;

namespace {

json piece(json run, json texte) { return {{"event", "message.delta"}, {"run_id", run}, {"delta", texte}}; }

}  // namespace

TEST(PiecesDeTexte, SeulesLesPiecesDUneTacheSeJoignent) {
  const struct {
    const char* evenement;
    bool piece;
  } cas[] = {
      {R"({"event":"message.delta","run_id":"r1","delta":"a"})", true},
      {R"({"event":"message.delta","run_id":7,"delta":null})", true},
      {R"({"event":"message.delta","run_id":"r1"})", true},
      {R"({"event":"message.delta","run_id":null,"delta":"a"})", false},
      {R"({"event":"message.delta","delta":"sans tâche"})", false},
      {R"({"event":"message.delta","run_id":["r1"],"delta":"a"})", false},
      {R"({"event":"tool.started","run_id":"r1","note":"message.delta"})", false},
      {R"("message.delta")", false},
      {R"([{"event":"message.delta","run_id":"r1"}])", false},
  };
  for (const auto& c : cas) EXPECT_EQ(conversations::piece_de_texte(json::parse(c.evenement)), c.piece) << c.evenement;
}

TEST(PiecesDeTexte, SeuleLaFinDUneTacheNAttendPas) {
  const struct {
    const char* evenement;
    bool fin;
  } cas[] = {
      {R"({"event":"run.completed","run_id":"r1"})", true},
      {R"({"event":"run.failed","run_id":"r1","error":"x"})", true},
      {R"({"event":"run.cancelled","run_id":7})", true},
      {R"({"event":"run.interrupted"})", true},
      {R"({"event":"message.delta","run_id":"r1","delta":"run.completed"})", false},
      {R"({"event":"tool.completed","run_id":"r1","tool":"run.failed"})", false},
      {R"({"event":"run.started","run_id":"r1"})", false},
      {R"(["run.completed"])", false},
      {R"("run.completed")", false},
  };
  for (const auto& c : cas) EXPECT_EQ(conversations::fin_de_tache(json::parse(c.evenement)), c.fin) << c.evenement;
}

TEST(PiecesDeTexte, JointesDansLaPremiereQuandMemeTache) {
  const std::string plein(conversations::TEXTE_JOINT_MAX, 'x');
  const struct {
    json premiere, suite;
    bool jointe;
    json texte;  // the first piece's text afterwards
  } cas[] = {
      {piece("r1", "a"), piece("r1", "b"), true, "ab"},
      {piece("r1", "a"), piece("r2", "b"), false, "a"},
      // A run named by a number is not the one named by its digits.
      {piece(7, "a"), piece("7", "b"), false, "a"},
      {piece(7, "a"), piece(7, "b"), true, "ab"},
      // A text that is not a string counts as empty, on either side.
      {piece("r1", nullptr), piece("r1", "e"), true, "e"},
      {piece("r1", 7), piece("r1", "e"), true, "e"},
      {piece("r1", "a"), piece("r1", nullptr), true, "a"},
      // Up to the bound, and not past it.
      {piece("r1", plein.substr(1)), piece("r1", "y"), true, plein.substr(1) + "y"},
      {piece("r1", plein), piece("r1", "y"), false, plein},
      {piece("r1", nullptr), piece("r1", plein + "y"), false, nullptr},
  };
  for (const auto& c : cas) {
    json joint = c.premiere;
    EXPECT_EQ(conversations::joindre_pieces(joint, c.suite), c.jointe) << c.premiere.dump(-1).substr(0, 80);
    EXPECT_EQ(joint["delta"], c.texte);
    // Only the text changes.
    joint["delta"] = c.premiere["delta"];
    EXPECT_EQ(joint, c.premiere);
  }
}

// The run's event-stream reader: framing, ids, what is forwarded, and how it ends; every case also read
// split at every byte, since the gateway's chunks may end anywhere.
#include <gtest/gtest.h>

#include "conversations/flux.h"
#include "conversations/messages.h"
#include "conversations/taches.h"

using namespace qel::conversations;
using nlohmann::json;
using Fin = LecteurFlux::Fin;

namespace {

// What one reading gave: the events in the order they were forwarded, the reader's last id, and
// the end reported by the last piece it was given.
struct Lu {
  std::vector<json> evenements;
  std::optional<uint64_t> id;
  Fin fin = Fin::aucune;
};

// The stream read in pieces cut at `coupures` (offsets, increasing).
Lu lire_flux(std::string_view flux, std::vector<size_t> coupures = {}, std::optional<uint64_t> id = std::nullopt) {
  Lu lu;
  // The reader is made for "run_1", the value the expected events carry as "run_id" when the
  // stream gives none of its own.
  LecteurFlux l("run_1", id);
  size_t debut = 0;
  // The stream's size serves as the last cut, so the tail after the given offsets is read too;
  // with no offsets the whole stream goes in as one piece.
  coupures.push_back(flux.size());
  for (size_t c : coupures) {
    // Offsets must not decrease: `c - debut` is unsigned and would wrap, making substr run on to
    // the end of the stream and repeat bytes already read.
    lu.fin = l.ajouter(flux.substr(debut, c - debut), [&](json e) { lu.evenements.push_back(std::move(e)); });
    debut = c;
    // Once an end is reported the later pieces are withheld. Read whole, the same bytes sit in one
    // piece, so the reader itself has to stop there for both readings to agree.
    if (lu.fin != Fin::aucune) break;
  }
  // Taken after the last piece: it is the id given at the start when no block brought a valid one.
  lu.id = l.dernier_id();
  return lu;
}

// Read whole, byte by byte, and cut once at every byte: always the same outcome.
Lu lire_partout(std::string_view flux) {
  // The whole reading is the reference for the two other ways of cutting, and it is what the
  // caller compares with its expected values.
  Lu entier = lire_flux(flux);
  std::vector<size_t> chaque;
  // Offsets 1 to size - 1, to which `lire_flux` adds the size itself: a stream of 3 bytes gets
  // cuts 1, 2 and 3, hence three pieces of one byte.
  for (size_t i = 1; i < flux.size(); ++i) chaque.push_back(i);
  Lu octet = lire_flux(flux, chaque);
  EXPECT_EQ(octet.evenements, entier.evenements);
  EXPECT_EQ(octet.id, entier.id);
  EXPECT_EQ(octet.fin, entier.fin);
  // One cut at each inner offset also lands inside separators, CRLF pairs, multi-byte characters
  // and ids. The work grows with the square of the length, so the streams given here should stay
  // short.
  for (size_t i = 1; i < flux.size(); ++i) {
    Lu deux = lire_flux(flux, {i});
    EXPECT_EQ(deux.evenements, entier.evenements) << "coupé à " << i;
    EXPECT_EQ(deux.id, entier.id) << "coupé à " << i;
    EXPECT_EQ(deux.fin, entier.fin) << "coupé à " << i;
  }
  return entier;
}

}  // namespace

TEST(LecteurFlux, Cadrage) {
  // `id` and `fin` have defaults, so a row that stops at its events expects no id and no end. In
  // the row of mixed ids, "+5" reads as 5, then "-1", an empty value and a lone "+" leave it at 5.
  // In the 64-bit row, 18446744073709551615 is the largest value that fits; the next one is
  // ignored and the id stays.
  struct Cas {
    const char* nom;
    std::string flux;
    std::vector<json> attendus;
    std::optional<uint64_t> id{};
    Fin fin = Fin::aucune;
  } cas[] = {
      {"id et données",
       "id: 7\ndata: {\"event\":\"message.delta\",\"delta\":\"Bon\"}\n\n",
       {{{"event", "message.delta"}, {"delta", "Bon"}, {"run_id", "run_1"}}},
       7},
      {"CRLF",
       "id: 1\r\ndata: {\"event\":\"a\"}\r\n\r\nid: 2\r\ndata: {\"event\":\"b\"}\r\n\r\n",
       {{{"event", "a"}, {"run_id", "run_1"}}, {{"event", "b"}, {"run_id", "run_1"}}},
       2},
      {"données sur deux lignes, espace ôté une fois",
       "data: {\"event\":\ndata:\"a\", \"x\":  \"é\"}\n\n",
       {{{"event", "a"}, {"x", "é"}, {"run_id", "run_1"}}}},
      {"commentaires, event:, retry: et champs inconnus ignorés",
       ": ping\nevent: autre\nretry: 5\nfoo: bar\ndata: {\"event\":\"a\"}\n\n:\n\n",
       {{{"event", "a"}, {"run_id", "run_1"}}}},
      {"un id seul met à jour le dernier id", "id: 12\n\n", {}, 12},
      {"le dernier id du bloc décide", "id: 3\nid: abc\n\nid: +5\n\nid: -1\n\nid: \n\nid: +\n\n", {}, 5},
      {"id hors de 64 bits", "id: 18446744073709551615\n\nid: 18446744073709551616\n\n", {}, 18446744073709551615u},
      {"id entouré de blancs", "id:   42  \n\n", {}, 42},
      {"données non JSON, tableau, texte ignorés; null reçoit run_id",
       "data: pas du json\n\ndata: [1]\n\ndata: \"t\"\n\ndata: null\n\n",
       {{{"run_id", "run_1"}}}},
      {"run_id existant gardé, replay.truncated retiré",
       "data: {\"event\":\"replay.truncated\"}\n\ndata: {\"event\":\"a\",\"run_id\":\"autre\"}\n\n",
       {{{"event", "a"}, {"run_id", "autre"}}}},
      {"octets invalides remplacés", "data: {\"d\":\"\xff\"}\n\n", {{{"d", "\xEF\xBF\xBD"}, {"run_id", "run_1"}}}},
      {"le bloc non fini attend", "data: {\"event\":\"a\"}\n", {}},
      {"séparateur \\n\\n avant \\r\\n\\r\\n",
       "data: {\"a\":1}\n\n\r\n\r\ndata: {\"b\":2}\r\n\r\n",
       {{{"a", 1}, {"run_id", "run_1"}}, {{"b", 2}, {"run_id", "run_1"}}}},
      {"stream closed finit sans lire la suite",
       "data: {\"event\":\"a\"}\n\n:  stream closed \ndata: {\"event\":\"b\"}\n\ndata: {\"event\":\"c\"}\n\n",
       {{{"event", "a"}, {"run_id", "run_1"}}},
       std::nullopt,
       Fin::fermee},
      {"un autre commentaire ne finit rien", ": stream closed now\n\n", {}},
      {"terminal transmis puis fin",
       "id: 4\ndata: {\"event\":\"run.completed\",\"output\":\"ok\"}\n\ndata: {\"event\":\"x\"}\n\n",
       {{{"event", "run.completed"}, {"output", "ok"}, {"run_id", "run_1"}}},
       4,
       Fin::terminale},
  };
  for (const auto& c : cas) {
    // `lire_partout` has expectations of its own that only know the offset of the cut; the trace
    // adds the name of the case to their failures.
    SCOPED_TRACE(c.nom);
    Lu lu = lire_partout(c.flux);
    EXPECT_EQ(lu.evenements, c.attendus);
    EXPECT_EQ(lu.id, c.id);
    EXPECT_EQ(lu.fin, c.fin);
  }
}

TEST(LecteurFlux, LesQuatreFinsTerminales) {
  for (auto e : {"run.completed", "run.failed", "run.cancelled", "run.interrupted"}) {
    // Built as std::string from the first term, since `e` is a plain pointer and two pointers
    // cannot be added.
    Lu lu = lire_flux(std::string("data: {\"event\":\"") + e + "\"}\n\n");
    EXPECT_EQ(lu.fin, Fin::terminale) << e;
  }
  // The counterpart: an event whose name also starts with "run." but is not one of the four leaves
  // the stream open.
  EXPECT_EQ(lire_flux("data: {\"event\":\"run.started\"}\n\n").fin, Fin::aucune);
}

// The reader starts with id 9; one block has no id and the other an unreadable one, so 9 must
// still be there for the next attempt to resume from.
TEST(LecteurFlux, IdConnuAvantLaTentativeGarde) { EXPECT_EQ(lire_flux("data: {}\n\nid: x\n\n", {}, 9).id, 9u); }

TEST(LecteurFlux, BlocSansSeparateurOuOctetsNulsIllisibles) {
  // The third argument bounds the bytes of an unfinished block, here 1000 so that short inputs
  // pass it.
  LecteurFlux l("r", std::nullopt, 1000);
  // Given as the receiver wherever no event may come out: a single call fails the test.
  auto rien = [](json) { FAIL(); };
  // 600 bytes stay under the bound of 1000; the next 600 make 1200 and pass it, though neither
  // piece does alone. What counts is the text kept from call to call.
  EXPECT_EQ(l.ajouter(std::string(600, 'x'), rien), Fin::aucune);
  EXPECT_EQ(l.ajouter(std::string(600, 'x'), rien), Fin::illisible);
  // Being unreadable is final: a separator, which would have closed the block, does not bring the
  // reader back.
  EXPECT_EQ(l.ajouter("\n\n", rien), Fin::illisible);
  // Lines that never end a block: as unreadable once past the bound, line feeds or not.
  LecteurFlux lignes("r", std::nullopt, 1000);
  std::string sans_blanc;
  // Each line is 44 bytes, so 30 of them make 1320. Single line feeds do not close a block, hence
  // nothing is freed before the bound is passed.
  for (int i = 0; i < 30; ++i) sans_blanc += "data: {\"event\":\"message.delta\",\"delta\":\"x\"}\n";
  EXPECT_EQ(lignes.ajouter(sans_blanc, rien), Fin::illisible);
  // A NUL is no text: the stream is unreadable at once, whatever came before it.
  LecteurFlux binaire("r", std::nullopt);
  int avant = 0;
  // The length is given because a string built from the literal alone would stop at the NUL: 10
  // bytes for the complete block, 4 for "\x89PNG", then the NUL and \x01 make 16.
  EXPECT_EQ(binaire.ajouter(std::string("data: {}\n\n\x89PNG\0\x01", 16), [&](json) { ++avant; }), Fin::illisible);
  // The block ahead of the NUL is complete, yet it must not be forwarded: the piece is checked for
  // NULs before its blocks are handed on.
  EXPECT_EQ(avant, 0);
  // Complete blocks leave the buffer: many small events never count towards the bound.
  LecteurFlux m("r", std::nullopt, 1000);
  std::string beaucoup;
  // Each block is 47 bytes, so 4700 arrive in a single call, well over the bound of 1000. The size
  // of a piece is therefore not what is limited, only what remains without a separator.
  for (int i = 0; i < 100; ++i) beaucoup += "data: {\"event\":\"message.delta\",\"delta\":\"abc\"}\n\n";
  int n = 0;
  EXPECT_EQ(m.ajouter(beaucoup, [&](json) { ++n; }), Fin::aucune);
  EXPECT_EQ(n, 100);
}

// Attempts of one follower, each read whole by a reader sharing what was forwarded: what reaches the page.
std::vector<json> transmis_sur(const std::vector<std::string>& tentatives) {
  // Declared outside the loop because the readers hold a pointer to it: it must outlive each of
  // them and carry what was forwarded from one attempt to the next.
  DejaTransmis deja;
  std::vector<json> sortis;
  std::optional<uint64_t> id;
  for (const auto& flux : tentatives) {
    // A new reader for each attempt, so an unfinished block or an end from the previous one is not
    // carried over; only `deja` and `id` are.
    LecteurFlux l("r", id, LecteurFlux::BLOC_MAX, &deja);
    l.ajouter(flux, [&](json e) { sortis.push_back(std::move(e)); });
    // The next attempt starts from this id: after a first one that ended at id 1, a replayed block
    // 1 is dropped and block 2 goes through.
    id = l.dernier_id();
  }
  return sortis;
}

std::string bloc(std::string_view donnees, std::optional<int> id = std::nullopt) {
  // The parentheses are needed, as + binds tighter than ?: and the data would otherwise belong to
  // the second branch alone. Without an id the block has no "id:" line at all, which makes the
  // reader compare contents instead.
  return (id ? "id: " + std::to_string(*id) + "\n" : std::string()) + "data: " + std::string(donnees) + "\n\n";
}

// An expected delta as it comes out, with the "run_id" that the readers of `transmis_sur` add.
json delta(std::string_view texte) { return {{"event", "message.delta"}, {"delta", texte}, {"run_id", "r"}}; }

TEST(DejaTransmis, UnRejeuNeRevientPasSurLaPage) {
  const std::string a = R"({"event":"message.delta","delta":"Bon"})", b = R"({"event":"message.delta","delta":"jour"})";
  const std::string outil = R"({"event":"tool.started","tool":"terminal","timestamp":1})";
  // Same event as `outil` except for its time. The expected results hold only timestamp 1, so
  // forwarding this copy in place of recognising it would show.
  const std::string outil_rejoue = R"({"event":"tool.started","tool":"terminal","timestamp":2})";
  const json outil_sorti = {{"event", "tool.started"}, {"tool", "terminal"}, {"timestamp", 1}, {"run_id", "r"}};
  // Without ids, text is matched by its place in the answer. After "Bon", a replay starting with
  // "Bonjour" yields only "jour". After "Bon" and "jour", a replay starting with "Salut" differs
  // at the first place, so it is forwarded and so is the "jour" after it, although that text was
  // seen before. In the tool row the second attempt's first event matches the known one and is
  // dropped; its second stands at a new place and passes.
  struct Cas {
    const char* nom;
    std::vector<std::string> tentatives;
    std::vector<json> attendus;
  } cas[] = {
      {"ids rejoués depuis le début",
       {bloc(a, 1), bloc(a, 1) + bloc(b, 2), bloc(a, 1) + bloc(b, 2)},
       {delta("Bon"), delta("jour")}},
      {"sans id, le même texte à la même place",
       {bloc(a), bloc(a), bloc(a) + bloc(b), bloc(a) + bloc(b)},
       {delta("Bon"), delta("jour")}},
      {"sans id, un morceau qui dépasse ce qui est connu n’en garde que la suite",
       {bloc(a), bloc(R"({"event":"message.delta","delta":"Bonjour"})")},
       {delta("Bon"), delta("jour")}},
      {"sans id, un autre texte à cette place est nouveau, et ce qui suit aussi",
       {bloc(a) + bloc(b), bloc(R"({"event":"message.delta","delta":"Salut"})") + bloc(b)},
       {delta("Bon"), delta("jour"), delta("Salut"), delta("jour")}},
      {"le même texte plus loin dans la réponse est nouveau", {bloc(a) + bloc(a)}, {delta("Bon"), delta("Bon")}},
      {"sans id, un autre événement reconnu à sa place, son heure mise à part",
       {bloc(outil), bloc(outil_rejoue) + bloc(outil)},
       {outil_sorti, outil_sorti}},
      {"la fin de la tâche passe toujours",
       {bloc(R"({"event":"run.completed"})", 3)},
       {{{"event", "run.completed"}, {"run_id", "r"}}}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(transmis_sur(c.tentatives), c.attendus);
  }
}

TEST(Taches, EvenementFinalDuStatut) {
  // The status decides the event's name and the output is carried over, while "session_id" is left
  // out.
  EXPECT_EQ(evenement_final({{"status", "completed"}, {"output", "ok"}, {"session_id", "s"}}, "r"),
            (json{{"event", "run.completed"}, {"run_id", "r"}, {"output", "ok"}}));
  // A null "error" is kept as null, not dropped: the field's presence counts, whatever its value.
  EXPECT_EQ(evenement_final({{"status", "failed"}, {"error", nullptr}, {"usage", {{"t", 1}}}}, "r"),
            (json{{"event", "run.failed"}, {"run_id", "r"}, {"error", nullptr}, {"usage", {{"t", 1}}}}));
  // A task still running, a status that is not text and replies that are not objects give no
  // event, and must not throw either.
  for (json statut : {json{{"status", "running"}}, json{{"status", 3}}, json::array(), json("completed")})
    EXPECT_FALSE(evenement_final(statut, "r")) << statut.dump();
}

TEST(Messages, FormesDesMessages) {
  // `attendu` is empty where no message may come out: a system role, a role that is not text, no
  // role, or an element that is not an object. Elsewhere, text parts are joined by one space and
  // parts without text skipped, so "Bonjour", an image and "monde" give "Bonjour monde"; a time
  // written as text becomes a number, and a tool name that is not text becomes null.
  struct Cas {
    json message;
    std::optional<std::string> attendu;  // in field order
  } cas[] = {
      {{{"role", "user"}, {"content", "Salut"}, {"timestamp", 1.5}},
       R"({"role":"user","contenu":"Salut","outil":null,"horodatage":1.5})"},
      {{{"role", "assistant"},
        {"content", json::array({{{"text", "Bonjour"}}, {{"type", "image"}}, {{"text", "monde"}}})}},
       R"({"role":"assistant","contenu":"Bonjour monde","outil":null,"horodatage":null})"},
      {{{"role", "assistant"}, {"content", nullptr}, {"timestamp", "1765700000.5"}},
       R"({"role":"assistant","contenu":"","outil":null,"horodatage":1765700000.5})"},
      {{{"role", "tool"}, {"content", {{"a", 1}}}, {"tool_name", "terminal"}},
       R"({"role":"tool","contenu":"","outil":"terminal","horodatage":null})"},
      {{{"role", "tool"}, {"content", json::array({1, "x"})}, {"tool_name", 3}},
       R"({"role":"tool","contenu":"","outil":null,"horodatage":null})"},
      {{{"role", "system"}, {"content", "secret"}}, std::nullopt},
      {{{"role", 1}, {"content", "x"}}, std::nullopt},
      {{{"content", "x"}}, std::nullopt},
      {json("x"), std::nullopt},
  };
  for (const auto& c : cas) {
    auto m = lire_message(c.message);
    // ASSERT, since the lines below dereference `c.attendu` as soon as a message was read.
    ASSERT_EQ(m.has_value(), c.attendu.has_value()) << c.message.dump();
    if (m) {
      // Compared as text so that the order of the fields counts as well as their values.
      EXPECT_EQ(en_json(*m).dump(), *c.attendu) << c.message.dump();
    }
  }
}

// Whatever the gateway's reply holds, the messages are those of reading it whole and taking each element of "data"
// with `lire_message`, and a reply that is not JSON fails with the same text: the plain reply is read in one pass,
// anything else by the exact reader.
TEST(Messages, ReponsesDeToutesFormes) {
  // The reference reading. A valid reply that is not an object, or whose "data" is absent or not
  // an array, leaves the list empty: it is a success with no message, not an error.
  auto exacts = [](const std::string& corps) -> qel::Resultat<std::string> {
    QEL_ESSAYER(j, qel::api::corps_json(corps));
    std::vector<MessageConversation> messages;
    // The lookup has to come after the checks, because nlohmann's `j["data"]` throws on an array
    // or a text.
    if (j.is_object() && j.contains("data") && j["data"].is_array())
      for (const auto& e : j["data"])
        if (auto m = lire_message(e)) messages.push_back(*m);
    return texte_conversation(messages);
  };
  // With the reply, "data" and the message around it, 509 levels make the 512 allowed.
  auto profond = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  std::string longue = R"({"data":[)";
  for (int i = 0; i < 300; ++i)
    longue += (i ? "," : "") + std::string(R"({"role":")") + (i % 2 ? "assistant" : "user") + R"(","content":"m)" +
              std::to_string(i) + R"(","timestamp":)" + std::to_string(1765700000 + i) + "}";
  longue += "]}";
  const std::string cas[] = {
      longue,
      R"({"data":[]})",
      R"({"object":"list","data":[{"id":"m1","role":"tool","tool_name":"terminal","content":"ls\n\"a\"\tb",)"
      R"("timestamp":"1765700000.5","extra":{"k":1,"k":[true,false,null,-1.5e-3]}}],"has_more":false})",
      R"( { "data" : [ { "content" : [ {"text":"Bonjour"} , {"type":"image"} , {"text":"monde"} ] , )"
      R"("role" : "assistant" } ] } )",
      R"({"data":[{"role":"user","content":[{"text":1},"x",{"text":"a","text":"b"}]}]})",
      R"({"data":[{"role":"user","content":[{"text":"\u00e9"},{"text":""},{"text":"\ud83d\ude00"}]}]})",
      R"({"data":[{"role":"system","content":"secret"},{"role":1},{"content":"x"},"texte",42,null,[]]})",
      R"({"data":[{"role":"user","role":"system","content":"x"},{"role":"user","content":"y","content":"z"}]})",
      R"({"d\u0061ta":[{"r\u006fle":"us\u0065r","c\u006fntent":"\"\\\/\b\f\n\r\t\u0001"}]})",
      R"({"data":[{"role":"user","timestamp":-0},{"role":"user","timestamp":-0.0},)"
      R"({"role":"user","timestamp":18446744073709551615},{"role":"user","timestamp":9223372036854775807},)"
      R"({"role":"user","timestamp":123456789012345678901234567890},{"role":"user","timestamp":1e400},)"
      R"({"role":"user","timestamp":" 1"},{"role":"user","timestamp":"nan"},{"role":"user","timestamp":"1e3"},)"
      R"({"role":"user","timestamp":null},{"role":"user","timestamp":{"t":1}},{"role":"user","timestamp":1.25e2}]})",
      R"({"data":[{"role":"tool","tool_name":3},{"role":"tool","tool_name":"a","tool_name":"b"}]})",
      R"({"data":{"role":"user"}})",
      R"({"autre":1})",
      R"({"data":[{"role":"user","content":"a"}],"data":[{"role":"user","content":"b"}]})",
      R"({"data":5,"data":[{"role":"user","content":"b"}]})",
      R"([{"role":"user","content":"a"}])",
      R"("texte")",
      R"({"data":[{"role":"user","x":)" + profond(509) + "}]}",
      R"({"data":[{"role":"user","x":)" + profond(510) + "}]}",
      R"({"data":[{"role":"user","content":[{"text":"a","x":)" + profond(507) + "}]}]}",
      R"({"data":[{"role":"user","content":[{"text":"a","x":)" + profond(508) + "}]}]}",
      R"({"data":[{"role":"user","x":{"a":tru}}]})",
      R"({"data":[{"role":"user","content":"a"}]} x)",
      R"({"data":[{"role":"user","content":"a"})",
      R"({"data":[{"role":"user","content":"a	b"}]})",
      "{\"data\":[{\"role\":\"user\",\"content\":\"\xff\"}]}",
      "",
  };
  for (const auto& corps : cas) {
    auto attendu = exacts(corps);
    auto lu = messages_de_reponse(corps);
    // Both must agree on success before a value or an error is read from them below, so a mismatch
    // ends the test here.
    ASSERT_EQ(lu.ok(), attendu.ok()) << corps;
    if (attendu)
      EXPECT_EQ(texte_conversation(*lu), *attendu) << corps;
    else
      EXPECT_EQ(lu.erreur().texte, attendu.erreur().texte) << corps;
  }
}

// The page's JSON text of the messages is what nlohmann prints for them, whatever the texts and times hold; every
// escape is tried at every place around the eight bytes the writer skips at once.
TEST(Messages, TexteCommeLeSerialiseur) {
  // Values where printing may differ: a negative zero, the smallest positive double, an invalid
  // byte, an empty tool name as against none, and NaN and infinity, which JSON cannot express and
  // nlohmann prints as null.
  std::vector<MessageConversation> messages = {
      {"user", "", std::nullopt, -0.0},
      {"assistant", "mal \xff form\xc3\xa9 \x7f 😀", "ter\"minal", 1e300},
      {"tool", "", "", std::numeric_limits<double>::quiet_NaN()},
      {"r\x01le", "x", std::nullopt, std::numeric_limits<double>::infinity()},
      {"user", "y", std::nullopt, 1765700000.25},
      {"user", "z", std::nullopt, 5e-324},
  };
  // Lengths 1 to 18 cover two full groups of eight bytes and a rest of two, with the special
  // character at each place: 171 texts for each character, 1026 in all. \x1f is the last control
  // character that must be escaped; \x7f is printed as it is.
  for (char special : {'"', '\\', '\n', '\x1f', '\0', '\x7f'})
    for (size_t n = 1; n <= 18; ++n)
      for (size_t i = 0; i < n; ++i) {
        std::string t(n, 'a');
        // Replacing a character in a string of known length keeps a NUL inside the text, where
        // building from a literal would cut it.
        t[i] = special;
        messages.push_back({"user", t, std::nullopt, std::nullopt});
      }
  // The ordered type keeps the fields as `en_json` puts them; plain json would sort them by name
  // and the texts would differ.
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const auto& m : messages) j.push_back(en_json(m));
  // -1 prints on one line without spaces, false leaves accents and emoji as UTF-8, and `replace`
  // turns an invalid byte into U+FFFD where the default handler would throw.
  EXPECT_EQ(texte_conversation(messages), j.dump(-1, ' ', false, json::error_handler_t::replace));
}

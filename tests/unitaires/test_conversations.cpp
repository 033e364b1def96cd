/*
 * GoogleTest cases that pin down how conversations are read from JSON replies, kept in a local
 * archive file, listed page by page, exported to Markdown or JSON, and turned into voice requests.
 * Most cases run a table of inputs against exact output text, so key order and number formatting
 * count as part of the result. The archive and export readers are also checked against a slower
 * reference: a full parse with the exact reader, followed by a fresh write. Tests that touch the
 * disk work in a DossierTemporaire of their own, and long expected texts come from the folder
 * named by QEL_DOSSIER_TESTS. The small builders conv, archives_exemple, session_exemple and
 * messages_exemple feed several tests, so changing one of their values shifts expectations
 * elsewhere.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <limits>

#include <thread>

#include "api/client.h"
#include "conversations/archives.h"
#include "conversations/conversation.h"
#include "conversations/export.h"
#include "conversations/voix.h"
#include "test_commun.h"

using namespace qel::conversations;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// QEL_DOSSIER_TESTS is a macro set at build time, so the expected files are found whatever the
// working directory.
const fs::path ATTENDUS = fs::path(QEL_DOSSIER_TESTS) / "attendus";

// Set QEL_REECRIRE_ATTENDUS=1 to write the expected files anew (then read every line of the difference).
void comparer_au_fichier(const std::string& obtenu, const std::string& nom) {
  // Only the presence of the variable counts: a value of 0 rewrites too. The file is then read
  // back just below, so a rewriting run passes whatever the text was.
  if (std::getenv("QEL_REECRIRE_ATTENDUS")) ecrire(ATTENDUS / nom, obtenu);
  EXPECT_EQ(obtenu, lire(ATTENDUS / nom)) << nom;
}

// The size n is in bytes, not characters: jusqua("à", 400) gives 200 letters of two bytes. The
// result goes past n when the pattern's length does not divide it, and an empty pattern with n
// above zero would never end.
std::string jusqua(const std::string& motif, size_t n) {
  std::string s;
  while (s.size() < n) s += motif;
  return s;
}

}  // namespace

TEST(Conversations, ResumeDeSession) {
  // Fifty two-byte letters then fifty one-byte ones, so a cut counted in bytes and a cut counted
  // in characters fall in different places.
  std::string apercu;
  for (int i = 0; i < 50; ++i) apercu += "é";
  for (int i = 0; i < 50; ++i) apercu += "a";
  // Each field tests one tolerance: a start time given as text is read as a number, a null last
  // activity falls back to the start time, a negative count is kept, and the text "true" does not
  // count as a boolean. The unknown key is dropped.
  auto c = lire_resume_session({{"id", "s1"},
                                {"title", ""},
                                {"preview", apercu},
                                {"started_at", "1765700000.5"},
                                {"last_active", nullptr},
                                {"message_count", -1},
                                {"source", "cli"},
                                {"pinned", "true"},
                                {"archived", true},
                                {"autre", 1}});
  ASSERT_TRUE(c);
  // The first 130 bytes are 50 letters of two bytes and 30 of one, so the preview is cut at 80
  // characters and never in the middle of a letter.
  EXPECT_EQ(en_json(*c).dump(), std::string("{\"id\":\"s1\",\"titre\":\"\",\"apercu\":\"") +
                                    apercu.substr(0, 100 + 30) +
                                    "\",\"debut\":1765700000.5,\"derniere\":1765700000.5,\"messages\":-1,"
                                    "\"source\":\"cli\",\"epinglee\":false,\"archivee\":true}");

  // Values of the wrong shape become null without refusing the conversation: a number text with a
  // leading space, a count written 3.0, a count above the signed 64-bit range, a title that is not
  // text. An integer time is accepted and printed as 2.0.
  struct Cas {
    json resume;
    const char* attendu;
  } cas[] = {
      {{{"id", "x"}},
       R"({"id":"x","titre":null,"apercu":null,"debut":null,"derniere":null,"messages":null,)"
       R"("source":null,"epinglee":false,"archivee":false})"},
      {{{"id", ""}, {"started_at", " 1.5"}, {"last_active", 2}, {"message_count", 3.0}},
       R"({"id":"","titre":null,"apercu":null,"debut":null,"derniere":2.0,"messages":null,)"
       R"("source":null,"epinglee":false,"archivee":false})"},
      {{{"id", "y"}, {"message_count", 18446744073709551615ull}, {"title", 3}},
       R"({"id":"y","titre":null,"apercu":null,"debut":null,"derniere":null,"messages":null,)"
       R"("source":null,"epinglee":false,"archivee":false})"},
  };
  for (const auto& [resume, attendu] : cas) EXPECT_EQ(en_json(*lire_resume_session(resume)).dump(), attendu);
  // The id is the one field a summary cannot do without. It must be text, though the empty text
  // passes, as the second case above shows.
  EXPECT_FALSE(lire_resume_session({{"id", 7}}));
  EXPECT_FALSE(lire_resume_session(json::array()));
}

TEST(Conversations, FiltresDesListes) {
  // The entries cross the three flags. A pinned conversation stays in the ordinary list even when
  // archived, so c appears in both results. Hidden removes d from the ordinary list but does not
  // keep e out of the archived one. For f, hidden is the text "true", which is not a boolean and
  // so hides nothing.
  json reponse = {{"data", json::array({
                               {{"id", "a"}},
                               {{"id", "b"}, {"archived", true}},
                               {{"id", "c"}, {"archived", true}, {"pinned", true}},
                               {{"id", "d"}, {"hidden", true}},
                               {{"id", "e"}, {"hidden", true}, {"archived", true}},
                               {{"id", 5}, {"archived", true}},
                               "pas un objet",
                               {{"id", "f"}, {"hidden", "true"}},
                           })}};
  // Ids are one letter long, so the joined text checks both which conversations are kept and their
  // order.
  auto ids = [](const std::vector<Conversation>& l) {
    std::string s;
    for (const auto& c : l) s += c.id;
    return s;
  };
  EXPECT_EQ(ids(conversations_de_liste(reponse, false)), "acf");
  EXPECT_EQ(ids(conversations_de_liste(reponse, true)), "bce");
  // A missing, null or wrongly typed list gives no conversations instead of an error.
  for (json vide : {json::object(), json{{"data", json::object()}}, json{{"data", nullptr}}, json::array()})
    EXPECT_TRUE(conversations_de_liste(vide, false).empty()) << vide;
}

TEST(Conversations, Capacites) {
  // No document at all means no capability. An endpoint counts as soon as its key exists, even
  // with a null value, while a filter must be matched exactly: "Archived", " archived" and "q "
  // are not recognised, and neither is one text that joins the names with a comma.
  struct Cas {
    std::optional<json> document;
    const char* attendu;
  } cas[] = {
      {std::nullopt, R"({"archivees":false,"filtreTexte":false,"recherche":false,"export":false})"},
      {json{{"features", {{"session_list_filters", {"q", "archived", 3}}}},
            {"endpoints", {{"session_search", nullptr}, {"session_export", "/x"}}}},
       R"({"archivees":true,"filtreTexte":true,"recherche":true,"export":true})"},
      {json{{"features", {{"session_list_filters", {"Archived", " archived", "q "}}}}},
       R"({"archivees":false,"filtreTexte":false,"recherche":false,"export":false})"},
      {json{{"features", {{"session_list_filters", "archived,q"}}}, {"endpoints", json::array()}},
       R"({"archivees":false,"filtreTexte":false,"recherche":false,"export":false})"},
  };
  for (const auto& [document, attendu] : cas) EXPECT_EQ(en_json(capacites_sessions(document)).dump(), attendu);
}

TEST(Conversations, RechercheEtModification) {
  // With no last_active in the result, the time comes from session_started, here given as text.
  auto r = lire_resultat_recherche(
      {{"session_id", "s"}, {"snippet", jusqua("à", 500)}, {"session_started", "12.5"}, {"role", "user"}});
  ASSERT_TRUE(r);
  // The 500 bytes sent are 250 letters and the 400 expected are 200, so the extract is also
  // limited by characters.
  EXPECT_EQ(r->extrait, jusqua("à", 400));
  EXPECT_EQ(r->derniere, 12.5);
  EXPECT_EQ(
      qel::contrat_detail::valeur(std::vector{*lire_resultat_recherche({{"session_id", "t"}, {"last_active", 3}})})
          .dump(),
      R"([{"sessionId":"t","titre":null,"extrait":"","role":null,"derniere":3.0}])");
  EXPECT_FALSE(lire_resultat_recherche({{"session_id", nullptr}}));

  // This is form encoding: a space becomes a plus sign, so a real plus has to become %2B or the
  // two would be confused. The flag chooses between leaving archived conversations out and
  // including them.
  EXPECT_EQ(requete_recherche("café au lait/2+", false), "q=caf%C3%A9+au+lait%2F2%2B&limit=20&archived=exclude");
  EXPECT_EQ(requete_recherche("", true), "q=&limit=20&archived=include");

  // A no-break space counts as blank. A title left empty after trimming is refused even though
  // another change comes with it, so the valid part is not sent alone.
  EXPECT_EQ(corps_modification("  \u00a0", true, std::nullopt).erreur().texte, "Donnez un titre à la conversation.");
  EXPECT_EQ(corps_modification(std::nullopt, std::nullopt, std::nullopt).erreur().texte, "Rien à modifier.");
  // The second argument is the pin and the third the archive flag. The title is trimmed at both
  // ends, and fields that were not given are left out of the body.
  EXPECT_EQ(corps_modification("  Mon titre\t", false, true)->dump(),
            R"({"archived":true,"pinned":false,"title":"Mon titre"})");
}

// --- Local archive ---

namespace {
// Later tests search the written archive for these exact values, such as 1765700000.25, the count
// of 4 and the title around the id, and replace them. Changing one here makes those searches fail.
Conversation conv(std::string id, bool archivee = true) {
  Conversation c;
  c.id = std::move(id);
  c.titre = "Titre « " + c.id + " »";
  c.debut = 1765700000.25;
  c.derniere = 1765700100.5;
  c.messages = 4;
  c.archivee = archivee;
  return c;
}

Archives archives_exemple() {
  Archives a;
  // Indexing alone creates the label with an empty list, which has to survive writing and reading
  // as an empty list, not vanish.
  a["serveur"];
  a["local"] = {conv("b"), conv("a")};
  // The fields are given by position: id, title, preview, start, last activity, count, source,
  // pinned, archived. Absent optionals are mixed with present ones to show that both come back
  // unchanged.
  a["moi@hôte:2222"] = {
      Conversation{"z", std::nullopt, "aperçu", std::nullopt, std::nullopt, std::nullopt, "api", true, true}};
  return a;
}
}  // namespace

TEST(Conversations, FormatDesArchives) {
  const Archives a = archives_exemple();
  comparer_au_fichier(texte_archives(a), "archives.json");
  EXPECT_EQ(texte_archives({}), "{}");
  auto relu = lire_archives(texte_archives(a));
  ASSERT_TRUE(relu);
  // The round trip must give an equal value, so absent optionals may not come back as empty texts
  // or zeros.
  EXPECT_EQ(*relu, a);

  // Only the id is required: an unknown key is skipped, missing fields keep the defaults of a new
  // Conversation, and a space after the last brace is allowed.
  auto minimal = lire_archives(R"({"local": [{"id": "x", "inconnue": [1]}]} )");
  ASSERT_TRUE(minimal);
  Conversation seule;
  seule.id = "x";
  EXPECT_EQ(minimal->at("local").at(0), seule);
  // One fault anywhere refuses the whole text, not just the conversation that holds it: a missing
  // id, a null boolean, a repeated key, a fractional count, an object in place of a list, or words
  // after the end.
  for (const char* illisible : {
           R"({"local": [{"titre": "sans id"}]})",
           R"({"local": [{"id": "x", "epinglee": null}]})",
           R"({"local": [{"id": "x", "id": "y"}]})",
           R"({"local": [{"id": "x", "messages": 1.5}]})",
           R"({"local": {"id": "x"}})",
           R"({"local": []} x)",
           R"([])",
           "",
       })
    EXPECT_FALSE(lire_archives(illisible)) << illisible;
}

// The archive a user's earlier version wrote (tests/figes/, never rewritten): read as that user left it, whatever
// the record has become since.
TEST(Conversations, ArchivesDUneVersionPassee) {
  auto lu = lire_archives(lire(fs::path(QEL_DOSSIER_TESTS) / "figes" / "archives.json"));
  ASSERT_TRUE(lu);
  // The comparison is with the shared example, so archives_exemple has to keep describing what the
  // frozen file holds.
  EXPECT_EQ(*lu, archives_exemple());
}

// The archive's text is what nlohmann's printer gives for the same value, escapes and numbers included.

TEST(Conversations, TexteDesArchivesCommeLeSerialiseur) {
  // The label and texts hold quotes, a backslash, control characters, a delete character and a
  // byte that is not valid UTF-8. The numbers include negative zero, the lowest 64-bit integer and
  // infinity, which JSON cannot express and the printer writes as null.
  Archives a;
  a["\"guillemets\" \\ et \x01"] = {
      Conversation{"a\tb\nc\x7f/é", "\x1f\b\f\r", "mal \xff form\xc3\xa9", -0.0, 1e300, INT64_MIN, "😀", false, true}};
  a["z"] = {conv("1"), Conversation{"2", std::nullopt, "", 1.0 / 3, std::numeric_limits<double>::infinity(), 0,
                                    std::nullopt, true, false}};
  a["vide"];
  // An ordered object keeps the labels in the order of the map and the fields in the order they
  // are produced. A plain json object would sort the fields by name and the texts would differ.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [label, liste] : a) j[label] = qel::contrat_detail::valeur(liste);
  // The replace handler puts the Unicode replacement character where a byte is invalid. The
  // default handler would throw.
  EXPECT_EQ(texte_archives(a), j.dump(2, ' ', false, json::error_handler_t::replace));
}

// Whatever the file holds, a change gives what reading it whole, changing it and writing it anew gives: the file
// as the program writes it is read in one pass, and anything else by the exact reader. An unreadable one is set
// aside.
TEST(Conversations, ArchiveDeToutesFormes) {
  // The conversation n also stands under label a, so a change made to "local" must not remove it
  // there.
  const std::string ecrite = texte_archives({{"a", {conv("x"), conv("n")}}, {"local", {conv("y")}}, {"zz", {}}});
  // With the archive, the label's list and the conversation around it, 509 levels make the 512 allowed.
  auto profond = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  // The writer's own text with one thing written otherwise: the same archive, no longer copied as it stands.
  auto autrement = [&](std::string_view avant, std::string_view apres) {
    // Only the first match changes, which for the numbers lies in conversation x of label a,
    // outside the list that is modified later. A pattern that is not found makes replace throw, so
    // a case cannot pass unaltered.
    std::string t = ecrite;
    t.replace(t.find(avant), avant.size(), apres);
    return t;
  };
  // Values at the edges of what the writer prints as it stands, and strings it escapes.
  Archives bords{{"a", {}}, {"local", {}}};
  // These include the smallest and the largest positive doubles, negative zero, and values where
  // the printed form moves to an exponent.
  const double nombres[] = {0.1, 1e21, -0.0, 5e-324, 1.7976931348623157e308, 123456789012345.6, 1765700000.0, 1e-7};
  const int64_t entiers[] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 0, -1};
  for (size_t i = 0; i < std::size(nombres); ++i) {
    Conversation c = conv("b" + std::to_string(i));
    c.debut = nombres[i];
    c.derniere = std::nullopt;
    // The first four conversations take the integer limits, 0 and -1, and the other four have no
    // count, so both forms are written.
    c.messages = i < std::size(entiers) ? std::optional(entiers[i]) : std::nullopt;
    c.apercu = i % 2 ? "é€😀 \x7f" : "guillemet \" et \\ et \t";
    c.epinglee = i % 3 == 0;
    bords["local"].push_back(c);
  }
  // The flag tells whether the exact reader accepts the text. Another spelling of the same value
  // is fine, such as 1.76570000025e9 or different spacing. A leading zero, a plus sign or a bare
  // final point is not JSON, and 4.0 is valid JSON but not an integer count.
  const std::pair<std::string, bool> cas[] = {
      {ecrite, true},
      {texte_archives(bords), true},
      {autrement("1765700000.25", "01765700000.25"), false},
      {autrement("1765700000.25", "+1765700000.25"), false},
      {autrement("1765700000.25", "1765700000."), false},
      {autrement("\"messages\": 4", "\"messages\": 04"), false},
      {autrement("\"messages\": 4", "\"messages\": 4.0"), false},
      {autrement("1765700000.25", "1.76570000025e9"), true},
      {autrement("\"messages\": 4", "\"messages\": -0"), true},
      {autrement("\n      \"id\"", "\n     \"id\""), true},
      {autrement("\"Titre « x »\"", "\"Titre \\u00ab x \\u00bb\""), true},
      {ecrite + "\n", true},
      {"{}", true},
      {R"({"a":[],"z":[{"archivee":true,"id":"k","autre":{"x":[1,{"y":null}],"v":"\u00e9"},"debut":1765700000,)"
       R"("messages":-3,"titre":null}],"local":[{"id":"n"},{"i\u0064":"e\u0301","source":"a\u0001b\n"}]} )",
       true},
      {R"({"local":[{"id":"x","debut":123456789012345678901234567890}]})", true},  // past 64 bits, still a number
      {R"({"b":[{"id":"1"}],"a":[{"id":"2"}]})", true},                            // labels out of order
      // Keys that begin like the expected one, and strings with escapes between plain ones.
      {R"({"local":[{"i":"w","idx":"v","id":"x","titrex":1,"titre":"a\"b\\","apercu":"c"}]})", true},
      {R"({"local":[{"id":"x","autre":{"k":1,"k":2}}]})", false},
      {R"({"local":[],"local":[]})", false},
      {R"({"local":[{"id":"x","messages":18446744073709551615}]})", false},
      {R"({"local":[{"id":"x","debut":1e400}]})", false},
      {R"({"local":[{"id":"x","epinglee":null}]})", false},
      {R"({"local":[{"id":"x","id":"x"}]})", false},
      {R"({"local":[{"id":"x","autre":)" + profond(509) + "}]}", true},
      {R"({"local":[{"id":"x","autre":)" + profond(510) + "}]}", false},
      {R"({"local":[]} x)", false},
      {R"({"local":[{"id":"x"})", false},
  };
  for (const auto& [texte, lisible] : cas) {
    DossierTemporaire d;
    ecrire(d.chemin / "archives.json", texte);
    // An unreadable file counts as an empty archive, and the expected result is built from that.
    Archives attendu = lisible ? *lire_archives(texte) : Archives();
    ASSERT_EQ(lire_archives(texte).ok(), lisible) << texte;
    EXPECT_EQ(charger_archives(d.chemin), attendu) << texte;

    // This repeats on the value what archiver_localement must do in the file: create the label if
    // it is missing, drop any entry with the same id, then put the new one first.
    auto& liste = attendu["local"];
    std::erase_if(liste, [](const Conversation& c) { return c.id == "n"; });
    liste.insert(liste.begin(), conv("n"));
    ASSERT_TRUE(archiver_localement(d.chemin, "local", conv("n"))) << texte;
    EXPECT_EQ(lire(d.chemin / "archives.json"), texte_archives(attendu)) << texte;
    size_t de_cote = 0;
    for (const auto& e : fs::directory_iterator(d.chemin))
      de_cote += e.path().filename().string().starts_with("archives.json.illisible-");
    // After both a load and a change, an unreadable file must have been set aside exactly once,
    // and a readable one not at all.
    EXPECT_EQ(de_cote, lisible ? 0u : 1u) << texte;

    // A label that is not there is not added by a removal.
    ASSERT_TRUE(desarchiver_localement(d.chemin, "absent", "n"));
    // The text has to be the same as before the removal, byte for byte.
    EXPECT_EQ(lire(d.chemin / "archives.json"), texte_archives(attendu)) << texte;
  }
}

// A number in another shape than the writer's is copied as it stands only where it names one value for every
// reader (at most fifteen significant digits, no exponent): the change keeps the archive's values either way.
TEST(Conversations, ChiffresDesArchivesTelsQuels) {
  const std::string ecrite = texte_archives({{"a", {conv("x"), conv("n")}}, {"local", {conv("y")}}});
  // The flag tells whether the number keeps its own spelling after the change. 1234567890123456.0
  // has too many digits and is rewritten, and so is 0.00000000000000001 despite its single
  // significant digit. A time written as an integer is rewritten too, while counts are copied up
  // to the limits of 64 bits.
  const std::tuple<std::string, std::string, bool> cas[] = {
      {"\"debut\": 1765700000.25", "\"debut\": 1765700000.250", true},
      {"\"debut\": 1765700000.25", "\"debut\": 0.94627", true},  // the writer's digits: 0.9462699999999999
      {"\"debut\": 1765700000.25", "\"debut\": 1.50", true},
      {"\"debut\": 1765700000.25", "\"debut\": 0.0001", true},
      {"\"debut\": 1765700000.25", "\"debut\": 0.00001", true},  // the writer's: 1e-05
      {"\"debut\": 1765700000.25", "\"debut\": 123456789012345.0", true},
      {"\"debut\": 1765700000.25", "\"debut\": 0.123456789012345", true},
      {"\"debut\": 1765700000.25", "\"debut\": -0.0", true},
      {"\"debut\": 1765700000.25", "\"debut\": 1234567890123456.0", false},
      {"\"debut\": 1765700000.25", "\"debut\": 0.1234567890123450", false},
      {"\"debut\": 1765700000.25", "\"debut\": 0.00000000000000001", false},
      {"\"debut\": 1765700000.25", "\"debut\": -0", false},
      {"\"debut\": 1765700000.25", "\"debut\": 1765700000", false},
      {"\"messages\": 4", "\"messages\": 123456789012345678", true},
      {"\"messages\": 4", "\"messages\": -9223372036854775808", true},
  };
  for (const auto& [avant, apres, copie] : cas) {
    std::string texte = ecrite;
    // The first match is in label a, while the new conversation goes into "local": the altered
    // number is in a part that the change only has to carry over.
    texte.replace(texte.find(avant), avant.size(), apres);
    DossierTemporaire d;
    ecrire(d.chemin / "archives.json", texte);
    auto lues = lire_archives(texte);
    ASSERT_TRUE(lues) << apres;
    Archives attendu = *lues;
    attendu["local"].insert(attendu["local"].begin(), conv("n"));
    ASSERT_TRUE(archiver_localement(d.chemin, "local", conv("n"))) << apres;
    const std::string ecrit = lire(d.chemin / "archives.json");
    auto relues = lire_archives(ecrit);
    ASSERT_TRUE(relues) << apres;
    EXPECT_EQ(*relues, attendu) << apres;
    // The comma ends the number. Without it, a search for 1765700000 would also match the start of
    // 1765700000.0 or 1765700000.25 and report a copy that did not happen.
    EXPECT_EQ(ecrit.find(apres + ",") != std::string::npos, copie) << apres;
    // When the number is copied the text differs from the writer's by design, so only the values
    // are compared. Otherwise the whole file has to be in the writer's form.
    if (!copie) {
      EXPECT_EQ(ecrit, texte_archives(attendu)) << apres;
    }
  }
}

// A file of a few mebibytes is read and copied a piece at a time: conversations cut by the pieces, one longer
// than a piece, and what is wrong far from the start are found as in a small one.
TEST(Conversations, GrandeArchive) {
  Archives grande{{"local", {}}, {"z", {conv("fin")}}};
  for (int i = 0; i < 12000; ++i) grande["local"].push_back(conv("c" + std::to_string(i)));
  grande["local"][6000].titre = "Très long « titre » " + std::string(300000, 'e') + "é";
  const std::string texte = texte_archives(grande);
  // Guards the purpose of the test: if the sample shrank below 3 MiB, it might no longer be read
  // in several pieces.
  ASSERT_GT(texte.size(), 3u << 20);
  std::string autre_nombre = texte;
  // Searching from the end finds the number in the last conversation, under label z, so the
  // unusual spelling appears only after nearly all the file has been read. The value is the same;
  // 13 is the length of the replaced text.
  autre_nombre.replace(autre_nombre.rfind("1765700000.25"), 13, "1.76570000025e9");
  std::string pas_utf8 = texte;
  // The offset of 3 skips the three plain letters and lands on the first of the two bytes of the
  // accented one. The byte 0xFF never occurs in UTF-8, so this breaks the file right after the
  // very long title.
  pas_utf8[pas_utf8.find("eeeé") + 3] = '\xff';
  Archives attendu = grande;
  attendu["local"].insert(attendu["local"].begin(), conv("n"));
  const std::pair<std::string, bool> cas[] = {{texte, true}, {autre_nombre, true}, {pas_utf8, false}};
  for (const auto& [contenu, lisible] : cas) {
    DossierTemporaire d;
    ecrire(d.chemin / "archives.json", contenu);
    ASSERT_TRUE(archiver_localement(d.chemin, "local", conv("n")));
    // In the unreadable case nothing may be kept from the part read before the fault: the new file
    // holds only the added conversation.
    EXPECT_EQ(lire(d.chemin / "archives.json"), texte_archives(lisible ? attendu : Archives{{"local", {conv("n")}}}));
    size_t de_cote = 0;
    for (const auto& e : fs::directory_iterator(d.chemin))
      de_cote += e.path().filename().string().starts_with("archives.json.illisible-");
    EXPECT_EQ(de_cote, lisible ? 0u : 1u);
  }
}

TEST(Conversations, ArchiveLocale) {
  DossierTemporaire d;
  // This folder does not exist yet. Reading it gives an empty archive, and the first change
  // creates it, even a removal that finds nothing to remove.
  const fs::path dossier = d.chemin / "donnees";
  EXPECT_TRUE(charger_archives(dossier).empty());
  ASSERT_TRUE(desarchiver_localement(dossier, "ailleurs", "x"));
  EXPECT_EQ(lire(dossier / "archives.json"), "{}");

  ASSERT_TRUE(archiver_localement(dossier, "local", conv("a")));
  ASSERT_TRUE(archiver_localement(dossier, "local", conv("b")));
  auto a2 = conv("a");
  a2.titre = "Renommée";
  ASSERT_TRUE(archiver_localement(dossier, "local", a2));  // moves to the front with its new fields
  ASSERT_TRUE(archiver_localement(dossier, "autre", conv("a")));
  // Archiving a again replaces it instead of adding a second entry: two remain, a first with its
  // new title, then b.
  auto a = charger_archives(dossier);
  ASSERT_EQ(a["local"].size(), 2u);
  EXPECT_EQ(a["local"][0], a2);
  EXPECT_EQ(a["local"][1].id, "b");

  ASSERT_TRUE(archiver_localement(dossier, "local", conv("b", false)));  // unarchived: leaves
  ASSERT_TRUE(desarchiver_localement(dossier, "local", "a"));
  a = charger_archives(dossier);
  EXPECT_TRUE(a["local"].empty());
  // The same id under another label is a separate entry, so removing a from "local" leaves it
  // here.
  EXPECT_EQ(a["autre"].size(), 1u);

  // An unreadable archive is set aside, never written over.
  const std::string abime = R"({"local": [{"id": "x", "archivee": null}, {"id": "precieuse"}]})";
  ecrire(dossier / "archives.json", abime);
  EXPECT_TRUE(charger_archives(dossier).empty());
  ASSERT_TRUE(archiver_localement(dossier, "local", conv("c")));
  std::vector<fs::path> de_cote;
  for (const auto& e : fs::directory_iterator(dossier))
    if (e.path().filename().string().starts_with("archives.json.illisible-")) de_cote.push_back(e.path());
  ASSERT_EQ(de_cote.size(), 1u);
  EXPECT_EQ(lire(de_cote[0]), abime);
  EXPECT_EQ(charger_archives(dossier)["local"].at(0).id, "c");
}

TEST(Conversations, ArchiveSousChangementsSimultanes) {
  DossierTemporaire d;
  // Each turn leaves one conversation and adds then removes another, so 8 threads of 10 turns must
  // end with 80. If two threads read the same state and both wrote, one change would be lost and
  // the count would be wrong.
  constexpr int FILS = 8, TOURS = 10;
  std::vector<std::thread> fils;
  for (int f = 0; f < FILS; ++f)
    fils.emplace_back([&, f] {
      for (int t = 0; t < TOURS; ++t) {
        const std::string id = std::to_string(f) + "-" + std::to_string(t);
        (void)archiver_localement(d.chemin, "local", conv(id));
        (void)archiver_localement(d.chemin, "local", conv(id + "-retire"));
        (void)desarchiver_localement(d.chemin, "local", id + "-retire");
        (void)charger_archives(d.chemin);
      }
    });
  for (auto& f : fils) f.join();
  EXPECT_EQ(charger_archives(d.chemin)["local"].size(), size_t(FILS * TOURS));
  // No temporary file left: the record and the lock other processes take beside it.
  for (const auto& e : fs::directory_iterator(d.chemin))
    EXPECT_TRUE(e.path().filename() == "archives.json" || e.path().filename() == "archives.json.verrou") << e.path();
}

// The next request starts at the last conversation already received, so that pages overlap by one.
// After three entries at offset 0 comes offset 2, and the new page must begin with that same
// entry, which proves that the list did not move in between.
TEST(Conversations, ListeDesSessionsEnPages) {
  auto s = [](const char* id) { return json{{"id", id}, {"archived", true}}; };
  auto page = [](std::vector<json> data) { return json{{"data", std::move(data)}}; };
  struct Cas {
    const char* nom;
    std::vector<json> reponses;  // each taken in turn; the reading must end with the last
    std::vector<size_t> decalages;
    bool complete;
    std::vector<std::string> trouvees;
  };
  // A lone first conversation is the exception: the next offset is 1, where an empty page means
  // the end. An overlapping entry with the same id but other fields breaks the chain, as does an
  // id given twice. A page that fails the check adds nothing, so its b is not reported as found.
  const Cas cas[] = {
      {"one page, then its last one alone", {page({s("a"), s("x"), s("b")}), page({s("b")})}, {0, 2}, true, {"a", "b"}},
      {"pages chained on their last one",
       {page({s("a"), s("x")}), page({s("x"), s("y"), s("b")}), page({s("b")})},
       {0, 1, 3},
       true,
       {"a", "b"}},
      {"empty", {page({})}, {0}, true, {}},
      {"one conversation", {page({s("a")}), page({})}, {0, 1}, true, {"a"}},
      {"without id, or not a text",
       {page({{{"title", "x"}}, {{"id", 6}}, s("a")}), page({s("a")})},
       {0, 2},
       true,
       {"a"}},
      {"the offset ignored", {page({s("a"), s("x")}), page({s("a"), s("x")})}, {0, 1}, false, {"a"}},
      {"the offset ignored, one conversation", {page({s("a")}), page({s("a")})}, {0, 1}, false, {"a"}},
      {"a deletion ahead moved the list", {page({s("a"), s("x")}), page({s("b"), s("y")})}, {0, 1}, false, {"a"}},
      {"the last one changed meanwhile",
       {page({s("a"), s("x")}), page({{{"id", "x"}, {"title", "t"}}, s("b")})},
       {0, 1},
       false,
       {"a"}},
      {"its last one missing", {page({s("a"), s("x")}), page({})}, {0, 1}, false, {"a"}},
      {"given twice", {page({s("a"), s("a")})}, {0}, false, {"a"}},
      {"no list", {json{{"error", "x"}}}, {0}, false, {}},
      {"a list that is not one", {page({s("a"), s("x")}), json{{"data", json::object()}}}, {0, 1}, false, {"a"}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // The list is built with the conversations being looked for. The ids x and y are on the pages
    // but not sought, and z is sought but never sent.
    ListeSessions liste({conv("a"), conv("b"), conv("z")});
    std::vector<size_t> decalages;
    size_t lues = 0;
    for (const json& r : c.reponses) {
      // The 7 is the length of "offset=". The number is read before the page is added, since
      // adding it moves the offset.
      decalages.push_back(std::stoul(liste.requete().substr(liste.requete().find("offset=") + 7)));
      ++lues;
      // A false result means no further page is wanted, whether the list is complete or broken;
      // complete tells the two apart.
      if (!liste.ajouter(r)) break;
    }
    EXPECT_EQ(lues, c.reponses.size());
    EXPECT_EQ(decalages, c.decalages);
    EXPECT_EQ(liste.complete(), c.complete);
    std::vector<std::string> trouvees;
    for (const char* id : {"a", "b", "z"})
      if (liste.trouvee(id)) trouvees.push_back(id);
    EXPECT_EQ(trouvees, c.trouvees);
  }
  EXPECT_EQ(ListeSessions({}).requete(), "limit=200&offset=0");
}

// --- Export ---

TEST(Conversations, PiecesDeLExport) {
  // Fractions are cut toward zero, so -0.5 still gives 1 January 1970 while -1 falls in the minute
  // before it. A time that is not a number is shown as the epoch.
  const std::pair<double, const char*> dates[] = {
      {0, "01/01/1970 00:00 (UTC)"},    {1765700000.99, "14/12/2025 08:13 (UTC)"},
      {-0.5, "01/01/1970 00:00 (UTC)"}, {std::nan(""), "01/01/1970 00:00 (UTC)"},
      {-1, "31/12/1969 23:59 (UTC)"},
  };
  for (auto [t, attendu] : dates) EXPECT_EQ(date_lisible(t), attendu) << t;

  EXPECT_EQ(texte_contenu(nullptr), "");
  EXPECT_EQ(texte_contenu("a"), "a");
  // In a list of parts only those with a text are kept, one per line; the image leaves no blank
  // line.
  EXPECT_EQ(texte_contenu(json::array({{{"text", "un"}}, {{"image", 1}}, {{"text", "deux"}}})), "un\ndeux");
  EXPECT_EQ(texte_contenu(42), "42");
  // Other values are shown as compact JSON with sorted keys.
  EXPECT_EQ(texte_contenu({{"b", 1}, {"a", true}}), R"({"a":true,"b":1})");

  EXPECT_EQ(bloc_code("ls\n\n  "), "```\nls\n```");
  // The fence is one backtick longer than the longest run inside, with a minimum of three, so the
  // content cannot close its own block: a run of three needs four and a run of four needs five.
  // Blanks at the end of the content are removed.
  EXPECT_EQ(bloc_code("a ``` b"), "````\na ``` b\n````");
  EXPECT_EQ(bloc_code("````"), "`````\n````\n`````");
  EXPECT_EQ(bloc_code(""), "```\n\n```");

  // Separators and punctuation that file names cannot rely on become a hyphen or disappear, and
  // leading dots go, so a title cannot name a parent folder or a hidden file. In the 59-letter
  // case the cut at 60 characters leaves a final space, which is trimmed as well. A title with
  // nothing left becomes "Conversation".
  const std::pair<std::string, std::string> titres[] = {
      {"Projet : plan/2 ?", "Projet - plan-2"},
      {"  ...--Été à Zürich, l’an 2 (v1)_x--. ", "Été à Zürich, l’an 2 (v1)_x"},
      {"../../.ssh/id", "ssh-id"},
      {"...", "Conversation"},
      {"", "Conversation"},
      {"\t", "Conversation"},
      {jusqua("a", 59) + " b", jusqua("a", 59)},
      {"日本語のタイトル", "日本語のタイトル"},
  };
  for (const auto& [titre, attendu] : titres) EXPECT_EQ(titre_de_fichier(titre), attendu) << titre;
  // Sixty letters of four bytes each would pass 255 bytes with the rest of the name.
  std::string long_ = titre_de_fichier(jusqua("𝐀", 4 * 60));
  // The 200 bytes are 50 letters, so a limit in bytes applies on top of the limit of 60
  // characters, and it too cuts between letters.
  EXPECT_EQ(long_, jusqua("𝐀", 200));
}

namespace {
json session_exemple() {
  return {{"id", "sess-1"}, {"title", "Plan de voyage"}, {"started_at", 1765700000.5}, {"source", "desktop"}};
}
// The messages mix the shapes an export has to handle: null content with tool calls, arguments as
// text or as an object, a call without a name, times as text, integer or fraction, a tool output
// with its own run of four backticks, and a missing or unknown role.
std::vector<json> messages_exemple() {
  return {
      {{"role", "system"}, {"content", "caché"}},
      {{"role", "user"}, {"content", "  Bonjour, prépare un plan.  "}, {"timestamp", 1765700001}},
      {{"role", "assistant"},
       {"content", nullptr},
       {"timestamp", "1765700002"},
       {"tool_calls", json::array({{{"function", {{"name", "terminal"}, {"arguments", "{\"cmd\":\"ls ```\"}"}}}},
                                   {{"function", {{"arguments", {{"x", 1}}}}}}})}},
      {{"role", "tool"}, {"tool_name", "terminal"}, {"content", "a.txt\n````\nb.txt\n\n"}, {"timestamp", 1765700003.7}},
      {{"role", "assistant"}, {"content", json::array({{{"text", "Voici"}}, {{"text", "le plan."}}})}},
      {{"content", "sans rôle"}},
      {{"role", "critique"}, {"content", 3}},
  };
}
}  // namespace

TEST(Conversations, DocumentsExportes) {
  // This is 15 December 2025 at 12:00 UTC. A fixed moment keeps the expected files stable.
  const int64_t instant = 1765800000;
  comparer_au_fichier(export_markdown(session_exemple(), messages_exemple(), instant), "export.md");
  const std::string document = export_json(session_exemple(), messages_exemple(), instant);
  comparer_au_fichier(document, "export.json");
  // Written a piece at a time, yet the same text as the whole document printed at once.
  json entier = {{"exporte_le", "2025-12-15T12:00:00Z"},
                 {"exporte_par", "Qel Doveroz " QEL_VERSION},
                 {"format", "qel-desktop.export.v1"},
                 {"messages", messages_exemple()},
                 {"session", session_exemple()}};
  // The json type sorts its keys, so the piecewise writer has to put out its fields in
  // alphabetical order, with the messages before the session.
  EXPECT_EQ(document, entier.dump(2));
  entier["messages"] = json::array();
  entier["session"] = nullptr;
  // No messages gives an empty list and an absent session gives null; neither key is left out.
  EXPECT_EQ(export_json(nullptr, {}, instant), entier.dump(2));
  EXPECT_EQ(export_markdown(json::object(), {}, instant),
            "# Conversation\n\n- Exportée le 15/12/2025 12:00 (UTC) par Qel Doveroz " QEL_VERSION
            "\n- Messages : 0\n\n---\n");
  EXPECT_TRUE(export_markdown({{"title", "  "}}, {}, instant).starts_with("# Conversation\n"));
}

namespace {
// The session is only handed over at the end, once the messages are in, and the pieces returned
// have to be joined in order.
std::string document_de(DocumentExport& d) {
  std::string s;
  for (auto morceau : d.terminer(session_exemple())) s += morceau;
  return s;
}

// A page given as text gives the document its messages give when each is read by the exact reader.
void comparer_page(FormatExport format, const std::string& page) {
  SCOPED_TRACE(page.substr(0, 300));
  // This further page goes to both documents, to show that the direct reader can still take
  // messages after the page under test.
  const std::string suite = R"({"data":[{"role":"user","content":"après"}]})";
  DocumentExport exact(format, 1765800000);
  auto lu = qel::api::corps_json(page);
  if (lu && lu->is_object() && lu->contains("data") && (*lu)["data"].is_array())
    for (const json& m : (*lu)["data"]) exact.ajouter(m);
  exact.ajouter(json::parse(suite)["data"][0]);

  DocumentExport direct(format, 1765800000);
  auto page_lue = direct.ajouter_page(page);
  // Both readers must accept or refuse the same texts. This also has to come before the result is
  // used below, as a refused page has no value to look at.
  ASSERT_EQ(bool(page_lue), bool(lu));
  if (!lu) return;
  const bool donnees = lu->is_object() && lu->contains("data") && (*lu)["data"].is_array();
  // A page can be valid JSON and still hold no list of messages. It is then accepted with a count
  // of zero and adds nothing to the document.
  EXPECT_EQ(page_lue->donnees, donnees);
  EXPECT_EQ(page_lue->messages, donnees ? (*lu)["data"].size() : 0);
  ASSERT_TRUE(direct.ajouter_page(suite));
  EXPECT_EQ(document_de(direct), document_de(exact));
}
}  // namespace

TEST(Conversations, PagesExporteesCommeLeurValeurExacte) {
  // The reply, "data", the message and 509 arrays: as deep as the exact reader goes; one more is past it.
  for (int niveaux : {509, 510}) {
    std::string page = R"({"data":[{"role":"tool","content":)" + std::string(size_t(niveaux), '[') +
                       std::string(size_t(niveaux), ']') + "}]}";
    for (auto f : {FormatExport::markdown, FormatExport::json}) comparer_page(f, page);
  }
  // A new case needs only its text here, since comparer_page works out what is expected. Whether a
  // page is accepted is decided by the exact reader.
  const char* const pages[] = {
      // The example's messages, keys in the gateway's order and spaced as it likes.
      R"({"data": [ {"role":"system","content":"caché"},
        {"role":"user","timestamp":1765700001,"content":"  Bonjour, prépare un plan.  "},
        {"tool_calls":[{"function":{"name":"terminal","arguments":"{\"cmd\":\"ls ```\"}"}},{"function":{"arguments":{"x":1}}}],
         "role":"assistant","content":null,"timestamp":"1765700002"},
        {"timestamp":1765700003.7,"tool_name":"terminal","role":"tool","content":"a.txt\n````\nb.txt\n\n"},
        {"role":"assistant","content":[{"text":"Voici"},{"text":"le plan."}]},
        {"content":"sans rôle"}, {"role":"critique","content":3} ], "total": 7, "next": null })",
      // Escapes, in texts and keys (which then sort by their value).
      R"({"data":[{"role":"user","content":"\"cité\" \\ \/ \b\f\n\r\t \u0001\u001f \u00e9\ud83d\ude00 \u2028","\u0061":1,"b":{"\u00e9":1,"e":2,"z\"":[]}}]})",
      // Numbers as the exact reader holds them.
      R"({"data":[{"role":"user","content":[0,-0,-0.0,1.0,1e2,1E-2,-1.5e-400,123456789012345678,12345678901234567890,-9223372036854775808,0.1,3.14159265358979]}]})",
      R"({"data":[{"role":"user","content":[18446744073709551616]}]})",
      R"({"data":[{"role":"user","content":[-9223372036854775809]}]})",
      R"({"data":[{"role":"user","content":1e400}]})",
      R"({"data":[{"role":"user","timestamp":-0,"content":"x"},{"role":"user","timestamp":1e2,"content":"y"}]})",
      // Keys given twice: the exact reader keeps one.
      R"({"data":[{"role":"user","content":"un","content":"deux"}]})",
      R"({"data":[{"role":"user","content":{"a":1,"a":2}}]})",
      R"({"data":[],"data":[{"role":"user","content":"x"}]})",
      // Markdown's own readings: contents, tool calls, roles.
      R"({"data":[{"role":"assistant","content":[{"text":"a"},"b",3,{"image":1},{"text":5},{"text":"c","x":[1]}],
        "tool_calls":[1,{"function":"f"},{"function":{"name":5,"arguments":[{"text":"p"},{"text":"q"}]}},
        {"function":{"name":"n","arguments":{"b":[true,false,null],"a":"x"}}},{"function":{"arguments":42.5}},
        {"x":1}]}]})",
      R"({"data":[{"role":"assistant","content":"   ","tool_calls":{"function":{"name":"x"}}},
        {"role":"tool","content":{"z":1,"y":{}}},{"role":7,"content":"sans rôle lisible"},
        {"role":"assistant","content":"x","tool_calls":[{"function":{"name":"n","name":"m"}}]},
        {"role":"user","content":"x","timestamp":true}]})",
      // Messages that are not objects.
      R"({"data":[1,"texte",null,[1,{"b":2,"a":1}],{}]})",
      // Pages without a list of messages.
      R"({"data":{}})",
      R"({"autre":[]})",
      R"([1,2])",
      R"("x")",
      R"({"data":[]})",
      // Not JSON, or not as the exact reader takes it.
      R"({"data":[{"role":"user","content":"x"}]} x)",
      R"({"data":[{"role":"user","content":"x"})",
      "{\"data\":[{\"role\":\"user\",\"content\":\"tab\there\"}]}",
      "{\"data\":[{\"content\":\"\xff\"}]}",
      R"({"data":[{"content":"\ud800"}]})",
      R"({"data":[{"content":"\x"}]})",
      "",
  };
  for (const char* page : pages)
    for (auto f : {FormatExport::markdown, FormatExport::json}) comparer_page(f, page);
}

TEST(Conversations, FichierExporte) {
  DossierTemporaire d;
  const fs::path dossier = d.chemin / "Téléchargements" / "neuf";
  const int64_t instant = 1765800000;
  // Two pieces, so that the write can fail between them further down.
  const std::vector<std::string_view> morceaux{"un ", "deux"};
  // The folders do not exist yet and are created on the way. The title goes through the same
  // clean-up as titre_de_fichier, and the date in the name comes from the moment given.
  auto premier = nom_fichier_export(dossier, "Plan : A/B ?", FormatExport::markdown, morceaux, instant);
  ASSERT_TRUE(premier) << premier.erreur().texte;
  EXPECT_EQ(*premier, dossier / "Qel - Plan - A-B - 2025-12-15.md");
  EXPECT_EQ(lire(*premier), "un deux");
  // A dangling link under the next name is neither followed nor replaced.
  fs::create_symlink(d.chemin / "cible-absente", dossier / "Qel - Plan - A-B - 2025-12-15 (2).md");
  auto troisieme = nom_fichier_export(dossier, "Plan : A/B ?", FormatExport::markdown, morceaux, instant);
  ASSERT_TRUE(troisieme);
  // The first name is taken by the earlier export and the second by the link, so the number goes
  // on to 3.
  EXPECT_EQ(troisieme->filename(), "Qel - Plan - A-B - 2025-12-15 (3).md");
  EXPECT_FALSE(fs::exists(d.chemin / "cible-absente"));
  EXPECT_EQ(nom_fichier_export(dossier, "", FormatExport::json, morceaux, instant)->filename(),
            "Qel - Conversation - 2025-12-15.json");
  // A write that fails leaves nothing behind (the file size limit makes the second piece fail).
  struct rlimit avant {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &avant), 0);
  // By default this signal ends the process when the size limit is passed. Ignored, it lets the
  // write return an error that the export can handle.
  auto signal_avant = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit petite = avant;
  // The first piece is 3 bytes and fits; the second would bring the file to 7. Only the soft limit
  // is lowered, so the old value can be put back afterwards.
  petite.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &petite), 0);
  // Nothing that can leave the test early may stand between this call and the two restorations, or
  // the limit would stay in force for the rest of the process.
  auto echec = nom_fichier_export(d.chemin / "plein", "x", FormatExport::json, morceaux, instant);
  ::setrlimit(RLIMIT_FSIZE, &avant);
  std::signal(SIGXFSZ, signal_avant);
  EXPECT_FALSE(echec);
  // The folder is still created, but the partly written file must be gone.
  EXPECT_TRUE(fs::is_empty(d.chemin / "plein"));
}

// --- Voice ---

TEST(Conversations, Voix) {
  // The speed is rounded to two decimals and held between 0.25 and 4. Zero, negative, missing and
  // not-a-number values leave the field out instead of being raised to the minimum. The float
  // nearest to 1.005 is slightly below it, so it gives 1.0 and not 1.01.
  const std::pair<std::optional<float>, const char*> vitesses[] = {
      {1.234f, R"({"input":"Bonjour","response_format":"wav","speed":1.23})"},
      {0.1f, R"({"input":"Bonjour","response_format":"wav","speed":0.25})"},
      {7.0f, R"({"input":"Bonjour","response_format":"wav","speed":4.0})"},
      {1.005f, R"({"input":"Bonjour","response_format":"wav","speed":1.0})"},
      {1.0f, R"({"input":"Bonjour","response_format":"wav","speed":1.0})"},
      {0.0f, R"({"input":"Bonjour","response_format":"wav"})"},
      {-2.0f, R"({"input":"Bonjour","response_format":"wav"})"},
      {std::nanf(""), R"({"input":"Bonjour","response_format":"wav"})"},
      {std::nullopt, R"({"input":"Bonjour","response_format":"wav"})"},
  };
  for (auto [v, attendu] : vitesses) EXPECT_EQ(corps_synthese("Bonjour", v, "wav"), attendu);

  // The endpoint's presence decides: its key is enough, even with a null value, and without it an
  // announced feature stays unavailable. With it, only a real boolean false turns the voice off,
  // so the text "false" does not. A provider that is not text becomes null.
  struct Cas {
    std::optional<json> document;
    const char* attendu;
  } cas[] = {
      {std::nullopt, R"({"qel":false,"fournisseur":null,"disponible":false})"},
      {json{{"endpoints", {{"audio_speech", nullptr}}}}, R"({"qel":true,"fournisseur":null,"disponible":true})"},
      {json{{"endpoints", {{"audio_speech", "/v1/audio/speech"}}},
            {"features", {{"audio_speech", {{"provider", "edge"}, {"available", false}}}}}},
       R"({"qel":true,"fournisseur":"edge","disponible":false})"},
      {json{{"endpoints", {{"audio_speech", "/v1/audio/speech"}}},
            {"features", {{"audio_speech", {{"provider", 3}, {"available", "false"}}}}}},
       R"({"qel":true,"fournisseur":null,"disponible":true})"},
      {json{{"features", {{"audio_speech", {{"provider", "edge"}, {"available", true}}}}}},
       R"({"qel":false,"fournisseur":"edge","disponible":false})"},
  };
  for (const auto& [document, attendu] : cas) EXPECT_EQ(en_json(capacites_voix(document)).dump(), attendu);
}

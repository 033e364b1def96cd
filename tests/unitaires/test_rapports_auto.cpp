/*
 * Follows an automatic report from error text to delivery. An error text is normalised and reduced
 * to a signature; the user's decision opens or closes recording; a repeat threshold per signature
 * decides whether a new file joins the waiting folder; a pass then hands the waiting files to a
 * sender. The state file carries both the last report per signature and the recent delivery times,
 * so recording and sending each lean on it between calls. The tests pass the time in as seconds
 * and work in temporary folders, so the thresholds can be checked to the second.
 */
#include <gtest/gtest.h>

#include "lib/fichier.h"
#include "rapport_auto/rapport_auto.h"
#include "test_commun.h"

namespace qel::rapport_auto {
namespace {

TEST(SignatureRapport, ValeursConnues) {
  const std::string a =
      "Erreur de l’interface : TypeError at 12:40\nin /private/var/folders/ab/xy12/T/cache.Ab12Cd34 id "
      "9f86d081884c7d65";
  const std::string b =
      "Erreur de l’interface : TypeError at 9:05\nin /var/folders/zz/q9/T/cache.Qw77Er9Z id 0123abcd4567";
  // The clock 12:40 becomes #:#, the line break a space, and the temporary folder, the suffix
  // after "cache." and the hex id each get a placeholder. Text b differs from a in exactly those
  // places.
  EXPECT_EQ(normaliser_signature(a), "erreur de l’interface : typeerror at #:# in <tmp>/cache.<x> id <hex>");
  // A literal value also catches a change that moves a and b together. The state is keyed by
  // signature, so such a change would make errors already recorded look new.
  EXPECT_EQ(signature_rapport("interface", a), "30e8ad4cd7497002");
  EXPECT_EQ(signature_rapport("interface", b), "30e8ad4cd7497002");
  // The step is part of the signature: the same text in two steps is counted separately.
  EXPECT_NE(signature_rapport("passerelle", a), signature_rapport("interface", a));
  // İ lowers to two characters, i and a combining dot; digits and blanks fold to one "#" and one space.
  EXPECT_EQ(signature_rapport("e", "\u0130"), signature_rapport("e", "i\u0307"));
  EXPECT_NE(signature_rapport("e", "\u0130"), signature_rapport("e", "i"));
  // Both sides come to "a # b". A "#" already in the text merges with the digits beside it, so
  // 12#3 and 1# fold alike, and the no-break and em spaces count as blanks.
  EXPECT_EQ(signature_rapport("e", "  A 12#3\u00a0\t b  "), signature_rapport("e", "a 1#\u2003b"));
  // Only the first 300 normalised characters count.
  EXPECT_EQ(signature_rapport("e", std::string(300, 'z') + std::string(700, 'y')),
            signature_rapport("e", std::string(300, 'z') + std::string(700, 'x')));
  // A difference at the 300th character still counts. With the pair above, which differs from the
  // 301st on, this fixes the cut at exactly 300.
  EXPECT_NE(signature_rapport("e", std::string(299, 'z') + "y"), signature_rapport("e", std::string(299, 'z') + "x"));
}

TEST(Decision, Lecture) {
  struct Cas {
    std::string texte;
    std::optional<Decision> attendu;
  };
  // In array form the order is automatique, decide_le, source, and missing trailing fields become
  // "". An unknown key is ignored, but a missing, mistyped or repeated automatique, a fourth
  // element or text after the value gives no decision at all, which is not the same as a refusal.
  const Cas cas[] = {
      {R"({"automatique":true})", Decision{true, "", ""}},
      {R"({"source":"s","automatique":false,"decide_le":"d","x":1})", Decision{false, "d", "s"}},
      {R"([true,"d"])", Decision{true, "d", ""}},
      {R"({"decide_le":"d"})", std::nullopt},
      {R"({"automatique":"true"})", std::nullopt},
      {R"({"automatique":true,"automatique":false})", std::nullopt},
      {R"({"automatique":true} x)", std::nullopt},
      {R"([true,"d","s","x"])", std::nullopt},
      {"pas du JSON", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_decision_texte(c.texte), c.attendu) << c.texte;
  const Decision d{true, "2023-11-14T22:13:20Z", "qel-desktop"};
  EXPECT_EQ(
      ecrire_decision(d),
      "{\n  \"automatique\": true,\n  \"decide_le\": \"2023-11-14T22:13:20Z\",\n  \"source\": \"qel-desktop\"\n}\n");
  EXPECT_EQ(lire_decision_texte(ecrire_decision(d)), d);
}

TEST(EtatRapports, LectureEtElagage) {
  EXPECT_EQ(lire_etat_texte(R"({})"), Etat{});
  EXPECT_EQ(lire_etat_texte(R"({"envois":[5,6]})").envois, (std::vector<int64_t>{5, 6}));
  // By position, the signatures come first and the deliveries second; a negative time is kept as
  // it is.
  EXPECT_EQ(lire_etat_texte(R"([{"ab":{"dernier":-3,"repetitions":2}},[1]])"), (Etat{{{"ab", {-3, 2}}}, {1}}));
  // One fault anywhere empties the whole state and nothing is salvaged: the signature without
  // "repetitions" goes, and so does the valid first "envois" of the repeated key.
  for (const char* mauvais : {R"({"signatures":{"ab":{"dernier":1}}})", R"({"envois":[1]} x)",
                              R"({"envois":[1],"envois":[2]})", R"({"envois":[1.5]})", "["}) {
    EXPECT_EQ(lire_etat_texte(mauvais), Etat{}) << mauvais;
  }
  const int64_t t = 1'000'000;
  // An entry whose age equals the limit is already out. Signatures last 604800 seconds (seven
  // days), so t - 604800 goes and t - 604799 stays; deliveries last 3600, with the same edge.
  Etat e{{{"vieux", {t - 604800, 0}}, {"garde", {t - 604799, 1}}}, {t - 3600, t - 3599, t}};
  Etat elague = elaguer(e, t);
  EXPECT_EQ(elague.envois, (std::vector<int64_t>{t - 3599, t}));
  EXPECT_EQ(elague.signatures.count("vieux"), 0u);
  EXPECT_EQ(elague.signatures.count("garde"), 1u);
  EXPECT_EQ(etat_en_texte(Etat{}), "{\n  \"signatures\": {},\n  \"envois\": []\n}");
  EXPECT_EQ(lire_etat_texte(etat_en_texte(elague)), elague);
}

TEST(EcrireAtomique, CreeLesDossiers) {
  DossierTemporaire d;
  ASSERT_TRUE(ecrire_atomique(d.chemin / "a" / "b" / "c.json", "x"));
  EXPECT_EQ(lire(d.chemin / "a" / "b" / "c.json"), "x");
  // A temporary file left beside c.json would make this two.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.chemin / "a" / "b"), fs::directory_iterator()), 1);
}

struct Banc {
  DossierTemporaire d;
  // Members are initialised in declaration order: c is built from d, and attente from c, so the
  // three must stay in this order.
  Chemins c{"/home/alice", d.chemin / "qel", d.chemin / "prefixe", d.chemin / "lanceur", d.chemin / "app"};
  fs::path attente = dossier_attente(c.dossier_app);
  // ASSERT_TRUE leaves only this helper when it fails; the calling test is marked failed but runs
  // on.
  void consentir(bool oui) { ASSERT_TRUE(decider_rapports_automatiques(c, oui, 1000)); }
  std::vector<std::string> noms() {
    std::vector<std::string> n;
    for (const auto& p : lister_rapports_en_attente(attente)) n.push_back(p.filename().string());
    // Sorted here, so comparisons through noms() say nothing of the order the listing gives.
    std::sort(n.begin(), n.end());
    return n;
  }
};

TEST(EnregistrerRapportAuto, SeuilDeRepetition) {
  Banc b;
  const int64_t t = 1'700'000'000;
  EXPECT_FALSE(enregistrer_rapport_auto(b.c, EtapeRapport::interface, "arrêtée", "boum", t));  // no decision yet
  // Without a decision not even the state file appears, so this attempt is not counted as a repeat
  // later.
  EXPECT_FALSE(fs::exists(b.c.dossier_app / "rapports-automatiques.json"));
  b.consentir(true);
  const std::string sig = signature_rapport("interface", "boum");
  ASSERT_TRUE(enregistrer_rapport_auto(b.c, EtapeRapport::interface, "arrêtée", " boum ", t));
  // The name is the time, then the signature: name order is age order while the times have the
  // same number of digits. The blanks around " boum " do not change the signature.
  ASSERT_EQ(b.noms(), std::vector<std::string>{std::to_string(t) + "-" + sig + ".json"});
  auto r = rapport::lire_rapport_json(lire(b.attente / b.noms()[0]));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->consentement);
  EXPECT_EQ(r->automatique, true);
  EXPECT_EQ(r->occurrences, 1u);
  EXPECT_EQ(r->message, "Rapport automatique : boum");
  EXPECT_EQ(r->systeme.detail, "Qel Doveroz 0.1.5 · Qel non installé · passerelle arrêtée");
  EXPECT_EQ(lire_etat_rapports(b.c.dossier_app).signatures.at(sig), (Trace{t, 0}));

  // Each attempt inside the 21600 seconds is held back but counted, which brings the trace to 3
  // while its time stays at t. At exactly t + 21600 the wait is over.
  for (int64_t plus : {100, 200, 21599})
    EXPECT_FALSE(enregistrer_rapport_auto(b.c, EtapeRapport::interface, "x", "boum", t + plus));
  EXPECT_EQ(lire_etat_rapports(b.c.dossier_app).signatures.at(sig), (Trace{t, 3}));
  ASSERT_TRUE(enregistrer_rapport_auto(b.c, EtapeRapport::interface, "x", "boum", t + 21600));
  auto r2 = rapport::lire_rapport_json(lire(b.attente / (std::to_string(t + 21600) + "-" + sig + ".json")));
  ASSERT_TRUE(r2);
  // Three held back plus this one make 4; the trace then restarts at the new time with 0.
  EXPECT_EQ(r2->occurrences, 4u);
  EXPECT_EQ(r2->message, "Rapport automatique : boum (survenu 4 fois depuis le rapport précédent)");
  EXPECT_EQ(lire_etat_rapports(b.c.dossier_app).signatures.at(sig), (Trace{t + 21600, 0}));
  // A clock that went back throttles too.
  EXPECT_FALSE(enregistrer_rapport_auto(b.c, EtapeRapport::interface, "x", "boum", t));

  // Refusing removes what waits.
  b.consentir(false);
  EXPECT_FALSE(fs::exists(b.attente));
  // A refusal is itself a stored decision, not the absence of one.
  EXPECT_EQ(lire_decision(b.c.qel_home)->automatique, false);
}

TEST(EnregistrerRapportAuto, RapportDeLInstalleurEtErreurDInterface) {
  Banc b;
  b.consentir(true);
  // The last two fields are left empty, so the count of 1 read back below comes from the
  // recording; source and journal must pass through unchanged.
  rapport::Rapport donne{"install.sh", false, "0.4.2", {"linux", "D", "x86_64", "d"}, "installation", "échec", "j",
                         {},           {},    {}};
  enregistrer_rapport_installeur(b.c, donne);
  ASSERT_EQ(b.noms().size(), 1u);
  auto r = rapport::lire_rapport_json(lire(b.attente / b.noms()[0]));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, "install.sh");
  EXPECT_EQ(r->message, "Rapport automatique : échec");
  EXPECT_EQ(r->journal, "j");
  EXPECT_EQ(r->occurrences, 1u);

  EXPECT_EQ(texte_erreur_interface("m", std::nullopt), "Erreur de l’interface : m");
  // A stack made only of blanks, the no-break space included, counts as none, so no line break is
  // added.
  EXPECT_EQ(texte_erreur_interface("m", " \n\u00a0"), "Erreur de l’interface : m");
  // The message is cut at 300 and the stack at 3000, each on its own, so a long message takes no
  // room from the stack.
  EXPECT_EQ(texte_erreur_interface(std::string(400, 'x'), std::string(4000, 'p')),
            "Erreur de l’interface : " + std::string(300, 'x') + "\n" + std::string(3000, 'p'));
}

TEST(EnvoiAutomatique, Liste) {
  Banc b;
  EXPECT_TRUE(lister_rapports_en_attente(b.attente).empty());
  // Only a lower-case .json ending with a name before it is listed, which keeps temporary files
  // out of a pass.
  for (const char* n : {"2-b.json", "1-a.json", "x.JSON", "1-a.json.tmp-abc", ".json", "3-c.tmp"})
    ecrire(b.attente / n, "{}");
  EXPECT_EQ(b.noms(), (std::vector<std::string>{"1-a.json", "2-b.json"}));
}

// A pass with an injected sender: the reports in the order it got them, and what each answers.
struct Passe {
  Banc& b;
  // Used from the front, one per report; once it is empty, further reports are answered Envoye, so
  // a test lists only the answers that matter.
  std::vector<rapport::IssueEnvoi> reponses{};
  std::vector<std::string> recus{};
  void lancer(int64_t maintenant) {
    // The captured this lives in the lambda object, not in the coroutine's frame, so envoyer must
    // outlive each send; it does, as attendre_sur returns only when the pass is over.
    Envoyeur envoyer = [this](rapport::Rapport r) -> awaitable<rapport::IssueEnvoi> {
      recus.push_back(r.message);
      rapport::IssueEnvoi i = reponses.empty() ? rapport::IssueEnvoi(rapport::Envoye{"R"}) : reponses.front();
      if (!reponses.empty()) reponses.erase(reponses.begin());
      co_return i;
    };
    attendre_sur(passe_rapports_auto(b.c, maintenant, envoyer));
  }
};

std::string rapport_texte(const std::string& message) {
  rapport::Rapport r{"qel-desktop", true, "0.1.5", {"linux", "D", "x86_64", "d"}, "autre", message, "", {}, true, 1u};
  return *rapport::ecrire_rapport_json(r);
}

TEST(EnvoiAutomatique, Passe) {
  const int64_t t = 1'700'000'000;
  {
    // In name order; an unreadable file goes and the next is sent; other names are never sent.
    Banc b;
    b.consentir(true);
    // Created out of order, so the order seen in recus comes from the pass and not from the
    // writes.
    for (const char* n : {"30-c.json", "10-a.json", "20-b.json"}) ecrire(b.attente / n, rapport_texte(n));
    ecrire(b.attente / "15-z.json", "pas du JSON");
    ecrire(b.attente / "16-y.json", R"({"source":"s"})");
    ecrire(b.attente / "5-x.JSON", rapport_texte("majuscules"));
    ecrire(b.attente / "6-x.tmp", rapport_texte("temporaire"));
    Passe p{b};
    p.lancer(t);
    EXPECT_EQ(p.recus, (std::vector<std::string>{"10-a.json", "20-b.json", "30-c.json"}));
    EXPECT_TRUE(b.noms().empty());
    EXPECT_TRUE(fs::exists(b.attente / "5-x.JSON"));
    // Three deliveries, not five: the two unreadable files were deleted without using up the
    // hourly allowance.
    EXPECT_EQ(lire_etat_rapports(b.c.dossier_app).envois, (std::vector<int64_t>{t, t, t}));
  }
  {
    // The hourly limit: 8 recent deliveries (one exactly an hour old does not count) leave room for two.
    Banc b;
    b.consentir(true);
    Etat e;
    e.envois = {t - 3600};
    for (int i = 0; i < 8; ++i) e.envois.push_back(t - 10);
    ASSERT_TRUE(ecrire_atomique(b.c.dossier_app / "rapports-automatiques.json", etat_en_texte(e)));
    for (const char* n : {"1-a.json", "2-b.json", "3-c.json", "4-d.json", "5-e.json"})
      ecrire(b.attente / n, rapport_texte(n));
    Passe p{b};
    p.lancer(t);
    // The limit is therefore 10: 8 + 2. Counting the delivery at t - 3600 as well would have let
    // only one through.
    EXPECT_EQ(p.recus, (std::vector<std::string>{"1-a.json", "2-b.json"}));
    EXPECT_EQ(b.noms(), (std::vector<std::string>{"3-c.json", "4-d.json", "5-e.json"}));
  }
  {
    // Reessayer stops the pass at that file; Refuse deletes it.
    Banc b;
    b.consentir(true);
    for (const char* n : {"1-a.json", "2-b.json", "3-c.json", "4-d.json"}) ecrire(b.attente / n, rapport_texte(n));
    Passe p{b, {rapport::Refuse{"non"}, rapport::Envoye{"R"}, rapport::Reessayer{"plus tard"}}};
    p.lancer(t);
    // The first is refused, the second sent, the third put off; the fourth is not tried.
    EXPECT_EQ(p.recus.size(), 3u);
    EXPECT_EQ(b.noms(), (std::vector<std::string>{"3-c.json", "4-d.json"}));
    // Only the accepted report counts towards the hour; the refusal and the postponed one leave no
    // time behind.
    EXPECT_EQ(lire_etat_rapports(b.c.dossier_app).envois, (std::vector<int64_t>{t}));
  }
  {
    // Consent off: the folder goes, nothing is sent. No folder: nothing is created.
    Banc b;
    // No decision has been stored here, and the pass treats that as consent off.
    ecrire(b.attente / "1-a.json", rapport_texte("a"));
    Passe p{b};
    p.lancer(t);
    EXPECT_TRUE(p.recus.empty());
    EXPECT_FALSE(fs::exists(b.attente));
    b.consentir(true);
    p.lancer(t);
    EXPECT_FALSE(fs::exists(b.attente));
  }
}

}  // namespace
}  // namespace qel::rapport_auto

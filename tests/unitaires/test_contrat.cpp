// The records of the page's contract as the program writes them, checked against the description the page's
// types come from: every described key, in the described order, with a value of the described kind. A record
// whose JSON drifts from what the page reads fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <type_traits>

#include "lib/contrat_types.h"

using namespace qel;

namespace {

using ojson = nlohmann::ordered_json;

// The ordered JSON type keeps the keys as the file lists them, which the order check depends on.
// If the file cannot be opened, the parse throws on empty input and the test fails.
ojson description() {
  std::ifstream f(std::string(QEL_DOSSIER_SOURCES) + "/src/commandes/commandes.json");
  return ojson::parse(f);
}

// A `?` at the end of a key marks a field that may be left out; it is not part of the name found
// in the record.
std::string sans_marque(std::string cle) {
  if (cle.ends_with("?")) cle.pop_back();
  return cle;
}

// Whether `v` is a value of the type expression `type`.
bool du_type(const ojson& v, const ojson& type, const ojson& types) {
  // An array lists the allowed words, and the value must be one of them.
  if (type.is_array()) return v.is_string() && std::find(type.begin(), type.end(), v) != type.end();
  std::string t = type.get<std::string>();
  // On a type, `?` means the value may be null, unlike `?` on a key. It is removed before `[]` is
  // looked at, so `texte[]?` is a list or null, while `texte?[]` is a list whose elements may be
  // null.
  if (t.ends_with("?")) {
    if (v.is_null()) return true;
    t.pop_back();
  }
  // A text natively, one of the set's words on the page.
  if (t.starts_with("texte:")) return v.is_string();
  if (t.ends_with("[]")) {
    if (!v.is_array()) return false;
    const ojson element = t.substr(0, t.size() - 2);
    return std::all_of(v.begin(), v.end(), [&](const ojson& e) { return du_type(e, element, types); });
  }
  if (t == "texte") return v.is_string();
  if (t == "booleen") return v.is_boolean();
  // An integer such as 3 passes both this line and the next; 1.5 passes the next one only.
  if (t == "entier" || t == "entier32" || t == "taille") return v.is_number_integer();
  if (t == "nombre" || t == "reel32") return v.is_number();
  if (t == "json") return true;
  // Any other word names an entry of the description, and `at` throws if there is none, so a
  // misspelt type fails the test. The entry is a word list, an object with `mots`, or a record
  // with `champs` or `variantes`.
  const ojson& nomme = types.at(t);
  if (nomme.is_array()) return du_type(v, nomme, types);
  if (nomme.contains("mots")) return du_type(v, nomme["mots"], types);
  if (!v.is_object()) return false;
  // A plain record is wrapped as a list of one, so the same loop serves records and variants.
  for (const auto& champs : nomme.contains("variantes") ? nomme["variantes"] : ojson::array({nomme["champs"]})) {
    // A variant's first field is its tag, described by an array whose first word is the expected
    // value. A value without that key yields null here and matches no tag.
    if (nomme.contains("variantes") && v.value(champs.begin().key(), ojson()) != champs.begin().value()[0]) continue;
    for (const auto& [c, ft] : champs.items()) {
      const std::string k = sans_marque(c);
      if (!v.contains(k)) {
        if (c.ends_with("?")) continue;
        return false;
      }
      // A field is described either by its type directly or by an object holding it under `type`.
      if (!du_type(v[k], ft.is_object() ? ft["type"] : ft, types)) return false;
    }
    // The variant whose tag matches settles the answer; the others are not tried. Keys beyond the
    // described ones are not looked for here: the test compares the record's key list for that.
    return true;
  }
  // Reached when no variant's tag matches the value.
  return false;
}

struct Cas {
  std::string type;
  ojson valeur;  // a record with every field present, written by its en_json
};

// Fields whose key may be left out must be filled here, because an empty one is not written and
// the key list would come out short. Fields that may be null can stay empty, as in the first
// `EtatModele`, since their key is still written. A type with variants appears once for each
// variant shown.
std::vector<Cas> cas() {
  const Rapport rapport{"qel-desktop",     true, "1.0", {"linux", "Debian", "x86_64", "détail"}, "etape", "m", "j",
                        "moi@example.org", true, 3};
  // Also nested in the `Connecte` case below, so it is checked both alone and inside another
  // record.
  EtatQel etat;
  etat.modele = EtatModele{"f", "m", "https://x", true};
  etat.installationIncomplete = etat.versionQel = etat.lanceur = etat.modeAccords = "x";
  etat.raisonInstallationImpossible = etat.copieAbimee = "y";
  etat.rapportsAutomatiques = false;
  etat.connexion = {ModeConnexion::ssh, "l", "n", "v", true};
  etat.passerelle = {StatutPasserelle::prete, 8642, true, "ok"};
  return {
      {"EtatModele", en_json(EtatModele{"f", "m", std::nullopt, false})},
      {"EtatPasserelle", en_json(EtatPasserelle{StatutPasserelle::arretee, 1, false, std::nullopt})},
      {"EtatConnexion", en_json(EtatConnexion{ModeConnexion::local, std::nullopt, std::nullopt, std::nullopt, true})},
      {"EtatQel", en_json(etat)},
      {"Reglages", en_json(Reglages{})},
      {"SystemeRapport", en_json(rapport.systeme)},
      {"Rapport", en_json(rapport)},
      {"DecisionRapports", en_json(DecisionRapports{true, "2024-01-01T00:00:00Z", "qel-desktop"})},
      {"ObstacleConnexion", en_json(ObstacleConnexion{EmpreinteAConfirmer{"SHA256:x"}})},
      {"ObstacleConnexion", en_json(ObstacleConnexion{MotDePasseDemande{true}})},
      {"ObstacleConnexion", en_json(ObstacleConnexion{PhraseDePasseDemandee{"/k", false}})},
      {"IssueConnexion", en_json(IssueConnexion{Connecte{etat}})},
      {"IssueConnexion", en_json(IssueConnexion{ObstacleAResoudre{MotDePasseDemande{false}}})},
      {"MajApp", en_json(MajApp{"1.0", "1.1", "notes", "2024-01-01", ModeMaj::lien, "m"})},
      {"MiseAJourQel", en_json(MiseAJourQel{"1.0", "1.1", false, "m", false, true})},
      {"ProgressionMaj", en_json(ProgressionMaj{EtapeMaj::telechargement, 10, 100})},
      {"ActionNotification", en_json(ActionNotification{"accord-1", ActionAccord::once, "c-1"})},
      {"VolumeDisque", en_json(VolumeDisque{"/d", 5'000'000'000, 3'000'000'000, false})},
      {"BilanEspace", en_json(BilanEspace{false, 1, {VolumeDisque{"/d", std::nullopt, 2, true}}, 3'000'000'000})},
      {"ReferenceRapport", en_json(ReferenceRapport{"r-1"})},
      {"CapacitesConversations", en_json(CapacitesConversations{true, false, true, true})},
      {"CapacitesVoix", en_json(CapacitesVoix{true, "voix", true})},
      {"VerificationModele", en_json(VerificationModele{true, "ok", {"m1", "m2"}})},
      {"EvenementInstallation",
       en_json(EvenementInstallation{EtapeInstallateur::fin, StatutEtape::echec, "l", true, false, "m", true,
                                     RapportInstalleur::propose, true, true})},
      {"Conversation", en_json(Conversation{"s", "t", "a", 1.5, 2.5, 3, "cli", true, false})},
      {"MessageConversation", en_json(MessageConversation{"user", "bonjour", "terminal", 1.5})},
      {"TacheLancee", en_json(TacheLancee{"r1", "s1"})},
      {"ResultatRecherche", en_json(ResultatRecherche{"s", "t", "extrait", "user", 2.0})},
      {"ConfigModele", en_json(ConfigModele{"custom", "m", "http://h/v1", "k"})},
      {"ParamsServeur", en_json(ParamsServeur{"u@h", "code", "mdp", "phrase", "/k", "SHA256:x"})},
  };
}

}  // namespace

TEST(Contrat, EnregistrementsDansLOrdreDecrit) {
  const ojson d = description();
  const ojson& types = d["types"];
  std::set<std::string> couverts;
  for (const auto& [nom, valeur] : cas()) {
    SCOPED_TRACE(nom + " " + valeur.dump());
    const ojson& t = types.at(nom);
    // Compared with false rather than read as a boolean, so `natif` may hold a value of another
    // type and still count; a missing `natif` counts as false.
    ASSERT_TRUE(t.value("natif", ojson(false)) != false) << "non natif dans la description";
    // The variant the value is, by its first key's word; a record has one.
    ojson champs = t.contains("champs") ? t["champs"] : ojson();
    for (const auto& v : t.value("variantes", ojson::array()))
      if (valeur.value(v.begin().key(), ojson()) == v.begin().value()[0]) champs = v;
    // When no variant's tag matched, `champs` is still null, and the loops below would have
    // nothing to compare.
    ASSERT_TRUE(champs.is_object()) << "aucune variante ne correspond";
    std::vector<std::string> attendues, ecrites;
    for (const auto& [cle, ft] : champs.items()) attendues.push_back(sans_marque(cle));
    for (const auto& [cle, v] : valeur.items()) ecrites.push_back(cle);
    // Comparing lists rather than sets makes a swapped key fail, as well as a missing or extra
    // one.
    EXPECT_EQ(ecrites, attendues);
    EXPECT_TRUE(du_type(valeur, ojson(nom), types));
    couverts.insert(nom);
  }
  // The other direction: each entry marked `natif` must have had a case above. Adding a native
  // record to the description without a line in `cas()` fails here.
  for (const auto& [nom, t] : types.items()) {
    if (t.is_object() && t.value("natif", ojson(false)) != false) {
      EXPECT_TRUE(couverts.contains(nom)) << nom;
    }
  }
}

// A key the description marks as possibly absent is left out when empty; a value that may be null is written
// as null.
TEST(Contrat, AbsentsEtNuls) {
  Rapport r;
  // Seven of the ten fields are written; the last three are empty and leave no key. Comparing the
  // dumped text also pins the key order.
  EXPECT_EQ(en_json(r).dump(),
            R"({"source":"","consentement":false,"version":"",)"
            R"("systeme":{"os":"","version":"","arch":"","detail":""},"etape":"","message":"","journal":""})");
  EXPECT_EQ(en_json(ProgressionMaj{EtapeMaj::installee, 5, std::nullopt}).dump(),
            R"({"etape":"installee","recu":5,"total":null})");
  EXPECT_EQ(en_json(MajApp{"1.0", std::nullopt, std::nullopt, std::nullopt, ModeMaj::lien, std::nullopt}).dump(),
            R"({"actuelle":"1.0","disponible":null,"notes":null,"date":null,"mode":"lien","message":null})");
}

// What the program reads from the page and its files: every record it reads comes back whole from its own JSON,
// in either form it accepts, and a value it cannot take is refused naming the record and the key.
TEST(Contrat, LecturesDesEnregistrements) {
  const Rapport rapport{"qel-desktop", true, "1.0", {"linux", "Debian", "x86_64", "d"}, "e", "m", "j", "c", false, 7};
  EXPECT_EQ(*depuis_json<Rapport>(en_json(rapport)), rapport);
  // The array form gives fields by position, and the nested system record takes the same form.
  EXPECT_EQ(*depuis_json<Rapport>(ojson::parse(R"(["qel-desktop",true,"1.0",["linux","Debian","x86_64","d"],"e",)"
                                               R"("m","j","c",false,7])")),
            rapport);
  Reglages reglages;
  reglages.voixVitesse = 1.1f;
  reglages.theme = "sombre";
  EXPECT_EQ(*depuis_json<Reglages>(en_json(reglages)), reglages);
  const Conversation conversation{"s", std::nullopt, "a", 1.5, std::nullopt, -1, std::nullopt, true, false};
  EXPECT_EQ(*depuis_json<Conversation>(en_json(conversation)), conversation);
  const ConfigModele config{"custom", "m", std::nullopt, "k"};
  // Keys may come in any order, the unknown `autre` is ignored, and the absent optional field
  // reads as empty.
  EXPECT_EQ(*depuis_json<ConfigModele>(ojson::parse(R"({"cle":"k","modele":"m","fournisseur":"custom","autre":1})")),
            config);
  const ParamsServeur params{"u@h", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // For an optional field, null and a missing key read the same.
  EXPECT_EQ(*depuis_json<ParamsServeur>(ojson::parse(R"({"adresse":"u@h","code":null})")), params);

  struct Refus {
    std::function<Resultat<bool>(const nlohmann::json&)> lire;
    const char* json;
    const char* texte;
  };
  // Builds a reader for one record type, passed as a `type_identity` value because a plain
  // argument cannot be a type. The record read is dropped and only success or the error is kept,
  // which gives all the readers one signature and lets them share a table.
  auto lecteur = [](auto type, LectureContrat o = {}) {
    return [o](const nlohmann::json& j) -> Resultat<bool> {
      QEL_ESSAYER(v, depuis_json<typename decltype(type)::type>(j, o));
      (void)v;
      return true;
    };
  };
  const auto rapports = lecteur(std::type_identity<Rapport>{});
  // Array lengths are strict: `Reglages` takes 9 elements, `Rapport` 7 to 10 since its last three
  // may be left off, and `ConfigModele` refuses the array form. A fault inside a nested record
  // names that inner record, as with `SystemeRapport`. The numbers sit just past a limit:
  // 4294967296 is 2^32, one above the largest u32, and 1e39 exceeds the largest float, about
  // 3.4e38. Null is refused where the field is not optional.
  const Refus refus[] = {
      {lecteur(std::type_identity<ConfigModele>{}), R"({"fournisseur":"custom"})",
       "missing field `modele` of struct ConfigModele"},
      {lecteur(std::type_identity<ConfigModele>{}), R"("custom")",
       "invalid type: string \"custom\", expected struct ConfigModele"},
      {lecteur(std::type_identity<ConfigModele>{}), R"(["custom","m"])",
       "invalid type: sequence, expected struct ConfigModele"},
      {lecteur(std::type_identity<ParamsServeur>{}), R"({"adresse":"u@h","code":3})",
       "invalid type: integer `3`, expected a string at key `code` of struct ParamsServeur"},
      {lecteur(std::type_identity<Reglages>{}), R"({"theme":null})",
       "invalid type: null, expected a string at key `theme` of struct Reglages"},
      {lecteur(std::type_identity<Reglages>{}), R"(["clair",true,true,true,false,"qel",1,false,true,1])",
       "invalid length 10, expected struct Reglages with 9 elements"},
      {lecteur(std::type_identity<Reglages>{}, {.reels_finis = true}), R"({"voixVitesse":1e39})",
       "invalid value: floating point `1e+39`, expected a finite f32 at key `voixVitesse` of struct Reglages"},
      {rapports, R"(["s",true,"1",["l","v","a","d"],"e","m"])",
       "invalid length 6, expected struct Rapport with 7 to 10 elements"},
      {rapports,
       R"({"source":"s","consentement":true,"version":"1","systeme":["l","v","a"],"etape":"e",)"
       R"("message":"m","journal":"j"})",
       "invalid length 3, expected struct SystemeRapport with 4 elements"},
      {rapports, R"(["s",true,"1",["l","v","a","d"],"e","m","j",null,null,4294967296])",
       "invalid value: integer `4294967296`, expected u32 at key `occurrences` of struct Rapport"},
      {lecteur(std::type_identity<Conversation>{}), R"({"id":"s","epinglee":null})",
       "invalid type: null, expected a boolean at key `epinglee` of struct Conversation"},
  };
  for (const auto& r : refus) {
    auto lu = r.lire(nlohmann::json::parse(r.json));
    ASSERT_FALSE(lu.ok()) << r.json;
    // The whole message is compared, so a change of wording in the reader has to be made here too.
    EXPECT_EQ(lu.erreur().texte, r.texte) << r.json;
  }
}

// A 32-bit float is written as the number it was read as, and reads back as the same float.
TEST(Contrat, ReelsCourts) {
  // Covers short decimals with no exact binary form, a tiny value, one close to the float maximum,
  // a whole number and a negative one.
  for (float f : {1.1f, 0.7f, 1e-7f, 3.4e38f, 1.0f, -2.25f}) {
    Reglages r;
    r.voixVitesse = f;
    const ojson j = en_json(r);
    // Widening 1.1f straight to a double would write 1.10000002384185791; going through the short
    // text `1.1` first gives the double that prints as 1.1.
    EXPECT_EQ(j["voixVitesse"].dump(), nlohmann::json(std::strtod(texte_f32(f).c_str(), nullptr)).dump()) << f;
    EXPECT_EQ(depuis_json<Reglages>(j)->voixVitesse, f);
  }
  Reglages r;
  r.voixVitesse = std::numeric_limits<float>::infinity();
  // JSON has no infinity. The value itself must already be null, not merely print as null when
  // dumped.
  EXPECT_TRUE(en_json(r)["voixVitesse"].is_null());
}

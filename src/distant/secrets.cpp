/*
 * Stores, reads and deletes secrets by account name, in the system keyring with a copy in memory
 * for this run. Reads try the keyring first and fall back on the memory copy; writes and deletions
 * act on both. The blocking libsecret calls go through `bloquant`, and the memory lock is taken
 * only after that wait, never across it. Account names are derived from the server's record, so
 * the same record finds its secret again.
 */
#include "distant/secrets.h"

#include <libsecret/secret.h>

#include <map>
#include <mutex>

#include "lib/secrets_retenus.h"
#include "lib/texte.h"

namespace qel::distant {

namespace {

// Items are found by these two attributes alone, whatever schema name another program stored them with.
const SecretSchema* schema() {
  static const SecretSchema s = {IDENTIFIANT_APP,
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// The Secret Service, reached once per process: when that fails, every later operation fails at once, without a
// second attempt until the program restarts.
SecretService* service() {
  // A static's initialiser runs once even when several threads arrive together; the others wait
  // for its result, null included.
  static SecretService* s = [] {
    GError* erreur = nullptr;
    SecretService* r = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &erreur);
    if (erreur) g_error_free(erreur);
    return r;
  }();
  return s;
}

// Returns a new table that the caller must release with `g_hash_table_unref`. The final null ends
// the variable argument list.
GHashTable* attributs(const std::string& compte) {
  return secret_attributes_build(schema(), "service", IDENTIFIANT_APP, "username", compte.c_str(), nullptr);
}

std::optional<std::string> lire_trousseau(const std::string& compte) {
  SecretService* s = service();
  if (!s) return std::nullopt;
  GHashTable* a = attributs(compte);
  GError* erreur = nullptr;
  SecretValue* v = secret_service_lookup_sync(s, schema(), a, nullptr, &erreur);
  g_hash_table_unref(a);
  if (erreur) g_error_free(erreur);
  // Null covers both a failed lookup and no matching item; the caller sees the same absence.
  if (!v) return std::nullopt;
  std::optional<std::string> r;
  // A value that is not text counts as none.
  if (const gchar* texte = secret_value_get_text(v)) r = texte;
  // The text belongs to `v`, so it is copied into `r` before this release.
  secret_value_unref(v);
  return r;
}

bool ecrire_trousseau(const std::string& compte, const std::string& secret) {
  SecretService* s = service();
  if (!s) return false;
  GHashTable* a = attributs(compte);
  SecretValue* v = secret_value_new(secret.c_str(), static_cast<gssize>(secret.size()), "text/plain");
  const std::string libelle = "Qel Doveroz : " + compte;
  GError* erreur = nullptr;
  // The attributes identify the item: storing again for the same account updates it, with no
  // second entry.
  const gboolean ok =
      secret_service_store_sync(s, schema(), a, SECRET_COLLECTION_DEFAULT, libelle.c_str(), v, nullptr, &erreur);
  secret_value_unref(v);
  g_hash_table_unref(a);
  if (erreur) g_error_free(erreur);
  return ok;
}

void effacer_trousseau(const std::string& compte) {
  SecretService* s = service();
  if (!s) return;
  GHashTable* a = attributs(compte);
  GError* erreur = nullptr;
  // The outcome is dropped: deletion is best effort, and callers get no sign of a failure.
  secret_service_clear_sync(s, schema(), a, nullptr, &erreur);
  g_hash_table_unref(a);
  if (erreur) g_error_free(erreur);
}

// The secrets written during this run; never on disk.
std::mutex verrou_memoire;
std::optional<std::map<std::string, std::string>> secrets_memoire;

}  // namespace

awaitable<std::optional<std::string>> lire_secret(std::string compte) {
  auto lire = [&compte] { return lire_trousseau(compte); };
  auto v = co_await bloquant(lire);
  if (v) {
    retenir_secret(*v);
    co_return v;
  }
  // Reached when the keyring gave nothing, for instance when its write failed earlier in this run.
  std::lock_guard l(verrou_memoire);
  if (!secrets_memoire) co_return std::nullopt;
  auto it = secrets_memoire->find(compte);
  if (it == secrets_memoire->end()) co_return std::nullopt;
  co_return it->second;
}

awaitable<bool> ecrire_secret(std::string compte, std::string secret) {
  retenir_secret(secret);
  auto ecrire = [&compte, &secret] { return ecrire_trousseau(compte, secret); };
  const bool ok = co_await bloquant(ecrire);
  {
    // Kept whatever `ok` says, so the secret stays usable until the program ends even without a
    // keyring.
    std::lock_guard l(verrou_memoire);
    if (!secrets_memoire) secrets_memoire.emplace();
    (*secrets_memoire)[compte] = secret;
  }
  co_return ok;
}

awaitable<void> effacer_secret(std::string compte) {
  auto effacer = [&compte] { effacer_trousseau(compte); };
  co_await bloquant(effacer);
  std::lock_guard l(verrou_memoire);
  // Without this, `lire_secret` would still find the deleted secret in memory.
  if (secrets_memoire) secrets_memoire->erase(compte);
}

std::string compte_cle_api(const Reglage& r) { return "api:" + libelle_serveur(r).value_or(""); }

// Depends on the SSH target alone, and the prefix keeps the password apart from the API key of the
// same server.
std::string compte_mot_de_passe(const CibleSsh& c) { return "ssh-mot-de-passe:" + libelle_ssh(c); }

// Blank text counts as absent: "  " gives none, " abc " gives "abc".
std::optional<std::string> texte_renseigne(const std::optional<std::string>& texte) {
  if (!texte) return std::nullopt;
  std::string_view v = rogner_unicode(*texte);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

}  // namespace qel::distant

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "lib/base64.h"
#include "lib/site.h"
#include "lib/texte.h"
#include "rapport/envoi.h"
#include "rapport/nettoyage.h"
#include "rapport/rapport.h"
#include "test_commun.h"

namespace qel::rapport {
namespace {

const std::string HEX32 = "0123456789abcdef0123456789abcdef";

TEST(Nettoyer, ReglesEtCasUnicode) {
  struct Cas {
    std::string texte, attendu;
  };
  const Cas cas[] = {
      {"MON_API_KEY=abc123 suite", "MON_API_KEY=<retiré> suite"},
      {"github_token :  xyz reste", "github_token :  <retiré> reste"},
      {"Mot de passe: hunter2", "Mot de passe: <retiré>"},
      {"db_password=\nsecret ensuite", "db_password=\n<retiré> ensuite"},
      {"Authorization: Bearer abcdefghijkl==", "Authorization: Bearer <jeton retiré>"},
      {"jeton bEaReR abcdefghijk", "jeton bEaReR abcdefghijk"},
      {"cle sk-abcdefghijkl1234 fin", "cle <clé retirée> fin"},
      {"AIzaSyA1234567890abcdefghijk", "<clé retirée>"},
      {"id AKIAABCDEFGHIJKLMNOP.", "id <clé retirée>."},
      {"ghp_abcdefghij12 et xoxb-1234567890ab", "<jeton retiré> et <jeton retiré>"},
      {HEX32.substr(1), HEX32.substr(1)},
      {"v=" + HEX32 + "!", "v=<valeur retirée>!"},
      {"g" + HEX32, "g" + HEX32},
      // A hash labelled as one stays; the same digits after another word, or in an address's path, go.
      {"commit " + HEX32 + " ; Digest: sha256:" + HEX32 + " ; ETag: \"" + HEX32 + "\"",
       "commit " + HEX32 + " ; Digest: sha256:" + HEX32 + " ; ETag: \"" + HEX32 + "\""},
      {"reset " + HEX32 + " ; https://h.example/r/" + HEX32 + "/x",
       "reset <valeur retirée> ; https://h.example/r/<valeur retirée>/x"},
      {"écrire à jean.dupont+tag@mail.exemple.fr.", "écrire à <e-mail retiré>."},
      {"/home/alice/.qel/logs/x", "~/.qel/logs/x"},
      {"/home/bob/x et /Users/carol/y", "/home/<utilisateur>/x et /Users/<utilisateur>/y"},
      {"\\home\\alice\\x", "~\\x"},
      {"C:\\Users\\Bob\\AppData", "C:\\Users\\<utilisateur>\\AppData"},
      {"c:\\users\\bob\\AppData", "c:\\users\\<utilisateur>\\AppData"},
      {"", ""},
      {"Rien à retirer ici : 42.", "Rien à retirer ici : 42."},
      // Unicode: é, a combining mark and "²" next to a hexadecimal run; a no-break space before ":".
      {"é" + HEX32, "é" + HEX32},
      {"e\u0301" + HEX32, "e\u0301" + HEX32},
      {"²" + HEX32, "²<valeur retirée>"},
      {"€" + HEX32, "€<valeur retirée>"},
      {"MOT DE PASSE\u00a0: secret", "MOT DE PASSE\u00a0: <retiré>"},
      // Case folding: the long s and the Kelvin sign are an s and a k.
      {"\u017fecret=abc", "\u017fecret=<retiré>"},
      {"API_\u212aEY=v", "API_\u212aEY=<retiré>"},
  };
  for (const auto& c : cas) EXPECT_EQ(nettoyer(c.texte, "/home/alice"), c.attendu) << c.texte;
}

TEST(Nettoyer, SecretsDeChaqueForme) {
  // One row per family of secret, several shapes each: what stays around the secret is given whole, so that a
  // rule that takes too little (a secret's tail left) or too much (the line's end) fails alike.
  struct Famille {
    const char* nom;
    std::vector<std::pair<std::string, std::string>> cas;
  };
  const Famille familles[] = {
      {"identifiants dans une adresse, quel que soit le schéma",
       {{"redis://:hunter2@cache:6379/0", "redis://:<retiré>@cache:6379/0"},
        {"ftp://:mot-de-passe@ftp.exemple.org/x", "ftp://:<retiré>@ftp.exemple.org/x"},
        {"amqp://invite:s3cr3t@mq.local/vhote", "amqp://invite:<retiré>@mq.local/vhote"},
        {"DATABASE_URL=mongodb+srv://admin:P%40ss@c0.exemple.net/db",
         "DATABASE_URL=mongodb+srv://admin:<retiré>@c0.exemple.net/db"}}},
      {"en-tête Authorization, quel que soit le schéma",
       {{"Authorization: Token abc123def", "Authorization: Token <jeton retiré>"},
        {"proxy-authorization: Negotiate YIIabc", "proxy-authorization: Negotiate <jeton retiré>"},
        {"Authorization: Bearer abcdefghijk", "Authorization: Bearer <jeton retiré>"},
        {"Authorization: s3cr3t-sans-schema", "Authorization: <jeton retiré>"},
        {"Authorization: Digest username=\"bob\", response=\"x1\"", "Authorization: Digest <jeton retiré>"},
        {"{'Authorization': 'Token abc123', 'X': 1}", "{'Authorization': 'Token <jeton retiré>', 'X': 1}"},
        {"curl -H \"Authorization: ApiKey k-42\" https://x",
         "curl -H \"Authorization: ApiKey <jeton retiré>\" https://x"}}},
      {"en-têtes porteurs de jetons",
       {{"Cookie: theme=sombre; sessionid=abc123", "Cookie: <retiré>"},
        {"cookie: sid=1", "cookie: <retiré>"},
        {"Set-Cookie: sid=31d4d96e407aad42; Path=/; HttpOnly", "Set-Cookie: <retiré>"},
        {"X-Auth-Token: abc123", "X-Auth-Token: <retiré>"},
        {"X-Vault-Token:hvx.1", "X-Vault-Token:<retiré>"},
        {"PRIVATE-TOKEN: a1b2c3", "PRIVATE-TOKEN: <retiré>"}}},
      {"blocs de clé privée, quel que soit leur genre",
       {{"avant\n-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBGXyz\n=abcd\n-----END PGP PRIVATE KEY BLOCK-----\naprès",
         "avant\n<clé privée retirée>\naprès"},
        {"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: cle\nPublic-Lines: 2\nAAAAC3Nz\naC1lZDI1\n"
         "Private-Lines: 1\nAAAAIGdk\nPrivate-MAC: 5a6b7c\nfin",
         "<clé privée retirée>\nfin"},
        {"PuTTY-User-Key-File-2: ssh-rsa\nPrivate-Lines: 1\nAAAA", "<clé privée retirée>"},
        {"---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nP2/56wAAAi\n---- END SSH2 ENCRYPTED PRIVATE KEY ----",
         "<clé privée retirée>"},
        {"-----BEGIN OpenVPN Static key V1-----\ne5f3a1\n-----END OpenVPN Static key V1-----", "<clé privée retirée>"},
        {"-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n-----END EC PRIVATE KEY-----", "<clé privée retirée>"}}},
      {"options de mot de passe et de jeton en ligne de commande",
       {{"mysql -h db -u root -pS3cret! base", "mysql -h db -u root -p<retiré> base"},
        {"mysqldump --user=root -p'a b' db", "mysqldump --user=root -p<retiré> db"},
        {"curl -s -u alice:hunter2 https://x", "curl -s -u alice:<retiré> https://x"},
        {"curl --user=bob:pw2 https://x", "curl --user=bob:<retiré> https://x"},
        {"outil --password hunter2 --verbose", "outil --password <retiré> --verbose"},
        {"gh auth login --token abc123 -h x", "gh auth login --token <retiré> -h x"},
        {"outil --token=\"a b\" fin", "outil --token=<retiré> fin"},
        {"redis-cli -h r -a hunter2 ping", "redis-cli -h r -a <retiré> ping"}}},
      {"adresses de webhook au chemin secret",
       {{"https://hooks.slack.com/services/T0000/B0000/XXXXXXXXXXXX", "https://hooks.slack.com/<jeton retiré>"},
        {"envoi à https://discord.com/api/webhooks/123456789/abcDEF_-x fin",
         "envoi à https://discord.com/api/webhooks/<jeton retiré> fin"},
        {"(https://discordapp.com/api/webhooks/1/x)", "(https://discordapp.com/api/webhooks/<jeton retiré>)"},
        {"https://acme.webhook.office.com/webhookb2/a1@b2/IncomingWebhook/c3/d4",
         "https://acme.webhook.office.com/<jeton retiré>"},
        {"https://chat.exemple.org/hooks/k3n8x1z", "https://chat.exemple.org/hooks/<jeton retiré>"}}},
      {"jetons de robot",
       {{"https://api.telegram.org/bot123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/sendMessage",
         "https://api.telegram.org/bot<jeton retiré>/sendMessage"},
        {"TELEGRAM=7012345678:AAFx-kQ2pL9zR4xW7nB3mC8vD1tY6uH5jK0", "TELEGRAM=<jeton retiré>"},
        {"MTk4NjIyNDgzNDcxOTI1MjQ4.Cl2FMQ.ZnCjm1XVW7vRze4b7Cq4se7kKWs fin", "<jeton retiré> fin"},
        {"Bot NzkyNzE1NDU0MTk2MDg4ODQy.X-hvzA.Ovy4MCQywSkoMRRclStW4xAYK7I", "Bot <jeton retiré>"}}},
      {"préfixes de fournisseurs",
       {{"whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw", "<clé retirée>"},
        {"cle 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.", "cle <clé retirée>."},
        {"npm_abcdefghijklmnopqrstuvwxyz0123456789", "<clé retirée>"},
        {"pypi-AgEIcHlwaS5vcmcCJDU0NjY", "<clé retirée>"},
        {"AGE-SECRET-KEY-1QQPQZRFR7ZZ2WCVXYZ", "<clé retirée>"},
        {"hvs.CAESIJlWh3Vq0qR7v", "<clé retirée>"},
        {"ya29.a0AfH6SMBx-abcdefghij", "<clé retirée>"},
        {"GOCSPX-abcdefghijklmnopqr", "<clé retirée>"},
        {"xapp-1-A0123-456-abcdef", "<clé retirée>"}}},
      {"chaînes de connexion Azure et signatures d’accès",
       {{"DefaultEndpointsProtocol=https;AccountName=demo;AccountKey=Eby8vdM02xNO+tq/"
         "K1SZ==;EndpointSuffix=core.windows.net",
         "DefaultEndpointsProtocol=https;AccountName=demo;AccountKey=<retiré>;EndpointSuffix=core.windows.net"},
        {"Endpoint=sb://x.servicebus.windows.net/;SharedAccessKeyName=Root;SharedAccessKey=abc=",
         "Endpoint=sb://x.servicebus.windows.net/;SharedAccessKeyName=<retiré>;SharedAccessKey=<retiré>"},
        {"https://a.blob.core.windows.net/c/f.txt?sv=2022-11-02&sp=r&sig=AbCd%2BEf%3D fin",
         "https://a.blob.core.windows.net/c/f.txt?sv=2022-11-02&sp=r&sig=<retiré> fin"},
        {"SharedAccessSignature=sv=2022&SIG=xyz&se=1", "SharedAccessSignature=sv=2022&SIG=<retiré>&se=1"}}},
      {"identifiants des registres d’images",
       {{R"({"auths":{"https://index.docker.io/v1/":{"auth":"dXNlcjpwYXNzd29yZA=="}}})",
         R"({"auths":{"https://index.docker.io/v1/":{"auth":"<retiré>"}}})"},
        {R"("auth": "YWxpY2U6czNjcmV0", "email": "")", R"("auth": "<retiré>", "email": "")"}}},
      {"valeurs entre guillemets, prises entières",
       {{"export X_SECRET=\"a b c\" suite", "export X_SECRET=<retiré> suite"},
        {"DB_PASSWORD='mot de passe' ok", "DB_PASSWORD=<retiré> ok"},
        {"api_key: \"x y z\"\nsuite: 1", "api_key: <retiré>\nsuite: 1"},
        {"TOKEN=\"a \\\"b\\\" c\" fin", "TOKEN=<retiré> fin"},
        {"{'password': 'a b', 'n': 1}", "{'password': '<retiré>', 'n': 1}"}}},
      {"noms de secrets (.env, YAML, JSON, chaînes de connexion)",
       {{"SMTP_PASS=hunter2", "SMTP_PASS=<retiré>"},
        {"PrivateKey = kXb9+Qz= fin", "PrivateKey = <retiré> fin"},
        {R"({"privateKey": "abc", "clientCredentials": "def"})",
         R"({"privateKey": "<retiré>", "clientCredentials": "<retiré>"})"},
        {"Server=db;User Id=sa;Pwd=hunter2;", "Server=db;User Id=sa;Pwd=<retiré>;"},
        {"  accessKey: AKIA-pas-une-cle", "  accessKey: <retiré>"}}},
  };
  for (const Famille& f : familles)
    for (const auto& [texte, attendu] : f.cas)
      EXPECT_EQ(nettoyer(texte, "/home/alice"), attendu) << f.nom << " : " << texte;
}

TEST(Nettoyer, NumerosDeTelephone) {
  const std::string T = "<téléphone retiré>";
  struct Cas {
    std::string texte, attendu;
  };
  const Cas cas[] = {
      {"appelez le 06 12 34 56 78.", "appelez le " + T + "."},
      {"+33 6 12 34 56 78", T},
      {"+33 (0)6 12 34 56 78 ou 0033 1 42 68 53 00", T + " ou " + T},
      {"tél. 06.12.34.56.78, fixe 01-42-68-53-00", "tél. " + T + ", fixe " + T},
      {"(0612345678) +33612345678", "(" + T + ") " + T},
      {"06\u00a012\u00a034\u00a056\u00a078 et 06\u202f12\u202f34\u202f56\u202f78", T + " et " + T},
      {"numéro : 0612345678\n", "numéro : " + T + "\n"},
      // Ordinary numbers of the same digits: a longer run, mixed separators, one pair too many or too few, a
      // leading "00", inside a word, after a version's dot or a time's colon.
      {"id 06123456789 et 106123456789", "id 06123456789 et 106123456789"},
      {"06 12.34 56 78", "06 12.34 56 78"},
      {"00 06 12 34 56 78 9a", "00 06 12 34 56 78 9a"},
      {"06 12 34 56 78 90", "06 12 34 56 78 90"},
      {"06 12 34 56", "06 12 34 56"},
      {"0012345678 x0612345678 v1.0612345678 12:06 12 34 56 78",
       "0012345678 x0612345678 v1.0612345678 12:06 12 34 56 78"},
      {"version 01.02.03.04.050, le 06.12.2026 à 06:12:34", "version 01.02.03.04.050, le 06.12.2026 à 06:12:34"},
  };
  for (const auto& c : cas) EXPECT_EQ(nettoyer(c.texte, "/home/alice"), c.attendu) << c.texte;
  // How to reach the user keeps its number, and its address.
  EXPECT_EQ(nettoyer_contact("jean@exemple.fr, 06 12 34 56 78", {}), "jean@exemple.fr, 06 12 34 56 78");
}

TEST(Nettoyer, TexteOrdinaireIntact) {
  // Lines that look like the shapes above without holding a secret.
  const std::string lignes[] = {
      "2026-12-15T00:12:33Z INFO passerelle: requête POST /v1/runs depuis 127.0.0.1 en 12 ms",
      "docker run -p 8080:80 -u 1000:1000 image && ssh -p 2222 hote",
      "mysql -u root -p base ; curl -u alice https://exemple.fr",
      "outil --no-password -v --verbose",
      "Authorization requise (401) ; Authorization header missing",
      "Les cookies sont désactivés ; le bot 1234:AB répond.",
      "kill -s SIGTERM ; signal=15 ; sig=15",
      "https://exemple.fr/page?lang=fr&sort=asc#haut",
      "https://docs.exemple.org/fr/webhooks/about-webhooks et https://exemple.fr/hooks/",
      "version 1.2.3-beta.4, fichiers a.b.c et config.yaml, 12,50 €",
      "MONKEY=3 hotkey: ctrl+k",
      "Le mot de passe est demandé au démarrage.",
      "BEGIN PUBLIC KEY ; -----BEGIN CERTIFICATE-----",
      "2 048 octets en 0,012 s ; 1 234 567 890 octets ; horodatage 1734220353 ; port 0:8080 ; 0x0612345678",
  };
  for (const std::string& l : lignes) EXPECT_EQ(nettoyer(l, "/home/alice"), l);
}

TEST(Nettoyer, CorpusDeTexteOrdinaire) {
  // Gateway and installation logs and French messages written for this test, without secrets: the cleaning
  // writes the home folder "~" and keeps every hash labelled as one (commits, digests, ETags). What it still takes
  // is named here, each for its reason; nothing else goes.
  const std::string home = "/home/camille";
  const std::string corpus = lire(std::filesystem::path(QEL_DOSSIER_TESTS) / "textes/journal_ordinaire.txt");
  ASSERT_GE(std::count(corpus.begin(), corpus.end(), '\n'), 1000);
  const std::pair<std::string, std::string> pris[] = {
      // A content hash in a download address's path, unlabelled: a long hexadecimal value in a path is taken as a
      // token in an address would be (a reset or share link).
      {"/9377bcb415797e44274b51d46e3249eba641711cf3348050f76ee7b15ffc/", "/<valeur retirée>/"},
  };

  auto remplacer_tout = [](std::string t, const std::string& quoi, const std::string& par) {
    for (size_t p = t.find(quoi); p != std::string::npos; p = t.find(quoi, p + par.size()))
      t.replace(p, quoi.size(), par);
    return t;
  };
  std::string attendu = remplacer_tout(corpus, home, "~");
  size_t attendu_retire = 0;
  for (const auto& [quoi, par] : pris) {
    ASSERT_NE(attendu.find(quoi), std::string::npos) << quoi;
    attendu_retire += quoi.size() - 2;
    attendu = remplacer_tout(attendu, quoi, par);
  }

  const std::string propre = nettoyer(corpus, home);
  auto lignes = [](const std::string& t) {
    std::vector<std::string> l;
    for (size_t d = 0; d <= t.size();) {
      const size_t f = std::min(t.find('\n', d), t.size());
      l.push_back(t.substr(d, f - d));
      d = f + 1;
    }
    return l;
  };
  const auto obtenues = lignes(propre), voulues = lignes(attendu), origines = lignes(corpus);
  ASSERT_EQ(obtenues.size(), voulues.size());
  size_t differences = 0, retire_en_trop = 0;
  for (size_t i = 0; i < voulues.size(); ++i) {
    if (obtenues[i] == voulues[i]) continue;
    // What the cleaning took beyond the expected: the line's middle between what both keep at its ends.
    const std::string &a = voulues[i], &b = obtenues[i];
    size_t debut = 0, fin = 0;
    while (debut < std::min(a.size(), b.size()) && a[debut] == b[debut]) ++debut;
    while (fin < std::min(a.size(), b.size()) - debut && a[a.size() - 1 - fin] == b[b.size() - 1 - fin]) ++fin;
    retire_en_trop += a.size() - debut - fin;
    if (++differences <= 20) ADD_FAILURE() << "ligne " << i + 1 << " : " << origines[i] << "\n  devenue : " << b;
  }
  EXPECT_EQ(differences, 0u);
  const double part = 100.0 * static_cast<double>(attendu_retire + retire_en_trop) / static_cast<double>(corpus.size());
  std::printf(
      "corpus ordinaire : %zu lignes, %zu octets ; retirés %zu octets (%.3f %%), dont %zu nommés ici et %zu hors de ce "
      "qui est attendu\n",
      static_cast<size_t>(std::count(corpus.begin(), corpus.end(), '\n')), corpus.size(),
      attendu_retire + retire_en_trop, part, attendu_retire, retire_en_trop);
}

TEST(Nettoyer, JetonsSansMotCleMesures) {
  // Random draws of base62, base64 and base64url of 32 to 200 characters, after ordinary words: the thresholds
  // take at least 99 % of them (99.6 % where they were measured), whatever the rule that does.
  const std::string alphabets[] = {
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_",
  };
  std::mt19937 alea(70);
  size_t tirages = 0, pris = 0;
  for (const std::string& alphabet : alphabets)
    for (size_t longueur : {32, 40, 64, 100, 200})
      for (int n = 0; n < 300; ++n) {
        std::string jeton;
        for (size_t i = 0; i < longueur; ++i) jeton += alphabet[alea() % alphabet.size()];
        const std::string propre = nettoyer("réponse 401 pour " + jeton + " ; nouvel essai", "/home/alice");
        ++tirages;
        pris += propre.find(jeton.substr(8, 16)) == std::string::npos;
        EXPECT_TRUE(propre.starts_with("réponse 401 pour ") && propre.ends_with(" ; nouvel essai")) << propre;
      }
  const double taux = static_cast<double>(pris) / static_cast<double>(tirages);
  std::printf("jetons aléatoires sans mot-clé : %zu retirés sur %zu (%.2f %%)\n", pris, tirages, 100 * taux);
  EXPECT_GE(taux, 0.99);
}

TEST(Nettoyer, ValeursOrdinairesGardeesJetonsRetires) {
  // What an ordinary log holds in long runs of letters and digits stays; the same random run elsewhere goes.
  const std::string J = "Xa9Kq2Lm7Pz4Vb8Nc1Rt6Yw3Ej5Hs0Gd";
  const std::string T = "<jeton retiré>";
  struct Cas {
    std::string texte, attendu;
  };
  const Cas cas[] = {
      {"clé refusée : " + J, "clé refusée : " + T},
      {"{\"valeur\": \"" + J + "\"}", "{\"valeur\": \"" + T + "\"}"},
      {"https://exemple.fr/partage?jeton=" + J + "&vue=1", "https://exemple.fr/partage?jeton=" + T + "&vue=1"},
      // Labelled hashes and identifiers, a path in an address, a file name, our ids, a number, an image.
      {"empreinte SHA256:f0/Q8fO6Vqi6zaNRc7u05RuQiNePI4Eqn5/55qnUttc", ""},
      {"\"integrity\": "
       "\"sha512-/mGhyfkBSe5BMqP297FHlo96dKa43QXuzOYiueDWqg+WpEv76kCSbbhy1KKLRqJCYooiHrU026oou4lKms648Q==\"",
       ""},
      {"github.com/google/uuid v1.6.0 h1:NIvaJDMOsjHA8n1jAhLSgzrAzy1Hgr+hNrb57e+94F0=", ""},
      {"etag: \"" + J + "\" ; commit " + J + " ; request_id=" + J + " ; runId: " + J, ""},
      {"run_id=run_" + J + " session sess_" + J, ""},
      {"GET https://exemple.fr/d/" + J + "/vue et /v1/runs/run_" + J + "/events", ""},
      {"export vers ~/Documents/Projets2026/" + J + ".pdf", ""},
      {"~/Documents/Projets/Rapport2026/Annexes/TableauDeBord_T1/Synthese_Trimestrielle_V2", ""},
      {"constante 0xFFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD1 ; 123E4567-E89B-12D3-A456-426614174000", ""},
      {"PyImport_ExecCodeModuleWithFilenames crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE", ""},
      {"hôte connu : ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGv0SynthPublicKey9Xq2Lm7Pz4Vb8Nc1Rt6Yw3 camille@portable",
       ""},
      {"data:image/"
       "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
       ""},
  };
  for (const auto& c : cas)
    EXPECT_EQ(nettoyer(c.texte, "/home/alice"), c.attendu.empty() ? c.texte : c.attendu) << c.texte;
}

// A synthetic PEM block of that kind, its body made of made-up base64.
std::string bloc_pem(const std::string& genre, size_t lignes = 3) {
  std::string b = "-----BEGIN " + genre + "-----\n";
  for (size_t i = 0; i < lignes; ++i)
    b += "MIIEsynthetiqueNonSecret" + std::to_string(i) + "AbCdEfGhIjKlMnOpQrStUvWxYz0123\n";
  return b + "-----END " + genre + "-----\n";
}

std::string en_base64(const std::string& s) { return base64(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Lines of `largeur` characters, as `base64` writes them.
std::string coupe(const std::string& s, size_t largeur) {
  std::string r;
  for (size_t i = 0; i < s.size(); i += largeur) r += s.substr(i, largeur) + (i + largeur < s.size() ? "\n" : "");
  return r;
}

TEST(Nettoyer, ClesEncodeesEtEchappees) {
  const std::string K = "<clé privée retirée>";
  const std::string cle = bloc_pem("RSA PRIVATE KEY"), certificat = bloc_pem("CERTIFICATE");
  struct Cas {
    std::string texte, attendu;
  };
  const Cas cas[] = {
      // In base64 on one line or wrapped at 76 columns (the last line shorter), alone or after a certificate.
      {"client-key-data: " + en_base64(cle) + "\nsuite", "client-key-data: " + K + "\nsuite"},
      {"$ base64 id_rsa\n" + coupe(en_base64(cle), 76) + "\nTerminé", "$ base64 id_rsa\n" + K + "\nTerminé"},
      {"x=" + en_base64(certificat + cle), "x=" + K},
      // An OpenSSH key's body without its armour.
      {en_base64(std::string("openssh-key-v1\0\0\0\0\4none\0\0\0\4none", 31) + "synthetique") + " fin", K + " fin"},
      // A PEM block with escaped line breaks in a JSON string: to its end, or to the string's end when cut.
      {R"({"k": "-----BEGIN PRIVATE KEY-----\nMIIEvQ\nAbCd==\n-----END PRIVATE KEY-----\n", "n": 1})",
       R"({"k": ")" + K + R"(\n", "n": 1})"},
      {R"({"k": "-----BEGIN PRIVATE KEY-----\nMIIEvQ\nAbCd", "n": 1})", R"({"k": ")" + K + R"(", "n": 1})"},
      {R"(log: '-----BEGIN EC PRIVATE KEY-----\\nMHcC\\nAbCd' suite)", "log: '" + K + "' suite"},
  };
  for (const auto& c : cas) EXPECT_EQ(nettoyer(c.texte, "/home/alice"), c.attendu) << c.texte;
  // A certificate alone is public: no private key is said to be in it.
  EXPECT_EQ(nettoyer("ca: " + en_base64(certificat), "/home/alice").find(K), std::string::npos);
  // Credentials in base64 (a registry's config, a secret's data); an ordinary document is not taken for them.
  const std::string auths = en_base64(R"({"auths":{"registre.exemple.fr":{"auth":"YWxpY2U6c3ludGhldGlxdWU="}}})");
  EXPECT_EQ(nettoyer(".dockerconfigjson: " + auths, "/home/alice"), ".dockerconfigjson: <identifiants retirés>");
}

TEST(Nettoyer, DossierPersonnel) {
  // Shorter than 4 bytes: no "~" at all, but other rules still run.
  EXPECT_EQ(nettoyer("/home/alice/x . /", "."), "/home/<utilisateur>/x . /");
  EXPECT_EQ(nettoyer("/x/y", "/"), "/x/y");
  // Windows spellings of a home path and invalid UTF-8 in the home.
  EXPECT_EQ(nettoyer("C:\\Users\\ana\\a C:/Users/ana/b", "C:\\Users\\ana"), "~\\a ~/b");
  EXPECT_EQ(nettoyer("/home/\xef\xbf\xbdx/a", "/home/\xffx"), "~/a");
}

TEST(Nettoyer, JetonPathologiqueJamaisBrut) {
  // Tokens built to make a backtracking engine work quadratically: the answer comes quickly, and a secret in
  // them never comes back as it was.
  std::string cles;
  for (int i = 0; i < 20000; ++i) cles += "APIKEY";
  std::string points;
  for (int i = 0; i < 60000; ++i) points += "a.";
  const std::string cas[] = {cles + " =secret", points + "@x.y" + " " + HEX32, cles + ":" + HEX32,
                             "token=" + points + "@-", "secret@" + points + "@-"};
  for (const auto& t : cas) {
    auto debut = std::chrono::steady_clock::now();
    std::string propre = nettoyer("avant\n" + t + "\napres", "/home/alice");
    EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(20));
    EXPECT_EQ(propre.find(HEX32), std::string::npos);
    EXPECT_EQ(propre.find("secret"), std::string::npos);
    EXPECT_TRUE(propre.starts_with("avant\n")) << propre.substr(0, 50);
    EXPECT_TRUE(propre.ends_with("\napres"));
  }
}

// The cleaning as the rules say it: each rule one whole-text replacement by the engine alone, with no literal
// search in front of it and a new text per step. The reference for the faster passes.
std::optional<std::string> nettoyer_reference(std::string_view brut, const std::string& home) {
  std::string t = texte_avec_remplacement(brut);
  auto remplacer_tout = [&t](const std::string& g) {
    std::string s;
    size_t d = 0;
    for (size_t p; (p = t.find(g, d)) != std::string::npos; d = p + g.size()) s += t.substr(d, p - d) + "~";
    t = s + t.substr(d);
  };
  if (home.size() >= 4) {
    std::string barres = home, contre = home;
    std::replace(barres.begin(), barres.end(), '\\', '/');
    std::replace(contre.begin(), contre.end(), '/', '\\');
    for (const std::string& g : {home, barres, contre}) remplacer_tout(g);
  }
  size_t numero = 0;
  for (const RegleNettoyage& r : motifs_nettoyage()) {
    if (numero++ == REGLE_JETONS_GEANTS) {
      std::string g;
      for (size_t d = 0;;) {
        size_t f = std::min(t.find_first_of(" \t\n\r\f\v", d), t.size());
        std::string_view mot = std::string_view(t).substr(d, f - d);
        g += mot.size() > 8192 && mot.find('@') != mot.npos ? TEXTE_NON_NETTOYE : mot;
        if (f == t.size()) break;
        g += t[f];
        d = f + 1;
      }
      t = g;
    }
    auto propre = r.motif.remplacer(t, r.remplacement);
    if (!propre) return std::nullopt;
    t = *propre;
  }
  return t;
}

// Pieces that sit at the edges of the rules, glued at random: names, keys, tokens, hexadecimal runs,
// addresses and paths, next to letters, marks, "²", no-break spaces and characters that fold to ASCII.
std::string texte_au_hasard(std::mt19937& alea) {
  // clang-format off
  static const char* const courts[] = {
      "API_KEY=", "api-key", "MON_TOKEN", "Secret", "password", "PASSWD:", "Mot de passe", "mot_de_passe",
      "\u017fecret", "API_\u212aEY", "TOKENTOKEN", "TOKEN=v", "€TOKEN=v", "²API_KEY: v", "\u017f_TOKEN=v",
      "\u212a", "é", "e\u0301", "²", "€", "日本", "😀", "sk-", "pk-abcdefghijklmnop", "rk-ABCDEFGHIJKL_-", "k-",
      "ask", "AIzaSyA1234567890abcdefghijk", "AKIAABCDEFGHIJKLMNOP", "ghp_abcdefghij12", "xoxb-1234567890ab",
      "github_pat_", "Bearer ", "bEaReR\u00a0", "abcdefghijklmnop==", "deadbeef", "g", "jean.dupont+tag", "@",
      "@mail.exemple.fr", "x@y", "é@ü.fr", "..", "-", "+", "/home/", "/Users/", "bob", "alice", "/home/alice",
      "C:\\Users\\", "c:\\users\\", "\u212a:\\Users\\", "\u017f:\\u\u017fers\\", ":\\", "\"", "'", "42", "_",
      "~", "/a~b/",
      // The shapes of headers, options, addresses and tokens whose rules search literally first, whole and in
      // pieces.
      "Authorization: Token abc", "proxy-AUTHORIZATION=", "Set-Cookie: a=b", "cookie", "=\"x\"", "://", "https://",
      "https://hooks.slack.com/services/T0/B0/x", "https://discord.com/api/webhooks/1/x", "/webhooks/",
      "bot123456:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw", "7012345678:AAFx-kQ2pL9zR4xW7nB3mC8vD1tY6uH5jK0", ":AA",
      "whsec_MfKQ9r8GKYqrTwjUPD8ILPZ", "SG.ngeVfQFYQlKU0ufo8x5d1A.TwL2iGABf9DHoTf-09kq", "npm_", "ya29.",
      "AGE-SECRET-KEY-1QQPQZRFR7ZZ2WCVXYZ", "MTk4NjIyNDgzNDcxOTI1MjQ4.Cl2FMQ.ZnCjm1XVW7vRze4b7Cq4se7kKWs",
      "MTk4NjIyNDgzNDcxOTI1MjQ4", ".Cl2FMQ.", "mysql -pX", "mariadb -u r", "curl -u a:b", "curl --user 'a:b c'",
      "redis-cli -a x", "--password x", "--token", "--", "a.b/c?sv=1&sig=xyz", ";SIG=", "&\u017fig=x", "http\u017f://hooks.x/1", "\u017fet-cookie:", "coo\u212aie=", "?", "AccountKey=",
      "apiKey", "_PASS", "redis://:pw@h", "-----BEGIN PGP PRIVATE KEY BLOCK-----", "---- BEGIN ",
      "-----END EC PRIVATE KEY-----", "PuTTY-User-Key-File-2:", "Private-MAC: 0a",
      // Phone numbers, whole and in pieces.
      "06 12 34 56 78", "0612345678", "+33 (0)6.12.34.56.78", "0033\u202f6\u202f12", " 34 56 78", "06", "12", "+33",
      // Runs of base64 (keys, credentials, random tokens), credential files' lines, glued prefixes, the mends.
      "LS0tLS1CRUdJTiBSU0EgUFJJVkFURSBLRVktLS0tLQpNSUlF", "b3BlbnNzaC1rZXktdjEAAAAABG5vbmU", "eyJhdXRocyI6eyJ4Ijp7",
      "Xa9Kq2Lm7Pz4Vb8Nc1Rt6Yw3Ej5Hs0Gd", "Qm9keQ==", "sha512-", "run_", "etag: ", "://h/", "?t=", ".pdf",
      "machine h.fr login u password p", "default login a", "machine", "password ", "*:*:*:u:p", "h.fr:5432:db:u:",
      "\\:", "EAAAihA_2O76UMFxFkM_R5Kjp1vRt", "ATATT3xFfGF0v5ZJr3J1TWDtkwtDDb", "LTAI", "GR1348941",
      "ODEzODQ3ODg3NjU3MTIzODQ.7VIrxa.R7kQfWv52uvEgoqiXnLAC1lIAYJ", "?api_key=x&lang=fr", "prompt_tokens=12",
      "tiktoken==0.8", "\"PRIVATE-TOKEN: x\"", "-----BEGIN PRIVATE KEY-----\\nMIIE", "client-key-data:", "_auth=",
  };
  // clang-format on
  static const std::vector<std::string> morceaux = [] {
    std::vector<std::string> m(std::begin(courts), std::end(courts));
    m.insert(m.end(), {HEX32, HEX32.substr(1), std::string(5000, 'x')});
    return m;
  }();
  static const std::string liens[] = {"", "", "", " ", "\n", "\u00a0", "\t", "=", ":", ".", "/", "\\"};
  std::string t;
  for (unsigned i = 0, n = 1 + alea() % 12; i < n; ++i) {
    t += morceaux[alea() % morceaux.size()];
    t += liens[alea() % std::size(liens)];
  }
  return t;
}

TEST(Nettoyer, MemeResultatQueLeMoteurSeul) {
  // Each rule searches literally before trying the engine, and the text goes back and forth between two
  // buffers: the result must be the engine's own, byte for byte, success or failure alike.
  std::mt19937 alea(20);
  std::vector<std::string> textes;
  for (int i = 0; i < 4000; ++i) textes.push_back(texte_au_hasard(alea));
  std::string cles, points, tirets, hex;
  for (int i = 0; i < 20000; ++i) cles += "APIKEY";
  for (int i = 0; i < 4000; ++i) points += "a.";
  for (int i = 0; i < 60000; ++i) tirets += "x-";
  for (int i = 0; i < 4000; ++i) hex += HEX32;
  for (const std::string& t : {cles + " ", cles + ":v", points + "@-", points + "@x.fr", tirets + "=v", "v=" + hex,
                               "g" + hex + " " + hex + "é", "sk-" + tirets, "token=\n\n" + tirets})
    textes.push_back(t);

  std::string sortie;
  for (const std::string& t : textes) {
    int numero = 0;
    for (const RegleNettoyage& r : motifs_nettoyage()) {
      ++numero;
      auto attendu = r.motif.remplacer(t, r.remplacement);
      sortie = "avant";
      auto change = r.motif.remplacer_dans(t, r.remplacement, sortie);
      ASSERT_EQ(change.ok(), attendu.ok()) << "règle " << numero << " : " << t.substr(0, 80);
      if (!attendu) continue;
      EXPECT_EQ(*change ? sortie : t, *attendu) << "règle " << numero << " : " << t.substr(0, 80);
      if (!*change) {
        EXPECT_EQ(sortie, "avant");
      }
    }
  }

  // The whole cleaning, with homes that put the "~" spellings to work (a "~" put in can complete the next
  // occurrence of a home that holds one).
  for (const std::string home : {"/home/alice", "C:\\Users\\ana", "/a~b/", "~~~~", "."}) {
    for (size_t i = 0; i < textes.size(); i += 3) {
      std::string t = textes[i] + " " + home + textes[(i + 1) % textes.size()] + home;
      if (auto attendu = nettoyer_reference(t, home)) {
        EXPECT_EQ(nettoyer(t, home), *attendu) << home << " : " << t;
      }
    }
    for (const std::string t : {"~~~~~~~", "/a/a~b/b/"}) EXPECT_EQ(nettoyer(t, home), nettoyer_reference(t, home));
  }
}

// The journal as the rules describe it, from the whole file: the reference for the windowed read.
std::string journal_reference(const std::string& brut) {
  std::string t = texte_avec_remplacement(brut);
  std::vector<std::string> l;
  size_t d = 0;
  while (d < t.size()) {
    size_t f = t.find('\n', d);
    std::string ligne = t.substr(d, f == std::string::npos ? std::string::npos : f - d);
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    l.push_back(ligne);
    d = f == std::string::npos ? t.size() : f + 1;
  }
  std::string j;
  for (size_t i = l.size() > 300 ? l.size() - 300 : 0; i < l.size(); ++i) j += l[i] + (i + 1 < l.size() ? "\n" : "");
  j.erase(0, std::min(j.find_first_not_of("\r\n"), j.size()));
  if (j.size() > 120000) {
    size_t p = j.size() - 120000;
    while (p < j.size() && (static_cast<unsigned char>(j[p]) & 0xC0) == 0x80) ++p;
    j = j.substr(p);
  }
  return j;
}

TEST(ConstruireRapport, FinDuJournal) {
  DossierTemporaire d;
  auto lignes = [](int n, const std::string& fin, const std::string& motif) {
    std::string t;
    for (int i = 1; i <= n; ++i) t += motif + std::to_string(i) + fin;
    return t;
  };
  std::string longue(1000, 'z');
  std::string retours(400000, '\r');
  struct Cas {
    const char* nom;
    std::string contenu;
  };
  const Cas cas[] = {
      {"1000 lignes", lignes(1000, "\n", "ligne ")},
      {"CRLF", lignes(1000, "\r\n", "ligne ")},
      {"sans fin de ligne", lignes(10, "\n", "l") + "dernière"},
      {"vides en tête", "\n\n\r\nA\n\nB\n"},
      {"lignes longues", lignes(1000, "\n", longue)},
      {"une ligne de 200000 octets, caractère coupé", "x" +
                                                          [] {
                                                            std::string s;
                                                            for (int i = 0; i < 100000; ++i) s += "é";
                                                            return s;
                                                          }()},
      {"retours en tête de fenêtre", lignes(400, "\n", "a") + retours + lignes(100, "\n", "b")},
      {"UTF-8 invalide", "a\xff\xfe b\n\xc3"},
      {"vide", ""},
  };
  for (const auto& c : cas) {
    ecrire(d.chemin / "log", c.contenu);
    EXPECT_EQ(fin_journal(d.chemin / "log", "/home/alice"), journal_reference(c.contenu)) << c.nom;
  }
  EXPECT_EQ(fin_journal(d.chemin / "log", "/home/alice"), "");
  ecrire(d.chemin / "log", lignes(1000, "\r\n", "ligne "));
  std::string j = fin_journal(d.chemin / "log", "/home/alice");
  EXPECT_TRUE(j.starts_with("ligne 701\nligne 702\n"));
  EXPECT_TRUE(j.ends_with("\nligne 1000"));
  EXPECT_EQ(fin_journal(d.chemin / "absent", "/home/alice"), "");
}

TEST(ConstruireRapport, Champs) {
  DossierTemporaire d;
  Chemins c{"/home/alice", d.chemin / "qel", d.chemin / "prefixe", d.chemin / "lanceur", d.chemin / "app"};
  ecrire(c.dossier_app / "installation.log", "install /home/alice/x\n");
  ecrire(c.dossier_app / "passerelle.log", "passerelle\n");
  ecrire(d.chemin / "os-release", "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  Rapport r =
      construire_rapport(c, "arrêtée", EtapeRapport::espace_disque, "voir alice@example.org", d.chemin / "os-release");
  EXPECT_EQ(r.source, "qel-desktop");
  EXPECT_FALSE(r.consentement);
  EXPECT_EQ(r.version, "0.1.5");
  EXPECT_EQ(r.systeme, (Systeme{"linux", "Debian GNU/Linux 12 (bookworm)", "x86_64",
                                "Qel Doveroz 0.1.5 · Qel non installé · passerelle arrêtée"}));
  EXPECT_EQ(r.message, "voir <e-mail retiré>");
  EXPECT_EQ(r.journal, "install ~/x");
  EXPECT_FALSE(r.contact || r.automatique || r.occurrences);
  EXPECT_EQ(r.etape, "espace-disque");
  EXPECT_EQ(construire_rapport(c, "prête", EtapeRapport::mise_a_jour, "", d.chemin / "os-release").journal,
            "install ~/x");
  for (auto etape : {EtapeRapport::passerelle, EtapeRapport::autre, EtapeRapport::interface})
    EXPECT_EQ(construire_rapport(c, "prête", etape, "", d.chemin / "os-release").journal, "passerelle");

  Rapport long_ =
      construire_rapport(c, std::string(100, 'L'), EtapeRapport::autre, std::string(5000, 'm'), d.chemin / "absent");
  EXPECT_EQ(long_.systeme.version, "Linux");
  const std::string complet = "Qel Doveroz 0.1.5 · Qel non installé · passerelle " + std::string(100, 'L');
  EXPECT_EQ(long_.systeme.detail, premiers_caracteres(complet, 80));
  EXPECT_LT(long_.systeme.detail.size(), complet.size());
  EXPECT_EQ(long_.message.size(), 4000u);
}

TEST(ConstruireRapport, NomDuSysteme) {
  struct Cas {
    std::string texte, attendu;
  };
  const Cas cas[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Arch Linux'\r\n", "'Arch Linux'"},
      {"PRETTY_NAME=\n", ""},
      {"PRETTY_NAME=\"\"x \"\"", "x "},
      {"NAME=Fedora\n", "Linux"},
      {"PRETTY_NAME=\"Syst\xe8me\"", "Linux"},
      {" PRETTY_NAME=\"faux\"\nPRETTY_NAME=vrai\nPRETTY_NAME=second", "vrai"},
  };
  for (const auto& c : cas) EXPECT_EQ(nom_systeme(c.texte), c.attendu) << c.texte;
}

TEST(RapportJson, EcritureCompacteEtLecture) {
  Rapport r{
      "qel-desktop", false, "0.1.5", {"linux", "Debian", "x86_64", "d"}, "autre", "a\"b\\c\n\x01/é", "", {}, {}, {}};
  EXPECT_EQ(*ecrire_rapport_json(r),
            R"({"source":"qel-desktop","consentement":false,"version":"0.1.5","systeme":{"os":"linux","version":)"
            R"("Debian","arch":"x86_64","detail":"d"},"etape":"autre","message":"a\"b\\c\n\u0001/é","journal":""})");
  r.automatique = false;
  r.contact = "c";
  r.occurrences = 3;
  EXPECT_TRUE(ecrire_rapport_json(r)->ends_with(R"("journal":"","contact":"c","automatique":false,"occurrences":3})"));
  EXPECT_EQ(*lire_rapport_json(*ecrire_rapport_json(r)), r);
}

TEST(RapportJson, RegleDeLecture) {
  const std::string sys = R"("systeme":{"os":"l","version":"v","arch":"a","detail":"d"})";
  const std::string base =
      R"("source":"s","consentement":true,"version":"1",)" + sys + R"(,"etape":"e","message":"m","journal":"j")";
  struct Cas {
    std::string texte;
    bool valide;
  };
  const Cas cas[] = {
      {"{" + base + "}", true},
      {" \n{" + base + R"(,"contact":null,"automatique":null,"occurrences":null,"autre":[1,{"x":2}]})" + "\t\r\n",
       true},
      {R"(["s",true,"1",["l","v","a","d"],"e","m","j"])", true},
      {R"(["s",true,"1",["l","v","a","d"],"e","m","j","c",true,4294967295])", true},
      {R"(["s",true,"1",["l","v","a","d"],"e","m"])", false},
      {R"(["s",true,"1",["l","v","a","d"],"e","m","j","c",true,1,0])", false},
      {"{" + base + R"(,"source":"t"})", false},
      {"{" + base + R"(,"occurrences":-1})", false},
      {"{" + base + R"(,"occurrences":"3"})", false},
      {"{" + base + R"(,"occurrences":3.0})", false},
      {"{" + base + R"(,"occurrences":4294967296})", false},
      {"{" + base + "} x", false},
      {R"({"source":"s","consentement":true,"version":"1",)" + sys + R"(,"etape":"e","message":"m"})", false},
      {R"({"source":null,"consentement":true,"version":"1",)" + sys + R"(,"etape":"e","message":"m","journal":"j"})",
       false},
      {R"({"source":"s","consentement":"oui","version":"1",)" + sys + R"(,"etape":"e","message":"m","journal":"j"})",
       false},
      {R"({"source":"s","consentement":true,"version":"1","systeme":{"os":"l","os":"l","version":"v","arch":"a","detail":"d"},"etape":"e","message":"m","journal":"j"})",
       false},
      {R"({"source":"s","consentement":true,"version":"1","systeme":["l","v","a"],"etape":"e","message":"m","journal":"j"})",
       false},
      {"[]", false},
      {"", false},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_rapport_json(c.texte).ok(), c.valide) << c.texte;
  auto r = lire_rapport_json(cas[1].texte);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->contact || r->automatique || r->occurrences);
  EXPECT_EQ(lire_rapport_json(cas[3].texte)->occurrences, 4294967295u);
}

TEST(EnvoiRapport, AdresseEtInterrupteur) {
  struct Cas {
    const char* variable;
    std::string url;
    bool locale;
  };
  const std::string site = "https://" + std::string(HOTE_SITE) + "/api/rapports";
  const Cas cas[] = {
      {nullptr, site, false},
      {"http://127.0.0.1:8123/api/rapports//", "http://127.0.0.1:8123/api/rapports", true},
      {"http://localhost:9/r", "http://localhost:9/r", true},
      {"http://localhost.example.org/r", site, false},
      {"http://127.0.0.1.example.org/r", site, false},
      {"http://127.0.0.1@example.org/r", site, false},
      {"https://127.0.0.1/r", site, false},
      {"\xff", site, false},
  };
  for (const auto& c : cas) {
    auto a = adresse_rapports(c.variable);
    EXPECT_EQ(a.url, c.url) << (c.variable ? c.variable : "(aucune)");
    EXPECT_EQ(a.locale, c.locale);
  }
  for (const char* v : {"0", " Non ", "OFF", "false", "no"}) EXPECT_TRUE(envoi_coupe(v)) << v;
  for (const char* v : {"1", "yes", "", "nonn"}) EXPECT_FALSE(envoi_coupe(v)) << v;
  EXPECT_FALSE(envoi_coupe(nullptr));
}

}  // namespace
}  // namespace qel::rapport

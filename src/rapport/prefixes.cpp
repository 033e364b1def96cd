#include "rapport/prefixes.h"

#include <algorithm>
#include <vector>

namespace qel::rapport {

namespace {

// What follows a prefix: at least so many characters of a token's alphabet, fewer than any key of the service
// has (a shorter run is no key, and may be a word that happens to begin like one).
#define SUITE_10 "[A-Za-z0-9_-]{10,}"
#define SUITE_16 "[A-Za-z0-9_-]{16,}"
#define SUITE_20 "[A-Za-z0-9_-]{20,}"

// Where a line gives no other source, "gitleaks" names the rule of that identifier in the public rule set of the
// gitleaks secret scanner (config/gitleaks.toml), "Nosey Parker" a rule of that scanner's public rule set.
constexpr PrefixeService PREFIXES[] = {
    // Model providers.
    {"xai-", SUITE_10},      // xAI: API keys (its API documentation)
    {"gsk_", SUITE_10},      // Nosey Parker np.groq.1: Groq API keys
    {"hf_", SUITE_10},       // gitleaks huggingface-access-token
    {"api_org_", SUITE_20},  // gitleaks huggingface-organization-api-token
    {"r8_", SUITE_16},       // Replicate: API tokens (its documentation)
    {"pplx-", SUITE_16},     // gitleaks perplexity-api-key
    // Code forges, package registries and their automation.
    {"glpat-", SUITE_10},          // gitleaks gitlab-pat
    {"glptt-", SUITE_16},          // gitleaks gitlab-ptt
    {"glrt-", SUITE_16},           // gitleaks gitlab-runner-authentication-token
    {"gldt-", SUITE_16},           // gitleaks gitlab-deploy-token
    {"glft-", SUITE_16},           // gitleaks gitlab-feed-token
    {"glimt-", SUITE_16},          // gitleaks gitlab-incoming-mail-token
    {"glagent-", SUITE_16},        // gitleaks gitlab-kubernetes-agent-token
    {"gloas-", SUITE_16},          // gitleaks gitlab-oauth-app-secret
    {"glsoat-", SUITE_16},         // gitleaks gitlab-scim-token
    {"glffct-", SUITE_16},         // gitleaks gitlab-feature-flag-client-token
    {"glcbt-", SUITE_16},          // gitleaks gitlab-cicd-job-token
    {"GR1348941", SUITE_20},       // gitleaks gitlab-rrt (runner registration)
    {"ghr_", SUITE_16},            // gitleaks github-refresh-token
    {"npm_", SUITE_16},            // gitleaks npm-access-token
    {"pypi-", SUITE_16},           // gitleaks pypi-upload-token
    {"rubygems_", SUITE_16},       // gitleaks rubygems-api-token
    {"sgp_", SUITE_16},            // gitleaks sourcegraph-access-token
    {"AKCp", "[A-Za-z0-9]{40,}"},  // gitleaks artifactory-api-key
    {"rdme_", SUITE_20},           // gitleaks readme-api-token
    {"pnu_", SUITE_20},            // gitleaks prefect-api-token
    {"pul-", "[a-f0-9]{40}"},      // gitleaks pulumi-api-token
    {"ico-", "[A-Za-z0-9]{32}"},   // gitleaks infracost-api-token
    // Payment, commerce and mail.
    {"sk_live_", SUITE_10},              // gitleaks stripe-access-token
    {"sk_test_", SUITE_10},              // gitleaks stripe-access-token
    {"sk_prod_", SUITE_10},              // gitleaks stripe-access-token
    {"rk_live_", SUITE_10},              // gitleaks stripe-access-token
    {"rk_test_", SUITE_10},              // gitleaks stripe-access-token
    {"pk_live_", SUITE_10},              // Stripe: publishable keys (its documentation)
    {"pk_test_", SUITE_10},              // Stripe: publishable keys (its documentation)
    {"whsec_", "[A-Za-z0-9+/]{16,}=*"},  // Stripe: webhook signing secrets (its documentation)
    {"sq0atp-", SUITE_16},               // gitleaks square-access-token
    {"sq0csp-", SUITE_16},               // Nosey Parker np.square.2: Square OAuth secrets
    {"EAAA", "[A-Za-z0-9_-]{22,}"},      // gitleaks square-access-token
    {"EAAM", "[A-Za-z0-9]{60,}"},        // gitleaks facebook-page-access-token
    {"EAAC", "[A-Za-z0-9]{60,}"},        // gitleaks facebook-page-access-token
    {"shpat_", SUITE_16},                // gitleaks shopify-access-token
    {"shpca_", SUITE_16},                // gitleaks shopify-custom-access-token
    {"shppa_", SUITE_16},                // gitleaks shopify-private-app-access-token
    {"shpss_", SUITE_16},                // gitleaks shopify-shared-secret
    {"shippo_live_", SUITE_20},          // gitleaks shippo-api-token
    {"shippo_test_", SUITE_20},          // gitleaks shippo-api-token
    {"duffel_live_", SUITE_20},          // gitleaks duffel-api-token
    {"duffel_test_", SUITE_20},          // gitleaks duffel-api-token
    {"EZAK", "[A-Za-z0-9]{40,}"},        // gitleaks easypost-api-token
    {"EZTK", "[A-Za-z0-9]{40,}"},        // gitleaks easypost-test-api-token
    {"FLWSECK_TEST-", SUITE_10},         // gitleaks flutterwave-secret-key
    {"xkeysib-", SUITE_16},              // gitleaks sendinblue-api-token
    {"SG.", SUITE_16 "\\." SUITE_16},    // gitleaks sendgrid-api-token
    // Cloud, hosting, monitoring and secret stores.
    {"GOCSPX-", SUITE_16},                 // Google: OAuth client secrets (Google Cloud documentation)
    {"ya29.", SUITE_16},                   // Google: OAuth access tokens (Google Identity documentation)
    {"ABSK", "[A-Za-z0-9+/]{100,}=*"},     // gitleaks aws-amazon-bedrock-api-key-long-lived
    {"LTAI", "[A-Za-z0-9]{20,}"},          // gitleaks alibaba-access-key-id
    {"doo_v1_", SUITE_16},                 // gitleaks digitalocean-access-token
    {"dop_v1_", SUITE_16},                 // gitleaks digitalocean-pat
    {"dor_v1_", SUITE_16},                 // gitleaks digitalocean-refresh-token
    {"hvs.", SUITE_16},                    // gitleaks vault-service-token
    {"hvb.", SUITE_16},                    // gitleaks vault-batch-token
    {"hvr.", SUITE_16},                    // Vault: recovery tokens (its token documentation)
    {"dp.pt.", SUITE_20},                  // gitleaks doppler-api-token
    {"dt0c01.", SUITE_16 "\\." SUITE_16},  // gitleaks dynatrace-api-token
    {"HRKU-AA", SUITE_20},                 // gitleaks heroku-api-key-v2
    {"fo1_", SUITE_20},                    // gitleaks flyio-access-token
    {"fm1a_", "[A-Za-z0-9+/]{40,}=*"},     // gitleaks flyio-access-token
    {"fm1r_", "[A-Za-z0-9+/]{40,}=*"},     // gitleaks flyio-access-token
    {"fm2_", "[A-Za-z0-9+/]{40,}=*"},      // gitleaks flyio-access-token
    {"pscale_tkn_", SUITE_16},             // gitleaks planetscale-api-token
    {"pscale_pw_", SUITE_16},              // gitleaks planetscale-password
    {"pscale_oauth_", SUITE_16},           // gitleaks planetscale-oauth-token
    {"glc_", "[A-Za-z0-9+/]{32,}=*"},      // gitleaks grafana-cloud-api-token
    {"glsa_", SUITE_20},                   // gitleaks grafana-service-account-token
    {"sntrys_", SUITE_16},                 // gitleaks sentry-org-token
    {"sntryu_", SUITE_16},                 // gitleaks sentry-user-token
    {"tk-us-", SUITE_20},                  // gitleaks scalingo-api-token
    // Collaboration and productivity.
    {"ATATT3", "[A-Za-z0-9_=-]{30,}"},    // gitleaks atlassian-api-token
    {"lin_api_", SUITE_16},               // gitleaks linear-api-key
    {"ntn_", SUITE_20},                   // gitleaks notion-api-token
    {"figd_", SUITE_16},                  // Figma: personal access tokens (its developer documentation)
    {"fio-u-", SUITE_20},                 // gitleaks frameio-api-token
    {"tfp_", SUITE_20},                   // gitleaks typeform-api-token
    {"PMAK-", SUITE_20},                  // gitleaks postman-api-token
    {"xapp-", SUITE_16},                  // gitleaks slack-app-token
    {"xoxc-", SUITE_16},                  // Slack: client tokens (gitleaks slack-user-token names its family)
    {"xoxe-", SUITE_16},                  // gitleaks slack-config-refresh-token
    {"xoxs-", SUITE_16},                  // gitleaks slack-legacy-token
    {"ops_eyJ", "[A-Za-z0-9+/]{64,}=*"},  // gitleaks 1password-service-account-token
    {"AGE-SECRET-KEY-1", SUITE_16},       // gitleaks age-secret-key
};

#undef SUITE_10
#undef SUITE_16
#undef SUITE_20

bool separateur(char c) { return c == '_' || c == '-' || c == '.'; }

std::string_view tete(std::string_view prefixe) {
  const size_t n = std::find_if(prefixe.begin(), prefixe.end(), separateur) - prefixe.begin();
  return prefixe.substr(0, n);
}

struct Tetes {
  std::vector<std::string_view> mots;  // sorted
  std::vector<std::string_view> colles;
  std::array<bool, 256> fins{};
  size_t plus_longue = 0;
};

const Tetes& tetes() {
  static const Tetes t = [] {
    Tetes r;
    for (const PrefixeService& p : PREFIXES) {
      if (!prefixe_a_separateur(p.prefixe)) {
        r.colles.push_back(p.prefixe);
        continue;
      }
      const std::string_view mot = tete(p.prefixe);
      r.mots.push_back(mot);
      r.fins[static_cast<unsigned char>(mot.back())] = true;
      r.plus_longue = std::max(r.plus_longue, mot.size());
    }
    std::sort(r.mots.begin(), r.mots.end());
    return r;
  }();
  return t;
}

}  // namespace

std::span<const PrefixeService> prefixes_services() { return PREFIXES; }

bool prefixe_a_separateur(std::string_view prefixe) {
  const std::string_view mot = tete(prefixe);
  return !mot.empty() && mot.size() < prefixe.size();
}

std::string motif_prefixes(bool avec_separateur) {
  std::string m = "(?:";
  bool premier = true;
  for (const PrefixeService& p : PREFIXES) {
    if (prefixe_a_separateur(p.prefixe) != avec_separateur) continue;
    if (!premier) m += '|';
    premier = false;
    for (char c : p.prefixe) {
      if (c == '.') m += '\\';
      m += c;
    }
    m += p.suite;
  }
  return m + ")";
}

bool tete_de_prefixe(std::string_view mot) {
  const auto& m = tetes().mots;
  return std::binary_search(m.begin(), m.end(), mot);
}

const std::array<bool, 256>& fins_de_tetes() { return tetes().fins; }

size_t tete_max() { return tetes().plus_longue; }

std::span<const std::string_view> prefixes_colles() { return tetes().colles; }

}  // namespace qel::rapport

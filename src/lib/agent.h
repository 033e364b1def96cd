#pragma once
#include <curl/curl.h>

namespace qel::rapport_auto {
inline constexpr const char* AGENT_UTILISATEUR = "qel-desktop/" QEL_VERSION;
// Identifies the program to the project site and the model providers (never used for the gateway's API).
inline CURL* agent_utilisateur(CURL* client) {
  curl_easy_setopt(client, CURLOPT_USERAGENT, AGENT_UTILISATEUR);
  return client;
}
}  // namespace qel::rapport_auto

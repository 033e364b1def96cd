#pragma once
// The project site's host name, a build setting defined here only (override with -DQEL_HOTE_SITE=\"…\").
#include <string>
#include <string_view>

#ifndef QEL_HOTE_SITE
#define QEL_HOTE_SITE "qel.mervale.fr"
#endif

namespace qel {

inline constexpr std::string_view HOTE_SITE = QEL_HOTE_SITE;

// The site's home page: "https://" and the host, nothing after it.
inline std::string accueil_site() { return "https://" + std::string(HOTE_SITE); }

}  // namespace qel

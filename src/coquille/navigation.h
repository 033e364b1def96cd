#pragma once
// Where the web view may go: our own pages load; web links that the user follows go to the desktop's
// default handler; everything else is refused.
#include <string_view>

namespace qel::coquille {

enum class DecisionNavigation { charger, ouvrir_dehors, refuser };

// `nouvelle_fenetre`: the page asked for another window (target=_blank, window.open);
// `par_l_utilisateur`: a link click or any request carrying a user gesture.
DecisionNavigation decider_navigation(std::string_view uri, bool nouvelle_fenetre, bool par_l_utilisateur);

// Hands a web address to the desktop's default handler (never through a shell); failures are reported on
// standard error only.
void ouvrir_dehors(const char* uri);

}  // namespace qel::coquille

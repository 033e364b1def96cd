#pragma once
// Test runs only, all behind QEL_DESKTOP_AUTOMATISATION=1: WebDriver may drive the real window, a few hidden
// commands exercise the channel (raw bytes, ordered events, a restart from another thread), and
// QEL_DESKTOP_PANIQUE_TEST=1 forces an internal error once the application is set up.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

#include "appel/appel.h"

namespace qel::coquille {

bool automatisation_active();

// Lets WebDriver sessions start and hands them the main view.
void preparer_automatisation(WebKitWebContext* contexte, std::function<WebKitWebView*()> vue);

// True when the call was one of the hidden test commands (and has been answered).
bool traiter_commande_test(appel::Appel& appel);

// The page's own waits that QEL_DESKTOP_TEST_DELAIS sets (its `page_…` names), as a script for the top frame;
// empty when there are none.
std::string script_delais_page();

// How long the HTML answers are held back (QEL_DESKTOP_RETARD_PAGE_TEST, in milliseconds).
std::chrono::milliseconds retard_page_test();

// Queues the forced internal error when asked.
void paniquer_si_demande();

}  // namespace qel::coquille

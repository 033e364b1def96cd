#pragma once
// The desktop's services over GIO and D-Bus, without a window and without a shell: the default handler of a
// link or folder, the file manager, the notification service. Blocking: call them on the blocking pool.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/delais_test.h"
#include "lib/erreur.h"

namespace qel::commandes {

// How long xdg-open's own status is awaited; tests lengthen it through QEL_DESKTOP_TEST_DELAIS, so that a slow
// stand-in's failure is not taken for a handler left running.
struct DelaisBureau {
  std::chrono::milliseconds xdg_open{5'000};
};
inline constexpr TableDelais<DelaisBureau, 1> DELAIS_BUREAU{
    "The desktop's handlers",
    {{
        {"ouvrir_xdg_open", &DelaisBureau::xdg_open,
         "for xdg-open's status, before a handler it started is left running"},
    }}};

// Hands a URI to the desktop's default handler (GIO's associations, else xdg-open when installed).
Vide ouvrir_uri_par_defaut(const std::string& uri);
// A folder, handed over as its file URI.
Vide ouvrir_dossier_par_defaut(const std::filesystem::path& dossier);
// Selects a file in the file manager (org.freedesktop.FileManager1), else opens its folder.
Vide montrer_fichier(const std::filesystem::path& fichier);
// A desktop notification from "qel-desktop". The body is plain text: it is escaped when the server reads
// markup in bodies. With `accord` (an approval's key), it offers "Autoriser une fois" and "Refuser"; with
// `conversation` (the key of the conversation of a task that ended), a click opens it. An action invoked on it
// reaches the page as a `qel://notification` event, on the main loop.
Vide notifier_bureau(const std::string& titre, const std::string& corps,
                     const std::optional<std::string>& accord = std::nullopt,
                     const std::optional<std::string>& conversation = std::nullopt);

// & < > as entities, for a notification server that reads markup.
std::string echapper_balisage(std::string_view texte);

}  // namespace qel::commandes

# The Debian package (`make paquet`): CPack's DEB generator over the install() rules below, from the build folder
# as it is (packaging compiles nothing: `make paquet` builds first). Everything it says of the program comes from
# shell-config/application.json (name, identifier, description, authors, version) and the project site's address
# from src/lib/site.h, so that the menu entry, the metadata and the package cannot drift from the program.
include(GNUInstallDirs)

set(fichier_app ${CMAKE_SOURCE_DIR}/shell-config/application.json)
file(READ ${fichier_app} app_json)
string(JSON QEL_EXECUTABLE GET "${app_json}" executable)
string(JSON QEL_IDENTIFIANT GET "${app_json}" identifiant)
string(JSON description_paquet GET "${app_json}" paquet description)
string(JSON QEL_AUTEURS GET "${app_json}" paquet auteurs 0)
# "Qel Doveroz — l'application de bureau de Qel": the name shown in menus, then what the entry says of it.
string(FIND "${description_paquet}" " — " tiret)
if(tiret LESS 1)
  message(FATAL_ERROR "${fichier_app} : la description du paquet doit être « Nom — ce qu’il est »")
endif()
string(SUBSTRING "${description_paquet}" 0 ${tiret} QEL_NOM_AFFICHE)
math(EXPR debut "${tiret} + 5") # " — " is five octets in UTF-8
string(SUBSTRING "${description_paquet}" ${debut} -1 reste)
string(SUBSTRING "${reste}" 0 1 initiale)
string(SUBSTRING "${reste}" 1 -1 suite)
string(TOUPPER "${initiale}" initiale)
set(QEL_COMMENTAIRE "${initiale}${suite}")

file(STRINGS ${CMAKE_SOURCE_DIR}/src/lib/site.h ligne_site REGEX "#define QEL_HOTE_SITE ")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" hote_site "${ligne_site}")
set(QEL_SITE "https://${hote_site}/")
set(QEL_MAINTENEUR "${QEL_AUTEURS} <paquets@${hote_site}>" CACHE STRING "The package's Maintainer field")

# The release's moment: when its version was written into application.json (git's pickaxe), else the last
# commit's, else SOURCE_DATE_EPOCH, else now. Every date and time the package holds comes from it (the changelog,
# the manual page, the metadata, the archives' timestamps), so that the same sources give the same package whenever
# and wherever they are built. A copy of the sources without git history is given it with -DQEL_EPOQUE_PAQUET=….
set(QEL_EPOQUE_PAQUET "" CACHE STRING "The release's moment, in seconds since 1970 (default: from git)")
set(epoque "${QEL_EPOQUE_PAQUET}")
find_package(Git QUIET)
if(NOT epoque AND GIT_FOUND)
  foreach(recherche "-S\"version\": \"${PROJECT_VERSION}\"" "")
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct ${recherche} -- shell-config/application.json
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE date_git OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE statut_git)
    if(statut_git EQUAL 0 AND date_git MATCHES "^[0-9]+$")
      set(epoque ${date_git})
      break()
    endif()
  endforeach()
endif()
if(NOT epoque)
  string(TIMESTAMP epoque "%s" UTC)  # SOURCE_DATE_EPOCH when it is set
endif()
if(NOT epoque MATCHES "^[0-9]+$")
  message(FATAL_ERROR "QEL_EPOQUE_PAQUET : « ${epoque} » n’est pas un nombre de secondes")
endif()
set(QEL_EPOQUE ${epoque})
set(source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${QEL_EPOQUE})
string(TIMESTAMP QEL_DATE_VERSION "%Y-%m-%d" UTC)
string(TIMESTAMP QEL_DATE_VERSION_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${source_date_epoch}")

set(dossier_paquet ${CMAKE_BINARY_DIR}/paquet)
configure_file(${CMAKE_SOURCE_DIR}/paquet/fr.mervale.qel.desktop.in ${dossier_paquet}/${QEL_IDENTIFIANT}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/paquet/fr.mervale.qel.metainfo.xml.in
               ${dossier_paquet}/${QEL_IDENTIFIANT}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/paquet/copyright.in ${dossier_paquet}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/paquet/changelog.in ${dossier_paquet}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/paquet/qel-desktop.1.in ${dossier_paquet}/${QEL_EXECUTABLE}.1 @ONLY)
# Debian wants the changelog and the manual page compressed at the highest level and without a timestamp.
foreach(f changelog ${QEL_EXECUTABLE}.1)
  execute_process(COMMAND gzip -9n -c ${dossier_paquet}/${f} OUTPUT_FILE ${dossier_paquet}/${f}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The icons of shell-config/icons at the sizes their names give (icon.png is the 512-pixel one).
set(QEL_ICONES_PAQUET "")
foreach(taille 16 24 32 48 64 128 256)
  list(APPEND QEL_ICONES_PAQUET "${CMAKE_SOURCE_DIR}/shell-config/icons/${taille}x${taille}.png|${taille}")
endforeach()
list(APPEND QEL_ICONES_PAQUET "${CMAKE_SOURCE_DIR}/shell-config/icons/icon.png|512")

# First of all, the check that the build folder holds a whole program (scripts/construire_web.sh's mark) and
# whole icons: a failure stops the packaging before anything is copied. (A test gives another mark with
# -DQEL_ORIGINE_ACTIFS=….)
install(CODE "
  if(NOT DEFINED QEL_ORIGINE_ACTIFS)
    set(QEL_ORIGINE_ACTIFS \"${QEL_ACTIFS_CPP}.origine\")
  endif()
  set(QEL_ICONES \"${QEL_ICONES_PAQUET}\")
  include(\"${CMAKE_SOURCE_DIR}/paquet/verifier_arbre.cmake\")")

install(TARGETS qel-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${dossier_paquet}/${QEL_IDENTIFIANT}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${dossier_paquet}/${QEL_IDENTIFIANT}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(entree IN LISTS QEL_ICONES_PAQUET)
  string(REPLACE "|" ";" champs "${entree}")
  list(GET champs 0 fichier)
  list(GET champs 1 taille)
  install(FILES ${fichier} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${taille}x${taille}/apps
          RENAME ${QEL_IDENTIFIANT}.png)
endforeach()
install(FILES ${dossier_paquet}/copyright ${dossier_paquet}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${dossier_paquet}/${QEL_EXECUTABLE}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${QEL_AUTEURS})
set(CPACK_PACKAGE_CONTACT ${QEL_MAINTENEUR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${description_paquet}")
# Debian's extended description: lines under 80 columns, an empty one between paragraphs.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "${QEL_NOM_AFFICHE} est l’application de bureau de Qel, un assistant qui tourne"
  "à part, sur cet ordinateur ou sur un serveur. Sa fenêtre installe l’assistant,"
  "garde sa passerelle en marche ou se relie à une passerelle ailleurs, et permet"
  "de converser avec lui, de suivre et d’arrêter ses tâches et de répondre à ses"
  "demandes d’approbation."
  ""
  "Le paquet ne se met pas à jour de lui-même : l’application renvoie à la page de"
  "téléchargement du site.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QEL_SITE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QEL_MAINTENEUR})
# The libraries are found by dpkg-shlibdeps; the programs the application starts are named here: xdg-open opens
# links and folders when GIO has no handler.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
# Without a Secret Service the servers' keys last only for the session; without a colour emoji font, emoji in
# answers and titles show as empty boxes. Both work without, so neither is required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, fonts-noto-color-emoji")
# The executable is stripped in the package (CPack does it when it splits the symbols out); its debug symbols go to
# qel-desktop-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# xz over the debug symbols' hundred-odd megabytes takes minutes on one core: every core compresses.
set(CPACK_THREADS 0)
# CPack dates the archives' members, and the members' files, from SOURCE_DATE_EPOCH: the release's moment above
# unless the packager gives one.
set(fichier_epoque ${dossier_paquet}/epoque.cmake)
file(CONFIGURE OUTPUT ${fichier_epoque} CONTENT "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} @QEL_EPOQUE@)
endif()
" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${fichier_epoque})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/paquet/symboles_debian.cmake)
include(CPack)

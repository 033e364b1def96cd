# The update component's settings, compiled into the maj module: the endpoint and the release key of
# shell-config/, the key that release signatures are checked against (-DQEL_CLE_MAJ=<base64 of a .pub file> gives
# another one). A build for publication (-DQEL_PUBLICATION=ON) also refuses an empty key and a test key.
#
# The tests sign packages with a key pair made here with minisign (build/essai-maj/, never in the repository), and
# hand its public half to the program through QEL_DESKTOP_MAJ_CLE_TEST, which only a session pointed at a release
# server on this computer under the tests' authority honours: the executable itself trusts only the release key.
option(QEL_PUBLICATION "Build for publication: only a real release key is accepted" OFF)
set(QEL_CLE_MAJ "" CACHE STRING "base64 of the minisign public-key file that signs updates")
set(QEL_MARQUE_CLE_TEST "clé de test de qel-desktop")

set(fichier_app ${CMAKE_SOURCE_DIR}/shell-config/application.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${fichier_app})
file(READ ${fichier_app} app_json)
string(JSON QEL_MAJ_ENDPOINT GET "${app_json}" composants majApp endpoints 0)
string(JSON cle_configuree GET "${app_json}" composants majApp pubkey)

if(QEL_CLE_MAJ)
  set(QEL_MAJ_CLE ${QEL_CLE_MAJ})
else()
  set(QEL_MAJ_CLE ${cle_configuree})
endif()

set(dossier_essai ${CMAKE_BINARY_DIR}/essai-maj)
find_program(QEL_MINISIGN minisign)
if(NOT QEL_MINISIGN)
  message(WARNING "minisign absent : les essais de mise à jour n’auront pas de clé de signature et seront sautés")
elseif(NOT EXISTS ${dossier_essai}/maj-essai.pub)
  file(REMOVE_RECURSE ${dossier_essai})
  file(MAKE_DIRECTORY ${dossier_essai})
  execute_process(COMMAND ${QEL_MINISIGN} -G -W -p brut.pub -s maj-essai.key
    WORKING_DIRECTORY ${dossier_essai} RESULT_VARIABLE r OUTPUT_QUIET ERROR_QUIET)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "minisign n’a pas pu créer la clé de test des mises à jour")
  endif()
  # The comment line marks the key, so that a build for publication recognises it if it is ever given.
  file(STRINGS ${dossier_essai}/brut.pub lignes)
  list(GET lignes 1 ligne_cle)
  file(WRITE ${dossier_essai}/maj-essai.pub "untrusted comment: ${QEL_MARQUE_CLE_TEST}\n${ligne_cle}\n")
endif()

if(QEL_PUBLICATION)
  if(QEL_MAJ_CLE STREQUAL "")
    message(FATAL_ERROR "QEL_PUBLICATION : aucune clé de vérification des mises à jour")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/cle-maj.b64 "${QEL_MAJ_CLE}")
  execute_process(COMMAND base64 -d ${CMAKE_BINARY_DIR}/cle-maj.b64 OUTPUT_VARIABLE cle_lue RESULT_VARIABLE r
    ERROR_QUIET)
  string(FIND "${cle_lue}" "${QEL_MARQUE_CLE_TEST}" test_trouve)
  if(NOT r EQUAL 0 OR NOT cle_lue MATCHES "^untrusted comment:[^\n]*\n[A-Za-z0-9+/=]+" OR NOT test_trouve EQUAL -1)
    message(FATAL_ERROR "QEL_PUBLICATION : la clé de vérification des mises à jour est une clé de test ou illisible")
  endif()
endif()

configure_file(${CMAKE_SOURCE_DIR}/src/maj/config.cpp.in ${CMAKE_BINARY_DIR}/genere/maj_config.cpp @ONLY)
target_sources(qel_maj PRIVATE ${CMAKE_BINARY_DIR}/genere/maj_config.cpp)

# The update component's settings, compiled into the maj module: the endpoint of shell-config/, and the public
# key that release signatures are checked against.
#
# shell-config/ holds the release key. A build that is not for publication instead trusts a key pair made here
# with minisign (build/essai-maj/, never in the repository), so that the tests can sign packages; a build for
# publication (-DQEL_PUBLICATION=ON) refuses such a test key and an empty one. -DQEL_CLE_MAJ=<base64 of a .pub
# file> gives the key explicitly.
option(QEL_PUBLICATION "Build for publication: only a real release key is accepted" OFF)
set(QEL_CLE_MAJ "" CACHE STRING "base64 of the minisign public-key file that signs updates")
set(QEL_MARQUE_CLE_TEST "clé de test de qel-desktop")

set(fichier_app ${CMAKE_SOURCE_DIR}/shell-config/application.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${fichier_app})
file(READ ${fichier_app} app_json)
string(JSON QEL_MAJ_ENDPOINT GET "${app_json}" composants majApp endpoints 0)
string(JSON cle_configuree GET "${app_json}" composants majApp pubkey)

set(dossier_essai ${CMAKE_BINARY_DIR}/essai-maj)
if(QEL_CLE_MAJ)
  set(QEL_MAJ_CLE ${QEL_CLE_MAJ})
elseif(QEL_PUBLICATION)
  set(QEL_MAJ_CLE ${cle_configuree})
else()
  find_program(QEL_MINISIGN minisign)
  if(NOT QEL_MINISIGN)
    message(WARNING "minisign absent : la clé de shell-config/ est gardée et les essais de mise à jour échoueront")
    set(QEL_MAJ_CLE ${cle_configuree})
  else()
    if(NOT EXISTS ${dossier_essai}/maj-essai.pub)
      file(REMOVE_RECURSE ${dossier_essai})
      file(MAKE_DIRECTORY ${dossier_essai})
      execute_process(COMMAND ${QEL_MINISIGN} -G -W -p brut.pub -s maj-essai.key
        WORKING_DIRECTORY ${dossier_essai} RESULT_VARIABLE r OUTPUT_QUIET ERROR_QUIET)
      if(NOT r EQUAL 0)
        message(FATAL_ERROR "minisign n’a pas pu créer la clé de test des mises à jour")
      endif()
      # The comment line marks the key, so that a build for publication recognises it.
      file(STRINGS ${dossier_essai}/brut.pub lignes)
      list(GET lignes 1 ligne_cle)
      file(WRITE ${dossier_essai}/maj-essai.pub "untrusted comment: ${QEL_MARQUE_CLE_TEST}\n${ligne_cle}\n")
    endif()
    execute_process(COMMAND base64 -w0 ${dossier_essai}/maj-essai.pub OUTPUT_VARIABLE QEL_MAJ_CLE
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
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

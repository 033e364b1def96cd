# Run after each link of the unit tests (cmake -P): lists them and writes one ctest entry per suite, "Suite.*",
# which runs that suite's tests in one process. A process of the unit tests loads the libraries of the whole
# program (and, in the sanitizer build, sets up the sanitizers and checks for leaks at its exit), which costs more
# than most tests: one per suite rather than one per test.
#
# Variables: BINAIRE (the unit tests), SORTIE (the file ctest includes), DOSSIER (their working folder),
# ENVIRONNEMENT (variables for every entry, a list).
execute_process(COMMAND "${BINAIRE}" --gtest_list_tests OUTPUT_VARIABLE liste ERROR_VARIABLE erreurs
                RESULT_VARIABLE statut TIMEOUT 60)
if(NOT statut EQUAL 0)
  message(FATAL_ERROR "La liste des tests unitaires n’a pas pu être lue (${statut}) : ${erreurs}")
endif()
string(REPLACE "\n" ";" lignes "${liste}")
set(contenu "")
foreach(ligne IN LISTS lignes)
  # A suite's line ends with its dot (a typed suite's name may carry a comment after it); its tests are indented.
  if(ligne MATCHES "^([^ #]+)\\.( .*)?$")
    set(nom "${CMAKE_MATCH_1}.*")
    string(APPEND contenu "add_test([==[${nom}]==] [==[${BINAIRE}]==] [==[--gtest_filter=${nom}]==])\n"
      "set_tests_properties([==[${nom}]==] PROPERTIES WORKING_DIRECTORY [==[${DOSSIER}]==] "
      "ENVIRONMENT [==[${ENVIRONNEMENT}]==])\n")
  endif()
endforeach()
# Written whole, then renamed: ctest never reads half a list.
file(WRITE "${SORTIE}.tmp" "${contenu}")
file(RENAME "${SORTIE}.tmp" "${SORTIE}")

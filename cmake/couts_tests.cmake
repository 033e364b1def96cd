# Read by ctest after the unit tests' list. ctest starts the dearest tests first, and a fresh clone has no measured
# costs yet: the suites that read and clean large texts and the conversations' take from a quarter of a minute to a
# minute under the sanitizers, and started last they would run on alone at the end.
set_tests_properties([==[LireJson.*]==] [==[Nettoyer.*]==] [==[Conversations.*]==] PROPERTIES COST 50)

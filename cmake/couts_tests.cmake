# Read by ctest after the unit tests' list. ctest starts the dearest tests first, and a fresh clone has no measured
# costs yet: the two unit tests that read and clean large texts take a minute under the sanitizers, and started last
# they would run on alone at the end.
set_tests_properties(LireJson.MemeValeurQueLeParseurSimple Nettoyer.MemeResultatQueLeMoteurSeul PROPERTIES COST 50)

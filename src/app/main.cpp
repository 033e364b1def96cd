#include "coquille/coquille.h"

int main(int argc, char** argv) { return qel::coquille::run(argc, argv); }

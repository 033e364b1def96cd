/*
 * Runs the headless driver; a status it returns becomes the process's.
 */
#include "app/demarrage.h"
#include "pilote/pilote.h"

QEL_SIGNAUX_DE_FIN_RETENUS;

int main() { return qel::pilote::executer(); }

#include "pilote/pilote.h"

int main() { return qel::pilote::executer(); }

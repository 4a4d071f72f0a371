// The server's own files and the protocol, and (flagged) the game's and the program's.
#include "server.h"
#include "protocol.h"
#include "../src/console/console.h"
#include "../src/app/program.h"

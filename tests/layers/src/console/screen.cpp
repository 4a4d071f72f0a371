// The console core knows neither the program nor the server, not even its protocol.
#include "console.h"
#include "server/server.h"
#include <server/protocol.h>
#include "app/program.h"

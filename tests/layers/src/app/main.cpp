// The program may include every layer, and the server it runs.
#include "app/program.h"
#include "shell/shell.h"
#include "console/net/client.h"
#include "server/server.h"

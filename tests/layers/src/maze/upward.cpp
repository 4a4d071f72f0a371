// Each spelling the compiler takes for a file of a layer above.
#include <shell/shell.h>
#include "../shell/shell.h"
#  include "./../shell/shell.h"

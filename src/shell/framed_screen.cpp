// The framed 80 x 25 text screen shared by the title and the closing credits.
#include "shell/game.h"

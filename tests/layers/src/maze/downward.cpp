// Spellings of files in this layer and below, and headers that are not ours.
#include <vector>
#include <stb/stb_image.h>
#include "maze.h"
#include "./maze.h"
#include "../maze/maze.h"
#include "../game/game.h"
#include <console/console.h>

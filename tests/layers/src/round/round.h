#pragma once
#include "maze/maze.h"

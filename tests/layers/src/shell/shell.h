#pragma once
#include <round/round.h>
#include "../results/results.h"

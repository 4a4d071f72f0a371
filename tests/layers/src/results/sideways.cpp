// The round is beside the results, not below them.
#include "../round/round.h"
#include "results.h"

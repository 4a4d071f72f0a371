// The replay file: what it holds, its writer and its reader.
#pragma once

#include "console/replay/replay_items.h"
#include "console/replay/replay_reader.h"
#include "console/replay/replay_writer.h"

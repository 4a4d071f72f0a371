#pragma once
#include "console/console.h"

// Fixture of the layer check: a uses b, and b uses a.
#pragma once
#include "b/b.h"

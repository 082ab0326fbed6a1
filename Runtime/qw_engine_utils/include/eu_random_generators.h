// The random generator interface (CAbstractRandomGenerator) and its
// twister-pair implementation (TRandomGenerators,
// CMersenneTwisterRandomGenerators). Both are header-only and live in the
// kernel, whose thread contexts embed a pair; this is their engine-utilities
// name.
#pragma once

#include "kr_random_generators.h"

// Mersenne-twister random generators (Random::RNG::CMersenneTwisterU32 and
// CMersenneTwisterFloat). They are header-only and live in the kernel, whose
// thread contexts hold them; this is their maths-library name.
#pragma once

#include "kr_mersenne_twister.h"

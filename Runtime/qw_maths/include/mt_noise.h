// Procedural noise: fast lattice value noise (CFastNoise3), its animated form
// (CRotatableFastNoise3), multi-octave vector noise (TVector3Noise) and
// simplex gradient noise with derivatives (Noise::).
#pragma once

#include "mt_noise_fast.h"
#include "mt_noise_rotatable.h"
#include "mt_noise_simplex.h"
#include "mt_noise_slots.h"

// PackedVector3Array (see packed_arrays.hpp).
#pragma once

#include "godot/variant/packed_arrays.hpp"

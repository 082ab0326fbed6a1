// The wide tables' values where they matter on their own: the rounding of
// madd, integer division and remainder signs, the reciprocal of a uniform
// divisor, and mop against the short opcodes.
#include "cbvm_wide_fixture.h"

using namespace QwCBVMWide;
using namespace Flarewisp::CBVM;

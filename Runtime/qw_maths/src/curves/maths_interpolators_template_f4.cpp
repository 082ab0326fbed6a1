// The CFloat4 curve kernels: step, linear and Hermite, with and without limits.
#include "curve_kernels.h"

namespace Flarewisp
{
	template struct TInterpolableVectorArrayView_EvalCore<CFloat4, false>;
	template struct TInterpolableVectorArrayView_EvalCore<CFloat4, true>;
}

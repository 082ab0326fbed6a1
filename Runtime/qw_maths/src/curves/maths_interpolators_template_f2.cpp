// The CFloat2 curve kernels: step, linear and Hermite, with and without limits.
#include "curve_kernels.h"

namespace Flarewisp
{
	template struct TInterpolableVectorArrayView_EvalCore<CFloat2, false>;
	template struct TInterpolableVectorArrayView_EvalCore<CFloat2, true>;
}

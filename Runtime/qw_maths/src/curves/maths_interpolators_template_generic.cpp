// The generic curve kernels of CFloat3 and CQuaternion (a rotation curve is
// interpolated as a plain four-component vector; its user normalises).
#include "curve_kernels.h"

namespace Flarewisp
{
	template struct TInterpolableVectorArrayView_EvalCore<CFloat3, false>;
	template struct TInterpolableVectorArrayView_EvalCore<CFloat3, true>;
	template struct TInterpolableVectorArrayView_EvalCore<CQuaternion, false>;
	template struct TInterpolableVectorArrayView_EvalCore<CQuaternion, true>;
}

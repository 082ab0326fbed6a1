// The "F16C" grid kernels: the generic algorithms compiled for AVX with the
// hardware half-float conversion, so they give the same bits. Chosen only
// when the enabled features include F16C.
#include <immintrin.h>

// Everything outside the kernels stays at the baseline: included first.
#include "ps_samplers_vectorfield.h"
#include "kr_half_float.h"
#include "mt_array_half_float.h"

#if defined(__clang__)
#	pragma clang attribute push (__attribute__((target("avx,f16c"))), apply_to = function)
#else
#	pragma GCC push_options
#	pragma GCC target("avx,f16c")
#endif

#define	QW_VF_FAMILY	F16C
#define	QW_VF_F16C
#include "samplers_vectorfield_kernels.h"

namespace Flarewisp
{
	namespace VectorFieldKernels
	{
		namespace F16C
		{
#define	QW_VF_TABLE_NAME	"F16C"
#include "samplers_vectorfield_kernels_body.inl"
#undef	QW_VF_TABLE_NAME
		}
	}
}

#if defined(__clang__)
#	pragma clang attribute pop
#else
#	pragma GCC pop_options
#endif

namespace Flarewisp
{
	namespace VectorFieldKernels
	{
		const SKernelTable	&BuiltF16CTable() { return F16C::kTable; }
	}
}

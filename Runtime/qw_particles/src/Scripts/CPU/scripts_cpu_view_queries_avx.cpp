// The AVX build of the view queries: the kernels on eight-lane groups.
// Everything but the kernels is included first, so that only the kernels
// are compiled for AVX.
#define QW_SIMD_AVX_UNIT

#include "scripts_cpu_view_builds.h"

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_simd_isa.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <utility>

QW_SIMD_BEGIN_AVX
#include "scripts_cpu_view_kernels.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace ViewKernels
			{
				const SBuild	&AVXBuild() { return TBuild<Lanes::SAVX>::kValue; }
			}
		}
	}
}
QW_SIMD_END_AVX

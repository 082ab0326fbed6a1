// The "Generic SIMD" grid kernels (SSE2 only).
#include "samplers_vectorfield_kernels.h"

namespace Flarewisp
{
	namespace VectorFieldKernels
	{
		namespace Generic
		{
#define	QW_VF_TABLE_NAME	"Generic SIMD"
#include "samplers_vectorfield_kernels_body.inl"
#undef	QW_VF_TABLE_NAME
		}

		const SKernelTable	&GenericTable() { return Generic::kTable; }
	}
}

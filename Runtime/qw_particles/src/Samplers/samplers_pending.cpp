// Stand-ins until the sampler-data base lands (replaced at merge).
#include "samplers_image_internal.h"
#include "samplers_grid_internal.h"

namespace Flarewisp
{
	namespace SamplerScript
	{
		bool	StripContext(CCompilerIRFunctionEditor &, u32, u32) { return false; }
	}
	namespace ImageScript
	{
		CImage	*TextureSamplerImage(const void *) { return nullptr; }
	}
	namespace GridScript
	{
		bool	GridSamplerDimensions(const void *, s32 *) { return false; }
	}
}

// The run-time turns and the direction tables of the axis-oriented ribbons,
// and the checks of their outputs.
#include "rh_billboarders_ribbons_axis_stage.h"

#include <cmath>

#include "kr_assert.h"

namespace Flarewisp
{
	namespace Billboarders
	{
		namespace
		{
			// The single-precision sine and cosine of the C library need not be
			// correctly rounded; those of double precision, rounded once to single,
			// are for every angle these tables meet, so a stored count gives the
			// fixed counts' constants bit for bit.
			CQuaternion	TurnOfHalfAngle(float halfAngle)
			{
				const float	s = float(std::sin(double(halfAngle)));
				const float	c = float(std::cos(double(halfAngle)));
				return CQuaternion(0.0f * s, 0.0f * s, 1.0f * s, c);
			}
		}

		CQuaternion	RibbonTubeTurn(u32 segments)
		{
			return TurnOfHalfAngle((std::bit_cast<float>(0x40C90FDBu) / float(segments)) * 0.5f);		// 2 pi
		}

		CQuaternion	RibbonPlaneTurn(u32 planes)
		{
			return TurnOfHalfAngle((std::bit_cast<float>(0x40490FDBu) / float(planes)) * 0.5f);		// pi
		}

		void	BuildRibbonDirections(const CQuaternion &turn, const CFloat3 &start, float w, u32 count, CFloat4 *out)
		{
			CFloat3	d = start;
			for (u32 k = 0; k < count; ++k)
			{
				out[k] = CFloat4(d, w);
				d = CQuaternion::Rotate(turn, d);
			}
		}

		bool	RibbonStreamable(const void *first)
		{
			const bool	aligned = IsAligned16(first);
			QW_RELEASE_ASSERT_MESSAGE(aligned, "ribbon output %p is not 16-byte aligned: written without streaming stores", first);
			return aligned;
		}

		bool	RibbonStrideIs(u32 stride, u32 step)
		{
			QW_RELEASE_ASSERT_MESSAGE(stride == step, "ribbon output stride %u: its vertices are written %u bytes apart, nothing is written", stride, step);
			return stride == step;
		}
	}
}

// The lane loops behind the effect functions, over what SEffectLanes holds
// (see scripts_cpu_effect_lanes.h). Each writes its result view's count of
// elements at the view's stride, one element for a stride of 0.
//
// Blended values mix each lane's previous and current instance state by the
// lane's place m in the time window (0 current, 1 previous):
// current + (previous - current) m. At the end of the window (a uniform end
// time of 0) every function reads the current state; position and velocity
// do so too when every lane shares one instance.
#pragma once

#include "scripts_cpu_effect_lanes.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			enum EEffectAxis : u32
			{
				EffectAxis_Side = 0,		// unsigned side, up and depth axes
				EffectAxis_Vertical,
				EffectAxis_Depth,
				EffectAxis_Left,			// signed directions of the global frame
				EffectAxis_Right,
				EffectAxis_Down,
				EffectAxis_Up,
				EffectAxis_Backward,
				EffectAxis_Forward,
			};

			// bit: 1 (rendering enabled), 4 (teleporting) or 0x80 (running); 0 or -1.
			void	EffectStateBit(const TStridedMemoryView<s32> &out, const SEffectLanes &l, u8 bit);
			void	EffectUniqueID(const TStridedMemoryView<s32> &out, const SEffectLanes &l);
			void	EffectLODBias(const TStridedMemoryView<float> &out, const SEffectLanes &l);
			// max(0, age - end x timeScale) per lane.
			void	EffectAge(const TStridedMemoryView<float> &out, const SEffectLanes &l);
			void	EffectTimeScale(const TStridedMemoryView<float> &out, const SEffectLanes &l);
			void	EffectPosition(const TStridedMemoryView<CFloat3> &out, const SEffectLanes &l);
			void	EffectVelocity(const TStridedMemoryView<CFloat3> &out, const SEffectLanes &l);
			// At the end of the window the row of the current transform that
			// carries the axis (scaled as the transform is); otherwise the unit
			// axis turned by the blended orientation.
			void	EffectAxis(const TStridedMemoryView<CFloat3> &out, const SEffectLanes &l, EEffectAxis axis);
			// The shorter-arc mix of the two orientations, normalised.
			void	EffectOrientation(const TStridedMemoryView<CFloat4> &out, const SEffectLanes &l);
			void	EffectScale(const TStridedMemoryView<CFloat3> &out, const SEffectLanes &l);
			// The one instance's bias, or the extreme over the lanes' instances
			// starting from -1 (max) or 1 (min).
			float	EffectLODBiasRange(const SEffectLanes &l, bool max);
		}
	}
}

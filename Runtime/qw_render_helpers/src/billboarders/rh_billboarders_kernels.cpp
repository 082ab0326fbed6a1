// Batch bounds, the sine and cosine tables of the rotated quad routes and
// the frame constants of the camera-facing axial kernels.
#include "rh_billboarders_kernels.h"

#include <cstring>

#include "kr_mem.h"
#include "mt_fastmaths_parabolic.h"
#include "ge_simd_sincos.h"
#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	namespace Billboarders
	{
		namespace
		{
			template<typename T>
			void	Bound(u32 &count, const TStridedMemoryView<T> &view)
			{
				if (!view.Empty() && !view.Virtual() && view.Count() < count)
					count = view.Count();
			}

			template<typename T>
			void	BoundParticles(u32 &particles, const TStridedMemoryView<T> &view, u32 verticesPerParticle)
			{
				if (!view.Empty() && view.Count() / verticesPerParticle < particles)
					particles = view.Count() / verticesPerParticle;
			}
		}

		u32		BatchParticleCount(const SBillboardingBatch &batch, bool readsAxis, bool readsRotations, bool readsNormalAxis)
		{
			u32	count = batch.m_Positions.Count();
			if (batch.m_Sizes.Empty())
				Bound(count, batch.m_Sizes2);
			else
				Bound(count, batch.m_Sizes);
			Bound(count, batch.m_Enabled);
			if (readsAxis)
				Bound(count, batch.m_Axis0);
			if (readsRotations)
				Bound(count, batch.m_Rotations);
			if (readsNormalAxis)
				Bound(count, batch.m_Axis1);
			return count;
		}

		u32		BatchCapacity(const SBillboardingBatch &batch, u32 verticesPerParticle)
		{
			u32	particles = batch.m_OutPositions.Count() / verticesPerParticle;
			BoundParticles(particles, batch.m_OutNormals, verticesPerParticle);
			BoundParticles(particles, batch.m_OutTangents, verticesPerParticle);
			return particles;
		}

		SCameraFacing::SCameraFacing(const SBillboardingView &view)
		{
			const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
			m_Sign = SIMD::Splat(CCoordinateFrame::HandednessSign(frame));
			m_Side = LoadXYZ(CCoordinateFrame::AbsSideAxis(frame));
			m_Up = LoadXYZ(CCoordinateFrame::AbsUpAxis(frame));
			m_Camera = LoadXYZ(view.m_BillboardingMatrix[3]);
		}

		void	SRotationTables::Build(const TStridedMemoryView<const float> &rotations, u32 count)
		{
			const float	*angles = rotations.Data();
			if (rotations.Virtual())
			{
				// One rotation for the whole chunk.
				float	s, c;
				FastMaths::FastSinCos(s, c, angles[0]);
				u32	sBits, cBits;
				memcpy(&sBits, &s, 4);
				memcpy(&cBits, &c, 4);
				Mem::Fill32(m_SinStorage, sBits, count);
				Mem::Fill32(m_CosStorage, cBits, count);
				m_Sin = m_SinStorage;
				m_Cos = m_CosStorage;
				return;
			}
			if (rotations.Stride() == sizeof(float))
			{
				// In place: the tables share the angles' offset in their 16-byte
				// line, so the four-lane body loads and stores aligned blocks.
				const u32	offset = u32(reinterpret_cast<uintptr_t>(angles) & 15) / 4;
				float		*sines = m_SinStorage + offset;
				float		*cosines = m_CosStorage + offset;
				SIMD::SinCos(angles, sines, cosines, count);
				m_Sin = sines;
				m_Cos = cosines;
				return;
			}
			// Strided: four angles gathered per step; the last step may store up
			// to three unused entries, which the tables have room for.
			const u32	stride = rotations.Stride();
			const u8	*bytes = reinterpret_cast<const u8*>(angles);
			for (u32 i = 0; i < count; i += 4)
			{
				float	a[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
				for (u32 k = 0; k < 4 && i + k < count; ++k)
					memcpy(&a[k], bytes + u64(i + k) * stride, 4);
				SIMD::Float4	s, c;
				FastMaths::FastSinCos(s, c, SIMD::LoadU(a));
				SIMD::Store(m_SinStorage + i, s);
				SIMD::Store(m_CosStorage + i, c);
			}
			m_Sin = m_SinStorage;
			m_Cos = m_CosStorage;
		}
	}
}

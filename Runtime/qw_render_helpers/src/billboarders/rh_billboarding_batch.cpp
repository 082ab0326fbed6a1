// The validity rule and the range operation of a billboarding batch.
#include "rh_billboarding_batch.h"

namespace Flarewisp
{
	namespace
	{
		// An empty view passes whatever the count, since optional streams may be left out; a
		// present one must match exactly, as every stream is indexed by the same particle or
		// vertex number.
		template<typename TView>
		bool	HasCountOrAbsent(const TView &view, u32 count) { return view.Empty() || view.Count() == count; }

		// A present view advanced to `first` and cut to `count`; an absent one
		// becomes null with count and stride 0.
		template<typename T>
		TStridedMemoryView<T>	SliceView(const TStridedMemoryView<T> &view, u32 first, u32 count)
		{
			// The stride goes to 0 too, so the result stays absent and no offset is ever added to
			// a null pointer.
			if (view.Empty())
				return TStridedMemoryView<T>(nullptr, 0, 0);
			typedef std::conditional_t<std::is_const_v<T>, const u8, u8>	Byte;
			// The stride counts bytes, so the step is taken on a byte pointer, const when T is
			// const. The product is formed in 64 bits to keep a large offset from wrapping.
			T	*data = reinterpret_cast<T*>(reinterpret_cast<Byte*>(view.Data()) + u64(first) * view.Stride());
			return TStridedMemoryView<T>(data, count, view.Stride());
		}
	}

	bool	SBillboardingBatch::IsValid() const
	{
		// Two counts rule the batch: the output positions set the vertex count for normals and
		// tangents, and the input positions set the particle count for the other inputs.
		const u32	vertices = m_OutPositions.Count();
		const u32	particles = m_Positions.Count();
		if (!HasCountOrAbsent(m_OutNormals, vertices) || !HasCountOrAbsent(m_OutTangents, vertices))
			return false;
		if (!HasCountOrAbsent(m_Axis0, particles) || !HasCountOrAbsent(m_Axis1, particles) ||
			!HasCountOrAbsent(m_Rotations, particles) || !HasCountOrAbsent(m_Enabled, particles))
			return false;
		// Sizes come from either stream, so one may be absent but not both.
		if (m_Sizes.Empty() && m_Sizes2.Empty())
			return false;
		return HasCountOrAbsent(m_Sizes, particles) && HasCountOrAbsent(m_Sizes2, particles);
	}

	void	SBillboardingBatch::Slice(u32 firstParticle, u32 particleCount, u32 firstOutputParticle, u32 outputParticleCount, u32 verticesPerParticle)
	{
		// Input and output ranges are given apart, so particles can be read from one place and
		// written to another. With 4 vertices per particle, output particle 10 and 5 particles
		// give v = 40 and n = 20.
		const u32	v = firstOutputParticle * verticesPerParticle;
		const u32	n = outputParticleCount * verticesPerParticle;

		// The positions output is cut whatever it holds.
		m_OutPositions = TStridedMemoryViewWithFootprint<CFloat3>(reinterpret_cast<CFloat3*>(reinterpret_cast<u8*>(m_OutPositions.Data()) + u64(v) * m_OutPositions.Stride()),
																  n, m_OutPositions.Stride(), m_OutPositions.Footprint());
		if (m_OutNormals.Empty())
			m_OutNormals = TStridedMemoryViewWithFootprint<CFloat3>(nullptr, 0, 0, 12);
		else
		{
			// SliceView returns a plain view without a footprint, so the footprint is taken from
			// the old normals view while the new one is built.
			const TStridedMemoryView<CFloat3>	normals = SliceView<CFloat3>(m_OutNormals, v, n);
			m_OutNormals = TStridedMemoryViewWithFootprint<CFloat3>(normals.Data(), n, normals.Stride(), m_OutNormals.Footprint());
		}
		m_OutTangents = SliceView(m_OutTangents, v, n);

		m_Positions = SliceView(m_Positions, firstParticle, particleCount);
		m_Axis0 = SliceView(m_Axis0, firstParticle, particleCount);
		m_Axis1 = SliceView(m_Axis1, firstParticle, particleCount);
		m_Sizes = SliceView(m_Sizes, firstParticle, particleCount);
		m_Sizes2 = SliceView(m_Sizes2, firstParticle, particleCount);
		m_Rotations = SliceView(m_Rotations, firstParticle, particleCount);
		m_Enabled = SliceView(m_Enabled, firstParticle, particleCount);
	}
}

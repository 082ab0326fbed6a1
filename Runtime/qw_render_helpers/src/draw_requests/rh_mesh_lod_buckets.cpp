// The mesh bucket counters: mesh particles by (level of detail, submesh).
#include "rh_draw_requests.h"

#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		// The first bucket of each level, on the stack up to 16 levels.
		class CLevelBases : public CNonCopyable
		{
		public:
			explicit CLevelBases(TMemoryView<const u32> lodCounts)
			:	m_Counts(lodCounts)
			{
				const u32	n = lodCounts.Count();
				if (n > kLocal)
				{
					const u64	capacity = u64(n) + n / 2 + 8;
					m_Bases = static_cast<u32*>(Mem::_RawAlloc(capacity * sizeof(u32)));
					if (m_Bases == nullptr)
						return;
				}
				u32	base = 0;
				for (u32 l = 0; l < n; ++l)
				{
					m_Bases[l] = base;
					base += lodCounts[l];
				}
				m_Total = base;
				m_Valid = n != 0 && base != 0;
			}
			~CLevelBases()
			{
				if (m_Bases != m_Local)
					Mem::_RawFree(m_Bases);
			}

			bool	Valid() const { return m_Valid; }

			// base(level) + submesh, both clamped, then clamped to the buckets: a
			// level without submesh lands in a neighbouring bucket.
			u32		Bucket(s32 lod, float meshId) const
			{
				const u32	levels = m_Counts.Count();
				const u32	level = lod <= 0 ? 0 : (u32(lod) >= levels ? levels - 1 : u32(lod));
				const s64	maxSub = s64(m_Counts[level]) - 1;
				// Truncation toward zero; NaN and very large ids clamp like the others.
				s64	sub = 0;
				if (meshId >= 1.0f)
					sub = meshId >= 2147483648.0f ? maxSub : s64(meshId);
				if (sub > maxSub)
					sub = maxSub;
				if (sub < 0)
					sub = 0;
				const u64	bucket = u64(m_Bases[level]) + u64(sub);
				return bucket >= m_Total ? m_Total - 1 : u32(bucket);
			}

		private:
			static constexpr u32	kLocal = 16;
			TMemoryView<const u32>	m_Counts;
			u32		m_Local[kLocal];
			u32		*m_Bases = m_Local;
			u32		m_Total = 0;
			bool	m_Valid = false;
		};

		bool	PerParticle(u32 count, u32 stride) { return count != 0 && stride != 0; }

		// What both counters share: the bucket of particle i (or of the single
		// values), the particles visited, and whether every one is counted.
		struct SBucketWalk
		{
			const TStridedMemoryView<const float>	&m_MeshIds;
			const TStridedMemoryView<const s32>		&m_Lods;
			bool	m_PerParticleIds;
			bool	m_PerParticleLods;

			SBucketWalk(const TStridedMemoryView<const float> &meshIds, const TStridedMemoryView<const s32> &lods)
			:	m_MeshIds(meshIds), m_Lods(lods)
			,	m_PerParticleIds(PerParticle(meshIds.Count(), meshIds.Stride()))
			,	m_PerParticleLods(PerParticle(lods.Count(), lods.Stride()))
			{
			}

			bool	Single() const { return !m_PerParticleIds && !m_PerParticleLods; }
			u32		Length() const
			{
				const u32	a = m_PerParticleIds ? m_MeshIds.Count() : 0;
				const u32	b = m_PerParticleLods ? m_Lods.Count() : 0;
				return a > b ? a : b;
			}
			u32		Bucket(const CLevelBases &bases, u32 i) const
			{
				const float	id = m_MeshIds.Empty() ? 0.0f : (m_PerParticleIds ? (i < m_MeshIds.Count() ? m_MeshIds[i] : 0.0f) : m_MeshIds[0]);
				const s32	lod = m_Lods.Empty() ? 0 : (m_PerParticleLods ? (i < m_Lods.Count() ? m_Lods[i] : 0) : m_Lods[0]);
				return bases.Bucket(lod, id);
			}
		};

		bool	Enabled(const TStridedMemoryView<const u8> &enabled, u32 i)
		{
			return enabled.Empty() || (i < enabled.Count() ? enabled[i] : enabled[enabled.Count() - 1]) != 0;
		}
	}

	void	SMesh_BillboardingRequest::CountParticlesPerLOD(const TStridedMemoryView<const float> &meshIds, const TStridedMemoryView<const s32> &lods,
														 TMemoryView<const u32> lodCounts, const TStridedMemoryView<const u8> &enabled,
														 TMemoryView<u32> buckets, u32 countToAdd)
	{
		const CLevelBases	bases(lodCounts);
		if (!bases.Valid())
			return;
		const SBucketWalk	walk(meshIds, lods);
		const auto	add = [&](u32 bucket, u32 n) { if (bucket < buckets.Count()) buckets[bucket] += n; };
		if (walk.Single())
		{
			add(walk.Bucket(bases, 0), countToAdd);
			return;
		}
		const u32	length = walk.Length();
		const bool	all = countToAdd >= length;
		for (u32 i = 0; i < length; ++i)
		{
			if (all || Enabled(enabled, i))
				add(walk.Bucket(bases, i), 1);
		}
	}

	void	SMesh_BillboardingRequest::IndexParticlesPerLOD(const TStridedMemoryView<const float> &meshIds, const TStridedMemoryView<const s32> &lods,
														 TMemoryView<const u32> lodCounts, const TStridedMemoryView<const u8> &enabled,
														 TMemoryView<u32> offsets, TMemoryView<u32> out)
	{
		const CLevelBases	bases(lodCounts);
		if (!bases.Valid())
			return;
		const SBucketWalk	walk(meshIds, lods);
		u32	written = 0;
		const auto	emit = [&](u32 bucket) {
			if (bucket < offsets.Count() && written < out.Count())
				out[written++] = offsets[bucket]++;
		};
		if (walk.Single())
		{
			const u32	bucket = walk.Bucket(bases, 0);
			for (u32 i = 0; i < out.Count(); ++i)
				emit(bucket);
			return;
		}
		const u32	length = walk.Length();
		const bool	all = out.Count() >= length && enabled.Empty();
		for (u32 i = 0; i < length; ++i)
		{
			if (all || Enabled(enabled, i))
				emit(walk.Bucket(bases, i));
		}
	}
}

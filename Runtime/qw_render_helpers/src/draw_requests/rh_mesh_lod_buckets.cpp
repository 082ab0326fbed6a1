// The mesh bucket counters: mesh particles by (level of detail, submesh).
#include "rh_draw_requests.h"

#include "kr_mem.h"
#include "mt_simd_sse2.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// The first bucket and the last submesh of each level, on the stack up
		// to 16 levels.
		class CLevelBases : public CNonCopyable
		{
		public:
			explicit CLevelBases(TMemoryView<const u32> lodCounts)
			:	m_Levels(lodCounts.Count())
			{
				const u32	n = lodCounts.Count();
				if (n > kLocal)
				{
					const u64	capacity = u64(n) + n / 2 + 8;
					m_Bases = static_cast<u32*>(Mem::_RawAlloc(capacity * 2 * sizeof(u32)));
					if (m_Bases == nullptr)
						return;
					m_MaxSub = reinterpret_cast<float*>(m_Bases + capacity);
				}
				u32	base = 0;
				for (u32 l = 0; l < n; ++l)
				{
					m_Bases[l] = base;
					base += lodCounts[l];
					// The level's last submesh as a float no larger than it (a
					// level without submesh clamps to its first, a neighbour's).
					const u32	last = lodCounts[l] != 0 ? lodCounts[l] - 1 : 0;
					float		f = float(last);
					if (u64(f) > last)
						f = nextafterf(f, 0.0f);
					m_MaxSub[l] = f;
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
			u32		Total() const { return m_Total; }
			u32		Levels() const { return m_Levels; }
			u32		Base(u32 level) const { return m_Bases[level]; }
			float	MaxSub(u32 level) const { return m_MaxSub[level]; }

			// base(level) + submesh, both clamped, then clamped to the buckets: a
			// level without submesh lands in a neighbouring bucket. Branch-free
			// selects: ids and levels are random per particle.
			QW_FORCEINLINE u32	Bucket(s32 lod, float meshId) const
			{
				const s32	top = s32(m_Levels) - 1;
				const u32	level = u32(lod < 0 ? 0 : (lod > top ? top : lod));
				// Truncation toward zero; NaN and ids below 1 are submesh 0.
				float	f = meshId >= 1.0f ? meshId : 0.0f;
				f = f < m_MaxSub[level] ? f : m_MaxSub[level];
				const u64	bucket = u64(m_Bases[level]) + u64(s64(f));
				return bucket >= m_Total ? m_Total - 1 : u32(bucket);
			}

		private:
			static constexpr u32	kLocal = 16;
			u32		m_Levels;
			u32		m_Local[kLocal];
			float	m_LocalMaxSub[kLocal];
			u32		*m_Bases = m_Local;
			float	*m_MaxSub = m_LocalMaxSub;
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

		// A walk's per-particle views as raw bytes (null: the single value),
		// read without a bounds test: the hot loops check the lengths first.
		struct SRawStreams
		{
			const u8	*m_Ids;
			const u8	*m_Lods;
			u32			m_IdStride;
			u32			m_LodStride;
			float		m_Id0;
			s32			m_Lod0;

			explicit SRawStreams(const SBucketWalk &walk)
			:	m_Ids(walk.m_PerParticleIds ? reinterpret_cast<const u8*>(walk.m_MeshIds.Data()) : nullptr)
			,	m_Lods(walk.m_PerParticleLods ? reinterpret_cast<const u8*>(walk.m_Lods.Data()) : nullptr)
			,	m_IdStride(walk.m_MeshIds.Stride()), m_LodStride(walk.m_Lods.Stride())
			,	m_Id0(walk.m_MeshIds.Empty() ? 0.0f : walk.m_MeshIds[0])
			,	m_Lod0(walk.m_Lods.Empty() ? 0 : walk.m_Lods[0])
			{
			}

			QW_FORCEINLINE u32	Bucket(const CLevelBases &bases, u32 i) const
			{
				float	id = m_Id0;
				s32		lod = m_Lod0;
				if (m_Ids != nullptr)
					memcpy(&id, m_Ids + u64(i) * m_IdStride, 4);
				if (m_Lods != nullptr)
					memcpy(&lod, m_Lods + u64(i) * m_LodStride, 4);
				return bases.Bucket(lod, id);
			}
		};

		bool	Enabled(const TStridedMemoryView<const u8> &enabled, u32 i)
		{
			return enabled.Empty() || (i < enabled.Count() ? enabled[i] : enabled[enabled.Count() - 1]) != 0;
		}

		// The hot form of a walk whose per-particle views all cover its length
		// (the usual page): raw reads without a bounds test per particle, the
		// buckets of a block of particles computed first (no dependency from
		// one particle to the next), then handed to flush(buckets, count) in
		// particle order. False when the views do not allow it (the general
		// walk then runs).
		template<typename _Flush>
		bool	_FastWalk(const SBucketWalk &walk, const CLevelBases &bases, const TStridedMemoryView<const u8> &enabled, bool all, _Flush &&flush)
		{
			const u32	length = walk.Length();
			if ((walk.m_PerParticleIds && walk.m_MeshIds.Count() < length) || (walk.m_PerParticleLods && walk.m_Lods.Count() < length))
				return false;
			const bool	masked = !all && !enabled.Empty();
			if (masked && (enabled.Stride() == 0 || enabled.Count() < length))
				return false;
			const SRawStreams	raw(walk);
			const u8	*on = masked ? enabled.Data() : nullptr;
			const u32	onStride = enabled.Stride();
			constexpr u32	kBlock = 256;
			u32		block[kBlock];
			for (u32 first = 0; first < length; first += kBlock)
			{
				const u32	end = length - first < kBlock ? length : first + kBlock;
				u32	n = 0;
				for (u32 i = first; i < end; ++i)
				{
					block[n] = raw.Bucket(bases, i);
					n += (on == nullptr || on[u64(i) * onStride] != 0) ? 1 : 0;
				}
				flush(static_cast<const u32*>(block), n);
			}
			return true;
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
		if (_FastWalk(walk, bases, enabled, all, [&](const u32 *block, u32 n) {
				u32			*counts = buckets.Data();
				const u32	nb = buckets.Count();
				for (u32 k = 0; k < n; ++k)
				{
					if (block[k] < nb)
						++counts[block[k]];
				}
			}))
			return;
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
		if (_FastWalk(walk, bases, enabled, all, [&](const u32 *block, u32 n) {
				u32			*next = offsets.Data(), *dst = out.Data();
				const u32	nb = offsets.Count(), room = out.Count();
				u32			w = written;
				for (u32 k = 0; k < n && w < room; ++k)
				{
					if (block[k] < nb)
						dst[w++] = next[block[k]]++;
				}
				written = w;
			}))
			return;
		for (u32 i = 0; i < length; ++i)
		{
			if (all || Enabled(enabled, i))
				emit(walk.Bucket(bases, i));
		}
	}

	namespace
	{
		// Bucket of four particles at a time, the bucket rule of CLevelBases
		// lane by lane: levels are selected by comparison (a few levels), the
		// clamps are the same selects. Packed streams (stride 4) or single
		// values; buckets in 31 bits. Returns how many particles it did.
		u32		_Buckets4(const CLevelBases &bases, const SRawStreams &raw, u32 *dst, u32 n)
		{
			const u8	*ids = raw.m_Ids, *lods = raw.m_Lods;
			const u32	idStride = raw.m_IdStride, lodStride = raw.m_LodStride;
			const float	id0 = raw.m_Id0;
			const s32	lod0 = raw.m_Lod0;
			constexpr u32	kMaxLevels = 8;
			const u32	levels = bases.Levels();
			if (levels > kMaxLevels || bases.Total() > 0x7FFFFFFFu || (ids != nullptr && idStride != 4) || (lods != nullptr && lodStride != 4))
				return 0;
			__m128i	levelBase[kMaxLevels];
			__m128	levelMax[kMaxLevels];
			for (u32 l = 0; l < levels; ++l)
			{
				levelBase[l] = _mm_set1_epi32(s32(bases.Base(l)));
				levelMax[l] = _mm_set1_ps(bases.MaxSub(l));
			}
			const __m128i	top = _mm_set1_epi32(s32(levels) - 1);
			const __m128i	last = _mm_set1_epi32(s32(bases.Total()) - 1);
			const __m128	one = _mm_set1_ps(1.0f);
			const __m128	idSplat = _mm_set1_ps(id0);
			const __m128i	lodSplat = _mm_set1_epi32(lod0);
			u32	i = 0;
			for (; i + 4 <= n; i += 4)
			{
				const __m128	id = ids != nullptr ? _mm_loadu_ps(reinterpret_cast<const float*>(ids) + i) : idSplat;
				__m128i			level = lods != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const s32*>(lods) + i)) : lodSplat;
				// Clamp to [0, levels - 1].
				level = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), level), level);
				const __m128i	high = _mm_cmpgt_epi32(level, top);
				level = _mm_or_si128(_mm_and_si128(high, top), _mm_andnot_si128(high, level));
				__m128i	base = _mm_setzero_si128();
				__m128	maxSub = _mm_setzero_ps();
				for (u32 l = 0; l < levels; ++l)
				{
					const __m128i	is = _mm_cmpeq_epi32(level, _mm_set1_epi32(s32(l)));
					base = _mm_or_si128(base, _mm_and_si128(is, levelBase[l]));
					maxSub = _mm_or_ps(maxSub, _mm_and_ps(_mm_castsi128_ps(is), levelMax[l]));
				}
				// Ids below 1 and NaN are submesh 0; then at most the level's last.
				const __m128	f = _mm_min_ps(_mm_and_ps(_mm_cmpge_ps(id, one), id), maxSub);
				const __m128i	bucket = _mm_add_epi32(base, _mm_cvttps_epi32(f));
				const __m128i	over = _mm_cmpgt_epi32(bucket, last);
				_mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, bucket)));
			}
			return i;
		}
	}

	bool	SMesh_BillboardingRequest::CountsIntoPerLOD(const TStridedMemoryView<const float> &meshIds, const TStridedMemoryView<const s32> &lods,
													 TMemoryView<const u32> lodCounts, u32 particles)
	{
		u64	total = 0;
		for (u32 l = 0; l < lodCounts.Count(); ++l)
			total += lodCounts[l];
		const SBucketWalk	walk(meshIds, lods);
		return total != 0 && !walk.Single() && particles != 0 && walk.Length() == particles &&
			   (!walk.m_PerParticleIds || meshIds.Count() >= particles) && (!walk.m_PerParticleLods || lods.Count() >= particles);
	}

	void	SMesh_BillboardingRequest::CountParticlesIntoPerLOD(const TStridedMemoryView<const float> &meshIds, const TStridedMemoryView<const s32> &lods,
															 TMemoryView<const u32> lodCounts, TMemoryView<u32> buckets, TMemoryView<u32> out)
	{
		const CLevelBases	bases(lodCounts);
		if (!bases.Valid())
			return;
		const SRawStreams	raw{ SBucketWalk(meshIds, lods) };
		const u32	n = out.Count();
		u32			*dst = out.Data();
		for (u32 i = _Buckets4(bases, raw, dst, n); i < n; ++i)
			dst[i] = raw.Bucket(bases, i);
		// A few buckets (the usual LODs x submeshes) are counted in four
		// interleaved tables: consecutive particles of one bucket then do not
		// wait on each other's increment.
		u32			*counts = buckets.Data();
		const u32	nb = buckets.Count();
		constexpr u32	kSmall = 64;
		if (nb <= kSmall && bases.Total() <= nb)
		{
			u32	local[4][kSmall] = {};
			u32	i = 0;
			for (; i + 4 <= n; i += 4)
			{
				++local[0][dst[i]];
				++local[1][dst[i + 1]];
				++local[2][dst[i + 2]];
				++local[3][dst[i + 3]];
			}
			for (; i < n; ++i)
				++local[0][dst[i]];
			for (u32 b = 0; b < nb; ++b)
				counts[b] += local[0][b] + local[1][b] + local[2][b] + local[3][b];
			return;
		}
		for (u32 i = 0; i < n; ++i)
		{
			if (dst[i] < nb)
				++counts[dst[i]];
		}
	}

	void	SMesh_BillboardingRequest::SlotsFromBuckets(TMemoryView<u32> offsets, TMemoryView<u32> inOut)
	{
		u32			*next = offsets.Data(), *entries = inOut.Data();
		const u32	nb = offsets.Count(), n = inOut.Count();
		if (nb == 0)
			return;
		for (u32 k = 0; k < n; ++k)
		{
			const u32	b = entries[k] < nb ? entries[k] : nb - 1;
			entries[k] = next[b]++;
		}
	}
}

// The per-frame pass of the per-instance data (live range, dirty transforms,
// teleports, ages, rotation of the generations) and the time-scale reads of
// the update's jobs.
#include "ps_effect_instance_data.h"
#include "ps_mediums.h"
#include "ps_effect_instance.h"
#include "ps_effect.h"

#include "ge_index_gather.h"

#include "kr_assert.h"
#include "kr_profiler_scope.h"
#include "kr_caps_cpu.h"
#include "kr_cpu_dispatch.h"

#include <emmintrin.h>
#include <atomic>
#include <cmath>

namespace Flarewisp
{
	namespace
	{
		constexpr u8	kTransformBits = 0x0E;
		constexpr u8	kTeleportRecheckBit = 0x02;		// the transform bit of teleports alone

		// What the effect's layers read of its instances' transforms beyond
		// the matrices (SParticleDeclaration::EUsageFlags: bit 0 the
		// orientations with their scales, bit 1 the scales).
		u32	TransformUsage(const CParticleEffectInstance *instance)
		{
			const CParticleEffect	*effect = instance->Effect();
			return effect != nullptr ? effect->m_LayersUsageFlags : 0u;
		}

		// What a row's record points at: the instance's matrices, a missing one
		// standing in for the other (the default record when it has none).
		SEffectInstanceTransforms	RecordOf(const CParticleEffectInstance *instance)
		{
			const SEffectTransforms		&t = instance->Transforms();
			SEffectInstanceTransforms	r;
			if (t.m_WorldTransforms == nullptr && t.m_WorldTransformsPrevious == nullptr)
				return r;
			const SEffectInstanceTransforms	&d = CEffectInstanceData::DefaultTransforms();
			r.m_Transforms = t.m_WorldTransforms != nullptr ? t.m_WorldTransforms : t.m_WorldTransformsPrevious;
			r.m_PrevTransforms = t.m_WorldTransformsPrevious != nullptr ? t.m_WorldTransformsPrevious : r.m_Transforms;
			r.m_Velocity = t.m_WorldVelocity != nullptr ? t.m_WorldVelocity : (t.m_WorldVelocityPrevious != nullptr ? t.m_WorldVelocityPrevious : d.m_Velocity);
			r.m_PrevVelocity = t.m_WorldVelocityPrevious != nullptr ? t.m_WorldVelocityPrevious : r.m_Velocity;
			return r;
		}

		float	Det3(const CFloat4x4 &m)
		{
			return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
				   m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
				   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
		}

		// The lengths of the axis rows, x negated for a mirror (a negative
		// determinant; the translation row does not change the sign).
		CFloat3	RowScales(const CFloat4x4 &m)
		{
			float	s[3];
			for (u32 r = 0; r < 3; ++r)
				s[r] = sqrtf(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
			if (Det3(m) < 0.0f)
				s[0] = -s[0];
			return CFloat3(s[0], s[1], s[2]);
		}

		// The rotation of orthonormal axis rows (row-vector convention:
		// n[0][1] = 2(xy + wz), n[1][0] = 2(xy - wz), ...).
		CQuaternion	RotationOfRows(const float n[3][3])
		{
			const float	t = n[0][0] + n[1][1] + n[2][2];
			float		x, y, z, w;
			if (t > 0.0f)
			{
				const float	s = sqrtf(1.0f + t) * 2.0f;
				w = 0.25f * s;
				x = (n[1][2] - n[2][1]) / s;
				y = (n[2][0] - n[0][2]) / s;
				z = (n[0][1] - n[1][0]) / s;
			}
			else if (n[0][0] > n[1][1] && n[0][0] > n[2][2])
			{
				const float	s = sqrtf(fmaxf(0.0f, 1.0f + n[0][0] - n[1][1] - n[2][2])) * 2.0f;
				x = 0.25f * s;
				w = s != 0.0f ? (n[1][2] - n[2][1]) / s : 0.0f;
				y = s != 0.0f ? (n[0][1] + n[1][0]) / s : 0.0f;
				z = s != 0.0f ? (n[2][0] + n[0][2]) / s : 0.0f;
			}
			else if (n[1][1] > n[2][2])
			{
				const float	s = sqrtf(fmaxf(0.0f, 1.0f - n[0][0] + n[1][1] - n[2][2])) * 2.0f;
				y = 0.25f * s;
				w = s != 0.0f ? (n[2][0] - n[0][2]) / s : 0.0f;
				x = s != 0.0f ? (n[0][1] + n[1][0]) / s : 0.0f;
				z = s != 0.0f ? (n[1][2] + n[2][1]) / s : 0.0f;
			}
			else
			{
				const float	s = sqrtf(fmaxf(0.0f, 1.0f - n[0][0] - n[1][1] + n[2][2])) * 2.0f;
				z = 0.25f * s;
				w = s != 0.0f ? (n[0][1] - n[1][0]) / s : 0.0f;
				x = s != 0.0f ? (n[2][0] + n[0][2]) / s : 0.0f;
				y = s != 0.0f ? (n[1][2] + n[2][1]) / s : 0.0f;
			}
			const float	len2 = x * x + y * y + z * z + w * w;
			if (!(len2 > 0.0f))
				return CQuaternion();
			const float	inv = 1.0f / sqrtf(len2);
			return CQuaternion(x * inv, y * inv, z * inv, w * inv);
		}

		// The rotation of a transform whose axis rows have the given scales
		// (the rows are divided by them unless every scale is 1).
		CQuaternion	Rotation(const CFloat4x4 &m, const CFloat3 &scale, bool unitScales)
		{
			float	n[3][3];
			for (u32 r = 0; r < 3; ++r)
			{
				const float	inv = unitScales || scale[r] == 0.0f ? 1.0f : 1.0f / scale[r];
				for (u32 k = 0; k < 3; ++k)
					n[r][k] = m[r][k] * inv;
			}
			return RotationOfRows(n);
		}

		bool	NearUnit(const CFloat3 &s)
		{
			return fabsf(s[0] - 1.0f) <= 1e-6f && fabsf(s[1] - 1.0f) <= 1e-6f && fabsf(s[2] - 1.0f) <= 1e-6f;
		}

		//------------------------------------------------------------------------
		// The time-scale gather: the geometry library's 32-bit gather, in its
		// wide form where AVX2 gathers pay.

		typedef void	(*FGather)(const TStridedMemoryView<u32> &destination, const TMemoryView<const u32> &indices, const TMemoryView<const u32> &table);

		std::atomic<FGather>	g_Gather{ &GatherU32 };

		void	SelectGather(const CPU::CCaps *caps)
		{
			g_Gather.store(caps != nullptr && caps->UseAVX2Path() ? &GatherU32_AVX2 : &GatherU32, std::memory_order_relaxed);
		}

		CPU::CDispatchTable	g_GatherDispatch(&SelectGather);
	}

	void	CEffectInstanceData::DecomposeTransform(const CFloat4x4 &m, CQuaternion &outRotation, CFloat3 &outScale)
	{
		outScale = RowScales(m);
		outRotation = Rotation(m, outScale, NearUnit(outScale));
	}

	//----------------------------------------------------------------------------
	// Time scales

	bool	CEffectInstanceBufferedData::UniformTimeScale(TStridedMemoryView<const CEffectID> ids, float &outScale) const
	{
		if (ids.Empty())
			return false;
		if (NonUnitTimeScaleCount() == 0)
		{
			outScale = 1.0f;
			return true;
		}
		const u32	count = m_RowCount;
		const float	*scales = m_TimeScales.Data();
		const float	first = ids[0] < count ? scales[ids[0]] : 1.0f;
		if (first != first)
			return false;
		for (u32 i = 1; i < ids.Count(); ++i)
		{
			const CEffectID	id = ids[i];
			if ((id < count ? scales[id] : 1.0f) != first)
				return false;
		}
		outScale = first;
		return true;
	}

	void	CEffectInstanceBufferedData::GatherTimeScales(TStridedMemoryView<const CEffectID> ids, TMemoryView<float> out) const
	{
		if (out.Count() < ids.Count())
			ids = TStridedMemoryView<const CEffectID>(ids.Data(), out.Count(), ids.Stride());
		if (ids.Empty())
			return;
		const u32	count = ids.Count();
		const u32	rows = m_RowCount;
		const float	*scales = m_TimeScales.Data();
		// The gathers read every index unchecked: packed IDs that all name a
		// row go through them, anything else (a particle whose ID names no
		// row reads 1.0) element by element.
		bool	packedInside = ids.Stride() == sizeof(CEffectID);
		if (packedInside)
		{
			const CEffectID	*packed = ids.Data();
			u32	outside = 0;
			for (u32 i = 0; i < count; ++i)
				outside |= packed[i] >= rows ? 1u : 0u;
			packedInside = outside == 0;
		}
		if (!packedInside)
		{
			for (u32 i = 0; i < count; ++i)
			{
				const CEffectID	id = ids[i];
				out[i] = id < rows ? scales[id] : 1.0f;
			}
			return;
		}
		// The wide form stores whole blocks at 32-byte boundaries; a destination
		// off that boundary takes the element loop, which writes the same bytes.
		const bool	aligned = (reinterpret_cast<uintptr_t>(out.Data()) & 31u) == 0;
		const FGather	gather = aligned ? g_Gather.load(std::memory_order_relaxed) : &GatherU32;
		gather(TStridedMemoryView<u32>(reinterpret_cast<u32*>(out.Data()), count, sizeof(u32)), TMemoryView<const u32>(ids.Data(), count),
			   TMemoryView<const u32>(reinterpret_cast<const u32*>(scales), rows));
	}

	//----------------------------------------------------------------------------
	// The per-frame pass

	void	CEffectInstanceData::Update(const SUpdateTimeArgs &timeArgs)
	{
		if (m_Generations.Empty() || m_Collection == nullptr || m_Collection->EffectCount() == 0)
			return;
		// Host threads write single rows under the read side: the pass and the
		// copy into the next generation see none of them half done.
		LockWrite();
		CEffectInstanceBufferedData	&g = WriteGeneration();
		_UpdateLiveRange(g);
		_UpdateDirtyStates(g);
		_UpdateAges(g, timeArgs.m_Dt);
		_Rotate();
		UnlockWrite();
	}

	void	CEffectInstanceData::_UpdateLiveRange(CEffectInstanceBufferedData &g)
	{
		QW_PROFILE_SCOPE("Effect SOA instance ID min/max rescan");
		const CParticleMediumCollection	&effectList = *m_Collection;
		// The scans stop at the rows the table and the data both have: a count
		// larger than the occupied slots is reported, never read past.
		u32	slots = effectList.EffectTableSlotCount();
		slots = slots < g.m_RowCount ? slots : g.m_RowCount;
		const u32	wanted = effectList.EffectCount();
		u32	idFirst = 0;
		while (idFirst < slots && effectList._EffectSlot(idFirst) == nullptr)
			++idFirst;
		if (idFirst >= slots)
		{
			QW_RELEASE_ASSERT_MESSAGE(idFirst < slots, "%s", "idFirst < effectList.Count()");
			g.m_FirstLiveID = 0;
			g.m_EndLiveID = 0;
			return;
		}
		u32	found = 0;
		u32	last = idFirst;
		for (u32 id = idFirst; id < slots && found < wanted; ++id)
		{
			const CParticleEffectInstance	*instance = effectList._EffectSlot(id);
			if (instance == nullptr)
				continue;
			++found;
			last = id;
			// What this update's evaluations read of the instance's transforms;
			// an instance being removed lets go of them.
			g.m_TransformRecords[id] = effectList._IsBeingRemoved(id) ? SEffectInstanceTransforms() : RecordOf(instance);
		}
		QW_RELEASE_ASSERT_MESSAGE(found == wanted, "%s", "idFirst < effectList.Count()");
		g.m_FirstLiveID = idFirst;
		g.m_EndLiveID = last + 1;
	}

	void	CEffectInstanceData::_UpdateDirtyStates(CEffectInstanceBufferedData &g)
	{
		QW_PROFILE_SCOPE("Effect SOA dirty states");
		const u32	rows = g.m_RowCount < m_RowCapacity ? g.m_RowCount : m_RowCapacity;
		const u32	begin = g.m_FirstLiveID & ~15u;
		u32			end = (g.m_EndLiveID + 15u) & ~15u;
		end = end < rows ? end : rows & ~15u;
		const float	teleport = m_Collection->m_TeleportDistance;
		const float	teleport2 = teleport * teleport;
		const __m128i	bits = _mm_set1_epi8(char(kTransformBits));
		for (u32 group = begin; group < end; group += 16)
		{
			const __m128i	always = _mm_load_si128(reinterpret_cast<const __m128i*>(m_AlwaysDirty.Data() + group));
			const __m128i	pending = _mm_load_si128(reinterpret_cast<const __m128i*>(m_PendingDirty.Data() + group));
			const __m128i	dirty = _mm_and_si128(_mm_or_si128(always, pending), bits);
			if (_mm_movemask_epi8(_mm_cmpeq_epi8(dirty, _mm_setzero_si128())) == 0xFFFF)
				continue;
			u32	teleporting = 0;	// bit i: ID group + i teleports in this update
			for (u32 id = group; id < group + 16; ++id)
			{
				const u8	d = u8((AlwaysDirty(id) | PendingDirty(id)) & kTransformBits);
				const CParticleEffectInstance	*instance = d != 0 ? m_Collection->_EffectSlot(id) : nullptr;
				if (instance == nullptr || m_Collection->_IsBeingRemoved(id))
					continue;
				const u32	f = TransformUsage(instance);
				const SEffectTransforms	&t = instance->Transforms();
				const CFloat4x4	&current = t.m_WorldTransforms != nullptr ? *t.m_WorldTransforms : *DefaultTransforms().m_Transforms;
				const CFloat4x4	&previous = t.m_WorldTransformsPrevious != nullptr ? *t.m_WorldTransformsPrevious : current;
				const bool	orientations = (f & 1u) != 0 && (d & 4u) != 0;
				if (orientations || ((f & 2u) != 0 && (d & 8u) != 0))
				{
					SEffectInstanceScales	&s = g.m_Scales[id];
					s.m_Current = RowScales(current);
					s.m_Previous = RowScales(previous);
					if (orientations)
					{
						const bool	unit = NearUnit(s.m_Current) && NearUnit(s.m_Previous);
						g.m_Orientations[id].m_Current = Rotation(current, s.m_Current, unit);
						g.m_Orientations[id].m_Previous = Rotation(previous, s.m_Previous, unit);
					}
				}
				// Teleports: the host's request decides, else the distance moved.
				u8	state = g.State(id);
				if ((state & StateDataBit_TeleportRequested) != 0)
					state |= StateDataBit_Teleporting;
				else if ((state & StateDataBit_TeleportGiven) != 0)
					state &= u8(~StateDataBit_Teleporting);
				else
				{
					const float	dx = current[3][0] - previous[3][0], dy = current[3][1] - previous[3][1], dz = current[3][2] - previous[3][2];
					const float	moved2 = dx * dx + dy * dy + dz * dz;
					state = moved2 >= teleport2 ? u8(state | StateDataBit_Teleporting) : u8(state & ~StateDataBit_Teleporting);
				}
				g.StoreState(id, u8(state & ~(StateDataBit_TeleportRequested | StateDataBit_TeleportGiven)));
				teleporting |= (state & StateDataBit_Teleporting) != 0 ? 1u << (id - group) : 0u;
			}
			for (u32 id = group; id < group + 16; ++id)
				__atomic_fetch_and(&m_PendingDirty[id], u8(~kTransformBits), __ATOMIC_ACQ_REL);
			// A teleport lasts one update. A row whose transforms are not looked
			// at every update (a static instance) would keep its teleporting bit
			// until the host next touched it, and its scripts would see it
			// teleport frame after frame: the next update looks at it once more.
			for (u32 id = group; teleporting != 0; ++id, teleporting >>= 1)
			{
				if ((teleporting & 1u) != 0)
					SetPendingDirtyBits(id, kTeleportRecheckBit);
			}
		}
	}

	void	CEffectInstanceData::_UpdateAges(CEffectInstanceBufferedData &g, float dt)
	{
		QW_PROFILE_SCOPE("Effect SOA age rebuild");
		const u32	begin = g.m_FirstLiveID & ~3u;
		u32			end = (g.m_EndLiveID + 3u) & ~3u;
		end = end < g.m_RowCount ? end : g.m_RowCount;
		float		*ages = g.m_Ages.Data();
		const float	*scales = g.m_TimeScales.Data();
		const bool	unit = g.NonUnitTimeScaleCount() == 0;
		const __m128	step = _mm_set1_ps(dt);
		u32	id = begin;
		// Rows without an instance in the range advance too; nobody reads them.
		for (; id + 16 <= end; id += 16)
		{
			for (u32 k = 0; k < 16; k += 4)
			{
				const __m128	age = _mm_load_ps(ages + id + k);
				const __m128	delta = unit ? step : _mm_mul_ps(_mm_load_ps(scales + id + k), step);
				_mm_store_ps(ages + id + k, _mm_add_ps(age, delta));
			}
		}
		for (; id + 4 <= end; id += 4)
		{
			const __m128	age = _mm_load_ps(ages + id);
			const __m128	delta = unit ? step : _mm_mul_ps(_mm_load_ps(scales + id), step);
			_mm_store_ps(ages + id, _mm_add_ps(age, delta));
		}
		for (; id < end; ++id)
			ages[id] += unit ? dt : scales[id] * dt;
	}

	void	CEffectInstanceData::_Rotate()
	{
		const u32	count = m_Generations.Count();
		const u32	next = (m_WriteIndex + 1) % count;
		if (next == m_WriteIndex)
			return;
		m_Generations[next]->CopyFrom(*m_Generations[m_WriteIndex]);
		m_ReadIndex = m_WriteIndex;
		m_WriteIndex = next;
	}
}

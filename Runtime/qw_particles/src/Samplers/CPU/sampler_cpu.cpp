// The CPU sampler base: effective descriptors, per-instance overrides and
// the zero fill every entry ends with.
#include "ps_samplers_cpu.h"
#include "ps_effect_instance.h"
#include "ps_attribute_list.h"

#include <cstring>
#include <emmintrin.h>

namespace Flarewisp
{
	CParticleSamplerCPU::CParticleSamplerCPU(CParticleUpdater_CPU *updater, CResourceDescriptor *resource, u32 samplerIndex, u32 usageFlags)
	:	m_Updater(updater)
	,	m_ResourceDescriptor(resource)
	,	m_SamplerIndex(samplerIndex)
	,	m_UsageFlags(usageFlags)
	{
	}

	CParticleSamplerCPU::~CParticleSamplerCPU() {}

	CParticleSamplerDescriptor	*CParticleSamplerCPU::SamplerDescriptor() const
	{
		if (m_SamplerDescriptor != nullptr)
			return m_SamplerDescriptor.Get();
		return m_ResourceDescriptor != nullptr ? m_ResourceDescriptor->SamplerDescriptor() : nullptr;
	}

	SMemoryFootprint	CParticleSamplerCPU::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		fp.m_Counters[0] += sizeof(*this);
		return fp;
	}

	CParticleSamplerDescriptor	*CParticleSamplerCPU::EffectSamplerOverride(CParticleMediumCollection *collection, CEffectID effectID, u32 samplerIndex)
	{
		if (collection == nullptr || !IsValidEffectID(effectID))
			return nullptr;
		// The instance stays registered for the whole update that evaluates
		// its particles, so its override list outlives the returned pointer.
		const CParticleEffectInstance	*instance = collection->EffectInstance(effectID);
		// An instance without a block of its own samples its effect's defaults.
		const SAttributesContainer		*table = instance != nullptr ? instance->EffectiveAttributes() : nullptr;
		if (table == nullptr)
			return nullptr;
		const TMemoryView<const PParticleSamplerDescriptor>	list = SAttributesContainer::AttributeSamplers(table);
		if (samplerIndex >= list.Count())
			return nullptr;
		return list[samplerIndex].Get();
	}

	TStridedMemoryView<const u32>	CParticleSamplerCPU::EffectIDsView(const CParticleContextScene &effectData, u32 first, u32 last)
	{
		return SliceView(effectData.m_EffectIDs, first, last);
	}

	u32		CParticleSamplerCPU::RunEnd(const TStridedMemoryView<const u32> &ids, u32 from, u32 n, u32 id)
	{
		if (ids.Stride() == 0)
			return from < n && ids[0] != id ? from : n;
		u32	i = from;
		// Packed IDs, four at a time: a batch of one instance is one long run.
		if (ids.Stride() == sizeof(u32))
		{
			const u32		*p = ids.Data();
			const __m128i	v = _mm_set1_epi32(s32(id));
			for (; i + 4 <= n; i += 4)
			{
				const u32	same = u32(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), v))));
				if (same != 0xFu)
					return i + u32(__builtin_ctz(~same));
			}
		}
		for (; i < n; ++i)
		{
			if (ids[i] != id)
				return i;
		}
		return n;
	}

	CParticleSamplerDescriptor	*CParticleSamplerCPU::ResolveDescriptor(CParticleMediumCollection *collection, CEffectID effectID, u32 kindID) const
	{
		if (m_SamplerIndex != kInvalidIndex)
		{
			CParticleSamplerDescriptor	*o = EffectSamplerOverride(collection, effectID, m_SamplerIndex);
			if (o != nullptr && o->SamplerKindID() == kindID)
				return o;
		}
		return SamplerDescriptor();
	}

	u32		EvaluationTypeSize(u32 baseType)
	{
		switch (baseType)
		{
		case BaseType_Float:	return 4;
		case BaseType_Float2:	return 8;
		case BaseType_Float3:	return 12;
		case BaseType_Float4:	return 16;
		case BaseType_Int:		return 4;
		case BaseType_Int2:		return 8;
		case BaseType_Int3:		return 12;
		case BaseType_Int4:		return 16;
		default:				return 0;
		}
	}

	void	ZeroFillEvaluationBuffer(const SParticleEvaluationBuffer &result, u32 a, u32 b)
	{
		if (result.m_Data == nullptr || b <= a)
			return;
		const u32	one = EvaluationTypeSize(result.m_Type);
		// Element by element when the result is interleaved with other data:
		// clearing whole strides would also clear the bytes between elements
		// and run past the last one.
		if (result.m_Stride == 0 || result.m_Stride == one || one == 0)
		{
			const u64	span = u64(b - a) * result.m_Stride;
			memset(result.At(a), 0, span > one ? span : one);
			return;
		}
		for (u32 i = a; i < b; ++i)
			memset(result.At(i), 0, one < result.m_Stride ? one : result.m_Stride);
	}
}

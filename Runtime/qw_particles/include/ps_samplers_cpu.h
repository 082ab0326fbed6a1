// CParticleSamplerCPU: the base of the runtime CPU samplers, one class per
// sampler kind (CParticleSamplerCPU_Curve, _DoubleCurve, _Shape, _Texture,
// _TextureAtlas, _Spectrum, _Turbulence, _Grid, _Text, _AnimTrack,
// _EventStream, declared with their kind in ps_samplers_<kind>.h).
//
// A sampler knows the CPU updater that made it (not counted, none for the
// samplers that nodes and start-up make), its resource descriptor (counted,
// null for an inline sampler), the index of the attribute sampler that feeds
// it (invalid when none) and its usage flags. SamplerDescriptor answers its
// effective sampler descriptor: its own when an inline factory set one, else
// the one its resource descriptor holds, else null.
//
// Every kind is made two ways, both leaving a null result when memory runs
// out:
// - Create(result, updater, index, declaration entry, argument): from a
//   layer's sampler entry; an entry without a definition gives a sampler
//   without resource (the default samplers are made so);
// - CreateFromResource(updater, descriptor, index, usage flags): from a
//   resource descriptor of the kind, which is then told the usage flags.
//
// Entries: a kind's sampling functions run over a result buffer of n
// elements. Without a particle context carrying effect data (or without a
// sampler index) one descriptor, SamplerDescriptor, serves the whole range;
// otherwise the range is cut into runs of particles whose effect instance
// resolves to the same descriptor (the instance's override of this sampler
// when it is of the entry's descriptor kind, else SamplerDescriptor), and the
// descriptor is resolved only where the effect ID changes. A run without a
// descriptor, or whose operation fails, is zero-filled alone (or gets the
// kind's own fallback).
#pragma once

#include "ps_samplers_resource_desc.h"
#include "ps_particle_declaration.h"
#include "ps_memory_footprint.h"
#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "cp_value_types.h"

#include <type_traits>

namespace Flarewisp
{
	class CParticleUpdater_CPU;

	// A result view with the base type of its elements (float to float4 for
	// the curve kinds). A stride of 0 makes every element the first one.
	struct SParticleEvaluationBuffer
	{
		void	*m_Data = nullptr;
		u32		m_Count = 0;
		u32		m_Stride = 0;
		u32		m_Type = 0;		// EBaseTypeID

		SParticleEvaluationBuffer() = default;
		SParticleEvaluationBuffer(void *data, u32 count, u32 stride, u32 type) : m_Data(data), m_Count(data != nullptr ? count : 0), m_Stride(stride), m_Type(type) {}
		template<typename T>
		SParticleEvaluationBuffer(const TStridedMemoryView<T> &view, u32 type) : SParticleEvaluationBuffer(const_cast<void*>(static_cast<const void*>(view.Data())), view.Count(), view.Stride(), type) {}

		bool	Empty() const { return m_Data == nullptr || m_Count == 0; }
		u8		*At(u32 i) const { return static_cast<u8*>(m_Data) + u64(i) * m_Stride; }
		// Elements [a, b), same stride and type.
		SParticleEvaluationBuffer	Slice(u32 a, u32 b) const { return SParticleEvaluationBuffer(At(a), b - a, m_Stride, m_Type); }
		template<typename T>
		TStridedMemoryView<T>		View() const { return TStridedMemoryView<T>(static_cast<T*>(m_Data), m_Count, m_Stride); }
	};

	// Elements [a, b) of a view, input or result (a stride-0 view stays
	// uniform; a view without data is returned as it is).
	template<typename T>
	inline TStridedMemoryView<T>	SliceView(const TStridedMemoryView<T> &view, u32 a, u32 b)
	{
		if (view.Data() == nullptr)
			return view;
		typedef std::conditional_t<std::is_const_v<T>, const u8, u8>	Byte;
		return TStridedMemoryView<T>(reinterpret_cast<T*>(reinterpret_cast<Byte*>(view.Data()) + u64(a) * view.Stride()), b - a, view.Stride());
	}

	// Byte size of one element of a base type (0 for none).
	u32		EvaluationTypeSize(u32 baseType);
	// Zero bytes over max((b - a) * stride, one element) from element a: a
	// stride-0 result clears exactly one element.
	void	ZeroFillEvaluationBuffer(const SParticleEvaluationBuffer &result, u32 a, u32 b);

	class CParticleSamplerCPU : public CRefCountedObject
	{
	public:
		CParticleSamplerCPU(CParticleUpdater_CPU *updater, CResourceDescriptor *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU() override;

		virtual CParticleSamplerDescriptor	*SamplerDescriptor() const;
		// The kind's constant name ("Curve", "DoubleCurve", ...).
		virtual const char					*KindName() const { return ""; }
		// The kind whose functions take this sampler as their object
		// (SamplerKind_Count for none).
		virtual ESamplerKind				SamplerKind() const { return SamplerKind_Count; }
		// The object's own size in counter 0; kinds whose descriptor data is
		// theirs add its footprint to counter 6.
		virtual SMemoryFootprint			MemoryFootprint() const;

		// The descriptor that the instance with that effect ID substitutes for
		// the attribute sampler of that index (from its own attribute block,
		// else its effect's default block); null for a negative ID, no such
		// instance, no block or an index past its end.
		static CParticleSamplerDescriptor	*EffectSamplerOverride(CParticleMediumCollection *collection, CEffectID effectID, u32 samplerIndex);
		// The effect IDs of particles [first, last) of the evaluated page.
		static TStridedMemoryView<const u32>	EffectIDsView(const CParticleContextScene &effectData, u32 first, u32 last);

		// The first index in [from, n) whose effect ID is not `id`, or n.
		static u32	RunEnd(const TStridedMemoryView<const u32> &ids, u32 from, u32 n, u32 id);

		// The descriptor one particle resolves to for an entry whose descriptor
		// class carries `kindID`.
		CParticleSamplerDescriptor	*ResolveDescriptor(CParticleMediumCollection *collection, CEffectID effectID, u32 kindID) const;

		// The entry skeleton: `op(descriptor, a, b)` samples [a, b) with a
		// descriptor carrying `kindID` (slicing its own views) and answers
		// whether it wrote the whole run; what it does not write is zero-filled.
		template<typename _Op>
		void	RunEntry(const CParticleContext *context, u32 kindID, const SParticleEvaluationBuffer &result, _Op &&op) const;
		// The same with the kind's own fallback: `fallback(a, b)` writes what
		// [a, b) gets when it cannot be sampled, in place of zeros.
		template<typename _Op, typename _Fallback>
		void	RunEntry(const CParticleContext *context, u32 kindID, const SParticleEvaluationBuffer &result, _Op &&op, _Fallback &&fallback) const;
		// The runs alone, for kinds whose failed runs get something other than
		// zeros: `run(descriptor, a, b)` for every run of [0, n), in order, the
		// descriptor null when the run has none of `kindID`.
		template<typename _Run>
		void	ForEachDescriptorRun(const CParticleContext *context, u32 kindID, u32 n, _Run &&run) const { ForEachDescriptorRun(context, kindID, 0, n, run); }
		// The same over particles [first, first + n) of the context, the runs
		// counted from first.
		template<typename _Run>
		void	ForEachDescriptorRun(const CParticleContext *context, u32 kindID, u32 first, u32 n, _Run &&run) const;

		CParticleUpdater_CPU	*Updater() const { return m_Updater; }
		CResourceDescriptor		*ResourceDescriptor() const { return m_ResourceDescriptor.Get(); }
		u32						SamplerIndex() const { return m_SamplerIndex; }
		u32						UsageFlags() const { return m_UsageFlags; }

		// The sampler's own descriptor, which takes precedence over the resource's.
		PParticleSamplerDescriptor	m_SamplerDescriptor;

	protected:
		// The two factories of a kind, given its class and its descriptor class.
		template<typename _Sampler, typename _Desc>
		static void					_Create(TRefPtr<CParticleSamplerCPU> &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry);
		template<typename _Sampler, typename _Desc>
		static TRefPtr<_Sampler>	_CreateFromResource(CParticleUpdater_CPU *updater, _Desc *resource, u32 samplerIndex, u32 usageFlags);

	private:
		CParticleUpdater_CPU	*m_Updater;
		PResourceDescriptor		m_ResourceDescriptor;
		u32						m_SamplerIndex;
		u32						m_UsageFlags;
	};
	typedef TRefPtr<CParticleSamplerCPU>	PParticleSamplerCPU;

	template<typename _Op>
	void	CParticleSamplerCPU::RunEntry(const CParticleContext *context, u32 kindID, const SParticleEvaluationBuffer &result, _Op &&op) const
	{
		RunEntry(context, kindID, result, op, [&result](u32 a, u32 b) { ZeroFillEvaluationBuffer(result, a, b); });
	}

	template<typename _Op, typename _Fallback>
	void	CParticleSamplerCPU::RunEntry(const CParticleContext *context, u32 kindID, const SParticleEvaluationBuffer &result, _Op &&op, _Fallback &&fallback) const
	{
		if (result.m_Data == nullptr || result.m_Count == 0)
			return;
		ForEachDescriptorRun(context, kindID, result.m_Count, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			if (desc == nullptr || !op(desc, a, b))
				fallback(a, b);
		});
	}

	template<typename _Run>
	void	CParticleSamplerCPU::ForEachDescriptorRun(const CParticleContext *context, u32 kindID, u32 first, u32 n, _Run &&run) const
	{
		if (n == 0)
			return;
		auto	emit = [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// A descriptor of another class (set by hand) is never read as this kind's.
			run(desc != nullptr && desc->SamplerKindID() == kindID ? desc : nullptr, a, b);
		};
		const CParticleContextScene	*effectData = context != nullptr ? context->m_SceneContext : nullptr;
		if (effectData == nullptr || effectData->m_MediumCollection == nullptr || m_SamplerIndex == kInvalidIndex ||
			effectData->m_EffectIDs.Data() == nullptr || (effectData->m_EffectIDs.Stride() != 0 && effectData->m_EffectIDs.Count() < u64(first) + n))
		{
			emit(SamplerDescriptor(), 0, n);
			return;
		}
		const TStridedMemoryView<const u32>	ids = EffectIDsView(*effectData, first, first + n);
		CParticleMediumCollection	*collection = effectData->m_MediumCollection;
		u32							runID = ids[0];
		CParticleSamplerDescriptor	*runDesc = ResolveDescriptor(collection, runID, kindID);
		u32							start = 0;
		// The descriptors resolved so far in this call, by effect ID: a batch
		// of interleaved instances looks each one up once (a lookup takes the
		// collection's lock). Overrides do not change during an evaluation.
		struct SSeen { u32 m_ID; CParticleSamplerDescriptor *m_Desc; };
		SSeen	seen[64];
		u64		seenValid = 0;
		for (u32 i = 1; i < n; ++i)
		{
			// Long runs are scanned at once; a change right away is seen here.
			if (ids[i] == runID && (i = RunEnd(ids, i + 1, n, runID)) >= n)
				break;
			const u32	id = ids[i];
			const u32	k = id % 64u;
			if ((seenValid & (u64(1) << k)) == 0 || seen[k].m_ID != id)
			{
				seen[k].m_ID = id;
				seen[k].m_Desc = ResolveDescriptor(collection, id, kindID);
				seenValid |= u64(1) << k;
			}
			CParticleSamplerDescriptor	*desc = seen[k].m_Desc;
			runID = id;
			if (desc == runDesc)
				continue;
			emit(runDesc, start, i);
			start = i;
			runDesc = desc;
		}
		emit(runDesc, start, n);
	}

	template<typename _Sampler, typename _Desc>
	void	CParticleSamplerCPU::_Create(TRefPtr<CParticleSamplerCPU> &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry)
	{
		// A definition of another kind (file data) gives no resource rather
		// than a sampler reading the wrong class.
		_Desc	*resource = HBO::Cast<_Desc>(const_cast<CBaseObject*>(entry.m_Definition));
		result = Mem::New<_Sampler>(updater, resource, samplerIndex, entry.m_UsageFlags);
	}

	template<typename _Sampler, typename _Desc>
	TRefPtr<_Sampler>	CParticleSamplerCPU::_CreateFromResource(CParticleUpdater_CPU *updater, _Desc *resource, u32 samplerIndex, u32 usageFlags)
	{
		TRefPtr<_Sampler>	sampler = Mem::New<_Sampler>(updater, resource, samplerIndex, usageFlags);
		if (sampler != nullptr && resource != nullptr)
			resource->AddUsageFlags(usageFlags);
		return sampler;
	}
}

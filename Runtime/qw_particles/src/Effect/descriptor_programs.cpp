// The layer descriptor's program lists and their lookup.
#include "ps_descriptor.h"
#include "ps_bytecode_cache.h"
#include "ps_compile_targets.h"

#include "cp_ir_module.h"
#include "kr_caps_cpu.h"

namespace Flarewisp
{
	// The special members are defaulted here, where CBytecodeCache is a complete type.
	SBackendPrograms::SBackendPrograms() = default;
	SBackendPrograms::~SBackendPrograms() = default;
	SBackendPrograms::SBackendPrograms(SBackendPrograms &&other) = default;
	SBackendPrograms	&SBackendPrograms::operator=(SBackendPrograms &&other) = default;

	SParticleImplementationCache::SParticleImplementationCache() = default;
	SParticleImplementationCache::~SParticleImplementationCache() = default;

	namespace
	{
		// The result points into the list itself, so it must not be kept across a change to that
		// list.
		const SBackendPrograms	*_FindBackend(const TArray<SBackendPrograms> &list, CStringView name)
		{
			for (const SBackendPrograms &backend : list)
			{
				if (backend.m_Name.ToStringView() == name)
					return &backend;
			}
			return nullptr;
		}

		// The ISPC variants, best first: the processor feature each needs.
		struct SISPCVariant
		{
			u32		m_Feature;
			u32		m_Variant;
		};
		// The order is the preference: FindProgram walks the rows from the top and stops at the
		// first one that yields a program.
		constexpr SISPCVariant	kISPCVariants[] = {
			{ CPU::Feature_AVX512F, 4 },
			{ CPU::Feature_AVX2_Gather, 3 },
			{ CPU::Feature_AVX, 2 },
			{ CPU::Feature_SSE4_1, 1 },
		};
		// Stops the build if a feature number changes.
		static_assert(CPU::Feature_AVX512F == 36 && CPU::Feature_AVX2_Gather == 45 && CPU::Feature_AVX == 34 && CPU::Feature_SSE4_1 == 32);
	}

	// The choice is made per back end, not per program: once an event back end of that name
	// exists, a key it lacks gives null, even if the layer back end of the same name holds that
	// key.
	TRefPtr<CBytecodeCache>	SParticleImplementationCache::FindProgramByKey(CStringView backendName, u32 key) const
	{
		// Event programs of a back end take the place of its layer programs.
		const SBackendPrograms	*backend = _FindBackend(m_EventBackends, backendName);
		if (backend == nullptr)
			backend = _FindBackend(m_Backends, backendName);
		if (backend == nullptr)
			return nullptr;
		for (const TRefPtr<CBytecodeCache> &program : backend->m_Programs)
		{
			if (program != nullptr && program->ProgramKey() == key)
				return program;
		}
		return nullptr;
	}

	// For ISPC the key also carries a variant, picked by what the running processor supports. With
	// AVX2 gather but no AVX-512F, variant 4 is skipped and 3, 2 and 1 are tried as far as their
	// features are present.
	TRefPtr<CBytecodeCache>	SParticleImplementationCache::FindProgram(CStringView backendName, u32 first, u32 second) const
	{
		if (!(backendName == Compiler::BackendName(Compiler::Target_CPU_ISPC)))
			return FindProgramByKey(backendName, MakeProgramKey(first, second));
		const CPU::CCaps	*caps = CPU::Caps();
		if (caps == nullptr)
			return nullptr;
		for (const SISPCVariant &v : kISPCVariants)
		{
			if (!caps->HasFeature(v.m_Feature))
				continue;
			// A supported variant may have no program stored; the loop then falls back to the next
			// lower one instead of giving up.
			TRefPtr<CBytecodeCache>	program = FindProgramByKey(backendName, MakeISPCProgramKey(first, v.m_Variant, second));
			if (program != nullptr)
				return program;
		}
		return nullptr;
	}

	bool	CParticleDescriptor::FinalizeStageIRs()
	{
		for (Nodegraph::SStageSlot s = m_Programs.First(); !m_Programs.IsEnd(s); s = m_Programs.Next(s))
		{
			// Taken by reference, so that assigning null empties the slot itself. Users of
			// m_Programs then see a missing program rather than one without code.
			PCompilerIR	&ir = m_Programs.At(s);
			if (ir != nullptr && ir->Empty())
				ir = nullptr;
		}
		return true;
	}
}

namespace Flarewisp
{
	namespace
	{
		// Returns the bytes of the whole list and also adds the program part to
		// footprint.m_Programs, which is thus a share of the total and not an extra to it.
		u64		_BackendsFootprint(const TArray<SBackendPrograms> &list, SMemoryFootprint &footprint)
		{
			u64	bytes = u64(list.Capacity()) * sizeof(SBackendPrograms);
			for (const SBackendPrograms &backend : list)
			{
				// The reference array counts by capacity, the programs by count: capacity 4 with 3
				// entries gives 4 references and 3 objects. Each object counts at its flat size.
				bytes += u64(backend.m_Programs.Capacity()) * sizeof(TRefPtr<CBytecodeCache>);
				const u64	programs = u64(backend.m_Programs.Count()) * sizeof(CBytecodeCache);
				footprint.m_Programs += programs;
				bytes += programs;
			}
			return bytes;
		}
	}

	// Every figure is added to what the footprint already holds, so one record can sum several
	// descriptors, and a caller wanting this one alone must start from zero.
	void	CParticleDescriptor::GetMemoryFootprint(SMemoryFootprint &footprint) const
	{
		CCriticalSectionScope	lock(m_Lock);
		u64	owned = 0;
		if (m_Messages != nullptr)
			owned += sizeof(CCompilerMessageStream);
		if (m_FrontendOutput != nullptr)
			owned += sizeof(Nodegraph::CFrontendOutput);
		if (m_StreamDef != nullptr)
			owned += sizeof(SParticleStreamDef) + u64(m_StreamDef->m_Streams.Capacity()) * sizeof(SParticleStreamDef::SStream);
		footprint.m_OwnedRecords += owned;

		u64	total = sizeof(*this) + owned + m_Declaration.GetMemoryFootprint();
		for (Nodegraph::SStageSlot s = m_Programs.First(); !m_Programs.IsEnd(s); s = m_Programs.Next(s))
		{
			u64	moduleBytes = 0, dataBytes = 0;
			m_Programs.At(s)->AddMemoryFootprint(moduleBytes, dataBytes);
			moduleBytes += sizeof(CCompilerIR);
			footprint.m_Programs += moduleBytes;
			footprint.m_ProgramData += dataBytes;
			total += moduleBytes + dataBytes;
		}
		total += _BackendsFootprint(m_Implementation.m_Backends, footprint);
		total += _BackendsFootprint(m_Implementation.m_EventBackends, footprint);
		total += u64(m_Implementation.m_WaitingStates.Capacity()) * sizeof(SParticleImplementationCache::SWaitingStates);
		total += u64(m_RendererDatas.Capacity()) * sizeof(TRefPtr<CRendererDataBase>);
		for (const TRefPtr<CRendererDataBase> &data : m_RendererDatas)
		{
			// Counted at the size of the base class, whatever the renderer class.
			if (data != nullptr)
				total += sizeof(CRendererDataBase);
		}
		total += u64(m_SpatialDescriptors.Capacity()) * sizeof(TRefPtr<CParticleSpatialDescriptor>);
		for (const TRefPtr<CParticleSpatialDescriptor> &spatial : m_SpatialDescriptors)
		{
			if (spatial != nullptr)
				total += spatial->MemoryFootprint();
		}
		footprint.m_Total += total;
	}
}

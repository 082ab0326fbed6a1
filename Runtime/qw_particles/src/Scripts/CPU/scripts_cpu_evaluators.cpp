// The CPU evaluator: compile, set-up, binding, attribute remaps and footprint
// (the run itself is in scripts_cpu_evaluators_eval.cpp).
#include "ps_scripts_cpu_evaluator.h"
#include "ps_particle_declaration.h"
#include "ps_descriptor.h"
#include "ps_implementation_cpu.h"
#include "ps_particles.h"

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_assert.h"
#include "kr_profiler_scope.h"
#include "kr_message_stream.h"
#include "ps_sampler_kinds.h"
#include "ps_samplers_cpu.h"

#include "cbvm_backend.h"
#include "cp_cpu_bindings.h"
#include "cp_value_types.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u64	MakeEventIDs(u32 i) { return i; }

		// The table is built at compile time and has static storage, so the addresses Bind hands
		// out stay valid for the whole run of the program.
		struct SEventIDTable
		{
			u64	m_IDs[CParticleEvaluator_CPU::kMaxEvents];
			constexpr SEventIDTable() : m_IDs()
			{
				for (u32 i = 0; i < CParticleEvaluator_CPU::kMaxEvents; ++i)
					m_IDs[i] = MakeEventIDs(i);
			}
		};
		// An event function's bound object is the content of its cell: the
		// event's index in the declaration.
		constexpr SEventIDTable	kEventIDTable;
		// A reference to the array, not a pointer, so that its length is still known to the count
		// check in Bind.
		constexpr const u64		(&kEventIDs)[CParticleEvaluator_CPU::kMaxEvents] = kEventIDTable.m_IDs;

		// Reports a failed check under the text of the code that failed.
		void	ReportFailure(bool *ignored, const char *function, u32 line, const char *text)
		{
			// Each call site owns its flag. Once it is set, the handler is not asked again and the
			// failure passes silently.
			if (!*ignored && Assert::HandleSite(ignored, QW_SOURCE_FILE, function, line, text, text, text))
				QW_DEBUG_BREAK();
		}

		// Indexed by EKnownExternal, as is the type table in KnownExternalType, so a new entry
		// must go to the same place in the enum and both tables.
		const char	*const kKnownNames[CParticleEvaluator_CPU::Known_Count] =
		{
			"SceneContext", "ParticleContextN", "ParticleContextI", "ParticleContextS", "RandContext",
			"scene.dt", "scene.time", "scene.tickID", "effect.dt", "EffectID",
		};

		// The low 30 bits of a stride word hold the stride; the two above them are flags that must
		// survive when a stride is written.
		constexpr u32	kStrideMask = 0x3FFFFFFFu;

		// Returns the first external of that name, or kInvalidIndex.
		u32		FindExternal(TMemoryView<const SRuntimeExternal> externals, CStringId name)
		{
			// An unnamed declaration entry must not match an external that has no name either.
			if (name == CStringId())
				return kInvalidIndex;
			for (u32 i = 0; i < externals.Count(); ++i)
			{
				if (externals[i].m_Name == name.Id())
					return i;
			}
			return kInvalidIndex;
		}

		// The VM takes its program from the back end's own instance; any other
		// back end has no program for these blobs.
		CCompilerBackendCPU_VM	*CPUVM(ICompilerBackend *backend)
		{
			CCompilerBackendCPU_VM	*vm = CCompilerBackendCPU_VM::Instance();
			return (vm != nullptr && backend == static_cast<ICompilerBackend*>(vm)) ? vm : nullptr;
		}

		// Points the binding at a cell and not at the object itself, so the cell must outlive the
		// binding. Clearing the stride to 0 makes every lane read that one cell, while the two
		// flag bits stay as Bind set them.
		void	BindCell(CRuntimeCPUBindings::SExternalBinding &binding, const void *cell)
		{
			binding.m_Data = const_cast<void*>(cell);
			binding.m_StrideWord &= ~kStrideMask;
		}
	}

	//----------------------------------------------------------------------------
	// CParticleEvaluator

	CParticleEvaluator::~CParticleEvaluator() = default;

	// Records which external each declared attribute feeds, and the slot the remap gives it. With
	// a remap of {4, kInvalidIndex}, attribute 0 is listed in slot 4 and attribute 1 is kept
	// unlisted with slot 0.
	bool	CParticleEvaluator::_SetupAttributeBindings(TMemoryView<const u32> remap, const CBytecodeCache *blobCache,
														TMemoryView<const SRuntimeExternal> externals, const SParticleDeclaration &declaration)
	{
		m_BlobCache = const_cast<CBytecodeCache*>(blobCache);
		m_AttributeBindings.Clear();
		if (!m_AttributeBindings.Reserve(declaration.m_Attributes.Count()))
			return false;
		for (u32 a = 0; a < declaration.m_Attributes.Count(); ++a)
		{
			const u32	e = FindExternal(externals, declaration.m_Attributes[a].m_NameId);
			// An attribute the program does not use gets no record, so a record's position can
			// differ from its attribute index.
			if (e == kInvalidIndex)
				continue;
			SAttributeBinding	record;
			record.m_ExternalIndex = e;
			record.m_AttributeIndex = a;
			record.m_Listed = a < remap.Count() && remap[a] != kInvalidIndex;
			record.m_Slot = record.m_Listed ? remap[a] : 0;
			record.m_Access = externals[e].m_Access;
			m_AttributeBindings.PushBack(record);
		}
		return true;
	}

	// Changes only slots and listed flags; the link between externals and attributes from set-up
	// stays, so no new compile is needed.
	void	CParticleEvaluator::RemapAttributes(TMemoryView<const u32> remap)
	{
		// Clears every record first, so attributes absent from the new remap do not keep an old
		// slot.
		for (SAttributeBinding &record : m_AttributeBindings)
		{
			record.m_Slot = 0;
			record.m_Listed = false;
		}
		// Stopping at the remap's count loses nothing: records are stored in rising attribute
		// order, so record i has an attribute index of at least i, and past that count none could
		// be found in the remap.
		for (u32 i = 0; i < m_AttributeBindings.Count() && i < remap.Count(); ++i)
		{
			SAttributeBinding	&record = m_AttributeBindings[i];
			if (record.m_AttributeIndex < remap.Count() && remap[record.m_AttributeIndex] != kInvalidIndex)
			{
				record.m_Slot = remap[record.m_AttributeIndex];
				record.m_Listed = true;
			}
		}
	}

	//----------------------------------------------------------------------------
	// CParticleEvaluator_CPU: creation

	const u64	*CParticleEvaluator_CPU::EventIDs()
	{
		return kEventIDs;
	}

	const char	*CParticleEvaluator_CPU::KnownExternalName(EKnownExternal which)
	{
		return which < Known_Count ? kKnownNames[which] : nullptr;
	}

	s32		CParticleEvaluator_CPU::KnownExternalType(EKnownExternal which)
	{
		static const s32	kTypes[Known_Count] =
		{
			BaseType_Class, BaseType_Class, BaseType_Class, BaseType_Class, BaseType_Class,
			BaseType_Float, BaseType_Float, BaseType_Int, BaseType_Float, BaseType_Int,
		};
		return which < Known_Count ? kTypes[which] : BaseType_Void;
	}

	CParticleEvaluator_CPU::CParticleEvaluator_CPU()
	{
		// Index 0 is a real external, so kInvalidIndex has to mark the names the program does not
		// use.
		for (u32 &k : m_KnownExternals)
			k = kInvalidIndex;
	}

	CParticleEvaluator_CPU::~CParticleEvaluator_CPU()
	{
		m_StreamBindings.Clean();
		m_Bindings.Clean();
		m_Program = nullptr;
	}

	// Compiles and then links, with the link's messages going to the caller's stream. Compile
	// alone leaves the program unlinked. A failed link returns null and drops the evaluator.
	TRefPtr<CParticleEvaluator_CPU>	CParticleEvaluator_CPU::Create(TMemoryView<const u32> remap, ICompilerBackend *backend, const SParticleImplementationCache *cache,
																   const SParticleDeclaration &declaration, CMessageStream &messages, const SStageKey &key)
	{
		TRefPtr<CParticleEvaluator_CPU>	evaluator = Compile(remap, backend, cache, declaration, key);
		if (evaluator == nullptr || !evaluator->m_Program->Link(messages))
			return nullptr;
		return evaluator;
	}

	TRefPtr<CParticleEvaluator_CPU>	CParticleEvaluator_CPU::Compile(TMemoryView<const u32> remap, ICompilerBackend *backend, const SParticleImplementationCache *cache,
																	const SParticleDeclaration &declaration, const SStageKey &key)
	{
		QW_PROFILE_SCOPE("Compile");
		if (backend == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "No compiler backend available, cannot compile.");
			return nullptr;
		}
		// The stage's programs are listed under the back end's own name.
		const char	*name = backend->Name() != nullptr ? backend->Name() : "";
		// The programs are kept per back end, execution rate and simulation stage. A missing cache
		// and a missing entry both end in the null result and the error below.
		const TRefPtr<CBytecodeCache>	blobCache = cache != nullptr ? cache->FindProgram(CStringView(name), key.m_ExecRate, key.m_SimStage) : nullptr;
		TRefPtr<CParticleEvaluator_CPU>	evaluator = blobCache != nullptr ? Compile(remap, backend, blobCache.Get(), declaration, key) : nullptr;
		// The one report for a failed lookup, load or set-up, because the overload on a blob
		// returns null for those without logging.
		if (evaluator == nullptr)
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Couldn't load CPU backend object (sim-stage: %d, exec-rate: %d)", s32(key.m_SimStage), s32(key.m_ExecRate));
		return evaluator;
	}

	TRefPtr<CParticleEvaluator_CPU>	CParticleEvaluator_CPU::Compile(TMemoryView<const u32> remap, ICompilerBackend *backend, const CBytecodeCache *blobCache,
																	const SParticleDeclaration &declaration, const SStageKey &key)
	{
		QW_PROFILE_SCOPE("Compile");
		(void)key;
		if (backend == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "No compiler backend available, cannot compile.");
			return nullptr;
		}
		CCompilerBackendCPU_VM	*vm = CPUVM(backend);
		// A back end other than the VM's own instance is refused here, before anything is loaded.
		if (vm == nullptr || blobCache == nullptr)
			return nullptr;
		// The cast below reads the cached records in place as the runtime type, so the two structs
		// must keep the same size and field order; the size is what can be checked here.
		static_assert(sizeof(SCompilerRuntimeExternal) == sizeof(SRuntimeExternal), "one 20-byte record layout");
		const TMemoryView<const SRuntimeExternal>	externals(reinterpret_cast<const SRuntimeExternal*>(blobCache->m_RuntimeExternals.Data()),
															  blobCache->m_RuntimeExternals.Count());
		PCompilerBackendCPUProgram_VM	program = vm->LoadProgram(blobCache->m_Blob, externals, blobCache->m_MangledCalls);
		if (program == nullptr)
			return nullptr;
		TRefPtr<CParticleEvaluator_CPU>	evaluator = Mem::New<CParticleEvaluator_CPU>();
		if (evaluator == nullptr || !evaluator->_Setup(remap, blobCache, program, declaration))
			return nullptr;
		return evaluator;
	}

	// Prepares all that depends on the program and the declaration but not on an implementation,
	// so Bind can be repeated without doing this again. A false return makes Compile discard the
	// evaluator.
	bool	CParticleEvaluator_CPU::_Setup(TMemoryView<const u32> remap, const CBytecodeCache *blobCache, const PCompilerBackendCPUProgram_VM &program,
										   const SParticleDeclaration &declaration)
	{
		m_Program = program;
		const TMemoryView<const SRuntimeExternal>	externals = program->Externals();

		// The names are turned into IDs once, so the nested loop below compares integers.
		CStringId	known[Known_Count];
		for (u32 k = 0; k < Known_Count; ++k)
			known[k] = CStringId(kKnownNames[k]);
		for (u32 e = 0; e < externals.Count(); ++e)
		{
			for (u32 k = 0; k < Known_Count; ++k)
			{
				if (externals[e].m_Name == known[k].Id())
				{
					m_KnownExternals[k] = e;
					break;
				}
			}
			if (externals[e].m_MetaType == 3 && (externals[e].m_Access & 3u) != 0)
			{
				m_HasInstanceExternals = true;
				// Sticky: one external with a type index is enough, and later ones cannot clear
				// the flag.
				m_ReadsInstanceTables |= externals[e].m_TypeIndex != ~0u;
			}
		}

		// The calls on objects, for Bind to check each against the object it binds.
		CBVM::SProgramFlow	flow;
		// Without the flow there is no list of calls, and Bind could not check samplers against
		// them, so set-up fails.
		if (!program->Flow(flow))
			return false;
		m_ObjectCalls.Clear();
		for (const CBVM::SCallSite &site : flow.m_Calls)
		{
			// Calls made on no object need no check when binding.
			if (site.m_Object == kInvalidIndex)
				continue;
			// Keeps one record for each pair of object and function. Three calls of one function
			// on one sampler become a single check in Bind.
			bool	known = false;
			for (const SObjectCall &call : m_ObjectCalls)
				known |= call.m_External == site.m_Object && call.m_Function == site.m_Function;
			SObjectCall	call;
			call.m_External = site.m_Object;
			call.m_Function = site.m_Function;
			if (!known && m_ObjectCalls.PushBack(call) == kInvalidIndex)
				return false;
		}

		m_StreamBindings.Clear();
		if (!m_StreamBindings.Reserve(declaration.m_Fields.Count()))
			return false;
		for (u32 e = 0; e < externals.Count(); ++e)
		{
			// An external with both low access bits clear is neither read nor written, so it needs
			// no stream. _FirstUnboundExternal leaves out the same ones.
			if ((externals[e].m_Access & 3u) == 0)
				continue;
			for (u32 f = 0; f < declaration.m_Fields.Count(); ++f)
			{
				// A name of 0 is no name and must not match an unnamed field. The first field that
				// matches wins, and the loop then ends.
				if (declaration.m_Fields[f].m_NameId.Id() != externals[e].m_Name || externals[e].m_Name == 0)
					continue;
				SStreamBinding	record;
				record.m_ExternalIndex = e;
				record.m_FieldIndex = f;
				record.m_StreamIndex = f;
				record.m_Access = externals[e].m_Access;
				m_StreamBindings.PushBack(record);
				break;
			}
		}
		return _SetupAttributeBindings(remap, blobCache, externals, declaration);
	}

	//----------------------------------------------------------------------------
	// Binding

	u32		CParticleEvaluator_CPU::_FirstUnboundExternal() const
	{
		const TMemoryView<const SRuntimeExternal>	externals = m_Program->Externals();
		for (u32 e = 0; e < externals.Count(); ++e)
		{
			if ((externals[e].m_Access & 3u) == 0 || m_Bindings[e].m_Data != nullptr)
				continue;
			// Eval fills the contexts and time values ("EffectID" is a stream), the
			// page streams and the attributes (their column or their default).
			bool	filled = false;
			for (u32 k = 0; k < Known_Count && !filled; ++k)
				filled = k != Known_EffectID && m_KnownExternals[k] == e;
			for (u32 i = 0; i < m_StreamBindings.Count() && !filled; ++i)
				filled = m_StreamBindings[i].m_ExternalIndex == e;
			for (u32 i = 0; i < m_AttributeBindings.Count() && !filled; ++i)
				filled = m_AttributeBindings[i].m_ExternalIndex == e;
			if (!filled)
				return e;
		}
		return kInvalidIndex;
	}

	// Checks each function the program calls on external e: the prefix of the function's name
	// gives the kind of sampler it expects, which must be the kind of the object offered.
	// Otherwise a function would get an object of another type through its untyped cell.
	bool	CParticleEvaluator_CPU::_SamplerTakesItsCalls(u32 e, const CParticleSamplerCPU &sampler) const
	{
		const TMemoryView<const CStringId>	names = m_Program->ExternalFunctionNames();
		for (const SObjectCall &call : m_ObjectCalls)
		{
			// Calls on other objects are skipped, and so is a function index past the name table,
			// which has no name to compare.
			if (call.m_External != e || call.m_Function >= names.Count())
				continue;
			const CStringView	function = names[call.m_Function].ToStringView();
			if (SamplerKinds::OfScriptType(Compiler::BindingKeyPrefix(function)) == sampler.SamplerKind())
				continue;
			const CStringView	name = CStringId::FromId(m_Program->Externals()[e].m_Name).ToStringView();
			// The identifier packs the execution rate in its low 16 bits and the stage above them:
			// 0x00020001 prints as rate 1, stage 2.
			const u32			key = m_BlobCache != nullptr ? m_BlobCache->m_Identifier : 0u;
			const char			*kind = SamplerKinds::Name(sampler.SamplerKind());
			// String views carry a length and need not end in a zero, so they are printed with a
			// precision, and null data is replaced by an empty string. The first letter of the
			// kind picks "a" or "an".
			CLog::Log(LogLevel_Error, Particles::LogClass(), "CPU program (rate %u, stage %u) calls \"%.*s\" on \"%.*s\", which is bound to %s %s sampler: it does not run",
					  key & 0xFFFFu, key >> 16, int(function.Length()), function.Data() != nullptr ? function.Data() : "", int(name.Length()),
					  name.Data() != nullptr ? name.Data() : "", kind[0] == 'a' || kind[0] == 'e' || kind[0] == 'i' ? "an" : "a", kind);
			return false;
		}
		return true;
	}

	// Drops both arrays together, because bindings hold addresses of cells.
	void	CParticleEvaluator_CPU::_Unbind()
	{
		m_Bindings.Clear();
		m_ObjectCells.Clear();
	}

	// Rebuilds every binding from nothing: samplers, then events, then spatial layers, and last a
	// check that nothing in use was left out. On false no bindings remain, so a refused program
	// keeps none from an earlier call.
	bool	CParticleEvaluator_CPU::Bind(const SParticleImplementationCPU &implementation, const SParticleDeclaration &declaration)
	{
		QW_PROFILE_SCOPE("Bind");
		if (m_Program == nullptr)
			return false;
		const TMemoryView<const SRuntimeExternal>	externals = m_Program->Externals();
		m_Bindings.Clear();
		m_ObjectCells.Clear();
		// Both arrays get their final size before any cell is bound. Growing m_ObjectCells later
		// could move the cells and leave m_Data pointing at old memory.
		const bool	resized = m_Bindings.Resize(externals.Count()) && m_ObjectCells.Resize(externals.Count());
		if (!resized)
		{
			static bool	ignored = false;
			ReportFailure(&ignored, __PRETTY_FUNCTION__, __LINE__, "m_Bindings.Resize(externals.Count())");
			m_Bindings.Clear();
			m_ObjectCells.Clear();
			return false;
		}
		for (u32 e = 0; e < externals.Count(); ++e)
		{
			m_Bindings[e].m_Data = nullptr;
			// The two skip flags are stored inverted in the top bits, above a stride of 0. Skip
			// flags of 1 give 2 in those bits, so the word is 0x80000000; skip flags of 3 give 0.
			m_Bindings[e].m_StrideWord = (~externals[e].m_SkipFlags & 3u) << 30;
			m_Bindings[e].m_Word = 0;
		}

		// Samplers: only when the implementation has one object per declared
		// sampler. The cell holds the sampler object, which every function the
		// program calls on it must take.
		if (implementation.m_Samplers.Count() == declaration.m_Samplers.Count())
		{
			for (u32 s = 0; s < implementation.m_Samplers.Count(); ++s)
			{
				// An empty sampler entry is treated like a name the program does not know: it is
				// passed over here, and the last check decides whether it was needed.
				const u32	e = implementation.m_Samplers[s] != nullptr ? FindExternal(externals, declaration.m_Samplers[s].m_NameId) : kInvalidIndex;
				if (e == kInvalidIndex)
					continue;
				if (!_SamplerTakesItsCalls(e, *implementation.m_Samplers[s]))
				{
					_Unbind();
					return false;
				}
				// The cell takes the plain pointer from Get(), so the implementation has to keep
				// the sampler alive while these bindings are in use.
				m_ObjectCells[e] = implementation.m_Samplers[s].Get();
				BindCell(m_Bindings[e], &m_ObjectCells[e]);
			}
		}

		// Events: the cell is the event's entry of the index table.
		QW_RELEASE_ASSERT(declaration.m_Events.Count() < QW_ARRAY_COUNT(kEventIDs));
		for (u32 i = 0; i < declaration.m_Events.Count() && i < kMaxEvents; ++i)
		{
			const u32	e = FindExternal(externals, declaration.m_Events[i].m_NameId);
			if (e != kInvalidIndex)
				BindCell(m_Bindings[e], &kEventIDs[i]);
		}

		// Spatial layers: the cell is the record's self reference.
		if (implementation.m_SpatialLayers.Count() == declaration.m_SpatialLayers.Count())
		{
			for (u32 l = 0; l < implementation.m_SpatialLayers.Count(); ++l)
			{
				SParticleImplementationSpatial	*record = implementation.m_SpatialLayers[l];
				// A record without a layer stays unbound, so a program that uses that layer is
				// refused instead of getting an empty one.
				if (record == nullptr || record->m_Layer == nullptr)
					continue;
				const u32	e = FindExternal(externals, declaration.m_SpatialLayers[l].m_LocalNameId);
				// The cell lies inside the record, which therefore must not move or be freed while
				// bound.
				if (e != kInvalidIndex)
					BindCell(m_Bindings[e], &record->m_Self);
			}
		}

		// What stays unbound would be read or called through a null handle:
		// the program does not run at all.
		const u32	unbound = _FirstUnboundExternal();
		if (unbound == kInvalidIndex)
			return true;
		const CStringView	name = CStringId::FromId(externals[unbound].m_Name).ToStringView();
		const u32			key = m_BlobCache != nullptr ? m_BlobCache->m_Identifier : 0u;
		// Names only the first external that is missing; others may turn up once that one is
		// bound.
		CLog::Log(LogLevel_Error, Particles::LogClass(), "CPU program (rate %u, stage %u) uses \"%.*s\", which nothing binds: it does not run",
				  key & 0xFFFFu, key >> 16, int(name.Length()), name.Data() != nullptr ? name.Data() : "");
		_Unbind();
		return false;
	}

	//----------------------------------------------------------------------------
	// Footprint

	SMemoryFootprint	CParticleEvaluator_CPU::GetMemoryFootprint() const
	{
		SMemoryFootprint	footprint;
		// Capacities and not counts are summed, since reserved but unused elements take memory
		// too.
		footprint.m_Counters[4] = sizeof(*this) + u64(m_Bindings.Capacity()) * sizeof(CRuntimeCPUBindings::SExternalBinding) +
								  u64(m_StreamBindings.Capacity()) * sizeof(SStreamBinding) +
								  u64(m_AttributeBindings.Capacity()) * sizeof(SAttributeBinding) +
								  u64(m_ObjectCells.Capacity()) * sizeof(void*) + u64(m_ObjectCalls.Capacity()) * sizeof(SObjectCall);
		if (m_Program != nullptr)
		{
			// ReportMemory fills these four sums by reference. The program is counted in full
			// here, so evaluators that shared one program would each report it.
			u64	object = 0, debugObject = 0, heap = 0, debugHeap = 0;
			m_Program->ReportMemory(object, debugObject, heap, debugHeap);
			footprint.m_Counters[4] += object;
			footprint.m_Counters[12] += debugObject + heap;
			footprint.m_Counters[14] += debugHeap;
		}
		return footprint;
	}
}

// CParticleEvaluator_CPU: one layer stage's compiled CPU program, loaded from
// its cached blob, linked, bound to the layer's samplers, events and spatial
// layers, and run over one page range at a time.
//
// Life: Create (compile the cached blob into a program and link it) -> Bind
// (samplers, events, spatial layers) -> Eval any number of times, on many
// worker threads at once -> RemapAttributes and Bind again when the effect
// changes (never while an Eval runs).
//
// Eval binds, in a per-run copy of the bindings (the evaluator itself is only
// read):
//   - the five context externals ("SceneContext", "ParticleContextN" and
//     "ParticleContextI" (one shared cell), "ParticleContextS",
//     "RandContext"): cells holding the evaluation context's parts;
//   - "scene.time" (T - end), "scene.dt" (start - end) and "effect.dt"
//     ((start - end) x scale), derived from the context's time views: one
//     value (stride 0) when their inputs are all single values, else one per
//     lane (stride 4); "scene.dt" and "effect.dt" are the constant 0 when the
//     start and end views are the same view, and "scene.dt" is the start view
//     itself when the end view is the single value 0;
//   - "scene.tickID": the tick counter of the simulation arguments;
//   - the effect attributes: the instance data's columns of the attribute
//     slots, indexed by effect ID (a lane whose ID is outside the table reads
//     the column's zero row, an attribute whose slot has no column reads 0);
//   - the page streams: the page view's first particle of each stream.
// It runs the program with the common effect ID (the scene context's when
// the program reads per-instance data and every lane has that ID) and the
// context's cancel flag.
//
// Scratch per run (the derived streams, the binding copy): a 4 KiB block on
// the stack when it fits, else a block of the context's scratch allocator,
// the heap only when that fails; nothing is allocated once the context's
// blocks are warm.
//
// Errors (logged at error level, class "Particles"): "No compiler backend
// available, cannot compile." and "Couldn't load CPU backend object
// (sim-stage: %d, exec-rate: %d)".
#pragma once

#include "ps_memory_footprint.h"
#include "ps_bytecode_cache.h"

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

#include "cbvm_exec.h"
#include "cbvm_program.h"

namespace Flarewisp
{
	class ICompilerBackend;
	class CMessageStream;
	class CParticleEvaluationContext;
	class CParticleRandomContext;
	class CParticleSamplerCPU;
	struct SParticleDeclaration;
	struct SParticleImplementationCache;
	struct SParticleImplementationCPU;

	class CParticleEvaluator : public CRefCountedObject
	{
	public:
		struct SAttributeBinding
		{
			u32		m_ExternalIndex = 0;
			u32		m_AttributeIndex = 0;	// in the layer declaration
			u32		m_Slot = 0;				// the instance data's column (0 when the remap table has none)
			u32		m_Access = 0;			// bit 0 read, bit 1 written
			// The effect lists the attribute (the remap table gives its slot).
			// An unlisted one (a source compiled without its attribute list,
			// or a list older than the layer) has no column: it reads its
			// declared default.
			bool	m_Listed = false;
		};

		~CParticleEvaluator() override;

		virtual SMemoryFootprint	GetMemoryFootprint() const = 0;

		// Every slot to 0 (unlisted), then, for the records in order (at most
		// as many as the table has entries), remap[attribute index] (listed)
		// unless that is -1.
		void	RemapAttributes(TMemoryView<const u32> remap);

		TMemoryView<const SAttributeBinding>	AttributeBindings() const { return m_AttributeBindings.View(); }
		const CBytecodeCache					*BlobCache() const { return m_BlobCache.Get(); }

	protected:
		// One record per declared attribute that an external of the program
		// names (the first such external). False when an array cannot grow.
		bool	_SetupAttributeBindings(TMemoryView<const u32> remap, const CBytecodeCache *blobCache,
										TMemoryView<const SRuntimeExternal> externals, const SParticleDeclaration &declaration);

		TArray<SAttributeBinding>	m_AttributeBindings;
		PBytecodeCache				m_BlobCache;
	};

	class CParticleEvaluator_CPU : public CParticleEvaluator
	{
	public:
		enum EKnownExternal : u32
		{
			Known_SceneContext = 0,
			Known_ParticleContextN,
			Known_ParticleContextI,
			Known_ParticleContextS,
			Known_RandContext,
			Known_SceneDt,
			Known_SceneTime,
			Known_SceneTickID,
			Known_EffectDt,
			Known_EffectID,
			Known_Count
		};
		static constexpr u32	kMaxEvents = 128;

		// Which program of the layer: execution rate, simulation stage, flag.
		struct SStageKey
		{
			u32		m_ExecRate = 0;
			u32		m_SimStage = 0;
			bool	m_Flag = false;
		};

		struct SStreamBinding
		{
			u32		m_ExternalIndex = 0;
			u32		m_FieldIndex = 0;		// the declaration's field, the page's stream
			u32		m_StreamIndex = 0;
			u32		m_Access = 0;
		};

		// Compile, then link the program (its messages go to `messages`); null
		// when either fails.
		static TRefPtr<CParticleEvaluator_CPU>	Create(TMemoryView<const u32> remap, ICompilerBackend *backend, const SParticleImplementationCache *cache,
													   const SParticleDeclaration &declaration, CMessageStream &messages, const SStageKey &key);
		// The stage's program in `cache`'s list of the back end, made into
		// an unlinked evaluator; null (logged) without back end, without the
		// program, or when the program cannot be made.
		static TRefPtr<CParticleEvaluator_CPU>	Compile(TMemoryView<const u32> remap, ICompilerBackend *backend, const SParticleImplementationCache *cache,
														const SParticleDeclaration &declaration, const SStageKey &key);
		// The same from the stage's blob cache; null without back end (logged),
		// without a program from the blob, or out of memory (not logged).
		static TRefPtr<CParticleEvaluator_CPU>	Compile(TMemoryView<const u32> remap, ICompilerBackend *backend, const CBytecodeCache *blobCache,
														const SParticleDeclaration &declaration, const SStageKey &key);

		CParticleEvaluator_CPU();
		~CParticleEvaluator_CPU() override;

		// Binds the samplers (when the implementation holds one object per
		// declared sampler), the events (at most 128) and the spatial layers
		// (when it holds one record per declared layer), each to the first
		// external of its name; every other external is left null. False, with
		// an error logged and no bindings kept (Eval then runs nothing), when
		// an external the program reads or writes is still bound by nothing:
		// neither here nor by Eval (a context, time value, page stream or
		// attribute), or when a function the program calls on a sampler is of
		// another kind than the sampler bound ("samplerShape" functions on an
		// audio sampler would read it as a shape). The VM would load its null
		// handle or call through the wrong object; the caller drops the
		// evaluator.
		bool	Bind(const SParticleImplementationCPU &implementation, const SParticleDeclaration &declaration);
		// Runs the program over the context's page view (nothing without one).
		void	Eval(CParticleEvaluationContext &context, CParticleRandomContext &random) const;

		// Counter 4: the evaluator and its bindings, and the program's object;
		// 12: the program's debug object and heap; 14: its debug heap.
		SMemoryFootprint	GetMemoryFootprint() const override;

		CCompilerBackendCPUProgram_VM	*Program() const { return m_Program.Get(); }
		TMemoryView<const CRuntimeCPUBindings::SExternalBinding>	Bindings() const { return m_Bindings.View(); }
		TMemoryView<const SStreamBinding>	StreamBindings() const { return m_StreamBindings.View(); }
		u32		KnownExternal(EKnownExternal which) const { return m_KnownExternals[which]; }
		bool	HasInstanceExternals() const { return m_HasInstanceExternals; }

		// The event indices the bound event externals point at (0 to 127).
		static const u64	*EventIDs();
		// The name of a known external ("SceneContext" to "EffectID"), and the
		// compiler base type of the value Eval binds it to (BaseType_Class for
		// the contexts; "EffectID" is the field of that name).
		static const char	*KnownExternalName(EKnownExternal which);
		static s32			KnownExternalType(EKnownExternal which);

	private:
		bool	_Setup(TMemoryView<const u32> remap, const CBytecodeCache *blobCache, const PCompilerBackendCPUProgram_VM &program,
					   const SParticleDeclaration &declaration);
		// The first external the program reads or writes that neither Bind
		// bound nor Eval binds, or kInvalidIndex.
		u32		_FirstUnboundExternal() const;
		// False, logged, when a call on external `e` is made to a function of
		// another sampler kind than `sampler`'s.
		bool	_SamplerTakesItsCalls(u32 e, const CParticleSamplerCPU &sampler) const;
		// Drops every binding (Eval then runs nothing).
		void	_Unbind();

		PCompilerBackendCPUProgram_VM						m_Program;
		TArray<CRuntimeCPUBindings::SExternalBinding>		m_Bindings;
		TArray<SStreamBinding>								m_StreamBindings;
		u32													m_KnownExternals[Known_Count];
		bool												m_HasInstanceExternals = false;
		bool												m_ReadsInstanceTables = false;	// a per-instance table is loaded by effect ID
		// Cells holding the bound samplers' object pointers.
		TArray<void*>										m_ObjectCells;
		// The program's calls on bound objects: the external and the function
		// slot, each pair once.
		struct SObjectCall
		{
			u32		m_External = 0;
			u32		m_Function = 0;
		};
		TArray<SObjectCall>									m_ObjectCalls;
	};

	typedef TRefPtr<CParticleEvaluator>		PParticleEvaluator;
	typedef TRefPtr<CParticleEvaluator_CPU>	PParticleEvaluator_CPU;
}

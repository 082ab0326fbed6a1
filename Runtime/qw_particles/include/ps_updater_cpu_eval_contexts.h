// CParticleEvaluationContext: everything one evaluation of a compiled CPU
// program over a page range sees, set up by the worker that evaluates the
// range (SetupEvCtx) and handed to the script functions through the context
// externals:
//   - "ParticleContextN" / "ParticleContextI" (pCtxN, pCtxI): the particle
//     context (CParticleContext): the medium, the page view, and the cached
//     smallest LOD bias of the range;
//   - "SceneContext" (SceneCtx): the scene context (CParticleContextScene):
//     the medium collection, its host scene and effect-instance data, and the
//     effect IDs of the lanes (m_EffectID when they are all the same, else -1);
//   - "ParticleContextS" (pCtxS): the evaluation context itself.
//
// Time: three float views with one element per particle of the range (or
// stride 0 for one shared value): the start and the end of each particle's
// time window, in seconds counted back from the end of the update, and its
// time scale. m_SimArgs holds the update's arguments; m_Dt and m_Time, set
// from them, are its time step and its simulation time T as 32-bit floats.
//
// Scratch memory (never shared between threads):
//   - temporary buffers, found by a key and a slot: AcquireTempBuffer binds
//     the first unbound buffer of the key (grown when too small) or appends a
//     new one; ReleaseTempBuffers unbinds them all (the memory stays) and
//     resets the event-call counter;
//   - the scratch allocator: small blocks (up to 128 bytes) from the scratch
//     stack (handles from 0x10000; its size is the particles library's
//     configured scratch size, 0 disabling it; allocated at the first use),
//     emptied by Reset, larger ones from reusable heap blocks counted by use.
//
// Reset, which every evaluation's caller runs at its end, unbinds the
// temporary buffers, empties the scratch stack and clears the atomic counter.
// SetupEvCtx leaves both as they are: a set-up while the stack is still in
// use (an evaluation that has not ended on this context) fails the assertion
// "m_ScratchStackPointer == 0" through the kernel's handler and goes on with
// the stack and the buffers untouched.
//
// A context belongs to one thread; the particles library keeps one per
// thread. Nothing in it is locked.
#pragma once

#include "ps_storage.h"
#include "ps_update_args.h"

#include "kr_types.h"
#include "kr_string_id.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "cp_flag_ref.h"

namespace Flarewisp
{
	class CParticleEvaluationContext;
	class CParticleMedium;
	class CParticleMediumCollection;
	class CEffectInstanceData;
	class IParticleScene;
	class CAsynchronousJob;
	struct SPendingRequestList;
	struct SSpawnerFields;
	namespace Threads { struct SThreadContext; }

	// The payload of the event that spawned the evaluated particles.
	struct SEventPayloadView
	{
		enum EKind : u32 { Kind_Generic = 0, Kind_XFormsPositions = 1, Kind_XFormsOrientations = 2, Kind_EmittedCount = 3 };

		struct SElement
		{
			CStringId	m_NameId;
			u32			m_Type = 0;		// EBaseTypeID
			u32			m_Kind = Kind_Generic;
		};
		struct SStream
		{
			const u8	*m_Data = nullptr;
			u32			m_Stride = 0;	// bytes per event
		};

		TMemoryView<const SElement>	m_Elements;
		TMemoryView<const SStream>	m_Streams;		// one per element
		u32							m_FirstElement = 0;
		u32							m_ElementCount = 0;

		// The first element of that kind, or kInvalidIndex.
		u32		FindKind(u32 kind) const;
	};

	class CParticleContextScene
	{
	public:
		CParticleEvaluationContext		*m_EvalContext = nullptr;
		CParticleMediumCollection		*m_MediumCollection = nullptr;	// may be null
		IParticleScene					*m_Scene = nullptr;
		CEffectInstanceData				*m_EffectData = nullptr;
		TStridedMemoryView<const u32>	m_EffectIDs;
		s32								m_EffectID = -1;
	};

	class CParticleContext
	{
	public:
		CParticleEvaluationContext		*m_EvalContext = nullptr;
		CParticleContextScene			*m_SceneContext = nullptr;
		CParticleMedium					*m_Medium = nullptr;
		const CParticlePageView			*m_PageView = nullptr;
		bool							m_LodBiasMinCached = false;
		float							m_LodBiasMin = 0.0f;
	};

	// Scratch blocks of one evaluation context.
	class CScratchAllocator : public CNonCopyable
	{
	public:
		static constexpr u32	kBumpSize = 2048;			// the stack of an allocator made alone
		static constexpr u32	kBumpMaxAlloc = 128;
		static constexpr u32	kBumpHandleBase = 65536;
		static constexpr u32	kInvalidHandle = 0xFFFFFFFFu;

		// What an allocation gives: the handle, its memory (64-byte aligned)
		// and its usable size.
		struct SHandle
		{
			u32		m_Handle = kInvalidHandle;
			void	*m_Data = nullptr;
			u32		m_Size = 0;

			bool	Valid() const { return m_Handle != kInvalidHandle; }
		};

		explicit CScratchAllocator(u32 stackSize = kBumpSize) : m_StackSize(stackSize) {}
		~CScratchAllocator();

		// Up to 128 bytes from the stack (rounded up to 64) while room remains,
		// handle 65536 + offset. Larger sizes, and every size without a stack,
		// take the first heap block not in use, grown by half its size steps
		// (rounded up to 64) when too small (a block that cannot grow is passed
		// over), or a new block of max(256, size rounded up to 64); the handle
		// is the block's index and its use count is raised here. The invalid
		// handle when no memory could be had.
		SHandle	Alloc(u32 size);
		// Lowers the use count of the heap block behind the handle (nothing for
		// a stack handle or an empty record) and empties the record.
		void	Release(SHandle &handle);
		// Forgets every stack allocation (the evaluation ended).
		void	ResetBump() { m_BumpUsed = 0; }
		// The stack's size until it is allocated (0: no stack).
		void	SetStackSize(u32 size) { if (m_Bump == nullptr) m_StackSize = size; }
		u32		StackCapacity() const { return m_Bump != nullptr ? m_StackSize : 0; }
		u32		StackPointer() const { return m_BumpUsed; }

		u32		HeapBlockCount() const { return m_Blocks.Count(); }
		u32		HeapBlockUseCount(u32 index) const { return index < m_Blocks.Count() ? m_Blocks[index].m_UseCount : 0; }
		u32		HeapBlockSize(u32 index) const { return index < m_Blocks.Count() ? m_Blocks[index].m_Size : 0; }

	private:
		struct SBlock
		{
			u8		*m_Data = nullptr;
			u32		m_Size = 0;
			u32		m_UseCount = 0;
		};

		u8				*m_Bump = nullptr;		// 64-byte aligned, m_StackSize bytes
		u32				m_StackSize;
		u32				m_BumpUsed = 0;
		bool			m_StackFailed = false;
		TArray<SBlock>	m_Blocks;
	};

	class CParticleEvaluationContext : public CNonCopyable
	{
	public:
		enum EFlags : u32
		{
			Flag_KillRequested = 1u << 7,		// a particle of the range asked to die
		};
		static constexpr u32	kDefaultExecFreq = 5;

		// Called with a bound buffer's data when the buffer is released (or the
		// context destroyed), for buffers that hold what must be closed: page
		// references, heap blocks.
		typedef void	(*FTempBufferRelease)(u8 *data);

		// A temporary buffer: bound to (key, slot) until released.
		struct STempBuffer
		{
			bool		m_Bound = false;
			CStringId	m_Key;
			u32			m_Size = 0;		// capacity in bytes
			u32			m_Slot = 0;
			u8			*m_Data = nullptr;	// 64-byte aligned
			FTempBufferRelease	m_OnRelease = nullptr;		// cleared once called
		};

		CParticleEvaluationContext() = default;
		~CParticleEvaluationContext();

		// Prepares the context for one evaluation: the particle and scene
		// contexts (from the medium's collection; every part null without a
		// medium or collection), m_EffectID from the effect-ID view (its one
		// value when every lane holds it, else -1), the time views and
		// arguments. Clears m_Flags, the cached LOD bias and the event-payload
		// view; asserts that the scratch stack is empty (see the header).
		void	SetupEvCtx(Threads::SThreadContext *threadContext, CParticleMedium *medium, CAsynchronousJob *job,
						   const TStridedMemoryView<const u32> &effectIDs, const CParticlePageView *pageView, SPendingRequestList *requestLocation,
						   const TStridedMemoryView<const float> &timeWindowStart, const TStridedMemoryView<const float> &timeWindowEnd,
						   const TStridedMemoryView<const float> &timeScales, const SUpdateSimArgs &simArgs, bool updatingExisting);
		// The same with the request location of the CPU updater (0 spawn, 1
		// evolve, 2 evolve of newborns); clears m_SpawnerFields.
		void	SetupEvCtx(Threads::SThreadContext *threadContext, CParticleMedium *medium, CAsynchronousJob *job,
						   const TStridedMemoryView<const u32> &effectIDs, const CParticlePageView *pageView, u32 location,
						   const TStridedMemoryView<const float> &timeWindowStart, const TStridedMemoryView<const float> &timeWindowEnd,
						   const TStridedMemoryView<const float> &timeScales, const SUpdateSimArgs &simArgs, bool updatingExisting);
		// The end of an evaluation (see the header). The callers then clear the
		// medium, job and cancel-flag pointers.
		void	Reset();
		// Reset, and the medium, job, page, spawner and cancel pointers cleared.
		void	ResetAndClear();
		u32		ParticleCount() const { return m_PageView != nullptr ? m_PageView->m_Count : 0; }

		// Temporary buffers (see the header). False when memory runs out.
		bool	AcquireTempBuffer(CStringId key, u32 size, TMemoryView<u8> &outView, u32 slot);
		bool	FindTempBuffer(CStringId key, u32 size, TMemoryView<u8> &outView, u32 slot) const;
		// The bound buffer of (key, slot) whatever its size (its capacity).
		bool	FindBoundTempBuffer(CStringId key, TMemoryView<u8> &outView, u32 slot) const;
		// Unbinds every buffer, calling the release hook of those that have one.
		void	ReleaseTempBuffers();
		// Sets (or, with null, clears) the release hook of the bound buffer of
		// (key, slot); false when there is no such buffer.
		bool	SetTempBufferReleaseHook(CStringId key, u32 slot, FTempBufferRelease hook);
		TMemoryView<const STempBuffer>	TempBuffers() const { return m_TempBuffers.View(); }

		// The cancel flag for the program's run: the bound one, or a cleared one.
		const SFlagRef	&CancelFlag() const { return m_CancelFlag != nullptr ? *m_CancelFlag : s_NoCancel; }

		// Contexts, in this order.
		CParticleContext				m_ParticleContext;
		CParticleContextScene			m_SceneContext;

		Threads::SThreadContext			*m_ThreadContext = nullptr;
		CParticleMedium					*m_Medium = nullptr;
		CAsynchronousJob				*m_Job = nullptr;
		const CParticlePageView			*m_PageView = nullptr;
		SPendingRequestList				*m_RequestLocation = nullptr;

		TStridedMemoryView<const float>	m_TimeWindowStart;
		TStridedMemoryView<const float>	m_TimeWindowEnd;
		TStridedMemoryView<const float>	m_TimeScales;

		SUpdateSimArgs					m_SimArgs;
		float							m_Dt = 0.0f;
		float							m_Time = 0.0f;
		bool							m_UpdatingExisting = false;

		u32								m_Flags = 0;
		u32								m_ExecFreq = kDefaultExecFreq;		// 0 to 5
		u32								m_FrameStep = 1;
		u32								m_StageId = 0;
		u32								m_EventCallCounter = 0;
		u32								m_Location = 1;						// the CPU updater's request location
		const SSpawnerFields			*m_SpawnerFields = nullptr;			// set by the spawns after set-up
		u32								m_AtomicCounter = 0;				// cleared by Reset
		const SFlagRef					*m_CancelFlag = nullptr;			// optional
		const SEventPayloadView			*m_EventPayloadView = nullptr;		// set by event spawns only

		CScratchAllocator				m_Scratch;

	private:
		static const SFlagRef			s_NoCancel;
		TArray<STempBuffer>				m_TempBuffers;
	};

	// The single value of every element of the view, as a signed ID, or -1
	// when they differ or the view is empty.
	s32		_ContainsSameValue(const TStridedMemoryView<const u32> &values);
}

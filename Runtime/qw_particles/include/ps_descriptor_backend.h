// The back-end compile driver: turns a layer's stage programs into bytecode
// for every requested target, one job per (target, stage set, stage) on a
// worker pool, and lists the results in the layer's implementation cache as
// CBytecodeCache records with the key slot | stage-set << 16.
//
// CompileBackendBytecodes (static on CParticleDescriptor, see ps_descriptor.h)
// queues every job before it kicks the pool, then waits for a sync job that
// depends on all of them; the waiting thread runs queued jobs meanwhile.
// A target whose back end is not registered is logged ("Cannot find backend
// \"%s\" (%d), skipping bytecode build") and skipped. A GPU back end (kind 1)
// compiles one evolve program per stage set (the first of slots 1 to 4).
// A program the implementation cache already holds is not compiled again.
//
// A stage whose source build or compile callback fails, or that serialises
// to nothing, stores nothing and still counts as done (its trouble reaches
// the caller through messages only). Failing to name a program's external
// functions, to allocate its record or to list it fails the whole compile:
// the result is false and the tables stay unsorted. After a successful
// compile the program table is sorted by back-end name id, each list by key.
//
// Progress: with a node, the node's total is shared evenly by the jobs; each
// job reports "Compiling backends:" and " <name>(<pending>)" per target with
// pending jobs when it starts, and adds its share when it ends.
//
// Threads: the jobs share one context; its counters, the message stream and
// the implementation cache's table change only under the context's lock, the
// failed flag is an atomic word.
#pragma once

#include "ps_compile_cache_build_args.h"
#include "ps_particle_declaration.h"
#include "ps_event_connection_map.h"
#include "ps_bytecode_cache.h"

#include "kr_locks.h"
#include "cp_message_stream.h"
#include "cp_backend.h"
#include "cp_blob_cache.h"
#include "kr_thread_pool.h"

namespace Flarewisp
{
	struct SEffectCompilerProgress;
	struct SParticleImplementationCache;
	class CParticleDescriptor;
	class CCompilerBackendProgram;
	namespace Nodegraph { class CFrontendStageTable; }

	// Shared by every job of one CompileBackendBytecodes call; lives on the
	// caller's stack.
	struct SBackendCompileCtx
	{
		const SParticleDeclaration		*m_Declaration = nullptr;
		SEffectCompilerProgress			*m_Progress = nullptr;
		float							m_ProgressStep = 0.0f;
		u32								m_SimLocationHint = 0;
		TMemoryView<const CString>		m_BuildTags;
		const CParticleDescriptor		*m_Descriptor = nullptr;
		PCEventConnectionMap			m_ConnectionMap;
		CStringView						m_EffectPath;
		CStringView						m_LayerName;
		u32								m_Failed = 0;				// atomic
		CCompilerMessageStream			*m_Messages = nullptr;
		CCriticalSection				m_Lock;
		SParticleImplementationCache	*m_Implementation = nullptr;
		u32								m_Pending[BackendTarget__Count] = {};
	};

	// Signals its event once when every compile job it depends on has ended.
	class CBackendCompileSyncJob : public CAsynchronousJob
	{
	public:
		CEvent	*m_Event = nullptr;
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
	};
	typedef TRefPtr<CBackendCompileSyncJob>	PBackendCompileSyncJob;

	// The waitable end of one compile.
	struct CBackendCompileAsyncContext
	{
		CEvent					m_Event;
		PBackendCompileSyncJob	m_SyncJob;

		// With `wait`, blocks (through the pool, which runs queued jobs on this
		// thread) until the sync job signalled; else only tests, false when not
		// signalled yet. Then drops the sync job: true. False without sync job
		// or pool.
		bool	Wait(bool wait, const Threads::PAbstractPool &pool);
	};

	class CBackendCompileJob : public CAsynchronousJob
	{
	public:
		// "Compiling backends:" then " <notification name>(<count>)" per target
		// with a non-zero count, in target order.
		static CString	_BuildNotificationString(const u32 (&pending)[BackendTarget__Count]);

		void	_IncrementProgress();
		void	_NotifyProgress();
		// Lists the records under the back end's name (the entry made when
		// missing); an empty list adds nothing. False when out of memory.
		bool	_AddToImplementationCache(TMemoryView<const PBytecodeCache> records);

		Threads::PAbstractPool	m_Pool;
		PBackendCompileSyncJob	m_SyncJob;
		ICompilerBackend		*m_Backend = nullptr;		// not held
		CStringId				m_BackendName;
		const SBackendTarget	*m_Target = nullptr;		// not held
		SBackendCompileCtx		*m_Context = nullptr;		// not held
	};

	class CBackendCompileSimJob : public CBackendCompileJob
	{
	public:
		bool	_CompileStage();

		PCompilerIR		m_Program;
		u32				m_Slot = 0;			// 0 to 5
		u32				m_StageSet = 0;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
	};

	namespace BackendCompiler
	{
		// Queues one job per present program of every found target (each made
		// a prerequisite of `syncJob`); false only when a job cannot be
		// allocated (jobs already queued still run). An empty target list is
		// true at once.
		bool	CompileBackendBytecodes(const SCompileCacheBuildArgs &args, SBackendCompileCtx &context, const Threads::PAbstractPool &pool,
										CBackendCompileSyncJob *syncJob, const Nodegraph::CFrontendStageTable &stages,
										SEffectCompilerProgress *progress);

		// The message of a compile's output text: an error (base code, "failed")
		// when it holds "error" in any case, else a warning (code + 1000) when it
		// holds "warning", else information (code + 2000). Nothing for an empty
		// text.
		void	ReportCompileOutput(CCompilerMessageStream &messages, u32 target, u32 slot, const CString &output);
		// One link name id per external function of the program, in order.
		bool	MangleExternalFunctions(const CCompilerIR &program, TArray<CStringId> &outNames);
	}
}

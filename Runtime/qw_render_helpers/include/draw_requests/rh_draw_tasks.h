// Drawer tasks: the pooled jobs through which the CPU drawers run their work
// on the worker pool, and the page records their callbacks receive.
//
// Every task derives from Drawers::Task::CBase (a CAsynchronousPooledJob):
// a worker runs it through _VirtualLaunch, which calls _Run; a drawer without
// a worker pool calls _Run itself. Tasks are never allocated one by one: each
// class has a Drawers::Task::TTaskPool (the kernel's TJobPool) in the
// render-helpers module (CDrawerTaskPools, rh_render_helpers.h). A launcher
// takes a task, sets every field it relies on (a task keeps what its last
// use left), wires dependencies, drops its launch count with
// RemoveDependentRefAndSubmit, and the last release puts it back on its
// page, whichever thread releases it.
//
// What each _Run does ("n" is the page entry's enabled particle count, read
// before the page's callbacks run):
//  - pages batches (billboards, meshes, triangles, decals, copied streams):
//    for each page of the task, in order: set the record's current page,
//    invoke the drawer's page-callback list with the record's address, then
//    advance the record's offsets by the page's n particles (billboards also
//    by n x the billboarder's vertices and indices per particle; triangles
//    their vertex offset by 3 n). The after-pages batches of billboards and
//    triangles do the same with the after-page list; the billboard one logs
//    "Page is now empty somehow..." (INFO) for a page without particles and
//    still calls the callbacks. The copied-stream batch invokes the list its
//    record points to, skips null page entries, and re-reads its page count
//    after each page;
//  - exec-callback tasks (billboards, meshes, triangles, decals, copied
//    streams, and the ribbon sorted-index task): invoke their own copy of a
//    once-per-draw list with their argument (the drawer);
//  - CRibbon_CPU_ExecCb: its one callback, when set, with the address of its
//    SRibbon_WorkRecord (the ribbon drawer points it at a list's Invoke);
//  - CExecCallback: its one callback, when set, with the worker's context;
//  - CEmpty: nothing (a join point);
//  - CAsynchronousJob_PostRenderTasks: callback A with argument A when set,
//    else callback B with argument B when set; then triggers its event, if
//    any, in every case.
// Each _Run but CEmpty's and CExecCallback's opens a profiler scope of its
// class's name, and returns true.
//
// Page callbacks of different batches run at once on different workers;
// each batch writes only its own record.
#pragma once

#include "rh_common.h"

#include "kr_jobs.h"
#include "kr_job_pool.h"
#include "kr_locks.h"
#include "kr_profiler_scope.h"
#include "ps_stream_to_render.h"

namespace Flarewisp
{
	class CBillboarder;
	struct SBillboard_DrawRequest;

	namespace Drawers
	{
		// The page entries the tasks walk: one page of a draw's stream to render.
		typedef CParticleStreamToRender_MainMemory::SPage	SPageEntry;

		class CMesh_CPU;
		class CRibbon_CPU;
		struct SMesh_DrawRequest;
		struct SRibbon_Batch;
		struct SBillboard_PageCallbacks;
		struct SMesh_PageCallbacks;
		struct STriangle_PageCallbacks;
		struct SDecal_PageCallbacks;
	}

	// The record a billboard pages batch hands to every page callback: where
	// the current page's first enabled particle goes in the batch's buffers.
	struct SBillboard_ExecPage
	{
		const SBillboard_DrawRequest		*m_Request = nullptr;
		const CBillboarder					*m_Billboarder = nullptr;	// of the request's mode
		const Drawers::SPageEntry			*m_Page = nullptr;
		u32									m_ParticleOffset = 0;
		u32									m_VertexOffset = 0;
		u32									m_IndexOffset = 0;
		Drawers::SBillboard_PageCallbacks	*m_Drawer = nullptr;		// the billboard drawer
	};

	namespace Drawers
	{
		// The lists the billboard drawer's pages batches run: the drawer's first
		// members (its class derives from this).
		struct SBillboard_PageCallbacks
		{
			TCallbackList<SBillboard_ExecPage*>	m_ExecPage;
			TCallbackList<SBillboard_ExecPage*>	m_ExecAfterPage;
		};

		struct SMesh_ExecPage
		{
			SMesh_PageCallbacks		*m_Drawer = nullptr;		// the mesh drawer
			const SMesh_DrawRequest	*m_Request = nullptr;
			const SPageEntry		*m_Page = nullptr;
			u32						m_ParticleOffset = 0;		// index of the page's first enabled particle
		};

		// The mesh drawer's lists: once per launch after every page (with the
		// drawer), and per page.
		struct SMesh_PageCallbacks
		{
			TCallbackList<CMesh_CPU*>		m_ExecAfterAllPages;
			TCallbackList<SMesh_ExecPage*>	m_ExecPage;
		};

		struct SDecal_ExecPage
		{
			SDecal_PageCallbacks	*m_Drawer = nullptr;
			const void				*m_Reference = nullptr;		// the launcher's
			const SPageEntry		*m_Page = nullptr;
			u32						m_ParticleOffset = 0;
		};

		struct SDecal_PageCallbacks
		{
			TCallbackList<SDecal_ExecPage*>	m_ExecPage;
		};

		struct STriangle_ExecPage
		{
			const void			*m_References[2] = { nullptr, nullptr };	// the launcher's
			const SPageEntry	*m_Page = nullptr;
			u32					m_ParticleOffset = 0;
			u32					m_VertexOffset = 0;
		};

		struct STriangle_PageCallbacks
		{
			TCallbackList<STriangle_ExecPage*>	m_ExecPage;
			TCallbackList<STriangle_ExecPage*>	m_ExecAfterPage;
		};

		struct SCopyStream_ExecPage
		{
			const void									*m_Reference = nullptr;		// the launcher's
			const TCallbackList<SCopyStream_ExecPage*>	*m_Callbacks = nullptr;		// the list the batch invokes
			const void									*m_Request = nullptr;		// the launcher's
			const SPageEntry							*m_Page = nullptr;
			u32											m_ParticleOffset = 0;
		};

		// The argument of the ribbon drawer's batch callbacks: a slice of a run of
		// one request's sorted particles, with its vertex and index ranges (local
		// to the request; the batch holds the request's offsets), and where the
		// run ends (local too): a slice not at its run's end has the run's next
		// particle after it. 0 (or any value up to the slice's end): the slice
		// ends its run.
		struct SRibbon_WorkRecord
		{
			const SRibbon_Batch	*m_Batch = nullptr;
			CRibbon_CPU			*m_Drawer = nullptr;
			u32					m_ParticleStart = 0;
			u32					m_VertexStart = 0;
			u32					m_IndexStart = 0;
			u32					m_ParticleCount = 0;
			u32					m_VertexCount = 0;
			u32					m_IndexCount = 0;
			u32					m_RunEnd = 0;
		};

		namespace Task
		{
			// A pool of one task class, N tasks per page.
			template<typename _Task, u32 _PerPage>
			using TTaskPool = TJobPool<_Task, _PerPage>;

			class CBase : public CAsynchronousPooledJob
			{
			public:
				// The task's work; true.
				virtual bool	_Run(Threads::SThreadContext &context) = 0;

			protected:
				void	_VirtualLaunch(Threads::SThreadContext &context) override { _Run(context); }
			};

			class CEmpty : public CBase
			{
			public:
				bool	_Run(Threads::SThreadContext &) override { return true; }
			};

			class CExecCallback : public CBase
			{
			public:
				bool	_Run(Threads::SThreadContext &context) override;

				TBoundCallback<Threads::SThreadContext&>	m_Callback;
			};

			// The pages of one batch: pointers into the draw's page entries.
			struct SPagesOfBatch
			{
				static constexpr u32	kMaxPages = 4;		// the drawers put one page in each batch

				u32					m_PageCount = 0;
				const SPageEntry	*m_Pages[kMaxPages] = {};

				// False when the batch is full.
				bool	Add(const SPageEntry *page)
				{
					if (m_PageCount >= kMaxPages)
						return false;
					m_Pages[m_PageCount++] = page;
					return true;
				}
			};

			class CBillboard_CPU_PagesBatch : public CBase
			{
			public:
				bool	_Run(Threads::SThreadContext &context) override;

				SPagesOfBatch		m_Pages;
				SBillboard_ExecPage	m_ExecPage;
				// The batch's end offsets, which the launcher computes.
				u32					m_EndParticleOffset = 0;
				u32					m_EndVertexOffset = 0;
				u32					m_EndIndexOffset = 0;

			protected:
				void	_RunPages(const TCallbackList<SBillboard_ExecPage*> &callbacks, bool reportEmptyPages);
			};

			class CBillboard_CPU_AfterPagesBatch : public CBillboard_CPU_PagesBatch
			{
			public:
				bool	_Run(Threads::SThreadContext &context) override;
			};

			class CMesh_CPU_PagesBatch : public CBase
			{
			public:
				bool	_Run(Threads::SThreadContext &context) override;

				SPagesOfBatch	m_Pages;
				SMesh_ExecPage	m_ExecPage;
			};

			class CDecal_CPU_PagesBatch : public CBase
			{
			public:
				bool	_Run(Threads::SThreadContext &context) override;

				SPagesOfBatch	m_Pages;
				SDecal_ExecPage	m_ExecPage;
			};

			class CTriangle_CPU_PagesBatch : public CBase
			{
			public:
				bool	_Run(Threads::SThreadContext &context) override;

				SPagesOfBatch				m_Pages;
				STriangle_PageCallbacks		*m_Owner = nullptr;
				STriangle_ExecPage			m_ExecPage;

			protected:
				void	_RunPages(const TCallbackList<STriangle_ExecPage*> &callbacks);
			};

			class CTriangle_CPU_AfterPagesBatch : public CTriangle_CPU_PagesBatch
			{
			public:
				bool	_Run(Threads::SThreadContext &context) override;
			};

			class CCopyStream_CPU_PagesBatch : public CBase
			{
			public:
				bool	_Run(Threads::SThreadContext &context) override;

				SPagesOfBatch			m_Pages;
				SCopyStream_ExecPage	m_ExecPage;
			};

			// An exec-callback task: its own copy of one of the drawer's
			// once-per-draw lists, invoked with the drawer. _Name is the profiler
			// scope's.
			template<typename _Drawer, const char *_Name>
			class TExecCb : public CBase
			{
			public:
				bool	_Run(Threads::SThreadContext &) override
				{
					QW_PROFILE_SCOPE(_Name);
					m_Callbacks.Invoke(m_Drawer);
					return true;
				}

				_Drawer						*m_Drawer = nullptr;
				TCallbackList<_Drawer*>		m_Callbacks;
			};

			extern const char	kBillboard_CPU_ExecCb[];
			extern const char	kRibbon_CPU_ExecSortIndices[];
			extern const char	kMesh_CPU_ExecCb[];
			extern const char	kTriangle_CPU_ExecCb[];
			extern const char	kDecal_CPU_ExecCb[];
			extern const char	kCopyStream_CPU_ExecCb[];
		}

		class CBillboard_CPU;
		class CTriangle_CPU;
		class CDecal_CPU;
		class CCopyStream_CPU;

		namespace Task
		{
			// The billboard drawer's finish task also triggers the drawer's finish
			// event after its list when m_FinishEvent is set (the drawer sets it
			// when its list cannot trigger it), so a launch always ends in a trigger.
			class CBillboard_CPU_ExecCb : public TExecCb<CBillboard_CPU, kBillboard_CPU_ExecCb>
			{
			public:
				bool	_Run(Threads::SThreadContext &context) override
				{
					TExecCb<CBillboard_CPU, kBillboard_CPU_ExecCb>::_Run(context);
					if (m_FinishEvent != nullptr)
						m_FinishEvent->Trigger();
					return true;
				}

				CEvent	*m_FinishEvent = nullptr;
			};
			class CRibbon_CPU_ExecSortIndices : public TExecCb<CRibbon_CPU, kRibbon_CPU_ExecSortIndices> {};
			class CMesh_CPU_ExecCb : public TExecCb<CMesh_CPU, kMesh_CPU_ExecCb> {};
			class CTriangle_CPU_ExecCb : public TExecCb<CTriangle_CPU, kTriangle_CPU_ExecCb> {};
			class CDecal_CPU_ExecCb : public TExecCb<CDecal_CPU, kDecal_CPU_ExecCb> {};
			class CCopyStream_CPU_ExecCb : public TExecCb<CCopyStream_CPU, kCopyStream_CPU_ExecCb> {};

			class CRibbon_CPU_ExecCb : public CBase
			{
			public:
				bool	_Run(Threads::SThreadContext &context) override;

				TBoundCallback<SRibbon_WorkRecord*>	m_Callback;
				SRibbon_WorkRecord					m_Work;
			};
		}

		// The frame's last job: runs once every drawer task of the frame has
		// run, and tells the render thread through its event.
		class CAsynchronousJob_PostRenderTasks : public Task::CBase
		{
		public:
			bool	_Run(Threads::SThreadContext &context) override;

			CEvent					*m_Event = nullptr;		// may be null
			TBoundCallback<void*>	m_CallbackA;
			TBoundCallback<void*>	m_CallbackB;
			void					*m_ArgA = nullptr;
			void					*m_ArgB = nullptr;
		};
	}
}

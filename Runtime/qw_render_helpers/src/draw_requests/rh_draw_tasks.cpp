// The drawer tasks' runs.
#include "rh_draw_tasks.h"
#include "rh_billboarders.h"
#include "rh_render_helpers.h"

#include "kr_log.h"

namespace Flarewisp
{
	namespace Drawers
	{
		namespace Task
		{
			const char	kBillboard_CPU_ExecCb[] = "Drawers::Task::CBillboard_CPU_ExecCb";
			const char	kRibbon_CPU_ExecSortIndices[] = "Drawers::Task::CRibbon_CPU_ExecSortIndices";
			const char	kMesh_CPU_ExecCb[] = "Drawers::Task::CMesh_CPU_ExecCb";
			const char	kTriangle_CPU_ExecCb[] = "Drawers::Task::CTriangle_CPU_ExecCb";
			const char	kDecal_CPU_ExecCb[] = "Drawers::Task::CDecal_CPU_ExecCb";
			const char	kCopyStream_CPU_ExecCb[] = "Drawers::Task::CopyStream_CPU_ExecCb";

			namespace
			{
				// The particles of a page the drawers draw.
				QW_FORCEINLINE u32	_EnabledCount(const SPageEntry *page) { return page->m_RenderedCount; }

				// The walk every pages batch but the billboards' shares: per page,
				// set the record's page, invoke the list, advance by the page's
				// particles (`advance` gets the record and n).
				template<typename _Record, typename _Advance>
				void	_WalkPages(const SPagesOfBatch &pages, _Record &record, const TCallbackList<_Record*> &callbacks, _Advance &&advance)
				{
					for (u32 p = 0; p < pages.m_PageCount; ++p)
					{
						const SPageEntry	*page = pages.m_Pages[p];
						// The count is taken before the callbacks run, so a callback that changes
						// the page's rendered count does not alter the advance.
						const u32			n = _EnabledCount(page);
						record.m_Page = page;
						callbacks.Invoke(&record);
						// Advancing after the call means callbacks see the offset of the page's
						// first particle. The record must therefore hold the batch's starting
						// offset before the walk begins.
						advance(record, n);
					}
				}
			}

			// An unset callback is not an error; the task still reports success.
			bool	CExecCallback::_Run(Threads::SThreadContext &context)
			{
				if (m_Callback.IsSet())
					m_Callback(context);
				return true;
			}

			// Keeps three running offsets for the callbacks. With 4 vertices and 6 indices per
			// particle, a page of 10 rendered particles moves them by 10, 40 and 60. The
			// billboarder is asked for its sizes before the first page, so it must be set even for
			// an empty batch.
			void	CBillboard_CPU_PagesBatch::_RunPages(const TCallbackList<SBillboard_ExecPage*> &callbacks, bool reportEmptyPages)
			{
				const u32	vertices = m_ExecPage.m_Billboarder->VerticesPerParticle();
				const u32	indices = m_ExecPage.m_Billboarder->IndicesPerParticle();
				for (u32 p = 0; p < m_Pages.m_PageCount; ++p)
				{
					const SPageEntry	*page = m_Pages.m_Pages[p];
					const u32			n = _EnabledCount(page);
					// An empty page is only reported: its callbacks still run, and the offsets
					// move by zero.
					if (n == 0 && reportEmptyPages)
						CLog::Log(LogLevel_Info, CRenderHelpersInternals::m_LogClass, "Page is now empty somehow...");
					m_ExecPage.m_Page = page;
					callbacks.Invoke(&m_ExecPage);
					m_ExecPage.m_ParticleOffset += n;
					m_ExecPage.m_VertexOffset += n * vertices;
					m_ExecPage.m_IndexOffset += n * indices;
				}
			}

			// Walks with the drawer's page list and leaves empty pages unreported, unlike the
			// after-page batch.
			bool	CBillboard_CPU_PagesBatch::_Run(Threads::SThreadContext &)
			{
				QW_PROFILE_SCOPE("Drawers::Task::CBillboard_CPU_PagesBatch");
				_RunPages(m_ExecPage.m_Drawer->m_ExecPage, false);
				return true;
			}

			// Makes the same walk with the after-page list, advancing the offsets by the same
			// rule, so both passes agree on a page's place when they start from equal offsets and
			// the counts have not changed.
			bool	CBillboard_CPU_AfterPagesBatch::_Run(Threads::SThreadContext &)
			{
				QW_PROFILE_SCOPE("Drawers::Task::CBillboard_CPU_AfterPagesBatch");
				_RunPages(m_ExecPage.m_Drawer->m_ExecAfterPage, true);
				return true;
			}

			bool	CMesh_CPU_PagesBatch::_Run(Threads::SThreadContext &)
			{
				QW_PROFILE_SCOPE("Drawers::Task::CMesh_CPU_PagesBatch");
				_WalkPages(m_Pages, m_ExecPage, m_ExecPage.m_Drawer->m_ExecPage, [](SMesh_ExecPage &r, u32 n) { r.m_ParticleOffset += n; });
				return true;
			}

			bool	CDecal_CPU_PagesBatch::_Run(Threads::SThreadContext &)
			{
				QW_PROFILE_SCOPE("Drawers::Task::CDecal_CPU_PagesBatch");
				_WalkPages(m_Pages, m_ExecPage, m_ExecPage.m_Drawer->m_ExecPage, [](SDecal_ExecPage &r, u32 n) { r.m_ParticleOffset += n; });
				return true;
			}

			// A triangle particle has three vertices, so a page of 10 moves the particle offset by
			// 10 and the vertex offset by 30. Both triangle batches use this walk and differ only
			// in the callback list they take from m_Owner.
			void	CTriangle_CPU_PagesBatch::_RunPages(const TCallbackList<STriangle_ExecPage*> &callbacks)
			{
				_WalkPages(m_Pages, m_ExecPage, callbacks, [](STriangle_ExecPage &r, u32 n) { r.m_ParticleOffset += n; r.m_VertexOffset += 3 * n; });
			}

			bool	CTriangle_CPU_PagesBatch::_Run(Threads::SThreadContext &)
			{
				QW_PROFILE_SCOPE("Drawers::Task::CTriangle_CPU_PagesBatch");
				_RunPages(m_Owner->m_ExecPage);
				return true;
			}

			bool	CTriangle_CPU_AfterPagesBatch::_Run(Threads::SThreadContext &)
			{
				QW_PROFILE_SCOPE("Drawers::Task::CTriangle_CPU_AfterPagesBatch");
				_RunPages(m_Owner->m_ExecAfterPage);
				return true;
			}

			bool	CCopyStream_CPU_PagesBatch::_Run(Threads::SThreadContext &)
			{
				QW_PROFILE_SCOPE("Drawers::Task::CCopyStream_CPU_PagesBatch");
				// A callback may shorten the batch: the count is read again each time.
				for (u32 p = 0; p < m_Pages.m_PageCount; ++p)
				{
					const SPageEntry	*page = m_Pages.m_Pages[p];
					// A null page is passed over without moving the offset.
					if (page == nullptr)
						continue;
					const u32	n = _EnabledCount(page);
					m_ExecPage.m_Page = page;
					if (m_ExecPage.m_Callbacks != nullptr)
						m_ExecPage.m_Callbacks->Invoke(&m_ExecPage);
					// The offset moves even without a callback list, so it always matches the
					// pages walked.
					m_ExecPage.m_ParticleOffset += n;
				}
				return true;
			}

			// Has no page walk: the callback gets the whole work record once.
			bool	CRibbon_CPU_ExecCb::_Run(Threads::SThreadContext &)
			{
				QW_PROFILE_SCOPE("Drawers::Task::CRibbon_CPU_ExecCb");
				if (m_Callback.IsSet())
					m_Callback(&m_Work);
				return true;
			}
		}

		// Runs at most one callback: the first has priority, and the second is used only when the
		// first is unset.
		bool	CAsynchronousJob_PostRenderTasks::_Run(Threads::SThreadContext &)
		{
			QW_PROFILE_SCOPE("Drawers::CAsynchronousJob_PostRenderTasks");
			if (m_CallbackA.IsSet())
				m_CallbackA(m_ArgA);
			else if (m_CallbackB.IsSet())
				m_CallbackB(m_ArgB);
			// Triggered after the callback, so whoever waits finds its work done. It is also
			// triggered when neither callback is set, since a waiter would otherwise block for
			// good.
			if (m_Event != nullptr)
				m_Event->Trigger();
			return true;
		}
	}
}

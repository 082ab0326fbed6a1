// The CPU mesh drawer: buckets and output positions of a batch, and the task
// graph of one launch.
#include "rh_mesh_cpu.h"
#include "rh_task_pools.h"
#include "rh_render_helpers.h"
#include "rh_billboard_cpu.h"
#include "rh_drawer_common.h"

#include "kr_mem.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"
#include "kr_profiler_scope.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	namespace Drawers
	{
		namespace
		{
			// The enabled particles of a request's pages in drawing order: used
			// pages only (not culled, with a stream table).
			template<typename _Fn>
			void	_ForEachUsedPage(const SMesh_DrawRequest &request, _Fn &&fn)
			{
				const CParticleStreamToRender_MainMemory	*stream = request.StreamToRender_MainMemory();
				if (stream == nullptr)
					return;
				for (u32 p = 0; p < stream->PageCount(); ++p)
				{
					const SPageEntry	*entry = stream->Page(p);
					if (!entry->m_Culled && entry->m_Owner != nullptr)
						fn(*entry);
				}
			}

			// Scratch of u32 on the stack up to 512 entries (2 KiB), else from
			// the kernel allocator.
			class CScratchU32 : public CNonCopyable
			{
			public:
				explicit CScratchU32(u32 count)
				{
					if (count > kLocal)
						m_Data = static_cast<u32*>(Mem::_RawAlloc(u64(count) * sizeof(u32)));
				}
				~CScratchU32()
				{
					if (m_Data != m_Local)
						Mem::_RawFree(m_Data);
				}
				u32		*Data() const { return m_Data; }

			private:
				static constexpr u32	kLocal = 512;
				u32		m_Local[kLocal];
				u32		*m_Data = m_Local;
			};
		}

		// The entries a filling pass left unwritten (it writes a prefix: one
		// entry per enabled byte, at most n) get `spill`, `spill` + 1, ... up to
		// the drawer's total; the next spill position is returned.
		u32		CMesh_CPU::_FillUnwritten(u32 *slice, u32 n, const TStridedMemoryView<const u8> &enabled, u32 particles, u32 spill) const
		{
			u32	written = 0;
			for (u32 i = 0; i < particles && written < n; ++i)
			{
				if (enabled.Empty() || (i < enabled.Count() ? enabled[i] : enabled[enabled.Count() - 1]) != 0)
					++written;
			}
			for (u32 k = written; k < n; ++k)
			{
				slice[k] = spill < m_TotalParticles ? spill : m_TotalParticles - 1;
				spill += spill < m_TotalParticles ? 1 : 0;
			}
			return spill;
		}

		bool	ResizeCounts(TArray<u32> &array, u32 n)
		{
			if (n > array.Capacity())
			{
				const u64	capacity = array.Capacity() == 0 ? u64(n) : u64(n) + n / 2 + 8;
				if (capacity > 0xFFFFFFFFull || !array.Reserve(capacity))
					return false;
			}
			return array.Resize(n);
		}

		CMesh_CPU::CMesh_CPU() : m_FinishEvent(false) {}

		CMesh_CPU::~CMesh_CPU()
		{
			WaitTasksAndClear(false);
			Clear();
			m_PostRenderJob = nullptr;
		}

		void	CMesh_CPU::ClearExecs()
		{
			m_ExecPage.Clear();
			m_ExecAfterAllPages.Clear();
		}

		void	CMesh_CPU::Clear()
		{
			m_Requests = TMemoryView<const SMesh_DrawRequest* const>();
			m_TotalParticles = 0;
			m_HasMeshIDs = false;
			m_HasMeshLODs = false;
			m_PerMeshParticleCount.Clear();
			m_PerMeshBufferOffset.Clear();
			m_Indices.Clear();
			ClearExecs();
		}

		bool	CMesh_CPU::Prepare(TMemoryView<const SMesh_DrawRequest* const> requests)
		{
			QW_PROFILE_SCOPE("Drawers::CMesh_CPU::Prepare");
			WaitTasksAndClear(false);
			Clear();
			m_Requests = requests;
			u64	total = 0;
			for (u32 r = 0; r < requests.Count(); ++r)
			{
				const SMesh_DrawRequest	*request = requests[r];
				total += request->m_EnabledParticleCount;
				m_HasMeshIDs |= request->m_MeshIDStreamId != kInvalidIndex;
				m_HasMeshLODs |= request->m_LODStreamId != kInvalidIndex;
			}
			// The output positions are 32-bit: a larger batch is not drawn.
			if (total > 0xFFFFFFFFull)
			{
				Clear();
				return false;
			}
			m_TotalParticles = u32(total);
			if (!ComputeMeshCountAndIndices())
			{
				Clear();
				return false;
			}
			return m_TotalParticles != 0;
		}

		bool	CMesh_CPU::ComputeMeshCountAndIndices()
		{
			QW_PROFILE_SCOPE("Drawers::CMesh_CPU::ComputeMeshCountAndIndices");
			m_Indices.Clear();
			m_PerMeshParticleCount.Clear();
			m_PerMeshBufferOffset.Clear();
			if (m_Requests.Count() == 0)
				return true;
			const SMesh_DrawRequest	&first = *m_Requests[0];
			const TMemoryView<const u32>	lodCounts(first.m_MeshLODCounts.Data(), first.m_MeshLODCounts.Count());
			const u32	L = lodCounts.Count();
			u64	sum = 0;
			for (u32 l = 0; l < L; ++l)
				sum += lodCounts[l];
			if (sum > 0xFFFFFFFFull)
				return false;
			const u32	B = sum == 0 ? 1 : u32(sum);
			if (!ResizeCounts(m_PerMeshParticleCount, B) || !ResizeCounts(m_PerMeshBufferOffset, B) || !ResizeCounts(m_Indices, m_TotalParticles))
			{
				m_Indices.Clear();
				m_PerMeshParticleCount.Clear();
				m_PerMeshBufferOffset.Clear();
				return false;
			}
			for (u32 b = 0; b < B; ++b)
			{
				m_PerMeshParticleCount[b] = 0;
				m_PerMeshBufferOffset[b] = 0;
			}
			// A mesh without submeshes still has its one bucket.
			const u32	one = 1;
			const TMemoryView<const u32>	levels = sum == 0 ? TMemoryView<const u32>(&one, 1) : lodCounts;

			struct SViews
			{
				TStridedMemoryView<const float>	m_Ids;
				TStridedMemoryView<const s32>	m_Lods;
				TStridedMemoryView<const u8>	m_Enabled;
			};
			const auto	views = [](const SMesh_DrawRequest &request, const SPageEntry &page) {
				return SViews{ PageStream<float>(page, request.m_MeshIDStreamId, BaseType_Float),
							   PageStream<s32>(page, request.m_LODStreamId, BaseType_Int),
							   PageStream<u8>(page, request.m_EnabledStreamId, BaseType_Bool) };
			};
			// A page whose particles are all counted and all indexed (the usual
			// one) is walked once: the counting pass keeps each particle's
			// bucket in its entry of m_Indices, and the filling pass turns the
			// buckets into slots. Both passes advance the same position P, so
			// they agree on which pages these are.
			const auto	inOnePass = [&](const SPageEntry &page, const SViews &v, u32 n) {
				return n != 0 && (page.m_RenderedCount >= page.m_ParticleCount || v.m_Enabled.Empty()) &&
					   SMesh_BillboardingRequest::CountsIntoPerLOD(v.m_Ids, v.m_Lods, levels, n);
			};
			const TMemoryView<u32>	counts(m_PerMeshParticleCount.Data(), B);
			u32	P = 0;
			for (u32 r = 0; r < m_Requests.Count(); ++r)
			{
				const SMesh_DrawRequest	&request = *m_Requests[r];
				if (request.StreamToRender_MainMemory() == nullptr)
				{
					counts[0] += request.m_EnabledParticleCount;
					const u32	room = m_TotalParticles - P;
					P += request.m_EnabledParticleCount < room ? request.m_EnabledParticleCount : room;
					continue;
				}
				_ForEachUsedPage(request, [&](const SPageEntry &page) {
					const u32		room = m_TotalParticles - P;
					const u32		n = page.m_RenderedCount < room ? page.m_RenderedCount : room;
					const SViews	v = views(request, page);
					if (inOnePass(page, v, n))
						SMesh_BillboardingRequest::CountParticlesIntoPerLOD(v.m_Ids, v.m_Lods, levels, counts, TMemoryView<u32>(m_Indices.Data() + P, n));
					else
						SMesh_BillboardingRequest::CountParticlesPerLOD(v.m_Ids, v.m_Lods, levels, v.m_Enabled, counts, page.m_RenderedCount);
					P += n;
				});
			}

			// Running starts of the buckets.
			CScratchU32	cursor(B);
			if (cursor.Data() == nullptr)
				return false;
			u64	start = 0;
			for (u32 b = 0; b < B; ++b)
			{
				cursor.Data()[b] = u32(start);
				start += counts[b];
			}
			// A page whose enabled bytes disagree with its enabled count leaves
			// entries of its slice unwritten: they take the positions past every
			// bucket (one each while there are), never another particle's.
			u32	spill = start < m_TotalParticles ? u32(start) : m_TotalParticles;
			P = 0;
			const TMemoryView<u32>	starts(cursor.Data(), B);
			for (u32 r = 0; r < m_Requests.Count(); ++r)
			{
				const SMesh_DrawRequest	&request = *m_Requests[r];
				if (request.StreamToRender_MainMemory() == nullptr)
				{
					const u32	n = request.m_EnabledParticleCount;
					for (u32 i = 0; i < n && P < m_TotalParticles; ++i)
						m_Indices[P++] = starts[0]++;
					continue;
				}
				_ForEachUsedPage(request, [&](const SPageEntry &page) {
					const u32	room = m_TotalParticles - P;
					const u32	n = page.m_RenderedCount < room ? page.m_RenderedCount : room;
					if (n == 0)
						return;
					SViews	v = views(request, page);
					u32	*slice = m_Indices.Data() + P;
					if (inOnePass(page, v, n))
					{
						SMesh_BillboardingRequest::SlotsFromBuckets(starts, TMemoryView<u32>(slice, n));
						P += n;
						return;
					}
					// The counting pass reads no enabled byte of a page whose count
					// covers it; the filling pass must agree.
					if (page.m_RenderedCount >= page.m_ParticleCount)
						v.m_Enabled = TStridedMemoryView<const u8>();
					slice[n - 1] = kInvalidIndex;		// no output position has this value
					SMesh_BillboardingRequest::IndexParticlesPerLOD(v.m_Ids, v.m_Lods, levels, v.m_Enabled, starts, TMemoryView<u32>(slice, n));
					if (slice[n - 1] == kInvalidIndex)
						spill = _FillUnwritten(slice, n, v.m_Enabled, page.m_ParticleCount, spill);
					P += n;
				});
			}

			if (m_HasMeshIDs)
			{
				u32	s = 0;
				for (u32 b = 0; b < B; ++b)
				{
					m_PerMeshBufferOffset[b] = s;
					s += m_PerMeshParticleCount[b];
				}
			}
			else
			{
				// Every submesh of a level draws the level's particles, all
				// counted in its first bucket.
				u32	i = 0, s = 0;
				for (u32 l = 0; l < levels.Count() && i < B; ++l)
				{
					// A level without submeshes owns no bucket (its particles were
					// counted in a neighbour's).
					if (levels[l] == 0)
						continue;
					const u32	c = m_PerMeshParticleCount[i];
					const u32	end = i + levels[l] < B ? i + levels[l] : B;
					for (u32 b = i; b < end; ++b)
					{
						m_PerMeshBufferOffset[b] = s;
						m_PerMeshParticleCount[b] = c;
					}
					i = end;
					s += c;
				}
			}
			return true;
		}

		bool	CMesh_CPU::AddExecPage(CMesh_Exec_Matrices *exec)
		{
			if (m_Requests.Data() == nullptr || m_Requests.Count() == 0)
				return false;
			m_ExecPage.Add(CPageCallbacks::SExecCallback::Make<CMesh_Exec_Matrices, &CMesh_Exec_Matrices::operator()>(exec));
			return true;
		}

		bool	CMesh_CPU::AddExecAfterAllPages(CMesh_Exec_CopyField *exec)
		{
			if (m_Requests.Data() == nullptr || m_Requests.Count() == 0)
				return false;
			m_ExecAfterAllPages.Add(CDrawerCallbacks::SExecCallback::Make<CMesh_Exec_CopyField, &CMesh_Exec_CopyField::operator()>(exec));
			return true;
		}

		void	CMesh_CPU::Exec_TriggerFinish(CMesh_CPU *)
		{
			QW_PROFILE_SCOPE("CMesh_CPU::Exec_TriggerFinish");
			m_FinishEvent.Trigger();
		}

		bool	CMesh_CPU::_Triggers(const CDrawerCallbacks &list) const
		{
			const CDrawerCallbacks::SExecCallback	trigger = CDrawerCallbacks::SExecCallback::Make<CMesh_CPU, &CMesh_CPU::Exec_TriggerFinish>(const_cast<CMesh_CPU*>(this));
			for (u32 i = 0; i < list.Count(); ++i)
			{
				if (list[i] == trigger)
					return true;
			}
			return false;
		}

		// The whole graph on this thread, in the order the tasks would run: every
		// page, then the after-all-pages list; the event fires once in every case.
		void	CMesh_CPU::_RunSync()
		{
			if (!m_ExecPage.Empty())
			{
				u32	P = 0;
				for (u32 r = 0; r < m_Requests.Count(); ++r)
				{
					const SMesh_DrawRequest	*request = m_Requests[r];
					_ForEachUsedPage(*request, [&](const SPageEntry &page) {
						SMesh_ExecPage	record;
						record.m_Drawer = this;
						record.m_Request = request;
						record.m_Page = &page;
						record.m_ParticleOffset = P;
						m_ExecPage.Invoke(&record);
						P += page.m_RenderedCount;
					});
				}
			}
			const bool	triggers = _Triggers(m_ExecAfterAllPages);
			m_ExecAfterAllPages.Invoke(this);
			if (!triggers)
				m_FinishEvent.Trigger();
		}

		void	CMesh_CPU::LaunchTasks(CAsynchronousJob *postRender, bool wake)
		{
			if (m_TotalParticles == 0)
				return;
			QW_PROFILE_SCOPE("Drawers::CMesh_CPU::LaunchTasks");
			CDrawerTaskPools				*pools = CRenderHelpersInternals::m_TaskPools;
			const Threads::PAbstractPool	pool = (m_UseWorkerPool && pools != nullptr) ? Scheduler::DefaultPool() : Threads::PAbstractPool();

			// Every task is taken, and E's list copied, before anything is
			// submitted: a launch either builds its whole graph or runs inline.
			if (!_Triggers(m_ExecAfterAllPages))
				m_ExecAfterAllPages.Add(CDrawerCallbacks::SExecCallback::Make<CMesh_CPU, &CMesh_CPU::Exec_TriggerFinish>(this));
			TRefPtr<Task::CMesh_CPU_ExecCb>	E;
			bool	graph = pool != nullptr && _Triggers(m_ExecAfterAllPages);
			if (graph)
			{
				E = pools->m_MeshExecCb.Take();
				graph = E != nullptr && E->m_Callbacks.CopyFrom(m_ExecAfterAllPages);
			}
			m_PageTasks.Clear();
			if (graph && !m_ExecPage.Empty())
			{
				u32	P = 0;
				for (u32 r = 0; r < m_Requests.Count() && graph; ++r)
				{
					const SMesh_DrawRequest	*request = m_Requests[r];
					_ForEachUsedPage(*request, [&](const SPageEntry &page) {
						if (!graph)
							return;
						TRefPtr<Task::CMesh_CPU_PagesBatch>	T = pools->m_MeshPagesBatch.Take();
						if (T == nullptr || m_PageTasks.PushBack(T) == kInvalidIndex)
						{
							graph = false;
							return;
						}
						T->m_Pages.m_PageCount = 0;
						T->m_Pages.Add(&page);
						T->m_ExecPage.m_Drawer = this;
						T->m_ExecPage.m_Request = request;
						T->m_ExecPage.m_Page = nullptr;
						T->m_ExecPage.m_ParticleOffset = P;
						T->m_LaunchInline = false;
						P += page.m_RenderedCount;
					});
				}
			}
			__atomic_exchange_n(&m_TasksDone, 0u, __ATOMIC_ACQ_REL);
			if (!graph)
			{
				// Dropping the taken tasks unlaunched gives them back to their pool.
				m_PageTasks.Clear();
				E = nullptr;
				_RunSync();
				return;
			}
			E->m_Drawer = this;
			E->m_LaunchInline = true;
			for (u32 t = 0; t < m_PageTasks.Count(); ++t)
				E->AddDependency(m_PageTasks[t].Get());
			for (u32 t = 0; t < m_PageTasks.Count(); ++t)
				m_PageTasks[t]->RemoveDependentRefAndSubmit(pool);
			m_PageTasks.Clear();
			if (postRender != m_PostRenderJob.Get())
				m_PostRenderJob = postRender;
			if (m_PostRenderJob != nullptr)
				m_PostRenderJob->AddDependency(E.Get());
			E->RemoveDependentRefAndSubmit(pool);
			E = nullptr;
			if (wake)
				pool->WakeIfPending();
		}

		void	CMesh_CPU::WaitTasksAndClear(bool clear)
		{
			if (WaitFinishEvent(m_FinishEvent, m_TasksDone, "Drawers::CMesh_CPU::WaitTasksAndClear") && clear)
				Clear();
		}

		bool	CMesh_CPU::TryWaitTasksAndClear(bool clear)
		{
			if (!Busy())
				return false;
			QW_PROFILE_SCOPE("Drawers::CMesh_CPU::TryWaitTasksAndClear");
			if (TryWaitFinishEvent(m_FinishEvent, m_TasksDone))
				return true;
			if (clear)
				Clear();
			return false;
		}
	}
}

// Helpers of the render-sort tests: particle pages built from seeds (strides,
// masks, shared values), the elements they draw, the slow-path notes recorded
// meanwhile, and a wait for a job.
#pragma once

#include "ge_triangle_sorter.h"
#include "slow_path_notes.h"

#include "kr_jobs.h"
#include "kr_locks.h"
#include "kr_mem.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_thread_pool.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace SortTest
{
	using namespace Flarewisp;

	// Pages of particles and the sorter views over them. Element e is the e-th
	// drawn slot in page order.
	struct SPages
	{
		std::vector<std::vector<float>>	m_PositionStorage;	// per page, floats with the page's stride
		std::vector<std::vector<float>>	m_SortValueStorage;
		std::vector<std::vector<u8>>	m_Masks;
		std::vector<TStridedMemoryView<const CFloat3>>	m_Positions;
		std::vector<TStridedMemoryView<const float>>	m_SortValues;
		std::vector<TStridedMemoryView<const u8>>		m_MaskViews;
		std::vector<u32>				m_Drawn;
		std::vector<CFloat3>			m_ElementPositions;
		std::vector<float>				m_ElementSortValues;

		// A page of `slots` slots; `drawnSlots` empty means all drawn without a mask.
		// Position stride 12, 16 or 0; sort-value stride 4, 8 or 0.
		void	AddPage(const std::vector<CFloat3> &positions, const std::vector<float> &sortValues, const std::vector<u8> &mask, u32 positionStride = 12, u32 sortValueStride = 4)
		{
			const u32	slots = u32(positions.size());
			std::vector<float>	p;
			if (positionStride == 0)
				p = { positions[0].x(), positions[0].y(), positions[0].z() };
			else
			{
				const u32	floats = positionStride / 4;
				p.assign(size_t(slots) * floats + 1, 7.0f);
				for (u32 i = 0; i < slots; ++i)
					memcpy(&p[size_t(i) * floats], &positions[i], 12);
			}
			std::vector<float>	s;
			if (sortValueStride == 0)
				s = { sortValues[0] };
			else
			{
				const u32	floats = sortValueStride / 4;
				s.assign(size_t(slots) * floats + 1, 5.0f);
				for (u32 i = 0; i < slots; ++i)
					s[size_t(i) * floats] = sortValues[i];
			}
			u32	drawn = 0;
			for (u32 i = 0; i < slots; ++i)
			{
				if (!mask.empty() && mask[i] == 0)
					continue;
				++drawn;
				m_ElementPositions.push_back(positionStride == 0 ? positions[0] : positions[i]);
				m_ElementSortValues.push_back(sortValueStride == 0 ? sortValues[0] : sortValues[i]);
			}
			m_PositionStorage.push_back(std::move(p));
			m_SortValueStorage.push_back(std::move(s));
			m_Masks.push_back(mask);
			m_Drawn.push_back(drawn);
			m_PositionStrides.push_back(positionStride);
			m_SortValueStrides.push_back(sortValueStride);
			m_SlotCounts.push_back(slots);
			_Rebuild();
		}

		void	Point(CTriangleSorter &sorter) const
		{
			sorter.m_PagePositions = TStridedMemoryView<const TStridedMemoryView<const CFloat3>>(m_Positions.data(), u32(m_Positions.size()));
			sorter.m_PageSortValues = TStridedMemoryView<const TStridedMemoryView<const float>>(m_SortValues.data(), u32(m_SortValues.size()));
			sorter.m_PageEnabledMasks = TStridedMemoryView<const TStridedMemoryView<const u8>>(m_MaskViews.data(), u32(m_MaskViews.size()));
			sorter.m_PageDrawnCounts = TStridedMemoryView<const u32>(m_Drawn.data(), u32(m_Drawn.size()));
		}

		u32		ElementCount() const { return u32(m_ElementPositions.size()); }

		// Seeded pages: random slot counts, strides, masks (none, all set, partial).
		void	Random(std::mt19937 &rng, u32 pageCount, u32 maxSlots)
		{
			for (u32 p = 0; p < pageCount; ++p)
			{
				const u32	slots = 1 + rng() % maxSlots;
				std::vector<CFloat3>	positions(slots);
				std::vector<float>		values(slots);
				for (u32 i = 0; i < slots; ++i)
				{
					positions[i] = CFloat3(float(s32(rng() % 2001) - 1000) * 0.25f, float(s32(rng() % 2001) - 1000) * 0.25f, float(s32(rng() % 2001) - 1000) * 0.25f);
					values[i] = float(s32(rng() % 4001) - 2000) * 0.125f;
				}
				std::vector<u8>	mask;
				const u32		kind = rng() % 4;
				if (kind == 1)
					mask.assign(slots, 1);
				else if (kind >= 2)
				{
					mask.resize(slots);
					for (u32 i = 0; i < slots; ++i)
						mask[i] = u8(rng() % 3 == 0 ? 0 : 1 + rng() % 200);
				}
				const u32	positionStrides[] = { 12, 12, 16, 0 };
				const u32	valueStrides[] = { 4, 4, 8, 0 };
				AddPage(positions, values, mask, positionStrides[rng() % 4], valueStrides[rng() % 4]);
			}
		}

	private:
		void	_Rebuild()
		{
			m_Positions.clear();
			m_SortValues.clear();
			m_MaskViews.clear();
			for (size_t p = 0; p < m_PositionStorage.size(); ++p)
			{
				m_Positions.emplace_back(reinterpret_cast<const CFloat3*>(m_PositionStorage[p].data()), m_SlotCounts[p], m_PositionStrides[p]);
				m_SortValues.emplace_back(m_SortValueStorage[p].data(), m_SlotCounts[p], m_SortValueStrides[p]);
				m_MaskViews.emplace_back(m_Masks[p].empty() ? nullptr : m_Masks[p].data(), u32(m_Masks[p].size()), 1);
			}
		}

		std::vector<u32>	m_PositionStrides;
		std::vector<u32>	m_SortValueStrides;
		std::vector<u32>	m_SlotCounts;
	};

	// The key of element e by the scalar formulas.
	inline u32	ReferenceKey(const SPages &pages, u32 e, u32 keySource, const CFloat3 &view)
	{
		return keySource == CTriangleSorter::Positions ? SortKeys::FromPosition(pages.m_ElementPositions[e], view) : SortKeys::FromSortValue(pages.m_ElementSortValues[e]);
	}

	// Storage `offsetBytes` past a 64-byte boundary, filled with 0xCD.
	template<typename T>
	struct SAligned
	{
		explicit SAligned(size_t count, size_t offsetBytes = 0) : m_Storage(count * sizeof(T) + 64 + offsetBytes, 0xCD)
		{
			const uintptr_t	base = (reinterpret_cast<uintptr_t>(m_Storage.data()) + 63) & ~uintptr_t(63);
			m_Data = reinterpret_cast<T*>(base + offsetBytes);
		}
		T		*Data() const { return m_Data; }
		T		&operator[](size_t i) const { return m_Data[i]; }

		std::vector<u8>	m_Storage;
		T				*m_Data;
	};

	// The notes recorded by the slow-path monitor, from Clear() on.
	using SNotes = GeTest::SSlowPathNotes;

	inline u32	SlowPaths() { return __atomic_load_n(&Profiler::ThreadCounters()->m_Counter0, __ATOMIC_RELAXED); }

	// A job that runs a callback.
	class CCallbackJob : public CAsynchronousJob
	{
	public:
		explicit CCallbackJob(std::function<void()> work) : m_Work(std::move(work)) {}
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override { m_Work(); }
	private:
		std::function<void()>	m_Work;
	};

	// Drops the finish job's creator count and waits until it ran.
	inline void	RunAndWait(const PAsynchronousJob &finish, const Threads::PAbstractPool &pool)
	{
		CEvent				done;
		PAsynchronousJob	signal(Mem::New<CCallbackJob>([&done] { done.Trigger(); }));
		signal->AddDependency(finish.Get());
		signal->RemoveDependentRefAndSubmit(pool);
		finish->RemoveDependentRefAndSubmit(pool);
		pool->WakeIfPending();
		Threads::CWaitObject_Event	wait(&done, "RenderSortTest");
		pool->WaitForObject(wait);
	}
}

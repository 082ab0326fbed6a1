#include "kr_profiler.h"

#include <cstring>
#include <utility>

namespace Flarewisp
{
	Profiler::CProfilerReport::~CProfilerReport()
	{
		Clear();
	}

	void	Profiler::CProfilerReport::Clear()
	{
		m_Threads.Free();
		m_Records.Free();
		m_Levels.Free();
	}

	void	Profiler::CProfilerReport::ClearCounts()
	{
		m_Threads.m_Count = 0;
		m_Records.m_Count = 0;
		m_Levels.m_Count = 0;
	}

	namespace
	{
		template<typename T>
		bool	_CopyArray(Profiler::TRecordArray<T> &dst, const Profiler::TRecordArray<T> &src)
		{
			if (!dst.Reserve(src.m_Count))
				return false;
			if (src.m_Count != 0)
				memcpy(static_cast<void*>(dst.m_Data), src.m_Data, src.m_Count * sizeof(T));
			dst.m_Count = src.m_Count;
			return true;
		}

		template<typename T>
		void	_SwapArray(Profiler::TRecordArray<T> &a, Profiler::TRecordArray<T> &b)
		{
			std::swap(a.m_Data, b.m_Data);
			std::swap(a.m_Count, b.m_Count);
			std::swap(a.m_Capacity, b.m_Capacity);
		}
	}

	// Levels and threads refer to the pools by index, so a copy needs no fix-up.
	bool	Profiler::CProfilerReport::CopyFrom(const CProfilerReport &other)
	{
		if (&other == this)
			return true;
		ClearCounts();
		if (!_CopyArray(m_Threads, other.m_Threads) || !_CopyArray(m_Records, other.m_Records) || !_CopyArray(m_Levels, other.m_Levels))
		{
			ClearCounts();
			return false;
		}
		m_FrameStart = other.m_FrameStart;
		m_SecondsPerTick = other.m_SecondsPerTick;
		return true;
	}

	void	Profiler::CProfilerReport::Swap(CProfilerReport &other)
	{
		std::swap(m_FrameStart, other.m_FrameStart);
		std::swap(m_SecondsPerTick, other.m_SecondsPerTick);
		_SwapArray(m_Threads, other.m_Threads);
		_SwapArray(m_Records, other.m_Records);
		_SwapArray(m_Levels, other.m_Levels);
	}
}

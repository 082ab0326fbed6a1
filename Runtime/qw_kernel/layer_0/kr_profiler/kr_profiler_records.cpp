#include "kr_profiler.h"
#include "kr_mem.h"

namespace Flarewisp
{
	u16	Profiler::SScopeRecord::EncodeAmount(u64 bytes)
	{
		if (bytes < 0x4000)
			return u16(bytes * 2);
		const u64	kib = bytes >> 10;
		return u16(((kib < 0x3FFF ? kib : 0x3FFF) << 1) | 0x8000);
	}

	u32	Profiler::SScopeRecord::DecodeAmount(u16 field)
	{
		return (field & 0x8000) != 0 ? ((u32(field) >> 1) & 0x3FFF) << 10 : u32(field) >> 1;
	}

	u16	Profiler::SScopeRecord::AddAmount(u16 field, u64 bytes)
	{
		const u64	sum = u64(DecodeAmount(field)) + bytes;
		return EncodeAmount(sum < bytes ? ~u64(0) : sum);
	}

	template<typename T>
	bool	Profiler::TRecordArray<T>::Reserve(u32 capacity)
	{
		if (capacity <= m_Capacity)
			return true;
		const u64	newCapacity = m_Capacity == 0 ? u64(capacity) : u64(capacity) + capacity / 2 + 8;
		if (newCapacity > 0xFFFFFFFFu)
			return false;
		void	*data = Mem::_RawRealloc(m_Data, newCapacity * sizeof(T), 16);
		if (data == nullptr)
			return false;
		m_Data = static_cast<T*>(data);
		m_Capacity = u32(newCapacity);
		return true;
	}

	template<typename T>
	T	*Profiler::TRecordArray<T>::Append()
	{
		if (m_Count == m_Capacity)
		{
			// Scope records start at 8 and grow N + N/2 + 8.
			const u64	needed = u64(m_Count) + 1;
			const u64	newCapacity = m_Capacity == 0 ? 8 : needed + needed / 2 + 8;
			if (newCapacity > 0xFFFFFFFFu)
				return nullptr;
			void	*data = Mem::_RawRealloc(m_Data, newCapacity * sizeof(T), 16);
			if (data == nullptr)
				return nullptr;
			m_Data = static_cast<T*>(data);
			m_Capacity = u32(newCapacity);
		}
		return &m_Data[m_Count++];
	}

	template<typename T>
	void	Profiler::TRecordArray<T>::Free()
	{
		Mem::_RawFree(m_Data);
		m_Data = nullptr;
		m_Count = 0;
		m_Capacity = 0;
	}

	template struct Profiler::TRecordArray<Profiler::SScopeRecord>;
	template struct Profiler::TRecordArray<Profiler::CProfilerReport::SThread>;
	template struct Profiler::TRecordArray<Profiler::CProfilerReport::SReportLevel>;
}

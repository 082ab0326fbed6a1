#include "ps_mediums.h"

#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kSizeClasses[CEffectInstanceData::kSizeClassCount] = { 1, 2, 3, 4, 6, 8, 12, 16 };

		bool	GrowColumn(u8 *&column, u32 elementSize, u32 oldRows, u32 newRows)
		{
			u8	*data = static_cast<u8*>(Mem::_RawRealloc(column, u64(newRows) * elementSize, 16));
			if (data == nullptr)
				return false;
			memset(data + u64(oldRows) * elementSize, 0, u64(newRows - oldRows) * elementSize);
			column = data;
			return true;
		}
	}

	u32	CEffectInstanceData::SizeClassOf(u32 byteSize)
	{
		for (u32 i = 0; i < kSizeClassCount; ++i)
		{
			if (kSizeClasses[i] == byteSize)
				return i;
		}
		return kInvalidIndex;
	}

	u32	CEffectInstanceData::SizeOfClass(u32 sizeClass)
	{
		return sizeClass < kSizeClassCount ? kSizeClasses[sizeClass] : 0;
	}

	CEffectInstanceData::~CEffectInstanceData()
	{
		for (u32 c = 0; c < kSizeClassCount; ++c)
		{
			for (u32 i = 0; i < m_AttributeColumns[c].Count(); ++i)
				Mem::_RawFree(m_AttributeColumns[c][i]);
		}
	}

	u8	*CEffectInstanceData::AttributeColumn(u32 sizeClass, u32 column) const
	{
		if (sizeClass >= kSizeClassCount || column >= m_AttributeColumns[sizeClass].Count())
			return nullptr;
		return m_AttributeColumns[sizeClass][column];
	}

	bool	CEffectInstanceData::_Grow(u32 capacity)
	{
		if (capacity <= m_Capacity)
			return true;
		// Every column first (they keep their old size on failure), then the
		// fixed ones, so a failure leaves the data at its old capacity.
		for (u32 c = 0; c < kSizeClassCount; ++c)
		{
			for (u32 i = 0; i < m_AttributeColumns[c].Count(); ++i)
			{
				if (!GrowColumn(m_AttributeColumns[c][i], kSizeClasses[c], m_Capacity, capacity))
					return false;
			}
		}
		if (!m_Ages.Resize(capacity) || !m_TimeScales.Resize(capacity) || !m_LODBiases.Resize(capacity) ||
			!m_States.Resize(capacity) || !m_UniqueIDs.Resize(capacity) ||
			!m_PersistentRefresh.Resize(capacity) || !m_OneShotRefresh.Resize(capacity))
			return false;
		m_Capacity = capacity;
		return true;
	}

	bool	CEffectInstanceData::_EnsureAttributeColumn(u32 sizeClass, u32 column)
	{
		if (sizeClass >= kSizeClassCount)
			return false;
		TArray<u8*>	&columns = m_AttributeColumns[sizeClass];
		while (columns.Count() <= column)
		{
			u8	*data = nullptr;
			if (m_Capacity != 0 && !GrowColumn(data, kSizeClasses[sizeClass], 0, m_Capacity))
				return false;
			if (columns.PushBack(data) == kInvalidIndex)
			{
				Mem::_RawFree(data);
				return false;
			}
		}
		return true;
	}
}

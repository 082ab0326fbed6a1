// The generations of the per-instance data: columns, marker fills, copies and
// the attribute columns; the effect data's generations, dirty arrays and its
// evaluation view.
#include "ps_effect_instance_data.h"

#include "kr_mem.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Rows added by a resize, until registration or the first update
		// overwrites them: a debugging aid that shows a row read too early.
		constexpr u32	kFillAge = 0xF5F5F5F5u;
		constexpr u32	kFillTimeScale = 0xF5F6F6F6u;
		constexpr u32	kFillLODBias = 0xF5F7F7F7u;
		constexpr u8	kFillState = 124;
		constexpr u32	kFillSpawnOrder = 0xF5F8F8F8u;
		constexpr u32	kFillOrientation = 0xF5F9F9F9u;
		constexpr u32	kFillScale = 0xF5FAFAFAu;

		template<typename T>
		T	WordFill(u32 word)
		{
			static_assert(sizeof(T) % 4 == 0, "word fills cover whole elements");
			T	value;
			u32	words[sizeof(T) / 4];
			for (u32 &w : words)
				w = word;
			memcpy(static_cast<void*>(&value), words, sizeof(T));
			return value;
		}

		// A column grows to exactly `rows` from nothing, else to rows + rows/2 + 8;
		// the new elements take `fill`.
		template<typename T>
		bool	ResizeColumn(TEffectColumn<T> &column, u32 rows, const T &fill)
		{
			if (rows > column.Capacity())
			{
				const u64	capacity = column.Capacity() == 0 ? u64(rows) : u64(rows) + rows / 2 + 8;
				if (!column.Reserve(capacity))
					return false;
			}
			const u32	old = column.Count();
			if (!column.Resize(rows))
				return false;
			for (u32 i = old; i < rows; ++i)
				column[i] = fill;
			return true;
		}

		template<typename T>
		bool	CopyColumn(TEffectColumn<T> &to, const TEffectColumn<T> &from)
		{
			if (!to.Reserve(from.Count()) || !to.Resize(from.Count()))
				return false;
			if (from.Count() != 0)
				memcpy(static_cast<void*>(to.Data()), from.Data(), u64(from.Count()) * sizeof(T));
			return true;
		}

		const CFloat4x4	kIdentity = CFloat4x4::Identity();
		const CFloat3	kZero = CFloat3(0.0f);
		const SEffectInstanceTransforms		kDefaultTransforms = { &kIdentity, &kIdentity, &kZero, &kZero };
		const SEffectInstanceOrientations	kDefaultOrientations;
		const SEffectInstanceScales			kDefaultScales;
	}

	//----------------------------------------------------------------------------
	// A generation

	bool	CEffectInstanceBufferedData::IsValueSize(u32 byteSize)
	{
		switch (byteSize)
		{
		case 1: case 2: case 3: case 4: case 6: case 8: case 12: case 16:
			return true;
		default:
			return false;
		}
	}

	CEffectInstanceBufferedData::~CEffectInstanceBufferedData()
	{
		ClearRows();
	}

	void	CEffectInstanceBufferedData::ClearRows()
	{
		m_RowCount = 0;
		m_FirstLiveID = 0;
		m_EndLiveID = 0;
		m_Ages.Clear();
		m_TimeScales.Clear();
		m_LODBiases.Clear();
		m_StateData.Clear();
		m_SpawnOrder.Clear();
		m_Orientations.Clear();
		m_Scales.Clear();
		m_TransformRecords.Clear();
		for (TArray<SAttributeColumn> &columns : m_AttributeClasses)
		{
			for (SAttributeColumn &column : columns)
				Mem::_RawFree(column.m_Data);
			columns.Clean();
		}
		__atomic_store_n(&m_NonUnitTimeScaleCount, 0u, __ATOMIC_RELEASE);
	}

	bool	CEffectInstanceBufferedData::_ResizeAttributeColumn(SAttributeColumn &column, u32 byteSize, u32 rows)
	{
		// One row more than the data: the zero row of IDs outside the table.
		const u64	needed = (u64(rows) + 1) * byteSize;
		if (needed > 0xFFFFFFFFull)
			return false;
		if (needed > column.m_Capacity)
		{
			const u64	capacityRows = column.m_Capacity == 0 ? u64(rows) + 1 : u64(rows) + 1 + (u64(rows) + 1) / 2 + 8;
			const u64	capacity = capacityRows * byteSize;
			if (capacity > 0xFFFFFFFFull)
				return false;
			u8	*data = static_cast<u8*>(Mem::_RawRealloc(column.m_Data, capacity, 64));
			if (data == nullptr)
				return false;
			memset(data + column.m_Capacity, 0, capacity - column.m_Capacity);
			column.m_Data = data;
			column.m_Capacity = u32(capacity);
		}
		const u32	length = rows * byteSize;
		if (length > column.m_Length)
			memset(column.m_Data + column.m_Length, 0, length - column.m_Length);
		memset(column.m_Data + length, 0, byteSize);
		column.m_Length = length;
		return true;
	}

	bool	CEffectInstanceBufferedData::Resize(u32 rows)
	{
		if (!ResizeColumn(m_Ages, rows, WordFill<float>(kFillAge)) ||
			!ResizeColumn(m_TimeScales, rows, WordFill<float>(kFillTimeScale)) ||
			!ResizeColumn(m_LODBiases, rows, WordFill<float>(kFillLODBias)) ||
			!ResizeColumn(m_StateData, rows, kFillState) ||
			!ResizeColumn(m_SpawnOrder, rows, kFillSpawnOrder) ||
			!ResizeColumn(m_Orientations, rows, WordFill<SEffectInstanceOrientations>(kFillOrientation)) ||
			!ResizeColumn(m_Scales, rows, WordFill<SEffectInstanceScales>(kFillScale)) ||
			!ResizeColumn(m_TransformRecords, rows, SEffectInstanceTransforms()))
			return false;
		for (u32 c = 0; c < kSizeClassCount; ++c)
		{
			for (SAttributeColumn &column : m_AttributeClasses[c])
			{
				if (!_ResizeAttributeColumn(column, c + 1, rows))
					return false;
			}
		}
		m_RowCount = rows;
		return true;
	}

	bool	CEffectInstanceBufferedData::CopyFrom(const CEffectInstanceBufferedData &other)
	{
		if (&other == this)
			return true;
		bool	ok = CopyColumn(m_Ages, other.m_Ages) && CopyColumn(m_TimeScales, other.m_TimeScales) &&
					 CopyColumn(m_LODBiases, other.m_LODBiases) && CopyColumn(m_StateData, other.m_StateData) &&
					 CopyColumn(m_SpawnOrder, other.m_SpawnOrder) && CopyColumn(m_Orientations, other.m_Orientations) &&
					 CopyColumn(m_Scales, other.m_Scales) && CopyColumn(m_TransformRecords, other.m_TransformRecords);
		for (u32 c = 0; ok && c < kSizeClassCount; ++c)
		{
			TArray<SAttributeColumn>		&to = m_AttributeClasses[c];
			const TArray<SAttributeColumn>	&from = other.m_AttributeClasses[c];
			while (to.Count() > from.Count())
			{
				Mem::_RawFree(to[to.Count() - 1].m_Data);
				to.PopBack();
			}
			ok = to.Resize(from.Count());
			for (u32 i = 0; ok && i < from.Count(); ++i)
			{
				ok = _ResizeAttributeColumn(to[i], c + 1, other.m_RowCount);
				if (ok)
					memcpy(to[i].m_Data, from[i].m_Data, u64(from[i].m_Length) + c + 1);
			}
		}
		if (!ok)
		{
			// Half a copy would mix two frames: the jobs see no rows instead.
			ClearRows();
			return false;
		}
		m_RowCount = other.m_RowCount;
		m_FirstLiveID = other.m_FirstLiveID;
		m_EndLiveID = other.m_EndLiveID;
		__atomic_exchange_n(&m_NonUnitTimeScaleCount, other.NonUnitTimeScaleCount(), __ATOMIC_ACQ_REL);
		return true;
	}

	bool	CEffectInstanceBufferedData::EnsureAttributeColumn(u32 classIndex, u32 column)
	{
		if (classIndex >= kSizeClassCount || !IsValueSize(classIndex + 1))
			return false;
		TArray<SAttributeColumn>	&columns = m_AttributeClasses[classIndex];
		while (columns.Count() <= column)
		{
			SAttributeColumn	fresh;
			if (!_ResizeAttributeColumn(fresh, classIndex + 1, m_RowCount))
				return false;
			if (columns.PushBack(fresh) == kInvalidIndex)
			{
				Mem::_RawFree(fresh.m_Data);
				return false;
			}
		}
		return true;
	}

	bool	CEffectInstanceBufferedData::HasAttributeColumn(u32 byteSize, u32 column) const
	{
		return IsValueSize(byteSize) && column < m_AttributeClasses[byteSize - 1].Count();
	}

	u32	CEffectInstanceBufferedData::AttributeColumnCount(u32 byteSize) const
	{
		return IsValueSize(byteSize) ? m_AttributeClasses[byteSize - 1].Count() : 0;
	}

	TMemoryView<const u8>	CEffectInstanceBufferedData::AttributeColumn(u32 byteSize, u32 column) const
	{
		if (!HasAttributeColumn(byteSize, column))
			return TMemoryView<const u8>();
		const SAttributeColumn	&c = m_AttributeClasses[byteSize - 1][column];
		return TMemoryView<const u8>(c.m_Data, c.m_Length);
	}

	u8	*CEffectInstanceBufferedData::AttributeAddress(u32 byteSize, u32 column, CEffectID id)
	{
		if (!IsValueSize(byteSize) || !IsValidEffectID(id) || id >= m_RowCount || !EnsureAttributeColumn(byteSize - 1, column))
			return nullptr;
		return m_AttributeClasses[byteSize - 1][column].m_Data + u64(id) * byteSize;
	}

	bool	CEffectInstanceBufferedData::WriteAttribute(u32 byteSize, u32 column, CEffectID id, const void *value)
	{
		u8	*address = value != nullptr ? AttributeAddress(byteSize, column, id) : nullptr;
		if (address == nullptr)
			return false;
		memcpy(address, value, byteSize);
		return true;
	}

	bool	CEffectInstanceBufferedData::ReadAttributeValue(u32 byteSize, u32 column, u32 row, void *out) const
	{
		if (out == nullptr || !HasAttributeColumn(byteSize, column) || row >= m_RowCount)
			return false;
		memcpy(out, m_AttributeClasses[byteSize - 1][column].m_Data + u64(row) * byteSize, byteSize);
		return true;
	}

	void	CEffectInstanceBufferedData::WriteEffectAttributes(TMemoryView<const SEffectAttributeColumn> columns, const u8 *values, CEffectID id)
	{
		if (values == nullptr)
			return;
		for (u32 i = 0; i < columns.Count(); ++i)
		{
			// A column that cannot be created leaves that value out.
			WriteAttribute(columns[i].m_ByteSize, columns[i].m_Column, id, values + u64(i) * 16);
		}
	}

	void	CEffectInstanceBufferedData::ReadEffectAttributes(TMemoryView<const SEffectAttributeColumn> columns, u8 *values, CEffectID id) const
	{
		if (values == nullptr)
			return;
		for (u32 i = 0; i < columns.Count(); ++i)
		{
			u8	*out = values + u64(i) * 16;
			memset(out, 0, 16);
			if (IsValidEffectID(id))
				ReadAttributeValue(columns[i].m_ByteSize, columns[i].m_Column, id, out);
		}
	}

	u64	CEffectInstanceBufferedData::MemoryFootprint() const
	{
		u64	bytes = sizeof(*this);
		bytes += u64(m_Ages.Capacity()) * sizeof(float) + u64(m_TimeScales.Capacity()) * sizeof(float) + u64(m_LODBiases.Capacity()) * sizeof(float);
		bytes += m_StateData.Capacity() + u64(m_SpawnOrder.Capacity()) * sizeof(u32);
		bytes += u64(m_Orientations.Capacity()) * sizeof(SEffectInstanceOrientations) + u64(m_Scales.Capacity()) * sizeof(SEffectInstanceScales);
		bytes += u64(m_TransformRecords.Capacity()) * sizeof(SEffectInstanceTransforms);
		for (const TArray<SAttributeColumn> &columns : m_AttributeClasses)
		{
			bytes += u64(columns.Capacity()) * sizeof(SAttributeColumn);
			for (const SAttributeColumn &column : columns)
				bytes += column.m_Capacity;
		}
		return bytes;
	}

	bool	CEffectInstanceBufferedData::CheckConsistency() const
	{
		const u32	n = m_RowCount;
		if (m_Ages.Count() != n || m_TimeScales.Count() != n || m_LODBiases.Count() != n || m_StateData.Count() != n ||
			m_SpawnOrder.Count() != n || m_Orientations.Count() != n || m_Scales.Count() != n || m_TransformRecords.Count() != n)
			return false;
		for (u32 c = 0; c < kSizeClassCount; ++c)
		{
			for (const SAttributeColumn &column : m_AttributeClasses[c])
			{
				if (column.m_Length != u64(n) * (c + 1))
					return false;
			}
		}
		return NonUnitTimeScaleCount() <= n;
	}

	//----------------------------------------------------------------------------
	// The effect data

	CEffectInstanceData::CEffectInstanceData(CParticleMediumCollection *collection)
	:	m_Collection(collection)
	{
	}

	CEffectInstanceData::~CEffectInstanceData()
	{
		ClearAndFree();
	}

	bool	CEffectInstanceData::SetGenerationCount(u32 count)
	{
		while (m_Generations.Count() > count)
			m_Generations.PopBack();
		while (m_Generations.Count() < count)
		{
			PEffectWriteableBufferedData	generation = Mem::New<CEffectWriteableBufferedData>();
			if (generation == nullptr || m_Generations.PushBack(generation) == kInvalidIndex)
				return false;
		}
		if (m_WriteIndex >= count)
			m_WriteIndex = 0;
		if (m_ReadIndex >= count)
			m_ReadIndex = m_WriteIndex;
		m_Locked = count >= 2;
		return true;
	}

	bool	CEffectInstanceData::Resize(u32 rows)
	{
		if (m_Generations.Empty())
			return false;
		if (!WriteGeneration().Resize(rows))
			return false;
		if (!ResizeColumn(m_AlwaysDirty, rows, u8(0)) || !ResizeColumn(m_PendingDirty, rows, u8(0)))
			return false;
		m_RowCapacity = rows;
		return true;
	}

	bool	CEffectInstanceData::_ResizeToDefaultRows(u32 rows)
	{
		const u32	old = m_Generations.Empty() ? 0 : WriteGeneration().m_RowCount;
		if (!Resize(rows))
			return false;
		for (u32 id = old; id < rows; ++id)
			_ResetRowToDefault(id);
		return true;
	}

	void	CEffectInstanceData::Clear()
	{
		for (PEffectWriteableBufferedData &generation : m_Generations)
			generation->ClearRows();
		m_RowCapacity = 0;
		m_SpawnOrderCounter = 0;
		m_AlwaysDirty.Clear();
		m_PendingDirty.Clear();
	}

	void	CEffectInstanceData::ClearAndFree()
	{
		Clear();
		m_AlwaysDirty.Clean();
		m_PendingDirty.Clean();
	}

	bool	CEffectInstanceData::CheckConsistency() const
	{
		if (m_Generations.Empty())
			return m_AlwaysDirty.Empty() && m_PendingDirty.Empty();
		const CEffectInstanceBufferedData	&g = WriteGeneration();
		return g.CheckConsistency() && m_AlwaysDirty.Count() == g.m_RowCount && m_PendingDirty.Count() == g.m_RowCount;
	}

	u64	CEffectInstanceData::MemoryFootprint() const
	{
		u64	bytes = sizeof(*this) + u64(m_Generations.Capacity()) * sizeof(void*) + m_AlwaysDirty.Capacity() + m_PendingDirty.Capacity();
		for (const PEffectWriteableBufferedData &generation : m_Generations)
			bytes += generation->MemoryFootprint();
		return bytes;
	}

	void	CEffectInstanceData::_WriteNewRow(CEffectID id, float age, float timeScale, float lodBias, u8 perInstanceByte)
	{
		CEffectInstanceBufferedData	&g = WriteGeneration();
		g.m_Ages[id] = age;
		g.m_TimeScales[id] = timeScale;
		g.m_LODBiases[id] = lodBias;
		g.StoreState(id, u8(perInstanceByte - 128u));
		g.m_SpawnOrder[id] = m_SpawnOrderCounter++;
		g.m_TransformRecords[id] = SEffectInstanceTransforms();
		// A reused row must not show the previous instance's values.
		for (u32 c = 0; c < kSizeClassCount; ++c)
		{
			for (CEffectInstanceBufferedData::SAttributeColumn &column : g.m_AttributeClasses[c])
				memset(column.m_Data + u64(id) * (c + 1), 0, c + 1);
		}
		StoreAlwaysDirty(id, 0xFF);
		StorePendingDirty(id, 0x0E);
		if (!(timeScale == 1.0f))
			g._AddNonUnitTimeScale(1);
	}

	void	CEffectInstanceData::SetTimeScale(CEffectID id, float scale)
	{
		if (!HasRow(id))
			return;
		CEffectInstanceBufferedData	&g = WriteGeneration();
		const bool	wasUnit = g.m_TimeScales[id] == 1.0f;
		g.m_TimeScales[id] = scale;
		const bool	isUnit = scale == 1.0f;
		if (wasUnit != isUnit)
			g._AddNonUnitTimeScale(isUnit ? -1 : 1);
	}

	void	CEffectInstanceData::_ResetRowToDefault(CEffectID id)
	{
		StoreAlwaysDirty(id, 0);
		StorePendingDirty(id, 0);
		CEffectInstanceBufferedData	&g = WriteGeneration();
		if (id >= g.m_RowCount)
			return;
		g.StoreState(id, 0);
		g.m_Ages[id] = 0.0f;
		g.m_TimeScales[id] = 1.0f;
		g.m_LODBiases[id] = 0.0f;
		g.m_SpawnOrder[id] = 0xFFFFFFFFu;
		g.m_Orientations[id] = kDefaultOrientations;
		g.m_Scales[id] = kDefaultScales;
		g.m_TransformRecords[id] = SEffectInstanceTransforms();
	}

	//----------------------------------------------------------------------------
	// Evaluation view

	const SEffectInstanceTransforms		&CEffectInstanceData::DefaultTransforms() { return kDefaultTransforms; }
	const SEffectInstanceOrientations	&CEffectInstanceData::DefaultOrientations() { return kDefaultOrientations; }
	const SEffectInstanceScales			&CEffectInstanceData::DefaultScales() { return kDefaultScales; }

	SEffectInstanceView	CEffectInstanceData::Instance(CEffectID id) const
	{
		SEffectInstanceView	view;
		view.m_Orientations = &kDefaultOrientations;
		view.m_Scales = &kDefaultScales;
		view.m_Transforms = &kDefaultTransforms;
		if (!Contains(id))
			return view;
		const CEffectInstanceBufferedData	&g = ReadGeneration();
		view.m_State = g.State(id);
		view.m_Age = g.m_Ages[id];
		view.m_LODBias = g.m_LODBiases[id];
		view.m_UniqueID = g.m_SpawnOrder[id];
		view.m_Orientations = &g.m_Orientations[id];
		view.m_Scales = &g.m_Scales[id];
		const SEffectInstanceTransforms	&record = g.m_TransformRecords[id];
		if (record.m_Transforms != nullptr && record.m_PrevTransforms != nullptr && record.m_Velocity != nullptr && record.m_PrevVelocity != nullptr)
			view.m_Transforms = &record;
		return view;
	}

	const u8	*CEffectInstanceData::AttributeColumnBySlot(u32 byteSize, u32 slot) const
	{
		if (m_Generations.Empty())
			return nullptr;
		const TMemoryView<const u8>	column = ReadGeneration().AttributeColumn(byteSize, slot);
		return column.Data();
	}

	void	CEffectInstanceData::SetTransforms(u32 row, const SEffectInstanceTransforms &record)
	{
		if (m_Generations.Empty() || row >= ReadGeneration().m_RowCount)
			return;
		CEffectInstanceBufferedData	&g = ReadGeneration();
		SEffectInstanceTransforms	r = record;
		if (r.m_Transforms == nullptr)
			r.m_Transforms = r.m_PrevTransforms != nullptr ? r.m_PrevTransforms : kDefaultTransforms.m_Transforms;
		if (r.m_PrevTransforms == nullptr)
			r.m_PrevTransforms = r.m_Transforms;
		if (r.m_Velocity == nullptr)
			r.m_Velocity = r.m_PrevVelocity != nullptr ? r.m_PrevVelocity : kDefaultTransforms.m_Velocity;
		if (r.m_PrevVelocity == nullptr)
			r.m_PrevVelocity = r.m_Velocity;
		g.m_TransformRecords[row] = r;
		DecomposeTransform(*r.m_PrevTransforms, g.m_Orientations[row].m_Previous, g.m_Scales[row].m_Previous);
		DecomposeTransform(*r.m_Transforms, g.m_Orientations[row].m_Current, g.m_Scales[row].m_Current);
	}
}

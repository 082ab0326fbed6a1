#include "ps_mediums.h"

#include "kr_mem.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kSizeClasses[CEffectInstanceData::kSizeClassCount] = { 1, 2, 3, 4, 6, 8, 12, 16 };

		// A column holds one more row than the data, always zero: evaluations
		// read it for the lanes whose effect ID is outside the table.
		bool	GrowColumn(u8 *&column, u32 elementSize, u32 oldRows, u32 newRows)
		{
			u8	*data = static_cast<u8*>(Mem::_RawRealloc(column, (u64(newRows) + 1) * elementSize, 16));
			if (data == nullptr)
				return false;
			memset(data + u64(oldRows) * elementSize, 0, (u64(newRows) + 1 - oldRows) * elementSize);
			column = data;
			return true;
		}

		const CFloat4x4	kIdentity = CFloat4x4::Identity();
		const CFloat3	kZero = CFloat3(0.0f);
		const SEffectInstanceTransforms		kDefaultTransforms = { &kIdentity, &kIdentity, &kZero, &kZero };
		const SEffectInstanceOrientations	kDefaultOrientations;
		const SEffectInstanceScales			kDefaultScales;

		// The scale of a transform (row lengths, x negated when it mirrors)
		// and its rotation, taken from the rows divided by their scales.
		void	Decompose(const CFloat4x4 &m, CQuaternion &outRotation, CFloat3 &outScale)
		{
			CFloat3	rows[3];
			float	lengths[3];
			for (u32 r = 0; r < 3; ++r)
			{
				rows[r] = CFloat3(m[r][0], m[r][1], m[r][2]);
				lengths[r] = sqrtf(rows[r][0] * rows[r][0] + rows[r][1] * rows[r][1] + rows[r][2] * rows[r][2]);
			}
			const CFloat3	&a = rows[0], &b = rows[1], &c = rows[2];
			const float		det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
			if (det < 0.0f)
				lengths[0] = -lengths[0];
			outScale = CFloat3(lengths[0], lengths[1], lengths[2]);
			float	n[3][3];
			for (u32 r = 0; r < 3; ++r)
			{
				const float	inv = lengths[r] != 0.0f ? 1.0f / lengths[r] : 1.0f;
				for (u32 k = 0; k < 3; ++k)
					n[r][k] = rows[r][k] * inv;
			}
			// Row-vector convention: n[0][1] = 2(xy + wz), n[1][0] = 2(xy - wz), ...
			const float	t = n[0][0] + n[1][1] + n[2][2];
			float		x, y, z, w;
			if (t > 0.0f)
			{
				const float	s = sqrtf(1.0f + t) * 2.0f;
				w = 0.25f * s;
				x = (n[1][2] - n[2][1]) / s;
				y = (n[2][0] - n[0][2]) / s;
				z = (n[0][1] - n[1][0]) / s;
			}
			else if (n[0][0] > n[1][1] && n[0][0] > n[2][2])
			{
				const float	s = sqrtf(fmaxf(0.0f, 1.0f + n[0][0] - n[1][1] - n[2][2])) * 2.0f;
				x = 0.25f * s;
				w = s != 0.0f ? (n[1][2] - n[2][1]) / s : 0.0f;
				y = s != 0.0f ? (n[0][1] + n[1][0]) / s : 0.0f;
				z = s != 0.0f ? (n[2][0] + n[0][2]) / s : 0.0f;
			}
			else if (n[1][1] > n[2][2])
			{
				const float	s = sqrtf(fmaxf(0.0f, 1.0f - n[0][0] + n[1][1] - n[2][2])) * 2.0f;
				y = 0.25f * s;
				w = s != 0.0f ? (n[2][0] - n[0][2]) / s : 0.0f;
				x = s != 0.0f ? (n[0][1] + n[1][0]) / s : 0.0f;
				z = s != 0.0f ? (n[1][2] + n[2][1]) / s : 0.0f;
			}
			else
			{
				const float	s = sqrtf(fmaxf(0.0f, 1.0f - n[0][0] - n[1][1] + n[2][2])) * 2.0f;
				z = 0.25f * s;
				w = s != 0.0f ? (n[0][1] - n[1][0]) / s : 0.0f;
				x = s != 0.0f ? (n[2][0] + n[0][2]) / s : 0.0f;
				y = s != 0.0f ? (n[1][2] + n[2][1]) / s : 0.0f;
			}
			const float	len2 = x * x + y * y + z * z + w * w;
			const float	inv = len2 > 0.0f ? 1.0f / sqrtf(len2) : 0.0f;
			outRotation = len2 > 0.0f ? CQuaternion(x * inv, y * inv, z * inv, w * inv) : CQuaternion();
		}
	}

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
		// A row without instance (never used, or freed) has its state cleared,
		// unique ID 0xFFFFFFFF and its records reset: the default instance.
		view.m_State = State(id);
		view.m_Age = m_Ages[id];
		view.m_LODBias = m_LODBiases[id];
		view.m_UniqueID = m_UniqueIDs[id];
		view.m_Orientations = &m_Orientations[id];
		view.m_Scales = &m_Scales[id];
		const SEffectInstanceTransforms	&record = m_TransformRecords[id];
		if (record.m_Transforms != nullptr && record.m_PrevTransforms != nullptr && record.m_Velocity != nullptr && record.m_PrevVelocity != nullptr)
			view.m_Transforms = &record;
		return view;
	}

	void	CEffectInstanceData::ResetTransforms(u32 row)
	{
		if (row >= m_Capacity)
			return;
		m_Orientations[row] = kDefaultOrientations;
		m_Scales[row] = kDefaultScales;
		m_TransformRecords[row] = SEffectInstanceTransforms();
	}

	void	CEffectInstanceData::SetTransforms(u32 row, const SEffectInstanceTransforms &record)
	{
		if (row >= m_Capacity)
			return;
		SEffectInstanceTransforms	r = record;
		if (r.m_Transforms == nullptr)
			r.m_Transforms = r.m_PrevTransforms != nullptr ? r.m_PrevTransforms : kDefaultTransforms.m_Transforms;
		if (r.m_PrevTransforms == nullptr)
			r.m_PrevTransforms = r.m_Transforms;
		if (r.m_Velocity == nullptr)
			r.m_Velocity = r.m_PrevVelocity != nullptr ? r.m_PrevVelocity : kDefaultTransforms.m_Velocity;
		if (r.m_PrevVelocity == nullptr)
			r.m_PrevVelocity = r.m_Velocity;
		m_TransformRecords[row] = r;
		Decompose(*r.m_PrevTransforms, m_Orientations[row].m_Previous, m_Scales[row].m_Previous);
		Decompose(*r.m_Transforms, m_Orientations[row].m_Current, m_Scales[row].m_Current);
	}

	const u8	*CEffectInstanceData::AttributeColumnBySlot(u32 byteSize, u32 slot) const
	{
		return AttributeColumn(SizeClassOf(byteSize), slot);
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
		// Whole pages of instances: evaluations bind the columns by page.
		if (capacity > 0xFFFFFFFFu - kInstancesPerPage)
			return false;
		capacity = (capacity + kInstancesPerPage - 1) / kInstancesPerPage * kInstancesPerPage;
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
			!m_PersistentRefresh.Resize(capacity) || !m_OneShotRefresh.Resize(capacity) ||
			!m_Orientations.Resize(capacity) || !m_Scales.Resize(capacity) || !m_TransformRecords.Resize(capacity))
			return false;
		// Rows without an instance read as the default instance.
		for (u32 row = m_Capacity; row < capacity; ++row)
			m_UniqueIDs[row] = 0xFFFFFFFFu;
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

// The name indexes of SParticleDeclaration's lists (see the public header):
// a map from name id to the first index, trusted only while the list still
// has the storage address and count the index last saw.
#pragma once

#include "ps_particle_declaration.h"

namespace Flarewisp
{
	template<typename T>
	u32	CParticleDeclarationNameIndex::Find(const TArray<T> &list, CStringId T::*name, CStringId nameId) const
	{
		if (nameId.Empty())
			return kInvalidIndex;
		if (list.Count() >= kMinIndexedCount && _InSync(list.Data(), list.Count()))
		{
			const u32	*found = m_Map.Find(nameId);
			return found != nullptr ? *found : kInvalidIndex;
		}
		for (u32 i = 0; i < list.Count(); ++i)
		{
			if (list[i].*name == nameId)
				return i;
		}
		return kInvalidIndex;
	}

	template<typename T>
	void	CParticleDeclarationNameIndex::_Rebuild(const TArray<T> &list, CStringId T::*name)
	{
		m_Map.Clear();
		m_Valid = false;
		if (list.Count() < kMinIndexedCount)
			return;
		if (!m_Map.Reserve(list.Count()))
			return;
		for (u32 i = 0; i < list.Count(); ++i)
		{
			const CStringId	id = list[i].*name;
			if (!id.Empty() && m_Map.Insert(id, i) == nullptr)	// an existing name keeps its first index
				return;
		}
		m_Data = list.Data();
		m_Count = list.Count();
		m_Valid = true;
	}

	template<typename T>
	void	CParticleDeclarationNameIndex::Appended(const TArray<T> &list, const void *oldData, CStringId T::*name)
	{
		const u32	count = list.Count();
		if (count < kMinIndexedCount)
		{
			m_Valid = false;
			return;
		}
		if (!_InSync(oldData, count - 1))
		{
			_Rebuild(list, name);
			return;
		}
		const CStringId	id = list[count - 1].*name;
		if (!id.Empty() && m_Map.Insert(id, count - 1) == nullptr)
		{
			Reset();
			return;
		}
		m_Data = list.Data();
		m_Count = count;
	}
}

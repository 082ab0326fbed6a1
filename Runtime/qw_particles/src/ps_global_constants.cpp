// The process-wide lists of registered project constants.
#include "ps_global_constants.h"

#include "kr_mem.h"
#include "kr_string_utils.h"
#include "kr_string_unicode.h"

#include <new>

namespace Flarewisp
{
	// Keeps arrays of constants in raw memory and publishes them, one array and one change chain
	// per list number, from a single static state. The list class builds and destroys elements by
	// hand, moves them as bytes and does not preserve order on removal. The GlobalConstants
	// functions check the list number, change the list, then broadcast on its chain when asked. Of
	// these, only ReleaseAll takes the lock itself; the others leave locking to the caller,
	// through Lock(). Copying one constant attempts both localized texts even if the first fails,
	// and reports success only when both worked.
	bool	SGlobalConstant::_CopyFrom(const SGlobalConstant &other)
	{
		m_Name = other.m_Name;
		m_DescriptionText = other.m_DescriptionText;
		m_Value = other.m_Value;
		const bool	displayName = m_DisplayName.Assign(other.m_DisplayName);
		const bool	description = m_Description.Assign(other.m_Description);
		return displayName && description;
	}

	u32		TGlobalConstantList::PushBack(const SGlobalConstant &constant)
	{
		SGlobalConstant	*slot = _Grow();
		if (slot == nullptr)
			return kInvalidIndex;
		// The slot is raw memory, hence placement new; m_Count rises only afterwards, and its old
		// value is the new element's index.
		new (slot) SGlobalConstant(constant);
		return m_Count++;
	}

	SGlobalConstant	*TGlobalConstantList::PushBackEmpty()
	{
		SGlobalConstant	*slot = _Grow();
		if (slot == nullptr)
			return nullptr;
		++m_Count;
		return new (slot) SGlobalConstant();
	}

	SGlobalConstant	*TGlobalConstantList::_Grow()
	{
		if (m_Count == m_Capacity)
		{
			const u64	needed = u64(m_Count) + 1;
			// Growth is by half plus 8: an empty list gets room for 1 + 0 + 8 = 9, and a full list
			// of 9 gets 10 + 5 + 8 = 23. The sum is done in 64 bits so it cannot wrap.
			const u64	grown = needed + needed / 2 + 8;
			// Keeps the byte size within 32 bits, which also makes the cast to u32 below lossless.
			// On failure the list is unchanged.
			if (grown > 0xFFFFFFFFu / sizeof(SGlobalConstant))
				return nullptr;
			SGlobalConstant	*data = static_cast<SGlobalConstant*>(Mem::_RawAlloc(grown * sizeof(SGlobalConstant)));
			if (data == nullptr)
				return nullptr;
			// The elements hold no pointer into themselves: moving them is a
			// plain copy of their words.
			if (m_Count != 0)
				__builtin_memcpy(static_cast<void*>(data), static_cast<const void*>(m_Data), u64(m_Count) * sizeof(SGlobalConstant));
			// The old elements are not destroyed, because their bytes live on in the new block.
			Mem::_RawFree(m_Data);
			m_Data = data;
			m_Capacity = u32(grown);
		}
		// The slot is still unconstructed and not counted; the caller must do both.
		return &m_Data[m_Count];
	}

	void	TGlobalConstantList::RemoveAt(u32 index)
	{
		if (index >= m_Count)
			return;
		m_Data[index].~SGlobalConstant();
		const u32	last = m_Count - 1;
		// The last element's bytes fill the hole and its destructor is not run. Removing index 1
		// from A B C D gives A D C, so indices and order do not survive a removal.
		if (index != last)
			__builtin_memcpy(static_cast<void*>(&m_Data[index]), static_cast<const void*>(&m_Data[last]), sizeof(SGlobalConstant));
		m_Count = last;
	}

	void	TGlobalConstantList::_DestroyAll()
	{
		for (u32 i = 0; i < m_Count; ++i)
			m_Data[i].~SGlobalConstant();
		// The buffer and its capacity stay for reuse; Clear is what frees them.
		m_Count = 0;
	}

	bool	TGlobalConstantList::CopyFrom(TMemoryView<const SGlobalConstant> view)
	{
		if (view.Count() != 0 && view.Data() == m_Data)
			return true;
		if (view.Count() != 0 && view.Data() > m_Data && view.Data() < m_Data + m_Count)
		{
			// Part of the list itself: copied out before the list is emptied.
			TGlobalConstantList	copy;
			if (!copy.CopyFrom(view))
			{
				// Matches the other failure path: when CopyFrom returns false the list is empty,
				// not left with its old content.
				Clear();
				return false;
			}
			Clear();
			m_Data = copy.m_Data;
			m_Count = copy.m_Count;
			m_Capacity = copy.m_Capacity;
			// The buffer now belongs to this list, so the temporary must forget it before it goes
			// out of scope.
			copy.m_Data = nullptr;
			copy.m_Count = 0;
			copy.m_Capacity = 0;
			return true;
		}
		_DestroyAll();
		if (view.Count() == 0)
			return true;
		if (m_Capacity < view.Count())
		{
			SGlobalConstant	*data = static_cast<SGlobalConstant*>(Mem::_RawAlloc(u64(view.Count()) * sizeof(SGlobalConstant)));
			if (data == nullptr)
				return false;
			// The old buffer goes only once the new one exists, so a failed allocation leaves a
			// valid empty list.
			Mem::_RawFree(m_Data);
			m_Data = data;
			m_Capacity = view.Count();
		}
		for (u32 i = 0; i < view.Count(); ++i)
			new (&m_Data[i]) SGlobalConstant(view[i]);
		m_Count = view.Count();
		return true;
	}

	void	TGlobalConstantList::Clear()
	{
		_DestroyAll();
		Mem::_RawFree(m_Data);
		m_Data = nullptr;
		m_Capacity = 0;
	}

	namespace GlobalConstants
	{
		namespace
		{
			// Function-local statics: ready whichever unit's static
			// initialisation asks first.
			struct SState
			{
				CCriticalSection		m_Lock;
				// Lists and chains share one index: chain i announces changes to list i.
				TGlobalConstantList		m_Lists[List__Count];
				CChangeChain			m_Chains[List__Count];
			};

			SState	&State()
			{
				static SState	s_State;
				return s_State;
			}

			const TMemoryView<const SGlobalConstant>	kEmpty;
		}

		TMemoryView<const SGlobalConstant>	All() { return State().m_Lists[List_All].View(); }
		TMemoryView<const SGlobalConstant>	SurfaceTypes() { return State().m_Lists[List_SurfaceTypes].View(); }
		TMemoryView<const SGlobalConstant>	CollisionFilters() { return State().m_Lists[List_CollisionFilters].View(); }
		TMemoryView<const SGlobalConstant>	List(u32 list) { return list < List__Count ? State().m_Lists[list].View() : kEmpty; }

		CChangeChain	&s_OnAllChanged() { return State().m_Chains[List_All]; }
		CChangeChain	&s_OnSurfaceTypesChanged() { return State().m_Chains[List_SurfaceTypes]; }
		CChangeChain	&s_OnCollisionFiltersChanged() { return State().m_Chains[List_CollisionFilters]; }
		// A reference has to be returned, so an unknown list number gives the chain of List_All.
		CChangeChain	&OnChanged(u32 list) { return State().m_Chains[list < List__Count ? list : u32(List_All)]; }

		CCriticalSection	&Lock() { return State().m_Lock; }

		void	Notify(u32 list)
		{
			if (list >= List__Count)
				return;
			const CChangeChain	&chain = State().m_Chains[list];
			if (!chain.Empty())
				chain.Broadcast(nullptr);
		}

		bool	Assign(u32 list, TMemoryView<const SGlobalConstant> view, bool notify)
		{
			if (list >= List__Count)
				return false;
			TGlobalConstantList	&l = State().m_Lists[list];
			// The count is compared as well because CopyFrom leaves the list as it is when the
			// view starts at its own first element, even if the view is shorter.
			const bool	ok = l.CopyFrom(view) && l.Count() == view.Count();
			if (notify)
				Notify(list);
			return ok;
		}

		bool	Append(u32 list, const SGlobalConstant &constant, bool notify)
		{
			if (list >= List__Count)
				return false;
			const bool	ok = State().m_Lists[list].PushBack(constant) != kInvalidIndex;
			if (notify)
				Notify(list);
			return ok;
		}

		SGlobalConstant	*AppendEmpty(u32 list)
		{
			// No broadcast happens here: the caller fills the element, then calls Notify. The
			// pointer is good only until the list next grows or loses an element.
			return list < List__Count ? State().m_Lists[list].PushBackEmpty() : nullptr;
		}

		bool	Remove(u32 list, CStringView name, bool notify)
		{
			if (list >= List__Count)
				return false;
			TGlobalConstantList	&l = State().m_Lists[list];
			for (u32 i = 0; i < l.Count(); ++i)
			{
				if (l.Data()[i].m_Name.View() == name)
				{
					// Only the first match is removed, and the loop ends at once because the
					// indices have shifted.
					l.RemoveAt(i);
					if (notify)
						Notify(list);
					return true;
				}
			}
			return false;
		}

		bool	Add(u32 list, const CString &name, const CString &description, u32 value)
		{
			if (list != List_SurfaceTypes && list != List_CollisionFilters)
				return false;
			SGlobalConstant	c;
			c.m_Name = name;
			c.m_DescriptionText = description;
			c.m_Value = value;
			// Both texts are stored for English only. A failure here touches just the local
			// constant, not the list.
			if (!c.m_DisplayName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(name.Data(), name.Length())) ||
				!c.m_Description.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(description.Data(), description.Length())))
				return false;
			// Appended silently, so that listeners hear only of a successful addition.
			if (!Append(list, c, false))
				return false;
			Notify(list);
			return true;
		}

		u32		FamilyOf(CStringView name)
		{
			if (Strings::StartsWith(name, CStringView(kSurfaceTypesPrefix), true))
				return List_SurfaceTypes;
			if (Strings::StartsWith(name, CStringView(kCollisionFiltersPrefix), true))
				return List_CollisionFilters;
			// A name with neither prefix lands here, and Add refuses this list.
			return List_All;
		}

		void	ReleaseAll()
		{
			SState	&s = State();
			{
				CCriticalSectionScope	scope(s.m_Lock);
				s.m_Lists[List_SurfaceTypes].Clear();
				s.m_Lists[List_CollisionFilters].Clear();
				s.m_Lists[List_All].Clear();
			}
			// The chains are cleared after the lock is released, and without telling their
			// listeners that the lists were emptied.
			for (CChangeChain &chain : s.m_Chains)
				chain.Clear();
		}
	}
}

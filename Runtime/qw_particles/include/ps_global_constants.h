// The project's constants once registered: three process-wide lists that
// effect scripts read through the "constants" namespace and the build-tag
// expressions.
//
// - All: every registered constant;
// - SurfaceTypes: those whose name starts with "physics.surfaceTypes";
// - CollisionFilters: those whose name starts with "physics.collisionFilters"
//   (both prefix tests ignore letter case and compare the prefix only).
//
// Each list has a change chain (called without a meaningful argument) that
// the shared script symbols listen to. Writers hold Lock() for the whole
// rebuild of the lists, chain calls included; the list operations do not
// take it themselves. Readers hold Lock() while they walk a view, so that a
// rebuild on another thread never changes a list under them (the lock is
// recursive, and the chains' listeners only mark state out of date).
//
// Growth failures leave a list as it was (Append) or empty (Assign) and
// answer false. The lists live for the process; the particles shutdown
// empties them without notifying (ReleaseAll).
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_string_localized.h"
#include "kr_memoryviews.h"
#include "kr_callback_chain.h"
#include "kr_locks.h"

namespace Flarewisp
{
	struct SGlobalConstant
	{
		CString				m_Name;
		CStringLocalized	m_DisplayName;
		// The description's English text (else its first text), as UTF-8.
		CString				m_DescriptionText;
		CStringLocalized	m_Description;
		u32					m_Value = 0;

		SGlobalConstant() = default;
		SGlobalConstant(const SGlobalConstant &other) { _CopyFrom(other); }
		SGlobalConstant	&operator=(const SGlobalConstant &other) { if (this != &other) _CopyFrom(other); return *this; }
		// True when every localized entry could be copied.
		bool	_CopyFrom(const SGlobalConstant &other);
	};

	// A growable list of constants: element pointer, count, capacity.
	class TGlobalConstantList : public CNonCopyable
	{
	public:
		TGlobalConstantList() = default;
		~TGlobalConstantList() { Clear(); }

		const SGlobalConstant	*Data() const { return m_Data; }
		u32						Count() const { return m_Count; }
		u32						Capacity() const { return m_Capacity; }
		TMemoryView<const SGlobalConstant>	View() const { return TMemoryView<const SGlobalConstant>(m_Data, m_Count); }

		// Index of the new element, kInvalidIndex when the storage cannot grow
		// (to n + n/2 + 8 elements, n the new count).
		u32		PushBack(const SGlobalConstant &constant);
		// A new empty element to fill in place, or null when the storage
		// cannot grow.
		SGlobalConstant	*PushBackEmpty();
		// The last element moves into the freed place.
		void	RemoveAt(u32 index);
		// The list's own view changes nothing; otherwise the list is emptied and
		// refilled (storage grown to exactly the view's count; on failure it
		// stays empty and the result is false). A view into part of the list
		// is copied out first.
		bool	CopyFrom(TMemoryView<const SGlobalConstant> view);
		void	Clear();

	private:
		void			_DestroyAll();
		SGlobalConstant	*_Grow();		// the slot behind the last element

		SGlobalConstant	*m_Data = nullptr;
		u32				m_Count = 0;
		u32				m_Capacity = 0;
	};

	namespace GlobalConstants
	{
		enum EList : u32
		{
			List_All = 0,
			List_SurfaceTypes,
			List_CollisionFilters,
			List__Count,
		};

		typedef TCallbackChain<void*>	CChangeChain;

		constexpr char	kSurfaceTypesPrefix[] = "physics.surfaceTypes";			// 20 characters
		constexpr char	kCollisionFiltersPrefix[] = "physics.collisionFilters";	// 24 characters

		TMemoryView<const SGlobalConstant>	All();
		TMemoryView<const SGlobalConstant>	SurfaceTypes();
		TMemoryView<const SGlobalConstant>	CollisionFilters();
		TMemoryView<const SGlobalConstant>	List(u32 list);		// empty past the last list

		CChangeChain	&s_OnAllChanged();
		CChangeChain	&s_OnSurfaceTypesChanged();
		CChangeChain	&s_OnCollisionFiltersChanged();
		CChangeChain	&OnChanged(u32 list);

		// Held by every writer for the whole rebuild, and by readers.
		CCriticalSection	&Lock();

		// The list operations; `notify` invokes the list's chain (when it has
		// entries) after the change. Past the last list: false.
		bool	Assign(u32 list, TMemoryView<const SGlobalConstant> view, bool notify);
		bool	Append(u32 list, const SGlobalConstant &constant, bool notify);
		// A new empty constant at the end of the list, filled by the caller in
		// place (nobody notified); null when the list cannot grow.
		SGlobalConstant	*AppendEmpty(u32 list);
		// The first constant of that name; false, nobody notified, when none.
		bool	Remove(u32 list, CStringView name, bool notify);
		// Surface types and collision filters only (false for All): a constant
		// whose display name and description hold one English entry made from
		// the texts, appended; on success the chain is invoked when it has
		// entries. Offered to hosts.
		bool	Add(u32 list, const CString &name, const CString &description, u32 value);
		void	Notify(u32 list);

		// The list a name also belongs to beside All: List_SurfaceTypes,
		// List_CollisionFilters, or List_All for neither.
		u32		FamilyOf(CStringView name);

		// Shutdown: surface types, collision filters and all emptied without
		// notifying, then the three chains' storage freed.
		void	ReleaseAll();
	}
}

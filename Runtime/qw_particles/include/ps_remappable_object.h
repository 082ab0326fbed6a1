// Remap type indices: small dense numbers for a family of classes, so that
// per-class tables (the CPU update managers keep one entry per resource
// descriptor class) are plain arrays.
//
// TRemappableObject<_Family> is the family's root part: each object carries
// the index of its concrete class (m_RemapTypeIndex, invalid for an object of
// no indexed class), and the family keeps the count of indexed classes.
// TRemappableObjectSpecialization<_Class> is an empty base of a concrete
// class that stands for that class's one process-wide index, invalid until
// the owning library's start-up assigns it.
//
// Indices and the count are written only by start-up and shutdown (one
// thread); everything else reads them.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	template<typename _Class>
	class TRemappableObjectSpecialization;

	template<typename _Family>
	class TRemappableObject
	{
	public:
		explicit TRemappableObject(u32 remapTypeIndex) : m_RemapTypeIndex(remapTypeIndex) {}

		u32			RemapTypeIndex() const { return m_RemapTypeIndex; }

		// The number of classes of the family that hold an index.
		static u32	RemapTypeCount() { return s_RemapTypeCount; }

		// Start-up gives `_Class` the next index; shutdown takes it back.
		template<typename _Class>
		static void	AssignRemapTypeIndex() { TRemappableObjectSpecialization<_Class>::s_RemapTypeIndex = s_RemapTypeCount++; }
		template<typename _Class>
		static void	ReleaseRemapTypeIndex()
		{
			u32	&index = TRemappableObjectSpecialization<_Class>::s_RemapTypeIndex;
			if (index == kInvalidIndex)
				return;
			index = kInvalidIndex;
			--s_RemapTypeCount;
		}

	protected:
		u32			m_RemapTypeIndex;

	private:
		static inline u32	s_RemapTypeCount = 0;
	};

	template<typename _Class>
	class TRemappableObjectSpecialization
	{
	public:
		static u32	ClassRemapTypeIndex() { return s_RemapTypeIndex; }

	private:
		template<typename _Family> friend class TRemappableObject;
		static inline u32	s_RemapTypeIndex = kInvalidIndex;
	};
}

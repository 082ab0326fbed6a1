// Name indices of the layer compile cache (ps_compile_cache_names.h).
#include "ps_compile_cache_names.h"

#include "kr_assert.h"
#include "hbo_base_object.h"
#include "hbo_field_definition.h"
#include "hbo_types.h"

#include <cstdio>
#include <cstring>

namespace Flarewisp
{
	// Gives field names compact numbers for the compile cache and turns them back into names.
	// Numbers run through the predefined names first and then through the added ones, and carry
	// the kKeyNumbered bit; an index without that bit points into a plain name list. A predefined
	// name's number is its position in this array, so reordering the entries changes what existing
	// numbers mean. RemoveWithChildren stands apart and takes an object and the objects it links
	// to directly out of their file.
	const char	*const CompileCacheNames::kPredefinedFieldNames[kPredefinedFieldCount] =
	{
		"self.lifeRatio", "self.invLife", "self.metaData", "EffectID", "SelfID", "ParentID", "_DRandCtx",
	};

	namespace
	{
		using namespace CompileCacheNames;

		// Compared by text so that a lookup interns nothing.
		u32	_BuiltInIndex(CStringId name)
		{
			if (name.Empty())
				return kInvalidKey;
			const char	*text = name.ToStringData();
			if (text == nullptr)
				return kInvalidKey;
			for (u32 i = 0; i < kPredefinedFieldCount; i++)
			{
				if (strcmp(text, kPredefinedFieldNames[i]) == 0)
					return i;
			}
			return kInvalidKey;
		}

		// Compares ids rather than text and returns the first match, or kInvalidKey.
		u32	_Find(TMemoryView<const CStringId> names, CStringId name)
		{
			for (u32 i = 0; i < names.Count(); i++)
			{
				if (names[i] == name)
					return i;
			}
			return kInvalidKey;
		}
	}

	// Looks among the predefined names, then the added ones, and appends only when both miss, so a
	// name keeps one number however often it is asked for. With seven predefined names, the first
	// added name gets 7 plus the flag bit.
	u32	CParticleCompileCacheNames::FindOrAddName(TArray<CStringId> &addedNames, CStringId name)
	{
		const u32	builtIn = _BuiltInIndex(name);
		if (builtIn != kInvalidKey)
			return builtIn | kKeyNumbered;
		const u32	added = _Find(addedNames.View(), name);
		if (added != kInvalidKey)
			return (kPredefinedFieldCount + added) | kKeyNumbered;
		// Past 0xFFFF a number would not map back to a name on load.
		if (kPredefinedFieldCount + addedNames.Count() > kMaxFieldNumber)
			return kInvalidKey;
		const u32	j = addedNames.PushBack(name);
		if (j == kInvalidIndex)
			return kInvalidKey;
		return (kPredefinedFieldCount + j) | kKeyNumbered;
	}

	// The read-only counterpart of FindOrAddName. A name found only in plainNames comes back as
	// its bare index, without the flag, which is how NameFromIndex tells the two kinds apart.
	u32	CParticleCompileCacheNames::FindName(TMemoryView<const CStringId> addedNames, TMemoryView<const CStringId> plainNames, CStringId name)
	{
		const u32	builtIn = _BuiltInIndex(name);
		if (builtIn != kInvalidKey)
			return builtIn | kKeyNumbered;
		const u32	added = _Find(addedNames, name);
		if (added != kInvalidKey)
			return (kPredefinedFieldCount + added) | kKeyNumbered;
		return _Find(plainNames, name);
	}

	CStringId	CParticleCompileCacheNames::NameFromIndex(TMemoryView<const CStringId> names, u32 index)
	{
		// Tested before the flag bit so that the invalid key is never masked and looked up as a
		// field number.
		if (index == kInvalidKey)
			return CStringId();
		if ((index & kKeyNumbered) != 0)
			return CParticlesInternals::MapFieldName(index & ~kKeyNumbered);
		// An index past the end gives an empty name instead of reading outside the list.
		return index < names.Count() ? names[index] : CStringId();
	}

	// Follows the same rules as NameFromIndex, but makes the id from stored text.
	CStringId	CParticleCompileCacheNames::NameFromStringIndex(TMemoryView<const CString> names, u32 index)
	{
		if (index == kInvalidKey)
			return CStringId();
		if ((index & kKeyNumbered) != 0)
			return CParticlesInternals::MapFieldName(index & ~kKeyNumbered);
		return index < names.Count() ? CStringId(names[index]) : CStringId();
	}

	// Returns the value's position whether found or appended: in {4, 9}, 9 gives 1, while 5 is
	// appended and gives 2. A failed append gives kInvalidKey.
	u32	CParticleCompileCacheNames::AddUnique(TArray<u32> &list, u32 value)
	{
		for (u32 i = 0; i < list.Count(); i++)
		{
			if (list[i] == value)
				return i;
		}
		const u32	i = list.PushBack(value);
		return i == kInvalidIndex ? kInvalidKey : i;
	}

	void	CParticleCompileCacheNames::RemoveWithChildren(CBaseObject *object)
	{
		if (object == nullptr)
			return;
		// Keeps the object alive through its children's removal, which may drop other references
		// to it.
		const PBaseObject	hold(object);
		// Removing a child rewrites the link arrays being walked, so each pass
		// gathers the children first. A pass cut short by memory removes what
		// it gathered and walks again; a child whose link survives its
		// removal is not taken twice, as a full pass ends the loop.
		for (;;)
		{
			TArray<PBaseObject>	children;
			bool				complete = true;
			const u32			fieldCount = object->FieldCount();
			for (u32 f = 0; f < fieldCount && complete; ++f)
			{
				const HBO::CFieldDefinition	*field = object->GetFieldDefinition(f);
				if (field == nullptr || field->Type().SubType() != HBO::GenericType_Link)
					continue;
				const void	*value = object->FieldData(f);
				const HBO::PLinkValue	*slots = static_cast<const HBO::PLinkValue*>(value);
				u32						count = 1;
				if (field->Type().IsArray())
				{
					const HBO::TFieldArray<HBO::PLinkValue>	&list = *static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(value);
					slots = list.Data();
					count = list.Count();
				}
				for (u32 i = 0; i < count; ++i)
				{
					CBaseObject	*child = slots[i].Get();
					// A link back to the object itself is skipped, as the object is removed last,
					// after its children.
					if (child == nullptr || child == object)
						continue;
					bool	seen = false;
					for (const PBaseObject &c : children)
						seen |= c.Get() == child;
					// Two links to one child must not remove it twice in the same pass.
					if (seen)
						continue;
					if (children.PushBack(PBaseObject(child)) == kInvalidIndex)
					{
						complete = false;
						break;
					}
				}
			}
			for (const PBaseObject &child : children)
				child->RemoveFromFile();
			// An incomplete pass that gathered nothing has made no progress, so the loop ends
			// there rather than repeating for ever.
			if (complete || children.Empty())
				break;
		}
		object->RemoveFromFile();
	}
}

/*
 * Numbers the script compiler's types, finds them by name or base type, and prints them in
 * signatures. Registration appends an entry, derives an id from the class's base type and the
 * entry's index, then records the name in a hash index and value types in a direct table. Entry()
 * goes back from id to record by masking the id, so an entry must keep its position once its id is
 * handed out. Create() registers void and auto first and checks that they received their fixed
 * ids. Type classes hold methods, members and conversions; an addition that fails is rolled back
 * before null is returned.
 */
#include "cp_type_library.h"
#include "cp_name_index.h"
#include "cp_parser.h"

#include "kr_hash_murmur3.h"
#include "kr_mem.h"

namespace Flarewisp
{
	using namespace Compiler;

	namespace
	{
		u32		HashName(CStringView name) { return CRawHasher_Murmur3::HashBytes(name.Data(), name.Length()); }
	}

	//----------------------------------------------------------------------------
	// Type classes

	CCompilerTypeClass::CCompilerTypeClass(s32 baseType)
	:	m_BaseType(baseType)
	,	m_Size(baseType == -1 ? 0u : BaseTypeDesc(baseType).m_Size)
	{
	}

	CCompilerTypeClass::~CCompilerTypeClass() = default;

	PCompilerTypeClass	CCompilerTypeClass::Create(s32 baseType)
	{
		return PCompilerTypeClass(Mem::New<CCompilerTypeClass>(baseType));
	}

	SCompilerFunctionDecl	*CCompilerTypeClass::AddMethod(CStringView name, u64 word0, u64 word1)
	{
		const u32	n = m_MemberFunctions.Count();
		// Room is reserved before Emplace so that a failed allocation is caught here. Growth is by
		// half plus nine: a full array of 8 asks for 8 + 4 + 9 = 21, summed in u64 so that it does
		// not wrap.
		if (n == m_MemberFunctions.Capacity() && !m_MemberFunctions.Reserve(n == 0 ? 8 : u64(n) + (n + 1) / 2 + 9))
			return nullptr;
		const u32	i = m_MemberFunctions.Emplace();
		SMemberFunction	&record = m_MemberFunctions[i];
		record.m_Name = CString(name);
		record.m_Words[0] = word0;
		record.m_Words[1] = word1;
		// A record whose name could not be copied would be a member no
		// script can call, in a declaration that reports success.
		SCompilerFunctionDecl	*decl = record.m_Name.Length() == name.Length() ? record.m_Overloads.Append() : nullptr;
		// The new record is still the last one, so PopBack undoes exactly this call.
		if (decl == nullptr)
			m_MemberFunctions.PopBack();
		return decl;
	}

	// Appends without looking for an existing member of the same name. The pointer refers into the
	// array, so finish with it before the next AddMember, which may move the records.
	CCompilerTypeClass::SMember	*CCompilerTypeClass::AddMember(CStringView name, u32 type)
	{
		const u32	i = m_Members.Emplace();
		if (i == kInvalidIndex)
			return nullptr;
		SMember	&member = m_Members[i];
		member.m_Name = CString(name);
		if (member.m_Name.Length() != name.Length())
		{
			m_Members.PopBack();
			return nullptr;
		}
		member.m_Type = type;
		return &member;
	}

	CCompilerTypeClass::SConversionEntry	*CCompilerTypeClass::AddConversionEntry(u32 otherType, bool withFunction)
	{
		const u32	i = m_ConversionEntries.Emplace();
		if (i == kInvalidIndex)
			return nullptr;
		SConversionEntry	&entry = m_ConversionEntries[i];
		entry.m_Type = otherType;
		// With withFunction set, the caller receives an entry that already holds one blank
		// declaration to fill in.
		if (withFunction && entry.m_Function.Append() == nullptr)
		{
			m_ConversionEntries.PopBack();
			return nullptr;
		}
		return &entry;
	}

	// The first match wins, since AddConversionEntry does not refuse a second entry for the same
	// type.
	const CCompilerTypeClass::SConversionEntry	*CCompilerTypeClass::FindConversionEntry(u32 otherType) const
	{
		for (const SConversionEntry &entry : m_ConversionEntries)
		{
			if (entry.m_Type == otherType)
				return &entry;
		}
		return nullptr;
	}

	template<typename _Record>
	CString	CCompilerTypeClass::_SuggestAlongChain(TArray<_Record> CCompilerTypeClass::*records, CStringView word, u32 maxCount, float threshold) const
	{
		TArray<CString>	names;
		// Names of this class come first, then those of the classes linked through m_Next; a name
		// found in two of them is collected twice.
		for (const CCompilerTypeClass *c = this; c != nullptr; c = c->m_Next.Get())
		{
			for (const _Record &r : c->*records)
				names.PushBack(r.m_Name);
		}
		return CCompilerSymbolRegistry::RankSuggestions(word, names.View(), maxCount, threshold);
	}

	CString	CCompilerTypeClass::SuggestMemberFunctions(CStringView word, u32 maxCount, float threshold) const
	{
		return _SuggestAlongChain(&CCompilerTypeClass::m_MemberFunctions, word, maxCount, threshold);
	}

	CString	CCompilerTypeClass::SuggestMembers(CStringView word, u32 maxCount, float threshold) const
	{
		return _SuggestAlongChain(&CCompilerTypeClass::m_Members, word, maxCount, threshold);
	}

	//----------------------------------------------------------------------------
	// Library

	CCompilerTypeLibrary::CCompilerTypeLibrary()
	{
		// A base type that is not registered yet must read as invalid in TypeIdOfValueType.
		for (u32 &id : m_ValueTypeMap)
			id = kInvalidTypeId;
		m_Invalid.m_Name = CString("invalid_type");
		m_Invalid.m_Class = CCompilerTypeClass::Create(-1);
		if (m_Invalid.m_Class != nullptr)
			m_Invalid.m_Class->SetName(m_Invalid.m_Name);
	}

	CCompilerTypeLibrary::~CCompilerTypeLibrary()
	{
		Mem::Delete(m_Index);
	}

	PCompilerTypeLibrary	CCompilerTypeLibrary::Create()
	{
		PCompilerTypeLibrary	library(Mem::New<CCompilerTypeLibrary>());
		// The constructor cannot report failure, so a missing placeholder class is detected here.
		if (library == nullptr || library->m_Invalid.m_Class == nullptr)
			return nullptr;
		PCompilerTypeClass	voidClass = CCompilerTypeClass::Create(0);
		PCompilerTypeClass	autoClass = CCompilerTypeClass::Create(-1);
		if (voidClass == nullptr || autoClass == nullptr ||
			library->RegisterType(CStringView("void"), voidClass, nullptr) != kVoidTypeId ||
			library->RegisterType(CStringView("auto"), autoClass, &CCompilerParser::ParseAutoType) != kAutoTypeId)
			return nullptr;
		return library;
	}

	u32		CCompilerTypeLibrary::FindTypeId(CStringView name) const
	{
		if (m_Index == nullptr)
			return kInvalidTypeId;
		// A hash can be shared by different names, so the predicate compares the full text.
		const auto	*slot = m_Index->Find(HashName(name), [name](const SNameSlot &s) { return s.m_Name.View() == name; });
		return slot != nullptr && s32(slot->m_Value.m_TypeId) >= 0 ? slot->m_Value.m_TypeId : kInvalidTypeId;
	}

	u32		CCompilerTypeLibrary::RegisterType(CStringView name, const PCompilerTypeClass &typeClass, FCompilerTypeParser parser)
	{
		// A type whose name could not be copied could never be found by it.
		const CString	copy(name);
		if (copy.Length() != name.Length())
			return kInvalidTypeId;
		// The class takes the name it is registered under; an empty name leaves the class's own
		// name alone.
		if (!name.Empty() && typeClass != nullptr)
			typeClass->SetName(copy);
		// Names are unique: a second registration is refused and the first id stays in force.
		if (FindTypeId(name) != kInvalidTypeId)
			return kInvalidTypeId;
		if (m_Index == nullptr)
		{
			m_Index = Mem::New<TNameIndex<SNameSlot>>();
			if (m_Index == nullptr)
				return kInvalidTypeId;
		}
		const u32	n = m_Entries.Count();
		if (n == m_Entries.Capacity() && !m_Entries.Reserve(n == 0 ? 8 : u64(n) + (n + 1) / 2 + 9))
			return kInvalidTypeId;
		const u32	index = m_Entries.Emplace();
		SEntry		&entry = m_Entries[index];
		entry.m_Name = copy;
		entry.m_Class = typeClass;
		entry.m_Parser = parser;

		u32	id;
		// Value types carry kValueTypeBit on top of their index, so the third entry (index 2)
		// becomes kValueTypeBit | 2. Void has its fixed id whatever the index, and "auto" gets its
		// own only when it comes with a parser. Other types use the bare index.
		if (typeClass != nullptr && typeClass->BaseType() != -1 && typeClass->BaseType() != 0)
			id = kValueTypeBit | index;
		else if (typeClass != nullptr && typeClass->BaseType() == 0)
			id = kVoidTypeId;
		else
			id = parser != nullptr && entry.m_Name == "auto" ? kAutoTypeId : index;

		// Ids with the top bit set stay out of the name index; FindTypeId reports such ids as
		// invalid too.
		if (s32(id) >= 0)
		{
			SNameSlot	slot;
			slot.m_Name = entry.m_Name;
			slot.m_TypeId = id;
			bool	inserted = false;
			if (m_Index->Insert(HashName(name), std::move(slot), [name](const SNameSlot &s) { return s.m_Name.View() == name; },
								[](const SNameSlot &s) { return HashName(s.m_Name.View()); }, &inserted) == nullptr || !inserted)
			{
				// The entry was appended last, so taking it out moves no other entry and changes
				// no id.
				m_Entries.RemoveUnordered(index);
				return kInvalidTypeId;
			}
		}
		// The table starts at base type -1, hence the + 1: base type 25 is stored in slot 26.
		if (typeClass != nullptr && typeClass->BaseType() != -1 && IsValidBaseType(typeClass->BaseType()))
			m_ValueTypeMap[typeClass->BaseType() + 1] = id;
		return id;
	}

	// Gives a usable reference for whatever id comes in: a negative id or an index past the end
	// yields the invalid_type placeholder.
	const CCompilerTypeLibrary::SEntry	&CCompilerTypeLibrary::Entry(u32 typeId) const
	{
		if (s32(typeId) < 0)
			return m_Invalid;
		const u32	index = typeId & kTypeEntryMask;
		return index < m_Entries.Count() ? m_Entries[index] : m_Invalid;
	}

	u32		CCompilerTypeLibrary::TypeIdOfValueType(s32 baseType) const
	{
		return IsValidBaseType(baseType) ? m_ValueTypeMap[baseType + 1] : kInvalidTypeId;
	}

	CString	CCompilerTypeLibrary::FormatArgumentTypes(TMemoryView<const SCompilerParamDecl> params) const
	{
		CString	text;
		for (u32 i = 0; i < params.Count(); ++i)
		{
			if (i != 0)
				text += ", ";
			if ((params[i].m_Flags & SCompilerParamDecl::Flag_Stream) != 0)
				text += "stream ";
			text += TypeName(u32(params[i].m_Type));
		}
		return text;
	}

	CString	CCompilerTypeLibrary::FormatSignature(CStringView name, const SCompilerFunctionDecl &decl) const
	{
		CString	text = TypeName(u32(decl.m_ResultType));
		// Pads the result type to 8 columns with at least one space: "int" gets five, while
		// "quaternion", already 10 long, gets one.
		do
			text += " ";
		while (text.Length() < 8);
		text += name;
		text += "(";
		text += FormatArgumentTypes(decl.m_Params.View());
		text += ")";
		return text;
	}

	CString	CCompilerTypeLibrary::FormatOverloadSignature(const SCompilerSymbol &symbol, u32 overload) const
	{
		if (overload >= symbol.m_Overloads.Count())
			return CString();
		return FormatSignature(symbol.m_Name.ToStringView(), symbol.m_Overloads[overload]);
	}
}

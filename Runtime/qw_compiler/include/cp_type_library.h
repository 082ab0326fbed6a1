// Script type ids and the type library of a compile environment.
//
// Type ids: -1 invalid; 0x40000000 "void" (entry 0); 0x10000001 "auto"
// (entry 1); 0x20000000 | n the value type registered as entry n; n the class
// type registered as entry n. The entry of an id is id & 0x8FFFFFFF.
//
// Each entry names a CCompilerTypeClass: the value type (Part of the value
// type table) a type stands for, or, for a class type, its member functions,
// members, operators, constructors and conversions. Filled while the
// environment is set up, read by compiles; no lock.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string.h"
#include "kr_containers_array.h"
#include "kr_containers_small_array.h"

#include "cp_symbol_registry.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	class CCompilerParser;
	class CCompilerASTNode;
	struct SCompilerParseCursor;

	namespace Compiler
	{
		template<typename _Value>
		class TNameIndex;

		constexpr u32	kInvalidTypeId = 0xFFFFFFFFu;
		constexpr u32	kVoidTypeId = 0x40000000u;
		constexpr u32	kAutoTypeId = 0x10000001u;
		constexpr u32	kValueTypeBit = 0x20000000u;
		constexpr u32	kTypeEntryMask = 0x8FFFFFFFu;

		inline bool		IsValueTypeId(u32 id) { return s32(id) >= 0 && (id & kValueTypeBit) != 0; }
	}

	// Turns a type name met by the parser into a syntax-tree node; the cursor
	// stands after the name and its blanks.
	typedef CCompilerASTNode	*(*FCompilerTypeParser)(CCompilerParser *parser, u32 typeId, SCompilerParseCursor &cursor);

	class CCompilerTypeClass;
	typedef TRefPtr<CCompilerTypeClass>	PCompilerTypeClass;

	class CCompilerTypeClass : public CRefCountedObject
	{
	public:
		static constexpr u32	kOperatorRows = 44;

		// A named member reached with operator '.'. Read through its accessors
		// (indices into MemberFunctions(), tried in order as calls on the
		// object) when it has some; without accessors and storage it is a
		// constant of its type holding m_Value; stored data without an
		// accessor cannot be read by a script.
		struct SMember
		{
			static constexpr s32	kNoStorage = -1;

			CString				m_Name;
			u32					m_Type = Compiler::kInvalidTypeId;
			TSmallArray<u32, 2>	m_Accessors;
			s32					m_StorageIndex = kNoStorage;
			// Lanes as a constant symbol holds them (one 32-bit lane each).
			u32					m_Value[4] = {};
			// Documentation for editors and listings; empty when none.
			CString				m_Help;
		};

		// How an operator with a value of type m_Type as its other operand
		// converts this class's operand first: through the declaration of its
		// "convert" member, or not at all when the entry has none.
		struct SConversionEntry
		{
			u32						m_Type = Compiler::kInvalidTypeId;
			CCompilerOverloadList	m_Function;		// empty, or one declaration

			const SCompilerFunctionDecl	*Function() const { return m_Function.Count() != 0 ? &m_Function[0] : nullptr; }
		};

		struct SMemberFunction
		{
			CString					m_Name;
			u64						m_Words[2] = {};
			CCompilerOverloadList	m_Overloads;
			u8						m_Flag = 0;
		};

		explicit CCompilerTypeClass(s32 baseType);
		~CCompilerTypeClass() override;

		static PCompilerTypeClass	Create(s32 baseType);

		s32			BaseType() const { return m_BaseType; }
		u32			Size() const { return m_Size; }
		const CString	&Name() const { return m_Name; }
		void		SetName(const CString &name) { m_Name = name; }

		CCompilerOverloadList		&OperatorOverloads(u32 row) { return m_Operators[row]; }
		CCompilerOverloadList		&Constructors() { return m_Constructors; }
		CCompilerOverloadList		&Conversions() { return m_Conversions; }
		TArray<SMember>				&Members() { return m_Members; }
		const TArray<SMember>		&Members() const { return m_Members; }
		TArray<SMemberFunction>		&MemberFunctions() { return m_MemberFunctions; }
		const TArray<SMemberFunction>	&MemberFunctions() const { return m_MemberFunctions; }
		TArray<SConversionEntry>		&ConversionEntries() { return m_ConversionEntries; }
		const TArray<SConversionEntry>	&ConversionEntries() const { return m_ConversionEntries; }
		const PCompilerTypeClass	&NextClass() const { return m_Next; }
		void		SetNextClass(const PCompilerTypeClass &next) { m_Next = next; }

		// A new member-function record with one overload initialised by Init;
		// the overload, or null when out of memory (no record is left then,
		// whichever allocation failed). Never merges with an existing record
		// of the same name.
		SCompilerFunctionDecl	*AddMethod(CStringView name, u64 word0, u64 word1);
		// A new member record of that name and type, no accessor, no storage;
		// null, with no record left, when out of memory.
		SMember					*AddMember(CStringView name, u32 type);
		// A new conversion entry for operands of `otherType`, optionally with
		// its function (initialised by Init, for the caller to fill); null
		// when out of memory.
		SConversionEntry		*AddConversionEntry(u32 otherType, bool withFunction);
		// This class's own entry for `otherType` (the chain is not searched).
		const SConversionEntry	*FindConversionEntry(u32 otherType) const;

		// Suggestions over the names along the class chain, ranked like
		// CCompilerSymbolRegistry::SuggestNames.
		CString		SuggestMemberFunctions(CStringView word, u32 maxCount, float threshold) const;
		CString		SuggestMembers(CStringView word, u32 maxCount, float threshold) const;

	private:
		template<typename _Record>
		CString		_SuggestAlongChain(TArray<_Record> CCompilerTypeClass::*records, CStringView word, u32 maxCount, float threshold) const;

		s32							m_BaseType;
		CCompilerOverloadList		m_Operators[kOperatorRows];
		CString						m_Name;
		TArray<SMember>				m_Members;
		TArray<SMemberFunction>		m_MemberFunctions;
		PCompilerTypeClass			m_Next;
		CCompilerOverloadList		m_Constructors;
		CCompilerOverloadList		m_Conversions;
		TArray<SConversionEntry>	m_ConversionEntries;
		u32							m_Size;
	};

	class CCompilerTypeLibrary;
	typedef TRefPtr<CCompilerTypeLibrary>	PCompilerTypeLibrary;

	class CCompilerTypeLibrary : public CRefCountedObject
	{
	public:
		struct SEntry
		{
			CString				m_Name;
			PCompilerTypeClass	m_Class;
			// Null: the parser's default typename node of the entry's id.
			FCompilerTypeParser	m_Parser = nullptr;
		};

		CCompilerTypeLibrary();
		~CCompilerTypeLibrary() override;

		// A library with "void" and "auto" registered; null when out of memory.
		static PCompilerTypeLibrary	Create();

		// The new type id, or -1 when the name is taken or memory runs out.
		u32				RegisterType(CStringView name, const PCompilerTypeClass &typeClass, FCompilerTypeParser parser);
		u32				FindTypeId(CStringView name) const;

		u32				EntryCount() const { return m_Entries.Count(); }
		const SEntry	&Entry(u32 typeId) const;
		const CString	&TypeName(u32 typeId) const { return Entry(typeId).m_Name; }
		CCompilerTypeClass	*TypeClass(u32 typeId) const { return Entry(typeId).m_Class.Get(); }
		// The type id under which a value type is registered, or -1.
		u32				TypeIdOfValueType(s32 baseType) const;

		// "float, stream float3": the parameters' types, "stream " for flag bit 2.
		CString			FormatArgumentTypes(TMemoryView<const SCompilerParamDecl> params) const;
		// Result type padded to 8 (at least one blank), name, "(", parameters, ")".
		CString			FormatSignature(CStringView name, const SCompilerFunctionDecl &decl) const;
		CString			FormatOverloadSignature(const SCompilerSymbol &symbol, u32 overload) const;

	private:
		struct SNameSlot
		{
			CString		m_Name;
			u32			m_TypeId = Compiler::kInvalidTypeId;
		};

		Compiler::TNameIndex<SNameSlot>	*m_Index = nullptr;
		TArray<SEntry>					m_Entries;
		SEntry							m_Invalid;
		u32								m_ValueTypeMap[BaseType_Count];
	};
}

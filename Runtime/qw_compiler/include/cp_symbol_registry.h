// Symbols that script code names without declaring them: built-in constants,
// built-in functions with their overloads, and the namespaces that group them.
//
// A CCompilerSymbolRegistry is one namespace: symbols by name and child
// registries by name, so a qualified name is resolved one registry at a time.
// Symbols live in pages of 128 records that never move. Both indexes are
// keyed by the name's string id and use its precomputed Murmur3 hash.
//
// A registry is filled while the compile environment is set up and only read
// while compiles run; it takes no lock.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"
#include "kr_containers_small_array.h"

#include "cp_message_stream.h"
#include "cp_parser_keyword.h"
#include "cp_value_range_pool.h"

namespace Flarewisp
{
	class CCompilerASTNode;
	class CCompilerASTContext;
	class CCompilerTypeLibrary;
	struct SCompilerASTSymbolDomains;
	struct SCompilerFunctionDecl;

	namespace Compiler
	{
		template<typename _Value>
		class TNameIndex;
	}

	// One parameter of an overload.
	struct SCompilerParamDecl
	{
		enum : u32
		{
			Flag_Stream = 1u << 2,		// accepts per-particle values; printed "stream "
		};

		s32					m_Type = -1;
		u32					m_Flags = 0;
		CCompilerASTNode	*m_DefaultValue = nullptr;	// owned, built without a context
		u32					m_Word = 0;

		SCompilerParamDecl() = default;
		SCompilerParamDecl(const SCompilerParamDecl &) = delete;
		SCompilerParamDecl	&operator=(const SCompilerParamDecl &) = delete;
		SCompilerParamDecl(SCompilerParamDecl &&other);
		SCompilerParamDecl	&operator=(SCompilerParamDecl &&other);
		~SCompilerParamDecl();

		// Copies the words and clones the default value; false when the clone fails.
		bool	Copy(const SCompilerParamDecl &other);
	};

	// Builds the call node of a resolved overload.
	typedef CCompilerASTNode	*(*FCompilerCallBuilder)(CCompilerASTContext *context, const SCompilerLocation &location,
														 const SCompilerFunctionDecl *decl, CStringId name, CCompilerASTNode *object,
														 TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &domains);

	// One overload of a function.
	struct SCompilerFunctionDecl
	{
		enum : u32
		{
			CallFlag_MayBeConstant = 1u << 2,
			CallFlag_KeepsParticleFrequency = 1u << 5,
		};

		s32							m_ResultType = -1;
		u32							m_SecondWord = 0;
		u32							m_CallFlags = 0;
		TArray<SCompilerParamDecl>	m_Params;
		u32							m_DefaultCount = 0;
		// Null: the call node's own builder.
		FCompilerCallBuilder		m_Builder = nullptr;
		void						*m_Binding[4] = {};
		s32							m_BindingWord = -1;
		u8							m_FlagByte = 1;
		u32							m_FurtherWords[2] = {};

		SCompilerFunctionDecl() = default;
		SCompilerFunctionDecl(const SCompilerFunctionDecl &) = delete;
		SCompilerFunctionDecl	&operator=(const SCompilerFunctionDecl &) = delete;
		SCompilerFunctionDecl(SCompilerFunctionDecl &&) = default;
		SCompilerFunctionDecl	&operator=(SCompilerFunctionDecl &&) = default;

		void	Init();
		bool	CopyFrom(const SCompilerFunctionDecl &other);
		// A parameter appended; null when out of memory.
		SCompilerParamDecl	*AddParam(s32 type, u32 flags = 0);
	};

	// A list of overloads: two inline, then on the heap (bit 31 of the count word).
	class CCompilerOverloadList : public CNonCopyable
	{
	public:
		CCompilerOverloadList() = default;
		CCompilerOverloadList(CCompilerOverloadList &&other);
		~CCompilerOverloadList();

		u32		Count() const { return m_CountWord & 0x7FFFFFFFu; }
		u32		CountWord() const { return m_CountWord; }
		SCompilerFunctionDecl		&operator[](u32 i) { return _Data()[i]; }
		const SCompilerFunctionDecl	&operator[](u32 i) const { return _Data()[i]; }

		// A new overload initialised by Init; null when the list cannot grow
		// (to n + (n + 1) / 2 + 9 beyond the inline room).
		SCompilerFunctionDecl	*Append();
		// Replaces the list by a copy; false (list emptied) on failure.
		bool	Assign(const CCompilerOverloadList &other);
		void	Clear();

	private:
		SCompilerFunctionDecl		*_Data() const;

		u32							m_CountWord = 0;
		u32							m_HeapCapacity = 0;
		SCompilerFunctionDecl		*m_Heap = nullptr;
		alignas(SCompilerFunctionDecl) u8	m_Inline[2 * sizeof(SCompilerFunctionDecl)] = {};
	};

	struct SCompilerSymbol
	{
		enum EKind : u32
		{
			Kind_None = 0,
			Kind_Constant = 1,
			Kind_Function = 2,
		};

		CStringId				m_Name;
		u32						m_Type = 0x40000000u;	// void for functions
		u32						m_Size = 0;
		u32						m_Kind = Kind_None;
		u32						m_Restrictions = 0;		// bit 0 no read, bit 1 no write
		u32						m_LocationWord = 0;
		const void				*m_Value = nullptr;		// 16 bytes, not owned
		const void				*m_ValueRange = nullptr;
		const char				*m_Help = nullptr;
		u8						m_Restricted = 0;
		// Execution frequency of an external's value (external views take it).
		u8						m_Frequency = 0;
		CCompilerOverloadList	m_Overloads;

		SCompilerSymbol() = default;
		bool	CopyFrom(const SCompilerSymbol &other);
		bool	IsFunction() const { return m_Overloads.Count() != 0; }
	};

	class CCompilerSymbolRegistry;
	typedef TRefPtr<CCompilerSymbolRegistry>	PCompilerSymbolRegistry;

	class CCompilerSymbolRegistry : public CRefCountedObject
	{
	public:
		static constexpr u32	kPageSize = 128;

		CCompilerSymbolRegistry();
		CCompilerSymbolRegistry(CStringId name, CStringId path, const char *help);
		~CCompilerSymbolRegistry() override;

		static PCompilerSymbolRegistry	Create(CStringId name = CStringId(), CStringId path = CStringId(), const char *help = nullptr);

		CStringId	Name() const { return m_Name; }
		CStringId	Path() const { return m_Path; }
		const char	*Help() const { return m_Help; }
		u32			SymbolCount() const { return m_SymbolCount; }
		u32			PageCount() const { return m_PageCount; }

		// Slot index (stable: records never move), or kInvalidIndex.
		u32				FindSymbol(CStringId name) const;
		SCompilerSymbol	&GetSymbol(u32 slot) const { return m_Pages[slot / kPageSize][slot % kPageSize]; }
		// Appends a copy; a name already indexed keeps the first symbol, whose
		// slot is returned. kInvalidIndex when out of memory.
		u32				AddSymbol(const SCompilerSymbol &symbol);
		void			AddSymbolIFN(const SCompilerSymbol &symbol);
		// AddSymbol, then a new overload on the indexed symbol; null on failure.
		SCompilerFunctionDecl	*AddFunctionOverload(const SCompilerSymbol &symbol);
		SCompilerFunctionDecl	*AddSymbolByName(CStringView name, const char *help);

		PCompilerSymbolRegistry	FindNamespace(CStringId name) const;
		// Always a new child, indexed under its name (the first one stays found).
		PCompilerSymbolRegistry	CreateNamespace(CStringId name, CStringId path, const char *help);
		PCompilerSymbolRegistry	FindOrCreateNamespace(CStringId name, CStringId path, const char *help);

		// The symbols and the child registries in the order of their name
		// indices (used slots only): IndexSlotCount slots, each either a record
		// or null.
		u32						SymbolIndexSlotCount() const;
		const SCompilerSymbol	*SymbolAtIndexSlot(u32 slot) const;
		u32						ChildIndexSlotCount() const;
		CCompilerSymbolRegistry	*ChildAtIndexSlot(u32 slot) const;

		// The unrestricted symbol names and the child names most like `word`:
		// up to maxCount joined by ", ", or with maxCount 0 the best one when its
		// similarity is above 0.05; empty when nothing reaches the threshold.
		CString		SuggestNames(CStringView word, u32 maxCount, float threshold) const;

		// The ranking shared by every suggestion list.
		static CString	RankSuggestions(CStringView word, TMemoryView<const CString> candidates, u32 maxCount, float threshold);

	private:
		struct SChild
		{
			PCompilerSymbolRegistry	m_Registry;
		};

		SCompilerSymbol			**m_Pages = nullptr;
		SCompilerSymbol			**m_PreviousPages = nullptr;
		u32						m_PageCount = 0;
		u32						m_PageCapacity = 0;
		u32						m_SymbolCount = 0;
		Compiler::TNameIndex<SCompilerSymbol*>	*m_SymbolIndex = nullptr;
		CStringId				m_Name;
		CStringId				m_Path;
		const char				*m_Help = nullptr;
		Compiler::TNameIndex<PCompilerSymbolRegistry>	*m_ChildIndex = nullptr;
	};

	// What one compile set-up shares between its compiles: the root registry,
	// the parser's keyword table, the type library and the pool of declared
	// value ranges.
	struct SCompilerEnvironment
	{
		PCompilerSymbolRegistry			m_RootRegistry;
		Compiler::TNameIndex<SCompilerParserKeyword>	*m_Keywords = nullptr;
		TRefPtr<CCompilerTypeLibrary>	m_TypeLibrary;
		// The ranges that declared symbols point to; they live as long as the
		// environment.
		CCompilerValueRangePool			m_RangePool;

		SCompilerEnvironment();
		~SCompilerEnvironment();
		SCompilerEnvironment(const SCompilerEnvironment &) = delete;
		SCompilerEnvironment	&operator=(const SCompilerEnvironment &) = delete;

		// A keyword already present keeps its first entry (true); false when
		// out of memory.
		bool	AddKeyword(CStringView name, bool requiresParenthesis, FCompilerKeywordParser callback);
		const SCompilerParserKeyword	*FindKeyword(CStringView name) const;

		// Declares what every script may use without declaring it: the value
		// type names, "typeof", the keyword constructs, the maths functions
		// (with their "fast"/"accurate" and "degrees"/"radians" namespaces) and
		// the constants false, true, pi, phi and infinity. False without a type
		// library (nothing declared) or when no root registry can be made;
		// single declarations that fail are skipped.
		bool	RegisterBuiltins();
	};
}

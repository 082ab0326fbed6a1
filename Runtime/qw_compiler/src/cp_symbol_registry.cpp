#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "cp_ast_node.h"
#include "cp_name_index.h"

#include "kr_mem.h"
#include "kr_text_match.h"
#include "kr_hash_murmur3.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Declarations

	SCompilerParamDecl::SCompilerParamDecl(SCompilerParamDecl &&other)
	:	m_Type(other.m_Type), m_Flags(other.m_Flags), m_DefaultValue(other.m_DefaultValue), m_Word(other.m_Word)
	{
		other.m_DefaultValue = nullptr;
	}

	SCompilerParamDecl	&SCompilerParamDecl::operator=(SCompilerParamDecl &&other)
	{
		if (this != &other)
		{
			CCompilerASTNode::Destroy(m_DefaultValue);
			m_Type = other.m_Type;
			m_Flags = other.m_Flags;
			m_DefaultValue = other.m_DefaultValue;
			m_Word = other.m_Word;
			other.m_DefaultValue = nullptr;
		}
		return *this;
	}

	SCompilerParamDecl::~SCompilerParamDecl()
	{
		CCompilerASTNode::Destroy(m_DefaultValue);
	}

	bool	SCompilerParamDecl::Copy(const SCompilerParamDecl &other)
	{
		if (this == &other)
			return true;
		CCompilerASTNode	*value = nullptr;
		if (other.m_DefaultValue != nullptr)
		{
			// Declarations outlive every compile: the copy belongs to no context.
			value = other.m_DefaultValue->Clone(nullptr);
			if (value == nullptr)
				return false;
		}
		CCompilerASTNode::Destroy(m_DefaultValue);
		m_Type = other.m_Type;
		m_Flags = other.m_Flags;
		m_DefaultValue = value;
		m_Word = other.m_Word;
		return true;
	}

	void	SCompilerFunctionDecl::Init()
	{
		m_ResultType = -1;
		m_SecondWord = 0;
		m_CallFlags = 0;
		m_Params.Clean();
		m_DefaultCount = 0;
		m_Builder = nullptr;
		for (void *&b : m_Binding)
			b = nullptr;
		m_BindingWord = -1;
		m_FlagByte = 1;
		m_FurtherWords[0] = 0;
		m_FurtherWords[1] = 0;
	}

	bool	SCompilerFunctionDecl::CopyFrom(const SCompilerFunctionDecl &other)
	{
		if (this == &other)
			return true;
		TArray<SCompilerParamDecl>	params;
		if (!params.Reserve(other.m_Params.Count()))
			return false;
		for (const SCompilerParamDecl &p : other.m_Params)
		{
			SCompilerParamDecl	copy;
			if (!copy.Copy(p))
				return false;
			params.PushBack(std::move(copy));
		}
		m_ResultType = other.m_ResultType;
		m_SecondWord = other.m_SecondWord;
		m_CallFlags = other.m_CallFlags;
		m_Params = std::move(params);
		m_DefaultCount = other.m_DefaultCount;
		m_Builder = other.m_Builder;
		for (u32 i = 0; i < 4; ++i)
			m_Binding[i] = other.m_Binding[i];
		m_BindingWord = other.m_BindingWord;
		m_FlagByte = other.m_FlagByte;
		m_FurtherWords[0] = other.m_FurtherWords[0];
		m_FurtherWords[1] = other.m_FurtherWords[1];
		return true;
	}

	SCompilerParamDecl	*SCompilerFunctionDecl::AddParam(s32 type, u32 flags)
	{
		const u32	i = m_Params.Emplace();
		if (i == kInvalidIndex)
			return nullptr;
		m_Params[i].m_Type = type;
		m_Params[i].m_Flags = flags;
		return &m_Params[i];
	}

	//----------------------------------------------------------------------------
	// Overload lists

	CCompilerOverloadList::CCompilerOverloadList(CCompilerOverloadList &&other)
	{
		if ((other.m_CountWord & 0x80000000u) != 0)
		{
			m_CountWord = other.m_CountWord;
			m_HeapCapacity = other.m_HeapCapacity;
			m_Heap = other.m_Heap;
		}
		else
		{
			SCompilerFunctionDecl	*src = other._Data();
			SCompilerFunctionDecl	*dst = _Data();
			for (u32 i = 0; i < other.Count(); ++i)
			{
				new (dst + i) SCompilerFunctionDecl(std::move(src[i]));
				src[i].~SCompilerFunctionDecl();
			}
			m_CountWord = other.m_CountWord;
			Mem::_RawFree(other.m_Heap);
		}
		other.m_CountWord = 0;
		other.m_HeapCapacity = 0;
		other.m_Heap = nullptr;
	}

	CCompilerOverloadList::~CCompilerOverloadList()
	{
		Clear();
		Mem::_RawFree(m_Heap);
	}

	SCompilerFunctionDecl	*CCompilerOverloadList::_Data() const
	{
		return (m_CountWord & 0x80000000u) != 0 ? m_Heap : reinterpret_cast<SCompilerFunctionDecl*>(const_cast<u8*>(m_Inline));
	}

	void	CCompilerOverloadList::Clear()
	{
		SCompilerFunctionDecl	*data = _Data();
		for (u32 i = 0; i < Count(); ++i)
			data[i].~SCompilerFunctionDecl();
		m_CountWord &= 0x80000000u;
	}

	SCompilerFunctionDecl	*CCompilerOverloadList::Append()
	{
		const u32	n = Count();
		const bool	onHeap = (m_CountWord & 0x80000000u) != 0;
		const u32	capacity = onHeap ? m_HeapCapacity : 2;
		if (n == capacity)
		{
			const u64	grown = u64(n) + (n + 1) / 2 + 9;
			SCompilerFunctionDecl	*block = static_cast<SCompilerFunctionDecl*>(Mem::_RawAlloc(grown * sizeof(SCompilerFunctionDecl)));
			if (block == nullptr)
				return nullptr;
			SCompilerFunctionDecl	*old = _Data();
			for (u32 i = 0; i < n; ++i)
			{
				new (block + i) SCompilerFunctionDecl(std::move(old[i]));
				old[i].~SCompilerFunctionDecl();
			}
			Mem::_RawFree(m_Heap);
			m_Heap = block;
			m_HeapCapacity = u32(grown);
			m_CountWord = 0x80000000u | n;
		}
		SCompilerFunctionDecl	*decl = new (_Data() + n) SCompilerFunctionDecl();
		decl->Init();
		m_CountWord = (m_CountWord & 0x80000000u) | (n + 1);
		return decl;
	}

	bool	CCompilerOverloadList::Assign(const CCompilerOverloadList &other)
	{
		if (this == &other)
			return true;
		Clear();
		for (u32 i = 0; i < other.Count(); ++i)
		{
			SCompilerFunctionDecl	*decl = Append();
			if (decl == nullptr || !decl->CopyFrom(other[i]))
			{
				Clear();
				return false;
			}
		}
		return true;
	}

	bool	SCompilerSymbol::CopyFrom(const SCompilerSymbol &other)
	{
		if (this == &other)
			return true;
		if (!m_Overloads.Assign(other.m_Overloads))
			return false;
		m_Name = other.m_Name;
		m_Type = other.m_Type;
		m_Size = other.m_Size;
		m_Kind = other.m_Kind;
		m_Restrictions = other.m_Restrictions;
		m_LocationWord = other.m_LocationWord;
		m_Value = other.m_Value;
		m_ValueRange = other.m_ValueRange;
		m_Help = other.m_Help;
		m_Restricted = other.m_Restricted;
		m_Frequency = other.m_Frequency;
		return true;
	}

	//----------------------------------------------------------------------------
	// Registry

	CCompilerSymbolRegistry::CCompilerSymbolRegistry() = default;

	CCompilerSymbolRegistry::CCompilerSymbolRegistry(CStringId name, CStringId path, const char *help)
	:	m_Name(name), m_Path(path), m_Help(help)
	{
	}

	CCompilerSymbolRegistry::~CCompilerSymbolRegistry()
	{
		for (u32 p = 0; p < m_PageCount; ++p)
		{
			for (u32 i = 0; i < kPageSize; ++i)
				m_Pages[p][i].~SCompilerSymbol();
			Mem::_RawFree(m_Pages[p]);
		}
		Mem::_RawFree(m_Pages);
		Mem::_RawFree(m_PreviousPages);
		Mem::Delete(m_SymbolIndex);
		Mem::Delete(m_ChildIndex);
	}

	PCompilerSymbolRegistry	CCompilerSymbolRegistry::Create(CStringId name, CStringId path, const char *help)
	{
		return PCompilerSymbolRegistry(Mem::New<CCompilerSymbolRegistry>(name, path, help));
	}

	u32		CCompilerSymbolRegistry::FindSymbol(CStringId name) const
	{
		if (m_SymbolIndex == nullptr)
			return kInvalidIndex;
		const auto	*slot = m_SymbolIndex->Find(name.Hash(), [name](const SCompilerSymbol *s) { return s->m_Name == name; });
		if (slot == nullptr)
			return kInvalidIndex;
		// Records never move: the slot index is the record's place in the pages.
		for (u32 p = 0; p < m_PageCount; ++p)
		{
			const SCompilerSymbol	*page = m_Pages[p];
			if (slot->m_Value >= page && slot->m_Value < page + kPageSize)
				return p * kPageSize + u32(slot->m_Value - page);
		}
		return kInvalidIndex;
	}

	u32		CCompilerSymbolRegistry::AddSymbol(const SCompilerSymbol &symbol)
	{
		if (m_SymbolIndex == nullptr)
		{
			m_SymbolIndex = Mem::New<Compiler::TNameIndex<SCompilerSymbol*>>();
			if (m_SymbolIndex == nullptr)
				return kInvalidIndex;
		}
		const u32	slot = m_SymbolCount;
		if (slot / kPageSize == m_PageCount)
		{
			if (m_PageCount == m_PageCapacity)
			{
				SCompilerSymbol	**table = static_cast<SCompilerSymbol**>(Mem::_RawAlloc(u64(m_PageCapacity + kPageSize) * sizeof(SCompilerSymbol*)));
				if (table == nullptr)
					return kInvalidIndex;
				for (u32 p = 0; p < m_PageCount; ++p)
					table[p] = m_Pages[p];
				// A reader holding the table before this growth stays valid until the next.
				Mem::_RawFree(m_PreviousPages);
				m_PreviousPages = m_Pages;
				m_Pages = table;
				m_PageCapacity += kPageSize;
			}
			SCompilerSymbol	*page = static_cast<SCompilerSymbol*>(Mem::_RawAlloc(u64(kPageSize) * sizeof(SCompilerSymbol), alignof(SCompilerSymbol) < 8 ? 8 : alignof(SCompilerSymbol)));
			if (page == nullptr)
				return kInvalidIndex;
			for (u32 i = 0; i < kPageSize; ++i)
				new (page + i) SCompilerSymbol();
			m_Pages[m_PageCount++] = page;
		}
		SCompilerSymbol	&record = GetSymbol(slot);
		if (!record.CopyFrom(symbol))
			return kInvalidIndex;
		const CStringId	name = symbol.m_Name;
		bool			inserted = false;
		auto			*indexed = m_SymbolIndex->Insert(name.Hash(), &record, [name](const SCompilerSymbol *s) { return s->m_Name == name; },
													  [](const SCompilerSymbol *s) { return s->m_Name.Hash(); }, &inserted);
		if (indexed == nullptr)
		{
			record.~SCompilerSymbol();
			new (&record) SCompilerSymbol();
			return kInvalidIndex;
		}
		++m_SymbolCount;
		if (inserted)
			return slot;
		// The first symbol of the name stays the one found.
		return FindSymbol(name);
	}

	void	CCompilerSymbolRegistry::AddSymbolIFN(const SCompilerSymbol &symbol)
	{
		if (FindSymbol(symbol.m_Name) == kInvalidIndex)
			AddSymbol(symbol);
	}

	SCompilerFunctionDecl	*CCompilerSymbolRegistry::AddFunctionOverload(const SCompilerSymbol &symbol)
	{
		const u32	slot = AddSymbol(symbol);
		return slot != kInvalidIndex ? GetSymbol(slot).m_Overloads.Append() : nullptr;
	}

	SCompilerFunctionDecl	*CCompilerSymbolRegistry::AddSymbolByName(CStringView name, const char *help)
	{
		SCompilerSymbol	symbol;
		symbol.m_Name = CStringId(name);
		if (symbol.m_Name.Empty())
			return nullptr;
		symbol.m_Kind = SCompilerSymbol::Kind_Function;
		symbol.m_Help = help;
		return AddFunctionOverload(symbol);
	}

	PCompilerSymbolRegistry	CCompilerSymbolRegistry::FindNamespace(CStringId name) const
	{
		if (name.Empty() || m_ChildIndex == nullptr)
			return nullptr;
		const auto	*slot = m_ChildIndex->Find(name.Hash(), [name](const PCompilerSymbolRegistry &r) { return r->m_Name == name; });
		return slot != nullptr ? slot->m_Value : nullptr;
	}

	PCompilerSymbolRegistry	CCompilerSymbolRegistry::CreateNamespace(CStringId name, CStringId path, const char *help)
	{
		if (m_ChildIndex == nullptr)
		{
			m_ChildIndex = Mem::New<Compiler::TNameIndex<PCompilerSymbolRegistry>>();
			if (m_ChildIndex == nullptr)
				return nullptr;
		}
		PCompilerSymbolRegistry	child = Create(name, path, help);
		if (child == nullptr)
			return nullptr;
		// Never matches: a second child of one name is indexed after the first,
		// which lookups keep finding.
		bool			inserted = false;
		PCompilerSymbolRegistry	value = child;
		if (m_ChildIndex->Insert(name.Hash(), std::move(value), [](const PCompilerSymbolRegistry &) { return false; },
								 [](const PCompilerSymbolRegistry &r) { return r->m_Name.Hash(); }, &inserted) == nullptr)
			return nullptr;
		return child;
	}

	PCompilerSymbolRegistry	CCompilerSymbolRegistry::FindOrCreateNamespace(CStringId name, CStringId path, const char *help)
	{
		if (name.Empty())
			return nullptr;
		PCompilerSymbolRegistry	found = FindNamespace(name);
		return found != nullptr ? found : CreateNamespace(name, path, help);
	}

	CString	CCompilerSymbolRegistry::RankSuggestions(CStringView word, TMemoryView<const CString> candidates, u32 maxCount, float threshold)
	{
		TArray<SSimilarityResult>	ranked;
		Strings::FindSimilar(word, TStridedMemoryView<const CString>(candidates.Data(), candidates.Count(), sizeof(CString)), ranked, threshold);
		CString	text;
		if (ranked.Empty())
			return text;
		if (maxCount == 0)
		{
			if (ranked[0].m_Score > 0.05f)
				text = candidates[ranked[0].m_Index];
			return text;
		}
		for (u32 i = 0; i < ranked.Count() && i < maxCount; ++i)
		{
			if (i != 0)
				text += ", ";
			text += candidates[ranked[i].m_Index];
		}
		return text;
	}

	CString	CCompilerSymbolRegistry::SuggestNames(CStringView word, u32 maxCount, float threshold) const
	{
		TArray<CString>	names;
		if (m_SymbolIndex != nullptr)
		{
			for (u32 i = 0; i < m_SymbolIndex->Capacity(); ++i)
			{
				const auto	&slot = m_SymbolIndex->Slots()[i];
				if (slot.m_State == 0 && slot.m_Value->m_Restricted == 0)
					names.PushBack(slot.m_Value->m_Name.ToString());
			}
		}
		if (m_ChildIndex != nullptr)
		{
			for (u32 i = 0; i < m_ChildIndex->Capacity(); ++i)
			{
				const auto	&slot = m_ChildIndex->Slots()[i];
				if (slot.m_State == 0)
					names.PushBack(slot.m_Value->m_Name.ToString());
			}
		}
		return RankSuggestions(word, names.View(), maxCount, threshold);
	}

	u32		CCompilerSymbolRegistry::SymbolIndexSlotCount() const
	{
		return m_SymbolIndex != nullptr ? m_SymbolIndex->Capacity() : 0;
	}

	const SCompilerSymbol	*CCompilerSymbolRegistry::SymbolAtIndexSlot(u32 slot) const
	{
		if (m_SymbolIndex == nullptr || slot >= m_SymbolIndex->Capacity() || m_SymbolIndex->Slots()[slot].m_State != 0)
			return nullptr;
		return m_SymbolIndex->Slots()[slot].m_Value;
	}

	u32		CCompilerSymbolRegistry::ChildIndexSlotCount() const
	{
		return m_ChildIndex != nullptr ? m_ChildIndex->Capacity() : 0;
	}

	CCompilerSymbolRegistry	*CCompilerSymbolRegistry::ChildAtIndexSlot(u32 slot) const
	{
		if (m_ChildIndex == nullptr || slot >= m_ChildIndex->Capacity() || m_ChildIndex->Slots()[slot].m_State != 0)
			return nullptr;
		return m_ChildIndex->Slots()[slot].m_Value.Get();
	}

	//----------------------------------------------------------------------------
	// Environment

	SCompilerEnvironment::SCompilerEnvironment() = default;
	SCompilerEnvironment::~SCompilerEnvironment() { Mem::Delete(m_Keywords); }

	namespace
	{
		u32		KeywordHash(CStringView name) { return CRawHasher_Murmur3::HashBytes(name.Data(), name.Length()); }
	}

	bool	SCompilerEnvironment::AddKeyword(CStringView name, bool requiresParenthesis, FCompilerKeywordParser callback)
	{
		if (m_Keywords == nullptr)
		{
			m_Keywords = Mem::New<Compiler::TNameIndex<SCompilerParserKeyword>>();
			if (m_Keywords == nullptr)
				return false;
		}
		SCompilerParserKeyword	entry;
		entry.m_Name = CString(name);
		entry.m_RequiresParenthesis = requiresParenthesis ? 1 : 0;
		entry.m_Callback = callback;
		if (entry.m_Name.Length() != name.Length())
			return false;
		// A keyword already present is answered before the index may grow: a
		// duplicate must not move the entries others already point to.
		if (FindKeyword(name) != nullptr)
			return true;
		bool	inserted = false;
		return m_Keywords->Insert(KeywordHash(name), std::move(entry), [name](const SCompilerParserKeyword &k) { return k.m_Name.View() == name; },
								  [](const SCompilerParserKeyword &k) { return KeywordHash(k.m_Name.View()); }, &inserted) != nullptr;
	}

	const SCompilerParserKeyword	*SCompilerEnvironment::FindKeyword(CStringView name) const
	{
		if (m_Keywords == nullptr)
			return nullptr;
		const auto	*slot = m_Keywords->Find(KeywordHash(name), [name](const SCompilerParserKeyword &k) { return k.m_Name.View() == name; });
		return slot != nullptr ? &slot->m_Value : nullptr;
	}
}

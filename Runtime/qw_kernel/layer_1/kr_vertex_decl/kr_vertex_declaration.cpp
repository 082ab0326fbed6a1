/*
 * Stores the stream codes of a vertex declaration, either in a small inline array or in a heap
 * block marked by a flag bit in the count, and looks them up by semantic. Assignment goes through
 * Assign, which copies the codes, sorts them and refreshes the semantic flags. FindStream relies
 * on that order and those flags, and falls back on a linear search for larger semantics.
 */
#include "kr_vertex_declaration.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		void	_SortAscending(u32 *codes, u32 count)
		{
			for (u32 i = 1; i < count; ++i)
			{
				const u32	code = codes[i];
				u32			j = i;
				for (; j > 0 && codes[j - 1] > code; --j)
					codes[j] = codes[j - 1];
				codes[j] = code;
			}
		}
	}

	SVertexDeclaration	&SVertexDeclaration::operator=(const SVertexDeclaration &other)
	{
		// If Assign fails, the declaration keeps both its old codes and its old layout fields.
		if (this != &other && Assign(other.Codes(), other.Count()))
		{
			m_VertexCapacity = other.m_VertexCapacity;
			m_VertexCount = other.m_VertexCount;
			m_VertexSize = other.m_VertexSize;
			m_LayoutFlags = other.m_LayoutFlags;
		}
		return *this;
	}

	void	SVertexDeclaration::_Free()
	{
		// Done before the count word is cleared, because that word says whether there is a block
		// to free.
		if (OnHeap())
			Mem::_RawFree(m_Heap);
		m_CountAndFlag = 0;
		m_HeapCapacity = 0;
		for (u32 i = 0; i < kInlineCodes; ++i)
			m_Inline[i] = 0;
	}

	bool	SVertexDeclaration::Assign(const u32 *codes, u32 count)
	{
		if (count <= kInlineCodes)
		{
			u32	local[kInlineCodes] = {};
			for (u32 i = 0; i < count; ++i)
				local[i] = codes[i];	// codes may point into this declaration
			_Free();
			for (u32 i = 0; i < count; ++i)
				m_Inline[i] = local[i];
			m_CountAndFlag = count;
		}
		else
		{
			// The flag shares a word with the count, so the count must stay below it.
			if (count >= kHeapFlag)
				return false;
			const u64	capacity = u64(count) + count / 2 + 8;
			u32	*heap = static_cast<u32*>(Mem::_RawAlloc(capacity * sizeof(u32), 4));
			if (heap == nullptr)
				return false;
			// Copied before _Free, since the source may be this declaration's own block.
			for (u32 i = 0; i < count; ++i)
				heap[i] = codes[i];
			_Free();
			m_Heap = heap;
			m_HeapCapacity = u32(capacity);
			m_CountAndFlag = count | kHeapFlag;
		}
		u32	*own = OnHeap() ? m_Heap : m_Inline;
		for (u32 i = 1; i < count; ++i)
		{
			if (own[i - 1] > own[i])
			{
				_SortAscending(own, count);
				break;
			}
		}
		_UpdateSemanticFlags();
		return true;
	}

	u32	SVertexDeclaration::FindStream(u32 semantic) const
	{
		if (semantic == VertexSemantic_Invalid)
			return g_InvalidVertexStreamIndex;
		if (semantic > VertexSemantic_Texcoord)
			return FindCode(semantic);
		// With built-in semantics 1, 2 and 4 present, looking up 4 masks the flags to the bits
		// below it and counts two, so the index is 2. This needs each built-in semantic to occur
		// at most once.
		if ((m_LayoutFlags & (1u << semantic)) == 0)
			return g_InvalidVertexStreamIndex;
		// Built-in semantics sort first: the index is the number of built-in ones below.
		return u32(__builtin_popcount(m_LayoutFlags & ((1u << semantic) - 1) & ~u32(Layout_Interleaved)));
	}

	u32	SVertexDeclaration::FindCode(u32 semantic) const
	{
		const u32	*codes = Codes();
		for (u32 i = 0, n = Count(); i < n; ++i)
			if (VertexStreamCode::Semantic(codes[i]) == semantic)
				return i;
		return g_InvalidVertexStreamIndex;
	}

	bool	SVertexDeclaration::operator==(const SVertexDeclaration &other) const
	{
		if (Count() != other.Count())
			return false;
		for (u32 i = 0, n = Count(); i < n; ++i)
			if (Code(i) != other.Code(i))
				return false;
		return true;
	}
}

/*
 * A processor set of growable size, stored as 32-bit words with a cached count and the first and
 * last processor. Small masks live inside the object; _Grow moves them to the heap and marks that
 * in the top bit of m_WordCount. Writers change the words through _Words() and then bring the
 * cached values up to date, mostly with _RecomputeBounds. Storage never shrinks, and an empty mask
 * has first 0xFFFF and last 0.
 */
#include "kr_threads.h"
#include "kr_mem.h"

#include <string.h>

namespace Flarewisp
{
	CGenericAffinityMask::CGenericAffinityMask(const CGenericAffinityMask &other)
	{
		*this = other;
	}

	CGenericAffinityMask::~CGenericAffinityMask()
	{
		if (_OnHeap())
			Mem::_RawFree(m_Heap);
	}

	CGenericAffinityMask	&CGenericAffinityMask::operator=(const CGenericAffinityMask &other)
	{
		if (&other == this)
			return *this;
		const u32	otherWords = other.WordCount();
		if (otherWords > WordCount() && !_Grow(otherWords))
		{
			// Keep what fits: a mask that cannot hold the copy stays a valid subset.
			u32	*dst = _Words();
			for (u32 w = 0; w < WordCount(); ++w)
				dst[w] = other.Word(w);
			// The other mask's count and bounds may describe processors that were cut off, so they
			// are worked out from the words kept.
			_RecomputeBounds();
			return *this;
		}
		u32			*dst = _Words();
		// Runs over this mask's words, not the other's, so old bits beyond a shorter source are
		// overwritten too.
		for (u32 w = 0; w < WordCount(); ++w)
			dst[w] = other.Word(w);
		m_Count = other.m_Count;
		m_First = other.m_First;
		m_Last = other.m_Last;
		return *this;
	}

	bool	CGenericAffinityMask::_Grow(u32 wordCount)
	{
		if (wordCount <= WordCount())
			return true;
		// The top bit of m_WordCount is the heap mark, which leaves 31 bits for the count.
		if (wordCount > 0x7FFFFFFFu)
			return false;
		u32	*words = static_cast<u32*>(Mem::_RawAlloc(u64(wordCount) * sizeof(u32), 0));
		if (words == nullptr)
			return false;
		const u32	oldCount = WordCount();
		// Copy before the old block is freed, since _Words() still points into it. The added words
		// are zeroed, so growing adds no processors.
		memcpy(words, _Words(), oldCount * sizeof(u32));
		memset(words + oldCount, 0, (wordCount - oldCount) * sizeof(u32));
		if (_OnHeap())
			Mem::_RawFree(m_Heap);
		m_Heap = words;
		m_WordCount = wordCount | 0x80000000u;
		return true;
	}

	void	CGenericAffinityMask::_RecomputeBounds()
	{
		const u32	*words = _Words();
		u32			count = 0;
		u32			first = 0xFFFF;
		u32			last = 0;
		for (u32 w = 0; w < WordCount(); ++w)
		{
			const u32	bits = words[w];
			// Zero words must be skipped: the ctz and clz builtins are undefined for 0.
			if (bits == 0)
				continue;
			count += __builtin_popcount(bits);
			if (first == 0xFFFF)
				first = w * 32 + __builtin_ctz(bits);
			// With words {0, 5} the count is 2, the first processor 32 + 0 = 32 and the last 32 +
			// 31 - 29 = 34.
			last = w * 32 + 31 - __builtin_clz(bits);
		}
		m_Count = count;
		m_First = u16(first > 0xFFFF ? 0xFFFF : first);
		m_Last = u16(last > 0xFFFF ? 0xFFFF : last);
	}

	void	CGenericAffinityMask::Clear()
	{
		memset(_Words(), 0, WordCount() * sizeof(u32));
		// An empty mask reads as first 0xFFFF / last 0 everywhere else; keep one form.
		m_Count = 0;
		m_First = 0xFFFF;
		m_Last = 0;
	}

	bool	CGenericAffinityMask::Contains(u32 processor) const
	{
		const u32	w = processor / 32;
		return w < WordCount() && (_Words()[w] & (1u << (processor & 31))) != 0;
	}

	bool	CGenericAffinityMask::AddProcessor(u32 processor)
	{
		// 0xFFFF is also the first value of an empty mask, so it cannot name a processor.
		if (processor >= 0xFFFF)	// first/last are 16-bit
			return false;
		const u32	w = processor / 32;
		if (!_Grow(w + 1))
			return false;
		u32			&word = _Words()[w];
		const u32	bit = 1u << (processor & 31);
		// Adding a processor twice must not raise the count, so only a newly set bit updates the
		// cached values.
		if ((word & bit) == 0)
		{
			word |= bit;
			++m_Count;
			if (m_Count == 1 || processor < m_First)
				m_First = u16(processor);
			if (m_Count == 1 || processor > m_Last)
				m_Last = u16(processor);
		}
		return true;
	}

	void	CGenericAffinityMask::RemoveProcessor(u32 processor)
	{
		if (!Contains(processor))
			return;
		_Words()[processor / 32] &= ~(1u << (processor & 31));
		// The removed processor may have been the first or the last, and finding its successor
		// takes a scan.
		_RecomputeBounds();
	}

	bool	CGenericAffinityMask::SetWord(u32 wordIndex, u32 bits)
	{
		// The highest index accepted is 2046, whose last processor is 65503, still below the
		// 0xFFFF mark.
		if (wordIndex >= 0xFFFF / 32)
			return false;
		if (!_Grow(wordIndex + 1))
			return false;
		_Words()[wordIndex] = bits;
		_RecomputeBounds();
		return true;
	}

	bool	CGenericAffinityMask::operator|=(const CGenericAffinityMask &other)
	{
		bool	ok = true;
		for (u32 w = 0; w < other.WordCount(); ++w)
		{
			// Zero words are skipped so that a large but sparse mask does not force growth. When a
			// word cannot be stored the others are still merged, and the result is false.
			if (other.Word(w) != 0)
				ok &= SetWord(w, Word(w) | other.Word(w));
		}
		return ok;
	}

	bool	CGenericAffinityMask::operator&=(const CGenericAffinityMask &other)
	{
		u32	*words = _Words();
		// An intersection never needs more words, so nothing here can fail.
		for (u32 w = 0; w < WordCount(); ++w)
			words[w] &= other.Word(w);
		_RecomputeBounds();
		return true;
	}

	void	CGenericAffinityMask::ToSystemSet(u64 (&outBits)[SystemSetSize / 64]) const
	{
		memset(outBits, 0, sizeof(outBits));
		// Processors from SystemSetSize upwards do not fit and are left out.
		const u32	words = WordCount() < SystemSetSize / 32 ? WordCount() : SystemSetSize / 32;
		// Even words fill the low half and odd words the high half: processor 40 is bit 8 of word
		// 1 and becomes bit 40 of outBits[0].
		for (u32 w = 0; w < words; ++w)
			outBits[w / 2] |= u64(Word(w)) << ((w & 1) * 32);
	}

	bool	CGenericAffinityMask::FromSystemSet(const u64 (&bits)[SystemSetSize / 64])
	{
		Clear();
		bool	ok = true;
		for (u32 i = 0; i < SystemSetSize / 64; ++i)
		{
			if (bits[i] == 0)
				continue;
			// Each half is set only when nonzero, so the mask grows no further than its highest
			// processor needs.
			if (u32(bits[i]) != 0)
				ok &= SetWord(2 * i, u32(bits[i]));
			if (u32(bits[i] >> 32) != 0)
				ok &= SetWord(2 * i + 1, u32(bits[i] >> 32));
		}
		return ok;
	}
}

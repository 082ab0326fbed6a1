// Vertex declarations: insertion by semantic, set operations on code lists,
// element sizes and the buffer layout.
#include "kr_vertex_declaration.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		// Element bytes by format code (base type x 4 + components - 1): plain,
		// and in a 16-byte slot (three 4-byte components take 16).
		constexpr u8	kPlainSize[32] = { 1, 2, 3, 4, 1, 2, 3, 4, 2, 4, 6, 8, 2, 4, 6, 8, 4, 8, 12, 16, 4, 8, 12, 16, 2, 4, 6, 8, 4, 8, 12, 16 };
		// Format 18 is base type 4 with three components: 12 bytes in the plain table, 16 in this
		// one.
		constexpr u8	kSlotSize[32] = { 1, 2, 3, 4, 1, 2, 3, 4, 2, 4, 6, 8, 2, 4, 6, 8, 4, 8, 16, 16, 4, 8, 16, 16, 2, 4, 6, 8, 4, 8, 16, 16 };

		QW_FORCEINLINE u64	RoundUp16(u64 v) { return (v + 15) & ~u64(15); }
	}

	u32	SVertexDeclaration::ElementSize(u32 code)
	{
		const u32	format = code & VertexStreamCode::kFormatMask;
		return VertexStreamCode::IsAligned(code) ? kSlotSize[format] : kPlainSize[format];
	}

	// Equal neighbours fail too, so true also means that there are no duplicates. An empty list or
	// a single code passes.
	bool	SVertexDeclaration::IsStrictlySorted() const
	{
		const u32	*codes = Codes();
		for (u32 i = 1, n = Count(); i < n; ++i)
		{
			if (codes[i - 1] >= codes[i])
				return false;
		}
		return true;
	}

	// Room for `count` codes: inline up to six, then a heap block growing like TArray.
	bool	SVertexDeclaration::_Reserve(u32 count)
	{
		const u32	capacity = OnHeap() ? m_HeapCapacity : kInlineCodes;
		if (count <= capacity)
			return true;
		if (count >= kHeapFlag)
			return false;
		// The seventh code moves the list from the inline array to a block of 7 + 3 + 8 = 18
		// codes. The new capacity is stored only after the allocation succeeded, so a failure
		// leaves the list unchanged.
		const u64	grown = u64(count) + count / 2 + 8;
		u32			*heap;
		if (OnHeap())
		{
			heap = static_cast<u32*>(Mem::_RawRealloc(m_Heap, grown * sizeof(u32), 4));
			if (heap == nullptr)
				return false;
		}
		else
		{
			heap = static_cast<u32*>(Mem::_RawAlloc(grown * sizeof(u32), 4));
			if (heap == nullptr)
				return false;
			for (u32 i = 0, n = Count(); i < n; ++i)
				heap[i] = m_Inline[i];
			// Only the flag is added: the count stays the same, and the caller raises it once the
			// new code is in place.
			m_CountAndFlag |= kHeapFlag;
		}
		m_Heap = heap;
		m_HeapCapacity = u32(grown);
		return true;
	}

	// Inserts one code at its sorted place. It returns true without a change if the very same code
	// is present, and false if the semantic is taken by a different code or the list cannot grow.
	bool	SVertexDeclaration::InsertCode(u32 code)
	{
		const u32	semantic = VertexStreamCode::Semantic(code);
		const u32	count = Count();
		u32			at = 0;
		// Finds the first code whose semantic is not smaller, which relies on the list being
		// sorted. Inserting semantic 2 between 1 and 3 gives position 1.
		while (at < count && VertexStreamCode::Semantic(Code(at)) < semantic)
			++at;
		if (at < count && VertexStreamCode::Semantic(Code(at)) == semantic)
			return Code(at) == code;
		if (!_Reserve(count + 1))
			return false;
		// Fetched after _Reserve, which may have moved the codes to another block.
		u32	*codes = OnHeap() ? m_Heap : m_Inline;
		// Runs from the end so that no code is overwritten before it has been moved.
		for (u32 i = count; i > at; --i)
			codes[i] = codes[i - 1];
		codes[at] = code;
		m_CountAndFlag = (m_CountAndFlag & kHeapFlag) | (count + 1);
		_UpdateSemanticFlags();
		return true;
	}

	// Keeps the semantics found in both lists, with the codes taken from other: where the formats
	// differ, other's wins. Semantics 0, 2, 5 against 2, 3, 5 give 2 and 5.
	bool	SVertexDeclaration::Intersect(const SVertexDeclaration &other, SVertexDeclaration &out) const
	{
		// The result is cleared before the walk, so an output that is also an input goes through a
		// temporary.
		if (&out == this || &out == &other)
		{
			SVertexDeclaration	tmp;
			if (!Intersect(other, tmp))
				return false;
			return out.Assign(tmp.Codes(), tmp.Count());
		}
		out.Assign(nullptr, 0);
		const u32	n = other.Count();
		u32			cursor = 0;
		for (u32 i = 0, count = Count(); i < count && cursor < n; ++i)
		{
			const u32	semantic = VertexStreamCode::Semantic(Code(i));
			// Both lists are sorted, so the cursor only moves forward and each list is walked
			// once.
			while (cursor < n && VertexStreamCode::Semantic(other.Code(cursor)) < semantic)
				++cursor;
			if (cursor < n && VertexStreamCode::Semantic(other.Code(cursor)) == semantic && !out.InsertCode(other.Code(cursor)))
				return false;
		}
		return true;
	}

	// Adds to what out already holds instead of clearing it. On a conflict the code that came
	// first stays: out's own, then those of a, then those of b.
	bool	SVertexDeclaration::Union(const SVertexDeclaration &a, const SVertexDeclaration &b, SVertexDeclaration &out)
	{
		if (&out == &a || &out == &b)
		{
			// Starts as a copy of out, so the aliased case also keeps out's codes, and no list
			// grows while it is being walked.
			SVertexDeclaration	tmp = out;
			if (!Union(a, b, tmp))
				return false;
			return out.Assign(tmp.Codes(), tmp.Count());
		}
		for (const SVertexDeclaration *d : { &a, &b })
		{
			for (u32 i = 0, n = d->Count(); i < n; ++i)
			{
				// A refused code of an ordinal already present is not a failure.
				const u32	code = d->Code(i);
				// The lookup tells the two refusals apart: if the semantic is present, the earlier
				// code was kept; if not, the list could not grow.
				if (!out.InsertCode(code) && out.FindCode(VertexStreamCode::Semantic(code)) == g_InvalidVertexStreamIndex)
					return false;
			}
		}
		return true;
	}

	bool	SVertexDeclaration::Merge(const SVertexDeclaration &other)
	{
		// Merging with itself adds nothing, and the loop below must not insert into the list it
		// reads.
		if (&other == this)
			return true;
		for (u32 i = 0, n = other.Count(); i < n; ++i)
		{
			const u32	code = other.Code(i);
			if (!InsertCode(code) && FindCode(VertexStreamCode::Semantic(code)) == g_InvalidVertexStreamIndex)
				return false;
		}
		return true;
	}

	//----------------------------------------------------------------------------

	void	SVertexDeclaration::_ComputeLayout()
	{
		// m_VertexSize has two meanings: the stride of one vertex when interleaved, otherwise the
		// bytes of all streams together.
		_UpdateSemanticFlags();
		const u32	*codes = Codes();
		const u32	n = Count();
		u64			size = 0;
		if (IsInterleaved())
		{
			bool	slotted = false;
			for (u32 i = 0; i < n; ++i)
			{
				size += ElementSize(codes[i]);
				slotted |= VertexStreamCode::IsAligned(codes[i]);
				// Pads in front of an aligned element. A plain 12-byte element followed by an
				// aligned one of three 4-byte components gives 12, padded to 16, plus 16, so 32.
				if (i + 1 < n && VertexStreamCode::IsAligned(codes[i + 1]))
					size = RoundUp16(size);
			}
			// The stride must be a multiple of 16 as well, or the aligned elements of the next
			// vertex would be off their boundary.
			if (slotted)
				size = RoundUp16(size);
		}
		else
		{
			// Each stream is a block of its own, rounded up to 16 bytes: three vertices of 12
			// bytes take 48, not 36.
			for (u32 i = 0; i < n; ++i)
				size += RoundUp16(u64(m_VertexCapacity) * ElementSize(codes[i]));
		}
		// Too large a size saturates instead of wrapping to a small one.
		m_VertexSize = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(size);
	}

	bool	SVertexDeclaration::Setup(TMemoryView<const u32> codes, bool interleaved, u32 vertexCapacity)
	{
		// A view of this declaration's own codes needs no copy, so Setup can be used to change
		// just the layout.
		if (codes.Data() != Codes() && !Assign(codes.Data(), codes.Count()))
			return false;
		// This also wipes the semantic bits, which _ComputeLayout sets again.
		m_LayoutFlags = interleaved ? u32(Layout_Interleaved) : 0u;
		m_VertexCapacity = vertexCapacity;
		// Set again after the capacity, so that SetVertexCount works with the new one.
		SetVertexCount(m_VertexCount);
		_ComputeLayout();
		return true;
	}

	bool	SVertexDeclaration::Setup(const SVertexDeclaration &codes, bool interleaved, u32 vertexCapacity)
	{
		return Setup(codes.View(), interleaved, vertexCapacity);
	}

	void	SVertexDeclaration::SetVertexCapacity(u32 vertexCapacity)
	{
		m_VertexCapacity = vertexCapacity;
		SetVertexCount(m_VertexCount);
		_ComputeLayout();
	}

	void	SVertexDeclaration::SetInterleaved(bool interleaved)
	{
		// Only this one bit changes, but it decides what m_VertexSize means, so the layout is
		// computed anew.
		m_LayoutFlags = (m_LayoutFlags & ~u32(Layout_Interleaved)) | (interleaved ? u32(Layout_Interleaved) : 0u);
		_ComputeLayout();
	}

	u64	SVertexDeclaration::StreamOffsetAndStride(u32 stream) const
	{
		const u32	*codes = Codes();
		const u32	n = Count();
		// An index out of range gives zero for both offset and stride.
		if (stream >= n)
			return 0;
		u64	offset = 0;
		u32	stride;
		if (IsInterleaved())
		{
			// Repeats the padding steps of _ComputeLayout; the two must be changed together or
			// offsets and stride no longer match. In the example there, stream 1 starts at 16 with
			// a stride of 32.
			for (u32 j = 0; j < stream; ++j)
			{
				offset += ElementSize(codes[j]);
				if (VertexStreamCode::IsAligned(codes[j + 1]))
					offset = RoundUp16(offset);
			}
			stride = m_VertexSize;
		}
		else
		{
			for (u32 j = 0; j < stream; ++j)
				offset += RoundUp16(u64(m_VertexCapacity) * ElementSize(codes[j]));
			stride = ElementSize(codes[stream]);
		}
		// Offset in the low 32 bits, stride in the high 32: offset 16 and stride 32 give
		// 0x0000002000000010.
		return (offset & 0xFFFFFFFFull) | (u64(stride) << 32);
	}
}

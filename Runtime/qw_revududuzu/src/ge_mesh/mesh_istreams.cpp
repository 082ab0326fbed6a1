// Index streams: storage, width conversion, appends and winding.
#include "ge_mesh_istream.h"
#include "ge_revududuzu.h"

#include <string.h>

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kAlignment = 16;
		constexpr u32	k16BitLimit = 0x10000;			// sums below it fit a 16-bit stream
		constexpr u32	kOptimizeLimit = 0xFFF0;		// indices from 65520 up stay 32-bit

		// Half again plus 8, so that repeated small appends seldom reallocate: 10 needed gives 10
		// + 5 + 8 = 23. The sum is 64-bit, and callers must check it against 0xFFFFFFFF before
		// narrowing it to the 32-bit capacity.
		QW_FORCEINLINE u64	GrowCapacity(u64 needed) { return needed + needed / 2 + 8; }

		template<typename T>
		u32		MaxOf(const T *p, u32 count)
		{
			T	m = 0;
			for (u32 i = 0; i < count; ++i)
				m = p[i] > m ? p[i] : m;
			return m;
		}

		// The running minimum is a u32 whatever T is, so an empty range gives 0xFFFFFFFF, a value
		// no 16-bit stream can hold.
		template<typename T>
		u32		MinOf(const T *p, u32 count)
		{
			u32	m = 0xFFFFFFFFu;
			for (u32 i = 0; i < count; ++i)
				m = p[i] < m ? p[i] : m;
			return m;
		}

		u32		MaxIndexOf(const void *data, u32 count, bool is16)
		{
			if (data == nullptr || count == 0)
				return 0;
			return is16 ? MaxOf(static_cast<const u16*>(data), count) : MaxOf(static_cast<const u32*>(data), count);
		}

		// Source indices plus the base vertex, at the destination's width.
		template<typename TDst, typename TSrc>
		void	CopyWithBase(TDst *dst, const TSrc *src, u32 count, u32 base)
		{
			// The sum is cut to TDst without a check, so the destination width must be settled
			// before the copy; the appends do that by comparing the base plus the largest index
			// with k16BitLimit.
			for (u32 i = 0; i < count; ++i)
				dst[i] = TDst(u32(src[i]) + base);
		}

		// Triangle i of the strip, odd ones reversed so all keep the strip's facing.
		template<typename TDst, typename TSrc>
		void	StripToList(TDst *dst, const TSrc *src, u32 count, u32 base)
		{
			// Writes 3 * (count - 2) indices, which the destination must already have room for.
			// The strip 0 1 2 3 4 becomes 0 1 2, 3 2 1, 2 3 4. With fewer than three indices
			// nothing is written.
			for (u32 i = 0; i + 2 < count; ++i, dst += 3)
			{
				const u32	a = u32(src[i]) + base, b = u32(src[i + 1]) + base, c = u32(src[i + 2]) + base;
				dst[0] = TDst((i & 1) == 0 ? a : c);
				dst[1] = TDst(b);
				dst[2] = TDst((i & 1) == 0 ? c : a);
			}
		}

		template<typename T>
		void	Reverse(T *p, u32 first, u32 last)
		{
			// Both ends are inclusive. The last index is only lowered while it is above the first,
			// so it can't wrap below 0.
			while (first < last)
			{
				const T	t = p[first];
				p[first++] = p[last];
				p[last--] = t;
			}
		}

		// Reverses each sub-strip in place and keeps the index count. With 0 1 2 2 3 3 4 5 the
		// join is found at i = 2: the first run becomes 2 1 0 and its repeat 0. At the end the
		// second run becomes 5 4 3 and the index before it 5, which gives 2 1 0 0 5 5 4 3.
		template<typename T>
		void	FlipStrip(T *p, u32 count)
		{
			u32	s = 0;
			for (u32 i = 0; i < count; ++i)
			{
				if (i + 3 < count && p[i] == p[i + 1] && p[i + 2] == p[i + 3])
				{
					// A join a a b b: flip the sub-strip before it and mend both ends.
					Reverse(p, s, i);
					// The reversal put the sub-strip's former first index at its end, so the
					// repeat that opens the join has to be copied again.
					p[i + 1] = p[i];
					// The previous join closes with a repeat of this sub-strip's first index, and
					// that index has just changed too.
					if (s > 0)
						p[s - 1] = p[s];
					// The next sub-strip starts at the second b. Setting i one lower lets the
					// loop's increment resume exactly there.
					s = i + 3;
					i = s - 1;
					continue;
				}
				// The last sub-strip has no join after it to trigger the reversal, so the end of
				// the strip does.
				if (i == count - 1)
				{
					Reverse(p, s, count - 1);
					if (s > 0)
						p[s - 1] = p[s];
				}
			}
		}

		// Swapping the second and third index turns each triangle and keeps its first vertex: 0 1
		// 2 becomes 0 2 1. One or two trailing indices are left as they are.
		template<typename T>
		void	FlipList(T *p, u32 count)
		{
			for (u32 k = 0; k + 3 <= count; k += 3)
			{
				const T	t = p[k + 1];
				p[k + 1] = p[k + 2];
				p[k + 2] = t;
			}
		}

		void	LogConversionFailure()
		{
			CLog::Log(LogLevel_Error, Revududuzu::MeshLogClass(), "Failed allocating new index buffer: aborting conversion.");
		}
	}

	//----------------------------------------------------------------------------

	CMeshIStream::CMeshIStream(const CMeshIStream &other)
	:	m_Flags(other.m_Flags)
	{
		if (other.m_Count == 0)
			return;
		const u64	bytes = u64(other.m_Count) * other.IndexSize();
		// If this allocation fails the copy stays empty but keeps the flags. A constructor can't
		// report that, so callers that care compare the counts, as the self-append does.
		m_Data = static_cast<u8*>(Mem::_RawAlloc(bytes, kAlignment));
		if (m_Data == nullptr)
			return;
		memcpy(m_Data, other.m_Data, bytes);
		m_Count = other.m_Count;
		// Only the used part is copied, so spare capacity of the source is not carried over.
		m_Capacity = other.m_Count;
	}

	// The copy is made first and its buffer then taken over, with its fields cleared so that its
	// destructor does not free that buffer. If the copy could not be allocated, this stream ends
	// up empty with the other's flags.
	CMeshIStream	&CMeshIStream::operator=(const CMeshIStream &other)
	{
		if (this == &other)
			return *this;
		CMeshIStream	copy(other);
		if (m_Data != nullptr)
			Mem::_RawFree(m_Data);
		m_Data = copy.m_Data;
		m_Count = copy.m_Count;
		m_Capacity = copy.m_Capacity;
		m_Flags = other.m_Flags;
		copy.m_Data = nullptr;
		copy.m_Count = 0;
		copy.m_Capacity = 0;
		return *this;
	}

	CMeshIStream::~CMeshIStream()
	{
		if (m_Data != nullptr)
			Mem::_RawFree(m_Data);
	}

	// Changes the count only: nothing is allocated, and indices newly brought into range hold
	// whatever the buffer had there.
	bool	CMeshIStream::SetCount(u32 count)
	{
		if (count > m_Capacity)
			return false;
		m_Count = count;
		return true;
	}

	// There is no range check; i must be below the count.
	u32		CMeshIStream::Index(u32 i) const
	{
		return Is16Bit() ? reinterpret_cast<const u16*>(m_Data)[i] : reinterpret_cast<const u32*>(m_Data)[i];
	}

	//----------------------------------------------------------------------------

	u32		CMeshIStream::PrimitiveCount() const
	{
		switch (Primitive())
		{
		case TriangleList:	return m_Count / 3;
		case LineList:		return m_Count / 2;
		default:			return m_Count < 2 ? 0 : m_Count - 2;
		}
	}

	// Reads three consecutive indices in stored order, from 3 * i in a list and from i in a strip.
	// In other modes the output is returned untouched. The caller keeps i below PrimitiveCount().
	u32		*CMeshIStream::GetTriangle(u32 i, u32 out[3]) const
	{
		const EPrimitive	mode = Primitive();
		if (mode != TriangleStrip && mode != TriangleList)
			return out;
		const u32	first = mode == TriangleList ? 3 * i : i;
		for (u32 k = 0; k < 3; ++k)
			out[k] = Index(first + k);
		return out;
	}

	u32		CMeshIStream::MaxIndex() const
	{
		return MaxIndexOf(m_Data, m_Count, Is16Bit());
	}

	// An empty stream gives 0xFFFFFFFF here but 0 from MaxIndex(), so its minimum lies above its
	// maximum.
	u32		CMeshIStream::MinIndex() const
	{
		if (m_Data == nullptr || m_Count == 0)
			return 0xFFFFFFFFu;
		return Is16Bit() ? MinOf(reinterpret_cast<const u16*>(m_Data), m_Count) : MinOf(reinterpret_cast<const u32*>(m_Data), m_Count);
	}

	//----------------------------------------------------------------------------

	bool	CMeshIStream::SetIndexSize(u32 bytes)
	{
		// The second test is needed because an unsupported size, such as 3, would otherwise pass
		// as a match for a 32-bit stream.
		if ((bytes == 2) == Is16Bit() && (bytes == 2 || bytes == 4))
			return true;
		if (m_Count == 0)
		{
			if (bytes == 2 && !Is16Bit())
				m_Flags |= Flag_16Bit;
			else if (Is16Bit())
			{
				// The buffer now holds half as many of the wider indices.
				m_Flags &= ~u32(Flag_16Bit);
				m_Capacity /= 2;
			}
			return true;
		}
		if (bytes != 2 && bytes != 4)
			return false;
		// The new buffer is filled before the old one is released, so a failed allocation leaves
		// the stream as it was.
		u8	*data = static_cast<u8*>(Mem::_RawAlloc(u64(m_Count) * bytes, kAlignment));
		if (data == nullptr)
		{
			LogConversionFailure();
			return false;
		}
		// The target width differs from the current one here, so the source type follows from it.
		// Narrowing drops the upper 16 bits without a check; both OptimizeIndexSize() overloads
		// test the range before they ask for it.
		if (bytes == 4)
			CopyWithBase(reinterpret_cast<u32*>(data), reinterpret_cast<const u16*>(m_Data), m_Count, 0);
		else
			CopyWithBase(reinterpret_cast<u16*>(data), reinterpret_cast<const u32*>(m_Data), m_Count, 0);
		Mem::_RawFree(m_Data);
		m_Data = data;
		// The new buffer was sized for the used indices, so any spare capacity is gone after a
		// conversion.
		m_Capacity = m_Count;
		m_Flags ^= Flag_16Bit;
		return true;
	}

	// Relies on the caller's vertex count and does not scan the indices. The result is true only
	// if a conversion took place, so an already 16-bit stream gives false.
	bool	CMeshIStream::OptimizeIndexSize(u32 vertexCount)
	{
		if (m_Count == 0 || vertexCount == 0 || vertexCount >= kOptimizeLimit || Is16Bit())
			return false;
		CLog::Log(LogLevel_Info, Revududuzu::MeshLogClass(), "optimizing indices storage, converting indices from 4 bytes to 2 bytes");
		return SetIndexSize(2);
	}

	// Scans for the largest index instead of using a vertex count: 65519 still converts, 65520
	// does not.
	bool	CMeshIStream::OptimizeIndexSize()
	{
		if (m_Count == 0 || Is16Bit() || MaxIndex() >= kOptimizeLimit)
			return false;
		CLog::Log(LogLevel_Info, Revududuzu::MeshLogClass(), "optimizing indices storage, converting indices from 4 bytes to 2 bytes");
		return SetIndexSize(2);
	}

	//----------------------------------------------------------------------------

	bool	CMeshIStream::_Realloc(u32 capacity)
	{
		const u32	size = IndexSize();
		u8			*data = static_cast<u8*>(Mem::_RawRealloc(m_Data, u64(capacity) * size, kAlignment));
		// A null result is a failure only when memory was asked for. On failure no field has been
		// changed.
		if (data == nullptr && capacity != 0)
			return false;
		// Zeroing starts at the old capacity, not at the count, so slots between the two keep
		// their former contents.
		if (capacity > m_Capacity)
			memset(data + u64(m_Capacity) * size, 0, u64(capacity - m_Capacity) * size);
		m_Data = data;
		m_Capacity = capacity;
		// Shrinking below the count drops the indices at the end.
		if (m_Count > capacity)
			m_Count = capacity;
		return true;
	}

	bool	CMeshIStream::Reserve(u32 n)
	{
		if (m_Capacity >= n)
			return true;
		const u64	m = GrowCapacity(n);
		if (m > 0xFFFFFFFFull || !_Realloc(u32(m)))
			return false;
		m_Count = u32(m);
		return true;
	}

	// Allocates just what is asked, without the extra room of GrowCapacity(), and leaves the count
	// alone.
	bool	CMeshIStream::ReserveExact(u32 n)
	{
		return m_Capacity >= n || _Realloc(n);
	}

	// Zero releases the buffer. Any other size that differs from the count makes the capacity
	// exactly n, so shrinking gives memory back as well.
	bool	CMeshIStream::Resize(u32 n)
	{
		if (n == 0)
		{
			if (m_Data != nullptr)
				Mem::_RawFree(m_Data);
			m_Data = nullptr;
			m_Count = 0;
			m_Capacity = 0;
			return true;
		}
		if (n == m_Count)
			return true;
		if (!_Realloc(n))
			return false;
		m_Count = n;
		return true;
	}

	// Sets the capacity even when it is lower than before. The count changes only if it no longer
	// fits.
	bool	CMeshIStream::Reallocate(u32 n)
	{
		return _Realloc(n);
	}

	// Adds n to the count and returns the position of the first new index, which the caller then
	// has to fill. It gives kInvalidIndex, with the count unchanged, if the total passes 32 bits
	// or the memory can't be had. The buffer may move, so pointers into it have to be taken
	// afterwards.
	u32		CMeshIStream::Grow(u32 n)
	{
		const u64	c = u64(m_Count) + n;
		if (c > 0xFFFFFFFFull)
			return kInvalidIndex;
		if (m_Capacity < c)
		{
			const u64	m = GrowCapacity(c);
			if (m > 0xFFFFFFFFull || !_Realloc(u32(m)))
				return kInvalidIndex;
		}
		const u32	first = m_Count;
		m_Count = u32(c);
		return first;
	}

	//----------------------------------------------------------------------------

	bool	CMeshIStream::_Widen()
	{
		return !Is16Bit() || SetIndexSize(4);
	}

	// Appends without a base vertex. A 32-bit source widens a 16-bit stream whatever its values
	// are, so 16-bit data is never narrowed into.
	u32		CMeshIStream::AppendStream(const SView &view)
	{
		if (view.m_Data == nullptr || view.m_Count == 0)
			return kInvalidIndex;
		const bool	source16 = (view.m_Flags & Flag_16Bit) != 0;
		if (Is16Bit() && !source16 && !_Widen())
			return kInvalidIndex;
		const u32	first = Grow(view.m_Count);
		if (first == kInvalidIndex)
			return kInvalidIndex;
		if (Is16Bit())
			CopyWithBase(reinterpret_cast<u16*>(m_Data) + first, static_cast<const u16*>(view.m_Data), view.m_Count, 0);
		else if (source16)
			CopyWithBase(reinterpret_cast<u32*>(m_Data) + first, static_cast<const u16*>(view.m_Data), view.m_Count, 0);
		else
			CopyWithBase(reinterpret_cast<u32*>(m_Data) + first, static_cast<const u32*>(view.m_Data), view.m_Count, 0);
		return first;
	}

	u32		CMeshIStream::AppendStream(const CMeshIStream &other, u32 baseVertex)
	{
		// An empty source yields kInvalidIndex, the same value as a failure, unlike
		// AppendIndices(), which returns the current count.
		if (other.m_Data == nullptr || other.m_Count == 0)
			return kInvalidIndex;
		if (&other == this)
		{
			const CMeshIStream	copy(other);		// the source must not move under the copy
			return copy.m_Count == 0 ? kInvalidIndex : AppendStream(copy, baseVertex);
		}
		// The sum is 64-bit so that a large base can't wrap and seem to fit. A base of 65000 with
		// a largest index of 535 gives 65535 and stays 16-bit; 536 forces 32-bit.
		const bool	fits16 = other.Is16Bit() && u64(baseVertex) + other.MaxIndex() < k16BitLimit;
		if (Is16Bit() && !fits16 && !_Widen())
			return kInvalidIndex;
		const u32	first = Grow(other.m_Count);
		if (first == kInvalidIndex)
			return kInvalidIndex;
		// A stream that is still 16-bit here proves that the source is 16-bit as well and that its
		// sums fit.
		if (Is16Bit())
			CopyWithBase(reinterpret_cast<u16*>(m_Data) + first, reinterpret_cast<const u16*>(other.m_Data), other.m_Count, baseVertex);
		else if (other.Is16Bit())
			CopyWithBase(reinterpret_cast<u32*>(m_Data) + first, reinterpret_cast<const u16*>(other.m_Data), other.m_Count, baseVertex);
		else
			CopyWithBase(reinterpret_cast<u32*>(m_Data) + first, reinterpret_cast<const u32*>(other.m_Data), other.m_Count, baseVertex);
		return first;
	}

	// Shared body of both AppendIndices() overloads. Strips are expanded when this stream is a
	// list, while a list can't be turned into a strip and is refused. Other combinations are
	// copied index by index with the base added.
	template<typename TSrc>
	u32		CMeshIStream::_AppendRaw(const TSrc *indices, u32 count, u32 baseVertex, EPrimitive sourceMode)
	{
		if (Primitive() == TriangleStrip && sourceMode == TriangleList)
		{
			CLog::Log(LogLevel_Error, Revududuzu::MeshLogClass(), "index stripification not handled at runtime");
			return kInvalidIndex;
		}
		if (indices == nullptr || count == 0)
			return m_Count;
		const u64	largest = u64(baseVertex) + MaxOf(indices, count);
		// Widening comes before Grow() because the conversion cuts the capacity to the count and
		// would discard the room just made. If Grow() then fails, the stream stays 32-bit with the
		// same indices.
		if (Is16Bit() && largest >= k16BitLimit && !_Widen())
			return kInvalidIndex;
		const bool	expand = Primitive() == TriangleList && sourceMode == TriangleStrip;
		// A strip of 5 indices holds 3 triangles and adds 9. Below three indices nothing is added,
		// and the returned position is the current count.
		const u32	added = expand ? (count >= 3 ? 3 * (count - 2) : 0) : count;
		const u32	first = Grow(added);
		if (first == kInvalidIndex)
			return kInvalidIndex;
		if (Is16Bit())
		{
			u16	*dst = reinterpret_cast<u16*>(m_Data) + first;
			expand ? StripToList(dst, indices, count, baseVertex) : CopyWithBase(dst, indices, count, baseVertex);
		}
		else
		{
			u32	*dst = reinterpret_cast<u32*>(m_Data) + first;
			expand ? StripToList(dst, indices, count, baseVertex) : CopyWithBase(dst, indices, count, baseVertex);
		}
		return first;
	}

	u32		CMeshIStream::AppendIndices(const u16 *indices, u32 count, u32 baseVertex, EPrimitive sourceMode)
	{
		return _AppendRaw(indices, count, baseVertex, sourceMode);
	}

	u32		CMeshIStream::AppendIndices(const u32 *indices, u32 count, u32 baseVertex, EPrimitive sourceMode)
	{
		return _AppendRaw(indices, count, baseVertex, sourceMode);
	}

	//----------------------------------------------------------------------------

	void	CMeshIStream::FlipHandedness(void *indices, u32 count, u32 indexSize, EPrimitive mode)
	{
		QW_PROFILE_SCOPE("FlipHandedness");
		// Works in place on the caller's buffer and reads no stream state. Modes other than
		// triangle lists and strips are left unchanged.
		if (indices == nullptr || count == 0 || (indexSize != 2 && indexSize != 4))
			return;
		if (mode == TriangleList)
			indexSize == 2 ? FlipList(static_cast<u16*>(indices), count) : FlipList(static_cast<u32*>(indices), count);
		else if (mode == TriangleStrip)
			indexSize == 2 ? FlipStrip(static_cast<u16*>(indices), count) : FlipStrip(static_cast<u32*>(indices), count);
	}
}

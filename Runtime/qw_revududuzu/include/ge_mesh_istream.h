// CMeshIStream: the index stream of a mesh: 16-bit or 32-bit vertex indices
// and the primitive mode, in one owned 16-byte aligned buffer.
//
// Flags: bits 0-1 the primitive mode (EPrimitive; mode 3 has no name), bit 2
// set for 16-bit indices; other bits pass through every operation.
//
// Appends add a base vertex to each index, widen a 16-bit stream first when a
// sum would not fit 16 bits (no append narrows), and expand a triangle strip
// into triangles when the stream is a list (keeping each triangle's facing).
// A list appended to a strip is refused. Every operation that allocates can
// fail: it then returns false (or kInvalidIndex) and the stream keeps its
// content. New buffer space beyond the old capacity is zero-filled.
//
// Messages go to the log class "Revududuzu|Mesh". Not synchronised: edit a
// stream only while its mesh is not shared.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	class CMeshIStream
	{
	public:
		enum EPrimitive : u32
		{
			TriangleStrip = 0,
			TriangleList = 1,
			LineList = 2,
		};

		enum : u32
		{
			Flag_PrimitiveMask = 0x3,
			Flag_16Bit = 0x4,
		};

		// A read-only view of another stream's indices.
		struct SView
		{
			const void	*m_Data = nullptr;
			u32			m_Count = 0;
			u32			m_Flags = 0;
		};

		CMeshIStream() = default;
		// Copies can fail: the copy is then empty (no buffer, count 0).
		CMeshIStream(const CMeshIStream &other);
		CMeshIStream	&operator=(const CMeshIStream &other);
		~CMeshIStream();

		//--------------------------------------------------------------------------

		const void	*RawData() const { return m_Data; }
		void		*RawData() { return m_Data; }
		u32			Count() const { return m_Count; }
		u32			Capacity() const { return m_Capacity; }
		u32			Flags() const { return m_Flags; }
		EPrimitive	Primitive() const { return EPrimitive(m_Flags & Flag_PrimitiveMask); }
		void		SetPrimitive(EPrimitive mode) { m_Flags = (m_Flags & ~u32(Flag_PrimitiveMask)) | (u32(mode) & Flag_PrimitiveMask); }
		void		SetFlags(u32 flags) { m_Flags = flags; }
		bool		Is16Bit() const { return (m_Flags & Flag_16Bit) != 0; }
		u32			IndexSize() const { return Is16Bit() ? 2 : 4; }
		SView		View() const { return SView{ m_Data, m_Count, m_Flags }; }
		// Sets the count within the capacity (false beyond it).
		bool		SetCount(u32 count);
		// The index at position i (below Count()), widened.
		u32			Index(u32 i) const;

		// Lists: count / 3; lines: count / 2; strips and mode 3: count - 2 (0 below 2).
		u32		PrimitiveCount() const;
		// Strip: i, i+1, i+2 (winding not alternated); list: 3i..3i+2; other
		// modes leave `out` as it is. i must be below PrimitiveCount().
		u32		*GetTriangle(u32 i, u32 out[3]) const;
		u32		MaxIndex() const;		// 0 when empty
		u32		MinIndex() const;		// 0xFFFFFFFF when empty

		//--------------------------------------------------------------------------
		// Width.

		// 2 or 4 bytes (an empty stream only changes its width bit: to 16 bits
		// when a 32-bit one is asked for 2, to 32 bits otherwise; a buffer it
		// keeps then counts half the capacity, so later growth stays inside it).
		bool	SetIndexSize(u32 bytes);
		// To 16 bits when the vertex count (or, without one, the largest index
		// plus one) stays below 65520; false when nothing was converted.
		bool	OptimizeIndexSize(u32 vertexCount);
		bool	OptimizeIndexSize();

		//--------------------------------------------------------------------------
		// Capacity.

		// Room for n: when it must grow, capacity and count both become n + n/2 + 8.
		bool	Reserve(u32 n);
		bool	ReserveExact(u32 n);		// exactly n when it must grow; count unchanged
		bool	Resize(u32 n);				// exactly n (0 frees); count n
		bool	Reallocate(u32 n);			// exactly n; count unchanged (at most n)
		// count += n (growing to c + c/2 + 8); the old count, or kInvalidIndex.
		u32		Grow(u32 n);

		//--------------------------------------------------------------------------
		// Appends: the position of the first appended index, or kInvalidIndex.

		u32		AppendStream(const SView &view);							// unchanged; empty: kInvalidIndex
		u32		AppendStream(const CMeshIStream &other, u32 baseVertex);	// empty: kInvalidIndex
		// Empty sources append nothing and return the count.
		u32		AppendIndices(const u16 *indices, u32 count, u32 baseVertex, EPrimitive sourceMode);
		u32		AppendIndices(const u32 *indices, u32 count, u32 baseVertex, EPrimitive sourceMode);

		// Reverses the winding of every triangle in place: lists exchange the
		// last two indices of each triangle; strips reverse each sub-strip
		// between degenerate joins (a a b b) and mend the joins.
		static void	FlipHandedness(void *indices, u32 count, u32 indexSize, EPrimitive mode);

	private:
		bool	_Realloc(u32 capacity);
		bool	_Widen();
		template<typename TSrc>
		u32		_AppendRaw(const TSrc *indices, u32 count, u32 baseVertex, EPrimitive sourceMode);

		u8		*m_Data = nullptr;
		u32		m_Count = 0;
		u32		m_Capacity = 0;
		u32		m_Flags = 0;
	};
}

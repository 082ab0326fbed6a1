// Vertex streams: the buffer, reformatting, copies, appends, transforms and
// the write cursor.
#include "ge_mesh_vstream.h"
#include "ge_revududuzu.h"

#include <string.h>

#include "kr_log.h"
#include "kr_mem.h"
#include "mt_array_transforms.h"

namespace Flarewisp
{
	namespace
	{
		// Keeps the vertex data of a mesh in one 16-byte aligned block, laid out either
		// interleaved or as one padded block per stream. The declaration in m_Descriptor alone
		// records codes, layout, count and capacity, so it and m_Data have to change together.
		// Resize, Reserve, ReserveGrow and Append change the capacity through _ResizeBuffer, while
		// Reformat builds a second block for a new declaration and carries the matching streams
		// over. Copies, transforms and the write cursor turn the packed offset and stride of a
		// stream into raw pointers, which stop being valid once the buffer is reallocated.
		constexpr u32	kAlignment = 16;
		constexpr u32	kFormat_F32x2 = 29;
		constexpr u32	kFormat_F32x3 = 30;
		constexpr u32	kFormat_F32x4 = 31;
		constexpr u32	kFormat_U8x2 = 1;
		constexpr u32	kFormat_U8x4 = 3;
		constexpr u32	kFormat_U16x2 = 9;
		constexpr u32	kFormat_S16x2 = 13;

		QW_FORCEINLINE u32	FormatOf(u32 code) { return code & VertexStreamCode::kFormatMask; }
		// Size of the payload without alignment padding: a three-float element counts 12 bytes
		// here even when its flag gives it a 16-byte slot. Copies between aligned and unaligned
		// layouts therefore never carry padding over a neighbour.
		QW_FORCEINLINE u32	PlainSize(u32 code) { return SVertexDeclaration::ElementSize(code & ~VertexStreamCode::kAlignedFlag); }
		// Next multiple of 16: 0 stays 0, 16 stays 16 and 17 becomes 32.
		QW_FORCEINLINE u64	RoundUp16(u64 v) { return (v + 15) & ~u64(15); }
		// The declaration packs both values in a u64, offset in the low half and stride in the
		// high half: offset 32 with stride 12 is 0x0000000C00000020.
		QW_FORCEINLINE u32	OffsetOf(u64 offsetAndStride) { return u32(offsetAndStride); }
		QW_FORCEINLINE u32	StrideOf(u64 offsetAndStride) { return u32(offsetAndStride >> 32); }

		// Bytes of the buffer for a capacity.
		u64		BufferBytes(const SVertexDeclaration &d, u32 capacity)
		{
			if (d.IsInterleaved())
				return u64(capacity) * d.VertexSize();
			// Split layout pads each stream's block so that the next one starts on 16 bytes. For 5
			// vertices with streams of 12 and 4 bytes, 60 becomes 64 and 20 becomes 32, 96 bytes
			// in all.
			u64	size = 0;
			for (u32 i = 0; i < d.Count(); ++i)
				size += RoundUp16(u64(capacity) * SVertexDeclaration::ElementSize(d.Code(i)));
			return size;
		}

		void	CopyElements(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 bytes, u32 count)
		{
			// With both sides tightly packed the whole range is one block, and memmove lets source
			// and destination overlap.
			if (srcStride == bytes && dstStride == bytes)
			{
				memmove(dst, src, u64(bytes) * count);
				return;
			}
			for (u32 i = 0; i < count; ++i)
				memcpy(dst + u64(i) * dstStride, src + u64(i) * srcStride, bytes);
		}

		// x * scale truncated toward zero, saturated (NaN gives the low end).
		QW_FORCEINLINE s32	Saturate(float x, float scale, s32 lo, s32 hi)
		{
			const float	v = x * scale;
			// Written as a negated comparison because a NaN fails every ordering test and so lands
			// here. Both range tests come before the cast, since converting an out-of-range float
			// to an integer is undefined.
			if (!(v > float(lo)))
				return lo;
			if (v >= float(hi))
				return hi;
			return s32(v);
		}

		// Stores one colour as four floats or four bytes; with another format the destination is
		// left as it was. The float case uses memcpy because p need not be aligned for floats.
		void	StoreColor(u8 *p, u32 format, const CFloat4 &c)
		{
			if (format == kFormat_F32x4)
				memcpy(p, c.Data(), 16);
			else if (format == kFormat_U8x4)
			{
				// The scale is 256, not 255: 0.5 gives 128, while 1.0 gives 256 and is saturated
				// to 255.
				for (u32 k = 0; k < 4; ++k)
					p[k] = u8(Saturate(c[k], 256.0f, 0, 255));
			}
		}

		void	LogOutOfMemory(const CMeshVStream *stream, u32 count, u32 capacity, bool interleaved)
		{
			CLog::Log(LogLevel_ErrorCritical, Revududuzu::MeshLogClass(), "out of memory: could not resize vertex stream %p from %d to %d verts (%s)",
					  static_cast<const void*>(stream), int(count), int(capacity), interleaved ? "interleaved" : "split");
		}
	}

	//----------------------------------------------------------------------------

	CMeshVStream::CMeshVStream(const CMeshVStream &other)
	:	m_Descriptor(other.m_Descriptor)
	{
		// The differing counts detect a declaration whose codes could not be copied. In each of
		// these cases the copy ends with no buffer and capacity 0, so it never claims vertices it
		// does not hold.
		if (other.m_Data == nullptr || other.VertexCount() == 0 || other.m_Descriptor.Count() == 0 || m_Descriptor.Count() != other.m_Descriptor.Count())
		{
			m_Descriptor.Setup(m_Descriptor, m_Descriptor.IsInterleaved(), 0);
			return;
		}
		// The whole capacity is copied, not just the used vertices, because split stream offsets
		// depend on the capacity and the copied declaration keeps it.
		const u64	bytes = BufferBytes(other.m_Descriptor, other.VertexCapacity());
		m_Data = static_cast<u8*>(Mem::_RawAlloc(bytes, kAlignment));
		if (m_Data == nullptr)
		{
			m_Descriptor.Setup(m_Descriptor, m_Descriptor.IsInterleaved(), 0);
			return;
		}
		memcpy(m_Data, other.m_Data, bytes);
	}

	CMeshVStream	&CMeshVStream::operator=(const CMeshVStream &other)
	{
		if (this == &other)
			return *this;
		// The copy is made before the old buffer is released. If its allocation fails, this stream
		// becomes an empty one with no buffer.
		CMeshVStream	copy(other);
		_Release();
		m_Descriptor = copy.m_Descriptor;
		m_Data = copy.m_Data;
		// Hands the block over: without this the temporary's destructor would free the buffer now
		// owned here.
		copy.m_Data = nullptr;
		return *this;
	}

	CMeshVStream::~CMeshVStream()
	{
		_Release();
	}

	// Frees only the buffer. The declaration keeps its count and capacity, so a caller that does
	// not install a new block must reset them.
	void	CMeshVStream::_Release()
	{
		if (m_Data != nullptr)
			Mem::_RawFree(m_Data);
		m_Data = nullptr;
	}

	//----------------------------------------------------------------------------

	bool	CMeshVStream::_ResizeBuffer(u32 capacity)
	{
		SVertexDeclaration	&d = m_Descriptor;
		const u64	size = BufferBytes(d, capacity);
		// Stream offsets are 32-bit, so a buffer of 4 GiB or more could not be addressed.
		if (size >= 0x100000000ull)
		{
			CLog::Log(LogLevel_ErrorCritical, Revududuzu::MeshLogClass(), "Requested vertex-buffer is too large, cannot alloc (%llu bytes)", (unsigned long long)size);
			return false;
		}
		if (capacity == 0 || size == 0)
		{
			// No vertices, or no streams to hold: no buffer.
			_Release();
			// With no streams the size is 0 for any capacity, and the requested capacity is still
			// recorded so that a later Reformat knows how many vertices to allocate for.
			d.SetVertexCapacity(size == 0 ? capacity : 0);
			return true;
		}
		const u32	oldCapacity = d.VertexCapacity();
		if (d.IsInterleaved())
		{
			// Vertex i lies at i * VertexSize whatever the capacity, so the block can grow in
			// place. The result goes to a local first, leaving m_Data and the declaration
			// unchanged on failure.
			u8	*data = static_cast<u8*>(Mem::_RawRealloc(m_Data, size, kAlignment));
			if (data == nullptr)
			{
				LogOutOfMemory(this, d.VertexCount(), capacity, true);
				return false;
			}
			// Only the part past the old capacity is cleared: going from 10 to 16 vertices of 32
			// bytes zeroes bytes 320 to 511.
			const u64	oldBytes = m_Data != nullptr ? u64(oldCapacity) * d.VertexSize() : 0;
			if (size > oldBytes)
				memset(data + oldBytes, 0, size - oldBytes);
			m_Data = data;
		}
		else
		{
			if (m_Data == nullptr)
				d.SetVertexCount(0);
			// Split blocks move when the capacity changes, so a plain realloc would misplace them.
			// With streams of 12 and 4 bytes, the second starts at byte 48 for 4 vertices and at
			// byte 96 for 8.
			u8	*data = static_cast<u8*>(Mem::_RawAlloc(size, kAlignment));
			if (data == nullptr)
			{
				LogOutOfMemory(this, d.VertexCount(), capacity, false);
				if (m_Data == nullptr)
					d.SetVertexCapacity(0);
				return false;
			}
			memset(data, 0, size);
			if (m_Data != nullptr)
			{
				u64	oldOffset = 0, newOffset = 0;
				for (u32 i = 0; i < d.Count(); ++i)
				{
					const u32	element = SVertexDeclaration::ElementSize(d.Code(i));
					const u64	oldBlock = RoundUp16(u64(oldCapacity) * element);
					const u64	newBlock = RoundUp16(u64(capacity) * element);
					// The smaller block size bounds the copy, for growing and shrinking alike;
					// vertices beyond it stay zero from the memset.
					memcpy(data + newOffset, m_Data + oldOffset, oldBlock < newBlock ? oldBlock : newBlock);
					oldOffset += oldBlock;
					newOffset += newBlock;
				}
				Mem::_RawFree(m_Data);
			}
			m_Data = data;
		}
		d.SetVertexCapacity(capacity);		// recomputes the split size; clamps the count
		return true;
	}

	bool	CMeshVStream::Resize(u32 n)
	{
		// Capacity follows n exactly, so a smaller n also reallocates. Only an n equal to the
		// capacity changes nothing but the count.
		if (n == VertexCapacity())
		{
			m_Descriptor.SetVertexCount(n);
			return true;
		}
		// A declaration without streams ends at capacity 0 whatever n is, and the call still
		// succeeds.
		if (n == 0 || m_Descriptor.Count() == 0)
		{
			_Release();
			m_Descriptor.SetVertexCapacity(0);
			return true;
		}
		if (!_ResizeBuffer(n))
			return false;
		m_Descriptor.SetVertexCount(n);
		return true;
	}

	bool	CMeshVStream::Reserve(u32 n)
	{
		return VertexCapacity() >= n || _ResizeBuffer(n);
	}

	bool	CMeshVStream::ReserveGrow(u32 n)
	{
		// Grows by half plus 16 so that repeated small additions do not reallocate each time:
		// asking for 100 gives a capacity of 166. The sum is taken in 64 bits and refused when it
		// does not fit in 32.
		if (VertexCapacity() >= n)
			return true;
		const u64	grown = u64(n) + n / 2 + 16;
		return grown <= 0xFFFFFFFFull && _ResizeBuffer(u32(grown));
	}

	bool	CMeshVStream::Reformat(const SVertexDeclaration &declaration, bool interleaved)
	{
		// This is a reference, not a copy: once m_Descriptor is assigned below, it shows the new
		// layout. Everything that needs the old one has to run before that.
		const SVertexDeclaration	&old = m_Descriptor;
		if ((&declaration == &old || declaration == old) && interleaved == old.IsInterleaved())
			return true;
		SVertexDeclaration	next;
		// Comparing the counts catches codes that Setup did not keep. Work goes into a separate
		// declaration, so a refusal leaves the stream untouched.
		if (!next.Setup(declaration.View(), interleaved, old.VertexCapacity()) || next.Count() != declaration.Count())
			return false;
		next.SetVertexCount(old.VertexCount());
		const u32	capacity = old.VertexCapacity();
		if (capacity == 0)
		{
			m_Descriptor = next;
			return m_Descriptor == next;
		}
		const u64	bytes = BufferBytes(next, capacity);
		// A declaration without streams needs 0 bytes and so fails here when there is capacity.
		u8	*data = bytes != 0 && bytes < 0x100000000ull ? static_cast<u8*>(Mem::_RawAlloc(bytes, kAlignment)) : nullptr;
		if (data == nullptr)
			return false;
		memset(data, 0, bytes);
		if (m_Data != nullptr)
		{
			u32	j = 0;
			// Walks both declarations once, relying on their codes being in ascending semantic
			// order. From {Position, Color} to {Position, Normal, Color}, j passes over Normal,
			// whose data stays zero. A stream whose format changed is not converted and also
			// starts as zero.
			for (u32 i = 0; i < old.Count(); ++i)
			{
				const u32	code = old.Code(i);
				const u32	semantic = VertexStreamCode::Semantic(code);
				while (j < next.Count() && VertexStreamCode::Semantic(next.Code(j)) < semantic)
					++j;
				if (j >= next.Count() || VertexStreamCode::Semantic(next.Code(j)) != semantic || FormatOf(next.Code(j)) != FormatOf(code))
					continue;
				const u64	from = old.StreamOffsetAndStride(i);
				const u64	to = next.StreamOffsetAndStride(j);
				CopyElements(m_Data + OffsetOf(from), StrideOf(from), data + OffsetOf(to), StrideOf(to), PlainSize(code), capacity);
			}
		}
		m_Descriptor = next;
		if (!(m_Descriptor == next))		// the codes could not be copied: keep the old stream
		{
			Mem::_RawFree(data);
			return false;
		}
		_Release();
		m_Data = data;
		return true;
	}

	bool	CMeshVStream::Reformat(TMemoryView<const u32> codes, bool interleaved)
	{
		// The temporary only validates the codes, hence capacity 0; the other overload takes the
		// real capacity from the stream.
		SVertexDeclaration	d;
		if (!d.Setup(codes, interleaved, 0) || d.Count() != codes.Count())
			return false;
		return Reformat(d, interleaved);
	}

	bool	CMeshVStream::SetInterleaved(bool interleaved)
	{
		return Reformat(m_Descriptor, interleaved);
	}

	bool	CMeshVStream::AddStream(u32 code)
	{
		return AddStreams(TMemoryView<const u32>(&code, 1));
	}

	bool	CMeshVStream::AddStreams(TMemoryView<const u32> codes)
	{
		// Codes are inserted into a copy, so one refused code leaves the stream as it was, and the
		// buffer is rebuilt once for the whole set.
		SVertexDeclaration	d = m_Descriptor;
		if (d.Count() != m_Descriptor.Count())
			return false;
		for (u32 code : codes)
		{
			if (!d.InsertCode(code))
				return false;
		}
		return Reformat(d, m_Descriptor.IsInterleaved());
	}

	//----------------------------------------------------------------------------

	const u8	*CMeshVStream::StreamData(u32 stream, u32 &outStride, u32 &outCount) const
	{
		// Stride and count are zeroed with the null result, so a loop over the returned count does
		// nothing.
		if (VertexCount() == 0 || m_Data == nullptr || stream >= m_Descriptor.Count())
		{
			outStride = 0;
			outCount = 0;
			return nullptr;
		}
		const u64	os = m_Descriptor.StreamOffsetAndStride(stream);
		outStride = StrideOf(os);
		outCount = VertexCount();
		return m_Data + OffsetOf(os);
	}

	u8	*CMeshVStream::StreamData(u32 stream, u32 &outStride, u32 &outCount)
	{
		return const_cast<u8*>(static_cast<const CMeshVStream*>(this)->StreamData(stream, outStride, outCount));
	}

	void	CMeshVStream::WriteStream(u32 stream, const void *source, u32 sourceStride, u32 elementBytes, u32 count)
	{
		u32	stride = 0, n = 0;
		u8	*dst = StreamData(stream, stride, n);
		if (dst == nullptr || source == nullptr)
			return;
		const u32	element = SVertexDeclaration::ElementSize(m_Descriptor.Code(stream));
		// Both limits apply: a 16-byte source item loses its last 4 bytes in a 12-byte element,
		// and items past the vertex count are ignored.
		CopyElements(static_cast<const u8*>(source), sourceStride, dst, stride, elementBytes < element ? elementBytes : element, count < n ? count : n);
	}

	void	CMeshVStream::CopyVertices(const CMeshVStream &source, u32 firstSource, u32 firstDestination, u32 count)
	{
		const SVertexDeclaration	&s = source.m_Descriptor;
		const SVertexDeclaration	&d = m_Descriptor;
		// Neither range is clamped here: callers must keep both within the capacity of their
		// stream. Destination streams with no counterpart of the same semantic and format keep
		// their content.
		if (count == 0 || source.m_Data == nullptr || m_Data == nullptr)
			return;
		u32	j = 0;
		for (u32 i = 0; i < s.Count(); ++i)
		{
			const u32	code = s.Code(i);
			const u32	semantic = VertexStreamCode::Semantic(code);
			while (j < d.Count() && VertexStreamCode::Semantic(d.Code(j)) < semantic)
				++j;
			if (j >= d.Count() || VertexStreamCode::Semantic(d.Code(j)) != semantic || FormatOf(d.Code(j)) != FormatOf(code))
				continue;
			const u64	from = s.StreamOffsetAndStride(i);
			const u64	to = d.StreamOffsetAndStride(j);
			CopyStridedToStrided(code, source.m_Data + OffsetOf(from) + u64(firstSource) * StrideOf(from), StrideOf(from),
								 d.Code(j), m_Data + OffsetOf(to) + u64(firstDestination) * StrideOf(to), StrideOf(to), count);
		}
	}

	void	CMeshVStream::CopyVerticesWithin(u32 firstSource, u32 firstDestination, u32 count)
	{
		CopyVertices(*this, firstSource, firstDestination, count);
	}

	u32		CMeshVStream::Append(const CMeshVStream &source)
	{
		const u32	old = VertexCount();
		const u64	next = u64(old) + source.VertexCount();
		if (next > 0xFFFFFFFFull)
			return kInvalidIndex;
		if (VertexCapacity() < next)
		{
			// Appending 20 vertices to 100 in a full buffer allocates for 120 + 60 + 16 = 196. On
			// failure the count is unchanged.
			const u64	grown = next + next / 2 + 16;
			if (grown > 0xFFFFFFFFull || !_ResizeBuffer(u32(grown)))
				return kInvalidIndex;
		}
		m_Descriptor.SetVertexCount(u32(next));
		CopyVertices(source, 0, old, source.VertexCount());
		// The old count is the index of the first appended vertex, which a caller adds to the
		// indices of the appended mesh.
		return old;
	}

	u32		CMeshVStream::AppendTransformed(const CMeshVStream &source, const CFloat4x4 &matrix)
	{
		const u32	first = Append(source);
		if (first != kInvalidIndex)
			Transform(first, source.VertexCount(), matrix);
		return first;
	}

	void	CMeshVStream::Transform(u32 first, u32 count, const CFloat4x4 &matrix)
	{
		if (VertexCount() == 0 || m_Data == nullptr || count == 0)
			return;
		const u32	semantics[3] = { VertexSemantic_Position, VertexSemantic_Normal, VertexSemantic_Tangent };
		for (u32 s : semantics)
		{
			const u32	stream = m_Descriptor.FindStream(s);
			if (stream == g_InvalidVertexStreamIndex)
				continue;
			const u32	format = FormatOf(m_Descriptor.Code(stream));
			// Streams in another format, such as a three-float tangent, are left untransformed
			// without notice.
			if (format != (s == VertexSemantic_Tangent ? kFormat_F32x4 : kFormat_F32x3))
				continue;
			const u64	os = m_Descriptor.StreamOffsetAndStride(stream);
			u8			*p = m_Data + OffsetOf(os) + u64(first) * StrideOf(os);
			const u32	stride = StrideOf(os);
			// The packed forms write all 16 bytes: only for elements that own a
			// 16-byte slot, never over a neighbour stream (a colour after an
			// interleaved 12-byte position) or a tangent's w.
			const bool	packed = stride == 16 && SVertexDeclaration::ElementSize(m_Descriptor.Code(stream)) == 16 && s != VertexSemantic_Tangent;
			if (s == VertexSemantic_Position)
			{
				if (packed)
					SIMD::TransformPositionsPacked(matrix, reinterpret_cast<CFloat4*>(p), count);
				else
					SIMD::TransformPositions(matrix, p, stride, count);
			}
			else if (packed)
				SIMD::TransformVectorsPacked(matrix, reinterpret_cast<CFloat4*>(p), count);
			else
				SIMD::TransformVectors(matrix, p, stride, count);
		}
	}

	//----------------------------------------------------------------------------

	void	CMeshVStream::CopyPackedToPacked(u32 sourceCode, const void *source, u32 destinationCode, void *destination, u32 count)
	{
		// No conversion exists between formats: a mismatch copies nothing and reports nothing.
		if (FormatOf(sourceCode) != FormatOf(destinationCode))
			return;
		const u32	s = PlainSize(sourceCode);
		CopyElements(static_cast<const u8*>(source), s, static_cast<u8*>(destination), PlainSize(destinationCode), s, count);
	}

	void	CMeshVStream::CopyStridedToStrided(u32 sourceCode, const void *source, u32 sourceStride, u32 destinationCode, void *destination, u32 destinationStride, u32 count)
	{
		if (FormatOf(sourceCode) != FormatOf(destinationCode))
			return;
		CopyElements(static_cast<const u8*>(source), sourceStride, static_cast<u8*>(destination), destinationStride, PlainSize(sourceCode), count);
	}

	void	CMeshVStream::CopyStridedToPacked(u32 sourceCode, const void *source, u32 sourceStride, u32 destinationCode, void *destination, u32 count)
	{
		CopyStridedToStrided(sourceCode, source, sourceStride, destinationCode, destination, PlainSize(destinationCode), count);
	}

	void	CMeshVStream::CopyPackedToStrided(u32 sourceCode, const void *source, u32 destinationCode, void *destination, u32 destinationStride, u32 count)
	{
		CopyStridedToStrided(sourceCode, source, PlainSize(sourceCode), destinationCode, destination, destinationStride, count);
	}

	//----------------------------------------------------------------------------

	SVertexWriteCursor::SVertexWriteCursor(CMeshVStream *stream, u32 firstVertex, u32 mask)
	:	m_Stream(stream)
	{
		if (stream == nullptr)
			return;
		// The tag is set even when the stream has no vertices, and the destructor clears it. Since
		// the cursor holds raw pointers, the stream must not be reallocated while it lives.
		stream->m_Tags |= CMeshVStream::kTag_Cursor;
		const SVertexDeclaration	&d = stream->m_Descriptor;
		if (d.VertexCount() == 0 || stream->m_Data == nullptr)
			return;
		struct SSlot { u32 m_Want; u32 m_Semantic; u32 m_Format; u32 *m_Stride; u8 **m_Pointer; u32 *m_FormatOut; };
		// kInvalidIndex in the format column means any format is taken; the actual one is saved so
		// that the write methods can convert to it. The other attributes need the exact format
		// listed.
		const SSlot	slots[5] = {
			{ Want_Position, VertexSemantic_Position, kFormat_F32x3, &m_PositionStride, &m_Position, nullptr },
			{ Want_Normal, VertexSemantic_Normal, kFormat_F32x3, &m_NormalStride, &m_Normal, nullptr },
			{ Want_Tangent, VertexSemantic_Tangent, kFormat_F32x4, &m_TangentStride, &m_Tangent, nullptr },
			{ Want_Color, VertexSemantic_Color, kInvalidIndex, &m_ColorStride, &m_Color, &m_ColorFormat },
			{ Want_Texcoord, VertexSemantic_Texcoord, kInvalidIndex, &m_TexcoordStride, &m_Texcoord, &m_TexcoordFormat },
		};
		for (const SSlot &slot : slots)
		{
			if ((mask & slot.m_Want) == 0)
				continue;
			const u32	index = d.FindStream(slot.m_Semantic);
			if (index == g_InvalidVertexStreamIndex)
				continue;
			const u32	format = FormatOf(d.Code(index));
			if (slot.m_Format != kInvalidIndex && format != slot.m_Format)
				continue;
			const u64	os = d.StreamOffsetAndStride(index);
			*slot.m_Stride = StrideOf(os);
			*slot.m_Pointer = stream->m_Data + OffsetOf(os) + u64(firstVertex) * StrideOf(os);
			if (slot.m_FormatOut != nullptr)
				*slot.m_FormatOut = format;
		}
	}

	SVertexWriteCursor::~SVertexWriteCursor()
	{
		if (m_Stream != nullptr)
			m_Stream->m_Tags &= ~CMeshVStream::kTag_Cursor;
	}

	void	SVertexWriteCursor::WriteColor(const CFloat4 &color)
	{
		if (m_Color == nullptr)
			return;
		StoreColor(m_Color, m_ColorFormat, color);
		// Advances even when the format could not be stored, keeping the colour in step with the
		// other attributes.
		m_Color += m_ColorStride;
	}

	void	SVertexWriteCursor::WriteTexcoord(const CFloat2 &uv)
	{
		if (m_Texcoord == nullptr)
			return;
		u8	*p = m_Texcoord;
		switch (m_TexcoordFormat)
		{
		case kFormat_F32x2:
			memcpy(p, uv.Data(), 8);
			break;
		case kFormat_U16x2:
			for (u32 k = 0; k < 2; ++k)
			{
				// Saturates instead of wrapping: 0.5 gives 32768, 1.0 gives 65535 and a negative
				// coordinate gives 0.
				const u16	v = u16(Saturate(uv[k], 65536.0f, 0, 65535));
				memcpy(p + 2 * k, &v, 2);
			}
			break;
		case kFormat_S16x2:
			for (u32 k = 0; k < 2; ++k)
			{
				// Signed range: -1.0 gives -32768, 0.25 gives 8192 and 1.0 is held at 32767.
				const s16	v = s16(Saturate(uv[k], 32768.0f, -32768, 32767));
				memcpy(p + 2 * k, &v, 2);
			}
			break;
		case kFormat_U8x2:
			for (u32 k = 0; k < 2; ++k)
				p[k] = u8(Saturate(uv[k], 256.0f, 0, 255));
			break;
		default:
			break;
		}
		m_Texcoord += m_TexcoordStride;
	}

	void	SVertexWriteCursor::FillColor(const CFloat4 &color, u32 count)
	{
		// Unlike WriteColor, an unsupported format returns without moving the cursor. Otherwise it
		// ends count vertices further on.
		if (m_Color == nullptr || (m_ColorFormat != kFormat_F32x4 && m_ColorFormat != kFormat_U8x4))
			return;
		for (u32 i = 0; i < count; ++i)
		{
			StoreColor(m_Color, m_ColorFormat, color);
			m_Color += m_ColorStride;
		}
	}
}

// CMeshVStream: the vertex buffer of a mesh, one 16-byte aligned block laid
// out by its own vertex declaration (m_Descriptor: codes, capacity, count,
// size, layout; see kr_vertex_declaration.h).
//
// The stream allocates and resizes its buffer (new vertices are zero),
// changes its streams or layout while keeping every stream whose semantic and
// format survive (Reformat: there is no conversion between formats, a stream
// whose format changes starts at zero), copies and appends vertices between
// streams by matching semantic and format, transforms positions, normals and
// tangents, and hands out single streams. SVertexWriteCursor writes colours
// and texture coordinates in the stream's own formats.
//
// Every operation that allocates can fail and then leaves the stream as it
// was (false or kInvalidIndex; growth past 2^32 - 1 bytes and failed
// allocations are logged under "Revududuzu|Mesh"). Not synchronised: the
// mesh that owns a stream serialises its changes.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_vertex_declaration.h"
#include "mt_vector.h"
#include "mt_matrix.h"

namespace Flarewisp
{
	class CMeshVStream
	{
	public:
		CMeshVStream() = default;
		// A deep copy; without memory (or vertices in use) the copy has no buffer.
		CMeshVStream(const CMeshVStream &other);
		CMeshVStream	&operator=(const CMeshVStream &other);
		~CMeshVStream();

		SVertexDeclaration	m_Descriptor;

		u8			*Data() { return m_Data; }
		const u8	*Data() const { return m_Data; }
		u32			VertexCount() const { return m_Descriptor.VertexCount(); }
		u32			VertexCapacity() const { return m_Descriptor.VertexCapacity(); }
		// Set while a write cursor on this stream is alive.
		bool		CursorActive() const { return (m_Tags & kTag_Cursor) != 0; }

		//--------------------------------------------------------------------------
		// Storage.

		// Capacity n with n vertices in use (0 or no codes: no buffer).
		bool	Resize(u32 n);
		bool	Reserve(u32 n);			// capacity at least n
		bool	ReserveGrow(u32 n);		// below n: capacity n + n/2 + 16

		// These codes (sorted) in this layout, keeping the streams that survive.
		bool	Reformat(const SVertexDeclaration &declaration, bool interleaved);
		bool	Reformat(TMemoryView<const u32> codes, bool interleaved);
		bool	SetInterleaved(bool interleaved);
		// Inserts the code(s) by semantic and reformats; false (no change) when a
		// semantic already holds another code.
		bool	AddStream(u32 code);
		bool	AddStreams(TMemoryView<const u32> codes);

		//--------------------------------------------------------------------------
		// Access and copies.

		// Element 0 of a stream with its stride and the vertex count; null when
		// no vertex is in use.
		u8			*StreamData(u32 stream, u32 &outStride, u32 &outCount);
		const u8	*StreamData(u32 stream, u32 &outStride, u32 &outCount) const;
		// Copies min(count, vertex count) elements of min(elementBytes, element
		// size) bytes from a strided source into a stream.
		void	WriteStream(u32 stream, const void *source, u32 sourceStride, u32 elementBytes, u32 count);
		// Every stream both hold (same semantic and format) for `count` vertices;
		// both ranges must lie within the capacities.
		void	CopyVertices(const CMeshVStream &source, u32 firstSource, u32 firstDestination, u32 count);
		void	CopyVerticesWithin(u32 firstSource, u32 firstDestination, u32 count);		// ranges must not overlap
		// Appends the source's vertices in use (growing to n + n/2 + 16); the
		// first appended vertex, or kInvalidIndex.
		u32		Append(const CMeshVStream &source);
		u32		AppendTransformed(const CMeshVStream &source, const CFloat4x4 &matrix);
		// Positions (F32x3), normals (F32x3) and tangents (F32x4: their w, the
		// bitangent sign, is kept) of count vertices; other formats are left alone.
		void	Transform(u32 first, u32 count, const CFloat4x4 &matrix);

		// Delta filters, in place over every stream: Encode makes each element the
		// difference to the one before it, Decode the running sum back. Integers
		// wrap at their width (the two undo each other exactly), F32 adds and
		// subtracts as floats, half floats are left alone; only component bytes
		// are touched (never slot padding or other interleaved streams).
		void	DeltaEncode();
		void	DeltaDecode();

		// Element copies between streams of the same format code (bits 0-4;
		// nothing otherwise), the plain element size per element.
		static void	CopyPackedToPacked(u32 sourceCode, const void *source, u32 destinationCode, void *destination, u32 count);
		static void	CopyStridedToStrided(u32 sourceCode, const void *source, u32 sourceStride, u32 destinationCode, void *destination, u32 destinationStride, u32 count);
		static void	CopyStridedToPacked(u32 sourceCode, const void *source, u32 sourceStride, u32 destinationCode, void *destination, u32 count);
		static void	CopyPackedToStrided(u32 sourceCode, const void *source, u32 destinationCode, void *destination, u32 destinationStride, u32 count);

	private:
		friend struct SVertexWriteCursor;
		static constexpr u32	kTag_Cursor = 1;

		bool	_ResizeBuffer(u32 capacity);
		void	_Release();

		u8		*m_Data = nullptr;
		u32		m_Tags = 0;
	};

	// Pointers into a stream from a first vertex: positions, normals and
	// tangents (F32x3, F32x3, F32x4) to write directly, colours and texture
	// coordinates through the converting writes. Mask bits: 0 positions,
	// 1 normals, 2 tangents, 3 colours, 4 texture coordinates. A stream that is
	// absent, in another format (for the first three) or without vertices in
	// use gives a null pointer and stride 0.
	struct SVertexWriteCursor
	{
		enum : u32
		{
			Want_Position = 1,
			Want_Normal = 2,
			Want_Tangent = 4,
			Want_Color = 8,
			Want_Texcoord = 16,
		};

		CMeshVStream	*m_Stream = nullptr;
		u32				m_PositionStride = 0;
		u8				*m_Position = nullptr;
		u32				m_NormalStride = 0;
		u8				*m_Normal = nullptr;
		u32				m_TangentStride = 0;
		u8				*m_Tangent = nullptr;
		u32				m_ColorStride = 0;
		u32				m_ColorFormat = 31;		// F32x4 when none
		u8				*m_Color = nullptr;
		u32				m_TexcoordStride = 0;
		u32				m_TexcoordFormat = 29;	// F32x2 when none
		u8				*m_Texcoord = nullptr;

		SVertexWriteCursor(CMeshVStream *stream, u32 firstVertex, u32 mask);
		~SVertexWriteCursor();
		SVertexWriteCursor(const SVertexWriteCursor &) = delete;
		SVertexWriteCursor	&operator=(const SVertexWriteCursor &) = delete;

		// F32x4 as is, U8x4 as component x 256 saturated to 0..255; other
		// formats store nothing. Both advance by one stride.
		void	WriteColor(const CFloat4 &color);
		// F32x2 as is; U16x2 x 65536 to 0..65535; S16x2 x 32768 to
		// -32768..32767; U8x2 x 256 to 0..255; other formats store nothing.
		void	WriteTexcoord(const CFloat2 &uv);
		// n copies (F32x4 or U8x4 only; otherwise nothing, no advance).
		void	FillColor(const CFloat4 &color, u32 count);
	};
}

// The baked mesh file ".ruvo": a little-endian chunk file whose first byte is
// the format version 1 ("RUVO" in messages; there is no magic number).
//
// Layout: an 8-byte header (version, three reserved bytes, u32 string
// count), the string table (kernel stream strings, none empty), then chunks
// of an 8-byte header (u8 key, three reserved bytes, u32 body size) ending
// with an End chunk. File-level keys: 0 End, 1 Geometry, 4 Skeleton,
// 8 ExtendedInfo (the frame of the data). Inside a geometry chunk: 2 vertex
// streams, 3 skinning, 5 sparse morph, 6 kd-tree, 7 tetrahedra, 9 and 10
// surface and volume sampling tables, 11 UV-to-parametric-coordinates nodes.
// Unknown keys are skipped by their size.
//
// Reading treats the file as outside input: every count is bounded by the
// bytes left before anything is allocated, every index is checked, and a
// failure is a clear message (the caller's stream for the file as a whole,
// the "Revududuzu|MeshResource" log inside chunks), never an overread. A
// failing optional structure (kd-tree, tetrahedra, sampling tables, UV
// nodes) is dropped and built on demand later. A file in another frame is
// converted with its own axes: no process-wide frame changes during a load.
#pragma once

#include "ge_coordinate_frame.h"

#include "kr_message_stream.h"
#include "kr_stream.h"
#include "kr_types.h"

namespace Flarewisp
{
	class CResourceMesh;

	// How the writer stores a mesh's Position, Normal, Tangent and first
	// Texcoord streams (F32 in memory): 7 as they are, 6 half floats, 2 16-bit
	// (positions quantised on the bounds, the others normalised), 8 not at
	// all. The leading geometry-compression switch is carried, not read.
	struct SMeshStreamFormats
	{
		enum : u32
		{
			Stored_U16 = 2,
			Stored_F16 = 6,
			Stored_F32 = 7,
			Stored_None = 8,
		};

		u32		m_GeometryCompression = 0;
		u32		m_Positions = Stored_F32;
		u32		m_Normals = Stored_F32;
		u32		m_Tangents = Stored_F32;
		u32		m_Texcoords = Stored_F32;
	};

	class CResourceMeshFileSerializer_V01
	{
	public:
		struct SFileHeader
		{
			u8		m_Version = 1;
			u8		m_Reserved[3] = { 0, 0, 0 };
			u32		m_StringCount = 0;
		};
		static_assert(sizeof(SFileHeader) == 8, "8 bytes on disk");

		// The 8 header bytes; false on a short read.
		static bool	ReadFileHeader(CStreamReadOnly &stream, SFileHeader &outHeader);
		// Everything after the header into the resource (batches, morphs,
		// skeleton), converted into `currentFrame`. False on a fatal problem;
		// the caller then empties the resource.
		static bool	ReadChunks(CResourceMesh &resource, CStreamReadOnly &stream, const SFileHeader &header,
							   ECoordinateFrame currentFrame, CMessageStream *messages);
		// The whole file, data taken to be in `frame` (user frame 5 is stored
		// as 4 with its axes). False at the first failed write or seek, an empty
		// string, a missing name, or a structure that cannot be written.
		static bool	WriteFile(CStream &stream, const CResourceMesh &resource, const SMeshStreamFormats &formats, ECoordinateFrame frame);
	};
}

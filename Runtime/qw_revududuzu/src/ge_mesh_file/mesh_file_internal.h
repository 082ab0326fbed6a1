// The chunk structures of the baked mesh file and the helpers its reader and
// writer share. Structures are stored as they lie in memory (little-endian,
// no padding).
#pragma once

#include "ge_mesh_file.h"
#include "ge_mesh_vstream.h"
#include "ge_revududuzu.h"

#include "kr_containers_array.h"
#include "kr_log.h"
#include "kr_string.h"

namespace Flarewisp
{
	namespace MeshFile
	{
		enum EChunkKey : u8
		{
			Chunk_End = 0,
			Chunk_Geometry = 1,
			Chunk_VertexStream = 2,
			Chunk_Skinning = 3,
			Chunk_Skeleton = 4,
			Chunk_SparseMorph = 5,
			Chunk_KdTree = 6,
			Chunk_Tetrahedra = 7,
			Chunk_ExtendedInfo = 8,
			Chunk_SurfaceSamplingAccel = 9,
			Chunk_VolumeSamplingAccel = 10,
			Chunk_UVToPCoordsAccel = 11,
		};

		struct SChunkHeader
		{
			u8		m_Key = 0;
			u8		m_Reserved[3] = { 0, 0, 0 };
			u32		m_Size = 0;
		};
		static_assert(sizeof(SChunkHeader) == 8);

		struct SChunkExtendedInfo
		{
			u8		m_Frame = 0;
			u8		m_Axes[3] = { 0, 0, 0 };
			u8		m_Reserved[12] = {};
		};
		static_assert(sizeof(SChunkExtendedInfo) == 16);

		struct SChunkGeometryHeader
		{
			enum : u8
			{
				Flag_IndexWidthMask = 0x03,
				Flag_PrimitiveShift = 2,
				Flag_PrimitiveMask = 0x0C,
				Flag_Extended = 0x80,
				Flag2_ExtendedV2 = 0x01,
			};
			u8		m_Flags = 0;
			u8		m_Flags2 = 0;
			u8		m_Reserved[2] = { 0, 0 };
			u32		m_Material = 0;
			u32		m_SubChunkCount = 0;
			u32		m_IndexCount = 0;
		};
		static_assert(sizeof(SChunkGeometryHeader) == 16);

		struct SChunkGeometryHeaderV2
		{
			float	m_SurfaceArea = -1.0f;
			float	m_Volume = -1.0f;
			float	m_BoundsMin[3] = { 0.0f, 0.0f, 0.0f };
			float	m_BoundsMax[3] = { 0.0f, 0.0f, 0.0f };
			u32		m_Name = 0;			// 0: none, else 1 + string index
			u32		m_SubMesh = 0;
			u32		m_Reserved[2] = { 0, 0 };
		};
		static_assert(sizeof(SChunkGeometryHeaderV2) == 48);

		struct SChunkRawVStreamHeader
		{
			enum : u8
			{
				Flag_Interleaved = 0x01,
				Flag_ExtraBlock = 0x02,
				Flag_Delta = 0x04,
			};
			u32		m_DataBytes = 0;
			u32		m_VertexCount = 0;
			u32		m_StreamCount = 0;
			u8		m_Flags = 0;
			u8		m_Reserved[3] = { 0, 0, 0 };
		};
		static_assert(sizeof(SChunkRawVStreamHeader) == 16);

		struct SChunkSkinningHeader
		{
			enum : u8
			{
				Flag_IndexWidthMask = 0x03,
				Flag_WeightShift = 2,
				Flag_WeightMask = 0x0C,
				Flag_Ranges = 0x10,
			};
			u8		m_Flags = 0;
			u8		m_RangeCount = 0;
			u8		m_Reserved[2] = { 0, 0 };
			u32		m_EntryCount = 0;
		};
		static_assert(sizeof(SChunkSkinningHeader) == 8);

		struct SChunkSparseMorphHeader
		{
			u32		m_IndexCount = 0;
			u32		m_Name = 0;
		};
		static_assert(sizeof(SChunkSparseMorphHeader) == 8);

		struct SChunkKdTreeHeader
		{
			float	m_BoundsMin[3] = { 0.0f, 0.0f, 0.0f };
			float	m_BoundsMax[3] = { 0.0f, 0.0f, 0.0f };
			u32		m_LeafCount = 0;
			u32		m_NodeCount = 0;
			u8		m_LeafWidth = 0;
			u8		m_Compression = 0;
			u8		m_Reserved[2] = { 0, 0 };
		};
		static_assert(sizeof(SChunkKdTreeHeader) == 36);

		struct SChunkTetrahedraHeader
		{
			u32		m_IndexCount = 0;
			u32		m_WeightedCount = 0;
			u32		m_Reserved = 0;
		};
		static_assert(sizeof(SChunkTetrahedraHeader) == 12);

		struct SChunkSamplingAccelHeader
		{
			u32		m_EntryCount = 0;
			float	m_Total = 0.0f;
		};
		static_assert(sizeof(SChunkSamplingAccelHeader) == 8);

		struct SChunkUV2PCHeader
		{
			u32		m_NodeCount = 0;
			float	m_Parameters[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
		};
		static_assert(sizeof(SChunkUV2PCHeader) == 20);

		// The file's strings, each at most once.
		struct SFileStringTable
		{
			TArray<CString>	m_Strings;

			u32		Count() const { return m_Strings.Count(); }
			// First position of an equal string, or kInvalidIndex.
			u32		Find(const CString &s) const;
			// False when the table cannot grow.
			bool	Add(const CString &s);
		};

		inline u32	LogClass() { return Revududuzu::MeshResourceLogClass(); }

		inline bool	ReadExact(CStreamReadOnly &stream, void *destination, u64 bytes)
		{
			return bytes == 0 || stream.Read(destination, bytes) == bytes;
		}
		template<typename T>
		bool	ReadStruct(CStreamReadOnly &stream, T &out) { return ReadExact(stream, &out, sizeof(T)); }

		inline bool	WriteExact(CStream &stream, const void *source, u64 bytes)
		{
			return bytes == 0 || stream.Write(source, bytes) == bytes;
		}
		template<typename T>
		bool	WriteStruct(CStream &stream, const T &value) { return WriteExact(stream, &value, sizeof(T)); }

		// `bytes` can still come from the stream; logs the value otherwise.
		bool	FitsInStream(CStreamReadOnly &stream, u64 bytes, const char *what);

		// The vertex-stream sub-chunk body (after its chunk header). Without
		// bounds (morph streams) quantised positions are refused.
		bool	ReadVertexStream(CStreamReadOnly &stream, const SFileStringTable &strings, CMeshVStream &out, const SChunkGeometryHeaderV2 *bounds);
		// The whole sub-chunk, header included. Without formats the streams are
		// written as they are in memory.
		bool	WriteVertexStream(CStream &stream, const SFileStringTable &strings, const CMeshVStream &source,
								  const SMeshStreamFormats *formats, const SChunkGeometryHeaderV2 &bounds);
	}
}

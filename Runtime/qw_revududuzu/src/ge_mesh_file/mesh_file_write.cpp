// The baked mesh file writer: the string table, the frame chunk, one geometry
// chunk per batch (sub-mesh order) with its sub-chunks, the skeleton and the
// End chunk. Chunk sizes are patched by seeking back once per chunk.
#include "mesh_file_internal.h"
#include "ge_mesh_kdtree.h"
#include "ge_mesh_resource.h"
#include "ge_vertex_semantics.h"

#include "kr_compress.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace MeshFile
	{
		namespace
		{
			// Owns one raw allocation and frees it at the end of the scope, so WriteKdTree can
			// return from any failed step without leaking. A buffer that was not filled reaches
			// the free call as null.
			struct SRawBuffer
			{
				void	*m_Data = nullptr;
				~SRawBuffer() { Mem::_RawFree(m_Data); }
			};

			// Notes the start of a chunk and writes its header with size 0.
			bool	BeginChunk(CStream &stream, u8 key, u64 &outStart)
			{
				// The start is the position of the header itself, not of the payload. EndChunk
				// relies on this to find the size field and to leave the header out of the size.
				outStart = stream.Tell();
				SChunkHeader	h;
				h.m_Key = key;
				return WriteStruct(stream, h);
			}

			// Closes a chunk opened by BeginChunk once its whole payload is written. The stream
			// has to be seekable and must stand at the end of the payload.
			bool	EndChunk(CStream &stream, u64 start)
			{
				const u64	end = stream.Tell();
				// Computed in 64 bits, so a payload too large for the 32-bit size field fails here
				// instead of being stored truncated.
				const u64	size = end - start - sizeof(SChunkHeader);
				if (size > 0xFFFFFFFFull)
					return false;
				const u32	size32 = u32(size);
				// The size sits 4 bytes into the header: a chunk begun at 100 is patched at 104.
				// The last seek goes back to the end, otherwise the next chunk would overwrite
				// this payload.
				return stream.Seek(s64(start + 4), SeekSet) && WriteStruct(stream, size32) && stream.Seek(s64(end), SeekSet);
			}

			// Has to run for each batch before the table is written, because WriteGeometry can
			// look names up but no longer add them. The mesh pointer is dereferenced untested;
			// WriteFile checks it first.
			bool	AddBatchStrings(SFileStringTable &strings, const CResourceMeshBatch &batch)
			{
				if (!strings.Add(batch.m_MaterialName))
					return false;
				const CMeshNew	&mesh = *batch.m_Mesh;
				if (!mesh.Name().Empty() && !strings.Add(mesh.Name()))
					return false;
				for (const PSparseMorph &morph : batch.m_Morphs)
				{
					if (!strings.Add(morph->Name()))
						return false;
					// Codes from 256 up carry a semantic that is stored by name, so the name must
					// be in the table. Smaller codes need no string. The mesh's own stream follows
					// the same rule below.
					for (u32 code : morph->m_Descriptor.View())
						if (code >= 256 && !strings.Add(VertexSemantics::Name(VertexStreamCode::Semantic(code))))
							return false;
				}
				for (u32 code : mesh.Streams().m_VStream.m_Descriptor.View())
					if (code >= 256 && !strings.Add(VertexSemantics::Name(VertexStreamCode::Semantic(code))))
						return false;
				return true;
			}

			bool	WriteSkinning(CStream &stream, const CBaseSkinningStreams &skin)
			{
				if (skin.m_IndexSize != 1 && skin.m_IndexSize != 2)
					return false;
				// A null range pointer means no ranges, whatever the count says. The count is
				// stored in one byte, hence the limit of 255.
				const u32	ranges = skin.m_InfluenceRanges != nullptr ? skin.m_InfluenceRangeCount : 0;
				if (ranges > 255)
					return false;
				const u32	indexBytes = skin.IndexDataSize();
				// Fills the indices up to a multiple of 4 bytes: 6 index bytes give (4 - 2) & 3 =
				// 2, and 8 give 4 & 3 = 0. The result is at most 3, so a single u32 zero can
				// supply the padding.
				const u32	padding = (4 - (indexBytes & 3)) & 3;
				SChunkHeader	chunk;
				chunk.m_Key = Chunk_Skinning;
				chunk.m_Size = 8 + 4 * skin.m_Count + indexBytes + padding + 4 * ranges;
				SChunkSkinningHeader	h;
				// The low bit tells the index size: 9 for 2-byte indices, 8 for 1-byte ones.
				h.m_Flags = u8((skin.m_IndexSize == 2 ? 9 : 8) | (ranges != 0 ? SChunkSkinningHeader::Flag_Ranges : 0));
				h.m_RangeCount = u8(ranges);
				h.m_EntryCount = skin.m_Count;
				const u32	zero = 0;
				return WriteStruct(stream, chunk) && WriteStruct(stream, h) &&
					   WriteExact(stream, skin.m_Weights, 4 * u64(skin.m_Count)) &&
					   WriteExact(stream, skin.m_Indices, indexBytes) && WriteExact(stream, &zero, padding) &&
					   WriteExact(stream, skin.m_InfluenceRanges, 4 * u64(ranges));
			}

			bool	WriteSparseMorph(CStream &stream, const SFileStringTable &strings, const CSparseMorph &morph)
			{
				const u32	name = strings.Find(morph.Name());
				if (name == kInvalidIndex)
					return false;
				SChunkHeader	chunk;
				chunk.m_Key = Chunk_SparseMorph;
				// The size covers the header and the indirections, 48 for 10 of them. The vertex
				// stream written right after is not counted in it.
				chunk.m_Size = 8 + 4 * morph.Indirections().Count();
				SChunkSparseMorphHeader	h;
				h.m_IndexCount = morph.Indirections().Count();
				h.m_Name = name;
				return WriteStruct(stream, chunk) && WriteStruct(stream, h) &&
					   WriteExact(stream, morph.Indirections().Data(), 4 * u64(h.m_IndexCount)) &&
					   WriteVertexStream(stream, strings, morph, nullptr, SChunkGeometryHeaderV2());
			}

			bool	WriteKdTree(CStream &stream, const CMeshKdTree &tree)
			{
				const u32	leafCount = tree.LeafEntryCount();
				const u32	*leaves = tree.Leaves();
				// Finds the fewest bytes that hold the largest leaf entry. The width can grow but
				// not shrink: entries 12, 300 and 70000 take it from 1 to 2 to 3. With no entries
				// it stays 1.
				u32			width = 1;
				for (u32 i = 0; i < leafCount; ++i)
				{
					while (width < 4 && leaves[i] > (0xFFFFFFFFu >> (32 - 8 * width)))
						++width;
				}
				const u8	compression = (tree.StorageFlags() & 3) == 1 ? 1 : 0;
				SRawBuffer	narrow, leafBlock, nodeBlock;
				const void	*leafData = leaves;
				u32			leafBytes = leafCount * width;
				if (width < 4 && leafCount != 0)
				{
					narrow.m_Data = Mem::_RawAlloc(leafBytes, 16);
					if (narrow.m_Data == nullptr)
						return false;
					u8	*out = static_cast<u8*>(narrow.m_Data);
					// Packs the low bytes of each entry, lowest first: 300 at width 2 becomes
					// 0x2C, 0x01. At width 4 this step is skipped and the tree's own array is
					// written.
					for (u32 i = 0; i < leafCount; ++i)
						for (u32 b = 0; b < width; ++b)
							out[u64(i) * width + b] = u8(leaves[i] >> (8 * b));
					leafData = narrow.m_Data;
				}
				const void	*nodeData = tree.Nodes();
				u32			nodeBytes = tree.NodeCount() * 8;
				if (compression != 0)
				{
					CCompressor	compressor(CCompressor::Compression_FastLZ);
					u32			size = 0;
					leafBlock.m_Data = compressor.Compress(leafData, leafBytes, size);
					if (leafBlock.m_Data == nullptr)
						return false;
					leafData = leafBlock.m_Data;
					// The size variable is reused for the nodes, so the leaf size must be copied
					// out before the second Compress call.
					leafBytes = size;
					nodeBlock.m_Data = compressor.Compress(nodeData, nodeBytes, size);
					if (nodeBlock.m_Data == nullptr)
						return false;
					nodeData = nodeBlock.m_Data;
					nodeBytes = size;
				}
				SChunkHeader	chunk;
				chunk.m_Key = Chunk_KdTree;
				// The 44 bytes are the 36-byte header plus the two u32 byte counts that precede
				// the leaf and node blocks. The blocks count at their final size, so this has to
				// come after compression.
				chunk.m_Size = 44 + leafBytes + nodeBytes;
				SChunkKdTreeHeader	h;
				memcpy(h.m_BoundsMin, &tree.Bounds().m_Min, 12);
				memcpy(h.m_BoundsMax, &tree.Bounds().m_Max, 12);
				h.m_LeafCount = leafCount;
				h.m_NodeCount = tree.NodeCount();
				h.m_LeafWidth = u8(width);
				h.m_Compression = compression;
				return WriteStruct(stream, chunk) && WriteStruct(stream, h) &&
					   WriteStruct(stream, leafBytes) && WriteExact(stream, leafData, leafBytes) &&
					   WriteStruct(stream, nodeBytes) && WriteExact(stream, nodeData, nodeBytes);
			}

			bool	WriteSamplingAccel(CStream &stream, u8 key, const CProbabilityFunction1D_O1 &table)
			{
				// A table without entries fails the write instead of being skipped, because
				// WriteGeometry has already counted this sub-chunk in the geometry header.
				if (table.Entries() == nullptr)
					return false;
				SChunkHeader	chunk;
				chunk.m_Key = key;
				chunk.m_Size = 12 + 8 * table.Count();
				SChunkSamplingAccelHeader	h;
				h.m_EntryCount = table.Count();
				h.m_Total = table.Total();
				const u32	bytes = 8 * table.Count();
				return WriteStruct(stream, chunk) && WriteStruct(stream, h) && WriteStruct(stream, bytes) && WriteExact(stream, table.Entries(), bytes);
			}

			bool	WriteUV2PC(CStream &stream, const SUV2PCAccel &accel)
			{
				if (accel.m_Nodes.Empty())
					return false;
				SChunkHeader	chunk;
				chunk.m_Key = Chunk_UVToPCoordsAccel;
				chunk.m_Size = 24 + 4 * accel.m_Nodes.Count();
				SChunkUV2PCHeader	h;
				h.m_NodeCount = accel.m_Nodes.Count();
				memcpy(h.m_Parameters, &accel.m_Bounds, 16);
				const u32	bytes = 4 * h.m_NodeCount;
				return WriteStruct(stream, chunk) && WriteStruct(stream, h) && WriteStruct(stream, bytes) && WriteExact(stream, accel.m_Nodes.Data(), bytes);
			}

			bool	WriteTetrahedra(CStream &stream, const CMeshNew &mesh)
			{
				const TMemoryView<const u32>						indices = mesh.Tetrahedra();
				const TMemoryView<const CMeshNew::SWeightedVertex>	weighted = mesh.WeightedVertices();
				SChunkHeader	chunk;
				chunk.m_Key = Chunk_Tetrahedra;
				chunk.m_Size = 12 + 4 * indices.Count() + 20 * weighted.Count();
				SChunkTetrahedraHeader	h;
				h.m_IndexCount = indices.Count();
				h.m_WeightedCount = weighted.Count();
				if (!WriteStruct(stream, chunk) || !WriteStruct(stream, h) || !WriteExact(stream, indices.Data(), 4 * u64(indices.Count())))
					return false;
				// Each record is packed as 12 bytes of indices and 8 of weights, so the file does
				// not depend on the layout of the struct in memory. Blocks of 64 keep the buffer
				// small: 150 vertices go out as 64, 64 and 22.
				u8	records[20 * 64];
				for (u32 first = 0; first < weighted.Count(); first += 64)
				{
					const u32	n = weighted.Count() - first < 64 ? weighted.Count() - first : 64;
					for (u32 i = 0; i < n; ++i)
					{
						memcpy(records + 20 * i, weighted[first + i].m_Indices, 12);
						memcpy(records + 20 * i + 12, weighted[first + i].m_Weights, 8);
					}
					if (!WriteExact(stream, records, 20 * n))
						return false;
				}
				return true;
			}

			bool	WriteIndices(CStream &stream, const CMeshIStream &indices, u32 widthCode)
			{
				const u32	stored = widthCode == 0 ? 1 : widthCode == 1 ? 2 : 4;
				// When the stored width equals the one in memory, the indices go out in one write.
				// Otherwise they are converted through the stack buffer, 4096, 2048 or 1024 at a
				// time for widths 1, 2 and 4.
				if (stored == indices.IndexSize())
					return WriteExact(stream, indices.RawData(), u64(indices.Count()) * stored);
				u8	narrow[4096];
				const u32	batch = sizeof(narrow) / stored;
				for (u32 first = 0; first < indices.Count(); first += batch)
				{
					const u32	n = indices.Count() - first < batch ? indices.Count() - first : batch;
					for (u32 i = 0; i < n; ++i)
					{
						const u32	v = indices.Index(first + i);
						memcpy(narrow + u64(i) * stored, &v, stored);		// little-endian low bytes
					}
					if (!WriteExact(stream, narrow, u64(n) * stored))
						return false;
				}
				return true;
			}

			bool	WriteGeometry(CStream &stream, const SFileStringTable &strings, const CResourceMeshBatch &batch, u32 subMesh, const SMeshStreamFormats &formats)
			{
				const CMeshNew		&mesh = *batch.m_Mesh;
				const SMeshStreams	&streams = mesh.Streams();
				const u32	material = strings.Find(batch.m_MaterialName);
				if (material == kInvalidIndex)
					return false;
				const u32	name = mesh.Name().Empty() ? kInvalidIndex : strings.Find(mesh.Name());
				const u32	largest = streams.m_IStream.MaxIndex();
				// The width follows the largest index in use, not the type in memory: 255 still
				// fits code 0, 256 needs code 1, and 65536 needs code 2.
				const u32	widthCode = largest <= 0xFF ? 0 : largest <= 0xFFFF ? 1 : 2;

				const CMeshKdTree				*tree = mesh.KdTree();
				const CProbabilityFunction1D_O1	*surface = mesh.SurfaceTable();
				const SUV2PCAccel				*uv = mesh.UVToPCoordsStructs();
				const bool						tetra = !mesh.Tetrahedra().Empty();
				const CProbabilityFunction1D_O1	*volume = tetra ? mesh.TetrahedronTable() : nullptr;
				const CBaseSkinningStreams		*skin = batch.SkinningStreams();
				// Has to match the sub-chunks written below, so a new one must be added in both
				// places. The leading 1 is the vertex stream. A mesh with a tree, skinning and two
				// morphs gives 1 + 1 + 1 + 2 = 5.
				const u32	subChunks = 1 + (tree != nullptr) + (surface != nullptr) + (uv != nullptr) + (tetra ? 1 + (volume != nullptr) : 0)
										+ (skin != nullptr) + batch.m_Morphs.Count();

				u64	start = 0;
				if (!BeginChunk(stream, Chunk_Geometry, start))
					return false;
				SChunkGeometryHeader	h;
				h.m_Flags = u8((u32(streams.m_IStream.Primitive()) << SChunkGeometryHeader::Flag_PrimitiveShift) | widthCode | SChunkGeometryHeader::Flag_Extended);
				h.m_Flags2 = SChunkGeometryHeader::Flag2_ExtendedV2;
				h.m_Material = material;
				h.m_SubChunkCount = subChunks;
				h.m_IndexCount = streams.m_IStream.Count();
				SChunkGeometryHeaderV2	e;
				e.m_SurfaceArea = mesh.SurfaceArea();
				e.m_Volume = mesh.Volume();
				memcpy(e.m_BoundsMin, &mesh.Bounds().m_Min, 12);
				memcpy(e.m_BoundsMax, &mesh.Bounds().m_Max, 12);
				// Names are stored shifted by one so that 0 can mean "no name": table index 0 is
				// written as 1.
				e.m_Name = name == kInvalidIndex ? 0 : name + 1;
				e.m_SubMesh = subMesh;
				if (!WriteStruct(stream, h) || !WriteStruct(stream, e) || !WriteIndices(stream, streams.m_IStream, widthCode))
					return false;
				if (skin != nullptr && !WriteSkinning(stream, *skin))
					return false;
				for (const PSparseMorph &morph : batch.m_Morphs)
					if (!WriteSparseMorph(stream, strings, *morph))
						return false;
				if (!WriteVertexStream(stream, strings, streams.m_VStream, &formats, e))
					return false;
				if ((tree != nullptr && !WriteKdTree(stream, *tree)) ||
					(surface != nullptr && !WriteSamplingAccel(stream, Chunk_SurfaceSamplingAccel, *surface)) ||
					(uv != nullptr && !WriteUV2PC(stream, *uv)) ||
					(tetra && !WriteTetrahedra(stream, mesh)) ||
					(volume != nullptr && !WriteSamplingAccel(stream, Chunk_VolumeSamplingAccel, *volume)))
					return false;
				return EndChunk(stream, start);
			}
		}
	}

	// Strings are gathered and checked before the first byte is written, so a missing mesh or an
	// empty string leaves the stream untouched. A later failure returns false with the file partly
	// written.
	bool	CResourceMeshFileSerializer_V01::WriteFile(CStream &stream, const CResourceMesh &resource, const SMeshStreamFormats &formats, ECoordinateFrame frame)
	{
		using namespace MeshFile;
		QW_PROFILE_SCOPE("WriteFile");
		SFileStringTable	strings;
		for (u32 j = 0; j < resource.SubMeshCount(); ++j)
			for (const PResourceMeshBatch &batch : resource.BatchesOfSubMesh(j))
				if (batch->m_Mesh == nullptr || !AddBatchStrings(strings, *batch))
					return false;
		// Bone names go into the same table and must be there before the header, which stores the
		// final string count.
		if (resource.Skeleton() != nullptr && !resource.Skeleton()->GatherBoneNames(strings.m_Strings))
			return false;
		for (const CString &s : strings.m_Strings)
			if (s.Empty())
				return false;

		SFileHeader	header;
		header.m_StringCount = strings.Count();
		if (!WriteStruct(stream, header))
			return false;
		for (const CString &s : strings.m_Strings)
			if (!stream.WriteString(s))
				return false;

		SChunkHeader		chunk;
		chunk.m_Key = Chunk_ExtendedInfo;
		chunk.m_Size = sizeof(SChunkExtendedInfo);
		SChunkExtendedInfo	info;
		// All user frames share the code User_Frame_0. The axes are still taken from the real
		// frame, so they are what tells two user frames apart.
		info.m_Frame = u8(frame < User_Frame_0 ? frame : User_Frame_0);
		const EAxis	*axes = CCoordinateFrame::AxisSystem(frame);
		for (u32 k = 0; k < 3; ++k)
			info.m_Axes[k] = u8(axes[k]);
		if (!WriteStruct(stream, chunk) || !WriteStruct(stream, info))
			return false;

		for (u32 j = 0; j < resource.SubMeshCount(); ++j)
			for (const PResourceMeshBatch &batch : resource.BatchesOfSubMesh(j))
				if (!WriteGeometry(stream, strings, *batch, j, formats))
					return false;
		if (resource.Skeleton() != nullptr)
		{
			u64	start = 0;
			if (!BeginChunk(stream, Chunk_Skeleton, start) || !resource.Skeleton()->WriteToStream(stream, strings.m_Strings.View()) || !EndChunk(stream, start))
				return false;
		}
		// A header left at its defaults serves as the End chunk, so those defaults are part of the
		// format.
		const SChunkHeader	end;
		return WriteStruct(stream, end);
	}
}

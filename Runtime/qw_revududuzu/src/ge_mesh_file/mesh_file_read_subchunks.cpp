// Readers of the optional and deformer sub-chunks of a geometry chunk:
// skinning, sparse morphs, kd-tree, tetrahedra, sampling tables and UV nodes.
// Every count is bounded by the bytes left before anything is allocated.
#include "mesh_file_geometry.h"
#include "ge_skinning_streams.h"

#include "kr_compress.h"

#include <cstring>

namespace Flarewisp
{
	namespace MeshFile
	{
		namespace
		{
			// Rounds up to the next multiple of 4, so 10 gives 12 and 12 stays 12.
			u64		RoundUp4(u64 v) { return (v + 3) & ~u64(3); }

			// Moves forward from the current position, and fails without seeking when fewer than
			// `bytes` remain. The size comes straight from a sub-chunk header, so it has to be
			// compared with the stream before it is used as an offset.
			bool	SkipBytes(CStreamReadOnly &stream, u64 bytes)
			{
				return bytes <= stream.RemainingBytes() && stream.Seek(s64(bytes), SeekCur);
			}

			// One kd-tree array, plain or as a compressed block, into a new
			// 64-byte aligned buffer of count x 4 (leaves) or count x 8 (nodes)
			// bytes; an empty array gives no buffer.
			bool	ReadKdArray(CStreamReadOnly &stream, bool compressed, u64 storedBytes, u64 memoryBytes, const char *plainMismatch, u8 *&out)
			{
				// Cleared before the first read, so the caller can store the pointer whatever the
				// result.
				out = nullptr;
				u32	blockSize = 0;
				if (!ReadStruct(stream, blockSize))
					return false;
				if (!compressed)
				{
					// A plain block carries its own byte size, which must agree with the size
					// worked out from the header counts. 100 leaf entries of width 2 must be
					// announced as 200 bytes.
					if (blockSize != storedBytes)
					{
						CLog::Log(LogLevel_Error, LogClass(), plainMismatch, u32(storedBytes), blockSize);
						return false;
					}
					if (!FitsInStream(stream, storedBytes, "kd-tree array"))
						return false;
					// No entries is a success with a null buffer, so a null `out` alone does not
					// mean failure.
					if (memoryBytes == 0)
						return true;
					// The buffer has the in-memory size although only `storedBytes` are read into
					// its start; the caller widens narrow entries inside it. If the read then
					// fails, the buffer stays in `out` and the caller still owns it.
					out = static_cast<u8*>(Mem::_RawAlloc(memoryBytes, 64));
					return out != nullptr && ReadExact(stream, out, storedBytes);
				}
				if (!FitsInStream(stream, blockSize, "compressed kd-tree array"))
					return false;
				// A FastLZ block never grows its input more than 256 times.
				if (blockSize < CCompressor::kHeaderSize || storedBytes > 256 * u64(blockSize))
				{
					CLog::Log(LogLevel_Error, LogClass(), "compressed kd-tree array of %u bytes cannot hold %llu bytes", blockSize, (unsigned long long)storedBytes);
					return false;
				}
				// The compressed block is a temporary copy. From here on, every path has to
				// release it.
				u8	*block = static_cast<u8*>(Mem::_RawAlloc(blockSize, 64));
				if (block == nullptr || !ReadExact(stream, block, blockSize))
				{
					Mem::_RawFree(block);
					return false;
				}
				CCompressor::SHeader	header;
				CCompressor::ReadHeader(block, header);
				// The decompressed data is the stored form, so the buffer must hold that as well
				// as the widened form. With 100 entries of width 1, 100 bytes are unpacked into a
				// 400-byte buffer.
				const u64	capacity = memoryBytes > storedBytes ? memoryBytes : storedBytes;
				bool		ok = false;
				if (header.m_UncompressedSize != storedBytes)
					CLog::Log(LogLevel_Error, LogClass(), "mismatching uncompressed leaves array size : %d bytes, expected %d bytes", header.m_UncompressedSize, u32(storedBytes));
				else if (capacity == 0)
					ok = true;
				else if ((out = static_cast<u8*>(Mem::_RawAlloc(capacity, 64))) == nullptr)
					CLog::Log(LogLevel_Error, LogClass(), "out of memory decompressing leaves array : compressed=%d bytes", blockSize);
				else
				{
					// `size` goes in as the room available and is compared afterwards with the
					// stored size, so a block that unpacks to fewer bytes than expected is an
					// error.
					u32	size = u32(capacity);
					ok = CCompressor::Decompress(block, blockSize, size, out) != nullptr && size == storedBytes;
					if (!ok)
						CLog::Log(LogLevel_Error, LogClass(), "error decompressing leaves array : compressed=%d bytes", blockSize);
				}
				// Reached on success and on the logged failures alike. `out` is left set when
				// decompression fails, since the caller takes it over in both cases.
				Mem::_RawFree(block);
				return ok;
			}
		}

		// Reads header, weights, indices and ranges in that order, and sets `m_Present` only once
		// everything is in place. After a failure `out` may be partly filled and must not be used.
		bool	ReadSkinning(CStreamReadOnly &stream, SSkinningData &out)
		{
			SChunkSkinningHeader	&h = out.m_Header;
			if (!ReadStruct(stream, h))
			{
				CLog::Log(LogLevel_Error, LogClass(), "Failed reading skinning header");
				return false;
			}
			const u32	indexCode = h.m_Flags & SChunkSkinningHeader::Flag_IndexWidthMask;
			const u32	weightCode = (h.m_Flags & SChunkSkinningHeader::Flag_WeightMask) >> SChunkSkinningHeader::Flag_WeightShift;
			// Index codes 0 and 1 mean one and two bytes per bone index. Weight codes 0, 1 and 2
			// mean 8-bit, 16-bit and float weights; 3 has no meaning here.
			if (indexCode > 1 || weightCode == 3)
			{
				CLog::Log(LogLevel_Error, LogClass(), "skinning chunk flags %02X: bone index code %u, weight code %u", h.m_Flags, indexCode, weightCode);
				return false;
			}
			if (h.m_EntryCount == 0)
			{
				CLog::Log(LogLevel_Error, LogClass(), "skinning chunk holds no entry");
				return false;
			}
			const u32	weightWidth = weightCode == 0 ? 1 : weightCode == 1 ? 2 : 4;
			const u64	weightBytes = u64(h.m_EntryCount) * weightWidth;
			const u64	indexBytes = u64(h.m_EntryCount) * (indexCode + 1);
			// Without the flag the header's range count is ignored, so no range bytes are expected
			// in the stream.
			const u32	rangeCount = (h.m_Flags & SChunkSkinningHeader::Flag_Ranges) != 0 ? h.m_RangeCount : 0;
			// Only the index block is padded to 4 bytes. 5 entries with 8-bit weights and 16-bit
			// indices take 5 + 12 bytes, then 4 for each range.
			if (!FitsInStream(stream, weightBytes + RoundUp4(indexBytes) + 4 * u64(rangeCount), "skinning data"))
				return false;
			// The weight array gets its final float size at once, so quantised weights first
			// occupy only its beginning. The index array is sized with its padding so that one
			// read consumes both.
			if (!out.m_Weights.Resize(h.m_EntryCount) || !out.m_Indices.Resize(u32(RoundUp4(indexBytes))) || !out.m_Ranges.Resize(rangeCount))
				return false;
			if (!ReadExact(stream, out.m_Weights.Data(), weightBytes) ||
				!ReadExact(stream, out.m_Indices.Data(), RoundUp4(indexBytes)) ||
				!ReadExact(stream, out.m_Ranges.Data(), 4 * u64(rangeCount)))
				return false;
			// Drops the padding bytes, leaving just the real indices.
			out.m_Indices.Resize(u32(indexBytes));
			// Quantised weights widen in place, last first.
			float	*w = out.m_Weights.Data();
			if (weightCode == 0)
			{
				// Entry i is read at byte i and written at byte 4i. Going down from the last
				// entry, a write lands on bytes already consumed; going up, writing entry 0 would
				// destroy entries 1 to 3.
				const u8	*q = reinterpret_cast<const u8*>(w);
				for (u32 i = h.m_EntryCount; i-- > 0; )
					w[i] = float(q[i]) * (1.0f / 255.0f);
			}
			else if (weightCode == 1)
			{
				for (u32 i = h.m_EntryCount; i-- > 0; )
				{
					u16	q;
					memcpy(&q, reinterpret_cast<const u8*>(w) + 2 * u64(i), 2);
					w[i] = float(q) * (1.0f / 65535.0f);
				}
			}
			out.m_Present = true;
			return true;
		}

		// Checks that the entries match the vertex count, then builds streams with 8-bit or 16-bit
		// bone indices. Returns null when the layout does not add up.
		CBaseSkinningStreams	*CreateSkinningStreams(const SSkinningData &data, u32 vertexCount)
		{
			const u32	entries = data.m_Header.m_EntryCount;
			TMemoryView<const u32>	ranges = data.m_Ranges.View();
			// A single range starting at vertex 0 divides nothing, so it is handled as the uniform
			// layout below.
			if (ranges.Count() == 1 && ranges[0] == 0)
				ranges = TMemoryView<const u32>();
			if (!ranges.Empty())
			{
				u64	expected = 0;
				for (u32 k = 0; k < ranges.Count(); ++k)
				{
					// Range k runs up to the start of the next one, or to the last vertex, and its
					// vertices have k + 1 influences each. With 10 vertices and ranges 0, 4, 7,
					// the entries needed are 4x1 + 3x2 + 3x3 = 19. The check also forces the
					// starts to be in ascending order; equal starts give an empty range.
					const u32	end = k + 1 < ranges.Count() ? ranges[k + 1] : vertexCount;
					if (ranges[k] > end || end > vertexCount)
					{
						CLog::Log(LogLevel_Error, LogClass(), "skinning influence range %u starts at vertex %u, beyond %u (%u vertices)", k, ranges[k], end, vertexCount);
						return nullptr;
					}
					expected += u64(end - ranges[k]) * (k + 1);
				}
				if (expected != entries)
				{
					CLog::Log(LogLevel_Error, LogClass(), "skinning chunk holds %u entries, its influence ranges need %llu", entries, (unsigned long long)expected);
					return nullptr;
				}
			}
			else
			{
				// Without ranges, every vertex has the same number of influences. 40 entries for
				// 10 vertices give 4; 42 fail because 4 x 10 is not 42.
				const u32	influences = entries / vertexCount;
				if (u64(influences) * vertexCount != entries || influences == 0 || influences > 255)
				{
					CLog::Log(LogLevel_Error, LogClass(), "skinning chunk holds %u entries, not a multiple of 1 to 255 influences of %u vertices", entries, vertexCount);
					return nullptr;
				}
			}
			const TMemoryView<const float>	weights(data.m_Weights.Data(), entries);
			if ((data.m_Header.m_Flags & SChunkSkinningHeader::Flag_IndexWidthMask) == 0)
				return TSkinningStreams<u8>::Create(vertexCount, weights, TMemoryView<const u8>(data.m_Indices.Data(), entries), ranges);
			return TSkinningStreams<u16>::Create(vertexCount, weights, TMemoryView<const u16>(reinterpret_cast<const u16*>(data.m_Indices.Data()), entries), ranges);
		}

		bool	ReadSparseMorph(CStreamReadOnly &stream, const SFileStringTable &strings, TArray<PSparseMorph> &morphs)
		{
			SChunkSparseMorphHeader	h;
			if (!ReadStruct(stream, h))
				return false;
			if (h.m_Name >= strings.Count())
			{
				CLog::Log(LogLevel_Error, LogClass(), "sparse morph name index %u is beyond the %u strings", h.m_Name, strings.Count());
				return false;
			}
			if (!FitsInStream(stream, 4 * u64(h.m_IndexCount), "sparse morph indices"))
				return false;
			TArray<u32>	indices;
			if (!indices.Resize(h.m_IndexCount) || !ReadExact(stream, indices.Data(), 4 * u64(h.m_IndexCount)))
				return false;
			SChunkHeader	nested;
			if (!ReadStruct(stream, nested))
			{
				CLog::Log(LogLevel_Error, LogClass(), "Failed reading sparseMorph geometry");
				return false;
			}
			// Another kind of nested chunk costs only this morph: its bytes are skipped and the
			// result is still true unless the skip fails.
			if (nested.m_Key != Chunk_VertexStream)
			{
				CLog::Log(LogLevel_Error, LogClass(), "sparse morph \"%s\" nests a sub-chunk of key %u: dropped", strings.m_Strings[h.m_Name].Str(), nested.m_Key);
				return SkipBytes(stream, nested.m_Size);
			}
			CMeshVStream	differential;
			// No bounds are passed, so a nested stream with quantised positions is refused by
			// ReadVertexStream.
			if (!ReadVertexStream(stream, strings, differential, nullptr))
				return false;
			// A morph whose counts disagree is left out (logged); the file goes on.
			PSparseMorph	morph = CSparseMorph::Create(strings.m_Strings[h.m_Name], differential, indices.View());
			return morph == nullptr || morphs.PushBack(morph) != kInvalidIndex;
		}

		bool	ReadKdTree(CStreamReadOnly &stream, SKdTreeData &out)
		{
			SChunkKdTreeHeader	&h = out.m_Header;
			if (!ReadStruct(stream, h))
			{
				CLog::Log(LogLevel_Error, LogClass(), "Failed reading geometry chunk header");
				return false;
			}
			// Width 0 is accepted only for an empty leaf array. Widths above 4 would not fit the
			// 32-bit entries the leaves are widened to.
			if (h.m_LeafWidth > 4 || (h.m_LeafWidth == 0 && h.m_LeafCount != 0))
			{
				CLog::Log(LogLevel_Error, LogClass(), "kd-tree leaf width %u for %u leaf entries", h.m_LeafWidth, h.m_LeafCount);
				return false;
			}
			const bool	compressed = (h.m_Compression & 3) != 0;
			const u64	leafBytes = u64(h.m_LeafCount) * h.m_LeafWidth;
			u8	*leafData = nullptr, *nodes = nullptr;
			const bool	leavesOk = ReadKdArray(stream, compressed, leafBytes, u64(h.m_LeafCount) * 4,
											   "non-compressed leaves data size mismatch (expected %d bytes but %d bytes stored in file)", leafData);
			// Stored before the result is tested, so a buffer allocated ahead of a failed read is
			// handed to `out` and not lost. The nodes below follow the same order.
			out.m_Leaves = reinterpret_cast<u32*>(leafData);
			if (!leavesOk)
				return false;
			const bool	nodesOk = ReadKdArray(stream, compressed, u64(h.m_NodeCount) * 8, u64(h.m_NodeCount) * 8,
											  "non-compressed nodes data size mismatch (expected %d bytes but %d bytes stored in file)", nodes);
			out.m_Nodes = reinterpret_cast<CMeshKdTree::SNode*>(nodes);
			if (!nodesOk)
				return false;
			// Narrow leaf entries widen in place, last first.
			const u8	*bytes = reinterpret_cast<const u8*>(out.m_Leaves);
			u32			*leaves = out.m_Leaves;
			// Entries are assembled low byte first, so the width 3 bytes 01 02 03 become 0x030201.
			// Width 4 already has the final layout and needs no pass.
			switch (h.m_LeafWidth)
			{
			case 1:
				for (u32 i = h.m_LeafCount; i-- > 0; )
					leaves[i] = bytes[i];
				break;
			case 2:
				for (u32 i = h.m_LeafCount; i-- > 0; )
					leaves[i] = u32(bytes[2 * u64(i)]) | (u32(bytes[2 * u64(i) + 1]) << 8);
				break;
			case 3:
				for (u32 i = h.m_LeafCount; i-- > 0; )
					leaves[i] = u32(bytes[3 * u64(i)]) | (u32(bytes[3 * u64(i) + 1]) << 8) | (u32(bytes[3 * u64(i) + 2]) << 16);
				break;
			default:
				break;
			}
			out.m_Present = true;
			return true;
		}

		bool	ReadTetrahedra(CStreamReadOnly &stream, STetrahedraData &out)
		{
			SChunkTetrahedraHeader	h;
			if (!ReadStruct(stream, h))
			{
				CLog::Log(LogLevel_Error, LogClass(), "Failed reading tetrahedral chunk header");
				return false;
			}
			// Four indices make one tetrahedron, so a remainder means a damaged chunk.
			if (h.m_IndexCount % 4 != 0)
			{
				CLog::Log(LogLevel_Error, LogClass(), "tetrahedral chunk holds %u indices, not a multiple of 4", h.m_IndexCount);
				return false;
			}
			const u64	indexBytes = 4 * u64(h.m_IndexCount);
			// A stored record is three 32-bit indices and two float weights, 12 + 8 bytes.
			const u64	weightedBytes = 20 * u64(h.m_WeightedCount);
			if (!FitsInStream(stream, indexBytes + weightedBytes, "tetrahedral data"))
				return false;
			if (!out.m_Indices.Resize(h.m_IndexCount) || !ReadExact(stream, out.m_Indices.Data(), indexBytes))
			{
				CLog::Log(LogLevel_Error, LogClass(), "Failed reading %d tetrahedral indices (%d bytes)", h.m_IndexCount, u32(indexBytes));
				return false;
			}
			if (h.m_WeightedCount != 0)
			{
				if (!out.m_Weighted.Resize(h.m_WeightedCount) || !ReadExact(stream, out.m_Weighted.Data(), weightedBytes))
				{
					CLog::Log(LogLevel_Error, LogClass(), "Failed reading %d tetrahedral weighted vertices (%d bytes)", h.m_WeightedCount, u32(weightedBytes));
					return false;
				}
				// 20-byte records widen to 24 in place, last first.
				u8	*raw = reinterpret_cast<u8*>(out.m_Weighted.Data());
				for (u32 k = h.m_WeightedCount; k-- > 0; )
				{
					// The record is copied out first because source and destination can overlap:
					// record 1 is read from bytes 20 to 39 and written to bytes 24 to 47.
					u8	record[20];
					memcpy(record, raw + 20 * u64(k), 20);
					CMeshNew::SWeightedVertex	&v = out.m_Weighted[k];
					memcpy(v.m_Indices, record, 12);
					memcpy(v.m_Weights, record + 12, 8);
					// The third weight is not stored, as the three add up to 1: 0.5 and 0.25 give
					// 0.25.
					v.m_Weights[2] = 1.0f - v.m_Weights[0] - v.m_Weights[1];
				}
			}
			out.m_Present = true;
			return true;
		}

		bool	ReadSamplingAccel(CStreamReadOnly &stream, SSamplingData &out)
		{
			SChunkSamplingAccelHeader	h;
			u32							stored = 0;
			if (!ReadStruct(stream, h))
			{
				CLog::Log(LogLevel_Error, LogClass(), "Failed reading geometry chunk header");
				return false;
			}
			if (!ReadStruct(stream, stored))
				return false;
			// Compared in 64 bits, so a huge entry count cannot wrap round to a matching size.
			if (u64(stored) != 8 * u64(h.m_EntryCount))
			{
				CLog::Log(LogLevel_Error, LogClass(), "pdf node data size mismatch (expected %d bytes but %d bytes stored in file)", u32(8 * u64(h.m_EntryCount)), stored);
				return false;
			}
			// The uniform setup serves to obtain storage for the entries, which the read below
			// overwrites with the table from the file. An empty table is refused.
			if (h.m_EntryCount == 0 || !FitsInStream(stream, stored, "sampling table") || !out.m_Storage.SetupUniform(h.m_EntryCount, 1.0f))
				return false;
			if (!ReadExact(stream, const_cast<SAliasEntry*>(out.m_Storage.Entries()), stored))
				return false;
			out.m_Total = h.m_Total;
			out.m_Present = true;
			return true;
		}

		bool	ReadUV2PC(CStreamReadOnly &stream, SUV2PCData &out)
		{
			u32	stored = 0;
			if (!ReadStruct(stream, out.m_Header))
			{
				CLog::Log(LogLevel_Error, LogClass(), "Failed reading geometry chunk header");
				return false;
			}
			if (!ReadStruct(stream, stored))
				return false;
			// Each node takes 4 bytes; the size in the file must match the header's node count
			// before the array is allocated.
			if (u64(stored) != 4 * u64(out.m_Header.m_NodeCount))
			{
				CLog::Log(LogLevel_Error, LogClass(), "uv2pc node data size mismatch (expected %d bytes but %d bytes stored in file)", u32(4 * u64(out.m_Header.m_NodeCount)), stored);
				return false;
			}
			if (!FitsInStream(stream, stored, "UV to PCoords nodes") || !out.m_Nodes.Resize(out.m_Header.m_NodeCount) ||
				!ReadExact(stream, out.m_Nodes.Data(), stored))
				return false;
			out.m_Present = true;
			return true;
		}
	}
}

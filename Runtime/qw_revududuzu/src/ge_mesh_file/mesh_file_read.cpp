// The baked mesh file reader: the string table, the chunk loop, geometry
// chunks and the mesh built from each.
#include "mesh_file_geometry.h"
#include "ge_mesh_resource.h"
#include "ge_skeleton.h"

#include "kr_profiler_scope.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace MeshFile
	{
		// Turns a baked mesh stream into batches of a CResourceMesh. ReadChunks loads the string
		// table and then handles chunks in file order until the end chunk. ReadGeometry gathers a
		// geometry chunk into an SGeometryChunk, from which BuildMesh checks the data, moves it
		// into a new mesh and attaches the optional structures. The frame state is shared along
		// the loop, so an extended info chunk affects only the chunks after it. Bad vertices,
		// indices or skinning fail the load, while refused acceleration data is logged and
		// dropped.
		u32		SFileStringTable::Find(const CString &s) const
		{
			for (u32 i = 0; i < m_Strings.Count(); ++i)
				if (m_Strings[i] == s)
					return i;
			return kInvalidIndex;
		}

		bool	SFileStringTable::Add(const CString &s)
		{
			// A string already present counts as success and is not stored twice.
			return Find(s) != kInvalidIndex || m_Strings.PushBack(s) != kInvalidIndex;
		}

		bool	FitsInStream(CStreamReadOnly &stream, u64 bytes, const char *what)
		{
			const u64	left = stream.RemainingBytes();
			if (bytes <= left)
				return true;
			CLog::Log(LogLevel_Error, LogClass(), "%s of %llu bytes is beyond the %llu bytes left", what, (unsigned long long)bytes, (unsigned long long)left);
			return false;
		}

		namespace
		{
			// m_Current is the frame the mesh must end in. m_FileAxes is what the conversions use;
			// m_File names the frame it came from.
			struct SFrameState
			{
				ECoordinateFrame	m_Current;
				ECoordinateFrame	m_File;
				SAxisSystem			m_FileAxes;		// the file's own axes: no user frame is redefined
			};

			bool	SkipBytes(CStreamReadOnly &stream, u64 bytes)
			{
				// The bound is tested first, so the seek stays within the stream and the count
				// fits the signed offset.
				return bytes <= stream.RemainingBytes() && stream.Seek(s64(bytes), SeekCur);
			}

			//--------------------------------------------------------------------------
			// Geometry chunk.

			bool	ReadIndices(CStreamReadOnly &stream, SGeometryChunk &g)
			{
				// Width codes 0, 1 and 2 stand for 1, 2 and 4 stored bytes. Code 3 must be
				// rejected by the caller.
				const u32	code = g.m_Header.m_Flags & SChunkGeometryHeader::Flag_IndexWidthMask;
				const u32	storedWidth = code == 0 ? 1 : code == 1 ? 2 : 4;
				const u32	count = g.m_Header.m_IndexCount;
				if (count == 0)
				{
					CLog::Log(LogLevel_Error, LogClass(), "geometry chunk holds no index");
					return false;
				}
				// Checked before Resize, so that a corrupt count fails here instead of asking for
				// a huge allocation. The product is taken in 64 bits because count * 4 can exceed
				// 32.
				if (!FitsInStream(stream, u64(count) * storedWidth, "geometry index data"))
					return false;
				CMeshIStream	&istream = g.m_Indices;
				// Byte indices are held as 16-bit ones in memory, so the buffer is twice as large
				// as what is read into it.
				if (!istream.SetIndexSize(code == 2 ? 4 : 2) || !istream.Resize(count))
					return false;
				u8	*data = static_cast<u8*>(istream.RawData());
				if (!ReadExact(stream, data, u64(count) * storedWidth))
					return false;
				if (code == 0)
				{
					u16	*wide = reinterpret_cast<u16*>(data);
					// Widens in place from the last index down. Writing wide[i] covers bytes 2i
					// and 2i + 1, which are never below i, so the bytes still to be read survive.
					// Going upwards, wide[0] would overwrite data[1] before it was read.
					for (u32 i = count; i-- > 0; )
						wide[i] = data[i];
				}
				// The primitive sits in bits 2 and 3: flags of 0x04 give primitive 1.
				istream.SetPrimitive(CMeshIStream::EPrimitive((g.m_Header.m_Flags & SChunkGeometryHeader::Flag_PrimitiveMask) >> SChunkGeometryHeader::Flag_PrimitiveShift));
				return true;
			}

			bool	ReadGeometry(CStreamReadOnly &stream, const SFileStringTable &strings, SGeometryChunk &g)
			{
				if (!ReadStruct(stream, g.m_Header))
				{
					CLog::Log(LogLevel_Error, LogClass(), "Failed reading geometry chunk header");
					return false;
				}
				if (g.m_Header.m_Material >= strings.Count())
				{
					CLog::Log(LogLevel_Error, LogClass(), "Material index out of bounds");
					return false;
				}
				// The V2 header takes precedence over the older extended flag when both are set.
				if ((g.m_Header.m_Flags2 & SChunkGeometryHeader::Flag2_ExtendedV2) != 0)
				{
					if (!ReadStruct(stream, g.m_Extended))
					{
						CLog::Log(LogLevel_Error, LogClass(), "Failed reading geometry chunk extended header V2");
						return false;
					}
					g.m_HasV2 = true;
				}
				else if ((g.m_Header.m_Flags & SChunkGeometryHeader::Flag_Extended) != 0)
				{
					// The older header is 16 bytes, of which only area and volume are used; all
					// four floats are read to keep the stream position right. m_HasV2 stays false,
					// so the bounds are recomputed later.
					float	first[4];
					if (!ReadExact(stream, first, 16))
					{
						CLog::Log(LogLevel_Error, LogClass(), "Failed reading geometry chunk extended header");
						return false;
					}
					g.m_Extended.m_SurfaceArea = first[0];
					g.m_Extended.m_Volume = first[1];
				}
				if (g.m_Extended.m_Name != 0)
				{
					// The index is stored plus one and is not zero here, so the subtraction cannot
					// wrap: 1 names string 0.
					if (g.m_Extended.m_Name - 1 >= strings.Count())
					{
						CLog::Log(LogLevel_Error, LogClass(), "Name index out of bounds");
						return false;
					}
					g.m_Name = strings.m_Strings[g.m_Extended.m_Name - 1];
				}
				g.m_Material = strings.m_Strings[g.m_Header.m_Material];
				// Has to come before ReadIndices, which would read four bytes per index into a
				// buffer sized for two.
				if ((g.m_Header.m_Flags & SChunkGeometryHeader::Flag_IndexWidthMask) == 3)
				{
					CLog::Log(LogLevel_Error, LogClass(), "Corrupt index format in geometry chunk header: %d", 3);
					return false;
				}
				if (!ReadIndices(stream, g))
					return false;
				// Each sub-chunk needs at least its 8-byte header, so the remaining bytes limit
				// how many there can be: 80 bytes left allow at most 10.
				if (u64(g.m_Header.m_SubChunkCount) > stream.RemainingBytes() / 8)
				{
					CLog::Log(LogLevel_Error, LogClass(), "geometry chunk declares %u sub-chunks, %llu bytes are left", g.m_Header.m_SubChunkCount,
							  (unsigned long long)stream.RemainingBytes());
					return false;
				}

				for (u32 s = 0; s < g.m_Header.m_SubChunkCount; ++s)
				{
					SChunkHeader	sub;
					if (!ReadStruct(stream, sub))
					{
						CLog::Log(LogLevel_Error, LogClass(), "Failed reading geometry sub-chunk %d", s);
						return false;
					}
					// Position of the body just after the header, from which the end is found if
					// an optional reader fails midway.
					const u64	start = stream.Tell();
					bool		ok = true;
					const char	*failure = nullptr;
					const char	*skip = nullptr;
					// Vertices, skinning and morphs end in continue, and their failure fails the
					// chunk. The optional structures end in break, so that their failure reaches
					// the recovery after the switch.
					switch (sub.m_Key)
					{
					case Chunk_VertexStream:
						if (g.m_HasVertices)
						{
							CLog::Log(LogLevel_Error, LogClass(), "geometry chunk holds a second vertex stream");
							return false;
						}
						// Bounds are passed only when a V2 header supplied them, since quantised
						// positions cannot be decoded without them.
						if (!ReadVertexStream(stream, strings, g.m_Vertices, g.m_HasV2 ? &g.m_Extended : nullptr))
						{
							CLog::Log(LogLevel_Error, LogClass(), "failed reading vertex stream");
							return false;
						}
						g.m_HasVertices = true;
						continue;
					case Chunk_Skinning:
						// A second skinning chunk is refused like a second vertex stream, whereas
						// morph chunks may repeat and add to the list.
						if (g.m_Skinning.m_Present || !ReadSkinning(stream, g.m_Skinning))
						{
							CLog::Log(LogLevel_Error, LogClass(), "failed reading skinning stream");
							return false;
						}
						continue;
					case Chunk_SparseMorph:
						if (!ReadSparseMorph(stream, strings, g.m_Morphs))
						{
							CLog::Log(LogLevel_Error, LogClass(), "failed reading sparse morphs");
							return false;
						}
						continue;
					case Chunk_KdTree:
						// A repeated chunk replaces the earlier one. The arrays are raw pointers,
						// so the old ones must be freed before the reader fills the structure
						// again.
						g.m_KdTree.Release();
						ok = ReadKdTree(stream, g.m_KdTree);
						if (!ok)
							g.m_KdTree.Release();
						failure = "failed reading Kd-Tree";
						skip = "Failed skipping geometry Kd-Tree chunk %d (%d bytes)";
						break;
					case Chunk_Tetrahedra:
						g.m_Tetrahedra = STetrahedraData();
						ok = ReadTetrahedra(stream, g.m_Tetrahedra);
						if (!ok)
							g.m_Tetrahedra = STetrahedraData();
						failure = "failed reading Tetrahedral data";
						skip = "Failed skipping geometry Tetra chunk %d (%d bytes)";
						break;
					case Chunk_SurfaceSamplingAccel:
					case Chunk_VolumeSamplingAccel:
					{
						SSamplingData	&table = sub.m_Key == Chunk_SurfaceSamplingAccel ? g.m_Surface : g.m_Volume;
						// Clearing the flag is enough to discard a table: AttachSampling looks at
						// nothing else when it is not set.
						table.m_Present = false;
						ok = ReadSamplingAccel(stream, table);
						if (!ok)
							table.m_Present = false;
						failure = sub.m_Key == Chunk_SurfaceSamplingAccel ? "failed reading accel struct (surface sampling)" : "failed reading accel struct (volume sampling)";
						skip = sub.m_Key == Chunk_SurfaceSamplingAccel ? "Failed skipping geometry accel struct (surface sampling) chunk %d (%d bytes)"
																	   : "Failed skipping geometry accel struct (volume sampling) chunk %d (%d bytes)";
						break;
					}
					case Chunk_UVToPCoordsAccel:
						g.m_UV2PC = SUV2PCData();
						ok = ReadUV2PC(stream, g.m_UV2PC);
						if (!ok)
							g.m_UV2PC = SUV2PCData();
						failure = "failed reading accel struct (UV to PCoords)";
						skip = "Failed skipping geometry accel struct (UV to PCoords) chunk %d (%d bytes)";
						break;
					default:
						CLog::Log(LogLevel_Warning, LogClass(), "Unsupported geometry sub-chunk @%d (%d bytes, key = %d)", s, sub.m_Size, sub.m_Key);
						// An unknown key is stepped over by its declared size, so chunk kinds this
						// reader does not handle do not stop the load.
						if (!SkipBytes(stream, sub.m_Size))
						{
							CLog::Log(LogLevel_Error, LogClass(), "Failed skipping geometry sub-chunk %d (%d bytes)", s, sub.m_Size);
							return false;
						}
						continue;
					}
					if (!ok)
					{
						CLog::Log(LogLevel_Error, LogClass(), "%s", failure);
						// A failed reader may have stopped anywhere, so the seek is absolute: a
						// body at 1000 of 200 bytes resumes at 1200. A reader that succeeds must
						// have consumed its body exactly, as nothing repositions the stream then.
						const u64	end = start + sub.m_Size;
						if (end > stream.SizeInBytes() || !stream.Seek(s64(end), SeekSet))
						{
							CLog::Log(LogLevel_Error, LogClass(), skip, s, sub.m_Size);
							return false;
						}
					}
				}
				return true;
			}

			//--------------------------------------------------------------------------
			// Building the mesh.

			bool	CheckIndices(const CMeshIStream &indices, u32 vertexCount)
			{
				const u32	largest = indices.MaxIndex();
				if (largest < vertexCount)
					return true;
				CLog::Log(LogLevel_Error, LogClass(), "geometry index %u is beyond the %u vertices", largest, vertexCount);
				return false;
			}

			// Bounds stated by a file are checked against what they bound: finite,
			// ordered, and holding every position, up to the rounding of
			// quantised positions (a part in 65535 of the extent).
			bool	BoundsHoldPositions(const CAABB &b, const CMeshNew &mesh)
			{
				for (u32 k = 0; k < 3; ++k)
				{
					if (!isfinite(b.m_Min[k]) || !isfinite(b.m_Max[k]) || !(b.m_Min[k] <= b.m_Max[k]))
						return false;
				}
				const TStridedMemoryView<const u8>	p = mesh.Streams().BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
				// Without three-float positions there is nothing to compare, and finite, ordered
				// bounds are accepted as stated.
				if (p.Count() == 0)
					return true;
				// The box starts inverted, so the first point sets both corners.
				CAABB	actual(CFloat3(FLT_MAX), CFloat3(-FLT_MAX));
				CAABB::ExtendWithPoints(actual, TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(p.Data()), p.Count(), p.Stride()));
				for (u32 k = 0; k < 3; ++k)
				{
					// For an axis from 0 to 100 the slack is 0.01 + 0.0001, about 0.0101, well
					// above the quantisation step of about 0.0015. The last term keeps it above
					// zero for a flat box at the origin.
					const float	slack = (b.m_Max[k] - b.m_Min[k]) * 1e-4f + (fabsf(b.m_Min[k]) + fabsf(b.m_Max[k])) * 1e-6f + 1e-30f;
					// The negated form also rejects positions that turned the actual box into NaN.
					if (!(actual.m_Min[k] >= b.m_Min[k] - slack && actual.m_Max[k] <= b.m_Max[k] + slack))
						return false;
				}
				return true;
			}

			void	AttachKdTree(CMeshNew &mesh, SKdTreeData &data)
			{
				if (!data.m_Present)
					return;
				const SChunkKdTreeHeader	&h = data.m_Header;
				const CAABB	bounds(CFloat3(h.m_BoundsMin[0], h.m_BoundsMin[1], h.m_BoundsMin[2]), CFloat3(h.m_BoundsMax[0], h.m_BoundsMax[1], h.m_BoundsMax[2]));
				if (!BoundsHoldPositions(bounds, mesh))
				{
					CLog::Log(LogLevel_Error, LogClass(), "stored Kd-Tree bounds do not hold the mesh: it is built on demand");
					return;		// the arrays stay with the reader, which frees them
				}
				CMeshKdTree	*tree = Mem::New<CMeshKdTree>();
				// Ownership has not moved yet at this point, so the arrays are still freed with
				// the chunk data.
				if (tree == nullptr)
					return;
				u32					*leaves = data.m_Leaves;
				CMeshKdTree::SNode	*nodes = data.m_Nodes;
				data.m_Leaves = nullptr;		// the tree owns them whatever the result
				data.m_Nodes = nullptr;
				if (tree->Setup(bounds, h.m_LeafCount, leaves, h.m_NodeCount, nodes, &mesh.Streams(), nullptr, h.m_Compression & 3))
					mesh.SetKdTree(tree);
				else
				{
					CLog::Log(LogLevel_Error, LogClass(), "stored Kd-Tree refused: it is built on demand");
					Mem::Delete(tree);
				}
			}

			void	AttachSampling(CMeshNew &mesh, SSamplingData &data, bool volume)
			{
				if (!data.m_Present)
					return;
				CProbabilityFunction1D_O1	*table = Mem::New<CProbabilityFunction1D_O1>();
				if (table == nullptr)
					return;
				// A table must have one entry per tetrahedron or per primitive. For volume, the
				// tetrahedra must already be attached to the mesh, or the expected count would be
				// wrong.
				const u32	expected = volume ? mesh.Tetrahedra().Count() / 4 : mesh.Streams().m_IStream.PrimitiveCount();
				const bool	ok = volume ? VolumeSampler::AdoptTetraDistribution(*table, data.m_Storage, false, data.m_Total, expected)
										: SurfaceSampler::AdoptTriangleDistribution(*table, data.m_Storage, false, data.m_Total, expected);
				if (!ok)
				{
					CLog::Log(LogLevel_Error, LogClass(), "stored %s sampling table of %u entries refused (%u expected)", volume ? "volume" : "surface",
							  data.m_Storage.Count(), expected);
					// The refused table was never given to the mesh, so it is deleted here and the
					// load goes on without it.
					Mem::Delete(table);
					return;
				}
				if (volume)
					mesh.SetTetrahedronTable(table);
				else
					mesh.SetSurfaceTable(table);
			}

			void	AttachUV2PC(CMeshNew &mesh, SUV2PCData &data)
			{
				if (!data.m_Present)
					return;
				SUV2PCAccel	*accel = Mem::New<SUV2PCAccel>();
				if (accel == nullptr)
					return;
				const float	*p = data.m_Header.m_Parameters;
				// The primitive count lets the structure be judged against the mesh it is meant
				// for; a refusal drops it without failing the mesh.
				if (!accel->AdoptNodes(data.m_Nodes, CFloat4(p[0], p[1], p[2], p[3]), mesh.Streams().m_IStream.PrimitiveCount()))
				{
					CLog::Log(LogLevel_Error, LogClass(), "stored UV to PCoords structure of %u nodes refused", data.m_Header.m_NodeCount);
					Mem::Delete(accel);
					return;
				}
				mesh.SetUVToPCoordsStructs(accel);
			}

			void	AttachTetrahedra(CMeshNew &mesh, STetrahedraData &data)
			{
				if (!data.m_Present)
					return;
				const u32	vertices = mesh.Streams().VertexCount();
				const u32	weighted = data.m_Weighted.Count();
				// Tetrahedra index one combined range, mesh vertices first and weighted ones
				// after. With 100 vertices and 20 weighted, 0 to 119 are valid and 105 is weighted
				// vertex 5. The sum is 64-bit so that it cannot wrap.
				const u64	total = u64(vertices) + weighted;
				TMemoryView<const u32>	indices = data.m_Indices.View();
				for (u32 index : indices)
				{
					if (index >= total)
					{
						CLog::Log(LogLevel_Error, LogClass(), "Corrupt tetrahedral chunk : out of bound index (tries to index vert %d out of %d verts (%d+%d))",
								  index, u32(total), vertices, weighted);
						indices = TMemoryView<const u32>();
						break;
					}
				}
				// Weighted vertex k blends mesh vertices and weighted vertices before it.
				for (u32 k = 0; k < weighted && !data.m_Weighted.Empty(); ++k)
				{
					for (u32 c = 0; c < 3; ++c)
					{
						const u32	v = data.m_Weighted[k].m_Indices[c];
						// With 100 mesh vertices, weighted vertex 3 may name 0 to 102. Naming only
						// earlier entries lets one forward pass compute them all and rules out
						// cycles.
						if (v >= vertices + u64(k))
						{
							CLog::Log(LogLevel_Error, LogClass(), "Corrupt tetrahedral chunk : weighted vertex %u names vertex %u (%u vertices, %u weighted before it)",
									  k, v, vertices, k);
							// Emptying the array also ends the outer loop through its Empty test,
							// since the break leaves only the inner one.
							data.m_Weighted.Clean();
							indices = TMemoryView<const u32>();
							break;
						}
					}
				}
				if (!mesh.SetTetrahedra(indices, data.m_Weighted.View()))
					CLog::Log(LogLevel_Error, LogClass(), "out of memory attaching %u tetrahedral indices", indices.Count());
			}

			// Position, Normal and Tangent in 16-byte slots, as the skinning reads them.
			bool	AlignSkinnedStreams(CMeshVStream &vstream)
			{
				SVertexDeclaration	decl = vstream.m_Descriptor;
				// The codes are edited in a separate array and then given to Reformat, which
				// rebuilds the buffer with the new slots. If the streams already have the flag,
				// Reformat finds nothing to change.
				TArray<u32>			codes;
				if (!codes.Copy(decl.View()))
					return false;
				for (u32 &code : codes)
				{
					const u32	semantic = VertexStreamCode::Semantic(code);
					if (semantic == VertexSemantic_Position || semantic == VertexSemantic_Normal || semantic == VertexSemantic_Tangent)
						code |= VertexStreamCode::kAlignedFlag;
				}
				return vstream.Reformat(codes.View(), vstream.m_Descriptor.IsInterleaved());
			}

			bool	BuildMesh(CResourceMesh &resource, SGeometryChunk &g, const SFrameState &frames)
			{
				// A geometry chunk without a vertex stream counts as zero vertices and fails the
				// load.
				const u32	vertexCount = g.m_HasVertices ? g.m_Vertices.VertexCount() : 0;
				if (vertexCount == 0)
					return false;
				if (!CheckIndices(g.m_Indices, vertexCount))
					return false;
				PMeshNew	mesh = Mem::New<CMeshNew>();
				if (mesh == nullptr)
					return false;
				mesh->SetName(g.m_Name);

				// Owned by this function until the batch receives it, so the early returns in
				// between have to delete it.
				CBaseSkinningStreams	*skinning = nullptr;
				if (g.m_Skinning.m_Present)
				{
					skinning = CreateSkinningStreams(g.m_Skinning, vertexCount);
					// Aligning works on the chunk's own stream, so it must happen before the
					// vertices are swapped into the mesh.
					if (skinning == nullptr || !AlignSkinnedStreams(g.m_Vertices))
					{
						CLog::Log(LogLevel_Error, LogClass(), "failed reading skinning stream");
						Mem::Delete(skinning);
						return false;
					}
				}
				PResourceMeshBatch	batch = Mem::New<CResourceMeshBatch>(mesh);
				if (batch == nullptr)
				{
					Mem::Delete(skinning);
					return false;
				}
				batch->SetSkinningStreams(skinning);
				batch->m_MaterialName = g.m_Material;

				SMeshStreams	&streams = mesh->Streams();
				// Swapping moves the buffers without copying them. From here on g holds the new
				// mesh's empty streams, so later steps must use the mesh or the saved vertexCount.
				std::swap(streams.m_VStream, g.m_Vertices);
				std::swap(streams.m_IStream, g.m_Indices);

				if (g.m_HasV2)
				{
					const SChunkGeometryHeaderV2	&e = g.m_Extended;
					const CAABB	stated(CFloat3(e.m_BoundsMin[0], e.m_BoundsMin[1], e.m_BoundsMin[2]), CFloat3(e.m_BoundsMax[0], e.m_BoundsMax[1], e.m_BoundsMax[2]));
					// Stated bounds are used only if they hold the positions; otherwise they are
					// rebuilt, which costs a pass over the vertices but does not fail the load.
					if (BoundsHoldPositions(stated, *mesh))
						mesh->SetBounds(stated);
					else
					{
						CLog::Log(LogLevel_Warning, LogClass(), "geometry chunk bounds do not hold its positions: recomputed");
						mesh->RebuildBounds();
					}
				}
				else
				{
					CLog::Log(LogLevel_Warning, LogClass(), "geometry chunk does not contain BBox, please re-bake your mesh with the latest version of the Editor or RivudIrede");
					mesh->RebuildBounds();
				}
				// Without either extended header these are the -1 defaults, and the block below
				// replaces them. A chunk with the older header keeps its stored area and volume,
				// even though its bounds were recomputed.
				mesh->SetSurfaceAndVolume(g.m_Extended.m_SurfaceArea, g.m_Extended.m_Volume);
				if ((g.m_Header.m_Flags & SChunkGeometryHeader::Flag_Extended) == 0 && !g.m_HasV2)
				{
					CLog::Log(LogLevel_Warning, LogClass(), "geometry chunk does not contain Volume/Surface information, please re-bake your mesh with the latest version of the Editor or RivudIrede");
					mesh->RecomputeSurfaceAndVolume();
				}

				// The order matters. Stored structures are checked against positions in the file's
				// axes, so they are attached before the conversion, and the volume table comes
				// after the tetrahedra because its entry count derives from them.
				AttachKdTree(*mesh, g.m_KdTree);
				AttachSampling(*mesh, g.m_Surface, false);
				AttachUV2PC(*mesh, g.m_UV2PC);
				AttachTetrahedra(*mesh, g.m_Tetrahedra);
				AttachSampling(*mesh, g.m_Volume, true);

				// Into the current frame with the file's own axes (the kd-tree and bounds follow).
				mesh->ConvertToCoordinateSystem(frames.m_FileAxes, CCoordinateFrame::AxisSystemOf(frames.m_Current));

				for (PSparseMorph &morph : g.m_Morphs)
				{
					bool	inside = true;
					// One index outside the mesh is enough to drop the morph; the others and the
					// mesh itself are kept.
					for (u32 v : morph->Indirections())
						inside &= v < vertexCount;
					if (!inside)
					{
						CLog::Log(LogLevel_Error, LogClass(), "sparse morph \"%s\" names vertices beyond the %u of its mesh: dropped", morph->Name().Str(), vertexCount);
						continue;
					}
					if (batch->AddMorph(morph) == kInvalidIndex)
						return false;
				}
				// Only the V2 header carries a sub-mesh number, so older chunks go to sub-mesh 0.
				const u32	subMesh = g.m_HasV2 ? g.m_Extended.m_SubMesh : 0;
				return resource.AddBatch(batch, subMesh) != kInvalidIndex;
			}

			bool	CheckBoneIndices(const CResourceMesh &resource)
			{
				// Without a skeleton there is no bone count to compare with, so the indices are
				// accepted.
				if (resource.Skeleton() == nullptr)
					return true;
				const u32	bones = resource.Skeleton()->BoneCount();
				for (const PResourceMeshBatch &batch : resource.Batches())
				{
					const CBaseSkinningStreams	*s = batch->SkinningStreams();
					if (s == nullptr)
						continue;
					for (u32 i = 0; i < s->m_Count; ++i)
					{
						// Indices are one byte wide when m_IndexSize is 1 and are read as 16-bit
						// values otherwise.
						const u32	index = s->m_IndexSize == 1 ? s->IndexData()[i] : reinterpret_cast<const u16*>(s->m_Indices)[i];
						if (index >= bones)
						{
							CLog::Log(LogLevel_Error, LogClass(), "skinning bone index %u is beyond the %u bones of the skeleton", index, bones);
							return false;
						}
					}
				}
				return true;
			}

			bool	ReadExtendedInfo(CStreamReadOnly &stream, SFrameState &frames, CMessageStream *messages)
			{
				SChunkExtendedInfo	info;
				if (!ReadStruct(stream, info))
				{
					if (messages != nullptr)
						messages->Error("failed reading mesh extended information chunk");
					return false;
				}
				// Frame values above 5 fall back to right-handed Y-up instead of failing. Value 4
				// means the file spells out its own axes, and the others are used directly as the
				// enumerator.
				if (info.m_Frame > 5)
					frames.m_File = Right_Handed_Y_Up;
				else if (info.m_Frame == 4)
				{
					// Axis bytes above 5 are folded to 6 before the cast, and Valid then decides
					// whether the three can be used together.
					const SAxisSystem	axes(EAxis(info.m_Axes[0] <= 5 ? info.m_Axes[0] : 6), EAxis(info.m_Axes[1] <= 5 ? info.m_Axes[1] : 6), EAxis(info.m_Axes[2] <= 5 ? info.m_Axes[2] : 6));
					if (axes.Valid())
					{
						// Picks the user frame that is not the current one, so file and target do
						// not carry the same name while their axes may differ: with User_Frame_0
						// current, the file gets User_Frame_1.
						frames.m_File = frames.m_Current == User_Frame_0 ? User_Frame_1 : User_Frame_0;
						frames.m_FileAxes = axes;
						// Returns early because the last assignment would replace the file's axes
						// with those registered for the user frame.
						return true;
					}
					frames.m_File = Right_Handed_Y_Up;
				}
				else
					frames.m_File = ECoordinateFrame(info.m_Frame);
				frames.m_FileAxes = CCoordinateFrame::AxisSystemOf(frames.m_File);
				return true;
			}
		}

		// Nulling the pointers and the flag lets this run repeatedly on one object: before a new
		// read, after a failed one and from the destructor.
		void	SKdTreeData::Release()
		{
			Mem::_RawFree(m_Leaves);
			Mem::_RawFree(m_Nodes);
			m_Leaves = nullptr;
			m_Nodes = nullptr;
			m_Present = false;
		}
	}

	//----------------------------------------------------------------------------

	bool	CResourceMeshFileSerializer_V01::ReadFileHeader(CStreamReadOnly &stream, SFileHeader &outHeader)
	{
		return MeshFile::ReadStruct(stream, outHeader);
	}

	bool	CResourceMeshFileSerializer_V01::ReadChunks(CResourceMesh &resource, CStreamReadOnly &stream, const SFileHeader &header,
														ECoordinateFrame currentFrame, CMessageStream *messages)
	{
		using namespace MeshFile;
		QW_PROFILE_SCOPE("ReadChunks");
		SFileStringTable	strings;
		// Every string takes at least a length byte and one character.
		if (u64(header.m_StringCount) > stream.RemainingBytes() / 2)
		{
			CLog::Log(LogLevel_Error, LogClass(), "mesh file declares %u strings, %llu bytes are left", header.m_StringCount, (unsigned long long)stream.RemainingBytes());
			return false;
		}
		if (!strings.m_Strings.Reserve(header.m_StringCount))
			return false;
		for (u32 i = 0; i < header.m_StringCount; ++i)
		{
			CString	s;
			// Strings are appended directly instead of through Add, because chunks refer to them
			// by position and dropping a duplicate would shift the later ones. An empty string
			// fails the load.
			if (!stream.ReadString(s) || s.Empty() || strings.m_Strings.PushBack(s) == kInvalidIndex)
				return false;
		}

		SFrameState	frames;
		// Until an extended info chunk says otherwise, the file is taken to be in the current
		// frame already.
		frames.m_Current = currentFrame;
		frames.m_File = currentFrame;
		frames.m_FileAxes = CCoordinateFrame::AxisSystemOf(currentFrame);
		// There is no chunk count: only the end chunk finishes the loop with success, so a file
		// cut off before it fails at the next header read. The ordinal serves the messages alone.
		for (u32 ordinal = 0; ; ++ordinal)
		{
			SChunkHeader	chunk;
			if (!ReadStruct(stream, chunk))
			{
				if (messages != nullptr)
					messages->Error("failed reading mesh resource chunk %d", ordinal);
				return false;
			}
			switch (chunk.m_Key)
			{
			case Chunk_End:
				// Bone indices are checked last because the skeleton chunk may come before or
				// after the geometry that uses it.
				return CheckBoneIndices(resource);
			case Chunk_Geometry:
			{
				// Lives for one chunk, so whatever BuildMesh did not take over is freed at the end
				// of this block. Batches added by earlier chunks stay in the resource if this one
				// fails.
				SGeometryChunk	g;
				if (!ReadGeometry(stream, strings, g) || !BuildMesh(resource, g, frames))
					return false;
				break;
			}
			case Chunk_Skeleton:
			{
				// Uses the frame state as it stands now, so extended info has to precede the
				// skeleton to have an effect on it.
				PSkeleton	skeleton = CSkeleton::ReadFromStream(stream, strings.m_Strings.View(), frames.m_FileAxes, currentFrame);
				if (skeleton == nullptr)
					return false;
				resource.SetSkeleton(skeleton);
				break;
			}
			case Chunk_ExtendedInfo:
				if (!ReadExtendedInfo(stream, frames, messages))
					return false;
				break;
			default:
				if (messages != nullptr)
					messages->Warning("unsupported mesh resource chunk @%d (%d bytes, key = %d)", ordinal, chunk.m_Size, chunk.m_Key);
				if (!SkipBytes(stream, chunk.m_Size))
				{
					if (messages != nullptr)
						messages->Error("failed skipping mesh resource chunk %d (%d bytes)", ordinal, chunk.m_Size);
					return false;
				}
				break;
			}
		}
	}
}

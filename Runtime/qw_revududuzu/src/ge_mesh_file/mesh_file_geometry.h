// What the reader keeps of one geometry chunk until its mesh is built, and
// the sub-chunk readers that fill it.
#pragma once

#include "mesh_file_internal.h"
#include "ge_mesh.h"
#include "ge_mesh_kdtree.h"
#include "ge_mesh_uv_accel.h"
#include "ge_skinning_streams.h"
#include "ge_sparse_morph.h"

#include "eu_probability_function.h"

namespace Flarewisp
{
	namespace MeshFile
	{
		struct SSkinningData
		{
			bool				m_Present = false;
			SChunkSkinningHeader	m_Header;
			TArray<float, TArrayStaticController<16>>	m_Weights;
			TArray<u8, TArrayStaticController<16>>		m_Indices;		// entry count x index width
			TArray<u32>			m_Ranges;
		};

		struct SKdTreeData
		{
			bool				m_Present = false;
			SChunkKdTreeHeader	m_Header;
			u32					*m_Leaves = nullptr;		// Mem::_RawAlloc, 64-byte aligned
			CMeshKdTree::SNode	*m_Nodes = nullptr;

			~SKdTreeData() { Release(); }
			void	Release();
		};

		struct SSamplingData
		{
			bool						m_Present = false;
			float						m_Total = 0.0f;
			CProbabilityFunction1D_O1	m_Storage;
		};

		struct SUV2PCData
		{
			bool				m_Present = false;
			SChunkUV2PCHeader	m_Header;
			TArray<u32>			m_Nodes;
		};

		struct STetrahedraData
		{
			bool					m_Present = false;
			TArray<u32, TArrayStaticController<64>>	m_Indices;
			TArray<CMeshNew::SWeightedVertex, TArrayStaticController<64>>	m_Weighted;
		};

		struct SGeometryChunk
		{
			SChunkGeometryHeader	m_Header;
			SChunkGeometryHeaderV2	m_Extended;
			bool					m_HasV2 = false;
			CString					m_Name;
			CString					m_Material;
			CMeshIStream			m_Indices;
			bool					m_HasVertices = false;
			CMeshVStream			m_Vertices;
			SSkinningData			m_Skinning;
			TArray<PSparseMorph>	m_Morphs;
			SKdTreeData				m_KdTree;
			SSamplingData			m_Surface;
			SSamplingData			m_Volume;
			SUV2PCData				m_UV2PC;
			STetrahedraData			m_Tetrahedra;
		};

		// Each reads one sub-chunk body (after its chunk header); false logs why.
		bool	ReadSkinning(CStreamReadOnly &stream, SSkinningData &out);
		bool	ReadSparseMorph(CStreamReadOnly &stream, const SFileStringTable &strings, TArray<PSparseMorph> &morphs);
		bool	ReadKdTree(CStreamReadOnly &stream, SKdTreeData &out);
		bool	ReadTetrahedra(CStreamReadOnly &stream, STetrahedraData &out);
		bool	ReadSamplingAccel(CStreamReadOnly &stream, SSamplingData &out);
		bool	ReadUV2PC(CStreamReadOnly &stream, SUV2PCData &out);

		// The skinning streams of a read chunk, after the checks against the
		// vertex count; null (logged) when they do not hold.
		CBaseSkinningStreams	*CreateSkinningStreams(const SSkinningData &data, u32 vertexCount);
	}
}

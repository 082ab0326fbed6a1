// SUV2PCAccel: texture coordinates to surface parametric coordinates, through
// a quadtree over the mesh's triangles in UV space.
//
// The tree is one flat u32 array. A record at word p is either an inner node
// (4 words: word p + k is the offset, at least 4, of child k's record from p;
// k = (u >= centre u) + 2 (v >= centre v)) or a leaf (0x80000000 | n, then n
// triangle numbers). Four zero words end the array, so 16-byte reads from any
// record stay inside. The root's cell is the UV bounds; triangle numbers stay
// below 2^24 (bits 24-27 are build scratch).
//
// A lookup descends to the leaf of the point and takes the first triangle
// that contains it (w1 >= 0, w2 >= 0, w1 + w2 < 1), else {0, 0, 0}. Points
// outside the bounds find nothing. Built structures are read-only; any number
// of threads may look up at once.
#pragma once

#include "kr_types.h"
#include "kr_containers_array.h"
#include "mt_vector.h"
#include "eu_sampler_query.h"

namespace Flarewisp
{
	class CMeshNew;
	struct SMeshSamplingSource;

	struct SUV2PCBuildSettings
	{
		u32		MaxDepth = 10;
		u32		MaxLeafTriangles = 4;
		float	CellToTriMaxReduction = 5.0f;
		float	MinChildTriangleReductionFactor = 0.75f;
		float	QueryCost_NodeTraversal = 11.0f;
		float	QueryCost_TriangleIntersect = 32.0f;
		float	QueryCost_AverageTriIterationFraction = 0.3f;
		bool	SortLargestTriangleFirst = true;

		bool	IsValid() const;
	};

	struct SUV2PCAccel
	{
		TArray<u32>	m_Nodes;
		CFloat4		m_Bounds = CFloat4(0.0f);	// min u, min v, max u, max v

		// From an index stream (lists or strips) and packed float2 UVs; false
		// (tree unusable) for other modes, no UVs, zero-area bounds or no memory.
		bool	Build(const SUV2PCBuildSettings &settings, u32 primitiveMode, u32 indexSize, u32 indexCount,
					  const void *indexData, const CFloat2 *uvs, u32 uvCount);
		// Installs stored nodes (swapped with `nodes`) and bounds after checking
		// that every walk stays inside the array and every triangle number is
		// below `triangleCount`; false (nothing changed) otherwise.
		bool	AdoptNodes(TArray<u32> &nodes, const CFloat4 &bounds, u32 triangleCount);
		// The word position of the leaf holding the point.
		u32		FindLeaf(const CFloat2 &uv) const;
		bool	Empty() const { return m_Nodes.Empty(); }
	};

	namespace SurfaceSampler
	{
		// Output SSurfacePCoords (12 bytes) per input float2. False, with the
		// output zeroed, without a usable UV slot or index data.
		bool	UVToPCoords(const SMeshSamplingSource &source, const SUV2PCAccel &accel, u32 uvSlot, const SStridedView &out, const SStridedView &in);
		void	MeshUVToPCoordsNoBuild(const CMeshNew &mesh, const SUV2PCAccel &accel, const SStridedView &out, const SStridedView &in);
		// Ensures the mesh's structure (default settings); false, output untouched, without one.
		bool	MeshUVToPCoords(CMeshNew &mesh, const SStridedView &out, const SStridedView &in);
	}
}

// Mesh samplers: points on a mesh's surface and inside its tetrahedral
// volume, named by parametric coordinates, drawn at random and evaluated on
// the mesh's vertex channels.
//
// Surface parametric coordinates (SSurfacePCoords, 12 bytes): the offset of
// the triangle's first index in the index stream (3t for lists, t for strips)
// and the weights of its first two corners; the third is 1 - w0 - w1.
// Volume parametric coordinates (12 bytes): 4 x tetrahedron, w0 and w1 as
// 16-bit fractions (w1 in the high half), then w2 as a float; w3 is the rest.
//
// Draws run in batches of at most 256 samples, each batch's random floats
// taken in one call of the query's CParticleRandomContext (SSamplerQuery's
// source; its value is the mesh sampling mode: 0 by triangle/tetrahedron
// number, 1 and 2 through the distribution given). Distributions are alias
// tables over per-primitive weights: |e1 x e2| per triangle (so the total is
// twice the area), |det| per tetrahedron (six times the volume), times the
// clamped sum of the corner densities when densities are given.
//
// The kernels sit in global slots: surface generators in a "Generic SIMD" or
// an "AVX2" form (the choice is logged under "Revududuzu|Mesh"), channel
// kernels per channel and index width, an error kernel (an assertion) in the
// unused slots. The slots are filled by the mesh module's start-up and
// emptied by its shutdown; a query that needs an empty slot fails.
//
// Writes stay within the output view's count; vertex ids and triangle or
// tetrahedron offsets are clamped to the last one; a tetrahedron corner past
// the extra vertices (or without the extra stream) reads zero.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"
#include "eu_probability_function.h"
#include "eu_sampler_query.h"

namespace Flarewisp
{
	class CMeshNew;

	enum ESampleChannel : u32
	{
		SampleChannel_PCoords = 0,
		SampleChannel_Position,
		SampleChannel_Normal,
		SampleChannel_Tangent,
		SampleChannel_Texcoord,
		SampleChannel_Color,
		SampleChannel_Velocity,
		SampleChannel_None,		// 7: nothing chosen
	};

	struct SSurfacePCoords
	{
		u32		m_IndexOffset;
		float	m_W0;
		float	m_W1;
	};
	static_assert(sizeof(SSurfacePCoords) == 12, "packed parametric coordinates");

	// What a mesh sampler reads: index and vertex-stream views of one call.
	struct SMeshSamplingSource
	{
		static constexpr u32	kSets = 10;

		u32				m_PrimitiveMode = 1;	// CMeshIStream::EPrimitive
		u32				m_IndexSize = 2;
		const void		*m_IndexData = nullptr;
		u32				m_IndexCount = 0;
		u32				m_VertexCount = 0;
		SStridedView	m_Positions;
		SStridedView	m_Velocities;
		SStridedView	m_Normals;
		SStridedView	m_Tangents;
		SStridedView	m_Texcoords[kSets];
		SStridedView	m_Colors[kSets];
		// Volume part.
		u32				m_TetraIndexSize = 4;
		const void		*m_TetraIndices = nullptr;
		u32				m_TetraIndexCount = 0;
		u32				m_ExtraVertexCount = 0;
		const CFloat3	*m_ExtraPositions = nullptr;
		const CFloat3	*m_ExtraVelocities = nullptr;
		const CFloat3	*m_ExtraNormals = nullptr;
		const CFloat4	*m_ExtraColors = nullptr;

		// n/3 for lists, n/2 for line lists, max(n - 2, 0) otherwise.
		u32		PrimitiveCount() const;
		// 0xFFFFFFFF for triangle lists, 0 otherwise: offset = t + ((2t) & mask).
		u32		IndexMask() const { return m_PrimitiveMode == 1 ? 0xFFFFFFFFu : 0u; }
	};

	// Caller views that replace the mesh's own streams (used when present).
	struct SMeshSamplingOverrides
	{
		SStridedView	m_Positions;
		SStridedView	m_Normals;
		SStridedView	m_Tangents;
		SStridedView	m_Velocities;
	};

	namespace SurfaceSampler
	{
		struct SContext
		{
			const SSamplerQuery				*m_Query = nullptr;
			const SMeshSamplingSource		*m_Source = nullptr;
			const CProbabilityFunction1D_O1	*m_Distribution = nullptr;
			u32				m_Channel = SampleChannel_None;
			u32				m_IndexMask = 0;
			u32				m_TriangleCount = 0;
			u32				m_Cursor = 0;
			SStridedView	m_Stream;
		};

		// Generators turn `count` samples of random floats (3 uniform, 4
		// weighted per sample) into coordinates; `out` may alias `random`.
		typedef void	(*FGenerator)(const SContext &ctx, const float *random, SSurfacePCoords *out, u32 count);
		typedef void	(*FKernel)(SContext &ctx, const SSurfacePCoords *first, const SSurfacePCoords *last);

		// Triangle weights into an alias table (positions float3 or aligned
		// float4; density one float per vertex, empty for area only). The
		// scratch may be null. False on allocation failure or non-finite total.
		bool	BuildTriangleDistribution(CProbabilityFunction1D_O1 &distribution, u32 primitiveMode, u32 indexSize, u32 indexCount,
										  const void *indexData, const SStridedView &positions, const SStridedView &density,
										  CProbabilityFunctionScratch *scratch = nullptr);
		// Installs a stored table (takes `storage`'s entries, gives it the old
		// ones). Refused (false, nothing changed) unless it has exactly
		// `expectedCount` entries, every alias below it and every probability finite.
		bool	AdoptTriangleDistribution(CProbabilityFunction1D_O1 &distribution, CProbabilityFunction1D_O1 &storage,
										  bool uniform, float total, u32 expectedCount);

		// Triangle numbers to their three vertex indices (offset clamped to the
		// last triangle); false with fewer than 3 indices.
		bool	TriangleIDsToVertexIDs(const SMeshSamplingSource &source, const SStridedView &outUint3, const SStridedView &inIds);
		bool	MeshTriangleIDsToVertexIDs(const CMeshNew &mesh, const SStridedView &outUint3, const SStridedView &inIds);

		// False only when the source has no triangles.
		bool	Sample(const SMeshSamplingSource &source, const CProbabilityFunction1D_O1 *distribution, const SSamplerQuery &query);
		bool	SampleMeshNoBuild(const CMeshNew &mesh, const CProbabilityFunction1D_O1 *distribution, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides);
		// Ensures the mesh's table first; without one zero-fills and returns false.
		bool	SampleMesh(CMeshNew &mesh, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides);
		// Values at vertices (ids from the secondary view, or drawn); false
		// without vertices or without the channel's stream (output zeroed).
		bool	SampleVertex(const SMeshSamplingSource &source, const SSamplerQuery &query);
		bool	SampleMeshVertex(const CMeshNew &mesh, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides);

		// The mesh module's start-up and shutdown of the kernel slots.
		bool	Startup();
		void	Shutdown();
		// Refills the generator slots from the capabilities (and logs the choice).
		void	SetupDispatch();
		// "Generic SIMD" or "AVX2"; null while stopped.
		const char	*DispatchName();

		// The two generator forms, for tests and benchmarks.
		FGenerator	GenericUniform();
		FGenerator	GenericWeighted();
		FGenerator	AVX2Uniform();		// null when the processor has no AVX2
		FGenerator	AVX2Weighted();
	}

	namespace VolumeSampler
	{
		struct SContext
		{
			const SSamplerQuery				*m_Query = nullptr;
			const CProbabilityFunction1D_O1	*m_Distribution = nullptr;
			u32				m_Channel = SampleChannel_None;
			const u32		*m_Tetras = nullptr;
			u32				m_TetraCount = 0;
			u32				m_Cursor = 0;
			SStridedView	m_Base;
			const void		*m_Extra = nullptr;
			u32				m_ExtraCount = 0;
			u32				m_ExtraStride = 0;
		};

		typedef void	(*FKernel)(SContext &ctx, const u32 *first, const u32 *last);

		// Weight fold of a parametric coordinate (16-bit fractions for w0, w1).
		void	EncodeWeights(float w0, float w1, float w2, u32 *outRecord /* words 1 and 2 */);
		void	DecodeWeights(const u32 *record, float &w0, float &w1, float &w2, float &w3);
		// The cube-folding of three unit floats into tetrahedron weights (s, t, u).
		void	Fold(float &s, float &t, float &u);

		bool	Sample(const SMeshSamplingSource &source, const CProbabilityFunction1D_O1 *distribution, const SSamplerQuery &query);
		bool	SampleMeshNoBuild(const CMeshNew &mesh, const CProbabilityFunction1D_O1 *distribution, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides);
		bool	SampleMesh(CMeshNew &mesh, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides);

		// Tetrahedron ids to four u32 vertex indices (ids clamped); false with
		// fewer than 4 indices.
		bool	TetraIDsToVertexIDs(const SMeshSamplingSource &source, const SStridedView &outUint4, const SStridedView &inIds);
		bool	MeshTetraIDsToVertexIDs(const CMeshNew &mesh, const SStridedView &outUint4, const SStridedView &inIds);

		// Tetrahedron weights (index width 2 or 4; extra positions/densities
		// for indices at or above the position count; missing ones read 0).
		bool	BuildTetraDistribution(CProbabilityFunction1D_O1 &distribution, u32 indexSize, const SStridedView &positions,
									   const SStridedView &density, const CFloat3 *extraPositions, u32 extraCount,
									   const float *extraDensities, const void *tetraIndices, u32 indexCount,
									   CProbabilityFunctionScratch *scratch = nullptr);
		// As AdoptTriangleDistribution, with the tetrahedron count.
		bool	AdoptTetraDistribution(CProbabilityFunction1D_O1 &distribution, CProbabilityFunction1D_O1 &storage,
									   bool uniform, float total, u32 expectedCount);

		bool	SetupDispatch();
		void	ClearDispatch();
	}
}

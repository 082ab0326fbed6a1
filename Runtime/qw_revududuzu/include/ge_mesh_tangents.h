// Normals and tangents: per-vertex normals from the triangles (area and
// corner-angle weighted), tangent frames with a handedness sign from
// positions, normals and the first texture-coordinate set, and the smoothing
// of normals across seams (vertices at one position share one normal).
//
// Triangles: lists take 3 indices per triangle, strips 1, odd strip
// triangles turning the other way (i, i+2, i+1), so a strip's normals face
// like its triangles. No index at or above the vertex count is followed: such
// a mesh is refused (logged under "Revududuzu|Mesh"). Only 32-bit float
// streams are read or written (Position and Normal F32x3, Texcoord F32x2,
// Tangent F32x4); a stream in another format counts as missing.
//
// The stream operations (SMeshStreams::GenerateTangents and friends) add the
// missing output stream (Tangent 0x3DF, Normal 0x2DE, both in 16-byte slots).
#pragma once

#include "ge_mesh.h"

namespace Flarewisp
{
	namespace MeshTangents
	{
		// A tangent (x, y, z unit, w the handedness +1 or -1) for every
		// position. False for a mode without triangles, an index beyond the
		// positions, or no memory for the accumulators. With `report`, zero-area
		// triangles, ambiguous UVs and null tangents are logged as warnings.
		bool	ComputeTangentSpace(TStridedMemoryView<const CFloat3> positions, TStridedMemoryView<const CFloat3> normals,
									TStridedMemoryView<const CFloat2> texcoords, TStridedMemoryView<CFloat4> tangents,
									const void *indices, u32 indexSize, CMeshIStream::EPrimitive mode, u32 triangleCount,
									u32 indexBase, bool report);
		// Sums of the corner-angle weighted face normals; normalised when asked
		// (a vertex without one gets the global frame's up axis). False for a
		// mode without triangles or an index beyond the positions.
		bool	ComputeVertexNormals(TStridedMemoryView<const CFloat3> positions, TStridedMemoryView<CFloat3> normals,
									 const void *indices, u32 indexSize, CMeshIStream::EPrimitive mode, u32 triangleCount,
									 u32 indexBase, bool normalize);

		bool	GenerateTangents(SMeshStreams &streams);
		bool	GenerateTangentsIFN(SMeshStreams &streams);
		bool	GenerateNormals(SMeshStreams &streams, bool normalize);
		bool	GenerateNormalsIFN(SMeshStreams &streams, bool normalize);
		// Vertices whose positions agree to about 1e-6 share the normalised sum
		// of their normals; every normal ends normalised.
		bool	SmoothNormalsAcrossUVSeams(SMeshStreams &streams);
	}
}

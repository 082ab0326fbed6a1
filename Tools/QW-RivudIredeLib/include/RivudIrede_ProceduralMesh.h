// Procedural source meshes: the five shapes a geometry generator starts from
// when it does not copy a mesh asset (RivudIrede_AssetGeneratorGeometry.h).
//
// Every shape is one batch (material "Unknown material") of a new mesh with
// 32-bit triangle-list indices and exactly five split streams: Position
// 0x11E, Normal 0x25E, Tangent 0x31F (w the tangent sign), Texcoord (UV set
// 0) and Color (colour set 0), all 32-bit floats, the colour being the
// description's on every vertex. Shapes are built around the origin from the
// global frame's Right (R), Up (U) and Forward (F) directions, so they keep
// their orientation in every frame; a frame whose handedness byte is 0 gets
// every triangle reversed, and its handedness sign h sets the tangents' w:
//   Plane     P cross-planes around F, each a (W + 1) x (H + 1) grid; w = -h
//   Cube      six (W + 1) x (H + 1) faces spanning Scale; w = -h
//   Disk      W rings, T segments; Hemisphere bends it into a spherical cap;
//             Flat UVs: a centre vertex and a fan (w = -h), Polar UVs: a
//             grid whose first ring lies at the centre (w = +h)
//   Cylinder  T segments, H rows, always one unit tall along U (Scale sets
//             only the diameter); w = +h
//   Sphere    T segments, Q rings from the +U pole to the -U pole; w = +h
// Closed shapes repeat their first column as a seam column with its own
// texture coordinates. All angle arithmetic is single precision.
//
// Counts are checked before anything is built (Check): each count a shape
// uses must reach its minimum (P, W, H at least 1; T, Q at least 2), the
// vertex and index counts, computed in 64 bits, must fit 32 bits, and the
// streams together (64 bytes a vertex, 4 an index) must fit kMaxStreamBytes
// (1 GiB). A refused description builds nothing.
#pragma once

#include "ge_mesh_resource.h"

#include "kr_message_stream.h"
#include "mt_vector.h"

namespace Flarewisp
{
	enum EGeometrySourceType : u32
	{
		GeometrySource_Plane = 0,
		GeometrySource_Cube = 1,
		GeometrySource_Disk = 2,
		GeometrySource_Cylinder = 3,
		GeometrySource_Sphere = 4,
		GeometrySource_Mesh = 5,
	};

	enum EDiskUVMode : u32
	{
		DiskUV_Flat = 0,
		DiskUV_Polar = 1,
	};

	// What a shape is built from (a geometry generator's fields).
	struct SProceduralMeshDesc
	{
		u32		m_SourceType = GeometrySource_Plane;
		CFloat3	m_Scale = CFloat3(1.0f, 1.0f, 1.0f);
		CFloat4	m_VertexColor = CFloat4(1.0f, 1.0f, 1.0f, 1.0f);
		s32		m_PlaneCount = 1;
		s32		m_SubdivisionsWidth = 1;
		s32		m_SubdivisionsHeight = 1;
		s32		m_SubdivisionsTheta = 16;
		s32		m_SubdivisionsPhi = 8;
		u32		m_DiskUVMode = DiskUV_Flat;
		float	m_Hemisphere = 0.0f;
	};

	namespace ProceduralMeshes
	{
		// The most the index and vertex streams of one shape may take together.
		constexpr u64	kMaxStreamBytes = 1ull << 30;

		// The shape's vertex and index counts in 64 bits; false (zeros) for the
		// Mesh source and values above it. Counts below the minimums are not
		// refused here.
		bool	Counts(const SProceduralMeshDesc &desc, u64 &outVertices, u64 &outIndices);

		// True when the shape can be built. Otherwise, with messages, one error:
		//   "Invalid procedural mesh: %s is %d, at least %d is needed" (the field's name)
		//   "Invalid procedural mesh: %llu vertices and %llu indices exceed the 32-bit limit"
		//   "Invalid procedural mesh: %llu vertices and %llu indices take %llu bytes, more than the %llu bytes (1 GiB) a procedural mesh may take"
		// A source type that is no shape is refused without a message.
		bool	Check(const SProceduralMeshDesc &desc, CMessageStream *messages);

		// A new batch holding the shape; null for a refused description, a
		// shape without vertices or indices, and a failed allocation.
		PResourceMeshBatch	BuildBatch(const SProceduralMeshDesc &desc);
	}
}

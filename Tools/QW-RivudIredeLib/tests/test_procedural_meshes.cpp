// The procedural source meshes: counts, layout and geometry of the five
// shapes in a frame with R = +x, U = +y, F = -z (and the winding of a
// left-handed frame), the refusals before a build.
#include "mesh_test_world.h"

#include "RivudIrede_ProceduralMesh.h"

#include "ge_coordinate_frame.h"
#include "ge_vertex_semantics.h"

#include <cmath>

using namespace QwBakerTest;

namespace
{
	class ProceduralMeshes_ : public CMeshTest {};

	SProceduralMeshDesc	Shape(u32 type, std::initializer_list<std::pair<const char*, s32>> counts = {})
	{
		SProceduralMeshDesc	d;
		d.m_SourceType = type;
		for (const auto &c : counts)
		{
			const std::string	n(c.first);
			s32	&field = n == "P" ? d.m_PlaneCount : n == "W" ? d.m_SubdivisionsWidth : n == "H" ? d.m_SubdivisionsHeight : n == "T" ? d.m_SubdivisionsTheta : d.m_SubdivisionsPhi;
			field = c.second;
		}
		return d;
	}

	bool	Near(const CFloat3 &a, const CFloat3 &b, float tolerance = 1e-6f) { return a.Equals(b, tolerance); }
	float	Dot(const CFloat3 &a, const CFloat3 &b) { return a.x() * b.x() + a.y() * b.y() + a.z() * b.z(); }
	CFloat3	Cross(const CFloat3 &a, const CFloat3 &b) { return CFloat3(a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()); }
}

TEST_F(ProceduralMeshes_, DefaultPlaneInBothWindings)
{
	for (ECoordinateFrame frame : { Right_Handed_Y_Up, Left_Handed_Y_Up })
	{
		CCoordinateFrame::SetGlobalFrame(frame);
		const float					h = frame == Right_Handed_Y_Up ? 1.0f : -1.0f;
		const SProceduralMeshDesc	desc;
		const PResourceMeshBatch	batch = ProceduralMeshes::BuildBatch(desc);
		ASSERT_NE(batch, nullptr);
		EXPECT_EQ(Text(batch->m_MaterialName.View()), "Unknown material");
		const CMeshNew	&mesh = *batch->m_Mesh;
		// Frame 2 has the same R and U as frame 0, and F = +z.
		const float		f = frame == Right_Handed_Y_Up ? 1.0f : -1.0f;
		const std::vector<CFloat3>	p = Floats3(mesh, VertexSemantic_Position);
		ASSERT_EQ(p.size(), 4u);
		EXPECT_EQ(p[0], CFloat3(-0.5f, 0, -0.5f * f));
		EXPECT_EQ(p[1], CFloat3(0.5f, 0, -0.5f * f));
		EXPECT_EQ(p[2], CFloat3(-0.5f, 0, 0.5f * f));
		EXPECT_EQ(p[3], CFloat3(0.5f, 0, 0.5f * f));
		EXPECT_EQ(Floats2(mesh, VertexSemantic_Texcoord), (std::vector<CFloat2>{ CFloat2(0, 0), CFloat2(1, 0), CFloat2(0, 1), CFloat2(1, 1) }));
		for (const CFloat3 &n : Floats3(mesh, VertexSemantic_Normal))
			EXPECT_EQ(n, CFloat3(0, 1, 0));
		for (const CFloat4 &t : Floats4(mesh, VertexSemantic_Tangent))
			EXPECT_EQ(t, CFloat4(1, 0, 0, -h));
		for (const CFloat4 &c : Floats4(mesh, VertexSemantic_Color))
			EXPECT_EQ(c, CFloat4(1, 1, 1, 1));
		EXPECT_EQ(Indices(mesh), frame == Right_Handed_Y_Up ? (std::vector<u32>{ 0, 2, 1, 1, 2, 3 }) : (std::vector<u32>{ 0, 1, 2, 1, 3, 2 }));
		EXPECT_EQ(mesh.Streams().m_IStream.IndexSize(), 4u);
		EXPECT_EQ(mesh.Streams().m_IStream.Primitive(), CMeshIStream::TriangleList);
		EXPECT_EQ(StreamCodes(mesh), (std::vector<u32>{ 0x11E, 0x25E, 0x31F, (VertexSemantics::ColorStreamName(0) << 8) | 0x1F,
														(VertexSemantics::UvStreamName(0) << 8) | 0x5D }));
		EXPECT_FLOAT_EQ(mesh.SurfaceArea(), 1.0f);
		EXPECT_EQ(mesh.Bounds().m_Min, CFloat3(-0.5f, 0, -0.5f));
	}
}

// Every shape: its counts, indices inside the vertices, unit normals,
// tangents across them, and triangles that face along their normals.
TEST_F(ProceduralMeshes_, ShapesCountsAndConsistency)
{
	SProceduralMeshDesc	polar = Shape(GeometrySource_Disk);
	polar.m_DiskUVMode = DiskUV_Polar;
	SProceduralMeshDesc	cap = Shape(GeometrySource_Disk, { { "W", 3 } });
	cap.m_Hemisphere = 1.0f;
	const struct { const char *m_Name; SProceduralMeshDesc m_Desc; u32 m_Vertices, m_Indices; }	kCases[] =
	{
		{ "plane", Shape(GeometrySource_Plane), 4, 6 },
		{ "3 planes 2x1", Shape(GeometrySource_Plane, { { "P", 3 }, { "W", 2 } }), 18, 36 },
		{ "cube", Shape(GeometrySource_Cube), 24, 36 },
		{ "cube 2x3", Shape(GeometrySource_Cube, { { "W", 2 }, { "H", 3 } }), 72, 216 },
		{ "flat disk", Shape(GeometrySource_Disk), 18, 48 },
		{ "flat disk 3 rings", Shape(GeometrySource_Disk, { { "W", 3 } }), 52, 240 },
		{ "polar disk", polar, 34, 96 },
		{ "cap", cap, 52, 240 },
		{ "cylinder", Shape(GeometrySource_Cylinder), 34, 96 },
		{ "sphere", Shape(GeometrySource_Sphere), 153, 768 },
	};
	for (const auto &c : kCases)
	{
		SCOPED_TRACE(c.m_Name);
		u64	vertices = 0, indices = 0;
		EXPECT_TRUE(ProceduralMeshes::Counts(c.m_Desc, vertices, indices));
		EXPECT_EQ(vertices, c.m_Vertices);
		EXPECT_EQ(indices, c.m_Indices);
		const PResourceMeshBatch	batch = ProceduralMeshes::BuildBatch(c.m_Desc);
		ASSERT_NE(batch, nullptr);
		const std::vector<CFloat3>	p = Floats3(*batch->m_Mesh, VertexSemantic_Position);
		const std::vector<CFloat3>	n = Floats3(*batch->m_Mesh, VertexSemantic_Normal);
		const std::vector<CFloat4>	t = Floats4(*batch->m_Mesh, VertexSemantic_Tangent);
		const std::vector<u32>		idx = Indices(*batch->m_Mesh);
		ASSERT_EQ(p.size(), c.m_Vertices);
		ASSERT_EQ(idx.size(), c.m_Indices);
		for (u32 v = 0; v < p.size(); ++v)
		{
			EXPECT_NEAR(n[v].Length(), 1.0f, 1e-5f) << v;
			// A bent disk with flat UVs keeps the tangent R on every vertex.
			if (c.m_Desc.m_Hemisphere == 0.0f)
			{
				EXPECT_NEAR(Dot(n[v], t[v].xyz()), 0.0f, 1e-5f) << v;
			}
			EXPECT_EQ(fabsf(t[v].w()), 1.0f) << v;
		}
		for (u32 i = 0; i < idx.size(); i += 3)
		{
			ASSERT_LT(std::max({ idx[i], idx[i + 1], idx[i + 2] }), p.size());
			const CFloat3	face = Cross(p[idx[i + 1]] - p[idx[i]], p[idx[i + 2]] - p[idx[i]]);
			if (face.Length() < 1e-6f)
				continue;		// the triangles that touch a pole or the polar centre
			EXPECT_GT(Dot(face, n[idx[i]] + n[idx[i + 1]] + n[idx[i + 2]]), 0.0f) << "triangle " << i / 3;
		}
	}
}

TEST_F(ProceduralMeshes_, ShapeGeometry)
{
	// Cube face 0 lies at -0.5 S along R, with normal -R.
	SProceduralMeshDesc	cube = Shape(GeometrySource_Cube);
	cube.m_Scale = CFloat3(2, 3, 4);
	PResourceMeshBatch	batch = ProceduralMeshes::BuildBatch(cube);
	ASSERT_NE(batch, nullptr);
	std::vector<CFloat3>	p = Floats3(*batch->m_Mesh, VertexSemantic_Position);
	EXPECT_EQ(0.25f * (p[0] + p[1] + p[2] + p[3]), CFloat3(-1, 0, 0));
	EXPECT_EQ(Floats3(*batch->m_Mesh, VertexSemantic_Normal)[0], CFloat3(-1, 0, 0));
	EXPECT_EQ(batch->m_Mesh->Bounds().m_Max, CFloat3(1, 1.5f, 2));

	// The flat disk lies in the plane of R and F, its rim UVs on a circle of
	// radius 0.5 around the centre of the texture.
	batch = ProceduralMeshes::BuildBatch(Shape(GeometrySource_Disk));
	ASSERT_NE(batch, nullptr);
	p = Floats3(*batch->m_Mesh, VertexSemantic_Position);
	const std::vector<CFloat2>	uv = Floats2(*batch->m_Mesh, VertexSemantic_Texcoord);
	EXPECT_EQ(uv[0], CFloat2(0.5f, 0.5f));
	for (u32 v = 0; v < p.size(); ++v)
	{
		EXPECT_EQ(p[v].y(), 0.0f);
		if (v != 0)
		{
			EXPECT_NEAR(Near(p[v], CFloat3(0)) ? 0.0f : p[v].Length(), 0.5f, 1e-6f);
			EXPECT_NEAR((uv[v] - CFloat2(0.5f, 0.5f)).Length(), 0.5f, 1e-6f);
		}
	}

	// The polar disk starts with a ring of 17 vertices at the centre.
	SProceduralMeshDesc	polar = Shape(GeometrySource_Disk);
	polar.m_DiskUVMode = DiskUV_Polar;
	batch = ProceduralMeshes::BuildBatch(polar);
	ASSERT_NE(batch, nullptr);
	p = Floats3(*batch->m_Mesh, VertexSemantic_Position);
	for (u32 v = 0; v < 17; ++v)
		EXPECT_TRUE(Near(p[v], CFloat3(0))) << v;

	// A half sphere: centre at 0.5 S along U, rim at radius 0.5 S; a bend
	// under the threshold stays flat with normals barely off U.
	for (float m : { 1.0f, 0.00005f })
	{
		SProceduralMeshDesc	cap = Shape(GeometrySource_Disk);
		cap.m_Hemisphere = m;
		cap.m_Scale = CFloat3(2, 2, 2);
		batch = ProceduralMeshes::BuildBatch(cap);
		ASSERT_NE(batch, nullptr);
		p = Floats3(*batch->m_Mesh, VertexSemantic_Position);
		const std::vector<CFloat3>	n = Floats3(*batch->m_Mesh, VertexSemantic_Normal);
		EXPECT_TRUE(Near(p[0], CFloat3(0, m == 1.0f ? 1.0f : 0.0f, 0))) << m;
		for (u32 v = 1; v < p.size(); ++v)
		{
			EXPECT_NEAR(p[v].Length(), 1.0f, 1e-6f);
			EXPECT_NEAR(p[v].y(), 0.0f, 1e-6f);
		}
		if (m != 1.0f)
		{
			EXPECT_GT(n[1].x(), 0.0f);
			EXPECT_LT(n[1].x(), 1e-4f);
		}
	}

	// The cylinder: diameter 4 along R and F, one unit tall whatever the scale.
	SProceduralMeshDesc	cylinder = Shape(GeometrySource_Cylinder);
	cylinder.m_Scale = CFloat3(4, 4, 4);
	batch = ProceduralMeshes::BuildBatch(cylinder);
	ASSERT_NE(batch, nullptr);
	EXPECT_TRUE(Near(batch->m_Mesh->Bounds().m_Min, CFloat3(-2, -0.5f, -2)));
	EXPECT_TRUE(Near(batch->m_Mesh->Bounds().m_Max, CFloat3(2, 0.5f, 2)));

	// The sphere's first ring is the +U pole.
	batch = ProceduralMeshes::BuildBatch(Shape(GeometrySource_Sphere));
	ASSERT_NE(batch, nullptr);
	p = Floats3(*batch->m_Mesh, VertexSemantic_Position);
	for (u32 v = 0; v <= 16; ++v)
		EXPECT_TRUE(Near(p[v], CFloat3(0, 0.5f, 0))) << v;
	EXPECT_TRUE(Near(p[152], CFloat3(0, -0.5f, 0)));
}

TEST_F(ProceduralMeshes_, RefusedBeforeAnythingIsBuilt)
{
	SProceduralMeshDesc	huge = Shape(GeometrySource_Sphere, { { "T", 100000 }, { "Q", 100000 } });
	SProceduralMeshDesc	flatDisk = Shape(GeometrySource_Disk, { { "W", 0 } });
	const struct { SProceduralMeshDesc m_Desc; const char *m_Error; }	kCases[] =
	{
		{ Shape(GeometrySource_Plane, { { "P", 0 } }), "E:Invalid procedural mesh: PlaneCount is 0, at least 1 is needed" },
		{ Shape(GeometrySource_Plane, { { "H", -3 } }), "E:Invalid procedural mesh: SubdivisionsHeight is -3, at least 1 is needed" },
		{ flatDisk, "E:Invalid procedural mesh: SubdivisionsWidth is 0, at least 1 is needed" },
		{ Shape(GeometrySource_Sphere, { { "T", 1 } }), "E:Invalid procedural mesh: SubdivisionsTheta is 1, at least 2 is needed" },
		{ Shape(GeometrySource_Cylinder, { { "H", 0 } }), "E:Invalid procedural mesh: SubdivisionsHeight is 0, at least 1 is needed" },
		{ huge, "E:Invalid procedural mesh: 10000200001 vertices and 60000000000 indices exceed the 32-bit limit" },
		// Inside 32 bits, past 1 GiB of streams.
		{ Shape(GeometrySource_Sphere, { { "T", 20000 }, { "Q", 20000 } }),
		  "E:Invalid procedural mesh: 400040001 vertices and 2400000000 indices take 35202560064 bytes, more than the 1073741824 bytes (1 GiB) a procedural mesh may take" },
		{ Shape(GeometrySource_Cube, { { "W", 1427 }, { "H", 1427 } }),
		  "E:Invalid procedural mesh: 12235104 vertices and 73307844 indices take 1076278032 bytes, more than the 1073741824 bytes (1 GiB) a procedural mesh may take" },
		{ Shape(GeometrySource_Mesh), nullptr },
		{ Shape(9), nullptr },
	};
	for (const auto &c : kCases)
	{
		CMessageStream	messages;
		EXPECT_FALSE(ProceduralMeshes::Check(c.m_Desc, &messages));
		EXPECT_EQ(Messages(messages), c.m_Error != nullptr ? std::vector<std::string>{ c.m_Error } : std::vector<std::string>{});
		EXPECT_EQ(ProceduralMeshes::BuildBatch(c.m_Desc), nullptr);
	}
	// Counts a shape does not read are not checked: a cube ignores PlaneCount.
	EXPECT_NE(ProceduralMeshes::BuildBatch(Shape(GeometrySource_Cube, { { "P", 0 }, { "T", 0 } })), nullptr);
	// Just inside 1 GiB (1073264784 bytes) a cube may still be built.
	EXPECT_TRUE(ProceduralMeshes::Check(Shape(GeometrySource_Cube, { { "W", 1425 }, { "H", 1425 } }), nullptr));
}

// Baked mesh files written and read back: every sub-chunk (plain and FastLZ
// kd-trees), split and interleaved streams, every stored form, named texture
// sets, and a file written in a user frame.
#include "mesh_file_test_utils.h"
#include "ge_mesh_kdtree.h"
#include "ge_skeleton.h"

using namespace MeshFileTest;
namespace { class CMeshFileRoundTrip : public CModulesTest {}; }

namespace
{
	// Builds the smallest useful hierarchy, a root and one child. The link is stored twice, as the
	// parent index of "tip" and as the child list of "root", so a change to one has to be made to
	// the other too.
	PSkeleton	TwoBones()
	{
		CSkeleton::SBone	bones[2];
		bones[0].m_Name = CString("root");
		// kInvalidIndex as the parent marks the bone that hangs from nothing.
		bones[0].m_ParentIndex = kInvalidIndex;
		bones[1].m_Name = CString("tip");
		bones[1].m_ParentIndex = 0;
		const u32	child = 1;
		EXPECT_NE(bones[0].m_Children.PushBack(child), kInvalidIndex);
		return CSkeleton::Create(TMemoryView<const CSkeleton::SBone>(bones, 2), Right_Handed_Y_Up);
	}

	// A mesh with every structure a file can hold.
	PResourceMesh	FullResource(bool interleaved, u32 kdStorage)
	{
		// Skinned meshes load with positions, normals and tangents flagged for 16-byte slots.
		PMeshNew	mesh = MakeGrid(6, { kPosSlot, kNrmSlot, kTan | VertexStreamCode::kAlignedFlag, kCol, kUv, UvSet1Code() }, interleaved);
		// The parts below go on in order of need: the kd-tree is built before its storage flags
		// are set, and the tetrahedra are in place before the sampling structures are asked for.
		mesh->SetName(CString("rock"));
		SKdTreeBuildConfig	config;
		EXPECT_TRUE(mesh->BuildKdTree(config, false));
		// KdTree() gives a const pointer, hence the cast. The flag only picks how the tree is
		// stored in the file, 0 for plain and 1 for FastLZ, so it can be set after the build.
		const_cast<CMeshKdTree*>(mesh->KdTree())->SetStorageFlags(kdStorage);
		// Eight indices make two tetrahedra. The grid has 6 * 6 = 36 vertices, 0 to 35, so the
		// last index, 36, lies just past them and stands for the single weighted vertex, a blend
		// of vertices 0, 1 and 2 whose weights sum to 1.
		const u32								tetra[8] = { 0, 1, 6, 7, 1, 2, 7, 36 };
		const CMeshNew::SWeightedVertex			weighted[1] = { { { 0, 1, 2 }, { 0.25f, 0.5f, 0.25f } } };
		EXPECT_TRUE(mesh->SetTetrahedra(TMemoryView<const u32>(tetra), TMemoryView<const CMeshNew::SWeightedVertex>(weighted)));
		// The test expects a surface table and a tetrahedron table with 2 entries in the file, so
		// both must exist before the resource is written.
		mesh->EnsureAllSamplingStructs(false);
		// The UV structure reads packed texture coordinates.
		EXPECT_EQ(mesh->EnsureUVToPCoordsStructs(SUV2PCBuildSettings(), false), !interleaved);

		// Two influences per vertex, 0.75 on bone 0 and 0.25 on bone 1, give 36 * 2 = 72 entries
		// in both arrays.
		std::vector<float>	weights;
		std::vector<u32>	bones;
		for (u32 v = 0; v < 36; ++v)
		{
			weights.insert(weights.end(), { 0.75f, 0.25f });
			bones.insert(bones.end(), { 0, 1 });
		}
		CBaseSkinningStreams	*skin = CBaseSkinningStreams::Create(36, TMemoryView<const float>(weights.data(), 72), TMemoryView<const u32>(bones.data(), 72), {}, 0);
		EXPECT_NE(skin, nullptr);

		PResourceMesh	resource = Mem::New<CResourceMesh>();
		// The batch goes into sub-mesh 2 of an empty resource, so sub-meshes 0 and 1 come into
		// being with no batches. The batch itself still has index 0.
		EXPECT_EQ(resource->AddMeshBatch(CString("stone"), mesh, 2, skin), 0u);
		// Adding the batch leaves this object with the caller, which frees it here. The batch's
		// own streams are still read later by the test.
		Mem::Delete(skin);
		// The morph holds position deltas for two vertices only, in a stream of packed 12-byte
		// elements.
		CMeshVStream	diff;
		const u32		code = kPos;
		EXPECT_TRUE(diff.Reformat(TMemoryView<const u32>(&code, 1), false));
		EXPECT_TRUE(diff.Resize(2));
		const float		d[6] = { 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f };
		diff.WriteStream(0, d, 12, 12, 2);
		// Delta i belongs to vertex targets[i]: (0.5, 0, 0) moves vertex 3 and (0, 1, 0) moves
		// vertex 30.
		const u32		targets[2] = { 3, 30 };
		resource->Batches()[0]->AddMorph(CSparseMorph::Create(CString("bulge"), diff, TMemoryView<const u32>(targets)));
		resource->SetSkeleton(TwoBones());
		return resource;
	}
}

TEST_F(CMeshFileRoundTrip, EverySubChunkSplitAndInterleavedPlainAndFastLZ)
{
	// Layout and kd-tree storage vary independently, so two values of each give four cases.
	struct { bool m_Interleaved; u32 m_KdStorage; } const	cases[] = { { false, 0 }, { true, 0 }, { false, 1 }, { true, 1 } };
	for (const auto &c : cases)
	{
		PResourceMesh	src = FullResource(c.m_Interleaved, c.m_KdStorage);
		const std::vector<u8>	bytes = Write(*src);
		// Two channels are watched during the read: the message stream handed to the loader must
		// stay empty, and the captured log may hold nothing at warning level or above.
		CMessageStream	messages;
		QwTest::CScopedCapture	capture;
		PResourceMesh	dst = Read(bytes, messages);
		ASSERT_NE(dst, nullptr) << c.m_Interleaved << c.m_KdStorage;
		EXPECT_EQ(messages.Count(), 0u);
		for (const auto &m : capture->Messages())
			EXPECT_LT(m.m_Level, LogLevel_Warning) << m.m_Text;
		ASSERT_EQ(dst->Batches().Count(), 1u);
		// The two empty sub-meshes before the batch must survive the file, otherwise the count
		// would be 1 and the batch would change its sub-mesh.
		EXPECT_EQ(dst->SubMeshCount(), 3u);
		EXPECT_EQ(dst->BatchesOfSubMesh(2).Count(), 1u);
		const CResourceMeshBatch	&a = *src->Batches()[0], &b = *dst->Batches()[0];
		EXPECT_STREQ(b.m_MaterialName.Str(), "stone");
		const CMeshNew	&ma = *a.m_Mesh, &mb = *b.m_Mesh;
		// Descriptors compare whole, so the 16-byte slot flags have to come back along with the
		// semantics and the interleaving.
		EXPECT_EQ(mb.Streams().m_VStream.m_Descriptor, ma.Streams().m_VStream.m_Descriptor);
		EXPECT_EQ(mb.Streams().m_VStream.m_Descriptor.IsInterleaved(), c.m_Interleaved);
		// No stored form was asked of Write, so the default one must keep each stream bit for bit,
		// unlike the reduced forms in StoredForms.
		for (u32 s : { u32(VertexSemantic_Position), u32(VertexSemantic_Normal), u32(VertexSemantic_Tangent), u32(VertexSemantic_Color), u32(VertexSemantic_Texcoord), VertexSemantics::UvStreamName(1) })
			EXPECT_EQ(StreamBytes(ma.Streams().m_VStream, s), StreamBytes(mb.Streams().m_VStream, s)) << s;
		EXPECT_EQ(Indices(ma.Streams().m_IStream), Indices(mb.Streams().m_IStream));
		EXPECT_EQ(0, memcmp(&ma.Bounds(), &mb.Bounds(), sizeof(CAABB)));

		ASSERT_NE(mb.KdTree(), nullptr);
		// The low two bits hold the storage kind. Masking them leaves other flags of the loaded
		// tree out of the comparison.
		EXPECT_EQ(mb.KdTree()->StorageFlags() & 3, c.m_KdStorage);
		// Counts are asserted before the memcmp calls, which take their length from the source
		// tree and would read past a shorter loaded one. A leaf entry takes 4 bytes and a node 8.
		ASSERT_EQ(mb.KdTree()->LeafEntryCount(), ma.KdTree()->LeafEntryCount());
		ASSERT_EQ(mb.KdTree()->NodeCount(), ma.KdTree()->NodeCount());
		EXPECT_EQ(0, memcmp(mb.KdTree()->Leaves(), ma.KdTree()->Leaves(), 4 * ma.KdTree()->LeafEntryCount()));
		EXPECT_EQ(0, memcmp(mb.KdTree()->Nodes(), ma.KdTree()->Nodes(), 8 * ma.KdTree()->NodeCount()));
		ASSERT_NE(mb.SurfaceTable(), nullptr);
		EXPECT_EQ(mb.SurfaceTable()->Count(), ma.SurfaceTable()->Count());
		EXPECT_EQ(mb.SurfaceTable()->Total(), ma.SurfaceTable()->Total());
		EXPECT_EQ(0, memcmp(mb.SurfaceTable()->Entries(), ma.SurfaceTable()->Entries(), 8 * ma.SurfaceTable()->Count()));
		ASSERT_NE(mb.TetrahedronTable(), nullptr);
		EXPECT_EQ(mb.TetrahedronTable()->Count(), 2u);
		// FullResource got no UV structure for interleaved streams, and loading must not make one
		// up.
		ASSERT_EQ(mb.UVToPCoordsStructs() != nullptr, !c.m_Interleaved);
		if (!c.m_Interleaved)
		{
			EXPECT_EQ(std::vector<u32>(mb.UVToPCoordsStructs()->m_Nodes.begin(), mb.UVToPCoordsStructs()->m_Nodes.end()),
					  std::vector<u32>(ma.UVToPCoordsStructs()->m_Nodes.begin(), ma.UVToPCoordsStructs()->m_Nodes.end()));
		}
		EXPECT_EQ(std::vector<u32>(mb.Tetrahedra().begin(), mb.Tetrahedra().end()), std::vector<u32>(ma.Tetrahedra().begin(), ma.Tetrahedra().end()));
		ASSERT_EQ(mb.WeightedVertices().Count(), 1u);
		EXPECT_EQ(mb.WeightedVertices()[0].m_Indices[2], 2u);
		// 0.25 is exact in binary, so plain equality holds here.
		EXPECT_EQ(mb.WeightedVertices()[0].m_Weights[2], 0.25f);

		ASSERT_NE(b.SkinningStreams(), nullptr);
		// The count is that of influences, not vertices: 36 * 2 = 72.
		EXPECT_EQ(b.SkinningStreams()->m_Count, 72u);
		EXPECT_EQ(b.SkinningStreams()->m_MaxInfluences, 2u);
		EXPECT_EQ(0, memcmp(b.SkinningStreams()->m_Weights, a.SkinningStreams()->m_Weights, 72 * 4));
		EXPECT_EQ(0, memcmp(b.SkinningStreams()->m_Indices, a.SkinningStreams()->m_Indices, 72));
		ASSERT_EQ(b.m_Morphs.Count(), 1u);
		EXPECT_STREQ(b.m_Morphs[0]->Name().Str(), "bulge");
		EXPECT_EQ(std::vector<u32>(b.m_Morphs[0]->Indirections().begin(), b.m_Morphs[0]->Indirections().end()), (std::vector<u32>{ 3, 30 }));
		EXPECT_EQ(StreamBytes(*b.m_Morphs[0], VertexSemantic_Position), StreamBytes(*a.m_Morphs[0], VertexSemantic_Position));
		ASSERT_NE(dst->Skeleton(), nullptr);
		EXPECT_TRUE(*dst->Skeleton() == *src->Skeleton());

		// Written again, the loaded resource gives the same bytes.
		const std::vector<u8>	again = Write(*dst);
		// Unequal sizes stop the test before the loop can index past the end of the shorter
		// buffer.
		ASSERT_EQ(again.size(), bytes.size());
		for (size_t i = 0; i < bytes.size(); ++i)
			ASSERT_EQ(again[i], bytes[i]) << "byte " << i << " of " << bytes.size();
	}
}

TEST_F(CMeshFileRoundTrip, StoredForms)
{
	PMeshNew		mesh = MakeGrid(5, { kPosSlot, kNrmSlot, kTan, kUv, UvSet1Code() }, false);
	PResourceMesh	src = Mem::New<CResourceMesh>();
	src->AddMeshBatch(CString("m"), mesh, 0);
	SMeshStreamFormats	half;
	half.m_Positions = SMeshStreamFormats::Stored_F16;
	half.m_Normals = SMeshStreamFormats::Stored_F16;
	half.m_Tangents = SMeshStreamFormats::Stored_F16;
	half.m_Texcoords = SMeshStreamFormats::Stored_F16;
	SMeshStreamFormats	narrow;
	// Stored_None leaves the tangents out of the file, while the other chosen streams go to 16-bit
	// integers.
	narrow.m_Positions = SMeshStreamFormats::Stored_U16;
	narrow.m_Normals = SMeshStreamFormats::Stored_U16;
	narrow.m_Tangents = SMeshStreamFormats::Stored_None;
	narrow.m_Texcoords = SMeshStreamFormats::Stored_U16;
	for (const SMeshStreamFormats &formats : { half, narrow })
	{
		PResourceMesh	dst = Read(Write(*src, formats));
		ASSERT_NE(dst, nullptr);
		const CMeshVStream	&v = dst->Batches()[0]->m_Mesh->Streams().m_VStream;
		const CMeshVStream	&o = mesh->Streams().m_VStream;
		// Values come back as F32 streams, within the stored precision.
		for (u32 s : { u32(VertexSemantic_Position), u32(VertexSemantic_Normal), u32(VertexSemantic_Texcoord) })
		{
			const u32	k = v.m_Descriptor.FindStream(s);
			ASSERT_NE(k, g_InvalidVertexStreamIndex);
			// Only the low byte of the code is compared, so flags in the higher bits may differ.
			EXPECT_EQ(v.m_Descriptor.Code(k) & 0xFF, o.m_Descriptor.Code(o.m_Descriptor.FindStream(s)) & 0xFF);
			const std::vector<u8>	a = StreamBytes(o, s), b = StreamBytes(v, s);
			ASSERT_EQ(a.size(), b.size());
			for (u32 i = 0; i < a.size() / 4; ++i)
			{
				float	fa, fb;
				// The bytes are copied into floats because a byte vector must not be read through
				// a float pointer.
				memcpy(&fa, &a[4 * i], 4);
				memcpy(&fb, &b[4 * i], 4);
				// The tolerance grows with the value: 0.002 around 0, and 0.002 * 5 = 0.01 for the
				// largest coordinate, 4.
				EXPECT_NEAR(fa, fb, 2e-3f * (1.0f + std::fabs(fa))) << s << " " << i;
			}
		}
		// Only the first texture set takes the stored form.
		EXPECT_EQ(StreamBytes(v, VertexSemantics::UvStreamName(1)), StreamBytes(o, VertexSemantics::UvStreamName(1)));
		EXPECT_EQ(v.m_Descriptor.FindStream(VertexSemantic_Tangent) == g_InvalidVertexStreamIndex, &formats == &narrow || formats.m_Tangents == SMeshStreamFormats::Stored_None);
	}
	{
		// Quantised positions: max reads back as max, min as min, a flat axis as min.
		PResourceMesh	dst = Read(Write(*src, narrow));
		const CMeshVStream	&v = dst->Batches()[0]->m_Mesh->Streams().m_VStream;
		u32	stride, count;
		const float	*p = reinterpret_cast<const float*>(v.StreamData(v.m_Descriptor.FindStream(VertexSemantic_Position), stride, count));
		EXPECT_EQ(stride, 16u);
		// The stride counts bytes, so the step to the last vertex is made on a byte pointer: 24 *
		// 16 = 384 bytes for the 25 vertices of the grid.
		const float	*last = reinterpret_cast<const float*>(reinterpret_cast<const u8*>(p) + (count - 1) * stride);
		EXPECT_EQ(p[0], 0.0f);
		EXPECT_EQ(last[0], 4.0f);
		EXPECT_EQ(last[2], 4.0f);
		// The fourth float of the 16-byte slot is not part of the position and must be 0 after
		// loading.
		EXPECT_EQ(p[3], 0.0f);
	}
	{
		// A normal stored as halves has 0 as its fourth float.
		PResourceMesh	dst = Read(Write(*src, half));
		const CMeshVStream	&v = dst->Batches()[0]->m_Mesh->Streams().m_VStream;
		u32	stride, count;
		const float	*n = reinterpret_cast<const float*>(v.StreamData(v.m_Descriptor.FindStream(VertexSemantic_Normal), stride, count));
		EXPECT_EQ(n[3], 0.0f);
	}
}

TEST_F(CMeshFileRoundTrip, UserFrameFileConvertsWithItsOwnAxes)
{
	// Data written in a user frame "X forward, Y up, Z right".
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Forward, Axis_Up, Axis_Right);
	PMeshNew		mesh = MakeGrid(3, { kPosSlot }, false);
	PResourceMesh	src = Mem::New<CResourceMesh>();
	src->AddMeshBatch(CString("m"), mesh, 0);
	const std::vector<u8>	bytes = Write(*src, SMeshStreamFormats(), User_Frame_0);
	// The user frame is reset between writing and reading, so the loader can find the axes only in
	// the file and not in the global table.
	GeTest::ResetFrames();
	// Both user frames are remembered, since a loader that borrowed either of them to convert
	// would leave a trace here.
	const SAxisSystem	before4 = CCoordinateFrame::AxisSystemOf(User_Frame_0), before5 = CCoordinateFrame::AxisSystemOf(User_Frame_1);

	PResourceMesh	dst = Read(bytes);
	ASSERT_NE(dst, nullptr);
	EXPECT_TRUE(CCoordinateFrame::AxisSystemOf(User_Frame_0) == before4);
	EXPECT_TRUE(CCoordinateFrame::AxisSystemOf(User_Frame_1) == before5);
	const CMeshVStream	&v = dst->Batches()[0]->m_Mesh->Streams().m_VStream;
	u32	stride, count;
	const u8	*p = v.StreamData(v.m_Descriptor.FindStream(VertexSemantic_Position), stride, count);
	const CMeshVStream	&o = mesh->Streams().m_VStream;
	u32	oStride, oCount;
	const u8	*q = o.StreamData(o.m_Descriptor.FindStream(VertexSemantic_Position), oStride, oCount);
	for (u32 i = 0; i < count; ++i)
	{
		// File x (forward) is -Z, file z (right) is +X in frame 0.
		const float	*a = reinterpret_cast<const float*>(q + i * oStride), *b = reinterpret_cast<const float*>(p + i * stride);
		// The conversion only swaps axes and flips a sign, so exact equality holds: a file vertex
		// (2, 0, 1) loads as (1, 0, -2).
		EXPECT_EQ(b[0], a[2]);
		EXPECT_EQ(b[1], a[1]);
		EXPECT_EQ(b[2], -a[0]);
	}
}

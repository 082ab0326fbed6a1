// Mesh resources: batch insertion into sub-meshes, sub-mesh views, failed
// loads leaving the resource empty, swaps and frame conversion.
#include "mesh_file_test_utils.h"

using namespace MeshFileTest;
namespace { class CMeshResourceTest : public CModulesTest {}; }

namespace
{
	// A 2 by 2 grid is enough, since the tests tell batches apart by material name.
	PResourceMeshBatch	Batch(const char *material)
	{
		PResourceMeshBatch	b = Mem::New<CResourceMeshBatch>(MakeGrid(2, { kPosSlot }, false));
		b->m_MaterialName = CString(material);
		return b;
	}

	// Lists each sub-mesh as (first batch, batch count), so a whole layout can be compared at
	// once.
	std::vector<std::pair<u32, u32>>	Table(const CResourceMesh &r)
	{
		std::vector<std::pair<u32, u32>>	t;
		for (u32 i = 0; i < r.SubMeshCount(); ++i)
			t.emplace_back(r.SubMesh(i).m_FirstBatch, r.SubMesh(i).m_BatchCount);
		return t;
	}

	std::vector<std::string>	Materials(TMemoryView<const PResourceMeshBatch> batches)
	{
		std::vector<std::string>	out;
		for (const PResourceMeshBatch &b : batches)
			out.push_back(b->m_MaterialName.Str());
		return out;
	}

	typedef std::vector<std::pair<u32, u32>>	TTable;
}

TEST_F(CMeshResourceTest, AddBatchKeepsSubMeshesContiguous)
{
	{
		CResourceMesh	r;
		// Sub-mesh indices stop at 15: asking for 20 puts the batch in the sixteenth sub-mesh and
		// leaves fifteen empty ones before it.
		EXPECT_EQ(r.AddBatch(Batch("a"), 20), 0u);
		ASSERT_EQ(r.SubMeshCount(), 16u);
		TTable	expected(15, { 0, 0 });
		expected.push_back({ 0, 1 });
		EXPECT_EQ(Table(r), expected);
	}
	{
		CResourceMesh	r;
		EXPECT_EQ(r.AddBatch(Batch("b1"), 2), 0u);
		EXPECT_EQ(Table(r), (TTable{ { 0, 0 }, { 0, 0 }, { 0, 1 } }));
		// Batches lie in sub-mesh order, so this one goes in front of "b1" and the first batch of
		// the later sub-meshes moves from 0 to 1. Indices returned earlier are then out of date.
		EXPECT_EQ(r.AddBatch(Batch("b0"), 0), 0u);
		EXPECT_EQ(Table(r), (TTable{ { 0, 1 }, { 1, 0 }, { 1, 1 } }));
		// Appended at the end of sub-mesh 2, at first batch 1 plus count 1, so index 2.
		EXPECT_EQ(r.AddBatch(Batch("b2"), 2), 2u);
		EXPECT_EQ(Table(r), (TTable{ { 0, 1 }, { 1, 0 }, { 1, 2 } }));
		EXPECT_EQ(Materials(r.Batches()), (std::vector<std::string>{ "b0", "b1", "b2" }));
		// An index past the end gives the last sub-mesh, here 2, while kInvalidIndex gives the
		// batches of all sub-meshes.
		EXPECT_EQ(Materials(r.BatchesOfSubMesh(7)), (std::vector<std::string>{ "b1", "b2" }));
		EXPECT_TRUE(r.BatchesOfSubMesh(1).Empty());
		EXPECT_EQ(r.BatchesOfSubMesh(kInvalidIndex).Count(), 3u);
	}
	{
		CResourceMesh	r;
		EXPECT_TRUE(r.BatchesOfSubMesh(0).Empty());
		r.AddBatch(Batch("x"), 0);
		r.AddBatch(Batch("y"), 0);
		EXPECT_EQ(r.AddMeshBatch(CString("z"), MakeGrid(2, { kPosSlot }, false), 3), 2u);
		EXPECT_EQ(Table(r), (TTable{ { 0, 2 }, { 2, 0 }, { 2, 0 }, { 2, 1 } }));
	}
}

TEST_F(CMeshResourceTest, FailedLoadsLeaveTheResourceEmpty)
{
	PResourceMesh	r = Mem::New<CResourceMesh>();
	r->AddBatch(Batch("old"), 0);
	r->SetSkeleton(nullptr);
	{
		CMessageStream		m;
		// Five bytes fall short of the 8-byte header. The old batch is gone even though the load
		// got no further than that.
		const u8			five[5] = { 1, 0, 0, 0, 0 };
		CConstMemoryStream	in(five, 5);
		EXPECT_FALSE(r->_VirtualLoad(in, m));
		EXPECT_TRUE(HasMessage(m, "failed reading RUVO file header"));
		EXPECT_TRUE(r->Empty());
		EXPECT_EQ(r->SubMeshCount(), 0u);
	}
	r->AddBatch(Batch("old"), 0);
	{
		CMessageStream		m;
		// Long enough for the header, so the version byte is what fails.
		const u8			v2[16] = { 2 };
		CConstMemoryStream	in(v2, 16);
		EXPECT_FALSE(r->_VirtualLoad(in, m));
		EXPECT_TRUE(HasMessage(m, "unsupported RUVO file version: v2, expecting v1"));
		EXPECT_TRUE(r->Empty());
	}
	{
		// Only the first byte is checked as the version, since the 9s after it do not matter. A
		// successful check leaves the stream just behind the header.
		const u8			header[8] = { 1, 9, 9, 9, 0, 0, 0, 0 };
		CConstMemoryStream	ok(header, 8), shorter(header, 7);
		EXPECT_TRUE(CResourceMesh::CheckFileHeader(ok));
		EXPECT_EQ(ok.Tell(), 8u);
		EXPECT_FALSE(CResourceMesh::CheckFileHeader(shorter));
	}
}

TEST_F(CMeshResourceTest, SwapsKeepListenersFramesAndMaterials)
{
	struct SCounter { u32 m_Calls = 0; void On(CResourceMesh *) { ++m_Calls; } } counter;
	CResourceMesh	a, b;
	a.m_OnReloaded.Add(CResourceMesh::CListenerChain::Make<SCounter, &SCounter::On>(&counter));
	a.AddBatch(Batch("a"), 0);
	b.AddBatch(Batch("b0"), 0);
	b.AddBatch(Batch("b1"), 1);
	// Only the field is set and no data is converted, to see whether the swap carries it over.
	b.m_CoordinateFrame = Left_Handed_Z_Up;
	a.SwapContents(b);
	EXPECT_EQ(Materials(a.Batches()), (std::vector<std::string>{ "b0", "b1" }));
	EXPECT_EQ(a.SubMeshCount(), 2u);
	EXPECT_EQ(Materials(b.Batches()), (std::vector<std::string>{ "a" }));
	// Batches and sub-meshes change sides, but listeners and the frame stay with the object they
	// were set on.
	EXPECT_EQ(a.m_OnReloaded.Count(), 1u);
	EXPECT_EQ(b.m_OnReloaded.Count(), 0u);
	EXPECT_EQ(a.m_CoordinateFrame, u32(Right_Handed_Y_Up));
	EXPECT_EQ(b.m_CoordinateFrame, u32(Left_Handed_Z_Up));

	PResourceMeshBatch	x = Batch("x"), y = Batch("y");
	const CMeshNew		*mx = x->m_Mesh.Get();
	x->Swap(*y);
	// The material name stays with its batch while the mesh moves to the other one.
	EXPECT_STREQ(x->m_MaterialName.Str(), "x");
	EXPECT_EQ(y->m_Mesh.Get(), mx);
}

TEST_F(CMeshResourceTest, ConvertToCoordinateSystem)
{
	CResourceMesh	r;
	r.AddBatch(Batch("a"), 0);
	const std::vector<u8>	before = StreamBytes(r.Batches()[0]->m_Mesh->Streams().m_VStream, VertexSemantic_Position);
	// Converting to the current frame must leave the data untouched.
	r.ConvertToCoordinateSystem(Right_Handed_Y_Up);
	EXPECT_EQ(StreamBytes(r.Batches()[0]->m_Mesh->Streams().m_VStream, VertexSemantic_Position), before);
	r.ConvertToCoordinateSystem(Right_Handed_Z_Up);
	EXPECT_EQ(r.CoordinateFrame(), Right_Handed_Z_Up);
	EXPECT_NE(StreamBytes(r.Batches()[0]->m_Mesh->Streams().m_VStream, VertexSemantic_Position), before);
	r.ConvertToCoordinateSystem(Right_Handed_Y_Up);
	// The way back has to restore the exact bytes, not merely close values.
	EXPECT_EQ(StreamBytes(r.Batches()[0]->m_Mesh->Streams().m_VStream, VertexSemantic_Position), before);
}

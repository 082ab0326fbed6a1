// The billboarder interface: the factory and the fields of what it creates,
// the family downcasts, the order of the virtual slots, the release, and the
// batch record's validity rule and range operation.
#include "billboarder_test_utils.h"

using namespace Flarewisp;
using namespace RhTest;

TEST(BillboarderInterface, FactoryModesFamiliesAndCounts)
{
	struct SCase
	{
		u32		m_Mode;
		bool	m_Created;
		u32		m_Family;
		u32		m_Vertices;
		u32		m_Indices;
	};
	// Modes 0 to 5 give an object. The two entries beyond them, the next number and the largest
	// u32, must give null instead of some default billboarder.
	const SCase	cases[] =
	{
		{ 0, true, BillboarderFamily_Point, 4, 6 },
		{ 1, true, BillboarderFamily_Point, 4, 6 },
		{ 2, true, BillboarderFamily_Axial, 4, 6 },
		{ 3, true, BillboarderFamily_Axial, 4, 6 },
		{ 4, true, BillboarderFamily_Axial, 6, 12 },
		{ 5, true, BillboarderFamily_Plane, 4, 6 },
		{ 6, false, 0, 0, 0 }, { 0xFFFFFFFFu, false, 0, 0, 0 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Mode);
		PBillboarder	b = Make(c.m_Mode);
		// An assertion, because the lines below dereference the pointer. The modes that are
		// expected to give null leave the loop body right after it.
		ASSERT_EQ(b != nullptr, c.m_Created);
		if (!c.m_Created)
			continue;
		EXPECT_EQ(b->Family(), c.m_Family);
		EXPECT_EQ(b->VerticesPerParticle(), c.m_Vertices);
		EXPECT_EQ(b->IndicesPerParticle(), c.m_Indices);
		const CBillboarder	&cb = *b;
		EXPECT_EQ(b->AsPoint() != nullptr, c.m_Family == BillboarderFamily_Point);
		EXPECT_EQ(b->AsAxial() != nullptr, c.m_Family == BillboarderFamily_Axial);
		EXPECT_EQ(b->AsPlane() != nullptr, c.m_Family == BillboarderFamily_Plane);
		// The casts bring the three unrelated family pointers to one type, which the conditional
		// operator needs. Going through the const reference picks the const downcasts, while the
		// checks above use the non-const object.
		const CBillboarder	*asFamily = c.m_Family == BillboarderFamily_Point ? static_cast<const CBillboarder*>(cb.AsPoint()) :
										c.m_Family == BillboarderFamily_Axial ? static_cast<const CBillboarder*>(cb.AsAxial()) : cb.AsPlane();
		EXPECT_EQ(asFamily, &cb);
	}
	// The deleting destructor frees through the kernel allocator as well.
	delete CreateBillboarder(BillboardMode_AxialQuad);
}

TEST(BillboarderInterface, VirtualSlotsInOrder)
{
	// The fills start at slot 2; in the Itanium C++ ABI a virtual destructor takes two entries. A
	// virtual function added or moved among these shifts the slots behind it and fails here. The
	// size check at the end expects 8 + 12 + 4 = 24 bytes with 8-byte pointers, the last 4 being
	// padding.
	EXPECT_EQ(SlotOf(&CBillboarder::FillIndexPattern), 2u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillIndices32), 3u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillIndices16), 4u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillTexcoords), 5u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillTexcoordsUnorm16), 6u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillTexcoordsSnorm16), 7u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillTexcoordsFromAtlas), 8u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillTexcoordsFromAtlasUnorm16), 9u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillTexcoordsFromAtlasSnorm16), 10u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillTexcoordsFromAtlasX2Unorm16), 11u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillTexcoordsFromAtlasX2Snorm16), 12u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillTexcoordsFromAtlasX2), 13u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillPerVertexValues32), 14u);
	EXPECT_EQ(SlotOf(&CBillboarder::FillAdditionalField), 15u);
	EXPECT_EQ(SlotOf(&CBillboarder::Billboard), 16u);
	// The three fields follow the vtable pointer.
	EXPECT_EQ(sizeof(CBillboarder), sizeof(void*) + 3 * sizeof(u32) + 4);
}

TEST(BillboarderInterface, BatchValidity)
{
	// Static storage lets the lambdas below name these arrays without a capture. A capturing
	// lambda would not convert to the plain function pointer in the case table.
	static const CFloat3	kPositions[4] = {};
	static const float		kFloats[4] = {};
	static const CFloat2	kPairs[4] = {};
	static const u8			kBytes[4] = {};
	static CFloat3			s_Vertices[16];
	static CFloat4			s_Tangents[16];

	// Four particles and room for 4 * 4 = 16 vertices. The base is invalid as it stands, since its
	// size stream counts one element for four particles. A case that tests something else
	// therefore has to set matching sizes first.
	SBillboardingBatch	base;
	base.m_OutPositions = TStridedMemoryViewWithFootprint<CFloat3>(s_Vertices, 16, 12, 12);
	base.m_Positions = TStridedMemoryView<const CFloat3>(kPositions, 4);
	base.m_Sizes = TStridedMemoryView<const float>(kFloats, 1, 0);		// counts of virtual streams still count

	struct SCase
	{
		const char	*m_Name;
		void		(*m_Edit)(SBillboardingBatch &);
		bool		m_Valid;
	};
	// Each short stream comes with full-length sizes, so its count alone decides the result. A
	// second size stream is checked even if the first would do: four floats beside three pairs is
	// invalid. Outputs are measured in vertices, so 12 normals or 8 tangents fall short of 16.
	const SCase	cases[] =
	{
		{ "virtual size of one count", [](SBillboardingBatch &) {}, false },
		{ "size of the particle count", [](SBillboardingBatch &b) { b.m_Sizes = TStridedMemoryView<const float>(kFloats, 4, 0); }, true },
		{ "no size stream", [](SBillboardingBatch &b) { b.m_Sizes = {}; }, false },
		{ "two-float sizes", [](SBillboardingBatch &b) { b.m_Sizes = {}; b.m_Sizes2 = TStridedMemoryView<const CFloat2>(kPairs, 4); }, true },
		{ "both sizes, one short", [](SBillboardingBatch &b) { b.m_Sizes = TStridedMemoryView<const float>(kFloats, 4); b.m_Sizes2 = TStridedMemoryView<const CFloat2>(kPairs, 3); }, false },
		{ "short axis", [](SBillboardingBatch &b) { b.m_Sizes = TStridedMemoryView<const float>(kFloats, 4); b.m_Axis0 = TStridedMemoryView<const CFloat3>(kPositions, 3); }, false },
		{ "short second axis", [](SBillboardingBatch &b) { b.m_Sizes = TStridedMemoryView<const float>(kFloats, 4); b.m_Axis1 = TStridedMemoryView<const CFloat3>(kPositions, 2); }, false },
		{ "short rotations", [](SBillboardingBatch &b) { b.m_Sizes = TStridedMemoryView<const float>(kFloats, 4); b.m_Rotations = TStridedMemoryView<const float>(kFloats, 1); }, false },
		{ "short enabled", [](SBillboardingBatch &b) { b.m_Sizes = TStridedMemoryView<const float>(kFloats, 4); b.m_Enabled = TStridedMemoryView<const u8>(kBytes, 2); }, false },
		{ "every stream", [](SBillboardingBatch &b)
			{
				b.m_Sizes = TStridedMemoryView<const float>(kFloats, 4);
				b.m_Axis0 = b.m_Axis1 = TStridedMemoryView<const CFloat3>(kPositions, 4);
				b.m_Rotations = TStridedMemoryView<const float>(kFloats, 4);
				b.m_Enabled = TStridedMemoryView<const u8>(kBytes, 4);
				// Sharing the storage of the positions does no harm here, as this test calls
				// IsValid and never draws.
				b.m_OutNormals = TStridedMemoryViewWithFootprint<CFloat3>(s_Vertices, 16, 12, 12);
				b.m_OutTangents = TStridedMemoryView<CFloat4>(s_Tangents, 16);
			}, true },
		{ "short normals", [](SBillboardingBatch &b) { b.m_Sizes = TStridedMemoryView<const float>(kFloats, 4); b.m_OutNormals = TStridedMemoryViewWithFootprint<CFloat3>(s_Vertices, 12, 12, 12); }, false },
		{ "short tangents", [](SBillboardingBatch &b) { b.m_Sizes = TStridedMemoryView<const float>(kFloats, 4); b.m_OutTangents = TStridedMemoryView<CFloat4>(s_Tangents, 8); }, false },
	};
	for (const SCase &c : cases)
	{
		// A fresh copy for each case, so an edit does not carry over into the next one.
		SBillboardingBatch	batch = base;
		c.m_Edit(batch);
		EXPECT_EQ(batch.IsValid(), c.m_Valid) << c.m_Name;
	}
}

TEST(BillboarderInterface, BatchSlice)
{
	static CFloat4			s_Out[64];
	static const CFloat3	kPositions[20] = {};
	static const float		kSizes[20] = {};
	static const CFloat3	kAxis = CFloat3(0.0f, 1.0f, 0.0f);

	SBillboardingBatch	batch;
	batch.m_OutPositions = TStridedMemoryViewWithFootprint<CFloat3>(reinterpret_cast<CFloat3*>(s_Out), 64, 16, 16);
	batch.m_OutTangents = TStridedMemoryView<CFloat4>(s_Out, 64, 16);
	batch.m_Positions = TStridedMemoryView<const CFloat3>(kPositions, 20);
	batch.m_Sizes = TStridedMemoryView<const float>(kSizes, 20);
	// A stride of 0 repeats one axis for 20 particles. Slicing must not move such a pointer, or it
	// would point past the single value.
	batch.m_Axis0 = TStridedMemoryView<const CFloat3>(&kAxis, 20, 0);
	batch.m_NormalsBendingFactor = 0.5f;
	batch.m_FlipU = 1;

	// Particles and output quads are cut separately, because disabled particles take no quad. Here
	// particles 5 to 11 are read, and the output starts at vertex 2 * 4 = 8 and holds 3 * 4 = 12
	// vertices.
	batch.Slice(5, 7, 2, 3, 4);
	EXPECT_EQ(reinterpret_cast<const u8*>(batch.m_OutPositions.Data()), reinterpret_cast<const u8*>(s_Out) + 8 * 16);
	EXPECT_EQ(batch.m_OutPositions.Count(), 12u);
	EXPECT_EQ(batch.m_OutPositions.Footprint(), 16u);
	EXPECT_EQ(batch.m_OutTangents.Data(), s_Out + 8);
	EXPECT_EQ(batch.m_OutTangents.Count(), 12u);
	// A stream that was not given stays null. An offset added to the null pointer would make it
	// look present to code that tests the pointer.
	EXPECT_EQ(batch.m_OutNormals.Data(), nullptr);
	EXPECT_EQ(batch.m_OutNormals.Stride(), 0u);
	EXPECT_EQ(batch.m_OutNormals.Footprint(), 12u);
	EXPECT_EQ(batch.m_Positions.Data(), kPositions + 5);
	EXPECT_EQ(batch.m_Positions.Count(), 7u);
	EXPECT_EQ(batch.m_Sizes.Data(), kSizes + 5);
	EXPECT_EQ(batch.m_Axis0.Data(), &kAxis);		// a shared value keeps its pointer
	EXPECT_EQ(batch.m_Axis0.Count(), 7u);
	EXPECT_EQ(batch.m_Rotations.Data(), nullptr);
	EXPECT_EQ(batch.m_Rotations.Stride(), 0u);
	// The settings that are not streams pass through the slice unchanged.
	EXPECT_EQ(batch.m_NormalsBendingFactor, 0.5f);
	EXPECT_EQ(batch.m_FlipU, 1);
}

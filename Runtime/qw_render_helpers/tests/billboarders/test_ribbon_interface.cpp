// The ribbon billboarder interface: the factory and the fields of what it
// creates, the order of the virtual slots, BillboardAll's dispatch, the
// corner permutation table, the remap rows and the atlas frame selection.
#include "ribbon_scene.h"

#include "qw_test_env.h"
#include "rh_ribbon_axis_billboarders.h"

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	// Objects of one class share their table of virtual functions.
	bool	SameClass(const CRibbonBillboarder &a, const CRibbonBillboarder &b)
	{
		// The first pointer-sized word of a polymorphic object is taken as its pointer to the
		// virtual table, which holds for the common C++ ABIs. This tells the concrete class apart
		// without run-time type information.
		return *reinterpret_cast<const void * const *>(&a) == *reinterpret_cast<const void * const *>(&b);
	}

	// A class further down that replaces Billboard: BillboardAll must reach it.
	template<typename TBase>
	class TBillboardProbe : public TBase
	{
	public:
		using TBase::TBase;

		// Mutable because Billboard is const and still has to record its calls.
		mutable std::vector<std::pair<u32, u32>>	m_Calls;

		// The override keeps the range it was given and writes no positions, so a position written
		// during the test can only come from code that went round it.
		void	Billboard(const SRibbonBillboardingView &, const SRibbonBillboardingArgs &, u32 first, u32 count) const override { m_Calls.push_back({ first, count }); }
	};
}

TEST(RibbonInterface, FactoryModesAndCounts)
{
	struct SCase
	{
		u32		m_Mode;
		u32		m_Count;
		bool	m_Created;
		// For the line modes the drawn count is 0 and is not looked at; there the vertex and index
		// counts stay at 4 and 6 even for a requested count of 7.
		u32		m_Vertices, m_Indices, m_Drawn;		// planes or segments drawn
	};
	// A tube of n segments has two rings of n + 1 vertices and 6n indices: 3 segments give 8 and
	// 18, 16 give 34 and 96. Planes are separate quads, 4n vertices and 6n indices, so 5 planes
	// give 20 and 30. Counts outside the range repeat the numbers of the nearest limit, and an
	// unknown mode creates nothing.
	const SCase	cases[] =
	{
		{ 0, 1, true, 4, 6, 0 }, { 1, 1, true, 4, 6, 0 }, { 2, 1, true, 4, 6, 0 }, { 0, 7, true, 4, 6, 0 },
		{ 3, 3, true, 8, 18, 3 }, { 3, 4, true, 10, 24, 4 }, { 3, 5, true, 12, 30, 5 }, { 3, 6, true, 14, 36, 6 }, { 3, 7, true, 16, 42, 7 }, { 3, 8, true, 18, 48, 8 },
		{ 3, 1, true, 4, 6, 1 }, { 3, 2, true, 6, 12, 2 }, { 3, 9, true, 20, 54, 9 }, { 3, 16, true, 34, 96, 16 },
		{ 3, 0, true, 4, 6, 1 }, { 3, 17, true, 34, 96, 16 }, { 3, 0xFFFFFFFFu, true, 34, 96, 16 },		// drawn as 1 and 16 segments
		{ 4, 2, true, 8, 12, 2 }, { 4, 3, true, 12, 18, 3 }, { 4, 4, true, 16, 24, 4 },
		{ 4, 0, true, 0, 0, 0 }, { 4, 1, true, 4, 6, 1 }, { 4, 5, true, 20, 30, 5 }, { 4, 8, true, 32, 48, 8 },
		{ 4, 9, true, 32, 48, 8 }, { 4, 0xFFFFFFFFu, true, 32, 48, 8 },		// drawn as 8 planes
		{ 5, 1, false, 0, 0, 0 }, { 0xFFFFFFFFu, 1, false, 0, 0, 0 },
	};
	// The capture has to start before the first clamped count, because the note is given once and
	// would otherwise be missed.
	const QwTest::CScopedCapture	log;
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "mode " << c.m_Mode << " count " << c.m_Count);
		PRibbonBillboarder	b = MakeRibbon(c.m_Mode, c.m_Count);
		ASSERT_EQ(b != nullptr, c.m_Created);
		if (b == nullptr)
			continue;
		EXPECT_EQ(b->VerticesPerParticle(), c.m_Vertices);
		EXPECT_EQ(b->IndicesPerParticle(), c.m_Indices);
		if (c.m_Mode == RibbonMode_MultiPlane)
		{
			// The fixed classes for 2 to 4 planes, the stored one otherwise.
			typedef CRibbonBillboarder_MultiPlane_Axis<SDynamicPlaneCountAccessor>	CStored;
			// The count given here is irrelevant: the object only lends its class to the
			// comparison.
			const CStored	stored{ SDynamicPlaneCountAccessor(1) };
			const CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<2>>	fixed2;
			const CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<3>>	fixed3;
			const CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<4>>	fixed4;
			const CRibbonBillboarder	*model = c.m_Count == 2 ? static_cast<const CRibbonBillboarder*>(&fixed2) : c.m_Count == 3 ? static_cast<const CRibbonBillboarder*>(&fixed3)
											: c.m_Count == 4 ? static_cast<const CRibbonBillboarder*>(&fixed4) : static_cast<const CRibbonBillboarder*>(&stored);
			// This must come before the cast below, which is valid only if the object really is of
			// the stored class; a mismatch ends the test here.
			ASSERT_TRUE(SameClass(*b, *model));
			if (model == &stored)
			{
				// The stored count is the clamped one: a request for 9 planes has to read back as
				// 8.
				EXPECT_EQ(static_cast<const CStored&>(*b).PlaneCount(), c.m_Drawn);
			}
		}
		if (c.m_Mode == RibbonMode_Tube)
		{
			// The fixed classes for 3 to 8 segments, the stored one otherwise.
			typedef CRibbonBillboarder_Tube_Axis<SDynamicSegmentCountAccessor>	CStored;
			const CStored	stored{ SDynamicSegmentCountAccessor(1) };
			const CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<3>>	fixed3;
			const CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<4>>	fixed4;
			const CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<5>>	fixed5;
			const CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<6>>	fixed6;
			const CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<7>>	fixed7;
			const CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<8>>	fixed8;
			const CRibbonBillboarder	*fixed[6] = { &fixed3, &fixed4, &fixed5, &fixed6, &fixed7, &fixed8 };
			const bool	isFixed = c.m_Count >= 3 && c.m_Count <= 8;
			// The array is indexed only for counts 3 to 8. For a smaller count the unsigned
			// subtraction would wrap to a huge index, so the condition must stay in front of it.
			ASSERT_TRUE(SameClass(*b, isFixed ? *fixed[c.m_Count - 3] : static_cast<const CRibbonBillboarder&>(stored)));
			if (!isFixed)
			{
				EXPECT_EQ(static_cast<const CStored&>(*b).SegmentCount(), c.m_Drawn);
			}
		}
	}
	// The clamp is noted once, however many billboarders it makes (none was
	// clamped before in this program).
	for (const char *note : { "Multi-plane ribbons draw 0 to 8 planes", "Tube ribbons draw 1 to 16 segments" })
	{
		// The table clamps two plane counts, 9 and 0xFFFFFFFF, and three segment counts, 0, 17 and
		// 0xFFFFFFFF, yet each note may appear once. Zero planes are inside the range and call for
		// no note.
		u32	notes = 0;
		for (const std::string &text : log->Texts())
			notes += text.find(note) != std::string::npos ? 1 : 0;
		EXPECT_EQ(notes, 1u) << note;
	}
	// The deleting destructor frees through the kernel allocator as well.
	delete CreateRibbonBillboarder(RibbonMode_WideLinesQuadAxis, 1);
}

// The slot numbers are part of the binary interface: a virtual method added, removed or moved
// shifts those after it, and callers built against the former order would reach the wrong
// function. The checked methods start at slot 2, behind the two entries a virtual destructor takes
// in the Itanium C++ ABI.
TEST(RibbonInterface, VirtualSlotsInOrder)
{
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::BillboardAll), 2u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::Billboard), 3u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillIndexPattern), 4u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillIndices32), 5u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillIndices16), 6u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillUVRemaps), 7u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillUVRemapsFromTextureU), 8u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillUVRemapsFromAtlas), 9u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillUVRemapsFromAtlasX2), 10u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillUVRemapsFromAtlasTextureU), 11u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillUVRemapsFromAtlasTextureUX2), 12u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillDefaultTexcoords), 13u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillTexcoords), 14u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillPerVertexValues32), 15u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillTexcoordsFromTextureU), 16u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillTexcoordsFromAtlas), 17u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillTexcoordsFromAtlasX2), 18u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillTexcoordsFromAtlasTextureU), 19u);
	EXPECT_EQ(SlotOf(&CRibbonBillboarder::FillTexcoordsFromAtlasTextureUX2), 20u);
	// The two counts follow the vtable pointer; the wide lines add nothing.
	EXPECT_EQ(sizeof(CRibbonBillboarder), sizeof(void*) + 2 * sizeof(u32));
	EXPECT_EQ(sizeof(CRibbonBillboarder_WideLinesQuad_AxisSide), sizeof(CRibbonBillboarder));
	// A fixed plane count adds nothing; a stored one its count.
	EXPECT_EQ(sizeof(CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<3>>), sizeof(CRibbonBillboarder));
	// The count itself is 4 bytes, but alignment to the pointer rounds the growth up to a full
	// pointer: on a 64-bit platform 16 bytes become 24.
	EXPECT_EQ(sizeof(CRibbonBillboarder_MultiPlane_Axis<SDynamicPlaneCountAccessor>), sizeof(CRibbonBillboarder) + sizeof(void*));
	EXPECT_EQ(sizeof(CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<8>>), sizeof(CRibbonBillboarder));
	EXPECT_EQ(sizeof(CRibbonBillboarder_Tube_Axis<SDynamicSegmentCountAccessor>), sizeof(CRibbonBillboarder) + sizeof(void*));
}

// The probes derive from the concrete classes and are called through the base pointer. If
// BillboardAll called its own class's Billboard directly, the probe's list would stay empty.
TEST(RibbonInterface, BillboardAllReachesAReplacedBillboard)
{
	SRibbonSceneDesc	desc;
	CRibbonScene		scene(desc);
	const TBillboardProbe<CRibbonBillboarder_WideLinesQuad>				plain;
	const TBillboardProbe<CRibbonBillboarder_WideLinesQuad_Axis>		axis;
	const TBillboardProbe<CRibbonBillboarder_WideLinesQuad_AxisSide>	axisSide;
	const TBillboardProbe<CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<2>>>	planes;
	// The stored-count probes get their count through the inherited constructors; the fixed ones
	// need no argument.
	const TBillboardProbe<CRibbonBillboarder_MultiPlane_Axis<SDynamicPlaneCountAccessor>>	storedPlanes(SDynamicPlaneCountAccessor(6));
	const TBillboardProbe<CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<3>>>		tube;
	const TBillboardProbe<CRibbonBillboarder_Tube_Axis<SDynamicSegmentCountAccessor>>		storedTube(SDynamicSegmentCountAccessor(12));
	for (const CRibbonBillboarder *b : { static_cast<const CRibbonBillboarder*>(&plain), static_cast<const CRibbonBillboarder*>(&axis), static_cast<const CRibbonBillboarder*>(&axisSide),
										 static_cast<const CRibbonBillboarder*>(&planes), static_cast<const CRibbonBillboarder*>(&storedPlanes),
										 static_cast<const CRibbonBillboarder*>(&tube), static_cast<const CRibbonBillboarder*>(&storedTube) })
		b->BillboardAll(scene.m_View, scene.Args());
	// The expected record is a single call for the full range, from entry 0 to the scene's count,
	// and not one call per ribbon or page.
	const std::vector<std::pair<u32, u32>>	once = { { 0u, scene.Count() } };
	EXPECT_EQ(plain.m_Calls, once);
	EXPECT_EQ(axis.m_Calls, once);
	EXPECT_EQ(axisSide.m_Calls, once);
	EXPECT_EQ(planes.m_Calls, once);
	EXPECT_EQ(storedPlanes.m_Calls, once);
	EXPECT_EQ(tube.m_Calls, once);
	EXPECT_EQ(storedTube.m_Calls, once);
	EXPECT_TRUE(scene.m_OutPositions->Untouched(0, scene.m_OutPositions->Size()));
}

// Bit 0 mirrors u and bit 1 mirrors v of the row without them. Rotation takes the unrotated (a, b)
// to (b, 1 - a), so vertex 2 of row 0, (1, 0), becomes (0, 0) in row 4. The flips are applied
// after the rotation: row 5 is row 4 with u mirrored.
TEST(RibbonInterface, CornerRowsPerFlags)
{
	// (u, v) of vertices 0 to 3 per FlipU + 2 FlipV + 4 RotateTexture.
	const float	expected[8][8] =
	{
		{ 0, 0, 0, 1, 1, 0, 1, 1 },
		{ 1, 0, 1, 1, 0, 0, 0, 1 },
		{ 0, 1, 0, 0, 1, 1, 1, 0 },
		{ 1, 1, 1, 0, 0, 1, 0, 0 },
		{ 0, 1, 1, 1, 0, 0, 1, 0 },
		{ 1, 1, 0, 1, 1, 0, 0, 0 },
		{ 0, 0, 1, 0, 0, 1, 1, 1 },
		{ 1, 0, 0, 0, 1, 1, 0, 1 },
	};
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_WideLinesQuad);
	struct SLayout { u32 m_Stride; size_t m_Offset; };
	for (const SLayout &l : { SLayout{ 8, 0 }, SLayout{ 8, 4 }, SLayout{ 12, 0 }, SLayout{ 20, 4 } })
		for (u32 bits = 0; bits < 9; ++bits)		// 8: the default texcoords
		{
			SCOPED_TRACE(testing::Message() << "flags " << bits << " stride " << l.m_Stride << " +" << l.m_Offset);
			const u32	vertices = 14;		// three quads, two vertices left alone
			CBytes		out(vertices * l.m_Stride, l.m_Offset);
			if (bits == 8)
				b->FillDefaultTexcoords(View<CFloat2>(out, vertices, l.m_Stride));
			else
				b->FillTexcoords(View<CFloat2>(out, vertices, l.m_Stride), UVFlags(bits));
			// The mask sends case 8 to row 0, so the default coordinates have to equal those
			// without flags.
			const float	*row = expected[bits & 7];
			// Fourteen vertices are offered and twelve checked for values: the last two do not
			// make a quad and must stay untouched.
			for (u32 v = 0; v < 12; ++v)
			{
				EXPECT_EQ(out.At<float>(v * l.m_Stride), row[2 * (v & 3)]) << v;
				EXPECT_EQ(out.At<float>(v * l.m_Stride + 4), row[2 * (v & 3) + 1]) << v;
				EXPECT_TRUE(out.Untouched(v * l.m_Stride + 8, (v + 1) * l.m_Stride)) << v;
			}
			EXPECT_TRUE(out.Untouched(12 * l.m_Stride, vertices * l.m_Stride));
		}
}

TEST(RibbonInterface, RemapRowsTakeRotationAsAFlipOfV)
{
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_WideLinesQuadAxis);
	for (u32 bits = 0; bits < 8; ++bits)
	{
		const bool	flipU = (bits & 1) != 0;
		// A remap is a scale and an offset and cannot swap u and v, so rotation appears as one
		// more flip of v. With FlipV and rotation together, bits 6, the two cancel and v keeps
		// scale 1 and offset 0; rotation alone gives scale -1 and offset 1, which is 1 - v.
		const bool	flipV = (((bits >> 1) ^ (bits >> 2)) & 1) != 0;
		const float	expected[4] = { flipU ? -1.0f : 1.0f, flipV ? -1.0f : 1.0f, flipU ? 1.0f : 0.0f, flipV ? 1.0f : 0.0f };
		for (u32 stride : { 16u, 20u })
		{
			CBytes	out(8 * stride);
			b->FillUVRemaps(View<CFloat4>(out, 8, stride), UVFlags(bits));
			// The row does not depend on the vertex, so both quads must hold eight copies of it.
			for (u32 v = 0; v < 8; ++v)
				for (u32 k = 0; k < 4; ++k)
					EXPECT_EQ(out.At<float>(v * stride + 4 * k), expected[k]) << "flags " << bits << " vertex " << v;
		}
	}
}

TEST(RibbonInterface, AtlasFrameSelection)
{
	// Rectangle r has corners (r, 10 + c) for c = 0..3.
	TRectangleMapper<float>::SCorners	corners[4];
	// The coordinates name their source: u is the rectangle and v minus 10 the corner, so a wrong
	// value shows which of the two was chosen wrongly.
	for (u32 r = 0; r < 4; ++r)
		for (u32 c = 0; c < 4; ++c)
			corners[r].m_Corners[c] = CFloat2(float(r), 10.0f + float(c));
	const TRectangleMapper<float>	atlas(corners, 4);
	struct SCase
	{
		float	m_Id;
		u32		m_Frame;
		u32		m_Next;
	};
	const float	inf = std::numeric_limits<float>::infinity();
	// Ids that are not finite select frame 0, negative ones clamp to 0, and the fraction is
	// dropped: 2.9 is frame 2, followed by 3. Frame 3 is the last, so 3.5 and 1e12 have 3 as their
	// next frame too.
	const SCase	cases[] =
	{
		{ std::numeric_limits<float>::quiet_NaN(), 0, 1 }, { inf, 0, 1 }, { -inf, 0, 1 },
		{ -3.7f, 0, 1 }, { 0.99f, 0, 1 }, { 2.9f, 2, 3 }, { 3.5f, 3, 3 }, { 1e12f, 3, 3 },
	};
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_WideLinesQuad);
	SRibbonSceneDesc	desc;
	desc.m_Ribbons = { u32(std::size(cases)) };
	CRibbonScene	scene(desc);
	// The ids are stored by slot and the fills read them in sorted order, so each goes through
	// m_Slot to land on sorted entry e. The single ribbon has as many entries as there are cases.
	for (u32 e = 0; e < scene.Count(); ++e)
		scene.m_IdValues[scene.m_Slot[e]] = cases[e].m_Id;
	const u32	vertices = scene.Vertices();
	CBytes	tex0(vertices * 8), tex1(vertices * 8), remap0(vertices * 16), remap1(vertices * 16);
	const TRibbonPageTable<float>	ids = scene.Table(&SRibbonPageStreams::m_AtlasIds);
	b->FillTexcoordsFromAtlasX2(View<CFloat2>(tex0, vertices, 8), View<CFloat2>(tex1, vertices, 8), scene.Indices(), ids, atlas, SRibbonUVFlags());
	b->FillUVRemapsFromAtlasX2(View<CFloat4>(remap0, vertices, 16), View<CFloat4>(remap1, vertices, 16), scene.Indices(), ids, atlas, SRibbonUVFlags());
	for (u32 e = 0; e < scene.Count(); ++e)
	{
		SCOPED_TRACE(testing::Message() << "id " << cases[e].m_Id);
		for (u32 v = 0; v < 4; ++v)
		{
			EXPECT_EQ(tex0.At<float>((4 * e + v) * 8), float(cases[e].m_Frame));
			// Both outputs are checked at each vertex of the quad, as the frame is chosen per
			// entry and must not change within it: id 2.9 gives u = 2 in the first output and 3 in
			// the second.
			EXPECT_EQ(tex1.At<float>((4 * e + v) * 8), float(cases[e].m_Next));
			// Row 0 takes corners 3, 0, 2, 1.
			const u32	corner[4] = { 3, 0, 2, 1 };
			EXPECT_EQ(tex0.At<float>((4 * e + v) * 8 + 4), 10.0f + float(corner[v]));
			// Offset = corner 3 of the rectangle, scale = corner 1 - corner 3.
			EXPECT_EQ(remap0.At<CFloat4>((4 * e + v) * 16), CFloat4(0.0f, -2.0f, float(cases[e].m_Frame), 13.0f));
			// Corner 1 minus corner 3 is (r - r, 11 - 13), which makes the scale (0, -2) for
			// whichever rectangle; only the u offset shows the frame.
			EXPECT_EQ(remap1.At<CFloat4>((4 * e + v) * 16), CFloat4(0.0f, -2.0f, float(cases[e].m_Next), 13.0f));
		}
	}

	// An empty atlas has no rectangle to read: nothing is written.
	CBytes	untouched(vertices * 16);
	const TRectangleMapper<float>	empty;
	const TRibbonPageTable<float>	u = scene.Table(&SRibbonPageStreams::m_TextureUs);
	// One buffer serves the four calls and both outputs of the X2 forms, since a single written
	// byte from one of them is enough to fail the check at the end.
	b->FillTexcoordsFromAtlasX2(View<CFloat2>(untouched, vertices, 8), View<CFloat2>(untouched, vertices, 8), scene.Indices(), ids, empty, SRibbonUVFlags());
	b->FillTexcoordsFromAtlasTextureU(View<CFloat2>(untouched, vertices, 8), scene.Indices(), u, ids, empty, SRibbonUVFlags());
	b->FillUVRemapsFromAtlas(View<CFloat4>(untouched, vertices, 16), scene.Indices(), ids, empty, SRibbonUVFlags());
	b->FillUVRemapsFromAtlasTextureUX2(View<CFloat4>(untouched, vertices, 16), View<CFloat4>(untouched, vertices, 16), scene.Indices(), u, ids, empty, SRibbonUVFlags());
	EXPECT_TRUE(untouched.Untouched(0, untouched.Size()));
}

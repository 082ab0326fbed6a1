// The base quad fills: index pattern and index buffers, default texture
// coordinates (float and packed), per-vertex values. Every case runs on the
// fast and the slow layouts and compares with the plain expansion.
#include "billboarder_test_utils.h"

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	// A six-vertex billboarder for the per-vertex copies of other counts.
	class CSixVertexProbe : public CBillboarderAxial
	{
	public:
		// Six vertices and twelve indices per particle, so the copy count differs from the four of
		// a quad. The tests call nothing but FillPerVertexValues32 on it, which is why Billboard
		// can be empty.
		CSixVertexProbe() : CBillboarderAxial(6, 12) {}
		void	Billboard(const SBillboardingView &, const SBillboardingBatch &) const override {}
	};

	// The reference expansion, two triangles per quad. The sums are u32 and wrap: from 0xFFFFFFF0
	// the quad of particle 4 starts at 0xFFFFFFF0 + 16 = 0.
	std::vector<u32>	ExpectedIndices(u32 particles, u32 firstVertex)
	{
		std::vector<u32>	out;
		for (u32 k = 0; k < particles; ++k)
			for (u32 d : { 0u, 1u, 2u, 2u, 3u, 0u })
				out.push_back(firstVertex + 4 * k + d);
		return out;
	}

	// The corners of the default quad per flip (flipU + 2 flipV).
	const float	kCorners[4][8] =
	{
		{ 0, 1, 1, 1, 1, 0, 0, 0 },
		{ 1, 1, 0, 1, 0, 0, 1, 0 },
		{ 0, 0, 1, 0, 1, 1, 0, 1 },
		{ 1, 0, 0, 0, 0, 1, 1, 1 },
	};
}

TEST(BillboarderFills, IndexPattern)
{
	PBillboarder	b = Make(0);
	// Two more elements than the view of six. They hold 9, a value the pattern does not contain,
	// so a write past the view shows in the comparison.
	u32				out[8] = { 9, 9, 9, 9, 9, 9, 9, 9 };
	b->FillIndexPattern(TMemoryView<u32>(out, 6));
	EXPECT_EQ(std::vector<u32>(out, out + 8), (std::vector<u32>{ 0, 1, 2, 2, 3, 0, 9, 9 }));
}

TEST(BillboarderFills, Indices32AlignedOrNot)
{
	PBillboarder	b = Make(0);
	// Pins the helper to a written-out list first, as the loops below trust it for their expected
	// values.
	EXPECT_EQ(ExpectedIndices(3, 8), (std::vector<u32>{ 8, 9, 10, 10, 11, 8, 12, 13, 14, 14, 15, 12, 16, 17, 18, 18, 19, 16 }));
	for (u32 particles : { 0u, 1u, 2u, 3u, 7u })
		for (u32 firstVertex : { 0u, 8u, 0xFFFFFFF0u })
			for (size_t offset : { 0, 4, 8, 12 })
			{
				SCOPED_TRACE(testing::Message() << particles << " particles from " << firstVertex << " at +" << offset);
				// Six indices of 4 bytes make 24 bytes per particle. The 4 bytes behind them are a
				// guard that must stay untouched, also for zero particles, where nothing but the
				// guard exists.
				CBytes	out(particles * 24 + 4, offset);
				b->FillIndices32(out.As<u32>(), particles, firstVertex);
				const std::vector<u32>	expected = ExpectedIndices(particles, firstVertex);
				EXPECT_EQ(std::vector<u32>(out.As<u32>(), out.As<u32>() + expected.size()), expected);
				EXPECT_TRUE(out.Untouched(particles * 24, particles * 24 + 4));
			}
}

TEST(BillboarderFills, Indices16WrapInSixteenBits)
{
	PBillboarder	b = Make(0);
	// Five particles: one step of four, then the tail; 65530 wraps inside the
	// step and in the tail alike.
	for (u32 particles : { 0u, 1u, 4u, 5u, 9u })
		for (u16 firstVertex : { u16(0), u16(8), u16(65530) })
			for (size_t offset : { 0, 2, 4, 8 })
			{
				SCOPED_TRACE(testing::Message() << particles << " particles from " << firstVertex << " at +" << offset);
				CBytes	out(particles * 12 + 2, offset);
				b->FillIndices16(out.As<u16>(), particles, firstVertex);
				// The expected index is computed in 32 bits and then cut to 16. From 65530,
				// particle 1 gives 65534, 65535, 0, 0, 1, 65534.
				for (u32 i = 0; i < particles * 6; ++i)
					ASSERT_EQ(out.At<u16>(2 * i), u16(ExpectedIndices(particles, firstVertex)[i])) << i;
				EXPECT_TRUE(out.Untouched(particles * 12, particles * 12 + 2));
			}
}

TEST(BillboarderFills, TexcoordsPerFlipAndLayout)
{
	PBillboarder	b = Make(1);
	struct SLayout { u32 m_Stride; size_t m_Offset; };
	// Tight pairs at three start offsets, then strides of 12 and 20 that leave gaps between the
	// pairs, which the fill has to step over.
	const SLayout	layouts[] = { { 8, 0 }, { 8, 8 }, { 8, 4 }, { 12, 0 }, { 20, 4 } };
	for (u32 flip = 0; flip < 4; ++flip)
		for (const SLayout &l : layouts)
			for (u32 vertices : { 4u, 6u, 28u })		// 6: one quad, two vertices left alone
			{
				SCOPED_TRACE(testing::Message() << "flip " << flip << " stride " << l.m_Stride << " +" << l.m_Offset << " vertices " << vertices);
				CBytes	out(vertices * l.m_Stride, l.m_Offset);
				b->FillTexcoords(View<CFloat2>(out, vertices, l.m_Stride), (flip & 1) != 0, (flip & 2) != 0);
				// The integer division drops an incomplete quad: 6 / 4 * 4 = 4, while 28 stays 28.
				const u32	written = vertices / 4 * 4;
				for (u32 v = 0; v < vertices; ++v)
				{
					if (v < written)
					{
						// Exact comparison is fine here, as the corners are plain zeros and ones.
						// The index v & 3 repeats the four corners for each quad.
						EXPECT_EQ(out.At<float>(v * l.m_Stride), kCorners[flip][2 * (v & 3)]) << v;
						EXPECT_EQ(out.At<float>(v * l.m_Stride + 4), kCorners[flip][2 * (v & 3) + 1]) << v;
						// The bytes from the end of the pair to the next element belong to the
						// caller's other data. With a stride of 8 this range is empty.
						EXPECT_TRUE(out.Untouched(v * l.m_Stride + 8, (v + 1) * l.m_Stride));
					}
					else
					{
						EXPECT_TRUE(out.Untouched(v * l.m_Stride, (v + 1) * l.m_Stride)) << v;
					}
				}
			}
}

TEST(BillboarderFills, PackedTexcoords)
{
	PBillboarder	b = Make(2);
	// U sits in the low half and V in the high half of each word. Without flips vertex 0 is (0,
	// 1), hence 0xFFFF0000. The rows follow the same flip order as kCorners.
	const u32	unorm[4][4] =
	{
		{ 0xFFFF0000u, 0xFFFFFFFFu, 0x0000FFFFu, 0x00000000u },
		{ 0xFFFFFFFFu, 0xFFFF0000u, 0x00000000u, 0x0000FFFFu },
		{ 0x00000000u, 0x0000FFFFu, 0xFFFFFFFFu, 0xFFFF0000u },
		{ 0x0000FFFFu, 0x00000000u, 0xFFFF0000u, 0xFFFFFFFFu },
	};
	// The same corners with 1 stored as 0x7FFF, the largest signed 16-bit value, so no corner has
	// its sign bit set.
	const u32	snorm[4][4] =
	{
		{ 0x7FFF0000u, 0x7FFF7FFFu, 0x00007FFFu, 0x00000000u },
		{ 0x7FFF7FFFu, 0x7FFF0000u, 0x00000000u, 0x00007FFFu },
		{ 0x00000000u, 0x00007FFFu, 0x7FFF7FFFu, 0x7FFF0000u },
		{ 0x00007FFFu, 0x00000000u, 0x7FFF0000u, 0x7FFF7FFFu },
	};
	struct SLayout { u32 m_Stride; size_t m_Offset; };
	const SLayout	layouts[] = { { 4, 0 }, { 4, 4 }, { 8, 0 }, { 12, 4 } };
	for (bool isSnorm : { false, true })
		for (u32 flip = 0; flip < 4; ++flip)
			for (const SLayout &l : layouts)
				for (u32 vertices : { 4u, 28u, 30u })		// 28: a 64-byte step and three single quads
				{
					SCOPED_TRACE(testing::Message() << (isSnorm ? "snorm" : "unorm") << " flip " << flip << " stride " << l.m_Stride << " +" << l.m_Offset << " vertices " << vertices);
					CBytes	out(vertices * l.m_Stride, l.m_Offset);
					const TStridedMemoryView<u32>	view = View<u32>(out, vertices, l.m_Stride);
					if (isSnorm)
						b->FillTexcoordsSnorm16(view, (flip & 1) != 0, (flip & 2) != 0);
					else
						b->FillTexcoordsUnorm16(view, (flip & 1) != 0, (flip & 2) != 0);
					for (u32 v = 0; v < vertices / 4 * 4; ++v)
						EXPECT_EQ(out.At<u32>(v * l.m_Stride), (isSnorm ? snorm : unorm)[flip][v & 3]) << v;
					// With 30 vertices the last two form no quad. At stride 4 that leaves bytes
					// 112 to 120 unwritten.
					EXPECT_TRUE(out.Untouched(vertices / 4 * 4 * l.m_Stride, vertices * l.m_Stride));
				}
}

TEST(BillboarderFills, PerVertexValues)
{
	PBillboarder		quad = Make(0);
	const CSixVertexProbe	six;
	const u32	values[9] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	// Particle 1 is disabled. With an output of three particles its value 2 is skipped and the
	// values 1, 3, 4 move together.
	const u8	enabled[9] = { 1, 0, 1, 1, 1, 1, 1, 1, 1 };
	struct SCase
	{
		const CBillboarder	*m_Billboarder;
		u32					m_Particles;
		u32					m_OutVertices;
		TStridedMemoryView<const u8>	m_Enabled;
		std::vector<u32>	m_Written;		// the particles' values, in output order
	};
	// The output size is chosen apart from the particle count. In the case of 20 vertices the fill
	// has to stop after five quads, although nine values are given.
	const SCase	cases[] =
	{
		{ quad.get(), 4, 12, TStridedMemoryView<const u8>(enabled, 4), { 1, 3, 4 } },		// shrunk
		{ quad.get(), 4, 16, {}, { 1, 2, 3, 4 } },
		{ quad.get(), 9, 36, {}, { 1, 2, 3, 4, 5, 6, 7, 8, 9 } },							// two steps and a tail
		{ quad.get(), 9, 20, {}, { 1, 2, 3, 4, 5 } },										// the output ends first
		{ &six, 4, 18, TStridedMemoryView<const u8>(enabled, 4), { 1, 3, 4 } },
		{ &six, 5, 30, {}, { 1, 2, 3, 4, 5 } },
	};
	for (const SCase &c : cases)
	{
		const u32	vpp = c.m_Billboarder->VerticesPerParticle();
		SCOPED_TRACE(testing::Message() << vpp << " vertices, " << c.m_Particles << " particles into " << c.m_OutVertices);
		// Four marker elements follow the vertices handed to the fill. Comparing whole vectors
		// checks the values and the markers at once.
		std::vector<u32>	out(c.m_OutVertices + 4, 0xDEADu);
		c.m_Billboarder->FillPerVertexValues32(TMemoryView<u32>(out.data(), c.m_OutVertices), TMemoryView<const u32>(values, c.m_Particles), c.m_Enabled);
		std::vector<u32>	expected(c.m_OutVertices + 4, 0xDEADu);
		// Value k fills the vertices k * vpp up to (k + 1) * vpp. In the first case the value 3
		// has k = 1 and lands in vertices 4 to 7.
		for (size_t k = 0; k < c.m_Written.size(); ++k)
			for (u32 v = 0; v < vpp; ++v)
				expected[k * vpp + v] = c.m_Written[k];
		EXPECT_EQ(out, expected);
	}
}

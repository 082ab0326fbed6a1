// The capsule's own fills: its index pattern and buffers, its six default
// texture coordinates per flip and layout, and the atlas corners of every
// form on its routes. Each atlas corner is distinct in u and in v, so a
// written vertex tells which rectangle and which corner's u and v it got.
#include "billboarder_test_utils.h"

#include <cmath>
#include <limits>

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	const float	kNaN = std::numeric_limits<float>::quiet_NaN();
	const float	kInf = std::numeric_limits<float>::infinity();

	std::vector<u32>	ExpectedIndices(u32 particles, u32 firstVertex)
	{
		std::vector<u32>	out;
		for (u32 k = 0; k < particles; ++k)
			for (u32 d : { 0u, 1u, 2u, 2u, 3u, 0u, 3u, 4u, 0u, 1u, 5u, 2u })
				out.push_back(firstVertex + 6 * k + d);
		return out;
	}

	// The default coordinates of vertex v: the body's +side (1, 1), its -side
	// (0, 0), the tip beyond the axis end (1, 0), the one before its start
	// (0, 1); flipped.
	CFloat2	DefaultTexcoord(u32 v, u32 flip)
	{
		static const CFloat2	kUnflipped[6] = { CFloat2(1, 1), CFloat2(1, 1), CFloat2(0, 0), CFloat2(0, 0), CFloat2(1, 0), CFloat2(0, 1) };
		const CFloat2	t = kUnflipped[v];
		return CFloat2((flip & 1) != 0 ? 1.0f - t.x() : t.x(), (flip & 2) != 0 ? 1.0f - t.y() : t.y());
	}

	// The quad corner with a default coordinate: K0 (0, 1), K1 (1, 1), K2 (1, 0), K3 (0, 0).
	u32		CornerOf(const CFloat2 &t) { return t.y() == 1.0f ? (t.x() == 0.0f ? 0 : 1) : (t.x() == 1.0f ? 2 : 3); }

	//----------------------------------------------------------------------------
	// Atlas: rectangle r's corner c has u = 10 r + c and v = 100 + 10 r + c.

	constexpr u32	kRects = 4;

	struct SAtlas
	{
		std::vector<TRectangleMapper<float>::SCorners>	m_Float;
		std::vector<TRectangleMapper<u16>::SCorners>	m_Packed;

		SAtlas() : m_Float(kRects), m_Packed(kRects)
		{
			for (u32 r = 0; r < kRects; ++r)
				for (u32 c = 0; c < 4; ++c)
				{
					m_Float[r].m_Corners[c] = CFloat2(float(10 * r + c), float(100 + 10 * r + c));
					m_Packed[r].m_Corners[c] = (10 * r + c) | ((100 + 10 * r + c) << 16);
				}
		}
	};
	const SAtlas	&Atlas() { static const SAtlas s_Atlas; return s_Atlas; }

	// A written vertex: its rectangle and the corners its u and v come from.
	struct SVertex
	{
		s32		m_Rect;
		u32		m_UCorner;
		u32		m_VCorner;

		bool	operator==(const SVertex &o) const { return m_Rect == o.m_Rect && m_UCorner == o.m_UCorner && m_VCorner == o.m_VCorner; }
		friend void	PrintTo(const SVertex &v, std::ostream *os) { *os << "rect " << v.m_Rect << " corners (" << v.m_UCorner << ", " << v.m_VCorner << ")"; }
	};

	SVertex	Decode(float u, float v) { const u32 r = u32(u) / 10; return SVertex{ s32(r), u32(u) - 10 * r, u32(v) - 100 - 10 * r }; }

	struct SAtlasRun
	{
		std::vector<SVertex>	m_Out;		// every vertex of the output, written or not ({-1, 0, 0})
		std::vector<SVertex>	m_Out2;
	};

	struct SAtlasInput
	{
		std::vector<float>	m_Ids;
		bool				m_SharedId = false;
		std::vector<u8>		m_Enabled;		// empty: no enabled view
		u32					m_OutParticles = 0;
		u32					m_Flip = 0;
		u32					m_ExtraStride = 0;	// bytes past the element
	};

	SAtlasRun	RunAtlas(const CBillboarder &b, u32 form, const SAtlasInput &in)
	{
		const u32	element = IsPacked(form) ? 4 : 8;
		const u32	stride = element + in.m_ExtraStride;
		const u32	vertices = 6 * in.m_OutParticles;
		CBytes	out(vertices * stride), out2(vertices * stride);
		const u32	particles = u32(in.m_Ids.size());
		const TStridedMemoryView<const float>	ids(in.m_Ids.data(), particles, in.m_SharedId ? 0 : 4);
		const TStridedMemoryView<const u8>		enabled = in.m_Enabled.empty() ? TStridedMemoryView<const u8>() : TStridedMemoryView<const u8>(in.m_Enabled.data(), particles);
		const bool	flipU = (in.m_Flip & 1) != 0, flipV = (in.m_Flip & 2) != 0;
		const TRectangleMapper<float>	floats(Atlas().m_Float.data(), kRects);
		const TRectangleMapper<u16>		packed(Atlas().m_Packed.data(), kRects);
		FillAtlasForm(b, form, out, out2, vertices, stride, ids, enabled, floats, packed, flipU, flipV);
		auto	decodeAll = [&](const CBytes &bytes, std::vector<SVertex> &decoded)
		{
			for (u32 v = 0; v < vertices; ++v)
			{
				if (bytes.Untouched(v * stride, v * stride + element))
					decoded.push_back(SVertex{ -1, 0, 0 });
				else if (IsPacked(form))
					decoded.push_back(Decode(float(bytes.At<u32>(v * stride) & 0xFFFF), float(bytes.At<u32>(v * stride) >> 16)));
				else
					decoded.push_back(Decode(bytes.At<float>(v * stride), bytes.At<float>(v * stride + 4)));
			}
		};
		SAtlasRun	run;
		decodeAll(out, run.m_Out);
		if (IsX2(form))
			decodeAll(out2, run.m_Out2);
		return run;
	}

	// The vertices of particles on rectangles `rects` (then untouched ones up
	// to `outParticles`): corner order per vertex, K1 and K3 formed from K0
	// and K2 when `formed` (u of one, v of the other).
	std::vector<SVertex>	Expected(const std::vector<s32> &rects, u32 outParticles, const u32 order[6], bool formed)
	{
		std::vector<SVertex>	out;
		for (s32 r : rects)
			for (u32 v = 0; v < 6; ++v)
			{
				const u32	c = order[v];
				if (formed && c == 1)
					out.push_back(SVertex{ r, 2, 0 });
				else if (formed && c == 3)
					out.push_back(SVertex{ r, 0, 2 });
				else
					out.push_back(SVertex{ r, c, c });
			}
		out.resize(6 * outParticles, SVertex{ -1, 0, 0 });
		return out;
	}

	std::vector<s32>	Next(const std::vector<s32> &rects) { return NextFrames(rects, s32(kRects)); }

	// The corner order per flip, from the default coordinates.
	struct SOrder
	{
		u32	m_Corners[6];
		explicit SOrder(u32 flip) { for (u32 v = 0; v < 6; ++v) m_Corners[v] = CornerOf(DefaultTexcoord(v, flip)); }
	};
	// The packed one-frame form's own order: V0, V1 K2; V2, V3 K0; V4 K3; V5 K1.
	const u32	kPackedOneFrameOrder[6] = { 2, 2, 0, 0, 3, 1 };

	class BillboarderCapsuleFills : public testing::Test
	{
	protected:
		void	SetUp() override
		{
			m_Capsule = Make(BillboardMode_AxialCapsule);
			ClearSlowPaths();
		}
		void	TearDown() override { ClearSlowPaths(); }

		PBillboarder	m_Capsule;
	};
}

TEST_F(BillboarderCapsuleFills, IndexPatternAndBuffers)
{
	u32	pattern[14];
	std::fill(pattern, pattern + 14, 99u);
	m_Capsule->FillIndexPattern(TMemoryView<u32>(pattern, 12));
	EXPECT_EQ(std::vector<u32>(pattern, pattern + 14), (std::vector<u32>{ 0, 1, 2, 2, 3, 0, 3, 4, 0, 1, 5, 2, 99, 99 }));
	m_Capsule->FillIndexPattern(TMemoryView<u32>(pattern + 12, 1));		// what fits
	EXPECT_EQ(pattern[12], 0u);
	EXPECT_EQ(pattern[13], 99u);

	for (u32 particles : { 0u, 1u, 2u, 3u, 5u })
		for (size_t offset : { 0, 2, 4, 8 })
		{
			for (u32 firstVertex : { 0u, 12u, 0xFFFFFFF8u })
			{
				SCOPED_TRACE(testing::Message() << particles << " particles from " << firstVertex << " at +" << offset);
				CBytes	out(particles * 48 + 4, offset);
				m_Capsule->FillIndices32(out.As<u32>(), particles, firstVertex);
				const std::vector<u32>	expected = ExpectedIndices(particles, firstVertex);
				for (u32 i = 0; i < expected.size(); ++i)
					ASSERT_EQ(out.At<u32>(4 * i), expected[i]) << i;
				EXPECT_TRUE(out.Untouched(particles * 48, particles * 48 + 4));
			}
			// 16 bits: every index modulo 65536, 65532 with one particle included.
			for (u16 firstVertex : { u16(0), u16(12), u16(65530), u16(65532) })
			{
				SCOPED_TRACE(testing::Message() << particles << " particles from " << firstVertex << " at +" << offset << ", 16 bits");
				CBytes	out(particles * 24 + 2, offset);
				m_Capsule->FillIndices16(out.As<u16>(), particles, firstVertex);
				const std::vector<u32>	expected = ExpectedIndices(particles, firstVertex);
				for (u32 i = 0; i < expected.size(); ++i)
					ASSERT_EQ(out.At<u16>(2 * i), u16(expected[i])) << i;
				EXPECT_TRUE(out.Untouched(particles * 24, particles * 24 + 2));
			}
		}
}

TEST_F(BillboarderCapsuleFills, DefaultTexcoordsPerFlipAndLayout)
{
	struct SLayout { u32 m_Stride; size_t m_Offset; u32 m_Unaligned; u32 m_Slow; };
	const SLayout	layouts[] = { { 8, 0, 0, 0 }, { 8, 8, 1, 0 }, { 8, 4, 1, 0 }, { 12, 0, 0, 1 }, { 20, 4, 0, 1 } };
	for (u32 flip = 0; flip < 4; ++flip)
		for (const SLayout &l : layouts)
			for (u32 vertices : { 5u, 6u, 30u, 32u })		// 5: nothing; 32: five particles, two vertices left alone
			{
				SCOPED_TRACE(testing::Message() << "flip " << flip << " stride " << l.m_Stride << " +" << l.m_Offset << " vertices " << vertices);
				ClearSlowPaths();
				CBytes	out(vertices * l.m_Stride, l.m_Offset);
				const SCounters	before = SCounters::Now();
				m_Capsule->FillTexcoords(View<CFloat2>(out, vertices, l.m_Stride), (flip & 1) != 0, (flip & 2) != 0);
				const SCounters	counted = SCounters::Now().Since(before);
				const u32		written = vertices / 6 * 6;
				EXPECT_EQ(counted.m_Unaligned, written != 0 ? l.m_Unaligned : 0u);
				EXPECT_EQ(counted.m_SlowPath, written != 0 ? l.m_Slow : 0u);
				EXPECT_EQ(SlowPaths(), OneSlowPathOrNone(Key(213, "axial_capsule"), written != 0 && l.m_Slow != 0 ? "Texcoords are not contiguous" : nullptr, 1));
				for (u32 v = 0; v < vertices; ++v)
				{
					if (v < written)
					{
						EXPECT_EQ(out.At<CFloat2>(v * l.m_Stride), DefaultTexcoord(v % 6, flip)) << v;
						EXPECT_TRUE(out.Untouched(v * l.m_Stride + 8, (v + 1) * l.m_Stride));
					}
					else
					{
						EXPECT_TRUE(out.Untouched(v * l.m_Stride, (v + 1) * l.m_Stride)) << v;
					}
				}
			}

	// The packed forms write the unflipped table whatever the flags, and
	// count each call as a slow one.
	const u32	unorm[6] = { 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0x0000FFFFu, 0xFFFF0000u };
	const u32	snorm[6] = { 0x7FFF7FFFu, 0x7FFF7FFFu, 0, 0, 0x00007FFFu, 0x7FFF0000u };
	for (bool isSnorm : { false, true })
		for (u32 flip = 0; flip < 4; ++flip)
			for (u32 stride : { 4u, 12u })
			{
				SCOPED_TRACE(testing::Message() << (isSnorm ? "snorm" : "unorm") << " flip " << flip << " stride " << stride);
				CBytes	out(14 * stride);
				const SCounters	before = SCounters::Now();
				if (isSnorm)
					m_Capsule->FillTexcoordsSnorm16(View<u32>(out, 14, stride), (flip & 1) != 0, (flip & 2) != 0);
				else
					m_Capsule->FillTexcoordsUnorm16(View<u32>(out, 14, stride), (flip & 1) != 0, (flip & 2) != 0);
				EXPECT_EQ(SCounters::Now().Since(before).m_SlowPath, 1u);
				for (u32 v = 0; v < 12; ++v)
					EXPECT_EQ(out.At<u32>(v * stride), (isSnorm ? snorm : unorm)[v % 6]) << v;
				EXPECT_TRUE(out.Untouched(12 * stride, 14 * stride));
			}
}

TEST_F(BillboarderCapsuleFills, AtlasCornersPerFormAndFlip)
{
	// Ids: in range, truncated, clamped, negative, NaN, infinities.
	SAtlasInput	in;
	in.m_Ids = { 0.0f, 1.9f, 3.5f, 7.0f, -2.5f, kNaN, -kInf, kInf, 1e12f };
	in.m_OutParticles = 10;		// one particle's room left over
	const std::vector<s32>	rects = { 0, 1, 3, 3, 0, 0, 0, 0, 3 };
	for (u32 flip = 0; flip < 4; ++flip)
		for (u32 extra : { 0u, 4u })
		{
			SCOPED_TRACE(testing::Message() << "flip " << flip << " stride +" << extra);
			in.m_Flip = flip;
			in.m_ExtraStride = extra;
			const SOrder	order(flip);
			// One frame: K1 and K3 formed from K0 and K2; a negative id with flipU
			// is rectangle 0 like everywhere else.
			EXPECT_EQ(RunAtlas(*m_Capsule, Form_Float, in).m_Out, Expected(rects, 10, order.m_Corners, true));
			// Two frames: all four corners, the next rectangle in the second output.
			const SAtlasRun	x2 = RunAtlas(*m_Capsule, Form_FloatX2, in);
			EXPECT_EQ(x2.m_Out, Expected(rects, 10, order.m_Corners, false));
			EXPECT_EQ(x2.m_Out2, Expected(Next(rects), 10, order.m_Corners, false));
			// Packed, one frame: its own order, whatever the flags.
			for (u32 form : { Form_Unorm, Form_Snorm })
				EXPECT_EQ(RunAtlas(*m_Capsule, form, in).m_Out, Expected(rects, 10, kPackedOneFrameOrder, true)) << form;
		}
}

TEST_F(BillboarderCapsuleFills, PackedTwoFramesFourAtATime)
{
	// Dense outputs: four particles a step while four fit, without the finite
	// test (+inf selects the last rectangle there), the rest one at a time
	// with it. Strided outputs: one at a time throughout.
	SAtlasInput	in;
	in.m_Ids = { 0.0f, kInf, kNaN, -0.5f, 0.99999994f, 2.2f, -kInf, 3.0f, kInf, 1.0f };
	in.m_OutParticles = 10;
	const std::vector<s32>	dense = { 0, 3, 0, 0, 0, 2, 0, 3, 0, 1 };
	const std::vector<s32>	strided = { 0, 0, 0, 0, 0, 2, 0, 3, 0, 1 };
	for (u32 flip = 0; flip < 4; ++flip)
		for (u32 form : { Form_UnormX2, Form_SnormX2 })
		{
			SCOPED_TRACE(testing::Message() << "flip " << flip << " form " << form);
			in.m_Flip = flip;
			const SOrder	order(flip);
			for (u32 extra : { 0u, 8u })
			{
				in.m_ExtraStride = extra;
				const std::vector<s32>	&rects = extra == 0 ? dense : strided;
				const SAtlasRun	run = RunAtlas(*m_Capsule, form, in);
				EXPECT_EQ(run.m_Out, Expected(rects, 10, order.m_Corners, false)) << "stride +" << extra;
				EXPECT_EQ(run.m_Out2, Expected(Next(rects), 10, order.m_Corners, false)) << "stride +" << extra;
			}
		}

	// A shared id is broadcast over the steps.
	SAtlasInput	shared;
	shared.m_Ids.assign(9, 2.5f);
	shared.m_SharedId = true;
	shared.m_OutParticles = 9;
	const SAtlasRun	run = RunAtlas(*m_Capsule, Form_UnormX2, shared);
	EXPECT_EQ(run.m_Out, Expected(std::vector<s32>(9, 2), 9, SOrder(0).m_Corners, false));
	EXPECT_EQ(run.m_Out2, Expected(std::vector<s32>(9, 3), 9, SOrder(0).m_Corners, false));
}

TEST_F(BillboarderCapsuleFills, AtlasEnabledBytesAndOutputEnds)
{
	// A shrunk output drops the disabled particles on every form and route.
	SAtlasInput	in;
	in.m_Ids = { 0.0f, 1.0f, 2.0f, 3.0f, 1.0f, 2.0f };
	in.m_Enabled = { 1, 0, 1, 1, 0, 1 };
	in.m_OutParticles = 4;
	const std::vector<s32>	kept = { 0, 2, 3, 2 };
	for (u32 form = Form_Float; form <= Form_SnormX2; ++form)
		for (u32 extra : { 0u, 4u })
		{
			SCOPED_TRACE(testing::Message() << "form " << form << " stride +" << extra);
			in.m_ExtraStride = extra;
			const SAtlasRun	run = RunAtlas(*m_Capsule, form, in);
			const bool		packedOne = form == Form_Unorm || form == Form_Snorm;
			EXPECT_EQ(run.m_Out, Expected(kept, 4, packedOne ? kPackedOneFrameOrder : SOrder(0).m_Corners, form == Form_Float || packedOne));
			if (IsX2(form))
			{
				EXPECT_EQ(run.m_Out2, Expected(Next(kept), 4, SOrder(0).m_Corners, false));
			}
		}

	// The output decides the end: two whole particles of room in 15 vertices.
	SAtlasInput	shortOut;
	shortOut.m_Ids = { 3.0f, 2.0f, 1.0f, 0.0f };
	shortOut.m_OutParticles = 2;
	for (u32 form = Form_Float; form <= Form_SnormX2; ++form)
	{
		const std::vector<SVertex>	written = RunAtlas(*m_Capsule, form, shortOut).m_Out;
		EXPECT_EQ(written.front().m_Rect, 3) << form;
		EXPECT_EQ(written.back().m_Rect, 2) << form;
	}
	CBytes	out(15 * 8);
	const TRectangleMapper<float>	mapper(Atlas().m_Float.data(), kRects);
	m_Capsule->FillTexcoordsFromAtlas(View<CFloat2>(out, 15, 8), TStridedMemoryView<const float>(shortOut.m_Ids.data(), 4), {}, mapper, false, false);
	EXPECT_FALSE(out.Untouched(11 * 8, 12 * 8));
	EXPECT_TRUE(out.Untouched(12 * 8, 15 * 8));
}

TEST_F(BillboarderCapsuleFills, AtlasReportsCountersAndScopes)
{
	SAtlasInput	in;
	in.m_Ids = { 1.0f, 2.0f };
	in.m_OutParticles = 2;
	struct SCase
	{
		u32			m_Form;
		u32			m_Extra;
		const char	*m_Message;		// null: no report
		u32			m_Line;
		u32			m_Slow;			// per call
	};
	const SCase	cases[] =
	{
		{ Form_FloatX2, 0, "Capsule::FillTexcoordsFromAtlasX2<32>: suboptimal path", 551, 1 },		// its one route
		{ Form_UnormX2, 4, "Capsule::FillTexcoordsFromAtlasX2<16>: suboptimal path", 934, 1 },
		{ Form_UnormX2, 0, nullptr, 0, 0 },
		{ Form_Float, 4, nullptr, 0, 0 },
		{ Form_Unorm, 4, nullptr, 0, 0 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "form " << c.m_Form << " stride +" << c.m_Extra);
		ClearSlowPaths();
		in.m_ExtraStride = c.m_Extra;
		const SCounters	before = SCounters::Now();
		RunAtlas(*m_Capsule, c.m_Form, in);
		RunAtlas(*m_Capsule, c.m_Form, in);
		EXPECT_EQ(SCounters::Now().Since(before).m_SlowPath, 2 * c.m_Slow);
		EXPECT_EQ(SlowPaths(), OneSlowPathOrNone(c.m_Message != nullptr ? Key(c.m_Line, "axial_capsule") : "", c.m_Message, 2));
	}

	// The packed forms run under one profiler scope.
	for (u32 form : { Form_Unorm, Form_Snorm, Form_UnormX2, Form_SnormX2 })
	{
		CScopeRecorder	recorder;
		in.m_ExtraStride = 0;
		RunAtlas(*m_Capsule, form, in);
		EXPECT_EQ(recorder.Entered("_FillTexcoords"), std::vector<std::string>{ "_FillTexcoordsFromAtlas16" }) << form;
	}
}

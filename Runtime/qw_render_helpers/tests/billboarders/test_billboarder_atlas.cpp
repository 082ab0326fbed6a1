// The atlas fills: every form on its fast and slow layouts, with streamed and
// shared ids, flips, shrunk outputs, the routes' reports, counters and
// asserts. Each rectangle's corners are distinct, so every written vertex
// tells which rectangle and which corner it got.
#include "billboarder_test_utils.h"

#include <cmath>
#include <limits>
#include <random>

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	// Indexed by form value in the traces, so the order must follow the Form_ constants.
	const char	*kFormNames[] = { "float", "float X2", "unorm", "snorm", "unorm X2", "snorm X2" };

	enum ELayout : u32
	{
		Layout_Fast,		// contiguous and aligned
		Layout_Strided,		// 4 more bytes per vertex
		Layout_Unaligned,	// contiguous, 8 bytes off the line
	};

	// Ids past the last rectangle clamp to kRects - 1, so the literal 3s expected for ids such as
	// 7.0 depend on this count.
	constexpr u32	kRects = 4;

	// The corner each vertex takes, per flip (flipU + 2 flipV).
	constexpr u32	kFlipCorners[4][4] = { { 0, 1, 2, 3 }, { 1, 0, 3, 2 }, { 3, 2, 1, 0 }, { 2, 3, 0, 1 } };

	// Rectangle r's corner c: (10 r + c, r) as floats, (r << 16) | c packed.
	struct SAtlas
	{
		std::vector<TRectangleMapper<float>::SCorners>	m_Float;
		std::vector<TRectangleMapper<u16>::SCorners>	m_Packed;

		// Rectangle 2's corner 3 becomes (23, 2) as floats and 0x00020003 packed. The factor 10
		// leaves room for the corner digit, which lets Decode split the two again.
		SAtlas()
		{
			m_Float.resize(kRects);
			m_Packed.resize(kRects);
			for (u32 r = 0; r < kRects; ++r)
				for (u32 c = 0; c < 4; ++c)
				{
					m_Float[r].m_Corners[c] = CFloat2(float(10 * r + c), float(r));
					m_Packed[r].m_Corners[c] = (r << 16) | c;
				}
		}
	};
	// Built on the first call and kept until the program ends. The mappers are given raw pointers
	// into these vectors, so the storage has to outlive each fill.
	const SAtlas	&Atlas() { static const SAtlas s_Atlas; return s_Atlas; }

	struct SRun
	{
		std::vector<s32>	m_Rects;		// per written quad
		std::vector<s32>	m_Rects2;
		// Starts true and is only ever cleared, so one flag covers both outputs of a two-frame
		// form.
		bool				m_CornersFollowFlips = true;
	};

	// The quads of one output: the rectangle of each written quad (in order,
	// up to the first untouched one), checking each vertex's corner.
	void	Decode(const CBytes &out, u32 quads, u32 stride, bool packed, u32 flip, std::vector<s32> &rects, bool &cornersOk)
	{
		for (u32 q = 0; q < quads; ++q)
		{
			// Only the first four bytes of a quad decide whether it was written. Stopping here
			// leaves `rects` shorter than `quads`, so a missing quad shows up as a size mismatch
			// in the callers.
			if (out.Untouched(4 * q * stride, 4 * q * stride + 4))
				break;
			// -1 means no vertex has been read yet: the first vertex sets the rectangle and the
			// other three must agree with it.
			s32	rect = -1;
			for (u32 v = 0; v < 4; ++v)
			{
				const u32	at = (4 * q + v) * stride;
				u32			r, c;
				if (packed)
				{
					r = out.At<u32>(at) >> 16;
					c = out.At<u32>(at) & 0xFFFF;
				}
				else
				{
					r = u32(out.At<float>(at + 4));
					// For (23, 2), r is 2 and c is 23 - 20 = 3. If u and v came from different
					// rectangles, c falls outside 0 to 3 (an unsigned wrap when u is too small)
					// and fails the corner check below.
					c = u32(out.At<float>(at)) - 10 * r;
				}
				// With flip 1, vertex 0 must carry corner 1. A mismatch only clears the flag;
				// decoding goes on, and the quad is listed under its last vertex's rectangle.
				if (c != kFlipCorners[flip][v] || (rect >= 0 && s32(r) != rect))
					cornersOk = false;
				rect = s32(r);
			}
			rects.push_back(rect);
		}
	}

	struct SInput
	{
		// One id per particle. The size of this vector is also the particle count, even when the
		// id is shared.
		std::vector<float>	m_Ids;
		bool				m_SharedId = false;		// stride 0: the first id for every particle
		std::vector<u8>		m_Enabled;				// empty: no enabled view
		// The room in the output, in quads. With an enabled view the tests set it to the number of
		// enabled particles.
		u32					m_OutQuads = 0;
		// Bit 0 flips U and bit 1 flips V, the same numbering that indexes kFlipCorners.
		u32					m_Flip = 0;
	};

	// Builds the buffers for one layout, fills them through the chosen form, then decodes what was
	// written back into rectangle numbers.
	SRun	RunForm(const CBillboarder &b, u32 form, ELayout layout, const SInput &in)
	{
		const bool	packed = IsPacked(form);
		const u32	element = packed ? 4 : 8;
		// A float pair takes 8 bytes, or 12 when strided; a packed pair takes 4, or 8 when
		// strided.
		const u32	stride = layout == Layout_Strided ? element + 4 : element;
		const size_t	offset = layout == Layout_Unaligned ? 8 : 0;
		const u32	vertices = 4 * in.m_OutQuads;
		CBytes	out(vertices * stride, offset);
		CBytes	out2(vertices * stride, offset);
		// The spare float, like the spare byte of `enabled` below, keeps the buffer from having
		// size zero when there is no input.
		CBytes	ids(in.m_Ids.size() * 4 + 4);
		memcpy(ids.Data(), in.m_Ids.data(), in.m_Ids.size() * 4);
		CBytes	enabled(in.m_Enabled.size() + 1);
		if (!in.m_Enabled.empty())
			memcpy(enabled.Data(), in.m_Enabled.data(), in.m_Enabled.size());

		const u32	particles = u32(in.m_Ids.size());
		// With stride 0 each particle reads the first id, while the view still reports the full
		// particle count.
		const TStridedMemoryView<const float>	idView(ids.As<const float>(), particles, in.m_SharedId ? 0 : 4);
		const TStridedMemoryView<const u8>		enabledView = in.m_Enabled.empty() ? TStridedMemoryView<const u8>() : TStridedMemoryView<const u8>(enabled.As<const u8>(), particles, 1);
		const bool	flipU = (in.m_Flip & 1) != 0;
		const bool	flipV = (in.m_Flip & 2) != 0;
		const TRectangleMapper<float>	floats(Atlas().m_Float.data(), kRects);
		const TRectangleMapper<u16>		packedTable(Atlas().m_Packed.data(), kRects);
		FillAtlasForm(b, form, out, out2, vertices, stride, idView, enabledView, floats, packedTable, flipU, flipV);
		SRun	run;
		Decode(out, in.m_OutQuads, stride, packed, in.m_Flip, run.m_Rects, run.m_CornersFollowFlips);
		// The second output is decoded for two-frame forms only. For the others m_Rects2 stays
		// empty, so comparing it between two runs holds trivially.
		if (IsX2(form))
			Decode(out2, in.m_OutQuads, stride, packed, in.m_Flip, run.m_Rects2, run.m_CornersFollowFlips);
		return run;
	}

	// The RhTest:: qualifier is required: a plain NextFrames would find this one-argument overload
	// first and hide the two-argument helper.
	std::vector<s32>	NextFrames(const std::vector<s32> &rects) { return RhTest::NextFrames(rects, s32(kRects)); }

	const float	kNaN = std::numeric_limits<float>::quiet_NaN();
	const float	kInf = std::numeric_limits<float>::infinity();

	class BillboarderAtlas : public testing::Test
	{
	protected:
		void	SetUp() override { m_Billboarder = Make(BillboardMode_ScreenAlignedQuad); }
		PBillboarder	m_Billboarder;
	};
}

TEST_F(BillboarderAtlas, IdsSelectTheSameRectanglesOnEveryRoute)
{
	const std::vector<float>	ids = { 0.0f, 1.9f, 3.5f, 7.0f, -2.0f, kNaN, -kInf };
	// 1.9 truncates to 1 and 3.5 to 3, 7.0 clamps to the last rectangle, and negative ids, NaN and
	// -inf give 0. +inf is absent because its result depends on the route.
	const std::vector<s32>		expected = { 0, 1, 3, 3, 0, 0, 0 };
	for (u32 form = 0; form < __FormCount; ++form)
		for (ELayout layout : { Layout_Fast, Layout_Strided, Layout_Unaligned })
			for (u32 flip = 0; flip < 4; ++flip)
			{
				SCOPED_TRACE(testing::Message() << kFormNames[form] << " layout " << layout << " flip " << flip);
				SInput	in;
				in.m_Ids = ids;
				in.m_OutQuads = u32(ids.size());
				in.m_Flip = flip;
				const SRun	streamed = RunForm(*m_Billboarder, form, layout, in);
				EXPECT_TRUE(streamed.m_CornersFollowFlips);
				// Comparing whole vectors also proves that all seven quads were written, since
				// Decode stops at the first untouched one.
				EXPECT_EQ(streamed.m_Rects, expected);
				if (IsX2(form))
				{
					EXPECT_EQ(streamed.m_Rects2, NextFrames(expected));
				}
				// One shared id over the whole output.
				for (size_t k = 0; k < ids.size(); ++k)
				{
					// Stride 0 reads only the first copy; the other two are there to make the
					// particle count 3. This overwrites `in`, so the streamed run has to come
					// first.
					in.m_Ids = { ids[k], ids[k], ids[k] };
					in.m_SharedId = true;
					in.m_OutQuads = 3;
					const SRun	shared = RunForm(*m_Billboarder, form, layout, in);
					EXPECT_TRUE(shared.m_CornersFollowFlips);
					EXPECT_EQ(shared.m_Rects, std::vector<s32>(3, expected[k])) << ids[k];
					if (IsX2(form))
					{
						EXPECT_EQ(shared.m_Rects2, NextFrames(std::vector<s32>(3, expected[k])));
					}
				}
			}
}

TEST_F(BillboarderAtlas, InfinityDependsOnTheFiniteTestOfTheRoute)
{
	// The streamed fast routes skip the finite test (+inf clamps to the last
	// rectangle); the slow routes and most shared-id routes count it as 0.
	struct SCase
	{
		u32			m_Form;
		ELayout		m_Layout;
		bool		m_SharedId;
		u32			m_Flip;
		u32			m_Particles;
		// 3 when the route clamps +inf to the last rectangle, 0 when its finite test rejects it.
		s32			m_FirstRect;
	};
	const SCase	cases[] =
	{
		{ Form_Float, Layout_Fast, false, 0, 1, 3 }, { Form_Float, Layout_Fast, true, 0, 1, 0 }, { Form_Float, Layout_Strided, false, 0, 1, 0 },
		{ Form_FloatX2, Layout_Fast, false, 0, 1, 3 }, { Form_FloatX2, Layout_Fast, true, 0, 1, 3 }, { Form_FloatX2, Layout_Unaligned, false, 0, 1, 0 },
		{ Form_Unorm, Layout_Fast, false, 0, 1, 3 }, { Form_Unorm, Layout_Fast, true, 0, 1, 0 }, { Form_Snorm, Layout_Strided, false, 0, 1, 0 },
		// The packed two-frame form: four at a time while more than four quads
		// remain, then one at a time with the test; flips take the slow route.
		{ Form_UnormX2, Layout_Fast, false, 0, 5, 3 }, { Form_UnormX2, Layout_Fast, false, 0, 4, 0 },
		{ Form_SnormX2, Layout_Fast, true, 0, 5, 0 }, { Form_UnormX2, Layout_Fast, false, 1, 5, 0 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << kFormNames[c.m_Form] << " layout " << c.m_Layout << (c.m_SharedId ? " shared" : " streamed") << " flip " << c.m_Flip << " particles " << c.m_Particles);
		SInput	in;
		in.m_Ids.assign(c.m_Particles, kInf);
		in.m_SharedId = c.m_SharedId;
		in.m_OutQuads = c.m_Particles;
		in.m_Flip = c.m_Flip;
		const SRun	run = RunForm(*m_Billboarder, c.m_Form, c.m_Layout, in);
		// Stops the test on a short output, because the checks below index quad 0.
		ASSERT_EQ(run.m_Rects.size(), c.m_Particles);
		// Only quad 0 is compared, as the quads of one run may differ: with five particles the
		// packed two-frame form takes four together without the finite test and the fifth alone
		// with it.
		EXPECT_EQ(run.m_Rects[0], c.m_FirstRect);
		if (IsX2(c.m_Form))
		{
			EXPECT_EQ(run.m_Rects2[0], NextFrames({ c.m_FirstRect })[0]);
		}
	}
}

TEST_F(BillboarderAtlas, RoutesAgreeOnShrunkAndFullOutputs)
{
	// The seed fixes the engine's sequence, but the standard leaves the distribution's algorithm
	// open. The routes are therefore compared with each other and not with stored rectangles.
	std::mt19937	rng(1234);
	// Reaches below 0 and past the last rectangle, so both ends of the clamp are exercised. No
	// +inf is generated, as the routes treat it differently.
	std::uniform_real_distribution<float>	id(-2.0f, 6.0f);
	for (u32 form = 0; form < __FormCount; ++form)
		for (u32 flip = 0; flip < 4; ++flip)
			for (bool shrunk : { false, true })
			{
				SCOPED_TRACE(testing::Message() << kFormNames[form] << " flip " << flip << (shrunk ? " shrunk" : ""));
				SInput	in;
				for (u32 i = 0; i < 77; ++i)		// more than two id batches
				{
					// Puts a NaN at particles 5, 18, 31, 44, 57 and 70, spread over the whole run.
					in.m_Ids.push_back(i % 13 == 5 ? kNaN : id(rng));
					// Unshrunk runs still pass an enabled view, with every byte set to 1.
					in.m_Enabled.push_back(shrunk ? u8(rng() % 3 != 0) : 1);
				}
				// The bytes are strictly 0 or 1, so their sum is the number of quads a shrunk
				// output needs.
				u32	enabledCount = 0;
				for (u8 e : in.m_Enabled)
					enabledCount += e;
				in.m_OutQuads = shrunk ? enabledCount : 77;
				in.m_Flip = flip;
				// The fast layout serves as the reference that both slow layouts are compared
				// with.
				const SRun	fast = RunForm(*m_Billboarder, form, Layout_Fast, in);
				EXPECT_EQ(fast.m_Rects.size(), in.m_OutQuads);
				EXPECT_TRUE(fast.m_CornersFollowFlips);
				for (ELayout layout : { Layout_Strided, Layout_Unaligned })
				{
					const SRun	slow = RunForm(*m_Billboarder, form, layout, in);
					EXPECT_EQ(slow.m_Rects, fast.m_Rects) << layout;
					EXPECT_EQ(slow.m_Rects2, fast.m_Rects2) << layout;
				}
			}

	// Enabled bytes 1, 0, 1 into 8 vertices: rectangles 0 and 2.
	SInput	in;
	in.m_Ids = { 0.0f, 1.0f, 2.0f };
	in.m_Enabled = { 1, 0, 1 };
	in.m_OutQuads = 2;
	for (u32 form = 0; form < __FormCount; ++form)
		for (ELayout layout : { Layout_Fast, Layout_Strided })
			EXPECT_EQ(RunForm(*m_Billboarder, form, layout, in).m_Rects, (std::vector<s32>{ 0, 2 })) << kFormNames[form] << " layout " << layout;
}

TEST_F(BillboarderAtlas, SlowRoutesReportOncePerKeyAndCount)
{
	struct SCase
	{
		u32			m_Form;
		u32			m_Flip;
		ELayout		m_Layout;
		const char	*m_Message;		// null: counted, not reported
		// Goes into the expected report key through StandardKey, so it must follow the reporting
		// line in the source. It is 0 where no report is expected.
		u32			m_Line;
	};
	const SCase	cases[] =
	{
		{ Form_Float, 0, Layout_Strided, "Quad:FillTexcoordsFromAtlas<32>: suboptimal path", 660 },
		{ Form_FloatX2, 0, Layout_Unaligned, "Quad:FillTexcoordsFromAtlasX2<32>: suboptimal path", 986 },
		{ Form_Snorm, 0, Layout_Strided, "Quad:FillTexcoordsFromAtlas<16>: suboptimal path", 1386 },
		{ Form_UnormX2, 3, Layout_Fast, nullptr, 0 },
		{ Form_Float, 3, Layout_Fast, nullptr, 0 },		// fast: neither
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(kFormNames[c.m_Form]);
		// Each case needs an empty report list, or entries of the previous case would fail the
		// comparison with exactly one or none.
		ClearSlowPaths();
		SInput	in;
		in.m_Ids = { 1.0f, 2.0f };
		in.m_OutQuads = 2;
		in.m_Flip = c.m_Flip;
		// The counters accumulate, so only the difference across the two runs is compared.
		const SCounters	before = SCounters::Now();
		RunForm(*m_Billboarder, c.m_Form, c.m_Layout, in);
		// The same fill again: the slow counter must reach 2, while the report list still holds a
		// single entry with count 2.
		RunForm(*m_Billboarder, c.m_Form, c.m_Layout, in);
		const SCounters	counted = SCounters::Now().Since(before);
		// The flipped UnormX2 case has no message yet counts as slow, so a null message alone
		// can't tell slow from fast.
		const bool		slow = c.m_Message != nullptr || c.m_Form == Form_UnormX2;
		EXPECT_EQ(counted.m_SlowPath, slow ? 2u : 0u);
		EXPECT_EQ(counted.m_Unaligned, 0u);
		EXPECT_EQ(SlowPaths(), OneSlowPathOrNone(StandardKey(c.m_Line), c.m_Message, 2));
	}
	ClearSlowPaths();
}

TEST_F(BillboarderAtlas, EmptyAndVirtualOutputsAssertAndGoOn)
{
	// Compared as a whole string, so changing the method's signature or a parameter type means
	// updating this text.
	const char	*function = "virtual void Flarewisp::CBillboarder::FillTexcoordsFromAtlas(const Flarewisp::TStridedMemoryView<Flarewisp::TVector<float, 2> >&, "
		"const Flarewisp::TStridedMemoryView<const float>&, const Flarewisp::TStridedMemoryView<const unsigned char>&, const Flarewisp::TRectangleMapper<float>&, bool, bool) const";
	const float		ids[2] = { 1.0f, 2.0f };
	const TRectangleMapper<float>	mapper(Atlas().m_Float.data(), kRects);
	// Starts at a value no atlas corner has, so the final check can't pass without a write.
	CFloat2			single(-1.0f);
	{
		CAssertCapture	capture;
		m_Billboarder->FillTexcoordsFromAtlas(TStridedMemoryView<CFloat2>(nullptr, 0, 8), TStridedMemoryView<const float>(ids, 2), {}, mapper, false, false);
		// A virtual output takes every particle's corners on its one element.
		m_Billboarder->FillTexcoordsFromAtlas(TStridedMemoryView<CFloat2>(&single, 8, 0), TStridedMemoryView<const float>(ids, 2), {}, mapper, false, false);
		// One assert from each call, in call order: the empty output trips only the first
		// condition, the virtual one only the second.
		ASSERT_EQ(capture.Asserts().size(), 2u);
		EXPECT_EQ(capture.Asserts()[0].m_Failed, "!outTexcoords.Empty()");
		EXPECT_EQ(capture.Asserts()[0].m_Line, 454u);
		EXPECT_EQ(capture.Asserts()[0].m_Function, function);
		EXPECT_EQ(capture.Asserts()[0].m_File, "Runtime/qw_render_helpers/src/billboarders/rh_billboarders_billboards_standard");
		EXPECT_EQ(capture.Asserts()[1].m_Failed, "!outTexcoords.Virtual()");
		EXPECT_EQ(capture.Asserts()[1].m_Line, 455u);
		// Two particles make eight writes to the same element, and the last one stays: id 2.0
		// selects rectangle 2, whose corner 3 is (23, 2).
		EXPECT_EQ(single, CFloat2(23.0f, 2.0f));		// rectangle 2's corner 3
	}
	ClearSlowPaths();
	// Ignored once, the site stays silent.
	{
		CAssertCapture	capture(Assert::Action_Ignore);
		m_Billboarder->FillTexcoordsFromAtlas(TStridedMemoryView<CFloat2>(nullptr, 0, 8), TStridedMemoryView<const float>(ids, 2), {}, mapper, false, false);
		m_Billboarder->FillTexcoordsFromAtlas(TStridedMemoryView<CFloat2>(nullptr, 0, 8), TStridedMemoryView<const float>(ids, 2), {}, mapper, false, false);
		// Two identical calls give one entry, because the first assert was answered with
		// Action_Ignore.
		EXPECT_EQ(capture.Asserts().size(), 1u);
	}
}

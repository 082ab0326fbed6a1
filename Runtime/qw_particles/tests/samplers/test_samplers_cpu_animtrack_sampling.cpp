// The anim-track descriptor's sampling: cursors on the time range, track
// selection (uniform and per element), defaults, the static placement,
// point transforms by mask, curves that cannot be evaluated, chunking, and
// the bucketed path against element-by-element sampling.
#include "animtrack_test.h"

#include "containers_failing_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace QwAnimTrackTest;

namespace
{
	// The index only labels the failure message, and a miss on one component does not stop the
	// others from being checked. A NaN fails here, since no comparison with it holds.
	void	ExpectNear(const CFloat3 &a, const CFloat3 &b, const char *what, u32 i = 0, float tolerance = 1e-5f)
	{
		EXPECT_NEAR(a.x(), b.x(), tolerance) << what << " " << i;
		EXPECT_NEAR(a.y(), b.y(), tolerance) << what << " " << i;
		EXPECT_NEAR(a.z(), b.z(), tolerance) << what << " " << i;
	}
	// Compares components, not rotations: q and -q turn a point the same way but fail here, so an
	// expected value must have the sign that sampling gives.
	void	ExpectNear(const CQuaternion &a, const CQuaternion &b, const char *what, u32 i = 0, float tolerance = 1e-5f)
	{
		for (u32 k = 0; k < 4; ++k)
			EXPECT_NEAR(a[k], b[k], tolerance) << what << " " << i << " component " << k;
	}

	// Index of track 0, handed to Uniform wherever a test reads one track for its whole batch.
	const s32	kZero = 0;
}

TEST(AnimTrackSampling, CursorsMapOntoTheTrackTimeRangeAndHoldTheEndValues)
{
	// Keys from time 2 to 6: the value at t is (t - 2) * (1, 2, 3).
	STrackWorld	w;
	// The first number of a key is its time, the next three are its value. The two null channels
	// are rotation and scale, which then fall back to their defaults.
	w.AddTrack(w.NewCurve({ { 2.0f, 0.0f, 0.0f, 0.0f }, { 6.0f, 4.0f, 8.0f, 12.0f } }), nullptr, nullptr);
	const struct { float m_Cursor; CFloat3 m_Expected; }	cases[] =
	{
		{ 0.5f, CFloat3(2.0f, 4.0f, 6.0f) },	// time 4
		{ -1.0f, CFloat3(0.0f) },				// time -2: the value at 2
		{ 3.0f, CFloat3(4.0f, 8.0f, 12.0f) },	// time 14: the value at 6
	};
	for (u32 k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k)
	{
		// The three calls must agree on one expected value, so a case that fails in only one of
		// them points at that way of passing cursors.
		const auto	&c = cases[k];
		// One cursor, the same cursor for three elements, and through a translation.
		std::vector<CFloat3>	one(1), three(3), moved(1);
		w.m_Desc->SamplePosition(ViewOf(one), CCursorsIn(&c.m_Cursor, 1), Uniform(kZero, 1));
		w.m_Desc->SamplePosition(ViewOf(three), Uniform(c.m_Cursor, 3), Uniform(kZero, 3));
		// A point at the origin carried by the translation alone ends up at the sampled position
		// itself, so Transform can be checked against the same expected value as SamplePosition.
		const CFloat3	origin(0.0f);
		w.m_Desc->Transform(ViewOf(moved), Uniform(origin, 1), CCursorsIn(&c.m_Cursor, 1), Uniform(kZero, 1), CTrackDefault::Transform_Translate);
		ExpectNear(one[0], c.m_Expected, "position", k);
		for (u32 i = 0; i < 3; ++i)
			ExpectNear(three[i], c.m_Expected, "uniform", i);
		ExpectNear(moved[0], c.m_Expected, "translate", k);
	}
	// A cursor view of another stride is read at its stride.
	const float	strided[6] = { 0.5f, 99.0f, -1.0f, 99.0f, 3.0f, 99.0f };
	std::vector<CFloat3>	out(3);
	// A stride of 8 bytes steps over two floats, so the elements read strided[0], [2] and [4].
	// Read as packed floats, element 1 would take 99 and give the end value (4, 8, 12) in place of
	// (0, 0, 0).
	w.m_Desc->SamplePosition(ViewOf(out), CCursorsIn(strided, 3, 8), Uniform(kZero, 3));
	for (u32 i = 0; i < 3; ++i)
		ExpectNear(out[i], cases[i].m_Expected, "stride 8", i);
}

// The same index -1 means different tracks by path. Shared by the batch it is clamped as unsigned,
// where it is huge, and gives the last track. Given per element it is clamped as signed and gives
// track 0. Index 7 ends at the last track, 1.
TEST(AnimTrackSampling, UniformIndicesClampUnsignedPerElementIndicesClampToTheFirstTrack)
{
	// Track k translates by (k + 1, 0, 0), scales by (k + 1), turns 90 k degrees about Z.
	STrackWorld	w;
	for (u32 k = 0; k < 2; ++k)
		w.AddTrack(w.NewConstant(CFloat3(float(k + 1), 0.0f, 0.0f)), w.NewConstant(CFloat3(0.0f, 0.0f, 90.0f * float(k))), w.NewConstant(CFloat3(float(k + 1))));
	const float	cursors[4] = { 0.0f, 0.25f, 0.5f, 0.75f };
	const struct { const char *m_Name; std::vector<s32> m_Indices; std::vector<u32> m_Tracks; }	cases[] =
	{
		{ "uniform -1: the last", { -1 }, { 1, 1, 1, 1 } },
		{ "per element -1: the first", { -1, -1, -1, -1 }, { 0, 0, 0, 0 } },
		{ "element order", { 1, 0, 1, 0 }, { 1, 0, 1, 0 } },
		{ "past the end", { 7, 0, 1, 2 }, { 1, 0, 1, 1 } },
	};
	const CFloat3	unitX(1.0f, 0.0f, 0.0f);
	for (const auto &c : cases)
	{
		// A single index becomes a view of stride 0, so its four elements all read the one value
		// and nothing past the vector. Otherwise the stride is 4, the size of an s32.
		const CIndicesIn	indices(c.m_Indices.data(), 4, c.m_Indices.size() == 1 ? 0 : 4);
		std::vector<CFloat3>		pos(4), scale(4), carried(4);
		std::vector<CQuaternion>	rot(4);
		w.m_Desc->SamplePosition(ViewOf(pos), CCursorsIn(cursors, 4), indices);
		w.m_Desc->SampleScale(ViewOf(scale), CCursorsIn(cursors, 4), indices);
		w.m_Desc->SampleOrientation(ViewOf(rot), CCursorsIn(cursors, 4), indices);
		// On track 1 the point (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to
		// (2, 2, 0). Another order would show: moving before the turn gives (0, 4, 0).
		w.m_Desc->Transform(ViewOf(carried), Uniform(unitX, 4), CCursorsIn(cursors, 4), indices, CTrackDefault::Transform_All);
		for (u32 i = 0; i < 4; ++i)
		{
			const float	k = float(c.m_Tracks[i]);
			ExpectNear(pos[i], CFloat3(k + 1.0f, 0.0f, 0.0f), c.m_Name, i);
			ExpectNear(scale[i], CFloat3(k + 1.0f), c.m_Name, i);
			ExpectNear(rot[i], AxisAngle(CFloat3(0.0f, 0.0f, 1.0f), 90.0f * k), c.m_Name, i);
			// (k + 1) x (1, 0, 0), turned, then moved by (k + 1, 0, 0).
			ExpectNear(carried[i], k == 0 ? CFloat3(2.0f, 0.0f, 0.0f) : CFloat3(2.0f, 2.0f, 0.0f), c.m_Name, i);
		}
	}
}

// With no track to clamp to, an index of 0 must still be accepted. Position defaults to zero,
// scale to one and rotation to the identity, and the placement is then applied on top, so points
// move by its translation only.
TEST(AnimTrackSampling, WithoutTracksTheDefaultsGetTheStaticPlacement)
{
	STrackWorld	w;
	const CFloat3	points[2] = { CFloat3(1.0f, 0.0f, 0.0f), CFloat3(0.0f, 1.0f, 0.0f) };
	const float		cursors[2] = { 0.0f, 1.0f };
	const struct { const char *m_Name; CFloat3 m_Translation; }	placements[] = { { "identity", CFloat3(0.0f) }, { "placed at (1, 2, 3)", CFloat3(1.0f, 2.0f, 3.0f) } };
	for (const auto &p : placements)
	{
		// Row 3 of the matrix holds the translation. Both matrices get it, because a placement
		// without scale must read the same from either one.
		w.m_Transform[3] = CFloat4(p.m_Translation.x(), p.m_Translation.y(), p.m_Translation.z(), 1.0f);
		w.m_TransformNoScale = w.m_Transform;
		w.Place();
		// The starting values -7 and 5 are not valid answers here, so an element that sampling
		// skipped cannot pass as a default.
		std::vector<CFloat3>		pos(2, CFloat3(-7.0f)), scale(2), carried(2);
		std::vector<CQuaternion>	rot(2, CQuaternion(5.0f, 5.0f, 5.0f, 5.0f));
		w.m_Desc->SamplePosition(ViewOf(pos), CCursorsIn(cursors, 2), Uniform(kZero, 2));
		w.m_Desc->SampleScale(ViewOf(scale), CCursorsIn(cursors, 2), Uniform(kZero, 2));
		w.m_Desc->SampleOrientation(ViewOf(rot), CCursorsIn(cursors, 2), Uniform(kZero, 2));
		w.m_Desc->Transform(ViewOf(carried), CPointsIn(points, 2), CCursorsIn(cursors, 2), Uniform(kZero, 2), CTrackDefault::Transform_All);
		for (u32 i = 0; i < 2; ++i)
		{
			EXPECT_EQ(pos[i], p.m_Translation) << p.m_Name;
			EXPECT_EQ(scale[i], CFloat3(1.0f)) << p.m_Name;
			EXPECT_EQ(rot[i].ToVector(), CQuaternion().ToVector()) << p.m_Name;
			EXPECT_EQ(carried[i], points[i] + p.m_Translation) << p.m_Name;
		}
	}
	// A batch of zero elements writes nothing.
	CFloat3	untouched(-7.0f);
	// The view has no elements but points at a live value, so a write that ignored the count would
	// change it from -7.
	w.m_Desc->SamplePosition(TStridedMemoryView<CFloat3>(&untouched, 0), CCursorsIn(cursors, 0), Uniform(kZero, 0));
	EXPECT_EQ(untouched, CFloat3(-7.0f));
}

// The static scale is recovered from the matrix as the lengths of its first three rows. Lengths
// lose the sign, so a negative determinant negates the first one. In the second case the lengths
// (2, 1, 1) become (-2, 1, 1), and the track's (1, 0.5, 1) becomes (-2, 0.5, 1).
TEST(AnimTrackSampling, StaticScaleMultipliesScalesBySignedRowLengths)
{
	STrackWorld	w;
	// The uneven value 0.5 on Y shows a swap of axes: if the quarter turn of the placement reached
	// the scale, it would move to X.
	w.AddTrack(nullptr, nullptr, w.NewConstant(CFloat3(1.0f, 0.5f, 1.0f)));
	w.Place();
	const struct { CFloat3 m_Static; CFloat3 m_Expected; }	cases[] =
	{
		{ CFloat3(2.0f, 2.0f, 2.0f), CFloat3(2.0f, 1.0f, 2.0f) },
		// Row lengths (2, 1, 1), the first negated: the determinant is negative.
		{ CFloat3(-2.0f, 1.0f, 1.0f), CFloat3(-2.0f, 0.5f, 1.0f) },
	};
	for (const auto &c : cases)
	{
		// A quarter turn about Z in the placement: rotation never reaches scales.
		const CFloat4x4	turn = CFloat4x4::FromRotationTranslation(AxisAngle(CFloat3(0.0f, 0.0f, 1.0f), 90.0f), CFloat3(5.0f));
		// Place ran once before the loop, and the matrices change after it in each case. The
		// expected values follow those changes, so sampling has to read the matrices when it is
		// called.
		w.m_TransformNoScale = turn;
		w.m_Transform = turn;
		// Only the three axis rows are multiplied. Row 3, the translation (5, 5, 5), stays as it
		// is, and m_TransformNoScale keeps the plain turn.
		for (u32 r = 0; r < 3; ++r)
			w.m_Transform[r] = turn[r] * c.m_Static[r];
		std::vector<CFloat3>	out(3);
		const float	cursor = 0.5f;
		w.m_Desc->SampleScale(ViewOf(out), Uniform(cursor, 3), Uniform(kZero, 3));
		for (u32 i = 0; i < 3; ++i)
			ExpectNear(out[i], c.m_Expected, "scale", i);
	}
}

// With an identity placement the sampled positions must be the curve's own output, bit for bit,
// with no rounding added on the way.
TEST(AnimTrackSampling, IdentityPlacementLeavesSamplesBitExact)
{
	STrackWorld	w;
	// The keys run from time 0 to 1, so a cursor equals its time and the curve can be evaluated
	// directly with the same numbers.
	const CCurveDescriptor	*curve = w.NewCurve({ { 0.0f, 0.1f, 0.7f, -3.3f }, { 0.3f, 1.0f / 3.0f, 2.9f, 1e-7f }, { 1.0f, -5.5f, 0.01f, 7.0f } });
	w.AddTrack(curve, nullptr, nullptr);
	std::vector<float>	cursors(37);
	for (u32 i = 0; i < cursors.size(); ++i)
		cursors[i] = float(i) / 36.0f;
	std::vector<CFloat3>	sampled(37), direct(37);
	w.m_Desc->SamplePosition(ViewOf(sampled), In(cursors), Uniform(kZero, 37));
	// An assertion that ends the test: if the direct evaluation failed, there would be nothing to
	// compare with.
	ASSERT_TRUE(curve->EvalClamped3(TMemoryView<const float>(cursors.data(), 37), ViewOf(direct)));
	// memcmp is stricter than comparing floats: it also tells -0 from 0.
	EXPECT_EQ(memcmp(sampled.data(), direct.data(), 37 * sizeof(CFloat3)), 0);
}

// Bit 1 asks for translation, 2 for rotation and 4 for scale, and a bit brings in the matching
// part of the placement too, except for scale. Mask 7 on (1, 0, 0): scaled to (2, 0, 0), turned
// about Z to (0, 2, 0), moved to (0, 2, 5), turned about X to (0, -5, 2), moved to (10, -5, 2).
TEST(AnimTrackSampling, TransformAppliesOnlyWhatTheMaskAsks)
{
	// Track: scale 2, a quarter turn about Z, translation (0, 0, 5). Static:
	// a quarter turn about X and a translation (10, 0, 0).
	STrackWorld	w;
	w.AddTrack(w.NewConstant(CFloat3(0.0f, 0.0f, 5.0f)), w.NewConstant(CFloat3(0.0f, 0.0f, 90.0f)), w.NewConstant(CFloat3(2.0f)));
	w.m_TransformNoScale = CFloat4x4::FromRotationTranslation(AxisAngle(CFloat3(1.0f, 0.0f, 0.0f), 90.0f), CFloat3(10.0f, 0.0f, 0.0f));
	w.m_Transform = w.m_TransformNoScale;
	w.Place();
	const struct { u32 m_Flags; CFloat3 m_Expected; }	cases[] =
	{
		{ 0, CFloat3(1.0f, 0.0f, 0.0f) },		// copied, no placement
		{ 1, CFloat3(11.0f, 0.0f, 5.0f) },		// (1, 0, 5), then the static translation
		{ 2, CFloat3(0.0f, 0.0f, 1.0f) },		// (0, 1, 0), then turned about X
		{ 4, CFloat3(2.0f, 0.0f, 0.0f) },		// no static scale
		{ 7, CFloat3(10.0f, -5.0f, 2.0f) },		// (0, 2, 5) turned about X, moved
	};
	const CFloat3	point(1.0f, 0.0f, 0.0f);
	for (const auto &c : cases)
	{
		// inPlace is both source and destination of the second call, so a point must be read
		// before its result is written over it.
		std::vector<CFloat3>	out(2), inPlace(2, point);
		const float	cursors[2] = { 0.0f, 1.0f };
		w.m_Desc->Transform(ViewOf(out), Uniform(point, 2), CCursorsIn(cursors, 2), Uniform(kZero, 2), c.m_Flags);
		w.m_Desc->Transform(ViewOf(inPlace), In(inPlace), Uniform(cursors[1], 2), Uniform(kZero, 2), c.m_Flags);
		for (u32 i = 0; i < 2; ++i)
		{
			// The mask is passed as the index of the message, so a failure names the case.
			ExpectNear(out[i], c.m_Expected, "flags", c.m_Flags);
			ExpectNear(inPlace[i], c.m_Expected, "in place, flags", c.m_Flags);
		}
	}
	// Orientations get the static rotation on the left: track first, then placement.
	std::vector<CQuaternion>	rot(1);
	const float	cursor = 0.5f;
	w.m_Desc->SampleOrientation(ViewOf(rot), CCursorsIn(&cursor, 1), Uniform(kZero, 1));
	// The track turns X to Y, then the placement turns Y to Z. In the other order the turn about X
	// would leave (1, 0, 0) alone and the result would be (0, 1, 0).
	const CFloat3	turned = CQuaternion::Rotate(rot[0], CFloat3(1.0f, 0.0f, 0.0f));
	ExpectNear(turned, CFloat3(0.0f, 0.0f, 1.0f), "orientation");
}

// A channel that fails to evaluate must not fail the whole call. SampleOrientation puts the
// identity in its place, and Transform leaves that step out and goes on with the others.
TEST(AnimTrackSampling, CurvesThatCannotBeEvaluatedGiveDefaultsOrLeaveTheirStepOut)
{
	STrackWorld	w;
	// Values short of their keys: neither curve can be evaluated.
	CCurveDescriptor	*broken = w.NewConstant(CFloat3(0.0f, 0.0f, 90.0f));
	CCurveDescriptor	*brokenScale = w.NewConstant(CFloat3(3.0f));
	// Five floats make no whole number of three-component keys, so the evaluation has to refuse
	// the curve instead of reading past its values.
	ASSERT_TRUE(broken->m_FloatValues.Resize(5));
	ASSERT_TRUE(brokenScale->m_FloatValues.Resize(5));
	// The position curve stays valid, which lets the test see that one good channel still works
	// beside two failing ones.
	w.AddTrack(w.NewConstant(CFloat3(0.0f, 0.0f, 5.0f)), broken, brokenScale);
	w.m_TransformNoScale = CFloat4x4::FromRotationTranslation(AxisAngle(CFloat3(0.0f, 0.0f, 1.0f), 90.0f), CFloat3(0.0f));
	w.m_Transform = w.m_TransformNoScale;
	w.Place();
	const float	cursors[3] = { 0.0f, 0.5f, 1.0f };
	// A rotation that cannot be evaluated: the identity everywhere, then the static rotation.
	std::vector<CQuaternion>	rot(3);
	w.m_Desc->SampleOrientation(ViewOf(rot), CCursorsIn(cursors, 3), Uniform(kZero, 3));
	for (u32 i = 0; i < 3; ++i)
		ExpectNear(rot[i], AxisAngle(CFloat3(0.0f, 0.0f, 1.0f), 90.0f), "orientation", i);
	// Scale and rotation fail: only the translation carries, then the static turn.
	std::vector<CFloat3>	out(3);
	const CFloat3	point(1.0f, 0.0f, 0.0f);
	// Only (0, 0, 5) is added, giving (1, 0, 5), and the static quarter turn about Z makes it (0,
	// 1, 5). A scale that slipped through would show as 3 on Y.
	w.m_Desc->Transform(ViewOf(out), Uniform(point, 3), CCursorsIn(cursors, 3), Uniform(kZero, 3), CTrackDefault::Transform_All);
	for (u32 i = 0; i < 3; ++i)
		ExpectNear(out[i], CFloat3(0.0f, 1.0f, 5.0f), "transform", i);
	// Nothing left to carry: the points pass through.
	w.m_Desc->Transform(ViewOf(out), Uniform(point, 3), CCursorsIn(cursors, 3), Uniform(kZero, 3), CTrackDefault::Transform_Scale);
	// Compared exactly, since the points are copied. The buffer still held (0, 1, 5) from the call
	// before, so the copy must really happen.
	for (u32 i = 0; i < 3; ++i)
		EXPECT_EQ(out[i], point) << i;
}

// Channels of one key hold that key at every cursor: a position, a rotation
// and a scale each apply their value, alone and carried together.
TEST(AnimTrackSampling, OneKeyChannelsHoldTheirKey)
{
	STrackWorld	w;
	// With a single key the time range has no length: 0.25 + cursor * 0 is 0.25 for any cursor, so
	// nothing may divide by that length.
	w.AddTrack(w.NewCurve({ { 0.25f, 0.0f, 0.0f, 5.0f } }), w.NewCurve({ { 0.25f, 0.0f, 0.0f, 90.0f } }), w.NewCurve({ { 0.25f, 3.0f, 2.0f, 4.0f } }));
	w.Place();
	// These lie before, inside and past the usual 0 to 1 range. One of them equals the key's time,
	// which must not matter.
	const float	cursors[5] = { -1.0f, 0.0f, 0.25f, 0.5f, 2.0f };
	std::vector<CFloat3>		pos(5), scale(5), carried(5);
	std::vector<CQuaternion>	rot(5);
	w.m_Desc->SamplePosition(ViewOf(pos), CCursorsIn(cursors, 5), Uniform(kZero, 5));
	w.m_Desc->SampleScale(ViewOf(scale), CCursorsIn(cursors, 5), Uniform(kZero, 5));
	w.m_Desc->SampleOrientation(ViewOf(rot), CCursorsIn(cursors, 5), Uniform(kZero, 5));
	const CFloat3	point(1.0f, 0.0f, 0.0f);
	w.m_Desc->Transform(ViewOf(carried), Uniform(point, 5), CCursorsIn(cursors, 5), Uniform(kZero, 5), CTrackDefault::Transform_All);
	for (u32 i = 0; i < 5; ++i)
	{
		ExpectNear(pos[i], CFloat3(0.0f, 0.0f, 5.0f), "position", i);
		ExpectNear(scale[i], CFloat3(3.0f, 2.0f, 4.0f), "scale", i);
		ExpectNear(rot[i], AxisAngle(CFloat3(0.0f, 0.0f, 1.0f), 90.0f), "orientation", i);
		// (3, 0, 0) turned a quarter about Z, then moved by (0, 0, 5).
		ExpectNear(carried[i], CFloat3(0.0f, 3.0f, 5.0f), "transform", i);
	}
}

// The curve records the size of each evaluation it is asked for, which makes the chunking visible:
// 300 elements are 128 + 128 + 44.
TEST(AnimTrackSampling, LongBatchesGoInChunksOf128)
{
	STrackWorld	w;
	w.AddTrack(w.NewConstant(CFloat3(1.0f)), nullptr, nullptr);
	std::vector<float>		cursors(300, 0.5f);
	std::vector<CFloat3>	out(300);
	w.m_Desc->SamplePosition(ViewOf(out), In(cursors), Uniform(kZero, 300));
	EXPECT_EQ(w.m_Curves.front().m_Batches, (std::vector<u32>{ 128, 128, 44 }));
	w.m_Curves.front().m_Batches.clear();
	// Reads and writes the same buffer. It holds 1 from the call above, and the translation of 1
	// takes it to 2, so the last chunk is seen to be carried exactly once.
	w.m_Desc->Transform(ViewOf(out), In(out), In(cursors), Uniform(kZero, 300), CTrackDefault::Transform_Translate);
	EXPECT_EQ(w.m_Curves.front().m_Batches, (std::vector<u32>{ 128, 128, 44 }));
	EXPECT_EQ(out[299], CFloat3(2.0f));
	// Uniform cursors are evaluated once.
	w.m_Curves.front().m_Batches.clear();
	// One shared cursor on one track has one answer, so the curve is asked for a single value,
	// which is then spread over the 300 elements.
	w.m_Desc->SamplePosition(ViewOf(out), Uniform(cursors[0], 300), Uniform(kZero, 300));
	EXPECT_EQ(w.m_Curves.front().m_Batches, (std::vector<u32>{ 1 }));
}

// A batch with an index per element is grouped by track, evaluated group by group and written back
// to the elements' own places. Sampling the elements one at a time avoids the grouping, so it
// serves as the reference.
TEST(AnimTrackSampling, BucketedPathMatchesElementByElementSampling)
{
	// Five tracks of random curves; track 3 has no curve at all, track 1 no rotation.
	STrackWorld	w;
	// The fixed seed makes a failure repeatable.
	std::mt19937	rng(95);
	std::uniform_real_distribution<float>	value(-4.0f, 4.0f);
	auto	randomCurve = [&](float t0, float t1)
	{
		return w.NewCurve({ { t0, value(rng), value(rng), value(rng) }, { (t0 + t1) * 0.5f, value(rng), value(rng), value(rng) }, { t1, value(rng), value(rng), value(rng) } });
	};
	// The channels and tracks have different time ranges, so using a wrong one shows. At cursor
	// 0.5 track 4 reads its position at time 3, its rotation at 2 and its scale at 1.
	for (u32 k = 0; k < 5; ++k)
	{
		if (k == 3)
			w.AddTrack(nullptr, nullptr, nullptr);
		else
			w.AddTrack(randomCurve(0.0f, 2.0f + float(k)), k == 1 ? nullptr : randomCurve(1.0f, 3.0f), randomCurve(0.5f, 1.5f));
	}
	w.m_TransformNoScale = CFloat4x4::FromRotationTranslation(AxisAngle(CFloat3(0.0f, 1.0f, 0.0f), 30.0f), CFloat3(1.0f, -2.0f, 0.5f));
	w.m_Transform = w.m_TransformNoScale;
	// Stretches only the second row, so the placement has a static scale of (1, 3, 1) while
	// m_TransformNoScale keeps the pure rotation.
	w.m_Transform[1] = w.m_Transform[1] * 3.0f;
	w.Place();

	const u32	n = 700;	// past the stack scratch: the heap block
	// Both ends are included, so the indices pass the five tracks on either side. The cursors
	// below likewise leave the 0 to 1 range on both sides.
	std::uniform_int_distribution<s32>	index(-3, 7);
	std::uniform_real_distribution<float>	cursor(-0.2f, 1.2f);
	std::vector<s32>		indices(n);
	std::vector<float>		cursors(n);
	std::vector<CFloat3>	points(n);
	for (u32 i = 0; i < n; ++i)
	{
		indices[i] = index(rng);
		cursors[i] = cursor(rng);
		points[i] = CFloat3(value(rng), value(rng), value(rng));
	}
	std::vector<CFloat3>		pos(n), scale(n), carried(n);
	std::vector<CQuaternion>	rot(n);
	w.m_Desc->SamplePosition(ViewOf(pos), In(cursors), In(indices));
	w.m_Desc->SampleScale(ViewOf(scale), In(cursors), In(indices));
	w.m_Desc->SampleOrientation(ViewOf(rot), In(cursors), In(indices));
	w.m_Desc->Transform(ViewOf(carried), In(points), In(cursors), In(indices), CTrackDefault::Transform_All);
	for (u32 i = 0; i < n; ++i)
	{
		// The per-element rule: negative indices read track 0.
		const s32	track = indices[i] < 0 ? 0 : indices[i];
		// Stride 0 makes this a shared index, for which a negative value would mean the last
		// track. That is why it is mapped to 0 first. Indices past the end need no mapping, as
		// both paths clamp them to the last track.
		const CIndicesIn	one(&track, 1, 0);
		CFloat3		p, s, c;
		CQuaternion	q;
		w.m_Desc->SamplePosition(TStridedMemoryView<CFloat3>(&p, 1), CCursorsIn(&cursors[i], 1), one);
		w.m_Desc->SampleScale(TStridedMemoryView<CFloat3>(&s, 1), CCursorsIn(&cursors[i], 1), one);
		w.m_Desc->SampleOrientation(TStridedMemoryView<CQuaternion>(&q, 1), CCursorsIn(&cursors[i], 1), one);
		w.m_Desc->Transform(TStridedMemoryView<CFloat3>(&c, 1), CPointsIn(&points[i], 1), CCursorsIn(&cursors[i], 1), one, CTrackDefault::Transform_All);
		ExpectNear(pos[i], p, "position", i);
		ExpectNear(scale[i], s, "scale", i);
		ExpectNear(rot[i], q, "orientation", i);
		// The tolerance is ten times wider here, because a scale, a turn and a move follow one
		// another and their rounding adds up.
		ExpectNear(carried[i], c, "transform", i, 1e-4f);
	}
}

// Without scratch memory the batch cannot be grouped by track. The calls then act as if there were
// no tracks, and still apply the placement.
TEST(AnimTrackSampling, ScratchThatCannotBeAllocatedGivesTheDefaultsThenThePlacement)
{
	STrackWorld	w;
	// The values 5, 90 degrees and 3 must not appear in any result, so a partly sampled batch
	// would show.
	for (u32 k = 0; k < 2; ++k)
		w.AddTrack(w.NewConstant(CFloat3(5.0f)), w.NewConstant(CFloat3(0.0f, 0.0f, 90.0f)), w.NewConstant(CFloat3(3.0f)));
	w.m_Transform[3] = CFloat4(1.0f, 2.0f, 3.0f, 1.0f);
	w.m_TransformNoScale = w.m_Transform;
	w.Place();
	const u32	n = 2000;	// per-element tracks whose scratch needs the heap
	std::vector<float>		cursors(n, 0.5f);
	// The indices are all equal but come as one per element, which keeps the batch off the
	// shared-index path that needs no grouping.
	std::vector<s32>		indices(n, 1);
	std::vector<CFloat3>	points(n, CFloat3(1.0f, 1.0f, 1.0f)), pos(n), scale(n), carried(n);
	std::vector<CQuaternion>	rot(n);
	{
		CScopedFailingAlloc	failing(0, 16 * 1024);
		w.m_Desc->SamplePosition(ViewOf(pos), In(cursors), In(indices));
		w.m_Desc->SampleScale(ViewOf(scale), In(cursors), In(indices));
		w.m_Desc->SampleOrientation(ViewOf(rot), In(cursors), In(indices));
		w.m_Desc->Transform(ViewOf(carried), In(points), In(cursors), In(indices), CTrackDefault::Transform_All);
		// Four failures for four calls: each call asks for its scratch once and does not try
		// again.
		EXPECT_EQ(CScopedFailingAlloc::Failures(), 4u);
	}
	// Checks elements 0, 499, 998, 1497 and 1996, spread from the first to nearly the last of the
	// batch.
	for (u32 i = 0; i < n; i += 499)
	{
		EXPECT_EQ(pos[i], CFloat3(1.0f, 2.0f, 3.0f)) << i;
		EXPECT_EQ(scale[i], CFloat3(1.0f)) << i;
		EXPECT_EQ(rot[i].ToVector(), CQuaternion().ToVector()) << i;
		EXPECT_EQ(carried[i], CFloat3(2.0f, 3.0f, 4.0f)) << i;
	}
}

// The per-instance data's frame pass (generations, live range, ages, dirty
// transforms, teleports), its time-scale reads and attribute columns, and the
// collection's views.
#include "mediums_test_world.h"

#include "ps_effect.h"
#include "ps_test_support.h"

#include "kr_assert.h"
#include "kr_caps_cpu.h"
#include "ge_frustum.h"
#include "ge_coordinate_frame.h"

#include <cmath>
#include <cstring>

namespace
{
	using namespace Flarewisp;
	using namespace QwMediumsTest;

	// Only CountAssert raises this, so a test sets it to zero before it installs the handler.
	u32		g_Asserts = 0;
	// Replaces the library's handler while a failed assert is expected. Returning Action_Skip lets
	// the tested code run on, so its fallback path can be checked after the failure has been
	// counted.
	int		CountAssert(const char *, const char *, u32, const char *, const char *, const char *)
	{
		++g_Asserts;
		return int(Assert::Action_Skip);
	}

	// Comparing bit patterns lets a NaN equal itself, which == on floats never does. The copy
	// through memcpy avoids reading a float through a u32 pointer, which the language leaves
	// undefined.
	u32	Bits(float f)
	{
		u32	b;
		memcpy(&b, &f, 4);
		return b;
	}

	//----------------------------------------------------------------------------
	// The frame pass

	TEST_F(CollectionTest, GenerationsRotateAndAgesAdvanceByTimeScale)
	{
		CEffectInstanceData	&data = m_Collection->EffectData();
		data.Update(SUpdateTimeArgs());		// nothing registered: nothing moves
		EXPECT_EQ(data.WriteIndex(), 0u);
		EXPECT_EQ(data.ReadIndex(), 0u);

		// The count of non-unit time scales follows SetTimeScale at once: 0 for a fresh instance,
		// 1 after 2.0f is set.
		const CEffectID	id = Register();
		EXPECT_EQ(data.NonUnitTimeScaleCount(), 0u);
		data.SetTimeScale(id, 2.0f);
		EXPECT_EQ(data.NonUnitTimeScaleCount(), 1u);
		// The update turns the generation just written into the read one and moves the write index
		// on. The age is 0.1 * 2.0 = 0.2; doubling a float is exact, so the checks can use plain
		// equality.
		m_Collection->UpdateDt(0.1f);
		EXPECT_EQ(data.ReadIndex(), 0u);
		EXPECT_EQ(data.WriteIndex(), 1u);
		EXPECT_EQ(data.ReadGeneration().m_Ages[id], 0.2f);
		EXPECT_EQ(data.Ages()[id], 0.2f);
		EXPECT_EQ(data.Age(id), 0.2f);		// the copy the host writes next
		EXPECT_TRUE(data.CheckConsistency());
		// With two generations the second update wraps: generation 1 is read and 0 is written
		// again.
		m_Collection->UpdateDt(0.1f);
		EXPECT_EQ(data.ReadIndex(), 1u);
		EXPECT_EQ(data.WriteIndex(), 0u);
		// Only the write side sees the new scale. The generation already published keeps its own
		// count.
		data.SetTimeScale(id, 1.0f);
		EXPECT_EQ(data.NonUnitTimeScaleCount(), 0u);
		EXPECT_EQ(data.ReadGeneration().NonUnitTimeScaleCount(), 1u);		// until the next update
	}

	TEST_F(CollectionTest, LiveRangeBoundsTheAgePass)
	{
		// IDs are handed out in order from 0, so the loop ends with 906 registered instances whose
		// IDs are known without keeping them.
		for (u32 i = 0; i <= 905; ++i)
			Register();
		// Leaves 5 and 900 as the only live rows, so both ends of the range have to be narrowed
		// past removed ones.
		for (CEffectID id = 0; id <= 905; ++id)
		{
			if (id != 5 && id != 900)
			{
				ASSERT_TRUE(m_Collection->RemoveEffectInstanceImmediate(id));
			}
		}
		m_Collection->UpdateDt(0.5f);
		const CEffectInstanceBufferedData	&g = m_Collection->EffectData().ReadGeneration();
		// The end is exclusive: the last live ID is 900, so it reads 901. In groups of four, 5
		// rounds down to 4 and 901 rounds up to 904. Removed row 4 therefore ages with its group,
		// while rows 3 and 904 stay at 0.
		EXPECT_EQ(g.m_FirstLiveID, 5u);
		EXPECT_EQ(g.m_EndLiveID, 901u);
		// Rows 4 to 903: whole groups of four around the live range.
		const struct { CEffectID m_ID; float m_Age; } rows[] = { { 3, 0.0f }, { 4, 0.5f }, { 5, 0.5f }, { 903, 0.5f }, { 904, 0.0f } };
		for (const auto &r : rows)
			EXPECT_EQ(g.m_Ages[r.m_ID], r.m_Age) << r.m_ID;
	}

	TEST_F(CollectionTest, LiveRangeScanStopsAtTheRowsItHas)
	{
		Register();
		Register();
		// Rows gone while instances are registered: the scan reports it and
		// reads nothing past what exists.
		m_Collection->EffectData().Clear();
		g_Asserts = 0;
		// The counting handler covers this single update and the previous one is put back before
		// the checks, so later asserts are handled as usual.
		const Assert::FHandler	previous = Assert::Handler();
		Assert::SetHandler(&CountAssert);
		m_Collection->UpdateDt(0.1f);
		Assert::SetHandler(previous);
		EXPECT_EQ(g_Asserts, 1u);
		// With no row left to scan the range comes out empty, and the update is not counted.
		EXPECT_EQ(m_Collection->EffectData().ReadGeneration().m_EndLiveID, 0u);
		EXPECT_EQ(m_Collection->UpdateCount(), 0u);
	}

	TEST_F(CollectionTest, DirtyRowsGetOrientationsScalesAndTeleports)
	{
		QwParticlesTest::CScratchFile	file("tests/mediums_dirty.qwfx");
		TRefPtr<CParticleEffect>	effect = file.New<CParticleEffect>();
		effect->m_LayersUsageFlags = SParticleDeclaration::Usage_EffectOrientations;		// scales and orientations
		PParticleEffectInstance		instance = CParticleEffectInstance::Create(effect.Get(), m_Collection.Get());
		const CEffectID	id = m_Collection->RegisterEffectInstance(instance.Get(), false, 0.0f, 0.0f);
		CEffectInstanceData	&data = m_Collection->EffectData();
		// A newly registered row has all eight always-dirty bits set here, and bits 1 to 3 pending
		// (0x0E). The first update uses up the pending ones.
		EXPECT_EQ(data.AlwaysDirty(id), 0xFF);
		EXPECT_EQ(data.PendingDirty(id), 0x0E);
		EXPECT_EQ(Bits(data.WriteGeneration().m_Orientations[id].m_Current[0]), 0xF5F9F9F9u);	// the marker until the first update

		// 90 degrees about z, scaled (2, 3, 4); the previous one mirrored in x.
		CFloat4x4	current = CFloat4x4::Identity(), previous = CFloat4x4::Identity();
		// Each row of the matrix is an axis, and its length is the scale: x becomes +y with length
		// 2, y becomes -x with length 3, z keeps its direction with length 4.
		current[0] = CFloat4(0.0f, 2.0f, 0.0f, 0.0f);
		current[1] = CFloat4(-3.0f, 0.0f, 0.0f, 0.0f);
		current[2] = CFloat4(0.0f, 0.0f, 4.0f, 0.0f);
		// A single flipped axis makes the determinant negative. The sign is expected in the x
		// scale, (-1, 1, 1), which leaves a pure rotation, here the identity.
		previous[0] = CFloat4(-1.0f, 0.0f, 0.0f, 0.0f);
		SEffectTransforms	t;
		// The instance data keeps these addresses, as the check on m_Transforms below shows. Both
		// matrices must outlive the updates that read them, which is why the instance is removed
		// before the test returns.
		t.m_WorldTransforms = &current;
		t.m_WorldTransformsPrevious = &previous;
		instance->SetTransforms(t);
		m_Collection->UpdateDt(0.1f);
		const CEffectInstanceBufferedData	&g = data.ReadGeneration();
		EXPECT_EQ(g.m_Scales[id].m_Current, CFloat3(2.0f, 3.0f, 4.0f));
		EXPECT_EQ(g.m_Scales[id].m_Previous, CFloat3(-1.0f, 1.0f, 1.0f));
		const float	h = sqrtf(0.5f);
		// Quaternions are stored x, y, z, w. A turn of 90 degrees about z is (0, 0, sin 45, cos
		// 45), and both of those are sqrt(0.5).
		const float	q[4] = { 0.0f, 0.0f, h, h };
		for (u32 k = 0; k < 4; ++k)
		{
			EXPECT_NEAR(g.m_Orientations[id].m_Current[k], q[k], 1e-6f) << k;
			EXPECT_NEAR(g.m_Orientations[id].m_Previous[k], k == 3 ? 1.0f : 0.0f, 1e-6f) << k;
		}
		EXPECT_EQ(data.PendingDirty(id), 0u);
		ASSERT_NE(m_Collection->EffectInstanceData(id), nullptr);
		EXPECT_EQ(m_Collection->EffectInstanceData(id)->m_Transforms, &current);

		// Teleports: a request decides whatever the move, then the distance does.
		m_Collection->SetTeleportDistance(1.0f);
		// TeleportGiven says that the host has decided, TeleportRequested what it decided. Given
		// alone therefore means no teleport, even for a move of 10; with neither bit the distance
		// is compared with the limit of 1.
		const u8	requested = StateDataBit_TeleportRequested | StateDataBit_TeleportGiven;
		const struct { u8 m_Request; float m_Move; bool m_Teleported; } cases[] =
		{
			{ requested, 0.0f, true }, { StateDataBit_TeleportGiven, 10.0f, false }, { 0, 10.0f, true }, { 0, 0.5f, false },
		};
		for (const auto &c : cases)
		{
			// Writes straight into the matrix the instance points to, so no new SetTransforms is
			// needed. The previous matrix stays at the origin, so the move is m_Move itself: the
			// third case still moves 10 although the second left the matrix there.
			current[3] = CFloat4(c.m_Move, 0.0f, 0.0f, 1.0f);
			data.SetStateBits(id, c.m_Request);
			data.SetPendingDirtyBits(id, 1u << 1);
			m_Collection->UpdateDt(0.1f);
			// The generation is fetched again after each update, because the reference taken
			// earlier names a fixed buffer and the indices rotate.
			const u8	state = data.ReadGeneration().State(id);
			EXPECT_EQ((state & StateDataBit_Teleporting) != 0, c.m_Teleported) << int(c.m_Request) << " " << c.m_Move;
			// The update consumes both request bits, so one request cannot decide a later frame.
			EXPECT_EQ(state & requested, 0);
		}
		m_Collection->RemoveEffectInstanceImmediate(id);
	}

	// A row whose transforms are recomputed only on request (a static
	// instance): its teleport still ends with the update after the request.
	TEST_F(CollectionTest, AStaticRowTeleportsForOneUpdate)
	{
		QwParticlesTest::CScratchFile	file("tests/mediums_static_teleport.qwfx");
		TRefPtr<CParticleEffect>	effect = file.New<CParticleEffect>();
		PParticleEffectInstance		instance = CParticleEffectInstance::Create(effect.Get(), m_Collection.Get());
		const CEffectID	id = m_Collection->RegisterEffectInstance(instance.Get(), false, 0.0f, 0.0f);
		CEffectInstanceData	&data = m_Collection->EffectData();
		// With no always-dirty bit left, the row's transforms are recomputed only when a pending
		// bit asks for it.
		data.StoreAlwaysDirty(id, 0);
		// Three updates are needed because the generations alternate: the third publishes the
		// buffer that held the teleport in the first, so a stale bit there would show.
		const bool	teleporting[] = { true, false, false };
		data.SetStateBits(id, StateDataBit_TeleportRequested | StateDataBit_TeleportGiven);
		// Requested once, before the loop. The second and third updates find no pending transform,
		// yet must still end the teleport.
		data.SetPendingDirtyBits(id, 1u << 1);
		for (u32 update = 0; update < QW_ARRAY_COUNT(teleporting); ++update)
		{
			m_Collection->UpdateDt(0.1f);
			EXPECT_EQ((data.ReadGeneration().State(id) & StateDataBit_Teleporting) != 0, teleporting[update]) << "update " << update;
		}
		m_Collection->RemoveEffectInstanceImmediate(id);
	}

	TEST(EffectInstanceData, UniformAndGatheredTimeScales)
	{
		CEffectInstanceData	data;
		ASSERT_TRUE(data.SetGenerationCount(1));
		ASSERT_TRUE(data.Resize(16));
		CEffectInstanceBufferedData	&g = data.WriteGeneration();
		const float	scales[] = { 0.5f, 0.5f, 0.5f, 0.25f, NAN, 1.0f };
		// Written directly into the rows, so the count of non-unit scales stays 0. Rows 6 to 15
		// hold 8 to 17, each different, so a gather from the wrong row cannot pass.
		for (u32 i = 0; i < 16; ++i)
			g.m_TimeScales[i] = i < 6 ? scales[i] : 2.0f + float(i);
		const CEffectID	same[] = { 0, 1, 2 }, differ[] = { 1, 3 }, nan[] = { 4, 4 };
		float	out = -1.0f;
		EXPECT_TRUE(g.UniformTimeScale(TStridedMemoryView<const CEffectID>(same, 3), out));	// no non-unit row counted: 1.0
		EXPECT_EQ(out, 1.0f);
		// One counted row is enough to make the lookup read the rows; until then it answered 1.0
		// although rows 0 to 2 hold 0.5.
		g._AddNonUnitTimeScale(15);
		// The NaN case names row 4 twice: even the same row is not uniform, since NaN differs from
		// itself. An empty list has no common scale either.
		const struct { TStridedMemoryView<const CEffectID> m_IDs; bool m_Uniform; float m_Scale; } cases[] =
		{
			{ TStridedMemoryView<const CEffectID>(same, 3), true, 0.5f },
			{ TStridedMemoryView<const CEffectID>(differ, 2), false, 0.0f },
			{ TStridedMemoryView<const CEffectID>(nan, 2), false, 0.0f },
			{ TStridedMemoryView<const CEffectID>(), false, 0.0f },
		};
		for (const auto &c : cases)
		{
			// Reset for each case, so a value left by the one before cannot satisfy the check.
			out = -1.0f;
			EXPECT_EQ(g.UniformTimeScale(c.m_IDs, out), c.m_Uniform) << c.m_IDs.Count();
			if (c.m_Uniform)
			{
				EXPECT_EQ(out, c.m_Scale);
			}
		}
		// Gathers, bit for bit (the NaN row included), with the AVX2 gathers on
		// and masked: IDs outside the rows read 1.0; packed IDs that all name a
		// row go through the library's gather, whose wide form takes a 32-byte
		// aligned destination (17 values: a block and a tail) and leaves an
		// unaligned one to the element loop; a strided view reads one by one.
		CPU::CCaps	*caps = CPU::MutableCaps();
		ASSERT_NE(caps, nullptr);
		// The capabilities are shared by the whole process, so the mask is saved here and restored
		// after the gathers.
		const u64	enabled = caps->m_EnabledFeatures;
		alignas(64) CEffectID	ids[42];
		for (u32 i = 0; i < 42; ++i)
			ids[i] = (i * 5) % 16;
		CEffectID	outside[21];
		for (u32 i = 0; i < 21; ++i)
			outside[i] = i % 7 == 6 ? kInvalidEffectID : (i == 3 ? 16u : ids[i]);
		const struct { const char *m_Name; TStridedMemoryView<const CEffectID> m_IDs; u32 m_Offset; } gathers[] =
		{
			{ "IDs outside the rows", TStridedMemoryView<const CEffectID>(outside, 21), 0 },
			{ "aligned", TStridedMemoryView<const CEffectID>(ids, 17), 0 },
			{ "unaligned", TStridedMemoryView<const CEffectID>(ids, 17), 1 },
			{ "strided", TStridedMemoryView<const CEffectID>(ids, 21, 2 * sizeof(CEffectID)), 0 },
		};
		for (const u64 mask : { ~u64(0), ~CPU::FeatureBit(CPU::Feature_AVX2_Gather) })
		{
			caps->SetEnabledFeatures(mask, true);
			for (const auto &c : gathers)
			{
				SCOPED_TRACE(c.m_Name);
				// The extra float leaves room for the offset of 1, which moves the destination 4
				// bytes off its alignment.
				alignas(64) float	gathered[32 + 1];
				float	*destination = gathered + c.m_Offset;
				g.GatherTimeScales(c.m_IDs, TMemoryView<float>(destination, c.m_IDs.Count()));
				for (u32 i = 0; i < c.m_IDs.Count(); ++i)
				{
					const CEffectID	id = c.m_IDs[i];
					const float		expected = id < 16 ? g.m_TimeScales[id] : 1.0f;
					EXPECT_EQ(Bits(destination[i]), Bits(expected)) << i << ", AVX2 gathers " << (caps->UseAVX2Path() ? "on" : "off");
				}
			}
		}
		caps->SetEnabledFeatures(enabled, true);
	}

	TEST_F(CollectionTest, AttributeColumnsFollowTheRows)
	{
		const CEffectID	id = Register();
		const float		value = 3.5f;
		ASSERT_TRUE(m_Collection->WriteEffectAttribute(4, 0, id, &value));
		EXPECT_FALSE(m_Collection->WriteEffectAttribute(5, 0, id, &value));
		const CEffectInstanceBufferedData	&w = m_Collection->EffectData().WriteGeneration();
		const TMemoryView<const u8>	column = w.AttributeColumn(4, 0);
		// One registered instance already gives 512 rows; a column is counted in bytes, 512 * 4 =
		// 2048.
		ASSERT_EQ(column.Count(), 512u * 4);
		float	stored;
		memcpy(&stored, column.Data() + id * 4, 4);
		EXPECT_EQ(stored, 3.5f);
		EXPECT_TRUE(w.AttributeColumn(12, 2).Empty());
		EXPECT_TRUE(m_Collection->EffectData().CheckConsistency());
		// A step of zero still rotates the generations, which is what makes the written value
		// visible on the read side.
		m_Collection->UpdateDt(0.0f);
		const CEffectInstanceData	&data = m_Collection->EffectData();
		EXPECT_EQ(data.ReadGeneration().AttributeColumn(4, 0).Count(), 512u * 4);
		ASSERT_NE(data.AttributeColumnBySlot(4, 0), nullptr);
		memcpy(&stored, data.AttributeColumnBySlot(4, 0) + id * 4, 4);
		EXPECT_EQ(stored, 3.5f);
		// This row lies just past the 2048 bytes that Count() reports, so only the raw pointer
		// reaches it.
		EXPECT_EQ(data.AttributeColumnBySlot(4, 0)[512 * 4], 0);		// the zero row
		float	read = 0.0f;
		EXPECT_TRUE(data.ReadGeneration().ReadAttributeValue(4, 0, id, &read));
		EXPECT_EQ(read, 3.5f);
	}

	//----------------------------------------------------------------------------
	// Views

	TEST_F(CollectionTest, ViewSlotsSurviveRemovalsAndFreeSlotsHaveNoRecord)
	{
		EXPECT_EQ(m_Collection->AddView(), 0u);
		EXPECT_EQ(m_Collection->AddView(), 1u);
		EXPECT_EQ(m_Collection->AddView(), 2u);
		m_Collection->View(2)->m_HostValue = 22;
		m_Collection->View(0)->m_HostValue = 10;
		// The second removal of the same slot fails and leaves the count at 2.
		EXPECT_TRUE(m_Collection->RemoveView(1));
		EXPECT_FALSE(m_Collection->RemoveView(1));
		EXPECT_EQ(m_Collection->ViewCount(), 2u);
		ASSERT_NE(m_Collection->View(2), nullptr);
		EXPECT_EQ(m_Collection->View(2)->m_HostValue, 22u);
		// A free or unknown slot: no record, no update.
		EXPECT_EQ(m_Collection->View(1), nullptr);
		EXPECT_EQ(m_Collection->View(77), nullptr);
		const CFloat4x4	identity = CFloat4x4::Identity();
		EXPECT_FALSE(m_Collection->UpdateView(1, identity, identity, CUint2(1), nullptr, 0, 0.0f, 0));
		EXPECT_FALSE(m_Collection->SetView(77, identity, identity, identity, identity, 0.0f, CUint2(1), nullptr, 0, 0));
		// Walkers read the dense records: every live view, none twice.
		u32	sum = 0;
		for (const SCollectionView &v : m_Collection->Views())
			sum += v.m_HostValue;
		// 10 + 22: a view left out or visited twice would change the sum.
		EXPECT_EQ(sum, 32u);
		// The freed slot 1 is handed out again before a new slot 3 is opened.
		EXPECT_EQ(m_Collection->AddView(), 1u);
		EXPECT_EQ(m_Collection->AddView(), 3u);
		m_Collection->ClearViews();
		EXPECT_EQ(m_Collection->ViewCount(), 0u);
		EXPECT_EQ(m_Collection->View(0), nullptr);
		EXPECT_EQ(m_Collection->AddView(), 0u);

		const SCollectionView	fresh;
		EXPECT_EQ(fresh.m_Resolution, CInt2(1));
		EXPECT_EQ(fresh.m_FovH, 1.5707964f);
		EXPECT_EQ(fresh.m_LODBias, 0.0f);
		EXPECT_EQ(fresh.m_FrustumPlaneCount, 6u);
	}

	TEST_F(CollectionTest, UpdateViewDerivesTheProjectionAndClamps)
	{
		const u32	slot = m_Collection->AddView();
		CFloat4x4	view = CFloat4x4::Identity();
		view[3] = CFloat4(0.0f, 0.0f, -5.0f, 1.0f);		// the camera at z = 5
		CFloat4x4	projection(0.0f);
		projection[0][0] = 1.0f;		// first column of length 1: 90 degrees across
		projection[1][1] = 2.0f;
		projection[2][2] = -1.0f;
		projection[2][3] = -1.0f;
		projection[3][2] = -0.2f;
		// Vectors are rows here, so the view matrix comes first in the product and translation
		// sits in row 3.
		CFloat4x4	viewProj(0.0f);
		for (u32 r = 0; r < 4; ++r)
			for (u32 c = 0; c < 4; ++c)
				for (u32 k = 0; k < 4; ++k)
					viewProj[r][c] += view[r][k] * projection[k][c];
		int	host = 0;
		// UpdateView gets no projection, only the view and the product, so the fields of view must
		// be derived from the two. The size (0, 100000) and the bias 3 lie outside the limits on
		// purpose: they become (1, 32768) and 1.
		ASSERT_TRUE(m_Collection->UpdateView(slot, view, viewProj, CUint2(0, 100000), &host, 7, 3.0f, u32(CCoordinateFrame::GlobalFrame())));
		const SCollectionView	&v = *m_Collection->View(slot);
		EXPECT_EQ(v.m_Resolution, CInt2(1, 32768));
		EXPECT_EQ(v.m_LODBias, 1.0f);
		EXPECT_EQ(v.m_HostPointer, &host);
		EXPECT_EQ(v.m_HostValue, 7u);
		EXPECT_NEAR(v.m_FovH, 1.5707964f, 1e-6f);
		// A scale of s gives an angle of 2 * atan(1 / s): 90 degrees for 1 across, about 53 for 2
		// down.
		EXPECT_NEAR(v.m_FovV, 2.0f * atanf(0.5f), 1e-6f);
		EXPECT_NEAR(v.m_ProjectionScale.x(), 1.0f, 1e-6f);
		EXPECT_NEAR(v.m_InvViewMatrix[3][2], 5.0f, 1e-5f);
		CFloat4	planes[6];
		// Planes built from the same matrix with a clip box of -1 to 1 on each axis, depth
		// included, must match exactly.
		ASSERT_TRUE(CFrustum::SetFromMatrix(TMemoryView<CFloat4>(planes, 6), viewProj, CFloat3(-1.0f), CFloat3(1.0f)));
		for (u32 p = 0; p < 6; ++p)
			EXPECT_EQ(v.m_FrustumPlanes[p], planes[p]) << p;
		// The camera, in front of itself, sees a point at the origin.
		CFrustum	frustum;
		frustum.m_PlaneCount = v.m_FrustumPlaneCount;
		memcpy(frustum.m_Planes, v.m_FrustumPlanes, sizeof(planes));
		// The mask 0x3F tests all six planes. The origin is 5 units in front of the camera, which
		// looks down -z, while z = 10 is 5 units behind it.
		EXPECT_TRUE(CFrustum::ContainsPoint(frustum, CFloat3(0.0f), 0x3F));
		EXPECT_FALSE(CFrustum::ContainsPoint(frustum, CFloat3(0.0f, 0.0f, 10.0f), 0x3F));
	}
}

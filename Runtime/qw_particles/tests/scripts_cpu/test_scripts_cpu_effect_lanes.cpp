// The effect functions' lane loops over a hand-filled instance table: state
// bits, identity, age and time scale, the blend of position, velocity,
// orientation, scale and axes by the time window, the axes of every built-in
// frame, the LOD-bias range, the default instance, and the AVX2 loops
// against the scalar ones.
#include "scripts_cpu_effect_kernels.h"

#include "ge_coordinate_frame.h"
#include "kr_caps_cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::ParticleScript::CPU;

namespace
{
	// As an unsigned row index this is beyond every table used here, so such a lane takes the
	// default instance.
	constexpr u32	kInvalid = 0xFFFFFFFFu;

	// Rows of a table and the lanes that read it.
	struct SFixture
	{
		explicit SFixture(u32 rows)
		:	m_States(rows, 0), m_Ages(rows, 0.0f), m_Biases(rows, 0.0f), m_UniqueIDs(rows, 0),
			m_Orientations(rows), m_Scales(rows), m_Records(rows),
			m_Current(rows, CFloat4x4::Identity()), m_Previous(rows, CFloat4x4::Identity()),
			m_Velocity(rows), m_PrevVelocity(rows), m_HasRecord(rows, true)
		{
			// Distinct from the row index and from the default -1, so a result names the row it
			// came from: 1002 is row 2.
			for (u32 r = 0; r < rows; ++r)
				m_UniqueIDs[r] = 1000 + r;
		}

		// Row lookup called through the table, with the fixture as owner. Null means the row has
		// no record, and the lane then reads identity and zero velocity. The pointers are set
		// again on each call, so a test may change matrices between runs.
		static const SEffectInstanceTransforms	*Record(const void *owner, u32 row)
		{
			const SFixture	&f = *static_cast<const SFixture*>(owner);
			if (!f.m_HasRecord[row])
				return nullptr;
			SEffectInstanceTransforms	&t = f.m_Records[row];
			t.m_Transforms = &f.m_Current[row];
			t.m_PrevTransforms = &f.m_Previous[row];
			t.m_Velocity = &f.m_Velocity[row];
			t.m_PrevVelocity = &f.m_PrevVelocity[row];
			return &t;
		}

		// Lanes of these IDs; `single` for the one-instance path (-1: none).
		SEffectLanes	Lanes(s32 single = -1) const
		{
			// The result points into the fixture's vectors, so it must be taken again after a test
			// assigns one of them: the assignment may move the storage or change the stride chosen
			// below.
			SEffectLanes	l;
			SEffectInstanceColumns	&c = l.m_Table;
			c.m_Count = u32(m_States.size());
			c.m_States = m_States.data();
			c.m_Ages = m_Ages.data();
			c.m_LODBiases = m_Biases.data();
			c.m_UniqueIDs = m_UniqueIDs.data();
			c.m_Orientations = m_Orientations.data();
			c.m_Scales = m_Scales.data();
			c.m_Transforms = &Record;
			c.m_Owner = this;
			l.m_EffectID = single;
			l.m_EffectIDs = TStridedMemoryView<const u32>(m_IDs.data(), u32(m_IDs.size()));
			// A vector of one value becomes a stride-0 view that serves all lanes. Any other size
			// is read at 4 bytes per lane and must hold at least as many values as there are IDs.
			l.m_TimeWindowEnd = TStridedMemoryView<const float>(m_End.data(), u32(m_IDs.size()), m_End.size() == 1 ? 0 : 4);
			l.m_TimeScales = TStridedMemoryView<const float>(m_TimeScales.data(), u32(m_IDs.size()), m_TimeScales.size() == 1 ? 0 : 4);
			l.m_Dt = m_Dt;
			return l;
		}

		std::vector<u8>			m_States;
		std::vector<float>		m_Ages, m_Biases;
		std::vector<u32>		m_UniqueIDs;
		std::vector<SEffectInstanceOrientations>	m_Orientations;
		std::vector<SEffectInstanceScales>		m_Scales;
		// Mutable because Record fills the entries through a const fixture.
		mutable std::vector<SEffectInstanceTransforms>	m_Records;
		std::vector<CFloat4x4>	m_Current, m_Previous;
		std::vector<CFloat3>	m_Velocity, m_PrevVelocity;
		std::vector<bool>		m_HasRecord;

		std::vector<u32>		m_IDs;
		std::vector<float>		m_End{ 0.0f };
		std::vector<float>		m_TimeScales{ 1.0f };
		float					m_Dt = 0.5f;
	};

	// The lane count is separate from the number of IDs, so a test can ask for lanes past the end
	// of the ID view.
	template<typename T>
	std::vector<T>	RunLanes(void (*fn)(const TStridedMemoryView<T> &, const SEffectLanes &), const SEffectLanes &l, u32 n)
	{
		std::vector<T>	out(n);
		fn(TStridedMemoryView<T>(out.data(), n), l);
		return out;
	}

	void	ExpectVec(const CFloat3 &v, float x, float y, float z, const char *what)
	{
		EXPECT_FLOAT_EQ(v.x(), x) << what;
		EXPECT_FLOAT_EQ(v.y(), y) << what;
		EXPECT_FLOAT_EQ(v.z(), z) << what;
	}

	// The translation sits in row 3 of the matrix, which is where EffectPosition is expected to
	// find it.
	CFloat4x4	Translated(float x, float y, float z)
	{
		CFloat4x4	m = CFloat4x4::Identity();
		m[3] = CFloat4(x, y, z, 1.0f);
		return m;
	}

	// The features with the AVX2 paths on or off, restored afterwards.
	class CScopedFeatures
	{
	public:
		// Changes just the AVX2 gather bit and leaves the other features alone. Passing true sets
		// the bit without asking the processor, so the caller has to check the detected features
		// first.
		explicit CScopedFeatures(bool avx2)
		{
			m_Saved = CPU::Caps()->m_EnabledFeatures;
			const u64	wide = CPU::FeatureBit(CPU::Feature_AVX2_Gather);
			CPU::MutableCaps()->SetEnabledFeatures(avx2 ? (m_Saved | wide) : (m_Saved & ~wide));
		}
		~CScopedFeatures() { CPU::MutableCaps()->SetEnabledFeatures(m_Saved); }

	private:
		u64	m_Saved;
	};

	// The frame is global state that decides which row and sign EffectAxis picks. Restoring it in
	// the destructor keeps later tests independent, even when a test returns early.
	class CScopedFrame
	{
	public:
		explicit CScopedFrame(ECoordinateFrame f) : m_Saved(CCoordinateFrame::GlobalFrame()) { CCoordinateFrame::SetGlobalFrame(f); }
		~CScopedFrame() { CCoordinateFrame::SetGlobalFrame(m_Saved); }

	private:
		ECoordinateFrame	m_Saved;
	};
}

TEST(CPUEffectLanes, StateBitsForOneInstanceAndPerLane)
{
	struct SCase { u8 m_State; u8 m_Bit; s32 m_Expected; };
	const SCase	cases[] =
	{
		{ 0x80, 0x80, -1 }, { 0x7F, 0x80, 0 },		// running
		{ 0x01, 0x01, -1 }, { 0xFE, 0x01, 0 },		// rendering enabled
		{ 0x04, 0x04, -1 }, { 0xFB, 0x04, 0 },		// teleporting
	};
	// The states come in pairs: just the tested bit set, then all bits but that one. Reading a
	// neighbouring bit fails one of the two.
	for (const SCase &c : cases)
	{
		SFixture	f(2);
		f.m_States[0] = c.m_State;
		// The complement gives row 1 the opposite answer: for state 0x80 it is 0x7F, whose top bit
		// is clear.
		f.m_States[1] = u8(~c.m_State);
		f.m_IDs = { 0, 0, 0, 0, 0 };
		// 7 is neither -1 nor 0, so a lane that was not written shows up.
		std::vector<s32>	out(5, 7);
		EffectStateBit(TStridedMemoryView<s32>(out.data(), 5), f.Lanes(0), c.m_Bit);
		EXPECT_EQ(out, std::vector<s32>(5, c.m_Expected)) << int(c.m_State);

		// Lane by lane: row 1 has the other answer, IDs outside the table read 0.
		f.m_IDs = { 0, 1, 1, 2, kInvalid, 0 };
		out.assign(6, 7);
		EffectStateBit(TStridedMemoryView<s32>(out.data(), 6), f.Lanes(), c.m_Bit);
		const s32	other = c.m_Expected == 0 ? -1 : 0;
		EXPECT_EQ(out, (std::vector<s32>{ c.m_Expected, other, other, 0, 0, c.m_Expected })) << int(c.m_State);

		// A stride of 0 writes one element.
		out.assign(2, 7);
		// Six lanes are asked for, but stride 0 puts them all on the first element; the 7 behind
		// it proves that nothing was written further on.
		EffectStateBit(TStridedMemoryView<s32>(out.data(), 6, 0), f.Lanes(), c.m_Bit);
		EXPECT_EQ(out, (std::vector<s32>{ c.m_Expected, 7 }));
	}
}

TEST(CPUEffectLanes, UniqueIDAndLODBiasDefaultOutsideTheTable)
{
	SFixture	f(3);
	f.m_Biases = { 0.25f, -0.5f, 0.75f };
	// One instance for every lane: the unique ID still comes lane by lane.
	f.m_IDs = std::vector<u32>(5, 2);
	EXPECT_EQ(RunLanes<s32>(&EffectUniqueID, f.Lanes(2), 5), std::vector<s32>(5, 1002));
	EXPECT_EQ(RunLanes<float>(&EffectLODBias, f.Lanes(2), 5), std::vector<float>(5, 0.75f));
	// Lanes beyond the ID view read the default too.
	f.m_IDs = { 1, 0, 0, 3, kInvalid, 2 };
	// ID 3 is the first one past the three rows, and lane 6 has no ID at all. Both give the
	// defaults: -1 for the unique ID, 0 for the bias.
	EXPECT_EQ(RunLanes<s32>(&EffectUniqueID, f.Lanes(), 7), (std::vector<s32>{ 1001, 1000, 1000, -1, -1, 1002, -1 }));
	EXPECT_EQ(RunLanes<float>(&EffectLODBias, f.Lanes(), 7), (std::vector<float>{ -0.5f, 0.25f, 0.25f, 0.0f, 0.0f, 0.75f, 0.0f }));

	// The range: the extremes over the lanes' instances, from -1 and 1.
	EXPECT_FLOAT_EQ(EffectLODBiasRange(f.Lanes(), true), 0.75f);
	EXPECT_FLOAT_EQ(EffectLODBiasRange(f.Lanes(), false), -0.5f);
	// With one instance named, the lanes' own IDs do not count: row 1 alone gives both the maximum
	// and the minimum.
	EXPECT_FLOAT_EQ(EffectLODBiasRange(f.Lanes(1), true), -0.5f);
	EXPECT_FLOAT_EQ(EffectLODBiasRange(f.Lanes(1), false), -0.5f);
	f.m_IDs = { 0, 0, 0 };
	EXPECT_FLOAT_EQ(EffectLODBiasRange(f.Lanes(), true), 0.25f);
	// An ID outside the table takes part with bias 0, which moves the maximum up from -1 and the
	// minimum down from 1.
	f.m_IDs = { kInvalid };
	EXPECT_FLOAT_EQ(EffectLODBiasRange(f.Lanes(), true), 0.0f);
	EXPECT_FLOAT_EQ(EffectLODBiasRange(f.Lanes(), false), 0.0f);
	// With no lanes nothing replaces the starting values, so they come back as they are.
	f.m_IDs.clear();
	EXPECT_FLOAT_EQ(EffectLODBiasRange(f.Lanes(), true), -1.0f);
	EXPECT_FLOAT_EQ(EffectLODBiasRange(f.Lanes(), false), 1.0f);
}

TEST(CPUEffectLanes, AgeAndTimeScale)
{
	SFixture	f(2);
	f.m_Ages = { 2.0f, 10.0f };
	f.m_IDs = { 0, 0, 0, 1, kInvalid };
	// Lane 1 gives 2 - 0.5 x 2 = 1, lane 2 gives 2 - 3 = -1 and is clamped to 0, lane 3 gives 10 -
	// 1 x 4 = 6.
	f.m_End = { 0.0f, 0.5f, 3.0f, 1.0f, 1.0f };
	f.m_TimeScales = { 1.0f, 2.0f, 1.0f, 4.0f, 1.0f };
	// max(0, age - end x timeScale), the default instance at age 0.
	EXPECT_EQ(RunLanes<float>(&EffectAge, f.Lanes(), 5), (std::vector<float>{ 2.0f, 1.0f, 0.0f, 6.0f, 0.0f }));
	// Row 0 now serves all lanes: lane 3 becomes 2 - 4, clamped to 0, and lane 4 becomes 2 - 1 = 1
	// although its own ID is invalid.
	EXPECT_EQ(RunLanes<float>(&EffectAge, f.Lanes(0), 5), (std::vector<float>{ 2.0f, 1.0f, 0.0f, 0.0f, 1.0f }));
	EXPECT_EQ(RunLanes<float>(&EffectTimeScale, f.Lanes(), 5), f.m_TimeScales);
	// Uniform views serve every lane.
	f.m_TimeScales = { 0.5f };
	// Each lane loses 2 x 0.5 = 1: age 2 gives 1, age 10 gives 9, and the default instance stays
	// clamped at 0.
	f.m_End = { 2.0f };
	EXPECT_EQ(RunLanes<float>(&EffectTimeScale, f.Lanes(), 5), std::vector<float>(5, 0.5f));
	EXPECT_EQ(RunLanes<float>(&EffectAge, f.Lanes(), 5), (std::vector<float>{ 1.0f, 1.0f, 1.0f, 9.0f, 0.0f }));
}

TEST(CPUEffectLanes, PositionAndVelocityBlendByTheTimeWindow)
{
	SFixture	f(3);
	f.m_Current[0] = Translated(1.0f, 2.0f, 3.0f);
	f.m_Previous[0] = Translated(5.0f, 6.0f, 7.0f);
	f.m_Velocity[0] = CFloat3(1.0f, 0.0f, -1.0f);
	f.m_PrevVelocity[0] = CFloat3(3.0f, 2.0f, 1.0f);
	// Equal current and previous transforms make the expected position independent of the blend
	// weight.
	f.m_Current[1] = Translated(-1.0f, -1.0f, -1.0f);
	f.m_Previous[1] = Translated(-1.0f, -1.0f, -1.0f);
	f.m_HasRecord[2] = false;
	f.m_IDs = { 0, 0, 0, 1, 2, kInvalid };
	// The weight m is end / dt, and the result is current + (previous - current) x m. In lane 2, x
	// is 1 + (5 - 1) x 0.5 = 3.
	f.m_End = { 0.0f, 0.5f, 0.25f, 0.5f, 0.5f, 0.5f };		// dt 0.5: m = 0, 1, 0.5

	std::vector<CFloat3>	p = RunLanes<CFloat3>(&EffectPosition, f.Lanes(), 6);
	ExpectVec(p[0], 1.0f, 2.0f, 3.0f, "end of the window: current");
	ExpectVec(p[1], 5.0f, 6.0f, 7.0f, "start of the window: previous");
	ExpectVec(p[2], 3.0f, 4.0f, 5.0f, "half way");
	ExpectVec(p[3], -1.0f, -1.0f, -1.0f, "next instance");
	ExpectVec(p[4], 0.0f, 0.0f, 0.0f, "no record: identity");
	ExpectVec(p[5], 0.0f, 0.0f, 0.0f, "invalid ID: identity");
	std::vector<CFloat3>	v = RunLanes<CFloat3>(&EffectVelocity, f.Lanes(), 6);
	ExpectVec(v[0], 1.0f, 0.0f, -1.0f, "current velocity");
	ExpectVec(v[1], 3.0f, 2.0f, 1.0f, "previous velocity");
	ExpectVec(v[2], 2.0f, 1.0f, 0.0f, "half way");
	ExpectVec(v[4], 0.0f, 0.0f, 0.0f, "no record: zero");
	ExpectVec(v[5], 0.0f, 0.0f, 0.0f, "invalid ID: zero");

	// One instance: every element the current state, whatever the window.
	f.m_IDs = { 0, 0, 0 };
	// Lane by lane this end would give m = 1 and the previous position (5, 6, 7), so the current
	// one shows that the one-instance path does not blend.
	f.m_End = { 0.5f };
	for (const CFloat3 &e : RunLanes<CFloat3>(&EffectPosition, f.Lanes(0), 3))
		ExpectVec(e, 1.0f, 2.0f, 3.0f, "one instance");
	for (const CFloat3 &e : RunLanes<CFloat3>(&EffectVelocity, f.Lanes(0), 3))
		ExpectVec(e, 1.0f, 0.0f, -1.0f, "one instance");
	// No time step: m is 0, the current state.
	f.m_Dt = 0.0f;
	// Dividing by the step would give 0 / 0 in lane 0 and infinity in the other two, so a zero
	// step needs its own case.
	f.m_End = { 0.0f, 0.5f, 0.25f };
	for (const CFloat3 &e : RunLanes<CFloat3>(&EffectPosition, f.Lanes(), 3))
		ExpectVec(e, 1.0f, 2.0f, 3.0f, "dt 0");
}

TEST(CPUEffectLanes, OrientationAndScaleBlend)
{
	// Sine and cosine of 45 degrees, the half angle of a 90-degree rotation. The quaternions are
	// written x, y, z, w.
	const float	h = std::sqrt(0.5f);
	SFixture	f(3);
	// Row 0: q and -q, the same rotation; row 1: 0 and 90 degrees about y.
	f.m_Orientations[0].m_Current = CQuaternion(0.0f, 0.0f, h, h);
	// A plain average of q and -q is zero and cannot be normalised. The blend has to flip one of
	// them, and the expected sign is that of the current value.
	f.m_Orientations[0].m_Previous = CQuaternion(0.0f, 0.0f, -h, -h);
	f.m_Orientations[1].m_Current = CQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
	f.m_Orientations[1].m_Previous = CQuaternion(0.0f, h, 0.0f, h);
	f.m_Scales[0].m_Current = CFloat3(1.0f, 2.0f, 3.0f);
	f.m_Scales[0].m_Previous = CFloat3(3.0f, 2.0f, 1.0f);
	f.m_IDs = { 0, 1, 1, kInvalid };
	f.m_End = { 0.25f, 0.25f, 0.5f, 0.25f };		// m = 0.5, 0.5, 1, 0.5

	const std::vector<CFloat4>	q = RunLanes<CFloat4>(&EffectOrientation, f.Lanes(), 4);
	// The second row is half way between 0 and 90 degrees about y: a 45-degree turn has a half
	// angle of 22.5 degrees, or 0.3926991 radians.
	const float	expected[4][4] =
	{
		{ 0.0f, 0.0f, h, h },								// not the zero quaternion
		{ 0.0f, std::sin(0.3926991f), 0.0f, std::cos(0.3926991f) },	// 45 degrees
		{ 0.0f, h, 0.0f, h },
		{ 0.0f, 0.0f, 0.0f, 1.0f },
	};
	for (u32 i = 0; i < 4; ++i)
		for (u32 k = 0; k < 4; ++k)
			EXPECT_NEAR(q[i][k], expected[i][k], 1e-6f) << i << " " << k;
	const std::vector<CFloat3>	s = RunLanes<CFloat3>(&EffectScale, f.Lanes(), 4);
	ExpectVec(s[0], 2.0f, 2.0f, 2.0f, "half way");
	ExpectVec(s[3], 1.0f, 1.0f, 1.0f, "default scale");
	// Each component averages to 3: (4 + 2) / 2, (2 + 4) / 2 and (0 + 6) / 2.
	f.m_Scales[1].m_Previous = CFloat3(2.0f, 4.0f, 6.0f);
	f.m_Scales[1].m_Current = CFloat3(4.0f, 2.0f, 0.0f);
	ExpectVec(RunLanes<CFloat3>(&EffectScale, f.Lanes(), 4)[1], 3.0f, 3.0f, 3.0f, "half way");

	// At the end of the window the current values are read as stored.
	f.m_Orientations[1].m_Current = CQuaternion(0.0f, 0.0f, 0.0f, 2.0f);
	f.m_End = { 0.0f };
	const std::vector<CFloat4>	now = RunLanes<CFloat4>(&EffectOrientation, f.Lanes(), 4);
	EXPECT_EQ(now[1][3], 2.0f);
	EXPECT_EQ(now[3][3], 1.0f);
	ExpectVec(RunLanes<CFloat3>(&EffectScale, f.Lanes(), 4)[1], 4.0f, 2.0f, 0.0f, "current scale");
}

// Side, up and depth of every built-in frame (1-based signed components).
TEST(CPUEffectLanes, AxesOfEachBuiltInFrame)
{
	// Components count from 1 so that the first can carry a sign too: -2 means the negative y
	// axis.
	struct SFrame { ECoordinateFrame m_Frame; s32 m_Side, m_Up, m_Depth; };
	const SFrame	frames[] =
	{
		{ Right_Handed_Y_Up, 1, 2, 3 }, { Right_Handed_Z_Up, 1, 3, -2 },
		{ Left_Handed_Y_Up, 1, 2, -3 }, { Left_Handed_Z_Up, 1, 3, 2 },
	};
	// expected[] below is indexed in this same order, so the two lists must change together.
	const EEffectAxis	axes[] =
	{
		EffectAxis_Side, EffectAxis_Vertical, EffectAxis_Depth, EffectAxis_Left, EffectAxis_Right,
		EffectAxis_Down, EffectAxis_Up, EffectAxis_Backward, EffectAxis_Forward,
	};
	const float	h = std::sqrt(0.5f);
	for (const SFrame &fr : frames)
	{
		CScopedFrame	scoped(fr.m_Frame);
		// Side, vertical and depth drop the sign, while the six directions keep it. For
		// Right_Handed_Z_Up, with depth -2, depth is +y, backward is -y and forward is +y.
		const s32	expected[9] =
		{
			std::abs(fr.m_Side), std::abs(fr.m_Up), std::abs(fr.m_Depth),
			-fr.m_Side, fr.m_Side, -fr.m_Up, fr.m_Up, fr.m_Depth, -fr.m_Depth,
		};
		SFixture	f(1);
		// Nine different numbers show which row was read. The rows are not of unit length, so
		// normalising them would show as well.
		f.m_Current[0][0] = CFloat4(1.0f, 2.0f, 3.0f, 0.0f);
		f.m_Current[0][1] = CFloat4(4.0f, 5.0f, 6.0f, 0.0f);
		f.m_Current[0][2] = CFloat4(7.0f, 8.0f, 9.0f, 0.0f);
		// 90 degrees about z: x to y, y to -x, z stays.
		f.m_Orientations[0].m_Previous = CQuaternion(0.0f, 0.0f, h, h);
		// Current and previous are equal, so the blend leaves the rotation as it is and only the
		// turned axis is tested.
		f.m_Orientations[0].m_Current = CQuaternion(0.0f, 0.0f, h, h);
		f.m_IDs = { 0, kInvalid };
		for (u32 a = 0; a < 9; ++a)
		{
			// For expected -2 this gives row 1 and sign -1.
			const u32	c = u32(std::abs(expected[a]) - 1);
			const float	sign = expected[a] < 0 ? -1.0f : 1.0f;
			// End of the window: the signed row of the current transform.
			f.m_End = { 0.0f };
			std::vector<CFloat3>	out(2);
			EffectAxis(TStridedMemoryView<CFloat3>(out.data(), 2), f.Lanes(), axes[a]);
			const CFloat4	row = f.m_Current[0][c];
			ExpectVec(out[0], row.x() * sign, row.y() * sign, row.z() * sign, CCoordinateFrame::FrameShortName(fr.m_Frame));
			CFloat3	unit;
			unit[c] = sign;
			ExpectVec(out[1], unit.x(), unit.y(), unit.z(), "identity row");
			// Inside the window: the unit axis turned by the orientation.
			f.m_End = { 0.25f };
			EffectAxis(TStridedMemoryView<CFloat3>(out.data(), 2), f.Lanes(), axes[a]);
			// A 90-degree turn about z takes (x, y, z) to (-y, x, z). The values 1 to 9 of the
			// transform must not appear here, since inside the window the axis comes from the
			// orientation.
			const CFloat3	turned(-unit.y(), unit.x(), unit.z());
			for (u32 k = 0; k < 3; ++k)
			{
				EXPECT_NEAR(out[0][k], turned[k], 1e-6f) << CCoordinateFrame::FrameShortName(fr.m_Frame) << " axis " << a;
				EXPECT_NEAR(out[1][k], unit[k], 1e-6f) << "identity orientation";
			}
		}
	}
}

// The AVX2 loops give the scalar loops' bits, over every layout they take.
TEST(CPUEffectLanes, WidePathsEqualTheScalarPaths)
{
	// Looks at the detected features rather than the enabled ones, because the test switches the
	// enabled bit itself and gathers would fault on a processor without them.
	if (CPU::Caps() == nullptr || (CPU::Caps()->m_DetectedFeatures & CPU::FeatureBit(CPU::Feature_AVX2_Gather)) == 0)
		GTEST_SKIP() << "no AVX2 gathers on this processor";
	// 37 is four blocks of eight 32-bit lanes plus five, so the lanes left after full AVX2 blocks
	// are covered too.
	constexpr u32	kLanes = 37;
	SFixture	f(6);
	for (u32 r = 0; r < 6; ++r)
	{
		f.m_Ages[r] = 0.3f * float(r) + 0.1f;
		f.m_Biases[r] = 0.125f * float(r) - 0.4f;
		// The top bit is set, so a unique ID that went through a float or a saturating conversion
		// would not keep its bits.
		f.m_UniqueIDs[r] = 0x80000000u + r * 77u;
	}
	// Every seventh lane is outside the table in one of two ways. kInvalid is -1 when read as
	// signed and would pass a signed "less than 6" test; 0x7FFFFFF0 is large either way. The other
	// lanes step through the six rows.
	for (u32 i = 0; i < kLanes; ++i)
		f.m_IDs.push_back(i % 7 == 6 ? (i % 2 != 0 ? kInvalid : 0x7FFFFFF0u) : (i * 5u) % 6u);
	std::vector<float>	end(kLanes), scales(kLanes);
	for (u32 i = 0; i < kLanes; ++i)
	{
		end[i] = 0.037f * float(i);
		scales[i] = 0.5f + 0.25f * float(i % 5);
	}
	struct SLayout { bool m_PackedEnd, m_PackedScales; s32 m_Single; };
	// Covers per-lane and single values for each time view, with per-lane IDs and with row 3 for
	// all lanes.
	const SLayout	layouts[] = { { true, true, -1 }, { false, true, -1 }, { true, false, -1 }, { true, true, 3 }, { false, false, 3 } };
	for (const SLayout &lay : layouts)
	{
		f.m_End = lay.m_PackedEnd ? end : std::vector<float>{ 0.4f };
		f.m_TimeScales = lay.m_PackedScales ? scales : std::vector<float>{ 1.5f };
		// Results are compared as integers, since a float comparison would take -0 and 0 as equal.
		std::vector<u32>	bits[2][3];
		for (u32 wide = 0; wide < 2; ++wide)
		{
			// Lives for one pass only, so the scalar pass runs with the gather bit off and the
			// saved features are back before the comparison.
			CScopedFeatures	features(wide != 0);
			const SEffectLanes	l = f.Lanes(lay.m_Single);
			std::vector<float>	age = RunLanes<float>(&EffectAge, l, kLanes);
			std::vector<float>	bias = RunLanes<float>(&EffectLODBias, l, kLanes);
			std::vector<s32>	uid = RunLanes<s32>(&EffectUniqueID, l, kLanes);
			bits[wide][0].assign(kLanes, 0);
			bits[wide][1].assign(kLanes, 0);
			bits[wide][2].assign(kLanes, 0);
			memcpy(bits[wide][0].data(), age.data(), kLanes * 4);
			memcpy(bits[wide][1].data(), bias.data(), kLanes * 4);
			memcpy(bits[wide][2].data(), uid.data(), kLanes * 4);
		}
		for (u32 k = 0; k < 3; ++k)
			EXPECT_EQ(bits[0][k], bits[1][k]) << "function " << k << " single " << lay.m_Single;
		// And the scalar path is the formula.
		const SEffectLanes	l = f.Lanes(lay.m_Single);
		for (u32 i = 0; i < kLanes; ++i)
		{
			// Age follows the single instance when there is one. The unique ID check below uses
			// the lane's own ID in all layouts.
			const u32	id = lay.m_Single >= 0 ? u32(lay.m_Single) : f.m_IDs[i];
			const float	age = id < 6 ? f.m_Ages[id] : 0.0f;
			const float	a = age - l.End(i) * l.TimeScale(i);
			float		got;
			memcpy(&got, &bits[0][0][i], 4);
			// Exact equality holds only if the loop rounds after the multiply and again after the
			// subtract, as here; a fused multiply-subtract could differ in the last bit.
			EXPECT_EQ(got, a > 0.0f ? a : 0.0f) << i;
			EXPECT_EQ(bits[0][2][i], f.m_IDs[i] < 6 ? f.m_UniqueIDs[f.m_IDs[i]] : kInvalid) << i;
		}
	}
}

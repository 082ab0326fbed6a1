// The scene functions: the table, ray packets against a plane-and-sphere
// scene, the orientation builders on both of their paths, conversions and
// the scene-wide values.
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_scene.h"

#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "scene_fakes.h"

#include "ge_coordinate_frame.h"
#include "kr_mem.h"
#include "kr_profiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	// Copies the float's bit pattern into an integer, so packed results can be compared word for
	// word: Bits(1.0f) is 0x3F800000. The memcpy avoids the aliasing trouble of a pointer cast.
	u32		Bits(float f) { u32 u; memcpy(&u, &f, 4); return u; }

	// A context wired to an evaluation, a medium collection and the fake scene. m_Ctx points at
	// this object's own m_Eval and m_Scene, so a fixture must stay where it was built. Tests that
	// need a context with one part absent copy m_Ctx and clear that pointer; the copy still
	// reports to the same fake scene.
	struct SSceneFixture
	{
		SSceneFixture()
		{
			// The members below are already constructed when this body runs, so the addresses and
			// the collection's pointer are valid here.
			m_Ctx.m_EvalContext = &m_Eval;
			m_Ctx.m_MediumCollection = m_Collection.Get();
			m_Ctx.m_Scene = &m_Scene;
		}
		PParticleMediumCollection	m_Collection = Mem::New<CParticleMediumCollection>();
		CParticleEvaluationContext	m_Eval;
		SceneFakes::CPlaneSphereScene		m_Scene;
		CParticleContextScene		m_Ctx;
	};

	// Rays of one lane each: origin, direction, length.
	struct SRays
	{
		// Each lane takes three floats in m_O and m_D and one in m_L. The mask starts at -1, all
		// bits set, which turns a lane on; 0 turns it off.
		explicit SRays(u32 n) : m_O(3 * n), m_D(3 * n), m_L(n), m_Mask(n, -1), m_Count(n) {}
		void	Set(u32 i, CFloat3 o, CFloat3 d, float l)
		{
			for (u32 c = 0; c < 3; ++c)
			{
				m_O[3 * i + c] = o[c];
				m_D[3 * i + c] = d[c];
			}
			m_L[i] = l;
		}
		// Strides are in bytes: 12 for a packed float3, 4 for a single float or mask word. The
		// streams are built on the vectors' storage, so they must not outlive this object or a
		// resize.
		CPUFn::TFloatStream	O() const { return CPUFn::TFloatStream(m_O.data(), m_Count, 12); }
		CPUFn::TFloatStream	D() const { return CPUFn::TFloatStream(m_D.data(), m_Count, 12); }
		CPUFn::TFloatStream	L() const { return CPUFn::TFloatStream(m_L.data(), m_Count, 4); }
		CPUFn::TIntStream	K() const { return CPUFn::TIntStream(m_Mask.data(), m_Count, 4); }

		std::vector<float>	m_O, m_D, m_L;
		std::vector<s32>	m_Mask;
		u32					m_Count;
	};

	// Runs the plain intersection when the radius is negative, which is the default, and the
	// sphere sweep otherwise. The filter is fixed at 3 so that the packets recorded by the fake
	// can be checked for it. At least one ray is required, since the address of out[0] is taken.
	std::vector<CFloat4>	Intersect(const SRays &r, const CParticleContextScene *ctx, float radius = -1.0f)
	{
		// Lanes start at -7, a value no expected result contains, so a lane left unwritten can be
		// told from one written as zeros.
		std::vector<CFloat4>	out(r.m_Count, CFloat4(-7.0f));
		// The view starts at the first lane's x and steps 16 bytes, one CFloat4 at a time.
		const TStridedMemoryView<float>	res(&out[0].x(), r.m_Count, 16);
		// The single radius is passed at stride 0, so every lane reads the same float. It is the
		// by-value parameter, which lives until the call returns.
		if (radius < 0.0f)
			CPUFn::_FnParticleSceneIntersect(res, r.O(), r.D(), r.L(), r.K(), 3, ctx);
		else
			CPUFn::_FnParticleSceneSweepSphere(res, r.O(), r.D(), r.L(), CPUFn::TFloatStream(&radius, r.m_Count, 0), r.K(), 3, ctx);
		return out;
	}

	// The packed form of Intersect. A lane is four 32-bit words: the bits of the normal's x and y,
	// the distance's bits with the sign of the normal's z in the top bit, and the surface. The
	// view is typed s32 while the words are stored and compared as unsigned.
	std::vector<CUint4>	IntersectExt(const SRays &r, const CParticleContextScene *ctx)
	{
		std::vector<CUint4>	out(r.m_Count, CUint4(0xDEADu));
		CPUFn::_FnParticleSceneIntersectExt(TStridedMemoryView<s32>(reinterpret_cast<s32*>(&out[0].x()), r.m_Count, 16), r.O(), r.D(), r.L(), r.K(), 3, ctx);
		return out;
	}

	// v rotated by the unit quaternion q.
	CFloat3	Rotate(const float q[4], const CFloat3 &v)
	{
		// Computes v + 2 * (w * t + u x t) with t = u x v, which needs q to be of unit length. For
		// q = (0, 0, 1, 0), a half turn about z, and v = (1, 0, 0): t = (0, 1, 0), u x t = (-1, 0,
		// 0), and the result is (-1, 0, 0).
		const CFloat3	u(q[0], q[1], q[2]);
		auto	cross = [](const CFloat3 &a, const CFloat3 &b) { return CFloat3(a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()); };
		const CFloat3	t = cross(u, v);
		const CFloat3	t2 = cross(u, t);
		return CFloat3(v.x() + 2.0f * (q[3] * t.x() + t2.x()), v.y() + 2.0f * (q[3] * t.y() + t2.y()), v.z() + 2.0f * (q[3] * t.z() + t2.z()));
	}

	// The vector must not be zero, as the division would then give NaN; the directions passed in
	// these tests all have length.
	CFloat3	Normalized(const CFloat3 &v)
	{
		const float	l = std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
		return CFloat3(v.x() / l, v.y() / l, v.z() / l);
	}

	CFloat3	AxisOf(EAxis axis) { return CCoordinateFrame::AxisVector(axis, CCoordinateFrame::GlobalFrame()); }

	void	ExpectNear3(const CFloat3 &a, const CFloat3 &b, float tol, const char *what)
	{
		for (u32 c = 0; c < 3; ++c)
			EXPECT_NEAR(a[c], b[c], tol) << what << " component " << c;
	}

	// Aligned storage for the packed paths.
	struct alignas(16) SAligned
	{
		// Room for 64 lanes of four floats. The start is on a 16-byte boundary, so adding one
		// float to the pointer is enough to make a misaligned stream.
		float	m_F[4 * 64];
	};
}

// Pins both the names and their positions. The positions matter here because this test and the
// conversion test pick entries by index.
TEST(CPUScene, TableNamesInOrder)
{
	const char	*expected[] =
	{
		"scene.timeScale_SceneCtx", "scene.intersect_float3_float3_float_bool_int_SceneCtx", "scene.intersectExt_float3_float3_float_bool_int_SceneCtx",
		"scene.sweepSphere_float3_float3_float_float_bool_int_SceneCtx", "scene.sweepSphereExt_float3_float3_float_float_bool_int_SceneCtx",
		"scene.orientation_f_norm_float3", "scene.orientation_u_norm_float3", "scene.orientation_fu_norm_float3_float3", "scene.orientation_fs_norm_float3_float3",
		"scene.convert_float3_int_int", "scene.convert_int3_int_int", "scene.convert_u_float3_int_int", "scene.convert_u_int3_int_int",
		"scene.lodBias_SceneCtx", "scene.lodDistanceMin_SceneCtx", "scene.lodDistanceMax_SceneCtx",
	};
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::SceneFunctionEntries();
	// An assertion that stops the test, because the loop below would otherwise index past a
	// shorter table.
	ASSERT_EQ(entries.Count(), 16u);
	for (u32 i = 0; i < 16; ++i)
	{
		EXPECT_STREQ(entries[i].m_Prefix, "");
		EXPECT_STREQ(entries[i].m_Name, expected[i]);
		EXPECT_NE(entries[i].m_Binding.m_Function, nullptr);
	}
	// convert_u shares convert's implementations.
	EXPECT_EQ(entries[11].m_Binding.m_Function, entries[9].m_Binding.m_Function);
	EXPECT_EQ(entries[12].m_Binding.m_Function, entries[10].m_Binding.m_Function);
}

// Each value is read from the context when its source is there, and otherwise falls back to a time
// scale of 1 and to 0 for the three LOD values. The numbers chosen are exact in binary, so plain
// equality holds.
TEST(CPUScene, SceneWideValuesAndTheirDefaults)
{
	SSceneFixture	f;
	f.m_Eval.m_SimArgs.m_TimeArgs.m_TimeScale = 0.25f;
	f.m_Collection->m_LODBias = -3.5f;		// unclamped
	SLODSettings	lod;
	lod.m_MinDistance = 10.0f;
	lod.m_MaxDistance = 80.0f;
	f.m_Collection->SetLODSettings(&lod);
	// Left as constructed, with neither an evaluation nor a collection set, so it must give the
	// same defaults as a null context.
	CParticleContextScene	noCollection;
	struct SCase { const CParticleContextScene *m_Ctx; float m_Time, m_Bias, m_Min, m_Max; };
	const SCase	cases[] =
	{
		{ &f.m_Ctx, 0.25f, -3.5f, 10.0f, 80.0f },
		{ nullptr, 1.0f, 0.0f, 0.0f, 0.0f },
		{ &noCollection, 1.0f, 0.0f, 0.0f, 0.0f },
	};
	for (const SCase &c : cases)
	{
		EXPECT_EQ(CPUFn::_FnParticleSceneTimeScale(c.m_Ctx), c.m_Time);
		EXPECT_EQ(CPUFn::_FnParticleSceneLODBias(c.m_Ctx), c.m_Bias);
		EXPECT_EQ(CPUFn::_FnParticleSceneLODDistanceMin(c.m_Ctx), c.m_Min);
		EXPECT_EQ(CPUFn::_FnParticleSceneLODDistanceMax(c.m_Ctx), c.m_Max);
	}
}

// 300 lanes must reach the host as packets of 128, 128 and 44. Each origin's x is its lane number
// plus 100, which identifies the lane in a packet: the second packet starts at 228. The offset
// also keeps the rays away from the sphere on the z axis. The hit distance equals the origin's
// height, from 1 to 7, although the direction has length 2.
TEST(CPUScene, IntersectChunksOf128AndWritesEachLane)
{
	SSceneFixture	f;
	SRays			r(300);
	for (u32 i = 0; i < 300; ++i)
		r.Set(i, CFloat3(float(i) + 100.0f, 0.0f, 1.0f + float(i % 7)), CFloat3(0.0f, 0.0f, -2.0f), 100.0f);	// the plane below each origin, a long direction
	const std::vector<CFloat4>	out = Intersect(r, &f.m_Ctx);
	ASSERT_EQ(f.m_Scene.m_Packets.size(), 3u);
	const u32	sizes[3] = { 128, 128, 44 };
	for (u32 p = 0; p < 3; ++p)
	{
		EXPECT_EQ(f.m_Scene.m_Packets[p].m_Count, sizes[p]);
		EXPECT_EQ(f.m_Scene.m_Packets[p].m_Filter, 3u);
		EXPECT_TRUE(f.m_Scene.m_Packets[p].m_Masked);
		EXPECT_TRUE(f.m_Scene.m_Packets[p].m_BoundsAsBuilt);
		EXPECT_TRUE(f.m_Scene.m_Packets[p].m_Radii.empty());
		// Packed float3 origins: x, y, z at the stride, w 0.
		EXPECT_EQ(f.m_Scene.m_Packets[p].m_OriginX[0], float(p * 128) + 100.0f);
		for (float w : f.m_Scene.m_Packets[p].m_OriginW)
			EXPECT_EQ(w, 0.0f);
	}
	for (u32 i = 0; i < 300; ++i)
	{
		EXPECT_EQ(out[i].x(), 0.0f);
		EXPECT_EQ(out[i].z(), 1.0f);
		EXPECT_EQ(out[i].w(), 1.0f + float(i % 7)) << i;
	}

	// The packed form's host data lives in the evaluation's scratch memory:
	// without an evaluation context it runs in smaller stack packets, with
	// the same results.
	const std::vector<CUint4>	withScratch = IntersectExt(r, &f.m_Ctx);
	EXPECT_EQ(f.m_Eval.m_Scratch.HeapBlockUseCount(0), 0u);		// given back
	// The copy shares the fake scene, so its packets are recorded in the same list; that list is
	// cleared before the second run to count only the stack packets.
	CParticleContextScene	noEval = f.m_Ctx;
	noEval.m_EvalContext = nullptr;
	f.m_Scene.m_Packets.clear();
	const std::vector<CUint4>	onStack = IntersectExt(r, &noEval);
	// Nine full packets cover 288 lanes, and the last one holds the remaining 12.
	EXPECT_EQ(f.m_Scene.m_Packets.size(), 10u);		// 300 lanes in packets of 32
	EXPECT_EQ(f.m_Scene.m_Packets.back().m_Count, 12u);
	EXPECT_EQ(withScratch, onStack);
	// 299 % 7 is 5, so the last lane hits at distance 6. Its normal is (0, 0, 1), which leaves the
	// first two words zero and the sign bit of the third clear.
	EXPECT_EQ(onStack[299], CUint4(0u, 0u, Bits(1.0f + float(299 % 7)), u32(SceneFakes::CPlaneSphereScene::kPlaneSurface)));
}

TEST(CPUScene, IntersectHitsMissesAndPackedResults)
{
	SSceneFixture	f;
	SRays			r(6);
	r.Set(0, CFloat3(0.0f, 0.0f, 2.5f), CFloat3(0.0f, 0.0f, -1.0f), 10.0f);		// the plane at 2.5
	r.Set(1, CFloat3(0.0f, 0.0f, 2.5f), CFloat3(0.0f), 10.0f);					// zero direction
	r.Set(2, CFloat3(0.0f, 0.0f, 2.5f), CFloat3(0.0f, 0.0f, -1.0f), 0.0f);		// zero distance
	r.Set(3, CFloat3(0.0f, 0.0f, 2.5f), CFloat3(0.0f, 0.0f, -1.0f), 2.0f);		// too short
	r.Set(4, CFloat3(0.0f, 0.0f, 2.0f), CFloat3(0.0f, 0.0f, 1.0f), 10.0f);		// the sphere's bottom at 4
	r.Set(5, CFloat3(0.0f, 0.0f, 2.5f), CFloat3(0.0f, 0.0f, -0.25f), 10.0f);	// a short direction: the plane at 2.5 all the same
	const std::vector<CFloat4>	out = Intersect(r, &f.m_Ctx);
	EXPECT_EQ(out[0], CFloat4(0.0f, 0.0f, 1.0f, 2.5f));
	EXPECT_EQ(out[5], out[0]);
	// A traced lane without a hit gets normal (1, 0, 0) and an infinite distance. It thus differs
	// from the four zeros that a fully masked-out call writes.
	for (u32 i = 1; i <= 3; ++i)
		EXPECT_EQ(out[i], CFloat4(1.0f, 0.0f, 0.0f, INFINITY)) << i;
	EXPECT_EQ(out[4], CFloat4(0.0f, 0.0f, -1.0f, 2.0f));

	const std::vector<CUint4>	ext = IntersectExt(r, &f.m_Ctx);
	EXPECT_EQ(ext[0], CUint4(0u, 0u, Bits(2.5f), u32(SceneFakes::CPlaneSphereScene::kPlaneSurface)));
	// The same miss in packed form: the bits of 1.0f, a zero, the bits of positive infinity, and
	// no surface.
	for (u32 i = 1; i <= 3; ++i)
		EXPECT_EQ(ext[i], CUint4(0x3F800000u, 0u, 0x7F800000u, 0u)) << i;
	// Normal z = -1: the distance's bits with the sign bit set.
	EXPECT_EQ(ext[4], CUint4(0u, 0u, Bits(2.0f) | 0x80000000u, u32(SceneFakes::CPlaneSphereScene::kSphereSurface)));
	EXPECT_EQ(ext[5], ext[0]);
}

// The fake returns one fixed answer, so the hit test itself is what varies. A hit needs a distance
// strictly below the ray's length, and NaN fails since its comparisons are false. The two forms
// part only on a negative distance: -1 is a miss in the plain form, while the packed form compares
// 1 with 10 and takes it as a hit.
TEST(CPUScene, HostAnswersDecideHitOrMiss)
{
	// A host hit at 2.5 with normal (0, 0, -1) on a ray of length 10, and the
	// answers that must read as misses.
	struct SCase { float m_Distance; bool m_Hit, m_ExtHit; };
	const SCase	cases[] =
	{
		{ 2.5f, true, true },
		{ 10.0f, false, false },	// left at the maximum
		{ 12.0f, false, false },
		{ NAN, false, false },
		{ -1.0f, false, true },		// Ext compares the magnitude
	};
	for (const SCase &c : cases)
	{
		SceneFakes::CFixedAnswerScene	scene;
		scene.m_Distance = c.m_Distance;
		scene.m_Normal = CFloat3(0.0f, 0.0f, -1.0f);
		CParticleEvaluationContext	eval;
		CParticleContextScene		ctx;
		ctx.m_EvalContext = &eval;
		ctx.m_Scene = &scene;
		SRays	r(1);
		r.Set(0, CFloat3(0.0f), CFloat3(0.0f, 0.0f, -1.0f), 10.0f);
		const CFloat4	hit = Intersect(r, &ctx)[0];
		if (c.m_Hit)
			EXPECT_EQ(hit, CFloat4(0.0f, 0.0f, -1.0f, c.m_Distance));
		else
			EXPECT_EQ(hit, CFloat4(1.0f, 0.0f, 0.0f, INFINITY)) << c.m_Distance;
		const CUint4	ext = IntersectExt(r, &ctx)[0];
		// The expected third word is the distance's magnitude with the sign bit set for normal z =
		// -1. For 2.5 this gives the bits of -2.5; for -1.0 the sign is first removed and then set
		// again, giving 0xBF800000.
		if (c.m_ExtHit)
			EXPECT_EQ(ext, CUint4(0u, 0u, (Bits(c.m_Distance) & 0x7FFFFFFFu) | 0x80000000u, 0xFFFFFFFFu)) << c.m_Distance;	// default contacts
		else
			EXPECT_EQ(ext, CUint4(0x3F800000u, 0u, 0x7F800000u, 0u)) << c.m_Distance;
	}
}

// Separates three outcomes: a null context leaves the output untouched, a context without a scene
// writes zeros, and a mask with no lane on writes zeros without calling the host.
TEST(CPUScene, NoSceneNoContextAndEmptyMasks)
{
	SSceneFixture	f;
	SRays			r(6);
	for (u32 i = 0; i < 6; ++i)
		r.Set(i, CFloat3(0.0f, 0.0f, 2.0f), CFloat3(0.0f, 0.0f, -1.0f), 10.0f);

	EXPECT_EQ(Intersect(r, nullptr)[0], CFloat4(-7.0f));		// nothing written

	CParticleContextScene	noScene = f.m_Ctx;
	noScene.m_Scene = nullptr;
	for (const CFloat4 &v : Intersect(r, &noScene))
		EXPECT_EQ(v, CFloat4(0.0f));

	std::fill(r.m_Mask.begin(), r.m_Mask.end(), 0);
	for (const CFloat4 &v : Intersect(r, &f.m_Ctx))
		EXPECT_EQ(v, CFloat4(0.0f));
	std::vector<CFloat4>	out(6, CFloat4(-7.0f));
	// One mask word read at stride 0 switches all six lanes off, so the constant mask is covered
	// as well as the per-lane one.
	const s32	no = 0;
	CPUFn::_FnParticleSceneIntersect(TStridedMemoryView<float>(&out[0].x(), 6, 16), r.O(), r.D(), r.L(), CPUFn::TIntStream(&no, 6, 0), 0, &f.m_Ctx);
	for (const CFloat4 &v : out)
		EXPECT_EQ(v, CFloat4(0.0f));
	// None of the calls so far may have reached the fake scene.
	EXPECT_TRUE(f.m_Scene.m_Packets.empty());

	// A partial mask traces only its lanes; the bounds cover only them.
	r.m_Mask[2] = -1;
	// Lane 4 is masked out and moved far off to x = 50, so bounds that wrongly included it would
	// differ from those of lane 2 alone.
	r.Set(4, CFloat3(50.0f, 0.0f, 2.0f), CFloat3(0.0f, 0.0f, 0.0f), 10.0f);
	const std::vector<CFloat4>	some = Intersect(r, &f.m_Ctx);
	ASSERT_EQ(f.m_Scene.m_Packets.size(), 1u);
	EXPECT_TRUE(f.m_Scene.m_Packets[0].m_BoundsAsBuilt);
	EXPECT_EQ(some[2], CFloat4(0.0f, 0.0f, 1.0f, 2.0f));
	// Lane 3 is masked out too, yet it reads as a miss and not as zeros, because another lane of
	// its packet was traced.
	EXPECT_EQ(some[3], CFloat4(1.0f, 0.0f, 0.0f, INFINITY));
}

TEST(CPUScene, SweepRadiiPerChunk)
{
	SSceneFixture	f;
	SRays			r(200);
	for (u32 i = 0; i < 200; ++i)
		r.Set(i, CFloat3(0.0f, 0.0f, 3.0f), CFloat3(0.0f, 0.0f, -1.0f), 10.0f);
	const std::vector<CFloat4>	out = Intersect(r, &f.m_Ctx, 0.5f);
	ASSERT_EQ(f.m_Scene.m_Packets.size(), 2u);
	EXPECT_EQ(f.m_Scene.m_Packets[0].m_Radii, std::vector<float>(128, 0.5f));
	EXPECT_EQ(f.m_Scene.m_Packets[1].m_Radii, std::vector<float>(72, 0.5f));
	EXPECT_EQ(out[199].w(), 2.5f);		// the plane met by the sphere's bottom

	// Per-lane radii reach the host lane by lane.
	std::vector<float>	radii(200);
	for (u32 i = 0; i < 200; ++i)
		radii[i] = 0.01f * float(i);
	std::vector<CUint4>	ext(200);
	f.m_Scene.m_Packets.clear();
	CPUFn::_FnParticleSceneSweepSphereExt(TStridedMemoryView<s32>(reinterpret_cast<s32*>(&ext[0].x()), 200, 16), r.O(), r.D(), r.L(),
										   CPUFn::TFloatStream(radii.data(), 200, 4), r.K(), 0, &f.m_Ctx);
	ASSERT_EQ(f.m_Scene.m_Packets.size(), 2u);
	// The second packet's first radius must be that of lane 128; radii restarted from lane 0 for
	// each packet would show up here.
	EXPECT_EQ(f.m_Scene.m_Packets[1].m_Radii[0], radii[128]);
	// Lane 150 has radius 1.5 and therefore travels 1.5.
	EXPECT_EQ(ext[150].z(), Bits(3.0f - 1.5f));
	EXPECT_EQ(ext[150].w(), u32(SceneFakes::CPlaneSphereScene::kPlaneSurface));
}

TEST(CPUScene, OrientationFromOneDirection)
{
	const CFloat3	F = AxisOf(Axis_Forward), U = AxisOf(Axis_Up), D = AxisOf(Axis_Down), R = AxisOf(Axis_Right);
	struct SCase { bool m_Up; CFloat3 m_In; CFloat4 m_Expected; };
	// Degenerate inputs with exact answers. The reference axis itself and a zero vector give the
	// identity. The opposite direction has no unique rotation axis, so a fixed one is expected:
	// Down when turning Forward, Right when turning Up. A half turn has w = 0. The -3 input shows
	// that length is ignored.
	const SCase	cases[] =
	{
		{ false, F, CFloat4(0.0f, 0.0f, 0.0f, 1.0f) },
		{ false, CFloat3(-F.x(), -F.y(), -F.z()), CFloat4(D, 0.0f) },
		{ false, CFloat3(0.0f), CFloat4(0.0f, 0.0f, 0.0f, 1.0f) },
		{ true, U, CFloat4(0.0f, 0.0f, 0.0f, 1.0f) },
		{ true, CFloat3(0.0f, -3.0f, 0.0f), CFloat4(R, 0.0f) },
	};
	for (const SCase &c : cases)
	{
		float	q[4];
		(c.m_Up ? CPUFn::_FnParticleSceneOrientationUNorm : CPUFn::_FnParticleSceneOrientationFNorm)(TStridedMemoryView<float>(q, 1, 16),
																									   CPUFn::TFloatStream(c.m_In.Data(), 1, 0));
		EXPECT_EQ(CFloat4(q[0], q[1], q[2], q[3]), c.m_Expected);
	}
	// Any direction: the reference axis turns onto it.
	const CFloat3	dirs[] = { CFloat3(1.0f, 2.0f, 3.0f), CFloat3(-0.3f, 0.1f, -5.0f), CFloat3(0.0f, 7.0f, 0.0f) };
	for (const CFloat3 &v : dirs)
	{
		float	q[4];
		CPUFn::_FnParticleSceneOrientationFNorm(TStridedMemoryView<float>(q, 1, 16), CPUFn::TFloatStream(v.Data(), 1, 12));
		ExpectNear3(Rotate(q, F), Normalized(v), 1e-5f, "f_norm");
		CPUFn::_FnParticleSceneOrientationUNorm(TStridedMemoryView<float>(q, 1, 16), CPUFn::TFloatStream(v.Data(), 1, 12));
		ExpectNear3(Rotate(q, U), Normalized(v), 1e-5f, "u_norm");
	}
}

// The fu and fs forms both turn Forward onto a. The second direction b then fixes the roll,
// guiding Up in the fu form and Right in the fs form.
TEST(CPUScene, OrientationFromTwoDirections)
{
	const CFloat3	F = AxisOf(Axis_Forward), U = AxisOf(Axis_Up), R = AxisOf(Axis_Right);
	float	q[4];
	CPUFn::_FnParticleSceneOrientationFUNorm(TStridedMemoryView<float>(q, 1, 16), CPUFn::TFloatStream(F.Data(), 1, 0), CPUFn::TFloatStream(U.Data(), 1, 0));
	EXPECT_EQ(CFloat4(q[0], q[1], q[2], q[3]), CFloat4(0.0f, 0.0f, 0.0f, 1.0f));
	CPUFn::_FnParticleSceneOrientationFSNorm(TStridedMemoryView<float>(q, 1, 16), CPUFn::TFloatStream(F.Data(), 1, 0), CPUFn::TFloatStream(R.Data(), 1, 0));
	EXPECT_EQ(CFloat4(q[0], q[1], q[2], q[3]), CFloat4(0.0f, 0.0f, 0.0f, 1.0f));

	// Forward onto a, the second axis onto b's part perpendicular to a; a
	// along Forward leaves a twist taken from b in both forms.
	struct SCase { CFloat3 m_A, m_B; };
	const SCase	cases[] =
	{
		{ CFloat3(1.0f, 2.0f, 3.0f), CFloat3(0.0f, 1.0f, 0.0f) },
		{ CFloat3(-2.0f, 0.5f, -1.0f), CFloat3(1.0f, 1.0f, 1.0f) },
		{ CFloat3(0.0f, 0.0f, 4.0f), CFloat3(1.0f, 0.0f, 0.5f) },		// opposite Forward
		{ CFloat3(0.0f, 2.0f, 3.0f), R },									// the side needs no displacement
		{ CFloat3(3.0f, 0.0f, -1.0f), U },
		{ F, R },
		{ F, CFloat3(-R.x(), -R.y(), -R.z()) },
		{ F, U },
	};
	for (const SCase &c : cases)
	{
		// p is b's part perpendicular to a, scaled by a's squared length to avoid a division
		// before normalizing. For a = (1, 2, 3) and b = (0, 1, 0): A = 14, d = 2, and b * 14 - a *
		// 2 = (-2, 10, -6), whose dot product with a is 0.
		const float		A = c.m_A.x() * c.m_A.x() + c.m_A.y() * c.m_A.y() + c.m_A.z() * c.m_A.z();
		const float		d = c.m_A.x() * c.m_B.x() + c.m_A.y() * c.m_B.y() + c.m_A.z() * c.m_B.z();
		const CFloat3	p = Normalized(CFloat3(c.m_B.x() * A - c.m_A.x() * d, c.m_B.y() * A - c.m_A.y() * d, c.m_B.z() * A - c.m_A.z() * d));
		// Each pair runs through both forms, so the case of Forward with Right must turn Up onto
		// Right in the fu form, a pure twist, and give no turn at all in the fs form.
		for (u32 side = 0; side < 2; ++side)
		{
			(side != 0 ? CPUFn::_FnParticleSceneOrientationFSNorm : CPUFn::_FnParticleSceneOrientationFUNorm)(TStridedMemoryView<float>(q, 1, 16),
				CPUFn::TFloatStream(c.m_A.Data(), 1, 12), CPUFn::TFloatStream(c.m_B.Data(), 1, 12));
			const std::string	what = std::string(side != 0 ? "fs" : "fu") + " a=(" + std::to_string(c.m_A.x()) + "," + std::to_string(c.m_A.y()) + "," + std::to_string(c.m_A.z()) + ")";
			ExpectNear3(Rotate(q, F), Normalized(c.m_A), 2e-3f, what.c_str());
			ExpectNear3(Rotate(q, side != 0 ? R : U), p, 2e-3f, what.c_str());
		}
	}
}

// The grouped and the lane-by-lane path must give identical bits, and the thread's counters show
// which path ran. m_Counter0 rises by one for a call that handles four or more lanes singly,
// m_Counter1 for misaligned packed input and m_Counter2 for misaligned output.
TEST(CPUScene, OrientationPathsAgreeAndCountSlowCases)
{
	// 13 lanes: three groups of four, then one lane by lane.
	constexpr u32	n = 13;
	SAligned	in, in16, outFast, outSlow;
	for (u32 i = 0; i < n; ++i)
	{
		// The same vectors are stored twice, packed at 12 bytes and spread at 16, so that the
		// stride alone selects the path.
		const float	v[3] = { std::sin(float(i)) * 3.0f, std::cos(float(i) * 1.7f), float(i) - 6.0f };
		memcpy(&in.m_F[3 * i], v, 12);
		memcpy(&in16.m_F[4 * i], v, 12);
	}
	typedef void	(*FOne)(const TStridedMemoryView<float> &, const CPUFn::TFloatStream &);
	typedef void	(*FTwo)(const TStridedMemoryView<float> &, const CPUFn::TFloatStream &, const CPUFn::TFloatStream &);
	const FOne	one[] = { &CPUFn::_FnParticleSceneOrientationFNorm, &CPUFn::_FnParticleSceneOrientationUNorm };
	const FTwo	two[] = { &CPUFn::_FnParticleSceneOrientationFUNorm, &CPUFn::_FnParticleSceneOrientationFSNorm };
	alignas(16) CFloat3	up = AxisOf(Axis_Up);
	for (u32 k = 0; k < 4; ++k)
	{
		// Copied by value, because the pointer leads to the running totals, which the calls below
		// change.
		Profiler::SStats	before = *Profiler::ThreadCounters();
		if (k < 2)
			one[k](TStridedMemoryView<float>(outFast.m_F, n, 16), CPUFn::TFloatStream(in.m_F, n, 12));
		else
			two[k - 2](TStridedMemoryView<float>(outFast.m_F, n, 16), CPUFn::TFloatStream(in.m_F, n, 12), CPUFn::TFloatStream(up.Data(), n, 0));
		EXPECT_EQ(Profiler::ThreadCounters()->m_Counter0, before.m_Counter0) << k;

		// Input at a stride of 16: every lane by lane.
		before = *Profiler::ThreadCounters();
		if (k < 2)
			one[k](TStridedMemoryView<float>(outSlow.m_F, n, 16), CPUFn::TFloatStream(in16.m_F, n, 16));
		else
			two[k - 2](TStridedMemoryView<float>(outSlow.m_F, n, 16), CPUFn::TFloatStream(in16.m_F, n, 16), CPUFn::TFloatStream(up.Data(), n, 0));
		EXPECT_EQ(Profiler::ThreadCounters()->m_Counter0, before.m_Counter0 + 1) << k;
		// Compares all 208 bytes, so even a quaternion of opposite sign, which is the same
		// rotation, counts as a difference.
		EXPECT_EQ(memcmp(outFast.m_F, outSlow.m_F, 16 * n), 0) << k;
	}

	// Misaligned packed input or output: counted, then lane by lane.
	struct SCase { u32 m_InOffset, m_OutOffset, m_Count; u32 m_Slow, m_MisIn, m_MisOut; };
	// Offsets are in floats, so 1 means 4 bytes off the 16-byte boundary. With 8 lanes one group
	// runs and four remain, which counts as slow; with 7 lanes only three remain, which does not.
	// The misaligned call of 3 lanes raises both alignment counters but not the slow one.
	const SCase	cases[] =
	{
		{ 0, 0, 8, 1, 0, 0 },		// groups while more than four remain: the last four lane by lane
		{ 0, 0, 7, 0, 0, 0 },
		{ 1, 0, 8, 1, 1, 0 },
		{ 0, 1, 8, 1, 0, 1 },
		{ 1, 1, 3, 0, 1, 1 },
	};
	for (const SCase &c : cases)
	{
		const Profiler::SStats	before = *Profiler::ThreadCounters();
		CPUFn::_FnParticleSceneOrientationFNorm(TStridedMemoryView<float>(outSlow.m_F + c.m_OutOffset, c.m_Count, 16),
												CPUFn::TFloatStream(in.m_F + c.m_InOffset, c.m_Count, 12));
		const Profiler::SStats	*after = Profiler::ThreadCounters();
		EXPECT_EQ(after->m_Counter0 - before.m_Counter0, c.m_Slow) << c.m_Count;
		EXPECT_EQ(after->m_Counter1 - before.m_Counter1, c.m_MisIn) << c.m_InOffset;
		EXPECT_EQ(after->m_Counter2 - before.m_Counter2, c.m_MisOut) << c.m_OutOffset;
	}
}

// Converts by relabelling axes and flipping signs. From system 0 to 1, (1, 2, 3) keeps Right = 1,
// turns Backward 3 into Forward -3, and moves Up = 2 to the last place. An index outside the known
// systems, on either side, returns the input unchanged.
TEST(CPUScene, ConvertBetweenAxisSystems)
{
	struct SCase { s32 m_From, m_To; CFloat3 m_In, m_Out; };
	const SCase	cases[] =
	{
		{ 0, 0, CFloat3(1.0f, 2.0f, 3.0f), CFloat3(1.0f, 2.0f, 3.0f) },
		{ 2, 2, CFloat3(-1.0f, 0.5f, 3.0f), CFloat3(-1.0f, 0.5f, 3.0f) },
		{ 0, 1, CFloat3(1.0f, 2.0f, 3.0f), CFloat3(1.0f, -3.0f, 2.0f) },	// Right, Up, Backward into Right, Forward, Up
		{ 1, 0, CFloat3(1.0f, -3.0f, 2.0f), CFloat3(1.0f, 2.0f, 3.0f) },
		{ 0, 2, CFloat3(1.0f, 2.0f, 3.0f), CFloat3(1.0f, 2.0f, -3.0f) },	// handedness flip
		{ 0, 9, CFloat3(1.0f, 2.0f, 3.0f), CFloat3(1.0f, 2.0f, 3.0f) },	// no such system: unchanged
		{ -1, 1, CFloat3(1.0f, 2.0f, 3.0f), CFloat3(1.0f, 2.0f, 3.0f) },
	};
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::SceneFunctionEntries();
	for (const SCase &c : cases)
	{
		// Room for two lanes. Both read the one input at stride 0, so the second must repeat the
		// first.
		float	out[6];
		CPUFn::_FnParticleSceneConvertFloat3(TStridedMemoryView<float>(out, 2, 12), CPUFn::TFloatStream(c.m_In.Data(), 2, 0), c.m_From, c.m_To);
		EXPECT_EQ(CFloat3(out[0], out[1], out[2]), c.m_Out) << c.m_From << " -> " << c.m_To;
		EXPECT_EQ(CFloat3(out[3], out[4], out[5]), c.m_Out);
		// Inputs and expected outputs are doubled so that 0.5 becomes the whole number 1: (-1,
		// 0.5, 3) is tested as (-2, 1, 6).
		const s32	vi[3] = { s32(c.m_In.x()) * 2, s32(c.m_In.y() * 2.0f), s32(c.m_In.z()) * 2 };
		s32			oi[3];
		CPUFn::_FnParticleSceneConvertInt3(TStridedMemoryView<s32>(oi, 1, 12), CPUFn::TIntStream(vi, 1, 12), c.m_From, c.m_To);
		EXPECT_EQ(CInt3(oi[0], oi[1], oi[2]), CInt3(s32(c.m_Out.x() * 2.0f), s32(c.m_Out.y() * 2.0f), s32(c.m_Out.z() * 2.0f)));
		// convert_u through its binding gives the same.
		void	*slots[4];
		s32		ou[3];
		const TStridedMemoryView<s32>	rv(ou, 1, 12);
		const CPUFn::TIntStream			iv(vi, 1, 12);
		// The call stub takes its arguments as an array of pointer-sized slots, the result view
		// first. Views are passed by address, so rv and iv must live until the call returns.
		slots[0] = const_cast<TStridedMemoryView<s32>*>(&rv);
		slots[1] = const_cast<CPUFn::TIntStream*>(&iv);
		slots[2] = nullptr;
		slots[3] = nullptr;
		// Integers are stored in the slot itself and not pointed to. Only 4 bytes are copied, and
		// the slots were set to null beforehand so that the remaining bytes are defined.
		memcpy(&slots[2], &c.m_From, 4);
		memcpy(&slots[3], &c.m_To, 4);
		reinterpret_cast<Compiler::FCPUCallStub>(entries[12].m_Binding.m_CallStub)(slots, 4, entries[12].m_Binding.m_Function, nullptr);
		EXPECT_EQ(memcmp(ou, oi, 12), 0);
	}
}

// The view functions over views filled as records: the table, the "no
// views" and out-of-range results, the accessors and axes per frame, the
// closest views and ranks, projections, frustum tests and the AVX build.
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_view.h"

#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "ge_coordinate_frame.h"
#include "kr_caps_cpu.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	// Copies the bits instead of converting the value, so float results and integer masks can sit
	// in one table of u32. The comparison becomes exact: 0.0f and -0.0f differ, and a NaN equals
	// itself when its bits match.
	u32		Bits(float f) { u32 u; memcpy(&u, &f, 4); return u; }

	// Rows of a times columns of b. With row vectors, p x Mul(a, b) applies a first and b second,
	// so the view matrix has to be the first argument when a view-projection is built.
	CFloat4x4	Mul(const CFloat4x4 &a, const CFloat4x4 &b)
	{
		// The loops below add into the cells, so the matrix has to start at zero.
		CFloat4x4	m(0.0f);
		for (u32 r = 0; r < 4; ++r)
			for (u32 c = 0; c < 4; ++c)
				for (u32 k = 0; k < 4; ++k)
					m[r][c] += a[r][k] * b[k][c];
		return m;
	}

	// A view at `eye`, turned by `yaw` about +y, with a perspective
	// projection (row vectors: clip = p x view x proj).
	SCollectionView	PerspectiveView(const CFloat3 &eye, float yaw)
	{
		SCollectionView	v;
		const float	c = std::cos(yaw), s = std::sin(yaw);
		// The rows are the view's own axes in world space and row 3 is its position, as row
		// vectors need. A yaw of 0 gives the identity rotation, a view that looks down -z. The
		// view matrix is then derived by inversion, so the two stay consistent.
		v.m_InvViewMatrix[0] = CFloat4(c, 0.0f, -s, 0.0f);
		v.m_InvViewMatrix[1] = CFloat4(0.0f, 1.0f, 0.0f, 0.0f);
		v.m_InvViewMatrix[2] = CFloat4(s, 0.0f, c, 0.0f);
		v.m_InvViewMatrix[3] = CFloat4(eye, 1.0f);
		CFloat4x4::Inverse(v.m_InvViewMatrix, v.m_ViewMatrix);
		// 0.45 is half of the vertical angle 0.9 stored below, and the width is 1.5 times the
		// height. The depth terms map z = -n to -1 and z = -f to +1: at z = -0.1 clip z is -0.1
		// and w is 0.1.
		const float	n = 0.1f, f = 100.0f, fy = 1.0f / std::tan(0.45f), fx = fy / 1.5f;
		CFloat4x4	proj(0.0f);
		proj[0][0] = fx;
		proj[1][1] = fy;
		proj[2][2] = -(f + n) / (f - n);
		// Puts -z into w, so points in front of the view get a positive w and the later division
		// gives the perspective.
		proj[2][3] = -1.0f;
		proj[3][2] = -2.0f * f * n / (f - n);
		// Has to follow both matrices, and the inverse has to follow this product: projecting and
		// unprojecting agree only while the two stored matrices belong together.
		v.m_ViewProj = Mul(v.m_ViewMatrix, proj);
		CFloat4x4::Inverse(v.m_ViewProj, v.m_InvViewProj);
		v.m_FovH = 1.2f;
		v.m_FovV = 0.9f;
		return v;
	}

	// A view whose frustum is the box [-1, 1]^3 around `center`.
	SCollectionView	BoxView(const CFloat3 &center)
	{
		// The matrices other than the position row keep their defaults, so this view suits the
		// frustum tests, which need the planes, and not the projections.
		SCollectionView	v;
		v.m_InvViewMatrix[3] = CFloat4(center, 1.0f);
		// The normals point into the box, in the order low x, high x, high y, low y, low z, high
		// z. The tests select planes by this index; plane 1 is the high x side.
		const CFloat3	normals[6] = { CFloat3(1, 0, 0), CFloat3(-1, 0, 0), CFloat3(0, -1, 0), CFloat3(0, 1, 0), CFloat3(0, 0, 1), CFloat3(0, 0, -1) };
		for (u32 k = 0; k < 6; ++k)
		{
			// Makes dot(normal, p) + d equal to 1 at the centre and 0 on the face, negative
			// outside. For a centre at x = 10, plane 1 has the normal (-1, 0, 0) and d = 1 + 10 =
			// 11, so it crosses zero at x = 11.
			const float	d = 1.0f - (normals[k].x() * center.x() + normals[k].y() * center.y() + normals[k].z() * center.z());
			v.m_FrustumPlanes[k] = CFloat4(normals[k], d);
		}
		return v;
	}

	// Sets nothing but the position, which is enough for distances and ranks. Fields left alone
	// keep their defaults, and the accessor test relies on that for the LOD bias.
	SCollectionView	ViewAt(const CFloat3 &position)
	{
		SCollectionView	v;
		v.m_InvViewMatrix[3] = CFloat4(position, 1.0f);
		return v;
	}

	// Ties a scene context to its own evaluation context and view collection. The context holds
	// raw pointers to the other two members, so a copy of this object would still point into the
	// original, and the context must not outlive it.
	struct SViewFixture
	{
		SViewFixture()
		{
			m_Ctx.m_EvalContext = &m_Eval;
			m_Ctx.m_MediumCollection = m_Collection.Get();
		}
		// Replaces the earlier views, so a test can call it repeatedly. A view's index is its
		// place in the list. The assertion leaves just this function when it fails; the calling
		// test carries on.
		void	SetViews(const std::vector<SCollectionView> &views)
		{
			m_Collection->ClearViews();
			for (const SCollectionView &view : views)
			{
				SCollectionView	*slot = m_Collection->View(m_Collection->AddView());
				ASSERT_NE(slot, nullptr);
				*slot = view;
			}
		}
		PParticleMediumCollection	m_Collection = Mem::New<CParticleMediumCollection>();
		CParticleEvaluationContext	m_Eval;
		CParticleContextScene		m_Ctx;
	};

	// Sets the global coordinate frame for one scope and puts the former one back on exit, also
	// when a failed assertion returns early. Without that, the frame would leak into later tests.
	struct SFrameScope
	{
		explicit SFrameScope(ECoordinateFrame frame) { CCoordinateFrame::SetGlobalFrame(frame); }
		~SFrameScope() { CCoordinateFrame::SetGlobalFrame(m_Saved); }
		// This initializer runs before the constructor body, so it captures the frame that was
		// active before SetGlobalFrame replaces it.
		ECoordinateFrame	m_Saved = CCoordinateFrame::GlobalFrame();
	};

	// The two signatures that the helpers in AllFunctions can wrap directly. Functions with
	// integer results, or with more arguments, get their own lambdas there.
	typedef void	(*FIndexed)(const TStridedMemoryView<float> &, const CPUFn::TIntStream &, CPUFn::PSceneCtx);
	typedef void	(*FPointIndexed)(const TStridedMemoryView<float> &, const CPUFn::TFloatStream &, const CPUFn::TIntStream &, CPUFn::PSceneCtx);

	// One function over `lanes` lanes, its result as floats (ints and bools
	// bit-cast), `width` per lane.
	struct SRun
	{
		const char	*m_Name;
		// Counts 4-byte values per lane, so the result stride is 4 times this: a width of 3 gives
		// 12 bytes.
		u32			m_Width;
		// An indexStride of 0 makes every lane read the first index. Points are packed as three
		// floats per lane. Functions without an index or a point ignore that argument.
		std::function<void(float *out, u32 lanes, const s32 *index, u32 indexStride, const float *points, CPUFn::PSceneCtx ctx)>	m_Run;
	};

	// Gives differently shaped functions one call form, so the same loops can drive them. The
	// order matters: the defaults test pairs this list with its own table by position and checks
	// the names, so an entry added here needs one there too. The AVX test picks entries by name.
	std::vector<SRun>	AllFunctions()
	{
		// The inner lambda captures fn and width by value, because the SRun is used long after
		// this helper has returned.
		auto	indexed = [](const char *name, u32 width, FIndexed fn) -> SRun
		{
			return SRun{ name, width, [fn, width](float *out, u32 n, const s32 *idx, u32 is, const float *, CPUFn::PSceneCtx ctx)
			{ fn(TStridedMemoryView<float>(out, n, 4 * width), CPUFn::TIntStream(idx, n, is), ctx); } };
		};
		auto	pointIndexed = [](const char *name, u32 width, FPointIndexed fn) -> SRun
		{
			return SRun{ name, width, [fn, width](float *out, u32 n, const s32 *idx, u32 is, const float *p, CPUFn::PSceneCtx ctx)
			{ fn(TStridedMemoryView<float>(out, n, 4 * width), CPUFn::TFloatStream(p, n, 12), CPUFn::TIntStream(idx, n, is), ctx); } };
		};
		// Views the float buffer as integers without converting anything. The integers written
		// through it come back unchanged when AsBits reads the buffer, so -1 shows up as
		// 0xFFFFFFFF.
		auto	asInt = [](float *out, u32 n, u32 width) { return TStridedMemoryView<s32>(reinterpret_cast<s32*>(out), n, 4 * width); };
		return std::vector<SRun>
		{
			{ "distance", 1, [](float *o, u32 n, const s32 *, u32, const float *p, CPUFn::PSceneCtx c) { CPUFn::_FnViewDistance(TStridedMemoryView<float>(o, n, 4), CPUFn::TFloatStream(p, n, 12), c); } },
			pointIndexed("distanceIndexed", 1, [](const TStridedMemoryView<float> &r, const CPUFn::TFloatStream &p, const CPUFn::TIntStream &i, CPUFn::PSceneCtx c) { CPUFn::_FnViewDistanceIndexed(r, p, i, c); }),
			{ "closest", 1, [asInt](float *o, u32 n, const s32 *, u32, const float *p, CPUFn::PSceneCtx c) { CPUFn::_FnViewClosest(asInt(o, n, 1), CPUFn::TFloatStream(p, n, 12), c); } },
			{ "closestRank2", 1, [asInt](float *o, u32 n, const s32 *, u32, const float *p, CPUFn::PSceneCtx c) { CPUFn::_FnViewClosestRank(asInt(o, n, 1), CPUFn::TFloatStream(p, n, 12), 2, c); } },
			indexed("position", 3, &CPUFn::_FnViewPosition),
			indexed("velocity", 3, &CPUFn::_FnViewVelocity),
			indexed("axisForward", 3, &CPUFn::_FnViewAxisForward),
			indexed("direction", 3, &CPUFn::_FnViewDirection),
			indexed("orientation", 4, &CPUFn::_FnViewOrientation),
			indexed("lodBias", 1, &CPUFn::_FnViewLODBias),
			pointIndexed("unproject", 3, &CPUFn::_FnViewUnproject),
			{ "unprojectedAxis", 3, [](float *o, u32 n, const s32 *i, u32 is, const float *p, CPUFn::PSceneCtx c) { CPUFn::_FnViewUnprojectedAxis(TStridedMemoryView<float>(o, n, 12), CPUFn::TFloatStream(p, n, 12), CPUFn::TIntStream(i, n, is), c); } },
			pointIndexed("project", 3, &CPUFn::_FnViewProject),
			pointIndexed("projectW", 4, &CPUFn::_FnViewProjectW),
			{ "isVisiblePoint", 1, [asInt](float *o, u32 n, const s32 *i, u32 is, const float *p, CPUFn::PSceneCtx c) { CPUFn::_FnViewIsVisiblePoint(asInt(o, n, 1), CPUFn::TFloatStream(p, n, 12), CPUFn::TIntStream(i, n, is), c); } },
			{ "isPointOutsidePlane", 1, [asInt](float *o, u32 n, const s32 *i, u32 is, const float *p, CPUFn::PSceneCtx c)
				{ const s32 plane = 1; CPUFn::_FnViewIsPointOutsidePlane(asInt(o, n, 1), CPUFn::TFloatStream(p, n, 12), CPUFn::TIntStream(&plane, n, 0), CPUFn::TIntStream(i, n, is), c); } },
			{ "isVisibleSphere", 1, [asInt](float *o, u32 n, const s32 *i, u32 is, const float *p, CPUFn::PSceneCtx c)
				{ const float r = 0.5f; CPUFn::_FnViewIsVisibleSphere(asInt(o, n, 1), CPUFn::TFloatStream(p, n, 12), CPUFn::TFloatStream(&r, n, 0), CPUFn::TIntStream(i, n, is), c); } },
			{ "isSphereOutsidePlane", 1, [asInt](float *o, u32 n, const s32 *i, u32 is, const float *p, CPUFn::PSceneCtx c)
				{ const float r = 0.5f; const s32 plane = 0; CPUFn::_FnViewIsSphereOutsidePlane(asInt(o, n, 1), CPUFn::TFloatStream(p, n, 12), CPUFn::TFloatStream(&r, n, 0), CPUFn::TIntStream(&plane, n, 0), CPUFn::TIntStream(i, n, is), c); } },
			{ "isVisibleBox", 1, [asInt](float *o, u32 n, const s32 *i, u32 is, const float *p, CPUFn::PSceneCtx c)
				{ CPUFn::_FnViewIsVisibleBox(asInt(o, n, 1), CPUFn::TFloatStream(p, n, 12), CPUFn::TFloatStream(p, n, 0), CPUFn::TIntStream(i, n, is), c); } },
			{ "isBoxOutsidePlane", 1, [asInt](float *o, u32 n, const s32 *i, u32 is, const float *p, CPUFn::PSceneCtx c)
				{ const s32 plane = 5; CPUFn::_FnViewIsBoxOutsidePlane(asInt(o, n, 1), CPUFn::TFloatStream(p, n, 12), CPUFn::TFloatStream(p, n, 0), CPUFn::TIntStream(&plane, n, 0), CPUFn::TIntStream(i, n, is), c); } },
			{ "resolution", 2, [asInt](float *o, u32 n, const s32 *i, u32 is, const float *, CPUFn::PSceneCtx c) { CPUFn::_FnViewResolution(asInt(o, n, 2), CPUFn::TIntStream(i, n, is), c); } },
			indexed("aspect", 1, &CPUFn::_FnViewAspect),
			indexed("fov", 1, &CPUFn::_FnViewFov),
			indexed("fovHorizontal", 1, &CPUFn::_FnViewFovHorizontal),
			indexed("fovVertical", 1, &CPUFn::_FnViewFovVertical),
		};
	}

	// Takes either a single index, shared by all lanes through a stride of 0, or one index per
	// lane. A longer list must cover every lane, and points needs three floats for each of them.
	std::vector<float>	RunLanes(const SRun &fn, u32 lanes, const std::vector<s32> &index, const std::vector<float> &points, CPUFn::PSceneCtx ctx)
	{
		// One extra float at the end acts as a guard: 5 lanes of width 3 use 15 values and the
		// 16th must keep -123. It is removed before the result is returned. The same fill value
		// exposes lanes that a function forgot to write.
		std::vector<float>	out(lanes * fn.m_Width + 1, -123.0f);
		fn.m_Run(out.data(), lanes, index.data(), index.size() == 1 ? 0 : 4, points.data(), ctx);
		EXPECT_EQ(out.back(), -123.0f) << fn.m_Name;		// nothing past the last lane
		out.pop_back();
		return out;
	}

	const float	kInf = INFINITY;

	// Lets whole results be compared bit by bit. Comparing the floats themselves would fail
	// wherever both sides hold a NaN.
	std::vector<u32>	AsBits(const std::vector<float> &v)
	{
		std::vector<u32>	b(v.size());
		memcpy(b.data(), v.data(), 4 * v.size());
		return b;
	}
}

// Compares the function table with the expected names position by position, then calls two entries
// through their stubs the way a caller with untyped argument slots would. The count is asserted
// first because the loop indexes the table up to 34, and the stub calls below pick entries 3 and 4
// by position.
TEST(CPUView, TableNamesInOrder)
{
	const char	*expected[] =
	{
		"view.distance_float3_SceneCtx", "view.distance_float3_int_SceneCtx", "view.closest_float3_SceneCtx", "view.closest_float3_int_SceneCtx",
		"view.count_SceneCtx", "view.position_int_SceneCtx", "view.velocity_int_SceneCtx", "view.axisSide_int_SceneCtx", "view.axisVertical_int_SceneCtx",
		"view.axisDepth_int_SceneCtx", "view.axisLeft_int_SceneCtx", "view.axisRight_int_SceneCtx", "view.axisDown_int_SceneCtx", "view.axisUp_int_SceneCtx",
		"view.axisBackward_int_SceneCtx", "view.axisForward_int_SceneCtx", "view.direction_int_SceneCtx", "view.orientation_int_SceneCtx",
		"view.lodBias_int_SceneCtx", "view.unproject_float3_int_SceneCtx", "view.unprojectedAxis_float2_int_SceneCtx", "view.project_float3_int_SceneCtx",
		"view.projectW_float3_int_SceneCtx", "view.isVisiblePoint_float3_int_SceneCtx", "view.isPointOutsidePlane_float3_int_int_SceneCtx",
		"view.isVisibleSphere_float3_float_int_SceneCtx", "view.isSphereOutsidePlane_float3_float_int_int_SceneCtx", "view.isVisibleBox_float3_float3_int_SceneCtx",
		"view.isBoxOutsidePlane_float3_float3_int_int_SceneCtx", "view.resolution_int_SceneCtx", "view.aspect_int_SceneCtx", "view.fov_int_SceneCtx",
		"view.fovHorizontal_int_SceneCtx", "view.fovVertical_int_SceneCtx",
	};
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::ViewFunctionEntries();
	ASSERT_EQ(entries.Count(), 34u);
	for (u32 i = 0; i < 34; ++i)
	{
		EXPECT_STREQ(entries[i].m_Prefix, "");
		EXPECT_STREQ(entries[i].m_Name, expected[i]);
		EXPECT_NE(entries[i].m_Binding.m_CallStub, nullptr);
	}

	// The count's stub passes only the context and stores the int; the rank
	// of closest travels as a value in its slot.
	SViewFixture	f;
	// From the origin the distances are 5, 1 and 3, so the order by distance is view 1, view 2,
	// view 0. The lists are unsorted so that a rank cannot be mistaken for an index.
	f.SetViews({ ViewAt(CFloat3(5.0f, 0.0f, 0.0f)), ViewAt(CFloat3(1.0f, 0.0f, 0.0f)), ViewAt(CFloat3(3.0f, 0.0f, 0.0f)) });
	s32		count = -5;
	void	*ctxSlot[1] = { &f.m_Ctx };
	// This function returns its value, so the stub gets the address of count as the place to store
	// it. The start value -5 shows whether it was written.
	reinterpret_cast<Compiler::FCPUCallStub>(entries[4].m_Binding.m_CallStub)(ctxSlot, 1, entries[4].m_Binding.m_Function, &count);
	EXPECT_EQ(count, 3);
	const float	origin[3] = {};
	s32			rank = 1, out = -5;
	const TStridedMemoryView<s32>		rv(&out, 1, 4);
	const CPUFn::TFloatStream			pv(origin, 1, 0);
	// The slots follow the parameter order: result view, positions, rank, context. Views are
	// passed by address, and the casts are there because a slot is a plain void pointer.
	void	*slots[4] = { const_cast<TStridedMemoryView<s32>*>(&rv), const_cast<CPUFn::TFloatStream*>(&pv), nullptr, &f.m_Ctx };
	// The rank's four bytes go into the slot itself, not its address. The slot was set to null
	// before, so its remaining bytes are zero.
	memcpy(&slots[2], &rank, 4);
	// The result goes through the view in slot 0, so there is no return value to store and the
	// last argument is null. Rank 1 is the second nearest view, at distance 3, which is view 2.
	reinterpret_cast<Compiler::FCPUCallStub>(entries[3].m_Binding.m_CallStub)(slots, 4, entries[3].m_Binding.m_Function, nullptr);
	EXPECT_EQ(out, 2);
}

// Checks what each function yields when there is no view to read. A scene without views and an
// index that selects no view are separate cases: project and unproject give zeros in the first and
// infinities in the second.
TEST(CPUView, NoViewsAndOutOfRangeDefaults)
{
	// All bits set, which is both the index -1 for "no view" and the true value of the tests. With
	// nothing to test against, visibility reads false while the outside tests read true.
	const u32	t = 0xFFFFFFFFu;
	const u32	inf = Bits(kInf), one = Bits(1.0f), halfPi = Bits(1.5707964f);
	// An empty m_Default marks a function that takes no view index, and the out-of-range part of
	// the loop is skipped for it.
	struct SExpect { const char *m_Name; std::vector<u32> m_NoViews, m_Default; };
	const std::vector<SExpect>	expected =
	{
		{ "distance", { inf }, {} },
		{ "distanceIndexed", { inf }, { inf } },
		{ "closest", { t }, {} },
		{ "closestRank2", { t }, {} },
		{ "position", { inf, inf, inf }, { inf, inf, inf } },
		{ "velocity", { 0, 0, 0 }, { 0, 0, 0 } },
		{ "axisForward", { 0, 0, Bits(-1.0f) }, { 0, 0, Bits(-1.0f) } },
		{ "direction", { 0, 0, Bits(-1.0f) }, { 0, 0, Bits(-1.0f) } },
		{ "orientation", { 0, 0, 0, one }, { 0, 0, 0, one } },
		{ "lodBias", { 0 }, { 0 } },
		{ "unproject", { 0, 0, 0 }, { inf, inf, inf } },
		{ "unprojectedAxis", { inf, inf, inf }, { inf, inf, inf } },
		{ "project", { 0, 0, 0 }, { inf, inf, inf } },
		{ "projectW", { 0, 0, 0, 0 }, { inf, inf, inf, inf } },
		{ "isVisiblePoint", { 0 }, { 0 } },
		{ "isPointOutsidePlane", { t }, { t } },
		{ "isVisibleSphere", { 0 }, { 0 } },
		{ "isSphereOutsidePlane", { t }, { t } },
		{ "isVisibleBox", { 0 }, { 0 } },
		{ "isBoxOutsidePlane", { t }, { t } },
		{ "resolution", { 1, 1 }, { 1, 1 } },
		{ "aspect", { one }, { one } },
		{ "fov", { halfPi }, { halfPi } },
		{ "fovHorizontal", { halfPi }, { halfPi } },
		{ "fovVertical", { halfPi }, { halfPi } },
	};
	// The default forward axis depends on the global frame. The (0, 0, -1) in the table holds for
	// this one, so it must be set before any function runs.
	SFrameScope		frame(Right_Handed_Y_Up);
	SViewFixture	withViews, without;
	withViews.SetViews({ PerspectiveView(CFloat3(0.0f), 0.3f), BoxView(CFloat3(0.0f)) });
	CParticleContextScene	noCollection;
	const std::vector<float>	points = { 0.5f, 0.25f, -3.0f, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, -1.0f, 4.0f, 4.0f, 4.0f, 0.1f, 0.2f, 0.3f };
	const std::vector<SRun>		fns = AllFunctions();
	ASSERT_EQ(fns.size(), expected.size());
	for (u32 k = 0; k < fns.size(); ++k)
	{
		ASSERT_STREQ(fns[k].m_Name, expected[k].m_Name);
		// Three ways to have no views: no context at all, a context with no collection assigned,
		// and a collection that holds none. They must give the same results.
		const CPUFn::PSceneCtx	noViewCtxs[] = { nullptr, &noCollection, &without.m_Ctx };
		for (CPUFn::PSceneCtx ctx : noViewCtxs)
		{
			const std::vector<u32>	got = AsBits(RunLanes(fns[k], 5, { 0, 1, 0, 1, 0 }, points, ctx));
			for (u32 l = 0; l < 5; ++l)
				for (u32 c = 0; c < fns[k].m_Width; ++c)
					EXPECT_EQ(got[l * fns[k].m_Width + c], expected[k].m_NoViews[c]) << fns[k].m_Name << " lane " << l;
		}
		if (expected[k].m_Default.empty())
			continue;
		// An index equal to the count and -1, per lane and uniform.
		const std::vector<std::vector<s32>>	indices = { { 2, -1, 2, -1, 7 }, { 2 }, { -1 } };
		for (const std::vector<s32> &index : indices)
		{
			const std::vector<u32>	got = AsBits(RunLanes(fns[k], 5, index, points, &withViews.m_Ctx));
			for (u32 l = 0; l < 5; ++l)
				for (u32 c = 0; c < fns[k].m_Width; ++c)
					EXPECT_EQ(got[l * fns[k].m_Width + c], expected[k].m_Default[c]) << fns[k].m_Name << " lane " << l;
		}
	}
	EXPECT_EQ(CPUFn::_FnViewCount(nullptr), 0);
	EXPECT_EQ(CPUFn::_FnViewCount(&noCollection), 0);
	EXPECT_EQ(CPUFn::_FnViewCount(&without.m_Ctx), 0);
	EXPECT_EQ(CPUFn::_FnViewCount(&withViews.m_Ctx), 2);
}

// View a gets distinct values in the fields under test, while b leaves some at their defaults.
// Lanes 0 and 2 read a and lane 1 reads b, so a function that used one view for the whole batch
// would fail.
TEST(CPUView, AccessorsReadTheirViews)
{
	SViewFixture	f;
	SCollectionView	a = PerspectiveView(CFloat3(1.0f, 2.0f, 3.0f), 0.0f);
	a.m_Resolution = CInt2(1920, 1024);
	a.m_Velocity = CFloat3(4.0f, 5.0f, 6.0f);
	a.m_LODBias = -0.5f;
	a.m_Orientation = CQuaternion(0.0f, 0.6f, 0.0f, 0.8f);
	SCollectionView	b = ViewAt(CFloat3(-1.0f, 0.0f, 0.0f));
	b.m_FovH = 0.7f;
	b.m_FovV = 1.1f;
	b.m_Resolution = CInt2(640, 480);
	f.SetViews({ a, b });
	const s32	index[3] = { 0, 1, 0 };
	const CPUFn::TIntStream	iv(index, 3, 4);
	float	out[12];
	CPUFn::_FnViewAspect(TStridedMemoryView<float>(out, 3, 4), iv, &f.m_Ctx);
	// 1920 / 1024 is exactly 1.875 in binary, so an exact comparison works. The next line repeats
	// the same float division for the second view.
	EXPECT_EQ(out[0], 1.875f);
	EXPECT_EQ(out[1], 640.0f / 480.0f);
	CPUFn::_FnViewFov(TStridedMemoryView<float>(out, 3, 4), iv, &f.m_Ctx);
	// The plain field of view matches the larger angle in both views: 1.2 horizontal against 0.9
	// for a, and 1.1 vertical against 0.7 for b.
	EXPECT_EQ(out[0], 1.2f);
	EXPECT_EQ(out[1], 1.1f);
	CPUFn::_FnViewFovHorizontal(TStridedMemoryView<float>(out, 3, 4), iv, &f.m_Ctx);
	EXPECT_EQ(out[1], 0.7f);
	CPUFn::_FnViewFovVertical(TStridedMemoryView<float>(out, 3, 4), iv, &f.m_Ctx);
	EXPECT_EQ(out[0], 0.9f);
	CPUFn::_FnViewPosition(TStridedMemoryView<float>(out, 3, 12), iv, &f.m_Ctx);
	EXPECT_EQ(CFloat3(out[0], out[1], out[2]), CFloat3(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(CFloat3(out[3], out[4], out[5]), CFloat3(-1.0f, 0.0f, 0.0f));
	CPUFn::_FnViewVelocity(TStridedMemoryView<float>(out, 3, 12), iv, &f.m_Ctx);
	EXPECT_EQ(CFloat3(out[6], out[7], out[8]), CFloat3(4.0f, 5.0f, 6.0f));
	CPUFn::_FnViewOrientation(TStridedMemoryView<float>(out, 3, 16), iv, &f.m_Ctx);
	EXPECT_EQ(CFloat4(out[0], out[1], out[2], out[3]), CFloat4(0.0f, 0.6f, 0.0f, 0.8f));
	CPUFn::_FnViewLODBias(TStridedMemoryView<float>(out, 3, 4), iv, &f.m_Ctx);
	EXPECT_EQ(out[0], -0.5f);
	EXPECT_EQ(out[1], 0.0f);
	s32	res[6];
	CPUFn::_FnViewResolution(TStridedMemoryView<s32>(res, 3, 8), iv, &f.m_Ctx);
	EXPECT_EQ(CInt2(res[0], res[1]), CInt2(1920, 1024));
	EXPECT_EQ(CInt2(res[2], res[3]), CInt2(640, 480));
}

// Runs every axis function in four coordinate frames, first with an index that selects no view, to
// get the frame's default axes, then against the rows of a real view.
TEST(CPUView, AxesPerFrame)
{
	// Right and backward are derived below by negating left and forward, and vertical shares the
	// value of up. Side and depth are the positive axes whatever the handedness, so depth is
	// opposite to forward in Right_Handed_Y_Up and equal to it in Left_Handed_Y_Up.
	struct SCase { ECoordinateFrame m_Frame; CFloat3 m_Forward, m_Left, m_Down, m_Up, m_Side, m_Depth; };
	const SCase	cases[] =
	{
		{ Right_Handed_Y_Up, CFloat3(0, 0, -1), CFloat3(-1, 0, 0), CFloat3(0, -1, 0), CFloat3(0, 1, 0), CFloat3(1, 0, 0), CFloat3(0, 0, 1) },
		{ Right_Handed_Z_Up, CFloat3(0, 1, 0), CFloat3(-1, 0, 0), CFloat3(0, 0, -1), CFloat3(0, 0, 1), CFloat3(1, 0, 0), CFloat3(0, 1, 0) },
		{ Left_Handed_Y_Up, CFloat3(0, 0, 1), CFloat3(-1, 0, 0), CFloat3(0, -1, 0), CFloat3(0, 1, 0), CFloat3(1, 0, 0), CFloat3(0, 0, 1) },
		{ Left_Handed_Z_Up, CFloat3(0, -1, 0), CFloat3(-1, 0, 0), CFloat3(0, 0, -1), CFloat3(0, 0, 1), CFloat3(1, 0, 0), CFloat3(0, 1, 0) },
	};
	SViewFixture	f;
	SCollectionView	turned = PerspectiveView(CFloat3(0.0f), 0.7f);
	// Replaces row 1 by a vector of length about 0.93 that is not perpendicular to the others. The
	// up axis is expected to equal the stored row exactly, so normalizing or rebuilding it would
	// be noticed in the Y-up frames.
	turned.m_InvViewMatrix[1] = CFloat4(0.1f, 0.9f, 0.2f, 0.0f);
	f.SetViews({ turned });
	// The collection holds one view, so index 5 is out of range and index 0 selects it.
	const s32	none = 5, zero = 0;
	for (const SCase &c : cases)
	{
		SFrameScope	frame(c.m_Frame);
		const std::pair<FIndexed, CFloat3>	noViews[] =
		{
			{ &CPUFn::_FnViewAxisForward, c.m_Forward }, { &CPUFn::_FnViewDirection, c.m_Forward }, { &CPUFn::_FnViewAxisLeft, c.m_Left },
			{ &CPUFn::_FnViewAxisRight, CFloat3(-c.m_Left.x(), -c.m_Left.y(), -c.m_Left.z()) }, { &CPUFn::_FnViewAxisDown, c.m_Down },
			{ &CPUFn::_FnViewAxisUp, c.m_Up }, { &CPUFn::_FnViewAxisSide, c.m_Side }, { &CPUFn::_FnViewAxisVertical, c.m_Up },
			{ &CPUFn::_FnViewAxisDepth, c.m_Depth }, { &CPUFn::_FnViewAxisBackward, CFloat3(-c.m_Forward.x(), -c.m_Forward.y(), -c.m_Forward.z()) },
		};
		for (const auto &e : noViews)
		{
			float	out[3];
			e.first(TStridedMemoryView<float>(out, 1, 12), CPUFn::TIntStream(&none, 1, 0), &f.m_Ctx);
			EXPECT_EQ(CFloat3(out[0], out[1], out[2]), e.second) << c.m_Frame;
		}
		// With a view: the signed rows; direction equals axisForward.
		float	fwd[3], dir[3], up[3];
		CPUFn::_FnViewAxisForward(TStridedMemoryView<float>(fwd, 1, 12), CPUFn::TIntStream(&zero, 1, 0), &f.m_Ctx);
		CPUFn::_FnViewDirection(TStridedMemoryView<float>(dir, 1, 12), CPUFn::TIntStream(&zero, 1, 0), &f.m_Ctx);
		CPUFn::_FnViewAxisUp(TStridedMemoryView<float>(up, 1, 12), CPUFn::TIntStream(&zero, 1, 0), &f.m_Ctx);
		EXPECT_EQ(memcmp(fwd, dir, 12), 0) << c.m_Frame;
		// The component index is signed and counts from one. Dropping the sign and subtracting 1
		// gives the matrix row: a value of 2 selects row 1.
		const s32	upRow = std::abs(CCoordinateFrame::AxisComponentIndex(Axis_Up, c.m_Frame)) - 1;
		EXPECT_EQ(CFloat3(up[0], up[1], up[2]), CFloat3(turned.m_InvViewMatrix[upRow].x(), turned.m_InvViewMatrix[upRow].y(), turned.m_InvViewMatrix[upRow].z()));
	}
}

// Goes through single, tied, infinite and NaN distances, then through per-view distances and
// ranks.
TEST(CPUView, DistanceAndClosest)
{
	SViewFixture	f;
	const std::vector<float>	at = { 0.0f, 0.0f, 0.0f, kInf, 0.0f, 0.0f, NAN, 0.0f, 0.0f, 2.9f, 0.0f, 0.0f };
	// Both lambdas refer to the fixture, so each call sees the views set last. The argument picks
	// one of the four points in at: the origin, infinite x, NaN x, and x = 2.9.
	auto	closest = [&](u32 lane) { s32 r; CPUFn::_FnViewClosest(TStridedMemoryView<s32>(&r, 1, 4), CPUFn::TFloatStream(&at[3 * lane], 1, 12), &f.m_Ctx); return r; };
	auto	distance = [&](u32 lane) { float r; CPUFn::_FnViewDistance(TStridedMemoryView<float>(&r, 1, 4), CPUFn::TFloatStream(&at[3 * lane], 1, 12), &f.m_Ctx); return r; };

	f.SetViews({ ViewAt(CFloat3(1.0f, 0.0f, 0.0f)) });
	EXPECT_EQ(closest(1), 0);		// one view: 0, even at infinity
	f.SetViews({ ViewAt(CFloat3(0.0f, 2.0f, 0.0f)), ViewAt(CFloat3(0.0f, -2.0f, 0.0f)) });
	EXPECT_EQ(closest(0), 0);		// equal distances: the lowest index
	EXPECT_EQ(closest(1), -1);		// every distance infinite
	EXPECT_EQ(closest(2), -1);		// NaN
	EXPECT_EQ(distance(0), 2.0f);
	EXPECT_EQ(distance(2), kInf);	// NaN distances are skipped

	f.SetViews({ ViewAt(CFloat3(5.0f, 0.0f, 0.0f)), ViewAt(CFloat3(1.0f, 0.0f, 0.0f)), ViewAt(CFloat3(3.0f, 0.0f, 0.0f)) });
	EXPECT_EQ(closest(3), 2);
	// The nearest view is at x = 3, which leaves |2.9 - 3| = 0.1. 2.9 has no exact float value,
	// hence the tolerance.
	EXPECT_NEAR(distance(3), 0.1f, 1e-6f);
	const s32	index[4] = { 0, 2, 3, -1 };
	float		d[4];
	// A position stride of 0 measures every lane from the origin: views 0 and 2 are 5 and 3 away,
	// while index 3 equals the count and -1 is negative, so both give infinity.
	CPUFn::_FnViewDistanceIndexed(TStridedMemoryView<float>(d, 4, 4), CPUFn::TFloatStream(at.data(), 4, 0), CPUFn::TIntStream(index, 4, 4), &f.m_Ctx);
	EXPECT_EQ(d[0], 5.0f);
	EXPECT_EQ(d[1], 3.0f);
	EXPECT_EQ(d[2], kInf);
	EXPECT_EQ(d[3], kInf);

	// Ranks by ascending distance 1, 3, 5: views 1, 2, 0; a rank at or above
	// the count, or negative, gives the farthest.
	const std::pair<s32, s32>	ranks[] = { { 0, 1 }, { 1, 2 }, { 2, 0 }, { 3, 0 }, { 100, 0 }, { -1, 0 } };
	for (const auto &r : ranks)
	{
		s32	out[6];
		CPUFn::_FnViewClosestRank(TStridedMemoryView<s32>(out, 6, 4), CPUFn::TFloatStream(at.data(), 6, 0), r.first, &f.m_Ctx);
		for (u32 l = 0; l < 6; ++l)
			EXPECT_EQ(out[l], r.second) << "rank " << r.first;
	}
}

// Compares ranks over 17 views with a plain sort, then looks at the scratch memory those calls
// used.
TEST(CPUView, ClosestRankOverManyViewsUsesScratchMemory)
{
	SViewFixture	f;
	std::vector<SCollectionView>	views;
	// 7 and 17 share no factor, so x takes each value from 0 to 16 once but in shuffled order: 0,
	// 7, 14, 4 and so on. Index order therefore says nothing about distance order.
	for (u32 v = 0; v < 17; ++v)
		views.push_back(ViewAt(CFloat3(float((v * 7) % 17), float(v % 3), 0.0f)));
	f.SetViews(views);
	constexpr u32		n = 11;
	std::vector<float>	pos(3 * n);
	for (u32 i = 0; i < n; ++i)
	{
		pos[3 * i] = float(i) * 1.37f;
		pos[3 * i + 1] = float(i % 4) * 0.5f;
		pos[3 * i + 2] = 0.25f;
	}
	for (s32 rank : { 0, 1, 5, 16, 40 })
	{
		std::vector<s32>	out(n);
		CPUFn::_FnViewClosestRank(TStridedMemoryView<s32>(out.data(), n, 4), CPUFn::TFloatStream(pos.data(), n, 12), rank, &f.m_Ctx);
		for (u32 i = 0; i < n; ++i)
		{
			std::vector<std::pair<float, s32>>	ref;
			for (u32 v = 0; v < 17; ++v)
			{
				// The views all have z = 0, so dz is just the point's z. The order of the
				// additions matters: another grouping could round differently and swap two nearly
				// equal distances.
				const float	dx = pos[3 * i] - views[v].m_InvViewMatrix[3].x(), dy = pos[3 * i + 1] - views[v].m_InvViewMatrix[3].y(), dz = pos[3 * i + 2];
				ref.push_back({ (dx * dx + dy * dy) + dz * dz, s32(v) });
			}
			std::stable_sort(ref.begin(), ref.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
			// Ranks past the end mean the farthest view, so 40 becomes 16. A negative rank would
			// turn into a huge unsigned value and end up there as well.
			const u32	r = u32(rank) < 17 ? u32(rank) : 16;
			const float	got = ref[std::find_if(ref.begin(), ref.end(), [&](const auto &e) { return e.second == out[i]; }) - ref.begin()].first;
			EXPECT_EQ(got, ref[r].first) << "rank " << rank << " lane " << i;		// the same distance (ties may pick either view)
		}
	}
	// 17 views drew 17 x 32 bytes from one heap block and gave it back.
	ASSERT_EQ(f.m_Eval.m_Scratch.HeapBlockCount(), 1u);
	// There was one call for each of the five ranks, yet a single block exists, so the later calls
	// reused it. The use count of 0 below shows that nothing still holds memory from it.
	EXPECT_EQ(f.m_Eval.m_Scratch.HeapBlockSize(0), 576u);	// 544 rounded up to 64
	EXPECT_EQ(f.m_Eval.m_Scratch.HeapBlockUseCount(0), 0u);

	// Without scratch memory to draw from, every lane gets -1.
	CParticleContextScene	noEval = f.m_Ctx;
	// The copy still refers to the 17 views; removing the evaluation context takes away just the
	// source of scratch memory.
	noEval.m_EvalContext = nullptr;
	// Filled with 7 so that lanes left unwritten cannot pass for the expected -1.
	std::vector<s32>	out(n, 7);
	CPUFn::_FnViewClosestRank(TStridedMemoryView<s32>(out.data(), n, 4), CPUFn::TFloatStream(pos.data(), n, 12), 3, &noEval);
	EXPECT_EQ(out, std::vector<s32>(n, -1));
}

// Sends points through project, projectW, unproject and unprojectedAxis and checks the results
// against each other and against the original points.
TEST(CPUView, ProjectionsRoundTrip)
{
	SViewFixture	f;
	f.SetViews({ PerspectiveView(CFloat3(1.0f, 2.0f, 3.0f), 0.4f), PerspectiveView(CFloat3(-4.0f, 0.0f, 1.0f), -1.1f) });
	constexpr u32		n = 9;
	std::vector<float>	p(3 * n);
	std::vector<s32>	index(n);
	for (u32 i = 0; i < n; ++i)
	{
		// The points lie in front of both views, with w above 4, so the division by w stays far
		// from zero and the round trip keeps its accuracy.
		const CFloat3	pt(std::sin(float(i)) * 2.0f, std::cos(float(i)) - 0.5f, -5.0f - float(i));
		memcpy(&p[3 * i], pt.Data(), 12);
		// Neighbouring lanes use different views, so work done on several lanes at once has to
		// fetch a matrix for each of them.
		index[i] = s32(i % 2);
	}
	std::vector<float>	proj(3 * n), projW(4 * n), back(3 * n), axis(3 * n);
	const CPUFn::TIntStream	iv(index.data(), n, 4);
	// The order counts: both unproject calls below take their input from proj, which this call
	// fills.
	CPUFn::_FnViewProject(TStridedMemoryView<float>(proj.data(), n, 12), CPUFn::TFloatStream(p.data(), n, 12), iv, &f.m_Ctx);
	CPUFn::_FnViewProjectW(TStridedMemoryView<float>(projW.data(), n, 16), CPUFn::TFloatStream(p.data(), n, 12), iv, &f.m_Ctx);
	CPUFn::_FnViewUnproject(TStridedMemoryView<float>(back.data(), n, 12), CPUFn::TFloatStream(proj.data(), n, 12), iv, &f.m_Ctx);
	CPUFn::_FnViewUnprojectedAxis(TStridedMemoryView<float>(axis.data(), n, 12), CPUFn::TFloatStream(proj.data(), n, 12), iv, &f.m_Ctx);
	for (u32 i = 0; i < n; ++i)
	{
		for (u32 c = 0; c < 3; ++c)
		{
			// Exact on purpose: project has to be projectW's x, y and z divided by its w, with the
			// same rounding. The way back through the inverse matrix loses some bits, so the next
			// check allows 2e-3.
			EXPECT_EQ(proj[3 * i + c], projW[4 * i + c] / projW[4 * i + 3]) << i;
			EXPECT_NEAR(back[3 * i + c], p[3 * i + c], 2e-3f) << i;
		}
		// The unit vector from the view through the point on the near side.
		const CFloat4	&eye = f.m_Collection->Views()[index[i]].m_InvViewMatrix[3];
		// The expected axis is (p - eye) / |p - eye|. It is computed without any projection
		// matrix, so it checks unprojectedAxis independently.
		const CFloat3	d = CFloat3(p[3 * i] - eye.x(), p[3 * i + 1] - eye.y(), p[3 * i + 2] - eye.z());
		const float		l = std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
		for (u32 c = 0; c < 3; ++c)
			EXPECT_NEAR(axis[3 * i + c], d[c] / l, 1e-3f) << i;
	}
	// Each lane as if the whole batch used its view.
	for (u32 v = 0; v < 2; ++v)
	{
		std::vector<float>	uniform(3 * n);
		const s32	k = s32(v);
		// An index stride of 0 gives every lane view k. The loop below compares the lanes that
		// used this view in the mixed batch, 0, 2, 4 and so on for view 0, bit by bit, so mixing
		// views must not change the rounding.
		CPUFn::_FnViewProject(TStridedMemoryView<float>(uniform.data(), n, 12), CPUFn::TFloatStream(p.data(), n, 12), CPUFn::TIntStream(&k, n, 0), &f.m_Ctx);
		for (u32 i = v; i < n; i += 2)
			EXPECT_EQ(memcmp(&uniform[3 * i], &proj[3 * i], 12), 0) << i;
	}
	// A point on the camera plane (w = 0) gives infinities or NaN.
	const float	onPlane[3] = { 1.0f, 2.0f, 3.0f };
	float		r[3];
	const s32	zero = 0;
	// The point is the position of view 0 itself. It becomes the origin in view space, where w is
	// 0 but clip z is still about -0.2, so the division cannot give three finite values.
	CPUFn::_FnViewProject(TStridedMemoryView<float>(r, 1, 12), CPUFn::TFloatStream(onPlane, 1, 12), CPUFn::TIntStream(&zero, 1, 0), &f.m_Ctx);
	EXPECT_FALSE(std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]));
}

// Uses box-shaped frusta, whose answers can be worked out by hand, to test spheres, boxes and
// points against the whole frustum and against single planes.
TEST(CPUView, FrustumTests)
{
	SViewFixture	f;
	f.SetViews({ BoxView(CFloat3(0.0f)), BoxView(CFloat3(10.0f, 0.0f, 0.0f)) });
	const s32	v0 = 0;
	// Asks both questions about one sphere, whether it is visible in view 0 and whether it lies
	// outside one plane. The answers are kept apart because they are not opposites when the input
	// is NaN.
	auto	sphere = [&](CFloat3 c, float r, s32 plane, bool &visible, bool &outside)
	{
		s32	vis, out;
		CPUFn::_FnViewIsVisibleSphere(TStridedMemoryView<s32>(&vis, 1, 4), CPUFn::TFloatStream(c.Data(), 1, 12), CPUFn::TFloatStream(&r, 1, 4),
									  CPUFn::TIntStream(&v0, 1, 0), &f.m_Ctx);
		CPUFn::_FnViewIsSphereOutsidePlane(TStridedMemoryView<s32>(&out, 1, 4), CPUFn::TFloatStream(c.Data(), 1, 12), CPUFn::TFloatStream(&r, 1, 4),
										   CPUFn::TIntStream(&plane, 1, 0), CPUFn::TIntStream(&v0, 1, 0), &f.m_Ctx);
		// A true result must be -1, all bits set, and not just nonzero. The check comes before the
		// conversion to bool, which would hide the difference.
		EXPECT_TRUE(vis == 0 || vis == -1);
		visible = vis != 0;
		outside = out != 0;
	};
	bool	vis, out;
	// The centre is at signed distance -2 + 1 = -1 from plane 1, exactly minus the radius, and
	// touching still counts as visible. With the radius 0.5 below, -1 is less than -0.5 and the
	// sphere is outside.
	sphere(CFloat3(2.0f, 0.0f, 0.0f), 1.0f, 1, vis, out);		// touches the right plane from outside
	EXPECT_TRUE(vis);
	EXPECT_FALSE(out);
	sphere(CFloat3(2.0f, 0.0f, 0.0f), 0.5f, 1, vis, out);
	EXPECT_FALSE(vis);
	EXPECT_TRUE(out);
	// Comparisons with NaN are false, so the sphere is neither visible nor outside.
	sphere(CFloat3(NAN, 0.0f, 0.0f), 0.5f, 1, vis, out);
	EXPECT_FALSE(vis);
	EXPECT_FALSE(out);

	// Boxes with swapped corners at every batch position, per-lane views.
	constexpr u32		n = 10;
	std::vector<float>	a(3 * n), b(3 * n);
	std::vector<s32>	index(n);
	for (u32 i = 0; i < n; ++i)
	{
		// Boxes one unit wide, starting at x = -3, -1.5, 0 and so on up to 10.5. Their y and z
		// ranges lie inside both frusta, so x alone decides.
		const float	x = -3.0f + float(i) * 1.5f;
		const float	lo[3] = { x, -0.5f, -0.5f }, hi[3] = { x + 1.0f, 0.5f, 0.5f };
		// Odd lanes pass the high corner first. The functions must sort the corners themselves,
		// and the calls with a and b exchanged must agree.
		memcpy(&a[3 * i], (i % 2) ? hi : lo, 12);
		memcpy(&b[3 * i], (i % 2) ? lo : hi, 12);
		// Lanes 0, 3, 6 and 9 test against the view centred at x = 10, the others against the one
		// at the origin.
		index[i] = s32(i % 3 == 0);
	}
	s32	ab[n], ba[n], outAB[n], outBA[n];
	const s32	plane = 1;
	CPUFn::_FnViewIsVisibleBox(TStridedMemoryView<s32>(ab, n, 4), CPUFn::TFloatStream(a.data(), n, 12), CPUFn::TFloatStream(b.data(), n, 12),
							   CPUFn::TIntStream(index.data(), n, 4), &f.m_Ctx);
	CPUFn::_FnViewIsVisibleBox(TStridedMemoryView<s32>(ba, n, 4), CPUFn::TFloatStream(b.data(), n, 12), CPUFn::TFloatStream(a.data(), n, 12),
							   CPUFn::TIntStream(index.data(), n, 4), &f.m_Ctx);
	CPUFn::_FnViewIsBoxOutsidePlane(TStridedMemoryView<s32>(outAB, n, 4), CPUFn::TFloatStream(a.data(), n, 12), CPUFn::TFloatStream(b.data(), n, 12),
									CPUFn::TIntStream(&plane, n, 0), CPUFn::TIntStream(index.data(), n, 4), &f.m_Ctx);
	CPUFn::_FnViewIsBoxOutsidePlane(TStridedMemoryView<s32>(outBA, n, 4), CPUFn::TFloatStream(b.data(), n, 12), CPUFn::TFloatStream(a.data(), n, 12),
									CPUFn::TIntStream(&plane, n, 0), CPUFn::TIntStream(index.data(), n, 4), &f.m_Ctx);
	for (u32 i = 0; i < n; ++i)
	{
		const float	x = -3.0f + float(i) * 1.5f;
		const float	cx = index[i] == 1 ? 10.0f : 0.0f;
		// Two intervals overlap when each starts before the other ends, with touching included.
		// Lane 9 spans 10.5 to 11.5 against 9 to 11 and is visible; lane 4 spans 3 to 4 against -1
		// to 1 and is not.
		const bool	overlaps = x <= cx + 1.0f && x + 1.0f >= cx - 1.0f;
		EXPECT_EQ(ab[i], overlaps ? -1 : 0) << i;
		EXPECT_EQ(ab[i], ba[i]) << i;
		// Outside one plane is narrower than invisible. Lane 6 spans 6 to 7 and misses the frustum
		// from 9 to 11, but on the low side, so plane 1, at x = 11, reports 0.
		EXPECT_EQ(outAB[i], x > cx + 1.0f ? -1 : 0) << i;
		EXPECT_EQ(outAB[i], outBA[i]) << i;
	}

	// Points: visible inside, NaN never; planes and indices that select
	// nothing read as outside.
	const float	pts[9] = { 0.5f, 0.0f, 0.0f, 0.0f, 5.0f, 0.0f, NAN, 0.0f, 0.0f };
	s32	visible[3];
	CPUFn::_FnViewIsVisiblePoint(TStridedMemoryView<s32>(visible, 3, 4), CPUFn::TFloatStream(pts, 3, 12), CPUFn::TIntStream(&v0, 3, 0), &f.m_Ctx);
	EXPECT_EQ(visible[0], -1);
	EXPECT_EQ(visible[1], 0);
	EXPECT_EQ(visible[2], 0);
	// Read together with views below. Lanes 0 and 4 are valid and the point at x = 0.5 is inside
	// both planes. Lanes 1 and 2 name planes past the end and below zero; lanes 3 and 5 do the
	// same with the view.
	const s32	planes[6] = { 0, 6, -1, 3, 2, 0 };
	const s32	views[6] = { 0, 0, 0, 2, 0, -1 };
	s32	outside[6];
	CPUFn::_FnViewIsPointOutsidePlane(TStridedMemoryView<s32>(outside, 6, 4), CPUFn::TFloatStream(pts, 6, 0), CPUFn::TIntStream(planes, 6, 4),
									  CPUFn::TIntStream(views, 6, 4), &f.m_Ctx);
	const s32	expected[6] = { 0, -1, -1, -1, 0, -1 };
	for (u32 i = 0; i < 6; ++i)
		EXPECT_EQ(outside[i], expected[i]) << i;
}

// Runs the same inputs with the AVX path switched off and on and demands identical bits. It is
// skipped when the processor lacks the path, because enabling it there would run unsupported
// instructions.
TEST(CPUView, AVXBuildMatchesBaseline)
{
	CPU::CCaps	*caps = CPU::MutableCaps();
	if (caps == nullptr || (caps->m_DetectedFeatures & CPU::FeatureBit(CPU::Feature_AVX_Path)) == 0)
		GTEST_SKIP() << "no AVX path on this processor";
	// The enabled features are shared state and are put back on the last line. The loop uses
	// EXPECT, which does not return on failure, so that line is reached even when results differ.
	const u64	saved = caps->m_EnabledFeatures;
	SViewFixture	f;
	std::vector<SCollectionView>	views;
	// An AVX register holds eight floats. 19 views and the 37 lanes below leave 3 and 5 over, so
	// the remainder handling is compared too.
	for (u32 v = 0; v < 19; ++v)
		views.push_back(PerspectiveView(CFloat3(float(v) - 9.0f, std::sin(float(v)), 2.0f), 0.3f * float(v)));
	f.SetViews(views);
	constexpr u32		n = 37;
	std::vector<float>	p(3 * n);
	std::vector<s32>	index(n);
	for (u32 i = 0; i < 3 * n; ++i)
		p[i] = std::sin(float(i) * 0.77f) * 8.0f;
	// Element 5 is the z of lane 1, so one lane in the middle of a full group carries a NaN.
	p[5] = NAN;
	// Gives indices from -2 to 20 in mixed order. With 19 views, -2, -1, 19 and 20 are out of
	// range and fall among valid lanes.
	for (u32 i = 0; i < n; ++i)
		index[i] = s32(i * 5 % 23) - 2;
	const std::vector<SRun>	fns = AllFunctions();
	const char	*avx[] = { "distance", "closest", "closestRank2", "project", "projectW", "unproject", "unprojectedAxis" };
	for (const SRun &fn : fns)
	{
		// Functions not named in avx are passed over. The names must match those in AllFunctions
		// exactly, since an unmatched name selects nothing.
		if (std::find_if(std::begin(avx), std::end(avx), [&](const char *s) { return strcmp(s, fn.m_Name) == 0; }) == std::end(avx))
			continue;
		caps->SetEnabledFeatures(saved & ~CPU::FeatureBit(CPU::Feature_AVX_Path), false);
		const std::vector<u32>	base = AsBits(RunLanes(fn, n, index, p, &f.m_Ctx));
		// The switch works on the running process, so the same function pointers are called again
		// with the same data and just the feature bit differs.
		caps->SetEnabledFeatures(saved | CPU::FeatureBit(CPU::Feature_AVX_Path), false);
		const std::vector<u32>	wide = AsBits(RunLanes(fn, n, index, p, &f.m_Ctx));
		EXPECT_EQ(base, wide) << fn.m_Name;
	}
	caps->SetEnabledFeatures(saved, false);
}

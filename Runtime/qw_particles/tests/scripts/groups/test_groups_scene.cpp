// The scene group: its declarations, the orientation builders and the
// query unpacking, folds and rewrites.
#include "groups_fixture.h"

#include "ps_global_constants.h"

#include <cmath>

namespace QwScriptGroupsTest
{
	namespace
	{
		// Counts the representable floats between a and b. Floats of one sign order like their bit
		// patterns, but negative ones run backwards, so their patterns are mirrored below zero
		// first. 1.0f (0x3f800000) and 0x3f800001 are 1 apart.
		u32		UlpDistance(float a, float b)
		{
			const s32	x = s32(AsBits(a)), y = s32(AsBits(b));
			// -0.0 has the bits 0x80000000 and maps to 0, so it is at distance 0 from +0.0.
			const s32	ox = x < 0 ? s32(0x80000000u) - x : x, oy = y < 0 ? s32(0x80000000u) - y : y;
			return u32(ox > oy ? ox - oy : oy - ox);
		}

		// The packed and the float form of one hit, as the CPU implementations
		// write them.
		SLanes	PackedHit(float nx, float ny, float nz, float distance, s32 surface)
		{
			// Only the sign of nz is stored, in the sign bit of the distance, so the distance must
			// not be negative. A reader rebuilds the size of nz from the unit length: for (0.6, 0,
			// -0.8) it is sqrt(1 - 0.36) = 0.8.
			return { AsBits(nx), AsBits(ny), (AsBits(distance) & 0x7fffffffu) | (AsBits(nz) & 0x80000000u), u32(surface) };
		}

		// Whether the lowered module holds a float constant of these bits.
		bool	HoldsConstant(const CCompilerIR &ir, u32 bits)
		{
			for (const SCompilerIRConstant &c : ir.ConstantsView())
			{
				// Compares bits of lane 0 only: a vector constant is found by its first lane, and
				// 0.0 and -0.0 count as different.
				if (c.m_Lanes[0] == bits)
					return true;
			}
			return false;
		}
	}

	TEST_F(ScriptGroups, SceneDeclarations)
	{
		for (const char *ns : { "scene", "scene.degrees", "scene.radians" })
			EXPECT_NE(Symbol(ns, "orientation_aa"), nullptr) << ns;
		const SCompilerSymbol	*time = Symbol("scene", "time");
		const SCompilerSymbol	*dt = Symbol("scene", "dt");
		const SCompilerSymbol	*tick = Symbol("scene", "tickID");
		ASSERT_TRUE(time != nullptr && dt != nullptr && tick != nullptr);
		for (const SCompilerSymbol *s : { time, dt })
		{
			EXPECT_EQ(s->m_Frequency, u8(Rate_PerParticle));
			ASSERT_NE(s->m_ValueRange, nullptr);
			const SValueRange	&r = *static_cast<const SValueRange*>(s->m_ValueRange);
			EXPECT_EQ(r.MinFloat(0), 0.0f);
			EXPECT_TRUE(std::isinf(r.MaxFloat(0)));
			EXPECT_EQ(r.MaxInclusive[0], 0);	// +inf excluded
		}
		// The tick is one value for the whole frame, while time and dt above may differ between
		// particles.
		EXPECT_EQ(tick->m_Frequency, u8(Rate_PerFrame));
		EXPECT_EQ(tick->m_Type, m_S.TypeId("int"));

		for (const char *query : { "intersect", "intersectExt", "sweepSphere", "sweepSphereExt" })
		{
			const SCompilerFunctionDecl	&o = Symbol("scene", query)->m_Overloads[0];
			EXPECT_EQ(o.m_FurtherWords[0], 1u) << query;
			// The three defaults are the trace mask, the collision filter and the context, so
			// scene.intersect(p, d, 100.0) is a complete call.
			EXPECT_EQ(o.m_DefaultCount, 3u) << query;
			// The collision filter and the context accept at most per-frame values.
			const u32	n = o.m_Params.Count();
			// Counting from the end finds the same two parameters in the raycasts and in the
			// sweeps, which take a radius more.
			EXPECT_EQ(o.m_Params[n - 1].m_Flags, 0u) << query;
			EXPECT_EQ(o.m_Params[n - 2].m_Flags, 0u) << query;
		}
		const SCompilerSymbol	*ea = Symbol("scene", "orientation_ea");
		// The order of the overloads matters to the checks below: the float3 form comes first, the
		// form with three angles second.
		ASSERT_EQ(ea->m_Overloads.Count(), 2u);
		EXPECT_EQ(u32(ea->m_Overloads[0].m_Params[0].m_Type), m_S.TypeId("float3"));
		EXPECT_EQ(ea->m_Overloads[1].m_Params.Count(), 3u);
		for (const char *k : { "float3suf", "float3sfu", "float3suf_rh", "float3sfu_rh", "float3suf_lh", "float3sfu_lh" })
			EXPECT_NE(m_S.m_Env.FindKeyword(CStringView(k)), nullptr) << k;

		// axisSystem is always there; the project's lists only with entries.
		SLanes	v = {};
		// Each value gets its own decimal digit, so one number checks all four: 0 + 1 * 10 + 2 *
		// 100 + 3 * 1000 = 3210.
		ASSERT_TRUE(StoredConstant("outI = axisSystem.RHYUP + axisSystem.RHZUP * 10 + axisSystem.LHYUP * 100 + axisSystem.LHZUP * 1000;", "outI", v));
		EXPECT_EQ(v[0], 3210u);
		EXPECT_EQ(m_S.TypeId("surfaceType"), Compiler::kInvalidTypeId);
		EXPECT_EQ(m_S.TypeId("collisionFilter"), Compiler::kInvalidTypeId);

		// A per-particle collision filter is refused.
		EXPECT_FALSE(m_S.Type("outF4 = scene.intersect(p, d, 100.0, true, i);"));
		// The message id shows that the call fails for the rate of its filter argument and not for
		// some other typing error.
		EXPECT_NE(m_S.FindMessage(238), nullptr) << m_S.MessageText();
	}

	TEST_F(ScriptGroups, CollisionFilterDefaultFollowsTheProject)
	{
		// Without entries the filter defaults to 0. With Static = 1 and Dynamic = 4 it defaults to
		// 1, the value of the first entry.
		struct SCase { std::vector<u32> m_Filters; u32 m_Default; };
		const SCase	cases[] = { { {}, 0 }, { { 1, 4 }, 1 } };
		for (const SCase &c : cases)
		{
			std::vector<SGlobalConstant>	entries;
			for (u32 f : c.m_Filters)
			{
				SGlobalConstant	e;
				e.m_Name = CString(f == 1 ? "Static" : "Dynamic");
				e.m_Value = f;
				entries.push_back(e);
			}
			// Taken only after the vector is filled, since push_back can move the elements this
			// view points to.
			const TMemoryView<const SGlobalConstant>	list(entries.data(), u32(entries.size()));
			// The lists have to be set before Init declares the scene group, because the types
			// made from them exist only if there are entries at that moment. That is also why each
			// case has a harness of its own.
			ASSERT_TRUE(GlobalConstants::Assign(GlobalConstants::List_CollisionFilters, list, true));
			ASSERT_TRUE(GlobalConstants::Assign(GlobalConstants::List_SurfaceTypes, list, true));
			CScriptHarness	h;
			ASSERT_TRUE(h.Init({ { DeclarationGroup_Scene, &DeclareSceneBuiltins } },
							   { { "p", BaseType_Float3 }, { "d", BaseType_Float3 }, { "outF4", BaseType_Float4 }, { "outI", BaseType_Int } }));
			// The lists are global, so they are emptied to keep the entries out of other tests,
			// such as the check in SceneDeclarations that surfaceType does not exist. The harness
			// keeps the types it declared during Init.
			GlobalConstants::Assign(GlobalConstants::List_CollisionFilters, TMemoryView<const SGlobalConstant>(), true);
			GlobalConstants::Assign(GlobalConstants::List_SurfaceTypes, TMemoryView<const SGlobalConstant>(), true);
			EXPECT_EQ(h.TypeId("collisionFilter") != Compiler::kInvalidTypeId, !c.m_Filters.empty());
			EXPECT_EQ(h.TypeId("surfaceType") != Compiler::kInvalidTypeId, !c.m_Filters.empty());
			if (!c.m_Filters.empty())
			{
				EXPECT_TRUE(h.Type("outI = surfaceType.Dynamic * 10 + collisionFilter.Static;")) << h.MessageText();
			}
			ASSERT_TRUE(h.Lower("outF4 = scene.intersect(p, d, 100.0);")) << h.MessageText();
			const std::vector<SCall>	calls = Calls(*h.m_IR);
			ASSERT_EQ(calls.size(), 1u);
			// The key spells out the parameter types after the name. Six of them for three written
			// arguments shows that lowering filled in the defaults.
			EXPECT_EQ(calls[0].m_Key, "scene.intersect_float3_float3_float_bool_int_SceneCtx");
			SLanes	mask = {}, filter = {};
			// Operand 3 is the bool trace mask and operand 4 the int filter, in the order of the
			// key. Both must be constants here, as both come from defaults.
			ASSERT_TRUE(ConstantLanes(*h.m_IR, calls[0].m_Operands[3], mask) && ConstantLanes(*h.m_IR, calls[0].m_Operands[4], filter));
			EXPECT_NE(mask[0], 0u);
			EXPECT_EQ(filter[0], c.m_Default);
		}
	}

	TEST_F(ScriptGroups, OrientationBuilders)
	{
		// The angle factors as their exact bits.
		struct SFactor { const char *m_Script; u32 m_Bits; };
		// A quaternion uses half the angle, so the degree builders multiply by pi / 360 (about
		// 0.0087266) and the radian one by 0.5. The way back to degrees multiplies by 180 / pi
		// (about 57.29578).
		const SFactor	factors[] =
		{
			{ "outQ = scene.orientation_aa(p, f);", 0x3c0efa36u },
			{ "outQ = scene.degrees.orientation_ea(f, g, f);", 0x3c0efa36u },
			{ "outQ = scene.radians.orientation_aa(p, f);", 0x3f000000u },
			{ "outF3 = scene.ea_from_orientation(q);", 0x42652ee0u },
		};
		for (const SFactor &c : factors)
		{
			ASSERT_TRUE(m_S.Lower(c.m_Script)) << c.m_Script << "\n" << m_S.MessageText();
			// Looks at the lowered module, before optimisation could merge the factor into other
			// constants.
			EXPECT_TRUE(HoldsConstant(*m_S.m_IR, c.m_Bits)) << c.m_Script;
		}

		// A quarter turn about Up; a left-handed frame turns the other way.
		for (ECoordinateFrame frame : { Right_Handed_Y_Up, Left_Handed_Y_Up })
		{
			// The frame is global and shapes the constants a script folds to, so it has to be set
			// before the script is compiled.
			CCoordinateFrame::SetGlobalFrame(frame);
			SLanes	v = {};
			ASSERT_TRUE(StoredConstant("outQ = scene.orientation_aa(float3(0, 1, 0), 90);", "outQ", v)) << m_S.MessageText();
			// Half of 90 degrees is 45, whose sine and cosine are both 0.70710677. The sine goes
			// along the y axis, the cosine into the last lane, and the left-handed frame negates
			// the sine.
			const float	expected[4] = { 0.0f, frame == Right_Handed_Y_Up ? 0.70710677f : -0.70710677f, 0.0f, 0.70710677f };
			// One step of rounding is allowed. Empty lanes may hold either zero, because
			// UlpDistance puts -0.0 and 0.0 at distance 0.
			for (u32 l = 0; l < 4; ++l)
				EXPECT_LE(UlpDistance(AsFloat(v[l]), expected[l]), 1u) << u32(frame) << " lane " << l << " " << AsFloat(v[l]);
		}

		// Euler angles come back out of their orientation in every built-in frame.
		for (u32 frame = 0; frame < 4; ++frame)
		{
			CCoordinateFrame::SetGlobalFrame(ECoordinateFrame(frame));
			// Several Euler triples can describe one turn, so the angles stay below 90 degrees in
			// size (1.25 radians is about 71.6) to get the same triple back. The radian result is
			// scaled by 100, which makes 0.5 come out as 50.
			for (const char *script : { "outF3 = scene.ea_from_orientation(scene.orientation_ea(float3(10, 20, 30)));",
										"outF3 = scene.ea_from_orientation(scene.orientation_ea(-40, 5, 75));",
										"outF3 = scene.radians.ea_from_orientation(scene.radians.orientation_ea(float3(0.5, -1.0, 1.25))) * 100;" })
			{
				SLanes	v = {};
				ASSERT_TRUE(StoredConstant(script, "outF3", v)) << script << "\n" << m_S.MessageText();
				const bool	radians = std::string(script).find("radians") != std::string::npos;
				const float	expected[3][3] = { { 10, 20, 30 }, { -40, 5, 75 }, { 50, -100, 125 } };
				// The expected row is chosen by text in the script: "radians" gives row 2, "-40"
				// row 1, anything else row 0. A new script needs its own row and a text that tells
				// it apart.
				const u32	row = radians ? 2 : (std::string(script).find("-40") != std::string::npos ? 1 : 0);
				for (u32 l = 0; l < 3; ++l)
					EXPECT_NEAR(AsFloat(v[l]), expected[row][l], 1e-3f) << "frame " << frame << " " << script << " lane " << l;
			}
		}

		// Degrees and radians agree up to rounding.
		SLanes	a = {}, b = {};
		// The axis has length 3, so both forms also have to treat an axis that is not a unit
		// vector alike. Both are built in the last frame the loop above has set.
		ASSERT_TRUE(StoredConstant("outQ = scene.radians.orientation_aa(float3(1, 2, 2), 3.14159265);", "outQ", a));
		ASSERT_TRUE(StoredConstant("outQ = scene.orientation_aa(float3(1, 2, 2), 180);", "outQ", b));
		for (u32 l = 0; l < 4; ++l)
			EXPECT_NEAR(AsFloat(a[l]), AsFloat(b[l]), 1e-6f) << l;

		// The vector builders forward to their "_norm" forms.
		struct SForward { const char *m_Script; const char *m_Key; };
		// The arguments are run-time values, so nothing folds and exactly one call, that of the
		// "_norm" form, must remain.
		const SForward	forwards[] =
		{
			{ "outQ = scene.orientation_f(p);", "scene.orientation_f_norm_float3" },
			{ "outQ = scene.orientation_u(p);", "scene.orientation_u_norm_float3" },
			{ "outQ = scene.orientation_fu(p, d);", "scene.orientation_fu_norm_float3_float3" },
			{ "outQ = scene.orientation_fs(p, d);", "scene.orientation_fs_norm_float3_float3" },
		};
		for (const SForward &c : forwards)
		{
			const PCompilerIR	ir = Compile(c.m_Script);
			ASSERT_NE(ir, nullptr);
			const std::vector<SCall>	calls = Calls(*ir);
			ASSERT_EQ(calls.size(), 1u) << c.m_Script;
			EXPECT_EQ(calls[0].m_Key, c.m_Key);
		}
	}

	TEST_F(ScriptGroups, UnpackingAPackedHit)
	{
		const char	*script = "outF3 = scene.unpackNormal(r); outF = scene.unpackDist(r); outI = scene.unpackSurfaceType(r);";
		struct SHit { SLanes m_Packed; float m_Normal[3]; float m_Distance; u32 m_Surface; };
		// The first hit has a negative z, so its distance lane holds 0xc0a00000, which is 5.0
		// (0x40a00000) with the sign bit set. Reading the distance has to drop that bit, reading
		// the normal has to use it.
		const SHit	hits[] =
		{
			{ PackedHit(0.6f, 0.0f, -0.8f, 5.0f, 7), { 0.6f, 0.0f, -0.8f }, 5.0f, 7 },
			{ PackedHit(0.0f, -0.6f, 0.8f, 0.25f, 2), { 0.0f, -0.6f, 0.8f }, 0.25f, 2 },
			// A miss: normal (1, 0, 0), distance +inf, surface 0.
			{ { AsBits(1.0f), 0u, 0x7f800000u, 0u }, { 1.0f, 0.0f, 0.0f }, __builtin_inff(), 0 },
		};
		// Compiled once: every hit runs the same module from m_Optimized with another value for r.
		ASSERT_NE(Compile(script), nullptr);
		for (const SHit &h : hits)
		{
			QwIROracle::COracle	oracle;
			oracle.m_Externals.resize(m_Optimized->Externals().Count());
			u32	outF3 = 0, outF = 0, outI = 0;
			for (u32 e = 0; e < m_Optimized->Externals().Count(); ++e)
			{
				// Slots are found by name, so the test does not depend on the order in which the
				// module lists its externals.
				const std::string	name = m_Optimized->Externals()[e].m_Name.ToStringData();
				if (name == "r")
					oracle.m_Externals[e] = h.m_Packed;
				outF3 = name == "outF3" ? e : outF3;
				outF = name == "outF" ? e : outF;
				outI = name == "outI" ? e : outI;
			}
			oracle.Run(*m_Optimized, *m_Optimized->Function());
			// The z component is computed from x and y, so the normal is compared with a
			// tolerance. Distance and surface are stored bits and must match exactly, +inf
			// included.
			for (u32 l = 0; l < 3; ++l)
				EXPECT_NEAR(AsFloat(oracle.m_Externals[outF3][l]), h.m_Normal[l], 1e-6f) << l;
			EXPECT_EQ(AsFloat(oracle.m_Externals[outF][0]), h.m_Distance);
			EXPECT_EQ(oracle.m_Externals[outI][0], h.m_Surface);
		}
	}

	TEST_F(ScriptGroups, PackedQueriesBecomeFloatQueriesWhenOnlyNormalAndDistanceAreRead)
	{
		// m_Calls lists the names of the calls left after optimisation. A read of the surface or
		// of a raw lane such as h.x needs the packed form and keeps it. A radius counts as zero
		// for 0.0 and -0.0, but not for NaN (0.0 / 0.0) or an unknown f, and an unknown mask b
		// keeps the query.
		struct SCase { const char *m_Script; std::vector<std::string> m_Calls; };
		const SCase	cases[] =
		{
			{ "int4 h = scene.intersectExt(p, d, 10.0); outF3 = scene.unpackNormal(h); outF = scene.unpackDist(h);", { "scene.intersect" } },
			{ "int4 h = scene.intersectExt(p, d, 10.0); outF = scene.unpackDist(h);", { "scene.intersect" } },
			{ "int4 h = scene.intersectExt(p, d, 10.0); outF3 = scene.unpackNormal(h); outF = scene.unpackDist(h); outI = scene.unpackSurfaceType(h);", { "scene.intersectExt" } },
			{ "int4 h = scene.intersectExt(p, d, 10.0); outI = h.x;", { "scene.intersectExt" } },
			{ "int4 h = scene.sweepSphereExt(p, d, 10.0, f); outF3 = scene.unpackNormal(h); outF = scene.unpackDist(h);", { "scene.sweepSphere" } },
			// A zero radius: a raycast, after the packed form went first.
			{ "int4 h = scene.sweepSphereExt(p, d, 10.0, 0); outF3 = scene.unpackNormal(h); outF = scene.unpackDist(h);", { "scene.intersect" } },
			{ "outF4 = scene.sweepSphere(p, d, 10.0, 0.0);", { "scene.intersect" } },
			{ "outF4 = scene.sweepSphere(p, d, 10.0, -0.0);", { "scene.intersect" } },
			{ "outF4 = scene.sweepSphere(p, d, 10.0, 0.001);", { "scene.sweepSphere" } },
			{ "outF4 = scene.sweepSphere(p, d, 10.0, f);", { "scene.sweepSphere" } },
			{ "outF4 = scene.sweepSphere(p, d, 10.0, 0.0 / 0.0);", { "scene.sweepSphere" } },
			{ "outI = scene.unpackSurfaceType(scene.sweepSphereExt(p, d, 10.0, 0.0));", { "scene.intersectExt" } },
			// A trace mask of false runs no query.
			{ "outF4 = scene.intersect(p, d, 10.0, false);", {} },
			{ "outI3 = scene.intersectExt(p, d, 10.0, false).xyz;", {} },
			{ "outF4 = scene.sweepSphere(p, d, 10.0, f, false);", {} },
			{ "outF4 = scene.intersect(p, d, 10.0, b);", { "scene.intersect" } },
		};
		for (const SCase &c : cases)
		{
			const PCompilerIR	ir = Compile(c.m_Script);
			ASSERT_NE(ir, nullptr);
			EXPECT_EQ(CallNames(*ir), c.m_Calls) << c.m_Script;
		}
		// Starts as ones, so the zeros expected below must come from the stored constant. A query
		// masked off gives zero in all lanes, the distance included.
		SLanes	v = { 1, 1, 1, 1 };
		ASSERT_TRUE(StoredConstant("outF4 = scene.intersect(p, d, 10.0, false);", "outF4", v));
		EXPECT_EQ(v, (SLanes{ 0, 0, 0, 0 }));

		// The rewritten programs compute what the packed ones did.
		const SLanes	packed = PackedHit(0.6f, 0.0f, -0.8f, 5.0f, 3);
		// The same hit as packed, in float form. Whichever query a program calls, its outputs
		// agree only if the rewrite reads the right lanes.
		const SLanes	plain = Floats(0.6f, 0.0f, -0.8f, 5.0f);
		// Both forms are provided because the program calls the packed query before the rewrite
		// and the float query after it.
		const std::map<std::string, QwIROracle::COracle::FnNative>	natives =
		{
			{ "scene.intersectExt", [packed](const std::vector<SLanes> &) { return packed; } },
			{ "scene.sweepSphereExt", [packed](const std::vector<SLanes> &) { return packed; } },
			{ "scene.intersect", [plain](const std::vector<SLanes> &) { return plain; } },
			{ "scene.sweepSphere", [plain](const std::vector<SLanes> &) { return plain; } },
		};
		for (const char *script : { "int4 h = scene.intersectExt(p, d, 10.0); outF3 = scene.unpackNormal(h) * 2; outF = scene.unpackDist(h) + 1;",
									"int4 h = scene.sweepSphereExt(p, d, 10.0, 0); outF3 = scene.unpackNormal(h); outF = scene.unpackDist(h);" })
			ExpectSameRun(script, natives, { { "p", Floats(1, 2, 3) }, { "d", Floats(0, -1, 0) } });
	}
}

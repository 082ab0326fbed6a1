// The scene's frame built-ins in each built-in frame and a user frame: the
// axis constants, handedness and frame id, the float3 keywords and the
// conversion between axis systems.
#include "groups_fixture.h"

namespace QwScriptGroupsTest
{
	namespace
	{
		struct SFrameCase
		{
			ECoordinateFrame	m_Frame;
			float				m_Right[3], m_Up[3], m_Forward[3];
			// Agrees with the three vectors: right x up is the opposite of forward in a
			// right-handed frame and forward itself in a left-handed one. For the user frame, (-1,
			// 0, 0) x (0, 1, 0) = (0, 0, -1), so it is right-handed.
			bool				m_RightHanded;
		};
		// The frames' directions as the axis systems define them; frame 4 is
		// redefined to x left, y up, z forward.
		const SFrameCase	kFrames[] =
		{
			{ Right_Handed_Y_Up, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1 }, true },
			{ Right_Handed_Z_Up, { 1, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 }, true },
			{ Left_Handed_Y_Up, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, false },
			{ Left_Handed_Z_Up, { 1, 0, 0 }, { 0, 0, 1 }, { 0, -1, 0 }, false },
			{ User_Frame_0, { -1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, true },
		};

		// Defines the user frame on every call, so that its axes are in place whenever it is
		// selected. Both settings are global and have to precede the compilation of a script,
		// whose axis constants depend on them.
		void	UseFrame(ECoordinateFrame frame)
		{
			CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Left, Axis_Up, Axis_Forward);
			CCoordinateFrame::SetGlobalFrame(frame);
		}

		SLanes	Vector(const float *v, float scale = 1.0f) { return Floats(v[0] * scale, v[1] * scale, v[2] * scale); }
		SLanes	Abs(const float *v) { return Floats(v[0] < 0 ? -v[0] : v[0], v[1] < 0 ? -v[1] : v[1], v[2] < 0 ? -v[2] : v[2]); }
		// Sums three scaled axes. In Right_Handed_Y_Up, with the factors 1, 2, 3 for right, up and
		// forward, the result is (1, 2, -3).
		SLanes	Combine(const float *a, float ka, const float *b, float kb, const float *c, float kc)
		{
			float	r[3];
			for (u32 i = 0; i < 3; ++i)
				r[i] = a[i] * ka + b[i] * kb + c[i] * kc;
			return Floats(r[0], r[1], r[2]);
		}

		std::string	Text(const SLanes &v)
		{
			return "(" + std::to_string(AsFloat(v[0])) + ", " + std::to_string(AsFloat(v[1])) + ", " + std::to_string(AsFloat(v[2])) + ")";
		}
	}

	TEST_F(ScriptGroups, AxisConstantsHandednessAndFrameIdInEveryFrame)
	{
		for (const SFrameCase &f : kFrames)
		{
			UseFrame(f.m_Frame);
			SCOPED_TRACE(std::to_string(u32(f.m_Frame)));
			const float	backward[3] = { -f.m_Forward[0], -f.m_Forward[1], -f.m_Forward[2] };
			struct SAxis { const char *m_Name; SLanes m_Value; };
			// The last three names have no sign: in the user frame axisRight is (-1, 0, 0), but
			// axisSide is (1, 0, 0).
			const SAxis	axes[] =
			{
				{ "axisRight", Vector(f.m_Right) }, { "axisLeft", Vector(f.m_Right, -1.0f) }, { "axisUp", Vector(f.m_Up) },
				{ "axisDown", Vector(f.m_Up, -1.0f) }, { "axisForward", Vector(f.m_Forward) }, { "axisBackward", Vector(backward) },
				{ "axisSide", Abs(f.m_Right) }, { "axisVertical", Abs(f.m_Up) }, { "axisDepth", Abs(f.m_Forward) },
			};
			for (const SAxis &a : axes)
			{
				const std::string	script = std::string("outF3 = scene.") + a.m_Name + "();";
				SLanes	v = {};
				// Succeeds only if the built-in became a constant, so this also checks that no
				// call is left for run time.
				ASSERT_TRUE(StoredConstant(script.c_str(), "outF3", v)) << script;
				// -0.0 and 0.0 both stand for an empty component.
				for (u32 l = 0; l < 3; ++l)
					EXPECT_EQ(AsFloat(v[l]), AsFloat(a.m_Value[l])) << a.m_Name << " " << Text(v) << " expected " << Text(a.m_Value);
			}
			SLanes	v = {};
			ASSERT_TRUE(StoredConstant("outB = scene.isRight();", "outB", v));
			// Tests against zero because a true bool need not be stored as 1.
			EXPECT_EQ(v[0] != 0, f.m_RightHanded);
			ASSERT_TRUE(StoredConstant("outF = scene.isRightSign();", "outF", v));
			EXPECT_EQ(AsFloat(v[0]), f.m_RightHanded ? 1.0f : -1.0f);
			ASSERT_TRUE(StoredConstant("outI = scene.coordinateSystem();", "outI", v));
			EXPECT_EQ(v[0], u32(f.m_Frame));
		}
	}

	TEST_F(ScriptGroups, Float3KeywordsBuildAlongTheSceneAxes)
	{
		for (const SFrameCase &f : kFrames)
		{
			UseFrame(f.m_Frame);
			SCOPED_TRACE(std::to_string(u32(f.m_Frame)));
			const SLanes	suf = Combine(f.m_Right, 1, f.m_Up, 2, f.m_Forward, 3);
			// The second argument goes along forward and the third along up, so (1, 2, 3) puts 3
			// on up and 2 on forward.
			const SLanes	sfu = Combine(f.m_Right, 1, f.m_Up, 3, f.m_Forward, 2);
			struct SKeyword { const char *m_Script; SLanes m_Value; };
			// The "_rh" and "_lh" spellings are expected to give the same vector as the plain
			// keyword in every frame, so one value serves three scripts.
			const SKeyword	cases[] =
			{
				{ "outF3 = float3suf(1, 2, 3);", suf }, { "outF3 = float3suf_rh(1, 2, 3);", suf }, { "outF3 = float3suf_lh(1, 2, 3);", suf },
				{ "outF3 = float3sfu(1, 2, 3);", sfu }, { "outF3 = float3sfu_rh(1, 2, 3);", sfu }, { "outF3 = float3sfu_lh(1, 2, 3);", sfu },
				// One argument is broadcast before the axes apply.
				{ "outF3 = float3suf(2);", Combine(f.m_Right, 2, f.m_Up, 2, f.m_Forward, 2) },
			};
			for (const SKeyword &k : cases)
			{
				SLanes	v = {};
				ASSERT_TRUE(StoredConstant(k.m_Script, "outF3", v)) << k.m_Script;
				for (u32 l = 0; l < 3; ++l)
					EXPECT_EQ(AsFloat(v[l]), AsFloat(k.m_Value[l])) << k.m_Script << " " << Text(v) << " expected " << Text(k.m_Value);
			}
		}
		// In the frame a keyword passes through, it is the plain construction.
		UseFrame(Left_Handed_Y_Up);
		ASSERT_TRUE(m_S.Lower("outF3 = float3suf_lh(p.x, p.y, f);")) << m_S.MessageText();
		// Run-time arguments keep the construction from folding to a constant. Any swizzle or
		// multiplication added for the axes would raise the sum above 2.
		EXPECT_EQ(CountOps(*m_S.m_IR, Opcode_VectorSwizzler, kInvalidIndex) + CountOps(*m_S.m_IR, Opcode_MathOp, SOp_MathOp::Mul), 2u);	// the two reads of p
	}

	TEST_F(ScriptGroups, Float3KeywordArgumentCountIsError151)
	{
		// Each script is paired with the beginning of its message, at one count below and one
		// above the accepted 1 to 3.
		const std::pair<const char*, const char*>	cases[] =
		{
			{ "outF3 = float3suf();", "syntax error: 'float3suf' expects between 1 and 3 parameters to contruct a float3, got 0" },
			{ "outF3 = float3sfu_lh(1, 2, 3, 4);", "syntax error: 'float3sfu_lh' expects between 1 and 3 parameters to contruct a float3, got 4" },
		};
		for (const auto &c : cases)
		{
			EXPECT_FALSE(m_S.Type(c.first)) << c.first;
			const SCompilerMessage	*m = m_S.FindMessage(151);
			ASSERT_NE(m, nullptr) << c.first << "\n" << m_S.MessageText();
			// rfind with position 0 returns 0 only if the message starts with the expected text,
			// so whatever follows it is free to change.
			EXPECT_EQ(std::string(m->m_Text.Data()).rfind(c.second, 0), 0u) << m->m_Text.Data();
		}
	}

	TEST_F(ScriptGroups, ConvertBetweenConstantAxisSystems)
	{
		// A conversion keeps the parts along right, up and forward. In RHYUP, (1, 2, 3) is right
		// 1, up 2, forward -3, since forward is -z. RHZUP has up on z and forward on y, which
		// gives (1, -3, 2). The "_u" form swaps the axes but leaves out the signs: (1, 3, 2).
		struct SCase { const char *m_Script; const char *m_Field; SLanes m_Value; };
		const SCase	cases[] =
		{
			{ "outF3 = scene.convert(float3(1, 2, 3), axisSystem.RHYUP, axisSystem.RHZUP);", "outF3", Floats(1, -3, 2) },
			{ "outF3 = scene.convert_u(float3(1, 2, 3), axisSystem.RHYUP, axisSystem.RHZUP);", "outF3", Floats(1, 3, 2) },
			{ "outF3 = scene.convert(float3(1, 2, 3), axisSystem.RHZUP, axisSystem.RHYUP);", "outF3", Floats(1, 3, -2) },
			{ "outF3 = scene.convert(float3(1, 2, 3), axisSystem.RHYUP, axisSystem.LHYUP);", "outF3", Floats(1, 2, -3) },
			{ "outF3 = scene.convert_u(float3(1, 2, 3), axisSystem.RHYUP, axisSystem.LHYUP);", "outF3", Floats(1, 2, 3) },
			{ "outI3 = scene.convert(int3(1, 2, 3), axisSystem.RHYUP, axisSystem.RHZUP);", "outI3", { 1, u32(-3), 2, 0 } },
		};
		for (const SCase &c : cases)
		{
			SLanes	v = {};
			ASSERT_TRUE(StoredConstant(c.m_Script, c.m_Field, v)) << c.m_Script << "\n" << m_S.MessageText();
			// Compares raw bits, which lets one loop serve the float and the int results.
			for (u32 l = 0; l < 3; ++l)
				EXPECT_EQ(v[l], c.m_Value[l]) << c.m_Script << " lane " << l;
		}

		// Equal systems: the value itself, no call and no swizzle.
		PCompilerIR	ir = Compile("outF3 = scene.convert(p, axisSystem.LHZUP, axisSystem.LHZUP);");
		ASSERT_NE(ir, nullptr);
		EXPECT_TRUE(CallNames(*ir).empty());
		EXPECT_EQ(CountOps(*ir, Opcode_VectorSwizzler), 0u);
		// Follows the stored value back to the instruction that made it: it has to be the load of
		// p itself.
		const SOp_Generic	*def = Definition(*ir, StoredValue(*ir, "outF3"));
		ASSERT_NE(def, nullptr);
		EXPECT_EQ(def->m_Opcode, u32(Opcode_LoadExternal));

		// A system known only at run time stays a call of the CPU implementation.
		ir = Compile("outF3 = scene.convert(p, ui, axisSystem.RHZUP);");
		ASSERT_NE(ir, nullptr);
		const std::vector<SCall>	calls = Calls(*ir);
		ASSERT_EQ(calls.size(), 1u);
		// One run-time system is enough to keep the call, even though the other one is a constant.
		EXPECT_EQ(calls[0].m_Key, "scene.convert_float3_int_int");

		// A run-time vector converts as the CPU implementation would.
		auto	convert = [](bool ignoreSigns)
		{
			// The inner function receives the vector, the source system and the destination system
			// in a[0], a[1] and a[2]. It captures ignoreSigns by value, because it outlives the
			// call that made it.
			return [ignoreSigns](const std::vector<SLanes> &a)
			{
				const CFloat3	v = CCoordinateFrame::TransposeVector(ECoordinateFrame(a[1][0]), ECoordinateFrame(a[2][0]),
																	  CFloat3(AsFloat(a[0][0]), AsFloat(a[0][1]), AsFloat(a[0][2])), ignoreSigns);
				return Floats(v.x(), v.y(), v.z());
			};
		};
		// Two different conversions in one expression check the signed and the unsigned form
		// together. The first has sign flips in both systems that cancel out: (1, 2, 3) in LHZUP
		// is right 1, up 3, forward -2, which is (1, 3, 2) in RHYUP.
		ExpectSameRun("outF3 = scene.convert(p, axisSystem.LHZUP, axisSystem.RHYUP) + scene.convert_u(d, axisSystem.RHZUP, axisSystem.LHYUP);",
					  { { "scene.convert", convert(false) }, { "scene.convert_u", convert(true) } },
					  { { "p", Floats(1, 2, 3) }, { "d", Floats(-4, 5, 6) } });
	}
}

// The CPU maths functions through their table entries: the names and what
// shares a binding, the rotations, colours and noise at the values they must
// give, and the same bits from the four-lane and one-lane paths over packed,
// padded and stride-0 streams.
#include "scripts_cpu_maths_call.h"
#include "scripts_harness.h"

#include "ps_scripts_maths.h"

#include "cp_symbol_registry.h"
#include "eu_engine_utils.h"
#include "eu_noise.h"
#include "ge_coordinate_frame.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "mt_noise_simplex.h"
#include "mt_quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace QwMathsTest;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	constexpr float	kHalfPi = 1.57079632679f;
	constexpr float	kR = 0.70710678f;

	// Runs `name` over `n` lanes of packed records; returns the result records.
	template<u32 kOut>
	std::vector<TVector<float, kOut>>	Packed(const char *name, u32 n, std::initializer_list<std::pair<const void*, u32>> args)
	{
		std::vector<TVector<float, kOut>>	out(n);
		std::vector<Compiler::SCPUStreamView>	views = { View(out.data(), n, kOut * 4) };
		for (const auto &a : args)
			views.push_back(View(a.first, n, a.second));
		Compiler::SCPUStreamView	v[8];
		for (size_t i = 0; i < views.size(); ++i)
			v[i] = views[i];
		EXPECT_TRUE(views.size() <= 8);
		switch (views.size())
		{
		case 2: EXPECT_TRUE(CallMaths(name, { v[0], v[1] })); break;
		case 3: EXPECT_TRUE(CallMaths(name, { v[0], v[1], v[2] })); break;
		case 4: EXPECT_TRUE(CallMaths(name, { v[0], v[1], v[2], v[3] })); break;
		case 5: EXPECT_TRUE(CallMaths(name, { v[0], v[1], v[2], v[3], v[4] })); break;
		default: EXPECT_TRUE(CallMaths(name, { v[0], v[1], v[2], v[3], v[4], v[5] })); break;
		}
		return out;
	}

	template<u32 N>
	void	ExpectNear(const TVector<float, N> &got, const TVector<float, N> &want, float tolerance, const std::string &what)
	{
		for (u32 i = 0; i < N; ++i)
			EXPECT_NEAR(got[i], want[i], tolerance) << what << " component " << i;
	}

	template<u32 N>
	bool	SameBits(const TVector<float, N> &a, const TVector<float, N> &b) { return memcmp(&a, &b, sizeof(a)) == 0; }

	// The global frame for one scope.
	struct SFrameScope
	{
		explicit SFrameScope(ECoordinateFrame frame) : m_Saved(CCoordinateFrame::GlobalFrame()) { CCoordinateFrame::SetGlobalFrame(frame); }
		~SFrameScope() { CCoordinateFrame::SetGlobalFrame(m_Saved); }
		ECoordinateFrame	m_Saved;
	};
}

// The names are a persisted contract: byte for byte, in order, each one a
// link name the maths declarations give a call. Aliases share the binding.
TEST(CPUMathsTable, NamesAliasesAndDeclarations)
{
	std::vector<std::string>	golden =
	{
		"radians.rotate_float3_float3_float", "rotate_float3_orientation", "radians.rotate_float3_orientation",
		"orientation_mult_orientation_orientation", "orientation_invert_orientation", "orientation_axisSide_orientation",
		"orientation_axisUp_orientation", "orientation_axisForward_orientation", "orientation_slerp_orientation_orientation_float",
	};
	for (const char *prefix : { "", "legacy." })
		for (const char *fn : { "noise_", "dnoise_" })
			for (const char *t : { "float", "float2", "float3", "float4" })
				golden.push_back(std::string(prefix) + fn + t);
	for (const char *t : { "float", "float2", "float3", "float4" })
		golden.push_back(std::string("fast.noise_") + t);
	for (const char *n : { "reverse_bits4_int", "reverse_bits8_int", "reverse_bits32_int", "hblerp_float4_float2", "hblerp_float4_float4_float2",
						   "hblerp_float4_float4_float4_float2", "hblerp_float4_float4_float4_float4_float2", "morton_encode2_int2", "morton_encode3_int3",
						   "morton_decode2_int", "morton_decode3_int", "blackbody_float", "accurate.blackbody_float", "fast.blackbody_float",
						   "rgb2hsv_float3", "rgb2hsv_float4", "hsv2rgb_float3", "hsv2rgb_float4" })
		golden.push_back(n);
	ASSERT_EQ(golden.size(), 47u);

	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::MathsFunctionEntries();
	ASSERT_EQ(entries.Count(), golden.size());
	for (u32 i = 0; i < entries.Count(); ++i)
	{
		EXPECT_EQ(entries[i].m_Name, golden[i]) << i;
		EXPECT_STREQ(entries[i].m_Prefix, "");
		EXPECT_NE(entries[i].m_Binding.m_Function, nullptr) << golden[i];
	}

	// One implementation and one stub under several names.
	const auto	same = [](const char *a, const char *b)
	{
		const CPUFn::SFunctionEntry	*x = MathsEntry(a), *y = MathsEntry(b);
		return x != nullptr && y != nullptr && x->m_Binding.m_Function == y->m_Binding.m_Function && x->m_Binding.m_CallStub == y->m_Binding.m_CallStub;
	};
	for (u32 i = 9; i < 17; ++i)
		EXPECT_TRUE(same(golden[i].c_str(), golden[i + 8].c_str())) << golden[i];
	EXPECT_TRUE(same("rotate_float3_orientation", "radians.rotate_float3_orientation"));
	EXPECT_TRUE(same("blackbody_float", "accurate.blackbody_float"));
	EXPECT_FALSE(same("blackbody_float", "fast.blackbody_float"));
	// Side, up and forward: three implementations, one stub.
	EXPECT_EQ(MathsEntry("orientation_axisSide_orientation")->m_Binding.m_CallStub, MathsEntry("orientation_axisForward_orientation")->m_Binding.m_CallStub);
	EXPECT_NE(MathsEntry("orientation_axisSide_orientation")->m_Binding.m_Function, MathsEntry("orientation_axisUp_orientation")->m_Binding.m_Function);

	// Every name is the link name of a declared maths overload.
	ASSERT_TRUE(QwScriptsTest::CScriptHarness::SetUpProcess());
	QwScriptsTest::CScriptHarness	s;
	ASSERT_TRUE(s.Init({ { ParticleScript::DeclarationGroup_Maths, &ParticleScript::DeclareMathsBuiltins } }));
	ASSERT_TRUE(s.m_SetupResult) << s.MessageText();
	std::set<std::string>	declared;
	for (const char *ns : { "", "fast", "accurate", "radians", "legacy" })
	{
		PCompilerSymbolRegistry	reg = *ns == 0 ? s.m_Env.m_RootRegistry : s.m_Env.m_RootRegistry->FindNamespace(CStringId(ns));
		ASSERT_NE(reg, nullptr) << ns;
		for (u32 i = 0; i < reg->SymbolIndexSlotCount(); ++i)
		{
			const SCompilerSymbol	*sym = reg->SymbolAtIndexSlot(i);
			for (u32 o = 0; sym != nullptr && o < sym->m_Overloads.Count(); ++o)
			{
				const std::string	full = (*ns != 0 ? std::string(ns) + "." : std::string()) + sym->m_Name.ToStringData();
				declared.insert(ParticleScript::LinkName(*s.m_Env.m_TypeLibrary, CStringView(), CStringView(full.c_str()), sym->m_Overloads[o]).Data());
			}
		}
	}
	for (const std::string &n : golden)
		EXPECT_EQ(declared.count(n), 1u) << n;

	// The table registers every name once; a second time fails and keeps the first.
	const bool	hadTable = Compiler::CPUBindingTableExists();
	if (hadTable)
		Compiler::DestroyCPUBindingTable();
	ASSERT_TRUE(Compiler::CreateCPUBindingTable());
	EXPECT_TRUE(CPUFn::RegisterMathsFunctions());
	EXPECT_EQ(Compiler::CPUBindingCount(), 47u);
	EXPECT_FALSE(CPUFn::RegisterMathsFunctions());
	EXPECT_EQ(Compiler::CPUBindingCount(), 47u);
	Compiler::DestroyCPUBindingTable();
	if (hadTable)
		Compiler::CreateCPUBindingTable();
}

TEST(CPUMaths, RotationsAndOrientations)
{
	// Rodrigues: a quarter turn about Y takes X to -Z in right-handed frames,
	// to +Z in left-handed ones.
	const CFloat3	x(1, 0, 0), y(0, 1, 0);
	const float		quarter = kHalfPi;
	for (const auto &c : { std::make_pair(Right_Handed_Y_Up, -1.0f), std::make_pair(Right_Handed_Z_Up, -1.0f),
						   std::make_pair(Left_Handed_Y_Up, 1.0f), std::make_pair(Left_Handed_Z_Up, 1.0f) })
	{
		SFrameScope	frame(c.first);
		const auto	r = Packed<3>("radians.rotate_float3_float3_float", 1, { { &x, 12 }, { &y, 12 }, { &quarter, 4 } });
		ExpectNear(r[0], CFloat3(0, 0, c.second), 1e-6f, CCoordinateFrame::FrameName(c.first));
	}
	{
		// A zero axis leaves v cos(angle); a longer axis scales the other terms.
		const CFloat3	v(2, 3, 4), zero(0, 0, 0), y2(0, 2, 0);
		ExpectNear(Packed<3>("radians.rotate_float3_float3_float", 1, { { &v, 12 }, { &zero, 12 }, { &quarter, 4 } })[0], CFloat3(0, 0, 0), 1e-6f, "zero axis");
		ExpectNear(Packed<3>("radians.rotate_float3_float3_float", 1, { { &x, 12 }, { &y2, 12 }, { &quarter, 4 } })[0], CFloat3(0, 0, -2), 1e-6f, "axis of length 2");
	}

	// By orientations: the identity and a half turn about Z are exact.
	const CFloat3	v(0.1f, -0.2f, 0.3f);
	const CFloat4	identity(0, 0, 0, 1), halfZ(0, 0, 1, 0);
	EXPECT_TRUE(SameBits(Packed<3>("rotate_float3_orientation", 1, { { &v, 12 }, { &identity, 16 } })[0], v));
	EXPECT_TRUE(SameBits(Packed<3>("rotate_float3_orientation", 1, { { &v, 12 }, { &halfZ, 16 } })[0], CFloat3(-0.1f, 0.2f, 0.3f)));
	const CQuaternion	q = CQuaternion::FromEulerAngles(CFloat3(0.3f, -1.2f, 2.0f));
	const CFloat4		qv = q.ToVector();
	ExpectNear(Packed<3>("rotate_float3_orientation", 1, { { &v, 12 }, { &qv, 16 } })[0], CQuaternion::Rotate(q, v), 1e-6f, "general rotation");

	// Products and inverses: q q^-1 is the identity; the inverse divides by the squared norm.
	const auto	inv = Packed<4>("orientation_invert_orientation", 1, { { &qv, 16 } });
	ExpectNear(Packed<4>("orientation_mult_orientation_orientation", 1, { { &qv, 16 }, { &inv[0], 16 } })[0], identity, 1e-6f, "q q^-1");
	EXPECT_TRUE(SameBits(Packed<4>("orientation_mult_orientation_orientation", 1, { { &identity, 16 }, { &qv, 16 } })[0], qv));
	const CFloat4	two(0, 0, 0, 2);
	EXPECT_TRUE(SameBits(Packed<4>("orientation_invert_orientation", 1, { { &two, 16 } })[0], CFloat4(-0.0f, -0.0f, -0.0f, 0.5f)));
	// The product rotates by q2 first: X about Z by a quarter, then about X by a quarter gives Z.
	const CFloat4	qz(0, 0, kR, kR), qx(kR, 0, 0, kR);
	const auto		product = Packed<4>("orientation_mult_orientation_orientation", 1, { { &qx, 16 }, { &qz, 16 } });
	ExpectNear(Packed<3>("rotate_float3_orientation", 1, { { &x, 12 }, { &product[0], 16 } })[0], CFloat3(0, 0, 1), 1e-6f, "q2 first");

	// Side, up and forward of the identity: the frame's own axes, signed by its triplet.
	struct SAxes { ECoordinateFrame m_Frame; CFloat3 m_Side, m_Up, m_Forward; };
	for (const SAxes &c : { SAxes{ Right_Handed_Y_Up, CFloat3(1, 0, 0), CFloat3(0, 1, 0), CFloat3(0, 0, 1) },
						    SAxes{ Right_Handed_Z_Up, CFloat3(1, 0, 0), CFloat3(0, 0, 1), CFloat3(0, -1, 0) },
						    SAxes{ Left_Handed_Y_Up, CFloat3(1, 0, 0), CFloat3(0, 1, 0), CFloat3(0, 0, -1) },
						    SAxes{ Left_Handed_Z_Up, CFloat3(1, 0, 0), CFloat3(0, 0, 1), CFloat3(0, 1, 0) } })
	{
		SFrameScope	frame(c.m_Frame);
		const char	*name = CCoordinateFrame::FrameName(c.m_Frame);
		ExpectNear(Packed<3>("orientation_axisSide_orientation", 1, { { &identity, 16 } })[0], c.m_Side, 0.0f, name);
		ExpectNear(Packed<3>("orientation_axisUp_orientation", 1, { { &identity, 16 } })[0], c.m_Up, 0.0f, name);
		ExpectNear(Packed<3>("orientation_axisForward_orientation", 1, { { &identity, 16 } })[0], c.m_Forward, 0.0f, name);
		// And of a general q: the rotated axes.
		const CFloat3	side = Packed<3>("orientation_axisSide_orientation", 1, { { &qv, 16 } })[0];
		ExpectNear(side, CQuaternion::Rotate(q, c.m_Side), 1e-6f, name);
	}
}

TEST(CPUMaths, SphericalInterpolation)
{
	const CFloat4	identity(0, 0, 0, 1), halfZ(0, 0, 1, 0), quarterZ(0, 0, kR, kR);
	// Unit length exactly, so that |q . q| is 1.
	const CFloat4	q(0.5f, -0.5f, 0.5f, 0.5f), minusQ(-0.5f, 0.5f, -0.5f, -0.5f);
	struct SCase { CFloat4 m_A, m_B; float m_T; CFloat4 m_Want; float m_Tolerance; const char *m_What; };
	const SCase	cases[] =
	{
		{ identity, halfZ, 0.5f, CFloat4(0, 0, kR, kR), 1e-3f, "halfway to a half turn" },
		{ identity, halfZ, 0.0f, identity, 1e-6f, "t = 0 gives q1" },
		{ identity, halfZ, 1.0f, halfZ, 1e-6f, "t = 1 gives q2" },
		// The shorter arc: opposite hemispheres negate the q1 term.
		{ CFloat4(0, 0, 0, -1), quarterZ, 0.0f, identity, 2e-3f, "t = 0 gives s q1" },
		// |q1 . q2| = 1: the limit weights (1 - t) s and t, never 0 times infinity.
		{ q, q, 0.25f, q, 0.0f, "equal" },
		{ q, minusQ, 0.25f, minusQ, 0.0f, "opposite" },
		{ identity, CFloat4(0, 0, 0, -1), 1.0f, CFloat4(0, 0, 0, -1), 0.0f, "opposite at t = 1" },
	};
	for (const SCase &c : cases)
	{
		const CFloat4	r = Packed<4>("orientation_slerp_orientation_orientation_float", 1, { { &c.m_A, 16 }, { &c.m_B, 16 }, { &c.m_T, 4 } })[0];
		for (u32 i = 0; i < 4; ++i)
			EXPECT_TRUE(std::isfinite(r[i])) << c.m_What;
		ExpectNear(r, c.m_Want, c.m_Tolerance, c.m_What);
	}
}

TEST(CPUMaths, ColoursAndBlends)
{
	struct SCase { CFloat3 m_In, m_Want; };
	const SCase	toHsv[] =
	{
		{ CFloat3(1, 0, 0), CFloat3(0, 1, 1) }, { CFloat3(0, 1, 0), CFloat3(1.0f / 3.0f, 1, 1) }, { CFloat3(0, 0, 1), CFloat3(2.0f / 3.0f, 1, 1) },
		{ CFloat3(1, 0, 0.5f), CFloat3(11.0f / 12.0f, 1, 1) },		// the red sector wraps by adding 6
		{ CFloat3(0.5f, 0.5f, 0.5f), CFloat3(0, 0, 0.5f) }, { CFloat3(0.5f, 0.5000005f, 0.5f), CFloat3(0, 0, 0.5000005f) },
		{ CFloat3(0.2f, 0.8f, 0.8f), CFloat3(0.5f, 0.75f, 0.8f) },	// ties: g before b
	};
	for (const SCase &c : toHsv)
		ExpectNear(Packed<3>("rgb2hsv_float3", 1, { { &c.m_In, 12 } })[0], c.m_Want, 1e-6f, "rgb2hsv");
	const SCase	toRgb[] =
	{
		{ CFloat3(0.25f, 1, 1), CFloat3(0.5f, 1, 0) }, { CFloat3(1.25f, 1, 1), CFloat3(0.5f, 1, 0) },
		{ CFloat3(-0.25f, 1, 1), CFloat3(0.5f, 0, 1) }, { CFloat3(0.75f, 1, 1), CFloat3(0.5f, 0, 1) },
		{ CFloat3(0.25f, 2, 1), CFloat3(0.5f, 1, 0) },		// s clamped to 1
		{ CFloat3(0.25f, 1, -1), CFloat3(0, 0, 0) },		// v clamped to 0
		{ CFloat3(2.0f / 3.0f, 0.5f, 0.8f), CFloat3(0.4f, 0.4f, 0.8f) },
	};
	for (const SCase &c : toRgb)
		ExpectNear(Packed<3>("hsv2rgb_float3", 1, { { &c.m_In, 12 } })[0], c.m_Want, 1e-6f, "hsv2rgb");

	// Round trips of non-negative colours, alpha untouched by both float4 forms.
	std::vector<CFloat4>	colours;
	for (u32 i = 0; i < 5; ++i)
		for (u32 j = 0; j < 5; ++j)
			for (u32 k = 0; k < 5; ++k)
				colours.push_back(CFloat4(i * 0.25f, j * 0.2f, k * 0.15f, float(i + j + k) - 3.5f));
	const u32	n = u32(colours.size());
	const auto	hsv = Packed<4>("rgb2hsv_float4", n, { { colours.data(), 16 } });
	const auto	back = Packed<4>("hsv2rgb_float4", n, { { hsv.data(), 16 } });
	for (u32 i = 0; i < n; ++i)
	{
		ExpectNear(back[i], colours[i], 2e-6f, "round trip");
		EXPECT_EQ(hsv[i][3], colours[i][3]);
		EXPECT_EQ(back[i][3], colours[i][3]);
	}

	// Black bodies: clamped temperature ranges, unit length or polynomial channels.
	const auto	body = [](const char *name, float t) { return Packed<3>(name, 1, { { &t, 4 } })[0]; };
	ExpectNear(body("blackbody_float", 6500.0f), CFloat3(0.590f, 0.556f, 0.586f), 1e-3f, "6500 K");
	ExpectNear(body("blackbody_float", 5657.15f), CFloat3(0.649f, 0.560f, 0.515f), 1e-3f, "5657.15 K");
	ExpectNear(body("blackbody_float", 963.6841f), CFloat3(1, 0, 0), 1e-4f, "lower bound");
	EXPECT_TRUE(SameBits(body("blackbody_float", 500.0f), body("blackbody_float", 963.6841f)));
	EXPECT_TRUE(SameBits(body("blackbody_float", 100000.0f), body("accurate.blackbody_float", 80000.0f)));
	const CFloat3	c6500 = body("blackbody_float", 6500.0f);
	EXPECT_NEAR(std::sqrt(c6500.x() * c6500.x() + c6500.y() * c6500.y() + c6500.z() * c6500.z()), 1.0f, 1e-6f);
	ExpectNear(body("fast.blackbody_float", 15000.0f), CFloat3(0.3785f, 0.4723f, 0.8004f), 1e-4f, "fast 15000 K");
	EXPECT_TRUE(SameBits(body("fast.blackbody_float", 20000.0f), body("fast.blackbody_float", 15000.0f)));
	EXPECT_EQ(body("fast.blackbody_float", 1000.0f).x(), 1.0f);		// red clamped below about 1509 K
	// The single-value forms the compiler's ranges use are lanes of the functions.
	for (float t : { 500.0f, 1234.5f, 6500.0f, 20000.0f, 90000.0f })
	{
		EXPECT_TRUE(SameBits(CPUFn::BlackbodyAccurate(t), body("blackbody_float", t))) << t;
		EXPECT_TRUE(SameBits(CPUFn::BlackbodyFast(t), body("fast.blackbody_float", t))) << t;
	}

	// Bilinear blends: corners (x, y) then (z, w); t extrapolates.
	const CFloat4	corners(0, 1, 2, 3), other(10, 20, 30, 40);
	struct SBlend { CFloat2 m_T; float m_Want; };
	for (const SBlend &b : { SBlend{ CFloat2(0.5f, 0.5f), 1.5f }, SBlend{ CFloat2(1, 0), 1.0f }, SBlend{ CFloat2(0, 1), 2.0f }, SBlend{ CFloat2(2, 0), 2.0f } })
		EXPECT_EQ(Packed<1>("hblerp_float4_float2", 1, { { &corners, 16 }, { &b.m_T, 8 } })[0][0], b.m_Want);
	const CFloat2	t(0.5f, 0.5f);
	EXPECT_TRUE(SameBits(Packed<4>("hblerp_float4_float4_float4_float4_float2", 1, { { &corners, 16 }, { &other, 16 }, { &other, 16 }, { &corners, 16 }, { &t, 8 } })[0],
						 CFloat4(1.5f, 25, 25, 1.5f)));
	EXPECT_TRUE(SameBits(Packed<2>("hblerp_float4_float4_float2", 1, { { &other, 16 }, { &corners, 16 }, { &t, 8 } })[0], CFloat2(25, 1.5f)));
}

// Each HSV conversion reports its own notice once per site when its result is
// not packed, and still converts; a float3 form over 16-byte records is the
// float4 form.
TEST(CPUMaths, HsvStridesAndNotices)
{
	CPerfMonitor	*monitor = Profiler::SlowPathMonitor();
	ASSERT_NE(monitor, nullptr);
	CPerfMonitor::Clear(monitor);

	const CFloat4	in[3] = { CFloat4(1, 0, 0.5f, 7), CFloat4(0, 1, 0, 8), CFloat4(0.2f, 0.4f, 0.6f, 9) };
	float			out[3 * 6];
	for (u32 round = 0; round < 2; ++round)
		for (const char *name : { "rgb2hsv_float3", "hsv2rgb_float3", "rgb2hsv_float4", "hsv2rgb_float4" })
		{
			const bool	three = strstr(name, "float3") != nullptr;
			for (float &f : out)
				f = -42.0f;
			ASSERT_TRUE(CallMaths(name, { View(out, 3, 24), View(in, 3, 16) }));
			for (u32 i = 0; i < 3; ++i)
			{
				float	one[4] = { -42, -42, -42, -42 };
				ASSERT_TRUE(CallMaths(name, { View(one, 1, three ? 12 : 16), View(&in[i], 1, three ? 12 : 16) }));
				EXPECT_EQ(memcmp(&out[i * 6], one, 16), 0) << name << " lane " << i;
				EXPECT_EQ(out[i * 6 + 5], -42.0f) << name;		// nothing past the record
			}
		}
	std::vector<std::pair<std::string, s32>>	notices;
	CPerfMonitor::ForEach(monitor, [](void *user, const CString &, const CString &message, s32 hits)
	{
		static_cast<std::vector<std::pair<std::string, s32>>*>(user)->emplace_back(message.Data(), hits);
	}, &notices);
	std::set<std::string>	messages;
	for (const auto &n : notices)
	{
		messages.insert(n.first);
		EXPECT_EQ(n.second, 2) << n.first;		// one entry per site, its repeats counted
	}
	EXPECT_EQ(messages, (std::set<std::string>{ "RGB 2 HSV: Unexpected strides", "HSV 2 RGB: Unexpected strides",
												 "RGBA 2 HSVA: Unexpected strides", "HSVA 2 RGBA: Unexpected strides" }));

	// float3 over 16-byte records: the fourth float goes through as alpha, no notice.
	CPerfMonitor::Clear(monitor);
	float	wide[12];
	ASSERT_TRUE(CallMaths("rgb2hsv_float3", { View(wide, 3, 16), View(in, 3, 16) }));
	for (u32 i = 0; i < 3; ++i)
	{
		float	one[4];
		ASSERT_TRUE(CallMaths("rgb2hsv_float4", { View(one, 1, 16), View(&in[i], 1, 16) }));
		EXPECT_EQ(memcmp(&wide[i * 4], one, 16), 0) << i;
	}
	EXPECT_EQ(CPerfMonitor::EntryCount(monitor), 0u);
}

TEST(CPUMaths, Noise)
{
	std::vector<CFloat3>	p;
	for (u32 i = 0; i < 13; ++i)
		p.push_back(CFloat3(0.37f * i, -1.3f + 0.21f * i, 5.5f - 0.7f * i));
	const u32	n = u32(p.size());
	const auto	plain = Packed<1>("noise_float3", n, { { p.data(), 12 } });
	const auto	legacy = Packed<1>("legacy.noise_float3", n, { { p.data(), 12 } });
	std::vector<float>	direct(n);
	Noise::Noise3(TStridedMemoryView<float>(direct.data(), n), TStridedMemoryView<const CFloat3>(p.data(), n));
	bool	varies = false;
	for (u32 i = 0; i < n; ++i)
	{
		EXPECT_EQ(plain[i][0], legacy[i][0]) << i;
		EXPECT_EQ(plain[i][0], direct[i]) << i;
		varies = varies || plain[i][0] != plain[0][0];
	}
	EXPECT_TRUE(varies);

	// dnoise of a float2 writes two floats per lane, noise one.
	const CFloat2	q2[2] = { CFloat2(0.3f, 0.7f), CFloat2(-2.1f, 4.4f) };
	float			out[6] = { -1, -1, -1, -1, -1, -1 };
	ASSERT_TRUE(CallMaths("dnoise_float2", { View(out, 2, 12), View(q2, 2, 8) }));
	CFloat2	grad[2];
	Noise::NoiseDerivative2(TStridedMemoryView<CFloat2>(grad, 2), TStridedMemoryView<const CFloat2>(q2, 2));
	EXPECT_EQ(out[0], grad[0].x());
	EXPECT_EQ(out[1], grad[0].y());
	EXPECT_EQ(out[2], -1.0f);
	EXPECT_EQ(out[4], grad[1].y());
	ASSERT_TRUE(CallMaths("noise_float2", { View(out, 2, 12), View(q2, 2, 8) }));
	EXPECT_EQ(out[1], grad[0].y());		// one float per lane

	// One position for eight lanes: eight equal results.
	float	eight[8];
	ASSERT_TRUE(CallMaths("noise_float3", { View(eight, 8, 4), View(&p[3], 8, 0) }));
	for (float f : eight)
		EXPECT_EQ(f, plain[3][0]);

	// fast.noise: zeros without the shared noise, its quintic lattice noise with it.
	const bool	started = SharedFastNoise::Instance() != nullptr;
	if (!started)
	{
		float	zeros[5] = { 9, 9, 9, 9, 9 };
		ASSERT_TRUE(CallMaths("fast.noise_float3", { View(zeros, 4, 4), View(p.data(), 4, 12) }));
		EXPECT_EQ(zeros[0], 0.0f);
		EXPECT_EQ(zeros[3], 0.0f);
		EXPECT_EQ(zeros[4], 9.0f);
		ASSERT_TRUE(EngineUtils::Startup(CQWEngineUtilsBase::Config()));
		ASSERT_TRUE(SharedFastNoise::Startup());
	}
	const auto	fast = Packed<1>("fast.noise_float3", n, { { p.data(), 12 } });
	std::vector<float>	expected(n);
	SharedFastNoise::Instance()->Eval3<EFastNoiseInterpolation::Quintic>(TStridedMemoryView<float>(expected.data(), n), TStridedMemoryView<const CFloat3>(p.data(), n));
	for (u32 i = 0; i < n; ++i)
		EXPECT_EQ(fast[i][0], expected[i]) << i;
	if (!started)
	{
		SharedFastNoise::Shutdown();
		EngineUtils::Shutdown();
	}
}

namespace
{
	// One function of the lane driver: its name, the floats of each argument
	// record and of the result, and how to draw argument k's components.
	struct SFloatFunction
	{
		const char	*m_Name;
		std::vector<u32>	m_Args;
		u32			m_Result;
		float		(*m_Draw)(u32 arg, u32 &state);
	};

	float	Uniform(u32 &state, float lo, float hi)
	{
		state = state * 1664525u + 1013904223u;
		return lo + (hi - lo) * float(state >> 8) * (1.0f / 16777216.0f);
	}
	float	Signed(u32, u32 &s) { return Uniform(s, -2.0f, 2.0f); }
	float	UnitT(u32 arg, u32 &s) { return arg == 2 ? Uniform(s, -0.25f, 1.25f) : Uniform(s, -1.0f, 1.0f); }
	float	Kelvin(u32, u32 &s) { return Uniform(s, 300.0f, 90000.0f); }
	float	Colour(u32, u32 &s) { return Uniform(s, -0.25f, 1.5f); }
}

// Every lane gives the bits of a one-lane call, whatever the strides: packed
// (four lanes at a time and a tail), padded records, one argument broadcast
// with stride 0, a result of stride 0 (element 0 only, nothing else written).
TEST(CPUMaths, StridesGiveTheBitsOfOneLane)
{
	const SFloatFunction	functions[] =
	{
		{ "radians.rotate_float3_float3_float", { 3, 3, 1 }, 3, &Signed },
		{ "rotate_float3_orientation", { 3, 4 }, 3, &Signed },
		{ "orientation_mult_orientation_orientation", { 4, 4 }, 4, &Signed },
		{ "orientation_invert_orientation", { 4 }, 4, &Signed },
		{ "orientation_axisSide_orientation", { 4 }, 3, &Signed },
		{ "orientation_axisUp_orientation", { 4 }, 3, &Signed },
		{ "orientation_axisForward_orientation", { 4 }, 3, &Signed },
		{ "orientation_slerp_orientation_orientation_float", { 4, 4, 1 }, 4, &UnitT },
		{ "hblerp_float4_float2", { 4, 2 }, 1, &Signed },
		{ "hblerp_float4_float4_float2", { 4, 4, 2 }, 2, &Signed },
		{ "hblerp_float4_float4_float4_float2", { 4, 4, 4, 2 }, 3, &Signed },
		{ "hblerp_float4_float4_float4_float4_float2", { 4, 4, 4, 4, 2 }, 4, &Signed },
		{ "blackbody_float", { 1 }, 3, &Kelvin },
		{ "fast.blackbody_float", { 1 }, 3, &Kelvin },
		{ "rgb2hsv_float3", { 3 }, 3, &Colour },
		{ "rgb2hsv_float4", { 4 }, 4, &Colour },
		{ "hsv2rgb_float3", { 3 }, 3, &Signed },
		{ "hsv2rgb_float4", { 4 }, 4, &Signed },
	};
	constexpr u32	kLanes = 11;		// two groups of four and a tail of three
	constexpr float	kUntouched = -77.0f;
	for (const SFloatFunction &f : functions)
	{
		SCOPED_TRACE(f.m_Name);
		const u32	argCount = u32(f.m_Args.size());
		u32			state = 0x2545F491u;
		std::vector<std::vector<float>>	args(argCount);
		for (u32 a = 0; a < argCount; ++a)
			for (u32 i = 0; i < kLanes * f.m_Args[a]; ++i)
				args[a].push_back(f.m_Draw(a, state));
		// A few equal and opposite orientations for the slerp's limit weights.
		if (strstr(f.m_Name, "slerp") != nullptr)
			for (u32 c = 0; c < 4; ++c)
			{
				args[1][4 + c] = args[0][4 + c];
				args[1][8 + c] = -args[0][8 + c];
			}

		// Lane i with argument `broadcast` (if any) taken from element 0.
		const auto	oneLane = [&](u32 i, s32 broadcast)
		{
			std::vector<float>	r(f.m_Result, kUntouched);
			std::vector<Compiler::SCPUStreamView>	v = { View(r.data(), 1, f.m_Result * 4) };
			for (u32 a = 0; a < argCount; ++a)
				v.push_back(View(&args[a][(s32(a) == broadcast ? 0 : i) * f.m_Args[a]], 1, f.m_Args[a] * 4));
			const bool	ok = argCount == 1 ? CallMaths(f.m_Name, { v[0], v[1] }) : argCount == 2 ? CallMaths(f.m_Name, { v[0], v[1], v[2] }) :
							 argCount == 3 ? CallMaths(f.m_Name, { v[0], v[1], v[2], v[3] }) : argCount == 4 ? CallMaths(f.m_Name, { v[0], v[1], v[2], v[3], v[4] }) :
							 CallMaths(f.m_Name, { v[0], v[1], v[2], v[3], v[4], v[5] });
			EXPECT_TRUE(ok);
			return r;
		};

		// (padding in floats, broadcast argument or -1, result stride 0)
		struct SLayout { u32 m_Pad; s32 m_Broadcast; bool m_ResultStride0; };
		std::vector<SLayout>	layouts = { { 0, -1, false }, { 2, -1, false }, { 0, -1, true } };
		for (u32 a = 0; a < argCount; ++a)
			layouts.push_back({ 0, s32(a), false });
		for (const SLayout &l : layouts)
		{
			SCOPED_TRACE(testing::Message() << "pad " << l.m_Pad << " broadcast " << l.m_Broadcast << " result stride 0 " << l.m_ResultStride0);
			std::vector<std::vector<float>>	laid(argCount);
			std::vector<Compiler::SCPUStreamView>	v;
			const u32	resultStride = (f.m_Result + l.m_Pad) * 4;
			std::vector<float>	result(kLanes * (f.m_Result + l.m_Pad) + 4, kUntouched);
			v.push_back(View(result.data(), kLanes, l.m_ResultStride0 ? 0 : resultStride));
			for (u32 a = 0; a < argCount; ++a)
			{
				const u32	c = f.m_Args[a], stride = c + l.m_Pad;
				laid[a].assign(kLanes * stride, 123.0f);
				for (u32 i = 0; i < kLanes; ++i)
					for (u32 k = 0; k < c; ++k)
						laid[a][i * stride + k] = args[a][i * c + k];
				v.push_back(View(laid[a].data(), kLanes, s32(a) == l.m_Broadcast ? 0 : stride * 4));
			}
			const bool	ok = argCount == 1 ? CallMaths(f.m_Name, { v[0], v[1] }) : argCount == 2 ? CallMaths(f.m_Name, { v[0], v[1], v[2] }) :
							 argCount == 3 ? CallMaths(f.m_Name, { v[0], v[1], v[2], v[3] }) : argCount == 4 ? CallMaths(f.m_Name, { v[0], v[1], v[2], v[3], v[4] }) :
							 CallMaths(f.m_Name, { v[0], v[1], v[2], v[3], v[4], v[5] });
			ASSERT_TRUE(ok);
			const u32	written = l.m_ResultStride0 ? 1u : kLanes;
			for (u32 i = 0; i < written; ++i)
			{
				const std::vector<float>	want = oneLane(i, l.m_Broadcast);
				EXPECT_EQ(memcmp(&result[i * (f.m_Result + l.m_Pad)], want.data(), f.m_Result * 4), 0) << "lane " << i;
				for (u32 k = f.m_Result; k < f.m_Result + l.m_Pad; ++k)
					EXPECT_EQ(result[i * (f.m_Result + l.m_Pad) + k], kUntouched) << "padding of lane " << i;
			}
			for (u32 k = written * (f.m_Result + l.m_Pad); k < result.size(); ++k)
				EXPECT_EQ(result[k], kUntouched) << "past the written lanes, float " << k;
		}
	}
}

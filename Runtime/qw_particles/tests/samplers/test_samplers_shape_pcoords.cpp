// The "shape" namespace of parametric-coordinate functions and the
// "shapeType" enumeration: declarations in order, the inline encodings (the
// very words the mesh and box shapes read), the mesh-surface validity test,
// and the overloads the CPU binds by name.
#include "sampler_script.h"
#include "ps_test_scope.h"

#include "ps_samplers_shape.h"
#include "ge_mesh_sampler.h"

#include <gtest/gtest.h>

using namespace QwSamplersTest;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// Each test compiles one-line scripts against the fields declared in SetUp, then looks either
	// at the constants they fold to or at the keys of the calls left in the program. The scope
	// member stands before the compiler, so it is built first and destroyed last.
	class ShapePCoords : public ::testing::Test
	{
	protected:
		// GoogleTest runs this once, before the first fixture object of the suite is constructed,
		// so the process-wide setup is done before any m_Compiler exists.
		static void	SetUpTestSuite() { CSamplerScript::SetUpProcess(); }

		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			// The "in" fields are per-particle values that cannot fold, which the binding test
			// relies on; the "out" fields give each script something to store. Parametric
			// coordinates travel as int3.
			ASSERT_TRUE(m_Compiler.Init({
				{ "inI", BaseType_Int, Compiler::Frequency_PerParticle },
				{ "inF", BaseType_Float, Compiler::Frequency_PerParticle },
				{ "inP", BaseType_Int3, Compiler::Frequency_PerParticle },
				{ "outI", BaseType_Int, Compiler::Frequency_PerParticle },
				{ "outP", BaseType_Int3, Compiler::Frequency_PerParticle },
				{ "outF3", BaseType_Float3, Compiler::Frequency_PerParticle },
				{ "outB", BaseType_Bool, Compiler::Frequency_PerParticle },
			}));
		}

		// The folded lanes stored to `field` by `script`, at the full build level.
		std::array<u32, 4>	Folded(const char *script, const char *field)
		{
			// All-ones marks lanes that were not filled. The checks here are EXPECT, not ASSERT,
			// because a fatal GoogleTest assertion can only be used in a function returning void.
			std::array<u32, 4>	lanes = { ~0u, ~0u, ~0u, ~0u };
			EXPECT_TRUE(m_Compiler.Lower(script)) << script << "\n" << m_Compiler.MessageText();
			if (m_Compiler.m_IR == nullptr)
				return lanes;
			// The optimized program stays in a local, because the value StoredValue returns is
			// looked up again in that same program by ConstantLanes.
			PCompilerIR	ir = m_Compiler.Optimized(kAllStages);
			EXPECT_TRUE(ConstantLanes(*ir, StoredValue(*ir, field), lanes)) << script;
			return lanes;
		}

		QwParticlesTest::CParticlesScope	m_Scope;
		CSamplerScript	m_Compiler;
	};
}

TEST_F(ShapePCoords, DeclarationsInOrder)
{
	const PCompilerSymbolRegistry	ns = m_Compiler.m_Env.m_RootRegistry->FindNamespace(CStringId("shape"));
	ASSERT_NE(ns, nullptr);
	EXPECT_STREQ(ns->Help(), "Helpers to build shape parametric coordinates from scratch");
	struct SRow { const char *m_Name; std::vector<u32> m_Words; std::vector<bool> m_Inline; };
	// Each row lists, per overload, the expected call flags and whether a builder expands it
	// inline. The two go together throughout the table: word 0 with a builder, 0x2C without one.
	const SRow	rows[] =
	{
		{ "buildPCoordsMesh", { 0x2C, 0, 0 }, { false, true, true } },
		{ "buildPCoordsBox", { 0, 0x2C }, { true, false } },
		{ "buildPCoordsBoxRegular", { 0x2C }, { false } },
		{ "buildPCoordsSphere", { 0x2C }, { false } },
		{ "buildPCoordsSphereRegular", { 0x2C }, { false } },
		{ "buildPCoordsCapsule", { 0x2C }, { false } },
		{ "buildPCoordsCylinder", { 0x2C }, { false } },
		{ "buildPCoordsCylinderRegular", { 0x2C }, { false } },
		{ "buildPCoordsCone", { 0x2C, 0x2C }, { false, false } },
		{ "buildPCoordsConeRegular", { 0x2C }, { false } },
		{ "disassemblePCoordsBoxSurface", { 0x2C }, { false } },
		{ "disassemblePCoordsBoxVolume", { 0 }, { true } },
		{ "disassemblePCoordsSphere", { 0x2C }, { false } },
		{ "disassemblePCoordsCapsule", { 0x2C }, { false } },
		{ "disassemblePCoordsCylinder", { 0x2C }, { false } },
		{ "disassemblePCoordsCone", { 0x2C }, { false } },
		{ "isValidPCoordsMeshSurface", { 0 }, { true } },
	};
	u32	previousSlot = 0;
	for (const SRow &row : rows)
	{
		const u32	slot = ns->FindSymbol(CStringId(row.m_Name));
		ASSERT_NE(slot, kInvalidIndex) << row.m_Name;
		// Rising slots prove the declaration order. Equality is allowed so that the first row may
		// sit in slot 0, the starting value of previousSlot.
		EXPECT_GE(slot, previousSlot) << row.m_Name;
		previousSlot = slot;
		const SCompilerSymbol	&s = ns->GetSymbol(slot);
		// Fatal, because the loop below indexes m_Words and m_Inline by overload number.
		ASSERT_EQ(s.m_Overloads.Count(), row.m_Words.size()) << row.m_Name;
		for (u32 o = 0; o < s.m_Overloads.Count(); ++o)
		{
			EXPECT_EQ(s.m_Overloads[o].m_CallFlags, row.m_Words[o]) << row.m_Name << " " << o;
			EXPECT_EQ(s.m_Overloads[o].m_Builder != nullptr, row.m_Inline[o]) << row.m_Name << " " << o;
			for (const SCompilerParamDecl &p : s.m_Overloads[o].m_Params)
			{
				EXPECT_EQ(p.m_Flags, SCompilerParamDecl::Flag_Stream);
				EXPECT_EQ(p.m_DefaultValue, nullptr);
			}
		}
	}
	// The table has 17 rows, so a function added to the namespace fails here until it gets a row
	// of its own.
	EXPECT_EQ(ns->SymbolCount(), 17u);

	const u32	shapeType = m_Compiler.m_Env.m_TypeLibrary->FindTypeId(CStringView("shapeType"));
	ASSERT_LE(shapeType, 0x3FFFFFFFu);
	const CCompilerTypeClass	*cls = m_Compiler.m_Env.m_TypeLibrary->TypeClass(shapeType);
	const char	*const names[8] = { "box", "sphere", "ellipsoid", "cylinder", "capsule", "cone", "mesh", "collection" };
	ASSERT_EQ(cls->Members().Count(), 8u);
	for (u32 i = 0; i < 8; ++i)
	{
		EXPECT_STREQ(cls->Members()[i].m_Name.Str(), names[i]);
		// An enumerator's value is its position, from box = 0 to collection = 7, so inserting or
		// reordering members changes the values scripts see.
		EXPECT_EQ(cls->Members()[i].m_Value[0], i);
		EXPECT_FALSE(cls->Members()[i].m_Help.Empty());
	}
	EXPECT_STREQ(cls->Members()[6].m_Help.Str(), "Triangle mesh shape, defined by an external mesh resource");
}

// Integer lanes compare directly and float lanes compare as raw bits. The vertex form stores its
// index unscaled in lane 0, and the fourth lane, which int3 does not have, is expected to repeat
// lane 0.
TEST_F(ShapePCoords, InlineEncodingsFold)
{
	// A mesh vertex, a mesh surface point as the mesh samplers hold it, a box
	// volume point and back.
	EXPECT_EQ(Folded("outP = shape.buildPCoordsMesh(7);", "outP"), (std::array<u32, 4>{ 7, 0, 0, 7 }));
	// The surface form stores the triangle's first index, not its number: triangle 2 gives 2 * 3 =
	// 6. U and V follow as float bits, 0.25 being 0x3E800000 and 0.5 being 0x3F000000.
	const std::array<u32, 4>	surface = Folded("outP = shape.buildPCoordsMesh(2, float2(0.25, 0.5));", "outP");
	EXPECT_EQ(surface[0], 6u);
	EXPECT_EQ(surface[1], 0x3E800000u);
	EXPECT_EQ(surface[2], 0x3F000000u);
	const SSurfacePCoords	mesh = { 3 * 2, 0.25f, 0.5f };
	// Comparing bytes ties the script encoding to the layout of SSurfacePCoords; reordering or
	// resizing its fields breaks the match even if the values agree.
	EXPECT_EQ(__builtin_memcmp(&mesh, surface.data(), sizeof(mesh)), 0);
	const std::array<u32, 4>	box = Folded("outP = shape.buildPCoordsBox(float3(1, 0, 0));", "outP");
	// 1065353216 is 0x3F800000, the bits of 1.0f: the box volume form keeps the position's bits
	// and does no numeric conversion to int.
	EXPECT_EQ(box[0], 1065353216u);
	EXPECT_EQ(box[1], 0u);
	EXPECT_EQ(box[2], 0u);
	const std::array<u32, 4>	back = Folded("outF3 = shape.disassemblePCoordsBoxVolume(shape.buildPCoordsBox(float3(1, 0, 0)));", "outF3");
	EXPECT_EQ(AsFloat(back[0]), 1.0f);
	EXPECT_EQ(AsFloat(back[1]), 0.0f);
	EXPECT_EQ(AsFloat(back[2]), 0.0f);
	EXPECT_EQ(Folded("outI = shapeType.collection;", "outI")[0], 7u);
}

// The cases mark out the accepted triangle: offset, U and V not negative, and U + V at most 1. The
// edge counts as inside, so 0.5 + 0.5 passes while 0.75 + 0.5 = 1.25 fails. NaN must fail too,
// although every ordered comparison with it is false, so a test written as "reject if greater than
// 1" would let it through.
TEST_F(ShapePCoords, MeshSurfaceValidity)
{
	struct SCase { s32 m_Offset; float m_U, m_V; bool m_Valid; };
	const SCase	cases[] =
	{
		{ 0, 0.0f, 0.0f, true },			// the zero coordinate stays valid
		{ 6, 0.25f, 0.5f, true },
		{ 3, 0.0f, 1.0f, true },
		{ 3, 0.5f, 0.5f, true },
		{ -3, 0.25f, 0.25f, false },
		{ 3, -0.25f, 0.5f, false },
		{ 3, 0.75f, 0.5f, false },
		{ 3, __builtin_nanf(""), 0.0f, false },
		{ 3, 0.0f, __builtin_inff(), false },
	};
	for (const SCase &c : cases)
	{
		// U and V are written as the signed decimal of their bits, for example 0.25 as 1048576000.
		// This fits an int3 argument and carries NaN and infinity exactly, which decimal float
		// text would not.
		const std::string	script = "outB = shape.isValidPCoordsMeshSurface(int3(" + std::to_string(c.m_Offset) + ", " +
									 std::to_string(s32(AsBits(c.m_U))) + ", " + std::to_string(s32(AsBits(c.m_V))) + "));";
		EXPECT_EQ(Folded(script.c_str(), "outB")[0] != 0, c.m_Valid) << script;
	}
}

// A key is the function's name followed by its argument types, so overloads of one name stay
// distinct. The keys are read right after lowering, with no optimizer stage run.
TEST_F(ShapePCoords, BoundOverloadsAndArity)
{
	struct SCase { const char *m_Script; const char *m_Key; };
	const SCase	cases[] =
	{
		{ "outP = shape.buildPCoordsBox(inI, float2(inF, 0));", "shape.buildPCoordsBox_int_float2" },
		{ "outP = shape.buildPCoordsCone(inF, inF);", "shape.buildPCoordsCone_float_float" },
		{ "outP = shape.buildPCoordsCone(inF, inF, inF);", "shape.buildPCoordsCone_float_float_float" },
		{ "outP = shape.buildPCoordsMesh(inI, float3(inF, 0, 0));", "shape.buildPCoordsMesh_int_float3" },
		{ "outF3 = shape.disassemblePCoordsSphere(inP);", "shape.disassemblePCoordsSphere_int3" },
	};
	for (const SCase &c : cases)
	{
		ASSERT_TRUE(m_Compiler.Lower(c.m_Script)) << c.m_Script << "\n" << m_Compiler.MessageText();
		EXPECT_EQ(CallKeys(*m_Compiler.m_IR), std::vector<std::string>{ c.m_Key }) << c.m_Script;
	}
	// The cone builder takes two or three floats, so a single argument matches neither overload
	// and lowering must fail.
	EXPECT_FALSE(m_Compiler.Lower("outP = shape.buildPCoordsCone(inF);"));
	// Inline forms leave no call.
	ASSERT_TRUE(m_Compiler.Lower("outP = shape.buildPCoordsMesh(inI, float2(inF, inF));"));
	// The arguments are per-particle values, so the call is gone because the builder expanded it
	// during lowering, not because it folded.
	EXPECT_TRUE(CallKeys(*m_Compiler.m_IR).empty());
}

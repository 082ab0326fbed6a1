// The vector-field kind: content hash, resource checks, symbol binding, and
// "samplerVectorField" with the folding and range hooks of "sample".
#include "kinds_test.h"

#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"

#include <bit>
#include <cmath>

using namespace QwSamplersTest;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// Gives each test its own node, whose descriptor it may edit freely through m_Desc. The
	// folding and range hooks read that descriptor when they run, not when the symbol is declared,
	// so a test can declare once, change the settings and ask again.
	class VectorFieldKind : public KindsTest
	{
	protected:
		void	SetUp() override
		{
			// The base set-up runs first because CreateNode is handed m_Graph. A failed ASSERT in
			// SetUp makes GoogleTest skip the test body, so the tests use m_Node and m_Desc
			// without checking them again.
			KindsTest::SetUp();
			m_Node = CParticleNodeSamplerData_VectorField::CreateNode(m_Graph.Get());
			ASSERT_NE(m_Node, nullptr);
			m_Desc = m_Node->ResourceDesc_VectorField();
			ASSERT_NE(m_Desc, nullptr);
			m_Node->PostBuild();
			ASSERT_NE(m_Node->m_CachedSampler, nullptr);
		}

		// A 2-vector Fp32 field holding the two vectors.
		static PVectorField	Field(const CFloat3 &a, const CFloat3 &b)
		{
			PVectorField	field = Mem::New<CVectorField>();
			// Two cells of three floats make 2 * 3 * 4 = 24 bytes, the size of `values`; a change
			// to the dimensions has to change the array with them.
			field->m_Dimensions = CUint4(2, 1, 1, 1);
			const float	values[6] = { a.x(), a.y(), a.z(), b.x(), b.y(), b.z() };
			field->m_Data = CRefCountedMemoryBuffer::Alloc(sizeof(values), 64, values, sizeof(values));
			return field;
		}

		// The range the hook gives the call of `script` (lowered once per test).
		SValueRange	RangeOf(u32 switches)
		{
			// A start value that no case expects: if the hook returned true without writing the
			// range, the comparison in the caller would fail.
			SValueRange	range = SValueRange::Floats(123.0f, 456.0f);
			const std::vector<SCall>	calls = CSamplerScript::Calls(*m_S.m_IR);
			// ASSERT_EQ cannot be used in a function that returns a value, so the count is checked
			// a second time to keep calls[0] from being read out of an empty list.
			EXPECT_EQ(calls.size(), 1u);
			if (calls.size() != 1)
				return range;
			SIROptimizerOptions	options;
			options.m_Switches = switches;
			// The hook has to return true in every case, also where it knows no bound: "unbounded"
			// is a full range that it writes, not a failure.
			EXPECT_TRUE(CParticleNodeSamplerData_VectorField::_SampleRange(m_S.m_IR.Get(), nullptr, &options, &m_S.m_IR->Function()->At(calls[0].m_Position), &range));
			return range;
		}

		// The settings of a new descriptor.
		static void	Reset(CResourceDescriptor_VectorField &d)
		{
			// The settings that enter the content hash must equal those of a newly created node.
			// The hash test takes its base value before the first Reset and compares every later
			// case with it.
			d.m_GlobalScale = 1.0f;
			d.m_Strength = 0.1f;
			d.m_DataSource = CResourceDescriptor_VectorField::Source_Procedural;
			d.m_VectorFieldResource = CString();
			d.m_Wavelength = 0.5f;
			d.m_Octaves = 2;
			d.m_Lacunarity = 0.5f;
			d.m_Gain = 0.5f;
			d.m_Interpolator = CResourceDescriptor_VectorField::Interpolator_Cubic;
			d.m_FlowFactor = 1.0f;
			d.m_DivergenceFactor = 0.0f;
			d.m_FastFakeFlow = false;
			d.m_GainMultiplier = 1.0f;
			// Without this, a field loaded by one case would remain for the next: "external, no
			// field" follows the grid cases and would still get their bound.
			d.m_VectorField.Clear();
		}

		static SValueRange	Unbounded() { SValueRange r; SValueRange::SetFull(r, BaseType_Float3); return r; }
		static SValueRange	Symmetric(float b) { return SValueRange::Floats(-b, b); }

		TRefPtr<CParticleNodeSamplerData_VectorField>	m_Node;
		// A plain pointer that holds no reference; it is valid as long as the descriptor obtained
		// from m_Node is.
		CResourceDescriptor_VectorField					*m_Desc = nullptr;
	};
}

TEST_F(VectorFieldKind, ContentHashFollowsSourceStrengthAndGainMultiplierOnly)
{
	// The expected input of the MD5, word by word. 0x3F800000 is the bit pattern of 1.0f, the gain
	// multiplier; the first two words are 0 for a procedural source with a strength other than 0.
	std::vector<u8>	bytes;
	AppendWords(bytes, { 0, 0, 0x3F800000u, 0 });
	const std::string	base = SpecificHash(*m_Node);
	EXPECT_EQ(base, MD5Hex(bytes));
	// Each row edits one aspect of the default settings and says whether the hash must move.
	// Strength counts only as zero or not zero: 0.1 to 3.0 keeps the hash, 0.0 changes it. A path
	// does not count while the source is procedural.
	const struct { const char *m_Name; void (*m_Edit)(CResourceDescriptor_VectorField &); bool m_Changes; }	cases[] =
	{
		{ "octaves", [](CResourceDescriptor_VectorField &d) { d.m_Octaves = 7; }, false },
		{ "wavelength", [](CResourceDescriptor_VectorField &d) { d.m_Wavelength = 3.0f; }, false },
		{ "gain, lacunarity, flow", [](CResourceDescriptor_VectorField &d) { d.m_Gain = 0.9f; d.m_Lacunarity = 0.1f; d.m_FlowFactor = 2.0f; d.m_FastFakeFlow = true; }, false },
		{ "strength", [](CResourceDescriptor_VectorField &d) { d.m_Strength = 3.0f; }, false },
		{ "path, procedural", [](CResourceDescriptor_VectorField &d) { d.m_VectorFieldResource = "fields/wind.qwvf"; }, false },
		{ "strength 0", [](CResourceDescriptor_VectorField &d) { d.m_Strength = 0.0f; }, true },
		{ "gain multiplier", [](CResourceDescriptor_VectorField &d) { d.m_GainMultiplier = 1.5f; }, true },
		{ "external", [](CResourceDescriptor_VectorField &d) { d.m_DataSource = CResourceDescriptor_VectorField::Source_External; }, true },
	};
	for (const auto &c : cases)
	{
		c.m_Edit(*m_Desc);
		// Checks both directions: a setting that should count but does not fails just like one
		// that should not count but does.
		EXPECT_EQ(SpecificHash(*m_Node) != base, c.m_Changes) << c.m_Name;
		Reset(*m_Desc);
	}
	// With an external source and strength 0 both leading words become 1, and the path follows as
	// its 16 characters without a terminator. The last word stays 0 even though there is a path.
	m_Desc->m_DataSource = CResourceDescriptor_VectorField::Source_External;
	m_Desc->m_VectorFieldResource = "fields/wind.qwvf";
	m_Desc->m_Strength = 0.0f;
	bytes.clear();
	AppendWords(bytes, { 1, 1, 0x3F800000u, 0 });
	AppendBytes(bytes, "fields/wind.qwvf", 16);
	EXPECT_EQ(SpecificHash(*m_Node), MD5Hex(bytes));
}

TEST_F(VectorFieldKind, ResourceChecks)
{
	typedef CResourceDescriptor_VectorField	D;
	const char	*dangerous = "dangerous turbulence: has its 'GainMultiplier' different from 1.0, this will produce unstable noise, prefer keeping this to 1";
	// m_Field selects the resource: 0 is a null pointer, 1 a field object without data, 2 a field
	// with two vectors. A code of 0 means that no message may appear. "External, empty path" has a
	// gain multiplier of 2.0 and still expects silence, since that check applies to procedural
	// sources. NaN differs from 1.0 and so has to be reported.
	const struct { const char *m_Name; D::ESource m_Source; float m_GainMultiplier; const char *m_Path; int m_Field; u32 m_Code; const char *m_Text; }	cases[] =
	{
		{ "procedural 1.0", D::Source_Procedural, 1.0f, "", 0, 0, nullptr },
		{ "procedural 1.0001", D::Source_Procedural, 1.0001f, "", 0, 1613, dangerous },
		{ "procedural NaN", D::Source_Procedural, NAN, "", 0, 1613, dangerous },
		{ "procedural, unloaded path", D::Source_Procedural, 1.0f, "fields/wind.qwvf", 0, 0, nullptr },
		{ "external, empty path", D::Source_External, 2.0f, "", 0, 0, nullptr },
		{ "external, not loaded", D::Source_External, 1.0f, "fields/wind.qwvf", 0, 1614, "could not load vectorfield asset \"fields/wind.qwvf\"" },
		{ "external, empty field", D::Source_External, 1.0f, "fields/wind.qwvf", 1, 1614, "could not load vectorfield asset \"fields/wind.qwvf\"" },
		{ "external, loaded", D::Source_External, 1.0f, "fields/wind.qwvf", 2, 0, nullptr },
	};
	for (const auto &c : cases)
	{
		m_Desc->m_DataSource = c.m_Source;
		m_Desc->m_GainMultiplier = c.m_GainMultiplier;
		m_Desc->m_VectorFieldResource = c.m_Path;
		// The temporary PVectorField lives until the end of the statement, so the field still
		// exists while the TResourcePtr is built from the raw pointer and assigned.
		m_Desc->m_VectorField = TResourcePtr<CVectorField>(c.m_Field == 0 ? nullptr : (c.m_Field == 1 ? PVectorField(Mem::New<CVectorField>()) : Field(CFloat3(1.0f), CFloat3(2.0f))).Get(), nullptr);
		CCompilerMessageStream	messages;
		m_Node->_CheckResource(messages);
		// Has to be an ASSERT: the lines below read messages[0], which does not exist when the
		// count is 0.
		ASSERT_EQ(messages.Count(), c.m_Code != 0 ? 1u : 0u) << c.m_Name;
		if (c.m_Code == 0)
			continue;
		EXPECT_EQ(messages[0].m_Code, c.m_Code) << c.m_Name;
		EXPECT_STREQ(messages[0].m_Text.Str(), c.m_Text) << c.m_Name;
		// A message names its node by address, which is how its origin leads back to the node that
		// was checked.
		EXPECT_EQ(messages[0].m_Location.FirstOrigin(), u64(ureg(m_Node.Get())));
	}
}

TEST_F(VectorFieldKind, SymbolsBindOnlyFieldsThatLoaded)
{
	typedef CResourceDescriptor_VectorField	D;
	const void	*cached = m_Node->m_CachedSampler.Get();
	// m_Bound is the value the symbol must carry. A procedural source binds the cached sampler
	// even when its path has no loaded field, and so does an external source with an empty path;
	// an external source with a path needs the field. m_NeverOptimize and overridable each prevent
	// the binding on their own.
	const struct { const char *m_Name; D::ESource m_Source; const char *m_Path; bool m_Loaded; bool m_NeverOptimize; bool m_Overridable; const void *m_Bound; }	cases[] =
	{
		{ "procedural", D::Source_Procedural, "fields/wind.qwvf", false, false, false, cached },
		{ "external, empty path", D::Source_External, "", false, false, false, cached },
		{ "external, loaded", D::Source_External, "fields/wind.qwvf", true, false, false, cached },
		{ "external, not loaded", D::Source_External, "fields/wind.qwvf", false, false, false, nullptr },
		{ "never optimize", D::Source_Procedural, "", false, true, false, nullptr },
		{ "overridable", D::Source_Procedural, "", false, false, true, nullptr },
	};
	for (const auto &c : cases)
	{
		// The descriptor and m_NeverOptimize are set before Declare, because the binding is
		// decided there. Each case declares its symbol under its own name, so the lookup cannot
		// find the symbol of an earlier case.
		m_Desc->m_DataSource = c.m_Source;
		m_Desc->m_VectorFieldResource = c.m_Path;
		m_Desc->m_VectorField = TResourcePtr<CVectorField>(c.m_Loaded ? Field(CFloat3(0.0f), CFloat3(1.0f)).Get() : nullptr, nullptr);
		m_Node->m_NeverOptimize = c.m_NeverOptimize;
		m_S.Declare(*m_Node, c.m_Name, c.m_Overridable);
		ASSERT_NE(m_S.Symbol(c.m_Name), nullptr) << c.m_Name;
		EXPECT_EQ(m_S.Symbol(c.m_Name)->m_Value, c.m_Bound) << c.m_Name;
	}
	// Forbidding options bind nothing either.
	SEffectBuildOptions	forbidden;
	forbidden.SetMode(0);
	// Source and m_NeverOptimize go back to a state that binds, which leaves the build options as
	// the reason for the null value.
	m_Desc->m_DataSource = D::Source_Procedural;
	m_Node->m_NeverOptimize = false;
	m_S.Declare(*m_Node, "forbidden", false, forbidden);
	EXPECT_EQ(m_S.Symbol("forbidden")->m_Value, nullptr);
}

TEST_F(VectorFieldKind, SampleMemberAndItsBindingNames)
{
	const CCompilerTypeClass	*cls = m_S.Class("samplerVectorField");
	ASSERT_NE(cls, nullptr);
	ASSERT_EQ(cls->MemberFunctions().Count(), 1u);		// no "sampleCurl"
	const CCompilerTypeClass::SMemberFunction	&sample = cls->MemberFunctions()[0];
	EXPECT_STREQ(sample.m_Name.Str(), "sample");
	EXPECT_EQ(sample.m_Words[1], 0u);
	ASSERT_EQ(sample.m_Overloads.Count(), 2u);
	const CCompilerTypeLibrary	&lib = *m_S.m_Env.m_TypeLibrary;
	// Overload 0 takes a float3, overload 1 a float3 and a float. Both end in the SceneCtx and one
	// more parameter, which is why the indices shift by o: the context is parameter 1 or 2, the
	// last one parameter 2 or 3. These two are the defaults counted above, so scripts leave them
	// out.
	for (u32 o = 0; o < 2; ++o)
	{
		const SCompilerFunctionDecl	&decl = sample.m_Overloads[o];
		EXPECT_EQ(u32(decl.m_ResultType), lib.TypeIdOfValueType(BaseType_Float3));
		EXPECT_EQ(decl.m_CallFlags, 0x2Cu);
		EXPECT_EQ(decl.m_DefaultCount, 2u);
		ASSERT_EQ(decl.m_Params.Count(), 3u + o);
		EXPECT_EQ(u32(decl.m_Params[o + 1].m_Type), lib.FindTypeId(CStringView("SceneCtx")));
		EXPECT_EQ(decl.m_Params[o + 1].m_Flags, 0u);
		EXPECT_EQ(decl.m_Params[o + 2].m_Flags, 4u);
		EXPECT_NE(decl.m_Binding[0], nullptr);
		EXPECT_NE(decl.m_Binding[2], nullptr);
		EXPECT_EQ(decl.m_Binding[3], nullptr);
	}
	// The class was found above, so it is already declared in this environment; a second
	// declaration has to be refused.
	EXPECT_FALSE(CParticleNodeSamplerData_VectorField::DeclareScriptType(m_S.m_Env));

	// "vf" is a fixed sampler and "attr" an overridable one. The same call on "attr" must end up
	// at a binding whose name ends in "_pCtxI".
	m_S.Declare(*m_Node, "vf", false);
	m_S.Declare(*m_Node, "attr", true);
	const struct { const char *m_Script; const char *m_Key; }	cases[] =
	{
		{ "outF3 = vf.sample(inF3);", "samplerVectorField:sample_float3_SceneCtx" },
		{ "outF3 = vf.sample(inF3, inF);", "samplerVectorField:sample_float3_float_SceneCtx" },
		{ "outF3 = attr.sample(inF3);", "samplerVectorField:sample_float3_SceneCtx_pCtxI" },
		{ "outF3 = attr.sample(inF3, inF);", "samplerVectorField:sample_float3_float_SceneCtx_pCtxI" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(KeysAfter(c.m_Script, kAllStagesAndSamplers), std::vector<std::string>{ c.m_Key }) << c.m_Script;
}

// An empty field (Strength 0) folds "sample" to (0, 0, 0); any other keeps the call.
TEST_F(VectorFieldKind, EmptyFieldFoldsToZero)
{
	// Declared once while the strength is still 0.1. Each KeysAfter below sees the strength set
	// just before it, so the folding cannot depend on a value taken at declaration.
	m_S.Declare(*m_Node, "vf", false);
	m_Desc->m_Strength = 0.0f;
	EXPECT_TRUE(KeysAfter("outF3 = vf.sample(inF3);", kAllStagesAndSamplers).empty());
	// Finds the first store to an external in the optimized code and returns the register it
	// writes out, or a default CRegID if there is no store.
	const CRegID	stored = [this]() {
		for (u32 p = 0; p < m_Optimized->Function()->Count(); ++p)
			if (m_Optimized->Function()->At(p).m_Opcode == Opcode_StoreToExternal)
				return m_Optimized->Function()->At(p).Operand(0);
		return CRegID();
	}();
	// Index() may be used on the constant table only if the register is a constant, so the test
	// stops here otherwise.
	ASSERT_TRUE(stored.IsConstant());
	for (u32 lane = 0; lane < 3; ++lane)
		EXPECT_EQ(m_Optimized->Constants()[stored.Index()].m_Lanes[lane], 0u);
	m_Desc->m_Strength = 0.1f;
	EXPECT_EQ(KeysAfter("outF3 = vf.sample(inF3);", kAllStagesAndSamplers).size(), 1u);
}

TEST_F(VectorFieldKind, SampleRanges)
{
	typedef CResourceDescriptor_VectorField	D;
	// The order matters: "vf" is declared while optimisation is allowed and stays bound, "plain"
	// is declared afterwards and gets no value. With nothing bound the hook can give no bound for
	// "plain". The flag stays true below and does not affect "vf" any more.
	m_S.Declare(*m_Node, "vf", false);
	m_Node->m_NeverOptimize = true;
	m_S.Declare(*m_Node, "plain", false);
	ASSERT_TRUE(m_S.Lower("outF3 = plain.sample(inF3);")) << m_S.MessageText();
	EXPECT_EQ(RangeOf(kAllStagesAndSamplers), Unbounded());

	// Lowered once for all cases; from here on the cases differ just in descriptor settings and
	// switches.
	ASSERT_TRUE(m_S.Lower("outF3 = vf.sample(inF3, inF);")) << m_S.MessageText();
	// The constant and procedural bounds are already given with kAllStages, while the bound read
	// from a grid needs kAllStagesAndSamplers. A negative strength gives no bound for procedural
	// noise but does for a grid. The empty SValueRange() in two grid rows is a placeholder,
	// replaced by `grid` in the loop.
	const struct { const char *m_Name; void (*m_Edit)(D &); u32 m_Switches; SValueRange m_Range; }	cases[] =
	{
		{ "empty", [](D &d) { d.m_Strength = 0.0f; }, kAllStages, SValueRange::Floats(0.0f, 0.0f) },
		{ "no octave", [](D &d) { d.m_Octaves = 0; }, kAllStages, SValueRange::Floats(-0.0f, 0.0f) },
		{ "quintic", [](D &d) { d.m_Strength = 1.0f; d.m_Interpolator = D::Interpolator_Quintic; d.m_FlowFactor = 1.0f; }, kAllStages, Symmetric(13.500001f) },
		{ "hostile octave count", [](D &d) { d.m_Octaves = 0xFFFFFFFFu; }, kAllStagesAndSamplers, Unbounded() },
		{ "negative strength", [](D &d) { d.m_Strength = -1.0f; }, kAllStagesAndSamplers, Unbounded() },
		{ "grid", [](D &d) { d.m_DataSource = D::Source_External; d.m_VectorFieldResource = "fields/wind.qwvf"; d.m_Strength = 2.0f;
							  d.m_VectorField = TResourcePtr<CVectorField>(Field(CFloat3(-1, 2, 3), CFloat3(1, -2, -3)).Get(), nullptr); }, kAllStagesAndSamplers, SValueRange() },
		{ "grid without static optimisations", [](D &d) { d.m_DataSource = D::Source_External; d.m_VectorFieldResource = "fields/wind.qwvf"; d.m_Strength = 2.0f;
							  d.m_VectorField = TResourcePtr<CVectorField>(Field(CFloat3(-1, 2, 3), CFloat3(1, -2, -3)).Get(), nullptr); }, kAllStages, Unbounded() },
		{ "grid, negative strength", [](D &d) { d.m_DataSource = D::Source_External; d.m_VectorFieldResource = "fields/wind.qwvf"; d.m_Strength = -2.0f;
							  // Scaling by -2 turns the x range [-1, 1] into 2 and -2, so the ends
							  // have to change places. The field is symmetric about 0, which makes
							  // the result the same as for +2.
							  d.m_VectorField = TResourcePtr<CVectorField>(Field(CFloat3(-1, 2, 3), CFloat3(1, -2, -3)).Get(), nullptr); }, kAllStagesAndSamplers, SValueRange() },
		{ "external, no field", [](D &d) { d.m_DataSource = D::Source_External; d.m_VectorFieldResource = "fields/wind.qwvf"; }, kAllStagesAndSamplers, Unbounded() },
	};
	// The smallest and largest component of the two vectors times the strength 2: x from [-1, 1]
	// to [-2, 2], y from [-2, 2] to [-4, 4], z from [-3, 3] to [-6, 6].
	SValueRange	grid = SValueRange::Floats(0.0f, 0.0f);
	grid.SetLaneFloat(0, -2.0f, 2.0f);
	grid.SetLaneFloat(1, -4.0f, 4.0f);
	grid.SetLaneFloat(2, -6.0f, 6.0f);
	for (const auto &c : cases)
	{
		Reset(*m_Desc);
		c.m_Edit(*m_Desc);
		const SValueRange	range = RangeOf(c.m_Switches);
		// A case whose name starts with "grid" and that uses the sampler switches is compared with
		// `grid`, all others with their own row. A new case with such a name therefore has its
		// m_Range ignored.
		const SValueRange	&expected = std::string(c.m_Name).rfind("grid", 0) == 0 && c.m_Switches == kAllStagesAndSamplers ? grid : c.m_Range;
		EXPECT_EQ(range, expected) << c.m_Name << ": [" << range.MinFloat(0) << ", " << range.MaxFloat(0) << "]";
	}
	// The sign of the zero bound survives: Octaves 0 gives -0.0 below.
	Reset(*m_Desc);
	m_Desc->m_Octaves = 0;
	// Min holds raw bits, and 0x80000000 is the sign bit alone, -0.0f. Reading it directly makes
	// the check independent of how == treats the two zeros.
	EXPECT_EQ(RangeOf(kAllStages).Min[1], 0x80000000u);
}

// Settings come from effect files: saved and read back, a hostile octave
// count reaches the range hook unchanged and gives no bound.
TEST_F(VectorFieldKind, SettingsReadBackFromFilesKeepTheirBits)
{
	// Three values at the edge of their types: the largest u32, a NaN, and an enumerator number
	// without a name.
	m_Desc->m_Octaves = 0xFFFFFFFFu;
	m_Desc->m_GainMultiplier = NAN;
	m_Desc->m_Interpolator = CResourceDescriptor_VectorField::EInterpolator(9);
	for (bool binary : { false, true })
	{
		const std::vector<u8>	bytes = WriteFile(m_File->Get(), binary);
		ASSERT_FALSE(bytes.empty());
		const PBaseObjectFile	file = LoadFile(bytes, binary ? "tests/vf_round_trip.qwb" : "tests/vf_round_trip.qwfx");
		ASSERT_NE(file, nullptr);
		const CResourceDescriptor_VectorField	*loaded = nullptr;
		// Searches the loaded objects by type. `loaded` points into the file, so all checks on it
		// have to come before file->Unload().
		for (const PBaseObject &object : file->Objects())
			if (const CResourceDescriptor_VectorField *d = HBO::Cast<CResourceDescriptor_VectorField>(object.Get()))
				loaded = d;
		ASSERT_NE(loaded, nullptr);
		EXPECT_EQ(loaded->m_Octaves, 0xFFFFFFFFu) << binary;
		// The text encoding writes a NaN as 0 and reads a value without a name
		// as the default; the binary one keeps both.
		if (binary)
		{
			EXPECT_TRUE(std::isnan(loaded->m_GainMultiplier));
			EXPECT_EQ(u32(loaded->m_Interpolator), 9u);
		}
		file->Unload();
	}
	// The hook reads m_Desc, which still carries the three values set at the top.
	m_S.Declare(*m_Node, "vf", false);
	ASSERT_TRUE(m_S.Lower("outF3 = vf.sample(inF3);")) << m_S.MessageText();
	EXPECT_EQ(RangeOf(kAllStagesAndSamplers), Unbounded());
}

// The maths-function and waveform nodes: function codes against the
// compiler's front-end rows, titles, keyword texts, documentation, field
// states, hash shares, MathFunction2's input resizing and MathFunction3's
// input names.
#include "nodes3_test_util.h"

#include "cp_ir_ops.h"

using namespace QwNodesTest;

namespace
{
	typedef CParticleNodeMathFunction1	CFn1;
	typedef CParticleNodeMathFunction2	CFn2;
	typedef CParticleNodeMathFunction3	CFn3;
	typedef CParticleNodeMathWaveform	CWave;
	typedef Compiler::IR::SOp_MathFunc	SMathFunc;

	// Makes a missing name comparable as text, since building a std::string from a null pointer is
	// undefined.
	std::string	Name(const char *s) { return s != nullptr ? s : "<null>"; }
}

// Calls static functions only, so it needs the library scope but no file, graph or node.
TEST(MathFunctionNodes, CodesTitlesAndKeywordsByFunction)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	struct SCase
	{
		u32			m_Function;
		// The index of the function's row in the compiler's front-end table. 59 is the answer for
		// a function without such a row and for an unknown value.
		s32			m_Code;
		const char	*m_Title;
		const char	*m_Keywords;
	};
	// Titles are the function's name with its first letter raised, so "fast_sqrt" gives
	// "Fast_sqrt", while keywords hold the name unchanged. The last two rows check that an unknown
	// value gets the fallback texts, even at the top of the u32 range.
	const SCase	fn1[] =
	{
		{ CFn1::Sqrt, 0, "Sqrt", "sqrt math builtin" },
		{ CFn1::Exp, 12, "Exp", "exp math builtin" },
		{ CFn1::FracSign, 24, "FracSign", "fracSign math builtin" },
		{ CFn1::FastSqrt, 33, "Fast_sqrt", "fast_sqrt math builtin" },
		{ CFn1::FastArcSin, 41, "Fast_asin", "fast_asin math builtin" },
		{ CFn1::Floor, 20, "Floor", "floor round math builtin" },
		{ CFn1::Rcp, 16, "Rcp", "1/x one over inversercp math builtin" },
		{ CFn1::FastRcp, 49, "Fast_rcp", "fast_rcp math builtin" },
		{ CFn1::Any, 52, "Any", "any math builtin" },
		{ CFn1::Neg, 59, "Neg", "neg -x math builtin" },
		{ CFn1::OneMinus, 59, "OneMinus", "1-x one minusone_minus math builtin" },
		{ CFn1::BitwiseNot, 59, "Bitwise_Not", "~ ! bitwise_not math builtin" },
		{ 45, 59, "UnknownFn1", " math builtin" },
		{ 0xFFFFFFFFu, 59, "UnknownFn1", " math builtin" },
	};
	for (const SCase &c : fn1)
	{
		EXPECT_EQ(CFn1::CompilerFunctionCode(c.m_Function), c.m_Code) << c.m_Title;
		EXPECT_EQ(Utf8(CFn1::StaticTitle(c.m_Function)), c.m_Title);
		EXPECT_EQ(KeywordText(CFn1::StaticKeywords(c.m_Function)), c.m_Keywords) << c.m_Title;
	}
	// An unknown function has a null name, while its title and documentation fall back to
	// "UnknownFn1". Callers of FunctionName must therefore handle null.
	EXPECT_EQ(Name(CFn1::FunctionName(45)), "<null>");
	EXPECT_EQ(Utf8(CFn1::StaticDocumentation(45)), "UnknownFn1");
	const SCase	fn2[] =
	{
		{ CFn2::ArcTan2, 11, "Atan2", "atan2 math builtin " },
		{ CFn2::FastArcTan2, 44, "Fast_atan2", "fast_atan2 math builtin " },
		{ CFn2::Pow, 28, "Pow", "^ ** pow math builtin " },
		{ CFn2::FastPow, 50, "Fast_pow", "fast_pow math builtin " },
		{ CFn2::Min, 29, "Min", "min math builtin " },
		{ CFn2::Step, 26, "Step", "step math builtin " },
		{ CFn2::Reflect, 59, "Reflect", "reflect math builtin " },
		{ CFn2::Rand, 59, "Rand", "rand math builtin " },
		{ 12, 59, "UnknownFn2", " math builtin " },
	};
	for (const SCase &c : fn2)
	{
		EXPECT_EQ(CFn2::CompilerFunctionCode(c.m_Function), c.m_Code) << c.m_Title;
		EXPECT_EQ(Utf8(CFn2::StaticTitle(c.m_Function)), c.m_Title);
		EXPECT_EQ(KeywordText(CFn2::StaticKeywords(c.m_Function)), c.m_Keywords) << c.m_Title;
	}
	EXPECT_EQ(Name(CFn2::FunctionName(12)), "<null>");
	EXPECT_EQ(Utf8(CFn2::StaticDocumentation(12)), "UnknownFn2");
	// The code column is filler here, as the loop below compares only titles and keywords.
	const SCase	fn3[] =
	{
		{ CFn3::Lerp, 0, "Lerp", "lerp math builtin" }, { CFn3::Select, 0, "Select", "select math builtin" },
		{ 4, 0, "UnknownFn3", " math builtin" },
	};
	for (const SCase &c : fn3)
	{
		EXPECT_EQ(Utf8(CFn3::StaticTitle(c.m_Function)), c.m_Title);
		EXPECT_EQ(KeywordText(CFn3::StaticKeywords(c.m_Function)), c.m_Keywords);
	}
	EXPECT_EQ(Name(CFn3::FunctionName(4)), "<null>");

	// Every function with a code is named after its compiler row, and a fast
	// variant shares its function's text, which ends with the fast line.
	for (u32 f = 0; f < CFn1::Function__Count; ++f)
	{
		const s32	code = CFn1::CompilerFunctionCode(f);
		// Tested before the skip below, so functions without a compiler row need documentation
		// too.
		EXPECT_FALSE(Utf8(CFn1::StaticDocumentation(f)).empty()) << f;
		// 59 stands for no row, so it must not reach FrontEndRow.
		if (code == 59)
			continue;
		const char	*row = SMathFunc::FrontEndRow(u32(code))->m_Name;
		EXPECT_EQ(Name(CFn1::FunctionName(f)), row);
		std::string	title = row;
		// Applies the title rule to the row's name: "sqrt" becomes "Sqrt".
		title[0] = char(toupper(title[0]));
		EXPECT_EQ(Utf8(CFn1::StaticTitle(f)), title);
	}
	// The subtraction pairs each fast variant with its plain function, FastSqrt with value 0 and
	// so on. This holds only while both runs keep the same order without gaps, so a function
	// inserted into one run alone would compare the wrong texts.
	for (u32 f = CFn1::FastSqrt; f <= CFn1::FastRcp; ++f)
	{
		const std::string	doc = Utf8(CFn1::StaticDocumentation(f));
		EXPECT_EQ(doc, Utf8(CFn1::StaticDocumentation(f - CFn1::FastSqrt))) << f;
		// As both texts are equal, the plain function's documentation carries this line too.
		EXPECT_NE(doc.find("\nThe `Fast` version is faster, but gives a lower precision result."), std::string::npos) << f;
	}
	for (u32 f = 0; f < CFn2::Function__Count; ++f)
	{
		const s32	code = CFn2::CompilerFunctionCode(f);
		if (code != 59)
		{
			EXPECT_EQ(Name(CFn2::FunctionName(f)), SMathFunc::FrontEndRow(u32(code))->m_Name);
		}
		// Checked for every function, including those without a compiler row.
		EXPECT_NE(Utf8(CFn2::StaticDocumentation(f)), "UnknownFn2");
	}
}

TEST_F(NodesTest, MathFunctionFieldsStatesAndHashes)
{
	CParticleNodeGraph	*g = m_Graph.Get();
	PParticleNodeMathFunction1	fn1 = CFn1::CreateInGraph(g, CFn1::Sin);
	PParticleNodeMathFunction2	fn2 = CFn2::CreateInGraph(g, CFn2::ArcTan2);
	PParticleNodeMathFunction3	fn3 = CFn3::CreateInGraph(g, CFn3::Clamp);
	ASSERT_TRUE(fn1 != nullptr && fn2 != nullptr && fn3 != nullptr);
	EXPECT_EQ(PinNames(fn1.Get(), true), (std::vector<std::string>{ "Value:auto" }));
	EXPECT_EQ(PinNames(fn1.Get(), false), (std::vector<std::string>{ "Value:auto" }));
	EXPECT_EQ(PinNames(fn3.Get(), true), (std::vector<std::string>{ "Value:auto", "Min:auto", "Max:auto" }));
	EXPECT_EQ(Utf8(fn1->Title()), "Sin");
	EXPECT_EQ(Utf8(fn2->Title()), "Atan2");

	// AngleUnit applies to the angle functions only, and is always hashed.
	struct SState { u32 m_Function; bool m_Hidden; };
	for (const SState &s : { SState{ CFn1::Sin, false }, SState{ CFn1::FastArcTan, false }, SState{ CFn1::ArcTan, false }, SState{ CFn1::Sqrt, true },
							 SState{ CFn1::Exp, true }, SState{ 200, true } })
	{
		// Set directly, so only the state worked out from m_Function is tested. The unknown value
		// 200 hides the field, as Sqrt does.
		fn1->m_Function = s.m_Function;
		EXPECT_EQ(Hidden(fn1.Get(), "AngleUnit"), s.m_Hidden) << s.m_Function;
	}
	ASSERT_TRUE(Set(fn1.Get(), "Function", u32(CFn1::Sqrt)));
	// States are numbers: 0 is shown and 2 is hidden.
	EXPECT_EQ(fn1->_AngleUnitState(), 2u);
	ASSERT_TRUE(Set(fn1.Get(), "AngleUnit", s32(AngleUnit_Radians)));
	// The share is Function, then AngleUnit, in that order. Sqrt hides AngleUnit, yet the Radians
	// set above still counts.
	EXPECT_EQ(Hash(fn1.Get()), ExpectedHash({ CFn1::Sqrt, AngleUnit_Radians }));
	EXPECT_FALSE(Hidden(fn2.Get(), "AngleUnit"));
	// InputCount is hidden for ArcTan2, which takes two inputs, and appears for Max below.
	EXPECT_TRUE(Hidden(fn2.Get(), "InputCount"));
	// AngleUnit was not set on this node, so Degrees is its default.
	EXPECT_EQ(Hash(fn2.Get()), ExpectedHash({ CFn2::ArcTan2, AngleUnit_Degrees }));
	EXPECT_EQ(fn2->_AngleUnitState(), 0u);
	ASSERT_TRUE(Set(fn2.Get(), "Function", u32(CFn2::Pow)));
	EXPECT_TRUE(Hidden(fn2.Get(), "AngleUnit"));
	EXPECT_EQ(fn2->_AngleUnitState(), 2u);
	ASSERT_TRUE(Set(fn2.Get(), "Function", u32(CFn2::Max)));
	EXPECT_FALSE(Hidden(fn2.Get(), "InputCount"));
	// InputCount does not enter the share.
	const std::string	before = Hash(fn2.Get());
	ASSERT_TRUE(Set(fn2.Get(), "InputCount", u32(3)));
	ASSERT_TRUE(Set(fn2.Get(), "InputCount", u32(2)));
	EXPECT_EQ(Hash(fn2.Get()), before);
	// MathFunction3 puts only its function into the hash.
	EXPECT_EQ(Hash(fn3.Get()), ExpectedHash({ CFn3::Clamp }));

	// A node the object model makes carries the field defaults: Min for
	// MathFunction2, whatever value 0 is.
	TRefPtr<CFn2>	fresh = m_File->New<CFn2>();
	ASSERT_NE(fresh, nullptr);
	// Value 0 is ArcTan2, so a merely zeroed member would show up here as the wrong function.
	EXPECT_EQ(fresh->m_Function, u32(CFn2::Min));
	EXPECT_EQ(fresh->m_InputCount, 2u);
	// The list order differs from the numbers, so both are pinned: Rand comes first but is stored
	// as 9. Moving an entry in the list must not change its number.
	EXPECT_EQ(EnumNames(fresh.Get(), "Function"), (std::vector<std::string>{ "Rand=9", "Min=4", "Max=5", "Dot=6", "Cross=7", "Step=1", "Discretize=2", "Reflect=8",
																			 "Pow=3", "FastPow=11", "ArcTan2=0", "FastArcTan2=10" }));
}

TEST_F(NodesTest, MathFunction2ResizesItsInputsWithoutCuttingConnections)
{
	PParticleNodeMathFunction2	node = CFn2::CreateInGraph(m_Graph.Get(), CFn2::Min);
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->m_InputCount, 2u);
	EXPECT_EQ(PinNames(node.Get(), true), (std::vector<std::string>{ "Value:auto", "ValueB:auto" }));
	ASSERT_TRUE(Set(node.Get(), "InputCount", u32(5)));
	// The first two inputs have fixed names; from the third on, the name carries the position
	// counted from one, so index 2 is Value3.
	EXPECT_EQ(PinNames(node.Get(), true), (std::vector<std::string>{ "Value:auto", "ValueB:auto", "Value3:auto", "Value4:auto", "Value5:auto" }));
	EXPECT_EQ(node->EffectiveInputCount(true), 5u);
	PParticleNode	source = Source(*m_File, m_Graph.Get());
	ASSERT_TRUE(Connect(source.Get(), 0, node.Get(), 3));
	// Kept to check later that the same pin object survives, rather than a new pin with a copied
	// link.
	CParticleNodePinIn	*connected = node->InputPin(3);

	// The function alone changes no pin while the count matches InputCount;
	// the next Build applies the two-input rule: Value stays, so does the
	// connected pin, which takes the name ValueB.
	ASSERT_TRUE(Set(node.Get(), "Function", u32(CFn2::Pow)));
	EXPECT_EQ(node->InputPinCount(), 5u);
	// Asked with false, the count follows from the function and InputCount, so Pow answers 2
	// although five pins are still there.
	EXPECT_EQ(node->EffectiveInputCount(false), 2u);
	ASSERT_TRUE(node->Build());
	// The free pins ValueB, Value3 and Value5 go, and the linked one moves from index 3 to index
	// 1.
	EXPECT_EQ(PinNames(node.Get(), true), (std::vector<std::string>{ "Value:auto", "ValueB:auto" }));
	EXPECT_EQ(node->InputPin(1), connected);
	EXPECT_EQ(connected->ConnectedCount(), 1u);

	// Back to Max on the built node: the pins follow InputCount at once.
	// Stored counts outside 2-32 read as the nearest bound.
	ASSERT_TRUE(Set(node.Get(), "Function", u32(CFn2::Max)));
	// InputCount kept its 5 through the time as Pow, so Max brings three inputs back.
	EXPECT_EQ(node->InputPinCount(), 5u);
	node->m_InputCount = 1000;
	EXPECT_EQ(node->EffectiveInputCount(false), 32u);
	// Asked with true, the count is also held to the pins present: 1000 reads as 32 above but as 5
	// here, until Build adds the rest.
	EXPECT_EQ(node->EffectiveInputCount(true), 5u);
	ASSERT_TRUE(node->Build());
	EXPECT_EQ(node->InputPinCount(), 32u);
	EXPECT_EQ(Str(node->InputPin(31)->SelfName()), "Value32");
	node->m_InputCount = 0;
	EXPECT_EQ(node->EffectiveInputCount(false), 2u);
	ASSERT_TRUE(node->Build());
	EXPECT_EQ(node->InputPinCount(), 2u);
	// Going from 32 inputs to 2 removes only free pins, so the linked one is still the same object
	// at index 1.
	EXPECT_EQ(node->InputPin(1), connected);
}

TEST_F(NodesTest, MathFunction3NamesItsInputsAfterTheFunction)
{
	PParticleNodeMathFunction3	node = CFn3::CreateInGraph(m_Graph.Get(), CFn3::Lerp);
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(PinNames(node.Get(), true), (std::vector<std::string>{ "Value:auto", "ValueB:auto", "Cursor:auto" }));
	// Two separate outputs feed the two inputs, so that swapped links would show after the rename.
	PParticleNode	source = Source(*m_File, m_Graph.Get(), 2);
	ASSERT_TRUE(Connect(source.Get(), 0, node.Get(), 1) && Connect(source.Get(), 1, node.Get(), 2));
	ASSERT_TRUE(Set(node.Get(), "Function", u32(CFn3::Select)));
	EXPECT_EQ(PinNames(node.Get(), true), (std::vector<std::string>{ "Value:auto", "ValueIfTrue:auto", "Condition:auto" }));
	// Renaming goes by position and leaves the links alone: ValueB becomes ValueIfTrue at index 1
	// and Cursor becomes Condition at index 2.
	EXPECT_EQ(node->InputPin(1)->ConnectedPin(0), source->OutputPin(0));
	EXPECT_EQ(node->InputPin(2)->ConnectedPin(0), source->OutputPin(1));
	EXPECT_EQ(Utf8(node->Title()), "Select");
	// A value outside the enumeration renames nothing.
	ASSERT_TRUE(Set(node.Get(), "Function", u32(9)));
	EXPECT_EQ(Str(node->InputPin(1)->SelfName()), "ValueIfTrue");
	EXPECT_EQ(Utf8(node->Title()), "UnknownFn3");
	// With two inputs left, nothing is renamed, and the change still counts.
	CParticleNode::_DeletePinObject(node->InputPin(2));
	ASSERT_EQ(node->InputPinCount(), 2u);
	// Brings the hash up to date, so that the dirty flag checked below can come only from the
	// change of function.
	node->GetHash();
	ASSERT_TRUE(Set(node.Get(), "Function", u32(CFn3::Clamp)));
	// Clamp would call the second input Min, but without a third input the names are left as they
	// were.
	EXPECT_EQ(PinNames(node.Get(), true), (std::vector<std::string>{ "Value:auto", "ValueIfTrue:auto" }));
	EXPECT_TRUE(node->IsHashDirty());
}

TEST_F(NodesTest, WaveformTitlesKeywordsAndHash)
{
	PParticleNodeMathWaveform	node = CWave::CreateInGraph(m_Graph.Get(), CWave::FastNoise);
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(Utf8(node->Title()), "FastNoise");
	EXPECT_EQ(Keywords(*node), "wave_fast_noise math waveform builtin");
	EXPECT_EQ(EnumNames(node.Get(), "Waveform"), (std::vector<std::string>{ "Noise=0", "LegacyNoise=2", "FastNoise=1", "Triangular=3", "Square=4", "Saw=5" }));
	EXPECT_EQ(Hash(node.Get()), ExpectedHash({ CWave::FastNoise }));
	for (u32 w = 0; w < CWave::Waveform__Count; ++w)
		EXPECT_FALSE(Utf8(CWave::StaticDocumentation(w)).empty()) << w;
	// Searching backwards from position 0 can match only at the start, so this tests for a prefix.
	EXPECT_EQ(Utf8(CWave::StaticDocumentation(CWave::LegacyNoise)).rfind("LEGACY: ", 0), 0u);
	// 6 is one past Saw, the highest listed value. The field takes it, and the texts must cope.
	ASSERT_TRUE(Set(node.Get(), "Waveform", u32(6)));
	EXPECT_TRUE(node->IsHashDirty());
	EXPECT_EQ(Utf8(node->Title()), "UnknownWaveform");
	// An unknown waveform has empty documentation, unlike the maths functions, which answer their
	// fallback title.
	EXPECT_TRUE(node->Documentation().Empty());
	// The leading space remains where the name would stand.
	EXPECT_EQ(Keywords(*node), " math waveform builtin");
	EXPECT_EQ(CWave::WaveformName(6), nullptr);
	// The stored number is hashed as it is, without being brought into range.
	EXPECT_EQ(Hash(node.Get()), ExpectedHash({ 6 }));
	// The pins do not depend on the waveform, so an unknown one leaves them in place.
	EXPECT_EQ(PinNames(node.Get(), true), (std::vector<std::string>{ "Value:auto" }));
	EXPECT_EQ(PinNames(node.Get(), false), (std::vector<std::string>{ "Value:auto" }));
}

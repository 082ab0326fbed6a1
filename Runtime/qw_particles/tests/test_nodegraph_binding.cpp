// Sub-graph pin binding: a holder's pins rebuilt from its graph's exports,
// the pin types of open exports, the subscription, and the pin rules.
#include "ps_test_scope.h"
#include "ps_test_holder.h"

#include <functional>
#include <gtest/gtest.h>
#include <string.h>

using namespace QwParticlesTest;

namespace
{
	typedef CParticleNodeTemplateExport	CExport;
	typedef TRefPtr<CExport>			PExport;
	namespace T = Nodegraph;

	template<typename V>
	void	Set(CBaseObject *object, const char *field, const V &value)
	{
		// The write goes through SetField and not the C++ member, so the object gets to react to
		// the change; tests that need a silent change assign the member itself. An unknown field
		// name ends only this helper, not the calling test.
		const u32	index = object->FindFieldIndex(field);
		ASSERT_NE(index, kInvalidIndex) << field;
		ASSERT_TRUE(object->SetField(index, &value)) << field;
	}
	// Passing an enumerator straight to Set would deduce the enum as V; the s32 parameter makes
	// each of them a plain integer first.
	void	SetS32(CBaseObject *object, const char *field, s32 value) { Set(object, field, value); }

	// An empty slot is listed as "<null>", so a hole in the pin list shows up as a failed
	// comparison and not as a crash.
	std::vector<std::string>	InputNames(const CParticleNode *node)
	{
		std::vector<std::string>	v;
		for (u32 i = 0; i < node->InputPinCount(); ++i)
			v.push_back(node->InputPin(i) != nullptr ? node->InputPin(i)->SelfName().Data() : "<null>");
		return v;
	}

	// One rule: the export's pin is hidden while the pin "Mode" holds 1.
	void	HiddenWhileModeIsOne(CExport *e)
	{
		// While the comparison is false the pin gets BaseVisibility, here Visible; once it is true
		// the pin gets RuleResult, here Hidden. "Mode" is the name of another pin on the same
		// holder, so the test has to export one under that name.
		SetS32(e, "BaseVisibility", CExport::RuleResult_Visible);
		SetS32(e, "RuleResult", CExport::RuleResult_Hidden);
		Set(e, "DependentProperty", CString("Mode"));
		SetS32(e, "RuleFunction", CExport::RuleOp_Equal);
		Set(e, "RuleValue", CString("1"));
		SetS32(e, "PinRules", 1);
	}

	// Each test gets an inner graph and a holder already bound to it. Exports are added to the
	// graph afterwards, and the holder's pins follow because the holder listens to the graph; most
	// tests therefore never ask for a rebuild.
	class NodegraphBinding : public ::testing::Test
	{
	protected:
		// The holder gets its graph before it is built, and both exist before a test creates its
		// first export. If an assertion fails here, googletest skips the test body but still runs
		// TearDown, which copes with members that are still null.
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(CTestSubGraphHolder::RegisterHandler());
			m_File.reset(new CScratchFile());
			m_Inner = m_File->New<CParticleNodeGraph>();
			ASSERT_TRUE(m_Inner->Build());
			m_Holder = m_File->New<CTestSubGraphHolder>();
			ASSERT_TRUE(m_Holder->SetGraph(m_Inner.Get()));
			ASSERT_TRUE(m_Holder->Build());
		}
		// The references go before the file their objects were created in, and the handler is
		// unregistered only once the holder and the file are gone.
		void	TearDown() override
		{
			m_Holder = nullptr;
			m_Inner = nullptr;
			m_File.reset();
			CTestSubGraphHolder::UnregisterHandler();
		}

		// An input export (or output) of the inner graph, named last so that
		// the holder's pin is made with the settings before it.
		PExport	Export(const char *name, T::EDataType type, s32 inputType = CExport::InputType_Link, bool output = false,
					   const std::function<void(CExport*)> &setup = nullptr)
		{
			// A null export is returned without a failure here, so the caller notices it only when
			// it looks for the export or its pin.
			PExport	e = CExport::CreateInGraph(m_Inner.Get(), output, type);
			if (e == nullptr)
				return e;
			SetS32(e.Get(), "InputType", inputType);
			if (setup)
				setup(e.Get());
			Set(e.Get(), "ExportedName", CString(name));
			return e;
		}
		// Looks the pin up by its present name and returns a plain pointer. A test that renames or
		// deletes exports has to hold a counted reference if it wants to look at the pin
		// afterwards.
		CParticleNodePinIn	*Pin(const char *name) const { return m_Holder->FindInputPin(name); }

		// Declared first and so destroyed last: the scope outlives the file, the graph and the
		// holder even if a test leaves early.
		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
		PParticleNodeGraph				m_Inner;
		TRefPtr<CTestSubGraphHolder>	m_Holder;
	};
}

TEST_F(NodegraphBinding, PinsFollowTheExports)
{
	PExport	a = Export("A", T::DataType_Float);
	PExport	b = Export("B", T::DataType_Int);
	// An attribute export gives the holder no pin, so only "A" and "B" are expected among the
	// inputs; "Out" goes to the output pins.
	PExport	attribute = Export("Attr", T::DataType_Float, CExport::InputType_Attribute);
	PExport	out = Export("Out", T::DataType_Float, CExport::InputType_Link, true);
	EXPECT_EQ(InputNames(m_Holder.Get()), (std::vector<std::string>{ "A", "B" }));
	ASSERT_EQ(m_Holder->OutputPinCount(), 1u);
	EXPECT_EQ(m_Holder->OutputPin(0)->BoundExport(), out.Get());
	EXPECT_EQ(Pin("A")->BoundExport(), a.Get());
	EXPECT_EQ(Pin("B")->Type(), T::DataType_Int);

	// An unchanged rebuild publishes nothing and deletes nothing.
	m_Holder->GetHash();
	// Taken right after GetHash has brought the hash up to date: from here on a published change
	// would show as a dirty hash, and a pin added or removed as a different object count.
	const u32	objects = m_File->Get()->ObjectCount();
	// Counted reference, because the pin is examined after its export has been renamed and then
	// deleted.
	const PParticleNodePinIn	pinA(Pin("A"));
	T::RebuildPins(m_Holder.Get(), m_Inner.Get(), false);
	EXPECT_FALSE(m_Holder->IsHashDirty());
	EXPECT_EQ(m_File->Get()->ObjectCount(), objects);

	// Renaming an export keeps the pin, its wire and its default.
	PParticleNode	source = m_File->NewNode(nullptr, {}, { { "o", T::DataType_Float } });
	ASSERT_TRUE(pinA->LinkTo(source->OutputPin(0)));
	Set(pinA.Get(), "ValueF", CFloat4(5.0f));
	Set(a.Get(), "ExportedName", CString("C"));
	EXPECT_EQ(InputNames(m_Holder.Get()), (std::vector<std::string>{ "C", "B" }));
	// The same object is still at index 0 although its name went from "A" to "C", so the rebuild
	// cannot have matched it by name.
	EXPECT_EQ(m_Holder->InputPin(0), pinA.Get());
	EXPECT_EQ(pinA->ConnectedCount(), 1u);
	EXPECT_EQ(pinA->m_ValueF, CFloat4(5.0f));

	// Exports gone: the wired pin stays at the end without export, the unwired one goes.
	const PParticleNodePinIn	pinB(Pin("B"));
	// The retype reaches the pin although it is wired to a Float output; the wire does not hold
	// the old type in place.
	Set(a.Get(), "ExportedType", s32(T::DataType_Float2));
	EXPECT_EQ(pinA->Type(), T::DataType_Float2);
	a->DeleteNode();
	// "C" stood before "B" until now. Losing its export moves it behind the pins that still have
	// one, and only its wire keeps it there at all.
	EXPECT_EQ(InputNames(m_Holder.Get()), (std::vector<std::string>{ "B", "C" }));
	EXPECT_EQ(pinA->BoundExport(), nullptr);
	b->DeleteNode();
	EXPECT_EQ(InputNames(m_Holder.Get()), (std::vector<std::string>{ "C" }));
	// The reference in pinB keeps the object readable after its removal; without a file and an
	// owner it is fully detached.
	EXPECT_EQ(pinB->File(), nullptr);
	EXPECT_EQ(pinB->Owner(), nullptr);
	EXPECT_TRUE(m_Inner->IsConsistent());
}

// A damaged file may list one pin twice: the rebuild deletes it once, and
// holds it until then (the lists it leaves may hold its last reference).
TEST_F(NodegraphBinding, APinListedTwiceIsDroppedOnce)
{
	PExport	a = Export("A", T::DataType_Float);
	// Counted before the stray pin exists, so getting the same number at the end means the stray
	// is gone and nothing else was lost with it.
	const u32	objects = m_File->Get()->ObjectCount();
	// Only a plain pointer is kept. A counted reference in the test would keep the pin alive and
	// hide a release that comes too early.
	CParticleNodePinIn	*stray = CParticleNodePinIn::Create(CString("Stray"), T::DataType_Float, m_Holder.Get(), true).Get();
	ASSERT_NE(stray, nullptr);
	HBO::TFieldArray<HBO::PLinkValue>	links;
	links.PushBack(HBO::PLinkValue(m_Holder->InputPin(0)));
	links.PushBack(HBO::PLinkValue(stray));
	links.PushBack(HBO::PLinkValue(stray));
	// Writes the pin list directly as { A, stray, stray }, a state the normal linking calls are
	// not used for here.
	ASSERT_TRUE(m_Holder->SetField(CParticleNode::InputPinsFieldIndex(), &links));
	// Drops the test's own references to the pins, so they cannot prop up the stray during the
	// rebuild.
	links.Clear();
	T::RebuildPins(m_Holder.Get(), m_Inner.Get(), false);
	EXPECT_EQ(InputNames(m_Holder.Get()), (std::vector<std::string>{ "A" }));
	EXPECT_EQ(m_File->Get()->ObjectCount(), objects);
}

TEST_F(NodegraphBinding, NewPinsTakeTypeVisibilityAndDefaultFromTheExport)
{
	// Makes a setup function for Export. The mask is captured by value because the returned
	// function outlives the call that made it.
	const auto	mask = [](u32 m) { return [m](CExport *e) { Set(e, "ExportedTypeMask", m); }; };
	Export("IF", T::DataType_Auto, CExport::InputType_Link, false, mask((1u << 6) | (1u << 11)));
	Export("II", T::DataType_Auto, CExport::InputType_Link, false, mask((1u << 5) | (1u << 7)));
	Export("Empty", T::DataType_Auto, CExport::InputType_Link, false, mask(0));
	Export("I24", T::DataType_Auto, CExport::InputType_Link, false, mask((1u << 6) | (1u << 8)));
	Export("Odd", T::DataType_Auto, CExport::InputType_Link, false, mask(1u << 30));
	Export("F3", T::DataType_Float3, CExport::InputType_Link, false, [](CExport *e)
	{
		Set(e, "DefaultValueF4", CFloat4(1, 2, 3, 4));
		Set(e, "VisibleByDefault", true);
	});
	// Asks for visibility on purpose: a property input stays invisible all the same and reports
	// state 2, as checked below.
	Export("Prop", T::DataType_Bool, CExport::InputType_Property, false, [](CExport *e)
	{
		Set(e, "DefaultValueB1", true);
		Set(e, "VisibleByDefault", true);
	});
	Export("Data", T::DataType_DataImage, CExport::InputType_Link, false, [](CExport *e) { Set(e, "DefaultValueData", CString("a.qwim")); });
	// An open export's mask is narrowed to one pin type: bits 6 and 11 give Float3, bits 5 and 7
	// give Int, bits 6 and 8 give Int2. An empty mask, or one with only bit 30, leaves the pin
	// Auto.
	EXPECT_EQ(Pin("IF")->Type(), T::DataType_Float3);
	EXPECT_EQ(Pin("II")->Type(), T::DataType_Int);
	EXPECT_EQ(Pin("Empty")->Type(), T::DataType_Auto);
	EXPECT_EQ(Pin("I24")->Type(), T::DataType_Int2);
	EXPECT_EQ(Pin("Odd")->Type(), T::DataType_Auto);
	// The narrowed type does not replace the declared one: Type() answers Float3 while BaseType()
	// still says Auto.
	EXPECT_EQ(Pin("IF")->BaseType(), T::DataType_Auto);
	// All four components are copied, even though a Float3 pin uses three.
	EXPECT_EQ(Pin("F3")->m_ValueF, CFloat4(1, 2, 3, 4));
	EXPECT_TRUE(Pin("F3")->Visible());
	EXPECT_FALSE(Pin("IF")->Visible());
	EXPECT_EQ(Pin("F3")->RuleState(), 0u);
	EXPECT_FALSE(Pin("Prop")->Visible());
	EXPECT_EQ(Pin("Prop")->RuleState(), 2u);
	// The export's single bool default lands in the first component; the other three stay false.
	EXPECT_EQ(Pin("Prop")->m_ValueB, CBool4(true, false, false, false));
	EXPECT_EQ(Pin("Data")->m_ValueD, CString("a.qwim"));
}

TEST_F(NodegraphBinding, RuleValuesAndSingleRules)
{
	// A rule text with the value type and the raw 32 bits it should parse to. Text that is neither
	// a number nor a bool gives Auto and zero bits.
	struct SParse
	{
		const char		*m_Text;
		T::EDataType	m_Type;
		u32				m_Lane;
	};
	const float	half = 0.5f;
	// The rule stores its value as integer lanes, so 0.5 is compared by its bit pattern.
	u32	halfBits;
	memcpy(&halfBits, &half, 4);
	const SParse	kParses[] =
	{
		{ "12", T::DataType_Int, 12 }, { "-3", T::DataType_Int, u32(-3) }, { "0.5", T::DataType_Float, halfBits },
		{ "TRUE", T::DataType_Bool, 1 }, { "  false \t", T::DataType_Bool, 0 }, { "", T::DataType_Auto, 0 }, { "   ", T::DataType_Auto, 0 },
		{ "word", T::DataType_Auto, 0 }, { "truex", T::DataType_Auto, 0 }, { "true x", T::DataType_Auto, 0 },
	};
	for (const SParse &p : kParses)
	{
		T::SPinRule	rule;
		T::ParsePinRuleValue(CString(p.m_Text), rule);
		EXPECT_EQ(rule.m_ValueType, p.m_Type) << p.m_Text;
		// Checks the last of the four lanes, so a parser that filled only the first would fail on
		// the non-zero values.
		EXPECT_EQ(rule.m_Value[3], p.m_Lane) << p.m_Text;
	}

	// One comparison of a dependent pin's value with a rule text. The components beyond the pin's
	// type hold misleading numbers in several rows, to show that they are ignored.
	struct STest
	{
		const char		*m_Name;
		T::EDataType	m_Type;
		CFloat4			m_Value;		// as floats, ints or bools (non-zero) by type
		const char		*m_RuleValue;
		s32				m_Op;
		bool			m_Expected;
	};
	// The rule value is converted to the pin's type, so 0.5 against an int becomes 0 and equals 0.
	// Equality needs every used component to match, and NotEqual is its negation: (1, 2, 3) != 1
	// is true although the first component is 1, while (1, 1) != 1 is false whatever the unused 5s
	// say.
	const STest	kTests[] =
	{
		{ "bool true == 1", T::DataType_Bool, CFloat4(1, 0, 0, 0), "1", CExport::RuleOp_Equal, true },
		{ "bool true == TRUE", T::DataType_Bool, CFloat4(1, 0, 0, 0), "TRUE", CExport::RuleOp_Equal, true },
		{ "float 1.0 == 1", T::DataType_Float, CFloat4(1, 9, 9, 9), "1", CExport::RuleOp_Equal, true },
		{ "int 0 == 0.5", T::DataType_Int, CFloat4(0, 7, 7, 7), "0.5", CExport::RuleOp_Equal, true },
		{ "float3 > 0", T::DataType_Float3, CFloat4(1, 2, 3, -1), "0", CExport::RuleOp_Greater, true },
		{ "float3 == 1", T::DataType_Float3, CFloat4(1, 2, 3, 0), "1", CExport::RuleOp_Equal, false },
		{ "float3 != 1", T::DataType_Float3, CFloat4(1, 2, 3, 0), "1", CExport::RuleOp_NotEqual, true },
		{ "float2 != 1 on equal components", T::DataType_Float2, CFloat4(1, 1, 5, 5), "1", CExport::RuleOp_NotEqual, false },
		{ "int2 <= 4", T::DataType_Int2, CFloat4(4, 3, 9, 9), "4", CExport::RuleOp_LowerEqual, true },
		{ "int < 1e30 (saturated)", T::DataType_Int, CFloat4(5, 0, 0, 0), "1e30", CExport::RuleOp_Lower, true },
		{ "unreadable value is int 0", T::DataType_Int, CFloat4(0, 0, 0, 0), "truex", CExport::RuleOp_Equal, true },
		{ "orientation >= 0", T::DataType_Orientation, CFloat4(0, 0, 0, 1), "0", CExport::RuleOp_GreaterEqual, true },
		{ "operation Visible", T::DataType_Float, CFloat4(0), "0", CExport::RuleOp_Visible, false },
		{ "an auto export", T::DataType_Auto, CFloat4(0), "0", CExport::RuleOp_Equal, false },
		{ "a sampler-data export", T::DataType_DataCurve, CFloat4(0), "0", CExport::RuleOp_Equal, false },
	};
	u32	n = 0;
	for (const STest &t : kTests)
	{
		SCOPED_TRACE(t.m_Name);
		// The exports of earlier rows stay in the graph, and a second export of the same name
		// would be left out, so each row gets its own name: D0, D1 and so on.
		const std::string	name = "D" + std::to_string(n++);
		PExport	e = Export(name.c_str(), t.m_Type);
		CParticleNodePinIn	*pin = Pin(name.c_str());
		ASSERT_NE(pin, nullptr);
		// The same four numbers go into the float, int and bool fields, so the row's type alone
		// decides which of them the comparison reads.
		Set(pin, "ValueF", t.m_Value);
		Set(pin, "ValueI", CInt4(s32(t.m_Value.x()), s32(t.m_Value.y()), s32(t.m_Value.z()), s32(t.m_Value.w())));
		Set(pin, "ValueB", CBool4(t.m_Value.x() != 0, t.m_Value.y() != 0, t.m_Value.z() != 0, t.m_Value.w() != 0));
		T::SPinRule	rule;
		rule.m_Operation = t.m_Op;
		T::ParsePinRuleValue(CString(t.m_RuleValue), rule);
		EXPECT_EQ(T::TestPinRule(rule, e.Get(), pin), t.m_Expected);
		// A wired dependent pin is no constant: false.
		PParticleNode	source = m_File->NewNode(nullptr, {}, { { "o", T::DataType_Float } });
		ASSERT_TRUE(pin->LinkTo(source->OutputPin(0)));
		EXPECT_FALSE(T::TestPinRule(rule, e.Get(), pin));
	}
}

TEST_F(NodegraphBinding, RuleStatesOfAPin)
{
	PExport	dep = Export("Dep", T::DataType_Int);
	PExport	dep2 = Export("Dep2", T::DataType_Bool);
	PExport	target = Export("Target", T::DataType_Float);
	CParticleNodePinIn	*pin = Pin("Target");
	ASSERT_NE(pin, nullptr);
	// Dep keeps the value 3 throughout, so in the calls below the text "3" makes the first rule
	// true, and "4" or "2" makes it false.
	Set(Pin("Dep"), "ValueI", CInt4(3));
	// Rewrites the first rule and the rule count, evaluates, and returns the state. The fields of
	// the second and third rules are left alone, so what one step sets there still holds in later
	// calls with a higher count.
	const auto	rules = [&](s32 count, const char *dependent, s32 op, const char *value, s32 base, s32 result)
	{
		SetS32(target.Get(), "BaseVisibility", base);
		SetS32(target.Get(), "RuleResult", result);
		Set(target.Get(), "DependentProperty", CString(dependent));
		SetS32(target.Get(), "RuleFunction", op);
		Set(target.Get(), "RuleValue", CString(value));
		SetS32(target.Get(), "PinRules", count);
		pin->EvaluatePinRules();
		return pin->RuleState();
	};
	// In the states checked below, visible reads as 0, disabled as 3 and hidden as 4.
	constexpr s32	kVisible = CExport::RuleResult_Visible, kDisabled = CExport::RuleResult_Disabled, kHidden = CExport::RuleResult_Hidden;
	// Both outcomes are set to Hidden, so the 0 can come from neither of them: a single rule
	// without its pin decides nothing.
	EXPECT_EQ(rules(1, "Missing", CExport::RuleOp_Equal, "3", kHidden, kHidden), 0u);		// no dependent pin: visible
	EXPECT_EQ(rules(1, "Dep", CExport::RuleOp_Equal, "4", kHidden, kDisabled), 4u);		// false: BaseVisibility
	EXPECT_EQ(rules(1, "Dep", CExport::RuleOp_Equal, "3", kHidden, kDisabled), 3u);		// true: RuleResult
	EXPECT_EQ(rules(1, "Dep", CExport::RuleOp_Equal, "3", kHidden, 9), 0u);				// other values: visible
	// With a count of zero or less no rule is read and BaseVisibility is not applied either;
	// otherwise this would be 4.
	EXPECT_EQ(rules(0, "Dep", CExport::RuleOp_Equal, "3", kHidden, kDisabled), 0u);
	EXPECT_EQ(rules(-2, "Dep", CExport::RuleOp_Equal, "3", kHidden, kDisabled), 0u);

	// Second rule on a missing pin: AND gives BaseVisibility, OR lets the first decide.
	Set(target.Get(), "DependentProperty2", CString("Missing"));
	// In second place a missing pin counts as false. With AND, true and false give false, hence 4;
	// with OR, the first rule decides, 3 when it holds and 4 when it does not.
	SetS32(target.Get(), "RuleCombine12", CExport::RuleCombine_AND);
	EXPECT_EQ(rules(2, "Dep", CExport::RuleOp_Equal, "3", kHidden, kDisabled), 4u);
	SetS32(target.Get(), "RuleCombine12", CExport::RuleCombine_OR);
	EXPECT_EQ(rules(2, "Dep", CExport::RuleOp_Equal, "3", kHidden, kDisabled), 3u);
	EXPECT_EQ(rules(2, "Dep", CExport::RuleOp_Equal, "2", kHidden, kDisabled), 4u);
	// A third rule (PinRules 5 acts as 3), found through the export's name.
	Set(target.Get(), "DependentProperty3", CString("Dep2"));
	SetS32(target.Get(), "RuleFunction3", CExport::RuleOp_Equal);
	Set(target.Get(), "RuleValue3", CString("false"));
	SetS32(target.Get(), "RuleCombine23", CExport::RuleCombine_OR);
	// RuleCombine12 is still OR, so this is (false or false) or true: only the third rule, Dep2
	// equal to false, can give the 3.
	EXPECT_EQ(rules(5, "Dep", CExport::RuleOp_Equal, "2", kHidden, kDisabled), 3u);
	SetS32(target.Get(), "RuleCombine23", CExport::RuleCombine_AND);
	EXPECT_EQ(rules(3, "Dep", CExport::RuleOp_Equal, "3", kHidden, kDisabled), 3u);
	// Turns the third rule false. Under AND it now overrules the first, and the state goes from 3
	// to 4.
	Set(Pin("Dep2"), "ValueB", CBool4(true));
	EXPECT_EQ(rules(3, "Dep", CExport::RuleOp_Equal, "3", kHidden, kDisabled), 4u);

	// A dependent pin whose value comes from the enclosing graph: visible.
	Set(Pin("Dep"), "ExportInParent", true);
	EXPECT_EQ(rules(1, "Dep", CExport::RuleOp_Equal, "3", kHidden, kDisabled), 0u);
	// Put back so that the calls below read Dep's constant again.
	Set(Pin("Dep"), "ExportInParent", false);

	// The override hides, or disables when the rules say so; clearing restores.
	EXPECT_EQ(rules(1, "Dep", CExport::RuleOp_Equal, "4", kVisible, kDisabled), 0u);
	// The rules alone gave 0 just before, so the 4 is the override's doing. When the rules then
	// say Disabled, their 3 takes precedence over the override.
	pin->SetRuleOverride(true);
	EXPECT_EQ(pin->RuleState(), 4u);
	EXPECT_EQ(rules(1, "Dep", CExport::RuleOp_Equal, "3", kVisible, kDisabled), 3u);
	pin->SetRuleOverride(false);
	EXPECT_EQ(pin->RuleState(), 3u);
	// This pin belongs to a plain node and has no export or rules; the override works on it as
	// well.
	PParticleNode	plain = m_File->NewNode(nullptr, { { "p", T::DataType_Float } }, {});
	plain->InputPin(0)->SetRuleOverride(true);
	EXPECT_EQ(plain->InputPin(0)->RuleState(), 4u);

	// Built pins follow the states: a hidden, unwired pin is not in use.
	ASSERT_TRUE(m_Holder->Build());
	EXPECT_EQ(rules(1, "Dep", CExport::RuleOp_Equal, "3", kVisible, kHidden), 4u);
	// With the pin's own visibility on, only the rule state is left to keep it out of the built
	// list.
	Set(pin, "Visible", true);
	bool	built = false;
	m_Holder->_RefreshBuiltInputPins();
	for (const PParticleNodePinIn &p : m_Holder->BuiltInputPins())
		built |= p.Get() == pin;
	EXPECT_FALSE(built);
}

// A rule reads another pin's value: editing that value brings the ruled
// pin's state and the built pins up to date.
TEST_F(NodegraphBinding, RuleStatesFollowTheValuesTheyRead)
{
	PExport	mode = Export("Mode", T::DataType_Int);
	PExport	extra = Export("Extra", T::DataType_Float, CExport::InputType_Link, false, [](CExport *e) { HiddenWhileModeIsOne(e); });
	ASSERT_TRUE(m_Holder->Build());
	CParticleNodePinIn	*pin = Pin("Extra");
	ASSERT_NE(pin, nullptr);
	// The export did not ask for visibility, so its pin starts invisible; without this the pin
	// could be missing from the built list for a reason other than its rule.
	Set(pin, "Visible", true);
	// Reads the list as it stands and requests no refresh, so a stale list would be caught.
	const auto	built = [&]()
	{
		bool	found = false;
		for (const PParticleNodePinIn &p : m_Holder->BuiltInputPins())
			found |= p.Get() == pin;
		return found;
	};
	EXPECT_EQ(pin->RuleState(), 0u);
	EXPECT_TRUE(built());
	// Only Mode is edited, and neither EvaluatePinRules nor a refresh is called: the edit itself
	// has to carry through to Extra's state and to the list.
	Set(Pin("Mode"), "ValueI", CInt4(1));
	EXPECT_EQ(pin->RuleState(), 4u);
	EXPECT_FALSE(built());
	Set(Pin("Mode"), "ValueI", CInt4(0));
	EXPECT_EQ(pin->RuleState(), 0u);
	EXPECT_TRUE(built());
}

// A ruled pin placed before the pin its rule reads, whose value changed
// without a callback (as a read writes fields): refreshing the built pins
// changes the ruled pin's state, which announces itself, and the node
// refreshes again from inside the refresh. The list built holds each pin
// once, in pin order.
TEST_F(NodegraphBinding, ARefreshFromInsideTheRefreshListsEachPinOnce)
{
	// Order fixes the pin positions, which is what puts Extra ahead of the pin its rule reads.
	const auto	order = [](s32 o) { return [o](CExport *e) { SetS32(e, "Order", o); }; };
	Export("Extra", T::DataType_Float, CExport::InputType_Link, false, [&](CExport *e)
	{
		order(0)(e);
		HiddenWhileModeIsOne(e);
	});
	Export("Mode", T::DataType_Int, CExport::InputType_Link, false, order(1));
	Export("Last", T::DataType_Float, CExport::InputType_Link, false, order(2));
	ASSERT_TRUE(m_Holder->Build());
	// Stops here if Extra is not first, since the steps below would then no longer cover the
	// intended case.
	ASSERT_EQ(InputNames(m_Holder.Get()), (std::vector<std::string>{ "Extra", "Mode", "Last" }));
	for (const char *name : { "Extra", "Mode", "Last" })
		Set(Pin(name), "Visible", true);
	// Collects names in list order and keeps repeats, so a pin listed twice or out of place fails
	// the comparison.
	const auto	built = [&]()
	{
		std::vector<std::string>	names;
		for (const PParticleNodePinIn &p : m_Holder->BuiltInputPins())
			names.push_back(p->SelfName().Data());
		return names;
	};
	EXPECT_EQ(built(), (std::vector<std::string>{ "Extra", "Mode", "Last" }));
	// The value written to Mode, the state Extra should then have, and the built list that follows
	// from it. The two steps change the state in both directions, hidden and then visible again.
	struct SStep { s32 m_Mode; u32 m_State; std::vector<std::string> m_Built; };
	for (const SStep &step : { SStep{ 1, 4, { "Mode", "Last" } }, SStep{ 0, 0, { "Extra", "Mode", "Last" } } })
	{
		// Assigns the member directly, so nothing is told of the change and Extra's state stays
		// out of date until the refresh evaluates it.
		Pin("Mode")->m_ValueI = CInt4(step.m_Mode);
		m_Holder->_RefreshBuiltInputPins();
		EXPECT_EQ(Pin("Extra")->RuleState(), step.m_State) << step.m_Mode;
		EXPECT_EQ(built(), step.m_Built) << step.m_Mode;
	}
}

TEST_F(NodegraphBinding, UnlinkedAndRelinkedHolderSubscribesOnce)
{
	// Callbacks compare by what they refer to, so this one, made separately, finds the entry the
	// holder registered in SetUp.
	const CParticleNodeGraph::CListeners::SCallback	cb = T::SubGraphCallback(m_Holder.Get());
	EXPECT_EQ(m_Inner->Listeners().Count(), 1u);
	HBO::CInternals::CallVirtualUnlink(m_Holder.Get());
	EXPECT_FALSE(m_Inner->Listeners().Contains(cb));
	HBO::CInternals::CallVirtualLink(m_Holder.Get());
	// A count of 1 and not 2: linking again restores the entry without adding a second one.
	EXPECT_EQ(m_Inner->Listeners().Count(), 1u);
	EXPECT_TRUE(m_Inner->Listeners().Contains(cb));

	// Moving the link moves the entry.
	PParticleNodeGraph	other = m_File->New<CParticleNodeGraph>();
	ASSERT_TRUE(m_Holder->SetGraph(other.Get()));
	EXPECT_EQ(m_Inner->Listeners().Count(), 0u);
	EXPECT_EQ(other->Listeners().Count(), 1u);
	ASSERT_TRUE(m_Holder->SetGraph(nullptr));
	EXPECT_EQ(other->Listeners().Count(), 0u);
}

TEST_F(NodegraphBinding, TheGraphListsItsExportsOnceSortedByOrderThenHeight)
{
	// Order is compared first, then the y position, smaller first: of the two exports with order
	// 1, y = -50 comes before y = 50, and "Late" with order 2 is last although its y is 0.
	const auto	place = [](s32 order, s32 y) { return [order, y](CExport *e) { SetS32(e, "Order", order); Set(e, "WorkspacePosition", CInt2(0, y)); }; };
	Export("Late", T::DataType_Float, CExport::InputType_Link, false, place(2, 0));
	Export("Low", T::DataType_Float, CExport::InputType_Link, false, place(1, 50));
	Export("High", T::DataType_Float, CExport::InputType_Link, false, place(1, -50));
	Export("High", T::DataType_Int, CExport::InputType_Link, false, place(0, 0));		// a second of the name: left out
	Export("Attr", T::DataType_Float, CExport::InputType_Attribute);
	Export("Off", T::DataType_Float, CExport::InputType_Link, false, [](CExport *e) { Set(e, "Active", false); });
	// Set before the outputs are made. "Result" is the counterpart to "IsBound": it shows that the
	// flag drops only the reserved name and not every output.
	Set(m_Inner.Get(), "SimulationInterface", true);
	Export("IsBound", T::DataType_Bool, CExport::InputType_Link, true);		// not an output of a simulation interface
	Export("Result", T::DataType_Bool, CExport::InputType_Link, true);
	std::vector<std::string>	names;
	for (const CExport *e : m_Inner->ExportedInputs())
		names.push_back(e->m_ExportedName.Data());
	EXPECT_EQ(names, (std::vector<std::string>{ "High", "Low", "Late" }));
	// The type tells the two "High" exports apart. The Float one, created first, is kept although
	// the Int one has the lower order, so a repeated name is not settled by sort position.
	EXPECT_EQ(m_Inner->ExportedInputs()[0]->ExportedType(), T::DataType_Float);
	ASSERT_EQ(m_Inner->ExportedOutputs().Count(), 1u);
	EXPECT_EQ(m_Inner->ExportedOutputs()[0]->m_ExportedName, CString("Result"));
	// The holder's pins come out in the same order and with the same omissions as the graph's
	// list.
	EXPECT_EQ(InputNames(m_Holder.Get()), (std::vector<std::string>{ "High", "Low", "Late" }));
}

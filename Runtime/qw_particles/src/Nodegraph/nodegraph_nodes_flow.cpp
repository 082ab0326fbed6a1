// The flow nodes: class definitions, texts, creation and the case pins that
// follow the case counts.
#include "ps_nodegraph_nodes_flow.h"
#include "nodegraph_core_create.h"
#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"
#include "kr_string_format.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;

		// Builds the If, Pick and Switch nodes and keeps the pins of the last two in step with a
		// case count. The count is a reflected field; Build and the field's modification callback
		// both lead to _ResizeCasePins, which adds or removes pins. Pins are addressed by
		// position, so the layout is a contract: Pick has Selector, the tests, the values, then
		// DefaultValue; Switch has Selector and the tests as inputs, the cases and then
		// DefaultCase as outputs. PinDescription decodes those same positions. Connected pins
		// survive a shrink, so a node can hold more case pins than its count asks for.
		typedef char	CPinName[32];

		// The returned view points into the caller's buffer and holds until that buffer is
		// formatted again, so a caller that needs two names at once must pass two buffers. The
		// longest result, "CompareValue" plus ten digits, has 22 characters and fits the 32 bytes.
		CStringView	CaseName(CPinName &buffer, const char *format, u32 k)
		{
			const u32	length = Strings::SNPrintf(buffer, sizeof(buffer), format, k);
			return CStringView(buffer, length);
		}

		// Switch goes through this too, so both nodes share the limits declared on Pick; changing
		// those constants changes both.
		u32		ClampCases(u32 count)
		{
			return count < CParticleNodePick::kMinCases ? CParticleNodePick::kMinCases : (count > CParticleNodePick::kMaxCases ? CParticleNodePick::kMaxCases : count);
		}

		// Dereferences the pin without a test, so callers check for null first.
		bool	IsConnected(const CParticleNodePinAbstract *pin) { return !pin->AbstractConnectedPins().Empty(); }

		// The field lookup by name runs once, on the first call, and the index is reused for later
		// pins.
		u32		ValueIFieldIndex() { static const u32 s_Index = CParticleNodePinIn::FindFieldIndex("ValueI"); return s_Index; }

		// A new test pin: an int whose default is its case number (BaseType stays "auto").
		void	SetupTestPin(CParticleNodePinIn *pin, u32 k)
		{
			// The callers pass the result of InputPin straight in, so a missing pin is accepted
			// here and ignored.
			if (pin == nullptr)
				return;
			const EDataType	type = DataType_Int;
			pin->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &type);
			// The case number goes in the first component: k = 3 stores (3, 0, 0, 0), so a new
			// CompareValue3 pin tests for 3 until the user edits it.
			const CInt4		value(s32(k), 0, 0, 0);
			pin->SetField(ValueIFieldIndex(), &value);
		}

		void	RenameIFN(CParticleNodePinAbstract *pin, CStringView name)
		{
			// An unchanged name returns early, so renumbering a whole run of pins writes the field
			// just where the name differs.
			if (pin == nullptr || pin->m_SelfName == name)
				return;
			// SetField receives the address of the value, so the view is first turned into a
			// CString, the kind of object passed for this field.
			const CString	text(name);
			pin->SetField(CParticleNodePinAbstract::SelfNameFieldIndex(), &text);
		}

		CStringUnicode	Formatted(const char *format, u32 k)
		{
			// Sized for the sentences in PinDescription, the longest of which is about 150
			// characters before the number goes in; a much longer text needs a larger buffer.
			char	buffer[256];
			const u32	length = Strings::SNPrintf(buffer, sizeof(buffer), format, k);
			return CStringUnicode::FromUTF8(buffer, length);
		}

		// Shared by Pick and Switch: it creates the class definition of _Node and gives it one
		// count field bound to `member`. The caller finalizes the result. The callback runs on
		// modification, which is what links a count edit to the pins.
		template<typename _Node>
		HBO::CClassDefinition	*CountClassDefinition(const char *className, const char *fieldName, u32 &member, bool (_Node::*callback)(), const char *help)
		{
			HBO::CClassDefinition	*def = HBO::NewClassDefinition<_Node>(className);
			if (def == nullptr)
				return nullptr;
			// The declared range describes the field, while the nodes still clamp when they read
			// the member, so the pin code does not depend on the stored number being in range.
			def->AddField(fieldName, member, HBO::FieldProp_Default<u32>(2u) | HBO::FieldProp_MinMax<u32>(CParticleNodePick::kMinCases, CParticleNodePick::kMaxCases) |
										  HBO::FieldProp_Semantic(24) | HBO::FieldProp_Description(help) | HBO::FieldProp_OnModified(callback));
			return def;
		}
	}

	//----------------------------------------------------------------------------
	// If

	HBO::CClassDefinition	*CParticleNodeIf::BuildClassDefinition(CParticleNodeIf *p)
	{
		return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<CParticleNodeIf>("CParticleNodeIf"), p);
	}
	HBO_DEFINE_CLASS(CParticleNodeIf)

	CStringUnicode	CParticleNodeIf::StaticTitle() { return FromWide(L"If"); }
	CStringUnicode	CParticleNodeIf::StaticDocumentation()
	{
		return FromWide(L"Selects between two input values based on a condition.\n"
						L"Works only with numeric types, not with resources or events.\n"
						L"**Both inputs are always evaluated**: this is a `select` operation, not a dynamically branching `if`, so it cannot be used to avoid expensive work.\n"
						L"When `Condition` is a compile-time constant, the graph optimizer simplifies the node and removes the branch that is not taken.");
	}
	CParticleNode::SKeywords	CParticleNodeIf::StaticKeywords() { return ConstantKeywords("if conditional"); }

	CStringUnicode	CParticleNodeIf::PinDescription(u32 pinIndex, bool input) const
	{
		if (input)
		{
			// The indices follow the order of the input list in CreateInGraph; reordering the pins
			// there means reordering these cases.
			switch (pinIndex)
			{
			case 0:	return FromWide(L"Condition used to pick between `Value` and `ValueIfFalse`\nWhen `true`, the node will output `Value`.\nWhen `false`, the node will output `ValueIfFalse`");
			case 1:	return FromWide(L"Value to output when `Condition` is `true`");
			case 2:	return FromWide(L"Value to output when `Condition` is `false`");
			default: return CStringUnicode();
			}
		}
		if (pinIndex == 0)
			return FromWide(L"Output value.\nEqual to `Value` when `Condition` is `true`.\nEqual to `ValueIfFalse` when `Condition` is `false`.");
		return CStringUnicode();
	}

	TRefPtr<CParticleNodeIf>	CParticleNodeIf::CreateInGraph(CParticleNodeGraph *graph)
	{
		return CreateCoreNode<CParticleNodeIf>(graph, { { "Condition", DataType_Auto }, { "Value", DataType_Auto }, { "ValueIfFalse", DataType_Auto } },
											   { { "Value", DataType_Auto } });
	}

	//----------------------------------------------------------------------------
	// Pick

	HBO::CClassDefinition	*CParticleNodePick::BuildClassDefinition(CParticleNodePick *p)
	{
		return HBO::FinalizeClassDefinition(CountClassDefinition<CParticleNodePick>("CParticleNodePick", "InputCount", p->m_InputCount, &CParticleNodePick::_OnInputCountModified,
																			   "Specifies how many inputs the node has."), p);
	}
	HBO_DEFINE_CLASS(CParticleNodePick)

	u32		CParticleNodePick::CaseCount() const { return ClampCases(m_InputCount); }

	CStringUnicode	CParticleNodePick::StaticTitle() { return FromWide(L"Pick"); }
	CStringUnicode	CParticleNodePick::StaticDocumentation()
	{
		return FromWide(L"Replaces a chain of `If` nodes, like a `switch`/`case` statement.\n"
						L"Works only with numeric types, not with resources or events.\n"
						L"Takes a list of numeric test values (`CompareValue*`) and outputs the input `Value*` pin whose test value is strictly equal to `Selector`, otherwise `DefaultValue`.");
	}
	CParticleNode::SKeywords	CParticleNodePick::StaticKeywords() { return ConstantKeywords("pick switch if select"); }

	CStringUnicode	CParticleNodePick::PinDescription(u32 pinIndex, bool input) const
	{
		// With n = 2 the inputs are Selector at 0, tests at 1 and 2, values at 3 and 4, and
		// DefaultValue at 5. The checks below peel these ranges off in turn.
		const u32	n = CaseCount();
		if (!input)
			return pinIndex == 0 ? FromWide(L"Output value, selected either from one of the input `Value*` pins, or from the `DefaultValue` pin, based on the value of `Selector`.") : CStringUnicode();
		if (pinIndex == 0)
			return FromWide(L"Source value that should be compared against the `CompareValue*` pins.");
		// Tested against the real pin count before the case ranges, so the last pin is described
		// as the default even if it would also fall in one of them.
		if (pinIndex + 1 == InputPinCount())
			return FromWide(L"Default value to output when the input `Selector` is not equal to any of the `CompareValue*` values.");
		// Index 0 has already returned, so the unsigned subtraction cannot wrap here.
		if (pinIndex - 1 < n)
			return Formatted("When the input `Selector` is equal to this value, the node will output `Value%u`.", pinIndex - 1);
		// Indices up to n have returned by now, so this subtraction cannot wrap either. With n =
		// 2, pin 4 gives 4 - 1 - 2 = 1, the text for CompareValue1.
		if (pinIndex - 1 - n < n)
			return Formatted("Value to output when the input Value is equal to the `CompareValue%u` value.", pinIndex - 1 - n);
		return CStringUnicode();
	}

	bool	CParticleNodePick::Build()
	{
		// The case pins must exist before the base class builds, so that it works on the final pin
		// set.
		_ResizeCasePins(CaseCount());
		return CParticleNode::Build();
	}

	bool	CParticleNodePick::_OnInputCountModified()
	{
		// Before the node is built there is nothing to do, as Build resizes the pins itself. The
		// sum is made in 64 bits because the raw count is not clamped: 0x80000000 * 2 + 2 would
		// wrap to 2 in 32 bits and could pass for a real pin count.
		if (IsBuilt() && u64(m_InputCount) * 2 + 2 != InputPinCount())
			_ResizeCasePins(CaseCount());
		return _NotifyModified();
	}

	// Grows or shrinks the test and value pins to `count` pairs. Growing inserts pairs before
	// DefaultValue; shrinking takes them from the end, then renames what is left by position.
	void	CParticleNodePick::_ResizeCasePins(u32 count)
	{
		const u32	pinCount = InputPinCount();
		// With fewer than two pins the pair count below would wrap to a huge unsigned value.
		if (pinCount <= 1)
			return;
		// Selector and DefaultValue make up the extra two pins: 8 pins are 8 / 2 - 1 = 3 pairs,
		// and a node with just those two has 0.
		u32		c = pinCount / 2 - 1;
		if (c == count)
			return;
		// Two buffers, because both names of a pair are in use at the same time.
		CPinName	testName;
		CPinName	valueName;
		if (c < count)
		{
			for (u32 k = c; k < count; ++k)
			{
				const CStringView	test = CaseName(testName, "CompareValue%u", k);
				const CStringView	value = CaseName(valueName, "Value%u", k);
				// A pair is skipped when either name is already taken, which avoids two inputs
				// with the same name.
				if (FindInputPin(test) != nullptr || FindInputPin(value) != nullptr)
					continue;
				// The value goes in first, at the slot held by DefaultValue, then the test after
				// the existing tests. For k = 1, the value enters at 3 and the test at 2, giving
				// Selector, CompareValue0, CompareValue1, Value0, Value1, DefaultValue. Inserting
				// the test first would move the value's slot by one.
				if (AddInputPin(value, DataType_Auto, true, 2 * k + 1) == kInvalidIndex ||
					AddInputPin(test, DataType_Auto, false, k + 1) == kInvalidIndex)
					continue;
				SetupTestPin(InputPin(k + 1), k);
			}
			return;
		}
		// Only the last pair goes, and only when neither pin is connected: a
		// connected pair stops the removal.
		while (c > count)
		{
			// c is both the number of pairs and the index of the last test; the last value is at 2
			// * c. With three pairs these are pins 3 and 6, and DefaultValue is at 7.
			CParticleNodePinIn	*test = InputPin(c);
			CParticleNodePinIn	*value = InputPin(2 * c);
			if (test == nullptr || value == nullptr || IsConnected(test) || IsConnected(value))
				break;
			// These references keep both pin objects alive until the end of the pass, while they
			// are being removed from the node.
			const PParticleNodePinIn	keepTest(test);
			const PParticleNodePinIn	keepValue(value);
			_DeletePinObject(value);
			_DeletePinObject(test);
			--c;
		}
		for (u32 k = 0; k < c; ++k)
		{
			RenameIFN(InputPin(1 + k), CaseName(testName, "CompareValue%u", k));
			RenameIFN(InputPin(1 + c + k), CaseName(valueName, "Value%u", k));
		}
	}

	TRefPtr<CParticleNodePick>	CParticleNodePick::CreateInGraph(CParticleNodeGraph *graph)
	{
		return CreateCoreNode<CParticleNodePick>(graph, { { "Selector", DataType_Auto }, { "DefaultValue", DataType_Auto } }, { { "Value", DataType_Auto } });
	}

	//----------------------------------------------------------------------------
	// Switch

	HBO::CClassDefinition	*CParticleNodeSwitch::BuildClassDefinition(CParticleNodeSwitch *p)
	{
		return HBO::FinalizeClassDefinition(CountClassDefinition<CParticleNodeSwitch>("CParticleNodeSwitch", "OutputCount", p->m_OutputCount, &CParticleNodeSwitch::_OnOutputCountModified,
																				 "Specifies how many outputs the node has."), p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSwitch)

	u32		CParticleNodeSwitch::CaseCount() const { return ClampCases(m_OutputCount); }

	CStringUnicode	CParticleNodeSwitch::StaticTitle() { return FromWide(L"Switch"); }
	CStringUnicode	CParticleNodeSwitch::StaticDocumentation()
	{
		return FromWide(L"Replaces a chain of compare operations, like a `switch`/`case` statement.\n"
						L"Works only with numeric types, not with resources or events.\n"
						L"When `Selector` is strictly equal to one of the test values (`CompareValue*`), the corresponding `Case*` output is `true` and the other `Case*` outputs are `false`.\n"
						L"When nothing matches, `DefaultCase` is `true`.");
	}
	CParticleNode::SKeywords	CParticleNodeSwitch::StaticKeywords() { return ConstantKeywords("switch pick if select"); }

	CStringUnicode	CParticleNodeSwitch::PinDescription(u32 pinIndex, bool input) const
	{
		const u32	n = CaseCount();
		if (input)
		{
			if (pinIndex == 0)
				return FromWide(L"Source value that should be compared against the `CompareValue*` pins.");
			if (pinIndex - 1 < n)
				return Formatted("When the input `Selector` is equal to this value, the node will set the output `Case%u` pin to `true`, and all other output `Case*` pins to `false`.", pinIndex - 1);
			return CStringUnicode();
		}
		if (pinIndex + 1 == OutputPinCount())
			return FromWide(L"Will be `true` when the input `Selector` is not equal to any of the `CompareValue*` inputs.");
		if (pinIndex < n)
			return Formatted("Will be `true` when the input `Selector` is equal to `CompareValue%u`.", pinIndex);
		return CStringUnicode();
	}

	bool	CParticleNodeSwitch::Build()
	{
		// As in Pick, the resize comes first so that the base class builds the final pins.
		_ResizeCasePins(CaseCount());
		return CParticleNode::Build();
	}

	bool	CParticleNodeSwitch::_OnOutputCountModified()
	{
		// One fixed pin on either side: Selector among the inputs, DefaultCase among the outputs.
		// The 64-bit sum keeps a raw count of 0xFFFFFFFF from wrapping to 0.
		const u64	wanted = u64(m_OutputCount) + 1;
		if (IsBuilt() && (wanted != InputPinCount() || wanted != OutputPinCount()))
			_ResizeCasePins(CaseCount());
		return _NotifyModified();
	}

	// Inputs and outputs are resized separately, each from its own pin count. Both parts delete
	// unconnected pins from the end, pass over connected ones, and renumber the remaining names.
	void	CParticleNodeSwitch::_ResizeCasePins(u32 count)
	{
		const u32	inCount = InputPinCount();
		const u32	outCount = OutputPinCount();
		if (inCount == 0 || outCount == 0)
			return;
		if (outCount == inCount && outCount - 1 == count)
			return;
		CPinName	name;
		// Inputs: the Selector first, then one test pin per case.
		u32		ci = inCount - 1;
		if (count < ci)
		{
			// Stops at position 1 so that Selector stays. Going from 4 cases to 2 with
			// CompareValue3 connected, position 4 is passed over, 3 and 2 are deleted, and the
			// loop ends with ci = 2.
			for (u32 pos = inCount - 1; pos >= 1 && ci > count; --pos)
			{
				CParticleNodePinIn	*pin = InputPin(pos);
				if (pin == nullptr || IsConnected(pin))
					continue;
				const PParticleNodePinIn	keep(pin);
				_DeletePinObject(pin);
				--ci;
			}
			// Deletions can leave gaps in the numbering, so the names are given again by position.
			for (u32 k = 0; k < ci; ++k)
				RenameIFN(InputPin(1 + k), CaseName(name, "CompareValue%u", k));
		}
		else
		{
			for (u32 k = ci; k < count; ++k)
			{
				const CStringView	test = CaseName(name, "CompareValue%u", k);
				if (FindInputPin(test) != nullptr)
					continue;
				const u32	index = AddInputPin(test, DataType_Auto, false, k + 1);
				// Uses the index AddInputPin returned, which is also how a failed insertion is
				// told apart.
				if (index != kInvalidIndex)
					SetupTestPin(InputPin(index), k);
			}
		}
		// Outputs: one bool per case, then DefaultCase, which stays last.
		u32		co = outCount - 1;
		if (count < co)
		{
			// The decrement in the condition makes the first position visited outCount - 2, so
			// DefaultCase is not touched: with 5 outputs the loop visits 3 down to 0.
			for (u32 pos = outCount - 1; pos-- > 0 && co > count; )
			{
				CParticleNodePinOut	*pin = OutputPin(pos);
				if (pin == nullptr || IsConnected(pin))
					continue;
				const PParticleNodePinOut	keep(pin);
				_DeletePinObject(pin);
				--co;
			}
			for (u32 k = 0; k < co; ++k)
				RenameIFN(OutputPin(k), CaseName(name, "Case%u", k));
		}
		else
		{
			const EDataType	boolType = DataType_Bool;
			for (u32 k = co; k < count; ++k)
			{
				const CStringView	caseName = CaseName(name, "Case%u", k);
				if (FindOutputPin(caseName) != nullptr)
					continue;
				// Inserting at k pushes DefaultCase one place further, which keeps it last.
				const u32	index = AddOutputPin(caseName, DataType_Bool, true, k);
				if (CParticleNodePinOut *pin = index != kInvalidIndex ? OutputPin(index) : nullptr)
					pin->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &boolType);
			}
		}
	}

	TRefPtr<CParticleNodeSwitch>	CParticleNodeSwitch::CreateInGraph(CParticleNodeGraph *graph)
	{
		// Creates just the fixed pins; the case pins come from _ResizeCasePins.
		return CreateCoreNode<CParticleNodeSwitch>(graph, { { "Selector", DataType_Auto } }, { { "DefaultCase", DataType_Bool } });
	}
}

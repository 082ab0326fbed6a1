// The maths-function and waveform nodes: function tables, class
// definitions, pin upkeep, hash shares and documentation.
#include "ps_nodegraph_nodes_math_functions.h"
#include "nodegraph_library.h"
#include "nodegraph_hash_words.h"

#include "cp_ir_ops.h"
#include "hbo_class_definition.h"
#include "kr_chartables.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;
		typedef Compiler::IR::SOp_MathFunc	SMathFunc;

		// Means "no front-end row" and equals the number of rows, so it sits one past the highest
		// usable row, 58. CompilerFunctionCode also returns it for function values outside the
		// enum, so a caller can't tell an unknown function from one built out of operators by this
		// code alone.
		constexpr s32	kNoFunctionCode = 59;
		// Stops the build when the front end gains or loses rows, because 59 would then name a
		// real row or leave a gap. The tables below spell 59 as a literal, so those entries have
		// to change together with the constant.
		static_assert(SMathFunc::kFrontEndRowCount == u32(kNoFunctionCode));

		// A title from a row name: its first character in upper case.
		CStringUnicode	TitleFromName(const char *name)
		{
			// Room for 63 characters and the terminator. Empty names and names of 64 characters or
			// more skip the buffer and come back with their case unchanged.
			char		buffer[64];
			const u32	length = Strings::Length(name);
			if (length == 0 || length >= sizeof(buffer))
				return CStringUnicode::FromAscii(name, length);
			// The extra byte carries the terminator; a 63-character name fills the buffer exactly.
			memcpy(buffer, name, length + 1);
			buffer[0] = Strings::ToUpperChar(buffer[0]);
			return CStringUnicode::FromAscii(buffer, length);
		}

		// The leading newline puts the sentence on its own line below the description it is
		// appended to.
		const wchar_t	*const kFastLine = L"\nThe `Fast` version is faster, but gives a lower precision result.";

		// Used for the functions that have a fast counterpart, so that the plain and the fast node
		// show the same text. Functions with no fast variant go through FromWide directly.
		CStringUnicode	WithFastLine(const wchar_t *text)
		{
			CStringUnicode	s = FromWide(text);
			s.AppendWide(reinterpret_cast<const u32*>(kFastLine));
			return s;
		}

		//------------------------------------------------------------------------
		// MathFunction1

		// Front-end row per function; 59 for Neg, OneMinus and BitwiseNot, which
		// the front end builds from operators.
		const u8	kFunction1Codes[CParticleNodeMathFunction1::Function__Count] =
		{
			0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
			12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
			23, 24, 25,
			33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
			45, 46, 47, 48, 49,
			51, 52,
			59, 59, 59,
		};
		// Indexed by function - Neg, so Neg, OneMinus and BitwiseNot must stay the last three
		// functions and in this order. A function added after them would read past the end of this
		// array and of the titles below.
		const char	*const kFunction1OwnNames[3] = { "neg", "one_minus", "bitwise_not" };
		// Kept apart from the names because raising the first letter is not enough here:
		// "one_minus" would become "One_minus" instead of "OneMinus".
		const char	*const kFunction1OwnTitles[3] = { "Neg", "OneMinus", "Bitwise_Not" };

		// Labels for the Function field, indexed by the enum value and parallel to
		// kFunction1Codes. An entry inserted in one table but not in the other shifts everything
		// after it: position 21 is "Frac" here and row 23 there.
		const char	*const kFunction1Names[CParticleNodeMathFunction1::Function__Count] =
		{
			"Sqrt", "Rsqrt", "Cbrt", "Length", "Normalize", "Sin", "Cos", "Tan", "ArcSin", "ArcCos", "ArcTan",
			"Exp", "Exp2", "Log", "Log2", "Rcp", "Abs", "Sign", "Ceil", "Floor", "Trunc", "Frac", "FracSign", "Saturate",
			"FastSqrt", "FastRsqrt", "FastCbrt", "FastLength", "FastNormalize", "FastSin", "FastCos", "FastTan",
			"FastArcSin", "FastArcCos", "FastArcTan", "FastExp", "FastExp2", "FastLog", "FastLog2", "FastRcp",
			"All", "Any", "Neg", "OneMinus", "BitwiseNot",
		};

		//------------------------------------------------------------------------
		// MathFunction2

		struct SFunction2Row
		{
			// A row takes one of two forms: a front-end code with null strings, whose name and
			// title come from the front-end row, or 59 with both strings filled in. FunctionName
			// and StaticTitle test the strings, not the code.
			u8			m_Code;
			const char	*m_Name;		// functions without a code
			const char	*m_Title;		// functions without a code
		};
		// Indexed by the function value, so the order of the rows must follow the enum; the
		// trailing comments are the only labels. The two fast variants sit at the end, away from
		// the functions they speed up.
		const SFunction2Row	kFunction2Rows[CParticleNodeMathFunction2::Function__Count] =
		{
			{ 11, nullptr, nullptr },		// ArcTan2
			{ 26, nullptr, nullptr },		// Step
			{ 27, nullptr, nullptr },		// Discretize
			{ 28, nullptr, nullptr },		// Pow
			{ 29, nullptr, nullptr },		// Min
			{ 30, nullptr, nullptr },		// Max
			{ 31, nullptr, nullptr },		// Dot
			{ 32, nullptr, nullptr },		// Cross
			{ 59, "reflect", "Reflect" },
			{ 59, "rand", "Rand" },
			{ 44, nullptr, nullptr },		// FastArcTan2
			{ 50, nullptr, nullptr },		// FastPow
		};

		// Gives null for a code that has no front-end row, which is why callers pick out the
		// functions with their own names before asking here.
		const char	*RowName(u32 code) { const SMathFunc::SFuncDesc *row = SMathFunc::FrontEndRow(code); return row != nullptr ? row->m_Name : nullptr; }
	}

	//----------------------------------------------------------------------------
	// MathFunction1

	HBO::CClassDefinition	*CParticleNodeMathFunction1::BuildClassDefinition(CParticleNodeMathFunction1 *p)
	{
		typedef CParticleNodeMathFunction1	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeMathFunction1");
		if (def == nullptr)
			return nullptr;
		// The descriptor starts with the default and gathers one option per function in the loop.
		// It is reassigned each time because the | operator yields a new descriptor.
		HBO::TFieldDesc<u32>	functions = HBO::FieldProp_Default<u32>(u32(Sqrt));
		for (u32 f = 0; f < Function__Count; ++f)
			functions = functions | HBO::FieldProp_EnumValue<u32>(kFunction1Names[f], f);
		// Function and AngleUnit are declared together because the state callback of AngleUnit
		// reads m_Function: choosing Sin shows the unit and choosing Sqrt hides it.
		def->AddField("Function", p->m_Function, functions | FieldProp_Notify() |
					  HBO::FieldProp_Description("Math function to apply."))
			.AddField("AngleUnit", p->m_AngleUnit,
					  Nodegraph::EnumFieldDesc<EAngleUnit>(AngleUnit_Degrees, { { "Degrees", AngleUnit_Degrees }, { "Radians", AngleUnit_Radians } }) |
					  Nodegraph::FieldProp_State<C, &C::_AngleUnitState>() | FieldProp_Notify() |
					  HBO::FieldProp_Description("Specifies how this function will interpret angles."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeMathFunction1)

	u32		CParticleNodeMathFunction1::_AngleUnitState() const
	{
		// Relies on the trigonometric functions being contiguous, positions 5 to 10 for the plain
		// ones and 29 to 34 for the fast ones. A function inserted inside either range would show
		// the angle unit too.
		const bool	angles = (m_Function >= Sin && m_Function <= ArcTan) || (m_Function >= FastSin && m_Function <= FastArcTan);
		return angles ? FieldState_Shown : FieldState_Hidden;
	}

	// Translates the node's own numbering into a front-end row; the two differ. Position 11, Exp,
	// gives row 12, and position 24, FastSqrt, gives row 33. The range check comes before the
	// table read, so a bad stored value yields kNoFunctionCode.
	s32		CParticleNodeMathFunction1::CompilerFunctionCode(u32 function)
	{
		return function < Function__Count ? s32(kFunction1Codes[function]) : kNoFunctionCode;
	}

	const char	*CParticleNodeMathFunction1::FunctionName(u32 function)
	{
		if (function >= Function__Count)
			return nullptr;
		// The functions from Neg upwards carry code 59 and have no row to take a name from, so
		// they must be separated before RowName is called.
		return function >= Neg ? kFunction1OwnNames[function - Neg] : RowName(kFunction1Codes[function]);
	}

	// The base class goes first and the node's own words follow. MD5 depends on the order of its
	// input, so reordering these calls or the words in the list changes every hash of this node
	// type.
	void	CParticleNodeMathFunction1::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// The angle unit is hashed even where it is hidden, so two Sqrt nodes that differ only in
		// AngleUnit get different hashes.
		HashWords(md5, { m_Function, u32(m_AngleUnit) });
	}

	CStringUnicode	CParticleNodeMathFunction1::StaticTitle(u32 function)
	{
		if (function >= Function__Count)
			return FromWide(L"UnknownFn1");
		return function >= Neg ? CStringUnicode::FromAscii(kFunction1OwnTitles[function - Neg]) : TitleFromName(RowName(kFunction1Codes[function]));
	}

	// Search words are put together from an optional prefix of symbols and synonyms, the function
	// name, and a suffix. The switch overrides only the part that differs, so a new function gets
	// usable keywords without an entry here.
	CParticleNode::SKeywords	CParticleNodeMathFunction1::StaticKeywords(u32 function)
	{
		const char	*prefix = nullptr;
		const char	*suffix = " math builtin";
		switch (function)
		{
		case Rcp:			prefix = "1/x one over inverse"; break;
		case OneMinus:		prefix = "1-x one minus"; break;
		case BitwiseNot:	prefix = "~ ! "; break;
		// The three rounding functions share a suffix, so a search for "round" can find each of
		// them.
		case Ceil:
		case Floor:
		case Trunc:			suffix = " round math builtin"; break;
		case Neg:			suffix = " -x math builtin"; break;
		default:			break;
		}
		return JoinedKeywords(prefix, FunctionName(function), suffix);
	}

	CStringUnicode	CParticleNodeMathFunction1::StaticDocumentation(u32 function)
	{
		// The fast variants share the text of the function they speed up.
		const u32	f = function >= FastSqrt && function <= FastRcp ? function - FastSqrt : function;
		// The subtraction works because the sixteen fast variants follow the order of the first
		// sixteen functions and Sqrt is at position 0. FastSin is 29, FastSqrt is 24, and 29 - 24
		// = 5 is Sin. A fast variant added out of order would show another function's text.
		switch (f)
		{
		case Sqrt:		return WithFastLine(L"Computes the absolute square root `sqrt(abs(x))` of the input `Value`");
		case Rsqrt:		return WithFastLine(L"Computes the reverse absolute square root `1 / sqrt(abs(x))` of the input `Value`");
		case Cbrt:		return WithFastLine(L"Computes the absolute cubic root `cbrt(abs(x))` of the input `Value`");
		case Length:	return WithFastLine(L"Computes the length of the input vector `Value`. Always returns a scalar value.");
		case Normalize:	return WithFastLine(L"Outputs a vector with the same direction as `Value`, and a length of `1.0`.\n"
											L"Warning: a zero vector will produce NaNs. Use the `safe normalize` node of the core template library if the input can be zero.");
		// Functions of one family share a single text that covers them all, so an edit here shows
		// on Sin, Cos and Tan and, through the mapping above, on their fast variants.
		case Sin:
		case Cos:
		case Tan:		return WithFastLine(L"Computes the sine `sin(x)`, cosine `cos(x)`, or tangent `tan(x)` of the input `Value`.\n"
											L"The input angle is in degrees or radians, depending on `AngleUnit`.");
		case ArcSin:
		case ArcCos:
		case ArcTan:	return WithFastLine(L"Computes the arc-sine `asin(x)`, arc-cosine `acos(x)`, or arc-tangent `atan(x)` of the input `Value`.\n"
											L"The output angle is in degrees or radians, depending on `AngleUnit`.");
		case Exp:
		case Exp2:		return WithFastLine(L"Computes the natural (base-e) exponential `exp(x)`, or the base-2 exponential `exp2(x)` of the input `Value`");
		case Log:
		case Log2:		return WithFastLine(L"Computes the absolute natural logarithm `log(abs(x))`, or the absolute base-2 logarithm `log2(abs(x))` of the input `Value`");
		case Rcp:		return WithFastLine(L"Computes the reciprocal `1 / x` of the input `Value`");
		case Abs:		return FromWide(L"Computes the absolute value `abs(x)` of the input `Value`");
		case Sign:		return FromWide(L"Computes the sign of the input `Value`.\nReturns `-1` if the input is negative, `1` if it is positive or zero.");
		case Ceil:		return FromWide(L"Rounds the input `Value` towards +\u221E: `ceil(x)`");
		case Floor:		return FromWide(L"Rounds the input `Value` towards -\u221E: `floor(x)`");
		case Trunc:		return FromWide(L"Truncates the input `Value` by getting rid of the fractional part");
		// Differs from FracSign for negative input: by these two texts -1.25 gives 0.75 here and
		// -0.25 there.
		case Frac:		return FromWide(L"Outputs the fractional part of the input `Value`.\nOutput `Value` is always in the `[0,1[` range");
		case FracSign:	return FromWide(L"Outputs the fractional part of the input `Value`, keeping the sign of the input.\n"
										L"Output `Value` is in the `[0,1[` range for positive inputs, and in the `]-1,0]` range for negative inputs");
		case Saturate:	return FromWide(L"Clamps the input `Value` to the `[0,1]` range");
		case All:		return FromWide(L"Returns `true` if **all components** of the input vector `Value` are non-zero, otherwise returns `false`");
		case Any:		return FromWide(L"Returns `true` if **any component** of the input vector `Value` is non-zero, otherwise returns `false`");
		case Neg:		return FromWide(L"Negates the input `Value`: `-x`");
		case OneMinus:	return FromWide(L"Returns one minus the input `Value`: `1 - x`");
		case BitwiseNot:return FromWide(L"Bitwise NOT operator `~x`: Flips all bits of the input `Value`.\nOnly accepts integer values.");
		default:		return FromWide(L"UnknownFn1");
		}
	}

	TRefPtr<CParticleNodeMathFunction1>	CParticleNodeMathFunction1::CreateInGraph(CParticleNodeGraph *graph, u32 function)
	{
		// Both pins start with an automatic type. The function is set through the field interface
		// by index, not by writing m_Function, so the value takes the same path as any other field
		// edit. The lambda captures it by value and passes its address.
		return CreateCoreNode<CParticleNodeMathFunction1>(graph, { { "Value", DataType_Auto } }, { { "Value", DataType_Auto } },
														  [function](CParticleNodeMathFunction1 &n) { return n.SetField(FindFieldIndex("Function"), &function); });
	}

	//----------------------------------------------------------------------------
	// MathFunction2

	HBO::CClassDefinition	*CParticleNodeMathFunction2::BuildClassDefinition(CParticleNodeMathFunction2 *p)
	{
		typedef CParticleNodeMathFunction2	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeMathFunction2");
		if (def == nullptr)
			return nullptr;
		// One property shared by all three fields, so a change to any of them runs
		// _OnSettingModified and can alter the pins.
		const HBO::SFieldProperties	modified = HBO::FieldProp_OnModified(&C::_OnSettingModified);
		// The options carry explicit values, so their order here is free and differs from the enum
		// order that kFunction2Rows must follow. The 2 to 32 limits on InputCount are repeated in
		// EffectiveInputCount; change both together.
		def->AddField("Function", p->m_Function,
					  Nodegraph::EnumFieldDesc<u32>(Min, { { "Rand", Rand }, { "Min", Min }, { "Max", Max }, { "Dot", Dot }, { "Cross", Cross },
														   { "Step", Step }, { "Discretize", Discretize }, { "Reflect", Reflect }, { "Pow", Pow },
														   { "FastPow", FastPow }, { "ArcTan2", ArcTan2 }, { "FastArcTan2", FastArcTan2 } }) |
					  modified | HBO::FieldProp_Description("Math function to apply."))
			.AddField("AngleUnit", p->m_AngleUnit,
					  Nodegraph::EnumFieldDesc<EAngleUnit>(AngleUnit_Degrees, { { "Degrees", AngleUnit_Degrees }, { "Radians", AngleUnit_Radians } }) |
					  Nodegraph::FieldProp_State<C, &C::_AngleUnitState>() | modified |
					  HBO::FieldProp_Description("Specifies how this function will interpret angles."))
			.AddField("InputCount", p->m_InputCount, HBO::FieldProp_Default<u32>(2u) | HBO::FieldProp_MinMax<u32>(2u, 32u) |
					  Nodegraph::FieldProp_State<C, &C::_InputCountState>() | modified |
					  HBO::FieldProp_Description("Specifies how many inputs the node has."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeMathFunction2)

	u32		CParticleNodeMathFunction2::_AngleUnitState() const { return m_Function == ArcTan2 || m_Function == FastArcTan2 ? FieldState_Shown : FieldState_Hidden; }
	// Where the count is hidden, m_InputCount keeps its stored value but EffectiveInputCount
	// ignores it.
	u32		CParticleNodeMathFunction2::_InputCountState() const { return IsMultiInput() ? FieldState_Shown : FieldState_Hidden; }

	s32		CParticleNodeMathFunction2::CompilerFunctionCode(u32 function)
	{
		return function < Function__Count ? s32(kFunction2Rows[function].m_Code) : kNoFunctionCode;
	}

	const char	*CParticleNodeMathFunction2::FunctionName(u32 function)
	{
		if (function >= Function__Count)
			return nullptr;
		const SFunction2Row	&row = kFunction2Rows[function];
		// A non-null own name marks a function without a front-end row, such as Rand; the others
		// take the name of their row.
		return row.m_Name != nullptr ? row.m_Name : RowName(row.m_Code);
	}

	// Number of inputs the current function works with. Pass true to limit it to the pins that
	// exist, for code about to walk them: a setting of 5 with 3 pins gives 3. Pass false for the
	// number the node should have.
	u32		CParticleNodeMathFunction2::EffectiveInputCount(bool clamp) const
	{
		// The stored count is brought into range again here instead of relying on the field
		// limits: 1 becomes 2 and 40 becomes 32. Functions without a variable number of inputs get
		// 2 whatever is stored.
		u32	count = IsMultiInput() ? (m_InputCount < 2 ? 2u : m_InputCount > 32 ? 32u : m_InputCount) : 2u;
		if (clamp && count > InputPinCount())
			count = InputPinCount();
		return count;
	}

	void	CParticleNodeMathFunction2::_ResizeByRule()
	{
		// Asks for the unclamped count. Limiting it to the existing pins would make it impossible
		// for the node to grow.
		ResizeInputPins(*this, EffectiveInputCount(false), IsMultiInput() ? 0u : 1u);
	}

	bool	CParticleNodeMathFunction2::_OnSettingModified()
	{
		// Before the node is built the pins are left alone, since Build applies the same rule
		// itself.
		if (IsBuilt() && InputPinCount() != m_InputCount)
			_ResizeByRule();
		// Sent after the resize, so that whoever reacts to it finds the pins already adjusted. It
		// goes out even when no pin changed.
		_NotifyModified();
		return true;
	}

	bool	CParticleNodeMathFunction2::Build()
	{
		// The pins must match the settings before the base class builds the node, so the resize
		// comes first.
		_ResizeByRule();
		return CParticleNode::Build();
	}

	void	CParticleNodeMathFunction2::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// As in MathFunction1, the angle unit counts even for functions that hide it.
		HashWords(md5, { m_Function, u32(m_AngleUnit) });
	}

	CStringUnicode	CParticleNodeMathFunction2::StaticTitle(u32 function)
	{
		if (function >= Function__Count)
			return FromWide(L"UnknownFn2");
		const SFunction2Row	&row = kFunction2Rows[function];
		// Reflect and Rand bring a finished title; for the rest the front-end name is capitalised.
		return row.m_Title != nullptr ? CStringUnicode::FromAscii(row.m_Title) : TitleFromName(RowName(row.m_Code));
	}

	CParticleNode::SKeywords	CParticleNodeMathFunction2::StaticKeywords(u32 function)
	{
		return JoinedKeywords(function == Pow ? "^ ** " : nullptr, FunctionName(function), " math builtin ");
	}

	CStringUnicode	CParticleNodeMathFunction2::StaticDocumentation(u32 function)
	{
		switch (function)
		{
		case ArcTan2:
		case FastArcTan2:	return WithFastLine(L"Signed arc-tangent: similar to `atan(x)`, but uses the sign of `ValueB` to determine the quadrant of the resulting angle");
		// The comparison includes equality: with both inputs at 0.5 the result is 1.0.
		case Step:			return FromWide(L"Step function: Evaluates to `0.0` if `Value < ValueB`, and evaluates to `1.0` if `Value >= ValueB`");
		case Discretize:	return FromWide(L"Discretization function: Snaps `Value` to the nearest step, given a step size `ValueB`");
		case Pow:
		case FastPow:		return WithFastLine(L"Power function: Raises `Value` to the power of `ValueB`: `Value ^ ValueB`.");
		case Min:			return FromWide(L"Returns the smallest of the input values. For vectors, the minimum is taken per component, and the result is a vector of the same dimension.\n"
											L"Accepts between 2 and 32 inputs.");
		case Max:			return FromWide(L"Returns the largest of the input values. For vectors, the maximum is taken per component, and the result is a vector of the same dimension.\n"
											L"Accepts between 2 and 32 inputs.");
		case Dot:			return FromWide(L"Vector dot-product");
		case Cross:			return FromWide(L"Vector cross-product");
		case Reflect:		return FromWide(L"Vector reflect function: Reflects (mirrors) the input vector `Value` on the plane defined by the normal `ValueB`.");
		case Rand:			return FromWide(L"Returns a random value. It is uniformly distributed in the range `[Value, ValueB[`");
		default:			return FromWide(L"UnknownFn2");
		}
	}

	TRefPtr<CParticleNodeMathFunction2>	CParticleNodeMathFunction2::CreateInGraph(CParticleNodeGraph *graph, u32 function)
	{
		// Starts with the two inputs every function here has at least. Further inputs for Min and
		// Max come later through InputCount and _ResizeByRule.
		return CreateCoreNode<CParticleNodeMathFunction2>(graph, { { "Value", DataType_Auto }, { "ValueB", DataType_Auto } }, { { "Value", DataType_Auto } },
														  [function](CParticleNodeMathFunction2 &n) { return n.SetField(FindFieldIndex("Function"), &function); });
	}

	//----------------------------------------------------------------------------
	// MathFunction3

	namespace
	{
		// These functions hold their names here and do not consult the front-end table. Indexed by
		// the enum value, like the input names below.
		const char	*const kFunction3Names[CParticleNodeMathFunction3::Function__Count] = { "lerp", "clamp", "within", "select" };
		// Names of the second and third input for each function. The first input is "Value" in all
		// cases and has no entry, so pin i is found at index i - 1.
		const char	*const kFunction3Inputs[CParticleNodeMathFunction3::Function__Count][2] =
		{
			{ "ValueB", "Cursor" }, { "Min", "Max" }, { "Min", "Max" }, { "ValueIfTrue", "Condition" },
		};
	}

	HBO::CClassDefinition	*CParticleNodeMathFunction3::BuildClassDefinition(CParticleNodeMathFunction3 *p)
	{
		typedef CParticleNodeMathFunction3	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeMathFunction3");
		if (def == nullptr)
			return nullptr;
		def->AddField("Function", p->m_Function,
					  Nodegraph::EnumFieldDesc<u32>(Lerp, { { "Lerp", Lerp }, { "Clamp", Clamp }, { "Within", Within }, { "Select", Select } }) |
					  HBO::FieldProp_OnModified(&C::_OnFunctionModified) | HBO::FieldProp_Description("Math function to apply."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeMathFunction3)

	const char	*CParticleNodeMathFunction3::FunctionName(u32 function) { return function < Function__Count ? kFunction3Names[function] : nullptr; }

	const char	*CParticleNodeMathFunction3::InputName(u32 function, u32 input)
	{
		// One unsigned comparison covers both ends. Input 0 wraps to 4294967295 and fails, 1 and 2
		// map to entries 0 and 1, and 3 becomes 2 and fails. The caller gets null for the first
		// pin, whose name never changes.
		return function < Function__Count && input - 1 < 2 ? kFunction3Inputs[function][input - 1] : nullptr;
	}

	// Renames the second and third pin to suit the chosen function: going from Lerp to Clamp turns
	// "ValueB" and "Cursor" into "Min" and "Max". The pins themselves stay in place; only their
	// names are written.
	bool	CParticleNodeMathFunction3::_OnFunctionModified()
	{
		// The callback can run when the pins are not all there. In that case, or with an unknown
		// function, renaming is skipped but the change is still announced.
		if (m_Function < Function__Count && InputPinCount() == 3)
		{
			CParticleNodePinIn	*const pins[2] = { InputPin(1), InputPin(2) };
			// All three pins are checked before the first rename, so the node never ends up with
			// only one of the two names updated.
			if (InputPin(0) != nullptr && pins[0] != nullptr && pins[1] != nullptr)
			{
				for (u32 i = 0; i < 2; ++i)
				{
					// InputName counts pin positions, where 0 is "Value", hence the + 1.
					const CString	name(InputName(m_Function, i + 1));
					// Avoids a field write when the name is already right. Switching between Clamp
					// and Within, which both use "Min" and "Max", writes nothing.
					if (pins[i]->SelfName() != name)
						pins[i]->SetField(CParticleNodePinAbstract::SelfNameFieldIndex(), &name);
				}
			}
		}
		_NotifyModified();
		return true;
	}

	void	CParticleNodeMathFunction3::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		HashWords(md5, { m_Function });
	}

	CStringUnicode	CParticleNodeMathFunction3::StaticTitle(u32 function)
	{
		switch (function)
		{
		case Lerp:		return FromWide(L"Lerp");
		case Clamp:		return FromWide(L"Clamp");
		case Within:	return FromWide(L"Within");
		case Select:	return FromWide(L"Select");
		default:		return FromWide(L"UnknownFn3");
		}
	}

	CParticleNode::SKeywords	CParticleNodeMathFunction3::StaticKeywords(u32 function)
	{
		return JoinedKeywords(nullptr, FunctionName(function), " math builtin");
	}

	CStringUnicode	CParticleNodeMathFunction3::StaticDocumentation(u32 function)
	{
		switch (function)
		{
		case Lerp:		return FromWide(L"Linear interpolation between `Value` and `ValueB`, using `Cursor` as the interpolation factor, usually in the `[0,1]` range.\n"
										L"When `Cursor` is 0.0, the output is `Value`.\n"
										L"When `Cursor` is 1.0, the output is `ValueB`.\n"
										L"Values of `Cursor` in between give values in between `Value` and `ValueB`.");
		case Clamp:		return FromWide(L"Clamps the input `Value` in the range `[Min, Max]`");
		case Within:	return FromWide(L"Returns `1.0` if `Value` is within the `[Min, Max]` range, returns `0.0` otherwise");
		// The inputs are in the order false value, true value, condition: a zero on the third pin
		// picks the first, anything else picks the second.
		case Select:	return FromWide(L"Similar to the `If` node: outputs `Value` when `Condition` is zero (or `false`), otherwise outputs `ValueIfTrue`.\n"
										L"**Only works with numeric types, not with resources or events.**");
		default:		return FromWide(L"UnknownFn3");
		}
	}

	TRefPtr<CParticleNodeMathFunction3>	CParticleNodeMathFunction3::CreateInGraph(CParticleNodeGraph *graph, u32 function)
	{
		// "ValueB" and "ValueC" are only starting names. _OnFunctionModified replaces them with
		// the names for the function when it runs with all three pins present.
		return CreateCoreNode<CParticleNodeMathFunction3>(graph, { { "Value", DataType_Auto }, { "ValueB", DataType_Auto }, { "ValueC", DataType_Auto } },
														  { { "Value", DataType_Auto } },
														  [function](CParticleNodeMathFunction3 &n) { return n.SetField(FindFieldIndex("Function"), &function); });
	}

	//----------------------------------------------------------------------------
	// Waveform

	namespace
	{
		// Indexed by the waveform value, so FastNoise comes before LegacyNoise here even though
		// the field lists them the other way round. StaticKeywords uses these names too, so
		// renaming one also changes the search words.
		const char	*const kWaveformNames[CParticleNodeMathWaveform::Waveform__Count] =
		{
			"wave_noise", "wave_fast_noise", "wave_legacy_noise", "wave_triangular", "wave_square", "wave_saw",
		};
	}

	HBO::CClassDefinition	*CParticleNodeMathWaveform::BuildClassDefinition(CParticleNodeMathWaveform *p)
	{
		typedef CParticleNodeMathWaveform	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeMathWaveform");
		if (def == nullptr)
			return nullptr;
		// Each option is paired with its value, so the display order can change without touching
		// kWaveformNames.
		def->AddField("Waveform", p->m_Waveform,
					  Nodegraph::EnumFieldDesc<u32>(Noise, { { "Noise", Noise }, { "LegacyNoise", LegacyNoise }, { "FastNoise", FastNoise },
															 { "Triangular", Triangular }, { "Square", Square }, { "Saw", Saw } }) |
					  FieldProp_Notify() | HBO::FieldProp_Description("Waveform to use."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeMathWaveform)

	const char	*CParticleNodeMathWaveform::WaveformName(u32 waveform) { return waveform < Waveform__Count ? kWaveformNames[waveform] : nullptr; }

	void	CParticleNodeMathWaveform::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// The waveform is the only setting this class adds to the hash of the base class.
		HashWords(md5, { m_Waveform });
	}

	CStringUnicode	CParticleNodeMathWaveform::StaticTitle(u32 waveform)
	{
		switch (waveform)
		{
		case Noise:			return FromWide(L"Noise");
		case FastNoise:		return FromWide(L"FastNoise");
		case LegacyNoise:	return FromWide(L"LegacyNoise");
		case Triangular:	return FromWide(L"Triangular");
		case Square:		return FromWide(L"Square");
		case Saw:			return FromWide(L"Saw");
		default:			return FromWide(L"UnknownWaveform");
		}
	}

	CParticleNode::SKeywords	CParticleNodeMathWaveform::StaticKeywords(u32 waveform)
	{
		return JoinedKeywords(nullptr, WaveformName(waveform), " math waveform builtin");
	}

	CStringUnicode	CParticleNodeMathWaveform::StaticDocumentation(u32 waveform)
	{
// A macro and not a constant, because adjacent wide literals are joined at compile time and each
// noise entry needs its own ending. LegacyNoise also puts text in front of it. The name is
// undefined again after the switch to keep it local.
#define QW_NOISE_LINES	L"Evaluates a coherent noise field at the input `Value`.\n"																\
						L"Always outputs a single scalar `float` value, even when the input is a vector.\n"										\
						L"For example, a 4D vector input samples a 4-dimensional noise field, whose value is still a scalar.\n"
		switch (waveform)
		{
		case Noise:			return FromWide(QW_NOISE_LINES L"Returns the same values on CPU and GPU.");
		case FastNoise:		return FromWide(QW_NOISE_LINES L"Faster than `Noise`, but returns different values on CPU and GPU.");
		case LegacyNoise:	return FromWide(L"LEGACY: " QW_NOISE_LINES L"Returns different values on CPU and GPU.");
		case Triangular:	return FromWide(L"Triangular wave function. The return value will be a vector of the same dimension as the input.");
		case Square:		return FromWide(L"Square wave function. The return value will be a vector of the same dimension as the input.");
		case Saw:			return FromWide(L"Sawtooth wave function: Similar to `frac`. The return value will be a vector of the same dimension as the input.");
		// An unknown waveform gets an empty text here, while StaticTitle returns a visible
		// placeholder for it.
		default:			return CStringUnicode();
		}
#undef QW_NOISE_LINES
	}

	TRefPtr<CParticleNodeMathWaveform>	CParticleNodeMathWaveform::CreateInGraph(CParticleNodeGraph *graph, u32 waveform)
	{
		// All waveforms take one input and give one output, so changing the waveform later needs
		// no pin upkeep, unlike MathFunction2 and MathFunction3.
		return CreateCoreNode<CParticleNodeMathWaveform>(graph, { { "Value", DataType_Auto } }, { { "Value", DataType_Auto } },
														 [waveform](CParticleNodeMathWaveform &n) { return n.SetField(FindFieldIndex("Waveform"), &waveform); });
	}
}

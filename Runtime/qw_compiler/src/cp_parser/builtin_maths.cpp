// What every effect script may use without declaring it: the value type
// names, the keyword constructs, the maths functions and the constants.
#include "cp_builtin_expansions.h"
#include "cp_parser.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "cp_value_types.h"
#include "cp_ir_value_range.h"
#include "cp_ir_module.h"

namespace Flarewisp
{
	using namespace Compiler;

	namespace
	{
		// Overload types of the maths table's type mask, by bit.
		constexpr s32	kOverloadTypes[13] =
		{
			BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4,
			BaseType_Int, BaseType_Int2, BaseType_Int3, BaseType_Int4,
			BaseType_Bool, BaseType_Bool2, BaseType_Bool3, BaseType_Bool4,
			BaseType_Quaternion,
		};

		// Flags that alter an overload's result type, which is otherwise its argument type. Scalar
		// reduces the dimension to 1, while Int, Float and Bool replace the component type; the
		// two kinds are applied independently.
		enum : u8
		{
			Result_Scalar = 0x1,
			Result_Int = 0x2,
			Result_Float = 0x4,
			Result_Bool = 0x8,
		};

		// One maths function, expanded by DeclareMathRow into a symbol with one overload per bit
		// of the type mask. Within an overload all parameters have the same type.
		struct SMathRow
		{
			const char				*m_Name;
			// Bit n selects kOverloadTypes[n]: 0xf is float to float4, 0xf0 is int to int4, 0xff
			// is both, 0xfff adds the bools, and 0x1000 is the orientation type. The 0x4 of the
			// cross rows therefore means float3 only.
			u16						m_TypeMask;
			u8						m_ArgCount;
			u8						m_ResultFlags;
			FCompilerCallBuilder	m_Callback;
			// Its meaning depends on the callback: a maths function row for ExpandMathFunction, an
			// operator row for ExpandOperator, a three-argument function for ExpandMathFunction3.
			// The cross, step, wave and isnan expansions take no notice of it, so their rows hold
			// 0.
			u32						m_Code;
			const char				*m_Help;
		};

		// Names are declared in the root namespace only. Functions that come in a fast and an
		// accurate form belong in kPrecisionRows instead, which also fills the nested namespaces.
		const SMathRow	kMathRows[] =
		{
			{ "abs", 0xff, 1, 0x0, &ExpandMathFunction, 17, "Returns the absolute value of `a`" },
			{ "sign", 0xff, 1, 0x0, &ExpandMathFunction, 18, "Returns the sign of `a`\nReturns `-1.0` when `a <= -0`, and `+1.0` when `a >= 0`" },
			{ "min", 0xff, 2, 0x0, &ExpandMathFunction, 29, "Returns the smallest value between `a` and `b`\nIf `a < b`, returns `a`, otherwise, returns `b`" },
			{ "max", 0xff, 2, 0x0, &ExpandMathFunction, 30, "Returns the largest value between `a` and `b`\nIf `a > b`, returns `a`, otherwise, returns `b`" },
			{ "clamp", 0xff, 3, 0x0, &ExpandMathFunction3, 1, "Returns `a` clamped to the `[b,c]` range\nIf `a < b`, returns `b`, if `a > c`, returns `c`, otherwise, returns `a`" },
			{ "ceil", 0xf, 1, 0x0, &ExpandMathFunction, 19, "Returns `a` rounded towards +infinity (closest integer value `>= a`)" },
			{ "floor", 0xf, 1, 0x0, &ExpandMathFunction, 20, "Returns `a` rounded towards -infinity (closest integer value `<= a`)" },
			{ "trunc", 0xf, 1, 0x0, &ExpandMathFunction, 21, "Returns `a` rounded towards zero" },
			{ "round", 0xf, 1, 0x0, &ExpandMathFunction, 22, "Returns `a` rounded towards the closest integer value" },
			{ "frac", 0xf, 1, 0x0, &ExpandMathFunction, 23, "Returns the fractional part of `a`: `a - floor(a)`\n`frac(2.345) = 0.345`\n`frac(-2.345) = 0.655`" },
			{ "fracSign", 0xf, 1, 0x0, &ExpandMathFunction, 24, "Returns the signed fractional part of `a`: `a % 1`\n`frac(2.345) = 0.345`\n`frac(-2.345) = -0.345`" },
			{ "saturate", 0xf, 1, 0x0, &ExpandMathFunction, 25, "Returns `a` clamped to the `[0,1]` range\nEquivalent to `clamp(a, 0, 1)`" },
			{ "step", 0xf, 2, 0x0, &ExpandMathFunction, 26, "Returns `0.0` if `a < b`, and `1.0` if `a >= b`" },
			{ "discretize", 0xf, 2, 0x0, &ExpandMathFunction, 27, "Returns `a` snapped to the nearest step, using `b` as the step size" },
			{ "dot", 0xff, 2, 0x1, &ExpandMathFunction, 31, "Returns the dot product of `a` and `b`" },
			{ "cross", 0x4, 2, 0x0, &ExpandCross, 0, "Returns the cross product of `a` and `b`" },
			{ "cross_rh", 0x4, 2, 0x0, &ExpandCrossRH, 0, "Returns the cross product of `a` and `b` (right-handed cross)" },
			{ "cross_lh", 0x4, 2, 0x0, &ExpandCrossLH, 0, "Returns the cross product of `a` and `b` (left-handed cross)" },
			{ "lerp", 0xf, 3, 0x0, &ExpandMathFunction3, 0, "Returns the linear interpolation between `a` and `b` using cursor `c`\n`c` is expected to be in the `[0,1]` range" },
			{ "linearstep", 0xf, 3, 0x0, &ExpandLinearstep, 0, "Returns a linear ramp between `a` and `b`, using cursor `c`\nThe returned value is in the `[0,1]` range, `0.0` when `c <= a`, `1.0` when `c >= b`\nEquivalent to `saturate((c-a)/(b-a))`" },
			{ "smoothstep", 0xf, 3, 0x0, &ExpandSmoothstep, 0, "Returns a smooth cubic ramp between `a` and `b`, using cursor `c`\nThe returned value is in the `[0,1]` range, `0.0` when `c <= a`, `1.0` when `c >= b`" },
			{ "smoothlerp", 0xf, 3, 0x0, &ExpandSmoothlerp, 0, "Returns the smoothstep interpolation between `a` and `b` using cursor `c`\n`c` is expected to be in the `[0,1]` range\nEquivalent to `lerp(a, b, smoothstep(0, 1, c))`\nEquivalent to `lerp(a, b, 3*c*c - 2*c*c*c)`" },
			{ "wavetri", 0xf, 1, 0x0, &ExpandWavetri, 0, "Returns a triangular wave function using cursor `a`\nFor `a` in the `[-inf,+inf]` range, the returned value is in the `[0,1]` range" },
			{ "wavesq", 0xf, 1, 0x0, &ExpandWavesq, 0, "Returns a square wave function using cursor `a`\nFor `a` in the `[-inf,+inf]` range, the returned value is in the `[-1,1]` range" },
			{ "wavesaw", 0xf, 1, 0x0, &ExpandWavesaw, 0, "Returns a sawtooth wave function using cursor `a`\nFor `a` in the `[-inf,+inf]` range, the returned value is in the `[0,1]` range" },
			{ "sll", 0xf0, 2, 0x0, &ExpandOperator, 17, "Logical shift left: Shifts `a` to the left by `b` bits, shifting-in zeroes" },
			{ "slr", 0xf0, 2, 0x0, &ExpandOperator, 19, "Logical shift right: Shifts `a` to the right by `b` bits, shifting-in zeroes" },
			{ "sar", 0xf0, 2, 0x0, &ExpandOperator, 18, "Arithmetic shift right: Shifts `a` to the right by `b` bits, shifting-in the sign bit" },
			{ "isfinite", 0xf, 1, 0x8, &ExpandMathFunction, 55, "Returns `true` if `a` is finite, `false` otherwise\nIf `a` is a vector, returns a vector of the same dimension" },
			{ "isinf", 0xf, 1, 0x8, &ExpandMathFunction, 56, "Returns `true` if `a` is infinite, `false` otherwise\nIf `a` is a vector, returns a vector of the same dimension" },
			{ "isnan", 0xf, 1, 0x8, &ExpandIsNan, 0, "Returns `true` if `a` is a NaN, `false` otherwise\nIf `a` is a vector, returns a vector of the same dimension" },
			{ "within", 0xf, 3, 0x8, &ExpandMathFunction3, 2, "Returns `true` if `a` is within the `[b, c]` range, returns `false` otherwise" },
			{ "all", 0xfff, 1, 0x1, &ExpandMathFunction, 51, "Returns `true` if ALL components of `a` are non-zero, returns `false` otherwise" },
			{ "any", 0xfff, 1, 0x1, &ExpandMathFunction, 52, "Returns `true` if ANY components of `a` are non-zero, returns `false` otherwise" },
			{ "hadd", 0xff, 1, 0x1, &ExpandMathFunction, 53, "Horizontal add: Adds together all the components of the input vector `a`" },
			{ "hmul", 0xff, 1, 0x1, &ExpandMathFunction, 54, "Horizontal mul: Multiplies together all the components of the input vector `a`" },
			{ "hmin", 0xff, 1, 0x1, &ExpandMathFunction, 57, "Horizontal min: Returns the smallest component of the input vector`a`" },
			{ "hmax", 0xff, 1, 0x1, &ExpandMathFunction, 58, "Horizontal max: Returns the largest component of the input vector `a`" },
			{ "asint", 0x10ff, 1, 0x2, &ExpandReinterpret, 25, "Returns the raw bits of the input floating point value `a`\n`asint(1.0) = 0x3F800000`" },
			{ "asfloat", 0x10ff, 1, 0x4, &ExpandReinterpret, 31, "Interprets `a` as containing raw floating-point bits and returns the corresponding floating point value\n`asfloat(0x3F800000) = 1.0`" },
			{ "asorientation", 0x8, 1, 0x4, &ExpandReinterpret, 36, "Interprets `a` as a 4D vector containing internal floating point orientation components and returns the corresponding orientation value\n`orientation x = asorientation(float4(0,0,0,1))`" },
		};
		// The array takes its size from its rows, so this catches a row lost or added by accident;
		// update the count together with the table.
		static_assert(sizeof(kMathRows) / sizeof(kMathRows[0]) == 41);

		// Says on which side of a function the angle lies, and so whether its degree version
		// converts the argument or the result. Rows with Angle_None are left out of the degrees
		// and radians namespaces.
		enum EAngle : u8
		{
			Angle_None,
			Angle_In,		// the argument is an angle
			Angle_Out,		// the result is an angle
		};

		// One function with two implementations. RegisterBuiltins declares it at the root and in
		// the fast and accurate namespaces, and angle functions also in the degrees and radians
		// namespaces of those three, which makes three or nine declarations per row.
		struct SPrecisionRow
		{
			const char	*m_Name;
			u8			m_ArgCount;
			// Non-zero when the result is a single float whatever the argument's dimension, as for
			// `length`; otherwise the result has the argument's type.
			u8			m_ResultFloat;
			// Picks the version that the unqualified name gets, and also the one in the root's own
			// degrees and radians namespaces. The fast and accurate namespaces ignore it.
			u8			m_FastDefault;
			u8			m_Angle;
			// Both codes are maths function rows that the call expansion reads back; they must
			// name functions of the same arity as m_ArgCount, or the expansion refuses the call.
			u32			m_Accurate;
			u32			m_Fast;
			const char	*m_Help;
			// Read only for angle functions, so the other rows leave it null.
			const char	*m_RadiansHelp;
		};

		// These rows are declared for float to float4 only, so no type mask is needed. Of the
		// angle functions, sin and cos default to their fast version and the rest to the accurate
		// one.
		const SPrecisionRow	kPrecisionRows[] =
		{
			{ "sqrt", 1, 0, 0, Angle_None, 0, 33, "Returns the square root of `a`\n`a` is expected to be in the `[0,+inf]` range\nEquivalent to `pow(a, 0.5)`", nullptr },
			{ "rsqrt", 1, 0, 0, Angle_None, 1, 34, "Returns the inverse square root of `a`\n`a` is expected to be in the `[0, +inf]` range\nEquivalent to `1.0 / sqrt(a)` or `pow(a, -0.5)`", nullptr },
			{ "cbrt", 1, 0, 0, Angle_None, 2, 35, "Returns the cubic root of `a`\n`a` is expected to be in the `[0,+inf]` range\nEquivalent to `pow(a, 1/3.0)`", nullptr },
			{ "length", 1, 1, 0, Angle_None, 3, 36, "Returns the length of the input vector `a`", nullptr },
			{ "normalize", 1, 0, 0, Angle_None, 4, 37, "Returns the normalized input vector `a`\nThe length of the returned vector will always be `1.0`\nEquivalent to `a / length(a)`", nullptr },
			{ "exp", 1, 0, 1, Angle_None, 12, 45, "Returns the natural exponential of `a`\nEquivalent to `pow(e, a)`", nullptr },
			{ "exp2", 1, 0, 1, Angle_None, 13, 46, "Returns the base-2 exponential of `a`\nEquivalent to `pow(2, a)`", nullptr },
			{ "log", 1, 0, 0, Angle_None, 14, 47, "Returns the natural logarithm of `a`\nEquivalent to `log2(a) / log2(e)`", nullptr },
			{ "log2", 1, 0, 0, Angle_None, 15, 48, "Returns the base-2 logarithm of `a`\nEquivalent to `log(a) / log(2)`", nullptr },
			{ "pow", 2, 0, 0, Angle_None, 28, 50, "Returns `a` to the power of `b`", nullptr },
			{ "rcp", 1, 0, 0, Angle_None, 16, 49, "Returns the reciprocal of `a`\nEquivalent to `1.0 / a`", nullptr },
			{ "sin", 1, 0, 1, Angle_In, 5, 38,
			  "Returns the sine of `a`\n`a` is expected to be an angle in degrees, in the `[-inf,+inf]` range",
			  "Returns the sine of `a`\n`a` is expected to be an angle in radians, in the `[-inf,+inf]` range" },
			{ "cos", 1, 0, 1, Angle_In, 6, 39,
			  "Returns the cosine of `a`\n`a` is expected to be an angle in degrees, in the `[-inf,+inf]` range",
			  "Returns the cosine of `a`\n`a` is expected to be an angle in radians, in the `[-inf,+inf]` range" },
			{ "tan", 1, 0, 0, Angle_In, 7, 40,
			  "Returns the tangent of `a`\n`a` is expected to be an angle in degrees, in the `[-inf,+inf]` range",
			  "Returns the tangent of `a`\n`a` is expected to be an angle in radians, in the `[-inf,+inf]` range" },
			{ "asin", 1, 0, 0, Angle_Out, 8, 41,
			  "Returns the arc-sine of `a`\n`a` is expected to be in the `[-1,1]` range\nThe returned value is an angle in degrees",
			  "Returns the arc-sine of `a`\n`a` is expected to be in the `[-1,1]` range\nThe returned value is an angle in radians" },
			{ "acos", 1, 0, 0, Angle_Out, 9, 42,
			  "Returns the arc-cosine of `a`\n`a` is expected to be in the `[-1,1]` range\nThe returned value is an angle in degrees",
			  "Returns the arc-cosine of `a`\n`a` is expected to be in the `[-1,1]` range\nThe returned value is an angle in radians" },
			{ "atan", 1, 0, 0, Angle_Out, 10, 43,
			  "Returns the arc-tangent of `a`\n`a` is expected to be in the `[-inf,+inf]` range\nThe returned value is an angle in degrees",
			  "Returns the arc-tangent of `a`\n`a` is expected to be in the `[-inf,+inf]` range\nThe returned value is an angle in radians" },
			{ "atan2", 2, 0, 0, Angle_Out, 11, 44,
			  "Returns the angle in degrees formed by the point at coordinates `float2(b,a)`, and the horizontal axis `float2(1,0)`, in the counter-clockwise direction.\nReturns the arc-tangent of `a/b`.\nAt least one of the arguments `a` or `b` must be non-zero.",
			  "Returns the angle in radians formed by the point at coordinates `float2(b,a)`, and the horizontal axis `float2(1,0)`, in the counter-clockwise direction.\nReturns the arc-tangent of `a/b`.\nAt least one of the arguments `a` or `b` must be non-zero." },
		};
		// Guards the row count in the same way as for the maths table.
		static_assert(sizeof(kPrecisionRows) / sizeof(kPrecisionRows[0]) == 18);

		// The constants' ranges are single values, both bounds included; the IR
		// builder copies them into the externals' range records.
		static_assert(sizeof(SValueRange) == sizeof(SCompilerIRExternalRange));

		// IEEE 754 single-precision bit patterns. Keeping them as integers lets float and bool
		// constants share one array type and makes value and range agree to the bit; infinity is
		// all exponent bits set and no mantissa bits.
		constexpr u32	kPiBits = 0x40490FDBu;
		constexpr u32	kPhiBits = 0x3FCF1BBDu;
		constexpr u32	kInfinityBits = 0x7F800000u;

		// Each constant fills four 32-bit lanes with the same value, 16-byte aligned. Static
		// storage keeps the addresses placed in the symbols valid after registration has returned.
		alignas(16) const u32	kFalseValue[4] = { 0, 0, 0, 0 };
		// Each byte is 1, so a bool read from any byte of the value comes out as true.
		alignas(16) const u32	kTrueValue[4] = { 0x01010101u, 0x01010101u, 0x01010101u, 0x01010101u };
		alignas(16) const u32	kPiValue[4] = { kPiBits, kPiBits, kPiBits, kPiBits };
		alignas(16) const u32	kPhiValue[4] = { kPhiBits, kPhiBits, kPhiBits, kPhiBits };
		alignas(16) const u32	kInfinityValue[4] = { kInfinityBits, kInfinityBits, kInfinityBits, kInfinityBits };

// Expands to the lower bound in four lanes, its four inclusive flags, the upper bound and its
// flags. Using one value for both bounds tells range analysis that the constant can take no other
// value.
#define QW_POINT_RANGE(v)	{ { v, v, v, v }, { 1, 1, 1, 1 }, { v, v, v, v }, { 1, 1, 1, 1 } }
		alignas(16) const SValueRange	kFalseRange = QW_POINT_RANGE(0u);
		// True is all bits set in the range, unlike the bytes of 1 in kTrueValue; the two
		// encodings are separate and must not be swapped.
		alignas(16) const SValueRange	kTrueRange = QW_POINT_RANGE(0xFFFFFFFFu);
		alignas(16) const SValueRange	kPiRange = QW_POINT_RANGE(kPiBits);
		alignas(16) const SValueRange	kPhiRange = QW_POINT_RANGE(kPhiBits);
		alignas(16) const SValueRange	kInfinityRange = QW_POINT_RANGE(kInfinityBits);
#undef QW_POINT_RANGE

		// One named constant. Value and range are pointers to the static arrays above and must
		// describe the same number.
		struct SConstantRow
		{
			const char			*m_Name;
			s32					m_BaseType;
			const u32			*m_Value;
			const SValueRange	*m_Range;
			const char			*m_Help;
		};

		// `false` and `true` are declared as ordinary constant symbols here, not as keywords, and
		// carry no help text.
		const SConstantRow	kConstants[] =
		{
			{ "false", BaseType_Bool, kFalseValue, &kFalseRange, nullptr },
			{ "true", BaseType_Bool, kTrueValue, &kTrueRange, nullptr },
			{ "pi", BaseType_Float, kPiValue, &kPiRange, "Constant Pi : `~3.1415926535898`" },
			{ "phi", BaseType_Float, kPhiValue, &kPhiRange, "Golden-ratio : `~1.61803398874`\nEqual to `(1+sqrt(5))/2`" },
			{ "infinity", BaseType_Float, kInfinityValue, &kInfinityRange, "Infinity : `1.0 / 0.0`" },
		};

		struct SValueTypeName
		{
			const char	*m_Name;
			s32			m_BaseType;
		};
		// Script names and base type names differ in places: `byte` is the unsigned byte type and
		// `orientation` the quaternion. `byte` has no bit in the maths type mask, so no maths
		// overload is declared for it.
		constexpr SValueTypeName	kValueTypeNames[] =
		{
			{ "byte", BaseType_UByte },
			{ "float", BaseType_Float }, { "float2", BaseType_Float2 }, { "float3", BaseType_Float3 }, { "float4", BaseType_Float4 },
			{ "int", BaseType_Int }, { "int2", BaseType_Int2 }, { "int3", BaseType_Int3 }, { "int4", BaseType_Int4 },
			{ "bool", BaseType_Bool }, { "bool2", BaseType_Bool2 }, { "bool3", BaseType_Bool3 }, { "bool4", BaseType_Bool4 },
			{ "orientation", BaseType_Quaternion },
		};

		// A language construct handled by a parser method of its own instead of by overload
		// resolution, which lets it take arguments that an ordinary call could not describe.
		struct SKeywordRow
		{
			const char				*m_Name;
			// Passed on to AddKeyword. Only `function` is registered without the requirement,
			// since it introduces a declaration and is not written like a call.
			bool					m_RequiresParenthesis;
			FCompilerKeywordParser	m_Callback;
		};
		const SKeywordRow	kKeywords[] =
		{
			{ "function", false, &CCompilerParser::ParseFunctionKeyword },
			{ "version", true, &CCompilerParser::ParseVersionKeyword },
			{ "select", true, &CCompilerParser::ParseSelectKeyword },
			{ "iif", true, &CCompilerParser::ParseIifKeyword },
			{ "remap", true, &CCompilerParser::ParseRemapKeyword },
			{ "permute", true, &CCompilerParser::ParsePermuteKeyword },
			{ "getdim", true, &CCompilerParser::ParseGetdimKeyword },
			{ "setdim", true, &CCompilerParser::ParseSetdimKeyword },
		};

		SCompilerSymbol	FunctionSymbol(const char *name, const char *help)
		{
			SCompilerSymbol	symbol;
			symbol.m_Name = CStringId(name);
			// The symbol itself is typed void because each overload carries its own result type.
			symbol.m_Type = kVoidTypeId;
			symbol.m_Kind = SCompilerSymbol::Kind_Function;
			symbol.m_Help = help;
			return symbol;
		}

		// One overload: `count` stream parameters of type T.
		bool	FillOverload(SCompilerSymbol &symbol, u32 paramType, u32 resultType, u32 count, FCompilerCallBuilder callback, u32 code)
		{
			// The overload is added to the symbol before it is filled, so a failure further down
			// leaves an incomplete one behind. Callers must then drop the symbol, as both Declare
			// functions do.
			SCompilerFunctionDecl	*decl = symbol.m_Overloads.Append();
			if (decl == nullptr)
				return false;
			decl->m_ResultType = s32(resultType);
			decl->m_Builder = callback;
			// Stores the code that the expansion later reads back with BoundCode; this is how one
			// callback can serve many functions.
			BindCode(*decl, code);
			for (u32 i = 0; i < count; ++i)
			{
				// Parameters are added in call order, all with the same type and the stream flag.
				if (decl->AddParam(s32(paramType), SCompilerParamDecl::Flag_Stream) == nullptr)
					return false;
			}
			return true;
		}

		void	DeclareMathRow(CCompilerSymbolRegistry &root, const CCompilerTypeLibrary &library, const SMathRow &row)
		{
			SCompilerSymbol	symbol = FunctionSymbol(row.m_Name, row.m_Help);
			// The bound equals the size of kOverloadTypes; a new overload type needs both changed,
			// and a free bit in the 16-bit mask.
			for (u32 bit = 0; bit < 13; ++bit)
			{
				if ((row.m_TypeMask & (1u << bit)) == 0)
					continue;
				const s32	T = kOverloadTypes[bit];
				// Float wins over Int and Int over Bool if several are set; with none, the
				// component type follows the argument.
				const s32	scalar = (row.m_ResultFlags & Result_Float) != 0 ? BaseType_Float
									: (row.m_ResultFlags & Result_Int) != 0 ? BaseType_Int
									: (row.m_ResultFlags & Result_Bool) != 0 ? BaseType_Bool
									: ScalarTypeOf(T);
				// For a float3 argument, dot (flag 0x1) keeps float and drops to dimension 1,
				// giving float, while isfinite (flag 0x8) keeps dimension 3 and gives bool3.
				const u32	dimension = (row.m_ResultFlags & Result_Scalar) != 0 ? 1 : DimensionOf(T);
				// Base types and the library's type ids are different numberings, so the result is
				// converted here, as the parameter type is in the call below.
				const u32	result = library.TypeIdOfValueType(VectorTypeOf(scalar, dimension).m_TypeID);
				// Returning before AddSymbol leaves the function undeclared, instead of declaring
				// it with some overloads missing or half filled.
				if (!FillOverload(symbol, library.TypeIdOfValueType(T), result, row.m_ArgCount, row.m_Callback, row.m_Code))
					return;
			}
			// Added once, after the loop, so that all overloads of the name sit in a single
			// symbol.
			root.AddSymbol(symbol);
		}

		// Declares one version of a precision row in one namespace. Callback, code and help come
		// from the caller because they change with the namespace, while name, argument count and
		// result rule come from the row.
		void	DeclarePrecisionRow(CCompilerSymbolRegistry &registry, const CCompilerTypeLibrary &library, const SPrecisionRow &row,
									FCompilerCallBuilder callback, u32 code, const char *help)
		{
			SCompilerSymbol	symbol = FunctionSymbol(row.m_Name, help);
			// Relies on the four float base types having consecutive values.
			for (s32 T = BaseType_Float; T <= BaseType_Float4; ++T)
			{
				const u32	type = library.TypeIdOfValueType(T);
				const u32	result = row.m_ResultFloat != 0 ? library.TypeIdOfValueType(BaseType_Float) : type;
				if (!FillOverload(symbol, type, result, row.m_ArgCount, callback, code))
					return;
			}
			registry.AddSymbol(symbol);
		}
	}

	// Fills the environment in order: type names, keywords, plain maths functions, the precision
	// namespaces, then constants. It fails only when there is no type library or the root registry
	// cannot be created; a later failure skips the item concerned and the result is still true.
	bool	SCompilerEnvironment::RegisterBuiltins()
	{
		if (m_TypeLibrary == nullptr)
			return false;
		// An existing root registry is kept and added to, so symbols already declared there
		// survive.
		if (m_RootRegistry == nullptr)
		{
			m_RootRegistry = CCompilerSymbolRegistry::Create();
			if (m_RootRegistry == nullptr)
				return false;
		}
		CCompilerTypeLibrary	&library = *m_TypeLibrary;

		// Value type names, then "typeof".
		for (const SValueTypeName &t : kValueTypeNames)
		{
			PCompilerTypeClass	cls = CCompilerTypeClass::Create(t.m_BaseType);
			// A type whose class cannot be created is passed over, and the other names are still
			// registered.
			if (cls != nullptr)
				library.RegisterType(CStringView(t.m_Name), cls, nullptr);
		}
		// The reverse of the entries above: no fixed class but a parser callback, because the type
		// that `typeof` yields depends on what follows it.
		library.RegisterType(CStringView("typeof"), PCompilerTypeClass(), &CCompilerParser::ParseTypeofType);

		for (const SKeywordRow &k : kKeywords)
			AddKeyword(CStringView(k.m_Name), k.m_RequiresParenthesis, k.m_Callback);

		CCompilerSymbolRegistry	&root = *m_RootRegistry;
		for (const SMathRow &row : kMathRows)
			DeclareMathRow(root, library, row);

		// Namespaces: fast and accurate, each of the three with degrees and radians.
		static const char	kFastHelp[] = "Contains faster but less precise versions of some math functions";
		static const char	kAccurateHelp[] = "Contains more accurate but slower versions of some math functions";
		static const char	kDegreesHelp[] = "Contains versions of functions expecting angles as degrees";
		static const char	kRadiansHelp[] = "Contains versions of functions expecting angles as radians";
		const CStringId		fastId("fast"), accurateId("accurate"), degreesId("degrees"), radiansId("radians");
		PCompilerSymbolRegistry	fast = root.CreateNamespace(fastId, fastId, kFastHelp);
		PCompilerSymbolRegistry	accurate = root.CreateNamespace(accurateId, accurateId, kAccurateHelp);
		// Index 0 is the root, 1 fast and 2 accurate. The degrees, radians and fastAt arrays use
		// the same order, so the loops below can pair them by index.
		PCompilerSymbolRegistry	levels[3] = { m_RootRegistry, fast, accurate };
		PCompilerSymbolRegistry	degrees[3], radians[3];
		for (u32 i = 0; i < 3; ++i)
		{
			if (levels[i] == nullptr)
				continue;
			// Each level gets its own pair, so scripts can combine precision and angle unit, as in
			// the degrees namespace inside fast. Entries of a missing level stay null and are
			// skipped when functions are declared.
			degrees[i] = levels[i]->CreateNamespace(degreesId, degreesId, kDegreesHelp);
			radians[i] = levels[i]->CreateNamespace(radiansId, radiansId, kRadiansHelp);
		}

		for (const SPrecisionRow &row : kPrecisionRows)
		{
			const bool	angles = row.m_Angle != Angle_None;
			// Functions without an angle need no conversion and use the plain expansion. The
			// others convert, so the names at the root, in fast and in accurate work in degrees.
			const FCompilerCallBuilder	degreeCallback = row.m_Angle == Angle_In ? &ExpandMathFunctionDegreesIn
													   : row.m_Angle == Angle_Out ? &ExpandMathFunctionDegreesOut : &ExpandMathFunction;
			// Precision of each level: root by the row's default, then fast, accurate.
			const bool	fastAt[3] = { row.m_FastDefault != 0, true, false };
			for (u32 i = 0; i < 3; ++i)
			{
				// For sin, with its fast default, the codes are 38 at the root, 38 in fast and 5
				// in accurate; for sqrt they are 0, 33 and 0.
				if (levels[i] != nullptr)
					DeclarePrecisionRow(*levels[i], library, row, degreeCallback, fastAt[i] ? row.m_Fast : row.m_Accurate, row.m_Help);
			}
			// Functions without angles stop here; in a degrees or radians namespace they would
			// only repeat the declarations just made.
			if (!angles)
				continue;
			for (u32 i = 0; i < 3; ++i)
			{
				// Same callback, code and help as the level above it, so `degrees` only makes the
				// unit explicit.
				if (degrees[i] != nullptr)
					DeclarePrecisionRow(*degrees[i], library, row, degreeCallback, fastAt[i] ? row.m_Fast : row.m_Accurate, row.m_Help);
			}
			for (u32 i = 0; i < 3; ++i)
			{
				// The plain expansion is used even for angle functions, because the underlying
				// maths nodes already work in radians. The help text changes with it.
				if (radians[i] != nullptr)
					DeclarePrecisionRow(*radians[i], library, row, &ExpandMathFunction, fastAt[i] ? row.m_Fast : row.m_Accurate, row.m_RadiansHelp);
			}
		}

		for (const SConstantRow &c : kConstants)
		{
			SCompilerSymbol	symbol;
			symbol.m_Name = CStringId(c.m_Name);
			symbol.m_Type = library.TypeIdOfValueType(c.m_BaseType);
			// The size follows from the base type, so a float constant exposes one lane of its
			// four-lane value array.
			symbol.m_Size = BaseTypeDesc(c.m_BaseType).m_Size;
			symbol.m_Kind = SCompilerSymbol::Kind_Constant;
			symbol.m_Restrictions = 2;
			symbol.m_Value = c.m_Value;
			// The range goes with the value so that later analysis can treat the symbol as a known
			// single value.
			symbol.m_ValueRange = c.m_Range;
			symbol.m_Help = c.m_Help;
			root.AddSymbol(symbol);
		}
		return true;
	}
}

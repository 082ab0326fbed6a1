// The operator, maths-function and three-argument-function tables.
#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			// Rows stand in operator code order, and the third column repeats the row's own code.
			// The fourth pairs Add with Sub and Mul with Div; every other operator names itself
			// there.
			const SOp_MathOp::SOpRow	SOp_MathOp::kRows[SOp_MathOp::Count] =
			{
				{ 2, 0x1a, Add, Sub, " + ", "add" },
				{ 2, 0x1b, Sub, Add, " - ", "sub" },
				{ 2, 0x1c, Mul, Div, " * ", "mul" },
				{ 2, 0x0d, Div, Mul, " / ", "div" },
				{ 2, 0x01, Mod, Mod, " % ", "mod" },
				{ 1, 0x49, Neg, Neg, "-", "neg" },
				{ 2, 0xc1, Shl, Shl, " << ", "shl" },
				{ 2, 0xc1, Shr, Shr, " >> ", "shr" },
				{ 2, 0xc1, Slr, Slr, " >>+ ", "slr" },
				{ 2, 0xc0, And, And, " & ", "and" },
				{ 2, 0xc0, Or, Or, " | ", "or" },
				{ 2, 0xc0, Xor, Xor, " ^ ", "xor" },
				{ 1, 0xc1, Not, Not, "~", "not" },
				{ 2, 0x81, CmpLt, CmpLt, " < ", "cmplt" },
				{ 2, 0x81, CmpLe, CmpLe, " <= ", "cmple" },
				{ 2, 0x81, CmpGt, CmpGt, " > ", "cmpgt" },
				{ 2, 0x81, CmpGe, CmpGe, " >= ", "cmpge" },
				{ 2, 0x80, CmpEq, CmpEq, " == ", "cmpeq" },
				{ 2, 0x80, CmpNe, CmpNe, " != ", "cmpne" },
			};

			namespace
			{
				struct SNegation
				{
					u8	m_Op;
					u8	m_IsComparison;
				};
				// Comparisons map to their complement: code 13 (CmpLt) gives 16 (CmpGe). The
				// mapping is not its own inverse everywhere: Slr gives Shl, but Shl gives Shr.
				// Operators without a counterpart map to themselves.
				const SNegation	kNegated[SOp_MathOp::Count] =
				{
					{ 1, 0 }, { 0, 0 }, { 3, 0 }, { 2, 0 }, { 4, 0 }, { 5, 0 }, { 7, 0 }, { 6, 0 }, { 6, 0 },
					{ 9, 0 }, { 10, 0 }, { 11, 0 }, { 12, 0 },
					{ 16, 1 }, { 15, 1 }, { 14, 1 }, { 13, 1 }, { 18, 1 }, { 17, 1 },
				};

				typedef SOp_MathFunc::SFuncDesc	SFuncDesc;

				// By code; the sincos pair has its own rows.
				const SFuncDesc	kByCode[SOp_MathFunc::Count] =
				{
					{ "sqrt", 1, 0 }, { "rsqrt", 1, 0 }, { "cbrt", 1, 0 }, { "length", 1, 0x10 }, { "normalize", 1, 0 },
					{ "sin", 1, 0 }, { "cos", 1, 0 }, { "sincos", 1, 0x20 }, { "tan", 1, 0 }, { "asin", 1, 0 },
					{ "acos", 1, 0 }, { "atan", 1, 0 }, { "atan2", 2, 0 }, { "exp", 1, 0 }, { "exp2", 1, 0 },
					{ "log", 1, 0 }, { "log2", 1, 0 }, { "rcp", 1, 0 }, { "abs", 1, 0x01 }, { "sign", 1, 0x01 },
					{ "ceil", 1, 0 }, { "floor", 1, 0 }, { "trunc", 1, 0 }, { "round", 1, 0 }, { "frac", 1, 0 },
					{ "fracSign", 1, 0 }, { "saturate", 1, 0 }, { "step", 2, 0 }, { "discretize", 2, 0 },
					{ "min", 2, 0x05 }, { "max", 2, 0x05 }, { "dot", 2, 0x15 }, { "cross", 2, 0 },
					{ "fast_sqrt", 1, 0 }, { "fast_rsqrt", 1, 0 }, { "fast_cbrt", 1, 0 }, { "fast_length", 1, 0x10 },
					{ "fast_normalize", 1, 0 }, { "fast_sin", 1, 0 }, { "fast_cos", 1, 0 }, { "fast_sincos", 1, 0x20 },
					{ "fast_tan", 1, 0 }, { "fast_asin", 1, 0 }, { "fast_acos", 1, 0 }, { "fast_atan", 1, 0 },
					{ "fast_atan2", 2, 0 }, { "fast_exp", 1, 0 }, { "fast_exp2", 1, 0 }, { "fast_log", 1, 0 },
					{ "fast_log2", 1, 0 }, { "fast_rcp", 1, 0 }, { "all", 1, 0x13 }, { "any", 1, 0x13 },
					{ "hadd", 1, 0x11 }, { "hmul", 1, 0x11 }, { "isfinite", 1, 0 }, { "isinf", 1, 0 },
					{ "hmin", 1, 0x11 }, { "hmax", 1, 0x11 },
				};

				const SFuncDesc	kPow = { "pow", 2, 0 };
				const SFuncDesc	kFastPow = { "fast_pow", 2, 0 };

				// Stored in the byte table below, so it must fit in a byte and differ from the
				// codes 0 to 58.
				constexpr u32	kNoCode = SOp_MathFunc::kNoCode;

				// Front-end row -> code: codes 0-6, 8-28, pow, 29-39, 41-50, fast_pow, 51-58.
				const u8	kRowToCode[SOp_MathFunc::kFrontEndRowCount] =
				{
					0, 1, 2, 3, 4, 5, 6,
					8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
					kNoCode,
					29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
					41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
					kNoCode,
					51, 52, 53, 54, 55, 56, 57, 58,
				};

				const char	*const kFunc3Names[SOp_MathFunc3::Count] = { "lerp", "clamp", "within" };
			}

			// op indexes the table unchecked and must be below Count. isComparison may be null.
			u32		SOp_MathOp::Negated(u32 op, bool *isComparison)
			{
				if (isComparison != nullptr)
					*isComparison = kNegated[op].m_IsComparison != 0;
				return kNegated[op].m_Op;
			}

			// Gives the operator to use once the operands are swapped: a < b becomes b > a, where
			// Negated would give a >= b. Other operators come back unchanged, Sub included, so the
			// caller must first know that a swap is allowed.
			u32		SOp_MathOp::Mirrored(u32 op)
			{
				switch (op)
				{
				case CmpLt:	return CmpGt;
				case CmpLe:	return CmpGe;
				case CmpGt:	return CmpLt;
				case CmpGe:	return CmpLe;
				default:	return op;
				}
			}

			const SFuncDesc	*SOp_MathFunc::GetFuncDesc(u32 code)
			{
				// The two codes past the table are the front end's pow and fast_pow,
				// which the IR builder expands and never emits.
				if (code == Count)
					return &kPow;
				if (code == Count + 1)
					return &kFastPow;
				// An unknown code falls back to row 0, sqrt, so the result is never null and does
				// not show that the code was bad.
				return &kByCode[code < Count ? code : 0];
			}

			const SFuncDesc	*SOp_MathFunc::FrontEndRow(u32 row)
			{
				if (row >= kFrontEndRowCount)
					return nullptr;
				const u32	code = kRowToCode[row];
				if (code != kNoCode)
					return &kByCode[code];
				// Only two rows carry kNoCode: row 28 is pow and row 50 is fast_pow. Any bound
				// between them tells them apart, but it has to be looked at again when rows are
				// inserted.
				return row < 40 ? &kPow : &kFastPow;
			}

			// kNoCode stands both for a row out of range and for the two pow rows; FrontEndRow
			// tells these cases apart by returning null for the first.
			u32		SOp_MathFunc::CodeOfFrontEndRow(u32 row)
			{
				return row < kFrontEndRowCount ? kRowToCode[row] : kNoCode;
			}

			// The sincos codes 7 and 40 appear in no row and give kInvalidIndex. Passing kNoCode
			// finds the first pow row, 28.
			u32		SOp_MathFunc::FrontEndRowOfCode(u32 code)
			{
				for (u32 row = 0; row < kFrontEndRowCount; ++row)
				{
					if (kRowToCode[row] == code)
						return row;
				}
				return kInvalidIndex;
			}

			// The sincos functions use the one-argument opcode whatever their argument count says.
			// Codes Count and Count + 1 give Opcode_MathFunc2, since both pow rows take two
			// arguments.
			u32		SOp_MathFunc::OpcodeFor(u32 code)
			{
				const SFuncDesc	*desc = GetFuncDesc(code);
				return (desc->m_Flags & Prop_SinCos) != 0 || desc->m_ArgCount != 2 ? Opcode_MathFunc1 : Opcode_MathFunc2;
			}

			const char	*SOp_MathFunc3::FuncName(u32 code)
			{
				return code < Count ? kFunc3Names[code] : "";
			}
		}
	}
}

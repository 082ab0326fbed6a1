// The operator table of the effect-script language: one constant row per
// operator code 0 to 43 (44 means no operator). The parser maps tokens to
// rows; the operator node reads the flags and maths codes to type them.
#pragma once

#include "kr_types.h"
#include "kr_string_id.h"

namespace Flarewisp
{
	namespace Compiler
	{
		struct SOperatorRow
		{
			enum : u8
			{
				Flag_Assignment = 0x01,
				Flag_Increment = 0x02,
				Flag_Float = 0x04,
				Flag_Integer = 0x08,
				Flag_Bool = 0x10,
				Flag_BoolResult = 0x20,		// also allowed on bools
				Flag_Logical = 0x40,
				Flag_Prefix = 0x80,
			};

			u8			m_Arity;
			u8			m_Flags;
			const char	*m_Text;
			u32			m_MathOp;			// 19: none
			u32			m_CompoundMathOp;	// 19: none
		};

		enum EOperatorCode : u32
		{
			Operator_Index = 6,
			Operator_Member = 7,
			Operator_UnaryPlus = 13,
			Operator_And = 20,
			Operator_Xor = 22,
			Operator_Assign = 32,
			Operator_Count = 44,
		};

		// Null for codes outside 0..43.
		const SOperatorRow	*OperatorRow(u32 code);

		// The name of the class operator of a row: "operator" followed by the
		// row's text ("operator + " for row 0). Interned by the library's
		// start-up; id 0 outside its life and for codes outside 0..43.
		CStringId	OperatorFunctionName(u32 code);
		void		BuildOperatorFunctionNames();
		void		ClearOperatorFunctionNames();
	}
}

// The interned names of class operators, one per operator row.
#include "cp_operator_table.h"

#include "kr_string.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace
		{
			// Written at library start-up and shutdown only, read by compiles.
			CStringId	g_OperatorNames[Operator_Count];
		}

		CStringId	OperatorFunctionName(u32 code)
		{
			return code < Operator_Count ? g_OperatorNames[code] : CStringId();
		}

		void	BuildOperatorFunctionNames()
		{
			for (u32 i = 0; i < Operator_Count; ++i)
				g_OperatorNames[i] = CStringId(CString::Format("operator%s", OperatorRow(i)->m_Text));
		}

		void	ClearOperatorFunctionNames()
		{
			for (CStringId &name : g_OperatorNames)
				name = CStringId();
		}
	}
}

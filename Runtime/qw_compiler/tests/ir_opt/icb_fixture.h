// Fixture of the instruction-combining tests: a module with float, int and
// bool stream externals, and the walk run under the reference interpreter.
#pragma once

#include "ir_opt/ir_opt_fixture.h"

namespace QwIROptTest
{
	typedef SOp_MathOp		M;
	typedef SOp_MathFunc	MF;

	class ICB : public CIROptFixture
	{
	protected:
		u32		m_InF = AddExternal("inF", BaseType_Float, MetaType_Stream);
		u32		m_InI = AddExternal("inI", BaseType_Int, MetaType_Stream);
		u32		m_OutF = AddExternal("outF", BaseType_Float, MetaType_Stream);
		u32		m_OutI = AddExternal("outI", BaseType_Int, MetaType_Stream);
		u32		m_OutB = AddExternal("outB", BaseType_Bool, MetaType_Stream);
		SIROptimizerOptions	m_Options;

		void	Run() { Checked([this](CCompilerIRFunctionEditor &e) { e.ICB(m_Options); }); }
		// The instruction defining the register the store at `p` now reads.
		const SOp_Generic	*Stored(u32 p)
		{
			const CRegID	r = Read(p, 0);
			for (u32 k = 0; k < m_Fn->Count(); ++k)
				if (m_Fn->At(k).m_Opcode != Opcode_NOP && m_Fn->At(k).m_Result == r)
					return &m_Fn->At(k);
			return nullptr;
		}
		// A store of `value` into an external of its own, so that the
		// interpreter compares every stored value; the external.
		u32		StoreOwn(CRegID value)
		{
			const u32	e = AddExternal("out", value.TypeID(), MetaType_Stream);
			Store(e, value);
			return e;
		}
		// The instruction defining what the store to the external now reads.
		const SOp_Generic	*StoredTo(u32 external)
		{
			for (u32 p = 0; p < m_Fn->Count(); ++p)
				if (m_Fn->At(p).m_Opcode == Opcode_StoreToExternal && m_Fn->At(p).m_ExternalIndex == external)
					return Stored(p);
			return nullptr;
		}
		SOp_Generic	&Swizzle(CRegID result, CRegID source, std::initializer_list<u8> lanes)
		{
			SOp_Generic	&op = Append(Opcode_VectorSwizzler, result, { source });
			for (u8 l : lanes)
				op.m_Lanes[op.m_LaneCount++] = l;
			return op;
		}
		// Instructions of that opcode and sub-operation.
		u32		Count(u32 opcode, u32 subOp) const
		{
			u32	n = 0;
			for (u32 p = 0; p < m_Fn->Count(); ++p)
				n += m_Fn->At(p).m_Opcode == opcode && m_Fn->At(p).m_SubOp == subOp ? 1 : 0;
			return n;
		}
		// The live instruction writing the register's alias root.
		const SOp_Generic	*Def(CRegID r)
		{
			for (u32 k = 0; k < m_Fn->Count(); ++k)
				if (m_Fn->At(k).m_Opcode != Opcode_NOP && m_Fn->At(k).m_Result == m_Editor.ResolveRegister(r))
					return &m_Fn->At(k);
			return nullptr;
		}
	};
}

// Shared fixture of the expansion tests: a module holding the six externals
// the expansion needs, hand-built instructions on stream registers, and the
// expansion run through the fixture's editor.
#pragma once

#include "cp_ir_expansion.h"

#include "ir_opt/ir_opt_fixture.h"

#include <initializer_list>

namespace QwIROptTest
{
	// Builds small IR functions by hand and runs the expansion on them. Set-up registers the
	// externals, the helpers append instructions that each write a fresh stream register, and
	// Expand() then rewrites the function in place, so that a test can inspect the result through
	// Def() and CountOpcode().
	class CExpandFixture : public CIROptFixture
	{
	protected:
		u32		m_Ctx = 0, m_Time = 0, m_Dt = 0, m_EffectDt = 0, m_Life = 0, m_InvLife = 0;
		// Number of the next unused stream register. Restart it at 0 only together with clearing
		// the function, or two instructions would define the same register.
		u32		m_Next = 0;

		void	SetUp() override
		{
			CIROptFixture::SetUp();
			m_Ctx = AddExternal("ParticleContextI", BaseType_Int, MetaType_Instance);
			m_Time = AddExternal("scene.time", BaseType_Float, MetaType_Normal);
			m_Dt = AddExternal("scene.dt", BaseType_Float, MetaType_Normal);
			m_EffectDt = AddExternal("effect.dt", BaseType_Float, MetaType_Instance);
			m_Life = AddExternal("self.lifeRatio", BaseType_Float, MetaType_Stream);
			m_InvLife = AddExternal("self.invLife", BaseType_Float, MetaType_Stream);
		}

		CRegID	S(s32 type = BaseType_Float) { return SR(m_Next++, type); }
		CRegID	LoadNew(u32 external, s32 type = BaseType_Float) { const CRegID r = S(type); Load(r, external); return r; }
		// Operands are built before the call, so in a nested expression the inner results take the
		// lower register numbers.
		CRegID	Op(u32 opcode, u32 subOp, std::initializer_list<CRegID> operands, s32 type = BaseType_Float)
		{
			const CRegID	r = S(type);
			Append(opcode, r, operands, subOp);
			return r;
		}

		bool	Expand()
		{
			if (!Begin())
				return false;
			CCompilerIRExpander	expander(&m_Messages, m_Editor);
			return expander.Expand();
		}

		const SOp_Generic	*Def(CRegID r) const
		{
			// An invalid or constant register has no defining instruction; kInvalidIndex then
			// fails the range check below and gives nullptr.
			const u32	p = r.Valid() && !r.IsConstant() ? m_Editor.GetDefiningInstruction(r) : kInvalidIndex;
			return p < m_Fn->Count() ? &m_Fn->At(p) : nullptr;
		}
		u32		CountOpcode(u32 opcode) const
		{
			u32	n = 0;
			for (u32 p = 0; p < m_Fn->Count(); ++p)
				n += m_Fn->At(p).m_Opcode == opcode ? 1 : 0;
			return n;
		}
	};
}

// Fixture of the expansion tests: a function over the six time externals
// and an output, built instruction by instruction, evaluated with the
// reference interpreter.
#pragma once

#include "cp_ir_expansion.h"

#include "ir_opt/ir_opt_fixture.h"

#include <cstring>

namespace QwIROptTest
{
	class CExpandTest : public CIROptFixture
	{
	protected:
		u32		m_Ctx = 0, m_Time = 0, m_Dt = 0, m_EffectDt = 0, m_Life = 0, m_InvLife = 0, m_Out = 0;
		u32		m_Out3 = 0, m_SpawnTime = 0;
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
			m_Out = AddExternal("self.out", BaseType_Float, MetaType_Stream);
			m_Out3 = AddExternal("self.out3", BaseType_Float3, MetaType_Stream);
			m_SpawnTime = AddExternal("self.spawnTime", BaseType_Float, MetaType_Stream);
		}

		CRegID	S(s32 type = BaseType_Float) { return SR(m_Next++, type); }
		CRegID	LoadNew(u32 external, s32 type = BaseType_Float) { const CRegID r = S(type); Load(r, external); return r; }
		CRegID	Op(u32 opcode, u32 subOp, std::initializer_list<CRegID> operands, s32 type = BaseType_Float)
		{
			const CRegID	r = S(type);
			Append(opcode, r, operands, subOp);
			return r;
		}
		CRegID	Derive(CRegID x, u32 kind = 1) { return Op(Opcode_PartialDerivative, kind, { x }, x.TypeID()); }

		bool	Expand()
		{
			if (!Begin())
				return false;
			CCompilerIRExpander	expander(&m_Messages, m_Editor);
			return expander.Expand();
		}
		// The register the store of the output reads, and its definition.
		CRegID	Stored() const
		{
			for (u32 p = 0; p < m_Fn->Count(); ++p)
				if (m_Fn->At(p).m_Opcode == Opcode_StoreToExternal)
					return m_Editor.ResolveRegister(m_Fn->At(p).Operand(0));
			return CRegID();
		}
		const SOp_Generic	*Def(CRegID r) const
		{
			const u32	p = r.Valid() && !r.IsConstant() ? m_Editor.GetDefiningInstruction(r) : kInvalidIndex;
			return p < m_Fn->Count() ? &m_Fn->At(p) : nullptr;
		}
		// The output's value with the time external set.
		float	Evaluate(float time)
		{
			float	f;
			std::memcpy(&f, &EvaluateAt(time, time, 0.0f, m_Out)[0], 4);
			return f;
		}
		// The lanes of output `out` with the time, the time at spawn (read by
		// the loads that SplitSpawnTime redirected) and the time step set.
		QwIROracle::SLanes	EvaluateAt(float time, float spawnTime, float dt, u32 out)
		{
			QwIROracle::COracle	oracle;
			oracle.m_Externals.resize(m_IR->Externals().Count());
			for (auto &e : oracle.m_Externals)
				e = { 0, 0, 0, 0 };
			auto	set = [&](u32 external, float v)
			{
				u32	bits;
				std::memcpy(&bits, &v, 4);
				oracle.m_Externals[external] = { bits, bits, bits, bits };
			};
			set(m_Time, time);
			set(m_SpawnTime, spawnTime);
			set(m_Dt, dt);
			set(m_InvLife, 0.25f);
			oracle.Run(*m_IR, *m_Fn);
			return oracle.m_Externals[out];
		}
		// Spawn-marked loads of the time read the time at spawn from then on,
		// so that values taken at spawn can be told from the current ones.
		void	SplitSpawnTime()
		{
			for (u32 p = 0; p < m_Fn->Count(); ++p)
			{
				SOp_Generic	&op = m_Fn->At(p);
				if (op.m_Opcode == Opcode_LoadExternal && op.m_ExternalIndex == m_Time && CCompilerIRExpander::IsSpawnMarked(op.m_Location))
					op.m_ExternalIndex = m_SpawnTime;
			}
		}
		u32		CountOpcode(u32 opcode) const
		{
			u32	n = 0;
			for (u32 p = 0; p < m_Fn->Count(); ++p)
				n += m_Fn->At(p).m_Opcode == opcode ? 1 : 0;
			return n;
		}
		bool	IsMul(CRegID r, CRegID a, CRegID b) const
		{
			const SOp_Generic	*d = Def(r);
			return d != nullptr && d->m_Opcode == Opcode_MathOp && d->m_SubOp == SOp_MathOp::Mul &&
				   m_Editor.ResolveRegister(d->Operand(0)) == a && m_Editor.ResolveRegister(d->Operand(1)) == b;
		}
	};
}

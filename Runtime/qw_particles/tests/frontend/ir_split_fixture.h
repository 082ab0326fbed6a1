// Hand-built layer IRs for the program splits and the passes around them,
// with the compiler's reference interpreter running the unsplit IR and the
// split programs on the same inputs.
#pragma once

#include "ps_nodegraph_frontend_split.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_nodegraph_frontend_context.h"

#include "ir_opt/ir_opt_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace QwSplitTest
{
	using namespace Flarewisp;
	using namespace Flarewisp::Compiler::IR;
	using QwIROptTest::VR;
	using QwIROptTest::SR;

	inline u32	&StageOf(SOp_Generic &op) { return op.m_Location.m_Trailing[Nodegraph::LocationWord_Stage]; }
	inline u32	&RateOf(SOp_Generic &op) { return op.m_Location.m_Trailing[Nodegraph::LocationWord_Frequency]; }
	inline u32	StageOf(const SOp_Generic &op) { return op.m_Location.m_Trailing[Nodegraph::LocationWord_Stage]; }
	inline u32	RateOf(const SOp_Generic &op) { return op.m_Location.m_Trailing[Nodegraph::LocationWord_Frequency]; }

	// One input value per external, by name, for the programs that read it.
	typedef std::map<std::string, float>	TPinned;

	class CSplitFixture : public QwIROptTest::CIROptFixture
	{
	protected:
		CCompilerMessageStream			m_ScopeMessages;
		Nodegraph::CFrontendBuildScope	m_Scope;
		SDescriptorBuildArgs			m_Args;
		SEffectBuildOptions				&m_Options = m_Args.m_BuildOptions;

		void	SetUp() override
		{
			CIROptFixture::SetUp();
			m_Scope.Begin(&m_ScopeMessages, &m_Args, nullptr, nullptr);
		}
		void	TearDown() override { m_Scope.End(); }
		// The options a test changed, taken into the scope.
		void	ApplyOptions()
		{
			m_Scope.End();
			m_Scope.Begin(&m_ScopeMessages, &m_Args, nullptr, nullptr);
		}

		// The externals that the expansion of intermediate instructions needs.
		void	AddTimeExternals()
		{
			AddExternal("ParticleContextI", BaseType_Class, MetaType_Instance);
			AddExternal("scene.time", BaseType_Float, MetaType_Normal);
			AddExternal("scene.dt", BaseType_Float, MetaType_Normal);
			AddExternal("effect.dt", BaseType_Float, MetaType_Instance);
			AddExternal("self.lifeRatio", BaseType_Float, MetaType_Stream);
			AddExternal("self.invLife", BaseType_Float, MetaType_Stream);
		}

		SOp_Generic	&Mark(SOp_Generic &op, u32 stage, u32 rate, u32 fence = 0, u32 tag = 0)
		{
			op.m_Location.m_Trailing[Nodegraph::LocationWord_Stage] = stage;
			op.m_Location.m_Trailing[Nodegraph::LocationWord_Frequency] = rate;
			op.m_Location.m_Trailing[Nodegraph::LocationWord_FenceId] = fence;
			op.m_Location.m_Trailing[Nodegraph::LocationWord_Tag] = tag;
			return op;
		}
		SOp_Generic	&Call(const char *name, u32 function, CRegID result, std::initializer_list<CRegID> operands, u32 external = kInvalidIndex)
		{
			SOp_Generic	&op = Append(Opcode_FunctionCall, result, operands, function);
			op.m_NameWord = CStringId(name).Id();
			op.m_ExternalIndex = external;
			return op;
		}
		SOp_Generic	&Math(u32 op, CRegID result, CRegID a, CRegID b) { return Append(Opcode_MathOp, result, { a, b }, op); }

		u32		Ext(const CCompilerIR &ir, const char *name) const
		{
			for (u32 e = 0; e < ir.Externals().Count(); ++e)
			{
				if (ir.Externals()[e].m_Name == CStringId(name))
					return e;
			}
			return kInvalidIndex;
		}
		// Positions of the instructions with that opcode (and external, when given).
		static std::vector<u32>	Find(const CFunction &fn, u32 opcode, u32 external = kInvalidIndex)
		{
			std::vector<u32>	out;
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				if (fn.At(p).m_Opcode == opcode && (external == kInvalidIndex || fn.At(p).m_ExternalIndex == external))
					out.push_back(p);
			}
			return out;
		}
		// The position of the instruction that writes a register of that index
		// and class, or -1.
		static s32	DefinitionOf(const CFunction &fn, CRegID reg)
		{
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const CRegID	r = fn.At(p).m_Result;
				if (r.Valid() && r.Class() == reg.Class() && r.Index() == reg.Index())
					return s32(p);
			}
			return -1;
		}
		static s32	FirstReaderOf(const CFunction &fn, CRegID reg)
		{
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				for (u32 i = 0; i < fn.At(p).OperandCount(); ++i)
				{
					const CRegID	r = fn.At(p).m_Operands[i];
					if (r.Valid() && r.Class() == reg.Class() && r.Index() == reg.Index())
						return s32(p);
				}
			}
			return -1;
		}

		// Every register a program reads was written earlier in the same
		// program: values from another program come through an external. (The
		// interpreter reads a register nothing wrote as zero, which can look
		// right on a first tick.)
		static void	ExpectDefinedBeforeUse(const CCompilerIR &ir)
		{
			std::set<u64>	written;
			const CFunction	&fn = *ir.Function();
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const SOp_Generic	&op = fn.At(p);
				for (u32 i = 0; i < op.OperandCount(); ++i)
				{
					const CRegID	r = op.m_Operands[i];
					if (!r.Valid() || r.IsConstant())
						continue;
					EXPECT_TRUE(written.count((u64(r.Class()) << 32) | r.Index()) != 0) << "position " << p << " operand " << i << " reads a register no earlier instruction writes";
				}
				if (op.m_Result.Valid())
					written.insert((u64(op.m_Result.Class()) << 32) | op.m_Result.Index());
			}
		}

		// Runs `before` once and the programs in order on the same inputs
		// (externals carried between them as memory); every external of
		// `before` must end equal. `pinned` fixes inputs by name (for values a
		// split changes on purpose, such as the spawn life ratio).
		void	ExpectSameSplit(const CCompilerIR &before, const std::vector<const CCompilerIR*> &programs, const TPinned &pinned = {},
								const std::map<u32, QwIROracle::COracle::FnNative> &natives = {})
		{
			ExpectSameRuns({ &before }, programs, pinned, natives);
		}

		// The same for a sequence of programs on each side; the externals of
		// the first program before (but those named in `ignored`) must agree.
		void	ExpectSameRuns(const std::vector<const CCompilerIR*> &beforePrograms, const std::vector<const CCompilerIR*> &programs, const TPinned &pinned = {},
							   const std::map<u32, QwIROracle::COracle::FnNative> &natives = {}, const std::vector<std::string> &ignored = {})
		{
			const CCompilerIR	&before = *beforePrograms[0];
			u32	count = before.Externals().Count();
			for (const CCompilerIR *ir : beforePrograms)
				count = ir->Externals().Count() > count ? ir->Externals().Count() : count;
			for (const CCompilerIR *ir : programs)
				count = ir->Externals().Count() > count ? ir->Externals().Count() : count;
			std::map<u32, float>	pinIndex;
			for (const auto &pin : pinned)
			{
				const u32	e = Ext(before, pin.first.c_str());
				if (e != kInvalidIndex)
					pinIndex[e] = pin.second;
			}
			std::set<u32>	skipped;
			for (const std::string &name : ignored)
				skipped.insert(Ext(before, name.c_str()));
			// The special values of each external's kind, made once for all rounds.
			const std::vector<u32>	floatSpecials = QwIROracle::SpecialLanes(true), intSpecials = QwIROracle::SpecialLanes(false);
			std::mt19937	rng(77);
			const u32		specials = 9;
			for (u32 round = 0; round < specials + 48; ++round)
			{
				QwIROracle::COracle	x, y;
				x.m_Natives = natives;
				y.m_Natives = natives;
				x.m_Externals.resize(count);
				for (u32 e = 0; e < before.Externals().Count(); ++e)
				{
					const bool				isFloat = Compiler::IsFloatType(before.Externals()[e].m_Type);
					const std::vector<u32>	&sp = isFloat ? floatSpecials : intSpecials;
					const auto				pin = pinIndex.find(e);
					for (u32 l = 0; l < 4; ++l)
					{
						u32	v = 0;
						if (pin != pinIndex.end())
							v = QwIROracle::R::Bits(pin->second);
						else if (round < specials)
							v = sp[(round + l + e) % sp.size()];
						else if (isFloat)
							v = QwIROracle::R::Bits(std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng));
						else
							v = u32(std::uniform_int_distribution<s32>(-1000, 1000)(rng));
						x.m_Externals[e][l] = v;
					}
				}
				y.m_Externals = x.m_Externals;
				for (const CCompilerIR *ir : beforePrograms)
					x.Run(*ir, *ir->Function());
				for (const CCompilerIR *ir : programs)
					y.Run(*ir, *ir->Function());
				ASSERT_FALSE(x.m_Unsupported || y.m_Unsupported);
				for (u32 e = 0; e < before.Externals().Count(); ++e)
				{
					if (skipped.count(e) != 0)
						continue;
					const bool	isFloat = Compiler::IsFloatType(before.Externals()[e].m_Type);
					const u32	dim = Compiler::DimensionOf(before.Externals()[e].m_Type);
					for (u32 l = 0; l < dim && l < 4; ++l)
					{
						const u32	p = x.m_Externals[e][l], q = y.m_Externals[e][l];
						if (isFloat)
							EXPECT_TRUE(QwIROracle::SameFloat(p, q)) << "external " << e << " lane " << l << " round " << round;
						else
							EXPECT_EQ(p, q) << "external " << e << " lane " << l << " round " << round;
					}
				}
			}
		}
	};
}

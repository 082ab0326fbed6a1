// madd_loop's hooks. Every form computes what the VM's loop computes,
// wrapping at 32 bits, and a count of 0 or less leaves the first argument.
#include "ps_scripts_random.h"

#include "../scripts_ir.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;
		using namespace ScriptsIR;

		namespace
		{
			constexpr u32	kMaddArgs = 4;		// a, b, c, count
			constexpr s32	kMaxUnrolled = 7;

			// Kills the instruction a failed insertion may have left at `at` and
			// reports no change.
			bool	Undo(CCompilerIRFunctionEditor &editor, u32 at, u32 count)
			{
				if (editor.Function()->Count() > count && at < editor.Function()->Count())
					editor.KillInstruction(at, CRegID());
				return false;
			}
		}

		void	MaddLoopClosedForm(u32 b, u32 c, u32 count, u32 &outFactor, u32 &outAddend)
		{
			// Square and multiply over the affine map x -> x * w + k, which
			// doubles from one step (w = b, k = c) to 2^i steps.
			u32	u = 1, v = 0, w = b, k = c, t = count;
			for (;;)
			{
				if ((t & 1) != 0)
				{
					v = k + v * w;
					u = u * w;
				}
				if (t < 2)
					break;
				t /= 2;
				k = k * (w + 1);
				w = w * w;
			}
			outFactor = u;
			outAddend = v;
		}

		bool	FoldMaddLoop(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CRegID *,
							 const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand)
		{
			if (operandCount != kMaddArgs)
				return false;
			const bool	countKnown = constants[3] != nullptr;
			const s32	count = countKnown ? s32(constants[3]->m_Lanes[0]) : 0;
			if (countKnown && count <= 0)
			{
				outOperand = 0;
				return true;
			}
			if (constants[1] == nullptr)
				return false;
			const u32	b = constants[1]->m_Lanes[0];
			// Every argument known: the loop's value itself, so that a seeded
			// draw folds whole before other stages reassociate its arithmetic.
			if (countKnown && constants[0] != nullptr && constants[2] != nullptr)
			{
				u32	u = 0, v = 0;
				MaddLoopClosedForm(b, constants[2]->m_Lanes[0], u32(count), u, v);
				out[0] = out[1] = out[2] = out[3] = constants[0]->m_Lanes[0] * u + v;
				return true;
			}
			if (constants[2] != nullptr && b == 1 && constants[2]->m_Lanes[0] == 0)
			{
				outOperand = 0;
				return true;
			}
			// With b = 0 the loop ends on c (0 when c is) only when it runs:
			// the count must be known to be at least 1.
			if (b != 0 || !countKnown)
				return false;
			if (constants[2] != nullptr && constants[2]->m_Lanes[0] == 0)
			{
				out[0] = out[1] = out[2] = out[3] = 0;
				return true;
			}
			outOperand = 2;
			return true;
		}

		bool	ExpandMaddLoop(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			CFunction	*fn = editor.Function();
			if (ir == nullptr || fn == nullptr || position >= fn->Count() || fn->At(position).m_Opcode != Opcode_FunctionCall || fn->At(position).OperandCount() != kMaddArgs)
				return false;
			const SOp_Generic	&call = fn->At(position);
			const SCompilerLocation	location = call.m_Location;
			const CRegID	a = call.Operand(0), bReg = call.Operand(1), cReg = call.Operand(2), dReg = call.Operand(3);
			const u32		*bLanes = ConstantLanes(editor, bReg);
			const u32		*cLanes = ConstantLanes(editor, cReg);
			const u32		*dLanes = ConstantLanes(editor, dReg);
			bool			unroll = false;
			if (dLanes != nullptr)
			{
				const s32	t = s32(dLanes[0]);
				if (t <= 0)
				{
					editor.KillInstruction(position, a);
					return true;
				}
				if (bLanes == nullptr)
				{
					if (t > kMaxUnrolled)
						return false;
					unroll = true;
				}
				else if (cLanes == nullptr)
					unroll = t <= kMaxUnrolled;
				else
				{
					u32	u = 0, v = 0;
					MaddLoopClosedForm(bLanes[0], cLanes[0], u32(t), u, v);
					const CRegID	uReg = editor.NewConstantInt(BaseType_Int, s32(u));
					const CRegID	vReg = editor.NewConstantInt(BaseType_Int, s32(v));
					if (!uReg.Valid() || !vReg.Valid())
						return false;
					u32				count = fn->Count();
					const CRegID	product = editor.InsertMathOp(position + 1, location, SOp_MathOp::Mul, a, uReg);
					if (!product.Valid())
						return Undo(editor, position + 1, count);
					count = fn->Count();
					const CRegID	sum = editor.InsertMathOp(position + 2, location, SOp_MathOp::Add, product, vReg);
					if (!sum.Valid())
						return Undo(editor, position + 2, count);
					editor.KillInstruction(position, sum);
					return true;
				}
			}
			if (unroll)
			{
				const s32	t = s32(dLanes[0]);
				CRegID	x = a;
				u32		at = position + 1;
				for (s32 i = 0; i < t; ++i)
				{
					u32	count = fn->Count();
					const CRegID	product = editor.InsertMathOp(at, location, SOp_MathOp::Mul, x, bReg);
					if (!product.Valid())
						return Undo(editor, at, count);
					count = fn->Count();
					x = editor.InsertMathOp(at + 1, location, SOp_MathOp::Add, product, cReg);
					if (!x.Valid())
						return Undo(editor, at + 1, count);
					at += 2;
				}
				editor.KillInstruction(position, x);
				return true;
			}

			// The linear case: b = 1 adds c once per step that runs.
			if (bLanes == nullptr || bLanes[0] != 1)
				return false;
			const CRegID	zero = editor.NewConstantInt(BaseType_Int, 0);
			if (!zero.Valid())
				return false;
			u32	count = fn->Count();
			const CRegID	steps = editor.InsertMathFunc(position + 1, location, SOp_MathFunc::Max, zero, dReg);
			if (!steps.Valid())
				return Undo(editor, position + 1, count);
			count = fn->Count();
			const CRegID	added = editor.InsertMathOp(position + 2, location, SOp_MathOp::Mul, cReg, steps);
			if (!added.Valid())
				return Undo(editor, position + 2, count);
			count = fn->Count();
			const CRegID	sum = editor.InsertMathOp(position + 3, location, SOp_MathOp::Add, a, added);
			if (!sum.Valid())
				return Undo(editor, position + 3, count);
			editor.KillInstruction(position, sum);
			return true;
		}
	}
}

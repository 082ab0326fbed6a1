/*
 * Answers the questions a rewrite asks before it replaces an instruction, and builds the few
 * instructions and function records it then needs. Lookups first resolve a register, then lead to
 * its constant or its defining instruction; the lane tests judge the constant found there, mostly
 * from its raw bits. A null, false or invalid result means that nothing could be shown, and the
 * rewrite should then leave the call alone. The editor and the IR hold all the state, and the
 * helpers that insert instructions move the caller's cursor along.
 */
#include "maths_ir_util.h"

#include "cp_ir_ops.h"
#include "cp_value_types.h"

#include <cmath>

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;

		namespace MathsIR
		{
			bool	AllFinite(const SCompilerIRConstant &c, u32 lanes)
			{
				for (u32 i = 0; i < lanes; ++i)
				{
					// An exponent of all ones marks an infinity or a NaN: -infinity, 0xFF800000,
					// masks to 0x7F800000 and is refused.
					if ((c.m_Lanes[i] & 0x7F800000u) == 0x7F800000u)
						return false;
				}
				return true;
			}

			// Refuses -0 as well, because KeepNonFinite adds +0 and would turn it into +0. Only a
			// constant that passes here can skip that step with the same result.
			bool	IsPlainFinite(const SCompilerIRConstant &c, u32 lanes)
			{
				for (u32 i = 0; i < lanes; ++i)
				{
					if (c.m_Lanes[i] == 0x80000000u)
						return false;
				}
				return AllFinite(c, lanes);
			}

			bool	IsNearZero(const SCompilerIRConstant &c, u32 lanes)
			{
				for (u32 i = 0; i < lanes; ++i)
				{
					// Written as a negated less-than so that a NaN lane fails the test.
					if (!(std::fabs(Float(c.m_Lanes[i])) < kNearTolerance))
						return false;
				}
				return true;
			}

			bool	IsNear(const SCompilerIRConstant &a, const SCompilerIRConstant &b)
			{
				for (u32 i = 0; i < 4; ++i)
				{
					if (!(std::fabs(Float(a.m_Lanes[i]) - Float(b.m_Lanes[i])) < kNearTolerance))
						return false;
				}
				return true;
			}

			// Accepts one sign only: (0, 0, 0, -1) is the same rotation, but differs from the
			// identity by 2 in the last lane.
			bool	IsNearIdentity(const SCompilerIRConstant &q)
			{
				SCompilerIRConstant	identity = {};
				identity.m_Lanes[3] = Bits(1.0f);
				return IsNear(q, identity);
			}

			// Tests the squared length, which needs no root: (0.6, 0.8, 0) sums to about 1 and
			// passes, while a length of 1.001 gives about 1.002 and fails. A NaN lane fails too.
			bool	IsUnit(const SCompilerIRConstant &c, u32 lanes)
			{
				float	sq = 0.0f;
				for (u32 i = 0; i < lanes; ++i)
					sq += Float(c.m_Lanes[i]) * Float(c.m_Lanes[i]);
				return std::fabs(sq - 1.0f) < 1.0e-6f;
			}

			bool	IsWholeTurn(float angle)
			{
				const float	t = std::fabs(angle) * kInvTwoPi;
				// From 8388608 (2^23) on, a float has no fractional part, so t - t gives 0. For an
				// infinite or NaN angle it gives NaN, which fails the comparison below. In the
				// ordinary case 2.5 turns leave 0.5.
				const float	f = t < 8388608.0f ? t - std::trunc(t) : t - t;
				return f <= kTurnTolerance;
			}

			const SCompilerIRConstant	*ConstantOf(const CCompilerIRFunctionEditor &editor, CRegID reg)
			{
				const CRegID	r = editor.ResolveRegister(reg);
				if (!r.IsConstant() || editor.IR() == nullptr || r.Index() >= editor.IR()->ConstantCount())
					return nullptr;
				return &editor.IR()->Constants()[r.Index()];
			}

			// Constants have no defining instruction, and one that has become a NOP no longer
			// counts. outPosition is written only on success, so callers set it to kInvalidIndex
			// beforehand.
			const SOp	*DefinitionOf(const CCompilerIRFunctionEditor &editor, CRegID reg, u32 *outPosition)
			{
				const CRegID	r = editor.ResolveRegister(reg);
				if (!r.Valid() || r.IsConstant())
					return nullptr;
				const u32	p = editor.GetDefiningInstruction(r);
				const CFunction	*fn = editor.Function();
				if (fn == nullptr || p >= fn->Count() || fn->At(p).m_Opcode == Opcode_NOP)
					return nullptr;
				if (outPosition != nullptr)
					*outPosition = p;
				return &fn->At(p);
			}

			// Use outPosition only when the result is not null: DefinitionOf fills it before the
			// opcode, operand count and name are checked.
			const SOp	*CallOf(const CCompilerIRFunctionEditor &editor, CRegID reg, CStringId name, u32 argCount, u32 *outPosition)
			{
				const SOp	*d = DefinitionOf(editor, reg, outPosition);
				if (d == nullptr || d->m_Opcode != Opcode_FunctionCall || d->OperandCount() != argCount || editor.IR() == nullptr ||
					d->m_SubOp >= editor.IR()->ExternalFunctions().Count() || editor.IR()->ExternalFunctions()[d->m_SubOp].m_Name != name)
					return nullptr;
				return d;
			}

			namespace
			{
				bool	FiniteBounds(const SValueRange &r, u32 lanes)
				{
					for (u32 i = 0; i < lanes; ++i)
					{
						if (!std::isfinite(r.MinFloat(i)) || !std::isfinite(r.MaxFloat(i)))
							return false;
					}
					return true;
				}
			}

			// False means not proven, rather than infinite. Proof comes from a constant, a called
			// function's fixed range or an external's range; results of maths operators are not
			// followed back to their operands.
			bool	IsProvenFinite(const CCompilerIRFunctionEditor &editor, CRegID reg)
			{
				const CRegID	r = editor.ResolveRegister(reg);
				const u32		lanes = r.TypeID() == BaseType_Quaternion ? 4u : Compiler::DimensionOf(r.TypeID());
				if (!Compiler::IsFloatType(r.TypeID()) && r.TypeID() != BaseType_Quaternion)
					return false;
				if (const SCompilerIRConstant *k = ConstantOf(editor, r))
					return AllFinite(*k, lanes);
				const SOp	*d = DefinitionOf(editor, r);
				const CCompilerIR	*ir = editor.IR();
				if (d == nullptr || ir == nullptr)
					return false;
				if (d->m_Opcode == Opcode_FunctionCall && d->m_SubOp < ir->ExternalFunctions().Count())
				{
					const SCompilerIRExternalFunction	&f = ir->ExternalFunctions()[d->m_SubOp];
					// A range hook may answer more widely than the fixed range.
					const SValueRange	*fixed = static_cast<const SValueRange*>(f.m_Callbacks[CCompilerIRRangesBuilder::kFixedRangeSlot]);
					return f.m_Callbacks[CCompilerIRRangesBuilder::kRangeCallbackSlot] == nullptr && fixed != nullptr && FiniteBounds(*fixed, lanes);
				}
				if (d->m_Opcode == Opcode_LoadExternal && d->m_ExternalIndex < ir->Externals().Count())
				{
					const SCompilerIRExternalRange	&block = ir->Externals().RangeAt(d->m_ExternalIndex);
					SValueRange	range;
					// The range is kept as raw bytes, so it is copied into a real SValueRange
					// before use; the sizes must match exactly.
					static_assert(sizeof(range) == sizeof(block.m_Bytes));
					__builtin_memcpy(&range, block.m_Bytes, sizeof(range));
					return !CCompilerIRRangesBuilder::IsEmpty(range) && FiniteBounds(range, lanes);
				}
				return false;
			}

			u32		FindOrAddRecord(CCompilerIR &ir, CStringId name, s32 resultType, const SCompilerIRExternalArg &argument, u32 semantics,
									void *expand, const SValueRange *range)
			{
				// The range goes in by address through an untyped slot, so it has to live as long
				// as the record does.
				void	*hooks[4] = { nullptr, expand, nullptr, const_cast<SValueRange*>(range) };
				return ir.FindOrAddExternalFunction(name, kInvalidIndex, resultType, TStridedMemoryView<const SCompilerIRExternalArg>(&argument, 1),
													0x24u, hooks, semantics, 0);
			}

			// Subtracting source from itself gives +0 in a finite lane and NaN in any other. For
			// (1, inf, 2) the difference is (0, NaN, 0), its sum is NaN, and adding that makes
			// every lane of x NaN; a finite source adds only 0. On failure the result is invalid,
			// and instructions already inserted stay in place.
			CRegID	KeepNonFinite(CCompilerIRFunctionEditor &editor, u32 *cursor, const SCompilerLocation &location, CRegID x, CRegID source)
			{
				if (!source.Valid())
					source = x;
				// Quaternions as float4 lanes: the maths operators take vectors.
				auto	asVector = [&](CRegID r) -> CRegID
				{
					if (r.TypeID() == BaseType_Quaternion)
						return editor.InsertReinterpret((*cursor)++, location, r, BaseType_Float4);
					return Compiler::IsFloatType(r.TypeID()) ? r : CRegID();
				};
				const CRegID	v = asVector(x);
				// Reusing v avoids a second reinterpret when x is its own source.
				const CRegID	s = source == x ? v : asVector(source);
				if (!v.Valid() || !s.Valid())
					return CRegID();
				const u32	lanes = Compiler::DimensionOf(v.TypeID());
				CRegID	probe = editor.InsertMathOp((*cursor)++, location, SOp_MathOp::Sub, s, s);
				if (probe.Valid() && Compiler::DimensionOf(s.TypeID()) > 1)
					probe = editor.InsertMathFunc1((*cursor)++, location, SOp_MathFunc::HAdd, probe);
				if (probe.Valid() && lanes > 1)
				{
					const u8	splat[4] = { 1, 1, 1, 1 };
					probe = editor.InsertSwizzle((*cursor)++, location, probe, TMemoryView<const u8>(splat, lanes));
				}
				// x + (+0): a -0 lane comes out +0, as the calls' sums give it for
				// a vector of zeros.
				CRegID	r = probe.Valid() ? editor.InsertMathOp((*cursor)++, location, SOp_MathOp::Add, v, probe) : CRegID();
				if (r.Valid() && x.TypeID() == BaseType_Quaternion)
					r = editor.InsertReinterpret((*cursor)++, location, r, BaseType_Quaternion);
				return r;
			}
		}

		CMathsReg	_NegationSource(const CCompilerIRFunctionEditor &editor, u32 position)
		{
			const CFunction	*fn = editor.Function();
			if (fn == nullptr || position >= fn->Count())
				return CMathsReg();
			const SOp_Generic	&op = fn->At(position);
			if (op.m_Opcode != Opcode_MathOp)
				return CMathsReg();
			if (op.m_SubOp == SOp_MathOp::Neg && op.OperandCount() == 1)
				return editor.ResolveRegister(op.Operand(0));
			// Only a product with the constant as second operand is recognised; x * -1 matches, -1
			// * x does not.
			if (op.m_SubOp != SOp_MathOp::Mul || op.OperandCount() != 2)
				return CMathsReg();
			const SCompilerIRConstant	*k = MathsIR::ConstantOf(editor, op.Operand(1));
			if (k == nullptr)
				return CMathsReg();
			// Minus one has a different pattern per type: the float's bits, or all ones for an
			// integer. All four lanes must hold it, even for a narrower value.
			const u32	minusOne = Compiler::IsFloatType(op.Operand(1).TypeID()) ? MathsIR::Bits(-1.0f) : 0xFFFFFFFFu;
			for (u32 i = 0; i < 4; ++i)
			{
				if (k->m_Lanes[i] != minusOne)
					return CMathsReg();
			}
			return editor.ResolveRegister(op.Operand(0));
		}

		bool	_InstructionReads(const CCompilerIRFunctionEditor &editor, u32 reader, u32 writer)
		{
			const CFunction	*fn = editor.Function();
			if (fn == nullptr || reader >= fn->Count() || writer >= fn->Count())
				return false;
			const SOp_Generic	&op = fn->At(reader);
			if (op.m_Opcode == Opcode_NOP)
				return false;
			const CMathsReg	written = fn->At(writer).m_Result;
			if (!written.Valid())
				return false;
			for (u32 i = 0; i < op.OperandCount(); ++i)
			{
				// Operands are resolved first, so a read through a register that was since
				// replaced by the writer's result counts as well.
				if (editor.ResolveRegister(op.Operand(i)) == written)
					return true;
			}
			return false;
		}
	}
}

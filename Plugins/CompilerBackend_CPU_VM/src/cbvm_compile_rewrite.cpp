// The rewrite pass: pseudo ops resolved, stores of constants simplified, the
// swizzles the VM has cheaper ops for, and (from level 2) and-not/or-not,
// multiply-add, products by -1 and powers of two, and integer division by
// constants. No rewrite changes a result bit, the sign of a NaN aside (x * -1.0
// becomes neg).
#include "cbvm_compile.h"

#include "mt_int_division.h"

#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using namespace Compiler::IR;
			using Compiler::DimensionOf;
			using Compiler::ScalarTypeOf;
			using Compiler::IsFloatType;

			// What the rewrite loop does with the current descriptor once a handler returns: step
			// past it, remove it, or give up on the whole compile.
			enum EOutcome
			{
				Outcome_Keep,
				Outcome_Erase,
				Outcome_Fail,
			};

			constexpr u64	kTypeMask = u64(0x3Fu) << CRegID::kTypeShift;
			constexpr u64	kIndexClassMask = CRegID::kIndexMask | (3u << CRegID::kClassShift);
			constexpr u32	kFloatMinusOne = 0xBF800000u;

			struct SRewriter
			{
				TDescArray						&m_Descs;
				SConstantTable					&m_Constants;
				const CCompilerIRExternalsDef	&m_Externals;
				bool							m_Arithmetic;	// level 2 and up

				// The first 16 bytes of a constant operand's row; false outside the table.
				bool	Lanes(CRegID reg, u32 *lanes) const
				{
					if (!reg.IsConstant() || reg.Index() >= m_Constants.m_Count)
						return false;
					for (u32 i = 0; i < 4; ++i)
						lanes[i] = m_Constants.m_Rows[reg.Index()].m_Lanes[i];
					return true;
				}

				// Counts operand slots, not instructions: add(r, r) reads r twice.
				u32		ReadsOf(u32 at, CRegID reg) const
				{
					u32	reads = 0;
					const SOp_Generic	&op = m_Descs[at].m_Op;
					for (u32 k = 0; k < op.OperandCount(); ++k)
						reads += op.m_Operands[k] == reg ? 1u : 0u;
					return reads;
				}

				// The list holds copies, so registers taken from op itself survive the Clear().
				static bool	SetOperands(SOp_Generic &op, std::initializer_list<CRegID> operands)
				{
					op.m_Operands.Clear();
					for (const CRegID &reg : operands)
					{
						if (!op.AppendOperand(reg))
							return false;
					}
					return true;
				}

				EOutcome	Forward(u32 at);
				EOutcome	Store(u32 at);
				EOutcome	Swizzle(u32 at);
				EOutcome	Not(u32 at);
				EOutcome	Mul(u32 at);
				EOutcome	MergeMulAdd(u32 at);
				EOutcome	Div(u32 at);
				EOutcome	Select(u32 at);
			};

			// The type is stored plus one in 6 bits, so type -1 becomes 0. Index and class stay.
			CRegID	Retyped(CRegID reg, s32 type)
			{
				return CRegID((reg.Value() & ~kTypeMask) | (u64(u32(type + 1) & 0x3Fu) << CRegID::kTypeShift));
			}

			// Clearing the lowest set bit leaves 0 only when there was a single one: 8 & 7 is 0, 6
			// & 5 is 4. The value is unsigned, so 0x80000000 counts too.
			bool	IsPowerOfTwo(u32 v) { return v != 0 && (v & (v - 1)) == 0; }

			// Position of the highest set bit: 8 gives 3. Both 0 and 1 give 0.
			u32		Log2(u32 v)
			{
				u32	n = 0;
				while (v > 1)
				{
					v >>= 1;
					++n;
				}
				return n;
			}

			// Expects 1 to 4 components, and int vector types numbered in a row from BaseType_Int.
			s32		IntTypeOf(u32 components) { return s32(BaseType_Int) + s32(components) - 1; }

			// DisableOpts and Reinterpret: their readers read the source instead,
			// keeping the result's type.
			EOutcome	SRewriter::Forward(u32 at)
			{
				const SOp_Generic	&op = m_Descs[at].m_Op;
				if (op.m_Opcode != Opcode_DisableOpts && op.m_Opcode != Opcode_Reinterpret)
					return Outcome_Fail;
				const CRegID	result = op.m_Result;
				const CRegID	source = op.Operand(0);
				if (result.Valid() && source.Valid())
				{
					// Index and class come from the source, the type from the result: readers
					// fetch the same register but still see the reinterpreted type.
					const CRegID	forwarded((source.Value() & kIndexClassMask) | (result.Value() & kTypeMask));
					// Only later descriptors are scanned, as readers follow the definition. Chains
					// resolve in one walk: a second reinterpret has its operand replaced before
					// the loop reaches it.
					for (u32 j = at + 1; j < m_Descs.Count(); ++j)
					{
						SOp_Generic	&reader = m_Descs[j].m_Op;
						for (u32 k = 0; k < reader.OperandCount(); ++k)
						{
							if (reader.m_Operands[k] == result)
								reader.m_Operands[k] = forwarded;
						}
					}
				}
				return Outcome_Erase;
			}

			// A constant stored to an external that holds a constant value already
			// goes; all-zero lanes become stz.
			EOutcome	SRewriter::Store(u32 at)
			{
				SMetaOp_GenericDesc	&desc = m_Descs[at];
				const CRegID		value = desc.m_Op.Operand(0);
				if (!value.IsConstant())
					return Outcome_Keep;
				u32	lanes[4];
				// An index outside its table is bad input, not a missed optimisation, so the
				// compile fails.
				if (!Lanes(value, lanes) || desc.m_Op.m_ExternalIndex >= m_Externals.Count())
					return Outcome_Fail;
				const CCompilerIRExternalsDef::SExternal	&external = m_Externals[desc.m_Op.m_ExternalIndex];
				if (external.m_InitialValue != kInvalidIndex && external.m_MetaType <= MetaType_Normal)
					return Outcome_Erase;
				// Tests bits, not values: -0.0 has its sign bit set and keeps the ordinary store.
				if ((lanes[0] | lanes[1] | lanes[2] | lanes[3]) == 0)
				{
					desc.m_MetaOp = MetaOp_StoreZero;
					// stz has no IR opcode of its own; from here m_MetaOp alone says what the op
					// is.
					desc.m_Op.m_Opcode = Opcode_Free;
					desc.m_Op.m_Operands.Clear();
				}
				return Outcome_Keep;
			}

			// A scalar broadcast becomes dup, a same-width reordering vperm.
			EOutcome	SRewriter::Swizzle(u32 at)
			{
				SMetaOp_GenericDesc	&desc = m_Descs[at];
				SOp_Generic			&op = desc.m_Op;
				const u32	source = DimensionOf(op.Operand(0).TypeID());
				const u32	result = DimensionOf(op.m_Result.TypeID());
				// Without both registers and one lane code per result component, the plain swizzle
				// stays.
				if (!op.Operand(0).Valid() || !op.m_Result.Valid() || op.m_LaneCount != result || result == 0)
					return Outcome_Keep;
				bool	allX = true;
				bool	allLanes = true;
				for (u32 k = 0; k < result; ++k)
				{
					allX &= op.m_Lanes[k] == 1;
					// Codes 1 to 4 pick x to w. Any other code has no component index to give
					// vperm.
					allLanes &= op.m_Lanes[k] >= 1 && op.m_Lanes[k] <= 4;
				}
				if (source == 1 && result >= 2 && allX)
				{
					desc.m_MetaOp = MetaOp_Broadcast;
					op.m_Opcode = Opcode_Free;
					op.m_LaneCount = 0;
					return Outcome_Keep;
				}
				if (source == result && allLanes)
				{
					// The permutation counts components from 0, so yx, codes 2 and 1, becomes the
					// int2 constant { 1, 0 }, appended as the second operand.
					u32	indices[4] = {};
					for (u32 k = 0; k < result; ++k)
						indices[k] = op.m_Lanes[k] - 1u;
					const CRegID	permutation = FindOrAddConstant(m_Constants, IntTypeOf(result), indices, result * 4);
					// Without a row for the constant, the swizzle is still correct as it stands.
					if (!permutation.Valid())
						return Outcome_Keep;
					if (!op.AppendOperand(permutation))
						return Outcome_Fail;
					desc.m_MetaOp = MetaOp_Permute;
					op.m_Opcode = Opcode_VectorPermute;
					op.m_LaneCount = 0;
				}
				return Outcome_Keep;
			}

			// and(a, not(b)) and or(a, not(b)) fold the not in; the not goes once no
			// reader needs it.
			EOutcome	SRewriter::Not(u32 at)
			{
				const CRegID	result = m_Descs[at].m_Op.m_Result;
				const CRegID	negated = m_Descs[at].m_Op.Operand(0);
				if (!result.Valid())
					return Outcome_Keep;
				// The scan goes on after a reader that needs the not: others that can fold still
				// do, and the not stays for the rest.
				bool	needed = false;
				for (u32 j = at + 1; j < m_Descs.Count(); ++j)
				{
					const u32	reads = ReadsOf(j, result);
					if (reads == 0)
						continue;
					SMetaOp_GenericDesc	&reader = m_Descs[j];
					const u32	subOp = reader.m_Op.m_SubOp;
					// Folds only into a two-operand and/or that reads the result once. In and(n,
					// n) both sides are the result, so there is no other operand to keep.
					if (reads != 1 || reader.m_Op.m_Opcode != Opcode_MathOp || (subOp != SOp_MathOp::And && subOp != SOp_MathOp::Or) ||
						reader.m_MetaOp == MetaOp_AndNot || reader.m_MetaOp == MetaOp_OrNot || reader.m_Op.OperandCount() != 2)
					{
						needed = true;
						continue;
					}
					// The not may be on either side, since and/or commute; the fused ops take the
					// negated operand second. With n = not(b), and(n, a) becomes the and-not of {
					// a, b }.
					const CRegID	other = reader.m_Op.m_Operands[0] == result ? reader.m_Op.m_Operands[1] : reader.m_Op.m_Operands[0];
					reader.m_MetaOp = subOp == SOp_MathOp::And ? MetaOp_AndNot : MetaOp_OrNot;
					reader.m_Op.m_Opcode = Opcode_Free;
					if (!SetOperands(reader.m_Op, { other, negated }))
						return Outcome_Fail;
				}
				return needed ? Outcome_Keep : Outcome_Erase;
			}

			// a * b read only by one add (or by a sub of a constant) becomes madd.
			EOutcome	SRewriter::MergeMulAdd(u32 at)
			{
				const SOp_Generic	&mul = m_Descs[at].m_Op;
				const CRegID	product = mul.m_Result;
				const s32		type = product.TypeID();
				const s32		scalar = ScalarTypeOf(type);
				// madd computes int and float lanes only.
				if (!product.Valid() || (scalar != BaseType_Int && scalar != BaseType_Float) || type == BaseType_Quaternion || mul.OperandCount() != 2)
					return Outcome_Keep;
				u32	first = kInvalidIndex;
				u32	reads = 0;
				for (u32 j = at + 1; j < m_Descs.Count(); ++j)
				{
					const u32	r = ReadsOf(j, product);
					if (r != 0 && first == kInvalidIndex)
						first = j;
					reads += r;
				}
				// The product must be read in exactly one slot. The mul is erased after the merge,
				// so a second read would find no value; add(p, p) counts as two.
				if (first == kInvalidIndex || reads != 1)
					return Outcome_Keep;
				SMetaOp_GenericDesc	&reader = m_Descs[first];
				CRegID	addend;
				if (reader.m_MetaOp == MetaOp_Add && reader.m_Op.OperandCount() == 2)
					addend = reader.m_Op.m_Operands[0] == product ? reader.m_Op.m_Operands[1] : reader.m_Op.m_Operands[0];
				else if (reader.m_MetaOp == MetaOp_Sub && reader.m_Op.OperandCount() == 2 && reader.m_Op.m_Operands[0] == product &&
						 reader.m_Op.m_Operands[1].IsConstant())
				{
					// a * b - c becomes a * b + (-c), with -c as a new constant: floats flip the
					// sign bit, ints negate in two's complement, so subtracting 3 adds -3. A
					// constant minus the product is not matched.
					u32	lanes[4];
					if (!Lanes(reader.m_Op.m_Operands[1], lanes))
						return Outcome_Keep;
					const u32	components = DimensionOf(type);
					const bool	isFloat = IsFloatType(type);
					u32			negated[4] = {};
					for (u32 k = 0; k < components && k < 4; ++k)
						negated[k] = isFloat ? lanes[k] ^ 0x80000000u : 0u - lanes[k];
					addend = FindOrAddConstant(m_Constants, type, negated, Compiler::BaseTypeDesc(type).m_Size);
					if (!addend.Valid())
						return Outcome_Keep;
				}
				else
					return Outcome_Keep;
				// madd takes the reader's place, so a and b are now read there instead of at the
				// mul. Storage is assigned only after this pass.
				const CRegID	a = mul.m_Operands[0];
				const CRegID	b = mul.m_Operands[1];
				reader.m_MetaOp = MetaOp_MulAdd;
				reader.m_Op.m_Opcode = Opcode_Free;
				// The outcome concerns the mul, whose work has moved into the reader.
				return SetOperands(reader.m_Op, { a, b, addend }) ? Outcome_Erase : Outcome_Fail;
			}

			// Merging is tried first, because a mul turned into neg, add or shl can no longer
			// become a madd. After that, only a constant second operand leads to a rewrite.
			EOutcome	SRewriter::Mul(u32 at)
			{
				const EOutcome	merged = MergeMulAdd(at);
				if (merged != Outcome_Keep)
					return merged;
				SOp_Generic	&op = m_Descs[at].m_Op;
				if (op.OperandCount() != 2 || !op.m_Operands[1].IsConstant() || !op.m_Result.Valid())
					return Outcome_Keep;
				u32	lanes[4];
				if (!Lanes(op.m_Operands[1], lanes))
					return Outcome_Fail;
				const s32	type = op.m_Result.TypeID();
				const CRegID	x = op.m_Operands[0];
				const u32	minusOne = IsFloatType(type) ? kFloatMinusOne : 0xFFFFFFFFu;
				// All four lanes must be -1 in the type's own format: 0xBF800000 for float, all
				// bits set otherwise.
				if (lanes[0] == minusOne && lanes[1] == minusOne && lanes[2] == minusOne && lanes[3] == minusOne)
				{
					m_Descs[at].m_MetaOp = MetaOp_MathOp;
					op.m_SubOp = SOp_MathOp::Neg;
					return SetOperands(op, { x }) ? Outcome_Keep : Outcome_Fail;
				}
				if (IsFloatType(type))
					return Outcome_Keep;
				const u32	components = DimensionOf(type);
				if (components == 0 || components > 4)
					return Outcome_Keep;
				bool	allTwo = true;
				u32		shifts[4] = {};
				for (u32 k = 0; k < components; ++k)
				{
					// One lane that is not a power of two keeps the whole mul. { 2, 8 } gives the
					// shifts { 1, 3 }, and a lane of 1 shifts by 0.
					if (!IsPowerOfTwo(lanes[k]))
						return Outcome_Keep;
					allTwo &= lanes[k] == 2;
					shifts[k] = Log2(lanes[k]);
				}
				// x * 2 becomes x + x, which needs no constant.
				if (allTwo)
				{
					m_Descs[at].m_MetaOp = MetaOp_Add;
					// Must match the meta op, since EncodeOne refuses an add whose operator says
					// otherwise.
					op.m_SubOp = SOp_MathOp::Add;
					return SetOperands(op, { x, x }) ? Outcome_Keep : Outcome_Fail;
				}
				const CRegID	counts = FindOrAddConstant(m_Constants, type, shifts, components * 4);
				if (!counts.Valid())
					return Outcome_Keep;
				m_Descs[at].m_MetaOp = MetaOp_MathOp;
				op.m_SubOp = SOp_MathOp::Shl;
				return SetOperands(op, { x, counts }) ? Outcome_Keep : Outcome_Fail;
			}

			// Signed integer division by a constant becomes a multiply by its magic
			// inverse. idivmi computes int lanes only: other integer types keep div.
			EOutcome	SRewriter::Div(u32 at)
			{
				SOp_Generic	&op = m_Descs[at].m_Op;
				if (op.OperandCount() != 2 || !op.m_Operands[1].IsConstant() || !op.m_Result.Valid())
					return Outcome_Keep;
				const s32	type = op.m_Result.TypeID();
				if (IsFloatType(type) || ScalarTypeOf(type) != BaseType_Int)
					return Outcome_Keep;
				u32	lanes[4];
				if (!Lanes(op.m_Operands[1], lanes))
					return Outcome_Fail;
				const u32	components = DimensionOf(type);
				bool		samePowerOfTwo = true;
				u32			magic[4] = {};
				u32			shift[4] = {};
				for (u32 k = 0; k < components; ++k)
				{
					const u32	v = lanes[k];
					// Division by 0, 1 or -1 is left to div, and one such lane keeps the whole
					// vector there.
					if (v == 0 || v == 1 || v == 0xFFFFFFFFu)
						return Outcome_Keep;
					// Stays true only while each lane holds the same power of two: { 8, 8 } keeps
					// div, { 4, 8 } is converted.
					samePowerOfTwo &= IsPowerOfTwo(v) && v == lanes[0];
					const IntegerDivision::SMagic	m = IntegerDivision::ComputeMagic(s32(v));
					magic[k] = u32(m.m_Multiplier);
					shift[k] = u32(m.m_Shift);
				}
				if (samePowerOfTwo)
					return Outcome_Keep;
				const CRegID	magicReg = FindOrAddConstant(m_Constants, type, magic, components * 4);
				// The shift is added only if the magic was. If either fails, op is still untouched
				// and div stays.
				const CRegID	shiftReg = magicReg.Valid() ? FindOrAddConstant(m_Constants, type, shift, components * 4) : CRegID();
				if (!shiftReg.Valid())
					return Outcome_Keep;
				// The operands become dividend, divisor, magic, shift. A failure here cannot fall
				// back to div, because the list may already have grown.
				if (!op.AppendOperand(magicReg) || !op.AppendOperand(shiftReg))
					return Outcome_Fail;
				m_Descs[at].m_MetaOp = MetaOp_IDivMI;
				op.m_Opcode = Opcode_Free;
				return Outcome_Keep;
			}

			// sel(0, t, mask) is t & mask over int lanes of the same width.
			EOutcome	SRewriter::Select(u32 at)
			{
				SOp_Generic	&op = m_Descs[at].m_Op;
				if (op.OperandCount() != 3 || !op.m_Operands[0].IsConstant() || !op.m_Result.Valid())
					return Outcome_Keep;
				u32	lanes[4];
				if (!Lanes(op.m_Operands[0], lanes))
					return Outcome_Fail;
				// With zero as the first operand, a mask lane of all ones keeps t and a lane of
				// zeros gives 0, just as a bitwise and does. -0.0 has a bit set and does not
				// qualify.
				if ((lanes[0] | lanes[1] | lanes[2] | lanes[3]) != 0 ||
					DimensionOf(op.m_Operands[0].TypeID()) != DimensionOf(op.m_Operands[2].TypeID()))
					return Outcome_Keep;
				const u32	components = DimensionOf(op.m_Result.TypeID());
				if (components == 0 || components > 4)
					return Outcome_Keep;
				const s32		intType = IntTypeOf(components);
				// Only the type bits change: index and class stay, so the registers name the same
				// values, now seen as int lanes.
				const CRegID	value = Retyped(op.m_Operands[1], intType);
				const CRegID	mask = Retyped(op.m_Operands[2], intType);
				op.m_Result = Retyped(op.m_Result, intType);
				m_Descs[at].m_MetaOp = MetaOp_MathOp;
				op.m_Opcode = Opcode_MathOp;
				op.m_SubOp = SOp_MathOp::And;
				return SetOperands(op, { value, mask }) ? Outcome_Keep : Outcome_Fail;
			}
		}

		// Makes one forward walk, editing descs in place and adding to constants. Handlers change
		// only the current descriptor and later ones, so each is met in its latest form. False can
		// leave both partly rewritten, so the caller must discard them.
		bool	RewriteGeneric(TDescArray &descs, SConstantTable &constants, const CCompilerIRExternalsDef &externals, u32 optimisationLevel)
		{
			SRewriter	rewriter{ descs, constants, externals, optimisationLevel >= 2 };
			u32			at = 0;
			while (at < descs.Count())
			{
				EOutcome	outcome = Outcome_Keep;
				switch (descs[at].m_MetaOp)
				{
				// Done at every level: pseudo ops have no VM encoding, so none may remain.
				case kMetaOp_None:
					outcome = rewriter.Forward(at);
					break;
				case MetaOp_Store:
					outcome = rewriter.Store(at);
					break;
				case MetaOp_Swizzle:
					outcome = rewriter.Swizzle(at);
					break;
				case MetaOp_MathOp:
					if (rewriter.m_Arithmetic && descs[at].m_Op.m_SubOp == SOp_MathOp::Not)
						outcome = rewriter.Not(at);
					break;
				case MetaOp_Mul:
					if (rewriter.m_Arithmetic)
						outcome = rewriter.Mul(at);
					break;
				case MetaOp_Div:
					if (rewriter.m_Arithmetic)
						outcome = rewriter.Div(at);
					break;
				case MetaOp_Select:
					outcome = rewriter.Select(at);
					break;
				default:
					break;
				}
				if (outcome == Outcome_Fail)
					return false;
				// Removal brings the next descriptor to this position, so the index must not
				// advance or that one would be skipped.
				if (outcome == Outcome_Erase)
					descs.Remove(at);
				else
					++at;
			}
			return true;
		}
	}
}

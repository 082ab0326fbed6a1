// Shared state and helpers of the instruction-combining walk: the rules for
// moves, selects and calls, and the arithmetic rules, live in their own files.
#pragma once

#include "cp_ir_function_editor.h"
#include "cp_ir_ops.h"
#include "cp_ir_scalar_rules.h"

#include "kr_containers_hash.h"

namespace Flarewisp
{
	namespace ICBInternal
	{
		using namespace Compiler::IR;

		// Where the walk goes on after a step.
		enum EStep : u32
		{
			Step_Next,		// past the instruction's current place
			Step_Again,		// the same position, rewritten
			Step_Follow,	// again, at the place the instruction moved down to
		};

		// The walk's per-run index in the registers' mark bytes: bits 0-4 count
		// the readers of a register (alias roots, counted when the walk starts,
		// saturating), bits 5-7 the sine/cosine-family instructions reading it
		// as stored (kept up to date for the ones the walk inserts).
		constexpr u8	kReaderMask = 0x1F;
		constexpr u8	kTrigShift = 5;

		inline bool	IsTrigFamily(u32 f)
		{
			return f == SOp_MathFunc::Sin || f == SOp_MathFunc::Cos || f == SOp_MathFunc::SinCos ||
				   f == SOp_MathFunc::FastSin || f == SOp_MathFunc::FastCos || f == SOp_MathFunc::FastSinCos;
		}

		inline void	CountReader(CCompilerIRFunctionEditor::SRegisterEntry *e)
		{
			if (e != nullptr && (e->m_Mark & kReaderMask) != kReaderMask)
				++e->m_Mark;
		}
		inline void	CountTrigReader(CCompilerIRFunctionEditor::SRegisterEntry *e)
		{
			if (e != nullptr && (e->m_Mark >> kTrigShift) != 7)
				e->m_Mark = u8(e->m_Mark + (1u << kTrigShift));
		}

		struct SWalk;
		bool	ExactNegation(const SWalk &w, const SOp_Generic &cmp);

		// x*a + x*b and x*(a + b) agree for an infinite x only when a and b
		// have one strict sign (or a NaN makes both NaN); otherwise one side is
		// NaN and the other infinite. Factors that cancel do not do: x*a + x*b
		// is then +0 while x*(a + b) is a zero with the sign of x.
		inline bool	FactorKeepsNaN(float a, float b)
		{
			return a != a || b != b || (a > 0.0f && b > 0.0f) || (a < 0.0f && b < 0.0f);
		}

		// Absent registers rank below every class.
		inline s32	Rank(CRegID r) { return r.Valid() ? s32(r.Class()) : -1; }

		// The divisions and reciprocals of the function by the root of their
		// divisor (operand): instruction slots, which do not move when others
		// are inserted. Built by the walk's first reciprocal sharing in one
		// pass over the function, so that each division then looks at its own
		// divisor's instructions only. The lists of roots that kills make
		// aliases join their new root's (through the editor's alias log). An
		// entry may have gone stale (killed, rewritten): users check each one.
		struct SReciprocalIndex
		{
			bool							m_Built = false;
			THashMap<u64, TArray<u32>>		m_ByDivisor;
			TArray<CRegID>					m_Aliased;		// the editor's alias log
			u32								m_AliasedSeen = 0;
		};

		struct SWalk
		{
			CCompilerIRFunctionEditor	&m_Editor;
			const SIROptimizerOptions	&m_Options;
			CFunction					&m_Fn;
			CCompilerIR					&m_IR;
			SOptimizerStats				&m_Stats;
			SReciprocalIndex			&m_Reciprocals;

			CRegID			Resolve(CRegID r) const { return m_Editor.ResolveRegister(r); }
			// The live instruction defining the register's alias root, or null.
			SOp_Generic		*Def(CRegID r) const
			{
				const u32	p = DefPos(r);
				return p != kInvalidIndex ? &m_Fn.At(p) : nullptr;
			}
			u32				DefPos(CRegID r) const
			{
				const CRegID	root = Resolve(r);
				if (!root.Valid() || root.IsConstant())
					return kInvalidIndex;
				const u32	p = m_Editor.GetDefiningInstruction(root);
				if (p >= m_Fn.Count() || m_Fn.At(p).m_Opcode == Opcode_NOP || m_Fn.At(p).m_Result != root)
					return kInvalidIndex;
				return p;
			}
			const u32		*Lanes(CRegID c) const { return m_IR.Constants()[c.Index()].m_Lanes; }
			bool			IsFloat(CRegID r) const { return r.Valid() && Compiler::IsFloatType(r.TypeID()); }
			u32				Dim(CRegID r) const { return r.Valid() ? Compiler::DimensionOf(r.TypeID()) : 0; }
			// The bits of 1 in the register's scalar type.
			u32				OneBits(CRegID r) const { return IsFloat(r) ? 0x3F800000u : 1u; }
			// Every lane of the constant is 0 / 1 / all ones (bool masks as stored).
			bool			AllLanes(CRegID c, u32 bits) const
			{
				if (!c.IsConstant())
					return false;
				const u32	*l = Lanes(c);
				for (u32 i = 0; i < Dim(c); ++i)
					if (l[i] != bits)
						return false;
				return true;
			}
			bool			IsZero(CRegID c) const { return AllLanes(c, 0u); }
			bool			IsAllOnes(CRegID c) const { return AllLanes(c, 0xFFFFFFFFu) || (c.IsConstant() && Compiler::IsBoolType(c.TypeID()) && _BoolLanes(c, 1u)); }
			bool			_BoolLanes(CRegID c, u32 v) const
			{
				// Bool constants may be stored one byte per lane; lanes that are
				// all 32-bit masks are read as such (the bytes of a true first
				// lane are not three true lanes).
				bool	masks = true;
				for (u32 i = 0; i < Dim(c); ++i)
					masks = masks && (Lanes(c)[i] == 0u || Lanes(c)[i] == 0xFFFFFFFFu);
				if (masks)
					return false;
				const u8	*b = reinterpret_cast<const u8 *>(Lanes(c));
				for (u32 i = 0; i < Dim(c); ++i)
					if (b[i] != (v != 0 ? 0xFFu : 0u) && b[i] != v)
						return false;
				return true;
			}
			// A constant none of whose lanes is a zero of either sign.
			bool			NoZeroLane(CRegID c) const
			{
				for (u32 i = 0; c.IsConstant() && i < Dim(c); ++i)
					if ((Lanes(c)[i] & 0x7FFFFFFFu) == 0)
						return false;
				return c.IsConstant();
			}
			// A constant none of whose lanes has the sign bit set.
			bool			NoSignBit(CRegID c) const
			{
				for (u32 i = 0; c.IsConstant() && i < Dim(c); ++i)
					if ((Lanes(c)[i] & 0x80000000u) != 0)
						return false;
				return c.IsConstant();
			}
			// A float constant within the tolerance of `value` on every lane.
			bool			Near(CRegID c, float value) const
			{
				if (!c.IsConstant() || !IsFloat(c))
					return false;
				const s64	target = Ordered(Compiler::ScalarRules::Bits(value));
				for (u32 i = 0; i < Dim(c); ++i)
				{
					const s64	d = Ordered(Lanes(c)[i]) - target;
					if ((d < 0 ? -d : d) > s64(m_Options.m_FloatTolerance))
						return false;
				}
				return true;
			}
			static s64		Ordered(u32 bits) { return (bits & 0x80000000u) != 0 ? -s64(bits & 0x7FFFFFFFu) : s64(bits); }

			// A constant of the register's type with the given four lanes.
			CRegID			Constant(s32 type, const u32 lanes[4]) const
			{
				return m_Editor.NewConstant(type, lanes, Compiler::BaseTypeDesc(type).m_Size);
			}
			CRegID			Splat(s32 type, u32 bits) const
			{
				const u32	l[4] = { bits, bits, bits, bits };
				return Constant(type, l);
			}
			void			Kill(u32 position, CRegID replacement) { m_Editor.KillInstruction(position, replacement); }
			// Kills the instruction with a new constant of every lane `bits`, then
			// puts the readers of the constant back in canonical order.
			bool			KillWithSplat(u32 position, s32 type, u32 bits)
			{
				const CRegID	k = Splat(type, bits);
				if (!k.Valid())
					return false;
				Kill(position, k);
				m_Editor._CanonicalizeIFN(false);
				return true;
			}
			u32				Readers(CRegID r) const
			{
				const CCompilerIRFunctionEditor::SRegisterEntry	*e = m_Editor.Entry(Resolve(r));
				return e != nullptr ? e->m_Mark & kReaderMask : 0;
			}
			u32				TrigReaders(CRegID stored) const
			{
				const CCompilerIRFunctionEditor::SRegisterEntry	*e = m_Editor.Entry(stored);
				return e != nullptr ? u32(e->m_Mark >> kTrigShift) : 0;
			}

			// Puts the higher-class operand of an add or mul first, flipping the
			// operand-order word.
			void			OrderOperands(SOp_Generic &op) const
			{
				if (op.m_Opcode != Opcode_MathOp || op.OperandCount() != 2 || (op.m_SubOp != SOp_MathOp::Add && op.m_SubOp != SOp_MathOp::Mul))
					return;
				OrderAny(op);
			}
			void			OrderAny(SOp_Generic &op) const
			{
				const CRegID	a = Resolve(op.m_Operands[0]), b = Resolve(op.m_Operands[1]);
				if ((!a.Valid() && b.Valid()) || (a.Valid() && b.Valid() && Rank(a) < Rank(b)))
				{
					const CRegID	t = op.m_Operands[0];
					op.m_Operands[0] = op.m_Operands[1];
					op.m_Operands[1] = t;
					if (op.m_Aux != kInvalidIndex)
						op.m_Aux = 1u - op.m_Aux;
				}
			}

			// Rewrites an instruction in place: new opcode, sub-operation and
			// operands (false, instruction untouched, when the list cannot grow).
			static bool		Rewrite(SOp_Generic &op, u32 opcode, u32 subOp, std::initializer_list<CRegID> operands)
			{
				TSmallArray<CRegID, 6>	list;
				for (const CRegID &r : operands)
					if (list.PushBack(r) == kInvalidIndex)
						return false;
				op.m_Operands.Swap(list);
				op.m_Opcode = opcode;
				op.m_SubOp = subOp;
				op.m_LaneCount = 0;
				return true;
			}
			static bool		RewriteSwizzle(SOp_Generic &op, CRegID source, const u8 *components, u32 count)
			{
				if (!Rewrite(op, Opcode_VectorSwizzler, kInvalidIndex, { source }))
					return false;
				op.m_LaneCount = u8(count);
				for (u32 i = 0; i < 4; ++i)
					op.m_Lanes[i] = i < count ? components[i] : 0;
				return true;
			}

			// The rules, by opcode family.
			EStep	MoveRule(u32 i);
			EStep	SelectRule(u32 i);
			EStep	CallRule(u32 i);
			EStep	MathOpRule(u32 i);
			EStep	MathFunc1Rule(u32 i);
			EStep	MathFunc2Rule(u32 i);
			EStep	MathFunc3Rule(u32 i);
			EStep	CompareRule(u32 i);
			// Two masks an and/or can join: the same type (an absent one only
			// beside type id 0).
			bool	MasksMerge(CRegID p, CRegID q) const
			{
				if (!p.Valid() || !q.Valid())
					return (p.Valid() ? p.TypeID() : q.Valid() ? q.TypeID() : 0) == 0;
				return p.TypeBits() == q.TypeBits();
			}
			// Conversions, swizzles and selects moved past one another.
			EStep	ConvertPastMask(u32 i);
			EStep	SelectOutOfSwizzle(u32 i);
			EStep	SinkSelect(u32 i);
			EStep	WidenedSelect(u32 i);
			// A copy of the instruction at `source` inserted at `position`, its
			// operand `operand` replaced: same opcode, sub-operation, words and
			// lanes; its class the highest of its operands' (constants count as
			// normal). None when anything failed (the slot is then a NOP).
			CRegID	InsertCopyWith(u32 position, u32 source, u32 operand, CRegID replacement);

			bool	SharedFactor(u32 i);
			bool	AbsTimesSignedProduct(u32 i);
			EStep	DistributeAddedConstant(u32 i);
			bool	NeverNaN(CRegID c) const;
			bool	NeverNegativeZero(CRegID r, u32 depth = 3) const;
			bool	LowBelowHigh(CRegID lo, CRegID hi) const;
			EStep	ShareReciprocal(u32 i);
			// The slots of the divisions by B and reciprocals of B (null when
			// none is listed); the index is built at the first call.
			TArray<u32>	*ReciprocalCandidates(CRegID B);
			EStep	PowerRule(u32 i, CRegID y, float c, bool fast);

			// The arithmetic rewrites shared by the rules.
			bool	FoldMultiple(SOp_Generic &op, const SOp_Generic &d, CRegID x, bool dIsSecond);
			bool	RebalanceProduct(u32 position);
		};
	}
}

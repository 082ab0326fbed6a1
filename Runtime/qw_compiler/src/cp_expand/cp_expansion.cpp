// The expansion walk: spawn duplicates, derivatives and integrals replaced by
// ordinary instructions.
#include "cp_ir_expansion.h"

#include "cp_intrinsic_signatures.h"
#include "cp_ir_ops.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		// The order has to match the Ext_ enumerators, since _FindExternals stores the index found
		// for name e in m_Externals[e].
		const char	*const kExternalNames[CCompilerIRExpander::Ext_Count] =
		{
			"ParticleContextI", "scene.time", "scene.dt", "effect.dt", "self.lifeRatio", "self.invLife",
		};
	}

	CCompilerIRExpander::CCompilerIRExpander(CCompilerMessageStream *messages, CCompilerIRFunctionEditor &editor)
	:	m_Messages(messages)
	,	m_Editor(editor)
	{
		for (u32 &e : m_Externals)
			e = kInvalidIndex;
	}

	// Each name takes the first external that matches. All of them are required: if one is
	// missing, Begin fails and nothing is expanded. The indices have to be invalid on entry,
	// because a slot already filled is not searched again.
	bool	CCompilerIRExpander::_FindExternals()
	{
		const CCompilerIRExternalsDef	&externals = m_Editor.IR()->Externals();
		for (u32 e = 0; e < Ext_Count; ++e)
		{
			const CStringId	name(kExternalNames[e]);
			for (u32 i = 0; i < externals.Count() && m_Externals[e] == kInvalidIndex; ++i)
			{
				if (externals[i].m_Name == name)
					m_Externals[e] = i;
			}
			if (m_Externals[e] == kInvalidIndex)
				return false;
		}
		return true;
	}

	CRegID	CCompilerIRExpander::_Zero(s32 type, bool undefined)
	{
		// The buffer limits this to types of at most 64 bytes.
		const u8	zeros[64] = {};
		const CRegID	reg = m_Editor.NewConstant(type, zeros, Compiler::BaseTypeDesc(type).m_Size);
		if (!reg.Valid() || !undefined)
			return reg;
		// The mark lives in the register value alone, and the constant behind it is an ordinary
		// zero.
		return CRegID(reg.Value() | CRegID::kUndefinedBit);
	}

	// Stands in where an orientation cannot be derived or integrated, since four zeros would not
	// be a rotation.
	CRegID	CCompilerIRExpander::_IdentityQuaternion()
	{
		// The default of an orientation, marked as an undefined value.
		const float		identity[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
		const CRegID	reg = m_Editor.NewConstant(BaseType_Quaternion, identity, 16);
		return reg.Valid() ? CRegID(reg.Value() | CRegID::kUndefinedBit) : reg;
	}

	// Constants, unknown registers and instructions already turned into NOP have no definition.
	// The position returned holds only until the next insertion in front of it, so callers look it
	// up again or keep the slot.
	u32		CCompilerIRExpander::_Def(CRegID reg) const
	{
		const CRegID	r = m_Editor.ResolveRegister(reg);
		if (!r.Valid() || r.IsConstant())
			return kInvalidIndex;
		const u32	def = m_Editor.GetDefiningInstruction(r);
		return def < m_Fn->Count() && m_Fn->At(def).m_Opcode != Opcode_NOP ? def : kInvalidIndex;
	}

	// Follows a value back through instructions that merely hand on their single operand, so that
	// caches are keyed on the instruction that computes it. The long form also looks through
	// discretization points.
	CRegID	CCompilerIRExpander::_Trace(CRegID reg, bool longForm) const
	{
		CRegID	r = m_Editor.ResolveRegister(reg);
		for (;;)
		{
			const u32	def = _Def(r);
			if (def == kInvalidIndex)
				return r;
			const SOp_Generic	&op = m_Fn->At(def);
			const bool	through = op.m_Opcode == Opcode_DisableOpts || op.m_Opcode == Opcode_Reinterpret ||
								  op.m_Opcode == Opcode_TypeConverter || op.m_Opcode == Opcode_VectorConstructor ||
								  (longForm && op.m_Opcode == Opcode_DiscretizationPoint);
			if (!through || op.OperandCount() != 1)
				return r;
			const CRegID	src = m_Editor.ResolveRegister(op.Operand(0));
			// A conversion between types ends the trace, because the source register could not
			// replace the result.
			if (src.TypeID() != r.TypeID())
				return r;
			r = src;
		}
	}

	//----------------------------------------------------------------------------
	// Spawn-time duplicates: a post-order walk over the operands with an
	// explicit stack; each instruction is copied once (state 1).

	CRegID	CCompilerIRExpander::SpawnDuplicate(u32 position, const SCompilerLocation &location)
	{
		// A copy is held by its slot, which stays put while further copies are
		// inserted in front of it.
		struct SFrame { u32 m_CopySlot; u32 m_Operand; };
		TArray<SFrame>	stack;
		// Copies the instruction (or answers it); the copy's position when its
		// operands still need visiting, kInvalidIndex when done.
		auto	start = [&](u32 p, bool *failed, bool *inserted) -> u32
		{
			// Copied or answered before, so a value shared by several operands is duplicated once.
			if (_At(p).m_Spawn.Valid())
				return kInvalidIndex;
			SOp_Generic	&op = m_Fn->At(p);
			// An instruction that already runs at spawn is its own duplicate.
			if (IsSpawnMarked(op.m_Location))
			{
				_Cache(p, State_Spawn, op.m_Result);
				return kInvalidIndex;
			}
			// The lines below go on using p for the original, so they depend on it keeping its
			// position when the copy goes in.
			const u32	copy = m_Editor.DuplicateInstruction(p);
			if (copy == kInvalidIndex || !_NewEntry(copy))
			{
				*failed = true;
				return kInvalidIndex;
			}
			*inserted = true;
			SOp_Generic	&c = m_Fn->At(copy);
			// The copy takes the location of the request, and its trailing bytes are then
			// overwritten. With m_Trailing[2] at 0 the discretization pass of Analyse skips it.
			c.m_Location = location;
			c.m_Location.m_Trailing[1] = 1;
			c.m_Location.m_Trailing[2] = 0;
			// At spawn the life ratio is zero, so users get that constant instead of the loaded
			// value.
			if (c.m_Opcode == Opcode_LoadExternal && c.m_ExternalIndex == m_Externals[Ext_LifeRatio])
			{
				const CRegID	zero = _Zero(c.m_Result.TypeID());
				if (!zero.Valid())
				{
					*failed = true;
					return kInvalidIndex;
				}
				_Cache(p, State_Spawn, zero);
				return kInvalidIndex;
			}
			// Cached before the operands are visited: the result register is already known, and
			// the operands are rewired in place later.
			_Cache(p, State_Spawn, c.m_Result);
			return m_Fn->SlotAt(copy);
		};

		bool	failed = false;
		// Copies shift positions, so the root is remembered by slot for the final lookup.
		const u32	rootSlot = m_Fn->SlotAt(position);
		bool	inserted = false;
		u32		first = start(position, &failed, &inserted);
		if (failed)
			return CRegID();
		if (first != kInvalidIndex && stack.PushBack(SFrame{ first, 0 }) == kInvalidIndex)
			return CRegID();
		while (!stack.Empty() && !failed)
		{
			// `f` and `copy` are references that a push or an insertion may invalidate, so neither
			// is touched after start() below.
			SFrame	&f = stack[stack.Count() - 1];
			SOp_Generic	&copy = m_Fn->AtSlot(f.m_CopySlot);
			if (f.m_Operand >= copy.OperandCount())
			{
				stack.PopBack();
				continue;
			}
			const u32	operand = f.m_Operand;
			const CRegID	traced = _Trace(copy.Operand(operand), true);
			const u32	def = _Def(traced);
			if (def == kInvalidIndex)
			{
				// A constant or a value without a definition is the same at spawn, so the operand
				// is left as it is.
				++f.m_Operand;
				continue;
			}
			if (_At(def).m_Spawn.Valid())
			{
				// Points the copy at the spawn version, which cuts its link to the value of the
				// running simulation.
				copy.m_Operands[operand] = _At(def).m_Spawn;
				++f.m_Operand;
				continue;
			}
			inserted = false;
			// m_Operand is not advanced here. When this frame is on top again the operand has a
			// cached spawn register, and the branch above rewires it and moves on.
			const u32	next = start(def, &failed, &inserted);
			if (failed)
				break;
			if (next != kInvalidIndex && stack.PushBack(SFrame{ next, 0 }) == kInvalidIndex)
				failed = true;
		}
		if (failed)
			return CRegID();
		return m_Entries[rootSlot].m_Spawn;
	}
}

namespace Flarewisp
{
	using namespace Compiler::IR;

	//----------------------------------------------------------------------------
	// Instruction analysis: how strongly each value depends on time, and which
	// values cannot be handled symbolically.

	void	CCompilerIRExpander::Analyse(u32 position, bool integral)
	{
		// Fills the flags of the instructions before `position`, and then gives the instruction
		// there the flags of its operand. In derivative mode the count tells how many operands
		// rest on non-symbolic values, in integral mode it is the degree in time.
		typedef SOp_MathOp		M;
		typedef SOp_MathFunc	F;
		const u32	n = position < m_Fn->Count() ? position : m_Fn->Count();
		// Flags from an earlier request may belong to the other mode and have to go. The cached
		// registers are kept.
		for (SEntry &e : m_Entries)
			e.m_Flags = 0;
		// Runs backwards because a mark is passed from an instruction to the definition of one
		// operand, which lies earlier. One pass therefore follows a whole chain of discretized
		// values.
		for (u32 p = n; p-- > 0; )
		{
			const SOp_Generic	&op = m_Fn->At(p);
			if (!op.m_Result.Valid() || op.m_Location.m_Trailing[2] == 0)
				continue;
			if (op.m_Opcode == Opcode_DiscretizationPoint || (_At(p).m_Flags & Flag_Discretized) != 0)
			{
				_At(p).m_Flags |= Flag_Discretized;
				// m_Aux selects the operand that carries the mark on.
				const u32	def = op.m_Aux < op.OperandCount() ? _Def(op.Operand(op.m_Aux)) : kInvalidIndex;
				if (def != kInvalidIndex)
					_At(def).m_Flags |= Flag_Discretized;
			}
		}
		auto	count = [&](CRegID r) -> u32
		{
			const u32	def = _Def(r);
			return def == kInvalidIndex ? 0u : _At(def).m_Flags & Flag_CountMask;
		};
		auto	notSymbolic = [&](CRegID r) -> bool
		{
			const u32	def = _Def(r);
			return def != kInvalidIndex && (_At(def).m_Flags & Flag_NotSymbolic) != 0;
		};
		// Runs forwards, so the flags of the operands are final before an instruction reads them.
		for (u32 p = 0; p < n; ++p)
		{
			const SOp_Generic	&op = m_Fn->At(p);
			SEntry				&e = _At(p);
			// Skipped instructions keep a count of 0 and so act as steady values for their users.
			if (!Compiler::IsFloatType(op.m_Result.TypeID()) || !op.m_Result.Valid() || IsSpawnMarked(op.m_Location))
				continue;
			const u32	fn = op.m_SubOp;
			if (!integral)
			{
				// `differentiable` means the derivative can be built symbolically, and
				// `addsNothing` that the operands' counts are not passed on to the users.
				bool	differentiable = false;
				bool	addsNothing = false;
				switch (op.m_Opcode)
				{
				case Opcode_LoadExternal: case Opcode_DiscretizationPoint: case Opcode_DisableOpts:
				case Opcode_VectorConstructor: case Opcode_VectorSwizzler: case Opcode_VectorPermute: case Opcode_Select:
					differentiable = true;
					break;
				case Opcode_TypeConverter:
					differentiable = addsNothing = true;
					break;
				case Opcode_MathOp:
					// Both range tests depend on the enumeration order: the bitwise operators,
					// whose derivative is zero, have to run from Shl to Not.
					differentiable = fn <= M::Not;
					addsNothing = fn >= M::Shl;
					break;
				case Opcode_MathFunc1:
					differentiable = !(fn == F::SinCos || fn == F::FastSinCos || fn == F::Atan2 || fn == F::FastAtan2 || fn == F::Step ||
									   fn == F::Discretize || fn == F::Min || fn == F::Max || fn == F::Dot || fn == F::Cross ||
									   fn == F::All || fn == F::Any || fn == F::IsFinite || fn == F::IsInf);
					addsNothing = fn == F::Sign || fn == F::Ceil || fn == F::Floor || fn == F::Trunc || fn == F::Round;
					break;
				case Opcode_MathFunc2:
					differentiable = fn == F::Atan2 || fn == F::FastAtan2 || fn == F::Step || fn == F::Discretize ||
									 fn == F::Min || fn == F::Max || fn == F::Dot || fn == F::Cross;
					addsNothing = fn == F::Step || fn == F::Discretize;
					break;
				case Opcode_MathFunc3:
					differentiable = true;
					addsNothing = fn == SOp_MathFunc3::Within;
					break;
				case Opcode_FunctionCall:
					// Symbolic only through the call's intrinsic signature.
					differentiable = _DifferentiableCall(op) != nullptr;
					break;
				default:
					break;
				}
				if (!differentiable)
				{
					// Counts as one varying value, so users can tell how many such operands meet
					// in them.
					e.m_Flags |= Flag_NotSymbolic | 1u;
					continue;
				}
				if (addsNothing)
					continue;
				u32	operands = op.m_Opcode == Opcode_Select ? 2u : op.OperandCount();
				if (op.m_Opcode == Opcode_Select && op.Operand(2).IsConstant())
					operands = 1u;
				// Counts operands and does not add up their counts. With a and b non-symbolic, a·b
				// gets 2, but (a·b)·t gets 1, so the outer product keeps the product rule and only
				// the inner one turns numerical.
				u32	c = 0;
				for (u32 i = 0; i < operands; ++i)
					c += count(op.Operand(i)) != 0 ? 1u : 0u;
				// Clamped so that a large count cannot spill into the other flag bits.
				e.m_Flags |= u16(c > u32(Flag_CountMask) ? u32(Flag_CountMask) : c);
				continue;
			}
			// Integral mode. Only forms whose antiderivative is built exactly
			// are counted; the rest take the numerical form. The count is the
			// value's degree in time: 1 linear, 2 or more beyond (sums take the
			// largest operand degree, products add them, and a function or a
			// quotient of a varying value is never linear). The rules that hold
			// only for linear operands (a product or a dot/cross of two varying
			// values, a quotient by a varying value, the functions) leave an
			// operand of higher degree to the numerical form.
			if ((e.m_Flags & Flag_Discretized) != 0)
				continue;
			// c is the degree being built. `counted` says that a form has an antiderivative,
			// `largest` takes the maximum instead of the sum, `linearOperands` refuses operands
			// above degree 1, and `nonlinear` lifts a varying result to at least 2.
			u32		c = 0;
			bool	counted = true;
			bool	largest = false;
			bool	linearOperands = false;
			bool	nonlinear = false;
			switch (op.m_Opcode)
			{
			case Opcode_LoadExternal:
				if (op.m_ExternalIndex == m_Externals[Ext_SceneTime])
				{
					e.m_Flags |= 1u;
					continue;
				}
				// An external other than the scene time takes the numerical form here, although
				// derivative mode accepts it.
				counted = false;
				break;
			case Opcode_FunctionCall:
				if (op.m_NameWord == m_AgeName)
				{
					e.m_Flags |= 1u;
					continue;
				}
				{
					const Compiler::SIntrinsicSignature	*s = _CallSignature(op);
					counted = s != nullptr && !s->m_Antiderivatives.Empty();
					// The template is exact only for an argument linear in time.
					linearOperands = nonlinear = counted;
				}
				break;
			case Opcode_DisableOpts: case Opcode_VectorConstructor: case Opcode_VectorSwizzler: case Opcode_VectorPermute:
				largest = true;
				break;
			case Opcode_TypeConverter:
				counted = !op.Operand(0).Valid() || op.Operand(0).IsUndefined();
				break;
			case Opcode_MathOp:
				if (fn == M::Add || fn == M::Sub)
					largest = true;
				else if (fn == M::Mul)
					linearOperands = !op.Operand(0).IsConstant() && !op.Operand(1).IsConstant();
				else if (fn == M::Div)
				{
					// A divisor constant over time divides the antiderivative.
					const bool	steadyDivisor = op.Operand(1).IsConstant() || (count(op.Operand(1)) == 0 && !notSymbolic(op.Operand(1)));
					linearOperands = nonlinear = !steadyDivisor;
				}
				else
					counted = fn == M::Neg;
				break;
			case Opcode_MathFunc1:
				linearOperands = nonlinear = HasLinearAntiderivative(fn);
				counted = linearOperands;
				break;
			case Opcode_MathFunc2:
				linearOperands = fn == F::Dot || fn == F::Cross;
				counted = linearOperands;
				break;
			default:
				counted = false;
				break;
			}
			bool	passes = false;
			for (u32 i = 0; counted && i < op.OperandCount(); ++i)
			{
				// For t·t the degrees add up to 2 and the value stays symbolic. (t·t)·3 keeps
				// degree 2 and passes too, since a constant factor sets no limit, but (t·t)·t has
				// an operand of degree 2 and is refused.
				const u32	oc = count(op.Operand(i));
				c = largest ? (oc > c ? oc : c) : c + oc;
				// One non-symbolic operand makes the whole value non-symbolic.
				passes |= notSymbolic(op.Operand(i));
				passes |= linearOperands && oc > 1;
			}
			// sin(t) gets 2, so multiplying it by t is refused later. A function of a steady value
			// stays at 0.
			if (nonlinear && c != 0 && c < 2)
				c = 2;
			if (!counted || passes)
				e.m_Flags |= Flag_NotSymbolic;
			e.m_Flags |= u16(c > u32(Flag_CountMask) ? u32(Flag_CountMask) : c);
		}
		if (position < m_Fn->Count())
		{
			const u32	def = _Def(m_Fn->At(position).Operand(0));
			// _ExpandIntegrate reads its decision from this entry. A constant operand leaves it at
			// 0, which counts as symbolic.
			_At(position).m_Flags = def == kInvalidIndex ? 0 : _At(def).m_Flags;
		}
	}

	//----------------------------------------------------------------------------
	// The walk

	bool	CCompilerIRExpander::Begin()
	{
		// Drops the state of any earlier function, so one expander can be started again after the
		// editor has moved on.
		m_Fn = m_Editor.Function();
		m_AgeName = CStringId("effect.age").Id();
		for (u32 &e : m_Externals)
			e = kInvalidIndex;
		m_Entries.Clear();
		m_Known = 0;
		if (m_Fn == nullptr || m_Editor.IR() == nullptr || !_FindExternals())
			return false;
		// One entry per slot in use; the slots of new instructions grow it.
		u32	slots = 0;
		// Slot numbers can have gaps, so the size follows the highest slot and not the instruction
		// count: slots 0, 1 and 7 need 8 entries.
		for (u32 p = 0; p < m_Fn->Count(); ++p)
			slots = m_Fn->SlotAt(p) >= slots ? m_Fn->SlotAt(p) + 1 : slots;
		if (!m_Entries.Resize(slots))
			return false;
		// Existing instructions are covered by the resize, which leaves _Inserted to deal with
		// later ones.
		m_Known = m_Fn->Count();
		return true;
	}

	// A single forward walk that stays at p after replacing a derivative or integral. It ends
	// because requests only get simpler: kind 1 may leave kind 2, kind 2 leaves kind 0, and kind 0
	// leaves ordinary instructions.
	bool	CCompilerIRExpander::Expand()
	{
		if (!Begin())
			return false;
		u32	p = 0;
		while (p < m_Fn->Count())
		{
			SOp_Generic	&op = m_Fn->At(p);
			if (op.m_Opcode == Opcode_DuplicateAtSpawn)
			{
				const SCompilerLocation	location(op.m_Location);
				CRegID	x = _Trace(op.Operand(0), true);
				const u32	def = _Def(x);
				// A value without a definition, such as a constant, needs no copy and is used
				// directly.
				if (def != kInvalidIndex)
				{
					const u32	before = m_Fn->Count();
					x = SpawnDuplicate(def, location);
					if (!x.Valid())
						return false;
					// The copies land in front of X.
					p += m_Fn->Count() - before;
				}
				// Fetched again, as the copies have moved the instruction: three copies in front
				// of position 20 put it at 23.
				SOp_Generic	&dup = m_Fn->At(p);
				// Users of the old result now read the spawn value, and the instruction can become
				// a NOP without rewriting them.
				if (!m_Editor.AliasRegister(dup.m_Result, x, true))
					return false;
				dup.m_Opcode = Opcode_NOP;
				++p;
				continue;
			}
			if (op.m_Opcode == Opcode_PartialDerivative || op.m_Opcode == Opcode_Integrate)
			{
				const bool	derivative = op.m_Opcode == Opcode_PartialDerivative;
				const SCompilerLocation	location(op.m_Location);
				if (!(derivative ? _ExpandDerivative(p) : _ExpandIntegrate(p)))
				{
					if (derivative)
						m_Messages->ErrorCodeAt(47, location, "internal error: failed expanding du/dv node");
					else
						m_Messages->ErrorCodeAt(48, location, "internal error: failed expanding integral node");
					return false;
				}
				// Instructions inserted in front (new derivatives of fallbacks
				// among them) are visited too.
				continue;
			}
			++p;
		}
		// Resolves the aliases left by the replacements, once no more of them can be added.
		m_Editor.FlattenRegisters();
		return true;
	}

	// Kind 0 is the change against the value at the start, kind 1 the symbolic derivative and kind
	// 2 the numerical quotient. The low byte of m_SubOp holds the kind and bit 0x100 asks for the
	// precise form.
	bool	CCompilerIRExpander::_ExpandDerivative(u32 p)
	{
		typedef SOp_MathOp	M;
		const SOp_Generic	&op = m_Fn->At(p);
		const SCompilerLocation	location(op.m_Location);
		const CRegID	r = op.m_Result;
		const CRegID	x = m_Editor.ResolveRegister(op.Operand(0));
		const u32		kind = op.m_SubOp & 0xFFu;
		const bool		precise = (op.m_SubOp & 0x100u) != 0;
		const bool		sameType = x.TypeID() == r.TypeID();
		// A constant or a value fixed at spawn does not change, so the answer is a zero marked as
		// undefined and no analysis is needed.
		if (!sameType || IsSpawnMarked(location) || x.IsConstant())
		{
			if (!sameType)
				m_Messages->WarningAt(1386, location, "internal error: input/output type must be identical, the derive instruction will return zero");
			CRegID	c;
			if (r.TypeID() == BaseType_Quaternion || x.TypeID() == BaseType_Quaternion)
			{
				m_Messages->WarningAt(1387, location, "cannot derive orientation, will return zero");
				c = _IdentityQuaternion();
			}
			else
				c = _Zero(r.TypeID(), true);
			if (!c.Valid())
				return false;
			m_Editor.KillInstruction(p, c);
			return true;
		}
		if (kind == 0)
		{
			const CRegID	traced = _Trace(x, true);
			CRegID			x0 = traced;
			u32				at = p;
			const u32		def = _Def(traced);
			if (def != kInvalidIndex)
			{
				const u32	before = m_Fn->Count();
				x0 = SpawnDuplicate(def, location);
				if (!x0.Valid())
					return false;
				// The copies went in front, so the instruction being replaced has moved by their
				// number.
				at += m_Fn->Count() - before;
			}
			u32	cursor = at + 1;
			const CRegID	d = m_Editor.InsertMathOp(cursor, location, M::Sub, x, x0);
			if (!_Inserted(&cursor) || !d.Valid())
				return false;
			// This sum names r, which becomes d when the instruction is killed below. With x = 5
			// and x0 = 3, d is 2 and the discretization point receives 3 + 2 = 5.
			const CRegID	s = m_Editor.InsertMathOp(cursor, location, M::Add, x0, r);
			if (!_Inserted(&cursor) || !s.Valid())
				return false;
			const CRegID	dp = m_Editor.InsertDiscretizationPoint(cursor, location, s);
			if (!_Inserted(&cursor) || !dp.Valid())
				return false;
			m_Editor.KillInstruction(at, d);
			return true;
		}
		if (kind == 1)
		{
			Analyse(p, false);
			u32	cursor = p;
			const CRegID	d = Derivative(_Trace(x, false), &cursor, location, precise);
			if (!d.Valid())
				return false;
			// The derivative was built in front, so the replaced instruction now sits at the
			// cursor: four insertions at position 10 move it to 14.
			m_Editor.KillInstruction(cursor, d);
			return true;
		}
		if (kind != 2)
			return false;
		// New instructions go behind p here, so the instruction to kill keeps its position.
		u32	cursor = p + 1;
		bool	failed = false;
		auto	done = [&](CRegID reg) -> CRegID
		{
			if (!_Inserted(&cursor) || !reg.Valid())
				failed = true;
			return failed ? CRegID() : reg;
		};
		// The quotient is the change of x over the change of time. Both can be kind 0 requests,
		// which the walk expands afterwards.
		const CRegID	n = done(m_Editor.InsertPartialDerivative(cursor, location, 0, 0, x));
		const CRegID	t = failed ? CRegID() : TimeValue(n, &cursor, location, true);
		failed |= !t.Valid();
		const CRegID	q = failed ? CRegID() : done(m_Editor.InsertMathOp(cursor, location, M::Div, n, t));
		const CRegID	z = failed ? CRegID() : _Zero(q.TypeID());
		const CRegID	zt = failed ? CRegID() : _Zero(t.TypeID());
		const CRegID	e = (failed || !z.Valid() || !zt.Valid()) ? CRegID() : done(m_Editor.InsertMathOp(cursor, location, M::CmpEq, t, zt));
		if (failed || !e.Valid())
			return false;
		CRegID	v;
		// When no time has passed the quotient is meaningless, and the select takes zero instead.
		if (!precise)
			v = done(m_Editor.InsertSelect(cursor, location, q, z, e));
		else
		{
			const CRegID	a = done(m_Editor.InsertMathOp(cursor, location, M::Add, zt, zt));
			if (failed)
				return false;
			m_Fn->At(cursor - 1).m_Location.m_Trailing[1] = 1;
			// The mask is inverted because q is the second value here: it is taken where the step
			// is not zero, and the spawn-marked sum elsewhere.
			const CRegID	notE = done(m_Editor.InsertMathOpUnary(cursor, location, M::Not, e));
			const CRegID	sel = failed ? CRegID() : done(m_Editor.InsertSelect(cursor, location, a, q, notE));
			v = failed ? CRegID() : done(m_Editor.InsertDiscretizationPoint(cursor, location, sel));
		}
		if (failed)
			return false;
		m_Editor.KillInstruction(p, v);
		return true;
	}

	// A symbolic integral is the antiderivative now minus its value at spawn. Otherwise an
	// increment per step is added to a running sum held by a discretization point. Sub 1 asks for
	// the running sum directly, while sub 0 gets there when the analysis refuses the operand.
	bool	CCompilerIRExpander::_ExpandIntegrate(u32 p)
	{
		typedef SOp_MathOp	M;
		const SOp_Generic	&op = m_Fn->At(p);
		const SCompilerLocation	location(op.m_Location);
		const CRegID	r = op.m_Result;
		const CRegID	x = m_Editor.ResolveRegister(op.Operand(0));
		const u32		sub = op.m_SubOp & 0xFFu;
		if (r.TypeID() == BaseType_Quaternion || x.TypeID() == BaseType_Quaternion)
		{
			m_Messages->WarningAt(1388, location, "cannot integrate orientation, will return zero");
			const CRegID	c = _IdentityQuaternion();
			if (!c.Valid())
				return false;
			m_Editor.KillInstruction(p, c);
			return true;
		}
		if (sub == 0)
			Analyse(p, true);
		if (sub == 0 && (_At(p).m_Flags & Flag_NotSymbolic) == 0)
		{
			u32	cursor = p;
			const CRegID	f = Antiderivative(_Trace(x, false), &cursor, location, false);
			if (!f.Valid())
				return false;
			// With an antiderivative of 8 now and 2 at spawn the integral is 6. The spawn value
			// comes from duplicating the whole expression, so it has to be traced to its real
			// definition first.
			const CRegID	traced = _Trace(f, true);
			CRegID			f0 = traced;
			const u32		def = _Def(traced);
			if (def != kInvalidIndex)
			{
				const u32	before = m_Fn->Count();
				f0 = SpawnDuplicate(def, location);
				if (!f0.Valid())
					return false;
				// The copies push both the insertion point and the instruction to be killed
				// further back.
				cursor += m_Fn->Count() - before;
			}
			const CRegID	d = m_Editor.InsertMathOp(cursor, location, M::Sub, f, f0);
			if (!_Inserted(&cursor) || !d.Valid())
				return false;
			m_Editor.KillInstruction(cursor, d);
			return true;
		}
		if (sub > 1)
			return false;
		// Nothing has accumulated at spawn yet.
		if (IsSpawnMarked(location))
		{
			const CRegID	z = _Zero(r.TypeID());
			if (!z.Valid())
				return false;
			m_Editor.KillInstruction(p, z);
			return true;
		}
		u32	cursor = p;
		bool	failed = false;
		auto	done = [&](CRegID reg) -> CRegID
		{
			if (!_Inserted(&cursor) || !reg.Valid())
				failed = true;
			return failed ? CRegID() : reg;
		};
		const CRegID	z = _Zero(r.TypeID());
		// The start of the sum has to be an instruction and not the constant itself, since only an
		// instruction has a location to mark.
		const CRegID	a = z.Valid() ? done(m_Editor.InsertMathOp(cursor, location, M::Add, z, z)) : CRegID();
		if (failed || !a.Valid())
			return false;
		m_Fn->At(cursor - 1).m_Location.m_Trailing[1] = 1;
		// What the last step adds. Sub 1 takes the value times the step, so 3 over half a second
		// adds 1.5, while sub 0 asks Antiderivative for its step form.
		CRegID	increment;
		if (sub == 1)
		{
			CRegID	v = x;
			// An integer value is converted first, so that it can be multiplied by the float time.
			if (!Compiler::IsFloatType(v.TypeID()))
				v = done(m_Editor.InsertTypeConverter(cursor, location, v, r.TypeID()));
			const CRegID	t = failed ? CRegID() : TimeValue(v, &cursor, location, true);
			increment = t.Valid() ? done(m_Editor.InsertMathOp(cursor, location, M::Mul, v, t)) : CRegID();
		}
		else
			increment = Antiderivative(_Trace(x, false), &cursor, location, true);
		if (failed || !increment.Valid())
			return false;
		const CRegID	s = done(m_Editor.InsertMathOp(cursor, location, M::Add, a, increment));
		const CRegID	dp = failed ? CRegID() : done(m_Editor.InsertDiscretizationPoint(cursor, location, s));
		if (failed)
			return false;
		// The integral's users read the discretization point, which holds the start value plus the
		// increment.
		m_Editor.KillInstruction(cursor, dp);
		return true;
	}
}

// The ranges builder: storage, preparation and the one-pass walk that gives
// every instruction's result its range.
#include "cp_ir_ranges_builder.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_ops.h"

#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "kr_containers_small_array.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		// Works out an interval of possible values for each instruction's result in one forward
		// pass over a function. Prepare sizes three arrays that run parallel to the constant pool,
		// the instruction list and the externals. Analyze then looks up the operands with
		// GetRange, passes them to _ComputeInstruction and stores the answer at the instruction's
		// position, where later users find it. A store to an external replaces that external's
		// range during the walk, so the loads after it see the new one. An empty record means that
		// nothing is known, and readers replace it with a range that covers the whole type.
		typedef SOp_MathFunc	MF;

		constexpr float	kPi = 3.14159265358979f;
		constexpr float	kHalfPi = 1.57079632679490f;

		// Starts from kRange_Zero because SetFull writes Min and Max only for float, int and bool;
		// any other type gets a closed zero range instead of unset bytes.
		SValueRange	FullOf(s32 type)
		{
			SValueRange	r = kRange_Zero;
			SValueRange::SetFull(r, type);
			return r;
		}

		SValueRange	Widened(const SValueRange &r, s32 type)
		{
			SValueRange	w = r;
			SValueRange::WidenApproximation(w, type);
			return w;
		}

		// For functions whose result interval does not depend on the argument. The widening leaves
		// room for approximate implementations: [-1, 1] becomes [-1.0009765625, 1.0009765625].
		SValueRange	FixedFloat(float lo, float hi, s32 type)
		{
			return Widened(SValueRange::Floats(lo, hi), type);
		}

		bool	IsArithmeticKind(s32 type)
		{
			const s32	s = Compiler::ScalarTypeOf(type);
			return s == BaseType_Float || s == BaseType_Int || s == BaseType_Bool;
		}

		// Compares raw bits and ignores the inclusive flags, so a float lane running from -0 to +0
		// counts as two values. Lanes past the type's dimension are not read.
		bool	IsSingleValue(const SValueRange &r, s32 type)
		{
			const u32	lanes = Compiler::DimensionOf(type);
			for (u32 i = 0; i < lanes; ++i)
			{
				if (r.Min[i] != r.Max[i])
					return false;
			}
			return true;
		}

		// isfinite / isinf, lane by lane: a lane inside the finite floats is
		// finite, a lane that is only an infinity is not, the others may be both.
		void	FiniteTest(SValueRange &r, const SValueRange &a, s32 argType, bool isInf)
		{
			const u32	lanes = Compiler::DimensionOf(argType);
			// Lanes past the argument's dimension keep this undecided range, since the loop does
			// not reach them.
			r = kRange_BoolAny;
			for (u32 i = 0; i < lanes; ++i)
			{
				SValueRange	lane = kRange_Zero;
				// The lane is moved into lane 0 of a scalar range so that Contains can judge it
				// alone. An upper end of infinity still counts as finite when it is excluded; when
				// it is included, the lane stays undecided.
				lane.SetLaneFloat(0, a.MinFloat(i), a.MaxFloat(i), a.MinInclusive[i] != 0, a.MaxInclusive[i] != 0);
				bool	finite = false, infinite = false;
				if (SValueRange::Contains(BaseType_Float, kRange_FloatFinite, lane))
					finite = true;
				else if (a.Min[i] == a.Max[i] && std::isinf(a.MinFloat(i)))
					infinite = true;
				const bool	sure = finite || infinite;
				const bool	value = isInf ? infinite : finite;
				// For the lane [0, 1], isinf gives 0 at both ends (surely false) and isfinite
				// gives all ones at both ends (surely true). An undecided lane runs from 0 to all
				// ones.
				r.Min[i] = sure && value ? 0xFFFFFFFFu : 0u;
				r.Max[i] = sure && !value ? 0u : 0xFFFFFFFFu;
			}
		}
	}

	//----------------------------------------------------------------------------
	// Storage

	bool	CCompilerIRRangesBuilder::SRangeArray::Resize(u32 count)
	{
		if (count > m_Capacity)
		{
			// The first allocation is exact, as the count is usually final after Prepare. Later
			// ones leave slack: growing to 100 entries reserves 100 + 50 + 8 = 158. On failure the
			// old block and counts stay as they were.
			const u64	capacity = m_Data == nullptr ? u64(count) : u64(count) + count / 2 + 8;
			void	*mem = Mem::_RawRealloc(m_Data, capacity * sizeof(SValueRange), 16);
			if (mem == nullptr)
				return false;
			m_Data = static_cast<SValueRange*>(mem);
			m_Capacity = u32(capacity);
		}
		// Zeroed entries are what IsEmpty recognises as "no range yet", so growing the array never
		// exposes stale memory as a range. Shrinking only lowers the count.
		if (count > m_Count)
			std::memset(static_cast<void*>(m_Data + m_Count), 0, (count - m_Count) * sizeof(SValueRange));
		m_Count = count;
		return true;
	}

	// Opens a gap at `position`, which may equal the count to append. `range` must not refer to an
	// element of this array, because the block can move and its tail is shifted before `range` is
	// read.
	bool	CCompilerIRRangesBuilder::SRangeArray::Insert(u32 position, const SValueRange &range)
	{
		if (position > m_Count)
			return false;
		if (m_Count == m_Capacity)
		{
			// A full array of 8 entries grows to 8 + 4 + 9 = 21, so a run of single insertions
			// does not reallocate each time.
			const u64	capacity = m_Count == 0 ? 8 : u64(m_Count) + (m_Count + 1) / 2 + 9;
			void	*mem = Mem::_RawRealloc(m_Data, capacity * sizeof(SValueRange), 16);
			if (mem == nullptr)
				return false;
			m_Data = static_cast<SValueRange*>(mem);
			m_Capacity = u32(capacity);
		}
		std::memmove(static_cast<void*>(m_Data + position + 1), m_Data + position, (m_Count - position) * sizeof(SValueRange));
		m_Data[position] = range;
		++m_Count;
		return true;
	}

	void	CCompilerIRRangesBuilder::SRangeArray::Free()
	{
		Mem::_RawFree(m_Data);
		m_Data = nullptr;
		m_Count = m_Capacity = 0;
	}

	CCompilerIRRangesBuilder::CCompilerIRRangesBuilder(CCompilerIRFunctionEditor *editor)
	:	m_Editor(editor)
	{
	}

	CCompilerIRRangesBuilder::~CCompilerIRRangesBuilder()
	{
		m_Constants.Free();
		m_Instructions.Free();
		m_Externals.Free();
	}

	// Empty means that each lane has equal ends and both flags clear. A constant zero is not
	// mistaken for it, because its flags are 1.
	bool	CCompilerIRRangesBuilder::IsEmpty(const SValueRange &r)
	{
		for (u32 i = 0; i < 4; ++i)
		{
			if (r.Min[i] != r.Max[i] || r.MinInclusive[i] != 0 || r.MaxInclusive[i] != 0)
				return false;
		}
		return true;
	}

	//----------------------------------------------------------------------------
	// Preparation and access

	bool	CCompilerIRRangesBuilder::Prepare(TMemoryView<const SValueRange> externalRanges)
	{
		// Cleared first, so that a failure at any later step leaves the builder unprepared and
		// Analyze will try again.
		m_Prepared = false;
		CCompilerIR		*ir = m_Editor != nullptr ? m_Editor->IR() : nullptr;
		CFunction		*fn = m_Editor != nullptr ? m_Editor->Function() : nullptr;
		if (ir == nullptr)
			return false;
		const u32	constants = ir->ConstantCount();
		const u32	externals = ir->Externals().Count();
		// With the counts at zero, Resize clears all entries, including those left by an earlier
		// run, while the allocated blocks are reused.
		m_Constants.m_Count = m_Instructions.m_Count = m_Externals.m_Count = 0;
		if (!m_Constants.Resize(constants) || !m_Instructions.Resize(fn != nullptr ? fn->Count() : 0) || !m_Externals.Resize(externals))
			return false;
		for (u32 c = 0; c < constants; ++c)
		{
			SValueRange	&r = m_Constants.m_Data[c];
			for (u32 i = 0; i < 4; ++i)
			{
				// A constant is the closed interval holding just its own value. The bits are
				// copied without looking at the type; GetRange deals with float constants that are
				// NaN.
				r.Min[i] = r.Max[i] = ir->Constants()[c].m_Lanes[i];
				r.MinInclusive[i] = r.MaxInclusive[i] = 1;
			}
		}
		if (externalRanges.Count() != 0)
		{
			// A caller's list must cover the externals one for one, since entries are matched by
			// index alone.
			if (externalRanges.Count() != externals)
				return false;
			for (u32 e = 0; e < externals; ++e)
				m_Externals.m_Data[e] = externalRanges[e];
		}
		else
		{
			for (u32 e = 0; e < externals; ++e)
			{
				if (ir->Externals()[e].m_Type == BaseType_Class)
					continue;
				SValueRange	block;
				static_assert(sizeof(block) == sizeof(SCompilerIRExternalRange));
				std::memcpy(static_cast<void*>(&block), ir->Externals().RangeAt(e).m_Bytes, sizeof(block));
				// An external without a stored range keeps its cleared entry, and a load from it
				// then yields the full range of the loaded type.
				if (!IsEmpty(block))
					m_Externals.m_Data[e] = block;
			}
		}
		m_Prepared = true;
		return true;
	}

	// Returns the type of the register after the editor has resolved it, and points outRange at
	// its range. The pointer leads into the builder's arrays or to a static constant, so it must
	// not be kept across NewConstant or InsertRange, which can move those arrays.
	s32		CCompilerIRRangesBuilder::GetRange(CRegID reg, const SValueRange *&outRange) const
	{
		static const SValueRange	kNone = {};
		const CRegID	r = m_Editor != nullptr ? m_Editor->ResolveRegister(reg) : reg;
		const s32		type = r.TypeID();
		outRange = &kNone;
		if (!r.Valid())
			return type;
		if (r.IsConstant())
		{
			if (r.Index() < m_Constants.m_Count)
				outRange = &m_Constants.m_Data[r.Index()];
		}
		else
		{
			const u32	pos = m_Editor != nullptr ? m_Editor->GetDefiningInstruction(r) : kInvalidIndex;
			// The range of a computed register sits at the position of its defining instruction,
			// so the array must stay in step with the function's instruction order.
			if (pos < m_Instructions.m_Count && !IsEmpty(m_Instructions.m_Data[pos]))
				outRange = &m_Instructions.m_Data[pos];
			else
			{
				// No defining instruction (an argument), or one whose opcode gives
				// no range (the intermediate ones): anything of its kind.
				const s32	scalar = Compiler::ScalarTypeOf(type);
				outRange = scalar == BaseType_Float ? &kRange_FloatAll : (scalar == BaseType_Int ? &kRange_IntFull : (scalar == BaseType_Bool ? &kRange_BoolAny : &kNone));
			}
		}
		// A range with a NaN end, such as that of a NaN constant, cannot be ordered. It is
		// replaced with all floats, so the range operations receive comparable ends.
		if (Compiler::IsFloatType(type) && !SValueRange::IsValid(*outRange, type))
			outRange = &kRange_FloatAll;
		return type;
	}

	// Adds the constant through the editor and keeps m_Constants parallel to the pool. An index
	// below the current count already has its range, so nothing is written for it.
	Compiler::IR::CRegID	CCompilerIRRangesBuilder::NewConstant(s32 type, const void *bytes, u32 size)
	{
		if (m_Editor == nullptr)
			return CRegID();
		const CRegID	reg = m_Editor->NewConstant(type, bytes, size);
		if (!reg.Valid())
			return reg;
		if (reg.Index() >= m_Constants.m_Count)
		{
			const u32	old = m_Constants.m_Count;
			if (!m_Constants.Resize(reg.Index() + 1))
				return CRegID();
			const SCompilerIRConstant	*pool = m_Editor->IR()->Constants();
			// Fills each entry from the old count up to the new index, not just the last one,
			// because the pool may have gained constants that did not pass through this method.
			for (u32 c = old; c <= reg.Index(); ++c)
			{
				SValueRange	&r = m_Constants.m_Data[c];
				for (u32 i = 0; i < 4; ++i)
				{
					r.Min[i] = r.Max[i] = pool[c].m_Lanes[i];
					r.MinInclusive[i] = r.MaxInclusive[i] = 1;
				}
			}
		}
		return reg;
	}

	// Must accompany an instruction inserted at the same position; otherwise the ranges of all
	// later instructions would be read one place off.
	bool	CCompilerIRRangesBuilder::InsertRange(u32 position, const SValueRange &range)
	{
		return m_Instructions.Insert(position, range);
	}

	// Returns the external's type, or -2 when there is no such external. outRange is untouched in
	// that case and may be an empty record otherwise, so callers have to test for both.
	s32		CCompilerIRRangesBuilder::ExternalRange(u32 external, SValueRange &outRange) const
	{
		const CCompilerIR	*ir = m_Editor != nullptr ? m_Editor->IR() : nullptr;
		if (ir == nullptr || external >= m_Externals.m_Count || external >= ir->Externals().Count())
			return -2;
		outRange = m_Externals.m_Data[external];
		return ir->Externals()[external].m_Type;
	}

	bool	CCompilerIRRangesBuilder::SetExternalRange(u32 external, const SValueRange &range)
	{
		if (external >= m_Externals.m_Count)
			return false;
		m_Externals.m_Data[external] = range;
		return true;
	}

	//----------------------------------------------------------------------------
	// The walk

	bool	CCompilerIRRangesBuilder::Analyze(const SIROptimizerOptions &options)
	{
		QW_PROFILE_SCOPE("Analyze");
		// Prepares with the externals' own stored ranges if nobody has done so. A caller that
		// wants to supply external ranges has to call Prepare itself beforehand. A repeated walk
		// without a new Prepare starts from the external ranges that the previous stores left.
		if (!m_Prepared && !Prepare())
			return false;
		CFunction	*fn = m_Editor->Function();
		if (fn == nullptr)
			return true;
		// Instructions added since Prepare get empty entries at the end; the walk then fills them.
		if (m_Instructions.m_Count < fn->Count() && !m_Instructions.Resize(fn->Count()))
			return false;
		TSmallArray<const SValueRange*, 16>	ranges;
		TSmallArray<s32, 16>				types;
		for (u32 p = 0; p < fn->Count(); ++p)
		{
			const SOp_Generic	&op = fn->At(p);
			if (op.m_Opcode == Opcode_NOP)
				continue;
			ranges.Clear();
			types.Clear();
			for (u32 i = 0; i < op.OperandCount(); ++i)
			{
				const SValueRange	*r = nullptr;
				// An operand defined earlier in the function already has its range here. One whose
				// entry is still empty gets the full range of its scalar kind, so a single pass is
				// enough for a valid answer.
				const s32			t = GetRange(op.m_Operands[i], r);
				if (ranges.PushBack(r) == kInvalidIndex || types.PushBack(t) == kInvalidIndex)
					return false;
			}
			// Starts from the stored entry, so an opcode that leaves the result alone keeps what
			// was there, which is the empty record after a fresh Prepare.
			SValueRange	result = m_Instructions.m_Data[p];
			_ComputeInstruction(p, options, op.m_Operands.Data(), types.Data(), ranges.Data(), op.OperandCount(), result);
			m_Instructions.m_Data[p] = result;
		}
		return true;
	}

	// Finds the position of the instruction that really computes a register, looking through
	// vector constructors with one operand. Constants and registers without a defining instruction
	// give kInvalidIndex. The function must exist, as it is not checked here.
	u32		CCompilerIRRangesBuilder::_DefinitionThroughCopies(CRegID reg) const
	{
		const CFunction	*fn = m_Editor->Function();
		CRegID	r = m_Editor->ResolveRegister(reg);
		// The limit of 64 steps guarantees an end even if the copies form a loop; a longer chain
		// counts as not found.
		for (u32 guard = 0; guard < 64 && r.Valid() && !r.IsConstant(); ++guard)
		{
			const u32	pos = m_Editor->GetDefiningInstruction(r);
			if (pos >= fn->Count())
				return kInvalidIndex;
			const SOp_Generic	&op = fn->At(pos);
			if (op.m_Opcode != Opcode_VectorConstructor || op.OperandCount() != 1)
				return pos;
			r = m_Editor->ResolveRegister(op.m_Operands[0]);
		}
		return kInvalidIndex;
	}

	// other == splat of (k *) rsqrt(dot(x, x)), through single-operand copies.
	bool	CCompilerIRRangesBuilder::_IsNormalisation(CRegID x, CRegID other, SValueRange &outRange) const
	{
		// Each component of x * rsqrt(dot(x, x)) lies in [-1, 1], and a factor k scales that to
		// [-|k|, |k|]. Interval multiplication alone cannot see this, because it treats x and its
		// reciprocal length as unrelated.
		const CFunction	*fn = m_Editor->Function();
		const u32	swzPos = _DefinitionThroughCopies(other);
		if (swzPos == kInvalidIndex)
			return false;
		const SOp_Generic	&swz = fn->At(swzPos);
		if (swz.m_Opcode != Opcode_VectorSwizzler || swz.m_LaneCount == 0)
			return false;
		for (u32 i = 0; i < swz.m_LaneCount; ++i)
		{
			// Lane code 1 selects the first component, so all lanes must repeat one scalar for the
			// product to be a uniform scaling of x.
			if (swz.m_Lanes[i] != 1)
				return false;
		}
		auto	isRsqrtOfDot = [&](CRegID reg) -> bool
		{
			const u32	rp = _DefinitionThroughCopies(reg);
			if (rp == kInvalidIndex)
				return false;
			const SOp_Generic	&rs = fn->At(rp);
			if (rs.m_Opcode != Opcode_MathFunc1 || (rs.m_SubOp != MF::Rsqrt && rs.m_SubOp != MF::FastRsqrt))
				return false;
			const u32	dp = _DefinitionThroughCopies(rs.Operand(0));
			if (dp == kInvalidIndex)
				return false;
			const SOp_Generic	&dot = fn->At(dp);
			return dot.m_Opcode == Opcode_MathFunc2 && dot.m_SubOp == MF::Dot && m_Editor->IsSameRegister(dot.Operand(0), x) &&
				   m_Editor->IsSameRegister(dot.Operand(1), x);
		};
		const CRegID	src = swz.Operand(0);
		float	m = 1.0f;
		if (!isRsqrtOfDot(src))
		{
			const u32	mp = _DefinitionThroughCopies(src);
			if (mp == kInvalidIndex)
				return false;
			const SOp_Generic	&mul = fn->At(mp);
			if (mul.m_Opcode != Opcode_MathOp || mul.m_SubOp != SOp_MathOp::Mul || mul.OperandCount() != 2)
				return false;
			// The factor may stand on either side of the multiplication; whichever operand is not
			// the reciprocal length is k.
			CRegID	k;
			if (isRsqrtOfDot(mul.Operand(1)))
				k = mul.Operand(0);
			else if (isRsqrtOfDot(mul.Operand(0)))
				k = mul.Operand(1);
			else
				return false;
			const SValueRange	*kr = nullptr;
			const s32	kt = GetRange(k, kr);
			SValueRange	mag;
			SValueRange::Abs(mag, *kr, kt);
			m = 0.0f;
			// Takes the largest magnitude over the lanes of k: for k in [-2, 0.5] this is 2,
			// giving [-2, 2]. A NaN magnitude is kept once met, since no comparison with it
			// succeeds, and GetRange later turns such a range into all floats.
			for (u32 i = 0; i < Compiler::DimensionOf(kt); ++i)
				m = mag.MaxFloat(i) > m || std::isnan(mag.MaxFloat(i)) ? mag.MaxFloat(i) : m;
		}
		outRange = SValueRange::Floats(-m, m);
		return true;
	}

	// Applies the range rule of one instruction. The operand type `ta` is used where it differs
	// from the result type `t`, as in comparisons, which yield bools, and in reductions such as
	// Dot or HAdd, which yield one lane. Cases that return without writing leave r as Analyze
	// passed it in.
	void	CCompilerIRRangesBuilder::_ComputeInstruction(u32 position, const SIROptimizerOptions &options, const CRegID *operands, const s32 *types,
														   const SValueRange *const *ranges, u32 count, SValueRange &r)
	{
		CCompilerIR			*ir = m_Editor->IR();
		const SOp_Generic	&op = m_Editor->Function()->At(position);
		const s32			t = op.m_Result.TypeID();
		const SValueRange	&a = count > 0 ? *ranges[0] : kRange_Zero;
		const SValueRange	&b = count > 1 ? *ranges[1] : kRange_Zero;
		const SValueRange	&c = count > 2 ? *ranges[2] : kRange_Zero;
		const s32			ta = count > 0 ? types[0] : t;
		switch (op.m_Opcode)
		{
		case Opcode_LoadExternal:
		{
			SValueRange	ext;
			if (ExternalRange(op.m_ExternalIndex, ext) == -2 || IsEmpty(ext))
				r = FullOf(t);
			else
				r = ext;
			return;
		}
		case Opcode_StoreToExternal:
			// The walk is in instruction order, so this range is what the following loads of the
			// same external receive. The store itself gets no result range.
			if (count > 0 && ta != BaseType_Void && ta != BaseType_Class)
				SetExternalRange(op.m_ExternalIndex, a);
			return;
		case Opcode_DisableOpts:
		// The full range keeps anything downstream from drawing conclusions about the value.
		case Opcode_Debug:
			r = FullOf(t);
			return;
		case Opcode_Reinterpret:
			if (!IsArithmeticKind(ta) || !IsArithmeticKind(t))
				r = FullOf(t);
			else if (Compiler::IsFloatType(ta) == Compiler::IsFloatType(t))
				r = a;
			else
				SValueRange::Reinterpret(r, a, t);
			return;
		case Opcode_TypeConverter:
			SValueRange::Convert(r, a, ta, t);
			return;
		case Opcode_VectorConstructor:
		{
			r = kRange_Zero;
			u32	lane = 0;
			// Operand lanes are laid end to end: a three-lane operand followed by a scalar fills
			// lanes 0 to 2 and then lane 3. Anything beyond four lanes is dropped.
			for (u32 o = 0; o < count && lane < 4; ++o)
			{
				const u32	n = Compiler::DimensionOf(types[o]);
				for (u32 i = 0; i < n && lane < 4; ++i, ++lane)
				{
					r.Min[lane] = ranges[o]->Min[i];
					r.Max[lane] = ranges[o]->Max[i];
					r.MinInclusive[lane] = ranges[o]->MinInclusive[i];
					r.MaxInclusive[lane] = ranges[o]->MaxInclusive[i];
				}
			}
			// Lanes no operand fills are not known.
			const SValueRange	full = FullOf(t);
			for (; lane < Compiler::DimensionOf(t) && lane < 4; ++lane)
			{
				r.Min[lane] = full.Min[lane];
				r.Max[lane] = full.Max[lane];
				r.MinInclusive[lane] = r.MaxInclusive[lane] = 1;
			}
			return;
		}
		case Opcode_VectorSwizzler:
		{
			r = kRange_Zero;
			const s32	scalar = Compiler::ScalarTypeOf(t);
			const u32	one = scalar == BaseType_Float ? 0x3F800000u : (scalar == BaseType_Int ? 1u : (scalar == BaseType_Bool ? 0xFFFFFFFFu : 0u));
			for (u32 i = 0; i < op.m_LaneCount && i < 4; ++i)
			{
				const u32	code = op.m_Lanes[i];
				// Codes 1 to 4 copy source lane code - 1, code 6 gives the constant one and other
				// codes give zero. Codes {3, 6} on a float thus yield the range of source lane 2
				// and then exactly 1.0.
				if (code >= 1 && code <= 4)
				{
					r.Min[i] = a.Min[code - 1];
					r.Max[i] = a.Max[code - 1];
					r.MinInclusive[i] = a.MinInclusive[code - 1];
					r.MaxInclusive[i] = a.MaxInclusive[code - 1];
				}
				else
				{
					r.Min[i] = r.Max[i] = code == 6 ? one : 0u;
					r.MinInclusive[i] = r.MaxInclusive[i] = 1;
				}
			}
			return;
		}
		case Opcode_VectorPermute:
			SValueRange::Permute(r, a, b, t);
			return;
		case Opcode_MathOp:
		{
			const u32	code = op.m_SubOp;
			if (code >= SOp_MathOp::Count)
				return;
			if (SOp_MathOp::Arity(code) == 1 || count < 2)
			{
				if (code == SOp_MathOp::Neg)
					SValueRange::Neg(r, a, ta);
				else if (code == SOp_MathOp::Not)
					SValueRange::Not(r, a, ta);
				return;
			}
			switch (code)
			{
			case SOp_MathOp::Add:	SValueRange::Add(r, a, b, ta); return;
			case SOp_MathOp::Sub:	SValueRange::Sub(r, a, b, ta); return;
			case SOp_MathOp::Mul:
			{
				// Both factors are the same value, so the signs cannot differ. For x in [-2, 3]
				// the magnitudes [0, 3] give [0, 9], whereas multiplying the ranges as if
				// independent would give [-6, 9].
				if (m_Editor->IsSameRegister(operands[0], operands[1]))
				{
					SValueRange	abs;
					SValueRange::Abs(abs, a, ta);
					SValueRange::Mul(r, abs, abs, ta);
					return;
				}
				// The pattern search walks several definitions, so it runs only for float vectors
				// where neither factor is a single value. Both operand orders are tried because
				// either one can be the vector.
				if (Compiler::IsFloatType(t) && Compiler::DimensionOf(t) > 1 && !IsSingleValue(a, ta) && !IsSingleValue(b, types[1]))
				{
					SValueRange	n;
					if (_IsNormalisation(operands[0], operands[1], n) || _IsNormalisation(operands[1], operands[0], n))
					{
						r = Widened(n, t);
						return;
					}
				}
				SValueRange::Mul(r, a, b, ta);
				return;
			}
			case SOp_MathOp::Div:	SValueRange::Div(r, a, b, ta); return;
			case SOp_MathOp::Mod:	SValueRange::Mod(r, a, b, ta); return;
			case SOp_MathOp::Shl:	SValueRange::ShiftLeft(r, a, b, ta); return;
			case SOp_MathOp::Shr:	SValueRange::ShiftRightArith(r, a, b, ta); return;
			case SOp_MathOp::Slr:	SValueRange::ShiftRightLogical(r, a, b, ta); return;
			case SOp_MathOp::And:	SValueRange::And(r, a, b, ta); return;
			case SOp_MathOp::Or:	SValueRange::Or(r, a, b, ta); return;
			case SOp_MathOp::Xor:	SValueRange::Xor(r, a, b, ta); return;
			case SOp_MathOp::CmpLt:	SValueRange::CmpLt(r, a, b, ta); return;
			case SOp_MathOp::CmpLe:	SValueRange::CmpLe(r, a, b, ta); return;
			case SOp_MathOp::CmpGt:	SValueRange::CmpGt(r, a, b, ta); return;
			case SOp_MathOp::CmpGe:	SValueRange::CmpGe(r, a, b, ta); return;
			case SOp_MathOp::CmpEq:	SValueRange::CmpEq(r, a, b, ta); return;
			case SOp_MathOp::CmpNe:	SValueRange::CmpNe(r, a, b, ta); return;
			default:				return;
			}
		}
		case Opcode_MathFunc1:
			switch (op.m_SubOp)
			{
			// The bounds are computed for the exact function and then widened, since the value at
			// run time may come from an approximation. The same holds for the other roots,
			// exponentials and logarithms below.
			case MF::Sqrt: case MF::FastSqrt:		SValueRange::Sqrt(r, a, t); SValueRange::WidenApproximation(r, t); return;
			case MF::Rsqrt: case MF::FastRsqrt:		SValueRange::Rsqrt(r, a, t); SValueRange::WidenApproximation(r, t); return;
			case MF::Cbrt: case MF::FastCbrt:		SValueRange::Cbrt(r, a, t); SValueRange::WidenApproximation(r, t); return;
			case MF::Length: case MF::FastLength:
			{
				// DotSelf knows that both factors are equal, so the sum of squares cannot go below
				// zero before the square root is taken.
				SValueRange	d;
				SValueRange::DotSelf(d, a, ta);
				SValueRange::Sqrt(r, d, t);
				SValueRange::WidenApproximation(r, t);
				return;
			}
			case MF::Normalize: case MF::FastNormalize:
			case MF::Sin: case MF::FastSin: case MF::Cos: case MF::FastCos:
			case MF::SinCos: case MF::FastSinCos:
				r = FixedFloat(-1.0f, 1.0f, t);
				return;
			case MF::Asin: case MF::FastAsin: case MF::Atan: case MF::FastAtan:
				r = FixedFloat(-kHalfPi, kHalfPi, t);
				return;
			case MF::Acos: case MF::FastAcos:
				r = FixedFloat(0.0f, kPi, t);
				return;
			case MF::Exp: case MF::FastExp:			SValueRange::Exp(r, a, t); SValueRange::WidenApproximation(r, t); return;
			case MF::Exp2: case MF::FastExp2:		SValueRange::Exp2(r, a, t); SValueRange::WidenApproximation(r, t); return;
			case MF::Log: case MF::FastLog:			SValueRange::Log(r, a, t); SValueRange::WidenApproximation(r, t); return;
			case MF::Log2: case MF::FastLog2:		SValueRange::Log2(r, a, t); SValueRange::WidenApproximation(r, t); return;
			case MF::Rcp:							SValueRange::Rcp(r, a, t); return;
			case MF::Abs:							SValueRange::Abs(r, a, t); return;
			case MF::Sign:							SValueRange::Sign(r, a, t); return;
			case MF::Ceil:							SValueRange::Ceil(r, a, t); return;
			case MF::Floor:							SValueRange::Floor(r, a, t); return;
			case MF::Trunc:							SValueRange::Trunc(r, a, t); return;
			case MF::Round:							SValueRange::Round(r, a, t); return;
			case MF::Frac:							SValueRange::Frac(r, a, t); return;
			case MF::FracSign:						SValueRange::SFrac(r, a, t); return;
			case MF::Saturate:						SValueRange::Clamp(r, a, kRange_FloatUnit, t); return;
			case MF::All:							SValueRange::All(r, a, ta); return;
			case MF::Any:							SValueRange::Any(r, a, ta); return;
			case MF::HAdd:							SValueRange::HAdd(r, a, ta); return;
			case MF::HMul:							SValueRange::HMul(r, a, ta); return;
			case MF::HMin:							SValueRange::HMin(r, a, ta); return;
			case MF::HMax:							SValueRange::HMax(r, a, ta); return;
			case MF::IsFinite:						FiniteTest(r, a, ta, false); return;
			case MF::IsInf:							FiniteTest(r, a, ta, true); return;
			default:								r = FullOf(t); return;
			}
		case Opcode_MathFunc2:
			switch (op.m_SubOp)
			{
			case MF::Atan2: case MF::FastAtan2:		r = FixedFloat(-kPi, kPi, t); return;
			case MF::Step:							SValueRange::Step(r, a, b, t); return;
			case MF::Min:							SValueRange::Minimum(r, a, b, t); return;
			case MF::Max:							SValueRange::Maximum(r, a, b, t); return;
			case MF::Dot:
				// Checked on the registers, not on the ranges: two different values with equal
				// ranges may still have a negative product.
				if (count > 1 && m_Editor->IsSameRegister(operands[0], operands[1]))
					SValueRange::DotSelf(r, a, ta);
				else
					SValueRange::Dot(r, a, b, ta);
				return;
			case MF::Discretize:
			{
				SValueRange	step;
				SValueRange::Abs(step, b, types[1]);
				// When the step is a known value below 1e-06 in each lane, the input range passes
				// through unchanged, which also avoids dividing by a zero step.
				bool	tiny = true;
				for (u32 i = 0; i < Compiler::DimensionOf(t); ++i)
					tiny = tiny && step.Min[i] == step.Max[i] && step.MaxFloat(i) < 1e-06f;
				if (tiny)
				{
					r = a;
					return;
				}
				// Follows floor(a / b + 0.5) * b step by step. For a in [0.1, 0.9] and b = 0.25,
				// the quotient [0.4, 3.6] becomes [0.9, 4.1], its floor [0, 4] and the result [0,
				// 1], wider than the input because of rounding.
				SValueRange	q, h, f;
				SValueRange::Div(q, a, b, t);
				SValueRange::Add(h, q, SValueRange::Floats(0.5f, 0.5f), t);
				SValueRange::Floor(f, h, t);
				SValueRange::Mul(r, f, b, t);
				return;
			}
			default:
				r = FullOf(t);
				return;
			}
		case Opcode_MathFunc3:
			switch (op.m_SubOp)
			{
			case SOp_MathFunc3::Lerp:	SValueRange::Lerp(r, a, b, c, t); return;
			case SOp_MathFunc3::Clamp:	SValueRange::Clamp3(r, a, b, c, t); return;
			case SOp_MathFunc3::Within:	SValueRange::Within(r, a, b, c, t); return;
			default:					r = FullOf(t); return;
			}
		case Opcode_Select:
		{
			SValueRange	mask = c;
			const u32	lanes = Compiler::DimensionOf(t);
			// A scalar condition governs all lanes of a vector result, so its lane 0 is copied
			// over the others before the lane-wise Select reads them.
			if (count > 2 && Compiler::DimensionOf(types[2]) == 1 && lanes > 1)
			{
				for (u32 i = 1; i < lanes; ++i)
				{
					mask.Min[i] = mask.Min[0];
					mask.Max[i] = mask.Max[0];
					mask.MinInclusive[i] = mask.MinInclusive[0];
					mask.MaxInclusive[i] = mask.MaxInclusive[0];
				}
			}
			SValueRange::Select(r, a, b, mask, t);
			return;
		}
		case Opcode_FunctionCall:
		{
			if (!op.m_Result.Valid() || t == BaseType_Void)
				return;
			const TMemoryView<const SCompilerIRExternalFunction>	fns = ir->ExternalFunctions();
			if (op.m_SubOp < fns.Count())
			{
				const SCompilerIRExternalFunction	&f = fns[op.m_SubOp];
				const FCompilerIRRangeCallback	callback = reinterpret_cast<FCompilerIRRangeCallback>(f.m_Callbacks[kRangeCallbackSlot]);
				// The function's own callback has the first say and writes r directly. If it
				// returns false, r is overwritten below by the fixed range or, failing that, by
				// the full range, so a partial answer does not survive.
				if (callback != nullptr && callback(ir, this, &options, &op, &r))
					return;
				if (f.m_Callbacks[kFixedRangeSlot] != nullptr)
				{
					r = *static_cast<const SValueRange*>(f.m_Callbacks[kFixedRangeSlot]);
					return;
				}
			}
			r = FullOf(t);
			return;
		}
		default:
			return;
		}
	}
}

// The scene queries' hooks: the unpacking of a packed hit, the folds of a
// query whose trace mask is the constant false, and the IR rewrites that
// turn a packed query read only through its normal and distance into the
// float4 form, and a sweep of radius zero into a raycast.
#include "scene_hooks.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ir_ops.h"

#include "kr_containers_small_array.h"

namespace Flarewisp
{
	namespace SceneHooks
	{
		using namespace Compiler::IR;
		using namespace BuiltinDecl;

		namespace
		{
			// Row numbers for CCompilerASTNodeOperator::Create, passed through SBuilder::Op. They
			// belong to the AST side alone: the matcher below looks at the IR, where the same
			// operations are SOp_MathOp values.
			enum : u32 { Row_Sub = 1, Row_BitAnd = 20, Row_BitOr = 21 };
			// The two masks are complements and split lane z of a packed hit. Bits 0xC0000000 give
			// the sign bit 0x80000000, so the normal's z is negative, and the magnitude
			// 0x40000000, which is a distance of 2.0.
			constexpr u32	kSignBit = 0x80000000u;
			constexpr u32	kMagnitude = 0x7fffffffu;

			SValueRange	MakeQueryResultRange()
			{
				// Normal components stay within [-1, 1]. Lane 3 is the distance and has to be
				// widened separately, as it has no upper bound.
				SValueRange	r = FloatRange(-1.0f, 1.0f);
				r.SetLaneFloat(3, 0.0f, __builtin_inff());
				return r;
			}
			// Function records hold a pointer to this object in Slot_FixedRange, so it must keep
			// static storage and not become a local or a temporary.
			const SValueRange	g_SceneQueryResultRange = MakeQueryResultRange();

			// Builds AST nodes for the unpack functions. The helpers that take operands return
			// null when a required one is null, so a nested expression can be written without
			// checks and tested once at its end. The location is held by reference, so a builder
			// must not outlive the call that made it.
			struct SBuilder
			{
				CCompilerASTContext			*m_Context;
				const SCompilerLocation		&m_Location;

				u32		TypeOf(s32 baseType) const
				{
					return m_Context != nullptr && m_Context->TypeLibrary() != nullptr ? m_Context->TypeLibrary()->TypeIdOfValueType(baseType) : Compiler::kInvalidTypeId;
				}
				// Takes the bits unsigned so that a mask such as 0x80000000 can be passed as it
				// is; the cast to s32 keeps the pattern.
				CCompilerASTNode	*Int(u32 bits) const { const s32 v = s32(bits); return CCompilerASTNodeConstant<s32>::Create(m_Context, m_Location, TypeOf(BaseType_Int), 1, &v); }
				CCompilerASTNode	*Float(float v) const { return CCompilerASTNodeConstant<float>::Create(m_Context, m_Location, TypeOf(BaseType_Float), 1, &v); }
				CCompilerASTNode	*Op(u32 row, CCompilerASTNode *a, CCompilerASTNode *b) const
				{
					return a != nullptr && b != nullptr ? CCompilerASTNodeOperator::Create(m_Context, m_Location, row, a, b) : nullptr;
				}
				CCompilerASTNode	*Func(u32 f, CCompilerASTNode *a, CCompilerASTNode *b = nullptr) const
				{
					return a != nullptr ? CCompilerASTNodeMathFunction::Create(m_Context, m_Location, f, a, b, Compiler::kVoidTypeId) : nullptr;
				}
				// Lanes are numbered from 1: { 1, 2 } is xy, { 3 } is z and { 4 } is w.
				CCompilerASTNode	*Swizzle(CCompilerASTNode *v, std::initializer_list<s32> lanes) const
				{
					return v != nullptr ? CCompilerASTNodeVectorSwizzler::CreateFromCode(m_Context, m_Location, v, TMemoryView<const s32>(lanes.begin(), u32(lanes.size()))) : nullptr;
				}
				// Changes how the bits are read, not the bits: it is no numeric conversion.
				// `scalar` is the element type, so an int2 becomes a float2.
				CCompilerASTNode	*As(CCompilerASTNode *v, s32 scalar) const
				{
					return v != nullptr ? CCompilerASTNodeReinterpret::Create(m_Context, m_Location, v, u32(scalar)) : nullptr;
				}
			};

#define QW_SCENE_BUILDER(name)	CCompilerASTNode	*name(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, \
																  CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
			// Lane w is returned as it is. Reading it keeps the query in its packed form, since
			// Match refuses a swizzle that touches lane 4.
			QW_SCENE_BUILDER(BuildUnpackSurfaceType)
			{
				if (args.Count() != 1 || args[0] == nullptr)
					return nullptr;
				return SBuilder{ context, location }.Swizzle(args[0], { 4 });
			}

			QW_SCENE_BUILDER(BuildUnpackDist)
			{
				if (args.Count() != 1 || args[0] == nullptr)
					return nullptr;
				const SBuilder	b{ context, location };
				// Bit 31 belongs to the normal's z, so it is cleared before the rest is read as a
				// float: 0xC0A00000 becomes 0x40A00000, which is 5.0. MatchLaneZ recognises
				// exactly this And followed by a reinterpret, so the two must change together.
				return b.As(b.Op(Row_BitAnd, b.Swizzle(args[0], { 3 }), b.Int(kMagnitude)), BaseType_Float);
			}

			// The instructions this expression leads to are what MatchNormal walks, step by step.
			// Another order of operands or an extra step here stops the packed query from being
			// rewritten unless the matcher follows.
			QW_SCENE_BUILDER(BuildUnpackNormal)
			{
				if (args.Count() != 1 || args[0] == nullptr)
					return nullptr;
				const SBuilder	b{ context, location };
				CCompilerASTNode	*xy = b.As(b.Swizzle(args[0], { 1, 2 }), BaseType_Float);
				// z = +-sqrt(1 - x^2 - y^2), its sign from bit 31 of lane z.
				CCompilerASTNode	*magnitude = b.As(b.Func(SOp_MathFunc::Sqrt, b.Op(Row_Sub, b.Float(1.0f), b.Func(SOp_MathFunc::Dot, xy, xy))), BaseType_Int);
				// The square root has bit 31 clear, so or-ing in the stored sign is enough to
				// negate it. With x = 0.6 and y = 0 the root is 0.8, and a set sign bit makes z
				// -0.8.
				CCompilerASTNode	*z = b.As(b.Op(Row_BitOr, magnitude, b.Op(Row_BitAnd, b.Swizzle(args[0], { 3 }), b.Int(kSignBit))), BaseType_Float);
				// A failure in any inner step has already made z null through the builder's null
				// checks, so these two tests cover the whole tree.
				if (xy == nullptr || z == nullptr)
					return nullptr;
				CCompilerASTNode	*parts[2] = { xy, z };
				return CCompilerASTNodeLocalConstruction::Create(context, location, nullptr, TMemoryView<CCompilerASTNode* const>(parts, 2), b.TypeOf(BaseType_Float3), 0);
			}
#undef QW_SCENE_BUILDER

			// A chain end: the instruction standing for the normal (xyz) or the
			// distance (w) of the packed hit.
			struct SChainEnd
			{
				// An index into the instruction list, so no instruction may be inserted or removed
				// between the match and ApplyPackedQueryResult.
				u32		m_Position;
				bool	m_Normal;
			};
			typedef TSmallArray<SChainEnd, 4>	CChainEnds;

			// Recognises, without changing anything, the instruction chains that the unpack
			// functions leave behind a packed call. It works on the flat instruction list and
			// follows each value from its definition to its readers.
			struct SPackedMatch
			{
				CCompilerIRFunctionEditor	&m_Editor;
				const CFunction				&m_Fn;
				CRegID						m_Packed;

				// Registers are resolved before they are compared, so two that stand for the same
				// value count as equal.
				CRegID	R(CRegID reg) const { return m_Editor.ResolveRegister(reg); }

				bool	Reads(const SOp_Generic &op, CRegID reg) const
				{
					for (u32 i = 0; i < op.OperandCount(); ++i)
					{
						if (R(op.Operand(i)) == reg)
							return true;
					}
					return false;
				}

				// The first instruction at or after `from` reading `reg`.
				u32		FindNextReader(u32 from, CRegID reg) const
				{
					// No-ops are passed over, so operands left on one do not count as a read. The
					// result is kInvalidIndex when no reader remains.
					for (u32 p = from; p < m_Fn.Count(); ++p)
					{
						if (m_Fn.At(p).m_Opcode != Opcode_NOP && Reads(m_Fn.At(p), reg))
							return p;
					}
					return kInvalidIndex;
				}

				// Every reader of the result of `position` is one of `allowed`.
				bool	OnlyReaders(u32 position, std::initializer_list<u32> allowed) const
				{
					// The scan starts after the definition and also succeeds when there is no
					// reader at all; the chain matchers therefore find a reader with Next first.
					const CRegID	reg = R(m_Fn.At(position).m_Result);
					for (u32 p = position + 1; p < m_Fn.Count(); ++p)
					{
						if (m_Fn.At(p).m_Opcode == Opcode_NOP || !Reads(m_Fn.At(p), reg))
							continue;
						bool	ok = false;
						for (u32 a : allowed)
							ok |= a == p;
						if (!ok)
							return false;
					}
					return true;
				}

				// The next reader of the result of `position`, when it has `opcode`.
				u32		Next(u32 position, u32 opcode) const
				{
					// Looks at the first reader alone: if that has another opcode the step fails,
					// even when a later reader would fit. MatchNormal relies on this order, with
					// the dot product ahead of the constructor that also reads xy.
					const u32	p = FindNextReader(position + 1, R(m_Fn.At(position).m_Result));
					return p != kInvalidIndex && m_Fn.At(p).m_Opcode == opcode ? p : kInvalidIndex;
				}

				bool	IsIntConstant(CRegID reg, u32 bits) const
				{
					const SCompilerIRConstant	*c = ConstantOf(m_Editor, reg);
					// The type is tested besides the bits, because a float constant can have the
					// same bit pattern as a mask.
					return c != nullptr && Compiler::ScalarTypeOf(R(reg).TypeID()) == BaseType_Int && c->m_Lanes[0] == bits;
				}

				bool	IsFloatConstant(CRegID reg, float value) const
				{
					const SCompilerIRConstant	*c = ConstantOf(m_Editor, reg);
					// Compares bit patterns, not values, so 0.0 and -0.0 would count as different
					// here.
					return c != nullptr && Compiler::IsFloatType(R(reg).TypeID()) && c->m_Lanes[0] == __builtin_bit_cast(u32, value);
				}

				CRegID	ResultOf(u32 position) const { return R(m_Fn.At(position).m_Result); }

				// The sign step of a normal chain: R.z & 0x80000000.
				bool	IsSignStep(CRegID reg) const
				{
					// Walks backwards from an operand of the Or: first to the And, then to the
					// one-lane swizzle it reads, which must take lane 3 of this very packed
					// register. The mask is accepted as the second operand only.
					const u32	def = m_Editor.GetDefiningInstruction(R(reg));
					if (def >= m_Fn.Count())
						return false;
					const SOp_Generic	&op = m_Fn.At(def);
					if (op.m_Opcode != Opcode_MathOp || op.m_SubOp != SOp_MathOp::And || op.OperandCount() != 2 || !IsIntConstant(op.Operand(1), kSignBit))
						return false;
					const u32	swz = m_Editor.GetDefiningInstruction(R(op.Operand(0)));
					if (swz >= m_Fn.Count())
						return false;
					const SOp_Generic	&s = m_Fn.At(swz);
					return s.m_Opcode == Opcode_VectorSwizzler && s.m_LaneCount == 1 && s.m_Lanes[0] == 3 && R(s.Operand(0)) == m_Packed;
				}

				// R.z read by sign steps and distance steps only; the distance ends
				// are recorded.
				bool	MatchLaneZ(u32 swizzle, CChainEnds &ends) const
				{
					// Visits the readers of one z swizzle in order. Each must be an And with the
					// lane on the left and one of the two masks on the right; anything else ends
					// the match.
					const CRegID	z = ResultOf(swizzle);
					bool	distance = false;
					for (u32 p = FindNextReader(swizzle + 1, z); p != kInvalidIndex; p = FindNextReader(p + 1, z))
					{
						const SOp_Generic	&op = m_Fn.At(p);
						if (op.m_Opcode != Opcode_MathOp || op.m_SubOp != SOp_MathOp::And || op.OperandCount() != 2 || R(op.Operand(0)) != z)
							return false;
						if (IsIntConstant(op.Operand(1), kSignBit))
							continue;
						if (!IsIntConstant(op.Operand(1), kMagnitude))
							return false;
						const u32	as = Next(p, Opcode_Reinterpret);
						// The masked bits may go nowhere but into one reinterpret to float. An
						// integer use of them would have nothing to read once the query returns a
						// float4.
						if (as == kInvalidIndex || m_Fn.At(as).OperandCount() != 1 || Compiler::ScalarTypeOf(m_Fn.At(as).m_Result.TypeID()) != BaseType_Float ||
							!OnlyReaders(p, { as }))
							return false;
						if (ends.PushBack(SChainEnd{ as, false }) == kInvalidIndex)
							return false;
						distance = true;
					}
					// True once at least one distance step was recorded; a lane read for its sign
					// alone makes the match fail.
					return distance;
				}

				// R.xy through the unpacked normal's instructions to its float3.
				bool	MatchNormal(u32 s, CChainEnds &ends) const
				{
					// Follows xy through reinterpret, dot, 1 - dot, square root, reinterpret to
					// int, Or with the sign, reinterpret to float and the constructor.
					// Intermediate values must have no readers outside the chain, since the
					// rewrite replaces just the last instruction and the others lose their source.
					const u32	f = Next(s, Opcode_Reinterpret);
					if (f == kInvalidIndex || m_Fn.At(f).m_Result.TypeID() != BaseType_Float2 || !OnlyReaders(s, { f }))
						return false;
					const CRegID	fr = ResultOf(f);
					const u32	d = Next(f, Opcode_MathFunc2);
					// Both operands must be the same xy, which makes the dot product x^2 + y^2.
					if (d == kInvalidIndex || m_Fn.At(d).m_SubOp != SOp_MathFunc::Dot || R(m_Fn.At(d).Operand(0)) != fr || R(m_Fn.At(d).Operand(1)) != fr)
						return false;
					const u32	m = Next(d, Opcode_MathOp);
					// Subtraction is not commutative, so the constant 1.0 has to be on the left.
					if (m == kInvalidIndex || m_Fn.At(m).m_SubOp != SOp_MathOp::Sub || !IsFloatConstant(m_Fn.At(m).Operand(0), 1.0f) ||
						R(m_Fn.At(m).Operand(1)) != ResultOf(d) || !OnlyReaders(d, { m }))
						return false;
					const u32	q = Next(m, Opcode_MathFunc1);
					// Either form of square root is accepted, as the rewritten end no longer uses
					// its result.
					if (q == kInvalidIndex || (m_Fn.At(q).m_SubOp != SOp_MathFunc::Sqrt && m_Fn.At(q).m_SubOp != SOp_MathFunc::FastSqrt) || !OnlyReaders(m, { q }))
						return false;
					const u32	i = Next(q, Opcode_Reinterpret);
					if (i == kInvalidIndex || Compiler::ScalarTypeOf(m_Fn.At(i).m_Result.TypeID()) != BaseType_Int || !OnlyReaders(q, { i }))
						return false;
					const u32	o = Next(i, Opcode_MathOp);
					if (o == kInvalidIndex || m_Fn.At(o).m_SubOp != SOp_MathOp::Or || m_Fn.At(o).OperandCount() != 2 || !OnlyReaders(i, { o }))
						return false;
					const CRegID	ir = ResultOf(i);
					const CRegID	a = R(m_Fn.At(o).Operand(0)), b = R(m_Fn.At(o).Operand(1));
					// Or is commutative, so the sign step may be on either side.
					if (!((a == ir && IsSignStep(b)) || (b == ir && IsSignStep(a))))
						return false;
					const u32	h = Next(o, Opcode_Reinterpret);
					if (h == kInvalidIndex || Compiler::ScalarTypeOf(m_Fn.At(h).m_Result.TypeID()) != BaseType_Float || !OnlyReaders(o, { h }))
						return false;
					const u32	c = Next(h, Opcode_VectorConstructor);
					// The order xy, then z is required for the result to be the normal. The
					// readers of xy are checked this late because the constructor, one of the two
					// allowed, is not known earlier.
					if (c == kInvalidIndex || m_Fn.At(c).OperandCount() != 2 || R(m_Fn.At(c).Operand(0)) != fr || R(m_Fn.At(c).Operand(1)) != ResultOf(h) ||
						!OnlyReaders(h, { c }) || !OnlyReaders(f, { d, c }))
						return false;
					return ends.PushBack(SChainEnd{ c, true }) != kInvalidIndex;
				}

				// Every reader of the packed result is a recognised chain.
				bool	Match(u32 call, CChainEnds &ends) const
				{
					// One unrecognised reader is enough to refuse, because the packed value
					// disappears after the rewrite. On failure `ends` may already hold entries, so
					// the caller must drop it.
					for (u32 p = call + 1; p < m_Fn.Count(); ++p)
					{
						const SOp_Generic	&op = m_Fn.At(p);
						if (op.m_Opcode == Opcode_NOP || !Reads(op, m_Packed))
							continue;
						if (op.m_Opcode != Opcode_VectorSwizzler || op.OperandCount() != 1)
							return false;
						for (u32 l = 0; l < op.m_LaneCount; ++l)
						{
							// Lane 4 is the surface type, which the float4 result, filled by
							// normal and distance, has no room for.
							if (op.m_Lanes[l] == 4)
								return false;
						}
						if (op.m_LaneCount == 1 && op.m_Lanes[0] == 3)
						{
							if (!MatchLaneZ(p, ends))
								return false;
						}
						else if (op.m_LaneCount == 2 && op.m_Lanes[0] == 1 && op.m_Lanes[1] == 2)
						{
							if (!MatchNormal(p, ends))
								return false;
						}
						else
							return false;
					}
					// A packed result that nobody reads has no ends and is left alone.
					return !ends.Empty();
				}
			};

			// The chain ends of a packed call, when its result is only taken apart
			// into the normal and the distance.
			bool	MatchPackedQueryResult(CCompilerIRFunctionEditor &editor, u32 position, CChainEnds &ends)
			{
				const CFunction	&fn = *editor.Function();
				const CRegID	packed = editor.ResolveRegister(fn.At(position).m_Result);
				if (!packed.Valid())
					return false;
				const SPackedMatch	match{ editor, fn, packed };
				return match.Match(position, ends);
			}

			// Every chain end reads its lanes of the new float4 result.
			void	ApplyPackedQueryResult(CFunction &fn, const CChainEnds &ends, CRegID result)
			{
				for (const SChainEnd &end : ends)
				{
					// The instruction is rewritten in place and keeps its own result register, so
					// the code that reads the normal or the distance needs no change.
					SOp_Generic	&op = fn.At(end.m_Position);
					op.m_Opcode = Opcode_VectorSwizzler;
					op.m_SubOp = kInvalidIndex;
					op.m_Operands.Clear();
					op.AppendOperand(result);	// the list had room for two
					op.m_LaneCount = end.m_Normal ? 3 : 1;
					// A normal reads lanes 1, 2, 3 and a distance reads lane 4. For a distance the
					// lane count of 1 leaves the entries set below unused.
					op.m_Lanes[0] = end.m_Normal ? 1 : 4;
					op.m_Lanes[1] = 2;
					op.m_Lanes[2] = 3;
					op.m_Lanes[3] = 0;
				}
			}

			// The query `name` with `paramCount` parameters, or a copy of the call's
			// record renamed to it, `adjust` setting its fields.
			template<typename _Adjust>
			u32		FindOrAddQuery(CCompilerIR &ir, u32 callee, const char *name, u32 paramCount, _Adjust adjust)
			{
				const CStringId	id(name);
				// An existing record is reused as it stands, without running `adjust`, so several
				// rewritten calls share one.
				const u32	found = FindFunctionByName(ir, id, paramCount);
				if (found != kInvalidIndex)
					return found;
				SCompilerIRExternalFunction	record;
				// The changes are made on a local copy, so a failing `adjust` leaves the IR's
				// table as it was.
				if (!record.CopyFrom(ir.ExternalFunctions()[callee]))
					return kInvalidIndex;
				record.m_Name = id;
				if (!adjust(record))
					return kInvalidIndex;
				return ir.AddExternalFunction(record);
			}

			// The parameters are left alone, because the packed and the float4 form take the same
			// ones; what differs is the return type and the range known for it.
			bool	AsFloatQuery(SCompilerIRExternalFunction &record)
			{
				record.m_ReturnType = BaseType_Float4;
				record.m_Callbacks[Slot_FixedRange] = const_cast<SValueRange*>(&g_SceneQueryResultRange);
				return true;
			}

			// The packed call at `position` made a call of the float4 form `name`.
			bool	ReplacePackedQuery(CCompilerIRFunctionEditor &editor, u32 position, CCompilerIR &ir, const char *name, u32 paramCount)
			{
				// Everything that can fail comes first: the match, the target record, the new
				// register. Instructions are changed only after that, so a false return leaves the
				// function's code as it was.
				CChainEnds	ends;
				if (!MatchPackedQueryResult(editor, position, ends))
					return false;
				CFunction	&fn = *editor.Function();
				const u32	target = FindOrAddQuery(ir, fn.At(position).m_SubOp, name, paramCount, &AsFloatQuery);
				if (target == kInvalidIndex)
					return false;
				const CRegID	packed = fn.At(position).m_Result;
				// The result needs a register of its own because its type changes to float4; the
				// meta type is carried over from the packed one.
				const CRegID	result = editor.NewRegister(packed.MetaType(), BaseType_Float4, position);
				if (!result.Valid())
					return false;
				ApplyPackedQueryResult(fn, ends, result);
				SOp_Generic	&call = fn.At(position);
				call.m_Result = result;
				Retarget(call, ir, target);
				return true;
			}
		}

		FCompilerCallBuilder	UnpackNormalBuilder() { return &BuildUnpackNormal; }
		FCompilerCallBuilder	UnpackDistBuilder() { return &BuildUnpackDist; }
		FCompilerCallBuilder	UnpackSurfaceTypeBuilder() { return &BuildUnpackSurfaceType; }
		const SValueRange		&QueryResultRange() { return g_SceneQueryResultRange; }

		bool	FoldRaycastNoTrace(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CRegID *, const SCompilerIRConstant *const *constants,
								   u32 operandCount, u32 out[4], u32 &)
		{
			// Argument 3 of the six is the trace mask, and a null entry means its value is not
			// known. Zero bits in all four lanes read as zero in the packed and in the float4
			// form, so one fold serves both.
			if (operandCount != 6 || constants == nullptr || constants[3] == nullptr || constants[3]->m_Lanes[0] != 0)
				return false;
			out[0] = out[1] = out[2] = out[3] = 0;
			return true;
		}

		bool	FoldSweepNoTrace(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CRegID *, const SCompilerIRConstant *const *constants,
								 u32 operandCount, u32 out[4], u32 &)
		{
			// The radius at index 3 moves the mask of a sweep to index 4, one place after that of
			// a raycast.
			if (operandCount != 7 || constants == nullptr || constants[4] == nullptr || constants[4]->m_Lanes[0] != 0)
				return false;
			out[0] = out[1] = out[2] = out[3] = 0;
			return true;
		}

		bool	RewriteIntersect(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			ir = ir != nullptr ? ir : editor.IR();
			if (ir == nullptr || !CallsName(*ir, editor.Function()->At(position), CStringView("scene.intersectExt")))
				return false;
			return ReplacePackedQuery(editor, position, *ir, "scene.intersect", 6);
		}

		// Makes at most one rewrite per call. A packed sweep whose result matches gets the float4
		// form and returns at once; the radius is looked at only if that did not happen.
		bool	RewriteSweep(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			ir = ir != nullptr ? ir : editor.IR();
			if (ir == nullptr)
				return false;
			CFunction	&fn = *editor.Function();
			const bool	packed = CallsName(*ir, fn.At(position), CStringView("scene.sweepSphereExt"));
			if (!packed && !CallsName(*ir, fn.At(position), CStringView("scene.sweepSphere")))
				return false;
			if (packed && ReplacePackedQuery(editor, position, *ir, "scene.sweepSphere", 7))
				return true;
			// A radius of exactly +0.0 or -0.0 is a raycast; NaN and anything else stays a sweep.
			if (fn.At(position).OperandCount() != 7)
				return false;
			const CRegID	radius = editor.ResolveRegister(fn.At(position).Operand(3));
			const SCompilerIRConstant	*c = radius.IsConstant() ? ConstantOf(editor, radius) : nullptr;
			if (c == nullptr || (c->m_Lanes[0] & 0x7fffffffu) != 0)
				return false;
			// The raycast keeps the sweep's result form, packed or float4, so the call's result
			// register and its readers can stay.
			const u32	target = FindOrAddQuery(*ir, fn.At(position).m_SubOp, packed ? "scene.intersectExt" : "scene.intersect", 6,
				[packed](SCompilerIRExternalFunction &record)
				{
					if (record.m_Arguments.Count() != 7)
						return false;
					// Closes the gap left by the radius: arguments 4, 5 and 6 move to 3, 4 and 5,
					// and the spare last one is dropped. The mask ends at index 3, where
					// FoldRaycastNoTrace reads it.
					for (u32 i = 3; i + 1 < 7; ++i)
						record.m_Arguments[i] = record.m_Arguments[i + 1];
					record.m_Arguments.PopBack();
					// The hooks of the copied sweep record test for seven operands and for sweep
					// names, so they are replaced by those of the raycast.
					record.m_Callbacks[Slot_Fold] = reinterpret_cast<void*>(&FoldRaycastNoTrace);
					record.m_Callbacks[Slot_Expand] = reinterpret_cast<void*>(&RewriteIntersect);
					// The range describes float lanes; a packed result holds bit patterns and must
					// not carry it.
					record.m_Callbacks[Slot_FixedRange] = packed ? nullptr : const_cast<SValueRange*>(&g_SceneQueryResultRange);
					return true;
				});
			if (target == kInvalidIndex)
				return false;
			SOp_Generic	&call = fn.At(position);
			// Removes the same index that was taken out of the record, so that the operands line
			// up with the six parameters of the new target.
			RemoveOperand(call, 3);
			Retarget(call, *ir, target);
			return true;
		}
	}
}

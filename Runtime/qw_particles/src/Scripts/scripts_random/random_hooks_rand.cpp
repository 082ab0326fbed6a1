// rand's hooks: the fold of equal bound registers, the value range and the
// merge of the rand calls that build one vector into one vector call.
#include "ps_scripts_random.h"

#include "../scripts_ir.h"
#include "../scripts_builtins/builtins_decl.h"

#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"
#include "cp_ir_constant_fold.h"
#include "cp_symbol_registry.h"

#include "kr_containers_small_array.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;
		using namespace ScriptsIR;
		using BuiltinDecl::CReaderIndex;

		namespace
		{
			constexpr u32	kRandArgs = 3;	// a, b, random context

			const char	*const	kFloatTypeNames[4] = { "float", "float2", "float3", "float4" };

			// One accepted operand of a vector constructor.
			struct SInput
			{
				u32		m_Position = kInvalidIndex;	// defining rand call; kInvalidIndex for a constant
				CRegID	m_Constant;
			};

			bool	IsFloatConstant(CRegID r)
			{
				return r.IsConstant() && Compiler::IsFloatType(r.TypeID());
			}

			// Appends the lanes of a float constant; false when it is not one or
			// the lists would pass four lanes.
			bool	AppendLanes(const CCompilerIRFunctionEditor &editor, CRegID reg, float *lanes, u32 &count)
			{
				const CRegID	r = editor.ResolveRegister(reg);
				const u32		*c = ConstantLanes(editor, r);
				if (c == nullptr || !Compiler::IsFloatType(r.TypeID()))
					return false;
				const u32	n = Compiler::DimensionOf(r.TypeID());
				if (count + n > 4)
					return false;
				for (u32 i = 0; i < n; ++i)
					lanes[count++] = LaneFloat(c, i);
				return true;
			}

			enum EExamine { Examine_Skip, Examine_Merge, Examine_Abort };

			// No instruction but the constructor reads a rand input. The run's
			// reader index answers for the inputs drawn at or after the hook's
			// call: the walk has not reached their readers yet, so the index
			// lists them all unless a rewrite killed one (Current says so). An
			// input drawn before the call may have readers the walk inserted
			// or redirected since: a listed reader other than the constructor
			// still settles it, otherwise one walk checks, from the earliest.
			bool	ReadByConstructorOnly(const CCompilerIRFunctionEditor &editor, const CReaderIndex *index, const TSmallArray<SInput, 4> &inputs,
										  u32 call, u32 ctor)
			{
				const CFunction	*fn = editor.Function();
				const u32		ctorSlot = fn->SlotAt(ctor);
				CRegID	results[4];
				u32		count = 0, first = ctor;
				bool	walk = index == nullptr;
				for (const SInput &in : inputs)
				{
					if (in.m_Position == kInvalidIndex || count == 4)
						continue;
					const CRegID	result = fn->At(in.m_Position).m_Result;
					results[count++] = result;
					first = in.m_Position < first ? in.m_Position : first;
					if (index == nullptr)
						continue;
					const bool	current = index->Current(editor, result);
					for (const CReaderIndex::SReader &r : index->Readers(editor.ResolveRegister(result)))
					{
						if (current && r.m_Slot != ctorSlot)
							return false;
					}
					walk = walk || !current || in.m_Position < call;
				}
				if (!walk)
					return true;
				for (u32 q = first + 1; q < fn->Count(); ++q)
				{
					const SOp_Generic	&op = fn->At(q);
					if (q == ctor || op.m_Opcode == Opcode_NOP)
						continue;
					for (u32 o = 0; o < op.OperandCount(); ++o)
					{
						const CRegID	r = editor.ResolveRegister(op.Operand(o));
						for (u32 k = 0; k < count; ++k)
						{
							if (r == results[k])
								return false;
						}
					}
				}
				return true;
			}

			// Examines the constructor at `ctor` for the rand call at `call`:
			// fills the inputs when every operand is a float constant or a rand
			// call with constant bounds read by this constructor only.
			EExamine	ExamineConstructor(const CCompilerIRFunctionEditor &editor, const CReaderIndex *index, const CCompilerIR &ir, u32 call, u32 ctor,
										   TSmallArray<SInput, 4> &inputs, u32 &components)
			{
				const SOp_Generic	&c = editor.Function()->At(ctor);
				const CStringId		randName("rand");
				inputs.Clear();
				components = 0;
				u32		rands = 0;
				bool	hasCall = false;
				for (u32 i = 0; i < c.OperandCount(); ++i)
				{
					const CRegID	r = editor.ResolveRegister(c.Operand(i));
					SInput			input;
					if (IsFloatConstant(r))
						input.m_Constant = r;
					else
					{
						const u32	def = DefiningPosition(editor, r);
						if (def == kInvalidIndex)
							return Examine_Abort;
						bool	seen = false;
						for (const SInput &other : inputs)
							seen = seen || other.m_Position == def;
						const SOp_Generic	&d = editor.Function()->At(def);
						if (seen || !IsCallOf(ir, d, randName) || d.OperandCount() < 2 ||
							!editor.ResolveRegister(d.Operand(0)).IsConstant() || !editor.ResolveRegister(d.Operand(1)).IsConstant())
							return Examine_Skip;
						input.m_Position = def;
						++rands;
						hasCall = hasCall || def == call;
					}
					components += Compiler::DimensionOf(r.TypeID());
					if (inputs.PushBack(input) == kInvalidIndex)
						return Examine_Abort;
				}
				if (!hasCall || components > 4 || rands == 1)
					return Examine_Skip;
				return ReadByConstructorOnly(editor, index, inputs, call, ctor) ? Examine_Merge : Examine_Skip;
			}

			// The merged call's record: the expanded call's with float n bounds.
			bool	MakeVectorRecord(const SCompilerIRExternalFunction &source, u32 n, SCompilerIRExternalFunction &out)
			{
				if (!out.CopyFrom(source) || out.m_Arguments.Count() < 2)
					return false;
				const s32	type = Compiler::VectorTypeOf(BaseType_Float, n).m_TypeID;
				out.m_ReturnType = type;
				for (u32 i = 0; i < 2; ++i)
				{
					out.m_Arguments[i].m_Type = type;
					out.m_Arguments[i].m_TypeName = CStringId(kFloatTypeNames[n - 1]);
					out.m_Arguments[i].m_Flags |= SCompilerParamDecl::Flag_Stream;
				}
				return true;
			}
		}

		bool	FoldRand(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CRegID *operands,
						 const SCompilerIRConstant *const *, u32 operandCount, u32 *, u32 &outOperand)
		{
			// Equal bounds in two registers are not compared: the registers say
			// the value is one, whatever it is (NaN included).
			if (operandCount != kRandArgs || operands[0] != operands[1])
				return false;
			outOperand = 0;
			return true;
		}

		bool	RangeRand(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *,
						  const SOp_Generic *instruction, SValueRange *outRange)
		{
			if (builder == nullptr || instruction == nullptr || instruction->OperandCount() < 2)
				return false;
			const SValueRange	*a = nullptr;
			const SValueRange	*b = nullptr;
			const s32	ta = builder->GetRange(instruction->Operand(0), a);
			const s32	tb = builder->GetRange(instruction->Operand(1), b);
			if (ta != tb || a == nullptr || b == nullptr)
			{
				memset(outRange, 0, sizeof(*outRange));
				return true;
			}
			SValueRange::Union(*outRange, *a, *b, ta, false);
			// The maximum is never drawn, unless the range is one value.
			for (u32 l = 0; l < 4; ++l)
			{
				if (outRange->MaxFloat(l) > outRange->MinFloat(l))
					outRange->MaxInclusive[l] = 0;
			}
			return true;
		}

		bool	ExpandRand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			CFunction	*fn = editor.Function();
			if (ir == nullptr || fn == nullptr || position >= fn->Count() || fn->At(position).m_Opcode != Opcode_FunctionCall)
				return false;
			const SOp_Generic	&call = fn->At(position);
			if (call.OperandCount() != kRandArgs || CalleeOf(*ir, call) == nullptr ||
				!editor.ResolveRegister(call.Operand(0)).IsConstant() || !editor.ResolveRegister(call.Operand(1)).IsConstant() ||
				!call.m_Result.Valid() || Compiler::DimensionOf(call.m_Result.TypeID()) >= 4)
				return false;

			// Only a constructor that reads the call alone can merge it: the
			// first reader decides. A second reader, whichever comes first,
			// already rules the merge out, so the index's readers settle it
			// without a walk; a stale list (or no index) walks to the first.
			TSmallArray<SInput, 4>	inputs;
			const CRegID	result = call.m_Result;
			const CReaderIndex	*index = CReaderIndex::Of(editor, position);
			u32		ctor = kInvalidIndex;
			if (index != nullptr && index->Current(editor, result))
			{
				u32	slot = kInvalidIndex;
				for (const CReaderIndex::SReader &r : index->Readers(editor.ResolveRegister(result)))
				{
					if (slot != kInvalidIndex && r.m_Slot != slot)
						return false;
					slot = r.m_Slot;
				}
				if (slot == kInvalidIndex)
					return false;
				const SOp_Generic	&reader = fn->AtSlot(slot);
				if (reader.m_Opcode != Opcode_VectorConstructor)
					return false;
				ctor = reader.m_Result.Valid() ? editor.GetDefiningInstruction(reader.m_Result) : kInvalidIndex;
				if (ctor >= fn->Count() || fn->SlotAt(ctor) != slot)
					ctor = kInvalidIndex;
			}
			if (ctor == kInvalidIndex)
			{
				for (u32 p = position + 1; p < fn->Count() && ctor == kInvalidIndex; ++p)
				{
					const SOp_Generic	&reader = fn->At(p);
					if (reader.m_Opcode == Opcode_NOP)
						continue;
					bool	reads = false;
					for (u32 o = 0; o < reader.OperandCount() && !reads; ++o)
						reads = editor.ResolveRegister(reader.Operand(o)) == result;
					if (!reads)
						continue;
					if (reader.m_Opcode != Opcode_VectorConstructor)
						return false;
					ctor = p;
				}
				if (ctor == kInvalidIndex)
					return false;
			}
			{
				u32	n = 0;
				if (ExamineConstructor(editor, index, *ir, position, ctor, inputs, n) != Examine_Merge)
					return false;

				float	lo[4] = {}, hi[4] = {};
				u32		loCount = 0, hiCount = 0;
				bool	ok = true;
				for (const SInput &in : inputs)
				{
					if (in.m_Position == kInvalidIndex)
						ok = ok && AppendLanes(editor, in.m_Constant, lo, loCount) && AppendLanes(editor, in.m_Constant, hi, hiCount);
					else
					{
						const SOp_Generic	&r = fn->At(in.m_Position);
						ok = ok && AppendLanes(editor, r.Operand(0), lo, loCount) && AppendLanes(editor, r.Operand(1), hi, hiCount);
					}
				}
				if (!ok || loCount != n || hiCount != n)
					return false;

				const s32		type = Compiler::VectorTypeOf(BaseType_Float, n).m_TypeID;
				const CRegID	minimum = editor.NewConstant(type, lo, 4 * n);
				const CRegID	maximum = editor.NewConstant(type, hi, 4 * n);
				if (!minimum.Valid() || !maximum.Valid())
					return false;
				SCompilerIRExternalFunction	record;
				if (!MakeVectorRecord(ir->ExternalFunctions()[call.m_SubOp], n, record))
					return false;
				const u32	function = FindOrAddFunction(*ir, record);
				if (function == kInvalidIndex)
					return false;

				// The call becomes the merged one where it stands: inserting
				// it beside the call would move every later instruction.
				const SCompilerIRExternalFunction	&desc = ir->ExternalFunctions()[function];
				const CRegID	context = fn->At(position).Operand(2);
				u32	meta = MetaType_Normal;
				if ((desc.m_Flags & 0x20u) != 0)
				{
					for (const CRegID &r : { minimum, maximum, context })
						meta = r.MetaType() > meta ? r.MetaType() : meta;
				}
				const CRegID	merged = editor.NewRegister(meta, type, position);
				if (!merged.Valid())
					return false;
				SOp_Generic	&target = fn->At(position);
				target.m_NameWord = desc.m_Name.Id();
				target.m_ExternalIndex = desc.m_External;
				target.m_SubOp = function;
				target.m_Streamed = meta >= MetaType_Instance ? 1 : 0;
				target.m_Aux = kInvalidIndex;
				target.m_Dependency = CRegID();
				target.m_Result = merged;
				target.m_Operands.Clear();
				for (const CRegID &r : { minimum, maximum, context })
					target.AppendOperand(r);
				editor.KillInstruction(ctor, merged);
				for (const SInput &in : inputs)
				{
					if (in.m_Position != kInvalidIndex && in.m_Position != position)
						editor.KillInstruction(in.m_Position, CRegID());
				}
				return true;
			}
		}

		void	BindRandHooks(SCompilerFunctionDecl &decl)
		{
			decl.m_Binding[0] = reinterpret_cast<void*>(&FoldRand);
			decl.m_Binding[1] = reinterpret_cast<void*>(&ExpandRand);
			decl.m_Binding[2] = reinterpret_cast<void*>(&RangeRand);
		}

		void	BindRandHooks(SCompilerIRExternalFunction &function)
		{
			function.m_Callbacks[0] = reinterpret_cast<void*>(&FoldRand);
			function.m_Callbacks[1] = reinterpret_cast<void*>(&ExpandRand);
			function.m_Callbacks[2] = reinterpret_cast<void*>(&RangeRand);
		}
	}
}

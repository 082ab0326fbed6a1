// Zero-life layers: a spawn that gives its particles an infinite inverse life
// (a life of zero) makes particles that die in the frame they are born. Such
// a layer draws nothing, and a layer of one stage runs its evolve code once,
// inside the spawn program, with a life ratio of 1 and a time step of 0.
#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_build_options.h"
#include "nodegraph_ir_split_shared.h"

#include "kr_containers_array.h"
#include "cp_ir_ops.h"
#include "cp_ir_optimizer_stats.h"

#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace SplitShared;

		namespace
		{
			// Bit 7, which the last loop of FoldInto sets in the second operand of transform
			// calls: a mask of 0x03 becomes 0x83. Setting it twice gives the same value.
			constexpr u32	kXFormFlag = 0x80u;

			// Compares the lists pairwise and in order, so the same arguments in another order do
			// not match. Two empty lists do.
			bool	SameArguments(const SCompilerIRExternalFunction &a, const SCompilerIRExternalFunction &b)
			{
				// Must come before the loop, which indexes b with a's count.
				if (a.m_Arguments.Count() != b.m_Arguments.Count())
					return false;
				for (u32 i = 0; i < a.m_Arguments.Count(); ++i)
				{
					const SCompilerIRExternalArg	&x = a.m_Arguments[i], &y = b.m_Arguments[i];
					if (x.m_Type != y.m_Type || x.m_TypeName != y.m_TypeName || x.m_Flags != y.m_Flags)
						return false;
				}
				return true;
			}

			// Returns the first entry that agrees in its whole signature, not just its name, or
			// kInvalidIndex. FoldInto then appends a copy, so one function called several times in
			// L gets one entry in V.
			u32		FindSameFunction(const CCompilerIR &ir, const SCompilerIRExternalFunction &f)
			{
				for (u32 i = 0; i < ir.ExternalFunctions().Count(); ++i)
				{
					const SCompilerIRExternalFunction	&g = ir.ExternalFunctions()[i];
					if (g.m_Name == f.m_Name && g.m_External == f.m_External && g.m_ReturnType == f.m_ReturnType && g.m_Flags == f.m_Flags &&
						g.m_Words[0] == f.m_Words[0] && g.m_Words[1] == f.m_Words[1] && SameArguments(g, f))
						return i;
				}
				return kInvalidIndex;
			}

			// The stored value of the last store into "self.invLife" is a
			// constant above the largest finite float.
			bool	IsZeroLife(const CCompilerIR &spawn)
			{
				const u32	invLife = FindExternal(spawn.Externals(), CStringId("self.invLife"));
				if (invLife == kInvalidIndex || spawn.Function() == nullptr)
					return false;
				const Compiler::IR::CFunction	&fn = *spawn.Function();
				// Walks backwards because the last store decides the final value. The decrement
				// sits in the test, so an empty function ends at once and index 0 is still visited
				// without the unsigned counter wrapping.
				for (u32 p = fn.Count(); p-- > 0;)
				{
					const SOp	&op = fn.At(p);
					if (op.m_Opcode != Compiler::IR::Opcode_StoreToExternal || op.m_ExternalIndex != invLife)
						continue;
					// A value computed at run time cannot be judged here, so it counts as a normal
					// life. The search stops at this store even if an earlier one held an
					// infinity.
					const CRegID	v = op.Operand(0);
					if (!v.IsConstant() || v.Index() >= spawn.ConstantCount())
						return false;
					float	f;
					// Copies the raw bits of the first lane into a float without converting them.
					std::memcpy(&f, &spawn.Constants()[v.Index()].m_Lanes[0], 4);
					// Only positive infinity passes: the largest finite float is equal, not
					// greater, and a NaN fails every comparison.
					return f > 3.4028235e38f;
				}
				return false;
			}

			// Loads of `external` in `ir` become copies of the float constant.
			bool	LoadsAsConstant(CCompilerIR &ir, u32 external, float value)
			{
				// A program that does not know the external has nothing to replace, which is a
				// success and not a failure.
				if (external == kInvalidIndex)
					return true;
				Compiler::IR::CFunction	&fn = *ir.Function();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					SOp	&op = fn.At(p);
					if (op.m_Opcode != Compiler::IR::Opcode_LoadExternal || op.m_ExternalIndex != external)
						continue;
					// Asked for inside the loop, so a program without such loads gains no
					// constant.
					const CRegID	c = ir.FindOrAddConstant(BaseType_Float, &value, 4);
					if (!c.Valid())
						return false;
					// The constant register count must stay above the highest index in use:
					// constant 5 needs a count of at least 6.
					u32	&constants = fn.RegisterCounts()[Compiler::IR::MetaType_Constant];
					constants = c.Index() + 1 > constants ? c.Index() + 1 : constants;
					// The instruction is rewritten in place and keeps its result register, so the
					// code that reads it needs no change. Clearing the external index stops it
					// from counting as an access to that external.
					op.m_Opcode = Compiler::IR::Opcode_VectorConstructor;
					op.m_ExternalIndex = kInvalidIndex;
					op.m_Operands.Clear();
					if (!op.AppendOperand(c))
						return false;
				}
				return true;
			}

			// Maps L's registers to those they received in V, with one table per meta type because
			// each type numbers its registers separately.
			struct SRegisterMapping
			{
				TArray<CRegID>	m_Tables[Compiler::IR::MetaType_Count];

				CRegID	Get(CRegID reg) const
				{
					const u32	m = reg.MetaType();
					return m < Compiler::IR::MetaType_Count && reg.Index() < m_Tables[m].Count() ? m_Tables[m][reg.Index()] : CRegID();
				}
				bool	Set(CRegID from, CRegID to)
				{
					const u32	m = from.MetaType();
					if (m >= Compiler::IR::MetaType_Count)
						return false;
					// Tables grow on demand: register 7 needs 8 entries. The sum is done in 64
					// bits so that the highest 32-bit index cannot wrap to a size of 0.
					if (from.Index() >= m_Tables[m].Count() && !m_Tables[m].Resize(u64(from.Index()) + 1))
						return false;
					m_Tables[m][from.Index()] = to;
					return true;
				}
			};

			// The evolve program L appended to the spawn program V, run once.
			bool	FoldInto(CCompilerIR &v, CCompilerIR &l)
			{
				Compiler::IR::CFunction	&vf = *v.Function();
				const Compiler::IR::CFunction	&lf = *l.Function();
				// Marks where V's own instructions end. The search for stores stays below it and
				// the transform pass starts at it, so nothing may be inserted or removed before it
				// in between.
				const u32	before = vf.Count();
				SRegisterMapping	map;
				// New registers start past every index V already uses.
				for (u32 p = 0; p < before; ++p)
				{
					const CRegID	r = vf.At(p).m_Result;
					if (r.Valid() && r.MetaType() < Compiler::IR::MetaType_Count && r.Index() + 1 > vf.RegisterCounts()[r.MetaType()])
						vf.RegisterCounts()[r.MetaType()] = r.Index() + 1;
				}
				for (u32 p = 0; p < lf.Count(); ++p)
				{
					const SOp	&src = lf.At(p);
					const u32	at = vf.AppendInstruction(src.m_Opcode, src.m_Location);
					if (at == kInvalidIndex)
						return false;
					// The copy still carries L's registers, constant indices and function index;
					// the steps below translate each of these to V's numbering.
					SOp	&op = vf.At(at);
					if (!op.CopyFrom(src))
						return false;
					if (op.m_Opcode == Compiler::IR::Opcode_NOP)
						continue;
					op.m_Location.m_Trailing[LocationWord_Stage] = ExecStage_Spawn;
					op.m_Location.m_Trailing[LocationWord_Frequency] = 0;
					if (src.m_Result.Valid() && !src.m_Result.IsConstant())
					{
						// Each result takes the next free register: with a count of 12 it becomes
						// register 12 and the count 13, whatever its index was in L.
						u32	&next = vf.RegisterCounts()[src.m_Result.MetaType()];
						const CRegID	r = CRegID::Make(next++, src.m_Result.Class(), src.m_Result.TypeID(), src.m_Result.IsUndefined());
						if (!map.Set(src.m_Result, r))
							return false;
						op.m_Result = r;
					}
					for (u32 i = 0; i < op.OperandCount(); ++i)
					{
						const CRegID	o = src.m_Operands[i];
						if (!o.Valid())
							continue;
						if (!o.IsConstant())
						{
							// The map is filled in program order, so L must define a register
							// before reading it.
							op.m_Operands[i] = map.Get(o);
							continue;
						}
						if (o.Index() >= l.ConstantCount())
							return false;
						// Constant indices are local to a program: L's constant 3 may be constant
						// 9 in V, or be added there.
						const u32	index = v.FindOrAddRawConstant(l.Constants()[o.Index()]);
						if (index == kInvalidIndex)
							return false;
						op.m_Operands[i] = CRegID::Make(index, Compiler::IR::RegClass_Constant, o.TypeID(), o.IsUndefined());
						u32	&constants = vf.RegisterCounts()[Compiler::IR::MetaType_Constant];
						constants = index + 1 > constants ? index + 1 : constants;
					}
					// For a call, m_SubOp is an index into the program's own function table, so it
					// has to be looked up again in V.
					if (op.m_Opcode == Compiler::IR::Opcode_FunctionCall && src.m_SubOp < l.ExternalFunctions().Count())
					{
						const SCompilerIRExternalFunction	&f = l.ExternalFunctions()[src.m_SubOp];
						u32	index = FindSameFunction(v, f);
						if (index == kInvalidIndex)
							index = AppendExternalFunctionCopy(v, f);
						if (index == kInvalidIndex)
							return false;
						op.m_SubOp = index;
					}
					if (op.m_Opcode == Compiler::IR::Opcode_LoadExternal || op.m_Opcode == Compiler::IR::Opcode_StoreToExternal)
					{
						u32	store = kInvalidIndex;
						// Looks only at V's own instructions, never at stores copied from L.
						// External indices are compared as they are, so both programs must number
						// their externals alike.
						for (u32 q = 0; q < before && store == kInvalidIndex; ++q)
							store = vf.At(q).m_Opcode == Compiler::IR::Opcode_StoreToExternal && vf.At(q).m_ExternalIndex == op.m_ExternalIndex ? q : kInvalidIndex;
						if (store == kInvalidIndex)
							continue;
						if (op.m_Opcode == Compiler::IR::Opcode_LoadExternal)
						{
							// The evolve code would have read what the spawn stored, so the load
							// becomes a copy of that stored value.
							const CRegID	value = vf.At(store).Operand(0);
							op.m_Opcode = Compiler::IR::Opcode_VectorConstructor;
							op.m_ExternalIndex = kInvalidIndex;
							op.m_Operands.Clear();
							if (!op.AppendOperand(value))
								return false;
						}
						else
						{
							// L's store supersedes V's. The old one becomes a NOP instead of being
							// removed, which keeps the instruction positions and `before` valid.
							vf.At(store).m_Opcode = Compiler::IR::Opcode_NOP;
							vf.At(store).m_Operands.Clear();
						}
					}
				}
				// The copied transform calls learn that they run once.
				for (u32 p = before; p < vf.Count(); ++p)
				{
					SOp	&call = vf.At(p);
					if (call.m_Opcode != Compiler::IR::Opcode_FunctionCall || call.OperandCount() != 3)
						continue;
					const CStringView	name = CStringId::FromId(call.m_NameWord).ToStringView();
					// The length is tested first so that memcmp does not read past the end of a
					// shorter name.
					const bool	xform = (name.Length() >= 6 && std::memcmp(name.Data(), "xform_", 6) == 0) ||
										(name.Length() >= 9 && std::memcmp(name.Data(), "dxformdt_", 9) == 0);
					const CRegID	mask = call.Operand(1);
					if (!xform || !mask.Valid() || Compiler::ScalarTypeOf(mask.TypeID()) != BaseType_Int)
						continue;
					if (mask.IsConstant())
					{
						if (mask.Index() >= v.ConstantCount())
							return false;
						// The flag is merged at build time into another constant, not written into
						// the existing one, which other instructions may share. A mask of 3 gives
						// 131.
						const s32		value = s32(v.Constants()[mask.Index()].m_Lanes[0] | kXFormFlag);
						const CRegID	c = v.FindOrAddConstant(mask.TypeID(), &value, 4);
						if (!c.Valid())
							return false;
						call.m_Operands[1] = c;
						continue;
					}
					const s32		flag = s32(kXFormFlag);
					const CRegID	c = v.FindOrAddConstant(BaseType_Int, &flag, 4);
					if (!c.Valid())
						return false;
					const SCompilerLocation	location(call.m_Location);
					// A mask known only at run time needs an Or instruction in front of the call.
					// This pushes the call to p + 1, so `call` is not used after this point and
					// its location is copied beforehand.
					const u32	at = vf.InsertInstruction(p, Compiler::IR::Opcode_MathOp, location);
					if (at == kInvalidIndex)
						return false;
					u32	&next = vf.RegisterCounts()[mask.MetaType()];
					const CRegID	r = CRegID::Make(next++, mask.Class(), mask.TypeID());
					SOp	&orOp = vf.At(at);
					orOp.m_SubOp = Compiler::IR::SOp_MathOp::Or;
					orOp.m_Result = r;
					if (!orOp.AppendOperand(mask) || !orOp.AppendOperand(c))
						return false;
					vf.At(p + 1).m_Operands[1] = r;
					// Steps over the moved call. With the call at 20, the Or takes 20, the call
					// 21, and the loop goes on at 22; otherwise it would meet the same call again
					// and insert without end.
					++p;
				}
				return true;
			}
		}

		u32		AppendExternalFunctionCopy(CCompilerIR &ir, const SCompilerIRExternalFunction &function)
		{
			// CopyFrom can fail, so the copy is completed locally before it is moved in, and a
			// failure leaves the table as it was.
			SCompilerIRExternalFunction	copy;
			if (!copy.CopyFrom(function))
				return kInvalidIndex;
			return ir.ExternalFunctionsArray().PushBack(std::move(copy));
		}

		// Answers false only when a step fails; a layer that does not qualify is left alone and
		// answers true.
		bool	OptimizeZeroLifeLayer(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			SIROptimizerOptions	options;
			scope.MakeOptimizerOptions(options);
			if (!scope.BuildOptions().m_PldOpt || (options.m_Switches & SIROptimizerOptions::Switch_LSE) == 0)
				return true;
			bool	zeroLife = false;
			// One stage with a zero life is enough to treat the whole layer as one that draws
			// nothing.
			for (u32 s = 0; s < stages.Count() && !zeroLife; ++s)
			{
				const PCompilerIR	&spawn = stages[s].m_IRs[SSimStageIRs::Slot_Spawn];
				zeroLife = spawn != nullptr && IsZeroLife(*spawn);
			}
			if (!zeroLife)
				return true;
			if (CFrontendOutput *output = scope.Output())
			{
				// Read before the list is cleared, so that the export flags are recomputed only if
				// renderers were really removed.
				const bool	hadRenderers = output->m_Renderers.Count() != 0;
				output->m_Renderers.Clear();
				output->m_RendererLocations.Clear();
				if (hadRenderers)
					UpdateStorageExportFlags(*output, scope.Args() != nullptr ? scope.Args()->m_UnconnectedEventsMask : 0u, stages);
			}
			// With several stages only the renderers go; the evolve programs stay as they are.
			if (stages.Count() != 1)
				return true;
			SSimStageIRs	&stage = stages[0];
			CCompilerIR		*v = stage.m_IRs[SSimStageIRs::Slot_Spawn].Get();
			CCompilerIR		*l = stage.m_IRs[stage.FirstEvolveSlot()].Get();
			if (v != nullptr && l != nullptr && v->Function() != nullptr && l->Function() != nullptr)
			{
				// The constants go into L before the fold, while its loads can still be told apart
				// from the spawn's own.
				if (!LoadsAsConstant(*l, FindExternal(l->Externals(), CStringId("self.lifeRatio")), 1.0f) ||
					!LoadsAsConstant(*l, FindExternal(l->Externals(), CStringId("scene.dt")), 0.0f) || !FoldInto(*v, *l))
					return false;
				if (!v->Optimize(options, false))
					return false;
			}
			// The evolve slots are emptied even when a program was missing and nothing was folded.
			// The raw pointer l must not be used from here on.
			for (u32 s = 0; s < stages.Count(); ++s)
			{
				for (u32 slot = SSimStageIRs::Slot_EvolveLow; slot < SSimStageIRs::Slot__Count; ++slot)
					stages[s].m_IRs[slot] = nullptr;
			}
			return true;
		}
	}
}

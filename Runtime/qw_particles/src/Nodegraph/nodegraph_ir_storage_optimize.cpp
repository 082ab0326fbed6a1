// Storage optimisations over the whole stage table: every program shares one
// external list, so a storage's fate is decided over all of them together.
#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_nodegraph_build_options.h"

#include "kr_containers_array.h"
#include "cp_ir_function_editor.h"

#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			typedef Compiler::IR::CRegID		CRegID;
			typedef Compiler::IR::SOp_Generic	SOp;

			bool	IsKept(const CCompilerIRExternalsDef::SExternal &e) { return (e.m_Access & 4u) != 0 || (e.m_Restrictions & 3u) == 2u; }

			struct SConstantStore
			{
				u32					m_External = kInvalidIndex;
				bool				m_Undefined = false;
				SCompilerIRConstant	m_Entry;
			};

			// A call whose flags say it acts beyond its result.
			bool	CallEscapes(const CCompilerIR &ir, const SOp &op, const TArray<u8> &needed)
			{
				if (op.m_SubOp >= ir.ExternalFunctions().Count())
					return true;
				const u32	flags = ir.ExternalFunctions()[op.m_SubOp].m_Flags;
				if ((flags & 0xC0u) != 0)
					return true;
				if (op.m_ExternalIndex != kInvalidIndex && op.m_ExternalIndex < needed.Count() && needed[op.m_ExternalIndex] != 0)
					return (flags & SCompilerIRExternalFunction::Flag_ReadsOnly) == 0;
				return false;
			}

			bool	Contains(const TArray<CRegID> &set, CRegID reg)
			{
				for (const CRegID &r : set)
				{
					if (r == reg)
						return true;
				}
				return false;
			}

			struct SFlow
			{
				u32		m_From;
				u32		m_To;
			};
		}

		bool	PropagateConstantStorage(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			const SStageSlot	first = stages.First();
			if (stages.IsEnd(first))
				return true;
			const CCompilerIRExternalsDef	&ref = stages.At(first)->Externals();
			const u32	n = ref.Count();
			TArray<u8>				excluded;
			TArray<SConstantStore>	list;
			if (!excluded.Resize(n))
				return false;
			for (u32 i = 0; i < n; ++i)
				excluded[i] = IsKept(ref[i]) ? 1 : 0;
			for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
			{
				const CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					continue;
				const Compiler::IR::CFunction	&fn = *ir.Function();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const SOp	&op = fn.At(p);
					const u32	e = op.m_ExternalIndex;
					if (op.m_Opcode != Compiler::IR::Opcode_StoreToExternal || e >= n || excluded[e] != 0)
						continue;
					const CRegID	k = op.Operand(0);
					u32				at = kInvalidIndex;
					for (u32 i = 0; i < list.Count() && at == kInvalidIndex; ++i)
						at = list[i].m_External == e ? i : kInvalidIndex;
					const bool	constant = k.IsConstant() && k.Index() < ir.ConstantCount();
					if (constant && at == kInvalidIndex)
					{
						SConstantStore	entry;
						entry.m_External = e;
						entry.m_Undefined = k.IsUndefined();
						entry.m_Entry = ir.Constants()[k.Index()];
						if (list.PushBack(entry) == kInvalidIndex)
							return false;
						continue;
					}
					if (constant && std::memcmp(&list[at].m_Entry, &ir.Constants()[k.Index()], sizeof(SCompilerIRConstant)) == 0)
						continue;
					excluded[e] = 1;
					if (at != kInvalidIndex)
						list.RemoveUnordered(at);
				}
			}
			if (list.Empty())
				return true;
			TArray<CCompilerIRFunctionEditor::SLoadConstant>	loads;
			TArray<u32>											externals;
			if (!loads.Resize(list.Count()) || !externals.Resize(list.Count()))
				return false;
			for (u32 i = 0; i < list.Count(); ++i)
			{
				loads[i].m_External = list[i].m_External;
				loads[i].m_Undefined = list[i].m_Undefined;
				loads[i].m_Entry = &list[i].m_Entry;
				externals[i] = list[i].m_External;
			}
			for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
			{
				CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					continue;
				CCompilerIRFunctionEditor	editor(scope.Messages());
				if (!editor.Begin(&ir, ir.Function()))
					continue;
				const bool	replaced = editor.ReplaceLoadsByConstants(TMemoryView<const CCompilerIRFunctionEditor::SLoadConstant>(loads.Data(), loads.Count()));
				editor.MTP(false);
				if (scope.BuildOptions().m_StoLsm)
					editor.KillStoresToExternals(TStridedMemoryView<const u32>(externals.Data(), externals.Count()));
				editor.CommitRegisterCounts();
				ir.UpdateExternalsUsage();
				if (!replaced)
					return false;
			}
			return true;
		}

		bool	RemoveDeadStorageStores(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			const SStageSlot	first = stages.First();
			if (stages.IsEnd(first))
				return true;
			const CCompilerIRExternalsDef	&ref = stages.At(first)->Externals();
			const u32	n = ref.Count();
			TArray<u8>		needed;
			TArray<SFlow>	flows;
			TArray<CRegID>	derived;
			if (!needed.Resize(n))
				return false;
			for (u32 i = 0; i < n; ++i)
				needed[i] = IsKept(ref[i]) ? 1 : 0;

			for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
			{
				const CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					continue;
				const Compiler::IR::CFunction	&fn = *ir.Function();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const SOp	&load = fn.At(p);
					const u32	e = load.m_ExternalIndex;
					if (load.m_Opcode != Compiler::IR::Opcode_LoadExternal || e >= n || needed[e] != 0)
						continue;
					derived.Clear();
					if (load.m_Result.Valid() && derived.PushBack(load.m_Result) == kInvalidIndex)
						return false;
					bool	escapes = false;
					for (u32 q = p + 1; q < fn.Count() && !escapes; ++q)
					{
						const SOp	&op = fn.At(q);
						if (op.m_Opcode == Compiler::IR::Opcode_StoreToExternal && op.m_ExternalIndex == e)
							continue;
						bool	reads = false;
						for (u32 o = 0; o < op.OperandCount() && !reads; ++o)
							reads = Contains(derived, op.m_Operands[o]);
						if (!reads)
							continue;
						if (op.m_Result.Valid() && !Contains(derived, op.m_Result) && derived.PushBack(op.m_Result) == kInvalidIndex)
							return false;
						if (op.m_Opcode == Compiler::IR::Opcode_FunctionCall)
							escapes = CallEscapes(ir, op, needed);
						else if (op.m_Opcode == Compiler::IR::Opcode_StoreToExternal && op.m_ExternalIndex < n)
						{
							SFlow	flow = { e, op.m_ExternalIndex };
							if (flows.PushBack(flow) == kInvalidIndex)
								return false;
						}
					}
					if (escapes)
						needed[e] = 1;
				}
			}
			// A storage whose value flows into needed storage is needed too.
			for (u32 round = 0; round <= n; ++round)
			{
				bool	changed = false;
				for (const SFlow &flow : flows)
				{
					if (needed[flow.m_From] == 0 && needed[flow.m_To] != 0)
					{
						needed[flow.m_From] = 1;
						changed = true;
					}
				}
				if (!changed)
					break;
			}
			bool	anyDead = false;
			for (u32 i = 0; i < n; ++i)
				anyDead = anyDead || needed[i] == 0;
			if (!anyDead)
				return true;
			for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
			{
				CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					continue;
				CCompilerIRFunctionEditor	editor(scope.Messages());
				if (!editor.Begin(&ir, ir.Function()))
					continue;
				Compiler::IR::CFunction	&fn = *ir.Function();
				bool	lost = false;
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					SOp	&op = fn.At(p);
					if (op.m_Opcode == Compiler::IR::Opcode_StoreToExternal && op.m_ExternalIndex < n && needed[op.m_ExternalIndex] == 0)
					{
						op.m_Opcode = Compiler::IR::Opcode_NOP;
						op.m_Result = CRegID();
						lost = true;
					}
				}
				editor.CommitRegisterCounts();
				if (lost)
					ir.UpdateExternalsUsage();
			}
			return true;
		}

		bool	OptimizeStorage(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			const SEffectBuildOptions	&o = scope.BuildOptions();
			if (o.m_StoCfl && !PropagateConstantStorage(scope, stages))
				return false;
			if (o.m_StoVrp && !PropagateStorageRanges(scope, stages))
				return false;
			if (o.m_StoUsr || o.m_StoLsr)
				return RemoveDeadStorageStores(scope, stages);
			return true;
		}
	}
}

// Sampler merging and pruning over the front end's IRs, and the static-test
// expansion of each rate program.
#include "ps_nodegraph_frontend_resources.h"

#include "cp_ir_function.h"
#include "cp_ir_function_editor.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// The external whose name reads exactly like `name`, or invalid.
			u32	FindExternalNamed(const CCompilerIR &ir, const CString &name)
			{
				const CStringView	wanted = name.View();
				const CCompilerIRExternalsDef	&externals = ir.Externals();
				for (u32 e = 0; e < externals.Count(); ++e)
				{
					const CStringView	v = externals[e].m_Name.ToStringView();
					if (v.Length() == wanted.Length() && (v.Length() == 0 || __builtin_memcmp(v.Data(), wanted.Data(), v.Length()) == 0))
						return e;
				}
				return kInvalidIndex;
			}

			bool	SameResource(const SFrontendSampler &a, const SFrontendSampler &b)
			{
				if (a.m_Key != nullptr && b.m_Key != nullptr)
					return a.m_Key->IsEquivalent(b.m_Key.Get());
				if (a.m_Key != nullptr || b.m_Key != nullptr)
					return false;
				return a.m_Kind == b.m_Kind && a.m_Path == b.m_Path;
			}

			bool	SameFunction(const SCompilerIRExternalFunction &a, const SCompilerIRExternalFunction &b)
			{
				if (a.m_Name != b.m_Name || a.m_Arguments.Count() != b.m_Arguments.Count())
					return false;
				for (u32 i = 0; i < a.m_Arguments.Count(); ++i)
				{
					const SCompilerIRExternalArg	&x = a.m_Arguments[i];
					const SCompilerIRExternalArg	&y = b.m_Arguments[i];
					if (x.m_Type != y.m_Type || x.m_TypeName != y.m_TypeName || x.m_Flags != y.m_Flags)
						return false;
				}
				return true;
			}

			// Renumbering after merges: `target` sends a dropped entry to the
			// kept one; the map compacts what stays.
			bool	CompactingMap(const TArray<u32> &target, TArray<u32> &map)
			{
				if (!map.Resize(target.Count()))
					return false;
				u32	next = 0;
				for (u32 i = 0; i < target.Count(); ++i)
					map[i] = target[i] == i ? next++ : kInvalidIndex;
				return true;
			}

			bool	Identity(TArray<u32> &list, u32 count)
			{
				if (!list.Resize(count))
					return false;
				for (u32 i = 0; i < count; ++i)
					list[i] = i;
				return true;
			}
		}

		bool	MergeResources(CFrontendBuildScope &scope, CCompilerIR &ir)
		{
			CFrontendOutput	*output = scope.Output();
			if (!scope.BuildOptions().m_ResOpt || output == nullptr || output->m_Samplers.Empty())
				return true;
			const TArray<SFrontendSampler>	&samplers = output->m_Samplers;
			TArray<u32>	externalOf;
			if (!externalOf.Resize(samplers.Count()))
				return false;
			for (u32 i = 0; i < samplers.Count(); ++i)
				externalOf[i] = FindExternalNamed(ir, samplers[i].m_Name);

			struct SPair { u32 m_Kept; u32 m_Dropped; };
			TArray<SPair>	pairs;
			const CCompilerIRExternalsDef	&externals = ir.Externals();
			for (u32 i = 0; i < samplers.Count(); ++i)
			{
				if (externalOf[i] == kInvalidIndex)
					continue;
				const CCompilerIRExternalsDef::SExternal	&ei = externals[externalOf[i]];
				for (u32 j = i + 1; j < samplers.Count(); ++j)
				{
					if (externalOf[j] == kInvalidIndex || externalOf[j] == externalOf[i])
						continue;
					const CCompilerIRExternalsDef::SExternal	&ej = externals[externalOf[j]];
					if (ei.m_TypeName != ej.m_TypeName || ei.m_MetaType != ej.m_MetaType || ei.m_MetaType == Compiler::IR::MetaType_Normal)
						continue;
					if (!SameResource(samplers[i], samplers[j]))
						continue;
					if (pairs.PushBack(SPair{ externalOf[i], externalOf[j] }) == kInvalidIndex)
						return false;
					externalOf[j] = kInvalidIndex;
				}
			}
			if (pairs.Empty())
				return true;

			// Where each external and function goes: itself, or the one it
			// merges into.
			TArray<SCompilerIRExternalFunction>	&functions = ir.ExternalFunctionsArray();
			TArray<u32>	externalTarget, functionTarget;
			if (!Identity(externalTarget, externals.Count()) || !Identity(functionTarget, functions.Count()))
				return false;
			for (const SPair &p : pairs)
			{
				externalTarget[p.m_Dropped] = p.m_Kept;
				for (u32 f = 0; f < functions.Count(); ++f)
				{
					if (functions[f].m_External != p.m_Kept || functionTarget[f] != f)
						continue;
					for (u32 g = 0; g < functions.Count(); ++g)
					{
						if (g != f && functions[g].m_External == p.m_Dropped && functionTarget[g] == g && SameFunction(functions[f], functions[g]))
							functionTarget[g] = f;
					}
				}
			}
			TArray<u32>	externalMap, functionMap;
			if (!CompactingMap(externalTarget, externalMap) || !CompactingMap(functionTarget, functionMap))
				return false;

			// References first go to the kept records; the compaction then drops
			// the merged ones, which nothing reads any more.
			if (ir.Function() != nullptr)
			{
				Compiler::IR::CFunction	&fn = *ir.Function();
				for (u32 pos = 0; pos < fn.Count(); ++pos)
				{
					Compiler::IR::SOp_Generic	&op = fn.At(pos);
					if (op.m_ExternalIndex < externalTarget.Count())
						op.m_ExternalIndex = externalTarget[op.m_ExternalIndex];
					if (op.m_Opcode == Compiler::IR::Opcode_FunctionCall && op.m_SubOp < functionTarget.Count())
						op.m_SubOp = functionTarget[op.m_SubOp];
				}
			}
			for (SCompilerIRExternalFunction &f : functions)
			{
				if (f.m_External < externalTarget.Count())
					f.m_External = externalTarget[f.m_External];
			}
			if (!ir.RemapExternals(externalMap, functionMap))
				return false;
			ir.UpdateExternalsUsage();
			return true;
		}

		bool	StaticTestResult(u32 packed, u32 slot)
		{
			const u32	kind = packed >> 24;
			const u32	comparison = (packed >> 8) & 0xFFu;
			const u32	value = packed & 0xFFu;
			if (kind == 0)
			{
				const u32	stage = slot == SSimStageIRs::Slot_Spawn ? 1u : 2u;
				switch (comparison)
				{
				case 0:		return value == stage;
				case 1:		return value != stage;
				default:	return false;
				}
			}
			if (kind == 1)
			{
				const u32	f = slot == SSimStageIRs::Slot_Spawn ? u32(SSimStageIRs::Slot_EvolveFull) : slot;
				switch (comparison)
				{
				case 0:		return f == value;
				case 1:		return f != value;
				case 2:		return f <= value;
				case 3:		return f < value;
				case 4:		return f >= value;
				case 5:		return f > value;
				default:	return false;
				}
			}
			return false;
		}

		bool	ExpandStaticTestsOfSlot(CFrontendBuildScope &scope, u32 slot, CCompilerIR &ir)
		{
			const Compiler::IR::PFunction	function = ir.Function();
			if (function == nullptr)
			{
				scope.ReportError(10, CCompilerMessageStream::EmptyLocation(), "internal error: could not find root function");
				return false;
			}
			CCompilerIRFunctionEditor	editor(scope.Messages());
			if (!editor.Begin(&ir, function))
				return false;
			for (u32 i = 0; i < function->Count(); ++i)
			{
				const Compiler::IR::SOp_Generic	&op = function->At(i);
				if (op.m_Opcode != Compiler::IR::Opcode_StaticTest)
					continue;
				// A bool constant's size counts its lanes (one here), each a 32-bit mask.
				const u32					bits = StaticTestResult(op.m_SubOp, slot) ? 0xFFFFFFFFu : 0u;
				const Compiler::IR::CRegID	constant = editor.NewConstant(BaseType_Bool, &bits, 1);
				if (!constant.Valid())
				{
					editor.CommitRegisterCounts();
					return false;
				}
				editor.KillInstruction(i, constant);
			}
			editor.CommitRegisterCounts();
			return true;
		}

		bool	ExpandStaticTests(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			bool	ok = true;
			for (SStageSlot p = stages.First(); !stages.IsEnd(p); p = stages.Next(p))
				ok &= ExpandStaticTestsOfSlot(scope, p.m_Slot, *stages.At(p));
			return ok;
		}

		void	CountSamplerUses(const CCompilerIR &ir, const CFrontendOutput &output, TMemoryView<u32> counts)
		{
			if (ir.Externals().Count() == 0)
				return;
			for (u32 i = 0; i < output.m_Samplers.Count() && i < counts.Count(); ++i)
			{
				if (FindExternalNamed(ir, output.m_Samplers[i].m_Name) != kInvalidIndex)
					++counts[i];
			}
		}

		bool	RemoveUnusedResources(CFrontendBuildScope &scope, const CFrontendStageTable &stages, const CFrontendStageTable *snapshot)
		{
			CFrontendOutput	*output = scope.Output();
			if (!scope.BuildOptions().m_ResDre || output == nullptr || output->m_Samplers.Empty())
				return true;
			TArray<SFrontendSampler>	&samplers = output->m_Samplers;
			TArray<u32>					uses;
			if (!uses.Resize(samplers.Count()))
				return false;
			for (u32 &u : uses)
				u = 0;
			for (SStageSlot p = stages.First(); !stages.IsEnd(p); p = stages.Next(p))
				CountSamplerUses(*stages.At(p), *output, uses.View());
			const bool	introspection = scope.Args() != nullptr && scope.Args()->m_EmitIntrospection;
			if (snapshot != nullptr && introspection)
			{
				for (SStageSlot p = snapshot->First(); !snapshot->IsEnd(p); p = snapshot->Next(p))
					CountSamplerUses(*snapshot->At(p), *output, uses.View());
			}

			TArray<u8>	forbidden;
			if (!forbidden.Resize(samplers.Count()))
				return false;
			bool	anyForbidden = false;
			for (u32 i = 0; i < samplers.Count(); ++i)
			{
				forbidden[i] = uses[i] != 0 && !scope.BuildOptions().SamplerKindSetting(s32(samplers[i].m_Kind)) ? 1 : 0;
				anyForbidden |= forbidden[i] != 0;
			}
			if (anyForbidden)
			{
				TArray<u32>	entryOf;	// by external: the forbidden entry, or invalid
				for (SStageSlot p = stages.First(); !stages.IsEnd(p); p = stages.Next(p))
				{
					const CCompilerIR	&ir = *stages.At(p);
					if (!entryOf.Resize(ir.Externals().Count()))
						return false;
					bool	maps = false;
					for (u32 e = 0; e < ir.Externals().Count(); ++e)
					{
						entryOf[e] = kInvalidIndex;
						const CStringView	name = ir.Externals()[e].m_Name.ToStringView();
						for (u32 i = 0; i < samplers.Count() && entryOf[e] == kInvalidIndex; ++i)
						{
							if (forbidden[i] != 0 && samplers[i].m_Name.View() == name)
								entryOf[e] = i;
						}
						maps |= entryOf[e] != kInvalidIndex;
					}
					if (!maps || ir.Function() == nullptr)
						continue;
					const Compiler::IR::CFunction	&fn = *ir.Function();
					for (u32 pos = 0; pos < fn.Count(); ++pos)
					{
						const Compiler::IR::SOp_Generic	&op = fn.At(pos);
						if (op.m_Opcode == Compiler::IR::Opcode_Free || op.m_ExternalIndex >= entryOf.Count() || entryOf[op.m_ExternalIndex] == kInvalidIndex)
							continue;
						const CString	text = CString::Format("%s samplers are not allowed in the current project settings",
															   SamplerKindName(s32(samplers[entryOf[op.m_ExternalIndex]].m_Kind)));
						scope.ReportError(340, op.m_Location, text.Data());
					}
				}
			}

			for (u32 i = 0, entry = 0; i < uses.Count(); ++i)
			{
				if (uses[i] != 0)
				{
					++entry;
					continue;
				}
				SFrontendSampler	removed;
				removed.m_Name = samplers[entry].m_Name;
				removed.m_Kind = samplers[entry].m_Kind;
				removed.m_Key = samplers[entry].m_Key;
				removed.m_Path = samplers[entry].m_Path;
				if (!removed.m_Location.CopyFrom(samplers[entry].m_Location) ||
					!removed.SetTexts(samplers[entry].Text(0), samplers[entry].Text(1)) ||
					output->m_RemovedSamplers.PushBack(static_cast<SFrontendSampler&&>(removed)) == kInvalidIndex)
					return false;
				samplers.Remove(entry);
			}
			return true;
		}
	}
}

// Fixed time for the rate programs, and the constant each program stores last
// into each external.
#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_build_options.h"

#include "kr_containers_array.h"
#include "cp_ir_function_editor.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// Makes the scene time and time step ordinary values in the externals, then brings the
		// registers in line. A disabled option or a null program counts as success, a program
		// without a function as failure.
		bool	ApplyFixedTime(const SEffectBuildOptions &options, const PCompilerIR &ir)
		{
			if (!options.m_StoFto || ir == nullptr)
				return true;
			if (ir->Function() == nullptr)
				return false;
			const CStringId			time("scene.time"), dt("scene.dt");
			CCompilerIRExternalsDef	&ex = ir->Externals();
			for (u32 i = 0; i < ex.Count(); ++i)
			{
				if (ex[i].m_Name == time || ex[i].m_Name == dt)
					ex[i].m_MetaType = Compiler::IR::MetaType_Normal;
			}
			// The register classes follow the new meta types.
			CCompilerIRFunctionEditor	editor(nullptr);
			if (editor.Begin(ir.Get(), ir->Function()))
			{
				editor.MTP(false);
				editor.CommitRegisterCounts();
			}
			return true;
		}

		// Each program is handled alone and only its own externals change; false means the flag
		// array could not grow.
		bool	DetectStorageConstness(const SEffectBuildOptions &options, CFrontendStageTable &stages)
		{
			if (!options.m_StoCsd)
				return true;
			TArray<u8>	seen;
			for (SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
			{
				CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					continue;
				CCompilerIRExternalsDef	&ex = ir.Externals();
				const u32	n = ex.Count();
				// Growing by half plus 8 spares reallocation when later stages have slightly
				// larger tables: 100 externals reserve 158.
				if (seen.Capacity() < n && !seen.Reserve(u64(n) + n / 2 + 8))
					return false;
				if (!seen.Resize(n))
					return false;
				// The array is shared by all stages, so flags of the previous one must be cleared.
				for (u32 i = 0; i < n; ++i)
					seen[i] = 0;
				const Compiler::IR::CFunction	&fn = *ir.Function();
				// Only the last store of each external counts.
				for (u32 p = fn.Count(); p-- > 0;)
				{
					const Compiler::IR::SOp_Generic	&op = fn.At(p);
					if (op.m_Opcode != Compiler::IR::Opcode_StoreToExternal || op.OperandCount() != 1 || op.m_ExternalIndex >= n ||
						seen[op.m_ExternalIndex] != 0)
						continue;
					// Marked before the constant test, so with a constant stored at 4 and a
					// computed value at 9, the constant is ignored.
					seen[op.m_ExternalIndex] = 1;
					const Compiler::IR::CRegID	value = op.Operand(0);
					if (value.IsConstant())
						ex[op.m_ExternalIndex].m_InitialValue = value.Index();
				}
			}
			return true;
		}
	}
}

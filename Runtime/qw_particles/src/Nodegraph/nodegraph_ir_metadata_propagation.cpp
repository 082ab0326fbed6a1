// Meta-data propagation over the spawn and the evolve program: the spawn
// program's stores reach the evolve program's loads through the shared
// per-external words.
#include "ps_nodegraph_frontend_metadata.h"
#include "ps_nodegraph_frontend_scope.h"

#include "nodegraph_ir_split_shared.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace Compiler::IR;

		namespace
		{
			// Gives one zero per entry. Zero means an unknown word and no state, so both programs
			// start with nothing marked done or fixed.
			bool	Zeroed(TArray<u32> &array, u32 count)
			{
				if (!array.Resize(count))
					return false;
				for (u32 &v : array)
					v = 0;
				return true;
			}

			void	Seed(SMetaExternals &externals, const CCompilerIRExternalsDef &def)
			{
				for (u32 e = 0; e < def.Count(); ++e)
				{
					externals.m_Words[e] = def[e].m_LocationWord;
					// A non-zero recorded word is fixed from the start, so no store met during the
					// walk replaces it.
					externals.m_States[e] = def[e].m_LocationWord != 0 ? u32(MetaState_Fixed) : 0u;
				}
			}
		}

		// Fails when either root function is absent, the external counts differ or an editor or
		// array cannot be set up. A null output is accepted: the walk still runs, but nothing goes
		// back into the payload declarations.
		bool	PropagateMetaData(CFrontendBuildScope &scope, const PCompilerIR &spawn, const PCompilerIR &evolve)
		{
			if (spawn == nullptr || evolve == nullptr || spawn->Function() == nullptr || evolve->Function() == nullptr)
			{
				scope.ReportError(10, SplitShared::GraphLocation(scope), "internal error: could not find root function");
				return false;
			}
			// Externals are paired by index alone, so both programs must declare the same number.
			const u32	count = spawn->Externals().Count();
			if (evolve->Externals().Count() != count)
				return false;
			SMetaExternals	externals;
			if (!Zeroed(externals.m_Words, count) || !Zeroed(externals.m_States, count))
				return false;

			SplitShared::CScopedEditor	spawnEditor(scope.Messages()), evolveEditor(scope.Messages());
			SMetaFunctionContext		programs[2];
			const PCompilerIR			irs[2] = { spawn, evolve };
			SplitShared::CScopedEditor	*editors[2] = { &spawnEditor, &evolveEditor };
			for (u32 i = 0; i < 2; ++i)
			{
				if (!editors[i]->Begin(irs[i].Get(), irs[i]->Function()))
					return false;
				programs[i].m_Editor = &**editors[i];
				const u32	n = irs[i]->Function()->Count();
				if (!Zeroed(programs[i].m_Words, n) || !Zeroed(programs[i].m_States, n))
					return false;
			}

			// The evolve program's records win.
			Seed(externals, spawn->Externals());
			Seed(externals, evolve->Externals());
			CFrontendOutput	*output = scope.Output();
			// Spawn is walked first because its stores must have filled the shared words before
			// evolve's loads read them.
			for (u32 i = 0; i < 2; ++i)
				MetaTransferWalk(output, programs[i], externals);
			for (u32 i = 0; i < 2; ++i)
			{
				// Both programs receive the same final words, so their external records agree
				// afterwards.
				for (u32 e = 0; e < count; ++e)
					irs[i]->Externals()[e].m_LocationWord = externals.m_Words[e];
			}
			for (u32 i = 0; output != nullptr && i < 2; ++i)
				WriteBackPayloadMetaData(*output, programs[i]);
			return true;
		}
	}
}

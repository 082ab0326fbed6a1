// The front end's build records: statistics reset, the stage table and the
// release of a build output.
#include "ps_nodegraph_build_records.h"

#include <string.h>

namespace Flarewisp
{
	namespace Nodegraph
	{
		const SFrontendStageInfo	kFrontendStages[kFrontendStageCount] =
		{
			{ 0, "startup" },
			{ 0, "compiler" },
			{ 1, "compiler (pre)" },
			{ 1, "compiler (decl)" },
			{ 1, "compiler (AST build)" },
			{ 1, "compiler (AST typing)" },
			{ 1, "compiler (IR build)" },
			{ 0, "resources" },
			{ 0, "splitter" },
			{ 0, "optimizer (1)" },
			{ 0, "optimizer (storage1)" },
			{ 1, "optimizer (storage1 LS paths)" },
			{ 1, "optimizer (storage1 constants)" },
			{ 1, "optimizer (storage1 externals)" },
			{ 0, "optimizer (2)" },
			{ 0, "optimizer (storage2)" },
			{ 0, "optimizer (3)" },
			{ 0, "optimizer (payloads)" },
			{ 0, "optimizer (storage3)" },
			{ 0, "merger" },
			{ 0, "debug & introspection" },
			{ 0, "resources (2)" },
			{ 0, "diagnostics" },
			{ 0, "shutdown" },
		};

		void	SFrontendStats::Reset()
		{
			// Plain counters and floats only: all-zero bytes are zero values.
			memset(static_cast<void*>(this), 0, sizeof(*this));
		}

		const char	*FrontendStageName(u32 index)
		{
			// Indices come from callers' stage counters; one past the table is
			// the "no stage yet" value and must not read beyond it.
			return index < kFrontendStageCount ? kFrontendStages[index].m_Name : "";
		}

		SFrontendOutput::~SFrontendOutput()
		{
			m_Messages.Clear();
			for (SFrontendOutputEntry &entry : m_Entries)
			{
				for (PCompilerIR &module : entry.m_Modules)
				{
					if (module != nullptr)
						module = nullptr;
				}
			}
			m_Entries.Clean();
		}
	}
}

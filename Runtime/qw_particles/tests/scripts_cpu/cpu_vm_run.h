// Scripts compiled end to end and run in the CPU VM through the registered
// bindings: what the VM tests of the CPU functions share. A run binds the
// program's externals by name: context cells (the object a function receives
// as its context) and columns of lanes (streams at their width, uniforms at
// stride 0); externals bound to neither stay unbound.
#pragma once

#include "scripts_harness.h"

#include "cbvm_backend.h"
#include "cbvm_log.h"
#include "cbvm_program.h"
#include "cp_cpu_bindings.h"
#include "kr_log.h"
#include "kr_message_stream.h"

#include <map>
#include <string>
#include <vector>

namespace QwCPUVMRun
{
	using namespace Flarewisp;

	// The VM's log class and thread buffers, and the compiler's binding table.
	inline bool	Start()
	{
		if (CBVM::LogClass() == CLog::kClassUnknown)
			CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
		return CBVM::StartupThreadBuffers() && (Compiler::CPUBindingTableExists() || Compiler::CreateCPUBindingTable());
	}

	// `text` lowered by the harness, optimised with `stages`, compiled and
	// linked against the registered bindings; null with the failing step in
	// `failure` (the compiler's messages when lowering failed). `keys` gets
	// the program's external function names.
	inline PCompilerBackendCPUProgram_VM	Build(QwScriptsTest::CScriptHarness &harness, const char *text, u32 stages,
												  std::vector<std::string> &keys, std::string &failure)
	{
		if (!harness.Lower(text))
		{
			failure = harness.MessageText();
			return nullptr;
		}
		const PCompilerIR				ir = harness.Optimized(stages);
		CCompilerBackendCPU_VM			*backend = CCompilerBackendCPU_VM::GetOrCreate();
		PCompilerBackendCPUProgram_VM	program = ir != nullptr && backend != nullptr ? backend->Compile(*ir, 2) : nullptr;
		CMessageStream					messages;
		if (program == nullptr || !program->Link(messages))
		{
			failure = program == nullptr ? "compile" : "link";
			return nullptr;
		}
		keys.clear();
		for (u32 i = 0; i < program->ExternalFunctionNames().Count(); ++i)
			keys.push_back(program->ExternalFunctionNames()[i].ToStringData());
		return program;
	}

	class CBindings
	{
	public:
		// The external `name` is a context: the functions receive `object`.
		void	Cell(const std::string &name, void *object) { m_Cells[name] = object; }

		// The external `name` reads and writes `data`, a lane every `stride`
		// bytes (read once, at stride 0, when the program takes it uniform).
		void	Column(const std::string &name, void *data, u32 stride) { m_Columns[name] = SColumn{ data, stride }; }

		// The same over a vector of `valuesPerLane` values per lane, sized to
		// `count` lanes.
		template<typename T>
		void	Column(const std::string &name, std::vector<T> &data, u32 valuesPerLane, u32 count)
		{
			data.resize(size_t(count) * valuesPerLane);
			Column(name, data.data(), valuesPerLane * u32(sizeof(T)));
		}

		// Runs `program` over `count` lanes; "run" in `failure` when the VM
		// refuses.
		bool	Run(const CCompilerBackendCPUProgram_VM &program, u32 count, std::string &failure)
		{
			std::vector<CRuntimeCPUBindings::SExternalBinding>	bindings(program.Externals().Count());
			for (u32 e = 0; e < program.Externals().Count(); ++e)
			{
				const SRuntimeExternal	&x = program.Externals()[e];
				const std::string		name = CStringId::FromId(x.m_Name).ToStringData();
				const u32				skip = (3u - x.m_SkipFlags) << 30;
				auto					cell = m_Cells.find(name);
				if (cell != m_Cells.end())
				{
					// The binding points at the cell holding the object's address.
					bindings[e].m_Data = &cell->second;
					bindings[e].m_StrideWord = skip;
					continue;
				}
				auto	column = m_Columns.find(name);
				if (column == m_Columns.end())
					continue;
				bindings[e].m_Data = column->second.m_Data;
				bindings[e].m_StrideWord = (x.m_MetaType == Compiler::IR::MetaType_Stream ? column->second.m_Stride : 0u) | skip;
			}
			CRuntimeCPUBindings	run;
			run.m_Bindings = bindings.data();
			run.m_BindingCount = u32(bindings.size());
			if (!program.Run(run, SRunOptions(), count))
			{
				failure = "run";
				return false;
			}
			return true;
		}

	private:
		struct SColumn
		{
			void	*m_Data;
			u32		m_Stride;
		};
		std::map<std::string, void*>	m_Cells;		// node-based: the cells keep their addresses
		std::map<std::string, SColumn>	m_Columns;
	};
}

// The compiler library's boot: the module table and CCompilerInternals.
#include "cp_compiler.h"
#include "cp_ast_node.h"
#include "cp_ast_scope.h"
#include "cp_backend.h"
#include "cp_blob_cache.h"
#include "cp_cpu_bindings.h"
#include "cp_log.h"
#include "cp_operator_table.h"
#include "cp_parser.h"

#include "kr_library_boot.h"
#include "kr_log.h"
#include "kr_static_config.h"

namespace Flarewisp
{
	namespace
	{
		// Registers the log class and unregisters it again, so both ends must use the same name.
		const char	*const	kModuleName = "Compiler";

		// The one instance: the module table points to it and Instance() returns it.
		CCompilerInternals	g_CompilerInternals;
		CCompilerModule		*const	g_Modules[] = { &g_CompilerInternals, nullptr };
		bool				g_Started = false;
	}

	bool	CQWCompiler::Startup(const CQWCompilerBase::Config &config)
	{
		return BootLibraryModules<CQWCompilerBase>(g_Modules, config, BuildStaticConfigFlags(), g_Started,
												   "Compiler HAS MISMATCHING CORE STATIC BUILD CONFIGURATION",
												   "FAILED BOOTING QW_COMPILER");
	}

	bool	CQWCompiler::Shutdown() { return ShutdownLibraryModules<CQWCompilerBase>(g_Modules, g_Started); }
	bool	CQWCompiler::IsStarted() { return g_Started; }

	CCompilerInternals	&CCompilerInternals::Instance() { return g_CompilerInternals; }

	bool	CCompilerInternals::Startup(const Config &config)
	{
		// The log class comes first, so that whatever the later steps log through
		// Compiler::LogClass() has a class to go to.
		const u32	logClass = CLog::RegisterLogClass(kModuleName);
		Compiler::SetLogClass(logClass);
		CLog::NotifyModulePhase(0, logClass, kModuleName);

		if (!Compiler::CreateCPUBindingTable())
			return false;
		Compiler::BuildOperatorFunctionNames();
		if (!CCompilerParser::BuildLookupTables())
			return false;
		if (!Compiler::RegisterASTNodeClasses())
			return false;
		// A class that cannot be registered could be neither created nor loaded.
		if (!CCompilerBlobCache::RegisterHandler() || !CCompilerGPUBindingPointCache::RegisterHandler())
			return false;
		if (!CCompilerBackendHandler::CreateGlobal())
			return false;

		// Reached only when every step above succeeded; a failed start announces phase 0 but not
		// phase 1.
		CLog::NotifyModulePhase(1, logClass, kModuleName);
		return true;
	}

	void	CCompilerInternals::Shutdown()
	{
		// Read once at the top: the value is needed up to the last lines, where the stored class
		// is reset.
		const u32	logClass = Compiler::LogClass();
		CLog::NotifyModulePhase(2, logClass, kModuleName);

		// The handler was created last and goes first, while the tables and classes set up before
		// it still exist.
		CCompilerBackendHandler::DestroyGlobal();
		CCompilerGPUBindingPointCache::UnregisterHandler();
		CCompilerBlobCache::UnregisterHandler();
		Compiler::DestroyCPUBindingTable();
		CCompilerParser::FreeLookupTables();
		Compiler::ReleaseASTNodeClasses();
		Compiler::ClearOperatorFunctionNames();
		// The scopes' pooled local tables: a library shut down holds no memory.
		CCompilerLocalTable::ReleasePool();

		CLog::NotifyModulePhase(3, logClass, kModuleName);
		// A start that never obtained a real log class has nothing to unregister. Phase 3 is sent
		// before this, while the class is still registered.
		if (logClass != kInvalidIndex && logClass != CLog::kClassUnknown)
			CLog::UnregisterLogClass(logClass, kModuleName);
		// From here Compiler::LogClass() no longer gives out the number just released.
		Compiler::SetLogClass(kInvalidIndex);
	}
}

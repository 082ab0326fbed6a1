// QW-Compiler: the effect-script compiler library's boot.
//
// The library boots after QW-BaseObject and QW-EngineUtils and before
// QW-Imaging. Its one module, CCompilerInternals, creates the process-wide
// tables that compilation needs and that no single compilation owns, in this
// order: the log class "Compiler"; the CPU binding table (4096 slots); the
// names of the class operators; the syntax-tree node class identifiers; the
// base-object classes CCompilerBlobCache and CCompilerGPUBindingPointCache;
// the back-end handler "qw_compiler", registered with the plug-in registry.
// Shutdown undoes this in reverse, and is safe after a start-up that stopped
// part-way: the library can be booted again afterwards.
//
// The tables are written only here and read without locks by compiles.
// Script functions and samplers register their CPU bindings after this
// library is up; the CPU VM back end registers with the handler when its
// plug-in is added.
#pragma once

#include "kr_boot.h"
#include "kr_types.h"

namespace Flarewisp
{
	// Library tag: its configuration record is empty.
	class CQWCompilerBase
	{
	public:
		struct Config
		{
		};
	};

	typedef TBaseBootableModule<CQWCompilerBase>	CCompilerModule;

	class CQWCompiler
	{
	public:
		static bool		Startup(const CQWCompilerBase::Config &config);
		static bool		Shutdown();		// always true
		static bool		IsStarted();
	};

	class CCompilerInternals : public CCompilerModule
	{
	public:
		// False at the first step that fails; the steps before it stay done
		// for Shutdown to undo.
		bool	Startup(const Config &config) override;
		void	Shutdown() override;

		static CCompilerInternals	&Instance();
	};
}

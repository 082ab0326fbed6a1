// How effects bake: COvenBakeConfig_Particle (an object-file configuration
// with the effect's compile settings) and COvenBakeConfig_ParticleCompiler
// (one extra back-end compiler and the command lines that bake bytecode for
// it), both kept in ".qwcf" files under the field names below.
//
// COvenBakeConfig_Particle, after the fields of COvenBakeConfig_HBO:
//   "Compile" (bool, true), "SourceConfig" (NoSource, KeepSource,
//   StandaloneSource; NoSource), "BuildVersions" (strings "name: tag, tag"),
//   "CompilerSwitches" (RivudIrede_CompilerSwitches.h), "BackendCompilers"
//   (links to COvenBakeConfig_ParticleCompiler), and in category "Internal"
//   "Annotations" (links to CAnnotation). A configuration that keeps no
//   source always compiles: linking one with "Compile" false sets it true
//   through the field setter.
// COvenBakeConfig_ParticleCompiler: "Target" (CPU, ISPC, D3D11, D3D12,
//   D3D12U, D3D11X, D3D12X, D3D12XS, PS5; CPU) and the bytecode bake command
//   line of each system ("BakeBytecodeCommandLine_Windows", "_Linux",
//   "_MacOsX"), each prepared as the bake command lines are when the object
//   links and again whenever its field is set. A compile delegate, set by
//   code only, replaces the command line.
//
// The command of a back-end compiler reaches the bytecode cache only through
// the two delegates of ParticleBackends, over an entry naming the cookery,
// the effect's configuration and the compiler: the compile runs the running
// system's line with RunBakeCommand (so it obeys the cookery's permission
// for bake commands, and "$(SelfDir)" and "$(BakeTarget)" are those of the
// effect's configuration) and answers false without a line; the key gets the
// line's bytes. The effect oven registers them with
// CEffectCompiler::AddBackendTargetDelegates, never with a command line the
// cache would run on its own.
#pragma once

#include "RivudIrede_Oven_HBO.h"

#include "ps_annotation.h"
#include "pt_bytecode_disk_cache.h"

namespace Flarewisp
{
	class COvenBakeConfig_ParticleCompiler : public HBO::TBaseObjectConstructor<COvenBakeConfig_ParticleCompiler>, public CBaseObject
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_ParticleCompiler);
	public:
		enum EBackendTarget : u32
		{
			CPU = 0,
			ISPC = 1,
			D3D11 = 2,
			D3D12 = 3,
			D3D12U = 4,
			D3D11X = 5,
			D3D12X = 6,
			D3D12XS = 7,
			PS5 = 8,
		};

		// The base's link, then the three command lines prepared.
		bool	VirtualLink() override;

		// Windows, Linux, MacOsX (COvenBakeConfig_Base::ESystem).
		const SCommandLine	&PreparedCommandLine(u32 system) const { return m_PreparedLines[system < COvenBakeConfig_Base::SystemCount ? system : 0]; }
		const SCommandLine	&BytecodeCommandLine() const { return m_PreparedLines[COvenBakeConfig_Base::kRunningSystem]; }

		bool	_OnWindowsCommandLineChanged() { _Prepare(COvenBakeConfig_Base::System_Windows); return true; }
		bool	_OnLinuxCommandLineChanged() { _Prepare(COvenBakeConfig_Base::System_Linux); return true; }
		bool	_OnMacOsXCommandLineChanged() { _Prepare(COvenBakeConfig_Base::System_MacOsX); return true; }

		EBackendTarget				m_Target = CPU;
		CString						m_BakeBytecodeCommandLine_Windows;
		CString						m_BakeBytecodeCommandLine_Linux;
		CString						m_BakeBytecodeCommandLine_MacOsX;
		// Empty unless code sets it: then the back end compiles through it,
		// without the disk cache.
		SBackendCompileCallback		m_CompileDelegate;

	private:
		void	_Prepare(u32 system);

		SCommandLine	m_PreparedLines[COvenBakeConfig_Base::SystemCount];
	};

	class COvenBakeConfig_Particle : public HBO::TBaseObjectConstructor<COvenBakeConfig_Particle>, public COvenBakeConfig_HBO
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_Particle);
	public:
		enum EBakeSourceConfig : u32
		{
			NoSource = 0,			// only what the runtime needs stays
			KeepSource = 1,			// the source stays as it is
			StandaloneSource = 2,	// the source stays, with what it uses of other files copied in
		};

		// The object-file configuration's link, then NoSource forces Compile.
		bool	VirtualLink() override;
		// RemoveEditorNodes, remap pairs, a source config other than KeepSource, or Compile.
		bool	NeedsProcessing() const override;
		// Never with remap pairs on either side; else equal RemoveEditorNodes,
		// Compile and SourceConfig (an other that is no effect configuration
		// differs).
		bool	HasSameProcessing(const COvenBakeConfig_HBO &other) const override;

		bool													m_Compile = true;
		EBakeSourceConfig										m_SourceConfig = NoSource;
		HBO::TFieldArray<CString>								m_BuildVersions;
		CString													m_CompilerSwitches;
		HBO::TFieldArray<HBO::TClassLink<COvenBakeConfig_ParticleCompiler>>	m_BackendCompilers;
		HBO::TFieldArray<HBO::TClassLink<CAnnotation>>			m_Annotations;
	};

	// One back-end compiler of an effect's bake, as the bytecode cache's
	// delegates see it. Lives while the compile that holds the delegates runs.
	struct SParticleBackendEntry
	{
		CCookery							*m_Cookery = nullptr;
		COvenBakeConfig_Particle			*m_Config = nullptr;
		COvenBakeConfig_ParticleCompiler	*m_Compiler = nullptr;
	};

	namespace ParticleBackends
	{
		// Runs the compiler's line for the running system on (source path,
		// object path, the source's extension, the key number): true when it
		// exited 0; false without a line, or while bake commands are not allowed.
		SBytecodeCompileDelegate	CompileDelegate(SParticleBackendEntry &entry);
		// Feeds that line's bytes (no terminator) into the key; nothing for an
		// empty line.
		SBytecodeKeyDelegate		KeyDelegate(SParticleBackendEntry &entry);
	}
}

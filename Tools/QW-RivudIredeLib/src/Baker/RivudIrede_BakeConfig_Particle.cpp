// The effect bake configuration, its back-end compilers and their delegates.
#include "RivudIrede_BakeConfig_Particle.h"
#include "RivudIrede_CommandLine.h"

#include "hbo_class_definition.h"
#include "kr_message_stream.h"
#include "kr_path.h"

namespace Flarewisp
{
	// Defines the configuration for baking effects and the extra back-end compilers it can list.
	// Linking a compiler prepares its command line for each system, and linking an effect
	// configuration corrects a combination that would leave the effect empty. ParticleBackends
	// wraps a compiler entry in two delegates, one that runs the command line on a bytecode file
	// and one that adds its text to the cache key. Both read the same entry, so the key follows
	// the command that is run.
	HBO::CClassDefinition	*COvenBakeConfig_ParticleCompiler::BuildClassDefinition(COvenBakeConfig_ParticleCompiler *p)
	{
		typedef COvenBakeConfig_ParticleCompiler	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("COvenBakeConfig_ParticleCompiler");
		if (def == nullptr)
			return nullptr;
		def->AddField("Target", p->m_Target,
					  HBO::FieldProp_EnumValue<EBackendTarget>("CPU", CPU) | HBO::FieldProp_EnumValue<EBackendTarget>("ISPC", ISPC) |
					  HBO::FieldProp_EnumValue<EBackendTarget>("D3D11", D3D11) | HBO::FieldProp_EnumValue<EBackendTarget>("D3D12", D3D12) |
					  HBO::FieldProp_EnumValue<EBackendTarget>("D3D12U", D3D12U) | HBO::FieldProp_EnumValue<EBackendTarget>("D3D11X", D3D11X) |
					  HBO::FieldProp_EnumValue<EBackendTarget>("D3D12X", D3D12X) | HBO::FieldProp_EnumValue<EBackendTarget>("D3D12XS", D3D12XS) |
					  HBO::FieldProp_EnumValue<EBackendTarget>("PS5", PS5) | HBO::FieldProp_Default<EBackendTarget>(CPU) |
					  HBO::FieldProp_Description("Target simulation backend"))
			.AddField("BakeBytecodeCommandLine_Windows", p->m_BakeBytecodeCommandLine_Windows, HBO::FieldProp_OnModified(&C::_OnWindowsCommandLineChanged) |
					  HBO::FieldProp_Description("On Windows, bytecode bake command line"))
			.AddField("BakeBytecodeCommandLine_Linux", p->m_BakeBytecodeCommandLine_Linux, HBO::FieldProp_OnModified(&C::_OnLinuxCommandLineChanged) |
					  HBO::FieldProp_Description("On Linux, bytecode bake command line"))
			.AddField("BakeBytecodeCommandLine_MacOsX", p->m_BakeBytecodeCommandLine_MacOsX, HBO::FieldProp_OnModified(&C::_OnMacOsXCommandLineChanged) |
					  HBO::FieldProp_Description("On Macosx, bytecode bake command line"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_ParticleCompiler)

	bool	COvenBakeConfig_ParticleCompiler::VirtualLink()
	{
		if (!CBaseObject::VirtualLink())
			return false;
		// Runs after the base link succeeded, so a compiler that failed to link has no prepared
		// lines.
		for (u32 system = 0; system < COvenBakeConfig_Base::SystemCount; ++system)
			_Prepare(system);
		return true;
	}

	void	COvenBakeConfig_ParticleCompiler::_Prepare(u32 system)
	{
		// The table is indexed by the system number, so its order must follow the System_ values
		// of the base configuration. A new system needs an entry here as well as a case in
		// CommandLineText.
		const CString	*texts[COvenBakeConfig_Base::SystemCount] = { &m_BakeBytecodeCommandLine_Windows, &m_BakeBytecodeCommandLine_Linux, &m_BakeBytecodeCommandLine_MacOsX };
		BakeCommands::PrepareCommandLine(m_PreparedLines[system], *texts[system]);
	}

	//----------------------------------------------------------------------------

	HBO::CClassDefinition	*COvenBakeConfig_Particle::BuildClassDefinition(COvenBakeConfig_Particle *p)
	{
		typedef COvenBakeConfig_Particle	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("COvenBakeConfig_Particle");
		if (def == nullptr)
			return nullptr;
		// By default an effect is compiled and its source dropped, which is a pair that
		// VirtualLink accepts as it stands.
		def->AddField("Compile", p->m_Compile, HBO::FieldProp_Default<bool>(true) |
					  HBO::FieldProp_Description("Compile the effect's node graphs into bytecode"))
			.AddField("SourceConfig", p->m_SourceConfig,
					  HBO::FieldProp_EnumValue<EBakeSourceConfig>("NoSource", NoSource) | HBO::FieldProp_EnumValue<EBakeSourceConfig>("KeepSource", KeepSource) |
					  HBO::FieldProp_EnumValue<EBakeSourceConfig>("StandaloneSource", StandaloneSource) | HBO::FieldProp_Default<EBakeSourceConfig>(NoSource) |
					  HBO::FieldProp_Description("How to handle source while baking"))
			.AddField("BuildVersions", p->m_BuildVersions, HBO::FieldProp_Description("Build versions: contains the list of build version tags."))
			.AddField("CompilerSwitches", p->m_CompilerSwitches,
					  HBO::FieldProp_Description("Noderaph compiler & optimizer switches. Please refer to the online documentation or support for the detailed list of available switches"))
			.AddField("BackendCompilers", p->m_BackendCompilers, HBO::FieldProp_Description("Extra backend compilers"))
			.SetCategory("Internal")
			.AddField("Annotations", p->m_Annotations, HBO::FieldProp_Description("Editor annotations"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_Particle)

	bool	COvenBakeConfig_Particle::VirtualLink()
	{
		if (!COvenBakeConfig_HBO::VirtualLink())
			return false;
		// Without its source an effect is nothing but its bytecode.
		if (m_SourceConfig == NoSource && !m_Compile)
		{
			const bool	compile = true;
			// SetField takes the address of the value, hence the named local.
			SetField(FindFieldIndex("Compile"), &compile);
		}
		return true;
	}

	bool	COvenBakeConfig_Particle::NeedsProcessing() const
	{
		// An effect can skip processing in one case: its source is kept, nothing is compiled,
		// editor nodes stay and no extension is remapped.
		return m_RemoveEditorNodes || HasExtensionRemaps() || m_SourceConfig != KeepSource || m_Compile;
	}

	bool	COvenBakeConfig_Particle::HasSameProcessing(const COvenBakeConfig_HBO &other) const
	{
		// Remaps are not compared with each other. If either side has some, the answer is no, even
		// when both lists are equal, and the effect is then processed separately.
		if (HasExtensionRemaps() || other.HasExtensionRemaps())
			return false;
		const COvenBakeConfig_Particle	*o = HBO::Cast<COvenBakeConfig_Particle>(&other);
		// A configuration of another kind gives null from the cast and so counts as different.
		return o != nullptr && m_RemoveEditorNodes == o->m_RemoveEditorNodes && m_Compile == o->m_Compile && m_SourceConfig == o->m_SourceConfig;
	}

	//----------------------------------------------------------------------------

	namespace ParticleBackends
	{
		namespace
		{
			bool	RunCompilerLine(void *object, const CString &sourcePath, const CString &objectPath, u32 keyNumber, CString &, CMessageStream &messages)
			{
				const SParticleBackendEntry	&entry = *static_cast<const SParticleBackendEntry*>(object);
				const SCommandLine			&line = entry.m_Compiler->BytecodeCommandLine();
				// A compiler without a command line for this system fails without a message,
				// before anything is run.
				if (line.Empty())
					return false;
				// Kept in a local string because the command takes its text as a pointer, which
				// must stay valid during the call.
				const CString	extension(CFilePath::ExtensionView(sourcePath.View()));
				CString			refusal;
				if (BakeCommands::RunBakeCommand(*entry.m_Config, *entry.m_Cookery, line, sourcePath, objectPath, extension.Str(), s32(keyNumber), &refusal))
					return true;
				// A message is written when the command line was refused with a reason. When
				// `refusal` stays empty, the false result is the one sign of failure the caller
				// gets from here.
				if (!refusal.Empty())
					messages.Error("bytecode compiler command line: %s", refusal.Str());
				return false;
			}

			void	AddLineToKey(void *object, CSHA1 &sha1)
			{
				const SParticleBackendEntry	&entry = *static_cast<const SParticleBackendEntry*>(object);
				const CString				&text = entry.m_Compiler->BytecodeCommandLine().m_Text;
				// A changed command line gives another key, so bytecode made with the old line is
				// not taken for the new one. An empty line adds nothing and leaves the key as it
				// was.
				if (!text.Empty())
					sha1.Update(text.Data(), text.Length());
			}
		}

		SBytecodeCompileDelegate	CompileDelegate(SParticleBackendEntry &entry)
		{
			SBytecodeCompileDelegate	d;
			// The delegate keeps the entry's address and not a copy, so the entry, with the
			// compiler, configuration and cookery it points to, must outlive it and must not move.
			d.m_Object = &entry;
			d.m_Function = &RunCompilerLine;
			return d;
		}

		SBytecodeKeyDelegate	KeyDelegate(SParticleBackendEntry &entry)
		{
			SBytecodeKeyDelegate	d;
			// Pass the entry given to CompileDelegate, under the same lifetime rule. With a
			// different entry, the key would describe a command other than the one that runs.
			d.m_Object = &entry;
			d.m_Function = &AddLineToKey;
			return d;
		}
	}
}

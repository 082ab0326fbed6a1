// The configuration base: its fields, prepared command lines, and the
// gathering and choice of configurations for an asset.
#include "RivudIrede_BakeConfig.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "kr_path.h"

namespace Flarewisp
{
	// Describes the settings shared by bake configurations and picks the one that applies to an
	// asset and a build target. When a configuration is linked, its command line texts are
	// prepared for each system, before and after the bake. GatherConfigs collects the
	// configurations of one file that suit the asset's extension and returns the untargeted one as
	// that file's default. ChooseConfig then weighs the asset's own results against the global
	// ones, so gathering has to come first.
	HBO::CClassDefinition	*COvenBakeConfig_Base::BuildClassDefinition(COvenBakeConfig_Base *p)
	{
		typedef COvenBakeConfig_Base	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("COvenBakeConfig_Base");
		if (def == nullptr)
			return nullptr;
		const char	*kNoOverride = "The other configurations which inherit from this one do not override this command line?";
		def->SetCategory("Internal")
			.AddField("UsePerAssetCommandLine_PreBake", p->m_UsePerAssetCommandLine_PreBake, HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_Description(kNoOverride))
			.AddField("UsePerAssetCommandLine", p->m_UsePerAssetCommandLine, HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_Description(kNoOverride))
			.AddField("OverrideDefaultBakeWithCmdline", p->m_OverrideDefaultBakeWithCmdline, HBO::FieldProp_Default<bool>(false) |
					  HBO::FieldProp_Description("Do not execute default baking, only the CommandLine_* commands"))
			.AddField("ExtensionFilter", p->m_ExtensionFilter, HBO::FieldProp_Description("Only choose this config if asset matches the filter"))
			.SetCategory("Bake")
			.AddField("BakeTarget", p->m_BakeTarget, HBO::FieldProp_Description("Contains the name of the build target this config applies to. An empty string means all build targets"))
			.SetCategory("Bake.Advanced")
			.AddField("CommandLine_PreBake_Windows", p->m_CommandLine_PreBake_Windows, HBO::FieldProp_Description("On Windows, Pre-bake command line") |
					  HBO::FieldProp_OnModified(&C::_OnWindowsCommandLineChanged))
			.AddField("CommandLine_PreBake_Linux", p->m_CommandLine_PreBake_Linux, HBO::FieldProp_Description("On Linux, Pre-bake command line") |
					  HBO::FieldProp_OnModified(&C::_OnLinuxCommandLineChanged))
			.AddField("CommandLine_PreBake_MacOsX", p->m_CommandLine_PreBake_MacOsX, HBO::FieldProp_Description("On Macosx, Pre-bake command line") |
					  HBO::FieldProp_OnModified(&C::_OnMacOsXCommandLineChanged))
			.AddField("CommandLine_Windows", p->m_CommandLine_Windows, HBO::FieldProp_Description("On Windows, Post-bake command line") |
					  HBO::FieldProp_OnModified(&C::_OnWindowsCommandLineChanged))
			.AddField("CommandLine_Linux", p->m_CommandLine_Linux, HBO::FieldProp_Description("On Linux, Post-bake command line") |
					  HBO::FieldProp_OnModified(&C::_OnLinuxCommandLineChanged))
			.AddField("CommandLine_MacOsX", p->m_CommandLine_MacOsX, HBO::FieldProp_Description("On Macosx, Post-bake command line") |
					  HBO::FieldProp_OnModified(&C::_OnMacOsXCommandLineChanged))
			.AddField("AlwaysMkdirTarget", p->m_AlwaysMkdirTarget, HBO::FieldProp_Default<bool>(false) |
					  HBO::FieldProp_Description("Always create the $(TargetDir) directory chain just after CommandLine_PreBake, even if OverrideDefaultBakeWithCmdline"))
			.SetCategory("General")
			.AddField("Description", p->m_Description, HBO::FieldProp_Semantic(HBO::kSemantic_Description) | HBO::FieldProp_Description("Asset description"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_Base)

	bool	COvenBakeConfig_Base::VirtualLink()
	{
		// When the base link fails, the command lines are left unprepared.
		if (!CBaseObject::VirtualLink())
			return false;
		PrepareCommandLines();
		return true;
	}

	bool	COvenBakeConfig_Base::MatchesExtension(CStringView extension) const
	{
		// An empty filter accepts any asset. Otherwise the whole filter is compared with the one
		// extension, so it cannot hold a list or a pattern.
		return m_ExtensionFilter.Empty() || m_ExtensionFilter.View() == extension;
	}

	const CString	&COvenBakeConfig_Base::CommandLineText(u32 system, bool preBake) const
	{
		switch (system)
		{
		case System_Windows:	return preBake ? m_CommandLine_PreBake_Windows : m_CommandLine_Windows;
		case System_Linux:		return preBake ? m_CommandLine_PreBake_Linux : m_CommandLine_Linux;
		case System_MacOsX:		return preBake ? m_CommandLine_PreBake_MacOsX : m_CommandLine_MacOsX;
		}
		// The result is a reference, so an unknown system gets the shared empty string and not a
		// temporary.
		return CString::s_Empty;
	}

	void	COvenBakeConfig_Base::_PrepareSystem(u32 system)
	{
		// One array holds both kinds, with the pre-bake lines first and the post-bake lines
		// SystemCount places further on. With three systems, system 1 has its lines at 1 and 4.
		BakeCommands::PrepareCommandLine(m_PreparedLines[system], CommandLineText(system, true));
		BakeCommands::PrepareCommandLine(m_PreparedLines[SystemCount + system], CommandLineText(system, false));
	}

	void	COvenBakeConfig_Base::PrepareCommandLines()
	{
		for (u32 system = 0; system < SystemCount; ++system)
			_PrepareSystem(system);
	}

	//----------------------------------------------------------------------------

	namespace BakeConfigs
	{
		CStringView	AssetExtension(CStringView sourcePath)
		{
			return CFilePath::ExtensionView(sourcePath);
		}

		CString	PerAssetConfigPath(const CString &sourcePath)
		{
			CString	path(CFilePath::StripExtensionView(sourcePath.View()));
			// The extension is replaced, not added to: "Fx/Smoke.fx" gives "Fx/Smoke.qwcf".
			// "Fx/Smoke.png" gives the same path, and the extension filter is what tells their
			// configurations apart. The 5 is the length of the appended text.
			path.Append(".qwcf", 5);
			return path;
		}

		// Appends to `out` without clearing it, and includes the default among the results. A null
		// return means that no default was found, and `out` may still have gained targeted
		// configurations.
		COvenBakeConfig_Base	*GatherConfigs(const HBO::CHandler *configClass, const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out)
		{
			if (file == nullptr || configClass == nullptr)
				return nullptr;
			const CStringView		extension = AssetExtension(sourcePath.View());
			COvenBakeConfig_Base	*found = nullptr;
			for (const PBaseObject &object : file->Objects())
			{
				// Exactly the class: a derived kind is another oven's configuration.
				if (object == nullptr || object->GetHandler() != configClass)
					continue;
				// The cast relies on configClass being a class derived from the configuration
				// base, which the caller must ensure.
				COvenBakeConfig_Base	*config = static_cast<COvenBakeConfig_Base*>(object.Get());
				if (!config->MatchesExtension(extension))
					continue;
				// The first untargeted configuration becomes the default, and later ones are just
				// added to the list.
				if (found == nullptr && config->m_BakeTarget.Empty())
					found = config;
				out.PushBack(config);
			}
			return found;
		}

		// For a named target, an untargeted configuration does not match here, which is why
		// ChooseConfig receives the defaults separately.
		COvenBakeConfig_Base	*FindForTarget(CBakeConfigView configs, const CString &targetName)
		{
			for (COvenBakeConfig_Base *config : configs)
			{
				if (config != nullptr && config->m_BakeTarget.Equals(targetName, true))
					return config;
			}
			return nullptr;
		}

		// The asset's file wins as a whole: its untargeted configuration is chosen even when the
		// global file has one for exactly this target. The result is null when none of the four
		// steps finds any.
		COvenBakeConfig_Base	*ChooseConfig(const CString &targetName, CBakeConfigView assetConfigs, COvenBakeConfig_Base *assetDefault,
											  CBakeConfigView globalConfigs, COvenBakeConfig_Base *globalDefault)
		{
			if (COvenBakeConfig_Base *config = FindForTarget(assetConfigs, targetName))
				return config;
			if (assetDefault != nullptr)
				return assetDefault;
			if (COvenBakeConfig_Base *config = FindForTarget(globalConfigs, targetName))
				return config;
			return globalDefault;
		}

		// True means that the file holds a configuration of exactly this class, found or just
		// created. One of a derived class does not count, which matches the test in GatherConfigs.
		bool	CreateDefaultConfigIFN(const HBO::CHandler *configClass, const PBaseObjectFile &file)
		{
			if (file == nullptr || configClass == nullptr)
				return false;
			for (const PBaseObject &object : file->Objects())
			{
				if (object != nullptr && object->GetHandler() == configClass)
					return true;
			}
			return HBO::CContext::NewObjectFromHandler(configClass, file->Context(), file.Get()) != nullptr;
		}
	}
}

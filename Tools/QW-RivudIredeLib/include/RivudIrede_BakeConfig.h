// Bake configurations: how one kind of asset is baked for one build target.
//
// A configuration is a base object kept in a ".qwcf" file. Two files hold
// them for an asset:
//   - the cookery's global configuration file ("Config/RivudIrede.qwcf" by
//     default), whose configurations apply to every asset of an oven's kind;
//   - the per-asset file beside the asset, under the asset's name without
//     its extension (PerAssetConfigPath: Textures/fire.png has
//     Textures/fire.qwcf, archive.tar.gz has archive.tar.qwcf), whose
//     configurations apply to that asset alone.
// Every oven kind has its own class derived from COvenBakeConfig_Base and
// gathers objects of exactly that class (GatherConfigs), never of a base or
// derived class. A gathered configuration applies to the asset when its
// ExtensionFilter is empty or equals the asset's extension byte for byte (no
// dot, case-sensitive: a filter "PNG" or ".png" does not take fire.png).
//
// Choosing the configuration of a build target (ChooseConfig): the first
// per-asset configuration whose BakeTarget equals the target's name ignoring
// case, else the per-asset default, else the first such global
// configuration, else the global default. A file's default is its first
// gathered configuration with an empty BakeTarget; a per-asset default thus
// wins over a global configuration written for that very target.
//
// Command lines. Six fields hold the pre-bake and post-bake commands of
// Windows, Linux and MacOsX; the road runs the running system's pair
// (PreBakeCommandLine, PostBakeCommandLine: Linux in the Linux build, MacOsX
// in the macOS one; the Windows lines are kept but never run). Each field has
// a prepared form (SCommandLine, RivudIrede_CommandLine.h), rebuilt from the
// field texts when the object links and, for both lines of a system,
// whenever one of that system's fields is assigned through the object model.
// Objects are read-only during a bake.
//
// Field indices: FindFieldIndex (HBO_DECLARE_CLASS) is the class's field
// lookup by name.
//
// Registration: RegisterBakerClasses and UnregisterBakerClasses
// (RivudIrede_Classes.h) register every class of the library in order.
#pragma once

#include "RivudIrede_CommandLine.h"

#include "hbo_declaration.h"
#include "hbo_file.h"
#include "kr_string_localized.h"

namespace Flarewisp
{
	class COvenBakeConfig_Base : public HBO::TBaseObjectConstructor<COvenBakeConfig_Base>, public CBaseObject
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_Base);
	public:
		enum ESystem : u32
		{
			System_Windows = 0,
			System_Linux = 1,
			System_MacOsX = 2,
			SystemCount = 3,
		};
#if defined(__APPLE__)
		static constexpr u32	kRunningSystem = System_MacOsX;
#else
		static constexpr u32	kRunningSystem = System_Linux;
#endif

		bool	VirtualLink() override;

		// True when ExtensionFilter is empty or has the extension's length and bytes.
		bool	MatchesExtension(CStringView extension) const;
		bool	MatchesExtension(const CString &extension) const { return MatchesExtension(extension.View()); }

		const SCommandLine	&PreparedCommandLine(u32 system, bool preBake) const { return m_PreparedLines[(preBake ? 0u : u32(SystemCount)) + system]; }
		const SCommandLine	&PreBakeCommandLine() const { return PreparedCommandLine(kRunningSystem, true); }
		const SCommandLine	&PostBakeCommandLine() const { return PreparedCommandLine(kRunningSystem, false); }
		const CString		&CommandLineText(u32 system, bool preBake) const;

		// Rebuilds the six prepared lines from the fields (Windows, Linux,
		// MacOsX; each system's pre-bake line before its post-bake line).
		void	PrepareCommandLines();

		bool	_OnWindowsCommandLineChanged() { _PrepareSystem(System_Windows); return true; }
		bool	_OnLinuxCommandLineChanged() { _PrepareSystem(System_Linux); return true; }
		bool	_OnMacOsXCommandLineChanged() { _PrepareSystem(System_MacOsX); return true; }

		// Read only on configurations of the global file: false makes its
		// pre-bake (post-bake) lines replace those of the per-asset
		// configuration chosen for the same target (ApplyGlobalCommandLines).
		bool				m_UsePerAssetCommandLine_PreBake = true;
		bool				m_UsePerAssetCommandLine = true;
		// The road runs the commands only: no production step, and no output
		// directory unless AlwaysMkdirTarget.
		bool				m_OverrideDefaultBakeWithCmdline = false;
		CString				m_ExtensionFilter;
		CString				m_BakeTarget;
		CString				m_CommandLine_PreBake_Windows;
		CString				m_CommandLine_PreBake_Linux;
		CString				m_CommandLine_PreBake_MacOsX;
		CString				m_CommandLine_Windows;
		CString				m_CommandLine_Linux;
		CString				m_CommandLine_MacOsX;
		bool				m_AlwaysMkdirTarget = false;
		CStringLocalized	m_Description;

	private:
		void			_PrepareSystem(u32 system);

		// Pre-bake Windows, Linux, MacOsX, then post-bake Windows, Linux, MacOsX.
		SCommandLine	m_PreparedLines[2 * SystemCount];
	};
	typedef TRefPtr<COvenBakeConfig_Base>	POvenBakeConfig_Base;

	typedef TArray<COvenBakeConfig_Base*>	CBakeConfigList;
	typedef TMemoryView<COvenBakeConfig_Base* const>	CBakeConfigView;

	namespace BakeConfigs
	{
		// The asset's extension: after the last '.' of its file name, without
		// the dot; empty without one.
		CStringView		AssetExtension(CStringView sourcePath);
		// The source path without its extension, then ".qwcf".
		CString			PerAssetConfigPath(const CString &sourcePath);

		// Appends to `out`, in file order, the objects of the file whose class
		// is exactly `configClass` and that match the asset's extension; a
		// configuration the list cannot take is left out. Returns the file's
		// default (first gathered one with an empty BakeTarget) or null. A null
		// file or class gathers nothing.
		COvenBakeConfig_Base	*GatherConfigs(const HBO::CHandler *configClass, const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out);
		template<typename TConfig>
		COvenBakeConfig_Base	*GatherConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out) { return GatherConfigs(TConfig::m_Handler, file, sourcePath, out); }

		// The first configuration whose BakeTarget equals the name ignoring case, or null.
		COvenBakeConfig_Base	*FindForTarget(CBakeConfigView configs, const CString &targetName);
		// See the header comment; null when neither file has a default nor a match.
		COvenBakeConfig_Base	*ChooseConfig(const CString &targetName, CBakeConfigView assetConfigs, COvenBakeConfig_Base *assetDefault,
											  CBakeConfigView globalConfigs, COvenBakeConfig_Base *globalDefault);

		// An oven's CreateDefaultConfigIFN: true when the file holds an object
		// of exactly that class, else creates one with the declared defaults
		// (linked into the file, which holds it) and tells whether that worked.
		bool	CreateDefaultConfigIFN(const HBO::CHandler *configClass, const PBaseObjectFile &file);
	}
}

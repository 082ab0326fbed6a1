// Project settings: the project file ("FlarewispProject.qwproj" in a source
// pack) is an ordinary object file holding one CProjectSettings root, one
// object per settings section linked from the root, and the constant items
// of the Constants section.
//
// Every settings class derives from CBaseSettings (the root included):
//   Save(force)      writes the object file holding the object; without
//                    force, a file with no modified object is not written.
//                    A write failure warns "Could not write settings file: %s"
//                    and keeps the modified marks.
//   ResetToDefaults  sets every field to its declared default, then removes
//                    from the file the objects this object's links reached
//                    that nothing links to any more (out of memory while
//                    collecting them: nothing changes).
//   GetName / GetDescription  what tools show; the base name is "General".
//
// Loading (LoadFromStream, LoadFromPath) reads the file into the caller's
// context (replacing a file of the same path), finds the root, and creates
// the sections the file lacks with their defaults, in declaration order. A
// file that cannot be read gives null without a message (the caller reports
// it); a file without a root, or whose missing sections cannot be created,
// logs "Failed to load project settings \"%s\"." and gives null. A returned
// root has all eleven sections, their derived data rebuilt.
// LoadAndApply is what a host does with a project file's bytes at start-up:
// loaded into a context of its own, checked by the host (its General
// section's root, say), applied, and the context dropped again.
//
// Apply pushes the loaded settings into the process: the Scene section's
// coordinate frame and distance unit, then the Constants section's constants
// (each change notifies its listeners on the calling thread), then the
// Features section's spatial-layer switch, and records the LOD and Scene
// sections' scene parameters that hosts hand to their medium collections
// (ConfigureCollection). ResetGlobals undoes that: frame and unit back to 0,
// constants unregistered, spatial layers back on (the section's default), no
// scene parameters.
//
// The settings classes are registered at library start-up (base first, root
// last) and withdrawn in reverse. Objects
// have no locks: load, edit, apply and reset on one thread.
#pragma once

#include "ps_project_settings_sections.h"

namespace Flarewisp
{
	class CMessageStream;
	class CConstMemoryStream;
	class CParticleMediumCollection;

	// In place: a null or empty text stays; white space (space, tab, LF, VT,
	// FF, CR) is cut at both ends; the first character stays when it is an
	// ASCII letter or "_", every later one when it is a letter, digit or "_",
	// anything else becomes "_" (one per byte, so a two-byte UTF-8 letter
	// gives two). " Play Station 5 " becomes "Play_Station_5", "5G" "_G".
	void	SanitizeBuildTag(CString &text);

	class CProjectSettings : public HBO::TBaseObjectConstructor<CProjectSettings>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettings);
	public:
		static constexpr u32	kSectionCount = 11;

		CProjectSettings();
		~CProjectSettings() override;

		const char	*GetName() const override { return "Project Settings"; }

		// Null when the bytes are no object file; see the header comment. The
		// reader's messages (a value it could not read, an unknown field) go
		// into `messages` when given, else to the log.
		static TRefPtr<CProjectSettings>	LoadFromStream(CConstMemoryStream &stream, HBO::CContext *context, const CString &path, CMessageStream *messages = nullptr);
		static TRefPtr<CProjectSettings>	LoadFromPath(const CString &path, HBO::CContext *context);

		// The project file's name in its folder (a source pack's root or above).
		static constexpr const char	*kFileName = "FlarewispProject.qwproj";

		enum ELoadAndApply
		{
			LoadAndApply_NoContext,		// out of memory for the context: nothing read
			LoadAndApply_NotAProject,	// LoadFromStream gave null, or no General section
			LoadAndApply_Declined,		// the check said no: nothing applied
			LoadAndApply_Applied,
		};
		// Before Apply, with the loaded settings: true to apply them.
		typedef bool	(*FCheckProject)(void *user, const CProjectSettings &settings);
		// The bytes of a project file loaded (as kFileName) into a context
		// made for them, handed to `check` (none: applied as they are), then
		// applied when it agrees; the settings and the context are gone on
		// the return. The caller reports the outcome, and the reader's
		// messages when it passes `messages` (LoadFromStream), which `check`
		// may read: the text reader keeps an object whose value it cannot
		// read, that field at its default.
		static ELoadAndApply	LoadAndApply(const void *bytes, u32 size, FCheckProject check = nullptr, void *user = nullptr, CMessageStream *messages = nullptr);

		// Creates the missing sections in declaration order, each reset to its
		// defaults and linked through the field setter; false at the first
		// that cannot be created (the later ones are not tried).
		bool	CreateMissingSections();
		bool	HasAllSections() const;

		void	Apply();
		static void	ResetGlobals();

		// The project's spatial-layer feature, which an effect copies into its
		// compile configuration when it keeps one (SetCompilerConfig): on (the
		// Features section's default) until a project is applied, then the
		// Features section's EnableSpatialLayers.
		static void	SetEnableSpatialLayers(bool enable);
		static bool	EnableSpatialLayers();

		// The project's scene parameters, for the medium collections of a
		// host that runs under it: the LOD section's LOD parameters
		// (CProjectSettingsLOD::CreateLODSettings, in the distance unit
		// applied with them) and the Scene section's MaxDistanceBeforeTeleport
		// (in scene units, as stored; a negative or NaN distance from a file
		// counts as none, +infinity). Apply records them; until then, after
		// ResetGlobals and after the library's shutdown there are none: no LOD
		// parameters (a collection then uses Particles::DefaultLODSettings)
		// and +infinity. SceneGeneration moves with each of these changes.
		static u32	SceneGeneration();
		// Hands them to `collection` (SetLODSettings, null without a project;
		// SetTeleportDistance) unless `applied` holds the current generation
		// already, then stores that generation in `applied` (start it at
		// kInvalidIndex). A host calls it before each update of its
		// collection, while no update runs: a project applied after the
		// collection was made reaches it at its next update. Thread of the
		// project's load.
		static void	ConfigureCollection(CParticleMediumCollection &collection, u32 &applied);
		// Forgets the scene parameters (none until the next Apply): called by
		// ResetGlobals and by the library's shutdown.
		static void	_ResetSceneParameters();

		// Links, in declaration order (and section order).
		HBO::TClassLink<CProjectSettingsGeneral>		m_General;
		HBO::TClassLink<CProjectSettingsScene>			m_Scene;
		HBO::TClassLink<CProjectSettingsLOD>			m_LOD;
		HBO::TClassLink<CProjectSettingsConstants>		m_Constants;
		HBO::TClassLink<CProjectSettingsFeatures>		m_Features;
		HBO::TClassLink<CProjectSettingsAssets>			m_Assets;
		HBO::TClassLink<CProjectSettingsBudgets>		m_Budgets;
		HBO::TClassLink<CProjectSettingsBaking>			m_Baking;
		HBO::TClassLink<CProjectSettingsEditor>			m_Editor;
		HBO::TClassLink<CProjectSettingsRendering>		m_Rendering;
		HBO::TClassLink<CProjectSettingsDocumentation>	m_Documentation;

	private:
		static TRefPtr<CProjectSettings>	_FromFile(const PBaseObjectFile &file, const char *pathForMessage);
		// Apply's last step: the scene parameters from the LOD and Scene sections.
		void	_RecordSceneParameters() const;
	};
	typedef TRefPtr<CProjectSettings>	PProjectSettings;
}

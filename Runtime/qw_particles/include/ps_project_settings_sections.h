// The settings base class and the sections of the project settings file
// (see ps_project_settings.h for the file and its root).
//
// Every section is a reflected class deriving from CBaseSettings, declared
// the usual way (HBO_DECLARE_CLASS, a field builder, registration at
// start-up). A new object (through its context) holds every field's
// declared default.
//
// Scene: the project's coordinate system and distance unit, applied to the
// process by Apply (a Custom frame defines user frame 4 from the three axes
// first; the frame service refuses a triple with two axes on one line and
// keeps the previous one). Every Scene field is written even at its default.
// The axis fields are inactive (state 2) unless the frame is Custom.
//
// LOD: three distances in metres. FillLODSettings converts them to the
// current distance unit, clamps them at 0 and orders MinDistance and
// MaxDistance.
//
// Constants: an array of links to constant items (a dotted identifier, a
// display name, a value, a description). The section derives its constant
// table from the items after loading and after every edit of the array or of
// an item (items with an invalid identifier are left out, with a warning);
// registering copies the table into the process-wide lists (see
// ps_global_constants.h).
//
// General, Features, Assets, Budgets, Baking, Editor, Rendering and
// Documentation: see their classes below. A section whose name is not its
// own shows the base name "General" (General, Assets, Editor).
#pragma once

#include "hbo_declaration.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_string_localized.h"
#include "kr_callback_chain.h"

namespace Flarewisp
{
	struct SLODSettings;

	class CBaseSettings : public HBO::TBaseObjectConstructor<CBaseSettings>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CBaseSettings);
	public:
		CBaseSettings();
		~CBaseSettings() override;

		virtual bool		Save(bool force);
		virtual void		ResetToDefaults();
		virtual const char	*GetName() const { return "General"; }
		virtual const char	*GetDescription() const { return nullptr; }
	};

	//----------------------------------------------------------------------------

	class CProjectSettingsScene : public HBO::TBaseObjectConstructor<CProjectSettingsScene>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettingsScene);
	public:
		CProjectSettingsScene();
		~CProjectSettingsScene() override;

		const char	*GetName() const override { return "Scene"; }
		const char	*GetDescription() const override { return "Configuration of the project coordinate-system"; }

		void		Apply() const;
		static void	ResetGlobals();

		// 2 (inactive) unless the frame is Custom, whatever the stored value.
		u32			_CustomAxisState() const { return m_CoordinateFrame <= 3 ? 2u : 0u; }

		// Saved fields, in declaration order (enumerations as signed words).
		s32		m_CoordinateFrame = 0;
		s32		m_CoordinateFrameAxisX = 0;
		s32		m_CoordinateFrameAxisY = 0;
		s32		m_CoordinateFrameAxisZ = 0;
		s32		m_DistanceUnits = 0;
		float	m_MaxDistanceBeforeTeleport = 0.0f;

	private:
		bool	_IsCustomAxisIgnored() { return _CustomAxisState() != 0; }
	};

	class CProjectSettingsLOD : public HBO::TBaseObjectConstructor<CProjectSettingsLOD>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettingsLOD);
	public:
		CProjectSettingsLOD();
		~CProjectSettingsLOD() override;

		const char	*GetName() const override { return "LOD"; }
		const char	*GetDescription() const override { return "General LOD configuration"; }

		// A new record (the caller frees it with Mem::Delete; null when out of
		// memory): the default record in the current unit, then filled.
		SLODSettings	*CreateLODSettings() const;
		// Writes the three distances (mode, ratios and levels stay).
		void	FillLODSettings(SLODSettings &settings) const;

		float	m_MinDistance = 0.0f;
		float	m_MaxDistance = 0.0f;
		float	m_MinMinDistance = 0.0f;

	private:
		bool	_OnDistanceModified() { return true; }
	};

	//----------------------------------------------------------------------------

	class CProjectSettingsConstantItem : public HBO::TBaseObjectConstructor<CProjectSettingsConstantItem>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CProjectSettingsConstantItem);
	public:
		CProjectSettingsConstantItem();
		~CProjectSettingsConstantItem() override;

		CString				m_Name;
		CStringLocalized	m_DisplayName;
		u32					m_Value = 0;
		CStringLocalized	m_Description;

	private:
		// An edit reaches the owning section through its link.
		bool	_OnFieldModified() { NotifyReferencers(); return true; }
	};
	typedef TRefPtr<CProjectSettingsConstantItem>	PProjectSettingsConstantItem;

	// One valid item, as the section's table holds it.
	struct SProjectConstant
	{
		CString				m_Name;
		CStringLocalized	m_DisplayName;
		CStringLocalized	m_Description;
		u32					m_Value = 0;

		SProjectConstant() = default;
		SProjectConstant(const SProjectConstant &other) { *this = other; }
		SProjectConstant	&operator=(const SProjectConstant &other)
		{
			if (this != &other)
			{
				m_Name = other.m_Name;
				m_DisplayName.Assign(other.m_DisplayName);
				m_Description.Assign(other.m_Description);
				m_Value = other.m_Value;
			}
			return *this;
		}
	};

	template<>
	struct TIsBitwiseRelocatable<SProjectConstant> { static constexpr bool value = true; };

	class CProjectSettingsConstants : public HBO::TBaseObjectConstructor<CProjectSettingsConstants>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettingsConstants);
	public:
		CProjectSettingsConstants();
		~CProjectSettingsConstants() override;

		const char	*GetName() const override { return "Constants"; }
		const char	*GetDescription() const override { return "Global project constants, accessible inside graphs"; }

		bool		VirtualLink() override;

		// Rebuilds the table from the items; false when a non-empty name broke
		// the identifier rule (or the table could not be reserved).
		bool		RebuildConstantTable();
		// Replaces the process-wide lists with the table, under their lock.
		void		RegisterGlobalConstants() const;
		// Empties the process-wide lists, under their lock.
		static void	UnregisterGlobalConstants();
		// A new item from the record's name and value (display name and
		// description stay empty), appended through the field setter, which
		// rebuilds the table and registers it. False for an empty name and on
		// any failure (the new item is then removed from the file again).
		bool		AddConstant(const SProjectConstant &constant);

		// Segments separated by "."; each non-empty, an identifier start
		// (letter or "_") then identifier characters (letters, digits, "_").
		// A trailing "." is accepted.
		static bool	IsValidIdentifier(CStringView name);

		TMemoryView<const SProjectConstant>	ConstantTable() const { return m_ConstantTable.View(); }

		HBO::TFieldArray<HBO::TClassLink<CProjectSettingsConstantItem>>	m_Constants;

	private:
		bool	_OnConstantsModified();

		TArray<SProjectConstant>	m_ConstantTable;		// derived, never stored
	};

	//----------------------------------------------------------------------------
	// The sections declared from their generated field tables
	// (ps_project_settings_fields_<section>.inl: one row per field, in
	// declaration order, with its member m_<Name>, category, default, bounds,
	// semantic code, flags, value list, callbacks and help text).

#define QW_SETTINGS_MEMBER(_Category, _Name, _Type, _Desc)	_Type m_##_Name{};

	// State callbacks: a field whose state is not 0 is inactive (tools grey it
	// out, dependency scans skip it); the field keeps its stored value.
#define QW_SETTINGS_STATE_HELPERS(_Class)																\
	public:																								\
		template<u32 (_Class::*_State)() const>															\
		bool	_IsIgnored() { return (this->*_State)() != 0; }											\
		template<bool _Class::*_Switch, u32 _Off>														\
		u32		_SwitchState() const { return this->*_Switch ? 0u : _Off; }								\
		u32		_AlwaysInactiveState() const { return 1u; }

	// Project identity, publisher, legal texts and folder layout. The eight
	// "Paths" fields are always written; editing one purifies that field
	// (an empty path stays empty), and loading purifies RootDir,
	// EditorCacheDir, PresetsDir, ThumbnailsDir and RuntimeConfigsDir. The
	// paths are read by tools only: nothing here opens them.
	// ProjectVersion is inactive (state 2) while EnableProjectVersion is off.
	class CProjectSettingsGeneral : public HBO::TBaseObjectConstructor<CProjectSettingsGeneral>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettingsGeneral);
		QW_SETTINGS_STATE_HELPERS(CProjectSettingsGeneral)
	public:
		CProjectSettingsGeneral();
		~CProjectSettingsGeneral() override;

		const char	*GetDescription() const override { return "General project properties & paths"; }
		bool		VirtualLink() override;

#define QW_SETTINGS_FIELD QW_SETTINGS_MEMBER
#include "ps_project_settings_fields_general.inl"
#undef QW_SETTINGS_FIELD

		template<CString CProjectSettingsGeneral::*_Path>
		bool	_OnPathModified();
	};

	// Which optional features effects may use: 35 switches (all on by
	// default) and the material a new renderer of each kind starts with.
	// An attribute-sampler switch is inactive (state 1) while its sampler
	// switch is off (the event-stream one always is); a renderer's default
	// material is inactive while its renderer is off. Apply publishes
	// EnableSpatialLayers, which effects copy into their compile
	// configurations.
	class CProjectSettingsFeatures : public HBO::TBaseObjectConstructor<CProjectSettingsFeatures>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettingsFeatures);
		QW_SETTINGS_STATE_HELPERS(CProjectSettingsFeatures)
	public:
		CProjectSettingsFeatures();
		~CProjectSettingsFeatures() override;

		const char	*GetName() const override { return "Features"; }
		const char	*GetDescription() const override
		{
			return "Accessible features. You can disable some features if your engine does not support them.\n"
				   "Using a feature while it is disabled will cause a graph compilation warning or error, and the feature will not work.";
		}

#define QW_SETTINGS_FIELD QW_SETTINGS_MEMBER
#include "ps_project_settings_fields_features.inl"
#undef QW_SETTINGS_FIELD

		bool	_OnFieldModified() { return true; }
	};

	// Asset extensions and ignored paths. IgnoredPaths is cut into prefixes
	// at ";" (or, in a token without ";", at line breaks; the two characters
	// "\n" count as one), each purified and without a leading "/", after
	// loading and after every edit. IsPathIgnored tells whether a pure
	// project path starts with one of them, ignoring letter case.
	class CProjectSettingsAssets : public HBO::TBaseObjectConstructor<CProjectSettingsAssets>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettingsAssets);
	public:
		typedef TCallbackChain<CProjectSettingsAssets*>	CChangeChain;

		CProjectSettingsAssets();
		~CProjectSettingsAssets() override;

		const char	*GetDescription() const override { return "Asset setup, allowed extensions & ignored folders"; }
		bool		VirtualLink() override;

		// The path must be pure (asserted; a failed assertion that returns
		// still tests it).
		bool		IsPathIgnored(CStringView path) const;
		// False when the list cannot grow (the entries cut so far stay).
		bool		RebuildIgnoredPaths();
		TMemoryView<const CString>	IgnoredPathPrefixes() const { return m_IgnoredPathPrefixes.View(); }

#define QW_SETTINGS_FIELD QW_SETTINGS_MEMBER
#include "ps_project_settings_fields_assets.inl"
#undef QW_SETTINGS_FIELD

		// Told (with this section) when an extension list changes through the
		// object system, and when an edit of IgnoredPaths was parsed.
		CChangeChain		m_OnExtensionsChanged;
		CChangeChain		m_OnIgnoredPathsChanged;

	private:
		bool	_OnExtensionsModified();
		bool	_OnIgnoredPathsModified();

		TArray<CString>		m_IgnoredPathPrefixes;		// derived, never stored
	};

	struct SProjectPlatform
	{
		CString		m_Name;
		CString		m_BakePath;
	};

	struct SProjectBuildVersion
	{
		CString				m_Name;
		TArray<CString>		m_Tags;

		SProjectBuildVersion() = default;
		SProjectBuildVersion(SProjectBuildVersion &&) = default;
		SProjectBuildVersion	&operator=(SProjectBuildVersion &&) = default;
	};

	template<>
	struct TIsBitwiseRelocatable<SProjectPlatform> { static constexpr bool value = true; };
	template<>
	struct TIsBitwiseRelocatable<SProjectBuildVersion> { static constexpr bool value = true; };

	// Bake output folders per platform ("platform_name:baking_path"), the
	// known build versions ("name: tag, tag"; a bare name is its own tag,
	// cleaned by SanitizeBuildTag) and the Python environment of the bake
	// tools. The platform and version lists are parsed after loading and
	// after every edit; parsing the versions rewrites their entries in
	// normal form (without running the field's hook again) and drops empty
	// ones. The paths are stored only: their readers confine them to the
	// pack root.
	class CProjectSettingsBaking : public HBO::TBaseObjectConstructor<CProjectSettingsBaking>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettingsBaking);
	public:
		CProjectSettingsBaking();
		~CProjectSettingsBaking() override;

		const char	*GetName() const override { return "Baking"; }
		const char	*GetDescription() const override { return "Bake configuration, list of platforms & baking paths"; }
		bool		VirtualLink() override;

		// Malformed entries log "Unexpected format in platform string: ..."
		// and are skipped. Always true.
		bool		ParsePlatformSettings();
		// False when out of memory (the previous parsed list stays).
		bool		ParseBuildVersions();

		TMemoryView<const SProjectPlatform>		ParsedPlatforms() const { return m_ParsedPlatforms.View(); }
		TMemoryView<const SProjectBuildVersion>	ParsedBuildVersions() const { return m_ParsedBuildVersions.View(); }

#define QW_SETTINGS_FIELD QW_SETTINGS_MEMBER
#include "ps_project_settings_fields_baking.inl"
#undef QW_SETTINGS_FIELD

	private:
		TArray<SProjectPlatform>		m_ParsedPlatforms;			// derived, never stored
		TArray<SProjectBuildVersion>	m_ParsedBuildVersions;		// derived, never stored
	};

	// Asset cost thresholds (textures, meshes, vector fields, effects); each
	// group's thresholds are inactive (state 2) while its flag is off.
	class CProjectSettingsBudgets : public HBO::TBaseObjectConstructor<CProjectSettingsBudgets>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettingsBudgets);
		QW_SETTINGS_STATE_HELPERS(CProjectSettingsBudgets)
	public:
		CProjectSettingsBudgets();
		~CProjectSettingsBudgets() override;

		const char	*GetName() const override { return "Budgets"; }
		const char	*GetDescription() const override { return "Asset budgets configuration"; }

#define QW_SETTINGS_FIELD QW_SETTINGS_MEMBER
#include "ps_project_settings_fields_budgets.inl"
#undef QW_SETTINGS_FIELD

		bool	_OnFieldModified() { return true; }
	};

	// Editor defaults: physics (always written; combine modes by name),
	// audio spectrum, preview compiler switches. Nothing orders or bounds
	// them.
	class CProjectSettingsEditor : public HBO::TBaseObjectConstructor<CProjectSettingsEditor>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettingsEditor);
	public:
		CProjectSettingsEditor();
		~CProjectSettingsEditor() override;

		const char	*GetDescription() const override { return "Editor-specific settings"; }

#define QW_SETTINGS_FIELD QW_SETTINGS_MEMBER
#include "ps_project_settings_fields_editor.inl"
#undef QW_SETTINGS_FIELD
	};

	// The editor viewport's post-processing. Tone-mapped fields are inactive
	// (state 1) without tone mapping; the ACES curve's fields (state 2)
	// unless the type is ACES. ToneMappingType is always written.
	class CProjectSettingsRendering : public HBO::TBaseObjectConstructor<CProjectSettingsRendering>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettingsRendering);
		QW_SETTINGS_STATE_HELPERS(CProjectSettingsRendering)
	public:
		CProjectSettingsRendering();
		~CProjectSettingsRendering() override;

		const char	*GetName() const override { return "Rendering"; }
		const char	*GetDescription() const override { return "Editor rendering settings"; }

#define QW_SETTINGS_FIELD QW_SETTINGS_MEMBER
#include "ps_project_settings_fields_rendering.inl"
#undef QW_SETTINGS_FIELD

		u32		_ToneMappedState() const { return m_ToneMappingType == 0 ? 1u : 0u; }
		u32		_ACESState() const { return m_ToneMappingType == 2 ? 0u : 2u; }
	};

	// The style sheet of generated documentation pages.
	class CProjectSettingsDocumentation : public HBO::TBaseObjectConstructor<CProjectSettingsDocumentation>, public CBaseSettings
	{
		HBO_DECLARE_CLASS(CProjectSettingsDocumentation);
	public:
		CProjectSettingsDocumentation();
		~CProjectSettingsDocumentation() override;

		const char	*GetName() const override { return "Documentation"; }
		const char	*GetDescription() const override { return "Documentation settings"; }

#define QW_SETTINGS_FIELD QW_SETTINGS_MEMBER
#include "ps_project_settings_fields_documentation.inl"
#undef QW_SETTINGS_FIELD

		bool	_OnFieldModified() { return true; }
	};

#undef QW_SETTINGS_STATE_HELPERS
#undef QW_SETTINGS_MEMBER
}

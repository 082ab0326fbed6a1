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
// Documentation carry their names and descriptions; their fields join them
// as their features land.
#pragma once

#include "hbo_declaration.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_string_localized.h"

namespace Flarewisp
{
	struct SDefaultLODSettings;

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
		SDefaultLODSettings	*CreateLODSettings() const;
		// Writes the three distances (mode, ratios and levels stay).
		void	FillLODSettings(SDefaultLODSettings &settings) const;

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
	// Sections whose fields come with their features.

#define QW_SETTINGS_SECTION(_Class, _Description)														\
	class _Class : public HBO::TBaseObjectConstructor<_Class>, public CBaseSettings						\
	{																									\
		HBO_DECLARE_CLASS(_Class);																		\
	public:																								\
		_Class();																						\
		~_Class() override;																				\
		const char	*GetDescription() const override { return _Description; }							\
	};
#define QW_SETTINGS_SECTION_NAMED(_Class, _Name, _Description)											\
	class _Class : public HBO::TBaseObjectConstructor<_Class>, public CBaseSettings						\
	{																									\
		HBO_DECLARE_CLASS(_Class);																		\
	public:																								\
		_Class();																						\
		~_Class() override;																				\
		const char	*GetName() const override { return _Name; }											\
		const char	*GetDescription() const override { return _Description; }							\
	};

	QW_SETTINGS_SECTION(CProjectSettingsGeneral, "General project properties & paths")
	QW_SETTINGS_SECTION_NAMED(CProjectSettingsFeatures, "Features",
		"Accessible features. You can disable some features if your engine does not support them.\n"
		"Using a feature while it is disabled will cause a graph compilation warning or error, and the feature will not work.")
	QW_SETTINGS_SECTION(CProjectSettingsAssets, "Asset setup, allowed extensions & ignored folders")
	QW_SETTINGS_SECTION_NAMED(CProjectSettingsBudgets, "Budgets", "Asset budgets configuration")
	QW_SETTINGS_SECTION_NAMED(CProjectSettingsBaking, "Baking", "Bake configuration, list of platforms & baking paths")
	QW_SETTINGS_SECTION(CProjectSettingsEditor, "Editor-specific settings")
	QW_SETTINGS_SECTION_NAMED(CProjectSettingsRendering, "Rendering", "Editor rendering settings")
	QW_SETTINGS_SECTION_NAMED(CProjectSettingsDocumentation, "Documentation", "Documentation settings")

#undef QW_SETTINGS_SECTION
#undef QW_SETTINGS_SECTION_NAMED
}

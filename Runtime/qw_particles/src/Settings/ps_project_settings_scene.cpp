// The Scene and LOD sections: the project's coordinate system, distance unit
// and level-of-detail distances, and their application to the process.
#include "ps_project_settings_sections.h"
#include "ps_nodegraph_fields.h"
#include "ps_units.h"

#include "hbo_class_definition.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		// Describes two settings sections to the class system and turns their stored values into
		// runtime state. The scene section pushes its coordinate frame and distance unit into
		// process-wide globals through Apply, and ResetGlobals puts those globals back to fixed
		// defaults. The LOD section keeps its distances in meters and converts them each time it
		// fills an SLODSettings, using whatever global unit is current at that moment. Apply
		// therefore has to run before LOD settings are created or filled, or the distances come
		// out in the previous unit.
		constexpr float	kInfinity = __builtin_huge_valf();

		// The numbers are what the field stores, and Apply casts them straight to
		// ECoordinateFrame, so they must stay equal to that enum's values.
		HBO::TFieldDesc<s32>	FrameValues()
		{
			return Nodegraph::EnumFieldDesc<s32>(Right_Handed_Y_Up, { { "Right_Handed_Y_Up", 0 }, { "Right_Handed_Z_Up", 1 }, { "Left_Handed_Y_Up", 2 },
																	  { "Left_Handed_Z_Up", 3 }, { "Custom", 4 } });
		}

		// Stored values are cast to EAxis in Apply, so this list must follow that enum. The
		// default is a parameter because the X, Y and Z fields start from different directions:
		// right, up and backward.
		HBO::TFieldDesc<s32>	AxisValues(s32 defaultAxis)
		{
			return Nodegraph::EnumFieldDesc<s32>(defaultAxis, { { "Left", 0 }, { "Right", 1 }, { "Down", 2 }, { "Up", 3 }, { "Backward", 4 }, { "Forward", 5 } });
		}

		// Not in numeric order; the kernel units a project cannot pick are left out.
		HBO::TFieldDesc<s32>	UnitValues()
		{
			return Nodegraph::EnumFieldDesc<s32>(Units::Distance_Meter, {
				{ "Nanometer", Units::Distance_Nanometer }, { "Micrometer", Units::Distance_Micrometer }, { "Millimeter", Units::Distance_Millimeter },
				{ "Centimeter", Units::Distance_Centimeter }, { "Meter", Units::Distance_Meter }, { "Kilometer", Units::Distance_Kilometer },
				{ "Inch", Units::Distance_Inch }, { "Foot", Units::Distance_Foot }, { "Yard", Units::Distance_Yard }, { "Mile", Units::Distance_Mile },
				{ "NauticalMile", Units::Distance_NauticalMile }, { "AstronomicalUnit", Units::Distance_AstronomicalUnit },
				{ "Lightyear", Units::Distance_Lightyear }, { "Parsec", Units::Distance_Parsec } });
		}

		float	NonNegative(float v) { return v > 0.0f ? v : 0.0f; }		// NaN gives 0 too
	}

	//----------------------------------------------------------------------------

	CProjectSettingsScene::CProjectSettingsScene() {}
	CProjectSettingsScene::~CProjectSettingsScene() {}

	HBO::CClassDefinition	*CProjectSettingsScene::BuildClassDefinition(CProjectSettingsScene *p)
	{
		typedef CProjectSettingsScene	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CProjectSettingsScene");
		if (def == nullptr)
			return nullptr;
		// The three axis fields share one predicate, so a change to the rule for ignoring them
		// applies to X, Y and Z alike.
		const HBO::SFieldProperties	axis = HBO::FieldProp_IsIgnored(&C::_IsCustomAxisIgnored) | HBO::FieldProp_AlwaysSave();
		def->SetCategory("Axis system")
			.AddField("CoordinateFrame", p->m_CoordinateFrame, FrameValues() | HBO::FieldProp_AlwaysSave() | HBO::FieldProp_Description("Global Coordinate frame"))
			.AddField("CoordinateFrameAxisX", p->m_CoordinateFrameAxisX, AxisValues(Axis_Right) | axis | HBO::FieldProp_Description("Global Coordinate frame custom X axis"))
			.AddField("CoordinateFrameAxisY", p->m_CoordinateFrameAxisY, AxisValues(Axis_Up) | axis | HBO::FieldProp_Description("Global Coordinate frame custom Y axis"))
			.AddField("CoordinateFrameAxisZ", p->m_CoordinateFrameAxisZ, AxisValues(Axis_Backward) | axis | HBO::FieldProp_Description("Global Coordinate frame custom Z axis"))
			.AddField("DistanceUnits", p->m_DistanceUnits, UnitValues() | HBO::FieldProp_AlwaysSave() | HBO::FieldProp_Description("Global Unit system"))
			.AddField("MaxDistanceBeforeTeleport", p->m_MaxDistanceBeforeTeleport,
					  HBO::FieldProp_Default<float>(kInfinity) | HBO::FieldProp_Min<float>(0.0f) | HBO::FieldProp_Semantic(19) | HBO::FieldProp_AlwaysSave() |
					  HBO::FieldProp_Description("Max distance in a frame before movement considered as teleporting."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CProjectSettingsScene)

	void	CProjectSettingsScene::Apply() const
	{
		// Values from a file are not trusted: the frame service ignores an
		// invalid user frame, and an id outside the frames or units changes
		// nothing here.
		if (m_CoordinateFrame == s32(User_Frame_0))
			CCoordinateFrame::SetUserFrame(User_Frame_0, EAxis(u32(m_CoordinateFrameAxisX)), EAxis(u32(m_CoordinateFrameAxisY)), EAxis(u32(m_CoordinateFrameAxisZ)));
		// The user frame is filled in before this step, so a project that selects it makes it
		// global with its own axes already set. The range test runs on the signed value, which
		// keeps a negative id from being cast to a frame.
		if (m_CoordinateFrame >= 0 && m_CoordinateFrame < s32(__MaxCoordinateFrames))
			CCoordinateFrame::SetGlobalFrame(ECoordinateFrame(m_CoordinateFrame));
		// Negative ids must be stopped before the cast: -1 would otherwise reach the setter as
		// 4294967295.
		if (m_DistanceUnits >= 0)
			Units::SetGlobalDistanceUnit(u32(m_DistanceUnits));
	}

	// Restores the same frame and unit that the fields above declare as defaults. The axes given
	// to the user frame are left as they are; only the choice of global frame changes.
	void	CProjectSettingsScene::ResetGlobals()
	{
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		Units::SetGlobalDistanceUnit(Units::Distance_Meter);
	}

	//----------------------------------------------------------------------------

	CProjectSettingsLOD::CProjectSettingsLOD() {}
	CProjectSettingsLOD::~CProjectSettingsLOD() {}

	HBO::CClassDefinition	*CProjectSettingsLOD::BuildClassDefinition(CProjectSettingsLOD *p)
	{
		typedef CProjectSettingsLOD	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CProjectSettingsLOD");
		if (def == nullptr)
			return nullptr;
		// One handler serves all three distances, so an edit to any of them goes through
		// _OnDistanceModified.
		const HBO::SFieldProperties	common = HBO::FieldProp_Semantic(19) | HBO::FieldProp_OnModified(&C::_OnDistanceModified);
		def->SetCategory("General")
			.AddField("MinDistance", p->m_MinDistance, HBO::FieldProp_Default<float>(5.0f) | HBO::FieldProp_Min<float>(0.0f) | common |
					  HBO::FieldProp_Description("Distance below which the LOD level is at highest detail (lod = 0.0)"))
			.AddField("MaxDistance", p->m_MaxDistance, HBO::FieldProp_Default<float>(200.0f) | HBO::FieldProp_Min<float>(0.0f) | common |
					  HBO::FieldProp_Description("Distance above which the LOD level is at lowest detail (lod = 1.0)"))
			.SetCategory("Distance.Advanced")
			.AddField("MinMinDistance", p->m_MinMinDistance, HBO::FieldProp_Default<float>(2.0f) | HBO::FieldProp_Min<float>(0.0f) | common |
					  HBO::FieldProp_Description("Distance to view below which no other metrics are taken into account except the distance. (no frustum, no occlusion...)"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CProjectSettingsLOD)

	SLODSettings	*CProjectSettingsLOD::CreateLODSettings() const
	{
		// The caller receives ownership of the new object, or null when the allocation fails.
		SLODSettings	*settings = Mem::New<SLODSettings>();
		if (settings == nullptr)
			return nullptr;
		*settings = SLODSettings::Meters();
		// The levels and their count are taken from the process defaults together, because the
		// count has to describe the levels it travels with.
		settings->m_UpdateRateLevels = Particles::DefaultLODSettings().m_UpdateRateLevels;
		settings->m_UpdateRateLevelCount = Particles::DefaultLODSettings().m_UpdateRateLevelCount;
		// Conversion comes before FillLODSettings, which writes distances already scaled to the
		// global unit. In the opposite order those scaled values would be handed to a step that
		// expects meters.
		settings->ConvertFromMeters();
		FillLODSettings(*settings);
		return settings;
	}

	void	CProjectSettingsLOD::FillLODSettings(SLODSettings &settings) const
	{
		// Factor from meters to the current global unit. With a factor of 100, the default
		// distances 2, 5 and 200 become 200, 500 and 20000.
		const float	s = Units::DistanceRatio(Units::Distance_Meter, Units::GlobalDistanceUnit());
		const float	a = NonNegative(m_MinDistance * s);
		const float	b = NonNegative(m_MaxDistance * s);
		settings.m_NearDistance = NonNegative(m_MinMinDistance * s);
		// The smaller value becomes the minimum whichever field held it, so a minimum of 200 and a
		// maximum of 5 still give the range 5 to 200. The near distance is only clamped at zero
		// and is not ordered against this range.
		settings.m_MinDistance = a < b ? a : b;
		settings.m_MaxDistance = a < b ? b : a;
	}
}

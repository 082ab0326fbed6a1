// The effect build options: the mode columns, copies, equality and the
// per-sampler-kind lookups.
#include "ps_nodegraph_build_options.h"

#include <string.h>

namespace Flarewisp
{
	namespace
	{
		// Drives the build options through tables of member pointers rather than field by field.
		// Setting a mode copies one column of values into the fields it governs, while assignment
		// and equality walk a second pair of tables that also hold the fields no mode touches. A
		// new scalar option therefore has to be entered in the compared tables to be copied and
		// compared, and in a column table if the mode decides it. The sampler lookups turn a
		// stored data type into an index or a name through one bounds-checked table.
		typedef SEffectBuildOptions	SOptions;

		// The mode-dependent fields with their values in modes 0, 1 and 2.
		struct SBoolColumn
		{
			bool	SOptions::*m_Field;
			bool	m_Values[3];
		};
		struct SU32Column
		{
			u32		SOptions::*m_Field;
			u32		m_Values[3];
		};

		// Rows with the same value in all three modes still matter: SetMode puts those fields back
		// to that value. Flags missing here, such as m_FxVisibility, keep their setting when the
		// mode changes.
		const SBoolColumn	kBoolColumns[] =
		{
			{ &SOptions::m_SamCfl,			{ false, false, true } },
			{ &SOptions::m_InlAttr,			{ false, false, true } },
			{ &SOptions::m_NoUserDebug,		{ false, false, true } },
			{ &SOptions::m_ResOpt,			{ false, false, true } },
			{ &SOptions::m_ResDre,			{ false, true, true } },
			{ &SOptions::m_InsLsf,			{ false, true, true } },
			{ &SOptions::m_InsCpr,			{ false, true, true } },
			{ &SOptions::m_InsCfl,			{ false, true, true } },
			{ &SOptions::m_InsCflAggressive,	{ false, false, true } },
			{ &SOptions::m_InsCse,			{ false, true, true } },
			{ &SOptions::m_InsDre,			{ false, true, true } },
			{ &SOptions::m_InsIcb,			{ false, true, true } },
			{ &SOptions::m_InsVrp,			{ false, true, true } },
			{ &SOptions::m_InsDce,			{ false, true, true } },
			{ &SOptions::m_InsDceAggressive,	{ false, false, true } },
			{ &SOptions::m_StoLsm,			{ false, true, true } },
			{ &SOptions::m_StoCfl,			{ false, true, true } },
			{ &SOptions::m_StoCsd,			{ false, true, true } },
			{ &SOptions::m_StoCsr,			{ false, true, true } },
			{ &SOptions::m_StoVrp,			{ false, true, true } },
			{ &SOptions::m_StoRsr,			{ false, false, true } },
			{ &SOptions::m_StoUsr,			{ false, false, true } },
			{ &SOptions::m_StoLsr,			{ false, false, true } },
			{ &SOptions::m_StoUrr,			{ false, false, true } },
			{ &SOptions::m_StoFto,			{ true, true, true } },
			{ &SOptions::m_PldOpt,			{ false, false, true } },
			{ &SOptions::m_GeoDlr,			{ false, false, true } },
			{ &SOptions::m_GeoUlr,			{ false, false, true } },
			{ &SOptions::m_GeoPlr,			{ false, false, true } },
			{ &SOptions::m_GeoVrp,			{ false, false, true } },
			{ &SOptions::m_Determinism,		{ false, false, false } },
			{ &SOptions::m_RemapExecFrequency,	{ false, false, false } },
		};

		// For example, m_GeoParameter is 0 in modes 0 and 1 and 30 in mode 2.
		const SU32Column	kU32Columns[] =
		{
			{ &SOptions::m_InsFcmpUlps,		{ 0, 2, 2 } },
			{ &SOptions::m_StoVrpChanges,	{ 0, 4, 4 } },
			{ &SOptions::m_StoVrpPasses,	{ 0, 16, 16 } },
			{ &SOptions::m_GeoParameter,	{ 0, 0, 30 } },
			{ &SOptions::m_GeoVrpChanges,	{ 0, 0, 4 } },
			{ &SOptions::m_GeoVrpPasses,	{ 0, 0, 16 } },
			{ &SOptions::m_GeoPasses,		{ 0, 0, 4 } },
			{ &SOptions::m_DeterminismMod,	{ 0, 0, 0 } },
			{ &SOptions::m_Extra0,			{ 0, 0, 0 } },
			{ &SOptions::m_Extra1,			{ 0, 0, 0 } },
			{ &SOptions::m_Extra2,			{ 0, 0, 0 } },
		};

		// Every scalar and flag compared by equality, in field order, except the
		// remap table (compared only while the remap is on).
		bool	SOptions::*const	kComparedBools[] =
		{
			&SOptions::m_SamCfl, &SOptions::m_InlAttr, &SOptions::m_NoUserDebug, &SOptions::m_ResOpt, &SOptions::m_ResDre,
			&SOptions::m_InsLsf, &SOptions::m_InsCpr, &SOptions::m_InsCfl, &SOptions::m_InsCflAggressive, &SOptions::m_InsCse,
			&SOptions::m_InsDre, &SOptions::m_InsIcb, &SOptions::m_InsVrp, &SOptions::m_InsDce, &SOptions::m_InsDceAggressive,
			&SOptions::m_StoLsm, &SOptions::m_StoCfl, &SOptions::m_StoCsd, &SOptions::m_StoCsr, &SOptions::m_StoVrp,
			&SOptions::m_StoRsr, &SOptions::m_StoUsr, &SOptions::m_StoLsr, &SOptions::m_StoUrr, &SOptions::m_StoFto,
			&SOptions::m_PldOpt, &SOptions::m_GeoDlr, &SOptions::m_GeoUlr, &SOptions::m_GeoPlr, &SOptions::m_GeoVrp,
			&SOptions::m_Determinism, &SOptions::m_RemapExecFrequency, &SOptions::m_FxVisibility, &SOptions::m_FxTimeScale,
			&SOptions::m_FxTeleport, &SOptions::m_FxSpatialLayers, &SOptions::m_FxEventPortals,
		};
		// Assignment walks this table and the one above as well, so a field left out would be
		// neither compared nor copied. m_SimLocation, m_StorageSize and m_Localization appear here
		// but in no mode column, so SetMode leaves them alone.
		u32		SOptions::*const	kComparedU32s[] =
		{
			&SOptions::m_Mode, &SOptions::m_InsFcmpUlps, &SOptions::m_StoVrpChanges, &SOptions::m_StoVrpPasses, &SOptions::m_GeoParameter,
			&SOptions::m_GeoVrpChanges, &SOptions::m_GeoVrpPasses, &SOptions::m_GeoPasses,
			&SOptions::m_SimLocation, &SOptions::m_StorageSize, &SOptions::m_Localization, &SOptions::m_DeterminismMod,
			&SOptions::m_Extra0, &SOptions::m_Extra1, &SOptions::m_Extra2,
		};

		// The index into the setting arrays is stored explicitly, so those arrays need not follow
		// the order of the data types.
		struct SSamplerKind
		{
			const char	*m_Name;
			u32			m_Index;
		};
		// Indexed by the sampler-data type less DataType_DataCurve.
		const SSamplerKind	kSamplerKinds[] =
		{
			{ "Curve", SOptions::SamplerIndex_Curve },
			{ "Shape", SOptions::SamplerIndex_Shape },
			{ "Image", SOptions::SamplerIndex_Image },
			{ "ImageAtlas", SOptions::SamplerIndex_ImageAtlas },
			{ "Audio", SOptions::SamplerIndex_Audio },
			{ "VectorField", SOptions::SamplerIndex_VectorField },
			{ "Grid", SOptions::SamplerIndex_Grid },
			{ "Text", SOptions::SamplerIndex_Text },
			{ "Animtrack", SOptions::SamplerIndex_AnimTrack },
			{ "EventStream", SOptions::SamplerIndex_EventStream },
		};
		// Catches a missing or extra row, but not rows in the wrong order.
		static_assert(sizeof(kSamplerKinds) / sizeof(kSamplerKinds[0]) == Nodegraph::DataType_DataEventStream - Nodegraph::DataType_DataCurve + 1);

		const SSamplerKind	*FindSamplerKind(s32 kind)
		{
			// Kinds come from stored data: anything outside the table answers none.
			if (kind < Nodegraph::DataType_DataCurve || kind > Nodegraph::DataType_DataEventStream)
				return nullptr;
			return &kSamplerKinds[kind - Nodegraph::DataType_DataCurve];
		}

		// A list that cannot be copied is left empty, so the target does not keep its old entries
		// or part of the new ones.
		void	CopyLists(SOptions &to, const SOptions &from)
		{
			if (!to.m_BuildTags.Copy(from.m_BuildTags))
				to.m_BuildTags.Clear();
			if (!to.m_MessageLevels.m_Overrides.Copy(from.m_MessageLevels.m_Overrides))
				to.m_MessageLevels.m_Overrides.Clear();
			memcpy(to.m_MessageLevels.m_ClassLevels, from.m_MessageLevels.m_ClassLevels, sizeof(to.m_MessageLevels.m_ClassLevels));
		}
	}

	// Sampler and renderer kinds all start enabled; SetMode does not touch them, so they stay as
	// set when the mode changes later.
	SOptions::SEffectBuildOptions()
	{
		for (u32 i = 0; i < SamplerIndex__Count; ++i)
		{
			m_FxSamplers[i] = true;
			m_FxAttributeSamplers[i] = true;
		}
		for (u32 i = 0; i < RendererIndex__Count; ++i)
			m_FxRenderers[i] = true;
		SetMode(2);
	}

	// Assignment fills in the fields, so both ways of copying share the same tables.
	SOptions::SEffectBuildOptions(const SEffectBuildOptions &other)
	{
		*this = other;
	}

	SOptions::~SEffectBuildOptions() {}

	SOptions	&SOptions::operator=(const SEffectBuildOptions &other)
	{
		// Copying an object onto itself would hand memcpy overlapping memory, which is undefined.
		if (this == &other)
			return *this;
		for (bool SOptions::*f : kComparedBools)
			this->*f = other.*f;
		for (u32 SOptions::*f : kComparedU32s)
			this->*f = other.*f;
		// Copied even while the remap is off, a case in which equality ignores the table. Turning
		// the remap on in the copy then gives the same result as in the source.
		memcpy(m_ExecFrequencyRemap, other.m_ExecFrequencyRemap, sizeof(m_ExecFrequencyRemap));
		memcpy(m_FxSamplers, other.m_FxSamplers, sizeof(m_FxSamplers));
		memcpy(m_FxAttributeSamplers, other.m_FxAttributeSamplers, sizeof(m_FxAttributeSamplers));
		memcpy(m_FxRenderers, other.m_FxRenderers, sizeof(m_FxRenderers));
		CopyLists(*this, other);
		return *this;
	}

	// Overwrites every field in the column tables, so individual changes to those fields have to
	// come after this call.
	void	SOptions::SetMode(u32 mode)
	{
		m_Mode = mode;
		// Modes above 2 use the last column, but m_Mode keeps the number given: mode 5 sets the
		// same fields as mode 2 and still compares unequal to it.
		const u32	column = mode < 2 ? mode : 2;
		for (const SBoolColumn &c : kBoolColumns)
			this->*c.m_Field = c.m_Values[column];
		for (const SU32Column &c : kU32Columns)
			this->*c.m_Field = c.m_Values[column];
	}

	bool	SOptions::operator==(const SEffectBuildOptions &other) const
	{
		for (bool SOptions::*f : kComparedBools)
		{
			if (this->*f != other.*f)
				return false;
		}
		for (u32 SOptions::*f : kComparedU32s)
		{
			if (this->*f != other.*f)
				return false;
		}
		// These arrays hold one flag per kind and are compared whole, so a difference in a single
		// kind is enough.
		if (memcmp(m_FxSamplers, other.m_FxSamplers, sizeof(m_FxSamplers)) != 0 ||
			memcmp(m_FxAttributeSamplers, other.m_FxAttributeSamplers, sizeof(m_FxAttributeSamplers)) != 0 ||
			memcmp(m_FxRenderers, other.m_FxRenderers, sizeof(m_FxRenderers)) != 0)
			return false;
		// Both flags are equal here.
		if (m_RemapExecFrequency && memcmp(m_ExecFrequencyRemap, other.m_ExecFrequencyRemap, sizeof(m_ExecFrequencyRemap)) != 0)
			return false;
		// Tags are compared position by position: the same tags in another order are not equal.
		// Checking the counts first keeps the index valid in both lists.
		if (m_BuildTags.Count() != other.m_BuildTags.Count())
			return false;
		for (u32 i = 0; i < m_BuildTags.Count(); ++i)
		{
			if (!(m_BuildTags[i] == other.m_BuildTags[i]))
				return false;
		}
		return m_MessageLevels == other.m_MessageLevels;
	}

	// A kind outside the sampler-data types answers false, the same as a disabled one.
	bool	SOptions::SamplerKindSetting(s32 kind) const
	{
		const SSamplerKind	*k = FindSamplerKind(kind);
		return k != nullptr && m_FxSamplers[k->m_Index];
	}

	// Both switches must be on: turning a kind off in m_FxSamplers turns it off for attribute
	// samplers too, whatever their own flag says.
	bool	SOptions::AttributeSamplerKindSetting(s32 kind) const
	{
		const SSamplerKind	*k = FindSamplerKind(kind);
		return k != nullptr && m_FxAttributeSamplers[k->m_Index] && m_FxSamplers[k->m_Index];
	}

	// Does not return null, even for an unknown kind. The result is a string literal, so it stays
	// valid and must not be freed.
	const char	*Nodegraph::SamplerKindName(s32 kind)
	{
		const SSamplerKind	*k = FindSamplerKind(kind);
		return k != nullptr ? k->m_Name : "Unknown";
	}
}

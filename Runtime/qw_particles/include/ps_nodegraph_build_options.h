// SEffectBuildOptions: the settings that travel with one compile of an
// effect's graphs. A plain value record: built on the stack or inside a
// compile request, copied by assignment, owning its build tags (shared
// CString references) and its message-level overrides.
//
// A new record is in mode 2. SetMode(mode) stores `mode` and resets every
// mode-dependent field to the column of mode 0, 1, or 2 for any other value;
// it leaves the frequency remap, the effect features, the by-kind flags, the
// build tags and the message levels alone, so switches applied before it
// keep their effect there. Determinism and the remap switch are cleared by
// every SetMode: a caller wanting them sets them afterwards.
//
// Equality compares every scalar and flag, the tags in order, the message
// levels as a set of (code, level) pairs, and the remap table only when the
// remap is switched on.
#pragma once

#include "ps_nodegraph_types.h"

#include "kr_string.h"
#include "kr_containers_array.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	struct SEffectBuildOptions
	{
		// Indices of the by-kind sampler flags.
		enum ESamplerKindIndex : u32
		{
			SamplerIndex_AnimTrack = 0, SamplerIndex_Audio, SamplerIndex_Curve, SamplerIndex_EventStream, SamplerIndex_Image,
			SamplerIndex_ImageAtlas, SamplerIndex_Grid, SamplerIndex_Shape, SamplerIndex_Text, SamplerIndex_VectorField,
			SamplerIndex__Count,
		};
		enum ERendererKindIndex : u32
		{
			RendererIndex_Billboard = 0, RendererIndex_Ribbon, RendererIndex_Mesh, RendererIndex_Triangle, RendererIndex_Decal,
			RendererIndex_Light, RendererIndex_Sound,
			RendererIndex__Count,
		};
		static constexpr u32	kExecFrequencyCount = 5;	// Auto, Low, Medium, High, Full

		u32		m_Mode = 2;
		bool	m_SamCfl = false;
		bool	m_InlAttr = false;
		bool	m_NoUserDebug = false;
		bool	m_ResOpt = false;
		bool	m_ResDre = false;
		bool	m_InsLsf = false;
		bool	m_InsCpr = false;
		bool	m_InsCfl = false;
		bool	m_InsCflAggressive = false;
		bool	m_InsCse = false;
		bool	m_InsDre = false;
		bool	m_InsIcb = false;
		bool	m_InsVrp = false;
		bool	m_InsDce = false;
		bool	m_InsDceAggressive = false;
		u32		m_InsFcmpUlps = 0;
		bool	m_StoLsm = false;
		bool	m_StoCfl = false;
		bool	m_StoCsd = false;
		bool	m_StoCsr = false;
		bool	m_StoVrp = false;
		u32		m_StoVrpChanges = 0;
		u32		m_StoVrpPasses = 0;
		bool	m_StoRsr = false;
		bool	m_StoUsr = false;
		bool	m_StoLsr = false;
		bool	m_StoUrr = false;
		bool	m_StoFto = false;
		bool	m_PldOpt = false;
		bool	m_GeoDlr = false;
		bool	m_GeoUlr = false;
		bool	m_GeoPlr = false;
		u32		m_GeoParameter = 0;
		bool	m_GeoVrp = false;
		u32		m_GeoVrpChanges = 0;
		u32		m_GeoVrpPasses = 0;
		u32		m_GeoPasses = 0;
		// Per-layer simulation hints (location Auto 0, CPU 1, GPU 2; storage
		// size; localization), set by the layer-graph compile for each layer.
		u32		m_SimLocation = 0;
		u32		m_StorageSize = 0;
		u32		m_Localization = 0;
		bool	m_Determinism = false;
		u32		m_DeterminismMod = 0;
		bool	m_RemapExecFrequency = false;
		u32		m_ExecFrequencyRemap[kExecFrequencyCount] = { 0, 1, 2, 3, 4 };
		bool	m_FxVisibility = true;
		bool	m_FxTimeScale = true;
		bool	m_FxTeleport = true;
		bool	m_FxSpatialLayers = true;
		bool	m_FxEventPortals = true;
		bool	m_FxSamplers[SamplerIndex__Count];
		bool	m_FxAttributeSamplers[SamplerIndex__Count];
		bool	m_FxRenderers[RendererIndex__Count];
		u32		m_Extra0 = 0;
		u32		m_Extra1 = 0;
		u32		m_Extra2 = 0;
		TArray<CString>			m_BuildTags;
		SCompilerMessageLevels	m_MessageLevels;

		SEffectBuildOptions();
		SEffectBuildOptions(const SEffectBuildOptions &other);
		~SEffectBuildOptions();
		// A list that cannot be copied (out of memory) stays empty in the copy.
		SEffectBuildOptions	&operator=(const SEffectBuildOptions &other);

		void	SetMode(u32 mode);

		bool	operator==(const SEffectBuildOptions &other) const;
		bool	operator!=(const SEffectBuildOptions &other) const { return !(*this == other); }

		// The flags of a sampler kind, given as its sampler-data EDataType
		// (14 "dataCurve" to 23 "dataEventStream"); false for any other value.
		// An attribute sampler is allowed only where samplers of its kind are.
		bool	SamplerKindSetting(s32 kind) const;
		bool	AttributeSamplerKindSetting(s32 kind) const;
	};

	namespace Nodegraph
	{
		// "Curve", "Shape", ... for the sampler-data types 14-23, "Unknown"
		// otherwise.
		const char	*SamplerKindName(s32 kind);
	}
}

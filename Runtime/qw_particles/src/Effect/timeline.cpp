// Timelines and their tracks: class definitions, builds, removal from the
// file, the track's event-stream upkeep, and the data-type helpers.
#include "ps_timeline.h"
#include "ps_nodegraph_fields.h"
#include "ps_samplers_event_stream.h"

#include "hbo_class_definition.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Timeline

	CParticleTimeline::CParticleTimeline() {}
	CParticleTimeline::~CParticleTimeline() {}

	HBO::CClassDefinition	*CParticleTimeline::BuildClassDefinition(CParticleTimeline *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleTimeline>("CParticleTimeline");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("General")
			.AddField("Tracks", p->m_Tracks, HBO::FieldProp_Description("Tracks") | HBO::FieldProp_OnModified(&CParticleTimeline::_OnTracksChanged))
			.SetCategory("Internal")
			.AddField("WorkspacePosition", p->m_WorkspacePosition)
			.AddField("WorkspaceZoom", p->m_WorkspaceZoom, HBO::FieldProp_Default<s32>(20))
			.AddField("Annotations", p->m_Annotations);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleTimeline)

	bool	CParticleTimeline::Build()
	{
		bool	ok = true;
		for (u32 i = 0; i < m_Tracks.Count(); ++i)
		{
			CParticleTimelineTrack	*track = HBO::Cast<CParticleTimelineTrack>(m_Tracks[i].Get());
			if (track != nullptr && track->m_EventChannel != nullptr)
				ok &= track->m_EventChannel->Build();
		}
		return ok;
	}

	void	CParticleTimeline::RemoveFromFileRecursive()
	{
		const TRefPtr<CParticleTimeline>		hold(this);
		TArray<TRefPtr<CParticleTimelineTrack>>	tracks;
		for (u32 i = 0; i < m_Tracks.Count(); ++i)
		{
			CParticleTimelineTrack	*track = HBO::Cast<CParticleTimelineTrack>(m_Tracks[i].Get());
			if (track != nullptr && tracks.PushBack(TRefPtr<CParticleTimelineTrack>(track)) == kInvalidIndex)
				break;		// out of memory: only the tracks collected so far go
		}
		ClearReferencersAll();
		RemoveFromFile();
		for (const TRefPtr<CParticleTimelineTrack> &track : tracks)
			track->RemoveFromFileRecursive();
	}

	//----------------------------------------------------------------------------
	// Track

	CParticleTimelineTrack::CParticleTimelineTrack() {}
	CParticleTimelineTrack::~CParticleTimelineTrack() {}

	HBO::CClassDefinition	*CParticleTimelineTrack::BuildClassDefinition(CParticleTimelineTrack *p)
	{
		typedef CParticleTimelineTrack	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleTimelineTrack");
		if (def == nullptr)
			return nullptr;
		const HBO::SFieldProperties	change = HBO::FieldProp_OnModified(&C::_OnTrackChanged);
		def->SetCategory("General")
			.AddField("CustomName", p->m_Name, HBO::FieldProp_Semantic(27) | HBO::FieldProp_Description("Name of the track") | change)
			.AddField("Description", p->m_Description, HBO::FieldProp_Semantic(28) | HBO::FieldProp_Description("Description of the track"))
			.AddField("CategoryName", p->m_CategoryName, HBO::FieldProp_Description("Track category"))
			.AddField("Enabled", p->m_Enabled, HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_Description("If unchecked, the track will have no effect") | change)
			.AddField("UseSimCache", p->m_UseSimCache, HBO::FieldProp_Default<bool>(false) |
					  HBO::FieldProp_Description("If checked, the track will use a sim-cache to trigger particles") | change)
			.AddField("EventStreamResource", p->m_EventStreamResource, HBO::FieldProp_Semantic(10) |
					  HBO::FieldProp_Description("Path to the file containing the sim-cache (.qwsc)") | change |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_EventStreamResourceState>))
			.SetCategory("Editor")
			.AddField("OverrideColor", p->m_OverrideColor, HBO::FieldProp_Default<bool>(false) |
					  HBO::FieldProp_Description("If enabled, will use the 'EditorColor' property as the track display color"))
			.AddField("EditorColor", p->m_EditorColor, HBO::FieldProp_Default<CUint3>(CUint3(128u)) | HBO::FieldProp_Semantic(17) |
					  HBO::FieldProp_Description("Track editor color") | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_EditorColorState>))
			.SetCategory("Internal")
			.AddField("EventStream", p->m_EventChannel, change)
			.AddField("Collapsed", p->m_Collapsed, HBO::FieldProp_Default<bool>(true));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleTimelineTrack)

	bool	CParticleTimelineTrack::Build()
	{
		return m_EventChannel == nullptr || m_EventChannel->Build();
	}

	void	CParticleTimelineTrack::RemoveFromFileRecursive()
	{
		const TRefPtr<CParticleTimelineTrack>		hold(this);
		const TRefPtr<CResourceDescriptor_EventStream>	stream(m_EventChannel.Get());	// unlinking empties the field
		ClearReferencersAll();
		RemoveFromFile();
		// A compile cache of the effect may sample the stream: the timeline
		// layer of a bake without its source replays it.
		if (stream != nullptr)
			stream->_DeleteFromFileIFN();
	}

	bool	CParticleTimelineTrack::_OnTrackChanged()
	{
		if (!m_OnChanged.Empty())
			m_OnChanged.Broadcast(this);
		if (m_EventChannel == nullptr)
		{
			NotifyReferencers();
			return true;
		}
		// Held: a field callback of the descriptor may drop the track's link.
		const TRefPtr<CResourceDescriptor_EventStream>	stream(m_EventChannel.Get());
		static const u32	s_ResourceIndex = CResourceDescriptor_EventStream::FindFieldIndex("EventStreamResource");
		static const u32	s_SourceIndex = CResourceDescriptor_EventStream::FindFieldIndex("EventSource");
		const CString	path = m_UseSimCache ? m_EventStreamResource : CString();
		const s32		source = m_UseSimCache ? s32(CResourceDescriptor_EventStream::Source_External) : s32(CResourceDescriptor_EventStream::Source_Inline);
		if (!(stream->m_EventStreamResource == path))
			stream->SetField(s_ResourceIndex, &path);
		if (s32(stream->m_EventSource) != source)
			stream->SetField(s_SourceIndex, &source);
		NotifyReferencers();
		return true;
	}

	//----------------------------------------------------------------------------
	// Data-type helpers

	namespace Helpers
	{
		namespace
		{
			constexpr u32	kDataTypeCount = Nodegraph::DataType__Count;
			static_assert(kDataTypeCount == 27);

			// Written once by the particles start-up, before any reader.
			u8		g_ConversionTable[kDataTypeCount][kDataTypeCount] = {};

			struct SShape
			{
				s32		m_Scalar;		// BaseType_Void when the type has no scalar kind
				u32		m_Components;
			};

			SShape	ShapeOf(u32 dataType)
			{
				const s32	script = Nodegraph::kDataTypeInfos[dataType].m_ScriptType;
				if (dataType == Nodegraph::DataType_Auto || !Compiler::IsValidBaseType(script))
					return SShape{ BaseType_Void, 1 };
				return SShape{ Compiler::ScalarTypeOf(script), Compiler::DimensionOf(script) };
			}

			bool	IsNumericScalar(s32 scalar) { return scalar == BaseType_Bool || scalar == BaseType_Int || scalar == BaseType_Float; }
		}

		u32		BaseTypeDenseIndex(s32 baseTypeId)
		{
			if (baseTypeId >= BaseType_Bool && baseTypeId <= BaseType_Bool4)
				return u32(baseTypeId - BaseType_Bool) + 1;
			if (baseTypeId >= BaseType_Int && baseTypeId <= BaseType_Int4)
				return u32(baseTypeId - BaseType_Int) + 5;
			if (baseTypeId >= BaseType_Float && baseTypeId <= BaseType_Float4)
				return u32(baseTypeId - BaseType_Float) + 9;
			return baseTypeId == BaseType_Quaternion ? 13u : 0u;
		}

		bool	BuildDataTypeConversionTable()
		{
			for (u32 i = 0; i < kDataTypeCount; ++i)
			{
				const SShape	from = ShapeOf(i);
				for (u32 j = 0; j < kDataTypeCount; ++j)
				{
					const SShape	to = ShapeOf(j);
					bool	ok = i == j || i == Nodegraph::DataType_Auto || j == Nodegraph::DataType_Auto;
					if (!ok)
					{
						ok = (from.m_Components == 1 || from.m_Components == to.m_Components) &&
							 IsNumericScalar(from.m_Scalar) && IsNumericScalar(to.m_Scalar) &&
							 i != Nodegraph::DataType_Orientation && j != Nodegraph::DataType_Orientation &&
							 (to.m_Scalar != BaseType_Bool || from.m_Scalar == BaseType_Bool);
					}
					g_ConversionTable[i][j] = ok ? 1 : 0;
				}
			}
			return true;
		}

		void	ReleaseDataTypeConversionTable() {}

		bool	CanConvertDataType(s32 from, s32 to)
		{
			if (from < 0 || to < 0 || u32(from) >= kDataTypeCount || u32(to) >= kDataTypeCount)
				return false;
			return g_ConversionTable[from][to] != 0;
		}
	}
}

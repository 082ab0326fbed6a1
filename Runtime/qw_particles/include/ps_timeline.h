// Timelines: the tracks along which the author of a layer graph places
// events. A node graph links its timeline through its field "Timeline"; the
// graph builds, post-builds and removes the timeline with itself, and the
// timeline layers of the connection map are built from its tracks.
//
// - CParticleTimeline: the tracks, the editor's annotations and view.
// - CParticleTimelineTrack: one track (name, category, description, enable
//   flag, editor colour) and its event stream, written inline in the
//   descriptor or read from a simulation cache (".qwsc"). Every change of the
//   track's settings runs m_OnChanged (a timeline layer built from the track
//   listens there to mark itself for rebuilding), then keeps the event-stream
//   descriptor's source and path in step with UseSimCache and
//   EventStreamResource, then notifies the track's referencers.
//
// Field states (0 applies, 1 applies but inactive, 2 does not apply):
// EditorColor is 1 without OverrideColor; EventStreamResource is 2 without
// UseSimCache.
//
// Data-type helpers shared by the graph front end, the timeline layers and
// the spatial-layer script functions: a dense index of the value base types
// and the table of implicit node data-type conversions, built at particles
// start-up.
#pragma once

#include "ps_annotation.h"
#include "ps_nodegraph_types.h"

#include "hbo_declaration.h"
#include "kr_callback_chain.h"
#include "kr_string.h"
#include "kr_string_unicode.h"
#include "kr_string_localized.h"

namespace Flarewisp
{
	class CParticleTimelineTrack;
	class CResourceDescriptor_EventStream;

	class CParticleTimeline : public HBO::TBaseObjectConstructor<CParticleTimeline>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleTimeline);
	public:
		CParticleTimeline();
		~CParticleTimeline() override;

		// Runs the event-stream build of every set track that has a descriptor
		// (all of them, even after a failure); true when all succeed, and for a
		// timeline without tracks. Enabled is not consulted.
		bool	Build();
		void	PostBuild() {}
		// Clears the links others hold to the timeline, removes it from its
		// file, then removes each of its tracks (with the event streams no
		// compiled data reads). The
		// annotations stay in the file.
		void	RemoveFromFileRecursive();

		// Saved fields, in declaration order.
		HBO::TFieldArray<HBO::TClassLink<CParticleTimelineTrack>>	m_Tracks;
		float														m_WorkspacePosition = 0.0f;
		s32															m_WorkspaceZoom = 20;
		HBO::TFieldArray<HBO::TClassLink<CAnnotation>>				m_Annotations;

	private:
		bool	_OnTracksChanged() { NotifyReferencers(); return true; }
	};

	class CParticleTimelineTrack : public HBO::TBaseObjectConstructor<CParticleTimelineTrack>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleTimelineTrack);
	public:
		CParticleTimelineTrack();
		~CParticleTimelineTrack() override;

		// The track's share of its timeline's build: the event stream's build,
		// or true without one.
		virtual bool	Build();
		virtual void	PostBuild() {}
		// Clears the links others hold to the track, removes it from its file,
		// then has its event-stream descriptor delete itself (and its payloads)
		// unless compiled data still reads it (CResourceDescriptor::_DeleteFromFileIFN).
		void			RemoveFromFileRecursive();

		u32				_EditorColorState() const { return m_OverrideColor ? 0u : 1u; }
		u32				_EventStreamResourceState() const { return m_UseSimCache ? 0u : 2u; }
		bool			_OnTrackChanged();

		// Saved fields, in declaration order ("CustomName" is m_Name, "EventStream"
		// is m_EventChannel).
		CStringUnicode		m_Name;
		CStringLocalized	m_Description;
		CStringUnicode		m_CategoryName;
		bool				m_Enabled = true;
		bool				m_UseSimCache = false;
		CString				m_EventStreamResource;
		bool				m_OverrideColor = false;
		CUint3				m_EditorColor = CUint3(128u);
		HBO::TClassLink<CResourceDescriptor_EventStream>	m_EventChannel;
		bool				m_Collapsed = true;

		TCallbackChain<CParticleTimelineTrack*>	m_OnChanged;

	private:
		template<u32 (CParticleTimelineTrack::*_State)() const>
		bool			_IsIgnored() { return (this->*_State)() != 0; }
	};

	typedef TRefPtr<CParticleTimeline>		PParticleTimeline;
	typedef TRefPtr<CParticleTimelineTrack>	PParticleTimelineTrack;

	namespace Helpers
	{
		// Bool to bool4 give 1 to 4, int to int4 5 to 8, float to float4 9 to
		// 12, quaternion 13, every other base type (and any id outside -1..47) 0.
		u32		BaseTypeDenseIndex(s32 baseTypeId);

		// Whether a value of node data type `from` converts implicitly to `to`:
		// equal types, auto on either side, or two bool/int/float types where
		// `from` has one component or as many as `to`, neither is an
		// orientation, and a bool target takes only bools. False for anything
		// outside the 27 types (and before the table is built).
		bool	CanConvertDataType(s32 from, s32 to);
		bool	BuildDataTypeConversionTable();
		void	ReleaseDataTypeConversionTable();
	}
}

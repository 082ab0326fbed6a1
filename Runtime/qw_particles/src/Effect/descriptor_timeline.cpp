// The rebuild of a timeline-track layer: its particles replay the track's
// event stream, triggering the event "Signal" with payloads fetched from the
// stream's columns. This file declares the event and the "EventStream"
// sampler in the descriptor's front-end output and keeps the track's
// listener. The layer's two programs (spawn and per frame) are written
// directly in the compiler's IR, which is not done yet: until then a track
// layer does not build and stays detached from the connection map.
#include "ps_descriptor.h"
#include "ps_renderer_data.h"
#include "ps_samplers_event_stream.h"
#include "ps_timeline.h"

#include "kr_mem.h"

#include <limits>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kSignalPayloadFlags = 8;
		constexpr u32	kEventStreamSamplerKind = 23;
		// Front-end payload kinds.
		constexpr u32	kKind_Generic = 0;
		constexpr u32	kKind_EmittedCount = 3;
		constexpr u32	kKind_External = 4;

		// The smallest and largest component over every value of the payload,
		// as a range of its component type.
		SValueRange	PayloadRange(const CResourceDescriptor_EventStream_Payload &p, u32 dense)
		{
			const u32	components = dense >= 1 && dense <= 12 ? (dense - 1) % 4 + 1 : 4;
			if (dense >= 1 && dense <= 4)
			{
				bool	lo = true, hi = false;
				for (const CBool4 &v : p.m_ValuesB4)
				{
					for (u32 c = 0; c < components; ++c)
					{
						lo = lo && v[c];
						hi = hi || v[c];
					}
				}
				return SValueRange::Bools(p.m_ValuesB4.Empty() ? false : lo, hi);
			}
			if (dense >= 5 && dense <= 8)
			{
				s32	lo = std::numeric_limits<s32>::max(), hi = std::numeric_limits<s32>::min();
				for (const CInt4 &v : p.m_ValuesI4)
				{
					for (u32 c = 0; c < components; ++c)
					{
						lo = v[c] < lo ? v[c] : lo;
						hi = v[c] > hi ? v[c] : hi;
					}
				}
				return p.m_ValuesI4.Empty() ? SValueRange::Ints(0, 0) : SValueRange::Ints(lo, hi);
			}
			float	lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
			for (const CFloat4 &v : p.m_ValuesF4)
			{
				for (u32 c = 0; c < components; ++c)
				{
					lo = v[c] < lo ? v[c] : lo;
					hi = v[c] > hi ? v[c] : hi;
				}
			}
			return p.m_ValuesF4.Empty() ? SValueRange::Floats(0.0f, 0.0f) : SValueRange::Floats(lo, hi);
		}
	}

	void	CParticleDescriptor::_OnTrackModified(CParticleTimelineTrack *)
	{
		m_RebuildPending = true;
	}

	void	CParticleDescriptor::_ListenToTrack(const CParticleTimelineTrack *track)
	{
		if (m_ListenedTrack.Get() == track)
			return;
		typedef TCallbackChain<CParticleTimelineTrack*>	CTrackListeners;
		const CTrackListeners::SCallback	callback = CTrackListeners::Make<CParticleDescriptor, &CParticleDescriptor::_OnTrackModified>(this);
		if (m_ListenedTrack != nullptr)
			m_ListenedTrack->m_OnChanged.Remove(callback);
		m_ListenedTrack = const_cast<CParticleTimelineTrack*>(track);
		if (m_ListenedTrack != nullptr)
			m_ListenedTrack->m_OnChanged.Add(callback);
	}

	bool	CParticleDescriptor::_BuildTimelineScope(const SDescriptorBuildArgs &args)
	{
		Nodegraph::CFrontendOutput			&scope = *m_FrontendOutput;
		const PParticleTimelineTrack		track(const_cast<CParticleTimelineTrack*>(args.m_Track));
		CResourceDescriptor_EventStream		*stream = track->m_EventChannel.Get();
		m_TimelineColumns.Clear();
		if (stream == nullptr)
			return false;

		const u32	signal = scope.m_Events.PushBack(Nodegraph::SFrontendEvent());
		if (signal == kInvalidIndex)
			return false;
		scope.m_Events[signal].m_NameId = CStringId("Signal");
		// The layer the signal feeds may have told which payloads it reads.
		const SParticleDeclaration::SEvent	*downstream = signal < args.m_Events.Count() ? &args.m_Events[signal] : nullptr;
		auto	append = [&](CStringId name, Nodegraph::EDataType type, u32 kind, const SValueRange *range, u32 column) -> bool
		{
			if (downstream != nullptr)
			{
				const u32	p = downstream->FindPayload(name);
				if (p != kInvalidIndex && (downstream->m_Payloads[p].m_Flags & 3u) == 0)
					return true;
			}
			Nodegraph::SPayloadElementList	&list = scope.m_Events[signal].m_Payload;
			const u32	e = list.Append(name, type, kind);
			if (e == kInvalidIndex || m_TimelineColumns.PushBack(column) == kInvalidIndex)
				return false;
			list.m_Elements[e].m_Flags = kSignalPayloadFlags;
			if (range != nullptr)
			{
				const u32	r = scope.m_Ranges.PushBack(*range);
				if (r == kInvalidIndex)
					return false;
				list.m_Elements[e].m_RangeIndex = r;
			}
			return true;
		};

		u32	streamColumns = 0;
		if (stream->m_EventSource == CResourceDescriptor_EventStream::Source_Inline)
		{
			streamColumns = stream->m_Payload.Count();
			for (u32 i = 0; i < stream->m_Payload.Count(); ++i)
			{
				const CResourceDescriptor_EventStream_Payload	*p = stream->m_Payload[i].Get();
				if (p == nullptr)
					continue;
				const u32			dense = Helpers::BaseTypeDenseIndex(s32(p->m_Type));
				const SValueRange	range = PayloadRange(*p, dense);
				if (!append(CStringId(p->m_SelfName), Nodegraph::EDataType(dense), kKind_Generic, &range, i))
					return false;
			}
		}
		// An external stream's payloads come from its simulation cache, whose
		// definitions are not read here yet: none are listed (kind 4, no range,
		// never fetched), and the count and life columns start at 0.
		const bool	external = stream->m_EventSource == CResourceDescriptor_EventStream::Source_External;
		(void)kKind_External;

		const SValueRange	emitted = SValueRange::Ints(0, std::numeric_limits<s32>::max());
		if (!append(CStringId("EmittedCount"), Nodegraph::DataType_Int, kKind_EmittedCount, &emitted, streamColumns))
			return false;
		if (external)
		{
			const SValueRange	life = SValueRange::Floats(0.0f, std::numeric_limits<float>::infinity());
			if (!append(CStringId("SelfLife"), Nodegraph::DataType_Float, kKind_Generic, &life, streamColumns + 1))
				return false;
		}

		if (track->m_Enabled)
		{
			const u32	s = scope.m_Samplers.PushBack(Nodegraph::SFrontendSampler());
			if (s == kInvalidIndex)
				return false;
			scope.m_Samplers[s].m_Name = CString("EventStream");
			scope.m_Samplers[s].m_Kind = kEventStreamSamplerKind;
			scope.m_Samplers[s].m_Key = stream;
		}
		return true;
	}

	bool	CParticleDescriptor::_RebuildFromTimeline(SDescriptorBuildArgs &args)
	{
		if (args.m_Track == nullptr || !_PrepareRebuild(args))
			return false;
		if (!_BeginDeclaration(args, true))
			return false;

		// The track's programs are not written yet, so the build stops after
		// the scope; listeners hear of the failed build as of a graph's.
		_BuildTimelineScope(args);
		if (!m_OnRebuilt.Empty())
			m_OnRebuilt.Broadcast(this);
		return false;
	}
}

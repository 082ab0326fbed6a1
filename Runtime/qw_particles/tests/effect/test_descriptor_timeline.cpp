// Timeline-track layers: the event "Signal" and its payloads (with the stream
// columns they come from), the "EventStream" sampler, and the track's
// listener. The track's programs are not generated yet, so these builds end
// unbuilt; what they declare is checked here.
#include "ps_test_scope.h"
#include "ps_test_support.h"

#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_samplers_event_stream.h"
#include "ps_timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	typedef CResourceDescriptor_EventStream_Payload	CPayload;

	struct SRebuiltCount
	{
		u32		m_Calls = 0;
		void	OnRebuilt(CParticleDescriptor *) { ++m_Calls; }
	};

	class DescriptorTimeline : public ::testing::Test
	{
	protected:
		CParticlesScope				m_Scope;
		CScratchFile				m_File{ "tests/qw_timeline_layer.qwfx" };
		TRefPtr<CParticleEffect>	m_Effect;

		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_Effect = m_File.New<CParticleEffect>();
		}

		PParticleTimelineTrack	Track(CResourceDescriptor_EventStream::ESource source, std::vector<const char*> payloads, bool enabled = true)
		{
			PParticleTimelineTrack	track = m_File.New<CParticleTimelineTrack>();
			TRefPtr<CResourceDescriptor_EventStream>	stream = m_File.New<CResourceDescriptor_EventStream>();
			stream->m_EventSource = source;
			float	v = 1.0f;
			for (const char *name : payloads)
			{
				TRefPtr<CPayload>	p = m_File.New<CPayload>();
				p->m_SelfName = CString(name);
				p->m_Type = CPayload::Type_Float2;
				p->m_ValuesF4.PushBack(CFloat4(v, -v, 100.0f, 100.0f));	// lanes past the type's are ignored
				p->m_ValuesF4.PushBack(CFloat4(2.0f * v, 0.5f, -100.0f, 0.0f));
				v += 1.0f;
				stream->m_Payload.PushBack(HBO::TClassLink<CPayload>(p));
			}
			track->m_EventChannel = stream;
			track->m_Enabled = enabled;
			return track;
		}

		// "name:column" per payload of "Signal".
		static std::string	Signal(const CParticleDescriptor &d)
		{
			const Nodegraph::CFrontendOutput	*out = d.FrontendOutput();
			if (out == nullptr || out->m_Events.Count() != 1 || out->m_Events[0].m_NameId != CStringId("Signal"))
				return "<no signal>";
			std::string	s;
			const TMemoryView<const u32>	columns = d.TimelinePayloadColumns();
			for (u32 i = 0; i < out->m_Events[0].m_Payload.Count(); ++i)
			{
				const Nodegraph::SPayloadElement	&e = out->m_Events[0].m_Payload.m_Elements[i];
				s += std::string(s.empty() ? "" : " ") + e.m_NameId.ToStringData() + ":" +
					 (i < columns.Count() && columns[i] != kInvalidIndex ? std::to_string(columns[i]) : "-");
			}
			return s;
		}
		static bool	HasSampler(const CParticleDescriptor &d)
		{
			const Nodegraph::CFrontendOutput	*out = d.FrontendOutput();
			return out != nullptr && out->m_Samplers.Count() == 1 && out->m_Samplers[0].m_Name.View() == CStringView("EventStream") &&
				   out->m_Samplers[0].m_Kind == 23u;
		}
		TRefPtr<CParticleDescriptor>	Build(const CParticleTimelineTrack *track, SDescriptorBuildArgs &args, SRebuiltCount *count = nullptr)
		{
			args.m_Track = track;
			TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>(m_Effect.Get());
			if (count != nullptr)
				d->m_OnRebuilt.Add(CParticleDescriptor::CListeners::Make<SRebuiltCount, &SRebuiltCount::OnRebuilt>(count));
			EXPECT_FALSE(CParticleDescriptor::Rebuild(d.Get(), args, false));
			EXPECT_EQ(d->m_State, u32(CParticleDescriptor::State_Built));
			return d;
		}
	};

	TEST_F(DescriptorTimeline, SignalPayloadsAndTheirColumns)
	{
		typedef CResourceDescriptor_EventStream	S;
		struct SCase
		{
			const char					*m_Name;
			S::ESource					m_Source;
			std::vector<const char*>	m_Payloads;
			std::vector<const char*>	m_Unused;		// marked unread by the layer the signal feeds
			bool						m_Enabled;
			const char					*m_Signal;
		};
		const SCase	cases[] =
		{
			{ "inline", S::Source_Inline, { "a", "b", "c" }, {}, true, "a:0 b:1 c:2 EmittedCount:3" },
			{ "inline, b unread", S::Source_Inline, { "a", "b", "c" }, { "b" }, true, "a:0 c:2 EmittedCount:3" },
			{ "disabled", S::Source_Inline, { "a" }, {}, false, "a:0 EmittedCount:1" },
			{ "external", S::Source_External, {}, {}, true, "EmittedCount:0 SelfLife:1" },
			{ "external, both unread", S::Source_External, {}, { "EmittedCount", "SelfLife" }, true, "" },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			PParticleTimelineTrack	track = Track(c.m_Source, c.m_Payloads, c.m_Enabled);
			SDescriptorBuildArgs	args;
			if (!c.m_Unused.empty() || c.m_Source == S::Source_Inline)
			{
				// The downstream layer reads "a" (flag 2) and not the unused ones.
				SParticleDeclaration::SEvent	ev(CStringId("Signal"));
				for (const char *name : { "a", "b", "c", "EmittedCount", "SelfLife" })
				{
					SParticleDeclaration::SEvent::SPayload	p;
					p.m_NameId = CStringId(name);
					p.m_Flags = 2;
					for (const char *unused : c.m_Unused)
						p.m_Flags = std::string(unused) == name ? 0u : p.m_Flags;
					ev.m_Payloads.PushBack(p);
				}
				const u32	e = args.m_Events.PushBack(SParticleDeclaration::SEvent());
				ASSERT_TRUE(args.m_Events[e].CopyFrom(ev));
			}
			TRefPtr<CParticleDescriptor>	d = Build(track.Get(), args);
			EXPECT_EQ(Signal(*d), c.m_Signal);
			EXPECT_EQ(HasSampler(*d), c.m_Enabled);
			const Nodegraph::CFrontendOutput	&out = *d->FrontendOutput();
			for (const Nodegraph::SPayloadElement &e : out.m_Events[0].m_Payload.m_Elements)
			{
				EXPECT_EQ(e.m_Flags, 8u);
				ASSERT_LT(e.m_RangeIndex, out.m_Ranges.Count());
			}
		}
	}

	TEST_F(DescriptorTimeline, InlinePayloadTypesAndRanges)
	{
		PParticleTimelineTrack	track = Track(CResourceDescriptor_EventStream::Source_Inline, { "a", "b" });
		SDescriptorBuildArgs	args;
		TRefPtr<CParticleDescriptor>	d = Build(track.Get(), args);
		const Nodegraph::CFrontendOutput	&out = *d->FrontendOutput();
		ASSERT_EQ(out.m_Events[0].m_Payload.Count(), 3u);
		const Nodegraph::SPayloadElement	&b = out.m_Events[0].m_Payload.m_Elements[1];
		EXPECT_EQ(b.m_Type, Nodegraph::DataType_Float2);
		EXPECT_EQ(b.m_Builtin, 0u);
		// "b" holds (2, -2) and (4, 0.5): only the two lanes of a float2 count.
		EXPECT_EQ(out.m_Ranges[b.m_RangeIndex].MinFloat(0), -2.0f);
		EXPECT_EQ(out.m_Ranges[b.m_RangeIndex].MaxFloat(0), 4.0f);
		const Nodegraph::SPayloadElement	&count = out.m_Events[0].m_Payload.m_Elements[2];
		EXPECT_EQ(count.m_Type, Nodegraph::DataType_Int);
		EXPECT_EQ(count.m_Builtin, 3u);
		EXPECT_EQ(out.m_Ranges[count.m_RangeIndex].MinInt(0), 0);
		ASSERT_EQ(out.m_Samplers.Count(), 1u);
		EXPECT_EQ(out.m_Samplers[0].m_Key.Get(), track->m_EventChannel.Get());
	}

	TEST_F(DescriptorTimeline, MissingStreamFailsAndTellsListeners)
	{
		PParticleTimelineTrack	track = m_File.New<CParticleTimelineTrack>();
		SDescriptorBuildArgs	args;
		SRebuiltCount			count;
		TRefPtr<CParticleDescriptor>	d = Build(track.Get(), args, &count);
		EXPECT_EQ(count.m_Calls, 1u);
		EXPECT_FALSE(CParticleDescriptor::IsBuilt(d.Get()));
		EXPECT_EQ(Signal(*d), "<no signal>");
	}

	TEST_F(DescriptorTimeline, TheListenerMovesWithTheTrack)
	{
		PParticleTimelineTrack	first = Track(CResourceDescriptor_EventStream::Source_Inline, { "a" });
		PParticleTimelineTrack	second = Track(CResourceDescriptor_EventStream::Source_Inline, { "a" });
		SDescriptorBuildArgs	args;
		TRefPtr<CParticleDescriptor>	d = Build(first.Get(), args);
		EXPECT_FALSE(CParticleDescriptor::NeedsRebuild(d.Get(), args, false));
		first->m_OnChanged.Broadcast(first.Get());
		EXPECT_TRUE(CParticleDescriptor::NeedsRebuild(d.Get(), args, false));

		SDescriptorBuildArgs	other;
		other.m_Track = second.Get();
		EXPECT_FALSE(CParticleDescriptor::Rebuild(d.Get(), other, false));
		EXPECT_FALSE(CParticleDescriptor::NeedsRebuild(d.Get(), other, false));
		EXPECT_TRUE(first->m_OnChanged.Empty());
		first->m_OnChanged.Broadcast(first.Get());
		EXPECT_FALSE(CParticleDescriptor::NeedsRebuild(d.Get(), other, false));
		second->m_OnChanged.Broadcast(second.Get());
		EXPECT_TRUE(CParticleDescriptor::NeedsRebuild(d.Get(), other, false));
		// Released, the descriptor leaves the track's list.
		d = nullptr;
		EXPECT_TRUE(second->m_OnChanged.Empty());
	}
}

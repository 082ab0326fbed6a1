// Timeline-track layers: the event "Signal" and its payloads (with the stream
// columns they come from), the "EventStream" sampler, the two programs the
// layer writes itself (their placement, what they store, which columns the
// per-frame program fetches), the declaration completed from them, and the
// track's listener.
#include "ps_test_scope.h"
#include "ps_test_support.h"

#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_samplers_event_stream.h"
#include "ps_timeline.h"

#include "cp_ir_module.h"
#include "cp_ir_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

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
		// Builds a new descriptor from the track; `built` is what Rebuild must
		// answer.
		TRefPtr<CParticleDescriptor>	Build(const CParticleTimelineTrack *track, SDescriptorBuildArgs &args, SRebuiltCount *count = nullptr, bool built = true)
		{
			args.m_Track = track;
			TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>(m_Effect.Get());
			if (count != nullptr)
				d->m_OnRebuilt.Add(CParticleDescriptor::CListeners::Make<SRebuiltCount, &SRebuiltCount::OnRebuilt>(count));
			EXPECT_EQ(CParticleDescriptor::Rebuild(d.Get(), args, false), built);
			EXPECT_EQ(d->m_State, u32(CParticleDescriptor::State_Built));
			EXPECT_EQ(CParticleDescriptor::IsBuilt(d.Get()), built);
			return d;
		}

		// The programs in slots 0 to 5 of the single stage row, '-' for none,
		// 's' the spawn program and 'f' the per-frame one.
		static std::string	Slots(const CParticleDescriptor &d)
		{
			if (d.Programs().Count() != 1)
				return "<" + std::to_string(d.Programs().Count()) + " rows>";
			const Nodegraph::SSimStageIRs	&row = d.Programs()[0];
			std::string	s;
			for (u32 slot = 0; slot < Nodegraph::SSimStageIRs::Slot__Count; ++slot)
			{
				const CCompilerIR	*ir = row.m_IRs[slot].Get();
				s += ir == nullptr ? '-' : ir == row.m_IRs[0].Get() ? 's' : 'f';
			}
			return s;
		}

		static std::string	Externals(const CCompilerIR &ir)
		{
			std::string	s;
			for (const CCompilerIRExternalsDef::SExternal &e : ir.Externals().Externals())
				s += std::string(s.empty() ? "" : " ") + e.m_Name.ToStringData();
			return s;
		}

		// The value of a constant operand's first lane.
		static u32	ConstantWord(const CCompilerIR &ir, Compiler::IR::CRegID reg)
		{
			return reg.IsConstant() && reg.Index() < ir.ConstantCount() ? ir.Constants()[reg.Index()].m_Lanes[0] : 0xDEADBEEFu;
		}

		// Per call of `name`, the constant given as its argument `operand`.
		static std::vector<u32>	ConstantArguments(const CCompilerIR &ir, const char *name, u32 operand)
		{
			std::vector<u32>	values;
			const Compiler::IR::CFunction	&fn = *ir.Function();
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const Compiler::IR::SOp_Generic	&op = fn.At(p);
				if (op.m_Opcode == Compiler::IR::Opcode_FunctionCall && op.m_NameWord == CStringId(name).Id())
					values.push_back(ConstantWord(ir, op.Operand(operand)));
			}
			return values;
		}

		// The value stored into an external by the spawn program.
		static bool	StoredWords(const CCompilerIR &ir, const char *external, u32 *out, u32 lanes)
		{
			const Compiler::IR::CFunction	&fn = *ir.Function();
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const Compiler::IR::SOp_Generic	&op = fn.At(p);
				if (op.m_Opcode != Compiler::IR::Opcode_StoreToExternal || op.m_ExternalIndex >= ir.Externals().Count() ||
					ir.Externals()[op.m_ExternalIndex].m_Name != CStringId(external) || !op.Operand(0).IsConstant())
					continue;
				memcpy(out, ir.Constants()[op.Operand(0).Index()].m_Lanes, lanes * 4);
				return true;
			}
			return false;
		}

		static std::string	Fields(const SParticleDeclaration &decl)
		{
			std::string	s;
			for (const SParticleDeclaration::SField &f : decl.m_Fields)
				s += std::string(s.empty() ? "" : " ") + f.m_NameId.ToStringData();
			return s;
		}

		// A downstream event "Signal" that reads every one of these payloads
		// but `unused`.
		static void	Downstream(SDescriptorBuildArgs &args, std::vector<const char*> unused)
		{
			SParticleDeclaration::SEvent	ev(CStringId("Signal"));
			for (const char *name : { "a", "b", "c", "EmittedCount", "SelfLife" })
			{
				SParticleDeclaration::SEvent::SPayload	p;
				p.m_NameId = CStringId(name);
				p.m_Flags = 2;
				for (const char *u : unused)
					p.m_Flags = std::string(u) == name ? 0u : p.m_Flags;
				ev.m_Payloads.PushBack(p);
			}
			const u32	e = args.m_Events.PushBack(SParticleDeclaration::SEvent());
			ASSERT_TRUE(args.m_Events[e].CopyFrom(ev));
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

	TEST_F(DescriptorTimeline, EnabledTrackProgramsAndDeclaration)
	{
		typedef CResourceDescriptor_EventStream	S;
		struct SCase
		{
			const char					*m_Name;
			S::ESource					m_Source;
			std::vector<const char*>	m_Payloads;
			std::vector<const char*>	m_Unused;
			u32							m_Mode;			// of the build options: no effect on the fields
			std::vector<u32>			m_Columns;		// fetched by the per-frame program, in order
		};
		const SCase	cases[] =
		{
			{ "inline, b unread", S::Source_Inline, { "a", "b", "c" }, { "b" }, 1, { 0, 2, 3 } },
			{ "inline, mode 2", S::Source_Inline, { "a", "b", "c" }, {}, 2, { 0, 1, 2, 3 } },
			{ "external", S::Source_External, {}, {}, 1, { 0, 1 } },
			{ "external, both unread", S::Source_External, {}, { "EmittedCount", "SelfLife" }, 1, {} },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			PParticleTimelineTrack	track = Track(c.m_Source, c.m_Payloads);
			SDescriptorBuildArgs	args;
			args.m_BuildOptions.m_Mode = c.m_Mode;
			Downstream(args, c.m_Unused);
			SRebuiltCount					rebuilt;
			TRefPtr<CParticleDescriptor>	d = Build(track.Get(), args, &rebuilt);
			EXPECT_EQ(rebuilt.m_Calls, 1u);
			ASSERT_EQ(Slots(*d), "s---ff");
			const CCompilerIR	&spawn = *d->Programs()[0].m_IRs[0];
			const CCompilerIR	&frame = *d->Programs()[0].m_IRs[4];

			// Unused externals ("scene.time") are gone; the functions stay
			// bound to their objects.
			EXPECT_EQ(Externals(spawn), "self.invLife PrevAge EventAccum");
			EXPECT_TRUE(spawn.ExternalFunctions().Empty());
			EXPECT_EQ(Externals(frame), "self.lifeRatio PrevAge EventAccum ParticleContextS ParticleContextI RandContext Signal EventStream");
			u32	words[2] = { 1, 1 };
			ASSERT_TRUE(StoredWords(spawn, "self.invLife", words, 1));
			EXPECT_EQ(words[0], 0u);
			ASSERT_TRUE(StoredWords(spawn, "PrevAge", words, 1));
			EXPECT_EQ(words[0], 0u);
			ASSERT_TRUE(StoredWords(spawn, "EventAccum", words, 2));
			EXPECT_EQ(words[0] | words[1], 0u);

			// The columns fetched, and the payload index each is appended under.
			EXPECT_EQ(ConstantArguments(frame, "buildPayloadElement", 1), c.m_Columns);
			std::vector<u32>	indices;
			for (u32 i = 0; i < c.m_Columns.size(); ++i)
				indices.push_back(i);
			EXPECT_EQ(ConstantArguments(frame, "appendPayload", 1), indices);
			EXPECT_EQ(ConstantArguments(frame, "initPayload", 0), std::vector<u32>{ 0 });
			EXPECT_EQ(ConstantArguments(frame, "kick", 0).size(), 1u);
			for (const CCompilerIR::SExternalFunction &fn : frame.ExternalFunctions())
			{
				const std::string	name = fn.m_Name.ToStringData();
				const char			*owner = fn.m_External < frame.Externals().Count() ? frame.Externals()[fn.m_External].m_Name.ToStringData() : "";
				EXPECT_STREQ(owner, name == "generate" || name == "duration" || name == "buildPayloadElement" ? "EventStream" :
									name == "initPayload" || name == "appendPayload" || name == "kick" ? "Signal" : "") << name;
			}

			const SParticleDeclaration	&decl = d->m_Declaration;
			EXPECT_TRUE(decl.m_Built);
			EXPECT_EQ(Fields(decl), "self.lifeRatio self.invLife EffectID SelfID _DRandCtx PrevAge EventAccum");
			EXPECT_FALSE(decl.m_IsFrameSubdividable);
			EXPECT_EQ(decl.m_Stages.Count(), 1u);
			ASSERT_EQ(decl.m_Events.Count(), 1u);
			EXPECT_EQ(decl.m_Events[0].m_BuildData, track->m_EventChannel.Get());
			EXPECT_EQ(decl.m_Events[0].m_Payloads.Count(), c.m_Columns.size());
			EXPECT_NE(decl.FindSamplerIndex(CStringId("EventStream")), kInvalidIndex);
			EXPECT_EQ(d->m_Implementation.m_ActiveEvaluatorMask, 0x31u);
		}
	}

	TEST_F(DescriptorTimeline, DisabledTrackDiesAtOnce)
	{
		PParticleTimelineTrack	track = Track(CResourceDescriptor_EventStream::Source_Inline, { "a" }, false);
		SDescriptorBuildArgs	args;
		TRefPtr<CParticleDescriptor>	d = Build(track.Get(), args);
		ASSERT_EQ(Slots(*d), "s-----");
		const CCompilerIR	&spawn = *d->Programs()[0].m_IRs[0];
		EXPECT_EQ(Externals(spawn), "self.invLife");
		EXPECT_TRUE(spawn.ExternalFunctions().Empty());
		u32	word = 0;
		ASSERT_TRUE(StoredWords(spawn, "self.invLife", &word, 1));
		float	invLife = 0.0f;
		memcpy(&invLife, &word, 4);
		EXPECT_TRUE(std::isinf(invLife) && invLife > 0.0f);
		// The event stands, never kicked; there is no sampler to kick it from.
		const SParticleDeclaration	&decl = d->m_Declaration;
		ASSERT_EQ(decl.m_Events.Count(), 1u);
		EXPECT_EQ(decl.m_Events[0].m_NameId, CStringId("Signal"));
		EXPECT_EQ(decl.m_Events[0].m_Payloads.Count(), 2u);
		EXPECT_EQ(decl.FindSamplerIndex(CStringId("EventStream")), kInvalidIndex);
		EXPECT_EQ(d->m_Implementation.m_ActiveEvaluatorMask, 0x1u);
	}

	TEST_F(DescriptorTimeline, MissingStreamFailsAndTellsListeners)
	{
		PParticleTimelineTrack	track = m_File.New<CParticleTimelineTrack>();
		SDescriptorBuildArgs	args;
		SRebuiltCount			count;
		TRefPtr<CParticleDescriptor>	d = Build(track.Get(), args, &count, false);
		EXPECT_EQ(count.m_Calls, 1u);
		EXPECT_EQ(Signal(*d), "<no signal>");
		EXPECT_EQ(Slots(*d), "<0 rows>");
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
		EXPECT_TRUE(CParticleDescriptor::Rebuild(d.Get(), other, false));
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

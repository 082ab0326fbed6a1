// Timeline-track layers: the event "Signal" and its payloads (with the stream
// columns they come from), the "EventStream" sampler, the two programs the
// layer writes itself (their placement, what they store, which columns the
// per-frame program fetches), the declaration completed from them, and the
// track's listener.
#include "ps_test_scope.h"
#include "ps_test_support.h"
#include "resource_world.h"

#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_samplers_event_stream.h"
#include "ps_timeline.h"

#include "cbvm_backend.h"
#include "cbvm_log.h"
#include "cp_compiler.h"
#include "cp_cpu_bindings.h"
#include "cp_ir_module.h"
#include "cp_ir_ops.h"
#include "kr_message_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <map>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	typedef CResourceDescriptor_EventStream_Payload	CPayload;

	// Counts the rebuilt notifications. The descriptor's listener list keeps a raw pointer to it,
	// so the tests declare the counter before the descriptor and it is destroyed after it.
	struct SRebuiltCount
	{
		u32		m_Calls = 0;
		void	OnRebuilt(CParticleDescriptor *) { ++m_Calls; }
	};

	// Shared ground for the layer tests: makes tracks in a scratch file, builds descriptors from
	// them, and turns the results into short strings that one EXPECT_EQ can compare. Members are
	// destroyed in reverse order, so the effect is released before the file and the scope goes
	// last.
	class DescriptorTimeline : public ::testing::Test
	{
	protected:
		CParticlesScope				m_Scope;
		CScratchFile				m_File{ "tests/qw_timeline_layer.qwfx" };
		TRefPtr<CParticleEffect>	m_Effect;

		void	SetUp() override
		{
			// A fatal failure here makes gtest skip the test body, so the helpers below can count
			// on m_Effect.
			ASSERT_TRUE(m_Scope.m_Ok);
			m_Effect = m_File.New<CParticleEffect>();
		}

		// Makes a track with an event stream that holds one float2 payload per name, two values in
		// each. The first value's lanes grow with the position so ranges differ: "a" holds (1, -1)
		// and (2, 0.5), "b" (2, -2) and (4, 0.5), "c" (3, -3) and (6, 0.5). An external source is
		// given an empty list here.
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
			// Anything but exactly one event named "Signal" gives a marker text, so a wrong output
			// shows up as a readable mismatch instead of an index past the end.
			if (out == nullptr || out->m_Events.Count() != 1 || out->m_Events[0].m_NameId != CStringId("Signal"))
				return "<no signal>";
			std::string	s;
			// The columns run parallel to the payload elements. An element without a column, or
			// with kInvalidIndex, prints "-", as "id:-" does for a cache field.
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
			// Answers true for one sampler alone, with the right name and kind. A second sampler,
			// or no front-end output, counts as not having it.
			const Nodegraph::CFrontendOutput	*out = d.FrontendOutput();
			return out != nullptr && out->m_Samplers.Count() == 1 && out->m_Samplers[0].m_Name.View() == CStringView("EventStream") &&
				   out->m_Samplers[0].m_Kind == 23u;
		}
		// Builds a new descriptor from the track; `built` is what Rebuild must
		// answer.
		TRefPtr<CParticleDescriptor>	Build(const CParticleTimelineTrack *track, SDescriptorBuildArgs &args, SRebuiltCount *count = nullptr, bool built = true)
		{
			// The track is written into the caller's own args, so the caller can pass those same
			// args to NeedsRebuild afterwards and get an answer about this build.
			args.m_Track = track;
			TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>(m_Effect.Get());
			// Added before the first Rebuild, otherwise that build's notification would go
			// uncounted.
			if (count != nullptr)
				d->m_OnRebuilt.Add(CParticleDescriptor::CListeners::Make<SRebuiltCount, &SRebuiltCount::OnRebuilt>(count));
			// A failed build also ends in State_Built: the state says that a build took place, and
			// IsBuilt says whether it gave something usable. That is why the state is compared
			// with a fixed value and IsBuilt with `built`.
			EXPECT_EQ(CParticleDescriptor::Rebuild(d.Get(), args, false), built);
			EXPECT_EQ(d->m_State, u32(CParticleDescriptor::State_Built));
			EXPECT_EQ(CParticleDescriptor::IsBuilt(d.Get()), built);
			return d;
		}

		// The programs in slots 0 to 5 of the single stage row, '-' for none,
		// 's' the spawn program and 'f' the per-frame one.
		static std::string	Slots(const CParticleDescriptor &d)
		{
			// Another number of rows is reported as text, such as "<0 rows>" after a failed build,
			// which also keeps the access to row 0 below in range.
			if (d.Programs().Count() != 1)
				return "<" + std::to_string(d.Programs().Count()) + " rows>";
			const Nodegraph::SSimStageIRs	&row = d.Programs()[0];
			std::string	s;
			for (u32 slot = 0; slot < Nodegraph::SSimStageIRs::Slot__Count; ++slot)
			{
				const CCompilerIR	*ir = row.m_IRs[slot].Get();
				// Slots are told apart by pointer: one that shares the program of slot 0 prints
				// 's', any other program prints 'f'. "s---ff" therefore means programs in slots 0,
				// 4 and 5, with the last two different from the first.
				s += ir == nullptr ? '-' : ir == row.m_IRs[0].Get() ? 's' : 'f';
			}
			return s;
		}

		// Joins the names in the order the program lists them, so comparing the text checks the
		// order and the absence of extra externals as well.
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
			// The index is checked before the table is read. A register that is no constant gives
			// 0xDEADBEEF, which differs from the small column and payload indices the tests
			// expect.
			return reg.IsConstant() && reg.Index() < ir.ConstantCount() ? ir.Constants()[reg.Index()].m_Lanes[0] : 0xDEADBEEFu;
		}

		// Per call of `name`, the constant given as its argument `operand`.
		static std::vector<u32>	ConstantArguments(const CCompilerIR &ir, const char *name, u32 operand)
		{
			// Walks the function from its first op to its last, so the values come in program
			// order. `operand` counts the script arguments from 0, without the result or the
			// object: for buildPayloadElement, 0 is the generated value and 1 the column.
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
			// Finds the first store of a constant into the named external and copies `lanes` words
			// of it, so `out` must have room for that many. Stores of computed values are passed
			// over, and false means no constant store was found.
			const Compiler::IR::CFunction	&fn = *ir.Function();
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const Compiler::IR::SOp_Generic	&op = fn.At(p);
				// The external index is tested before it is used to look up the name, so the order
				// of these conditions matters.
				if (op.m_Opcode != Compiler::IR::Opcode_StoreToExternal || op.m_ExternalIndex >= ir.Externals().Count() ||
					ir.Externals()[op.m_ExternalIndex].m_Name != CStringId(external) || !op.Operand(0).IsConstant())
					continue;
				memcpy(out, ir.Constants()[op.Operand(0).Index()].m_Lanes, lanes * 4);
				return true;
			}
			return false;
		}

		// Lists the declaration's fields in their stored order, which the tests compare along with
		// the names.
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
			// Flag value 2 marks a payload as read and 0 as unread. The list names more payloads
			// than a given stream may have; an inline stream, for instance, does not gain a
			// "SelfLife" from it.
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
			// An empty event is pushed first and then filled in place by CopyFrom, whose answer is
			// checked because the copy can fail.
			const u32	e = args.m_Events.PushBack(SParticleDeclaration::SEvent());
			ASSERT_TRUE(args.m_Events[e].CopyFrom(ev));
		}
	};

	// Dropping an unread payload must not renumber the rest, since the column says where the
	// stream keeps the value. With "b" unread the signal is "a:0 c:2 EmittedCount:3": the count
	// stays at 3, the number of inline payloads.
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
			// The plain external case alone is built without a downstream event. Nothing is then
			// marked unread, and both built-in payloads stay.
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
			// Disabling the track takes away the sampler but leaves the signal and its payloads,
			// so layers fed by the event still find it.
			EXPECT_EQ(HasSampler(*d), c.m_Enabled);
			const Nodegraph::CFrontendOutput	&out = *d->FrontendOutput();
			for (const Nodegraph::SPayloadElement &e : out.m_Events[0].m_Payload.m_Elements)
			{
				EXPECT_EQ(e.m_Flags, 8u);
				// Fatal, so that a bad range index ends the case. The payloads here carry a range,
				// unlike the cache fields in the next test.
				ASSERT_LT(e.m_RangeIndex, out.m_Ranges.Count());
			}
		}
	}

	// An external stream lists its cache's fields first (kind 4, no range,
	// never fetched), then "EmittedCount" and "SelfLife" at columns n and
	// n + 1; a field of a type the cache format lacks is left out but still
	// counts as a column.
	TEST_F(DescriptorTimeline, ExternalStreamListsTheCacheFieldsFirst)
	{
		// The handler and the file system are declared before the manager, so they outlive it; the
		// manager holds a pointer to the file system.
		QwResourceTest::TTestHandler<CSimulationCache>	handler;
		QwHboTest::CFakeFileSystem	fs;
		CResourceManager	manager(&fs);
		ASSERT_TRUE(manager.Mapper().RegisterHandler<CSimulationCache>(&handler));
		HBO::CContext		*context = Mem::New<HBO::CContext>(&manager);
		ASSERT_NE(context, nullptr);
		PBaseObjectFile		file = context->FindOrCreateFile(CString("tests/qw_timeline_cache.qwfx"));
		ASSERT_NE(file, nullptr);
		{
			// "damaged" has the same base type as "pos", so its seven channels are what leaves it
			// without a matching type. It sits between two good fields to show that the later ones
			// keep their place.
			CSimulationCache::SField	fields[3];
			fields[0].m_Name = CStringId("id");
			fields[0].m_ChannelCount = 1;
			fields[0].m_BaseType = 25;
			fields[1].m_Name = CStringId("damaged");
			fields[1].m_ChannelCount = 7;
			fields[1].m_BaseType = 31;
			fields[2].m_Name = CStringId("pos");
			fields[2].m_ChannelCount = 3;
			fields[2].m_BaseType = 31;
			CSimulationCache::SFrame	frame;
			u8							points[64] = {};
			const PSimulationCache		cache = Mem::New<CSimulationCache>();
			cache->m_FileBuffer = CRefCountedMemoryBuffer::Alloc(16);
			cache->m_Duration = 1.0f;
			cache->m_IdFieldIndex = 0;
			// The cache points at arrays on this block's stack and does not own them. Whatever
			// holds the cache has to let go before the block ends, which the resets at its end
			// take care of.
			cache->m_Fields = fields;
			cache->m_FieldCount = 3;
			cache->m_Frames = &frame;
			cache->m_FrameCount = 1;
			cache->m_PointData = points;
			// Registered under the same path the stream is given below, so building the stream
			// finds this cache.
			handler.m_Files["caches/burst.qwsc"] = cache;

			TRefPtr<CResourceDescriptor_EventStream>	stream = HBO::CContext::NewObject<CResourceDescriptor_EventStream>(file.Get());
			const CString									path("caches/burst.qwsc");
			const CResourceDescriptor_EventStream::ESource	source = CResourceDescriptor_EventStream::Source_External;
			// Path and source are set through the field table by name, and Build then has to load
			// the cache before the payload view can be read.
			ASSERT_TRUE(stream->SetField(stream->FindFieldIndex("EventStreamResource"), &path));
			ASSERT_TRUE(stream->SetField(stream->FindFieldIndex("EventSource"), &source));
			ASSERT_TRUE(stream->Build());
			// The stream itself still shows three payloads, "damaged" included. It is the
			// descriptor that leaves the field out, and this is why the column count below starts
			// from three.
			ASSERT_EQ(stream->PayloadView().Count(), 3u);
			PParticleTimelineTrack	track = HBO::CContext::NewObject<CParticleTimelineTrack>(file.Get());
			track->m_EventChannel = stream;
			track->m_Enabled = true;

			SDescriptorBuildArgs	args;
			TRefPtr<CParticleDescriptor>	d = Build(track.Get(), args);
			// With three cache fields n is 3, so "EmittedCount" lands on column 3 and "SelfLife"
			// on 4, although just two cache fields are listed before them.
			EXPECT_EQ(Signal(*d), "id:- pos:- EmittedCount:3 SelfLife:4");
			const Nodegraph::CFrontendOutput	&out = *d->FrontendOutput();
			ASSERT_EQ(out.m_Events[0].m_Payload.Count(), 4u);
			const Nodegraph::SPayloadElement	&id = out.m_Events[0].m_Payload.m_Elements[0];
			const Nodegraph::SPayloadElement	&pos = out.m_Events[0].m_Payload.m_Elements[1];
			EXPECT_EQ(id.m_Type, Nodegraph::DataType_Int);
			EXPECT_EQ(pos.m_Type, Nodegraph::DataType_Float3);
			EXPECT_EQ(pos.m_Builtin, 4u);
			EXPECT_EQ(pos.m_Flags, 8u);
			// Code that reads ranges must test for kInvalidIndex before it indexes m_Ranges with a
			// cache field's element.
			EXPECT_EQ(pos.m_RangeIndex, kInvalidIndex);
			// Users go first: the descriptor, then the track, then the stream, and last the
			// handler's own reference to the cache.
			d = nullptr;
			track = nullptr;
			stream = nullptr;
			handler.Clear();
		}
		// The context was allocated by hand, so it is deleted by hand, after its file is unloaded
		// and released and while the manager it was made with still exists.
		file->Unload();
		file = nullptr;
		Mem::Delete(context);
		manager.Mapper().UnregisterHandler<CSimulationCache>(&handler);
	}

	// Without a downstream event no payload is dropped, so "a", "b" and the count sit at elements
	// 0, 1 and 2.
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
		// One range spans the lanes together: lane 0 reports a minimum of -2, though -2 occurs in
		// the y lane of "b" and its x lane holds just 2 and 4.
		EXPECT_EQ(out.m_Ranges[b.m_RangeIndex].MaxFloat(0), 4.0f);
		const Nodegraph::SPayloadElement	&count = out.m_Events[0].m_Payload.m_Elements[2];
		EXPECT_EQ(count.m_Type, Nodegraph::DataType_Int);
		EXPECT_EQ(count.m_Builtin, 3u);
		EXPECT_EQ(out.m_Ranges[count.m_RangeIndex].MinInt(0), 0);
		ASSERT_EQ(out.m_Samplers.Count(), 1u);
		// The sampler is keyed by the stream object itself, the same object the declaration keeps
		// as the event's build data.
		EXPECT_EQ(out.m_Samplers[0].m_Key.Get(), track->m_EventChannel.Get());
	}

	// Follows an enabled track from its two programs to the completed declaration. The cases vary
	// the source, the unread payloads and the build mode; the slots, externals and fields must
	// come out the same in all of them.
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
			// One build sends one notification, neither none nor one per program.
			EXPECT_EQ(rebuilt.m_Calls, 1u);
			ASSERT_EQ(Slots(*d), "s---ff");
			// The frame program is taken from slot 4; slot 5 also holds a program that is not the
			// spawn one.
			const CCompilerIR	&spawn = *d->Programs()[0].m_IRs[0];
			const CCompilerIR	&frame = *d->Programs()[0].m_IRs[4];

			// Unused externals ("scene.time") are gone; the functions stay
			// bound to their objects.
			EXPECT_EQ(Externals(spawn), "self.invLife PrevAge EventAccum");
			EXPECT_TRUE(spawn.ExternalFunctions().Empty());
			EXPECT_EQ(Externals(frame), "self.lifeRatio PrevAge EventAccum ParticleContextS ParticleContextI RandContext Signal EventStream");
			// Starts at 1 so that the zeros below must come from the program's constants and not
			// from the initial values.
			u32	words[2] = { 1, 1 };
			ASSERT_TRUE(StoredWords(spawn, "self.invLife", words, 1));
			EXPECT_EQ(words[0], 0u);
			ASSERT_TRUE(StoredWords(spawn, "PrevAge", words, 1));
			EXPECT_EQ(words[0], 0u);
			ASSERT_TRUE(StoredWords(spawn, "EventAccum", words, 2));
			EXPECT_EQ(words[0] | words[1], 0u);

			// The columns fetched, and the payload index each is appended under.
			EXPECT_EQ(ConstantArguments(frame, "buildPayloadElement", 1), c.m_Columns);
			// Columns may have gaps but payload indices do not: with "b" unread, columns 0, 2 and
			// 3 are appended under indices 0, 1 and 2.
			std::vector<u32>	indices;
			for (u32 i = 0; i < c.m_Columns.size(); ++i)
				indices.push_back(i);
			EXPECT_EQ(ConstantArguments(frame, "appendPayload", 1), indices);
			EXPECT_EQ(ConstantArguments(frame, "initPayload", 0), std::vector<u32>{ 0 });
			// The kicked payload is built at run time, so its value here means nothing. The size
			// shows that the program holds a single kick.
			EXPECT_EQ(ConstantArguments(frame, "kick", 0).size(), 1u);
			for (const CCompilerIR::SExternalFunction &fn : frame.ExternalFunctions())
			{
				const std::string	name = fn.m_Name.ToStringData();
				// A function whose external index lies outside the list belongs to no object and
				// gets an empty owner, as effect.age does.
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
			// The declaration keeps just the payloads that are read, so this count equals the
			// number of columns fetched, down to 0 when both external payloads are unread.
			EXPECT_EQ(decl.m_Events[0].m_Payloads.Count(), c.m_Columns.size());
			EXPECT_NE(decl.FindSamplerIndex(CStringId("EventStream")), kInvalidIndex);
			// One bit per slot: 0x31 has bits 0, 4 and 5 set, which matches "s---ff".
			EXPECT_EQ(d->m_Implementation.m_ActiveEvaluatorMask, 0x31u);
			// Kicked, by an unknown count.
			EXPECT_FALSE(d->EventHasFixedCount(0));
			EXPECT_EQ(d->EventEmitCount(0), kInvalidIndex);
		}
	}

	// A disabled track keeps its event but gets a spawn program alone, which stores an infinite
	// inverse life, meaning a lifetime of zero.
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
		// The constant is held as raw bits, so it is copied into a float and not converted from an
		// integer.
		memcpy(&invLife, &word, 4);
		EXPECT_TRUE(std::isinf(invLife) && invLife > 0.0f);
		// The event stands, never kicked; there is no sampler to kick it from.
		const SParticleDeclaration	&decl = d->m_Declaration;
		ASSERT_EQ(decl.m_Events.Count(), 1u);
		EXPECT_EQ(decl.m_Events[0].m_NameId, CStringId("Signal"));
		// The two payloads are "a" and "EmittedCount", the same as for an enabled track.
		EXPECT_EQ(decl.m_Events[0].m_Payloads.Count(), 2u);
		EXPECT_EQ(decl.FindSamplerIndex(CStringId("EventStream")), kInvalidIndex);
		// Bit 0 alone, in step with the slots "s-----".
		EXPECT_EQ(d->m_Implementation.m_ActiveEvaluatorMask, 0x1u);
	}

	// The track has no event channel. The build must fail and leave no event and no program row,
	// yet still notify its listeners once, so that they learn of the failure.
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

	// The descriptor listens to the track it was last built from. A broadcast marks it for
	// rebuild, and building from another track moves the listener there, so later changes of the
	// old track no longer count.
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
		// Calls Rebuild directly because Build would create a new descriptor, and the point is to
		// move an existing one. This rebuild also clears the mark left by the first track's
		// broadcast.
		EXPECT_TRUE(CParticleDescriptor::Rebuild(d.Get(), other, false));
		EXPECT_FALSE(CParticleDescriptor::NeedsRebuild(d.Get(), other, false));
		// An empty list proves that the old listener was removed, not just ignored.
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

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	typedef Compiler::SCPUStreamView	SView;

	// Stand-ins for the stream sampler and the script functions, which only
	// need to show what the programs hand them and do with their answers.
	// Each result travels through a view of the batch (slot 0), then comes
	// the object the call is on, then the arguments: views for per-particle
	// values, constants by value, contexts as handles.
	struct SWorld
	{
		// The first three values are what the Age, Duration and IsRunning stubs answer; the two
		// lists are what the Kick stub records. A test sets the former before a run and reads the
		// latter after it.
		float				m_Age = 0.0f;
		float				m_Duration = 0.0f;
		bool				m_Running = true;
		std::vector<s32>	m_Kicked;
		std::vector<void*>	m_KickObjects;
	};
	// Global because the stubs are plain functions that reach it by name. SetUp resets it so that
	// nothing carries over between tests.
	SWorld	g_World;

	// Steps by the view's own stride, so a stride of 0 gives the same element for all indices and
	// a shared value reads like a column.
	template<typename T> T		&At(void *view, u32 i) { SView *v = static_cast<SView*>(view); return *reinterpret_cast<T*>(static_cast<u8*>(v->m_Data) + i * v->m_Stride); }
	u32		Count(void *view) { return static_cast<SView*>(view)->m_Count; }
	// A constant argument sits in the bytes of the pointer slot itself. Its first four bytes are
	// copied out, and the slot is not followed as an address.
	s32		Value(void *slot) { s32 v; memcpy(&v, &slot, 4); return v; }

	void	Age(void *const *s, u32, void *, void *) { for (u32 i = 0; i < Count(s[0]); ++i) At<float>(s[0], i) = g_World.m_Age; }
	void	Duration(void *const *s, u32, void *, void *) { for (u32 i = 0; i < Count(s[0]); ++i) At<float>(s[0], i) = g_World.m_Duration; }
	void	IsRunning(void *const *s, u32, void *, void *)
	{
		SView	*v = static_cast<SView*>(s[0]);
		// True is written as all bits set and not as 1, across the full stride of the result. With
		// a stride of 0 a single byte is written.
		for (u32 i = 0; i < v->m_Count; ++i)
			memset(static_cast<u8*>(v->m_Data) + i * v->m_Stride, g_World.m_Running ? 0xFF : 0, v->m_Stride != 0 ? v->m_Stride : 1);
	}
	// (result, stream, accum, prevAge, age, ctxS): x the events (the
	// previous age in tenths), y and z the accumulator moved on.
	void	Generate(void *const *s, u32, void *, void *)
	{
		for (u32 i = 0; i < Count(s[0]); ++i)
		{
			s32	*out = &At<s32>(s[0], i);
			// A previous age of 0.5 gives 5 events, and 2.0 gives 20. The other two lanes move the
			// accumulator on by 1 and 2, which lets the test follow it from frame to frame.
			out[0] = s32(At<float>(s[3], i) * 10.0f);
			out[1] = At<s32>(s[2], i) + 1;
			out[2] = (&At<s32>(s[2], i))[1] + 2;
		}
	}
	// (result, signal, 0, gen, ctxS)
	void	InitPayload(void *const *s, u32, void *, void *) { for (u32 i = 0; i < Count(s[0]); ++i) At<s32>(s[0], i) = Value(s[2]) + At<s32>(s[3], i); }
	// (result, stream, gen, column, ctxS)
	void	BuildElement(void *const *s, u32, void *, void *) { for (u32 i = 0; i < Count(s[0]); ++i) At<s32>(s[0], i) = Value(s[3]); }
	// (result, signal, payload, index, element, ctxS): one decimal digit per
	// element, so the kicked value spells the elements in order.
	void	AppendPayload(void *const *s, u32, void *, void *)
	{
		for (u32 i = 0; i < Count(s[0]); ++i)
			At<s32>(s[0], i) = At<s32>(s[2], i) * 10 + At<s32>(s[4], i) + 1;
	}
	// (signal, payload, rand, ctxS)
	void	Kick(void *const *s, u32, void *, void *)
	{
		// A kick has no result, so slot 0 is already the object. The object is recorded once per
		// call and the payload once per particle.
		g_World.m_KickObjects.push_back(s[0]);
		for (u32 i = 0; i < Count(s[1]); ++i)
			g_World.m_Kicked.push_back(At<s32>(s[1], i));
	}

	// The prefix is the type of the object a function is called on, empty for free functions. The
	// name includes the argument types and must match the one the compiled program asks for.
	struct SStub { const char *m_Prefix; const char *m_Name; Compiler::FCPUCallStub m_Stub; };
	const SStub	kStubs[] =
	{
		{ "samplerEventStream", "generate_int2_float_float_pCtxS", &Generate },
		{ "samplerEventStream", "duration_pCtxI", &Duration },
		{ "samplerEventStream", "buildPayloadElement_int3_int_pCtxS", &BuildElement },
		{ "particleEvent", "initPayload_int_int3_pCtxS", &InitPayload },
		{ "particleEvent", "appendPayload_int_int_int_pCtxS", &AppendPayload },
		{ "particleEvent", "kick_int_RandCtx_pCtxS", &Kick },
		{ "", "effect.isRunning_pCtxI", &IsRunning },
		{ "", "effect.age_pCtxI", &Age },
	};

	// Adds the compiler and the CPU VM to the fixture and swaps the stubs into the process-wide
	// binding table. What they displace is kept and put back in TearDown, so other tests see their
	// own bindings again.
	class DescriptorTimelineVM : public DescriptorTimeline
	{
	protected:
		// Remembers whether Startup succeeded, so that TearDown shuts down a compiler that was
		// really started.
		bool							m_Compiler = false;
		std::vector<Compiler::SCPUBinding>	m_Replaced;		// the bindings ours stand in for, restored at the end

		void	SetUp() override
		{
			DescriptorTimeline::SetUp();
			m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
			ASSERT_TRUE(m_Compiler);
			// Registered just when no class is set, so a second test in the same process keeps the
			// one already there.
			if (CBVM::LogClass() == CLog::kClassUnknown)
				CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
			ASSERT_TRUE(CBVM::StartupThreadBuffers());
			ASSERT_TRUE(Compiler::CPUBindingTableExists() || Compiler::CreateCPUBindingTable());
			// Sized before the loop, one entry per stub. An entry whose call stub stays null means
			// that there was nothing to restore.
			m_Replaced.resize(std::size(kStubs));
			for (u32 i = 0; i < std::size(kStubs); ++i)
			{
				Compiler::SCPUBinding	ours;
				ours.m_CallStub = reinterpret_cast<void*>(kStubs[i].m_Stub);
				ours.m_Function = &g_World;
				// Registering fails when the name is already bound. The old binding is then looked
				// up, saved, removed and replaced. The lookup takes one joined key, such as
				// "samplerEventStream:duration_pCtxI", while the other calls take prefix and name
				// apart.
				if (Compiler::RegisterCPUFunction(CStringView(kStubs[i].m_Prefix), CStringView(kStubs[i].m_Name), ours))
					continue;
				const std::string	key = *kStubs[i].m_Prefix != '\0' ? std::string(kStubs[i].m_Prefix) + ":" + kStubs[i].m_Name : kStubs[i].m_Name;
				ASSERT_TRUE(Compiler::FindCPUBinding(CStringView(key.c_str()), m_Replaced[i]));
				ASSERT_TRUE(Compiler::UnregisterCPUFunction(CStringView(kStubs[i].m_Prefix), CStringView(kStubs[i].m_Name), m_Replaced[i]));
				ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView(kStubs[i].m_Prefix), CStringView(kStubs[i].m_Name), ours));
			}
			g_World = SWorld();
		}
		void	TearDown() override
		{
			// gtest runs TearDown after a failed SetUp too, and m_Replaced may still be empty
			// then, hence the first bound.
			for (u32 i = 0; i < m_Replaced.size() && i < std::size(kStubs); ++i)
			{
				// Removal takes the binding as well as the name, so it is put together again from
				// the same stub and object as in SetUp.
				Compiler::SCPUBinding	ours;
				ours.m_CallStub = reinterpret_cast<void*>(kStubs[i].m_Stub);
				ours.m_Function = &g_World;
				Compiler::UnregisterCPUFunction(CStringView(kStubs[i].m_Prefix), CStringView(kStubs[i].m_Name), ours);
				// The old binding goes back after ours is removed, since a name that is still
				// taken refuses a new registration.
				if (m_Replaced[i].m_CallStub != nullptr)
					Compiler::RegisterCPUFunction(CStringView(kStubs[i].m_Prefix), CStringView(kStubs[i].m_Name), m_Replaced[i]);
			}
			if (m_Compiler)
				CQWCompiler::Shutdown();
			DescriptorTimeline::TearDown();
		}

		static PCompilerBackendCPUProgram_VM	CompileAndLink(const CCompilerIR &ir, std::string &failure)
		{
			CCompilerBackendCPU_VM			*backend = CCompilerBackendCPU_VM::GetOrCreate();
			// Without a backend the program stays null and is reported as "compile failed", like a
			// compile that gives nothing.
			PCompilerBackendCPUProgram_VM	program = backend != nullptr ? backend->Compile(ir, 2) : nullptr;
			CMessageStream					messages;
			if (program == nullptr || !program->Link(messages))
			{
				failure = program == nullptr ? "compile failed" : "link failed";
				// The messages are filled by Link, so they add detail to a link failure; after a
				// failed compile the stream is still empty.
				for (u32 i = 0; i < messages.Count(); ++i)
					failure += std::string("\n") + messages[i].m_Text.Str();
				return nullptr;
			}
			return program;
		}
	};

	// Per-particle columns and shared objects, bound by external name.
	struct SColumns
	{
		// The number of particles in a run. The columns start with values other than zero, such as
		// -1, 9 and 7, so the zeros expected after spawn must have been written by the program.
		static constexpr u32	kCount = 3;
		float	m_LifeRatio[kCount] = { 0.25f, 0.5f, 0.75f };
		float	m_InvLife[kCount] = { -1.0f, -1.0f, -1.0f };
		float	m_PrevAge[kCount] = { 9.0f, 9.0f, 9.0f };
		s32		m_Accum[kCount][2] = { { 7, 7 }, { 7, 7 }, { 7, 7 } };
		u32		m_EffectIDs[kCount] = { 0, 0, 1 };
		// The shared objects are just recognisable numbers. The program passes the number on as
		// the handle, which is how the test knows "Signal" again in the recorded kick.
		u64		m_Context = 0x1234;
		u64		m_Signal = 0x5150;
		u64		m_Stream = 0x5EA5;

		bool	Run(const CCompilerBackendCPUProgram_VM &program, std::string &failure)
		{
			// Maps a name to its data and stride in bytes: 4 or 8 for a value per particle, 0 for
			// an object the whole batch shares. Names the program does not use are not looked up.
			const std::map<std::string, std::pair<void*, u32>>	columns =
			{
				{ "self.lifeRatio", { m_LifeRatio, 4 } }, { "self.invLife", { m_InvLife, 4 } }, { "PrevAge", { m_PrevAge, 4 } },
				{ "EventAccum", { m_Accum, 8 } }, { "ParticleContextS", { &m_Context, 0 } }, { "ParticleContextI", { &m_Context, 0 } },
				{ "RandContext", { &m_Context, 0 } }, { "EffectID", { m_EffectIDs, 4 } }, { "Signal", { &m_Signal, 0 } }, { "EventStream", { &m_Stream, 0 } },
			};
			TMemoryView<const SRuntimeExternal>	externals = program.Externals();
			std::vector<CRuntimeCPUBindings::SExternalBinding>	bindings(externals.Count());
			// Bindings follow the order of the program's externals, not that of the map. A name
			// missing from the map stops the run with a message, so no binding is left without
			// data.
			for (u32 e = 0; e < externals.Count(); ++e)
			{
				const std::string	name = CStringId::FromId(externals[e].m_Name).ToStringData();
				const auto			it = columns.find(name);
				if (it == columns.end())
				{
					failure = "unbound external " + name;
					return false;
				}
				bindings[e].m_Data = it->second.first;
				// The stride takes the low 30 bits, and the top two hold 3 minus the skip flags. A
				// stride of 4 with no skip flags gives 0xC0000004.
				bindings[e].m_StrideWord = it->second.second | ((3u - externals[e].m_SkipFlags) << 30);
			}
			CRuntimeCPUBindings	run;
			// The run borrows the vector's storage, so `bindings` has to stay alive and unchanged
			// until Run returns.
			run.m_Bindings = bindings.data();
			run.m_BindingCount = u32(bindings.size());
			if (!program.Run(run, SRunOptions(), kCount))
			{
				failure = "run failed";
				return false;
			}
			return true;
		}
	};

	// An inline stream of three payloads, the second unread: the programs
	// compile and link for the CPU VM; spawn resets the particle, then each
	// frame hands the stream the ages and accumulator, kicks "Signal" with
	// the elements of columns 0, 2 and 3, and ends the life once the stream
	// is over or the effect stops.
	TEST_F(DescriptorTimelineVM, ProgramsRunOnTheCPUVM)
	{
		PParticleTimelineTrack	track = Track(CResourceDescriptor_EventStream::Source_Inline, { "a", "b", "c" });
		SDescriptorBuildArgs	args;
		Downstream(args, { "b" });
		TRefPtr<CParticleDescriptor>	d = Build(track.Get(), args);
		ASSERT_EQ(Slots(*d), "s---ff");
		std::string	failure;
		PCompilerBackendCPUProgram_VM	spawn = CompileAndLink(*d->Programs()[0].m_IRs[0], failure);
		ASSERT_NE(spawn, nullptr) << failure;
		PCompilerBackendCPUProgram_VM	frame = CompileAndLink(*d->Programs()[0].m_IRs[4], failure);
		ASSERT_NE(frame, nullptr) << failure;

		SColumns	p;
		// Spawn has to run first: the frames below work on the same columns and count from the
		// zeros it leaves.
		ASSERT_TRUE(p.Run(*spawn, failure)) << failure;
		for (u32 i = 0; i < SColumns::kCount; ++i)
		{
			EXPECT_EQ(p.m_InvLife[i], 0.0f);
			EXPECT_EQ(p.m_PrevAge[i], 0.0f);
			EXPECT_EQ(p.m_Accum[i][0], 0);
			EXPECT_EQ(p.m_Accum[i][1], 0);
		}

		struct SFrame
		{
			float	m_Age;
			float	m_Duration;
			bool	m_Running;
			bool	m_Alive;
		};
		// The particle stays alive while the age is at most the duration and the effect runs. The
		// last frame puts the age back to 1, inside the duration, so the stopped effect alone is
		// what ends the life.
		const SFrame	frames[] =
		{
			{ 0.5f, 2.0f, true, true },
			{ 2.0f, 2.0f, true, true },		// the last instant of the stream
			{ 2.5f, 2.0f, true, false },
			{ 1.0f, 2.0f, false, false },
		};
		// These two mirror the program's own state on the test's side, starting from what spawn
		// wrote.
		float	prevAge = 0.0f;
		s32		accum[2] = { 0, 0 };
		for (const SFrame &f : frames)
		{
			SCOPED_TRACE(f.m_Age);
			g_World.m_Age = f.m_Age;
			g_World.m_Duration = f.m_Duration;
			g_World.m_Running = f.m_Running;
			g_World.m_Kicked.clear();
			g_World.m_KickObjects.clear();
			// Set back before each frame, because a frame that ended the life leaves 1 behind and
			// would hide what the next one does.
			for (float &r : p.m_LifeRatio)
				r = 0.25f;
			ASSERT_TRUE(p.Run(*frame, failure)) << failure;
			// initPayload gives the event count (previous age in tenths), then
			// each fetched column c appends the digit c + 1.
			const s32	expected = ((s32(prevAge * 10.0f) * 10 + 1) * 10 + 3) * 10 + 4;
			// The value kicked is 134 in the first frame, where the previous age is 0, then 5134,
			// 20134 and 25134 as it becomes 0.5, 2 and 2.5. The digits 1, 3 and 4 stand for
			// columns 0, 2 and 3. The accumulator ends at 4 and 8 after the four frames.
			accum[0] += 1;
			accum[1] += 2;
			// One kick per particle is expected in the frames that end the life as well, so events
			// due up to that moment still go out.
			ASSERT_EQ(g_World.m_Kicked.size(), size_t(SColumns::kCount));
			EXPECT_EQ(g_World.m_KickObjects[0], reinterpret_cast<void*>(p.m_Signal));
			for (u32 i = 0; i < SColumns::kCount; ++i)
			{
				EXPECT_EQ(g_World.m_Kicked[i], expected) << i;
				EXPECT_EQ(p.m_PrevAge[i], f.m_Age);
				EXPECT_EQ(p.m_Accum[i][0], accum[0]);
				EXPECT_EQ(p.m_Accum[i][1], accum[1]);
				// A life ratio of 1 marks the end of life; a living particle's ratio is left as it
				// was.
				EXPECT_EQ(p.m_LifeRatio[i], f.m_Alive ? 0.25f : 1.0f);
			}
			prevAge = f.m_Age;
		}
	}

	// A disabled track's spawn program alone: the life ends at once.
	TEST_F(DescriptorTimelineVM, DisabledSpawnRunsOnTheCPUVM)
	{
		PParticleTimelineTrack	track = Track(CResourceDescriptor_EventStream::Source_Inline, { "a" }, false);
		SDescriptorBuildArgs	args;
		TRefPtr<CParticleDescriptor>	d = Build(track.Get(), args);
		ASSERT_EQ(Slots(*d), "s-----");
		std::string	failure;
		PCompilerBackendCPUProgram_VM	spawn = CompileAndLink(*d->Programs()[0].m_IRs[0], failure);
		ASSERT_NE(spawn, nullptr) << failure;
		SColumns	p;
		// The columns start at -1, so an infinity found afterwards was stored by the program in
		// that particle's own element.
		ASSERT_TRUE(p.Run(*spawn, failure)) << failure;
		for (float invLife : p.m_InvLife)
			EXPECT_TRUE(std::isinf(invLife) && invLife > 0.0f);
	}
}

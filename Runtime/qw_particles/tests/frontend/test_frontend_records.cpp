// The records around one layer build: the descriptor build arguments (their
// comparison, copy and range table), the declaration's look-ups, the
// front-end output's lists and clearing, the renderer container's flat
// index, and the descriptor's rebuild from a graph played over the driver.
#include "frontend_driver_harness.h"

#include <gtest/gtest.h>

namespace
{
	using namespace Flarewisp;
	using namespace Flarewisp::Nodegraph;
	using namespace QwParticlesTest;

	// Gives each input that the change table below touches a known starting value, and adds one
	// portal query as an output. The graph pointer is only stored and cast, so the caller can pass
	// an address with no object behind it.
	void	FillArgs(SDescriptorBuildArgs &a, const CParticleNodeGraph *graph)
	{
		a.m_Graph = graph;
		a.m_ScopePath.PushBack(reinterpret_cast<const CBaseObject*>(graph));
		a.m_EmitDebugInfo = true;
		SParticleDeclaration::SEvent	e;
		e.m_NameId = CStringId("OnDeath");
		SParticleDeclaration::SEvent::SPayload	p;
		p.m_NameId = CStringId("pos");
		p.m_Type = BaseType_Float3;
		e.m_Payloads.PushBack(p);
		a.m_Events.PushBack(static_cast<SParticleDeclaration::SEvent&&>(e));
		a.m_SpawnEvent.m_NameId = CStringId("OnSpawn");
		a.InternRange(SValueRange::Floats(0.0f, 1.0f));
		SPinInputDigest	d;
		d.m_NameId = CStringId("Rate");
		// The digest row of the change table sets element 15 instead, so a comparison that stopped
		// after the first few elements would miss that change.
		d.m_Digest[3] = 7;
		a.m_PinDigests.PushBack(d);
		a.m_UnconnectedEventsMask = 0x5;
		SPortalBuildQuery	q;
		q.m_Name = CString("portal");
		q.m_Path.PushBack(42);
		a.m_PortalQueries.PushBack(static_cast<SPortalBuildQuery&&>(q));
	}

	// Copies a filled record and expects equality, then alters one member per fresh copy and
	// expects inequality.
	TEST(FrontendRecords, BuildArgsEqualsEveryInputButThePortalQueries)
	{
		const CParticleNodeGraph	*graph = reinterpret_cast<const CParticleNodeGraph*>(uintptr_t(0x1000));
		SDescriptorBuildArgs		a;
		FillArgs(a, graph);
		SDescriptorBuildArgs		b;
		// The copy carries the portal queries too, although Equals leaves them out. That is why
		// they are checked by hand below.
		ASSERT_TRUE(b.CopyFrom(a));
		EXPECT_TRUE(a.Equals(b));
		ASSERT_EQ(b.m_PortalQueries.Count(), 1u);
		EXPECT_EQ(b.m_PortalQueries[0].m_Path[0], 42u);
		b.m_PortalQueries.Clear();
		EXPECT_TRUE(a.Equals(b));	// an output of the build

		// Lambdas without captures convert to this plain function pointer, so a change can sit in
		// the table beside its name. A new row must leave a value that FillArgs did not, as the
		// mask row does by going from 5 to 0.
		typedef void	(*FChange)(SDescriptorBuildArgs &);
		const std::pair<const char*, FChange>	changes[] =
		{
			{ "graph", [](SDescriptorBuildArgs &x) { x.m_Graph = nullptr; } },
			{ "scope path", [](SDescriptorBuildArgs &x) { x.m_ScopePath.PushBack(nullptr); } },
			{ "options", [](SDescriptorBuildArgs &x) { x.m_BuildOptions.m_InsCse = !x.m_BuildOptions.m_InsCse; } },
			{ "debug", [](SDescriptorBuildArgs &x) { x.m_EmitDebugInfo = false; } },
			{ "introspection", [](SDescriptorBuildArgs &x) { x.m_EmitIntrospection = true; } },
			{ "event payload", [](SDescriptorBuildArgs &x) { x.m_Events[0].m_Payloads[0].m_RangeSlot = 0; } },
			{ "spawn event", [](SDescriptorBuildArgs &x) { x.m_SpawnEvent.m_Flags = 1; } },
			{ "range", [](SDescriptorBuildArgs &x) { x.m_Ranges[0].MinInclusive[0] = 0; } },
			{ "digest", [](SDescriptorBuildArgs &x) { x.m_PinDigests[0].m_Digest[15] = 1; } },
			{ "mask", [](SDescriptorBuildArgs &x) { x.m_UnconnectedEventsMask = 0; } },
		};
		for (const auto &c : changes)
		{
			// A fresh copy for each row keeps the changes from adding up, so a failure points at
			// the one member named in the message.
			SDescriptorBuildArgs	x;
			ASSERT_TRUE(x.CopyFrom(a));
			c.second(x);
			EXPECT_FALSE(a.Equals(x)) << c.first;
			// Asked both ways round, because a comparison that walks only its own side's lists
			// could miss an extra entry on the other side, such as the longer scope path.
			EXPECT_FALSE(x.Equals(a)) << c.first;
		}
	}

	TEST(FrontendRecords, RangesAreInternedOnce)
	{
		SDescriptorBuildArgs	a;
		const SValueRange		r0 = SValueRange::Floats(0.0f, 1.0f);
		// The bounds equal those of r0 and only the two flags differ, yet this must get a slot of
		// its own.
		const SValueRange		r1 = SValueRange::Floats(0.0f, 1.0f, true, false);
		const SValueRange		r2 = SValueRange::Floats(-0.0f, 1.0f);	// bit for bit: -0 is not +0
		// InternRange answers the index of an identical entry or appends a new one. The four calls
		// give 0, 1, 0 and 2, so three entries remain.
		EXPECT_EQ(a.InternRange(r0), 0u);
		EXPECT_EQ(a.InternRange(r1), 1u);
		EXPECT_EQ(a.InternRange(r0), 0u);
		EXPECT_EQ(a.InternRange(r2), 2u);
		EXPECT_EQ(a.m_Ranges.Count(), 3u);
		CFrontendOutput	out;
		// The output has its own table: r1 is entry 1 in the arguments but entry 0 here, so an
		// index means something only together with the table that issued it.
		EXPECT_EQ(out.InternRange(r1), 0u);
		EXPECT_EQ(out.InternRange(r1), 0u);
	}

	TEST(FrontendRecords, DeclarationLookups)
	{
		SParticleDeclaration	d;
		for (const char *name : { "a", "b" })
		{
			SParticleDeclaration::SField	f;
			f.m_NameId = CStringId(name);
			d.m_Fields.PushBack(f);
		}
		SParticleDeclaration::SEvent::SPayload	p;
		p.m_NameId = CStringId("count");
		d.m_RootEvent.m_Payloads.PushBack(p);
		EXPECT_EQ(d.FindFieldIndex(CStringId("b")), 1u);
		EXPECT_EQ(d.FindFieldIndex(CStringId("c")), kInvalidIndex);
		// Index 0 is a valid hit, so callers must compare with kInvalidIndex and not test for
		// zero.
		EXPECT_EQ(d.m_RootEvent.FindPayload(CStringId("count")), 0u);
		EXPECT_EQ(d.m_RootEvent.FindPayload(CStringId("pos")), kInvalidIndex);
	}

	TEST(FrontendRecords, OutputListsAndClear)
	{
		// The effect address is made up. The output may store and compare it here, but must not
		// read through it.
		CFrontendOutput	out(reinterpret_cast<const CParticleEffect*>(uintptr_t(0x2000)));
		EXPECT_EQ(out.m_ReceivedPayload.m_NameId, CStringId("self"));
		EXPECT_EQ(out.m_Index0, kInvalidIndex);

		// Appends start with no flags and no range; finds answer the first.
		SPayloadElementList	&payload = out.m_ReceivedPayload.m_Payload;
		for (u32 i = 0; i < 40; ++i)
			ASSERT_EQ(payload.Append(CStringId(("e" + std::to_string(i)).c_str()), DataType_Float, i % 4), i);
		EXPECT_EQ(payload.m_Elements[39].m_Flags, 0u);
		EXPECT_EQ(payload.m_Elements[39].m_RangeIndex, kInvalidIndex);
		// The third argument of Append was i % 4, so entry 39 holds 3.
		EXPECT_EQ(payload.m_Elements[39].m_Builtin, 3u);
		EXPECT_EQ(payload.Find(CStringId("e17")), 17u);
		EXPECT_EQ(payload.Find(CStringId("zz")), kInvalidIndex);

		SFrontendSpatialLayer	layer;
		layer.m_Id = 3;
		layer.m_Name = CString("grid");
		EXPECT_EQ(layer.m_Payload.Append(CStringId("pos"), DataType_Float3), 0u);
		EXPECT_EQ(layer.m_Payload.Find(CStringId("pos")), 0u);
		out.m_SpatialLayers.PushBack(static_cast<SFrontendSpatialLayer&&>(layer));
		SFrontendEvent	event;
		event.m_NameId = CStringId("OnHit");
		out.m_Events.PushBack(static_cast<SFrontendEvent&&>(event));
		EXPECT_EQ(out.FindEvent(CStringId("OnHit")), 0u);
		// The look-up goes by m_Id and answers a position: the layer with id 3 is entry 0.
		EXPECT_EQ(out.FindSpatialLayer(3), 0u);
		EXPECT_EQ(out.FindSpatialLayer(4), kInvalidIndex);
		// Sampler entries keep their texts through the list's growth.
		const CStringLocalized	texts(CStringLocalized::kEnglish, CStringUnicode::FromAscii("Ramp"));
		for (u32 i = 0; i < 12; ++i)
		{
			SFrontendSampler	sampler;
			sampler.m_Name = CString::Format("__sampler_%u", i);
			ASSERT_TRUE(sampler.SetTexts(texts, CStringLocalized::s_Empty));
			ASSERT_EQ(out.m_Samplers.PushBack(static_cast<SFrontendSampler&&>(sampler)), i);
		}
		EXPECT_TRUE(out.m_Samplers[0].Text(0) == texts);
		EXPECT_TRUE(out.m_Samplers[11].Text(1).Empty());
		// A sampler that never had SetTexts called still answers an empty text.
		EXPECT_TRUE(SFrontendSampler().Text(0).Empty());
		out.m_Renderers.m_Meshes.PushBack(CRendererMesh());
		// These values differ from the cleared state, so the checks after Clear prove a reset.
		// Note that m_Index0 goes back to kInvalidIndex and not to 0.
		out.m_Index0 = 5;
		out.m_Value1 = 9;
		out.m_StageCount = 2;
		out.InternRange(SValueRange::Ints(0, 3));

		out.Clear();
		EXPECT_EQ(out.m_ReceivedPayload.m_Payload.Count(), 0u);
		EXPECT_EQ(out.m_SpatialLayers.Count(), 0u);
		EXPECT_EQ(out.m_Events.Count(), 0u);
		EXPECT_EQ(out.m_Samplers.Count(), 0u);
		EXPECT_EQ(out.m_Renderers.Count(), 0u);
		EXPECT_EQ(out.m_Ranges.Count(), 0u);
		EXPECT_EQ(out.m_Index0, kInvalidIndex);
		EXPECT_EQ(out.m_Value1, 0u);
		EXPECT_EQ(out.m_StageCount, 0u);
		EXPECT_EQ(out.m_ReceivedPayload.m_NameId, CStringId("self"));
		EXPECT_EQ(out.m_Effect, reinterpret_cast<const CParticleEffect*>(uintptr_t(0x2000)));	// kept
	}

	// The flat index runs through billboards, ribbons and then sounds, whatever the order of the
	// pushes: the billboard pushed last is index 0, the ribbons are 1 and 2, the sound is 3.
	TEST(FrontendRecords, RendererFlatIndexRunsInKindOrder)
	{
		CFrontendRenderers	r;
		r.m_Ribbons.PushBack(CRendererRibbon());
		r.m_Ribbons.PushBack(CRendererRibbon());
		r.m_Sounds.PushBack(CRendererSound());
		r.m_Billboards.PushBack(CRendererBillboard());
		r.m_Billboards[0].m_RendererUID = 10;
		r.m_Ribbons[0].m_RendererUID = 20;
		r.m_Ribbons[1].m_RendererUID = 21;
		r.m_Sounds[0].m_RendererUID = 60;
		ASSERT_EQ(r.Count(), 4u);
		const u32	expected[] = { 10, 20, 21, 60 };
		for (u32 i = 0; i < 4; ++i)
		{
			ASSERT_NE(r.At(i), nullptr);
			EXPECT_EQ(r.At(i)->m_RendererUID, expected[i]);
		}
		EXPECT_EQ(r.At(4), nullptr);
		// Flat index 1 is the first ribbon (UID 20). The later entries move down by one, so index
		// 1 then answers UID 21.
		r.RemoveAt(1);
		r.RemoveAt(9);	// past the end: nothing
		ASSERT_EQ(r.Count(), 3u);
		EXPECT_EQ(r.At(1)->m_RendererUID, 21u);
		r.Clear();
		EXPECT_EQ(r.Count(), 0u);
	}

	// The descriptor's rebuild from a graph over the driver: a fresh output,
	// a front end around the debug record, the messages and statistics copied
	// out, then the programs kept only when there is a rate-once program and
	// the build and its stream are clean.
	struct SPlayedDescriptor
	{
		// Owned by this struct: created by the first Rebuild, reused by later ones and handed to
		// Destroy at the end.
		CFrontendOutput		*m_Output = nullptr;
		CFrontendDebugIRs	m_Debug;
		std::vector<SSimStageIRs>	m_Programs;
		CCompilerMessageStream		m_Messages;
		SFrontendStats				m_Stats;

		~SPlayedDescriptor() { CFrontendOutput::Destroy(m_Output); }

		bool	Rebuild(SDescriptorBuildArgs &args, const SParticleDeclaration &declaration, const SFrontendPasses &passes)
		{
			if (m_Output == nullptr && (m_Output = CFrontendOutput::Create(nullptr)) == nullptr)
				return false;
			m_Output->Clear();
			// This points into args, so args must outlive every use of the output's options.
			m_Output->m_BuildOptions = &args.m_BuildOptions;
			CFrontend	fe(args.m_EmitDebugInfo ? &m_Debug : nullptr);
			fe.SetPasses(passes);
			const bool	built = fe.Build(args, declaration, *m_Output);
			// Messages and statistics are copied before any of the failure returns, because fe
			// ends with this call and a failed build must still report.
			m_Messages.AppendStream(fe.Messages());
			m_Stats = fe.Stats();
			// Cleared ahead of the checks, so a failed rebuild leaves no programs of an earlier
			// one behind.
			m_Programs.clear();
			// The empty test has to come first, since the second half reads stage 0.
			if (fe.Stages().Empty() || fe.Stages()[0].m_IRs[0] == nullptr)
				return false;	// "produced no rate-once IR"
			// Both halves are needed: Build can return true while its stream holds an error, as
			// the SearchAndReplaceDts case shows.
			if (!built || fe.Messages().HasErrors())
				return false;
			for (u32 s = 0; s < fe.Stages().Count(); ++s)
				m_Programs.push_back(fe.Stages()[s]);
			return true;
		}
	};

	typedef CDriverFixture	FrontendDescriptorPlay;

	TEST_F(FrontendDescriptorPlay, RebuildKeepsProgramsOnlyFromCleanBuilds)
	{
		struct SCase { const char *m_Fail; bool m_NoFunction; bool m_Usable; };
		const SCase	cases[] =
		{
			{ "", false, true },
			{ "MergeResources", false, true },			// a warning only
			{ "SearchAndReplaceDts", false, false },	// Build true, but an error
			{ "OptimizeStorage", false, false },
			{ "", true, false },						// no rate-once program
		};
		for (const SCase &c : cases)
		{
			m_Plan.m_Fail = c.m_Fail;
			m_Plan.m_NoFunction = c.m_NoFunction;
			m_Plan.m_Runs.clear();
			m_Args.m_EmitDebugInfo = true;
			// A new descriptor for each case, because Rebuild appends to m_Messages and never
			// clears it.
			SPlayedDescriptor	descriptor;
			EXPECT_EQ(descriptor.Rebuild(m_Args, m_Declaration, RecordingPasses()), c.m_Usable) << c.m_Fail << c.m_NoFunction;
			EXPECT_EQ(descriptor.m_Programs.empty(), !c.m_Usable);
			if (c.m_Usable)
			{
				EXPECT_NE(descriptor.m_Programs[0].m_IRs[0], nullptr);
				// The debug record holds one final entry for each stage that was kept.
				EXPECT_EQ(descriptor.m_Debug.m_Final.Count(), descriptor.m_Programs.size());
				EXPECT_GT(descriptor.m_Stats.m_InstructionsFinalOnce, 0);
				EXPECT_EQ(descriptor.m_Output->m_StageCount, 1u);
			}
		}
		// The last case leaves m_NoFunction set, so the plan is put back to its plain state.
		m_Plan.m_Fail.clear();
		m_Plan.m_NoFunction = false;
	}
}

// The CPU evaluator over scripts compiled end to end (cpu_evaluator_fixture.h).
#include "cpu_evaluator_fixture.h"

using namespace QwEvaluatorTest;

// Set-up: the ten known externals by name, the instance flag, the page
// streams and the attribute records, and the stage key choosing the program.
TEST_F(CPUEvaluator, SetupFindsKnownExternalsStreamsAndAttributes)
{
	SWorld	w;
	AddStage("outA = attr;", 2, 3);
	AddStage("outA = scene.dt + effect.dt + scene.time + inA; outI = scene.tickID + EffectID;", 0, 0);
	PParticleEvaluator_CPU	e = Create(w);
	ASSERT_NE(e, nullptr);
	const char	*const known[] = { "SceneContext", "ParticleContextN", "ParticleContextI", "ParticleContextS", "RandContext",
							   "scene.dt", "scene.time", "scene.tickID", "effect.dt", "EffectID" };
	for (u32 k = 0; k < CParticleEvaluator_CPU::Known_Count; ++k)
	{
		EXPECT_EQ(e->KnownExternal(CParticleEvaluator_CPU::EKnownExternal(k)), ExternalIndex(*e, known[k])) << known[k];
		EXPECT_NE(e->KnownExternal(CParticleEvaluator_CPU::EKnownExternal(k)), kInvalidIndex) << known[k];
	}
	EXPECT_FALSE(e->HasInstanceExternals());
	// Every external with access that a field names, in external order.
	std::vector<std::string>	streams;
	for (const CParticleEvaluator_CPU::SStreamBinding &b : e->StreamBindings())
	{
		EXPECT_EQ(b.m_FieldIndex, b.m_StreamIndex);
		EXPECT_EQ(w.m_Descriptor->m_Declaration.m_Fields[b.m_FieldIndex].m_NameId.Id(), e->Program()->Externals()[b.m_ExternalIndex].m_Name);
		streams.push_back(kStreams[b.m_FieldIndex]);
	}
	std::sort(streams.begin(), streams.end());
	EXPECT_EQ(streams, (std::vector<std::string>{ "EffectID", "inA", "outA", "outI" }));

	PParticleEvaluator_CPU	attr = Create(w, { 5, kInvalidIndex }, 2, 3);
	ASSERT_NE(attr, nullptr);
	EXPECT_TRUE(attr->HasInstanceExternals());
	ASSERT_EQ(attr->AttributeBindings().Count(), 2u);		// every declared attribute that is an external
	EXPECT_EQ(attr->AttributeBindings()[0].m_ExternalIndex, ExternalIndex(*attr, "attr"));
	EXPECT_EQ(attr->AttributeBindings()[0].m_Slot, 5u);
	EXPECT_EQ(attr->AttributeBindings()[0].m_Access & 1u, 1u);
	EXPECT_EQ(attr->AttributeBindings()[1].m_Slot, 0u);		// no slot: 0
}

// Remaps: slots reset to 0, then the table's entries for the first records.
TEST_F(CPUEvaluator, RemapAttributes)
{
	SWorld	w;
	AddStage("outA = attr + attr2;");
	PParticleEvaluator_CPU	e = Create(w, { 1, 0 });
	ASSERT_NE(e, nullptr);
	struct SCase { std::vector<u32> m_Remap; u32 m_Slot0, m_Slot1; };
	const SCase	cases[] =
	{
		{ { 3, 4 }, 3, 4 },
		{ { kInvalidIndex, 2 }, 0, 2 },
		{ { 7 }, 7, 0 },		// one entry: only the first record
		{ {}, 0, 0 },
	};
	for (const SCase &c : cases)
	{
		e->RemapAttributes(TMemoryView<const u32>(c.m_Remap.data(), u32(c.m_Remap.size())));
		ASSERT_EQ(e->AttributeBindings().Count(), 2u);
		EXPECT_EQ(e->AttributeBindings()[0].m_Slot, c.m_Slot0);
		EXPECT_EQ(e->AttributeBindings()[1].m_Slot, c.m_Slot1);
	}
}

// The derived time streams over each shape of the context's time views.
TEST_F(CPUEvaluator, DerivedTimeStreams)
{
	constexpr u32	n = 37;
	SWorld	w;
	PParticleEvaluator_CPU	e = CreateBound(w, "outA = scene.dt; outB = scene.time; outC = effect.dt;");
	ASSERT_NE(e, nullptr);

	// Per-lane views, the start view interleaved (stride 8) with the scales.
	std::vector<float>	startScale(n * 2), end(n);
	for (u32 i = 0; i < n; ++i)
	{
		startScale[2 * i] = 0.5f + 0.01f * float(i);
		startScale[2 * i + 1] = 1.0f + float(i % 3);
		end[i] = 0.001f * float(i);
	}
	const float	zero = 0.0f, startOne = 0.25f, endOne = 0.125f, scaleOne = 2.0f;
	typedef TStridedMemoryView<const float>	V;
	const V	start(startScale.data(), n, 8), scales(startScale.data() + 1, n, 8), ends(end.data(), n);
	struct SCase
	{
		const char	*m_Name;
		V			m_Start, m_End, m_Scales;
		bool		m_DtIsStart, m_SameView;
	};
	const SCase	cases[] =
	{
		{ "per lane", start, ends, scales, false, false },
		{ "end is the single 0: dt is the start view", start, V(&zero, 1, 0), scales, true, false },
		{ "start and end the same view", ends, ends, scales, false, true },
		{ "all single values", V(&startOne, 1, 0), V(&endOne, 1, 0), V(&scaleOne, 1, 0), false, false },
	};
	SUpdateSimArgs	args;
	args.m_TimeArgs.m_TotalTime = 10.0f;
	for (const SCase &c : cases)
	{
		memset(w.Floats(Stream_OutA), 0xFF, kPageCapacity * 4);
		w.Setup(0, n, c.m_Start, c.m_End, c.m_Scales, args);
		e->Eval(*w.m_Context, m_Random);
		for (u32 i = 0; i < n; ++i)
		{
			const float	s = c.m_Start[c.m_Start.Stride() != 0 ? i : 0];
			const float	en = c.m_End[c.m_End.Stride() != 0 ? i : 0];
			const float	k = c.m_Scales[c.m_Scales.Stride() != 0 ? i : 0];
			const float	dt = c.m_SameView ? 0.0f : (c.m_DtIsStart ? s : s - en);
			EXPECT_EQ(w.Floats(Stream_OutA)[i], dt) << c.m_Name << " lane " << i;
			EXPECT_EQ(w.Floats(Stream_OutB)[i], 10.0f - en) << c.m_Name << " lane " << i;
			EXPECT_EQ(w.Floats(Stream_OutC)[i], c.m_SameView ? 0.0f : (s - en) * k) << c.m_Name << " lane " << i;
		}
		EXPECT_EQ(AsBits(w.Floats(Stream_OutA)[n]), ~0u) << "past the range: untouched";
	}
}

// The context cells reach the functions; the tick counter, the page streams
// at the range's first particle.
TEST_F(CPUEvaluator, ContextsTickAndPageStreams)
{
	CProbeBinding	particle("effect.age_pCtxI", ParticleScript::CPU::Bind(&ParticleContextProbe));
	CProbeBinding	scene("debug.enabled_SceneCtx", ParticleScript::CPU::Bind(&SceneContextProbe));
	ASSERT_TRUE(particle.m_Ok && scene.m_Ok);
	SWorld	w;
	PParticleEvaluator_CPU	e = CreateBound(w, "outA = effect.age(); outB = inA * 2; outI = scene.tickID + select(0, 1000, debug.enabled());");
	ASSERT_NE(e, nullptr);
	for (u32 i = 0; i < kPageCapacity; ++i)
		w.Floats(Stream_InA)[i] = float(i);
	SUpdateSimArgs	args;
	args.m_UpdateCount = 77;
	float	zero = 0.0f;
	const TStridedMemoryView<const float>	z(&zero, 1, 0);
	w.Setup(100, 50, z, z, z, args);
	g_SeenParticleContext = nullptr;
	g_SeenSceneContext = nullptr;
	e->Eval(*w.m_Context, m_Random);
	EXPECT_EQ(g_SeenParticleContext, &w.m_Context->m_ParticleContext);
	EXPECT_EQ(g_SeenSceneContext, &w.m_Context->m_SceneContext);
	for (u32 i = 0; i < kPageCapacity; ++i)
	{
		const bool	inside = i >= 100 && i < 150;
		EXPECT_EQ(w.Floats(Stream_OutA)[i], inside ? float(i) : 0.0f) << i;
		EXPECT_EQ(w.Floats(Stream_OutB)[i], inside ? 2.0f * float(i) : 0.0f) << i;
		EXPECT_EQ(w.Words(Stream_OutI)[i], inside ? 1077u : 0u) << i;
	}
}

// Attributes come from the instance data's columns by effect ID: per lane,
// or once for a range of one instance; IDs outside the table and attributes
// without column read 0.
TEST_F(CPUEvaluator, AttributesByEffectID)
{
	SWorld	w;
	w.FillAttributes(600, 2);		// two pages of 512 instances
	ASSERT_EQ(w.m_Collection->EffectInstancePageCount(), 2u);
	PParticleEvaluator_CPU	e = CreateBound(w, "outA = attr; outB = attr2;", { 1, 0 });
	ASSERT_NE(e, nullptr);
	EXPECT_TRUE(e->HasInstanceExternals());
	const u32	ids[] = { 0, 3, 1023, 1024, kInvalidEffectID, 0x7FFFFFFFu, 700, 3 };
	const u32	n = u32(sizeof(ids) / sizeof(ids[0]));
	memcpy(w.Words(Stream_EffectID), ids, sizeof(ids));
	w.Setup(0, n);
	EXPECT_EQ(w.m_Context->m_SceneContext.m_EffectID, -1);
	e->Eval(*w.m_Context, m_Random);
	for (u32 i = 0; i < n; ++i)
	{
		const bool	inside = ids[i] < 1024;
		EXPECT_EQ(w.Floats(Stream_OutA)[i], inside ? float(100 + ids[i]) : 0.0f) << i;	// "attr" remapped to column 1
		EXPECT_EQ(w.Floats(Stream_OutB)[i], inside ? float(ids[i]) : 0.0f) << i;
	}

	// One instance for the range: the common effect ID.
	for (u32 common : { 9u, 5000u })
	{
		for (u32 i = 0; i < 300; ++i)
			w.Words(Stream_EffectID)[i] = common;
		w.Setup(0, 300);
		EXPECT_EQ(w.m_Context->m_SceneContext.m_EffectID, s32(common));
		e->Eval(*w.m_Context, m_Random);
		for (u32 i = 0; i < 300; ++i)
			ASSERT_EQ(w.Floats(Stream_OutA)[i], common < 1024 ? float(100 + common) : 0.0f) << common << " " << i;
	}

	// A slot without column reads zeros; the other attribute keeps its column.
	const std::vector<u32>	remap = { 6, 0 };
	e->RemapAttributes(TMemoryView<const u32>(remap.data(), 2));
	for (const u32 common : { 0u, 1u })
	{
		for (u32 i = 0; i < 8; ++i)
			w.Words(Stream_EffectID)[i] = common != 0 ? 40 : i * 100;
		w.Setup(0, 8);
		e->Eval(*w.m_Context, m_Random);
		for (u32 i = 0; i < 8; ++i)
		{
			EXPECT_EQ(w.Floats(Stream_OutA)[i], 0.0f) << i;
			EXPECT_EQ(w.Floats(Stream_OutB)[i], common != 0 ? 40.0f : float(i * 100)) << i;
		}
	}
}

// Bind: samplers only when the counts match, events up to 128 (asserting
// from 128 on), spatial layers only when the counts match; the rest null.
TEST_F(CPUEvaluator, BindSamplersEventsAndSpatialLayers)
{
	SWorld	w;
	AddStage("outA = inA; outB = inA; outI = 1;");
	PParticleEvaluator_CPU	e = Create(w);
	ASSERT_NE(e, nullptr);
	const u32	a = ExternalIndex(*e, "outA"), b = ExternalIndex(*e, "outB"), i = ExternalIndex(*e, "outI");
	ASSERT_TRUE(a != kInvalidIndex && b != kInvalidIndex && i != kInvalidIndex);

	// Declarations whose sampler, event and layer names are the externals'.
	SParticleDeclaration	d;
	d.AddSampler(CStringId("outA"), nullptr);
	d.AddSampler(CStringId("missing"), nullptr);
	for (u32 k = 0; k < 129; ++k)
		d.AddEvent(k == 5 ? CStringId("outB") : (k == 128 ? CStringId("outI") : CStringId()));
	d.AddSpatialLayer(CStringId("inA"));
	PParticleSamplerCPU	sampler = Mem::New<CParticleSamplerCPU_Curve>(nullptr, nullptr, 0u, 0u);
	ASSERT_NE(sampler, nullptr);

	SParticleImplementationCPU	impl;
	impl.m_Samplers.PushBack(sampler);		// one object for two samplers: none bound
	{
		CAssertCounter	asserts;
		e->Bind(impl, d);
		EXPECT_EQ(g_Asserts, 1u);
		ASSERT_EQ(g_AssertTexts.size(), 1u);
		EXPECT_EQ(g_AssertTexts[0], "declaration.m_Events.Count() < QW_ARRAY_COUNT(kEventIDs)");
	}
	ASSERT_EQ(e->Bindings().Count(), e->Program()->Externals().Count());
	EXPECT_EQ(e->Bindings()[a].m_Data, nullptr);
	EXPECT_EQ(e->Bindings()[b].m_Data, &CParticleEvaluator_CPU::EventIDs()[5]);
	EXPECT_EQ(CParticleEvaluator_CPU::EventIDs()[5], 5u);
	EXPECT_EQ(e->Bindings()[i].m_Data, nullptr) << "event 128 stays unbound";
	for (u32 x = 0; x < e->Bindings().Count(); ++x)
	{
		EXPECT_EQ(e->Bindings()[x].Stride(), 0u);
		EXPECT_EQ(e->Bindings()[x].m_StrideWord >> 30, 3u - e->Program()->Externals()[x].m_SkipFlags) << x;
	}

	// Matching counts: the sampler's cell holds the object, the layer's the record.
	impl.m_Samplers.PushBack(PParticleSamplerCPU());
	SParticleImplementationSpatial	layer;
	layer.m_Layer = Mem::New<CParticleSpatialMedium>();		// a medium without storage is enough to bind
	impl.m_SpatialLayers.PushBack(&layer);
	{
		CAssertCounter	asserts;
		e->Bind(impl, d);
	}
	ASSERT_NE(e->Bindings()[a].m_Data, nullptr);
	EXPECT_EQ(*static_cast<void**>(e->Bindings()[a].m_Data), sampler.Get());
	const u32	inA = ExternalIndex(*e, "inA");
	ASSERT_NE(e->Bindings()[inA].m_Data, nullptr);
	EXPECT_EQ(*static_cast<void**>(e->Bindings()[inA].m_Data), &layer);

	// One record more than declared layers: no layer is bound.
	SParticleImplementationSpatial	extra;
	extra.m_Layer = layer.m_Layer;
	impl.m_SpatialLayers.PushBack(&extra);
	{
		CAssertCounter	asserts;
		e->Bind(impl, d);
	}
	EXPECT_EQ(e->Bindings()[inA].m_Data, nullptr);
}

// A layer whose declaration no longer names what its program reads (the
// field renamed in its file): Bind refuses the evaluator, saying which
// external nothing binds, and keeps no bindings, so that Eval runs nothing
// over the page instead of reading through a null binding.
TEST_F(CPUEvaluator, AnExternalNothingBindsDropsTheEvaluator)
{
	SWorld	w;
	AddStage("outA = inA * 2;");
	SParticleDeclaration	d;
	for (u32 s = 0; s < Stream_Count; ++s)
		d.AddField(CStringId(s == Stream_InA ? "qw_renamed" : kStreams[s]), s == Stream_OutI || s == Stream_EffectID ? BaseType_Int : BaseType_Float, 4, 0);
	CMessageStream	messages;
	const PParticleEvaluator_CPU	e = CParticleEvaluator_CPU::Create(TMemoryView<const u32>(), m_Backend, &m_Cache, d, messages, CParticleEvaluator_CPU::SStageKey());
	ASSERT_NE(e, nullptr);
	TRefPtr<CCapture>	capture = Mem::New<CCapture>();
	CLog::AddListener(capture);
	EXPECT_FALSE(e->Bind(m_Implementation, d));
	CLog::RemoveListener(capture);
	EXPECT_EQ(capture->m_Lines, (std::vector<std::string>{ "3:CPU program (rate 0, stage 0) uses \"inA\", which nothing binds: it does not run" }));
	EXPECT_TRUE(e->Bindings().Empty());

	for (u32 i = 0; i < 64; ++i)
	{
		w.Floats(Stream_OutA)[i] = 7.0f;
		w.Floats(Stream_InA)[i] = 1.0f;
	}
	w.Setup(0, 64);
	e->Eval(*w.m_Context, m_Random);
	for (u32 i = 0; i < 64; ++i)
		ASSERT_EQ(w.Floats(Stream_OutA)[i], 7.0f) << i;
}

// Eval changes nothing in the evaluator; its per-run copy (in the context's
// scratch block when the range is large) holds only null pointers after the
// run; warm runs allocate nothing.
TEST_F(CPUEvaluator, EvalKeepsEvaluatorBindingsAndClearsItsCopy)
{
	SWorld	w;
	PParticleEvaluator_CPU	e = CreateBound(w, "outA = scene.dt + scene.time + inA;");
	ASSERT_NE(e, nullptr);
	const std::vector<CRuntimeCPUBindings::SExternalBinding>	before(e->Bindings().begin(), e->Bindings().end());
	std::vector<float>	start(kPageCapacity, 0.5f), end(kPageCapacity, 0.25f);
	float	one = 1.0f;
	for (u32 run = 0; run < 3; ++run)
	{
		w.Setup(0, kPageCapacity, TStridedMemoryView<const float>(start.data(), kPageCapacity), TStridedMemoryView<const float>(end.data(), kPageCapacity),
				TStridedMemoryView<const float>(&one, 1, 0));
		e->Eval(*w.m_Context, m_Random);
		EXPECT_EQ(w.m_Context->m_Scratch.HeapBlockCount(), 1u);
		EXPECT_EQ(w.m_Context->m_Scratch.HeapBlockUseCount(0), 0u);
	}
	EXPECT_EQ(w.Floats(Stream_OutA)[kPageCapacity - 1], 0.25f + (0.0f - 0.25f));
	ASSERT_EQ(e->Bindings().Count(), before.size());
	for (u32 x = 0; x < before.size(); ++x)
	{
		EXPECT_EQ(e->Bindings()[x].m_Data, before[x].m_Data);
		EXPECT_EQ(e->Bindings()[x].m_StrideWord, before[x].m_StrideWord);
	}
	// The copy sits at the start of the scratch block.
	CScratchAllocator::SHandle	block = w.m_Context->m_Scratch.Alloc(4096);
	ASSERT_EQ(block.m_Handle, 0u);
	const CRuntimeCPUBindings::SExternalBinding	*copy = static_cast<const CRuntimeCPUBindings::SExternalBinding*>(block.m_Data);
	for (u32 x = 0; x < before.size(); ++x)
	{
		EXPECT_EQ(copy[x].m_Data, nullptr) << x;
		EXPECT_EQ(copy[x].Stride(), 0u) << x;
		EXPECT_EQ(copy[x].m_StrideWord >> 30, before[x].m_StrideWord >> 30) << x;
	}
	w.m_Context->m_Scratch.Release(block);

	// An empty page view runs nothing.
	memset(w.Floats(Stream_OutA), 0, kPageCapacity * 4);
	w.Setup(0, 0);
	e->Eval(*w.m_Context, m_Random);
	w.m_Context->m_PageView = nullptr;
	e->Eval(*w.m_Context, m_Random);
	EXPECT_EQ(w.Floats(Stream_OutA)[0], 0.0f);
}

// The two error texts of Compile, and a failed link.
TEST_F(CPUEvaluator, CompileErrors)
{
	SWorld	w;
	TRefPtr<CCapture>	capture = Mem::New<CCapture>();
	CLog::AddListener(capture);
	CParticleEvaluator_CPU::SStageKey	key;
	key.m_ExecRate = 2;
	key.m_SimStage = 3;
	CMessageStream	messages;
	EXPECT_EQ(CParticleEvaluator_CPU::Create(TMemoryView<const u32>(), nullptr, &m_Cache, w.m_Descriptor->m_Declaration, messages, key), nullptr);
	EXPECT_EQ(CParticleEvaluator_CPU::Compile(TMemoryView<const u32>(), nullptr, static_cast<const CBytecodeCache*>(nullptr), w.m_Descriptor->m_Declaration, key), nullptr);
	EXPECT_EQ(CParticleEvaluator_CPU::Create(TMemoryView<const u32>(), m_Backend, &m_Cache, w.m_Descriptor->m_Declaration, messages, key), nullptr);
	CLog::RemoveListener(capture);
	EXPECT_EQ(capture->m_Lines, (std::vector<std::string>{ "3:No compiler backend available, cannot compile.", "3:No compiler backend available, cannot compile.",
														   "3:Couldn't load CPU backend object (sim-stage: 3, exec-rate: 2)" }));

	// A stored blob cut short or with its externals dropped is refused: no evaluator.
	AddStage("outA = inA * 2;", 4, 1);
	PBytecodeCache	stored = m_Cache.FindProgram(CStringView("CPU_VM"), 4, 1);
	ASSERT_NE(stored, nullptr);
	for (u32 cut : { 1u, 2u })
	{
		PBytecodeCache	broken = Mem::New<CBytecodeCache>(MakeProgramKey(4, 1));
		const TMemoryView<const u8>	blob = cut == 1 ? TMemoryView<const u8>(stored->m_Blob.Data(), stored->m_Blob.Count() / 2) : stored->m_Blob;
		const TMemoryView<const SCompilerRuntimeExternal>	externals = cut == 1 ? stored->m_RuntimeExternals : TMemoryView<const SCompilerRuntimeExternal>();
		ASSERT_TRUE(broken->SetProgram(blob, externals, stored->m_MangledCalls));
		key.m_ExecRate = 4;
		key.m_SimStage = 1;
		EXPECT_EQ(CParticleEvaluator_CPU::Compile(TMemoryView<const u32>(), m_Backend, broken.Get(), w.m_Descriptor->m_Declaration, key), nullptr) << cut;
	}

	// A call nobody registered fails the link.
	CProbeBinding	probe("effect.age_pCtxI", ParticleScript::CPU::Bind(&ParticleContextProbe));
	AddStage("outA = effect.age();");
	Compiler::UnregisterCPUFunction(CStringView(), CStringView("effect.age_pCtxI"), ParticleScript::CPU::Bind(&ParticleContextProbe));
	EXPECT_EQ(Create(w), nullptr);
}

// Counter 4: the evaluator, its bindings and the program object; 12 and 14:
// the program's further figures.
TEST_F(CPUEvaluator, MemoryFootprint)
{
	SWorld	w;
	PParticleEvaluator_CPU	e = CreateBound(w, "outA = inA + scene.dt;");
	ASSERT_NE(e, nullptr);
	ASSERT_NE(e->Program()->GetOrCreateDebugDatabase(), nullptr);
	u64	object = 0, debugObject = 0, heap = 0, debugHeap = 0;
	e->Program()->ReportMemory(object, debugObject, heap, debugHeap);
	EXPECT_NE(debugHeap, 0u);
	const SMemoryFootprint	f = e->GetMemoryFootprint();
	const u64	own = sizeof(CParticleEvaluator_CPU) + e->Bindings().Count() * sizeof(CRuntimeCPUBindings::SExternalBinding);
	EXPECT_GE(f.m_Counters[4], own + object);
	EXPECT_LT(f.m_Counters[4], own + object + 4096);
	EXPECT_EQ(f.m_Counters[12], debugObject + heap);
	EXPECT_EQ(f.m_Counters[14], debugHeap);
	for (u32 c = 0; c < SMemoryFootprint::kCounterCount; ++c)
	{
		EXPECT_TRUE(c == 4 || c == 12 || c == 14 || f.m_Counters[c] == 0) << c;
	}
}

// A script with random draws, arithmetic and per-lane inputs, compiled end to
// end, over 1000 particles in two ranges, against the same arithmetic here.
TEST_F(CPUEvaluator, ScriptOverAThousandParticles)
{
	SWorld	w;
	PParticleEvaluator_CPU	e = CreateBound(w, "outA = inA * 3 + scene.dt; outB = rand(inA, inA + 1); outI = scene.tickID;");
	ASSERT_NE(e, nullptr);
	constexpr u32	n = 1000;
	std::vector<u32>	states(n), expectedStates(n);
	for (u32 i = 0; i < n; ++i)
	{
		w.Floats(Stream_InA)[i] = 0.5f * float(i);
		states[i] = expectedStates[i] = 0x9E3779B9u * (i + 1);
	}
	SUpdateSimArgs	args;
	args.m_UpdateCount = 5;
	std::vector<float>	start(n);
	for (u32 i = 0; i < n; ++i)
		start[i] = 0.001f * float(i);
	float	zero = 0.0f, one = 1.0f;
	for (const u32 range : { 0u, 600u })
	{
		const u32	count = range == 0 ? 600 : n - 600;
		w.Setup(range, count, TStridedMemoryView<const float>(start.data() + range, count), TStridedMemoryView<const float>(&zero, 1, 0),
				TStridedMemoryView<const float>(&one, 1, 0), args);
		CParticleRandomContext	random(nullptr, states.data() + range, count);
		e->Eval(*w.m_Context, random);
	}
	for (u32 i = 0; i < n; ++i)
	{
		const float	x = 0.5f * float(i);
		EXPECT_EQ(w.Floats(Stream_OutA)[i], x * 3.0f + start[i]) << i;
		expectedStates[i] = expectedStates[i] * 855957u + 13737667u;
		const float	r = AsFloat((expectedStates[i] >> 9) | 0x3F800000u) - 1.0f;
		EXPECT_NEAR(w.Floats(Stream_OutB)[i], x + r, 1e-4f * (1.0f + x)) << i;
		EXPECT_EQ(w.Words(Stream_OutI)[i], 5u) << i;
	}
	EXPECT_EQ(states, expectedStates);
}


// A page whose block the render side holds is moved to a copy before the
// program writes its streams; the held block keeps what it had.
TEST_F(CPUEvaluator, WritesGoToACopyOfARenderLockedPage)
{
	SWorld	w;
	PParticleEvaluator_CPU	e = CreateBound(w, "outB = inA * 2;");
	ASSERT_NE(e, nullptr);
	w.m_Page->_SetCount(kPageCapacity);
	for (u32 i = 0; i < kPageCapacity; ++i)
		w.Floats(Stream_InA)[i] = float(i);
	const PParticleRawPage_MainMemory	held = w.m_Page->RawPage();
	const float	*heldOutB = w.Floats(Stream_OutB);
	held->_AddRenderLock();
	w.Setup(0, 16);
	e->Eval(*w.m_Context, m_Random);
	EXPECT_NE(w.m_Page->RawPage(), held.Get());
	for (u32 i = 0; i < 16; ++i)
	{
		EXPECT_EQ(w.Floats(Stream_OutB)[i], 2.0f * float(i)) << i;
		EXPECT_EQ(heldOutB[i], 0.0f) << i;
	}
	held->_RemoveRenderLock();
}

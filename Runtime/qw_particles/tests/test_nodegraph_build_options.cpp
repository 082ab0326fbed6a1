// The effect build options (mode columns, copies, equality, sampler-kind
// lookups) and the front end's build records (statistics, stage names, the
// release of a build output).
#include "ps_test_scope.h"

#include "kr_mem.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <stdlib.h>

using namespace QwParticlesTest;

namespace
{
	typedef SEffectBuildOptions	SOptions;

	// One row describes a field by byte offset and storage kind, so a single loop can read,
	// scramble or check every row without naming the fields.
	struct SColumn
	{
		const char	*m_Name;
		size_t		m_Offset;
		// Picks the access width in Read and Scramble. A row with the wrong kind would touch the
		// field through the wrong type.
		bool		m_IsBool;
		u32			m_Values[3];	// after SetMode (0), (1), (2)
	};
// The # operator turns the field name into the text for failure messages, and offsetof ties the
// row to the real layout, so renaming a field breaks the build rather than the test's meaning.
#define QW_BOOL(f, a, b, c)	{ #f, offsetof(SOptions, f), true, { a, b, c } }
#define QW_U32(f, a, b, c)	{ #f, offsetof(SOptions, f), false, { a, b, c } }
	// Every mode-dependent field, in field order.
	const SColumn	kColumns[] =
	{
		QW_U32(m_Mode, 0, 1, 2),
		QW_BOOL(m_SamCfl, 0, 0, 1), QW_BOOL(m_InlAttr, 0, 0, 1), QW_BOOL(m_NoUserDebug, 0, 0, 1), QW_BOOL(m_ResOpt, 0, 0, 1),
		QW_BOOL(m_ResDre, 0, 1, 1), QW_BOOL(m_InsLsf, 0, 1, 1), QW_BOOL(m_InsCpr, 0, 1, 1), QW_BOOL(m_InsCfl, 0, 1, 1),
		QW_BOOL(m_InsCflAggressive, 0, 0, 1), QW_BOOL(m_InsCse, 0, 1, 1), QW_BOOL(m_InsDre, 0, 1, 1), QW_BOOL(m_InsIcb, 0, 1, 1),
		QW_BOOL(m_InsVrp, 0, 1, 1), QW_BOOL(m_InsDce, 0, 1, 1), QW_BOOL(m_InsDceAggressive, 0, 0, 1), QW_U32(m_InsFcmpUlps, 0, 2, 2),
		QW_BOOL(m_StoLsm, 0, 1, 1), QW_BOOL(m_StoCfl, 0, 1, 1), QW_BOOL(m_StoCsd, 0, 1, 1), QW_BOOL(m_StoCsr, 0, 1, 1),
		QW_BOOL(m_StoVrp, 0, 1, 1), QW_U32(m_StoVrpChanges, 0, 4, 4), QW_U32(m_StoVrpPasses, 0, 16, 16), QW_BOOL(m_StoRsr, 0, 0, 1),
		QW_BOOL(m_StoUsr, 0, 0, 1), QW_BOOL(m_StoLsr, 0, 0, 1), QW_BOOL(m_StoUrr, 0, 0, 1), QW_BOOL(m_StoFto, 1, 1, 1),
		QW_BOOL(m_PldOpt, 0, 0, 1), QW_BOOL(m_GeoDlr, 0, 0, 1), QW_BOOL(m_GeoUlr, 0, 0, 1), QW_BOOL(m_GeoPlr, 0, 0, 1),
		QW_U32(m_GeoParameter, 0, 0, 30), QW_BOOL(m_GeoVrp, 0, 0, 1), QW_U32(m_GeoVrpChanges, 0, 0, 4), QW_U32(m_GeoVrpPasses, 0, 0, 16),
		QW_U32(m_GeoPasses, 0, 0, 4), QW_BOOL(m_Determinism, 0, 0, 0), QW_U32(m_DeterminismMod, 0, 0, 0), QW_BOOL(m_RemapExecFrequency, 0, 0, 0),
		QW_U32(m_Extra0, 0, 0, 0), QW_U32(m_Extra1, 0, 0, 0), QW_U32(m_Extra2, 0, 0, 0),
	};
#undef QW_BOOL
#undef QW_U32

	// Widens a bool to 0 or 1, so both kinds of field compare directly with m_Values.
	u32		Read(const SOptions &o, const SColumn &c)
	{
		const u8	*p = reinterpret_cast<const u8*>(&o) + c.m_Offset;
		return c.m_IsBool ? u32(*reinterpret_cast<const bool*>(p)) : *reinterpret_cast<const u32*>(p);
	}

	// Leaves every listed field different from what it held: bools flip and numbers move by 77, so
	// a fresh m_GeoParameter of 30 becomes 107. A number that SetMode forgot to write would then
	// show up.
	void	Scramble(SOptions &o)
	{
		for (const SColumn &c : kColumns)
		{
			u8	*p = reinterpret_cast<u8*>(&o) + c.m_Offset;
			if (c.m_IsBool)
				*reinterpret_cast<bool*>(p) = !*reinterpret_cast<bool*>(p);
			else
				*reinterpret_cast<u32*>(p) += 77;
		}
	}

	class BuildOptions : public ::testing::Test
	{
	protected:
		// A fatal failure here makes gtest skip the test body, so no test runs without a working
		// scope.
		void	SetUp() override { ASSERT_TRUE(m_Scope.m_Ok); }
		CParticlesScope	m_Scope;
	};
}

TEST_F(BuildOptions, FieldOrderAndTheThreeModeColumns)
{
	// The comparison is strict, so a row listed twice fails as well as one out of order. New rows
	// must go in at the field's position in the struct.
	for (size_t i = 1; i < QW_ARRAY_COUNT(kColumns); ++i)
		EXPECT_LT(kColumns[i - 1].m_Offset, kColumns[i].m_Offset) << kColumns[i].m_Name;
	EXPECT_LT(offsetof(SOptions, m_Extra2), offsetof(SOptions, m_BuildTags));
	EXPECT_LT(offsetof(SOptions, m_BuildTags), offsetof(SOptions, m_MessageLevels));

	// From scrambled values, so each column is really written.
	for (u32 mode : { 0u, 1u, 2u, 7u })
	{
		SOptions	o;
		Scramble(o);
		o.SetMode(mode);
		// Modes above 2 share the last column: mode 7 is checked against column 2.
		const u32	column = mode < 2 ? mode : 2;
		for (const SColumn &c : kColumns)
		{
			// m_Mode is the exception to that clamp. It keeps the number it was given, so after
			// SetMode(7) it must read 7 and not 2.
			const u32	expected = c.m_Offset == offsetof(SOptions, m_Mode) ? mode : c.m_Values[column];
			EXPECT_EQ(Read(o, c), expected) << c.m_Name << " mode " << mode;
		}
	}
	// A new record is in mode 2, with the identity remap and everything allowed.
	const SOptions	fresh;
	for (const SColumn &c : kColumns)
		EXPECT_EQ(Read(fresh, c), c.m_Values[2]) << c.m_Name;
	for (u32 i = 0; i < 5; ++i)
		EXPECT_EQ(fresh.m_ExecFrequencyRemap[i], i);
	EXPECT_TRUE(fresh.m_FxVisibility && fresh.m_FxTimeScale && fresh.m_FxTeleport && fresh.m_FxSpatialLayers && fresh.m_FxEventPortals);
	for (u32 i = 0; i < 10; ++i)
		EXPECT_TRUE(fresh.m_FxSamplers[i] && fresh.m_FxAttributeSamplers[i]);
	for (u32 i = 0; i < 7; ++i)
		EXPECT_TRUE(fresh.m_FxRenderers[i]);
	EXPECT_EQ(fresh.m_MessageLevels.m_ClassLevels[0], 0);
	EXPECT_EQ(fresh.m_MessageLevels.m_ClassLevels[2], 2);
	EXPECT_TRUE(fresh.m_BuildTags.Empty() && fresh.m_MessageLevels.m_Overrides.Empty());
}

TEST_F(BuildOptions, SetModeKeepsSwitchesOutsideTheColumns)
{
	SOptions	o;
	o.m_FxSamplers[SOptions::SamplerIndex_Curve] = false;		// "--no-fx-sampler-curve"
	o.m_FxRenderers[SOptions::RendererIndex_Light] = false;
	o.m_ExecFrequencyRemap[4] = 3;
	o.m_BuildTags.PushBack(CString("desktop"));
	o.m_MessageLevels.SetCodeLevel(1950, -1);
	// Unlike the settings above, these three have rows in kColumns with 0 for every mode, so
	// SetMode has to clear them even though they were switched on by hand.
	o.m_Determinism = true;
	o.m_DeterminismMod = 5;
	o.m_RemapExecFrequency = true;
	o.SetMode(1);
	// Read back through the lookup instead of the array, which also ties this data type to the
	// index cleared above.
	EXPECT_FALSE(o.SamplerKindSetting(Nodegraph::DataType_DataCurve));
	EXPECT_FALSE(o.m_FxRenderers[SOptions::RendererIndex_Light]);
	EXPECT_EQ(o.m_ExecFrequencyRemap[4], 3u);
	EXPECT_EQ(o.m_BuildTags.Count(), 1u);
	EXPECT_EQ(o.m_MessageLevels.m_Overrides.Count(), 1u);
	EXPECT_FALSE(o.m_Determinism);
	EXPECT_EQ(o.m_DeterminismMod, 0u);
	EXPECT_FALSE(o.m_RemapExecFrequency);
}

TEST_F(BuildOptions, Equality)
{
	SOptions	a;
	SOptions	b;
	// A new record is already in mode 2, so setting it again must not make the two differ.
	b.SetMode(2);
	EXPECT_TRUE(a == b);

	// The remap counts only while both have it on.
	b.m_ExecFrequencyRemap[2] = 4;
	EXPECT_TRUE(a == b);
	// Both flags go on together, so the flag itself cannot cause the difference. What remains is
	// entry 2 of the remap, 2 in one record and 4 in the other.
	a.m_RemapExecFrequency = b.m_RemapExecFrequency = true;
	EXPECT_FALSE(a == b);
	b.m_ExecFrequencyRemap[2] = 2;
	EXPECT_TRUE(a == b);

	// Tags in order; overrides as a set.
	a.m_BuildTags.PushBack(CString("desktop"));
	a.m_BuildTags.PushBack(CString("mobile"));
	b.m_BuildTags.PushBack(CString("mobile"));
	b.m_BuildTags.PushBack(CString("desktop"));
	EXPECT_FALSE(a == b);
	b.m_BuildTags[0] = CString("desktop");
	b.m_BuildTags[1] = CString("mobile");
	EXPECT_TRUE(a == b);
	a.m_MessageLevels.SetCodeLevel(1001, 2);
	a.m_MessageLevels.SetCodeLevel(2001, -1);
	b.m_MessageLevels.SetCodeLevel(2001, -1);
	b.m_MessageLevels.SetCodeLevel(1001, 2);
	EXPECT_TRUE(a == b);
	b.m_MessageLevels.m_ClassLevels[1] = -1;
	EXPECT_FALSE(a == b);
	b.m_MessageLevels.m_ClassLevels[1] = 1;

	// Every by-kind flag, feature and uncolumned scalar counts.
	for (bool *flag : { &b.m_FxSamplers[9], &b.m_FxAttributeSamplers[0], &b.m_FxRenderers[6], &b.m_FxEventPortals })
	{
		*flag = false;
		EXPECT_FALSE(a == b);
		*flag = true;
	}
	b.m_Extra1 = 3;
	EXPECT_FALSE(a == b);
}

TEST_F(BuildOptions, CopiesOwnTheirTagsAndOverrides)
{
	// Lives on the heap so it can be destroyed before the copies are read. A copy that merely
	// shared its arrays would then be reading freed memory.
	SOptions	*source = new SOptions;
	source->SetMode(0);
	// Formatted at run time, because a literal would outlive the source and could hide a shared
	// pointer.
	source->m_BuildTags.PushBack(CString::Format("tag_%d", 1));
	source->m_MessageLevels.SetCodeLevel(42, 0);
	source->m_FxSamplers[3] = false;
	SOptions	copy(*source);
	SOptions	assigned;
	assigned = *source;
	// Makes source and target the same object. An assignment that emptied its arrays before
	// copying would lose the tag here.
	const SOptions	&self = assigned;
	assigned = self;			// itself: nothing changes
	EXPECT_TRUE(copy == *source);
	EXPECT_TRUE(assigned == *source);
	delete source;				// the copies keep what they hold (asan)
	// Fatal, because the next lines index element 0.
	ASSERT_EQ(copy.m_BuildTags.Count(), 1u);
	EXPECT_STREQ(copy.m_BuildTags[0].Data(), "tag_1");
	EXPECT_STREQ(assigned.m_BuildTags[0].Data(), "tag_1");
	EXPECT_EQ(assigned.m_MessageLevels.LevelFor(42, 2), 0);
	EXPECT_EQ(copy.m_Mode, 0u);
	EXPECT_FALSE(copy.m_FxSamplers[3]);
}

TEST_F(BuildOptions, SamplerKindLookups)
{
	// m_Index is the slot in both sampler arrays. It does not follow from the kind by a fixed
	// offset: kind 14 uses slot 2 while kind 22 uses slot 0. The ten rows cover slots 0 to 9 once
	// each.
	struct SKind { s32 m_Kind; const char *m_Name; u32 m_Index; };
	const SKind	kKinds[] =
	{
		{ 14, "Curve", 2 }, { 15, "Shape", 7 }, { 16, "Image", 4 }, { 17, "ImageAtlas", 5 }, { 18, "Audio", 1 },
		{ 19, "VectorField", 9 }, { 20, "Grid", 6 }, { 21, "Text", 8 }, { 22, "Animtrack", 0 }, { 23, "EventStream", 3 },
	};
	for (const SKind &k : kKinds)
	{
		EXPECT_STREQ(Nodegraph::SamplerKindName(k.m_Kind), k.m_Name);
		// A new record for each kind, so switches turned off for an earlier row cannot affect this
		// one.
		SOptions	o;
		EXPECT_TRUE(o.SamplerKindSetting(k.m_Kind));
		EXPECT_TRUE(o.AttributeSamplerKindSetting(k.m_Kind));
		o.m_FxAttributeSamplers[k.m_Index] = false;
		EXPECT_TRUE(o.SamplerKindSetting(k.m_Kind));
		EXPECT_FALSE(o.AttributeSamplerKindSetting(k.m_Kind)) << k.m_Name;
		// An attribute sampler needs the sampler kind too.
		o.m_FxAttributeSamplers[k.m_Index] = true;
		o.m_FxSamplers[k.m_Index] = false;
		EXPECT_FALSE(o.SamplerKindSetting(k.m_Kind)) << k.m_Name;
		EXPECT_FALSE(o.AttributeSamplerKindSetting(k.m_Kind)) << k.m_Name;
	}
	const SOptions	o;
	// 13 and 24 sit right beside the known range 14 to 23, and the negative and huge values would
	// index far outside the arrays if used unchecked. The record has everything allowed, so a
	// false result comes from the kind alone.
	for (s32 outside : { -1, -1000, 0, 13, 24, 26, 0x7FFFFFFF })
	{
		EXPECT_STREQ(Nodegraph::SamplerKindName(outside), "Unknown");
		EXPECT_FALSE(o.SamplerKindSetting(outside));
		EXPECT_FALSE(o.AttributeSamplerKindSetting(outside));
	}
}

//----------------------------------------------------------------------------
// Build records

TEST_F(BuildOptions, StatisticsAndStageNames)
{
	Nodegraph::SFrontendStats	stats;
	// Checking raw bytes instead of fields covers padding and any field added later.
	const u8	*bytes = reinterpret_cast<const u8*>(&stats);
	for (size_t i = 0; i < sizeof(stats); ++i)
		ASSERT_EQ(bytes[i], 0u) << i;
	char	line[64];
	snprintf(line, sizeof(line), "%.3f ms", stats.m_TotalTime * 1000.0f);
	EXPECT_STREQ(line, "0.000 ms");
	stats.m_ScriptNodes = 3;
	stats.m_StageTimes[23] = 1.0f;
	stats.Reset();
	EXPECT_EQ(stats.m_ScriptNodes, 0);
	EXPECT_EQ(stats.m_StageTimes[23], 0.0f);

	EXPECT_STREQ(Nodegraph::FrontendStageName(0), "startup");
	EXPECT_STREQ(Nodegraph::FrontendStageName(13), "optimizer (storage1 externals)");
	EXPECT_STREQ(Nodegraph::FrontendStageName(20), "debug & introspection");
	EXPECT_STREQ(Nodegraph::FrontendStageName(23), "shutdown");
	// An unknown stage gives an empty string and not null, since EXPECT_STREQ tells the two apart.
	EXPECT_STREQ(Nodegraph::FrontendStageName(Nodegraph::kFrontendStageNone), "");
	EXPECT_STREQ(Nodegraph::FrontendStageName(0xFFFFFFFFu), "");
	u32	subStages = 0;
	for (const Nodegraph::SFrontendStageInfo &s : Nodegraph::kFrontendStages)
		subStages += u32(s.m_Depth);
	EXPECT_EQ(subStages, 8u);		// 2-6 and 11-13
}

namespace
{
	// Counting allocator hooks (the test's own blocks from start to end).
	u32		g_Frees = 0;
	// posix_memalign rejects alignments smaller than a pointer, so small requests are raised: 4
	// becomes 16. Its blocks can be handed to realloc and free, which the other two hooks rely on.
	void	*CountingAlloc(u64 size, u32 alignment, u32)
	{
		void	*p = nullptr;
		return posix_memalign(&p, alignment < 16 ? 16 : alignment, size) == 0 ? p : nullptr;
	}
	void	*CountingRealloc(void *ptr, u64 size, u32, u32) { return realloc(ptr, size); }
	// Freeing null releases no block, so it is not counted.
	void	CountingFree(void *ptr, u32) { if (ptr != nullptr) ++g_Frees; free(ptr); }

	// Frees counted while an output with `entries` entries is released.
	u32		FreesOnRelease(u32 entries, const PCompilerIR &module)
	{
		auto	*output = new Nodegraph::SFrontendOutput;
		for (u32 i = 0; i < entries; ++i)
		{
			Nodegraph::SFrontendOutputEntry	entry;
			entry.m_Modules[1] = module;
			entry.m_Modules[4] = module;
			EXPECT_NE(output->m_Entries.PushBack(entry), kInvalidIndex);
		}
		// Taken after the pushes, so blocks given up while the array grew stay out of the result.
		const u32	before = g_Frees;
		delete output;		// operator delete is the C library's, not counted
		return g_Frees - before;
	}
}

TEST_F(BuildOptions, OutputReleaseFreesTheEntryBlockOnceAndSkipsNullModules)
{
	// The module lives outside the hooks; only references come and go inside.
	const PCompilerIR	module = CCompilerIR::Create();
	ASSERT_NE(module, nullptr);
	// Baseline for the last check. The two runs take two references per entry, 2 and then 6, and
	// all must be given back.
	const u32	refs = module->RefCount();
	Mem::SHooks	hooks;
	hooks.m_Alloc = &CountingAlloc;
	hooks.m_Realloc = &CountingRealloc;
	hooks.m_Free = &CountingFree;
	// The hooks go in after the module is created and come out before it is released, so each
	// block is freed by the same set of functions that allocated it. Keep both outputs entirely
	// between the two InstallHooks calls.
	Mem::InstallHooks(hooks);
	const u32	inner = FreesOnRelease(1, module);
	const u32	grown = FreesOnRelease(3, module);
	Mem::InstallHooks(Mem::SHooks());
	// One entry causes no counted free, so it needs no block of its own. Three entries share one
	// block, which is freed once and not per entry.
	EXPECT_EQ(inner, 0u);
	EXPECT_EQ(grown, 1u);
	EXPECT_EQ(module->RefCount(), refs);
}

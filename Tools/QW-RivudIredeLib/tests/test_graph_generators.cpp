// The graph generators' evaluation and the graph texture generator: dispatch
// grids, tiles and their times, compile failures and their messages, the
// store hook through its invoke operation, and a compiled effect run over
// every dispatch of a texture, of a cube map and of a vector field.
#include "graph_generator_effects.h"
#include "baker_test_effects.h"
#include "generator_test_world.h"

#include "RivudIrede_AssetGeneratorTexture_Graph.h"
#include "RivudIrede_AssetGeneratorVectorField_Graph.h"
#include "RivudIrede_AttributeExport.h"
#include "RivudIrede_GraphGenerator.h"

#include "ps_effect_instance.h"
#include "ps_mediums.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_event_frontend.h"

#include "cp_message_stream.h"
#include "hbo_context.h"
#include "hbo_file.h"

#include <cstring>

using namespace QwBakerTest;

namespace
{
	const char	kGenerator[] = "Textures/Graph.qwtx";
	// Billboards outliving every animation here (3 s at most): the instance
	// runs every dispatch.
	constexpr float	kOutlivesTheAnimations = 10.0f;

	// The count along an axis is the extent over the block, rounded up, and the size is the extent
	// over that count, rounded up again. For 1025 in blocks of 512 that gives 3 dispatches of 342.
	// Since 3 x 342 = 1026 overruns the extent, the last start moves from 684 to 683.
	TEST(GraphDispatchGrid, CountsSizesAndStarts)
	{
		struct SCase { CUint3 m_Extent; u32 m_Block; CUint3 m_Counts; CInt3 m_Size; std::vector<s32> m_StartsX; };
		// The step back is a single texel even where the overrun is larger: 130 in blocks of 64
		// gives 3 x 44 = 132, and the last start is 87, one less than 88. The case of 0xFFFFFFFF
		// guards the rounding up: adding 511 before dividing would wrap in 32 bits.
		const SCase	cases[] =
		{
			{ CUint3(1025, 1, 1), 512, CUint3(3, 1, 1), CInt3(342, 1, 1), { 0, 342, 683 } },	// 3 x 342 overruns: the last steps back
			{ CUint3(513, 1, 1), 512, CUint3(2, 1, 1), CInt3(257, 1, 1), { 0, 256 } },
			{ CUint3(512, 512, 1), 512, CUint3(1, 1, 1), CInt3(512, 512, 1), { 0 } },
			{ CUint3(64, 64, 64), 64, CUint3(1, 1, 1), CInt3(64, 64, 64), { 0 } },
			{ CUint3(65, 65, 65), 64, CUint3(2, 2, 2), CInt3(33, 33, 33), { 0, 32 } },
			{ CUint3(1024, 1024, 2), 64, CUint3(16, 16, 1), CInt3(64, 64, 2), {} },
			{ CUint3(100, 64, 1), 64, CUint3(2, 1, 1), CInt3(50, 64, 1), { 0, 50 } },	// exact: no step back
			{ CUint3(130, 1, 1), 64, CUint3(3, 1, 1), CInt3(44, 1, 1), { 0, 44, 87 } },
			{ CUint3(0xFFFFFFFFu, 1, 1), 512, CUint3(8388608, 1, 1), CInt3(512, 1, 1), {} },	// no wrap near 2^32
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(testing::Message() << c.m_Extent.x() << "x" << c.m_Extent.y() << "x" << c.m_Extent.z());
			const GraphGenerators::SDispatchGrid	grid = GraphGenerators::DispatchGrid(c.m_Extent, c.m_Block);
			EXPECT_EQ(grid.m_Counts, c.m_Counts);
			EXPECT_EQ(grid.m_Dimensions, c.m_Size);
			// An empty list of starts checks only the counts and the size. The other cases stay in
			// the first row of dispatches, where y and z start at 0.
			for (u32 k = 0; k < c.m_StartsX.size(); ++k)
				EXPECT_EQ(grid.SubCoord(k, c.m_Extent), CInt3(c.m_StartsX[k], 0, 0)) << k;
		}
		// Along y and z the same rule, y after x, z last.
		const CUint3	cube(65, 65, 65);
		// The grid is 2 x 2 x 2 with dispatches of 33. Index 2 is x 0, y 1, z 0, and index 7 is 1
		// + 2 + 4, the far corner, whose starts step back from 33 to 32 on the three axes.
		const GraphGenerators::SDispatchGrid	grid = GraphGenerators::DispatchGrid(cube, 64);
		EXPECT_EQ(grid.SubCoord(2, cube), CInt3(0, 32, 0));
		EXPECT_EQ(grid.SubCoord(7, cube), CInt3(32, 32, 32));
	}

	// The report opens with the given headline, then shows at most four different texts, and
	// closes with the number of errors it did not show. Repeats count among those: seven times "x"
	// shows one and leaves 6 more. Without a remainder the closing line is absent.
	TEST(GraphCompileErrors, FourDistinctThenTheRest)
	{
		struct SCase { std::vector<const char*> m_Errors; std::vector<std::string> m_Expected; };
		const SCase	cases[] =
		{
			{ { "a", "b", "c", "d", "e", "f", "g" }, { "E:failed compiling texture generator", "E:a", "E:b", "E:c", "E:d", "E:... and 3 more" } },
			{ { "x", "x", "x", "x", "x", "x", "x" }, { "E:failed compiling texture generator", "E:x", "E:... and 6 more" } },
			{ { "", "y" }, { "E:failed compiling texture generator", "E:y", "E:... and 1 more" } },	// an empty text counts, never shows
			{ {}, { "E:failed compiling texture generator" } },
		};
		for (const SCase &c : cases)
		{
			SEffectBuildResult	result;
			result.m_Messages = Mem::New<CCompilerMessageStream>();
			ASSERT_NE(result.m_Messages, nullptr);
			for (const char *text : c.m_Errors)
				result.m_Messages->AddMessage(1, SCompilerMessageLevels::Error, SCompilerLocation(), CString(text));
			// A warning is neither shown nor counted. In the case without errors it is the
			// stream's only message, and the report is still the headline alone.
			result.m_Messages->Warning(2, "not an error");
			CMessageStream	messages;
			GraphGenerators::ReportCompileErrors(result, "failed compiling texture generator", messages);
			EXPECT_EQ(Messages(messages), c.m_Expected);
		}
	}

	//----------------------------------------------------------------------------

	class GraphTexture : public testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Libraries.m_Ok); }

		// A generator in a file of its own, without effect.
		CAssetGeneratorTexture_Graph	*Bare(const CUint3 &dims, const CInt3 &tiles, float start = 0.0f, float end = 1.0f)
		{
			// The file is made on the first call and kept by the fixture, so several generators of
			// one test share it. The local reference to the generator ends with the call, so
			// callers get a plain pointer that they do not own.
			if (m_Bare == nullptr)
				m_Bare = m_World.Context().FindOrCreateFile(CString("Textures/Bare.qwtx"));
			TRefPtr<CAssetGeneratorTexture_Graph>	g = HBO::CContext::NewObject<CAssetGeneratorTexture_Graph>(m_Bare.Get());
			if (g == nullptr)
				return nullptr;
			g->m_Dimensions = dims;
			g->m_Tiles = tiles;
			g->m_AnimationStart = start;
			g->m_AnimationEnd = end;
			return g.Get();
		}

		// The fixture effect's generator, loaded from the pack.
		CAssetGeneratorTexture_Graph	*Compiled(const CAttributeList &attributes, float life = kOutlivesTheAnimations)
		{
			// The pack must hold the file before the load below can find it. The life is that of
			// the effect's billboards and decides how long the instance can run.
			if (!WriteGraphGenerator<CAssetGeneratorTexture_Graph>(Pack(m_World), kGenerator, attributes, life))
				return nullptr;
			CMessageStream	messages;
			m_File = m_World.Context().LoadFileFromPath(CString(kGenerator), true, nullptr, &messages);
			CAssetGeneratorTexture_Graph	*g = FindGenerator<CAssetGeneratorTexture_Graph>(m_File);
			// With 32-bit float texels the stored colors can be compared exactly with the CFloat4
			// background, without rounding from a narrower format.
			if (g != nullptr)
				g->m_Format = CImage::Format_Fp32RGBA;
			return g;
		}

		CEffectLibraries	m_Libraries;
		CBakeWorld			m_World;
		PBaseObjectFile		m_Bare;
		PBaseObjectFile		m_File;
	};

	// What each dispatch handed to the simulation, read once its update ended
	// (the attributes while the instance runs).
	struct SDispatchRecord
	{
		SUpdateTimeArgs	m_Time;
		bool			m_Running = false;
		// The -1 defaults mark an attribute that could not be read, since 0 is a valid base,
		// frame, face and ratio.
		CInt3			m_Base = CInt3(-1);
		CInt3			m_Sub = CInt3(-1);
		s32				m_Frame = -1;
		s32				m_Face = -1;
		float			m_Ratio = -1.0f;
	};

	// Collects one record per finished dispatch. The context gets a plain pointer to the recorder,
	// so the recorder must stay alive and in place while dispatches can still run.
	struct SRecorder
	{
		std::vector<SDispatchRecord>	m_Records;

		// Static, because the hook takes a plain function and hands the recorder back through its
		// untyped first argument.
		static void	Done(void *object, CGraphSimulationCtx *context)
		{
			CParticleMediumCollection	*collection = context->MediumCollection();
			// The update must have ended before anything is read: until then the attributes and
			// the instance itself can still change.
			collection->UpdateFence(CEvent::Infinite);
			SDispatchRecord				r;
			r.m_Time = collection->SimArgs().m_TimeArgs;
			// Fetched after the fence, because the update can end the instance. A record is still
			// pushed then, with its time and m_Running false, so the number of records stays the
			// number of dispatches.
			CParticleEffectInstance		*instance = context->EffectInstance();
			r.m_Running = instance != nullptr;
			if (instance == nullptr)
			{
				static_cast<SRecorder*>(object)->m_Records.push_back(r);
				return;
			}
			// The reads below share this buffer. It is copied out only after a successful read, so
			// a failed one leaves the record's -1 and does not pick up the previous attribute's
			// value.
			s32	v[4] = {};
			if (instance->GetRawAttribute(instance->FindAttributeId(CString("TileBaseCoord")), GraphGenerators::Type_Int3, v, false))
				r.m_Base = CInt3(v[0], v[1], v[2]);
			if (instance->GetRawAttribute(instance->FindAttributeId(CString("TileSubCoord")), GraphGenerators::Type_Int3, v, false))
				r.m_Sub = CInt3(v[0], v[1], v[2]);
			if (instance->GetRawAttribute(instance->FindAttributeId(CString("FrameID")), GraphGenerators::Type_Int, v, false))
				r.m_Frame = v[0];
			if (instance->GetRawAttribute(instance->FindAttributeId(CString("CubemapFace")), GraphGenerators::Type_Int, v, false))
				r.m_Face = v[0];
			float	f[4] = {};
			if (instance->GetRawAttribute(instance->FindAttributeId(CString("FrameRatio")), GraphGenerators::Type_Float, f, false))
				r.m_Ratio = f[0];
			static_cast<SRecorder*>(object)->m_Records.push_back(r);
		}
		// Must be called after the context exists and before the texels or cells are generated, or
		// the first dispatches go unrecorded.
		void	Watch(CGraphSimulationCtx &context) { context.m_OnDispatchDone = CGraphSimulationCtx::FDispatchDone::Make(this, &Done); }
	};

	const CAttributeList	kTextureAttributes =
	{
		{ "TileBaseCoord", T::DataType_Int3 }, { "FrameID", T::DataType_Int }, { "FrameRatio", T::DataType_Float },
		{ "CubemapFace", T::DataType_Int },
		{ "TileSubCoord", T::DataType_Float },		// declared with another type: never written
	};
}

// Checks the arithmetic on contexts built directly over a generator without effect, so no
// simulation is needed. Dispatches run tile by tile, and within a tile in the order of its grid:
// four tiles of 128 give one dispatch each, while one tile of 2048 x 2048 gives 4 x 4 of 512.
TEST_F(GraphTexture, TilesDispatchesAndTimes)
{
	struct SCase
	{
		CUint3				m_Dims;
		CInt3				m_Tiles;
		u32					m_Dispatches;
		CUint3				m_TileDims;
		std::vector<CInt3>	m_Bases;		// of the first dispatches
	};
	// In the second case 100 texels over 3 tiles give a width of 33. The tiles cover 0 to 32, 33
	// to 65 and 67 to 99, so the bases cannot be had by multiplying the index by the width. The
	// volume uses blocks of 64 where the flat textures use 512, hence 2 x 2 x 2 = 8 dispatches for
	// 128.
	const SCase	cases[] =
	{
		{ CUint3(256, 256, 1), CInt3(2, 2, 1), 4, CUint3(128, 128, 1), { CInt3(0, 0, 0), CInt3(128, 0, 0), CInt3(0, 128, 0), CInt3(128, 128, 0) } },
		{ CUint3(100, 1, 1), CInt3(3, 1, 1), 3, CUint3(33, 1, 1), { CInt3(0, 0, 0), CInt3(33, 0, 0), CInt3(67, 0, 0) } },	// texel 66 in no tile
		{ CUint3(2048, 2048, 1), CInt3(1, 1, 1), 16, CUint3(2048, 2048, 1), { CInt3(0, 0, 0), CInt3(512, 0, 0), CInt3(1536, 0, 0), CInt3(0, 512, 0) } },
		{ CUint3(128, 128, 128), CInt3(1, 1, 1), 8, CUint3(128, 128, 128), { CInt3(0, 0, 0), CInt3(64, 0, 0) } },
	};
	// Used for the large grids in place of the first four indices. In the 4 x 4 grid, 3 is the end
	// of the first row at x 1536, and 4 is the start of the second row at y 512.
	const u32	picks[] = { 0, 1, 3, 4 };
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.m_Dims.x() << "x" << c.m_Dims.y() << "x" << c.m_Dims.z());
		CAssetGeneratorTexture_Graph	*g = Bare(c.m_Dims, c.m_Tiles, 0.0f, 3.0f);
		ASSERT_NE(g, nullptr);
		CTextureGraphSimulationCtx	context(g);
		EXPECT_EQ(context.DispatchCount(), c.m_Dispatches);
		EXPECT_EQ(g->GetTileDimensions(), c.m_TileDims);
		for (u32 i = 0; i < c.m_Bases.size(); ++i)
		{
			const u32	d = c.m_Dispatches == 16 || c.m_Dispatches == 8 ? picks[i] : i;
			CInt3	base, sub, begin, end;
			context.ComputeDispatchCoords(d, base, sub);
			context.ComputeDispatchRange(d, begin, end);
			EXPECT_EQ(begin, c.m_Bases[i]) << d;
			// The range keeps the full dispatch width, so its end follows from its beginning and
			// the grid alone.
			EXPECT_EQ(end.x() - begin.x(), g->GetDispatchGrid().m_Dimensions.x());
		}
	}
	// Four tiles over 0 to 3 s; a single tile runs at the start with the tiny step.
	CAssetGeneratorTexture_Graph	*atlas = Bare(CUint3(256, 256, 1), CInt3(2, 2, 1), 0.0f, 3.0f);
	// Both ends of the animation are included, so four tiles share 3 s in three steps of 1 s. A
	// tile's step is the time since the tile before it. The first has none before it and gets
	// 1e-6.
	const float	times[] = { 0.0f, 1.0f, 2.0f, 3.0f };
	const float	steps[] = { 1e-6f, 1.0f, 1.0f, 1.0f };
	for (u32 f = 0; f < 4; ++f)
	{
		EXPECT_EQ(atlas->FrameTime(f), times[f]) << f;
		EXPECT_EQ(atlas->FrameStep(f), steps[f]) << f;
	}
	// The end of 3 s has no effect here: with one tile there is nothing to spread over the range.
	CAssetGeneratorTexture_Graph	*single = Bare(CUint3(64, 64, 1), CInt3(1, 1, 1), 0.5f, 3.0f);
	EXPECT_EQ(single->FrameTime(0), 0.5f);
	EXPECT_EQ(single->FrameStep(0), 1e-6f);
}

// A failed begin gives no image, exactly one message and no context left on the generator. The
// tile check refuses zero and negative counts as well as counts above the dimensions, all with the
// same text.
TEST_F(GraphTexture, BeginFailures)
{
	struct SCase { CUint3 m_Dims; CInt3 m_Tiles; const char *m_Message; };
	const SCase	cases[] =
	{
		{ CUint3(2, 2, 1), CInt3(3, 1, 1), "E:Cannot generate texture: Tiles (3, 1, 1) exceed the texture dimensions (2, 2, 1)" },
		{ CUint3(8, 8, 1), CInt3(1, 0, 1), "E:Cannot generate texture: Tiles (1, 0, 1) exceed the texture dimensions (8, 8, 1)" },
		{ CUint3(8, 8, 1), CInt3(1, 1, -2), "E:Cannot generate texture: Tiles (1, 1, -2) exceed the texture dimensions (8, 8, 1)" },
		{ CUint3(8, 8, 1), CInt3(1, 1, 1), "E:Failed generating texels" },		// no effect: no message of its own
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Message);
		// The last case passes the tile check with one tile on 8 x 8 texels, so it gets as far as
		// the absent effect.
		CAssetGeneratorTexture_Graph	*g = Bare(c.m_Dims, c.m_Tiles);
		ASSERT_NE(g, nullptr);
		CMessageStream	messages;
		EXPECT_EQ(g->Generate(messages, nullptr), nullptr);
		EXPECT_EQ(Messages(messages), std::vector<std::string>{ c.m_Message });
		EXPECT_EQ(g->Context(), nullptr);
	}
}

// A compile that fails must undo what the begin had set up: the context goes, and the export's
// callback is taken off the effect's rebuild event.
TEST_F(GraphTexture, FailedCompileLeavesNoContext)
{
	CAssetGeneratorTexture_Graph	*g = Compiled(kTextureAttributes);
	ASSERT_NE(g, nullptr);
	// Without its layer graph the effect cannot build.
	g->m_Effect->m_LayerGraph = nullptr;
	// The second attempt shows that the first left nothing behind. A leftover context would make
	// the begin refuse, and the compile message would not come again.
	for (u32 attempt = 0; attempt < 2; ++attempt)
	{
		CMessageStream	messages;
		EXPECT_EQ(g->Generate(messages, nullptr), nullptr);
		EXPECT_EQ(Messages(messages), std::vector<std::string>{ "E:failed compiling texture generator" }) << attempt;
		EXPECT_EQ(g->Context(), nullptr);
		EXPECT_FALSE(g->m_Effect->m_OnAttributesRebuild.Contains(AttributeExport::Callback()));
	}
}

// Pins what the store hook does with indices, values and flags, lane by lane. A lane is stored
// when its flag is not zero, whatever the value, and lanes go in order, so the last one to reach a
// texel decides it.
TEST_F(GraphTexture, StoreHookContract)
{
	typedef TStridedMemoryView<const u32>		CIndices;
	typedef TStridedMemoryView<const CFloat4>	CValues;
	const CFloat4	a(1, 2, 3, 4), b(5, 6, 7, 8), z(0.0f);
	const u32		one = 1, zero = 0, five = 5;
	struct SCase
	{
		const char				*m_Name;
		std::vector<u32>		m_Indices;
		std::vector<CFloat4>	m_Values;
		std::vector<u32>		m_Flags;
		const u32				*m_Broadcast;		// a stride-0 flag view of this word instead
		u32						m_OutputCount;		// texels bound (~0: none)
		std::vector<CFloat4>	m_Expected;
		bool					m_Written;
	};
	// m_Written tells whether the call was accepted, not whether a texel changed. It is set when
	// all flags are zero, when the flags are too few and when the output has no texels, though
	// nothing is stored then. It stays false when indices and values differ in count, or when no
	// output was bound.
	const SCase	cases[] =
	{
		{ "last index", { 0xFFFFFFFFu }, { a }, { 1 }, nullptr, 4, { z, z, z, a }, true },
		{ "flags per lane", { 0, 1 }, { a, b }, { 0, 7 }, nullptr, 4, { z, b, z, z }, true },
		{ "a later lane wins", { 2, 2 }, { a, b }, { 1, 1 }, nullptr, 4, { z, z, b, z }, true },
		{ "one zero flag for all", { 0, 1 }, { a, b }, {}, &zero, 4, { z, z, z, z }, true },
		{ "one flag for all", { 0, 1 }, { a, b }, {}, &five, 4, { a, b, z, z }, true },
		{ "unequal counts", { 0, 1 }, { a }, { 1, 1 }, nullptr, 4, { z, z, z, z }, false },
		{ "too few flags", { 0, 1 }, { a, b }, { 1 }, nullptr, 4, { z, z, z, z }, true },
		{ "no output", { 0 }, { a }, { 1 }, nullptr, ~0u, { z, z, z, z }, false },
		{ "empty output", { 0 }, { a }, { 1 }, &one, 0, { z, z, z, z }, true },
	};
	CAssetGeneratorTexture_Graph	*g = Bare(CUint3(2, 2, 1), CInt3(1));
	ASSERT_NE(g, nullptr);
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// A fresh context per case, so that m_HasWritten and the bound output do not carry over
		// from the case before.
		CTextureGraphSimulationCtx	context(g);
		ASSERT_TRUE(context.SetupScene());
		CTextureGeneratorScene	*scene = context.TextureScene();
		EXPECT_EQ(scene->SceneTag(), 0x58544B42u);
		EXPECT_EQ(context.MediumCollection()->Scene(), scene);
		std::vector<CFloat4>	texels(4, z);
		// ~0 skips the call altogether, which differs from binding 0 texels: the first leaves
		// m_HasWritten false, the second lets it become true.
		if (c.m_OutputCount != ~0u)
			context.SetOutput(texels.data(), c.m_OutputCount, 0);
		// With a stride of 0 both lanes read the same word, so a single flag decides for the whole
		// call. Without a broadcast word the flags come from the list, one per lane.
		const TStridedMemoryView<const u32>	flags = c.m_Broadcast != nullptr ? TStridedMemoryView<const u32>(c.m_Broadcast, 2, 0)
																		 : TStridedMemoryView<const u32>(c.m_Flags.data(), u32(c.m_Flags.size()));
		scene->InvokeStoreTexels(CIndices(c.m_Indices.data(), u32(c.m_Indices.size())), CValues(c.m_Values.data(), u32(c.m_Values.size())), flags);
		EXPECT_EQ(texels, c.m_Expected);
		EXPECT_EQ(context.m_HasWritten, c.m_Written);
	}
	// In a collection someone else owns, the own one and its scene go.
	CTextureGraphSimulationCtx	borrowed(g);
	ASSERT_TRUE(borrowed.SetupScene());
	const TRefPtr<CParticleMediumCollection>	other = Mem::New<CParticleMediumCollection>();
	borrowed.SetMediumCollection(other.Get(), nullptr);
	EXPECT_FALSE(borrowed.OwnsSimulation());
	EXPECT_EQ(borrowed.MediumCollection(), other.Get());
	EXPECT_EQ(borrowed.Scene(), nullptr);
	EXPECT_TRUE(borrowed.SetupScene());		// a collection is there: nothing made
	EXPECT_FALSE(borrowed.OwnsSimulation());
	// A scene whose hook is not bound does nothing.
	CTextureGeneratorScene	unbound;
	const u32	index = 0;
	unbound.InvokeStoreTexels(CIndices(&index, 1), CValues(&a, 1), TStridedMemoryView<const u32>(&one, 1));
	EXPECT_FALSE(unbound.m_StoreTexelsCallback.IsSet());
}

// Follows one generation from begin to end: 256 x 256 texels in 2 x 2 tiles give four dispatches
// at 0, 1, 2 and 3 s. The effect stores no texels of its own, so the surface must hold the
// background alone while the recorder shows what each dispatch was given.
TEST_F(GraphTexture, CompiledEffectFillsTheBackground)
{
	CAssetGeneratorTexture_Graph	*g = Compiled(kTextureAttributes);
	ASSERT_NE(g, nullptr);
	g->m_Dimensions = CUint3(256, 256, 1);
	g->m_Tiles = CInt3(2, 2, 1);
	g->m_AnimationEnd = 3.0f;
	g->m_Seed = 1234;
	g->m_BackgroundColor = CFloat4(0.25f, 0.5f, 0.75f, 1.0f);
	CMessageStream	messages;
	ASSERT_TRUE(g->BeginGeneration(messages, nullptr)) << testing::PrintToString(Messages(messages));
	// A second begin is refused and leaves the context.
	CTextureGraphSimulationCtx	*context = g->Context();
	// A begin is refused while a generation is open. The context pointer must stay the same, as
	// the running instance belongs to it.
	EXPECT_FALSE(g->BeginGeneration(messages, nullptr));
	EXPECT_EQ(g->Context(), context);
	CParticleEffectInstance	*instance = context->EffectInstance();
	ASSERT_NE(instance, nullptr);
	EXPECT_TRUE(instance->m_DeterministicSeed);
	EXPECT_EQ(instance->m_Seed, 1234u);
	EXPECT_EQ(context->Scene()->SceneTag(), CTextureGeneratorScene::kTag);
	// Compiled deterministically, the export's callback gone again.
	ASSERT_NE(g->m_Effect->m_CompilerBuildOptions, nullptr);
	EXPECT_TRUE(g->m_Effect->m_CompilerBuildOptions->m_Determinism);
	EXPECT_FALSE(g->m_Effect->m_OnAttributesRebuild.Contains(AttributeExport::Callback()));

	SRecorder	recorder;
	recorder.Watch(*context);
	CImageSurface	surface = NewSurface(CImage::Format_Fp32RGBA, g->GetDimensions());
	// The garbage bytes make an unwritten texel differ from the background, so the clear has to
	// reach the whole surface.
	memset(surface.m_RawData->Data(), 0xCD, surface.ByteSize());
	ASSERT_TRUE(g->GenerateTexels(surface, 0, 0, nullptr, messages));
	EXPECT_TRUE(context->m_HasWritten);
	s32	last[4] = {};
	// The instance is still there after the last dispatch and keeps the values written for it,
	// here the base of tile 3.
	ASSERT_TRUE(instance->GetRawAttribute(instance->FindAttributeId(CString("TileBaseCoord")), GraphGenerators::Type_Int3, last, false));
	EXPECT_EQ(CInt3(last[0], last[1], last[2]), CInt3(128, 128, 0));		// the last dispatch's
	for (const CFloat4 &t : Texels(surface))
		ASSERT_EQ(t, g->m_BackgroundColor);
	ASSERT_EQ(recorder.m_Records.size(), 4u);
	const CInt3	bases[] = { CInt3(0, 0, 0), CInt3(128, 0, 0), CInt3(0, 128, 0), CInt3(128, 128, 0) };
	const float	steps[] = { 1e-6f, 1.0f, 1.0f, 1.0f };
	for (u32 i = 0; i < 4; ++i)
	{
		const SDispatchRecord	&r = recorder.m_Records[i];
		EXPECT_TRUE(r.m_Running) << i;
		EXPECT_EQ(r.m_Base, bases[i]) << i;
		EXPECT_EQ(r.m_Frame, s32(i));
		// The ratio is the frame over the number of frames, so it runs 0, 0.25, 0.5, 0.75 and does
		// not reach 1, unlike the times, which do reach the end of the animation.
		EXPECT_EQ(r.m_Ratio, 0.25f * float(i));
		EXPECT_EQ(r.m_Face, 0);
		// The first step is the tiny one although the total time is 0, and the later steps of 1 s
		// lead from one tile's time to the next.
		EXPECT_EQ(r.m_Time.m_Dt, steps[i]);
		EXPECT_EQ(r.m_Time.m_SecondDt, steps[i]);
		EXPECT_EQ(r.m_Time.m_TimeScale, 1.0f);
		EXPECT_EQ(r.m_Time.m_TotalTime, double(i));
	}
	// Declared as a float, "TileSubCoord" kept its default.
	float	sub[4] = { -1.0f };
	ASSERT_TRUE(instance->GetRawAttribute(instance->FindAttributeId(CString("TileSubCoord")), GraphGenerators::Type_Float, sub, false));
	EXPECT_EQ(sub[0], 0.0f);
	// A reset clears the collection: the listener drops the instance and a new one starts.
	const PParticleEffectInstance	old(instance);
	ASSERT_TRUE(context->ResetEffectInstance());
	EXPECT_NE(context->EffectInstance(), nullptr);
	EXPECT_NE(context->EffectInstance(), old.Get());
	EXPECT_TRUE(g->EndGeneration(messages));
	EXPECT_EQ(g->Context(), nullptr);
	EXPECT_FALSE(messages.HasErrors());
}

// Billboards of one burst living 1 s over tiles at 0, 1, 2 and 3 s die in the
// second dispatch: the instance ends with them, its listener drops it, and
// the last two tiles are not dispatched. The face keeps the background of
// the first dispatch and the generation still succeeds.
TEST_F(GraphTexture, InstanceThatEndsStopsTheDispatches)
{
	// A life of 1 s against an animation of 3 s, where the other tests let the billboards live for
	// 10 s.
	CAssetGeneratorTexture_Graph	*g = Compiled(kTextureAttributes, 1.0f);
	ASSERT_NE(g, nullptr);
	g->m_Dimensions = CUint3(64, 64, 1);
	g->m_Tiles = CInt3(2, 2, 1);
	g->m_AnimationEnd = 3.0f;
	g->m_BackgroundColor = CFloat4(0.5f, 0.25f, 1.0f, 1.0f);
	CMessageStream	messages;
	ASSERT_TRUE(g->BeginGeneration(messages, nullptr)) << testing::PrintToString(Messages(messages));
	CTextureGraphSimulationCtx	*context = g->Context();
	ASSERT_NE(context->EffectInstance(), nullptr);
	// Watches from before the first dispatch, so the two records below are the full count of the
	// four tiles that could have run.
	SRecorder	recorder;
	recorder.Watch(*context);
	CImageSurface	surface = NewSurface(CImage::Format_Fp32RGBA, g->GetDimensions());
	memset(surface.m_RawData->Data(), 0xCD, surface.ByteSize());
	ASSERT_TRUE(g->GenerateTexels(surface, 0, 0, nullptr, messages));
	EXPECT_EQ(context->EffectInstance(), nullptr);
	ASSERT_EQ(recorder.m_Records.size(), 2u);
	EXPECT_TRUE(recorder.m_Records[0].m_Running);
	EXPECT_EQ(recorder.m_Records[0].m_Time.m_TotalTime, 0.0);
	// This dispatch did run, at 1 s, but its update ended the instance, so the recorder found none
	// once the fence was passed.
	EXPECT_FALSE(recorder.m_Records[1].m_Running);
	EXPECT_EQ(recorder.m_Records[1].m_Time.m_TotalTime, 1.0);
	for (const CFloat4 &t : Texels(surface))
		ASSERT_EQ(t, g->m_BackgroundColor);
	// Another face has no instance left to run: nothing touches it.
	memset(surface.m_RawData->Data(), 0xCD, surface.ByteSize());
	// Having no instance is not an error: the call succeeds, adds no record and leaves the garbage
	// in place.
	EXPECT_TRUE(g->GenerateTexels(surface, 1, 0, nullptr, messages));
	EXPECT_EQ(recorder.m_Records.size(), 2u);
	EXPECT_EQ(surface.m_RawData->DataAs<u8>()[0], 0xCDu);
	EXPECT_TRUE(g->EndGeneration(messages));
	EXPECT_FALSE(messages.HasErrors());
}

// Covers the cube map twice, first through Generate and then face by face with a recorder, which
// needs the context that Generate has already dropped on return.
TEST_F(GraphTexture, CubeMapFacesEachCleared)
{
	CAssetGeneratorTexture_Graph	*g = Compiled(kTextureAttributes);
	ASSERT_NE(g, nullptr);
	g->m_Cubemap = true;
	// The sides differ on purpose: the faces must come out square, 256 x 256.
	g->m_Dimensions = CUint3(256, 128, 1);
	g->m_BackgroundColor = CFloat4(1.0f, 0.0f, 0.5f, 0.25f);
	CMessageStream	messages;
	const PImage	image = g->Generate(messages, nullptr);
	ASSERT_NE(image, nullptr) << testing::PrintToString(Messages(messages));
	ASSERT_EQ(image->m_Frames[0].m_Maps.Count(), 6u);
	for (u32 face = 0; face < 6; ++face)
		EXPECT_EQ(Face(*image, face).m_Size, CUint3(256, 256, 1));
	EXPECT_EQ(g->Context(), nullptr);

	// Face by face: each cleared by its own first dispatch, which names it.
	ASSERT_TRUE(g->BeginGeneration(messages, nullptr));
	SRecorder	recorder;
	recorder.Watch(*g->Context());
	for (u32 face = 0; face < 6; ++face)
	{
		// A new surface filled with garbage for each face, so the background found in it cannot
		// stem from the face before.
		CImageSurface	surface = NewSurface(CImage::Format_Fp32RGBA, g->GetDimensions());
		memset(surface.m_RawData->Data(), 0xCD, surface.ByteSize());
		ASSERT_TRUE(g->GenerateTexels(surface, face, 0, nullptr, messages));
		for (const CFloat4 &t : Texels(surface))
			ASSERT_EQ(t, g->m_BackgroundColor) << face;
	}
	// One tile within a single block of 512 is one dispatch per face, so six in all. The face
	// number changes from record to record while the frame stays 0.
	ASSERT_EQ(recorder.m_Records.size(), 6u);
	for (u32 face = 0; face < 6; ++face)
	{
		EXPECT_EQ(recorder.m_Records[face].m_Face, s32(face));
		EXPECT_EQ(recorder.m_Records[face].m_Frame, 0);
	}
	EXPECT_TRUE(g->EndGeneration(messages));
}

//----------------------------------------------------------------------------

namespace
{
	// Takes the libraries, the world and the kept files from the texture fixture and adds a maker
	// for vector field generators.
	class GraphVectorField : public GraphTexture
	{
	protected:
		CAssetGeneratorVectorField_Graph	*BareField(const CUint3 &dims, u32 frames)
		{
			// m_Bare is shared with Bare, so within one test the first of the two makers to run
			// decides the path of the file.
			if (m_Bare == nullptr)
				m_Bare = m_World.Context().FindOrCreateFile(CString("Fields/Bare.qwvx"));
			TRefPtr<CAssetGeneratorVectorField_Graph>	g = HBO::CContext::NewObject<CAssetGeneratorVectorField_Graph>(m_Bare.Get());
			if (g == nullptr)
				return nullptr;
			g->m_Dimensions = dims;
			g->m_FrameCount = frames;
			return g.Get();
		}
	};
}

// The dispatch index runs through the grid of one frame before it goes on to the next. With 100 x
// 64 cells and 2 frames, blocks of 64 give two dispatches of 50 per frame, so indices 2 and 3
// start at 0 and 50 again.
TEST_F(GraphVectorField, DispatchStartsAndFrameTimes)
{
	struct SCase { CUint3 m_Dims; u32 m_Frames; u32 m_Dispatches; std::vector<s32> m_StartsX; };
	const SCase	cases[] =
	{
		{ CUint3(32, 32, 32), 1, 1, { 0 } },
		{ CUint3(100, 64, 1), 2, 4, { 0, 50, 0, 50 } },		// every frame starts again
		{ CUint3(65, 1, 1), 1, 2, { 0, 32 } },
		{ CUint3(130, 1, 1), 1, 3, { 0, 44, 87 } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Dims.x());
		CAssetGeneratorVectorField_Graph	*g = BareField(c.m_Dims, c.m_Frames);
		ASSERT_NE(g, nullptr);
		CVectorFieldGraphSimulationCtx	context(g);
		EXPECT_EQ(context.DispatchCount(), c.m_Dispatches);
		for (u32 d = 0; d < c.m_StartsX.size(); ++d)
		{
			CInt3	sub;
			context.ComputeDispatchCoords(d, sub);
			EXPECT_EQ(sub, CInt3(c.m_StartsX[d], 0, 0)) << d;
		}
	}
	// Frames take the place of the texture's tiles: four of them over 3 s lie 1 s apart, the first
	// with the tiny step.
	CAssetGeneratorVectorField_Graph	*animated = BareField(CUint3(4, 4, 4), 4);
	animated->m_AnimationEnd = 3.0f;
	const float	steps[] = { 1e-6f, 1.0f, 1.0f, 1.0f };
	for (u32 f = 0; f < 4; ++f)
	{
		EXPECT_EQ(animated->FrameTime(f), float(f)) << f;
		EXPECT_EQ(animated->FrameStep(f), steps[f]) << f;
	}
	// A single frame stays at the start of the animation, here 2 s, and does not depend on its
	// end.
	CAssetGeneratorVectorField_Graph	*still = BareField(CUint3(4, 4, 4), 1);
	still->m_AnimationStart = 2.0f;
	EXPECT_EQ(still->FrameTime(0), 2.0f);
	EXPECT_EQ(still->FrameStep(0), 1e-6f);
}

// Without an effect the generation fails with a single message. The store hook needs no effect, so
// the same generator then serves a context that is set up by hand.
TEST_F(GraphVectorField, WithoutEffectAndStoreHook)
{
	CAssetGeneratorVectorField_Graph	*g = BareField(CUint3(2, 2, 1), 2);
	ASSERT_NE(g, nullptr);
	CMessageStream	messages;
	EXPECT_EQ(g->Generate(messages), nullptr);
	EXPECT_EQ(Messages(messages), std::vector<std::string>{ "E:Failed generating texels" });
	EXPECT_EQ(g->Context(), nullptr);

	CVectorFieldGraphSimulationCtx	context(g);
	ASSERT_TRUE(context.SetupScene());
	CVectorFieldGeneratorScene	*scene = context.FieldScene();
	EXPECT_EQ(scene->SceneTag(), 0x58564B42u);
	// Eight cells are 2 x 2 x 1 for each of the 2 frames, as the output spans all frames.
	std::vector<CFloat3>	cells(8, CFloat3(0.0f));
	const u32		indices[] = { 0xFFFFFFFFu, 1 };
	const CFloat3	values[] = { CFloat3(1, 2, 3), CFloat3(4, 5, 6) };
	const u32		flags[] = { 1, 0 };
	scene->InvokeStoreCells(TStridedMemoryView<const u32>(indices, 2), TStridedMemoryView<const CFloat3>(values, 2), TStridedMemoryView<const u32>(flags, 2));
	// The same call is made before and after the output is bound. Without an output it must not
	// count as written.
	EXPECT_FALSE(context.m_HasWritten);		// no output yet
	context.SetOutput(cells.data(), 8);
	scene->InvokeStoreCells(TStridedMemoryView<const u32>(indices, 2), TStridedMemoryView<const CFloat3>(values, 2), TStridedMemoryView<const u32>(flags, 2));
	EXPECT_TRUE(context.m_HasWritten);
	// The index 0xFFFFFFFF lands in the last of the 8 cells. The second lane has a flag of 0, so
	// cell 1 keeps its zero.
	EXPECT_EQ(cells[7], values[0]);
	EXPECT_EQ(cells[1], CFloat3(0.0f));
}

// An effect that stores no cells must leave zeros in the whole field, over 4 frames of two
// dispatches each.
TEST_F(GraphVectorField, CompiledEffectGivesZeros)
{
	const CAttributeList	attributes =
	{
		{ "GridDimensions", T::DataType_Int4 }, { "TileSubCoord", T::DataType_Int3 }, { "FrameID", T::DataType_Int }, { "FrameRatio", T::DataType_Float },
	};
	ASSERT_TRUE(WriteGraphGenerator<CAssetGeneratorVectorField_Graph>(Pack(m_World), "Fields/Graph.qwvx", attributes, kOutlivesTheAnimations));
	CMessageStream	messages;
	m_File = m_World.Context().LoadFileFromPath(CString("Fields/Graph.qwvx"), true, nullptr, &messages);
	CAssetGeneratorVectorField_Graph	*g = FindGenerator<CAssetGeneratorVectorField_Graph>(m_File);
	ASSERT_NE(g, nullptr);
	g->m_Dimensions = CUint3(100, 64, 1);
	g->m_FrameCount = 4;
	g->m_AnimationEnd = 3.0f;
	g->m_Seed = 77;
	const PVectorField	field = g->AllocateVectorField(messages);
	ASSERT_NE(field, nullptr);
	// Garbage in place of whatever the allocation left, so the zeros found later must have been
	// written by the generation.
	memset(field->m_Data->Data(), 0xCD, field->m_Data->DataSize());
	ASSERT_TRUE(g->BeginGeneration(messages)) << testing::PrintToString(Messages(messages));
	EXPECT_FALSE(g->BeginGeneration(messages));
	CVectorFieldGraphSimulationCtx	*context = g->Context();
	ASSERT_NE(context->EffectInstance(), nullptr);
	EXPECT_EQ(context->EffectInstance()->m_Seed, 77u);
	s32	grid[4] = {};
	CParticleEffectInstance	*instance = context->EffectInstance();
	// Read before any dispatch has run, so the grid is set by the begin. The fourth component is
	// the number of frames.
	ASSERT_TRUE(instance->GetRawAttribute(instance->FindAttributeId(CString("GridDimensions")), GraphGenerators::Type_Int4, grid, false));
	EXPECT_EQ(CInt4(grid[0], grid[1], grid[2], grid[3]), CInt4(100, 64, 1, 4));
	SRecorder	recorder;
	recorder.Watch(*context);
	ASSERT_TRUE(g->GenerateCells(*field, messages));
	const CFloat3	*cells = reinterpret_cast<const CFloat3*>(field->m_Data->Data());
	// 100 x 64 cells for 4 frames are 25600 packed vectors, checked as one run through all frames.
	for (u32 i = 0; i < 100 * 64 * 4; ++i)
		ASSERT_EQ(cells[i], CFloat3(0.0f)) << i;
	ASSERT_EQ(recorder.m_Records.size(), 8u);
	for (u32 a = 0; a < 8; ++a)
	{
		const SDispatchRecord	&r = recorder.m_Records[a];
		// Two dispatches per frame: the half of the index is the frame, and its parity picks the
		// start at 0 or 50. Dispatch 5 is frame 2 at 50, with a ratio of 0.5 and a time of 2 s.
		const u32	f = a / 2;
		EXPECT_TRUE(r.m_Running) << a;
		EXPECT_EQ(r.m_Frame, s32(f)) << a;
		EXPECT_EQ(r.m_Sub, CInt3(a % 2 == 0 ? 0 : 50, 0, 0)) << a;
		EXPECT_EQ(r.m_Ratio, 0.25f * float(f));
		EXPECT_EQ(r.m_Time.m_TotalTime, double(f));
		EXPECT_EQ(r.m_Time.m_Dt, f == 0 ? 1e-6f : 1.0f);
	}
	EXPECT_TRUE(g->EndGeneration(messages));
	EXPECT_EQ(g->Context(), nullptr);
	// The whole road gives the same zeros.
	const PVectorField	generated = g->Generate(messages);
	ASSERT_NE(generated, nullptr);
	EXPECT_FALSE(messages.HasErrors());
}

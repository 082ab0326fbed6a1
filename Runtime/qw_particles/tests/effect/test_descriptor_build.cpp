// Layer descriptors built from small node graphs through the whole front end:
// when a build runs and when it is skipped, what the declaration holds (the
// streams its renderers read among it), who hears of it, and a descriptor
// taking over a newer build.
#include "../frontend/graph_build_fixture.h"

#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_nodes_render.h"
#include "ps_nodegraph_nodes_spatial.h"
#include "ps_renderer_material.h"
#include "ps_test_support.h"

#include "cp_compiler.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Counts the m_OnRebuilt calls and who they were about; optionally asks
	// the descriptor again from inside the call.
	struct SRebuiltListener
	{
		u32						m_Calls = 0;
		CParticleDescriptor		*m_Last = nullptr;
		// Null means that the listener only counts. When set, the callback asks for a rebuild of
		// the same descriptor while the outer build is still notifying.
		SDescriptorBuildArgs	*m_ReenterArgs = nullptr;
		// Both answers start as true, so a false afterwards shows that the inner call was made and
		// refused.
		bool					m_ReenterRebuild = true;
		bool					m_ReenterNeeds = true;

		void	OnRebuilt(CParticleDescriptor *d)
		{
			++m_Calls;
			m_Last = d;
			if (m_ReenterArgs != nullptr)
			{
				// Both inner calls use force. Outside a build, force makes NeedsRebuild answer
				// true even for an equal source, so a false here can only come from the build in
				// progress.
				m_ReenterRebuild = CParticleDescriptor::Rebuild(d, *m_ReenterArgs, true);
				m_ReenterNeeds = CParticleDescriptor::NeedsRebuild(d, *m_ReenterArgs, true);
			}
		}
		// The callback holds the address of this listener, which therefore has to stay in place as
		// long as the descriptor may still be rebuilt.
		CParticleDescriptor::CListeners::SCallback	Callback()
		{
			return CParticleDescriptor::CListeners::Make<SRebuiltListener, &SRebuiltListener::OnRebuilt>(this);
		}
	};

	// Provides the compiler, the shared symbols, a file and an effect for layer graphs, with
	// helpers to build small graphs, materials and renderer nodes. TearDown also runs when an
	// ASSERT has ended SetUp early, so m_Env and m_Compiler record how far the setup came.
	class DescriptorBuild : public HolderTest
	{
	protected:
		PBaseObjectFile				m_File;
		TRefPtr<CParticleEffect>	m_Effect;
		SCompilerEnvironment		*m_Env = nullptr;
		bool						m_Compiler = false;
		// Holds a reference to the nodes the tests create. It is emptied first in TearDown, while
		// the file, the symbols and the compiler are still there.
		std::vector<PParticleNode>	m_Keep;

		void	SetUp() override
		{
			HolderTest::SetUp();
			// The compiler has to run before the shared symbols are acquired; the release in
			// TearDown goes the other way round.
			m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
			ASSERT_TRUE(m_Compiler);
			m_Env = CParticlesInternals::AcquireSharedSymbols();
			ASSERT_NE(m_Env, nullptr);
			m_File = m_World->NewFile("fx/layer.qwfx");
			m_Effect = CHolderWorld::New<CParticleEffect>(m_File.Get());
			ASSERT_NE(m_Effect, nullptr);
		}
		void	TearDown() override
		{
			m_Keep.clear();
			m_Effect = nullptr;
			m_File = nullptr;
			// The symbols are released only if they were acquired, and before the compiler shuts
			// down.
			if (m_Env != nullptr)
				CParticlesInternals::ReleaseSharedSymbols();
			if (m_Compiler)
				CQWCompiler::Shutdown();
			HolderTest::TearDown();
		}

		// A constant life of `life` seconds, or a script that does not compile.
		PParticleNodeGraph	Graph(const char *name, float life, bool broken = false)
		{
			// The graph is a constant wired to the life node. In the broken form a script sits
			// between the two, so its error lies on the path that sets the life.
			PParticleNodeGraph	g = CHolderWorld::Graph(m_File.Get(), name);
			PParticleNodeConstant	c = CParticleNodeConstant::CreateInGraph(g.Get(), Nodegraph::DataType_Float);
			TRefPtr<CParticleNodeSetLife>	l = CParticleNodeSetLife::CreateInGraph(g.Get());
			c->m_ValueF = CFloat4(life);
			l->m_InfiniteLifeCheck = false;
			m_Keep.push_back(PParticleNode(c.Get()));
			m_Keep.push_back(PParticleNode(l.Get()));
			if (broken)
			{
				TRefPtr<CParticleNodeScript>	s = CParticleNodeScript::CreateInGraph(g.Get());
				s->AddInputPin(CStringView("x"), Nodegraph::DataType_Float, true);
				s->AddOutputPin(CStringView("y"), Nodegraph::DataType_Auto, true);
				// The expression lacks the right operand of the plus, so the script cannot be
				// parsed. The 9 is the length of the text in bytes, newline included.
				s->m_Expression = CStringUnicode::FromUTF8("y = x +;\n", 9);
				m_Keep.push_back(PParticleNode(s.Get()));
				EXPECT_TRUE(Connect(c.Get(), 0, s.Get(), 0));
				EXPECT_TRUE(Connect(s.Get(), 0, l.Get(), 0));
			}
			else
				EXPECT_TRUE(Connect(c.Get(), 0, l.Get(), 0));
			// Building the graph succeeds even with the broken script; the error shows only when a
			// descriptor runs the front end. A test that adds connected nodes afterwards has to
			// build the graph again.
			EXPECT_TRUE(g->Build());
			return g;
		}
		// Fills in the graph, the shared symbols and the build mode, and leaves the scope path
		// empty. Tests that need a layer node push it afterwards.
		void	Args(SDescriptorBuildArgs &args, const CParticleNodeGraph *g, u32 mode = 2)
		{
			args.m_Graph = g;
			args.m_CompilerContext = m_Env;
			args.m_BuildOptions.SetMode(mode);
		}
		// A material at `path` in the world (so that renderer nodes find it by
		// path): one mandatory feature per name, each declared in the file's
		// renderer interface with its per-particle inputs.
		struct SFeature
		{
			const char					*m_Name;
			std::vector<const char*>	m_FloatInputs;
		};
		PParticleRendererMaterial	Material(const char *path, std::initializer_list<SFeature> features)
		{
			PBaseObjectFile				file = m_World->NewFile(path);
			PParticleRendererMaterial	material = CHolderWorld::New<CParticleRendererMaterial>(file.Get());
			// The renderer interface lives in the same file as the material, so the one path names
			// both.
			PEngineRendererInterface	rendererInterface = CHolderWorld::New<CEngineRendererInterface>(file.Get());
			HBO::TFieldArray<HBO::TClassLink<CParticleRendererFeatureDesc>>	descs;
			for (const SFeature &f : features)
			{
				PParticleRendererFeature	feature = CHolderWorld::New<CParticleRendererFeature>(file.Get());
				feature->m_FeatureName = CString(f.m_Name);
				for (const char *input : f.m_FloatInputs)
				{
					PParticleNodeTemplateExport	e = CHolderWorld::New<CParticleNodeTemplateExport>(file.Get());
					e->m_ExportedName = CString(input);
					e->m_ExportedType = Nodegraph::DataType_Float;
					e->m_InputType = CParticleNodeTemplateExport::InputType_Link;
					e->m_CategoryName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("General"));
					feature->m_Properties.PushBack(e.Get());
				}
				// The feature joins the interface before its description is resolved, because the
				// description refers to it by path and name only.
				rendererInterface->m_RendererFeatures.PushBack(feature.Get());
				PParticleRendererFeatureDesc	desc = CHolderWorld::New<CParticleRendererFeatureDesc>(file.Get());
				desc->m_RendererInterfacePath = CString(path);
				desc->m_RendererFeatureName = CString(f.m_Name);
				desc->m_Mandatory = true;
				desc->Resolve();
				descs.PushBack(desc.Get());
			}
			// The descriptions are handed over in a single assignment once all of them are
			// resolved, in the order of `features`.
			CHolderWorld::Set(material.Get(), "RendererFeatures", descs);
			return material;
		}
		template<typename _Renderer>
		TRefPtr<_Renderer>	Renderer(CParticleNodeGraph *g, const char *materialPath)
		{
			TRefPtr<_Renderer>	node = _Renderer::CreateInGraph(g);
			EXPECT_NE(node, nullptr);
			// ASSERT cannot be used in a function that returns a value, so a failed creation is
			// reported by EXPECT and the null goes back to the test.
			if (node == nullptr)
				return node;
			m_Keep.push_back(PParticleNode(node.Get()));
			// The material path is set before the node is returned, because the node's input pins
			// depend on it: the stream test looks up "General.Size" on a node made here.
			CHolderWorld::Set(node.Get(), "Material", CString(materialPath));
			return node;
		}
		// Joins the field names with spaces; used in failure messages to show which fields the
		// declaration really holds.
		static std::string	Fields(const CParticleDescriptor &d)
		{
			std::string	s;
			for (const SParticleDeclaration::SField &f : d.m_Declaration.m_Fields)
				s += std::string(s.empty() ? "" : " ") + f.m_NameId.ToStringData();
			return s;
		}
		static std::string	Messages(const CParticleDescriptor &d)
		{
			std::string	s;
			// The null check stands in the loop condition, before Count is called, so a descriptor
			// without messages gives an empty string.
			for (u32 i = 0; d.m_Messages != nullptr && i < d.m_Messages->Count(); ++i)
				s += std::to_string(d.m_Messages->Messages()[i].m_Code) + " " + d.m_Messages->Messages()[i].m_Text.Str() + "\n";
			return s;
		}
		static bool	HasMessage(const CParticleDescriptor &d, u32 code)
		{
			if (d.m_Messages == nullptr)
				return false;
			for (const SCompilerMessage &m : d.m_Messages->Messages())
			{
				if (m.m_Code == code)
					return true;
			}
			return false;
		}
	};

	TEST_F(DescriptorBuild, CreateBuildsOrReportsTheFrontEndFailure)
	{
		PParticleNodeGraph		good = Graph("Good", 2.0f);
		PParticleNodeGraph		bad = Graph("Bad", 2.0f, true);
		SDescriptorBuildArgs	args;
		Args(args, good.Get());
		// Without an effect to belong to, no descriptor is created, even though the arguments are
		// good.
		EXPECT_EQ(CParticleDescriptor::CreateFromBuildArgs(nullptr, args), nullptr);

		TRefPtr<CParticleDescriptor>	d = CParticleDescriptor::CreateFromBuildArgs(m_Effect.Get(), args);
		ASSERT_NE(d, nullptr);
		EXPECT_TRUE(CParticleDescriptor::IsBuilt(d.Get()));
		EXPECT_TRUE(d->m_Declaration.m_Built);
		// The declaration lists one stage entry for each set of stage programs.
		EXPECT_EQ(d->m_Declaration.m_Stages.Count(), d->Programs().Count());
		EXPECT_NE(d->m_Implementation.m_ActiveEvaluatorMask & 1u, 0u);
		ASSERT_NE(d->m_StreamDef, nullptr);
		// Each field has a stream entry at the same position, even a field that needs no storage.
		EXPECT_EQ(d->m_StreamDef->m_Streams.Count(), d->m_Declaration.m_Fields.Count());

		// A front end that fails: built state, not usable, listeners told.
		SDescriptorBuildArgs	badArgs;
		Args(badArgs, bad.Get());
		// Made directly rather than by CreateFromBuildArgs, which would already have run the build
		// before a listener could be added.
		TRefPtr<CParticleDescriptor>	f = Mem::New<CParticleDescriptor>(m_Effect.Get());
		SRebuiltListener	heard;
		ASSERT_TRUE(f->m_OnRebuilt.Add(heard.Callback()));
		EXPECT_FALSE(CParticleDescriptor::Rebuild(f.Get(), badArgs, false));
		// The state tells that a build has run, not that it succeeded. IsBuilt also needs a built
		// declaration, so it answers false here.
		EXPECT_EQ(f->m_State, u32(CParticleDescriptor::State_Built));
		EXPECT_FALSE(f->m_Declaration.m_Built);
		EXPECT_FALSE(CParticleDescriptor::IsBuilt(f.Get()));
		EXPECT_EQ(heard.m_Calls, 1u);
		ASSERT_NE(f->m_Messages, nullptr);
		EXPECT_TRUE(f->m_Messages->HasErrors());
		// No graph, no build and no listener call.
		SDescriptorBuildArgs	none;
		// The arguments are turned down before a build starts, so the count of listener calls
		// stays at one.
		EXPECT_FALSE(CParticleDescriptor::Rebuild(f.Get(), none, false));
		EXPECT_EQ(heard.m_Calls, 1u);
	}

	TEST_F(DescriptorBuild, EqualSourcesSkipTheBuildUntilForcedOrTheGraphChanges)
	{
		PParticleNodeGraph		g = Graph("Layer", 2.0f);
		SDescriptorBuildArgs	args;
		Args(args, g.Get());
		TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>(m_Effect.Get());
		SRebuiltListener	heard;
		ASSERT_TRUE(d->m_OnRebuilt.Add(heard.Callback()));
		EXPECT_TRUE(CParticleDescriptor::Rebuild(d.Get(), args, false));
		EXPECT_EQ(heard.m_Calls, 1u);

		// A second set of arguments with the same contents, to show that the source is compared by
		// what it holds and not by the address of the arguments.
		SDescriptorBuildArgs	same;
		Args(same, g.Get());
		EXPECT_FALSE(CParticleDescriptor::NeedsRebuild(d.Get(), same, false));
		// The result tells whether the descriptor is usable, not whether a build ran: it is true
		// here while the listener count stays at one.
		EXPECT_TRUE(CParticleDescriptor::Rebuild(d.Get(), same, false));
		EXPECT_EQ(heard.m_Calls, 1u) << "an equal source runs no build";
		// With force the answer is true whatever the source, and the Rebuild that follows really
		// builds.
		EXPECT_TRUE(CParticleDescriptor::NeedsRebuild(d.Get(), same, true));
		EXPECT_TRUE(CParticleDescriptor::Rebuild(d.Get(), same, true));
		EXPECT_EQ(heard.m_Calls, 2u) << "force rebuilds";

		// A modified graph marks the descriptor.
		PParticleNodeConstant	extra = CParticleNodeConstant::CreateInGraph(g.Get(), Nodegraph::DataType_Float);
		m_Keep.push_back(PParticleNode(extra.Get()));
		// The arguments are still equal, so this true comes from the mark that the new node left.
		// The node is not even connected: a change in the graph is enough.
		EXPECT_TRUE(CParticleDescriptor::NeedsRebuild(d.Get(), same, false));
		EXPECT_TRUE(CParticleDescriptor::Rebuild(d.Get(), same, false));
		EXPECT_EQ(heard.m_Calls, 3u);
		// The rebuild has cleared the mark, so the same arguments count as equal again.
		EXPECT_FALSE(CParticleDescriptor::NeedsRebuild(d.Get(), same, false));

		// A descriptor released before its graph leaves no listener behind.
		const u32	listeners = g->Listeners().Count();
		d = nullptr;
		EXPECT_EQ(g->Listeners().Count(), listeners - 1);
	}

	TEST_F(DescriptorBuild, ReentryFromTheBuildAnswersFalse)
	{
		PParticleNodeGraph		g = Graph("Layer", 2.0f);
		SDescriptorBuildArgs	args;
		Args(args, g.Get());
		TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>(m_Effect.Get());
		SRebuiltListener	heard;
		// The listener uses the same arguments as the outer call, so the inner calls ask about the
		// very source being built.
		heard.m_ReenterArgs = &args;
		ASSERT_TRUE(d->m_OnRebuilt.Add(heard.Callback()));
		// The refused inner calls do not spoil the outer build, which still succeeds.
		EXPECT_TRUE(CParticleDescriptor::Rebuild(d.Get(), args, false));
		// A forced inner rebuild that ran would notify again and recurse; a count of one shows
		// that it did not.
		EXPECT_EQ(heard.m_Calls, 1u);
		EXPECT_FALSE(heard.m_ReenterRebuild);
		EXPECT_FALSE(heard.m_ReenterNeeds);
	}

	TEST_F(DescriptorBuild, ModesDropUnusedFields)
	{
		PParticleNodeGraph	g = Graph("Layer", 2.0f);
		// The built-in fields flagged used stay in every mode; the random
		// context, flagged unused, goes only in mode 2.
		struct SCase { u32 m_Mode; bool m_RandCtx; };
		// Mode 2 is the one that drops the unused field; modes 1 and 0 keep it. The graph is the
		// same in all three cases, so the mode alone makes the difference.
		const SCase	cases[] = { { 2, false }, { 1, true }, { 0, true } };
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Mode);
			SDescriptorBuildArgs	args;
			Args(args, g.Get(), c.m_Mode);
			TRefPtr<CParticleDescriptor>	d = CParticleDescriptor::CreateFromBuildArgs(m_Effect.Get(), args);
			ASSERT_TRUE(CParticleDescriptor::IsBuilt(d.Get()));
			const SParticleDeclaration	&decl = d->m_Declaration;
			EXPECT_EQ(decl.m_BuildMode, c.m_Mode);
			for (const char *kept : { "self.lifeRatio", "self.invLife", "EffectID" })
				EXPECT_NE(decl.FindFieldIndex(CStringId(kept)), kInvalidIndex) << kept << ": " << Fields(*d);
			EXPECT_EQ(decl.FindFieldIndex(CStringId("_DRandCtx")) != kInvalidIndex, c.m_RandCtx) << Fields(*d);
			// No events, ribbons or sounds: the identifiers and the meta data go.
			for (const char *gone : { "SelfID", "ParentID", "self.metaData" })
				EXPECT_EQ(decl.FindFieldIndex(CStringId(gone)), kInvalidIndex) << gone << ": " << Fields(*d);
			// The life ratio keeps its range from the built-in table.
			const u32	ratio = decl.FindFieldIndex(CStringId("self.lifeRatio"));
			ASSERT_NE(ratio, kInvalidIndex);
			// A range slot is valid only when it lies inside m_RangeData, so it is checked before
			// it is used as an index.
			ASSERT_LT(decl.m_Fields[ratio].m_RangeSlot, decl.m_RangeData.Count());
			EXPECT_EQ(decl.m_RangeData[decl.m_Fields[ratio].m_RangeSlot].MaxFloat(0), 1.0f);
		}
	}

	// Ribbons chain their particles by identifier: a ribbon keeps "SelfID" and
	// "ParentID" in every mode, whatever reads them.
	TEST_F(DescriptorBuild, RibbonsKeepTheirIdentifiers)
	{
		// A ribbon material of one mandatory geometry feature.
		const char	*path = "tests/materials/ribbon.qwma";
		// The material is held until the loop is over, because the renderer node refers to it by
		// path only.
		PParticleRendererMaterial	material = Material(path, { { "GeometryRibbon", {} } });
		PParticleNodeGraph			g = Graph("Ribbon", 2.0f);
		PParticleNodeRendererRibbon	ribbon = Renderer<CParticleNodeRendererRibbon>(g.Get(), path);
		ASSERT_NE(ribbon, nullptr);
		// The helper built the graph before the renderer was added, so it has to be built again.
		ASSERT_TRUE(g->Build());
		for (u32 mode : { 2u, 1u })
		{
			SCOPED_TRACE(mode);
			SDescriptorBuildArgs	args;
			Args(args, g.Get(), mode);
			TRefPtr<CParticleDescriptor>	d = CParticleDescriptor::CreateFromBuildArgs(m_Effect.Get(), args);
			ASSERT_TRUE(CParticleDescriptor::IsBuilt(d.Get()));
			// Renderers are grouped by kind, and index 1 holds the ribbons; billboards are at
			// index 0.
			EXPECT_EQ(d->m_Declaration.m_Renderers[1].Count(), 1u);
			for (const char *kept : { "SelfID", "ParentID" })
				EXPECT_NE(d->m_Declaration.FindFieldIndex(CStringId(kept)), kInvalidIndex) << kept << ": " << Fields(*d);
			// The meta data has no reader here and goes in both modes.
			EXPECT_EQ(d->m_Declaration.FindFieldIndex(CStringId("self.metaData")), kInvalidIndex) << Fields(*d);
		}
		material = nullptr;
	}

	// Renderer inputs read their fields' streams: every input bound to a field
	// takes that field's position in the final stream layout (after unused
	// fields are gone), the ribbon's identifiers included; the others read none.
	TEST_F(DescriptorBuild, RendererInputsReadTheirFieldsStreams)
	{
		const char	*billboardPath = "tests/materials/sized.qwma";
		const char	*ribbonPath = "tests/materials/ribbon.qwma";
		// The geometry feature has no inputs of its own. "Basic" adds the one input that the
		// script below feeds.
		PParticleRendererMaterial	billboardMaterial = Material(billboardPath, { { "GeometryBillboard", {} }, { "Basic", { "General.Size" } } });
		PParticleRendererMaterial	ribbonMaterial = Material(ribbonPath, { { "GeometryRibbon", {} } });
		PParticleNodeGraph			g = Graph("Renderers", 2.0f);
		PParticleNodeRendererBillboard	billboard = Renderer<CParticleNodeRendererBillboard>(g.Get(), billboardPath);
		PParticleNodeRendererRibbon		ribbon = Renderer<CParticleNodeRendererRibbon>(g.Get(), ribbonPath);
		ASSERT_TRUE(billboard != nullptr && ribbon != nullptr);
		// A size that differs per particle, so that it lives in a stream.
		TRefPtr<CParticleNodeScript>	size = CParticleNodeScript::CreateInGraph(g.Get());
		size->AddOutputPin(CStringView("s"), Nodegraph::DataType_Auto, true);
		// A plain 1.5 would be a constant that needs no stream; adding the scene time prevents
		// that. The 22 is the byte length of the text, newline included.
		size->m_Expression = CStringUnicode::FromUTF8("s = 1.5 + scene.time;\n", 22);
		m_Keep.push_back(PParticleNode(size.Get()));
		// The pin is looked up by name, since its position depends on the features of the
		// material.
		const u32	sizePin = billboard->FindInputPinIndex(CStringView("General.Size"));
		ASSERT_NE(sizePin, kInvalidIndex);
		ASSERT_TRUE(Connect(size.Get(), 0, billboard.Get(), sizePin));
		ASSERT_TRUE(g->Build());
		for (u32 mode : { 2u, 1u })
		{
			SCOPED_TRACE(mode);
			SDescriptorBuildArgs	args;
			Args(args, g.Get(), mode);
			TRefPtr<CParticleDescriptor>	d = CParticleDescriptor::CreateFromBuildArgs(m_Effect.Get(), args);
			ASSERT_TRUE(CParticleDescriptor::IsBuilt(d.Get())) << Messages(*d);
			ASSERT_NE(d->m_StreamDef, nullptr);
			const Nodegraph::CFrontendRenderers	&described = d->FrontendOutput()->m_Renderers;
			ASSERT_EQ(described.Count(), 2u);
			u32	bound = 0;
			// Here r serves as two indices: the renderer's place in the front end's list, and its
			// kind in the declaration, where the first of that kind is taken. They agree because
			// the graph holds one billboard (kind 0) and one ribbon (kind 1).
			for (u32 r = 0; r < 2; ++r)
			{
				const Nodegraph::CRendererBase	&fe = *described.At(r);
				const SParticleDeclaration::SRenderer	&declared = d->m_Declaration.m_Renderers[r][0];
				// The declared inputs and those of the front end run in parallel, so input k is
				// the same in both lists.
				ASSERT_EQ(declared.m_Inputs.Count(), fe.m_ParticleInputs.Count());
				for (u32 k = 0; k < declared.m_Inputs.Count(); ++k)
				{
					const u32	stream = fe.m_ParticleInputs[k].m_StreamNameId;
					// A stream name of 0 means that the input is bound to no field, and such an
					// input has to carry the invalid index.
					const u32	expected = stream != 0 ? d->m_StreamDef->FindStream(CStringId::FromId(stream)) : kInvalidIndex;
					EXPECT_EQ(declared.m_Inputs[k].m_StreamId, expected) << "renderer " << r << " input " << k;
					if (stream != 0)
					{
						// FindStream also gives the invalid index for an unknown name. Without
						// this check, a bound input whose field was dropped would pass the
						// comparison above.
						EXPECT_NE(expected, kInvalidIndex) << CStringId::FromId(stream).ToStringData();
						++bound;
					}
				}
			}
			EXPECT_EQ(bound, 3u) << "the billboard's size and the ribbon's two identifiers\n" << Fields(*d);
			// The ribbon's identifiers read the built-in fields.
			const TArray<SRendererInput>	&ribbonInputs = d->m_Declaration.m_Renderers[1][0].m_Inputs;
			for (const SRendererInput &input : ribbonInputs)
			{
				// Semantic 9 has to read "SelfID" and 10 "ParentID". Checking them by name catches
				// a swap of the two, which the count of bound inputs would miss.
				if (input.m_Semantic == 9 || input.m_Semantic == 10)
				{
					EXPECT_EQ(input.m_StreamId, d->m_StreamDef->FindStream(CStringId(input.m_Semantic == 9 ? "SelfID" : "ParentID")));
				}
			}
		}
		billboardMaterial = nullptr;
		ribbonMaterial = nullptr;
	}

	TEST_F(DescriptorBuild, LayerNodePrewarmSubdivision)
	{
		PParticleNodeGraph	g = Graph("Layer", 2.0f);
		TRefPtr<CParticleNodeLayer>	layer = CHolderWorld::New<CParticleNodeLayer>(m_File.Get());
		ASSERT_NE(layer, nullptr);
		struct SCase { CParticleNodeLayer::EPrewarmSubdivisionHint m_Hint; bool m_InPath; bool m_Subdividable; };
		// The hint matters only when the layer node is in the scope path. With Disabled, the frame
		// is not subdividable if the node is there, and subdividable if the path holds a null
		// entry instead.
		const SCase	cases[] =
		{
			{ CParticleNodeLayer::PrewarmSubdivision_Default, true, true },
			{ CParticleNodeLayer::PrewarmSubdivision_Enabled, true, true },
			{ CParticleNodeLayer::PrewarmSubdivision_Disabled, true, false },
			{ CParticleNodeLayer::PrewarmSubdivision_Disabled, false, true },	// no node in the location
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(int(c.m_Hint));
			// One layer node serves all cases, so the hint is set anew before each build.
			layer->m_PrewarmPreferredSubdivision = c.m_Hint;
			SDescriptorBuildArgs	args;
			Args(args, g.Get());
			if (c.m_InPath)
				ASSERT_NE(args.m_ScopePath.PushBack(layer.Get()), kInvalidIndex);
			else
				ASSERT_NE(args.m_ScopePath.PushBack(nullptr), kInvalidIndex);
			TRefPtr<CParticleDescriptor>	d = CParticleDescriptor::CreateFromBuildArgs(m_Effect.Get(), args);
			ASSERT_TRUE(CParticleDescriptor::IsBuilt(d.Get()));
			EXPECT_EQ(d->m_Declaration.m_IsFrameSubdividable, c.m_Subdividable);
			// Nothing here stops subdivision, so no warning either.
			EXPECT_FALSE(HasMessage(*d, 1620));
		}
	}

	// A layer that inserts into a spatial layer cannot subdivide its frame:
	// asked to, it warns (and still builds); left to its default, it is
	// silently not subdividable.
	TEST_F(DescriptorBuild, SpatialInsertionForbidsPrewarmSubdivision)
	{
		PParticleNodeGraph		g = Graph("Inserting", 2.0f);
		PParticleNodeConstant	mass = CParticleNodeConstant::CreateInGraph(g.Get(), Nodegraph::DataType_Float);
		PParticleNodeConstant	position = CParticleNodeConstant::CreateInGraph(g.Get(), Nodegraph::DataType_Float3);
		TRefPtr<CParticleNodeSpatialLayer>			layer = CParticleNodeSpatialLayer::CreateInGraph(g.Get());
		TRefPtr<CParticleNodeSpatialPayloadAppend>	payload = CParticleNodeSpatialPayloadAppend::CreateInGraph(g.Get());
		TRefPtr<CParticleNodeSpatialInsert>			insert = CParticleNodeSpatialInsert::CreateInGraph(g.Get());
		ASSERT_TRUE(mass != nullptr && position != nullptr && layer != nullptr && payload != nullptr && insert != nullptr);
		for (const PParticleNode &n : { PParticleNode(mass.Get()), PParticleNode(position.Get()), PParticleNode(layer.Get()), PParticleNode(payload.Get()), PParticleNode(insert.Get()) })
			m_Keep.push_back(n);
		// The layer and the payload are found by name, so both names are set before the graph is
		// built.
		layer->m_SelfName = "Grid";
		layer->m_Global = true;
		payload->m_PayloadName = "Mass";
		payload->m_PayloadType = T::DataType_Float;
		// The mass goes to pin 1 of the payload. The insert node then takes the layer on pin 0,
		// the payload on pin 1 and the position on pin 2.
		ASSERT_TRUE(Connect(mass.Get(), 0, payload.Get(), 1));
		ASSERT_TRUE(Connect(layer.Get(), 0, insert.Get(), 0));
		ASSERT_TRUE(Connect(payload.Get(), 0, insert.Get(), 1));
		ASSERT_TRUE(Connect(position.Get(), 0, insert.Get(), 2));
		ASSERT_TRUE(g->Build());
		TRefPtr<CParticleNodeLayer>	layerNode = CHolderWorld::New<CParticleNodeLayer>(m_File.Get());
		ASSERT_NE(layerNode, nullptr);
		// Both cases end up not subdividable; they differ only in the message. Enabled is an
		// explicit request that cannot be met and so gives warning 1620, while the default asks
		// for nothing.
		for (const bool enabled : { true, false })
		{
			SCOPED_TRACE(enabled ? "enabled" : "default");
			layerNode->m_PrewarmPreferredSubdivision = enabled ? CParticleNodeLayer::PrewarmSubdivision_Enabled : CParticleNodeLayer::PrewarmSubdivision_Default;
			SDescriptorBuildArgs	args;
			Args(args, g.Get());
			ASSERT_NE(args.m_ScopePath.PushBack(layerNode.Get()), kInvalidIndex);
			TRefPtr<CParticleDescriptor>	d = CParticleDescriptor::CreateFromBuildArgs(m_Effect.Get(), args);
			ASSERT_TRUE(CParticleDescriptor::IsBuilt(d.Get())) << Messages(*d);
			EXPECT_FALSE(d->m_Declaration.m_IsFrameSubdividable);
			EXPECT_EQ(HasMessage(*d, 1620), enabled) << Messages(*d);
		}
	}

	// What spawns a layer (an event start wired to its "Spawn") is no data of
	// the layer's graph: nothing of it is injected, so it reports nothing.
	TEST_F(DescriptorBuild, TheSpawnEventOfTheLayerNodeIsNotInjected)
	{
		PParticleNodeGraph	g = Graph("Spawned", 2.0f);
		// The layer node and the event live in a graph of their own, and the layer node refers to
		// the graph `g` that gets compiled.
		PParticleNodeGraph	events = CHolderWorld::Graph(m_File.Get(), "Layers");
		TRefPtr<CParticleNodeLayer>			layer = CParticleNodeLayer::CreateInGraph(events.Get(), g.Get());
		TRefPtr<CParticleNodeEventStart>	start = CParticleNodeEventStart::CreateInGraph(events.Get());
		ASSERT_TRUE(layer != nullptr && start != nullptr);
		m_Keep.push_back(PParticleNode(layer.Get()));
		m_Keep.push_back(PParticleNode(start.Get()));
		// The spawn pin is the only input, so index 0 below is sure to be that pin.
		ASSERT_EQ(layer->InputPinCount(), 1u);
		ASSERT_TRUE(Connect(start.Get(), 0, layer.Get(), 0));
		SDescriptorBuildArgs	args;
		Args(args, g.Get());
		// The scope path is how the build gets to know the layer node and, through it, what is
		// wired to its pins.
		ASSERT_NE(args.m_ScopePath.PushBack(layer.Get()), kInvalidIndex);
		TRefPtr<CParticleDescriptor>	d = CParticleDescriptor::CreateFromBuildArgs(m_Effect.Get(), args);
		ASSERT_TRUE(CParticleDescriptor::IsBuilt(d.Get())) << Messages(*d);
		EXPECT_FALSE(HasMessage(*d, 1384)) << Messages(*d);
	}

	TEST_F(DescriptorBuild, TakeOverMovesTheBuildAndKeepsIdentity)
	{
		PParticleNodeGraph		oldGraph = Graph("Old", 2.0f);
		PParticleNodeGraph		newGraph = Graph("New", 4.0f);
		TRefPtr<CParticleNodeLayer>	layer = CHolderWorld::New<CParticleNodeLayer>(m_File.Get());
		// Disabling subdivision leaves a trace in the donor's declaration, by which the test can
		// later tell that the taker holds the donor's build.
		layer->m_PrewarmPreferredSubdivision = CParticleNodeLayer::PrewarmSubdivision_Disabled;

		SDescriptorBuildArgs	oldArgs, newArgs;
		Args(oldArgs, oldGraph.Get());
		Args(newArgs, newGraph.Get());
		ASSERT_NE(newArgs.m_ScopePath.PushBack(layer.Get()), kInvalidIndex);
		TRefPtr<CParticleDescriptor>	taker = CParticleDescriptor::CreateFromBuildArgs(m_Effect.Get(), oldArgs);
		TRefPtr<CParticleDescriptor>	donor = CParticleDescriptor::CreateFromBuildArgs(m_Effect.Get(), newArgs);
		ASSERT_TRUE(CParticleDescriptor::IsBuilt(taker.Get()));
		ASSERT_TRUE(CParticleDescriptor::IsBuilt(donor.Get()));
		// The fence values and the micro-updates are given to the taker before the takeover, and
		// the donor gets other micro-update values, so any copying from the donor would show.
		ASSERT_TRUE(taker->AddSimulationFenceDependency(7));
		taker->LayerSimulationFenceId = 3;
		taker->SetMicroUpdates(4, true, 0.25f);
		donor->SetMicroUpdates(1, false, 0.5f);

		SRebuiltListener	heard;
		ASSERT_TRUE(taker->m_OnRebuilt.Add(heard.Callback()));
		// A null donor is refused without touching anything: the listener stays silent and the old
		// source stays in place.
		EXPECT_FALSE(taker->TakeOver(nullptr));
		EXPECT_EQ(heard.m_Calls, 0u);
		EXPECT_EQ(taker->BuildArgs().m_Graph, oldGraph.Get());

		// Keeps the donor's spawn program in hand, as the donor no longer holds its build after
		// the takeover. Finding the same pointer in the taker shows that the program was moved and
		// not compiled again.
		const PCompilerIR	spawn = donor->Programs()[0].m_IRs[0];
		ASSERT_TRUE(taker->TakeOver(donor.Get()));
		EXPECT_EQ(heard.m_Calls, 1u);
		// The listeners of the taker are called, and with the taker as argument, so those who hold
		// it need not know of the donor.
		EXPECT_EQ(heard.m_Last, taker.Get());
		EXPECT_TRUE(CParticleDescriptor::IsBuilt(taker.Get()));
		EXPECT_EQ(taker->BuildArgs().m_Graph, newGraph.Get());
		EXPECT_EQ(taker->Programs()[0].m_IRs[0], spawn);
		EXPECT_FALSE(taker->m_Declaration.m_IsFrameSubdividable);
		EXPECT_TRUE(taker->m_Declaration.m_Built);
		// The donor gives its declaration away and is left with an empty one that is not built.
		EXPECT_FALSE(donor->m_Declaration.m_Built);
		EXPECT_TRUE(donor->m_Declaration.m_Fields.Empty());
		// Fences and micro-updates stay the taker's.
		EXPECT_EQ(taker->LayerSimulationFenceId, 3u);
		ASSERT_EQ(taker->LayerSimulationFenceDependsOn.Count(), 1u);
		EXPECT_EQ(taker->m_MicroUpdatesMaxCount, 4u);
		EXPECT_TRUE(taker->m_MicroUpdatesFixedDt);
		// 0.25 has an exact float representation, so a plain comparison works.
		EXPECT_EQ(taker->m_MicroUpdatesTargetDt, 0.25f);
		// The taken source's graph now marks the taker; the old one no longer does.
		SDescriptorBuildArgs	again;
		Args(again, newGraph.Get());
		// The layer node is pushed again so that these arguments describe the same source as the
		// one taken over.
		ASSERT_NE(again.m_ScopePath.PushBack(layer.Get()), kInvalidIndex);
		EXPECT_FALSE(CParticleDescriptor::NeedsRebuild(taker.Get(), again, false));
		PParticleNodeConstant	extra = CParticleNodeConstant::CreateInGraph(oldGraph.Get(), Nodegraph::DataType_Float);
		m_Keep.push_back(PParticleNode(extra.Get()));
		// The old graph has just been changed. Had the taker kept listening to it, this would now
		// be true.
		EXPECT_FALSE(CParticleDescriptor::NeedsRebuild(taker.Get(), again, false));
		extra = CParticleNodeConstant::CreateInGraph(newGraph.Get(), Nodegraph::DataType_Float);
		m_Keep.push_back(PParticleNode(extra.Get()));
		// The same kind of change in the new graph does mark the taker, so its listening has moved
		// along with the source.
		EXPECT_TRUE(CParticleDescriptor::NeedsRebuild(taker.Get(), again, false));
		// The donor is released before the rebuild, to show that the taker needs nothing more from
		// it.
		donor = nullptr;
		EXPECT_TRUE(CParticleDescriptor::Rebuild(taker.Get(), again, false));
		// One call came from the takeover and one from this rebuild.
		EXPECT_EQ(heard.m_Calls, 2u);
	}
}

namespace
{
	// The usage analysis over the programs of a real build: a life that is
	// the same constant in every program makes its inverse a constant field,
	// which then takes no storage.
	TEST_F(DescriptorBuild, ConstantLifeGivesAConstantInverse)
	{
		PParticleNodeGraph	g = Graph("Layer", 2.0f);
		SDescriptorBuildArgs	args;
		Args(args, g.Get(), 1);
		TRefPtr<CParticleDescriptor>	d = CParticleDescriptor::CreateFromBuildArgs(m_Effect.Get(), args);
		ASSERT_TRUE(CParticleDescriptor::IsBuilt(d.Get()));
		const SParticleDeclaration	&decl = d->m_Declaration;
		const u32	inv = decl.FindFieldIndex(CStringId("self.invLife"));
		ASSERT_NE(inv, kInvalidIndex);
		const SParticleDeclaration::SField	&f = decl.m_Fields[inv];
		// A field is constant when its slot lies inside m_ConstantData, so this check both proves
		// the point and guards the access below.
		ASSERT_LT(f.m_ConstantSlot, decl.m_ConstantData.Count());
		float	value = 0.0f;
		// The lane is read by copying its bytes into a float, whatever type the lanes are declared
		// with.
		std::memcpy(&value, &decl.m_ConstantData[f.m_ConstantSlot].m_Lanes[0], sizeof(value));
		// The life is 2 seconds, so the inverse is 1 / 2 = 0.5, which a float holds exactly.
		EXPECT_EQ(value, 0.5f);
		EXPECT_LT(f.m_RangeSlot, decl.m_RangeData.Count());
		ASSERT_NE(d->m_StreamDef, nullptr);
		ASSERT_LT(inv, d->m_StreamDef->m_Streams.Count());
		// The constant field keeps its entry in the stream layout, so that field and stream
		// indices still match, but the entry has a size of zero.
		EXPECT_EQ(d->m_StreamDef->m_Streams[inv].m_StorageSize, 0u);
		// Nothing here has side effects, inserts or reads the effect's frame.
		EXPECT_FALSE(decl.m_HasEvolutionSideEffects);
		EXPECT_TRUE(decl.m_IsFrameSubdividable);
		// No flag at all is expected, so a usage flag set by mistake for this plain graph would be
		// noticed here.
		EXPECT_EQ(decl.m_UsageFlags, 0u);
	}
}

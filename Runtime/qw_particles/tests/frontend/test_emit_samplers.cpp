// Sampler entries of the layer's output and the declaration records of
// exported properties.
#include "emit_nodes_fixture.h"

#include "ps_effect.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_template_export.h"
#include "ps_samplers_image.h"

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	using Nodegraph::SSamplerDesc;

	// Each test gets its own fixture object, so sampler numbering and the output start fresh. The
	// context only points at m_Output and m_Options, which lets a test change either of them
	// between calls to Emit.
	class CEmitSamplers : public CEmitNodes
	{
	protected:
		Nodegraph::CFrontendOutput	m_Output;
		SEffectBuildOptions			m_Options;

		void	SetUp() override
		{
			// The base set-up runs first so that nothing it does to m_Ctx can overwrite the
			// pointers assigned below.
			CEmitNodes::SetUp();
			m_Ctx.m_Outputs = &m_Output;
			m_Ctx.m_BuildOptions = &m_Options;
			m_Ctx.m_Registry = CCompilerSymbolRegistry::Create();
			// A fatal failure here makes googletest skip the test body, so no test runs without a
			// registry.
			ASSERT_NE(m_Ctx.m_Registry, nullptr);
		}
		void	TearDown() override { m_Output.Clear(); }

		// A null result becomes the text "<null>", so a failed emission shows up as a string
		// mismatch instead of a null dereference.
		std::string	Emit(const SSamplerDesc &desc, bool anonymous = true, CStringId name = CStringId())
		{
			const CCompilerASTNodeSymbolName	*s = Nodegraph::EmitSampler(m_Ctx, SCompilerLocation(), desc, anonymous, name);
			return s != nullptr ? std::string(s->Name().Data(), s->Name().Length()) : "<null>";
		}
		// Sets only the kind and key; the other descriptor fields, the node among them, keep their
		// defaults.
		std::string	Emit(u32 kind, CResourceDescriptor *key = nullptr, bool anonymous = true, CStringId name = CStringId())
		{
			SSamplerDesc	d;
			d.m_Kind = kind;
			d.m_Key = key;
			return Emit(d, anonymous, name);
		}
	};

	// Five anonymous calls give four entries: a takes 0, the two keyless calls take 1 and 2, a
	// again returns 0 without adding anything, and b takes 3.
	TEST_F(CEmitSamplers, AnonymousSamplersAreNumberedAndEqualKeysShareAnEntry)
	{
		PResourceDescriptor	a = m_File.New<CResourceDescriptor>();
		PResourceDescriptor	b = m_File.New<CResourceDescriptor>();
		ASSERT_TRUE(a != nullptr && b != nullptr);
		EXPECT_EQ(Emit(Nodegraph::DataType_DataImage, a.Get()), "__sampler_0");
		EXPECT_EQ(Emit(Nodegraph::DataType_DataImage), "__sampler_1");		// no key: never shared
		EXPECT_EQ(Emit(Nodegraph::DataType_DataImage), "__sampler_2");
		EXPECT_EQ(Emit(Nodegraph::DataType_DataImage, a.Get()), "__sampler_0");
		EXPECT_EQ(Emit(Nodegraph::DataType_DataCurve, b.Get()), "__sampler_3");
		ASSERT_EQ(m_Output.m_Samplers.Count(), 4u);
		EXPECT_EQ(m_Output.m_Samplers[0].m_Key.Get(), a.Get());
		EXPECT_EQ(m_Output.m_Samplers[3].m_Kind, u32(Nodegraph::DataType_DataCurve));
		// The count is of messages, so sharing and numbering must both happen silently.
		EXPECT_EQ(m_AST.Count(), 0u);
		// A named sampler is the effect's attribute sampler: never shared by key.
		EXPECT_EQ(Emit(Nodegraph::DataType_DataImage, a.Get(), false, CStringId("__a_Mask")), "__a_Mask");
		// Key a already has entry 0, yet the named sampler adds a fifth entry.
		EXPECT_EQ(m_Output.m_Samplers.Count(), 5u);
	}

	TEST_F(CEmitSamplers, UnpinnedAttributeSamplersWarnForTheKindsWithParameters)
	{
		// m_Name is the word quoted in the warning; null marks a kind that must stay silent.
		struct SCase { u32 m_Kind; const char *m_Name; };
		const SCase	cases[] =
		{
			{ Nodegraph::DataType_DataCurve, "curve" },
			{ Nodegraph::DataType_DataImage, "image" },
			{ Nodegraph::DataType_DataGrid, "grid" },
			{ Nodegraph::DataType_DataGeometry, nullptr },
			{ Nodegraph::DataType_DataText, nullptr },
		};
		for (const SCase &c : cases)
		{
			// Without this reset the counts would add up over the loop, and the image case would
			// see 2 warnings instead of 1. The samplers are not reset, so the same name is emitted
			// again on each pass.
			m_AST.CCompilerMessageStream::Clear();
			EXPECT_EQ(Emit(c.m_Kind, nullptr, false, CStringId("__a_Attr")), "__a_Attr");
			EXPECT_EQ(Count(1310), c.m_Name != nullptr ? 1u : 0u) << c.m_Kind;
			if (c.m_Name != nullptr)
			{
				EXPECT_EQ(Text(1310), std::string("cannot reliably sample an unpinned '") + c.m_Name + "' attribute sampler: make sure the attribute is pinned");
			}
		}
		// Anonymous samplers take the defaults without a word.
		m_AST.CCompilerMessageStream::Clear();
		Emit(Nodegraph::DataType_DataCurve);
		EXPECT_EQ(m_AST.Count(), 0u);
	}

	TEST_F(CEmitSamplers, ForbiddenKindsWarnOnlyForTheEffectsOwnNodes)
	{
		TRefPtr<CParticleEffect>	effect = m_File.New<CParticleEffect>();
		ASSERT_NE(effect, nullptr);
		m_Output.m_Effect = effect.Get();
		SDescriptorBuildArgs	args;
		m_Ctx.m_BuildArgs = &args;
		// Only the image flag is switched off, which is why both nodes and the descriptor below
		// are of the image kind.
		m_Options.m_FxSamplers[SEffectBuildOptions::SamplerIndex_Image] = false;

		TRefPtr<CParticleNodeSamplerData_Image>	own = CParticleNodeSamplerData_Image::CreateNode(m_Graph.Get());
		// A second file gives the foreign node an owner other than the effect's file, which is
		// what the check tells apart.
		CScratchFile							other("tests/other.qwfx");
		PParticleNodeGraph						otherGraph = other.New<CParticleNodeGraph>();
		ASSERT_NE(otherGraph, nullptr);
		TRefPtr<CParticleNodeSamplerData_Image>	foreign = CParticleNodeSamplerData_Image::CreateNode(otherGraph.Get());
		ASSERT_TRUE(own != nullptr && foreign != nullptr);

		SSamplerDesc	d;
		d.m_Kind = Nodegraph::DataType_DataImage;
		d.m_Node = foreign.Get();
		Emit(d);
		EXPECT_EQ(Count(1312), 0u);
		d.m_Node = own.Get();
		Emit(d);
		EXPECT_EQ(Count(1312), 1u);
		EXPECT_EQ(Text(1312), "Image samplers are not allowed in the current project settings");
		// Without the effect, the layer graph's file stands for the effect's.
		m_Output.m_Effect = nullptr;
		args.m_Graph = m_Graph.Get();
		Emit(d);
		// Messages are not cleared in this test, so the counts are cumulative: 0 after the foreign
		// node, 1 after the own node, 2 here, and still 2 once the arguments are gone.
		EXPECT_EQ(Count(1312), 2u);
		// Without build arguments (a build outside the layer graph) nothing is checked.
		m_Ctx.m_BuildArgs = nullptr;
		Emit(d);
		EXPECT_EQ(Count(1312), 2u);
		// All four calls added an entry, so the warning does not stop a forbidden sampler from
		// being emitted. The descriptor has no key, so nothing is shared.
		EXPECT_EQ(m_Output.m_Samplers.Count(), 4u);
		// TearDown runs after this body's locals are destroyed, so the output is cleared here
		// while the effect, the nodes and the other file still exist.
		m_Output.Clear();
	}

	TEST_F(CEmitSamplers, ExportDeclarationsReadTheValueStorageOfTheirType)
	{
		typedef CParticleNodeTemplateExport	E;
		TRefPtr<E>	b3 = E::CreateInGraph(m_Graph.Get(), false, Nodegraph::DataType_Bool3);
		TRefPtr<E>	f3 = E::CreateInGraph(m_Graph.Get(), false, Nodegraph::DataType_Float3);
		TRefPtr<E>	o = E::CreateInGraph(m_Graph.Get(), false, Nodegraph::DataType_Orientation);
		TRefPtr<E>	i2 = E::CreateInGraph(m_Graph.Get(), false, Nodegraph::DataType_Int2);
		ASSERT_TRUE(b3 != nullptr && f3 != nullptr && o != nullptr && i2 != nullptr);
		b3->m_DefaultB = CBool4(true, false, true, true);		// the fourth byte counts too
		f3->m_DefaultF = CFloat4(1, 2, 3, 4);
		f3->m_MinF = CFloat4(-1);
		f3->m_MaxF = CFloat4(5);
		f3->m_HasMin = true;
		f3->m_DropDownMode = E::DropDown_MultiSelect;
		f3->m_Semantic = E::Semantic_3DCoordinate;
		f3->m_TransformSpace = E::TransformSpace_World;
		ASSERT_NE(f3->m_EnumList.PushBack(CString("a")), kInvalidIndex);
		i2->m_DefaultI = CInt4(7, -8, 0, 0);

		SCompilerLocation	at;
		// A nonzero word makes replacement visible: the bool export must end with 0, and the
		// coordinate export with its own word.
		at.m_Trailing[Nodegraph::LocationWord_MetaData] = 0x1234;
		Nodegraph::SExportDeclaration	d;
		// 99 is a marker: if the fill wrote a range for the bool export, these values would
		// change.
		d.m_Min[0] = d.m_Max[0] = 99;
		Nodegraph::FillExportDeclaration(at, d, b3.Get());
		EXPECT_EQ(std::vector<u32>(d.m_Default, d.m_Default + 4), (std::vector<u32>{ 1, 0, 1, 1 }));
		EXPECT_EQ(d.m_Min[0], 99u);		// a bool export has no range
		EXPECT_EQ(d.m_Max[0], 99u);
		EXPECT_EQ(d.m_Location.m_Trailing[Nodegraph::LocationWord_MetaData], 0u);

		Nodegraph::SExportDeclaration	f;
		Nodegraph::FillExportDeclaration(at, f, f3.Get());
		float	v[4];
		// The default holds the raw bits of four floats, 16 bytes in all. Converting the words as
		// integers would give wrong numbers, since 1.0f is stored as 0x3F800000.
		__builtin_memcpy(v, f.m_Default, 16);
		EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{ 1, 2, 3, 4 }));
		__builtin_memcpy(v, f.m_Max, 16);
		EXPECT_EQ(v[0], 5.0f);
		EXPECT_EQ(f.m_HasMin, 1u);
		// m_HasMax was not set on the node, yet the maximum of 5 was copied above; readers must
		// test the flag before using the value.
		EXPECT_EQ(f.m_HasMax, 0u);
		EXPECT_EQ(f.m_MultiSelect, 1u);
		EXPECT_EQ(f.m_SingleSelect, 0u);
		EXPECT_EQ(f.m_EnumList.Count(), 1u);
		EXPECT_EQ(f.m_Location.m_Trailing[Nodegraph::LocationWord_MetaData], Nodegraph::CoordinateMetaWord(f3.Get()));
		// Rules out the equality above passing merely because both sides are zero.
		EXPECT_NE(f.m_Location.m_Trailing[Nodegraph::LocationWord_MetaData], 0u);

		Nodegraph::SExportDeclaration	q;
		Nodegraph::FillExportDeclaration(at, q, o.Get());
		// This test sets no semantic on the orientation node, so the expected value comes from the
		// fill itself.
		EXPECT_EQ(q.m_Semantic, u32(E::Semantic_3DCoordinate));
		Nodegraph::SExportDeclaration	n;
		Nodegraph::FillExportDeclaration(at, n, i2.Get());
		// The cast restores the sign of an integer kept in an unsigned word, where -8 is
		// 0xFFFFFFF8.
		EXPECT_EQ(s32(n.m_Default[1]), -8);
	}
}

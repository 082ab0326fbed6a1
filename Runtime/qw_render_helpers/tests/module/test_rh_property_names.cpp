// The renderer property names: the four lists, their accessors' names and
// ids, and what start-up (with or without the feature names) and shutdown
// leave in them.
#include "rh_module_test.h"

#include <string>
#include <vector>

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	struct SName
	{
		u32			m_List;			// 1 module, 2 feature, 3 vertex animation, 4 skeletal animation
		const char	*m_Text;
		const char	*m_Identifier;	// of the variable, and of the accessor when there is one
		CStringId	(*m_Accessor)();	// null: none
		const CStringId	*m_ModuleVariable;	// list 1 only
	};

	std::vector<SName>	AllNames()
	{
		std::vector<SName>	names;
#define RH_TEST_MODULE_A(_Id, _Text)	names.push_back(SName{ 1, _Text, #_Id, &RendererPropertyIds::_Id, &RendererPropertyIds::Module::_Id });
#define RH_TEST_MODULE_N(_Id, _Text)	names.push_back(SName{ 1, _Text, #_Id, nullptr, &RendererPropertyIds::Module::_Id });
#define RH_TEST_FEATURE(_Id, _Text)		names.push_back(SName{ 2, _Text, #_Id, &RendererPropertyIds::_Id, nullptr });
#define RH_TEST_VERTEX(_Id, _Text)		names.push_back(SName{ 3, _Text, #_Id, &RendererPropertyIds::_Id, nullptr });
#define RH_TEST_SKELETAL(_Id, _Text)	names.push_back(SName{ 4, _Text, #_Id, &RendererPropertyIds::_Id, nullptr });
		QW_RENDERER_MODULE_NAMES(RH_TEST_MODULE_A, RH_TEST_MODULE_N)
		QW_RENDERER_FEATURE_NAMES(RH_TEST_FEATURE)
		QW_RENDERER_VERTEX_ANIMATION_NAMES(RH_TEST_VERTEX)
		QW_RENDERER_SKELETAL_ANIMATION_NAMES(RH_TEST_SKELETAL)
		return names;
	}

	std::string	Underscored(const char *text)
	{
		std::string	s(text);
		for (char &c : s)
			c = c == '.' ? '_' : c;
		return s;
	}

	// Every accessor and module variable empty, or holding its text's id; the
	// lists not interned are empty.
	void	ExpectIds(const std::vector<SName> &names, bool moduleList, bool featureLists, const char *when)
	{
		for (const SName &n : names)
		{
			const bool	interned = n.m_List == 1 ? moduleList : featureLists;
			const CStringId	expected = interned ? CStringId(n.m_Text) : CStringId();
			if (n.m_ModuleVariable != nullptr)
			{
				EXPECT_EQ(*n.m_ModuleVariable, expected) << when << ": " << n.m_Text;
			}
			if (n.m_Accessor != nullptr)
			{
				EXPECT_EQ(n.m_Accessor(), expected) << when << ": " << n.m_Text;
			}
		}
	}
}

TEST(RendererPropertyNames, ListsAccessorsAndIdsThroughStartupAndShutdown)
{
	const std::vector<SName>	names = AllNames();
	u32	counts[5] = {};
	u32	accessors = 0;
	for (const SName &n : names)
	{
		++counts[n.m_List];
		accessors += n.m_Accessor != nullptr ? 1 : 0;
		// The identifier is the text with "." replaced by "_".
		EXPECT_EQ(Underscored(n.m_Text), n.m_Identifier) << n.m_Text;
	}
	EXPECT_EQ(counts[1], 48u);
	EXPECT_EQ(counts[2], 128u);
	EXPECT_EQ(counts[3], 24u);
	EXPECT_EQ(counts[4], 21u);
	EXPECT_EQ(accessors, 211u);
	// The ends of each list, in order.
	EXPECT_STREQ(names[0].m_Text, "self.lifeRatio");
	EXPECT_STREQ(names[47].m_Text, "ComputeVelocity.MoveVector");
	EXPECT_STREQ(names[48].m_Text, "EnableRendering");
	EXPECT_STREQ(names[175].m_Text, "Dissolve.DissolveSoftness");
	EXPECT_STREQ(names[176].m_Text, "VertexAnimation_Fluid");
	EXPECT_STREQ(names[199].m_Text, "VertexAnimation_PadToPowerOf2.PaddedRatio");
	EXPECT_STREQ(names[200].m_Text, "SkeletalAnimation");
	EXPECT_STREQ(names[220].m_Text, "SkeletalAnimationInterpolateTracks.PrevNextAnimationCursor");

	ExpectIds(names, false, false, "before start-up");
	{
		CRenderHelpersScope	scope(FeatureConfig(false));
		ASSERT_TRUE(scope.m_Ok);
		ExpectIds(names, true, false, "feature names off");
		// The shared names: the accessors read the feature list, which is off.
		EXPECT_TRUE(RendererPropertyIds::NormalBend().Empty());
		EXPECT_TRUE(RendererPropertyIds::NormalBend_NormalBendingFactor().Empty());
		EXPECT_TRUE(RendererPropertyIds::LightAttenuation().Empty());
		EXPECT_EQ(RendererPropertyIds::Module::NormalBend, CStringId("NormalBend"));
		EXPECT_EQ(RendererPropertyIds::Module::LightAttenuation, CStringId("LightAttenuation"));
	}
	ExpectIds(names, false, false, "after shutdown");
	{
		CRenderHelpersScope	scope(FeatureConfig(true));
		ASSERT_TRUE(scope.m_Ok);
		ExpectIds(names, true, true, "feature names on");
		EXPECT_EQ(RendererPropertyIds::NormalBend(), RendererPropertyIds::Module::NormalBend);
		EXPECT_EQ(RendererPropertyIds::NormalBend_NormalBendingFactor(), RendererPropertyIds::Module::NormalBend_NormalBendingFactor);
		EXPECT_EQ(RendererPropertyIds::LightAttenuation(), RendererPropertyIds::Module::LightAttenuation);
		EXPECT_NE(RendererPropertyIds::Diffuse_Color(), RendererPropertyIds::Diffuse_DiffuseColor());
		EXPECT_NE(RendererPropertyIds::TextureUVs_FlipU(), RendererPropertyIds::BasicTransformUVs_FlipU());
	}
	ExpectIds(names, false, false, "after the second shutdown");
}

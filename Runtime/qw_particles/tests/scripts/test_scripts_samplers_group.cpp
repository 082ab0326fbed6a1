// The samplers group: the kinds' steps run in their fixed order, and the
// first step that fails (here: memory refused after a number of
// allocations) leaves every later kind undeclared.
#include "scripts_groups_fixture.h"

#include "ps_scripts_samplers.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"

#include "qw_failing_alloc.h"

#include "cp_type_library.h"

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	typedef bool	(*FStep)(SCompilerEnvironment &);

	// The kinds' types-and-constants steps, then their function steps, in the
	// group's order.
	const FStep	kTypeSteps[] =
	{
		&CParticleNodeSamplerData_Curve::DeclareAuxiliaryTypes, &CParticleNodeSamplerData_DoubleCurve::DeclareAuxiliaryTypes,
		&CParticleNodeSamplerData_Shape::DeclareAuxiliaryTypes, &CParticleNodeSamplerData_Image::DeclareTextureEnums,
		&CParticleNodeSamplerData_ImageAtlas::DeclareAuxiliaryTypes, &CParticleNodeSamplerData_VectorField::DeclareAuxiliaryTypes,
		&CParticleNodeSamplerData_Grid::DeclareAuxiliaryTypes, &CParticleNodeSamplerData_Audio::DeclareFilterType,
		&CParticleNodeSamplerData_Text::DeclareAuxiliaryTypes, &CParticleNodeSamplerData_EventStream::DeclareAuxiliaryTypes,
	};
	const FStep	kFunctionSteps[] =
	{
		&CParticleNodeSamplerData_Curve::DeclareScriptType, &CParticleNodeSamplerData_DoubleCurve::DeclareScriptType,
		&CParticleNodeSamplerData_Shape::DeclareScriptType, &CParticleNodeSamplerData_Image::DeclareScriptType,
		&CParticleNodeSamplerData_ImageAtlas::DeclareScriptType, &CParticleNodeSamplerData_VectorField::DeclareScriptType,
		&CParticleNodeSamplerData_Grid::DeclareScriptType, &CParticleNodeSamplerData_Audio::DeclareScriptType,
		&CParticleNodeSamplerData_Text::DeclareScriptType, &CParticleNodeSamplerData_AnimTrack::DeclareScriptType,
		&CParticleNodeSamplerData_EventStream::DeclareScriptType,
	};
	constexpr u32	kKinds = sizeof(kFunctionSteps) / sizeof(kFunctionSteps[0]);

	class SamplersGroup : public CScriptsGroupsFixture {};
}

TEST_F(SamplersGroup, AFailingStepLeavesTheLaterKindsUndeclared)
{
	ASSERT_TRUE(m_Scope.m_Ok);
	// The first type each kind's function step registers, learned step by
	// step.
	std::vector<std::string>	firstType(kKinds);
	ASSERT_TRUE(m_S.Init({}));
	for (FStep step : kTypeSteps)
		ASSERT_TRUE(step(m_S.m_Env));
	u32	learned = 0;
	for (u32 k = 0; k < kKinds; ++k)
	{
		const u32	before = m_S.m_Env.m_TypeLibrary->EntryCount();
		ASSERT_TRUE(kFunctionSteps[k](m_S.m_Env)) << k;
		if (m_S.m_Env.m_TypeLibrary->EntryCount() > before)
		{
			firstType[k] = m_S.m_Env.m_TypeLibrary->Entry(before).m_Name.Data();
			++learned;
		}
	}
	EXPECT_GE(learned, 8u);
	EXPECT_EQ(firstType[0], "samplerCurve1");

	bool	sawFailure = false;
	for (u32 budget = 0; budget < 20000; budget += 25)
	{
		CScriptHarness	s;
		ASSERT_TRUE(s.Init({}));
		bool	ok;
		{
			CScopedFailingAlloc	failing(budget);
			ok = DeclareSamplers(s.m_Env);
		}
		// The kinds that got their first type form a prefix of the order.
		bool	gap = false;
		for (u32 k = 0; k < kKinds; ++k)
		{
			if (firstType[k].empty())
				continue;
			const bool	declared = s.TypeId(firstType[k].c_str()) != Compiler::kInvalidTypeId;
			EXPECT_FALSE(declared && gap) << firstType[k] << " declared after a failed kind, budget " << budget;
			gap = gap || !declared;
		}
		if (ok)
		{
			EXPECT_FALSE(gap) << "a successful group declares every kind";
			break;
		}
		sawFailure = true;
	}
	EXPECT_TRUE(sawFailure);
}

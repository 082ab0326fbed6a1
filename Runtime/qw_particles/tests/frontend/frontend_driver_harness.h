// The driver tests' harness: a layer graph "G", a small script lowered into
// the IR the graph-to-IR seam hands out (a fresh copy per build), and a pass
// table whose every pass records its name and the stage it ran in, and can
// be made to fail.
#pragma once

#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_graph.h"
#include "ps_test_scope.h"
#include "../samplers/sampler_script.h"

#include <string>
#include <vector>

namespace QwParticlesTest
{
	using namespace Flarewisp;

	// What the recording passes do in one build. One plan runs at a time (set
	// by the test's thread before the build).
	struct SDriverPlan
	{
		struct SRun
		{
			std::string	m_Pass;
			u32			m_Stage;
		};

		PCompilerIR						m_Source;			// cloned by the graph-to-IR pass
		std::string						m_Fail;				// the pass that answers false
		bool							m_NoFunction = false;	// graph to IR gives an IR without function
		bool							m_TwoEvolveStages = false;	// the fence split makes stage 1 with a varying program only
		PCompilerIR						m_PresetVarying;	// that program
		std::vector<SRun>				m_Runs;
		Nodegraph::CFrontendBuildScope	*m_Scope = nullptr;

		static SDriverPlan	*&Current();
		// Records the pass; false when it is the one to fail.
		bool	Step(const char *pass);
		std::string	Trace() const;
		bool	Ran(const char *pass) const;
	};

	// Every entry recording through SDriverPlan::Current().
	Nodegraph::SFrontendPasses	RecordingPasses();

	class CDriverFixture : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { QwSamplersTest::CSamplerScript::SetUpProcess(); }
		void		SetUp() override;
		void		TearDown() override;

		// A build of "G" with the recording passes.
		bool		Build(Nodegraph::CFrontend &frontend);
		// The messages, one "code:level:text" line each.
		std::string	MessageLines(const Nodegraph::CFrontend &frontend) const;

		CParticlesScope			m_Libs;
		CScratchFile			*m_File = nullptr;
		PParticleNodeGraph		m_Graph;
		QwSamplersTest::CSamplerScript	m_Script;
		SDriverPlan				m_Plan;
		SDescriptorBuildArgs	m_Args;
		SParticleDeclaration	m_Declaration;
		Nodegraph::CFrontendOutput	m_Output;
	};
}

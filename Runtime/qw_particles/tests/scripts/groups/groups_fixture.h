// The scene, sim, self and view groups' tests: the four groups declared into
// one environment (with the driver's context symbols), a handful of script
// fields, and what a test reads back from a compiled script: the value
// stored to a field, constants, the calls left and their link keys, and a
// reference run of the IR before and after optimisation.
#pragma once

#include "scripts_harness.h"
#include "ir_opt/ir_oracle.h"

#include "ps_scripts_scene.h"
#include "ps_scripts_self.h"
#include "ps_scripts_sim.h"
#include "ps_scripts_view.h"

#include "ge_coordinate_frame.h"

#include "cp_ir_ops.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace QwScriptGroupsTest
{
	using namespace QwScriptsTest;
	using namespace Flarewisp::ParticleScript;
	using namespace Flarewisp::Compiler::IR;

	typedef std::array<u32, 4>	SLanes;

	constexpr u32	kAllStages = 0x03FFu;

	// The calls left in a module's function, the value last stored to a
	// field, constant lanes, definitions and opcode counts.
	using QwScriptCompile::SCall;
	using QwScriptCompile::Calls;
	using QwScriptCompile::CallNames;
	using QwScriptCompile::StoredValue;
	using QwScriptCompile::ConstantLanes;
	using QwScriptCompile::Definition;
	using QwScriptCompile::CountOps;

	// The four groups in their driver slots.
	class ScriptGroups : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(CScriptHarness::SetUpProcess()); }
		void	SetUp() override;
		void	TearDown() override { CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up); }

		// Lowered and optimised with every stage; null after a failure.
		PCompilerIR	Compile(const char *script);
		// The constant stored to `field` by the optimised script.
		bool		StoredConstant(const char *script, const char *field, SLanes &out);
		// Runs the lowered and the optimised script on the same externals with
		// the natives given; every stored field must match.
		void		ExpectSameRun(const char *script, const std::map<std::string, QwIROracle::COracle::FnNative> &natives,
								  const std::vector<std::pair<std::string, SLanes>> &inputs);

		const SCompilerSymbol	*Symbol(const char *ns, const char *name) const;

		CScriptHarness	m_S;
		PCompilerIR		m_Optimized;
	};

	inline SLanes	Floats(float x, float y = 0.0f, float z = 0.0f, float w = 0.0f) { return { AsBits(x), AsBits(y), AsBits(z), AsBits(w) }; }
}

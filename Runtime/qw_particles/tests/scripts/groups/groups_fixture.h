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

	struct SCall
	{
		std::string				m_Name;
		std::string				m_Key;
		u32						m_Position = 0;
		std::vector<CRegID>		m_Operands;
		CRegID					m_Result;
	};

	// The calls left in a module's function, in order.
	std::vector<SCall>			Calls(const CCompilerIR &ir);
	std::vector<std::string>	CallNames(const CCompilerIR &ir);
	// The value register last stored to the external `name`, or none.
	CRegID	StoredValue(const CCompilerIR &ir, const char *name);
	// The lanes of a constant register; false for anything else.
	bool	ConstantLanes(const CCompilerIR &ir, CRegID reg, SLanes &out);
	// The instruction defining a register, or null.
	const SOp_Generic	*Definition(const CCompilerIR &ir, CRegID reg);
	u32		CountOps(const CCompilerIR &ir, u32 opcode, u32 subOp = kInvalidIndex);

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

// Fuzz entry over scripts calling the maths built-ins: parsing with the maths
// keywords, typing through their build hooks, and, for scripts that type,
// lowering and optimising with every stage, so the fold, expand and range
// hooks meet outside text.
//
// Built as a libFuzzer target with clang. Otherwise a deterministic driver
// (main below) runs random sequences of script fragments and the seed scripts
// cut and with flipped bits, each within a time bound that grows with its
// length; the sanitizer preset catches any overread.
#include "qw_fuzz_boot.h"
#include "ps_scripts_maths.h"
#include "ps_script_compile.h"

#include "cp_ast_context.h"
#include "cp_ir_module.h"
#include "cp_ir_optimizer_stats.h"
#include "cp_parser.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "kr_kernel.h"
#include "kr_mem.h"

#include <cstdint>
#include <cstdio>

using namespace Flarewisp;

namespace
{
	SCompilerEnvironment	*g_Env = nullptr;
	PCompilerSymbolRegistry	g_Script;
	u64						g_Optimised = 0;	// inputs that reached the optimiser

	bool	Boot()
	{
		if (g_Env != nullptr)
			return true;
		if (!QwFuzz::BootQuietKernel() || !Compiler::RegisterASTNodeClasses() || !CCompilerParser::BuildLookupTables())
			return false;
		g_Env = new SCompilerEnvironment();
		g_Env->m_TypeLibrary = CCompilerTypeLibrary::Create();
		if (!g_Env->RegisterBuiltins() || !ParticleScript::DeclareMathsBuiltins(*g_Env))
			return false;
		g_Script = CCompilerSymbolRegistry::Create();
		using QwScriptCompile::SField;
		return g_Script != nullptr &&
			QwScriptCompile::AddFields(*g_Script, *g_Env->m_TypeLibrary,
									   { SField{ "inF", BaseType_Float }, SField{ "inI", BaseType_Int }, SField{ "inV", BaseType_Float3 },
										 SField{ "inC", BaseType_Float4 }, SField{ "inQ", BaseType_Quaternion }, SField{ "outF", BaseType_Float },
										 SField{ "outV", BaseType_Float3 }, SField{ "outQ", BaseType_Quaternion }, SField{ "outI", BaseType_Int } });
	}

	void	Compile(const char *text)
	{
		CCompilerASTContext	*ctx = Mem::New<CCompilerASTContext>();
		if (ctx == nullptr)
			return;
		ctx->SetTypeLibrary(g_Env->m_TypeLibrary);
		const bool	ok = QwScriptCompile::ParseAndTypeAsMain(*g_Env, *ctx, text, g_Script);
		if (!ok)
		{
			Mem::Delete(ctx);
			return;
		}
		ctx->Prune();
		ctx->SetGlobalRegistry(g_Env->m_RootRegistry);
		ctx->SetScriptRegistry(g_Script);
		PCompilerIR	ir = CCompilerIR::CreateFromAST(ctx, false);
		if (ir == nullptr || ir->HasErrors() || ir->Function() == nullptr)
			return;
		SIROptimizerOptions	options;
		options.m_Switches = 0x013FFu;
		ir->Optimize(options, false);
		++g_Optimised;
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x000FFFFF || !Boot())
		return 0;
	const CString	text = CCompilerParser::StripComments(CStringView(reinterpret_cast<const char*>(data), u32(size)));
	Compile(text.Str() != nullptr ? text.Str() : "");
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	Boot();
	return 0;
}

#ifndef QW_LIBFUZZER
#include "../scripts/maths_script_gen.h"

#include <random>
#include <string>
#include <vector>

namespace
{
	u32		g_SlowInputs = 0;

	// A run slower than its bound counts as a hang.
	void	Run(const std::vector<u8> &input) { g_SlowInputs += QwFuzz::RunWithinTimeBound(input) ? 0 : 1; }

	const char	*const kFragments[] =
	{
		"(", ")", ",", ";", " ", "=", "+", "-", "*", ">>", "&", "0", "1", "0.5", "-1", "6.2831855", "24", "0xFF", "40", "1.0 / 0.0",
		"outF = ", "outV = ", "outQ = ", "inF", "inI", "inV", "inC", "inQ", "float3(0, 1, 0)", "float3(0, 0, 2)", "float4(0, 0, 0, 1)",
		"rotate(", "radians.rotate(", "degrees.rotate(", "orientation_mult(", "orientation_invert(", "orientation_slerp(", "orientation_nlerp(",
		"orientation_axisForward(", "orientation_fromQuaternion(", "orientation_toQuaternion(", "reverse_bits32(", "reverse_bits8(",
		"safe_normalize(", "fast.safe_normalize(", "bias(", "srgb2linear(", "fast.linear2srgb(", "rgb2hsv(", "hsv2rgb(", "blackbody(",
		"noise(", "dnoise(", "hblerp(", "morton_encode3(", "reflect(", "dxdt(", "fast.dxdT(", "deg2rad(", "rad2deg(", "randsel(",
		"randsign(", "dxdF(", "dudv(", "ixdt(", "ixdT(", "deg2rad ", "\n",
	};
}

int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	std::mt19937	rng(4243);
	u64				runs = 0;
	for (u32 i = 0; i < 20000; ++i)
	{
		std::string	s;
		const u32	n = 1 + rng() % 40;
		for (u32 k = 0; k < n; ++k)
			s += rng() % 16 == 0 ? std::string(1, char(rng())) : std::string(kFragments[rng() % (sizeof(kFragments) / sizeof(kFragments[0]))]);
		Run(std::vector<u8>(s.begin(), s.end()));
		++runs;
	}
	// Well-typed random expressions, so that most inputs reach the hooks.
	for (u32 i = 0; i < 3000; ++i)
	{
		std::string	s = "outV = " + QwScriptsTest::MathsExpression(rng, 'v', 4) + "; outF = " + QwScriptsTest::MathsExpression(rng, 'f', 3) + "; outQ = " + QwScriptsTest::MathsExpression(rng, 'q', 3) +
						"; outI = " + QwScriptsTest::MathsExpression(rng, 'i', 3) + ";";
		Run(std::vector<u8>(s.begin(), s.end()));
		++runs;
	}
	std::vector<std::vector<u8>>	seeds;
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	for (const std::vector<u8> &seed : seeds)
	{
		Run(seed);
		++runs;
	}
	runs += QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 1000);
	printf("%llu maths scripts compiled without fault, %llu of them optimised\n", (unsigned long long)runs, (unsigned long long)g_Optimised);
	g_Script = nullptr;
	delete g_Env;
	CCompilerParser::FreeLookupTables();
	CCompilerLocalTable::ReleasePool();
	Compiler::ReleaseASTNodeClasses();
	Kernel::Shutdown();
	return g_SlowInputs == 0 ? 0 : 1;
}
#endif

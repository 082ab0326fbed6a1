// Fuzz entry over the effect-script front end: comment stripping, parsing
// and typing of outside text against the built-in environment.
//
// Built as a libFuzzer target with clang. With other compilers the same entry
// is driven by a deterministic driver (main below): random script-like bytes,
// the seed snippets mutated (bit flips, inserted "(", "f(", "{", quotes,
// cuts) and deep nesting, each input checked against a time bound that grows
// with its length; the sanitizer preset catches any overread.
#include "qw_fuzz_boot.h"
#include "kr_kernel.h"

#include "cp_parser.h"
#include "cp_ast_context.h"
#include "cp_ast_scope.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include "kr_string.h"

#include <cstdint>
#include <cstdio>

using namespace Flarewisp;

namespace
{
	SCompilerEnvironment	*g_Env = nullptr;

	bool	BootFrontEnd()
	{
		if (g_Env != nullptr)
			return true;
		if (!QwFuzz::BootQuietKernel() || !Compiler::RegisterASTNodeClasses() || !CCompilerParser::BuildLookupTables())
			return false;
		g_Env = new SCompilerEnvironment();
		g_Env->m_TypeLibrary = CCompilerTypeLibrary::Create();
		return g_Env->RegisterBuiltins();
	}

	// The parse of one text; true when it stopped with 160.
	bool	ParseAndType(const char *text)
	{
		CCompilerASTContext	ctx;
		ctx.SetTypeLibrary(g_Env->m_TypeLibrary);
		CCompilerParser		parser;
		parser.Init(g_Env, &ctx);
		CCompilerASTNode	*root = parser.Parse(text);
		if (root != nullptr)
		{
			ctx.SetRoot(root);
			PCompilerSymbolRegistry	script = CCompilerSymbolRegistry::Create();
			ctx.PropagateTypes(g_Env->m_RootRegistry, script);
		}
		bool	tooDeep = false;
		for (u32 i = 0; i < ctx.Count(); ++i)
			tooDeep |= ctx[i].m_Code == 160;
		return tooDeep;
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x00FFFFFF || !BootFrontEnd())
		return 0;
	const CString	stripped = CCompilerParser::StripComments(CStringView(reinterpret_cast<const char*>(data), u32(size)));
	ParseAndType(stripped.Str() != nullptr ? stripped.Str() : "");
	// The raw bytes too: the parser itself meets '\r' and comment markers then.
	const CString	raw(CStringView(reinterpret_cast<const char*>(data), u32(size)));
	ParseAndType(raw.Str() != nullptr ? raw.Str() : "");
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	BootFrontEnd();
	return 0;
}

#ifndef QW_LIBFUZZER
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace
{
	u32		g_SlowInputs = 0;

	// A run slower than its bound counts as a hang.
	void	Run(const std::vector<u8> &input) { g_SlowInputs += QwFuzz::RunWithinTimeBound(input) ? 0 : 1; }

	std::vector<u8>	Bytes(const std::string &s) { return std::vector<u8>(s.begin(), s.end()); }

	const char	*const kPieces[] =
	{
		"(", ")", "f(", "{", "}", "[", "]", "\"", "'", ",", ";", ".", "=", "+", "-", "*", "/", "<<=", "==", "!", "&&", "||",
		"a", "v", "float3", "int", "const", "stream", "typeof", "auto", "iif", "select", "setdim", "remap", "permute", "getdim",
		"version", "function", "operator", "requires", "else", "prefix", "0", "1.5", "0x1F", "3.1415927", "'\\n'", " ", "\n", "\r\n",
		"//", "/*", "*/", "\xE2\x88\x92", "\xFF", "v.xyz", "v.01", "sin", "smoothstep", "cross", "isnan", "fast.", "degrees.",
	};
}

int		main(int argc, char **argv)
{
	if (!BootFrontEnd())
		return 1;
	std::mt19937		rng(4242);
	u64					runs = 0;

	// Random sequences of script pieces and random bytes.
	for (u32 i = 0; i < 20000; ++i)
	{
		std::string	s;
		const u32	n = 1 + rng() % 60;
		for (u32 k = 0; k < n; ++k)
		{
			if (rng() % 8 == 0)
				s += char(rng());
			else
				s += kPieces[rng() % (sizeof(kPieces) / sizeof(kPieces[0]))];
		}
		Run(Bytes(s));
		++runs;
	}

	// The seed snippets: cuts and bit flips, then inserted openers and quotes.
	std::vector<std::vector<u8>>	seeds;
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	runs += QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 1000);
	const char	*const inserts[] = { "(", "f(", "{", "\"", "'", ")", "}", "[" };
	for (const std::vector<u8> &seed : seeds)
	{
		for (u32 i = 0; i < 1000; ++i)
		{
			std::vector<u8>	input = seed;
			const u32		count = 1 + rng() % 4;
			for (u32 k = 0; k < count; ++k)
			{
				const std::string	piece = inserts[rng() % (sizeof(inserts) / sizeof(inserts[0]))];
				input.insert(input.begin() + (input.empty() ? 0 : rng() % input.size()), piece.begin(), piece.end());
			}
			Run(input);
			++runs;
		}
	}

	// Deep nesting: stopped with 160, in time proportional to the length.
	u32	notStopped = 0;
	for (const char *open : { "(", "f(", "{", "f(1, (", "version(x) ", "typeof(" })
	{
		std::string	s;
		for (u32 i = 0; i < 100000; ++i)
			s += open;
		const auto	start = std::chrono::steady_clock::now();
		const bool	stopped = ParseAndType(s.c_str());
		const double	seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		if (!stopped)
		{
			fprintf(stderr, "100000 x \"%s\" was not stopped with 160\n", open);
			++notStopped;
		}
		if (seconds > 0.5 + 50e-6 * double(s.size()))
		{
			fprintf(stderr, "100000 x \"%s\" took %.3f s\n", open, seconds);
			++g_SlowInputs;
		}
		++runs;
	}
	printf("%llu script inputs parsed and typed without fault\n", (unsigned long long)runs);
	delete g_Env;
	CCompilerParser::FreeLookupTables();
	CCompilerLocalTable::ReleasePool();
	Compiler::ReleaseASTNodeClasses();
	Kernel::Shutdown();
	return g_SlowInputs == 0 && notStopped == 0 ? 0 : 1;
}
#endif

// The core nodes' text work on outside input: preparing a script node's text
// (closed comments blanked, line breaks folded) and hashing it, for 100 KB
// and 1 MB of script with comments, literals and CR LF line breaks, against
// the kernel's comment stripping of the same text; and the build-tag switch
// matching 64 versions against 64 tags, with pathological '*' patterns of
// growing length.
#include "bench_kernel_boot.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_static_nodes.h"

#include "kr_checksum.h"
#include "kr_text_match.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Flarewisp;

namespace
{
	// Script lines of every kind the preparation meets, until `bytes`.
	CString	MakeScript(u32 bytes)
	{
		static const char	*kLines[] =
		{
			"float3 p = self.position; // where the particle is\r\n",
			"/* a block comment\r\n   over two lines */ float t = self.age;\r\n",
			"string s = \"not // a comment, nor /* one */\";\r\n",
			"p += float3(0, 1, 0) * t; /* short */ self.position = p;\r\n",
			"int k = 42; // \\ escaped? no\r\n",
		};
		std::string	text;
		for (u32 i = 0; text.size() < bytes; ++i)
			text += kLines[i % 5];
		return CString(text.c_str());
	}

	void	BM_PrepareAndHashScript(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel boot failed");
			return;
		}
		const CString	source = MakeScript(u32(state.range(0)));
		for (auto _ : state)
		{
			CString	text = source;
			CParticleNodeScript::PrepareScriptText(text);
			SDigest128	digest;
			CMD5::Compute(digest, text.Data(), text.Length());
			benchmark::DoNotOptimize(digest);
		}
		state.SetBytesProcessed(state.iterations() * i64(source.Length()));
	}
	BENCHMARK(BM_PrepareAndHashScript)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

	// Preparation alone, and the kernel's stripping, on the same 1 MB.
	void	BM_PrepareScript(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel boot failed");
			return;
		}
		const CString	source = MakeScript(1 << 20);
		for (auto _ : state)
		{
			CString	text = source;
			if (state.range(0) == 0)
				CParticleNodeScript::PrepareScriptText(text);
			else
				Strings::StripComments(text);
			benchmark::DoNotOptimize(text.Data());
		}
		state.SetLabel(state.range(0) == 0 ? "script preparation" : "kernel StripComments");
		state.SetBytesProcessed(state.iterations() * i64(source.Length()));
	}
	BENCHMARK(BM_PrepareScript)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

	// 64 versions of length n: "*a*a*...*b" patterns that never match the
	// tags "aaaa...a", the worst case of backtracking matchers.
	void	BM_BuildTagMatch(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel boot failed");
			return;
		}
		const u32	n = u32(state.range(0));
		TArray<CString>	versions, tags;
		for (u32 i = 0; i < 64; ++i)
		{
			std::string	pattern, tag(n, 'a');
			while (pattern.size() + 2 < n)
				pattern += "*a";
			pattern += "*b";
			tag[i % n] = char('a' + i % 3);
			versions.PushBack(CString(pattern.c_str()));
			tags.PushBack(CString(tag.c_str()));
		}
		for (auto _ : state)
			benchmark::DoNotOptimize(CParticleNodeStaticBuildTagIf::SelectsValue(versions.View(), tags.View()));
		state.SetItemsProcessed(state.iterations() * 64 * 64);
	}
	BENCHMARK(BM_BuildTagMatch)->Arg(64)->Arg(640)->Unit(benchmark::kMicrosecond);
}

// Loading a project file whose Constants section holds 1000 constants, from
// memory (text and binary), and applying it (the 1000 registered in the
// process-wide lists), against the plain read of the same object file: the
// difference is finding the root, creating the missing sections, the
// constant table rebuilt after linking, and the registration.
#include <benchmark/benchmark.h>

#include "ps_test_support.h"
#include "ps_project_settings.h"
#include "ps_global_constants.h"
#include "ps_bench_boot.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_stream.h"

#include <string>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	constexpr u32	kConstants = 1000;

	struct SFiles
	{
		// The index is the benchmark's "binary" argument, 0 or 1, so Load can select the buffer
		// directly.
		std::vector<u8>	m_Bytes[2];		// text, binary
		bool			m_Ok = false;
	};

	const SFiles	&Files()
	{
		// The lambda runs once, on the first call, and both benchmarks share its buffers. A failed
		// boot returns with m_Ok false, and that result is kept for the rest of the process.
		static const SFiles	s_Files = []
		{
			SFiles	f;
			if (!QwParticlesBench::Boot())
				return f;
			CScratchFile	scratch("bench/FlarewispProject.qwproj");
			const TRefPtr<CProjectSettings>				root = scratch.New<CProjectSettings>();
			const TRefPtr<CProjectSettingsConstants>	constants = scratch.New<CProjectSettingsConstants>();
			for (u32 i = 0; i < kConstants; ++i)
			{
				const TRefPtr<CProjectSettingsConstantItem>	item = scratch.New<CProjectSettingsConstantItem>();
				// The first names are physics.surfaceTypes.S0, physics.collisionFilters.F1 and
				// gameplay.value2, giving 334, 333 and 333 constants per prefix. The index at the
				// end keeps all 1000 names distinct, which the count check in Load relies on.
				const std::string	name = (i % 3 == 0 ? "physics.surfaceTypes.S" : i % 3 == 1 ? "physics.collisionFilters.F" : "gameplay.value") + std::to_string(i);
				item->m_Name = CString(name.c_str());
				item->m_Value = i;
				constants->m_Constants.PushBack(HBO::TClassLink<CProjectSettingsConstantItem>(item.Get()));
			}
			root->m_Constants = constants.Get();
			for (u32 b = 0; b < 2; ++b)
				f.m_Bytes[b] = WriteFile(scratch.Get(), b != 0);
			// An empty buffer stands for a failed write, and both formats must have been written
			// before either benchmark may run.
			f.m_Ok = !f.m_Bytes[0].empty() && !f.m_Bytes[1].empty();
			return f;
		}();
		return s_Files;
	}

	void	Load(benchmark::State &state, bool project)
	{
		const SFiles	&files = Files();
		if (!files.m_Ok)
		{
			state.SkipWithError("set-up failed");
			return;
		}
		const bool				binary = state.range(0) != 0;
		const std::vector<u8>	&bytes = files.m_Bytes[binary];
		const CString			path(binary ? "bench/load.qwproj" : "bench/load_text.qwproj");
		for (auto _ : state)
		{
			PBaseObjectFile	file;
			if (project)
			{
				// A new stream for each pass starts reading at the first byte again. It only wraps
				// the shared buffer, which stays alive in the static SFiles.
				CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
				const PProjectSettings	root = CProjectSettings::LoadFromStream(stream, HBO::DefaultContext(), path);
				if (root == nullptr)
				{
					state.SkipWithError("load failed");
					return;
				}
				root->Apply();
				// The count must be exact after each pass, so constants missing from this load are
				// caught, and so are constants piling up from the passes before.
				if (GlobalConstants::All().Count() != kConstants)
				{
					state.SkipWithError("constants lost");
					return;
				}
				// root ends with this block, so the file is kept in the outer variable for the
				// unload below.
				file = root->File();
			}
			else
				file = LoadFile(bytes, path.Data());
			benchmark::DoNotOptimize(file.Get());
			// Unloading in each pass keeps the loaded file from staying around when the next pass
			// loads the same path. Its cost is part of the timing in both modes.
			if (file != nullptr)
				file->Unload();
		}
		// Apply() filled process-wide lists, so they are put back before other benchmarks run.
		CProjectSettings::ResetGlobals();
		state.SetItemsProcessed(state.iterations() * kConstants);
		state.SetBytesProcessed(state.iterations() * bytes.size());
	}

	void	BM_ProjectWith1000ConstantsLoadedAndApplied(benchmark::State &state) { Load(state, true); }
	void	BM_PlainReadOfTheSameFile(benchmark::State &state) { Load(state, false); }
}

// Argument 0 loads the text form and 1 the binary form. Both benchmarks take the same two values,
// so their results pair up.
BENCHMARK(BM_ProjectWith1000ConstantsLoadedAndApplied)->ArgName("binary")->Arg(0)->Arg(1);
BENCHMARK(BM_PlainReadOfTheSameFile)->ArgName("binary")->Arg(0)->Arg(1);

// Baking speed.
//
// Font bakes: the production step (FreeType measures the face, the text is
// built and written) of DejaVu Sans cut to its first 512 codes and of the
// full face (5918 codes), beside reading the same font and writing as many
// bytes as the bake writes with fread/fwrite. The full face also bakes with
// the kerning walk over every ordered pair of codes (35 million FreeType
// queries) instead of the pairs its 'kern' table lists: the difference of
// the two is the walk's cost.
//
// Road overhead: the plain copy oven baking 1000 small files (forced, so
// every one is copied), beside std::filesystem::copy_file of the same files.
#include "bench_baker_start.h"
#include "bench_kernel_boot.h"

#include "RivudIrede_Classes.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_Oven_Font.h"
#include "RivudIrede_Oven_StraightCopy.h"

#include "hbo_module.h"
#include "kr_file_controller.h"
#include "kr_message_stream.h"
#include "kr_resources.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Face 0 is the cut font from the fixtures; any other number is the full face installed on the
	// system.
	std::string	FontPath(int face)
	{
		return face == 0 ? std::string(QW_BAKER_FIXTURES) + "/fonts/DejaVuSans-512.ttf" : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
	}

	// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
	std::string	Read(const std::string &path)
	{
		std::ifstream		file(path, std::ios::binary);
		std::ostringstream	text;
		text << file.rdbuf();
		return text.str();
	}

	std::string	TempDir()
	{
		// mkdtemp writes the final name over the X characters, so this has to be a writable array
		// and not a pointer to a literal.
		char	root[] = "/tmp/qw_bench_bake_XXXXXX";
		return mkdtemp(root) != nullptr ? root : "/tmp";
	}

	// The font is read once before the loop, so the timed part is building the text and writing it
	// out. The walk decides which pairs of codes are asked for kerning.
	void	FontBake(benchmark::State &state, FontMetricsBake::EKerningWalk walk)
	{
		QwBench::BootKernel();
		const std::string	font = Read(FontPath(int(state.range(0))));
		const std::string	output = TempDir() + "/out.qwfm";
		size_t				written = 0;
		for (auto _ : state)
		{
			// A fresh text and message stream per pass keep one bake's output from adding to the
			// next.
			TArray<char>	text;
			CMessageStream	messages;
			if (!FontMetricsBake::BuildText(reinterpret_cast<const u8*>(font.data()), u32(font.size()), CString(), text, messages, walk))
			{
				state.SkipWithError("the font did not bake");
				// After reporting an error the loop has to be left by hand; SkipWithError does not
				// do so.
				break;
			}
			FILE	*file = fopen(output.c_str(), "wb");
			written = file != nullptr ? fwrite(text.Data(), 1, text.Count(), file) : 0;
			if (file != nullptr)
				fclose(file);
		}
		// Holds the size of the last write, or 0 if the file did not open, so the output size can
		// be read beside the time.
		state.counters["bytes_out"] = double(written);
		std::filesystem::remove_all(std::filesystem::path(output).parent_path());
	}

	void	BM_FontBake(benchmark::State &state) { FontBake(state, FontMetricsBake::Kerning_TablePairs); }
	void	BM_FontBake_AllPairs(benchmark::State &state) { FontBake(state, FontMetricsBake::Kerning_AllPairs); }

	// What the bake costs at least: the font read, the metrics' bytes written.
	void	BM_FontReadWrite(benchmark::State &state)
	{
		QwBench::BootKernel();
		const std::string	path = FontPath(int(state.range(0)));
		const std::string	font = Read(path);
		TArray<char>		text;
		CMessageStream		messages;
		// An untimed bake, needed to learn how many bytes the loop has to write.
		FontMetricsBake::BuildText(reinterpret_cast<const u8*>(font.data()), u32(font.size()), CString(), text, messages);
		const std::string	output = TempDir() + "/out.qwfm";
		std::vector<char>	buffer(font.size());
		for (auto _ : state)
		{
			FILE	*in = fopen(path.c_str(), "rb");
			size_t	read = in != nullptr ? fread(buffer.data(), 1, buffer.size(), in) : 0;
			if (in != nullptr)
				fclose(in);
			FILE	*out = fopen(output.c_str(), "wb");
			if (out != nullptr)
			{
				// The amount matters here, not the content. For a font of 100 bytes and a text of
				// 250, this writes 100 from the buffer and the next call adds 150 from the text.
				fwrite(buffer.data(), 1, read < text.Count() ? read : text.Count(), out);
				if (text.Count() > read)
					fwrite(text.Data(), 1, text.Count() - read, out);
				fclose(out);
			}
			// Keeps the result of the read in use, so the compiler cannot treat it as dead.
			benchmark::DoNotOptimize(read);
		}
		std::filesystem::remove_all(std::filesystem::path(output).parent_path());
	}

	//----------------------------------------------------------------------------

	constexpr u32	kFiles = 1000;

	// A folder of small files on disk with a cookery that copies them. The members build on one
	// another in the order declared: the resource manager uses the file system, the context the
	// manager, and the cookery the context.
	struct SCopyPack
	{
		std::string							m_Root = TempDir();
		std::vector<std::string>			m_Names;
		CFileSystem_LibC					m_FileSystem;
		std::unique_ptr<CResourceManager>	m_Resources;
		std::unique_ptr<HBO::CContext>		m_Context;
		std::unique_ptr<CCookery>			m_Cookery;

		SCopyPack()
		{
			for (u32 i = 0; i < kFiles; ++i)
			{
				char	name[64];
				// Spreads the files over 20 folders of 50. File 23, for example, becomes
				// Assets/d03/file0023.txt.
				snprintf(name, sizeof(name), "Assets/d%02u/file%04u.txt", i % 20, i);
				m_Names.push_back(name);
				// The folder has to exist first, since opening an ofstream does not create it.
				std::filesystem::create_directories(std::filesystem::path(m_Root + "/pack/" + name).parent_path());
				std::ofstream(m_Root + "/pack/" + name) << "small file " << i << '\n';
			}
			m_FileSystem.MountPack(CString((m_Root + "/pack").c_str()), CString(), true);
			m_Resources = std::make_unique<CResourceManager>(&m_FileSystem);
			m_Context = std::make_unique<HBO::CContext>(m_Resources.get());
			m_Cookery = QwBakerBench::NewCookery(m_Context.get(), m_Root + "/out");
			// AddOven returns the number under which the oven is known, and AddExtension ties txt
			// to it.
			m_Cookery->AddExtension(CString("txt"), m_Cookery->AddOven(Mem::New<COven_StraightCopy>()));
		}
		~SCopyPack()
		{
			// Taken down in reverse of the setup: the cookery before its context, the context
			// before the mounted pack, and the files on disk last.
			m_Cookery.reset();
			m_Context->UnloadAllFiles();
			m_Context.reset();
			m_FileSystem.UnmountAllPacks();
			std::filesystem::remove_all(m_Root);
		}
	};

	bool	StartBaker()
	{
		return QwBakerBench::Start();
	}

	void	BM_CopyRoad(benchmark::State &state)
	{
		if (!StartBaker())
		{
			state.SkipWithError("the libraries did not start");
			return;
		}
		// Built outside the loop, so making the files is not timed.
		SCopyPack	pack;
		for (auto _ : state)
		{
			for (const std::string &name : pack.m_Names)
			{
				// One stream per file, so messages do not pile up over the run.
				CMessageStream	messages;
				if (!pack.m_Cookery->BakeAsset(CString(name.c_str()), messages))
					state.SkipWithError("a copy failed");
			}
		}
		// Counts files, not passes, so the rate compares directly with BM_StdCopyFile.
		state.SetItemsProcessed(state.iterations() * kFiles);
	}

	void	BM_StdCopyFile(benchmark::State &state)
	{
		const std::string	root = TempDir();
		std::vector<std::pair<std::string, std::string>>	files;
		for (u32 i = 0; i < kFiles; ++i)
		{
			char	name[64];
			snprintf(name, sizeof(name), "Assets/d%02u/file%04u.txt", i % 20, i);
			const std::string	source = root + "/pack/" + name, target = root + "/out/" + name;
			std::filesystem::create_directories(std::filesystem::path(source).parent_path());
			// copy_file does not create folders, so the targets' folders are made here, outside
			// the timing.
			std::filesystem::create_directories(std::filesystem::path(target).parent_path());
			std::ofstream(source) << "small file " << i << '\n';
			files.emplace_back(source, target);
		}
		for (auto _ : state)
		{
			// From the second pass on the targets exist. Without overwrite_existing, copy_file
			// would throw.
			for (const auto &f : files)
				std::filesystem::copy_file(f.first, f.second, std::filesystem::copy_options::overwrite_existing);
		}
		state.SetItemsProcessed(state.iterations() * kFiles);
		std::filesystem::remove_all(root);
	}
}

// The argument is the face number for FontPath: 0 for the cut font, 1 for the full one.
BENCHMARK(BM_FontBake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Limited to one iteration and the full face, because the walk over all pairs is so long.
BENCHMARK(BM_FontBake_AllPairs)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FontReadWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdCopyFile)->Unit(benchmark::kMillisecond);

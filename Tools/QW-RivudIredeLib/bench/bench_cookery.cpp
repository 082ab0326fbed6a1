// The cookery's and the object-file oven's speed.
//
// Finding ovens: the extension map over 10^6 paths of twelve extensions in
// mixed case, beside a std::unordered_map of lower-cased std::string keys
// (each lookup copying and lower-casing the extension).
//
// Object-file bake: a text file of about 1 MB baked into binary for one
// target (forced, nothing stripped), beside loading it and writing it with
// the serializers directly: the difference is the road's.
//
// Stripping: 10 000 editor objects out of a 20 000-object file, in one walk
// (BakeObjectFiles::RemoveEditorObjects), beside removing them one by one
// while walking the file's own list by index.
//
// Switches: one line of 40 switches parsed into build options.
#include "bench_baker_start.h"
#include "bench_kernel_boot.h"
#include "baker_test_classes.h"

#include "RivudIrede_Classes.h"
#include "RivudIrede_CompilerSwitches.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_ObjectFiles.h"
#include "RivudIrede_Oven_HBO.h"

#include "hbo_module.h"
#include "kr_file_controller.h"
#include "kr_message_stream.h"
#include "kr_resources.h"
#include "kr_string_utils.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Flarewisp;
using namespace QwBakerTest;

namespace
{
	bool	Start() { return QwBakerBench::Start(); }

	// Makes a new folder per call; mkdtemp fills in the X characters, so the array must be
	// writable.
	std::string	TempDir()
	{
		char	root[] = "/tmp/qw_bench_cookery_XXXXXX";
		return mkdtemp(root) != nullptr ? root : "/tmp";
	}

	const char	*kExtensions[] = { "png", "dds", "tga", "jpg", "jpeg", "tif", "tiff", "pkm", "pvr", "hdr", "qwfx", "qwan" };
	constexpr u32	kPaths = 1000000;

	// Builds the same list of paths for both lookup benchmarks, so that they differ in the lookup
	// alone.
	std::vector<std::string>	MixedCasePaths()
	{
		std::vector<std::string>	paths;
		paths.reserve(kPaths);
		for (u32 i = 0; i < kPaths; ++i)
		{
			std::string	extension = kExtensions[i % 12];
			// Odd entries get a capital first letter, so path 13 is Assets/Folder13/asset13.Dds.
			// As twelve is even, a given extension appears in one spelling throughout: png stays
			// lower case and dds is always Dds.
			if ((i & 1) != 0)
				extension[0] = char(toupper(extension[0]));
			paths.push_back("Assets/Folder" + std::to_string(i % 97) + "/asset" + std::to_string(i) + "." + extension);
		}
		return paths;
	}

	void	BM_FindOven(benchmark::State &state)
	{
		if (!Start())
		{
			state.SkipWithError("the libraries did not start");
			return;
		}
		CCookery	cookery;
		cookery.SetFlags(BakeFlag_Quiet);
		cookery.TurnOn();
		// One oven serves all the extensions, since finding it is measured and it is not run.
		const u32	oven = cookery.AddOven(Mem::New<COven_NOP>());
		for (const char *extension : kExtensions)
			cookery.AddExtension(CString(extension), oven);
		std::vector<CString>	paths;
		// Converted to CString before the loop, so the conversion is not part of the timing.
		for (const std::string &p : MixedCasePaths())
			paths.push_back(CString(p.c_str()));
		for (auto _ : state)
		{
			// The count gives the lookups a result, which DoNotOptimize then keeps alive.
			u32	found = 0;
			for (const CString &path : paths)
				found += cookery.FindOven(path) != nullptr ? 1 : 0;
			benchmark::DoNotOptimize(found);
		}
		state.SetItemsProcessed(state.iterations() * kPaths);
	}

	void	BM_FindOven_StdUnorderedMap(benchmark::State &state)
	{
		COven_NOP	oven;
		// The keys are lower case as written in kExtensions, so a lookup has to lower its
		// extension first. The values point to the local oven, which outlives the map.
		std::unordered_map<std::string, COven*>	map;
		for (const char *extension : kExtensions)
			map[extension] = &oven;
		const std::vector<std::string>	paths = MixedCasePaths();
		for (auto _ : state)
		{
			u32	found = 0;
			for (const std::string &path : paths)
			{
				// Searching for a dot or a slash finds the end of the folder part too. For
				// a.b/file the slash comes last, so the dot in the folder name is not taken for an
				// extension. A name ending in a dot is skipped as well.
				const size_t	dot = path.find_last_of("./");
				if (dot == std::string::npos || path[dot] != '.' || dot + 1 == path.size())
					continue;
				// The copy and the lowering are part of the comparison and belong inside the timed
				// loop.
				std::string	key = path.substr(dot + 1);
				for (char &c : key)
					c = char(tolower(c));
				found += map.find(key) != map.end() ? 1 : 0;
			}
			benchmark::DoNotOptimize(found);
		}
		state.SetItemsProcessed(state.iterations() * kPaths);
	}

	//----------------------------------------------------------------------------

	// A pack with one text object file of about 1 MB, and a cookery with the
	// object-file oven baking it into binary.
	struct SObjectPack
	{
		std::string							m_Root = TempDir();
		CFileSystem_LibC					m_FileSystem;
		std::unique_ptr<CResourceManager>	m_Resources;
		std::unique_ptr<HBO::CContext>		m_Context;
		std::unique_ptr<CCookery>			m_Cookery;
		u64									m_Bytes = 0;

		// Writes the object file into the mounted pack first, then sets up the cookery that bakes
		// it.
		SObjectPack()
		{
			std::filesystem::create_directories(m_Root + "/pack/Anims");
			m_FileSystem.MountPack(CString((m_Root + "/pack").c_str()), CString(), false);
			m_Resources = std::make_unique<CResourceManager>(&m_FileSystem);
			m_Context = std::make_unique<HBO::CContext>(m_Resources.get());
			{
				// The inner scope drops this reference once the file is written and unloaded, so
				// the bake does not start from the objects built here.
				const PBaseObjectFile	file = m_Context->FindOrCreateFile(CString("Anims/big.qwan"));
				for (u32 i = 0; i < 7000; ++i)
				{
					CBakeTestObject	*o = static_cast<CBakeTestObject*>(HBO::CContext::NewObjectFromHandler(CBakeTestObject::m_Handler, nullptr, file.Get()).Get());
					// The index goes into the strings, so no two objects carry the same fields.
					o->m_Name = CString::Format("object number %u of the big file", i);
					o->m_Texture = CString::Format("Textures/Folder%u/texture%u.png", i % 31, i);
					o->m_Label = CString::Format("a label long enough to weigh like a real field %u", i);
				}
				file->Write(CString((m_Root + "/pack/Anims/big.qwan").c_str()), true);
				file->Unload();
			}
			// Size of the source file, used as the byte count by both benchmarks, so their rates
			// are comparable even though the output differs in size.
			m_Bytes = std::filesystem::file_size(m_Root + "/pack/Anims/big.qwan");
			m_Cookery = QwBakerBench::NewCookery(m_Context.get(), m_Root + "/out");
			m_Cookery->AddExtension(CString("qwan"), m_Cookery->AddOven(Mem::New<COven_HBO>()));
			// The oven's settings are an object in the cookery's config file, looked up by class
			// after the oven has been added.
			COvenBakeConfig_HBO	*config = static_cast<COvenBakeConfig_HBO*>(m_Cookery->ConfigFile()->FindFirstObjectOfClass(COvenBakeConfig_HBO::m_Handler).Get());
			// Stripping is turned off so that the bake does the same work as the plain load and
			// write beside it.
			config->m_RemoveEditorNodes = false;
		}
		~SObjectPack()
		{
			// The cookery goes before the context it uses, and the context's files are unloaded
			// before the context and the pack go.
			m_Cookery.reset();
			m_Context->UnloadAllFiles();
			m_Context.reset();
			m_FileSystem.UnmountAllPacks();
			std::filesystem::remove_all(m_Root);
		}
	};

	void	BM_ObjectFileBake(benchmark::State &state)
	{
		if (!Start())
		{
			state.SkipWithError("the libraries did not start");
			return;
		}
		SObjectPack	pack;
		for (auto _ : state)
		{
			// NewCookery sets the force flag, so repeated passes bake again although the source
			// has not changed.
			CMessageStream	messages;
			if (!pack.m_Cookery->BakeAsset(CString("Anims/big.qwan"), messages))
				state.SkipWithError("the bake failed");
		}
		state.SetBytesProcessed(state.iterations() * pack.m_Bytes);
	}

	void	BM_ObjectFileLoadWrite(benchmark::State &state)
	{
		if (!Start())
		{
			state.SkipWithError("the libraries did not start");
			return;
		}
		SObjectPack		pack;
		// Lies outside the pack folder but under the root, so the pack's destructor removes it
		// with the rest.
		const CString	output((pack.m_Root + "/direct.qwan").c_str());
		for (auto _ : state)
		{
			// A new context per pass starts without the file, so the load from disk is repeated
			// and timed.
			HBO::CContext	context(pack.m_Resources.get());
			const PBaseObjectFile	file = context.LoadFileFromPath(CString("Anims/big.qwan"));
			if (file == nullptr)
			{
				state.SkipWithError("the load failed");
				break;
			}
			// The source is text. It is marked as binary before Write, because the bake it is
			// compared with writes binary.
			file->SetLoadedFromBinary(true);
			if (!file->Write(output, true))
				state.SkipWithError("the write failed");
			// Unloads the file while its context still exists.
			file->Unload();
		}
		state.SetBytesProcessed(state.iterations() * pack.m_Bytes);
	}

	//----------------------------------------------------------------------------

	constexpr u32	kStripped = 10000;

	// A root, then normal and editor objects by turns, each editor object
	// linking a normal one that the normal one before links too (so it stays).
	PBaseObjectFile	NewStripFile(HBO::CContext &context)
	{
		const PBaseObjectFile	file = context.FindOrCreateFile(CString("strip.qwan"));
		// The root starts the chain of links; it is the one object beyond the pairs made in the
		// loop.
		CBakeTestObject	*previous = static_cast<CBakeTestObject*>(HBO::CContext::NewObjectFromHandler(CBakeTestObject::m_Handler, nullptr, file.Get()).Get());
		for (u32 i = 0; i < kStripped; ++i)
		{
			CBakeTestObject	*normal = static_cast<CBakeTestObject*>(HBO::CContext::NewObjectFromHandler(CBakeTestObject::m_Handler, nullptr, file.Get()).Get());
			CBaseObject		*note = HBO::CContext::NewObjectFromHandler(CEditorTestNote::m_Handler, nullptr, file.Get()).Get();
			// One link value is set on both the note and the previous normal object. The chain
			// runs root, first normal, second normal and so on, so each normal object stays linked
			// when its note is removed.
			HBO::PLinkValue	link(normal);
			note->SetField(note->FindFieldIndex(CStringView("Link")), &link);
			previous->SetField(previous->FindFieldIndex(CStringView("Link")), &link);
			// Moves the chain on, so the next normal object is linked from this one.
			previous = normal;
		}
		return file;
	}

	// Times `strip` over fresh files (their making and unloading untimed).
	template<typename FStrip>
	void	StripBench(benchmark::State &state, const FStrip &strip)
	{
		if (!Start())
		{
			state.SkipWithError("the libraries did not start");
			return;
		}
		// Shared by all passes. The file has the same path each time, so it must be unloaded
		// before the next pass or FindOrCreateFile could return the stripped one.
		HBO::CContext	context;
		for (auto _ : state)
		{
			// Only the call to strip runs with the timer on; building, checking and unloading the
			// file do not.
			state.PauseTiming();
			PBaseObjectFile	file = NewStripFile(context);
			state.ResumeTiming();
			strip(*file);
			state.PauseTiming();
			// The file starts with 1 + 2 * 10000 = 20001 objects, and the root and the 10000
			// normal ones must remain.
			if (file->ObjectCount() != kStripped + 1)
				state.SkipWithError("wrong objects removed");
			file->Unload();
			// Drops the last reference held here while the timer is still paused, so any freeing
			// it causes is not timed.
			file = nullptr;
			// The loop expects a running timer when it starts its next pass or ends.
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * kStripped);
	}

	void	BM_StripEditorObjects(benchmark::State &state)
	{
		StripBench(state, [](CBaseObjectFile &file) { BakeObjectFiles::RemoveEditorObjects(file); });
	}

	void	BM_StripEditorObjects_OneByOne(benchmark::State &state)
	{
		// The walk over the file's own list: every read after a removal closes
		// the hole it left.
		StripBench(state, [](CBaseObjectFile &file)
		{
			// The index moves on only past an object that is kept. After a removal the next object
			// takes the freed place: with root, normal, note, normal, removing index 2 puts the
			// second normal there. The count is read anew each time because it shrinks.
			for (u32 i = 0; i < file.ObjectCount(); )
			{
				CBaseObject	*object = file.Objects()[i].Get();
				if (BakeObjectFiles::IsEditorOnly(*object))
					object->RemoveFromFile();
				else
					++i;
			}
		});
	}

	//----------------------------------------------------------------------------

	void	BM_CompilerSwitches(benchmark::State &state)
	{
		// Parsing the switches needs the kernel alone, so the other libraries are not started
		// here.
		QwBench::BootKernel();
		const CString	line("-O3 -Wdisable=1500 -Winfo=1600 -Iforce=2100 -Werror --sam-cfl --no-inl-attr --user-debug --res-opt --no-res-dre "
							 "--ins-lsf --ins-cpr --no-ins-cfl --ins-cfl-aggressive --ins-cse --no-ins-dre --ins-icb --ins-vrp --ins-dce "
							 "--no-ins-dce-aggressive --ins-fcmpulps=4 --sto-lsm --no-sto-cfl --sto-csd --sto-csr --sto-rsr --no-sto-usr "
							 "--sto-vrp-changes=8 --sto-vrp-passes=0x20 --pld-opt --geo-dlr --no-geo-ulr --geo-vrp-passes=12 --geo-passes=6 "
							 "--remap-exec-freq=lmhf --determinism --determinism-mod=-3 --no-fx-sampler-image --no-fx-attrsampler-grid "
							 "--no-fx-renderer-light");
		for (auto _ : state)
		{
			// New options per pass, so each parse starts from the defaults and not from the
			// previous result.
			SEffectBuildOptions	options;
			CMessageStream		messages;
			if (!ApplyCompilerSwitches(options, line, &messages))
				state.SkipWithError("the line failed");
			// Reading one parsed field keeps the work from being optimised away.
			benchmark::DoNotOptimize(options.m_GeoPasses);
		}
		// One item is the whole line, not a single switch.
		state.SetItemsProcessed(state.iterations());
	}
}

BENCHMARK(BM_FindOven)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindOven_StdUnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectFileBake)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectFileLoadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripEditorObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripEditorObjects_OneByOne)->Unit(benchmark::kMillisecond);
// Shown in microseconds, since it parses one line while the others work through whole files or a
// million paths.
BENCHMARK(BM_CompilerSwitches)->Unit(benchmark::kMicrosecond);

// Fuzz entry over effect files loaded from memory: the bytes go through
// CParticleEffect::Load with the host's strict record and with a fully
// permissive one (which skips the header checks and takes any cache), into a
// context of their own; a loaded effect is installed in a medium collection,
// one instance is started and killed, and the file is unloaded through the
// effect before the effect is released.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seed folders named on the
// command line and the effects the writers make, each truncated at every
// length and with bits flipped; "--write-corpus <folder>" refreshes the seed
// corpus.
#include "qw_fuzz_boot.h"
#include "effect_file_helpers.h"
#include "ps_particles.h"
#include "ps_effect_instance.h"
#include "ps_mediums.h"

#include "hbo_fake_file_system.h"
#include "kr_resources.h"
#include "kr_mem.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
			booted = QwFuzz::BootQuietKernel() && BaseObject::Startup(CQWBaseObject::Config()) && CQWParticles::Startup(CQWParticlesBase::Config());
		return booted;
	}

	void	RunEffect(CParticleEffect *effect)
	{
		PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
		if (collection == nullptr)
			return;
		effect->InstallInMediumCollection(collection.Get(), false);
		PParticleEffectInstance	instance = effect->Instantiate(collection.Get());
		if (instance == nullptr)
			return;
		SEffectStartArgs	args;
		instance->Start(args);
		collection->UpdateDt(0.1f);
		instance->KillImmediate();
		collection->UpdateDt(0.1f);
		instance->RemoveImmediate();
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!Boot() || size > 0x7FFFFFFF)
		return 0;
	QwHboTest::CFakeFileSystem	fs;
	CResourceManager			manager(&fs);
	HBO::CContext				*context = Mem::New<HBO::CContext>(&manager);
	if (context == nullptr)
		return 0;
	SEffectLoadCtl	permissive;
	permissive.MakePermissive();
	permissive.m_IgnoreCoordinateSystem = true;
	permissive.m_LoadConnectionMap = true;
	const SEffectLoadCtl	records[2] = { SEffectLoadCtl::Runtime(), permissive };
	for (const SEffectLoadCtl &ctl : records)
	{
		CConstMemoryStream	stream(data, u32(size));
		PParticleEffect		effect = CParticleEffect::Load(stream, CString("fuzz/input.qwfx"), ctl, context, CStringView("Default"));
		if (effect != nullptr)
		{
			RunEffect(effect.Get());
			// The host's natural sequence: unloaded through the effect, then
			// released (a binary file's effect lies in the file's block).
			effect->Unload();
		}
		effect = nullptr;
		context->UnloadAllFiles();
	}
	Mem::Delete(context);
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	std::vector<std::vector<u8>>	ValidFiles()
	{
		std::vector<std::vector<u8>>	files;
		files.push_back(EffectFileBytes(kTagBake, true));
		files.push_back(EffectFileBytes(kTagEdit, true));
		files.push_back(EffectFileBytes(kTagBake, true, false));
		files.push_back(EffectFileBytes(kTagBake, false));
		files.push_back(BakedEffectBytes(1));
		files.push_back(BakedEffectBytes(3));
		return files;
	}
}

int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	std::vector<std::vector<u8>>	files = ValidFiles();
	if (argc == 3 && std::string(argv[1]) == "--write-corpus")
	{
		if (!QwFuzz::WriteSeeds(files, [&](size_t i) { return std::string(argv[2]) + "/seed_" + std::to_string(i) + ".qwfx"; }))
			return 1;
	}
	else
	{
		QwFuzz::AppendSeedFiles(files, argc, argv);
		std::mt19937	rng(12345);
		const u64		runs = QwFuzz::RunTruncationsAndBitFlips(files, rng, 500);
		printf("%llu inputs read without fault\n", (unsigned long long)runs);
	}
	CQWParticles::Shutdown();
	BaseObject::Shutdown();
	Flarewisp::Kernel::Shutdown();
	return 0;
}
#endif

// Fuzz entry over effect compiler switch lines (the "CompilerSwitches" text
// of bake configuration files): whatever the text, the parse ends, leaves a
// usable record, and fails exactly when it says an error.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seed lines of the folders
// named on the command line, then their truncations and bit flips.
#include "qw_fuzz_boot.h"

#include "RivudIrede_CompilerSwitches.h"

#include "kr_message_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Flarewisp;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0xFFFFFFFFull)
		return 0;
	SEffectBuildOptions	options;
	CMessageStream		messages;
	const bool			ok = CompilerSwitches::Parse(options, CStringView(reinterpret_cast<const char*>(data), u32(size)), messages);
	bool				error = false;
	for (u32 i = 0; i < messages.Count(); ++i)
		error |= messages[i].m_Level == CMessageStream::Level_Error;
	if (ok == error)
		abort();
	// The record stays one the compiler can take: a copy compares equal.
	const SEffectBuildOptions	copy = options;
	if (!(copy == options))
		abort();
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	QwFuzz::BootQuietKernel();
	return 0;
}

#ifndef QW_LIBFUZZER
int		main(int argc, char **argv)
{
	if (!QwFuzz::BootQuietKernel())
		return 1;
	return QwFuzz::SweepSeedFolders(argc, argv, 12345, 4000, "no seed lines", "lines parsed without fault");
}
#endif

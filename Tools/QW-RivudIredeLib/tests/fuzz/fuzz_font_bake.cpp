// Fuzz entry over font files: the font oven's production step (FreeType
// reads the bytes; the oven measures whatever face FreeType accepts), and
// every text it produces must read back through the runtime's reader.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seeds of the folders named
// on the command line (cut from the DejaVu faces), then spread truncations
// and copies with bits flipped.
#include "qw_fuzz_boot.h"
#include "fuzz_font_sweep.h"

#include "RivudIrede_Oven_Font.h"

#include "ps_resource_font_metrics.h"
#include "kr_message_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Flarewisp;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0xFFFFFFFFull)
		return 0;
	TArray<char>	text;
	CMessageStream	messages;
	if (!FontMetricsBake::BuildText(data, u32(size), CString("fuzz.ttf"), text, messages))
	{
		if (messages.Count() != 1 || text.Count() != 0)
			abort();		// a failure always says why, and leaves no text
		return 0;
	}
	CFontMetrics	metrics;
	CMessageStream	readMessages;
	if (!metrics.LoadFromText(text.Data(), text.Count(), readMessages))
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
	const u64	runs = QwBakerFuzz::SweepFontSeeds(argc, argv, 1500, 12345);
	if (runs == 0)
	{
		printf("no seed fonts\n");
		return 1;
	}
	printf("%llu inputs baked without fault\n", (unsigned long long)runs);
	return 0;
}
#endif

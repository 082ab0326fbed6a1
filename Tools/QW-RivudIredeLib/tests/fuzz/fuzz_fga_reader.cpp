// Fuzz entry over FGA text fields: whatever the bytes, the read ends, fails
// exactly when it says an error, and a read that succeeds holds every value
// of its grid, which then encodes in every format without fault.
//
// A header may ask for up to 512³ cells, but the reader holds no more values
// than the text can: every input is read whole, whatever its header claims.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seed texts of the folders
// named on the command line, then their truncations and bit flips.
#include "qw_fuzz_boot.h"

#include "RivudIrede_Oven_VectorField.h"

#include "kr_message_stream.h"
#include "kr_stream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Flarewisp;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0xFFFFFFFFull)
		return 0;
	CConstMemoryStream	stream(data, u32(size));
	CVectorFieldValues	values;
	CUint4				dims;
	CFloat4				lower, upper;
	CMessageStream		messages;
	const bool			ok = COven_VectorField::ReadFGA(stream, values, dims, lower, upper, messages);
	if (ok != !messages.HasErrors() || (!ok && messages.Count() == 0))
		abort();
	if (!ok)
		return 0;
	const u64	cells = u64(dims.x()) * dims.y() * dims.z();
	if (cells == 0 || cells > VectorFieldFile::kMaxCellsPerFrame || dims.w() == 0 || u64(values.Count()) != 3 * cells * dims.w() ||
		lower.w() != 0.0f || upper.w() != 1.0f)
		abort();
	// Whatever the values (infinities, NaNs, huge or tiny), each format encodes them.
	std::vector<float>	copy(values.Data(), values.Data() + values.Count());
	std::vector<u8>		encoded(size_t(values.Count()) * 4 + 1);
	for (u32 type = 0; type < 3; ++type)
	{
		copy.assign(values.Data(), values.Data() + values.Count());
		VectorFieldFile::ForceBorders(copy.data(), dims, CFloat3(0.5f));
		VectorFieldFile::Encode(type, TMemoryView<float>(copy.data(), u32(copy.size())), encoded.data());
	}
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
	return QwFuzz::SweepSeedFolders(argc, argv, 12345, 4000, "no seed texts", "texts read without fault");
}
#endif

// Fuzz entry over FGA text fields: whatever the bytes, the read ends, fails
// exactly when it says an error, and a read that succeeds holds every value
// of its grid, which then encodes in every format without fault.
//
// A header may ask for up to 512³ cells, which the reader allocates whole
// (values a short file leaves out stay 0): inputs whose leading numbers
// claim more than 65536 cells, yet no more than that maximum, are passed
// over, so that runs stay small. Larger claims are refused before anything
// is allocated and are fuzzed like the rest.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seed texts of the folders
// named on the command line, then their truncations and bit flips.
#include "qw_fuzz_boot.h"

#include "RivudIrede_Oven_VectorField.h"

#include "kr_message_stream.h"
#include "kr_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// The cells the first three comma-separated numbers claim, roughly as the
	// reader sees them; 0 when they do not look like three numbers.
	double	ClaimedCells(const uint8_t *data, size_t size)
	{
		const std::string	text(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
		const char			*p = text.c_str();
		double				cells = 1.0;
		for (int axis = 0; axis < 3; ++axis)
		{
			char			*end = nullptr;
			const double	v = strtod(p, &end);
			if (end == p || *end != ',')
				return 0.0;
			cells *= v;
			p = end + 1;
		}
		return cells;
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0xFFFFFFFFull)
		return 0;
	const double	claimed = ClaimedCells(data, size);
	if (claimed > 65536.0 && claimed <= double(VectorFieldFile::kMaxCellsPerFrame))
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

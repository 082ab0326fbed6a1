// Fuzz entry over ".qwvf" vector-field files: the bytes are read into a field;
// a field that loads gets its value range, is converted to another frame and
// back, and is sampled by the grid kernels at a few positions and times.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seed folders named on the
// command line and three valid files, each truncated at every length and
// with bits flipped; "--write-corpus <folder>" refreshes the seed corpus.
#include "qw_fuzz_boot.h"
#include "ps_resource_vector_field.h"
#include "ps_samplers_vectorfield.h"
#include "../samplers/vector_field_file.h"

#include "kr_message_stream.h"
#include "kr_stream.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	void	Sample(const CVectorField &field)
	{
		const u32	format = field.m_Format + 1;
		const CUint4	&d = field.m_Dimensions;
		auto	pow2 = [](u32 v) { return v != 0 && (v & (v - 1)) == 0; };
		const bool	p = pow2(d.x()) && pow2(d.y()) && pow2(d.z());
		u32	shifts[3] = { 0, 0, 0 };
		if (p)
		{
			shifts[0] = u32(__builtin_ctz(d.x()));
			shifts[1] = shifts[0] + u32(__builtin_ctz(d.y()));
			shifts[2] = shifts[1] + u32(__builtin_ctz(d.z()));
		}
		CFloat4x4	grid = CFloat4x4::Identity();
		grid[3] = CFloat4(0.0f, 0.0f, 0.0f, 0.5f);
		const CFloat4x4	rows = CFloat4x4::Identity();
		const CFloat3	positions[5] = { CFloat3(0.5f), CFloat3(-3.0f, 7.0f, 0.999f), CFloat3(1e30f), CFloat3(-1e-30f), CFloat3(0.25f, 0.75f, 2.0f) };
		const float		times[5] = { 0.0f, 1.5f, -2.0f, 1e20f, 0.75f };
		CFloat3			out[5];
		const VectorFieldKernels::SKernelTable	&table = VectorFieldKernels::GenericTable();
		for (u32 filter = 0; filter < 3; ++filter)
			for (u32 clampMask : { 0u, 15u, 5u })
			{
				const TStridedMemoryView<const CFloat3>	pv(positions, 5);
				const TStridedMemoryView<CFloat3>		ov(out, 5);
				if (VectorFieldKernels::SampleGridKernel k = table.m_NoTime[VectorFieldKernels::NoTimeIndex(format, filter, p)])
					k(field.m_Data->Data(), pv, ov, grid, rows, d, shifts, clampMask);
				if (VectorFieldKernels::SampleGridAtTimeKernel k = table.m_Time[VectorFieldKernels::TimeIndex(format, filter, p)])
					k(field.m_Data->Data(), pv, TStridedMemoryView<const float>(times, 5), ov, grid, rows, d, shifts, clampMask);
			}
	}

	bool	Read(const uint8_t *data, size_t size)
	{
		PVectorField	field = Mem::New<CVectorField>();
		if (field == nullptr)
			return false;
		CMessageStream		messages;
		CConstMemoryStream	stream(data, u32(size));
		if (!_ReadVectorField(stream, CString("fuzz/qw_field.qwvf"), *field, &messages))
			return false;
		Helpers::GetVector3MinMax(*field);
		Sample(*field);
		const ECoordinateFrame	frame = field->m_CoordinateFrame;
		field->SetCoordinateFrame(ECoordinateFrame(size % 4));
		Sample(*field);
		field->SetCoordinateFrame(frame);
		return true;
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (QwFuzz::BootQuietKernel() && size <= 0x7FFFFFFF)
		Read(data, size);
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	std::vector<u8>	SeedBytes(u32 i)
	{
		QwVectorFieldTest::SFileHeader	h;
		switch (i)
		{
		case 0:		break;
		case 1:		h.m_Format = 1; h.m_FrameCode = 1; h.m_Dims[0] = 4; h.m_Dims[2] = 1; h.m_Dims[3] = 2; break;
		default:	h.m_Format = 2; h.m_FrameCode = 7; h.m_AxisCode = 163; h.m_Dims[0] = 3; h.m_Dims[1] = 3; h.m_Dims[2] = 3; break;
		}
		const std::string	bytes = h.Bytes(h.Payload());
		return std::vector<u8>(bytes.begin(), bytes.end());
	}
}

int		main(int argc, char **argv)
{
	if (!QwFuzz::BootQuietKernel())
		return 1;
	std::vector<std::vector<u8>>	files = { SeedBytes(0), SeedBytes(1), SeedBytes(2) };
	if (argc == 3 && std::string(argv[1]) == "--write-corpus")
	{
		if (!QwFuzz::WriteSeeds(files, [&](size_t i) { return std::string(argv[2]) + "/seed_" + std::to_string(i) + ".qwvf"; }))
			return 1;
		return 0;
	}
	for (const std::vector<u8> &seed : files)
	{
		if (!Read(seed.data(), seed.size()))
		{
			printf("a seed field did not load\n");
			return 1;
		}
	}
	QwFuzz::AppendSeedFiles(files, argc, argv);
	std::mt19937	rng(12345);
	const u64		runs = QwFuzz::RunTruncationsAndBitFlips(files, rng, 500);
	printf("%llu inputs read without fault\n", (unsigned long long)runs);
	return 0;
}
#endif

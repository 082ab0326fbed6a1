// Vector-field sampling: the generic grid kernels per format and filtering on
// 64³ × 1, 32³ × 8 and 65³ × 1 grids against a plain scalar trilinear loop;
// procedural turbulence per octave count against the fake flow; and reading
// a 64³ × 8 ".qwvf" with and without an axis conversion against copying its
// bytes.
#include "bench_kernel_boot.h"
#include "ps_resource_vector_field.h"
#include "ps_samplers_vectorfield.h"
#include "../tests/samplers/vector_field_file.h"

#include "kr_caps_cpu.h"
#include "kr_half_float.h"
#include "kr_random_generators.h"
#include "kr_stream.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kBatch = 1024;

	// A voxel buffer together with the arguments the grid kernels take beside it. m_Shifts is
	// filled in only when m_Pow2 is true and stays zero otherwise; m_Data is null when the
	// allocation failed, so callers test it before use.
	struct SGrid
	{
		CUint4	m_Dims;
		u32		m_Format = 1;
		u32		m_Shifts[3] = { 0, 0, 0 };
		bool	m_Pow2 = false;
		TRefPtr<CRefCountedMemoryBuffer>	m_Data;
	};

	// Fills a grid with repeatable pseudo-random components, three per voxel and tightly packed.
	// Format 1 stores 4-byte floats, 2 stores halves and any other value stores single bytes; the
	// size computed below fits only formats 1 to 3.
	SGrid	MakeGrid(u32 format, u32 side, u32 frames)
	{
		SGrid	g;
		g.m_Dims = CUint4(side, side, side, frames);
		g.m_Format = format;
		// A power of two shares no bit with its predecessor: 64 & 63 is 0, while 65 & 64 is 64.
		// The result also selects which kernel the benchmarks look up.
		g.m_Pow2 = (side & (side - 1)) == 0;
		if (g.m_Pow2)
		{
			// Shifts replace multiplications by the side, its square and its cube: a side of 64
			// gives 6, 12 and 18. The bit count is undefined for zero, so the side must not be 0.
			const u32	l = u32(__builtin_ctz(side));
			g.m_Shifts[0] = l; g.m_Shifts[1] = 2 * l; g.m_Shifts[2] = 3 * l;
		}
		// The ull literal widens the whole product to 64 bits before any multiplication can
		// overflow.
		const u64	components = 3ull * side * side * side * frames;
		// Halves the component size per format step: 4, 2 and 1 bytes for formats 1, 2 and 3.
		const u32	size = 4u >> (format - 1);
		g.m_Data = VectorFieldKernels::AllocVoxelBuffer(components * size);
		if (g.m_Data == nullptr)
			return g;
		u8	*d = g.m_Data->Data();
		u32	seed = 3;
		for (u64 c = 0; c < components; ++c)
		{
			seed = seed * 1664525u + 1013904223u;
			// The high 16 bits of the seed map to -2 up to just under 2, so a shifted value of
			// 0xC000 becomes 1.0. Byte grids skip this value and take the top 8 bits of the seed
			// instead.
			const float	v = float(s32(seed >> 16) - 0x8000) / 16384.0f;
			if (format == 1)
				std::memcpy(d + c * 4, &v, 4);
			else if (format == 2)
			{
				const u16	h = HalfFloat::FromFloat(v);
				std::memcpy(d + c * 2, &h, 2);
			}
			else
				d[c] = u8(seed >> 24);
		}
		return g;
	}

	// Input and output for one kernel call, filled from a constant seed so that each benchmark
	// samples the same points. The arrays hold about 28 KB, which is why the benchmarks put the
	// batch on the heap.
	struct SBatch
	{
		alignas(32) CFloat3	m_Positions[kBatch];
		alignas(32) float	m_Times[kBatch];
		alignas(32) CFloat3	m_Out[kBatch];

		SBatch()
		{
			u32	seed = 11;
			// Returns a float in [0, 1). The 24 bits kept from the seed fit a float's significand
			// exactly, so the largest value is not rounded up to 1.
			auto	next = [&]() { seed = seed * 1664525u + 1013904223u; return float(seed >> 8) / float(1u << 24); };
			for (u32 i = 0; i < kBatch; ++i)
			{
				// Coordinates run from -1 to just under 9 and so pass both ends of the [0, 8)
				// grid, which makes the lookups wrap as well as interpolate.
				m_Positions[i] = CFloat3(next() * 10.0f - 1.0f, next() * 10.0f - 1.0f, next() * 10.0f - 1.0f);
				// Times reach almost 3 while the grid covers 2 time units, so some samples lie
				// beyond its end.
				m_Times[i] = next() * 3.0f;
			}
		}
	};

	// The grid spans [0, 8) on each axis and 2 time units.
	CFloat4x4	GridMatrix()
	{
		// The diagonal holds the reciprocals of the extents, 1/8 per axis and 1/2 for time, so
		// position 4 maps to 0.5, the middle of the grid.
		CFloat4x4	m = CFloat4x4::Identity();
		m[0] = CFloat4(0.125f, 0.0f, 0.0f, 0.0f);
		m[1] = CFloat4(0.0f, 0.125f, 0.0f, 0.0f);
		m[2] = CFloat4(0.0f, 0.0f, 0.125f, 0.0f);
		m[3] = CFloat4(0.0f, 0.0f, 0.0f, 0.5f);
		return m;
	}

	// Arguments: format (1-3), filter (0-2), grid (0: 64³ × 1, 1: 32³ × 8 with times, 2: 65³ × 1).
	void	BM_GridKernel(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel boot failed");
			return;
		}
		const u32	format = u32(state.range(0));
		const u32	filter = u32(state.range(1));
		const u32	kind = u32(state.range(2));
		// A side of 65 is not a power of two, so kind 2 leaves the shifts at zero and selects the
		// other kernel through m_Pow2.
		const SGrid	g = MakeGrid(format, kind == 0 ? 64 : (kind == 1 ? 32 : 65), kind == 1 ? 8 : 1);
		if (g.m_Data == nullptr)
		{
			state.SkipWithError("out of memory");
			return;
		}
		std::unique_ptr<SBatch>	batch(new SBatch);
		const CFloat4x4	gm = GridMatrix();
		const CFloat4x4	rows = CFloat4x4::Identity();
		const VectorFieldKernels::SKernelTable	&table = VectorFieldKernels::GenericTable();
		// The last argument is the stride in bytes: 12 for packed float3 values and 4 for the
		// times. It has to follow the element type of the SBatch array.
		const TStridedMemoryView<const CFloat3>	positions(batch->m_Positions, kBatch, 12);
		const TStridedMemoryView<const float>	times(batch->m_Times, kBatch, 4);
		const TStridedMemoryView<CFloat3>		out(batch->m_Out, kBatch, 12);
		for (auto _ : state)
		{
			// The timed kernels take one more argument than the others and live in their own table
			// with its own index function, so the table, the index and the arguments have to
			// change together.
			if (kind == 1)
				table.m_Time[VectorFieldKernels::TimeIndex(format, filter, g.m_Pow2)](g.m_Data->Data(), positions, times, out, gm, rows, g.m_Dims, g.m_Shifts, 0);
			else
				table.m_NoTime[VectorFieldKernels::NoTimeIndex(format, filter, g.m_Pow2)](g.m_Data->Data(), positions, out, gm, rows, g.m_Dims, g.m_Shifts, 0);
			benchmark::DoNotOptimize(batch->m_Out[kBatch - 1]);
		}
		state.SetItemsProcessed(state.iterations() * kBatch);
	}
	BENCHMARK(BM_GridKernel)->ArgsProduct({ { 1, 2, 3 }, { 0, 1, 2 }, { 0, 1, 2 } });

	// Arguments: variant (0 Generic SIMD, 1 F16C, 2 AVX2-F16C), format (1-3),
	// filter (0 Point, 1 Trilinear), on the 64³ single-frame grid.
	void	BM_GridKernelVariant(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel boot failed");
			return;
		}
		const u64	has = CPU::Caps()->m_DetectedFeatures;
		const u64	f16c = CPU::FeatureBit(CPU::Feature_F16C);
		// Each entry is the set of processor features its variant needs, indexed like the tables
		// array below. The generic variant needs none and so always passes the test.
		const u64	needs[3] = { 0, f16c, f16c | CPU::FeatureBit(CPU::Feature_AVX2_ALU) | CPU::FeatureBit(CPU::Feature_AVX2_Gather) };
		const u32	variant = u32(state.range(0));
		// All the needed bits must be present: a processor with F16C but no AVX2 runs variant 1
		// and skips variant 2. Testing before the kernel runs matters, because an unsupported
		// instruction would end the process.
		if ((has & needs[variant]) != needs[variant])
		{
			state.SkipWithError("the processor lacks the variant");
			return;
		}
		const VectorFieldKernels::SKernelTable	*tables[3] = { &VectorFieldKernels::GenericTable(), &VectorFieldKernels::F16CTable(), &VectorFieldKernels::AVX2F16CTable() };
		const u32	format = u32(state.range(1));
		const u32	filter = u32(state.range(2));
		const SGrid	g = MakeGrid(format, 64, 1);
		std::unique_ptr<SBatch>	batch(new SBatch);
		const CFloat4x4	gm = GridMatrix();
		const CFloat4x4	rows = CFloat4x4::Identity();
		const TStridedMemoryView<const CFloat3>	positions(batch->m_Positions, kBatch, 12);
		const TStridedMemoryView<CFloat3>		out(batch->m_Out, kBatch, 12);
		// The lookup happens once, outside the timed loop. The constant true states that the side
		// is a power of two and holds only while the grid above has a side of 64.
		const VectorFieldKernels::SampleGridKernel	kernel = tables[variant]->m_NoTime[VectorFieldKernels::NoTimeIndex(format, filter, true)];
		for (auto _ : state)
		{
			kernel(g.m_Data->Data(), positions, out, gm, rows, g.m_Dims, g.m_Shifts, 0);
			benchmark::DoNotOptimize(batch->m_Out[kBatch - 1]);
		}
		state.SetItemsProcessed(state.iterations() * kBatch);
		state.SetLabel(tables[variant]->m_Name);
	}
	BENCHMARK(BM_GridKernelVariant)->ArgsProduct({ { 0, 1, 2 }, { 1, 2, 3 }, { 0, 1 } });

	// A plain scalar trilinear sample of a wrapped Fp32 grid, written the
	// obvious way, over the same positions as BM_GridKernel (1, 1, 0).
	void	BM_ScalarTrilinearFp32(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel boot failed");
			return;
		}
		// The grid, the batch and the 0.125 scale below match BM_GridKernel (1, 1, 0), so a change
		// to that set-up has to be repeated here.
		const SGrid	g = MakeGrid(1, 64, 1);
		std::unique_ptr<SBatch>	batch(new SBatch);
		const float	*v = g.m_Data->DataAs<float>();
		const s32	n = 64;
		for (auto _ : state)
		{
			for (u32 i = 0; i < kBatch; ++i)
			{
				const CFloat3	&p = batch->m_Positions[i];
				s32		lo[3], hi[3];
				float	w[3];
				for (u32 a = 0; a < 3; ++a)
				{
					const float	u = p[a] * 0.125f;
					// Voxel centres lie half a voxel in, so the lower neighbour is found from u
					// less half a voxel, and subtracting the floor wraps it into the grid. For p =
					// 0 this gives -0.0078125, then 0.9921875, then 63.5: voxel 63 with a weight
					// of 0.5.
					float		c = (u - 0.5f / float(n));
					c = (c - std::floor(c)) * float(n);
					const float	f = std::floor(c);
					w[a] = c - f;
					// The clamp is needed because a tiny negative c plus 1 can round to exactly
					// 1.0, which would give index 64, one past the end.
					lo[a] = std::min(std::max(s32(f), 0), n - 1);
					// The upper neighbour is wrapped on its own instead of taking lo + 1, so it
					// comes back to the start of the grid: for p = 0 it is voxel 0, paired with
					// voxel 63.
					float	h = u + 0.5f / float(n);
					h = (h - std::floor(h)) * float(n);
					hi[a] = std::min(std::max(s32(std::floor(h)), 0), n - 1);
				}
				float	r[3];
				for (u32 c = 0; c < 3; ++c)
				{
					// x varies fastest, then y, then z, with the three components side by side;
					// one step in y is 64 voxels and one in z is 4096.
					auto	at = [&](s32 x, s32 y, s32 z) { return v[3 * (x + n * (y + n * z)) + c]; };
					auto	lerp = [](float a, float b, float t) { return a + (b - a) * t; };
					// The digits in the names are the y and z corners, 0 for lo and 1 for hi.
					// These four blends remove x, and the last line then removes y and z.
					const float	c00 = lerp(at(lo[0], lo[1], lo[2]), at(hi[0], lo[1], lo[2]), w[0]);
					const float	c10 = lerp(at(lo[0], hi[1], lo[2]), at(hi[0], hi[1], lo[2]), w[0]);
					const float	c01 = lerp(at(lo[0], lo[1], hi[2]), at(hi[0], lo[1], hi[2]), w[0]);
					const float	c11 = lerp(at(lo[0], hi[1], hi[2]), at(hi[0], hi[1], hi[2]), w[0]);
					r[c] = lerp(lerp(c00, c10, w[1]), lerp(c01, c11, w[1]), w[2]);
				}
				batch->m_Out[i] = CFloat3(r[0], r[1], r[2]);
			}
			benchmark::DoNotOptimize(batch->m_Out[kBatch - 1]);
		}
		state.SetItemsProcessed(state.iterations() * kBatch);
	}
	BENCHMARK(BM_ScalarTrilinearFp32);

	// Arguments: octave count, fake flow (0 or 1).
	void	BM_Turbulence(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel boot failed");
			return;
		}
		CMersenneTwisterRandomGenerators	generators(7, 7);
		std::unique_ptr<VectorFieldNoise::CNoise>	noise(new VectorFieldNoise::CNoise(&generators));
		std::vector<CFloat2>	octaves;
		// Octave i is the pair (2^k, 2^-k) with k = i % 12, so the values stay between 1/2048 and
		// 2048. With 24 octaves the twelve pairs occur twice.
		for (s64 i = 0; i < state.range(0); ++i)
			octaves.push_back(CFloat2(std::ldexp(1.0f, s32(i % 12)), std::ldexp(1.0f, -s32(i % 12))));
		noise->SetOctaves(TMemoryView<const CFloat2>(octaves.data(), u32(octaves.size())));
		VectorFieldNoise::STurbulenceSettings	settings;
		settings.m_FastFakeFlow = state.range(1) != 0;
		std::unique_ptr<SBatch>	batch(new SBatch);
		for (auto _ : state)
		{
			// Adding up the results makes every sample count towards a value the compiler must
			// keep.
			CFloat4	sum(0.0f);
			// Uses the first 256 positions of the batch; the item count after the loop repeats
			// that number and must change with it.
			for (u32 i = 0; i < 256; ++i)
			{
				const CFloat3	&p = batch->m_Positions[i];
				CFloat4	v;
				VectorFieldNoise::TurbulenceVector(*noise, settings, CFloat4(p.x(), p.y(), p.z(), 0.0f), v);
				sum = sum + v;
			}
			benchmark::DoNotOptimize(sum);
		}
		state.SetItemsProcessed(state.iterations() * 256);
	}
	BENCHMARK(BM_Turbulence)->ArgsProduct({ { 1, 4, 8, 24 }, { 0, 1 } });

	const std::string	&FileBytes()
	{
		// Built on the first call and kept for the life of the process, so the read and the copy
		// benchmarks work on the same bytes and neither pays for building them inside its timed
		// loop.
		static const std::string	bytes = []()
		{
			QwVectorFieldTest::SFileHeader	h;
			h.m_Dims[0] = 64; h.m_Dims[1] = 64; h.m_Dims[2] = 64; h.m_Dims[3] = 8;
			return h.Bytes(h.Payload());
		}();
		return bytes;
	}

	// Argument: 0 read in the global frame, 1 with an on-load conversion.
	void	BM_ReadQwvf(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel boot failed");
			return;
		}
		const std::string	&bytes = FileBytes();
		// The global frame is shared by the whole process, so it is saved here and put back after
		// the loop; otherwise later benchmarks would run in the frame chosen by this argument.
		const ECoordinateFrame	saved = CCoordinateFrame::GlobalFrame();
		CCoordinateFrame::SetGlobalFrame(state.range(0) != 0 ? Right_Handed_Z_Up : Right_Handed_Y_Up);
		for (auto _ : state)
		{
			// A new field and a new stream per iteration make each read start at the first byte
			// and fill an empty field. Their construction is part of the measured time.
			PVectorField		field = Mem::New<CVectorField>();
			CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
			if (!_ReadVectorField(stream, CString("bench/qw_field.qwvf"), *field, nullptr))
				state.SkipWithError("read failed");
			benchmark::DoNotOptimize(field->m_Data.Get());
		}
		CCoordinateFrame::SetGlobalFrame(saved);
		state.SetBytesProcessed(state.iterations() * i64(bytes.size()));
	}
	BENCHMARK(BM_ReadQwvf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

	void	BM_CopyQwvfBytes(benchmark::State &state)
	{
		const std::string	&bytes = FileBytes();
		for (auto _ : state)
		{
			// The allocation stays inside the loop because the reader also has to obtain its
			// memory on each pass.
			TRefPtr<CRefCountedMemoryBuffer>	b = CRefCountedMemoryBuffer::Alloc(u32(bytes.size()), 64);
			CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
			stream.Read(b->Data(), bytes.size());
			benchmark::DoNotOptimize(b->Data());
		}
		state.SetBytesProcessed(state.iterations() * i64(bytes.size()));
	}
	BENCHMARK(BM_CopyQwvfBytes)->Unit(benchmark::kMillisecond);
}

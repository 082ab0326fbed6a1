// The grid sampling kernels of every processor variant against a plain
// scalar reference of their rules, on a power-of-two and a general grid, for
// every format, filtering, wrap mask and time input; the worked examples of
// the rules; and the choice of a kernel pair among the processor variants.
#include "ps_samplers_vectorfield.h"

#include "kr_caps_cpu.h"
#include "kr_half_float.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace Flarewisp::VectorFieldKernels;

	// Voxels plus the addressing data a kernel call needs. The shifts are running sums, the
	// strides of y, z and the frames: a 4 x 2 x 8 grid has 2, 3 and 6. They are used only while
	// m_Pow2 is set.
	struct SGrid
	{
		u32		m_Format = 1;
		CUint4	m_Dims = CUint4(1u);
		u32		m_Shifts[3] = { 0, 0, 0 };
		bool	m_Pow2 = false;
		TRefPtr<CRefCountedMemoryBuffer>	m_Data;

		// Bytes per component: format 1 gives 4, format 2 gives 2 and format 3 gives 1.
		u32		ElementSize() const { return 4u >> (m_Format - 1); }
		// The 64-bit literal stands first, so the whole product is computed in 64 bits.
		u64		Components() const { return 3ull * m_Dims.x() * m_Dims.y() * m_Dims.z() * m_Dims.w(); }

		float	Component(u64 c) const
		{
			// Decodes one component by its running number, three per voxel. The copies through
			// memcpy read the bytes without a typed pointer into the buffer.
			const u8	*d = m_Data->Data();
			switch (m_Format)
			{
			case 1:		{ float f; std::memcpy(&f, d + c * 4, 4); return f; }
			case 2:		{ u16 h; std::memcpy(&h, d + c * 2, 2); return HalfFloat::ToFloat(h); }
			// Byte 128 decodes to 0, 255 to 1 and 0 to about -1.0079. The multiply and add are
			// spelled out because the results are compared exactly, and another form could round
			// differently.
			default:	return float(d[c]) * (1.0f / 127.0f) + (-128.0f / 127.0f);
			}
		}
	};

	// Zero needs its own test, since the bit trick alone would accept it.
	bool	IsPow2(u32 v) { return v != 0 && (v & (v - 1)) == 0; }
	// Rounds up for other values, 3 giving 2, so the result is exact only for powers of two. A
	// value above 2 to the power 31 would shift past the width of the type.
	u32		Log2(u32 v) { u32 l = 0; while ((1u << l) < v) ++l; return l; }

	// Fills a grid from a fixed seed, so a failing element fails again with the same data.
	SGrid	MakeGrid(u32 format, const CUint4 &dims, u32 seed)
	{
		SGrid	g;
		g.m_Format = format;
		g.m_Dims = dims;
		// The frame count does not matter here: frames are the outermost stride, so no shift
		// depends on how many there are. A 4 x 4 x 4 grid with 3 frames still counts as
		// power-of-two.
		g.m_Pow2 = IsPow2(dims.x()) && IsPow2(dims.y()) && IsPow2(dims.z());
		g.m_Shifts[0] = Log2(dims.x());
		g.m_Shifts[1] = g.m_Shifts[0] + Log2(dims.y());
		g.m_Shifts[2] = g.m_Shifts[1] + Log2(dims.z());
		const u64	count = g.Components();
		g.m_Data = AllocVoxelBuffer(count * g.ElementSize());
		u32	state = seed;
		for (u64 c = 0; c < count; ++c)
		{
			// The low bits of such a generator repeat quickly, so the values are taken from the
			// higher ones.
			state = state * 1664525u + 1013904223u;
			// After the shift the state fits 24 bits and stays positive, so the remainder is 0 to
			// 1999 and v lies between -4 and 3.996.
			const float	v = float(s32(state >> 8) % 2000 - 1000) / 250.0f;
			u8	*d = g.m_Data->Data();
			if (format == 1)
				std::memcpy(d + c * 4, &v, 4);
			else if (format == 2)
			{
				// Subnormal halves now and then, to take the exact slow decode.
				const u16	h = (state & 0x1F000) == 0 ? u16(state & 0x83FF) : HalfFloat::FromFloat(v);
				std::memcpy(d + c * 2, &h, 2);
			}
			else
				d[c] = u8(state >> 13);
		}
		return g;
	}

	//--------------------------------------------------------------------------
	// The reference: the rules written out one axis at a time.

	s32		RefFloorI(float v)
	{
		// Written as a negation so that NaN falls in here too. Converting such values would be
		// undefined in C++; INT_MIN is what the x86 conversion gives, and both the clamp and the
		// mask turn it into index 0, for +inf as well.
		if (!(v >= -2147483648.0f && v < 2147483648.0f))
			return INT_MIN;
		// Floor and not truncation: -0.3 must give -1, the cell below 0.
		return s32(std::floor(v));
	}
	// Expects n to be at least 1. It is the last guard before an index is used, so a voxel read
	// stays inside the grid.
	s32		Limit(s32 k, u32 n) { return k < 0 ? 0 : (k > s32(n) - 1 ? s32(n) - 1 : k); }
	// Brings a wrapped coordinate to the unit range, -0.25 becoming 0.75. A tiny negative value
	// can round up to exactly 1, whose index is then n; the Limit that follows pulls it back to n
	// - 1.
	float	Wrap(float v, bool clamped) { return clamped ? v : v - std::floor(v); }

	// One kernel call as plain arrays, so the reference can do its arithmetic without the matrix
	// type. The tests fill it by position, so the order of the fields matters.
	struct SCall
	{
		// Rows 0 to 2 are the shares of x, y and z, row 3 the translation. The last element of row
		// 3 is the time scale.
		float	m_Grid[4][4];
		// Turns the sampled vector. There is no translation, and the reference does not read the
		// fourth column.
		float	m_Out[3][4];
		// Bit 0 is x, 1 is y, 2 is z and 3 is time; a set bit clamps and a clear one wraps. So 14
		// wraps x alone and 7 wraps time alone.
		u32		m_ClampMask;
		u32		m_Filter;		// 0 Point, 1 Trilinear, 2 Quadrilinear
		bool	m_Time;
	};

	// Computes what a kernel must return for one position: grid coordinates, indices and weights
	// per axis, the blend, then the output matrix. Results are compared exactly, so the order of
	// each sum and product here is part of the rules.
	CFloat3	Reference(const SGrid &g, const SCall &call, const CFloat3 &p, float t)
	{
		const u32	n[4] = { g.m_Dims.x(), g.m_Dims.y(), g.m_Dims.z(), g.m_Dims.w() };
		// Without a time there are no two frames to blend, so Quadrilinear falls back to
		// Trilinear.
		const u32	filter = !call.m_Time && call.m_Filter == 2 ? 1 : call.m_Filter;
		// On a power-of-two grid the side lengths are multiplied into the matrix, so coordinates
		// count voxels and wrapping is a bit mask. Quadrilinear keeps unit coordinates even there.
		const bool	fold = g.m_Pow2 && filter != 2;
		auto	clamped = [&](u32 a) { return (call.m_ClampMask & (1u << a)) != 0; };
		float	u[3];
		for (u32 a = 0; a < 3; ++a)
		{
			const float	s = fold ? float(n[a]) : 1.0f;
			// Float addition is not associative: x and z are summed first, then y and the
			// translation, then the two halves. Another order can differ in the last bit and land
			// in the neighbouring cell.
			u[a] = (p.x() * (call.m_Grid[0][a] * s) + p.z() * (call.m_Grid[2][a] * s)) + (p.y() * (call.m_Grid[1][a] * s) + call.m_Grid[3][a] * s);
		}
		const float	ut = t * call.m_Grid[3][3];
		auto	index = [&](s32 x, s32 y, s32 z, s32 f)
		{
			// Both forms give the same number for power-of-two sides: in 4 x 4 x 4, voxel (1, 2,
			// 3) is 1 + 8 + 48 = 57 either way.
			if (g.m_Pow2)
				return u32(x) + (u32(y) << g.m_Shifts[0]) + (u32(z) << g.m_Shifts[1]) + (u32(f) << g.m_Shifts[2]);
			return u32(x) + n[0] * (u32(y) + n[1] * (u32(z) + n[2] * u32(f)));
		};
		auto	voxel = [&](s32 x, s32 y, s32 z, s32 f)
		{
			const u64	i = index(x, y, z, f);
			return CFloat3(g.Component(3 * i), g.Component(3 * i + 1), g.Component(3 * i + 2));
		};
		auto	lerp = [](const CFloat3 &a, const CFloat3 &b, float w)
		{
			return CFloat3(a.x() + (b.x() - a.x()) * w, a.y() + (b.y() - a.y()) * w, a.z() + (b.z() - a.z()) * w);
		};
		// The single frame used by Point and Trilinear: the floor of time times frames, without
		// blending. A call without a time reads frame 0.
		const s32	pointFrame = call.m_Time ? Limit(RefFloorI(Wrap(ut, clamped(3)) * float(n[3])), n[3]) : 0;
		// The mask wraps negative indices as well, -1 & 3 being 3. It holds only for power-of-two
		// sizes, which is why only the folded branches use it.
		auto	masked = [&](s32 k, u32 a) { return Limit(clamped(a) ? k : (k & s32(n[a] - 1)), n[a]); };
		CFloat3	v;
		if (filter == 0)
		{
			s32	gi[3];
			// General addressing wraps in unit coordinates and scales by the side afterwards;
			// folded coordinates are already scaled and wrap after the floor.
			for (u32 a = 0; a < 3; ++a)
				gi[a] = fold ? masked(RefFloorI(u[a]), a) : Limit(RefFloorI(Wrap(u[a], clamped(a)) * float(n[a])), n[a]);
			v = voxel(gi[0], gi[1], gi[2], pointFrame);
		}
		else
		{
			s32		lo[3], hi[3];
			float	w[3];
			for (u32 a = 0; a < 3; ++a)
			{
				if (fold)
				{
					// Voxel values sit at cell centres, hence the half voxel: 1.7 becomes 1.2,
					// which blends voxels 1 and 2 by 0.2.
					const float	c = u[a] - 0.5f;
					lo[a] = masked(RefFloorI(c), a);
					// One is added before the mask, so the neighbour of the last voxel is 0 when
					// wrapped and the last voxel itself when clamped.
					hi[a] = masked(RefFloorI(c) + 1, a);
					// The weight comes from the coordinate before masking or clamping. At a
					// clamped edge both voxels are the same, so the weight has no effect there.
					w[a] = c - std::floor(c);
				}
				else
				{
					// The neighbours are found by going half a voxel down and up, each wrapped by
					// itself. With 5 voxels and u 0.98, the lower is 0.88 * 5 = 4.4, voxel 4; the
					// upper is 1.08, wrapped to 0.08 * 5 = 0.4, voxel 0; the weight is 0.4.
					const float	half = 0.5f / float(n[a]);
					const float	c = Wrap(u[a] - half, clamped(a)) * float(n[a]);
					lo[a] = Limit(RefFloorI(c), n[a]);
					hi[a] = Limit(RefFloorI(Wrap(u[a] + half, clamped(a)) * float(n[a])), n[a]);
					w[a] = c - std::floor(c);
				}
			}
			auto	trilinear = [&](s32 f)
			{
				// The blend runs along x, then y, then z. The order affects rounding, so it has to
				// stay in step with the kernels.
				const CFloat3	c00 = lerp(voxel(lo[0], lo[1], lo[2], f), voxel(hi[0], lo[1], lo[2], f), w[0]);
				const CFloat3	c10 = lerp(voxel(lo[0], hi[1], lo[2], f), voxel(hi[0], hi[1], lo[2], f), w[0]);
				const CFloat3	c01 = lerp(voxel(lo[0], lo[1], hi[2], f), voxel(hi[0], lo[1], hi[2], f), w[0]);
				const CFloat3	c11 = lerp(voxel(lo[0], hi[1], hi[2], f), voxel(hi[0], hi[1], hi[2], f), w[0]);
				return lerp(lerp(c00, c10, w[1]), lerp(c01, c11, w[1]), w[2]);
			};
			if (filter == 2)
			{
				// Same scheme along time. With 4 frames and a scaled time of 0.99, the lower frame
				// is 0.865 * 4 = 3.46, frame 3, the upper wraps to frame 0, and the weight is
				// 0.46.
				const float	half = 0.5f / float(n[3]);
				const float	c = Wrap(ut - half, clamped(3)) * float(n[3]);
				const s32	flo = Limit(RefFloorI(c), n[3]);
				const s32	fhi = Limit(RefFloorI(Wrap(ut + half, clamped(3)) * float(n[3])), n[3]);
				v = lerp(trilinear(flo), trilinear(fhi), c - std::floor(c));
			}
			else
				v = trilinear(pointFrame);
		}
		float	out[3];
		// Again x and z are summed before y, to round as the kernels do.
		for (u32 c = 0; c < 3; ++c)
			out[c] = (v.x() * call.m_Out[0][c] + v.z() * call.m_Out[2][c]) + v.y() * call.m_Out[1][c];
		return CFloat3(out[0], out[1], out[2]);
	}

	//--------------------------------------------------------------------------

	CFloat4x4	Matrix(const float (&rows)[4][4])
	{
		CFloat4x4	m;
		for (u32 r = 0; r < 4; ++r)
			m[r] = CFloat4(rows[r][0], rows[r][1], rows[r][2], rows[r][3]);
		return m;
	}
	CFloat4x4	OutRows(const float (&rows)[3][4])
	{
		// Starts from the identity because only three rows are given; row 3 stays (0, 0, 0, 1).
		CFloat4x4	m = CFloat4x4::Identity();
		for (u32 r = 0; r < 3; ++r)
			m[r] = CFloat4(rows[r][0], rows[r][1], rows[r][2], rows[r][3]);
		return m;
	}

	// The variant under test (the generic one outside the variant fixture).
	const SKernelTable	*g_Table = nullptr;

	// Runs the table entry the call selects.
	void	RunKernel(const SGrid &g, const SCall &call, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &times,
				const TStridedMemoryView<CFloat3> &output)
	{
		// Read at each call, so the same helper serves whichever variant the fixture installed.
		const SKernelTable	&table = g_Table != nullptr ? *g_Table : GenericTable();
		const CFloat4x4		gm = Matrix(call.m_Grid);
		const CFloat4x4		om = OutRows(call.m_Out);
		if (call.m_Time)
		{
			SampleGridAtTimeKernel	kernel = table.m_Time[TimeIndex(g.m_Format, call.m_Filter, g.m_Pow2)];
			// A fatal failure only leaves this helper. The callers go on with their fill values in
			// the output, which then fail their own comparisons.
			ASSERT_NE(kernel, nullptr);
			EXPECT_TRUE(kernel(g.m_Data->Data(), positions, times, output, gm, om, g.m_Dims, g.m_Shifts, call.m_ClampMask));
		}
		else
		{
			// The index function maps Quadrilinear to the Trilinear entry here, as the reference
			// does.
			SampleGridKernel	kernel = table.m_NoTime[NoTimeIndex(g.m_Format, call.m_Filter, g.m_Pow2)];
			ASSERT_NE(kernel, nullptr);
			EXPECT_TRUE(kernel(g.m_Data->Data(), positions, output, gm, om, g.m_Dims, g.m_Shifts, call.m_ClampMask));
		}
	}

	// NaN is unequal to itself, so two NaNs need their own case. Zeros of opposite sign count as
	// equal.
	bool	SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

	const float	kNaN = std::numeric_limits<float>::quiet_NaN();
	const float	kInf = std::numeric_limits<float>::infinity();

	std::vector<CFloat3>	TestPositions()
	{
		// The fixed positions cover cell edges, points outside the grid on both sides, non-finite
		// components and values beyond the 32-bit integer range. The generated ones fill in from
		// -3 to just under 7.
		std::vector<CFloat3>	p = {
			CFloat3(0.0f), CFloat3(1.7f, 2.2f, 3.1f), CFloat3(-0.3f, 4.9f, 2.5f), CFloat3(3.999f, -2.5f, 7.25f), CFloat3(12.5f, 0.01f, -6.0f),
			CFloat3(4.0f, 4.0f, 4.0f), CFloat3(-17.0f, 33.3f, 0.5f), CFloat3(kNaN, 1.0f, 1.0f), CFloat3(1.0f, kInf, 1.0f), CFloat3(1.0f, 1.0f, -kInf),
			CFloat3(3e9f, -3e9f, 1.0f),
		};
		u32	state = 7;
		for (u32 i = 0; i < 24; ++i)
		{
			auto	next = [&]() { state = state * 1664525u + 1013904223u; return float(s32(state >> 8) % 4000) / 400.0f - 3.0f; };
			// Declarators are initialised from left to right, whereas arguments of a constructor
			// call have no fixed order. Calling next() inside the CFloat3 would make the positions
			// depend on the compiler.
			const float	x = next(), y = next(), z = next();
			p.push_back(CFloat3(x, y, z));
		}
		return p;
	}

	// Each variant runs where the processor has what it is compiled for.
	class VectorFieldFamily : public ::testing::TestWithParam<u32>
	{
	protected:
		void	SetUp() override
		{
			// Detected features, not the enabled ones that Select goes by: the kernels are called
			// directly, so the processor itself must have the instructions.
			const u64	has = CPU::Caps()->m_DetectedFeatures;
			const u64	f16c = CPU::FeatureBit(CPU::Feature_F16C);
			const u64	avx2 = f16c | CPU::FeatureBit(CPU::Feature_AVX2_ALU) | CPU::FeatureBit(CPU::Feature_AVX2_Gather);
			const u64	needs[3] = { 0, f16c, avx2 };
			const SKernelTable	*tables[3] = { &GenericTable(), &F16CTable(), &AVX2F16CTable() };
			// All needed bits must be present, hence the comparison with the mask and not with
			// zero. A skip in SetUp keeps the test body from running.
			if ((has & needs[GetParam()]) != needs[GetParam()])
				GTEST_SKIP() << "the processor lacks " << tables[GetParam()]->m_Name;
			g_Table = tables[GetParam()];
		}
		// Puts the helper back on the generic table for tests outside this fixture.
		void	TearDown() override { g_Table = nullptr; }
	};

	std::string	VariantName(const ::testing::TestParamInfo<u32> &info)
	{
		// The test framework accepts only letters, digits and underscores in these names, so the
		// table names with their spaces and hyphens cannot be used.
		static const char	*const kNames[3] = { "Generic", "F16C", "AVX2F16C" };
		return kNames[info.param];
	}

	// The values index the three arrays in SetUp and VariantName, which must keep the same order.
	INSTANTIATE_TEST_SUITE_P(Variants, VectorFieldFamily, ::testing::Values(0u, 1u, 2u), VariantName);

	TEST_P(VectorFieldFamily, EveryMemberMatchesTheReference)
	{
		// The grid matrix is skewed with no zero among its position terms, so a swapped row or
		// column changes the result. The output matrix mixes the components as well.
		const SCall	base =
		{
			{ { 0.21f, 0.03f, -0.02f, 0.7f }, { 0.04f, 0.19f, 0.05f, -0.3f }, { -0.01f, 0.02f, 0.23f, 0.9f }, { 0.13f, -0.07f, 0.05f, 0.37f } },
			{ { 1.0f, 0.5f, 0.0f, 0.0f }, { 0.0f, 2.0f, 0.25f, 0.0f }, { 0.125f, 0.0f, -1.0f, 0.0f } },
			0, 0, false,
		};
		const std::vector<CFloat3>	positions = TestPositions();
		const float	times[] = { 0.0f, 0.6f, 1.3f, 2.7f, -0.9f, 5.5f, kNaN };
		// In turn: power-of-two sides with 3 frames, general sides, and unequal power-of-two sides
		// with a single frame, where swapped shifts would show.
		const CUint4	dims[] = { CUint4(4u, 4u, 4u, 3u), CUint4(5u, 3u, 3u, 2u), CUint4(4u, 2u, 8u, 1u) };
		u32	checked = 0;
		for (const CUint4 &d : dims)
			for (u32 format = 1; format <= 3; ++format)
			{
				const SGrid	g = MakeGrid(format, d, 11 * format + d.x());
				for (u32 filter = 0; filter < 3; ++filter)
					for (u32 mask = 0; mask < 16; ++mask)
						for (u32 time = 0; time < 2; ++time)
						{
							SCall	call = base;
							call.m_ClampMask = mask;
							call.m_Filter = filter;
							call.m_Time = time != 0;
							for (float t : times)
							{
								// Filled again for each run, so a result left by the previous call
								// cannot pass.
								std::vector<CFloat3>	out(positions.size(), CFloat3(-99.0f));
								RunKernel(g, call, TStridedMemoryView<const CFloat3>(positions.data(), u32(positions.size()), 12),
									TStridedMemoryView<const float>(&t, u32(positions.size()), 0),
									TStridedMemoryView<CFloat3>(out.data(), u32(out.size()), 12));
								for (u32 i = 0; i < positions.size(); ++i)
								{
									// The kernel gets one time for all positions through stride 0;
									// the reference takes the same value directly.
									const CFloat3	ref = Reference(g, call, positions[i], call.m_Time ? t : 0.0f);
									for (u32 c = 0; c < 3; ++c)
										ASSERT_TRUE(SameFloat(out[i][c], ref[c])) << "format " << format << " filter " << filter << " mask " << mask << " time " << time
																				  << " t " << t << " dims " << d.x() << "x" << d.y() << "x" << d.z() << "x" << d.w()
																				  << " element " << i << " component " << c << ": " << out[i][c] << " vs " << ref[c];
									++checked;
								}
								// A call without a time does not read t, so one round is enough.
								if (!call.m_Time)
									break;
							}
						}
			}
		// Guards against loops that run empty. With 35 positions the count is 432 combinations
		// times 1 + 7 time rounds times 35, or 120960.
		EXPECT_GT(checked, 10000u);
	}

	// A 4 x 4 x 4 x 4 Fp32 grid whose voxel (x, y, z, f) holds (x + 10·f, y, z),
	// spanning [0, 4) on every axis, with the time scale 1/4, sampled at one
	// position.
	CFloat3	SampleIndexGrid(u32 filter, u32 clampMask, const CFloat3 &p, float t, bool time)
	{
		SGrid	g;
		g.m_Dims = CUint4(4u);
		g.m_Pow2 = true;
		// Two bits per axis: y starts at bit 2, z at bit 4 and the frame at bit 6.
		g.m_Shifts[0] = 2; g.m_Shifts[1] = 4; g.m_Shifts[2] = 6;
		g.m_Data = AllocVoxelBuffer(256 * 12);
		float	*v = g.m_Data->DataAs<float>();
		for (u32 i = 0; i < 256; ++i)
		{
			// The number is taken apart by those bits: 129 is 1 + 2 * 64, so x 1 of frame 2, and
			// holds 21.
			v[3 * i] = float((i & 3) + 10 * (i >> 6));
			v[3 * i + 1] = float((i >> 2) & 3);
			v[3 * i + 2] = float((i >> 4) & 3);
		}
		const SCall	call =
		{
			{ { 0.25f, 0, 0, 0 }, { 0, 0.25f, 0, 0 }, { 0, 0, 0.25f, 0 }, { 0, 0, 0, 0.25f } },
			{ { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 } },
			clampMask, filter, time,
		};
		CFloat3	out(-99.0f);
		// The time view is passed even when the call takes no time; RunKernel then leaves it
		// unread.
		RunKernel(g, call, TStridedMemoryView<const CFloat3>(&p, 1), TStridedMemoryView<const float>(&t, 1), TStridedMemoryView<CFloat3>(&out, 1));
		return out;
	}

	TEST_P(VectorFieldFamily, WorkedExamples)
	{
		struct SCase { const char *m_Name; u32 m_Filter; u32 m_ClampMask; CFloat3 m_P; float m_T; bool m_Time; CFloat3 m_Expected; };
		// Mask 15 clamps every axis, 14 wraps x and 7 wraps time. The times are given before
		// scaling, so t 2 stands for ut 0.5.
		const SCase	cases[] =
		{
			{ "Point x 1.7 reads voxel 1", 0, 15, CFloat3(1.7f, 0.5f, 0.5f), 0.0f, false, CFloat3(1, 0, 0) },
			{ "Trilinear x 1.7 blends 1 and 2 by 0.2", 1, 15, CFloat3(1.7f, 0.5f, 0.5f), 0.0f, false, CFloat3(1.2f, 0, 0) },
			{ "clamped c -0.3 reads the edge voxel", 1, 15, CFloat3(0.2f, 0.5f, 0.5f), 0.0f, false, CFloat3(0, 0, 0) },
			{ "wrapped c -0.3 blends X-1 and 0 by 0.7", 1, 14, CFloat3(0.2f, 0.5f, 0.5f), 0.0f, false, CFloat3(3.0f - 3.0f * 0.7f, 0, 0) },
			{ "ux 1 clamped reads X-1", 0, 15, CFloat3(4.0f, 0.5f, 0.5f), 0.0f, false, CFloat3(3, 0, 0) },
			{ "ux 1 wrapped reads 0", 0, 14, CFloat3(4.0f, 0.5f, 0.5f), 0.0f, false, CFloat3(0, 0, 0) },
			{ "Quadrilinear ut 0.5 blends frames 1 and 2", 2, 15, CFloat3(0.5f), 2.0f, true, CFloat3(15, 0, 0) },
			{ "Point ut 0.5 reads frame 2", 0, 15, CFloat3(0.5f), 2.0f, true, CFloat3(20, 0, 0) },
			{ "Trilinear ut 0.5 reads frame 2", 1, 15, CFloat3(0.5f), 2.0f, true, CFloat3(20, 0, 0) },
			{ "clamped time below the range reads frame 0", 0, 15, CFloat3(0.5f), -3.0f, true, CFloat3(0, 0, 0) },
			{ "clamped time above the range reads the last frame", 1, 15, CFloat3(0.5f), 9.0f, true, CFloat3(30, 0, 0) },
			{ "wrapped time repeats", 0, 7, CFloat3(0.5f), 6.0f, true, CFloat3(20, 0, 0) },
			{ "Quadrilinear ut·F below 0.5 clamped is frame 0", 2, 15, CFloat3(0.5f), 0.4f, true, CFloat3(0, 0, 0) },
			{ "Trilinear switches to frame 1 at ut·F 1", 1, 15, CFloat3(0.5f), 1.0f, true, CFloat3(10, 0, 0) },
			// A non-finite component reaches every axis through the matrix (0·inf, 0·NaN).
			{ "NaN reads index 0", 0, 15, CFloat3(kNaN, 2.5f, 2.5f), 0.0f, false, CFloat3(0, 0, 0) },
			{ "+inf reads index 0", 0, 14, CFloat3(kInf, 2.5f, 2.5f), 0.0f, false, CFloat3(0, 0, 0) },
			{ "-inf reads index 0", 0, 15, CFloat3(2.5f, -kInf, 2.5f), 0.0f, false, CFloat3(0, 0, 0) },
			{ "a NaN time reads frame 0", 0, 15, CFloat3(2.5f), kNaN, true, CFloat3(2, 2, 2) },
			// Time scale 1/4: t = 4·tau.
			{ "wrapped x 0.99 blends voxels 3 and 0 by 0.46", 1, 14, CFloat3(3.96f, 0.5f, 0.5f), 0.0f, false, CFloat3(3.0f - 3.0f * 0.46f, 0, 0) },
			{ "clamped x 1.5 reads X-1 by Point", 0, 15, CFloat3(6.0f, 0.5f, 0.5f), 0.0f, false, CFloat3(3, 0, 0) },
			{ "clamped x 1.5 reads X-1 by Trilinear", 1, 15, CFloat3(6.0f, 0.5f, 0.5f), 0.0f, false, CFloat3(3, 0, 0) },
			{ "clamped x -0.1 is voxel 0 exactly", 1, 15, CFloat3(-0.4f, 0.5f, 0.5f), 0.0f, false, CFloat3(0, 0, 0) },
			{ "Point wrapped tau 1.25 reads frame 1", 0, 7, CFloat3(0.5f), 5.0f, true, CFloat3(10, 0, 0) },
			{ "Trilinear wrapped tau 0.99 reads frame 3", 1, 7, CFloat3(0.5f), 3.96f, true, CFloat3(30, 0, 0) },
			{ "Quadrilinear wrapped tau 0.99 blends frames 3 and 0 by 0.46", 2, 7, CFloat3(0.5f), 3.96f, true, CFloat3(30.0f - 30.0f * 0.46f, 0, 0) },
			{ "single-frame Quadrilinear is Trilinear", 2, 14, CFloat3(3.96f, 0.5f, 0.5f), 0.0f, false, CFloat3(3.0f - 3.0f * 0.46f, 0, 0) },
		};
		for (const SCase &c : cases)
		{
			// The index grid makes the result readable: x tells the voxel and the frame, 10 apart,
			// while y and z tell theirs directly.
			const CFloat3	out = SampleIndexGrid(c.m_Filter, c.m_ClampMask, c.m_P, c.m_T, c.m_Time);
			for (u32 k = 0; k < 3; ++k)
				EXPECT_NEAR(out[k], c.m_Expected[k], 1e-5f) << c.m_Name << " component " << k;
		}
	}

	// A position on the boundary of cells 1 and 2 of x, by the sums' own order:
	// (0.1 + 1.3) + (0.2 + 0.4) is 2 exactly, ((0.1 + 0.2) + 1.3) + 0.4 lies one
	// bit below it and would read cell 1. Point reads cell 2 in every member,
	// through the element loop and the batch steps, with or without a time,
	// power-of-two or general addressing.
	TEST_P(VectorFieldFamily, PointOnACellBoundaryReadsTheCellOfTheSumsOrder)
	{
		for (bool pow2 : { true, false })
			for (bool time : { false, true })
			{
				SGrid	g;
				g.m_Dims = CUint4(4u, 4u, 4u, 1u);
				// The sides are powers of two in both rounds, so either kernel may read this grid
				// and must find the same voxels.
				g.m_Pow2 = pow2;
				g.m_Shifts[0] = 2; g.m_Shifts[1] = 4; g.m_Shifts[2] = 6;
				g.m_Data = AllocVoxelBuffer(64 * 12);
				float	*v = g.m_Data->DataAs<float>();
				for (u32 i = 0; i < 64; ++i)
				{
					v[3 * i] = float(i & 3);
					v[3 * i + 1] = float((i >> 2) & 3);
					v[3 * i + 2] = float(i >> 4);
				}
				// In voxel units x is 0.1 + 1.3 + 0.2 + 0.4. The other axes lie well inside a
				// cell: y is 0.2 + 0.5 = 0.7, cell 0, and z is 1.3 + 0.5 = 1.8, cell 1.
				const SCall	call =
				{
					{ { 0.25f, 0, 0, 0 }, { 0.25f, 0.25f, 0, 0 }, { 0.25f, 0, 0.25f, 0 }, { 0.1f, 0.125f, 0.125f, 1.0f } },
					{ { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 } },
					15, 0, time,
				};
				// Nine packed, aligned copies: batch steps, then the element loop.
				alignas(32) CFloat3	positions[9];
				alignas(32) CFloat3	out[9];
				// All times are 0, so the timed kernels read the only frame and must agree with
				// the untimed ones.
				alignas(32) float	times[9] = {};
				for (u32 i = 0; i < 9; ++i)
				{
					positions[i] = CFloat3(0.1f, 0.2f, 1.3f);
					out[i] = CFloat3(-99.0f);
				}
				RunKernel(g, call, TStridedMemoryView<const CFloat3>(positions, 9, 12), TStridedMemoryView<const float>(times, 9, 4), TStridedMemoryView<CFloat3>(out, 9, 12));
				for (u32 i = 0; i < 9; ++i)
				{
					// Each element is checked, because the batch steps and the element loop
					// compute the coordinate in separate code.
					EXPECT_EQ(out[i].x(), 2.0f) << "pow2 " << pow2 << " time " << time << " element " << i;
					EXPECT_EQ(out[i].y(), 0.0f);
					EXPECT_EQ(out[i].z(), 1.0f);
				}
			}
	}

	TEST_P(VectorFieldFamily, DecodingAndViews)
	{
		// U8SN bytes 0, 128 and 255 in one voxel of a 1 x 1 x 1 grid.
		SGrid	g;
		g.m_Format = 3;
		g.m_Dims = CUint4(1u);
		g.m_Pow2 = true;
		// One voxel of one byte per component. The shifts stay 0, as each side is 1.
		g.m_Data = AllocVoxelBuffer(3);
		g.m_Data->Data()[0] = 0;
		g.m_Data->Data()[1] = 128;
		g.m_Data->Data()[2] = 255;
		const SCall	call = { { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 0 } }, { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 } }, 15, 0, false };
		const CFloat3	p(0.5f);
		CFloat3	out[3] = { CFloat3(-9.0f), CFloat3(-9.0f), CFloat3(-9.0f) };
		// Output stride 0: one element, whatever the count.
		RunKernel(g, call, TStridedMemoryView<const CFloat3>(&p, 3, 0), TStridedMemoryView<const float>(), TStridedMemoryView<CFloat3>(out, 3, 0));
		// Byte 0 is -128/127, slightly below -1; the decode does not clamp it.
		EXPECT_FLOAT_EQ(out[0].x(), -1.007874f);
		EXPECT_EQ(out[0].y(), 0.0f);
		EXPECT_EQ(out[0].z(), 1.0f);
		// The view counts three elements, but with stride 0 they all land on the first.
		EXPECT_EQ(out[1].x(), -9.0f);
		// Count 0 writes nothing.
		RunKernel(g, call, TStridedMemoryView<const CFloat3>(&p, 0, 12), TStridedMemoryView<const float>(), TStridedMemoryView<CFloat3>(out + 1, 0, 12));
		EXPECT_EQ(out[1].x(), -9.0f);
	}

	// Every half value, through the batch path of a power-of-two Point grid
	// (gathers in the widest variant) and through the element loop.
	TEST_P(VectorFieldFamily, EveryHalfDecodesAsHalfFloat)
	{
		SGrid	g;
		g.m_Format = 2;
		g.m_Dims = CUint4(8u, 8u, 8u, 1u);
		g.m_Pow2 = true;
		g.m_Shifts[0] = 3; g.m_Shifts[1] = 6; g.m_Shifts[2] = 9;
		// 512 voxels of three halves, 1536 values per fill.
		g.m_Data = AllocVoxelBuffer(512 * 6);
		const SCall	call = { { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 0 } }, { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 } }, 15, 0, false };
		alignas(32) CFloat3	positions[512];
		// Position i is the centre of voxel i, exact in floats as the sides are 8. Element i of
		// the output therefore holds voxel i, whose halves are 3i to 3i + 2.
		for (u32 i = 0; i < 512; ++i)
			positions[i] = CFloat3((float(i & 7) + 0.5f) / 8.0f, (float((i >> 3) & 7) + 0.5f) / 8.0f, (float(i >> 6) + 0.5f) / 8.0f);
		// The 65536 values do not divide evenly by 1536: 43 fills are needed and the last starts
		// at 64512. The checks below stop after its first 1024 values, where the pattern would
		// start again at 0.
		for (u32 first = 0; first < 65536; first += 1536)
		{
			u16	*h = reinterpret_cast<u16*>(g.m_Data->Data());
			for (u32 c = 0; c < 1536; ++c)
				h[c] = u16(first + c);
			alignas(32) CFloat3	batch[512];
			// Four floats per element give a stride of 16, which keeps this run out of the batch
			// path.
			CFloat4	loop[512];
			RunKernel(g, call, TStridedMemoryView<const CFloat3>(positions, 512, 12), TStridedMemoryView<const float>(), TStridedMemoryView<CFloat3>(batch, 512, 12));
			RunKernel(g, call, TStridedMemoryView<const CFloat3>(positions, 512, 12), TStridedMemoryView<const float>(), TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(loop), 512, 16));
			for (u32 c = 0; c < 1536 && first + c < 65536; ++c)
			{
				const float	expected = HalfFloat::ToFloat(u16(first + c));
				// The two paths are compared bit by bit, so that a zero with the wrong sign shows,
				// which a float comparison would hide.
				u32	a, b;
				std::memcpy(&a, &batch[c / 3][c % 3], 4);
				std::memcpy(&b, &loop[c / 3][c % 3], 4);
				ASSERT_EQ(a, b) << "half " << std::hex << first + c;
				// The other components add signed zeros only.
				ASSERT_EQ(batch[c / 3][c % 3], expected) << "half " << std::hex << first + c;
			}
		}
	}

	TEST_P(VectorFieldFamily, BatchPathEqualsTheElementLoop)
	{
		const SCall	base =
		{
			{ { 0.21f, 0.03f, -0.02f, 0.7f }, { 0.04f, 0.19f, 0.05f, -0.3f }, { -0.01f, 0.02f, 0.23f, 0.9f }, { 0.13f, -0.07f, 0.05f, 0.37f } },
			{ { 1.0f, 0.5f, 0.0f, 0.0f }, { 0.0f, 2.0f, 0.25f, 0.0f }, { 0.125f, 0.0f, -1.0f, 0.0f } },
			0, 0, false,
		};
		const std::vector<CFloat3>	source = TestPositions();
		for (u32 format = 1; format <= 3; ++format)
		{
			// The sides differ from each other, so a swapped axis reads other voxels.
			const SGrid	g = MakeGrid(format, CUint4(8u, 4u, 2u, 4u), 5 + format);
			// The counts run from none at all to a full array; 9 leaves an element over after
			// even-sized batch steps.
			for (u32 count : { 0u, 3u, 4u, 9u, 32u })
				for (u32 mask : { 0u, 5u, 15u })
					for (u32 time = 0; time < 3; ++time)	// none, one time for all, one per element
					{
						SCall	call = base;
						call.m_ClampMask = mask;
						call.m_Time = time != 0;
						alignas(32) CFloat3	packed[32];
						alignas(32) float	times[32];
						CFloat4	spread[32];					// stride 16: the element loop throughout
						// The second column is only padding that makes the stride 8. It is left
						// unset and not read.
						float	spreadTimes[32][2];
						for (u32 i = 0; i < 32; ++i)
						{
							packed[i] = source[i % source.size()];
							spread[i] = CFloat4(packed[i].x(), packed[i].y(), packed[i].z(), 0.0f);
							// From -2 to 9.47, so the scaled times fall below, inside and above
							// the frames, and clamping and wrapping both take effect.
							times[i] = spreadTimes[i][0] = 0.37f * float(i) - 2.0f;
						}
						// Doubled for the spread copy below: 4 becomes 8, one row of spreadTimes,
						// and 0 stays 0, one time for all.
						const u32	timeStride = time == 1 ? 0 : 4;
						alignas(32) CFloat3	batch[32];
						CFloat4	loop[32];
						RunKernel(g, call, TStridedMemoryView<const CFloat3>(packed, count, 12), TStridedMemoryView<const float>(times, count, timeStride),
							TStridedMemoryView<CFloat3>(batch, count, 12));
						RunKernel(g, call, TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(spread), count, 16),
							TStridedMemoryView<const float>(&spreadTimes[0][0], count, timeStride * 2),
							TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(loop), count, 16));
						for (u32 i = 0; i < count; ++i)
							for (u32 c = 0; c < 3; ++c)
							{
								ASSERT_TRUE(SameFloat(batch[i][c], loop[i][c])) << "format " << format << " count " << count << " mask " << mask << " time " << time << " element " << i;
								// Two paths with the same mistake would still agree with each
								// other, so the batch result is held against the reference too.
								ASSERT_TRUE(SameFloat(batch[i][c], Reference(g, call, packed[i], call.m_Time ? times[time == 1 ? 0 : i] : 0.0f)[c]));
							}
					}
		}
	}

	TEST(VectorFieldKernels, TablesAndVariantSelection)
	{
		const SKernelTable	&generic = GenericTable();
		EXPECT_STREQ(generic.m_Name, "Generic SIMD");
		// An entry is 8 * filter + 2 * format + 1 for power-of-two sides. Formats start at 1, so
		// the first two entries of each group of eight are empty.
		for (u32 i = 0; i < 16; ++i)
			EXPECT_EQ(generic.m_NoTime[i] == nullptr, i == 0 || i == 1 || i == 8 || i == 9) << i;
		// Three groups here against two above: only the timed kernels have a Quadrilinear group.
		for (u32 i = 0; i < 24; ++i)
			EXPECT_EQ(generic.m_Time[i] == nullptr, i == 0 || i == 1 || i == 8 || i == 9 || i == 16 || i == 17) << i;
		// 16^3 Fp16 Trilinear: entry 13 of both tables; a filtering of 3 acts as Quadrilinear.
		EXPECT_EQ(NoTimeIndex(2, 1, true), 13u);
		EXPECT_EQ(TimeIndex(2, 1, true), 13u);
		EXPECT_EQ(TimeIndex(2, 3, true), TimeIndex(2, 2, true));
		// Without a time both filterings share an entry, so there is no separate kernel to fill.
		EXPECT_EQ(NoTimeIndex(2, 2, false), NoTimeIndex(2, 1, false));

		CPU::CCaps	none, f16c, all;
		// The records are set up by hand, so the selection can be tested on any processor; the
		// chosen kernels are compared and not called.
		f16c.m_EnabledFeatures = CPU::FeatureBit(CPU::Feature_F16C);
		all.m_EnabledFeatures = f16c.m_EnabledFeatures | CPU::FeatureBit(CPU::Feature_AVX2_ALU) | CPU::FeatureBit(CPU::Feature_AVX2_Gather);
		SampleGridKernel		k = nullptr;
		SampleGridAtTimeKernel	kt = nullptr;

		// The built-in tables: the widest the capabilities allow, with every
		// entry of the generic table filled alike.
		for (const SKernelTable *wideTable : { &F16CTable(), &AVX2F16CTable() })
		{
			// An entry filled in one table and empty in another would make the selection fall back
			// for that combination alone.
			for (u32 i = 0; i < 16; ++i)
				EXPECT_EQ(wideTable->m_NoTime[i] == nullptr, generic.m_NoTime[i] == nullptr) << wideTable->m_Name << " " << i;
			for (u32 i = 0; i < 24; ++i)
				EXPECT_EQ(wideTable->m_Time[i] == nullptr, generic.m_Time[i] == nullptr) << wideTable->m_Name << " " << i;
		}
		const struct { const CPU::CCaps *m_Caps; const SKernelTable *m_Table; }	picks[] =
		{
			{ nullptr, &generic }, { &none, &generic }, { &f16c, &F16CTable() }, { &all, &AVX2F16CTable() },
		};
		for (const auto &pick : picks)
		{
			// Select writes both kernels through its last two arguments and returns the name of
			// the table they came from. A null record counts as having no features.
			EXPECT_STREQ(Select(pick.m_Caps, 13, 13, k, kt), pick.m_Table->m_Name);
			EXPECT_EQ(k, pick.m_Table->m_NoTime[13]);
			EXPECT_EQ(kt, pick.m_Table->m_Time[13]);
		}
		// Copied before the override, because F16CTable() answers with the injected table while
		// one is installed.
		const SKernelTable	builtF16C = F16CTable();
		// Injected wide tables: entry 13 in both, and a F16C table missing the time kernel.
		SKernelTable	wide = generic;
		wide.m_Name = "AVX2-F16C";
		SKernelTable	half = generic;
		half.m_Name = "F16C";
		half.m_Time[13] = nullptr;
		// The tables are kept by pointer: the entries changed further down take effect without
		// another call. Both locals must therefore outlive the override.
		OverrideWideTables(&half, &wide);
		EXPECT_STREQ(Select(&all, 13, 13, k, kt), "AVX2-F16C");
		EXPECT_NE(k, nullptr);
		EXPECT_STREQ(Select(&f16c, 13, 13, k, kt), "Generic SIMD");		// half a pair is not taken
		EXPECT_STREQ(Select(&none, 13, 13, k, kt), "Generic SIMD");
		// Now the widest table lacks half of the pair and the F16C one is complete, so the choice
		// steps down by one variant instead of going to the generic one.
		wide.m_NoTime[13] = nullptr;
		half.m_Time[13] = generic.m_Time[13];
		EXPECT_STREQ(Select(&all, 13, 13, k, kt), "F16C");
		// Format 0: nothing anywhere, the generic name last tried.
		EXPECT_STREQ(Select(&all, 1, 1, k, kt), "Generic SIMD");
		// Both outputs must be cleared, or the caller would keep the kernels of the previous
		// selection.
		EXPECT_EQ(k, nullptr);
		EXPECT_EQ(kt, nullptr);
		// Done while the two local tables still exist. The checks after the override are
		// non-fatal, so a failed one does not skip this.
		OverrideWideTables(nullptr, nullptr);
		EXPECT_STREQ(F16CTable().m_Name, "F16C");
		EXPECT_EQ(F16CTable().m_NoTime[13], builtF16C.m_NoTime[13]);
	}

	TEST(VectorFieldKernels, VoxelBuffersKeepTheirTailRoom)
	{
		TRefPtr<CRefCountedMemoryBuffer>	b = AllocVoxelBuffer(36);
		ASSERT_NE(b, nullptr);
		// The reported size is the one asked for; the tail lies beyond it.
		EXPECT_EQ(b->DataSize(), 36u);
		// The data starts on a 64-byte boundary.
		EXPECT_EQ(reinterpret_cast<ureg>(b->Data()) & 63u, 0u);
		// The tail leaves room for a load wider than the last voxel, such as 16 bytes at a 12-byte
		// voxel. It has to be zeroed, as such a load would see it.
		for (u32 i = 0; i < kVoxelTailBytes; ++i)
			EXPECT_EQ(b->Data()[36 + i], 0u);
		// The size itself still fits 32 bits but lies within 8 bytes of the limit. The answer is
		// null, not a buffer without its full tail.
		EXPECT_EQ(AllocVoxelBuffer(0xFFFFFFFFull - 8), nullptr);
	}
}

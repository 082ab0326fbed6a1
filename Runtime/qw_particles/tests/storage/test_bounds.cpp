// Particle bounds: every kernel's rules, the lane paths against the scalar
// loop bit for bit over a table of layouts, the slow-path notice, the
// renderers' unions and the storage's dynamic box.
#include "storage_test_world.h"
#include "ps_bounds.h"
#include "ps_descriptor.h"
#include "ps_mediums.h"

#include "kr_caps_cpu.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace QwStorageTest;

namespace
{
	constexpr float	kNaN = std::numeric_limits<float>::quiet_NaN();
	constexpr float	kInf = std::numeric_limits<float>::infinity();

	// Aligned floats the views point into (with room to shift them off 16).
	struct SBuffer
	{
		alignas(64) float	m_Data[4 * 64 + 8];
		float	*At(u32 offset) { return m_Data + offset; }
	};

	u32		g_Seed = 1;
	float	Random(float lo, float hi)
	{
		g_Seed = g_Seed * 1664525u + 1013904223u;
		return lo + (hi - lo) * float(g_Seed >> 8) / 16777216.0f;
	}

	// Random values with some non-finite ones sprinkled in.
	void	Randomize(float *out, u32 count, float lo, float hi, bool special)
	{
		const float	odd[] = { kNaN, kInf, -kInf, 0.0f, -0.0f };
		for (u32 i = 0; i < count; ++i)
			out[i] = special && (i % 11) == 3 ? odd[(i / 11) % 5] : Random(lo, hi);
	}

	bool	SameBits(const CAABB &a, const CAABB &b) { return memcmp(&a, &b, sizeof(CAABB)) == 0; }

	// Runs `compute` on every path the machine has and expects one result.
	template<typename F>
	void	ExpectPathsAgree(F compute, const char *what)
	{
		const u32	previous = CParticleBounds::KernelPath();
		CParticleBounds::_SetKernelPath(CParticleBounds::Path_Scalar);
		const CAABB	scalar = compute();
		CParticleBounds::_SetKernelPath(CParticleBounds::Path_SSE);
		EXPECT_TRUE(SameBits(compute(), scalar)) << what << ": SSE";
		const CPU::CCaps	*caps = CPU::Caps();
		if (caps != nullptr && (caps->m_DetectedFeatures & CPU::FeatureBit(CPU::Feature_AVX2)) != 0)
		{
			CParticleBounds::_SetKernelPath(CParticleBounds::Path_Wide);
			EXPECT_TRUE(SameBits(compute(), scalar)) << what << ": AVX2";
		}
		CParticleBounds::_SetKernelPath(previous);
	}

	template<typename T>
	TStridedMemoryView<const T>	View(const float *data, u32 count, u32 stride) { return TStridedMemoryView<const T>(reinterpret_cast<const T*>(data), count, stride); }

	void	ExpectBox(const CAABB &box, const CFloat3 &min, const CFloat3 &max, const char *what)
	{
		for (u32 c = 0; c < 3; ++c)
		{
			EXPECT_FLOAT_EQ(box.m_Min[c], min[c]) << what << " min " << c;
			EXPECT_FLOAT_EQ(box.m_Max[c], max[c]) << what << " max " << c;
		}
	}

	bool	IsDegenerate(const CAABB &box) { return SameBits(box, CParticleStorageBounds::Degenerate()); }

	// A stream alone in a heap block of exactly its bytes, random floats.
	struct SHeapStream
	{
		void	*m_Data = nullptr;
		SHeapStream(u32 bytes, u32 seed)
		{
			EXPECT_EQ(posix_memalign(&m_Data, 16, bytes > 0 ? bytes : 1), 0);
			g_Seed = seed;
			for (u32 i = 0; i < bytes / 4; ++i)
				static_cast<float*>(m_Data)[i] = Random(-1.0f, 1.0f);
		}
		~SHeapStream() { free(m_Data); }
		const float	*Floats() const { return static_cast<const float*>(m_Data); }
	};

	class Bounds : public StorageTest {};
}

// Every kernel on a table of layouts: packed and aligned (blocks of lanes,
// then the scalar rest), shifted off 16 bytes, strided, constant inputs and
// masks; counts around the lane widths. The paths give the same bits.
TEST_F(Bounds, LanePathsEqualTheScalarLoop)
{
	SBuffer	pos, size, axis, quat, index, v2, v3;
	u8		mask[80];
	Randomize(pos.m_Data, 4 * 64, -50.0f, 50.0f, true);
	Randomize(size.m_Data, 4 * 64, -2.0f, 3.0f, true);
	Randomize(axis.m_Data, 4 * 64, -1.0f, 1.0f, true);
	Randomize(quat.m_Data, 4 * 64, -1.0f, 1.0f, false);
	Randomize(index.m_Data, 4 * 64, -4.0f, 9.0f, true);
	Randomize(v2.m_Data, 4 * 64, -5.0f, 5.0f, true);
	Randomize(v3.m_Data, 4 * 64, -5.0f, 5.0f, false);
	for (u32 i = 0; i < 80; ++i)
		mask[i] = (i % 5) == 2 ? 0 : 255;
	const CAABB	meshes[] = { CAABB(CFloat3(-1.0f), CFloat3(1.0f)), CAABB(CFloat3(0.0f, -2.0f, 0.0f), CFloat3(3.0f, 2.0f, 0.5f)), CAABB(CFloat3(1.0f), CFloat3(-1.0f)) };
	const TMemoryView<const CAABB>	meshList(meshes, 3);

	struct SLayout
	{
		const char	*m_Name;
		u32			m_Shift;		// floats: 1 puts every strided view off 16 bytes
		u32			m_Stride;		// 0: packed
		bool		m_ConstSize, m_ConstMask, m_NoMask;
	};
	const SLayout	layouts[] =
	{
		{ "packed", 0, 0, false, false, false },
		{ "packed, constant size and mask", 0, 0, true, true, false },
		{ "packed, no mask", 0, 0, false, false, true },
		{ "shifted", 1, 0, false, false, false },
		{ "strided 16", 0, 16, false, false, false },
	};
	CSlowPaths	notes;		// the shifted and strided layouts report: keep the monitor clean
	for (const SLayout &l : layouts)
	{
		for (const u32 n : { 0u, 1u, 3u, 4u, 7u, 8u, 12u, 13u, 17u, 40u })
		{
			const std::string	what = std::string(l.m_Name) + " n=" + std::to_string(n);
			const u32	p3 = l.m_Stride != 0 ? l.m_Stride : 12;
			const TStridedMemoryView<const CFloat3>	positions = View<CFloat3>(pos.At(l.m_Shift), n, p3);
			const TStridedMemoryView<const CFloat3>	axes = View<CFloat3>(axis.At(l.m_Shift), n, p3);
			const TStridedMemoryView<const CFloat3>	second = View<CFloat3>(v2.At(l.m_Shift), n, p3);
			const TStridedMemoryView<const CFloat3>	third = View<CFloat3>(v3.At(l.m_Shift), n, p3);
			const TStridedMemoryView<const float>	sizes = l.m_ConstSize ? View<float>(size.At(1), n, 0) : View<float>(size.At(l.m_Shift), n, l.m_Stride != 0 ? l.m_Stride : 4);
			const TStridedMemoryView<const CFloat2>	sizes2 = l.m_ConstSize ? View<CFloat2>(size.At(1), n, 0) : View<CFloat2>(size.At(l.m_Shift), n, l.m_Stride != 0 ? l.m_Stride : 8);
			const TStridedMemoryView<const CFloat3>	scales = View<CFloat3>(size.At(l.m_Shift), n, p3);
			const TStridedMemoryView<const CFloat4>	orientations = View<CFloat4>(quat.At(l.m_Shift), n, 16);
			const TStridedMemoryView<const float>	indices = View<float>(index.At(l.m_Shift), n, l.m_Stride != 0 ? l.m_Stride : 4);
			const TStridedMemoryView<const u8>		masks = l.m_NoMask ? TStridedMemoryView<const u8>() : (l.m_ConstMask ? TStridedMemoryView<const u8>(mask + 1, n, 0) : TStridedMemoryView<const u8>(mask, n, 1));
			ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Points(positions, masks); }, ("Points " + what).c_str());
			ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Radius(positions, sizes, masks, true); }, ("Radius " + what).c_str());
			ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Size2(positions, sizes2, masks); }, ("Size2 " + what).c_str());
			ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Triangles(positions, second, third, masks); }, ("Triangles " + what).c_str());
			ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Triangles(positions, View<CFloat3>(v3.At(0), 1, 0), third, masks); }, ("Triangles, constant vertex " + what).c_str());
			ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_AxisAligned(positions, sizes, axes, masks, true); }, ("AxisAligned " + what).c_str());
			ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Planar(positions, sizes, axes, masks); }, ("Planar " + what).c_str());
			ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_PlanarSize2(positions, sizes2, axes, masks); }, ("PlanarSize2 " + what).c_str());
			ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Meshes(meshList, positions, scales, orientations, indices, masks); }, ("Meshes " + what).c_str());
		}
	}
}

// One special value at one particle, moved over every particle of every count
// from 0 to 17 and of 33 (several blocks of 8, then 4, then the scalar rest):
// non-finite values and sizes, signed zeros the running box must order
// (-0 below +0) whatever lane and block they fall in, sums that overflow from
// finite inputs, and mask bytes that turn the particle off or leave it the
// only one on. Every kernel on every path gives the scalar loop's bits.
TEST_F(Bounds, LanesKeepTheScalarRulesOnSpecialValues)
{
	enum EStream { Stream_Position, Stream_Size, Stream_Axis, Stream_Mask };
	enum EBackground { Background_Random, Background_PlusZero, Background_MinusZero };
	struct SCase
	{
		const char	*m_Name;
		EBackground	m_Background;	// the other particles' positions and sizes
		EStream		m_Stream;		// where the special value goes
		float		m_Value;		// (for the mask: its byte, the others get the other one)
		bool		m_AllComponents;	// else only component spot % 3
		float		m_MaskedX = 0.0f;	// the mask's particle's x
	};
	const SCase	cases[] =
	{
		{ "NaN x, y or z", Background_Random, Stream_Position, kNaN, false },
		{ "+inf x, y or z", Background_Random, Stream_Position, kInf, false },
		{ "-inf position", Background_Random, Stream_Position, -kInf, true },
		{ "NaN size", Background_Random, Stream_Size, kNaN, false },
		{ "-inf size", Background_Random, Stream_Size, -kInf, false },
		{ "NaN axis component", Background_Random, Stream_Axis, kNaN, false },
		{ "-0 among +0", Background_PlusZero, Stream_Position, -0.0f, false },
		{ "+0 among -0", Background_MinusZero, Stream_Position, 0.0f, false },
		{ "-0 size among +0", Background_PlusZero, Stream_Size, -0.0f, false },
		{ "overflowing sum", Background_Random, Stream_Position, 3.0e38f, true },
		{ "overflowing size", Background_Random, Stream_Size, 3.0e38f, false },
		{ "one off", Background_Random, Stream_Mask, 0.0f, false, 1000.0f },
		{ "one on", Background_Random, Stream_Mask, 255.0f, false, -1000.0f },
		{ "one on, its x NaN: x stays degenerate", Background_Random, Stream_Mask, 255.0f, false, kNaN },
	};
	SBuffer	pos, size, axis;
	u8		mask[64];
	// A zero box whose corners are -0: with -0 positions the meshes' maximums are -0 too.
	const CAABB	meshes[] = { CAABB(CFloat3(-0.0f), CFloat3(-0.0f)) };
	const TMemoryView<const CAABB>	meshList(meshes, 1);
	const float	meshIndex = 0.0f;
	std::vector<u32>	counts;
	for (u32 n = 0; n <= 17; ++n)
		counts.push_back(n);
	counts.push_back(33);
	for (const SCase &t : cases)
	{
		for (const u32 n : counts)
		{
			for (u32 spot = 0; spot < (n > 0 ? n : 1); ++spot)
			{
				g_Seed = 7 + spot;
				const float	zero = t.m_Background == Background_MinusZero ? -0.0f : 0.0f;
				for (u32 i = 0; i < 64; ++i)
				{
					for (u32 c = 0; c < 3; ++c)
					{
						pos.m_Data[3 * i + c] = t.m_Background == Background_Random ? Random(-50.0f, 50.0f) : zero;
						axis.m_Data[3 * i + c] = Random(-1.0f, 1.0f);
					}
					size.m_Data[2 * i] = t.m_Background == Background_Random ? Random(-2.0f, 3.0f) : zero;
					size.m_Data[2 * i + 1] = t.m_Background == Background_Random ? Random(-2.0f, 3.0f) : zero;
					mask[i] = t.m_Stream == Stream_Mask && t.m_Value == 0.0f ? 255 : 0;
				}
				for (u32 c = 0; c < 3; ++c)
				{
					if (!t.m_AllComponents && c != spot % 3)
						continue;
					switch (t.m_Stream)
					{
					case Stream_Position:	pos.m_Data[3 * spot + c] = t.m_Value; break;
					case Stream_Axis:		axis.m_Data[3 * spot + c] = t.m_Value; break;
					case Stream_Size:		size.m_Data[spot] = t.m_Value; size.m_Data[2 * spot + (c & 1)] = t.m_Value; break;
					case Stream_Mask:		mask[spot] = u8(t.m_Value); break;
					}
				}
				// The mask's particle stands out: were it wrongly taken or left, the box would show it.
				if (t.m_Stream == Stream_Mask)
					pos.m_Data[3 * spot] = t.m_MaskedX;
				// Sizes are float for most kernels and float2 for Size2: the views share the buffer.
				const TStridedMemoryView<const CFloat3>	positions = View<CFloat3>(pos.At(0), n, 12);
				const TStridedMemoryView<const float>	sizes = View<float>(size.At(0), n, 4);
				const TStridedMemoryView<const CFloat2>	sizes2 = View<CFloat2>(size.At(0), n, 8);
				const TStridedMemoryView<const CFloat3>	axes = View<CFloat3>(axis.At(0), n, 12);
				const TStridedMemoryView<const u8>		masks = t.m_Stream == Stream_Mask ? TStridedMemoryView<const u8>(mask, n, 1) : TStridedMemoryView<const u8>();
				const std::string	what = std::string(t.m_Name) + " n=" + std::to_string(n) + " at " + std::to_string(spot);
				ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Points(positions, masks); }, ("Points " + what).c_str());
				ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Radius(positions, sizes, masks, true); }, ("Radius " + what).c_str());
				ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Radius(positions, sizes, masks, false); }, ("Radius, no sqrt 2 " + what).c_str());
				ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Size2(positions, sizes2, masks); }, ("Size2 " + what).c_str());
				ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Triangles(positions, axes, positions, masks); }, ("Triangles " + what).c_str());
				ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_AxisAligned(positions, sizes, axes, masks, false); }, ("AxisAligned " + what).c_str());
				ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Planar(positions, sizes, axes, masks); }, ("Planar " + what).c_str());
				ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_PlanarSize2(positions, sizes2, axes, masks); }, ("PlanarSize2 " + what).c_str());
				ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Meshes(meshList, positions, TStridedMemoryView<const CFloat3>(), TStridedMemoryView<const CFloat4>(),
																					  TStridedMemoryView<const float>(&meshIndex, 1, 0), masks); }, ("Meshes " + what).c_str());
			}
		}
	}
}

// The blocks read whole blocks only: with every stream in a heap block of
// exactly its particles (16-byte aligned, so the lanes run, which the quiet
// slow-path monitor shows), no load reaches past a stream's end whatever the
// tail; the address sanitizer build sees any that would.
TEST_F(Bounds, BlocksReadNoFurtherThanTheirStreams)
{
	const CAABB	meshes[] = { CAABB(CFloat3(-1.0f), CFloat3(1.0f)), CAABB(CFloat3(0.0f), CFloat3(2.0f)) };
	CSlowPaths	notes;
	for (u32 n = 0; n <= 17; ++n)
	{
		const SHeapStream	pos(n * 12, 1), axis(n * 12, 2), size(n * 4, 3), size2(n * 8, 4), quat(n * 16, 5), index(n * 4, 6), enabled(n, 7);
		for (u32 i = 0; i < n; ++i)
			static_cast<u8*>(enabled.m_Data)[i] = i % 3 == 1 ? 0 : 255;
		const TStridedMemoryView<const u8>	mask(static_cast<const u8*>(enabled.m_Data), n, 1);
		const std::string	what = "n=" + std::to_string(n);
		ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Points(View<CFloat3>(pos.Floats(), n, 12), mask); }, ("Points " + what).c_str());
		ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Radius(View<CFloat3>(pos.Floats(), n, 12), View<float>(size.Floats(), n, 4), mask, true); }, ("Radius " + what).c_str());
		ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Size2(View<CFloat3>(pos.Floats(), n, 12), View<CFloat2>(size2.Floats(), n, 8), mask); }, ("Size2 " + what).c_str());
		ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Triangles(View<CFloat3>(pos.Floats(), n, 12), View<CFloat3>(axis.Floats(), n, 12), View<CFloat3>(pos.Floats(), n, 12), mask); }, ("Triangles " + what).c_str());
		ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_AxisAligned(View<CFloat3>(pos.Floats(), n, 12), View<float>(size.Floats(), n, 4), View<CFloat3>(axis.Floats(), n, 12), mask, false); }, ("AxisAligned " + what).c_str());
		ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_PlanarSize2(View<CFloat3>(pos.Floats(), n, 12), View<CFloat2>(size2.Floats(), n, 8), View<CFloat3>(axis.Floats(), n, 12), mask); }, ("PlanarSize2 " + what).c_str());
		ExpectPathsAgree([&] { return CParticleBounds::ComputeBounds_Meshes(TMemoryView<const CAABB>(meshes, 2), View<CFloat3>(pos.Floats(), n, 12), View<CFloat3>(axis.Floats(), n, 12),
																			  View<CFloat4>(quat.Floats(), n, 16), View<float>(index.Floats(), n, 4), mask); }, ("Meshes " + what).c_str());
	}
	EXPECT_TRUE(notes.Messages().empty()) << "the packed, aligned streams take the lanes";
}

// The rules every kernel shares, and each kernel's extent.
TEST_F(Bounds, Rules)
{
	alignas(16) float	p[12] = { 0, 0, 0, 1, 2, 3, kNaN, 5, 6, -1, -1, -1 };
	const TStridedMemoryView<const CFloat3>	positions = View<CFloat3>(p, 4, 12);
	const TStridedMemoryView<const u8>		noMask;
	const u8	zeros[4] = {}, full[4] = { 255, 255, 255, 255 };

	EXPECT_TRUE(IsDegenerate(CParticleBounds::ComputeBounds_Points(TStridedMemoryView<const CFloat3>(), noMask)));
	EXPECT_TRUE(IsDegenerate(CParticleBounds::ComputeBounds_Points(View<CFloat3>(p, 0, 12), noMask)));
	EXPECT_TRUE(IsDegenerate(CParticleBounds::ComputeBounds_Points(positions, TStridedMemoryView<const u8>(zeros, 4, 1))));
	EXPECT_TRUE(SameBits(CParticleBounds::ComputeBounds_Points(positions, TStridedMemoryView<const u8>(full, 4, 1)), CParticleBounds::ComputeBounds_Points(positions, noMask)));
	for (const float bad : { kNaN, kInf, -kInf })
		EXPECT_TRUE(IsDegenerate(CParticleBounds::ComputeBounds_Radius(positions, TStridedMemoryView<const float>(&bad, 1, 0), noMask, false))) << bad;
	// A NaN x still lets y and z count.
	ExpectBox(CParticleBounds::ComputeBounds_Points(positions, noMask), CFloat3(-1.0f), CFloat3(1.0f, 5.0f, 6.0f), "points");

	const float	one = 1.0f;
	ExpectBox(CParticleBounds::ComputeBounds_Radius(View<CFloat3>(p, 1, 12), TStridedMemoryView<const float>(&one, 1, 0), noMask, true),
			  CFloat3(-1.4142135f), CFloat3(1.4142135f), "radius with sqrt 2");
	const float	axis[3] = { 2.0f, 0.0f, 0.0f };
	ExpectBox(CParticleBounds::ComputeBounds_AxisAligned(View<CFloat3>(p, 1, 12), TStridedMemoryView<const float>(&one, 1, 0),
														 View<CFloat3>(axis, 1, 0), noMask, false),
			  CFloat3(-2.0f, -1.0f, -1.0f), CFloat3(2.0f, 1.0f, 1.0f), "axis aligned");
	const float	size2[2] = { 3.0f, 4.0f };
	ExpectBox(CParticleBounds::ComputeBounds_Size2(View<CFloat3>(p, 1, 12), View<CFloat2>(size2, 1, 0), noMask), CFloat3(-5.0f), CFloat3(5.0f), "size2");
	EXPECT_TRUE(IsDegenerate(CParticleBounds::ComputeBounds_AxisAligned(positions, TStridedMemoryView<const float>(), TStridedMemoryView<const CFloat3>(), noMask, false)))
		<< "the axes are required";

	// Mesh index 7.9 of three meshes picks the last one, -1.2 the second.
	const CAABB	meshes[] = { CAABB(CFloat3(-1.0f), CFloat3(1.0f)), CAABB(CFloat3(-2.0f), CFloat3(2.0f)), CAABB(CFloat3(-3.0f), CFloat3(3.0f)) };
	for (const auto &c : { std::make_pair(7.9f, 3.0f), std::make_pair(-1.2f, 2.0f) })
	{
		const CAABB	box = CParticleBounds::ComputeBounds_Meshes(TMemoryView<const CAABB>(meshes, 3), View<CFloat3>(p, 1, 12), TStridedMemoryView<const CFloat3>(),
															  TStridedMemoryView<const CFloat4>(), TStridedMemoryView<const float>(&c.first, 1, 0), noMask);
		ExpectBox(box, CFloat3(-c.second), CFloat3(c.second), "mesh index");
	}
	// A constant scale that is not finite gives nothing; no mesh: the positions' box.
	const float	badScale[3] = { 1.0f, kInf, 1.0f };
	EXPECT_TRUE(IsDegenerate(CParticleBounds::ComputeBounds_Meshes(TMemoryView<const CAABB>(meshes, 3), positions, View<CFloat3>(badScale, 1, 0),
																   TStridedMemoryView<const CFloat4>(), TStridedMemoryView<const float>(), noMask)));
	EXPECT_TRUE(SameBits(CParticleBounds::ComputeBounds_Meshes(TMemoryView<const CAABB>(), positions, TStridedMemoryView<const CFloat3>(),
															   TStridedMemoryView<const CFloat4>(), TStridedMemoryView<const float>(), noMask),
						 CParticleBounds::ComputeBounds_Points(positions, noMask)));
}

// A layout outside the blocks' reports the slow path once for the kernel's
// site, however many calls follow; one position for all reports nothing.
TEST_F(Bounds, SlowPathReportedOncePerKernel)
{
	alignas(16) float	p[64] = {};
	CSlowPaths	notes;
	for (u32 call = 0; call < 3; ++call)
	{
		CParticleBounds::ComputeBounds_Radius(View<CFloat3>(p, 4, 16), TStridedMemoryView<const float>(), TStridedMemoryView<const u8>(), false);
		CParticleBounds::ComputeBounds_Points(View<CFloat3>(p, 4, 0), TStridedMemoryView<const u8>());
	}
	const std::vector<std::string>	messages = notes.Messages();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0], "Slow path taken in bounds computation: strides / alignment");
	CParticleBounds::ComputeBounds_Points(View<CFloat3>(p + 1, 4, 12), TStridedMemoryView<const u8>());
	EXPECT_EQ(notes.Messages().size(), 2u) << "each kernel has its own site";
}

// The union over a layer's renderers: each renderer cache's box, and the
// radius of the renderers' position, size and enabled streams.
TEST_F(Bounds, RenderersUnion)
{
	class CFixedCache : public IRendererCacheBase
	{
	public:
		explicit CFixedCache(const CAABB &box) : m_Box(box) {}
		void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &) override {}
		bool	UpdateAtlas(const CRendererDataBase &, CResourceManager *) override { return true; }
		CAABB	ComputeBounds(const CRendererDataBase &, const CParticlePageView &) override { return m_Box; }
		CAABB	m_Box;
	};
	SRendererDeclaration	declaration;
	declaration.m_Inputs.PushBack(SRendererInput{ 0, 1 });
	declaration.m_Inputs.PushBack(SRendererInput{ 1, 2 });
	TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>();
	for (const CAABB &box : { CAABB(CFloat3(0.0f), CFloat3(1.0f)), CAABB(CFloat3(-3.0f, 0.5f, 0.5f), CFloat3(0.5f)) })
	{
		descriptor->m_RendererDatas.PushBack(CRendererDataBase::Create(0, declaration));
		descriptor->m_RendererDatas.Last()->m_RendererCache = Mem::New<CFixedCache>(box);
	}
	descriptor->m_RendererDatas.PushBack(TRefPtr<CRendererDataBase>());

	PositionsDef(m_Def);
	CParticleStorage_MainMemory	&storage = Bind(m_Def);
	ASSERT_EQ(Fill(*storage.MainStream(), 3, [](u32 i) { return CFloat3(float(i), 0.0f, 0.0f); }), 3u);
	CParticleStream_MainMemory	&main = *storage.MainStream();
	main.LockPages();
	CParticlePage	*page = main.Page(0);
	main.UnlockPages();
	const CParticlePageView	range(page, 0, 3);
	ExpectBox(CParticleBounds::ComputeRenderersExtents(*descriptor, range), CFloat3(-3.0f, 0.0f, 0.0f), CFloat3(1.0f), "caches");
	EXPECT_TRUE(IsDegenerate(CParticleBounds::ComputeRenderersExtents(*descriptor, CParticlePageView(page, 0, 0))));
	// "w" holds 0, 1, 2: the particle at x = 2 reaches 4.
	ExpectBox(CParticleBounds::ComputeRenderersBounds(*descriptor, range), CFloat3(0.0f, -2.0f, -2.0f), CFloat3(4.0f, 2.0f, 2.0f), "streams");
	descriptor->m_RendererDatas.Clean();
}

// The expanded box grows at once with a 10% margin, shrinks an axis only
// past twice the exact size, and snaps to the exact box after 5 seconds.
TEST(StorageBounds, HysteresisAndSnap)
{
	CParticleStorageBounds	b;
	b.Init();
	b.ResetAt(100.0);
	b.m_Bounds = CAABB(CFloat3(0.0f), CFloat3(10.0f));
	b.UpdateAt(100.5);
	ExpectBox(b.m_ExpandedBounds, CFloat3(0.0f), CFloat3(10.0f), "first");
	EXPECT_FLOAT_EQ(b.m_LastAge, 0.5f);

	const struct { float m_Min, m_Max, m_ExpMin, m_ExpMax; }	cases[] =
	{
		{ 3.0f, 9.0f, 0.0f, 10.0f },		// 10 to 6 on x: unchanged
		{ 3.0f, 7.0f, 2.6f, 7.4f },			// 10 to 4: exact +- 0.4
		{ 1.0f, 8.0f, 0.3f, 8.7f },			// outside: grows with 10% of the exact size
	};
	for (const auto &c : cases)
	{
		b.m_Bounds = CAABB(CFloat3(c.m_Min, 0.0f, 0.0f), CFloat3(c.m_Max, 10.0f, 10.0f));
		b.UpdateAt(101.0);
		EXPECT_FLOAT_EQ(b.m_ExpandedBounds.m_Min.x(), c.m_ExpMin) << c.m_Min << " " << c.m_Max;
		EXPECT_FLOAT_EQ(b.m_ExpandedBounds.m_Max.x(), c.m_ExpMax) << c.m_Min << " " << c.m_Max;
	}
	b.m_Bounds = CAABB(CFloat3(4.0f), CFloat3(5.0f));
	b.UpdateAt(105.01);
	ExpectBox(b.m_ExpandedBounds, CFloat3(4.0f), CFloat3(5.0f), "snapped");
	EXPECT_EQ(b.m_SnapTime, 105.01);
	// An invalid exact box changes nothing.
	b.m_Bounds = CParticleStorageBounds::Degenerate();
	b.UpdateAt(105.5);
	ExpectBox(b.m_ExpandedBounds, CFloat3(4.0f), CFloat3(5.0f), "invalid exact");
}

// The start-up picks the wide kernels when the processor's AVX2 path is on,
// and follows later changes of the enabled features.
TEST_F(Bounds, KernelsFollowTheEnabledFeatures)
{
	CPU::CCaps	*caps = CPU::MutableCaps();
	ASSERT_NE(caps, nullptr);
	const u64	enabled = caps->m_EnabledFeatures;
	EXPECT_EQ(CParticleBounds::KernelPath(), caps->UseAVX2Path() ? u32(CParticleBounds::Path_Wide) : u32(CParticleBounds::Path_SSE));
	caps->SetEnabledFeatures(enabled & ~CPU::FeatureBit(CPU::Feature_AVX2_Gather));
	EXPECT_EQ(CParticleBounds::KernelPath(), u32(CParticleBounds::Path_SSE));
	if ((caps->m_DetectedFeatures & CPU::FeatureBit(CPU::Feature_AVX2_Gather)) != 0)
	{
		caps->SetEnabledFeatures(caps->m_DetectedFeatures);
		EXPECT_EQ(CParticleBounds::KernelPath(), u32(CParticleBounds::Path_Wide));
	}
	caps->SetEnabledFeatures(enabled);
	CParticleMedium::SelectKernels(nullptr);
	EXPECT_EQ(CParticleBounds::KernelPath(), u32(CParticleBounds::Path_SSE));
	CParticleMedium::SelectKernels(caps);
}

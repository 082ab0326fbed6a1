// The value range of a vector field's grid and the bound of procedural
// turbulence, both read by the range analysis of "samplerVectorField" calls.
#include "ps_resource_vector_field.h"
#include "../../src/Samplers/samplers_vectorfield_bound.h"

#include "kr_half_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

using namespace Flarewisp;

namespace
{
	std::vector<TRefPtr<CRefCountedMemoryBuffer>>	s_Keep;

	// A field over a copy of `bytes` (data placed one byte off an aligned start,
	// so the pass cannot rely on alignment).
	PVectorField	MakeField(u32 format, u32 vectors, const void *bytes, u32 size)
	{
		PVectorField	field = Mem::New<CVectorField>();
		field->m_Format = format;
		field->m_Dimensions = CUint4(vectors, 1, 1, 1);
		TRefPtr<CRefCountedMemoryBuffer>	block = CRefCountedMemoryBuffer::Alloc(size + 1, 16);
		__builtin_memcpy(block->Data() + 1, bytes, size);
		field->m_Data = CRefCountedMemoryBuffer::Wrap(block->Data() + 1, size);
		s_Keep.push_back(block);
		return field;
	}

	float	Decode(u32 format, const u8 *data, u64 i)
	{
		switch (format)
		{
		case CVectorField::DataType_Fp32:	{ float f; __builtin_memcpy(&f, data + i * 4, 4); return f; }
		case CVectorField::DataType_Fp16:	{ u16 h; __builtin_memcpy(&h, data + i * 2, 2); return HalfFloat::ToFloat(h); }
		default:							return float(s32(data[i]) - 128) / 127.0f;
		}
	}

	// One component at a time, decoded first: NaNs skipped, -0 below +0.
	void	ReferenceMinMax(u32 format, const u8 *data, u64 vectors, float (&lo)[3], float (&hi)[3])
	{
		bool	any[3] = {};
		for (u64 i = 0; i < vectors * 3; ++i)
		{
			const u32	c = u32(i % 3);
			const float	v = Decode(format, data, i);
			if (std::isnan(v))
				continue;
			if (!any[c])
			{
				lo[c] = hi[c] = v;
				any[c] = true;
				continue;
			}
			if (v < lo[c] || (v == lo[c] && std::signbit(v)))
				lo[c] = v;
			if (v > hi[c] || (v == hi[c] && !std::signbit(v)))
				hi[c] = v;
		}
		for (u32 c = 0; c < 3; ++c)
			if (!any[c])
				lo[c] = hi[c] = 0.0f;
	}

	u32		Bits(float f) { return std::bit_cast<u32>(f); }

	void	ExpectRange(const CVectorField &field, const float (&lo)[3], const float (&hi)[3])
	{
		EXPECT_EQ(field.m_HasValueRange, 1);
		for (u32 c = 0; c < 3; ++c)
		{
			EXPECT_EQ(Bits(field.m_ValueMin[c]), Bits(lo[c])) << "min " << c << ": " << field.m_ValueMin[c] << " vs " << lo[c];
			EXPECT_EQ(Bits(field.m_ValueMax[c]), Bits(hi[c])) << "max " << c << ": " << field.m_ValueMax[c] << " vs " << hi[c];
		}
	}
}

// Every format against the decode-first reference, for counts around each
// block size of the vectorised pass (tails of every length), with the values
// that break a careless reduction placed in the tail and in every lane.
TEST(VectorFieldRange, VectorisedPassMatchesTheDecodedReference)
{
	const float	special[] = { -0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
							  std::numeric_limits<float>::infinity(), -1e30f, 1e-40f, -3.5f, 65504.0f, 70000.0f };
	u32	seed = 12345;
	auto	next = [&seed]() { seed = seed * 1664525u + 1013904223u; return seed; };
	for (u32 format = 0; format < 3; ++format)
	{
		const u32	size = CVectorField::ComponentSize(format);
		for (u32 vectors : { 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 100u, 1000u })
		{
			for (u32 pattern = 0; pattern < 3; ++pattern)
			{
				std::vector<u8>	bytes(vectors * 3 * size);
				for (u32 i = 0; i < vectors * 3; ++i)
				{
					const u32	r = next();
					if (format == CVectorField::DataType_Fp32)
					{
						float	f = float(s32(r >> 8) - 0x800000) / 1024.0f;
						if (pattern != 0 && (r & 7) == 0)
							f = special[(r >> 3) % (sizeof(special) / sizeof(special[0]))];
						__builtin_memcpy(&bytes[i * 4], &f, 4);
					}
					else if (format == CVectorField::DataType_Fp16)
					{
						u16	h = u16(r >> 7);
						if (pattern == 2)
							h = (r & 1) != 0 ? 0x8000 : 0;		// only signed zeros
						__builtin_memcpy(&bytes[i * 2], &h, 2);
					}
					else
						bytes[i] = u8(r >> 13);
				}
				PVectorField	field = MakeField(format, vectors, bytes.data(), u32(bytes.size()));
				Helpers::GetVector3MinMax(*field);
				float	lo[3], hi[3];
				ReferenceMinMax(format, bytes.data(), vectors, lo, hi);
				SCOPED_TRACE(testing::Message() << "format " << format << ", " << vectors << " vectors, pattern " << pattern);
				ExpectRange(*field, lo, hi);
			}
		}
	}
	s_Keep.clear();
}

// Fixed cases: extremes of each encoding, NaN-only components, and fields
// whose data cannot give a range.
TEST(VectorFieldRange, FixedCasesAndFieldsWithoutARange)
{
	{
		std::vector<u8>	bytes(3 * 70, 128);		// U8SN zero everywhere
		PVectorField	field = MakeField(CVectorField::DataType_U8SN, 70, bytes.data(), u32(bytes.size()));
		Helpers::GetVector3MinMax(*field);
		ExpectRange(*field, { 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f });
		bytes[4] = 0;
		bytes[200] = 255;
		field = MakeField(CVectorField::DataType_U8SN, 70, bytes.data(), u32(bytes.size()));
		Helpers::GetVector3MinMax(*field);
		ExpectRange(*field, { 0.0f, -128.0f / 127.0f, 0.0f }, { 0.0f, 0.0f, 1.0f });
	}
	{
		// Halves: the largest magnitudes of both signs (exponent 31 is finite).
		std::vector<u16>	halves(3 * 9, 0x3C00);	// 1.0
		halves[0] = 0xFFFF;
		halves[25] = 0x7FFF;
		PVectorField	field = MakeField(CVectorField::DataType_Fp16, 9, halves.data(), u32(halves.size() * 2));
		Helpers::GetVector3MinMax(*field);
		ExpectRange(*field, { HalfFloat::ToFloat(0xFFFF), 1.0f, 1.0f }, { 1.0f, HalfFloat::ToFloat(0x7FFF), 1.0f });
	}
	{
		// A component of NaNs only gets [0, 0]; the others keep their range.
		std::vector<float>	floats(3 * 13, std::numeric_limits<float>::quiet_NaN());
		for (u32 v = 0; v < 13; ++v)
		{
			floats[v * 3 + 0] = float(v) - 6.0f;
			floats[v * 3 + 2] = -float(v);
		}
		PVectorField	field = MakeField(CVectorField::DataType_Fp32, 13, floats.data(), u32(floats.size() * 4));
		Helpers::GetVector3MinMax(*field);
		ExpectRange(*field, { -6.0f, 0.0f, -12.0f }, { 6.0f, 0.0f, -0.0f });
	}
	// No data, a zero dimension, an unknown format, dimensions beyond the
	// buffer (also past 32 bits): no range, the flag cleared.
	const float	ones[6] = { 1, 1, 1, 1, 1, 1 };
	for (u32 c = 0; c < 5; ++c)
	{
		PVectorField	field = MakeField(CVectorField::DataType_Fp32, 2, ones, sizeof(ones));
		field->m_HasValueRange = 1;
		field->m_ValueMin = CFloat3(5.0f);
		switch (c)
		{
		case 0:	field->m_Data = nullptr; break;
		case 1:	field->m_Dimensions = CUint4(2, 1, 0, 1); break;
		case 2:	field->m_Format = 3; break;
		case 3:	field->m_Dimensions = CUint4(3, 1, 1, 1); break;
		case 4:	field->m_Dimensions = CUint4(0x80000000u, 0x80000000u, 4, 1); break;
		}
		Helpers::GetVector3MinMax(*field);
		EXPECT_EQ(field->m_HasValueRange, 0) << c;
		EXPECT_EQ(field->m_ValueMin.x(), 0.0f) << c;
	}
	s_Keep.clear();
}

// The turbulence bound: the worked values, then every input that would give
// a NaN, an inverted or a too narrow range gives none, and an octave count
// from a hostile file gives none without looping over it.
TEST(VectorFieldRange, TurbulenceBound)
{
	using VectorFieldRange::STurbulenceSettings;
	STurbulenceSettings	base;
	base.m_Strength = 1.0f;
	base.m_GlobalScale = 1.0f;
	base.m_Gain = 0.5f;
	base.m_GainMultiplier = 1.0f;
	base.m_Octaves = 2;
	base.m_FlowFactor = 1.0f;
	base.m_DivergenceFactor = 0.0f;
	base.m_Wavelength = 2.0f;
	base.m_Lacunarity = 2.0f;

	struct SCase
	{
		const char	*m_Name;
		void		(*m_Edit)(STurbulenceSettings &);
		bool		m_Bounded;
		float		m_Bound;
	};
	const SCase	cases[] = {
		{ "quintic", [](STurbulenceSettings &s) { s.m_Interpolator = 2; }, true, 13.500001f },
		{ "cubic", [](STurbulenceSettings &s) { s.m_Interpolator = 1; }, true, 1.5f * 2.4f * 3.0f },
		{ "linear", [](STurbulenceSettings &) {}, true, 1.5f * 2.4f * 2.0f },
		{ "other interpolator", [](STurbulenceSettings &s) { s.m_Interpolator = 7; }, true, 1.5f * 2.4f * 2.0f },
		{ "divergence", [](STurbulenceSettings &s) { s.m_FlowFactor = -1.0f; s.m_DivergenceFactor = -0.5f; }, true, 1.5f * (2.4f + 0.5f) * 2.0f },
		{ "no octave", [](STurbulenceSettings &s) { s.m_Octaves = 0; }, true, 0.0f },
		{ "64 octaves", [](STurbulenceSettings &s) { s.m_Octaves = 64; s.m_Gain = 1.0f; }, true, 64.0f * 2.4f * 2.0f },
		// w = 2, r = (1e-7 / 2)^(1/2) below the lacunarity: 1/2 + 0.5/4.
		{ "fake flow", [](STurbulenceSettings &s) { s.m_FastFakeFlow = true; }, true, (0.5f + 0.5f / 4.0f) * 2.0f },
		{ "fake flow, no octave", [](STurbulenceSettings &s) { s.m_FastFakeFlow = true; s.m_Octaves = 0; s.m_Wavelength = -1.0f; }, true, 0.0f },
		{ "65 octaves", [](STurbulenceSettings &s) { s.m_Octaves = 65; }, false, 0 },
		{ "2^32 - 1 octaves", [](STurbulenceSettings &s) { s.m_Octaves = 0xFFFFFFFFu; }, false, 0 },
		{ "2^32 - 1 octaves, fake flow", [](STurbulenceSettings &s) { s.m_Octaves = 0xFFFFFFFFu; s.m_FastFakeFlow = true; }, false, 0 },
		{ "NaN strength", [](STurbulenceSettings &s) { s.m_Strength = std::nanf(""); }, false, 0 },
		{ "infinite gain", [](STurbulenceSettings &s) { s.m_Gain = INFINITY; }, false, 0 },
		{ "overflow", [](STurbulenceSettings &s) { s.m_Strength = 3e38f; s.m_Gain = 1.0f; }, false, 0 },
		{ "NaN flow", [](STurbulenceSettings &s) { s.m_FlowFactor = std::nanf(""); }, false, 0 },
		{ "negative strength", [](STurbulenceSettings &s) { s.m_Strength = -1.0f; }, false, 0 },
		{ "negative gain", [](STurbulenceSettings &s) { s.m_GainMultiplier = -1.0f; }, false, 0 },
		{ "fake flow, zero wavelength", [](STurbulenceSettings &s) { s.m_FastFakeFlow = true; s.m_Wavelength = 0.0f; }, false, 0 },
		{ "fake flow, negative wavelength", [](STurbulenceSettings &s) { s.m_FastFakeFlow = true; s.m_Octaves = 1; s.m_Wavelength = -2.0f; }, false, 0 },
	};
	for (const SCase &c : cases)
	{
		STurbulenceSettings	s = base;
		c.m_Edit(s);
		float	bound = -1.0f;
		const bool	bounded = VectorFieldRange::TurbulenceBound(s, bound);
		EXPECT_EQ(bounded, c.m_Bounded) << c.m_Name;
		if (bounded && c.m_Bounded)
		{
			EXPECT_EQ(Bits(bound), Bits(c.m_Bound)) << c.m_Name << ": " << bound << " vs " << c.m_Bound;
		}
	}
}

// What the ".qwim" tests share: the codec's fixture with the bytes of saves,
// lookups built from small images, and a little-endian byte writer for
// hand-built files.
#pragma once

#include "qwim_codec.h"
#include "im_test_codec_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace QwQwimTest
{
	using namespace Flarewisp;
	using namespace QwImagingTest;

	typedef std::vector<u8>	Bytes;

	// Appends little-endian fields.
	struct SByteWriter
	{
		Bytes	m_Bytes;
		SByteWriter	&U8(u32 v) { m_Bytes.push_back(u8(v)); return *this; }
		SByteWriter	&U16(u32 v) { return U8(v).U8(v >> 8); }
		SByteWriter	&U32(u32 v) { return U16(v).U16(v >> 16); }
		SByteWriter	&F32(float f) { u32 v; memcpy(&v, &f, 4); return U32(v); }
		SByteWriter	&Raw(const void *p, size_t n) { const u8 *b = static_cast<const u8*>(p); m_Bytes.insert(m_Bytes.end(), b, b + n); return *this; }
		SByteWriter	&Zeros(size_t n) { m_Bytes.insert(m_Bytes.end(), n, 0); return *this; }
	};

	inline u32	Load32(const Bytes &b, size_t at) { u32 v; memcpy(&v, b.data() + at, 4); return v; }
	inline void	Store32(Bytes &b, size_t at, u32 v) { memcpy(b.data() + at, &v, 4); }

	// The codec's fixture with the bytes of a save.
	class QwimFixture : public TCodecFixture<CImageQWIMCodec>
	{
	protected:
		Bytes	SavedBytes(const CImage &image, const SImageSaveRange &range = SImageSaveRange(), const char *name = "saved.qwim")
		{
			EXPECT_TRUE(Save(image, Path(name), range)) << name;
			return ReadFile(m_Dir / name);
		}
	};

	// A lookup built from a random image of (w, h) texels.
	inline void	BuildLookup(CImageDensityData &lookup, const char *name, u32 w, u32 h, u32 algorithm, u32 packing, u32 subRects, u32 seed)
	{
		static const CFloat4	kRects[] = { CFloat4(0.5f, 0.5f, 0.0f, 0.0f), CFloat4(0.5f, 0.5f, 0.5f, 0.5f), CFloat4(0.25f, 1.0f, 0.75f, 0.0f) };
		const Bytes		lum = RandomBytes(u64(w) * h, seed);
		const CImageSurface	surface(CUint3(w, h, 1), CRefCountedMemoryBuffer::Alloc(u32(lum.size()), 16, lum.data(), u32(lum.size())), CImage::Format_Lum8);
		SImageDensitySettings	settings;
		settings.m_Algorithm = algorithm;
		settings.m_Packing = packing;
		settings.m_SubRects = kRects;
		settings.m_SubRectCount = subRects;
		ASSERT_TRUE(lookup.Build(surface, settings));
		lookup.m_Name = CStringId(name);
	}
}

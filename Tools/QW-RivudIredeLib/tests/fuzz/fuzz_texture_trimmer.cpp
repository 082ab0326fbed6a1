// Fuzz entry over the texture trimmer: a small image, frames anywhere (partly
// or wholly outside the image, inverted, degenerate, not finite) and any
// settings. Nothing may read outside the masks or loop without end; every
// outline has the vertex budget, and the atlas text of finite frames reads
// back through the runtime's reader with that vertex count.
//
// Input: width, height (1 to 32 each), flags (bit 0 blend, bits 1-2 the
// optimization, bit 3 a luminance image, bit 4 raw float corners), budget,
// threshold, search limit / 16, frame count (0 to 7), the frames (four
// corners each: 16-bit values / 16384, or raw floats), then the texels.
//
// Built as a libFuzzer target with clang; elsewhere the deterministic driver
// runs the seeds, their truncations and bit flips.
#include "qw_fuzz_boot.h"

#include "RivudIrede_TextureTrimmer.h"

#include "im_imaging.h"
#include "kr_message_stream.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 7)
		return 0;
	const u32	w = 1 + data[0] % 32;
	const u32	h = 1 + data[1] % 32;
	const u8	flags = data[2];
	const u32	budget = data[3] % 20;
	const u8	threshold = data[4];
	const u32	limit = u32(data[5]) * 16;
	const u32	frameCount = data[6] % 8;
	size_t		at = 7;
	const bool	raw = (flags & 16) != 0;
	std::vector<CRectangleList::SCorners>	frames(frameCount);
	bool		finite = true;
	for (CRectangleList::SCorners &frame : frames)
	{
		float	v[4] = {};
		for (float &f : v)
		{
			if (raw && at + 4 <= size)
				memcpy(&f, data + at, 4), at += 4;
			else if (!raw && at + 2 <= size)
			{
				s16	i;
				memcpy(&i, data + at, 2);
				at += 2;
				f = float(i) / 16384.0f;
			}
			finite &= std::isfinite(f) && fabsf(f) < 1e6f;
		}
		frame.m_Corners[0] = CFloat2(v[0], v[3]);
		frame.m_Corners[1] = CFloat2(v[2], v[3]);
		frame.m_Corners[2] = CFloat2(v[2], v[1]);
		frame.m_Corners[3] = CFloat2(v[0], v[1]);
	}
	const bool	luminance = (flags & 8) != 0;
	const u32	bytes = w * h * (luminance ? 1 : 4);
	std::vector<u8>	pixels(bytes, 0);
	for (u32 i = 0; i < bytes && at < size; ++i)
		pixels[i] = data[at++];
	PImage	image = Mem::New<CImage>();
	if (image == nullptr)
		return 0;
	image->m_Format = luminance ? CImage::Format_Lum8 : CImage::Format_BGRA8;
	image->m_Frames.PushBack(CImageFrame());
	image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(w, h, 1), CRefCountedMemoryBuffer::Alloc(bytes, 16, pixels.data(), bytes)));

	const CTextureTrimmer::CFrames	view(frames.data(), frameCount);
	CTextureTrimmer	trimmer;
	CMessageStream	messages;
	if (!trimmer.Trim(image, (flags & 1) != 0, budget, threshold, (flags >> 1) & 3, limit, CUint4(255, 255, 255, 255), view, messages))
		return 0;
	const u32	expected = budget < 4 ? 4 : budget;
	for (const CTrimmerHull &hull : trimmer.Hulls())
	{
		if (hull.m_Output.Count() != expected)
			abort();
	}
	TArray<char>	text;
	if (!trimmer.BuildAtlasText(view, text))
		abort();
	if (finite && frameCount != 0)
	{
		CRectangleList	list;
		CMessageStream	readMessages;
		if (!CRectangleList::_ParseAtlasText(CStringView(text.Data(), text.Count()), list, readMessages) ||
			list.RectangleCount() != frameCount || list.m_TrimmedVertexCount != expected)
			abort();
	}
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	QwFuzz::BootQuietKernel();
	CQWImaging::Startup(CQWImagingBase::Config());
	return 0;
}

#ifndef QW_LIBFUZZER
int		main(int argc, char **argv)
{
	if (!QwFuzz::BootQuietKernel() || !CQWImaging::Startup(CQWImagingBase::Config()))
		return 1;
	return QwFuzz::SweepSeedFolders(argc, argv, 77, 3000, "no seeds", "trims without fault");
}
#endif

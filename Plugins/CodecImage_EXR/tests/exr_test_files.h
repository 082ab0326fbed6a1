// OpenEXR-made files for the EXR codec's tests and fuzz seeds.
#pragma once

#include <ImfArray.h>
#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfHeader.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfTiledRgbaFile.h>

#include <string>
#include <vector>

namespace QwExrTest
{
	// The texel value every file made here holds at (x, y) of level l: red
	// x + 1, green y + 1, blue l, alpha 1 (small integers are exact halves).
	inline Imf::Rgba	Texel(int x, int y, int l) { return Imf::Rgba(float(x + 1), float(y + 1), float(l), 1.0f); }

	inline void	WriteScanLine(const std::string &path, int w, int h, int minX = 0, int minY = 0, const std::vector<Imf::Rgba> *texels = nullptr)
	{
		const Imath::Box2i	window(Imath::V2i(minX, minY), Imath::V2i(minX + w - 1, minY + h - 1));
		Imf::Header			header(window, window);
		Imf::RgbaOutputFile	file(path.c_str(), header, Imf::WRITE_RGBA);
		std::vector<Imf::Rgba>	pixels(size_t(w) * h);
		for (int y = 0; y < h; ++y)
			for (int x = 0; x < w; ++x)
				pixels[size_t(y) * w + x] = texels != nullptr ? (*texels)[size_t(y) * w + x] : Texel(x, y, 0);
		file.setFrameBuffer(pixels.data() - minX - size_t(minY) * w, 1, w);
		file.writePixels(h);
	}

	// A tiled file of mip or rip levels, each level's texels from Texel (a
	// cube map or a latitude-longitude map when asked).
	inline void	WriteTiled(const std::string &path, int w, int h, Imf::LevelMode mode, int envmap = -1, Imf::LevelRoundingMode rounding = Imf::ROUND_DOWN, Imf::LineOrder order = Imf::INCREASING_Y)
	{
		Imf::Header	header(w, h);
		header.lineOrder() = order;
		if (envmap >= 0)
			Imf::addEnvmap(header, Imf::Envmap(envmap));
		Imf::TiledRgbaOutputFile	file(path.c_str(), header, Imf::WRITE_RGBA, 16, 16, mode, rounding);
		for (int ly = 0; ly < file.numYLevels(); ++ly)
			for (int lx = 0; lx < file.numXLevels(); ++lx)
			{
				if (mode != Imf::RIPMAP_LEVELS && lx != ly)
					continue;
				const int	lw = file.levelWidth(lx), lh = file.levelHeight(ly);
				std::vector<Imf::Rgba>	pixels(size_t(lw) * lh);
				for (int y = 0; y < lh; ++y)
					for (int x = 0; x < lw; ++x)
						pixels[size_t(y) * lw + x] = Texel(x, y, lx * 10 + ly);
				file.setFrameBuffer(pixels.data(), 1, lw);
				file.writeTiles(0, file.numXTiles(lx) - 1, 0, file.numYTiles(ly) - 1, lx, ly);
			}
	}

	inline void	WriteDeep(const std::string &path)
	{
		Imf::Header	header(2, 2);
		header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
		header.setType(Imf::DEEPSCANLINE);
		header.compression() = Imf::NO_COMPRESSION;
		Imf::DeepScanLineOutputFile	file(path.c_str(), header);
		std::vector<unsigned int>	counts(4, 1);
		std::vector<float>			depths(4, 1.0f);
		std::vector<float*>			pointers(4);
		for (int i = 0; i < 4; ++i)
			pointers[i] = &depths[i];
		Imf::DeepFrameBuffer	buffer;
		buffer.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), sizeof(unsigned int), sizeof(unsigned int) * 2));
		buffer.insert("Z", Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(pointers.data()), sizeof(float*), sizeof(float*) * 2, sizeof(float)));
		file.setFrameBuffer(buffer);
		file.writePixels(2);
	}
}

// Hand-built TGA files for the tests and the fuzz seeds.
#pragma once

#include "tga_codec.h"
#include "im_test_codec.h"

#include <vector>

namespace QwTgaTest
{
	using namespace Flarewisp;
	using QwImagingTest::Repeat;

	typedef std::vector<u8>	Bytes;

	// The fields are written as given and never checked against each other, so a test can build a
	// header that contradicts its data.
	struct STgaFile
	{
		u32		m_Type = 2;
		u32		m_Width = 1;
		u32		m_Height = 1;
		u32		m_Depth = 32;
		u32		m_Descriptor = 0x20;
		u32		m_MapType = 0;
		u32		m_MapFirst = 0;
		u32		m_MapLength = 0;
		u32		m_MapEntryBits = 0;
		Bytes	m_Id;
		Bytes	m_Map;
		Bytes	m_Data;
		bool	m_Footer = true;

		Bytes	Encode() const
		{
			// Values are cut to the width of their header field: a width of 70000 would be stored
			// as 4464. An id longer than 255 bytes is still written whole, with only the low byte
			// of its length.
			Bytes	out = { u8(m_Id.size()), u8(m_MapType), u8(m_Type), u8(m_MapFirst), u8(m_MapFirst >> 8), u8(m_MapLength), u8(m_MapLength >> 8), u8(m_MapEntryBits),
				0, 0, 0, 0, u8(m_Width), u8(m_Width >> 8), u8(m_Height), u8(m_Height >> 8), u8(m_Depth), u8(m_Descriptor) };
			for (const Bytes *part : { &m_Id, &m_Map, &m_Data })
				out.insert(out.end(), part->begin(), part->end());
			if (m_Footer)
			{
				static const char	kFooter[] = "TRUEVISION-XFILE.";
				out.insert(out.end(), 8, 0);
				// sizeof counts the string's closing zero, so 18 bytes follow the 8 zeros and the
				// footer is 26 bytes.
				out.insert(out.end(), kFooter, kFooter + sizeof(kFooter));
			}
			return out;
		}
	};

	// A true-colour, grey or colour-mapped file of the given type and depth.
	inline STgaFile	Tga(u32 type, u32 width, u32 height, u32 depth, const Bytes &data, u32 descriptor = 0x20)
	{
		STgaFile	f;
		f.m_Type = type;
		f.m_Width = width;
		f.m_Height = height;
		f.m_Depth = depth;
		f.m_Descriptor = descriptor;
		f.m_Data = data;
		return f;
	}
}

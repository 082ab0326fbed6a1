// Hand-built DDS files for the tests and the fuzz seeds: a header of the given
// pixel format (legacy masks, FourCC or DXGI number) over a payload.
#pragma once

#include "dds_codec.h"
#include "im_test_codec.h"

#include <cstring>
#include <vector>

namespace QwDdsTest
{
	using namespace Flarewisp;
	using QwImagingTest::Repeat;

	typedef std::vector<u8>	Bytes;

	// The setters return the object, so a file is built in one chained expression that ends in
	// Encode. Nothing checks that the payload matches the size, mips or format, which lets tests
	// build short or inconsistent files.
	struct SDdsFile
	{
		DDS::SDDSHeader		m_Header;
		DDS::SDDSHeaderDX10	m_DX10;
		// Set by DXGI alone; Encode writes the second header only when it is true.
		bool				m_HasDX10 = false;
		Bytes				m_Payload;

		// Leaves the pixel format to Masks, FourCC or DXGI. The mip count is stored as given, so 0
		// can be tested.
		SDdsFile(u32 width, u32 height, u32 mips = 1)
		{
			m_Header.m_Magic = DDS::FourCC('D', 'D', 'S', ' ');
			m_Header.m_Size = 124;
			// The expected messages of the header tests quote this value and m_Caps, so a change
			// here breaks them.
			m_Header.m_Flags = 0x1007;
			m_Header.m_Width = width;
			m_Header.m_Height = height;
			m_Header.m_MipMapCount = mips;
			m_Header.m_PixelFormatSize = 32;
			m_Header.m_Caps = 0x1000;
		}

		SDdsFile	&Masks(u32 flags, u32 bits, u32 r, u32 g, u32 b, u32 a)
		{
			m_Header.m_PixelFormatFlags = flags;
			m_Header.m_RGBBitCount = bits;
			m_Header.m_RBitMask = r;
			m_Header.m_GBitMask = g;
			m_Header.m_BBitMask = b;
			m_Header.m_ABitMask = a;
			return *this;
		}
		SDdsFile	&FourCC(u32 fourCC)
		{
			m_Header.m_PixelFormatFlags = DDS::PixelFormat_FourCC;
			m_Header.m_FourCC = fourCC;
			return *this;
		}
		SDdsFile	&DXGI(u32 dxgi, u32 arraySize = 1, u32 miscFlags = 0)
		{
			// A later FourCC call would replace this tag but leave m_HasDX10 set.
			FourCC(DDS::FourCC('D', 'X', '1', '0'));
			m_HasDX10 = true;
			m_DX10.m_DXGIFormat = dxgi;
			m_DX10.m_ResourceDimension = 3;
			m_DX10.m_ArraySize = arraySize;
			m_DX10.m_MiscFlags = miscFlags;
			return *this;
		}
		SDdsFile	&Caps2(u32 caps2, u32 depth = 0)
		{
			m_Header.m_Caps2 = caps2;
			m_Header.m_Depth = depth;
			return *this;
		}
		SDdsFile	&Payload(const Bytes &bytes)
		{
			m_Payload = bytes;
			return *this;
		}

		Bytes	Encode() const
		{
			Bytes	out(DDS::kHeaderSize + (m_HasDX10 ? DDS::kHeaderDX10Size : 0));
			m_Header.Encode(out.data());
			if (m_HasDX10)
				m_DX10.Encode(out.data() + DDS::kHeaderSize);
			out.insert(out.end(), m_Payload.begin(), m_Payload.end());
			return out;
		}
	};
}

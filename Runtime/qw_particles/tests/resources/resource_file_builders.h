// Builders of ".qwsc" and ".qwfm" files for the resource tests and the
// fuzz drivers' seeds.
#pragma once

#include "ps_resource_simulation_cache.h"

#include <cstring>
#include <string>
#include <vector>

namespace QwResourceFilesTest
{
	using namespace Flarewisp;

	// ".qwsc" bytes: the header, the descriptors, the frame table and
	// `dataBytes` zero bytes of data area, each part where the format puts it.
	struct SQwscField
	{
		std::string	m_Name;
		u32			m_Channels = 1;
		u8			m_Type = 1;
	};
	struct SQwscFrame
	{
		u32			m_DataOffset = 0;
		float		m_Time = 0.0f;
		u32			m_PointCount = 0;
		u32			m_RecordCount = 0;
	};

	inline void	PutU32(std::vector<u8> &out, u32 v)
	{
		for (u32 i = 0; i < 4; ++i)
			out.push_back(u8(v >> (8 * i)));
	}
	inline void	Pad16(std::vector<u8> &out) { while (out.size() % 16 != 0) out.push_back(0); }

	inline std::vector<u8>	Qwsc(const std::vector<SQwscField> &fields, const std::vector<SQwscFrame> &frames, u64 dataBytes)
	{
		std::vector<u8>	out;
		PutU32(out, CSimulationCache::kMagic);
		PutU32(out, 0);
		PutU32(out, u32(fields.size()));
		PutU32(out, u32(frames.size()));
		out.resize(32, 0);
		for (const SQwscField &f : fields)
		{
			out.insert(out.end(), f.m_Name.begin(), f.m_Name.end());
			out.push_back(0);
			PutU32(out, f.m_Channels);
			out.push_back(f.m_Type);
			out.insert(out.end(), 3, 0);
		}
		Pad16(out);
		for (const SQwscFrame &f : frames)
		{
			u32	time;
			memcpy(&time, &f.m_Time, 4);
			PutU32(out, f.m_DataOffset);
			PutU32(out, time);
			PutU32(out, f.m_PointCount);
			PutU32(out, f.m_RecordCount);
			PutU32(out, 0);
		}
		Pad16(out);
		out.insert(out.end(), dataBytes, 0);
		return out;
	}

	// A small valid cache: fields "id" (int) and "pos" (3 half floats), two
	// frames of 2 then 3 records, their blocks one after the other.
	inline std::vector<u8>	SmallQwsc()
	{
		// A record of both fields is 4 + 6 bytes.
		return Qwsc({ { "id", 1, 0 }, { "pos", 3, 2 } }, { { 0, 0.0f, 2, 2 }, { 20, 0.5f, 3, 3 } }, 50);
	}

	// The worked font: nominal size 32, 'A' 16 wide, A before V kerned by -4.
	inline const char	*kSmallQwfm = "#QWFM\n1.0\n#NAME\nSans|Regular\n#HEIGHT\n32\n#WIDTH\n/0 32\n/65 16\n#KERNING\n/65 /86 -4\n";

}

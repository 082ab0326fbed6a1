// The bytes of a simulation-cache file (".qwsc") written field by field and
// frame by frame, for the event-stream tests.
#pragma once

#include "ps_resource_simulation_cache.h"

#include <cstring>
#include <vector>

namespace QwEventStreamTest
{
	using namespace Flarewisp;

	struct SCacheField
	{
		const char	*m_Name;
		u32			m_Channels;
		u8			m_Type;		// 0 int, 1 float, 2 half
	};
	struct SCacheFrame
	{
		float				m_Time;
		u32					m_Points;
		u32					m_Records;
		std::vector<u8>		m_Block;	// field-major, m_Records values per field
	};

	inline void	Put32(std::vector<u8> &b, u32 v) { const u8 *p = reinterpret_cast<const u8*>(&v); b.insert(b.end(), p, p + 4); }
	inline void	Pad16(std::vector<u8> &b) { b.resize((b.size() + 15) & ~size_t(15), 0); }

	// A frame block where channel k of record r of field f holds
	// value(f, r, k) (its low 16 bits for a half field).
	template<typename F>
	std::vector<u8>	Block(const std::vector<SCacheField> &fields, u32 records, F value)
	{
		std::vector<u8>	b;
		for (u32 f = 0; f < fields.size(); ++f)
			for (u32 r = 0; r < records; ++r)
				for (u32 k = 0; k < fields[f].m_Channels; ++k)
				{
					const u32	v = value(f, r, k);
					if (fields[f].m_Type == 2)
						b.insert(b.end(), { u8(v), u8(v >> 8) });
					else
						Put32(b, v);
				}
		return b;
	}

	// `lead` bytes open the data area: the first block starts at that offset.
	inline std::vector<u8>	CacheBytes(const std::vector<SCacheField> &fields, const std::vector<SCacheFrame> &frames, u32 lead = 0)
	{
		std::vector<u8>	b;
		Put32(b, CSimulationCache::kMagic);
		Put32(b, 0);
		Put32(b, u32(fields.size()));
		Put32(b, u32(frames.size()));
		b.resize(32, 0);
		for (const SCacheField &f : fields)
		{
			b.insert(b.end(), f.m_Name, f.m_Name + strlen(f.m_Name) + 1);
			Put32(b, f.m_Channels);
			b.insert(b.end(), { f.m_Type, 0, 0, 0 });
		}
		Pad16(b);
		std::vector<u8>	data(lead, 0);
		for (const SCacheFrame &fr : frames)
		{
			Put32(b, u32(data.size()));
			u32	t;
			memcpy(&t, &fr.m_Time, 4);
			Put32(b, t);
			Put32(b, fr.m_Points);
			Put32(b, fr.m_Records);
			Put32(b, 0);
			data.insert(data.end(), fr.m_Block.begin(), fr.m_Block.end());
			Pad16(data);
		}
		Pad16(b);
		b.insert(b.end(), data.begin(), data.end());
		return b;
	}
}

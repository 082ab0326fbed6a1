#include "kr_profiler_scope.h"
#include "kr_hash_murmur3.h"

#include <cstring>

namespace Flarewisp
{
	std::atomic<Profiler::SScopeProfiler*>	Profiler::Internal::g_GlobalProfiler{ nullptr };

	namespace
	{
		u32		_ColorByte(float channel)
		{
			const int	value = int(channel * 256.0f);
			return u32(value < 0 ? 0 : (value > 255 ? 255 : value));
		}

		// Four bytes laid out in memory in the order given.
		u32		_PackBytes(u32 b0, u32 b1, u32 b2, u32 b3)
		{
			const u8	bytes[4] = { u8(b0), u8(b1), u8(b2), u8(b3) };
			u32			word;
			memcpy(&word, bytes, sizeof(word));
			return word;
		}
	}

	void	Profiler::SNodeDescriptor::SetupRGBA(SNodeDescriptor *desc, const char *name, const char *file, const float color[4], u32 flags)
	{
		for (u32 i = 0; i < 4; ++i)
			desc->m_Color[i] = color[i];
		const u32	r = _ColorByte(color[0]);
		const u32	g = _ColorByte(color[1]);
		const u32	b = _ColorByte(color[2]);
		const u32	a = _ColorByte(color[3]);
		desc->m_ColorRGBA = _PackBytes(r, g, b, a);
		desc->m_ColorABGR = _PackBytes(a, b, g, r);
		desc->m_Name = name;
		desc->m_File = file;
		desc->m_Flags = flags;
	}

	void	Profiler::SNodeDescriptor::Setup(SNodeDescriptor *desc, const char *name, const char *file, const float color[3], u32 flags)
	{
		const float	rgba[4] = { color[0], color[1], color[2], 1.0f };
		SetupRGBA(desc, name, file, rgba, flags);
	}

	Profiler::SNodeDescriptor	Profiler::SNodeDescriptor::Make(const char *name, const char *file, float r, float g, float b, float a, u32 flags)
	{
		SNodeDescriptor	desc;
		const float		rgba[4] = { r, g, b, a };
		SetupRGBA(&desc, name, file, rgba, flags);
		return desc;
	}

	Profiler::SNodeDescriptor	Profiler::SNodeDescriptor::MakeFromName(const char *name, const char *file, u32 flags)
	{
		const SColor4	c = ColorFromName(name);
		return Make(name, file, c.m_R, c.m_G, c.m_B, c.m_A, flags);
	}

	Profiler::SColor4	Profiler::ColorFromName(const char *name)
	{
		const u32	length = name != nullptr ? u32(strlen(name)) : 0;
		const u32	h = CRawHasher_Murmur3::Hash(name, s32(length), length);
		return SColor4
		{
			0.2f + float(h & 0xFF) * 0.8f / 255.0f,
			0.2f + float((h >> 8) & 0xFF) * 0.8f / 255.0f,
			0.2f + float((h >> 16) & 0xFF) * 0.8f / 255.0f,
			1.0f,
		};
	}

	void	Profiler::SetGlobalProfiler(SScopeProfiler *profiler)
	{
		Internal::g_GlobalProfiler.store(profiler, std::memory_order_release);
	}
}

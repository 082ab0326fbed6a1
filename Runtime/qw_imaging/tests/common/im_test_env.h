// Shared pieces of the imaging tests: a fixture that boots the imaging
// library around each test (on top of the kernel the test main boots), an
// allocator that fails while in scope, message texts and seeded random bytes.
#pragma once

#include "im_imaging.h"
#include "im_image.h"

#include "kr_mem.h"
#include "kr_message_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace QwImagingTest
{
	class CImagingFixture : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(Flarewisp::CQWImaging::Startup(Flarewisp::CQWImagingBase::Config())); }
		void	TearDown() override { Flarewisp::CQWImaging::Shutdown(); }
	};

	// Makes the allocator's system functions fail while in scope, for blocks
	// larger than `above` bytes (every block by default); frees still reach the
	// C library, so blocks made before or after stay compatible.
	class CScopedNoMemory
	{
	public:
		explicit CScopedNoMemory(Flarewisp::u64 above = 0)
		{
			s_Above = above;
			Flarewisp::Mem::SHooks	hooks;
			hooks.m_OutOfMemory = [](bool *, Flarewisp::u64, Flarewisp::u32, Flarewisp::u32, Flarewisp::u32, Flarewisp::u64) {};
			hooks.m_SysMalloc = [](Flarewisp::u64 size, Flarewisp::u32) -> void * { return size > s_Above ? nullptr : std::malloc(size); };
			hooks.m_SysRealloc = [](void *p, Flarewisp::u64 size, Flarewisp::u32) -> void * { return size > s_Above ? nullptr : std::realloc(p, size); };
			hooks.m_SysFree = [](void *p, Flarewisp::u32) { std::free(p); };
			Flarewisp::Mem::InstallHooks(hooks);
		}
		~CScopedNoMemory() { Flarewisp::Mem::ResetHooks(); }

	private:
		static inline std::atomic<Flarewisp::u64>	s_Above{0};
	};

	// Records the largest block the allocator takes from the system while in
	// scope (blocks made before or after stay compatible: all are the C
	// library's).
	class CScopedLargestAllocation
	{
	public:
		CScopedLargestAllocation()
		{
			s_Largest = 0;
			Flarewisp::Mem::SHooks	hooks;
			hooks.m_SysMalloc = [](Flarewisp::u64 size, Flarewisp::u32) -> void * { Note(size); return std::malloc(size); };
			hooks.m_SysRealloc = [](void *p, Flarewisp::u64 size, Flarewisp::u32) -> void * { Note(size); return std::realloc(p, size); };
			hooks.m_SysFree = [](void *p, Flarewisp::u32) { std::free(p); };
			Flarewisp::Mem::InstallHooks(hooks);
		}
		~CScopedLargestAllocation() { Flarewisp::Mem::ResetHooks(); }

		static Flarewisp::u64	Largest() { return s_Largest; }

	private:
		static void	Note(Flarewisp::u64 size)
		{
			Flarewisp::u64	seen = s_Largest.load();
			while (size > seen && !s_Largest.compare_exchange_weak(seen, size)) {}
		}
		static inline std::atomic<Flarewisp::u64>	s_Largest{0};
	};

	// The texts of a message stream, in order.
	inline std::vector<std::string>	MessageTexts(const Flarewisp::CMessageStream &messages)
	{
		std::vector<std::string>	texts;
		for (Flarewisp::u32 i = 0; i < messages.Count(); ++i)
			texts.push_back(messages[i].m_Text.Str());
		return texts;
	}

	inline std::vector<Flarewisp::u8>	RandomBytes(size_t n, Flarewisp::u32 seed)
	{
		std::mt19937	rng(seed);
		std::vector<Flarewisp::u8>	b(n);
		for (Flarewisp::u8 &v : b)
			v = Flarewisp::u8(rng());
		return b;
	}

	// An image of one frame: `faces` chains (6 makes a cube map) of `mips`
	// maps halving from `size` (depth > 1 makes a volume), random bytes.
	inline Flarewisp::PImage	MakeImage(Flarewisp::u32 format, const Flarewisp::CUint3 &size, Flarewisp::u32 mips = 1, Flarewisp::u32 faces = 1, Flarewisp::u32 seed = 1)
	{
		using namespace Flarewisp;
		PImage	image = Mem::New<CImage>();
		image->m_Format = format;
		image->m_Flags = (faces == 6 ? u32(CImage::Flag_CubeMap) : 0u) | (size.z() > 1 ? u32(CImage::Flag_Volume) : 0u);
		image->m_Frames.PushBack(CImageFrame());
		for (u32 f = 0; f < faces; ++f)
		{
			for (u32 m = 0; m < mips; ++m)
			{
				const CUint3	s(std::max(size.x() >> m, 1u), std::max(size.y() >> m, 1u), std::max(size.z() >> m, 1u));
				const std::vector<u8>	bytes = RandomBytes(CImage::ComputeSurfaceSize(format, s), seed++);
				image->m_Frames[0].m_Maps.PushBack(CImageMap(s, CRefCountedMemoryBuffer::Alloc(u32(bytes.size()), 16, bytes.data(), u32(bytes.size()))));
			}
		}
		return image;
	}

	// The bytes of one map.
	inline std::vector<Flarewisp::u8>	MapBytes(const Flarewisp::CImageMap &map)
	{
		return map.m_RawData != nullptr ? std::vector<Flarewisp::u8>(map.m_RawData->Data(), map.m_RawData->Data() + map.m_RawData->DataSize()) : std::vector<Flarewisp::u8>();
	}
}

// Helpers of the sampler tests: aligned arrays, feature forcing, slow-path
// monitor queries.
#pragma once

#include "im_sampler.h"

#include "kr_caps_cpu.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace QwSamplerTest
{
	using namespace Flarewisp;

	// 16-byte aligned storage, `offset` bytes past the boundary, filled with a guard pattern.
	template<typename T>
	class TAligned
	{
	public:
		explicit TAligned(u32 count, u32 offset = 0, u32 slack = 4)
		:	m_Count(count), m_Bytes((count + slack) * sizeof(T) + offset)
		{
			// aligned_alloc takes a size that is a multiple of its alignment, hence the rounding:
			// one float with the default slack needs 20 bytes and gets 64. With the block on a
			// 64-byte boundary, m_Data sits exactly offset bytes past one.
			m_Block = static_cast<u8*>(std::aligned_alloc(64, (m_Bytes + 63) & ~size_t(63)));
			memset(m_Block, 0xCD, m_Bytes);
			m_Data = reinterpret_cast<T*>(m_Block + offset);
		}
		~TAligned() { std::free(m_Block); }
		TAligned(const TAligned &) = delete;
		TAligned	&operator=(const TAligned &) = delete;

		T		*Data() const { return m_Data; }
		T		&operator[](u32 i) const { return m_Data[i]; }
		u32		Count() const { return m_Count; }
		// The guard bytes after the count are untouched.
		bool	GuardIntact() const
		{
			// m_Bytes includes the offset, so the range checked is exactly slack elements. The
			// padding added by rounding up is neither filled nor checked.
			const u8	*p = reinterpret_cast<const u8*>(m_Data + m_Count);
			for (const u8 *e = m_Block + m_Bytes; p < e; ++p)
				if (*p != 0xCD)
					return false;
			return true;
		}

	private:
		u32		m_Count;
		size_t	m_Bytes;
		u8		*m_Block;
		T		*m_Data;
	};

	inline bool	HasAVX2Set()
	{
		const CPU::CCaps	*caps = CPU::Caps();
		return caps != nullptr && caps->HasFeature(CPU::Feature_AVX2_ALU) && caps->HasFeature(CPU::Feature_AVX2_Gather);
	}

	// Turns the AVX2 paths off while in scope; set-up samplers follow.
	class CScopedGeneric
	{
	public:
		CScopedGeneric()
		{
			// The whole mask is kept, so the destructor also restores bits that were already off.
			// Nested scopes must end in reverse order.
			m_Saved = CPU::Caps()->m_EnabledFeatures;
			CPU::MutableCaps()->SetEnabledFeatures(m_Saved & ~(CPU::FeatureBit(CPU::Feature_AVX2_ALU) | CPU::FeatureBit(CPU::Feature_AVX2_Gather) | CPU::FeatureBit(CPU::Feature_F16C)));
		}
		~CScopedGeneric() { CPU::MutableCaps()->SetEnabledFeatures(m_Saved); }

	private:
		u64	m_Saved;
	};

	struct SSlowEntry
	{
		std::string	m_Key;
		s32			m_Hits;
	};
	inline std::vector<SSlowEntry>	SlowEntries()
	{
		std::vector<SSlowEntry>	out;
		CPerfMonitor::ForEach(Profiler::SlowPathMonitor(), [](void *user, const CString &key, const CString &, s32 hits)
		{
			// The lambda captures nothing; the list reaches it through the user pointer. The key
			// is copied into a std::string, so entries outlive the enumeration.
			static_cast<std::vector<SSlowEntry>*>(user)->push_back(SSlowEntry{ key.Str(), hits });
		}, &out);
		return out;
	}
	inline bool	HasSlowKey(const std::string &key)
	{
		for (const SSlowEntry &e : SlowEntries())
			if (e.m_Key == key)
				return true;
		return false;
	}
	// The key embeds a position in the sampler's source: edits there that shift a reporting site
	// change the keys the tests expect.
	inline std::string	PointKey(u32 line) { return "[l." + std::to_string(line) + "] @ ../../Runtime/qw_imaging/src/im_samplers/im_sampler_point"; }

	// A byte comparison tells -0.0 from 0.0 and lets identical NaNs match, which == would not.
	inline bool	SameBits(const void *a, const void *b, size_t bytes) { return memcmp(a, b, bytes) == 0; }
}

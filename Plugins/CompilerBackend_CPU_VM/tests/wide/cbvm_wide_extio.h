// The wide ld and st against the generic handlers: what one handler call
// leaves behind (the bytes it may touch and their surroundings, the thread's
// flags and counters, the slow-path notes, the returned length), captured per
// call and compared between builds.
#pragma once

#include "extio_harness.h"

#include "cbvm_stream_copier.h"
#include "kr_caps_cpu.h"

#include <vector>

namespace QwCBVMTest
{
	inline bool	HasFeature(u32 feature)
	{
		const CPU::CCaps	*caps = CPU::Caps();
		return caps != nullptr && (caps->m_DetectedFeatures & CPU::FeatureBit(feature)) != 0;
	}

	struct SOutcome
	{
		std::vector<u8>		m_Bytes;
		Profiler::SStats	m_Counters;
		std::vector<SNote>	m_Notes;
		u32					m_Length;
	};

	inline ::testing::AssertionResult	SameOutcome(const SOutcome &a, const SOutcome &b)
	{
		if (a.m_Length != b.m_Length)
			return ::testing::AssertionFailure() << "length " << a.m_Length << " vs " << b.m_Length;
		if (a.m_Bytes != b.m_Bytes)
		{
			size_t	i = 0;
			while (i < a.m_Bytes.size() && i < b.m_Bytes.size() && a.m_Bytes[i] == b.m_Bytes[i])
				++i;
			return ::testing::AssertionFailure() << "bytes differ from offset " << i;
		}
		if (a.m_Counters.m_Flags != b.m_Counters.m_Flags || a.m_Counters.m_Counter0 != b.m_Counters.m_Counter0
			|| a.m_Counters.m_Counter1 != b.m_Counters.m_Counter1 || a.m_Counters.m_Counter2 != b.m_Counters.m_Counter2)
			return ::testing::AssertionFailure() << "counters differ (flags " << a.m_Counters.m_Flags << " vs " << b.m_Counters.m_Flags
												 << ", slow " << a.m_Counters.m_Counter0 << " vs " << b.m_Counters.m_Counter0
												 << ", head " << a.m_Counters.m_Counter2 << " vs " << b.m_Counters.m_Counter2 << ")";
		if (a.m_Notes.size() != b.m_Notes.size())
			return ::testing::AssertionFailure() << "note count " << a.m_Notes.size() << " vs " << b.m_Notes.size();
		for (size_t i = 0; i < a.m_Notes.size(); ++i)
		{
			if (a.m_Notes[i].m_Key != b.m_Notes[i].m_Key || a.m_Notes[i].m_Message != b.m_Notes[i].m_Message || a.m_Notes[i].m_Hits != b.m_Notes[i].m_Hits)
				return ::testing::AssertionFailure() << "note " << a.m_Notes[i].m_Message << " vs " << b.m_Notes[i].m_Message;
		}
		return ::testing::AssertionSuccess();
	}
}

// SMemoryFootprint: byte counters that the runtime's statistics add to
// (layer descriptors, mediums). Every counter is a plain sum; the caller
// clears the record before a gathering pass.
//
// The four named figures are the descriptors' report; m_Counters are the
// fifteen per-kind counters of the runtime's objects (index 4: evaluator
// objects with their program objects, 12: program debug objects and heap
// data, 14: program debug heap data; a storage puts its pages in 7, its
// definitions and value arrays in 0 and its localization grid in 8).
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	struct SMemoryFootprint
	{
		u64		m_Total = 0;			// everything below, and the objects themselves
		u64		m_OwnedRecords = 0;		// records an object owns (build records, messages, streams)
		u64		m_Programs = 0;			// compiled programs
		u64		m_ProgramData = 0;		// their code and constant data

		static constexpr u32	kCounterCount = 15;
		u64		m_Counters[kCounterCount] = {};

		void	Clear() { *this = SMemoryFootprint(); }
		// The sum of the fifteen counters.
		u64		Total() const
		{
			u64	total = 0;
			for (u64 c : m_Counters)
				total += c;
			return total;
		}
		// Adds the fifteen counters of `other`.
		SMemoryFootprint	&operator+=(const SMemoryFootprint &other)
		{
			for (u32 i = 0; i < kCounterCount; ++i)
				m_Counters[i] += other.m_Counters[i];
			return *this;
		}
	};
}

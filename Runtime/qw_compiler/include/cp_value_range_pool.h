// CCompilerValueRangePool: the value ranges that declared symbols and
// overloads point to, kept once each for the life of a compile environment.
//
// Records live in pages of 128 that never move, so a pointer handed out stays
// valid until the pool is destroyed. Adding a range first looks for a record
// with the same bytes and answers it; the declarations of one environment
// share a few hundred ranges at most, so the search is linear.
#pragma once

#include "kr_types.h"
#include "kr_containers_array.h"

#include "cp_ir_value_range.h"

namespace Flarewisp
{
	class CCompilerValueRangePool : public CNonCopyable
	{
	public:
		static constexpr u32	kPageSize = 128;

		CCompilerValueRangePool() = default;
		~CCompilerValueRangePool();

		// The pooled record equal to `range` (the same 64 bytes), added when
		// absent; null when a page cannot be allocated.
		const SValueRange	*FindOrAdd(const SValueRange &range);
		const SValueRange	*Find(const SValueRange &range) const;
		u32					Count() const { return m_Count; }
		void				Clear();

	private:
		TArray<SValueRange*>	m_Pages;
		u32						m_Count = 0;
	};
}

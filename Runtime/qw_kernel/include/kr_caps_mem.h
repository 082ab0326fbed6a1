// Mem::CCaps: the machine's memory figures (physical memory, page file and
// virtual memory, total and available), and the memory-capability module's
// global record, Mem::Caps().
//
// The host may supply the record (an owned one through a factory, or one it
// keeps); otherwise the kernel detects it at start-up.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace Mem
	{
		class CCaps
		{
		public:
			enum EKind : u32
			{
				Kind_Physical = 0,
				Kind_PageFile = 1,
				Kind_Virtual = 2,
				Kind_Count = 3,
			};

			CCaps() = default;
			virtual ~CCaps() = default;

			virtual void	Reserved() {}
			// Live figures in bytes; 0 for a kind above 2. On Linux the page-file
			// and virtual figures are the physical ones.
			virtual u64		GetTotal(u32 kind) const;
			virtual u64		GetAvailable(u32 kind) const;
			// Stores the live figures of every kind.
			virtual void	Refresh();

			// Address range 0 - 0x80000000, then Refresh. Always true.
			bool			Detect();
			// INFO lines under "Kernel|CapsMem": used, available and total MiB.
			void			LogReport(u32 logClass) const;

			u64				Total(u32 kind) const { return kind < Kind_Count ? m_Total[kind] : 0; }
			u64				Available(u32 kind) const { return kind < Kind_Count ? m_Available[kind] : 0; }
			u64				AddressRangeLow() const { return m_AddressRange[0]; }
			u64				AddressRangeHigh() const { return m_AddressRange[1]; }

			// "%8d.%01d": the whole MiB and the first decimal of a byte count.
			static void		SplitMiB(u64 bytes, s32 &whole, s32 &tenth);

		protected:
			u64		m_Total[Kind_Count] = {};
			u64		m_Available[Kind_Count] = {};
			u64		m_AddressRange[2] = {};
		};

		// The record of the running kernel; null outside the module's lifetime.
		const CCaps	*Caps();
	}
}

// What the collection's sources share.
#pragma once

#include "kr_caps_cpu.h"
#include "kr_mem.h"
#include "kr_types.h"

#include <cstring>

namespace Flarewisp
{
	class CEventConnectionMap;
	class CParticleMedium;

	namespace MediumsInternal
	{
		// Marks the mediums (one per layer slot of `map`, `count` of them, null
		// allowed) whose layers the map's events lead back to.
		void	MarkEventLoops(const CEventConnectionMap &map, CParticleMedium *const *mediums, u32 count);

		// The caller's floating-point control word, kept while the collection
		// works with every exception masked; every exit clears the flags and
		// puts the word back.
		class CFloatingPointGuard : public CNonCopyable
		{
		public:
			CFloatingPointGuard() { FP::MaskAllExceptions(&m_Saved); }
			~CFloatingPointGuard() { FP::ClearExceptions(&m_Saved); }
		private:
			u16		m_Saved = 0;
		};

		// Room for one more page pointer in a table of pages that never move: a
		// full array is replaced by one `growth` pointers longer, and the one it
		// replaces stays until the next growth (readers without the table's lock
		// may still walk it). False, nothing changed, when out of memory.
		template<typename T>
		bool	ReservePagePointer(T **&pages, T **&retired, u32 count, u32 &capacity, u32 growth)
		{
			if (count < capacity)
				return true;
			T	**grown = static_cast<T**>(Mem::_RawAlloc(sizeof(T*) * (u64(capacity) + growth), 64));
			if (grown == nullptr)
				return false;
			if (count != 0)
				memcpy(static_cast<void*>(grown), pages, sizeof(T*) * count);
			Mem::_RawFree(retired);
			retired = pages;
			__atomic_store_n(&pages, grown, __ATOMIC_RELEASE);
			capacity += growth;
			return true;
		}

		// Frees every page and both page-pointer arrays (the caller has emptied
		// the pages).
		template<typename T>
		void	FreePages(T **&pages, T **&retired, u32 &count, u32 &capacity)
		{
			for (u32 p = 0; p < count; ++p)
				Mem::_RawFree(pages[p]);
			Mem::_RawFree(pages);
			Mem::_RawFree(retired);
			pages = nullptr;
			retired = nullptr;
			count = 0;
			capacity = 0;
		}
	}
}

// The samplers' batch-path conditions and slow-path reports, shared by the
// point and the linear entries: one report per reason and site, once per
// process, and one count per slow call in the calling thread's first counter.
#pragma once

#include "im_sampler.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"

namespace Flarewisp
{
	namespace ImSampler
	{
		QW_FORCEINLINE bool	Aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

		inline void	NotifySlow(const char *key, const char *message)
		{
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), key, message);
		}
		inline void	CountSlowCall() { Profiler::ThreadCounters()->m_Counter0 += 1; }

		// The reports of one slow entry: six sites in the order of their tests.
		struct SSlowSites
		{
			const char	*m_Keys[6];
			const char	*m_Messages[6];
		};

		template<typename TOut>
		void	ReportSlowSample(const SSlowSites &sites, const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<TOut> &out, u32 widthLog2, bool sizeOk)
		{
			if (uv.Stride() != sizeof(CFloat2) && uv.Count() != 1)
				NotifySlow(sites.m_Keys[0], sites.m_Messages[0]);
			if (out.Stride() != sizeof(TOut) && out.Count() != 1)
				NotifySlow(sites.m_Keys[1], sites.m_Messages[1]);
			if (!Aligned16(uv.Data()))
				NotifySlow(sites.m_Keys[2], sites.m_Messages[2]);
			if (!Aligned16(out.Data()))
				NotifySlow(sites.m_Keys[3], sites.m_Messages[3]);
			if (widthLog2 > 16 && widthLog2 < 255)
				NotifySlow(sites.m_Keys[4], sites.m_Messages[4]);
			if (widthLog2 == 255 || !sizeOk)
				NotifySlow(sites.m_Keys[5], sites.m_Messages[5]);
			CountSlowCall();
		}

		template<typename TIn, typename TOut>
		bool	FastArrays(const TStridedMemoryView<TIn> &in, const TStridedMemoryView<TOut> &out)
		{
			return in.Stride() == sizeof(TIn) && out.Stride() == sizeof(TOut) && Aligned16(in.Data()) && Aligned16(out.Data());
		}
	}
}

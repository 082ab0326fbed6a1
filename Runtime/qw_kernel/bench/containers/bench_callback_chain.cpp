// TCallbackChain broadcasts against plain loops over a std::vector: direct
// member-function calls, and calls through (object, member-function pointer)
// pairs (what a list of arbitrary listeners holds), for 1, 16 (the in-place
// record's limit), 17 (the first heap record) and 1000 listeners.
#include "kr_callback_chain.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Flarewisp;

namespace
{
	struct SListener
	{
		u64		m_Sum = 0;
		// Kept out of line so that all three benchmarks pay for a real call. The clobber tells the
		// compiler that memory may be read here, so the sum has to be stored on every call.
		__attribute__((noinline)) void	OnEvent(u32 arg) { m_Sum += arg; benchmark::ClobberMemory(); }
	};

	typedef TCallbackChain<u32>	CChain;

	void	BM_CallbackChainBroadcast(benchmark::State &state)
	{
		const u32				n = u32(state.range(0));
		// Sized once and not grown afterwards, so the listener addresses registered below stay
		// valid throughout the run.
		std::vector<SListener>	listeners(n);
		CChain					chain;
		for (SListener &l : listeners)
			chain.Add(CChain::Make<SListener, &SListener::OnEvent>(&l));
		u32	arg = 0;
		for (auto _ : state)
			chain(++arg);
		// Items are listener calls, not broadcasts: 100 iterations with n = 17 count as 1700,
		// which keeps the rates comparable across sizes.
		state.SetItemsProcessed(state.iterations() * n);
	}

	void	BM_VectorMemberCalls(benchmark::State &state)
	{
		const u32				n = u32(state.range(0));
		std::vector<SListener>	listeners(n);
		std::vector<SListener*>	calls;
		for (SListener &l : listeners)
			calls.push_back(&l);
		u32	arg = 0;
		for (auto _ : state)
		{
			++arg;
			for (SListener *l : calls)
				l->OnEvent(arg);
		}
		state.SetItemsProcessed(state.iterations() * n);
	}

	void	BM_VectorMemberPointerCalls(benchmark::State &state)
	{
		typedef void	(SListener::*FMethod)(u32);
		const u32				n = u32(state.range(0));
		std::vector<SListener>	listeners(n);
		std::vector<std::pair<SListener*, FMethod>>	calls;
		for (SListener &l : listeners)
			calls.emplace_back(&l, &SListener::OnEvent);
		// Lets the pairs' address escape. Otherwise the compiler could see that each stored
		// pointer is OnEvent and turn the indirect calls into direct ones.
		benchmark::DoNotOptimize(calls.data());
		u32	arg = 0;
		for (auto _ : state)
		{
			++arg;
			for (const auto &c : calls)
				(c.first->*c.second)(arg);
		}
		state.SetItemsProcessed(state.iterations() * n);
	}
}

BENCHMARK(BM_CallbackChainBroadcast)->Arg(1)->Arg(16)->Arg(17)->Arg(1000);
BENCHMARK(BM_VectorMemberCalls)->Arg(1)->Arg(16)->Arg(17)->Arg(1000);
BENCHMARK(BM_VectorMemberPointerCalls)->Arg(1)->Arg(16)->Arg(17)->Arg(1000);

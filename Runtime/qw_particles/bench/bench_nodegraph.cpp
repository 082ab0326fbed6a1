// Node graphs of 1k and 10k nodes, as chains (each node feeds the next) and
// fan-ins (every node feeds one input of a last node): loading them from text
// and binary files, building them and their first hash; in the same binary a
// byte scan of the same files and MD5 over the bytes the hashes digest. Then
// the rehash of a 10k chain after its first node changed, against MD5 over
// the bytes hashed again, and the notification of 4 and 16 graph listeners
// against a loop over a std::vector of the same callbacks.
#include "ps_bench_boot.h"
#include "ps_nodegraph.h"
#include "ps_particles.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"
#include "hbo_serializer.h"
#include "kr_message_stream.h"
#include "kr_stream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	using QwParticlesBench::Boot;

	typedef std::vector<u8>	Bytes;
	typedef HBO::TFieldArray<HBO::PLinkValue>	CLinks;

	// The file bytes of a chain or a fan-in of `count` nodes.
	Bytes	MakeGraphFile(u32 count, bool fanIn, bool binary)
	{
		PBaseObjectFile		file = HBO::DefaultContext()->FindOrCreateFile(CString("bench/make.qwfx"));
		PParticleNodeGraph	graph = HBO::CContext::NewObject<CParticleNodeGraph>(file.Get());
		CLinks				nodes;
		PParticleNode		sink;
		if (fanIn)
		{
			sink = HBO::CContext::NewObject<CParticleNode>(file.Get());
			sink->AddInputPin("in", Nodegraph::DataType_Float, true);
		}
		CLinks		sinkLinks;
		PParticleNode	previous;
		for (u32 i = 0; i + (fanIn ? 1 : 0) < count; ++i)
		{
			PParticleNode	node = HBO::CContext::NewObject<CParticleNode>(file.Get());
			node->AddInputPin("in", Nodegraph::DataType_Float, true);
			node->AddOutputPin("out", Nodegraph::DataType_Float, true);
			if (fanIn)
				sinkLinks.PushBack(HBO::PLinkValue(node->OutputPin(0)));
			else if (previous != nullptr)
				node->InputPin(0)->LinkTo(previous->OutputPin(0));
			nodes.PushBack(HBO::PLinkValue(node.Get()));
			previous = node;
		}
		if (fanIn)
		{
			// The back links in one setting each: wiring the sink pin by pin
			// would copy its list once per wire.
			sink->InputPin(0)->SetField(CParticleNodePinIn::ConnectedPinsFieldIndex(), &sinkLinks);
			const CLinks	back = [&]{ CLinks l; l.PushBack(HBO::PLinkValue(sink->InputPin(0))); return l; }();
			for (u32 i = 0; i < nodes.Count(); ++i)
				static_cast<CParticleNode*>(nodes[i].Get())->OutputPin(0)->SetField(CParticleNodePinOut::ConnectedPinsFieldIndex(), &back);
			nodes.PushBack(HBO::PLinkValue(sink.Get()));
		}
		graph->SetField(CParticleNodeGraph::NodesFieldIndex(), &nodes);
		file->SetLoadedFromBinary(binary);
		CDynamicMemoryStream	out;
		CMessageStream			messages;
		HBO::CSerializerQWBO	serializer;
		serializer.WriteFile(out, file.Get(), messages, false);
		Bytes	bytes(out.Data(), out.Data() + out.Tell());
		graph = nullptr;
		sink = nullptr;
		previous = nullptr;
		nodes.Clear();
		sinkLinks.Clear();
		file->Unload();
		return bytes;
	}

	const Bytes	&GraphFile(u32 count, bool fanIn, bool binary)
	{
		static std::vector<std::pair<u32, Bytes>>	s_Files;
		const u32	key = count * 4 + (fanIn ? 2 : 0) + (binary ? 1 : 0);
		for (const auto &f : s_Files)
			if (f.first == key)
				return f.second;
		s_Files.emplace_back(key, MakeGraphFile(count, fanIn, binary));
		return s_Files.back().second;
	}

	PBaseObjectFile	Load(const Bytes &bytes)
	{
		CMessageStream		messages;
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		return HBO::DefaultContext()->LoadFile(stream, CString("bench/graph.qwfx"), true, &messages);
	}

	CParticleNodeGraph	*GraphOf(CBaseObjectFile *file)
	{
		return static_cast<CParticleNodeGraph*>(file->FindFirstObjectOfClass(CParticleNodeGraph::m_Handler).Get());
	}

	// Arguments: node count, fan-in (1) or chain (0), binary (1) or text (0).
	void	Shapes(benchmark::internal::Benchmark *b)
	{
		for (int count : { 1000, 10000 })
			for (int fanIn : { 0, 1 })
				for (int binary : { 0, 1 })
					b->Args({ count, fanIn, binary });
	}

	void	BM_Load(benchmark::State &state)
	{
		if (!Boot())
			return state.SkipWithError("boot failed");
		const Bytes	&bytes = GraphFile(u32(state.range(0)), state.range(1) != 0, state.range(2) != 0);
		for (auto _ : state)
		{
			PBaseObjectFile	file = Load(bytes);
			benchmark::DoNotOptimize(file.Get());
			state.PauseTiming();
			file->Unload();
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
		state.SetBytesProcessed(state.iterations() * i64(bytes.size()));
	}
	BENCHMARK(BM_Load)->Apply(Shapes)->Unit(benchmark::kMillisecond);

	// The byte scan baseline: every byte of the same file read once.
	void	BM_ScanFileBytes(benchmark::State &state)
	{
		if (!Boot())
			return state.SkipWithError("boot failed");
		const Bytes	&bytes = GraphFile(u32(state.range(0)), state.range(1) != 0, state.range(2) != 0);
		for (auto _ : state)
		{
			u32	sum = 0;
			for (u8 c : bytes)
				sum = sum * 31 + c;
			benchmark::DoNotOptimize(sum);
		}
		state.SetBytesProcessed(state.iterations() * i64(bytes.size()));
	}
	BENCHMARK(BM_ScanFileBytes)->Apply(Shapes)->Unit(benchmark::kMillisecond);

	void	BM_Build(benchmark::State &state)
	{
		if (!Boot())
			return state.SkipWithError("boot failed");
		const Bytes	&bytes = GraphFile(u32(state.range(0)), state.range(1) != 0, true);
		for (auto _ : state)
		{
			state.PauseTiming();
			PBaseObjectFile	file = Load(bytes);
			state.ResumeTiming();
			benchmark::DoNotOptimize(GraphOf(file.Get())->Build());
			state.PauseTiming();
			file->Unload();
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_Build)->ArgsProduct({ { 1000, 10000 }, { 0, 1 } })->Unit(benchmark::kMillisecond);

	void	BM_FirstHash(benchmark::State &state)
	{
		if (!Boot())
			return state.SkipWithError("boot failed");
		const Bytes	&bytes = GraphFile(u32(state.range(0)), state.range(1) != 0, true);
		for (auto _ : state)
		{
			state.PauseTiming();
			PBaseObjectFile	file = Load(bytes);
			CParticleNodeGraph	*graph = GraphOf(file.Get());
			graph->Build();
			state.ResumeTiming();
			benchmark::DoNotOptimize(graph->GetHash());
			state.PauseTiming();
			file->Unload();
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_FirstHash)->ArgsProduct({ { 1000, 10000 }, { 0, 1 } })->Unit(benchmark::kMillisecond);

	// What the first hash digests, as plain MD5 calls: one 24-byte message per
	// node (a chain's header and upstream hash; a fan-in's sources hash the
	// header alone and the sink all of them), then the graph's message.
	void	BM_MD5OfHashedBytes(benchmark::State &state)
	{
		const u32	count = u32(state.range(0));
		const bool	fanIn = state.range(1) != 0;
		std::vector<u8>	node(24, 1), sink(8 + 16 * size_t(count), 1), graph(8 + 16 * size_t(count), 2);
		for (auto _ : state)
		{
			SDigest128	d;
			for (u32 i = 0; i + (fanIn ? 1 : 0) < count; ++i)
			{
				CMD5::Compute(d, node.data(), fanIn ? 8 : 24);
				node[8] ^= d.m_Bytes[0];
			}
			if (fanIn)
				CMD5::Compute(d, sink.data(), u32(sink.size()));
			CMD5::Compute(d, graph.data(), u32(graph.size()));
			benchmark::DoNotOptimize(d);
		}
		state.SetItemsProcessed(state.iterations() * count);
	}
	BENCHMARK(BM_MD5OfHashedBytes)->ArgsProduct({ { 1000, 10000 }, { 0, 1 } })->Unit(benchmark::kMillisecond);

	// A 10k chain, built and hashed: its first node changes, the last hash is
	// read again (every node downstream is marked and rehashed).
	void	BM_RehashAfterUpstreamChange(benchmark::State &state)
	{
		if (!Boot())
			return state.SkipWithError("boot failed");
		PBaseObjectFile		file = Load(GraphFile(10000, false, true));
		CParticleNodeGraph	*graph = GraphOf(file.Get());
		graph->Build();
		CParticleNode	*first = graph->Node(0);
		CParticleNode	*last = graph->Node(graph->NodeCount() - 1);
		last->GetHash();
		const u32	field = CParticleNode::FindFieldIndex("ExecStage");
		u32			stage = 0;
		for (auto _ : state)
		{
			stage ^= 1;
			first->SetField(field, &stage);
			benchmark::DoNotOptimize(last->GetHash());
		}
		state.SetItemsProcessed(state.iterations() * 10000);
		file->Unload();
	}
	BENCHMARK(BM_RehashAfterUpstreamChange)->Unit(benchmark::kMicrosecond);

	void	BM_MD5OfRehashedBytes(benchmark::State &state)
	{
		std::vector<u8>	node(24, 1);
		for (auto _ : state)
		{
			SDigest128	d;
			for (u32 i = 0; i < 10000; ++i)
			{
				CMD5::Compute(d, node.data(), 24);
				node[8] ^= d.m_Bytes[0];
			}
			benchmark::DoNotOptimize(d);
		}
		state.SetItemsProcessed(state.iterations() * 10000);
	}
	BENCHMARK(BM_MD5OfRehashedBytes)->Unit(benchmark::kMicrosecond);

	struct SCounter
	{
		u32		m_Calls = 0;
		void	OnChanged(CParticleNodeGraph *) { ++m_Calls; }
	};

	void	BM_NotifyListeners(benchmark::State &state)
	{
		CParticleNodeGraph::CListeners	listeners;
		std::vector<SCounter>			counters(size_t(state.range(0)));
		for (SCounter &c : counters)
			listeners.Add(CParticleNodeGraph::CListeners::Make<SCounter, &SCounter::OnChanged>(&c));
		for (auto _ : state)
			listeners.Broadcast(nullptr);
		benchmark::DoNotOptimize(counters.data());
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_NotifyListeners)->Arg(4)->Arg(16);

	void	BM_VectorOfCallbacks(benchmark::State &state)
	{
		std::vector<CParticleNodeGraph::CListeners::SCallback>	callbacks;
		std::vector<SCounter>			counters(size_t(state.range(0)));
		for (SCounter &c : counters)
			callbacks.push_back(CParticleNodeGraph::CListeners::Make<SCounter, &SCounter::OnChanged>(&c));
		for (auto _ : state)
		{
			for (const auto &cb : callbacks)
				cb.m_Call(cb.m_Object, nullptr);
			benchmark::ClobberMemory();
		}
		benchmark::DoNotOptimize(counters.data());
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_VectorOfCallbacks)->Arg(4)->Arg(16);
}

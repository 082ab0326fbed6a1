// Fuzz entry over the adoption of stored kd-tree arrays: the input is a node
// count, a leaf entry count, then the node words and leaf entries (cut short
// where the input ends). An adopted tree is walked by every query: packet
// traces (rays and sweeps), single rays, box queries, statistics and node
// conversion. A refused tree must leave the tree empty.
//
// Built as a libFuzzer target with clang; otherwise a deterministic driver
// (main below) feeds a built tree's arrays, every truncation, bit flips and
// random words. "--write-seed PATH" writes the built tree as a seed.
#include "qw_fuzz_boot.h"
#include "ge_mesh_kdtree.h"
#include "kr_kernel.h"
#include "kr_mem.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	SMeshStreams	*g_Streams = nullptr;

	bool	Boot()
	{
		static bool	booted = false;
		if (booted)
			return true;
		if (!QwFuzz::BootQuietKernel())
			return false;
		CQWRevududuzuBase::Config	rc;
		Revududuzu::MeshModule().Startup(rc);
		Revududuzu::MeshKdTreeModule().Startup(rc);
		// A small closed mesh: a subdivided octahedron-like sphere.
		std::vector<CFloat3>	pos;
		std::vector<u32>		idx;
		const u32	rings = 6, segs = 8;
		for (u32 r = 0; r <= rings; ++r)
			for (u32 s = 0; s < segs; ++s)
			{
				const float	th = 3.14159265f * float(r) / rings, ph = 6.2831853f * float(s) / segs;
				pos.push_back(CFloat3(sinf(th) * cosf(ph), cosf(th), sinf(th) * sinf(ph)));
			}
		for (u32 r = 0; r < rings; ++r)
			for (u32 s = 0; s < segs; ++s)
			{
				const u32	a = r * segs + s, b = r * segs + (s + 1) % segs, c = a + segs, d = b + segs;
				idx.insert(idx.end(), { a, b, c, b, d, c });
			}
		const u32	codes[1] = { 0x11E };
		g_Streams = new SMeshStreams(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes, 1), true);
		g_Streams->m_VStream.Resize(u32(pos.size()));
		TStridedMemoryView<u8>	p = g_Streams->BuiltinStream(VertexSemantic_Position, 30);
		for (u32 i = 0; i < p.Count(); ++i)
			memcpy(&p[i], pos[i].Data(), 12);
		g_Streams->m_IStream.AppendIndices(idx.data(), u32(idx.size()), 0, CMeshIStream::TriangleList);
		booted = true;
		return true;
	}

	struct SCount
	{
		u32	m_Count = 0;
		bool	operator()(u32 n, const u32 *numbers)
		{
			for (u32 i = 0; i < n; ++i)
				m_Count += numbers[i] & 1;
			return true;
		}
	};

	void	Exercise(const CMeshKdTree &tree)
	{
		std::vector<CFloat4>	o, d, pos(64), nrm(64);
		std::vector<float>		dist(64, 10.0f), radii(64, 0.05f);
		std::vector<CUint4>		pc(64);
		for (u32 i = 0; i < 64; ++i)
		{
			const float	a = float(i) * 0.7f;
			o.push_back(CFloat4(3 * cosf(a), 0.3f * float(i % 7) - 1, 3 * sinf(a), 1));
			d.push_back(CFloat4(CFloat3(-cosf(a), 0.1f, -sinf(a)).Normalized(), 10));
		}
		SKdTreeTraceQuery	q;
		q.m_Packet.Build(TMemoryView<const CFloat4>(o.data(), 64), TMemoryView<const CFloat4>(d.data(), 64), TMemoryView<const u32>());
		q.m_Results.m_Count = 64;
		q.m_Results.m_Distances = dist.data();
		q.m_Results.m_Positions = pos.data();
		q.m_Results.m_Normals = nrm.data();
		q.m_Results.m_PCoords = pc.data();
		q.m_IStream = &g_Streams->m_IStream;
		CMeshKdTree::Trace(tree, q, true);
		CMeshKdTree::Trace(tree, q, false);
		q.m_Packet.m_Radii = TMemoryView<const float>(radii.data(), 64);
		CMeshKdTree::Trace(tree, q, false);
		SKdTreeRayHit	ray;
		ray.SetRay(CFloat3(0, 0, 3), CFloat3(0, 0, -1), 10);
		ray.m_IStream = &g_Streams->m_IStream;
		CMeshKdTree::TraceRay(tree, ray, false);
		SCount	c;
		CMeshKdTree::QueryBox(tree, c, CFloat3(-0.5f), CFloat3(0.5f));
		SKdTreeStats	st;
		tree.ComputeStats(st);
		std::vector<CMeshKdTree::SNode>	converted(tree.NodeCount());
		CMeshKdTree::ConvertNodes(Right_Handed_Y_Up, Left_Handed_Z_Up, tree.Nodes(), converted.data(), tree.NodeCount());
	}

#ifndef QW_LIBFUZZER
	void	SerializeBuilt(std::vector<u8> &out)
	{
		CMeshKdTree	tree;
		CMeshKdTree::Build(tree, *g_Streams, SKdTreeBuildConfig());
		const u32	header[2] = { tree.NodeCount(), tree.LeafEntryCount() };
		out.resize(8 + u64(tree.NodeCount()) * 8 + u64(tree.LeafEntryCount()) * 4);
		memcpy(out.data(), header, 8);
		memcpy(out.data() + 8, tree.Nodes(), u64(tree.NodeCount()) * 8);
		memcpy(out.data() + 8 + u64(tree.NodeCount()) * 8, tree.Leaves(), u64(tree.LeafEntryCount()) * 4);
	}
#endif
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!Boot() || size < 8)
		return 0;
	u32	header[2];
	memcpy(header, data, 8);
	const u64	avail = size - 8;
	const u32	nodeCount = u32(header[0] < avail / 8 ? header[0] : avail / 8);
	const u64	rest = avail - u64(nodeCount) * 8;
	const u32	leafCount = u32(header[1] < rest / 4 ? header[1] : rest / 4);
	u32	*leaves = static_cast<u32*>(Mem::_RawAlloc(u64(leafCount) * 4 + 4, 64));
	CMeshKdTree::SNode	*nodes = static_cast<CMeshKdTree::SNode*>(Mem::_RawAlloc(u64(nodeCount) * 8 + 8, 64));
	memcpy(static_cast<void*>(nodes), data + 8, u64(nodeCount) * 8);
	memcpy(leaves, data + 8 + u64(nodeCount) * 8, u64(leafCount) * 4);
	CMeshKdTree	tree;
	const CAABB	bounds(CFloat3(-1), CFloat3(1));
	if (tree.Setup(bounds, leafCount, leaves, nodeCount, nodes, g_Streams, nullptr, 0))
		Exercise(tree);
	else if (tree.Nodes() != nullptr || tree.Leaves() != nullptr || tree.NodeCount() != 0)
		__builtin_trap();		// a refused tree keeps nothing
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	Boot();
	return 0;
}

#ifndef QW_LIBFUZZER
int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	std::vector<u8>	seed;
	SerializeBuilt(seed);
	if (argc == 3 && strcmp(argv[1], "--write-seed") == 0)
	{
		FILE	*f = fopen(argv[2], "wb");
		if (f == nullptr)
			return 1;
		fwrite(seed.data(), 1, seed.size(), f);
		fclose(f);
		delete g_Streams;
		return 0;
	}
	std::mt19937	rng(2024);
	std::vector<u8>	input;
	u64	runs = 0;
	// Under a sweep budget the flips have most of it, the random arrays the rest.
	const QwFuzz::CSweepBudget	budget;
	for (size_t cut = 8; cut <= seed.size(); cut += 4)
	{
		input.assign(seed.begin(), seed.begin() + cut);
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}
	for (u32 i = 0; i < 20000 && !budget.Over(0.8); ++i)
	{
		input = seed;
		const u32	flips = 1 + rng() % 3;
		for (u32 k = 0; k < flips; ++k)
		{
			const size_t	at = 8 + rng() % (input.size() - 8);
			if (rng() % 4 == 0)
				input[at] = u8(rng());
			else
				input[at] ^= u8(1u << (rng() % 8));
		}
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}
	for (u32 i = 0; i < 2000 && !budget.Over(); ++i)
	{
		input.resize(8 + 4 * (rng() % 200));
		for (u8 &b : input)
			b = u8(rng());
		const u32	header[2] = { u32(rng() % 100), u32(rng() % 300) };
		memcpy(input.data(), header, 8);
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}
	printf("%llu trees adopted or refused without fault\n", (unsigned long long)runs);
	delete g_Streams;
	Revududuzu::MeshKdTreeModule().Shutdown();
	Revududuzu::MeshModule().Shutdown();
	Kernel::Shutdown();
	return 0;
}
#endif

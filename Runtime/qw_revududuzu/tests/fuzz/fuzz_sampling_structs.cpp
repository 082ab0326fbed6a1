// Fuzz entry over the stored sampling structures a baked mesh brings: UV
// lookup nodes (SUV2PCAccel::AdoptNodes) and alias tables
// (SurfaceSampler::AdoptTriangleDistribution). Whatever is adopted is then
// used for lookups and draws on a fixed grid mesh: an accepted structure must
// never lead a reader outside its arrays.
//
// Input: byte 0 picks the structure (even: UV nodes, odd: a table). UV nodes:
// u32 triangle count (taken modulo the grid's count + 1), four float bounds,
// then the node words. Table: (f32 probability, u32 alias) entries.
//
// Built as a libFuzzer target with clang; otherwise the deterministic driver
// below feeds it random bytes, valid structures, their truncations and bit flips.
#include "qw_fuzz_boot.h"
#include "ge_mesh_sampler.h"
#include "ge_mesh_uv_accel.h"
#include "ge_revududuzu.h"
#include "eu_particle_random.h"
#include "kr_kernel.h"
#include "kr_random_generators.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kGrid = 6;
	constexpr u32	kTriangles = 2 * kGrid * kGrid;

	struct SGrid
	{
		std::vector<CFloat2>	m_Uvs;
		std::vector<CFloat3>	m_Positions;
		std::vector<u32>		m_Indices;
		SGrid()
		{
			for (u32 y = 0; y <= kGrid; ++y)
				for (u32 x = 0; x <= kGrid; ++x)
				{
					m_Uvs.push_back(CFloat2(float(x) / kGrid, float(y) / kGrid));
					m_Positions.push_back(CFloat3(float(x), float(y), float((x * y) % 3)));
				}
			for (u32 y = 0; y < kGrid; ++y)
				for (u32 x = 0; x < kGrid; ++x)
				{
					const u32	a = y * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
					m_Indices.insert(m_Indices.end(), { a, b, c, b, d, c });
				}
		}
		SMeshSamplingSource	Source() const
		{
			SMeshSamplingSource	s;
			s.m_IndexSize = 4;
			s.m_IndexData = m_Indices.data();
			s.m_IndexCount = u32(m_Indices.size());
			s.m_VertexCount = u32(m_Uvs.size());
			s.m_Texcoords[0] = SStridedView(const_cast<CFloat2*>(m_Uvs.data()), u32(m_Uvs.size()), 8);
			s.m_Positions = SStridedView(const_cast<CFloat3*>(m_Positions.data()), u32(m_Positions.size()), 12);
			return s;
		}
	};
	const SGrid	&Grid() { static SGrid g; return g; }

	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
		{
			booted = QwFuzz::BootQuietKernel() && Revududuzu::MeshModule().Startup(CQWRevududuzuBase::Config());
		}
		return booted;
	}

	void	FuzzNodes(const u8 *data, u32 n)
	{
		if (n < 20)
			return;
		u32		triangles;
		float	b[4];
		memcpy(&triangles, data, 4);
		memcpy(b, data + 4, 16);
		triangles %= kTriangles + 1;
		TArray<u32>	nodes;
		const u32	words = (n - 20) / 4;
		if (words != 0 && (!nodes.Resize(words)))
			return;
		if (words != 0)
			memcpy(nodes.Data(), data + 20, u64(words) * 4);
		SUV2PCAccel	accel;
		if (!accel.AdoptNodes(nodes, CFloat4(b[0], b[1], b[2], b[3]), triangles))
			return;
		static const CFloat2	points[9] = { CFloat2(0.1f, 0.1f), CFloat2(0.5f, 0.5f), CFloat2(0.9f, 0.2f), CFloat2(-1.0f, 3.0f), CFloat2(1.0f, 1.0f),
											  CFloat2(0.33f, 0.77f), CFloat2(0.0f, 0.0f), CFloat2(0.6f, 0.61f), CFloat2(0.25f, 0.75f) };
		alignas(16) SSurfacePCoords	out[9];
		SurfaceSampler::UVToPCoords(Grid().Source(), accel, 0, SStridedView(out, 9, 12), SStridedView(const_cast<CFloat2*>(points), 9, 8));
		for (const SSurfacePCoords &pc : out)
			if (pc.m_IndexOffset + 3 > Grid().m_Indices.size())
				__builtin_trap();
	}

	void	FuzzTable(const u8 *data, u32 n)
	{
		// A table of the grid's count, its entries replaced by the input's.
		CProbabilityFunction1D_O1	storage;
		if (!storage.SetupUniform(kTriangles, 1.0f))
			return;
		const u32	entries = n / 8 < kTriangles ? n / 8 : kTriangles;
		memcpy(const_cast<SAliasEntry*>(storage.Entries()), data, u64(entries) * 8);
		CProbabilityFunction1D_O1	table;
		float	total;
		memcpy(&total, data, n >= 4 ? 4 : 0);
		if (n < 4)
			total = 1.0f;
		if (!SurfaceSampler::AdoptTriangleDistribution(table, storage, false, total, kTriangles))
			return;
		CMersenneTwisterRandomGenerators	gen;
		gen.Seed(n);
		CParticleRandomContext	rc(&gen, nullptr, 0);
		CFloat3	pos[40];
		SSamplerQuery	q(&rc, 1);
		q.SetPrimaryView1(SStridedView(pos, 40, 12));
		SurfaceSampler::Sample(Grid().Source(), &table, q);
	}

#ifndef QW_LIBFUZZER
	std::vector<u8>	ValidNodes()
	{
		SUV2PCAccel	accel;
		const SGrid	&g = Grid();
		accel.Build(SUV2PCBuildSettings(), 1, 4, u32(g.m_Indices.size()), g.m_Indices.data(), g.m_Uvs.data(), u32(g.m_Uvs.size()));
		std::vector<u8>	bytes(20 + 4 * accel.m_Nodes.Count());
		const u32	triangles = kTriangles;		// even: its low byte selects the nodes
		const float	b[4] = { accel.m_Bounds.x(), accel.m_Bounds.y(), accel.m_Bounds.z(), accel.m_Bounds.w() };
		memcpy(bytes.data(), &triangles, 4);
		memcpy(bytes.data() + 4, b, 16);
		memcpy(bytes.data() + 20, accel.m_Nodes.Data(), 4 * accel.m_Nodes.Count());
		return bytes;
	}
#endif
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0 || size > 0x100000)
		return 0;
	if ((data[0] & 1) == 0)
		FuzzNodes(data, u32(size));
	else
		FuzzTable(data + 1, u32(size - 1));
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	Boot();
	return 0;
}

#ifndef QW_LIBFUZZER
// Arguments: folders of seed files, mutated like the built-in valid inputs.
int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	std::mt19937		rng(31);
	std::vector<u8>		input;
	u64					runs = 0;
	for (u32 i = 0; i < 20000; ++i)
	{
		input.resize(1 + rng() % 600);
		for (u8 &b : input)
			b = u8(rng());
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}
	std::vector<std::vector<u8>>	valid;
	valid.push_back(ValidNodes());
	{
		CProbabilityFunction1D_O1	table;
		const SGrid	&g = Grid();
		SurfaceSampler::BuildTriangleDistribution(table, 1, 4, u32(g.m_Indices.size()), g.m_Indices.data(), g.Source().m_Positions, SStridedView());
		std::vector<u8>	bytes(1 + 8 * table.Count());
		bytes[0] = 1;
		memcpy(bytes.data() + 1, table.Entries(), 8 * table.Count());
		valid.push_back(bytes);
	}
	QwFuzz::AppendSeedFiles(valid, argc, argv);
	runs += QwFuzz::RunTruncationsAndBitFlips(valid, rng, 5000);
	printf("%llu inputs from %u seeds read without fault\n", (unsigned long long)runs, unsigned(valid.size()));
	Revududuzu::MeshModule().Shutdown();
	Kernel::Shutdown();
	return 0;
}
#endif

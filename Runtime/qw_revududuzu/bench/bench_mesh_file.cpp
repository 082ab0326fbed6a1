// Loading a baked mesh file of about 100k triangles with every structure
// (kd-tree plain and FastLZ, sampling tables, UV lookup, tetrahedra,
// skinning), in MB/s of file bytes, against copying the same bytes out of a
// stream.
#include "bench_kernel_boot.h"
#include "ge_mesh_file.h"
#include "ge_mesh_kdtree.h"
#include "ge_mesh_resource.h"
#include "ge_revududuzu.h"
#include "kr_file_controller.h"

#include <cstdio>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	// One mesh is baked once in memory as two files that differ in the kd-tree's storage flag, and
	// the benchmarks load them either from memory or from temporary files on disk. Each source has
	// a plain byte-copy run as its baseline. Files() bakes on first use and Disk() calls it to
	// write its copies, both before the timed loops.
	constexpr u32	kGrid = 225;		// 224 x 224 x 2 = 100352 triangles

	struct SFiles
	{
		std::vector<u8>	m_Plain;
		std::vector<u8>	m_FastLZ;

		SFiles()
		{
			QwBench::BootKernel();
			const CQWRevududuzuBase::Config	config;
			// The modules are started before the first mesh is made, since the constructor goes on
			// to build and write the structures they serve.
			Revududuzu::MeshModule().Startup(config);
			Revududuzu::MeshDeformersModule().Startup(config);
			Revududuzu::MeshResourceModule().Startup(config);
			Revududuzu::MeshKdTreeModule().Startup(config);
			const u32		codes[4] = { 0x19E, 0x29E, 0x39F, 0x51D };
			SMeshStreams	s(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes, 4), false);
			s.m_VStream.Resize(kGrid * kGrid);
			for (u32 k = 0; k < 4; ++k)
			{
				u32	stride = 0, count = 0;
				u8	*p = s.m_VStream.StreamData(k, stride, count);
				for (u32 i = 0; i < count; ++i)
				{
					const float	x = float(i % kGrid), z = float(i / kGrid);
					// f is always four floats wide, and the copy below takes just the leading 12,
					// 12, 16 or 8 bytes that stream k holds. Heights in stream 0 repeat over 0 to
					// 1 in steps of 0.01: vertex 1 gets 0.37, vertex 3 gets 0.10.
					const float	f[4] = { k == 3 ? x / kGrid : x, k == 0 ? 0.01f * float((i * 37) % 101) : 1.0f, k == 3 ? z / kGrid : z, 1.0f };
					memcpy(p + u64(i) * stride, f, k == 3 ? 8 : k == 2 ? 16 : 12);
				}
			}
			std::vector<u32>	idx;
			for (u32 z = 0; z + 1 < kGrid; ++z)
				for (u32 x = 0; x + 1 < kGrid; ++x)
				{
					// The first cell gives 0, 225, 1 and 1, 225, 226.
					const u32	a = z * kGrid + x;
					idx.insert(idx.end(), { a, a + kGrid, a + 1, a + 1, a + kGrid, a + kGrid + 1 });
				}
			s.m_IStream.AppendIndices(idx.data(), u32(idx.size()), 0, CMeshIStream::TriangleList);
			PMeshNew	mesh = Mem::New<CMeshNew>(s);
			mesh->BuildKdTree(SKdTreeBuildConfig(), false);
			std::vector<u32>	tetra;
			// Four indices are added per step, so the cap stops the loop at 10000 tetrahedra. The
			// first is 0, 1, 225, 2 and the last starts at vertex 29997.
			for (u32 t = 0; t + 4 < kGrid * kGrid && tetra.size() < 40000; t += 3)
				tetra.insert(tetra.end(), { t, t + 1, t + kGrid < kGrid * kGrid ? t + kGrid : t + 2, t + 2 });
			mesh->SetTetrahedra(TMemoryView<const u32>(tetra.data(), u32(tetra.size())), TMemoryView<const CMeshNew::SWeightedVertex>());
			mesh->EnsureAllSamplingStructs(false);
			mesh->EnsureUVToPCoordsStructs(SUV2PCBuildSettings(), false);
			// Two influences per vertex, 101250 entries in each array, with weights of 0.5 + 0.5 =
			// 1.
			std::vector<float>	weights(2 * kGrid * kGrid, 0.5f);
			std::vector<u32>	bones(2 * kGrid * kGrid, 1);
			CBaseSkinningStreams	*skin = CBaseSkinningStreams::Create(kGrid * kGrid, TMemoryView<const float>(weights.data(), u32(weights.size())),
																		 TMemoryView<const u32>(bones.data(), u32(bones.size())), {}, 0);
			CResourceMesh	r;
			r.AddMeshBatch(CString("stone"), mesh, 0, skin);
			// This code owns what Create returned and deletes it once the batch has been added;
			// nothing below uses skin.
			Mem::Delete(skin);
			for (u32 storage : { 0u, 1u })
			{
				// KdTree() gives a const pointer, hence the cast. The flag is changed on the tree
				// already added to r, so this relies on r referring to this mesh and not to a copy
				// of it.
				const_cast<CMeshKdTree*>(mesh->KdTree())->SetStorageFlags(storage);
				CDynamicMemoryStream	out;
				CResourceMeshFileSerializer_V01::WriteFile(out, r, SMeshStreamFormats(), Right_Handed_Y_Up);
				(storage == 0 ? m_Plain : m_FastLZ).assign(out.Data(), out.Data() + out.Tell());
			}
		}
	};
	const SFiles	&Files() { static SFiles files; return files; }

	// The files on disk, read through the kernel's file system.
	struct SDisk
	{
		CFileSystem_LibC	m_FileSystem;
		std::string			m_Paths[2];
		// The process id in the names keeps runs going on at the same time from overwriting each
		// other's files, and the destructor removes them at normal exit.
		SDisk()
		{
			for (u32 i = 0; i < 2; ++i)
			{
				m_Paths[i] = "/tmp/qw_bench_mesh_" + std::to_string(getpid()) + (i == 0 ? "_plain.ruvo" : "_fastlz.ruvo");
				const std::vector<u8>	&bytes = i == 0 ? Files().m_Plain : Files().m_FastLZ;
				FILE	*f = fopen(m_Paths[i].c_str(), "wb");
				fwrite(bytes.data(), 1, bytes.size(), f);
				fclose(f);
			}
		}
		~SDisk() { for (const std::string &p : m_Paths) remove(p.c_str()); }
	};
	SDisk	&Disk() { static SDisk disk; return disk; }

	// Opening and closing are timed as in a file load, but the destination buffer is allocated
	// once, outside the loop.
	void	BM_ReadFileBytes(benchmark::State &state)
	{
		SDisk	&disk = Disk();
		const u64	size = Files().m_Plain.size();
		std::vector<u8>	copy(size);
		for (auto _ : state)
		{
			PFileStream	f = disk.m_FileSystem.OpenStream(CString(disk.m_Paths[0].c_str()), Open_Read, true);
			f->Read(copy.data(), size);
			f->Close();
			benchmark::DoNotOptimize(copy.data());
		}
		state.SetBytesProcessed(s64(state.iterations()) * s64(size));
	}
	BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

	void	BM_LoadRuvoFile(benchmark::State &state)
	{
		SDisk	&disk = Disk();
		// Throughput counts the chosen file's own size, which can differ between the two variants,
		// so compare them by time per load and not by MB/s.
		const u64	size = state.range(0) == 0 ? Files().m_Plain.size() : Files().m_FastLZ.size();
		for (auto _ : state)
		{
			CMessageStream	messages;
			SFilePackPath	path(PFilePack(), CString(disk.m_Paths[state.range(0)].c_str()));
			PResourceMesh	r = CResourceMesh::NewFromFile(&disk.m_FileSystem, path, messages);
			if (r == nullptr)
				state.SkipWithError("load failed");
			benchmark::DoNotOptimize(r.Get());
		}
		state.SetBytesProcessed(s64(state.iterations()) * s64(size));
		state.SetLabel(state.range(0) == 0 ? "plain kd-tree" : "FastLZ kd-tree");
	}
	BENCHMARK(BM_LoadRuvoFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

	void	BM_CopyFileBytes(benchmark::State &state)
	{
		const std::vector<u8>	&bytes = Files().m_Plain;
		std::vector<u8>			copy(bytes.size());
		for (auto _ : state)
		{
			// Reading moves the stream's position, so each pass needs a new stream starting at 0.
			CConstMemoryStream	in(bytes.data(), u32(bytes.size()));
			in.Read(copy.data(), copy.size());
			benchmark::DoNotOptimize(copy.data());
		}
		state.SetBytesProcessed(s64(state.iterations()) * s64(bytes.size()));
	}
	BENCHMARK(BM_CopyFileBytes)->Unit(benchmark::kMillisecond);

	void	BM_LoadRuvo(benchmark::State &state)
	{
		const std::vector<u8>	&bytes = state.range(0) == 0 ? Files().m_Plain : Files().m_FastLZ;
		for (auto _ : state)
		{
			CConstMemoryStream	in(bytes.data(), u32(bytes.size()));
			CMessageStream		messages;
			PResourceMesh		r = CResourceMesh::NewFromStream(in, messages);
			// A mesh that arrives without its kd-tree counts as a failure, since its load would
			// skip part of the work being measured.
			if (r == nullptr || r->Batches()[0]->m_Mesh->KdTree() == nullptr)
				state.SkipWithError("load failed");
			// r goes out of scope in each pass, so releasing the loaded resource is timed too.
			benchmark::DoNotOptimize(r.Get());
		}
		state.SetBytesProcessed(s64(state.iterations()) * s64(bytes.size()));
		state.SetLabel(state.range(0) == 0 ? "plain kd-tree" : "FastLZ kd-tree");
	}
	BENCHMARK(BM_LoadRuvo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

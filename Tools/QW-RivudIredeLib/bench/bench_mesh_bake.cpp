// The mesh bake of a generated sphere of 100k triangles (T = 400, Q = 125:
// 50526 vertices), stage by stage.
//
// Build: the procedural batch, against a plain loop writing the same floats
// (16 per vertex) and indices into arrays. Generation: the geometry
// generator's whole Generate (build, post-process). Kd-tree and sampling:
// the default kd-tree (forced) and the surface-sampling table of the
// sphere. Write and read: the baked mesh file with those structures,
// against the same mesh without them through the same writer and reader.
#include "bench_baker_start.h"

#include "RivudIrede_AssetGeneratorGeometry_Graph.h"

#include "ge_mesh_kdtree.h"
#include "hbo_context.h"
#include "kr_file_controller.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// T and Q fix the size: (400 + 1) * (125 + 1) = 50526 vertices and 2 * 400 * 125 = 100000
	// triangles. The plain loop and the generator benchmark repeat these two counts by hand, so a
	// change here must be made there too.
	SProceduralMeshDesc	Sphere()
	{
		SProceduralMeshDesc	d;
		d.m_SourceType = GeometrySource_Sphere;
		d.m_SubdivisionsTheta = 400;
		d.m_SubdivisionsPhi = 125;
		return d;
	}

	// On false the error is already recorded in the state, so a caller just returns before
	// entering its timing loop.
	bool	Started(benchmark::State &state)
	{
		if (QwBakerBench::Start())
			return true;
		state.SkipWithError("libraries did not start");
		return false;
	}

	void	BM_MeshSphereBuild(benchmark::State &state)
	{
		if (!Started(state))
			return;
		const SProceduralMeshDesc	d = Sphere();
		// The batch returned by an iteration is a temporary released in that same iteration, so
		// its release is timed with its construction.
		for (auto _ : state)
			benchmark::DoNotOptimize(ProceduralMeshes::BuildBatch(d));
	}

	// The same floats and indices, written into plain arrays.
	void	BM_MeshSpherePlainLoop(benchmark::State &state)
	{
		// A row holds one vertex more than it has quads: columns 0 and T lie at the same place but
		// carry the texture coordinates 0 and 1.
		const u32	T = 400, Q = 125, row = T + 1;
		for (auto _ : state)
		{
			// Allocated inside the timed loop, as BuildBatch also has to make its storage anew
			// each time. Here that is 126 * 401 * 16 = 808416 floats, which the vector zeroes
			// before the loop fills them.
			std::vector<float>	v(size_t(Q + 1) * row * 16);
			std::vector<u32>	idx(size_t(6) * Q * T);
			float	*out = v.data();
			for (u32 i = 0; i <= Q; ++i)
			{
				// phi runs from -pi/2 at row 0 to +pi/2 at row Q. With the y of the normal being
				// -sin(phi), row 0 is the pole at +y. These terms depend on the row alone, so they
				// stay out of the inner loop.
				const float	fi = float(i) * (1.0f / float(Q)), phi = (fi - 0.5f) * 3.1415927f;
				const float	cp = cosf(phi), sp = sinf(phi);
				for (u32 x = 0; x <= T; ++x, out += 16)
				{
					const float	fx = float(x) * (1.0f / float(T)), theta = fx * 6.2831855f;
					const float	ct = cosf(theta), st = sinf(theta);
					const float	n[3] = { cp * ct, -sp, cp * st };
					// Position (the normal times the radius 0.5), normal, tangent with its sign in
					// w, texture coordinate, white colour: 3 + 3 + 4 + 2 + 4 = 16 floats. The
					// tangent is the direction of growing theta, which stays of unit length even
					// at the poles, where cp is 0.
					const float	values[16] = { 0.5f * n[0], 0.5f * n[1], 0.5f * n[2], n[0], n[1], n[2], -st, 0.0f, ct, 1.0f, fx, fi, 1.0f, 1.0f, 1.0f, 1.0f };
					memcpy(out, values, sizeof(values));
				}
			}
			u32	*o = idx.data();
			for (u32 i = 0; i < Q; ++i)
				for (u32 x = 0; x < T; ++x, o += 6)
				{
					// b is the quad's corner in row i, and b + row the same column one row on. For
					// i = 1, x = 2: b = 403, giving the triangles (404, 805, 403) and (403, 805,
					// 804).
					const u32	b = i * row + x;
					o[0] = b + 1; o[1] = b + row + 1; o[2] = b; o[3] = b; o[4] = b + row + 1; o[5] = b + row;
				}
			// Nothing reads the arrays afterwards; passing their pointers out keeps the compiler
			// from dropping the loops that fill them.
			benchmark::DoNotOptimize(v.data());
			benchmark::DoNotOptimize(idx.data());
		}
	}

	void	BM_MeshSphereGenerate(benchmark::State &state)
	{
		if (!Started(state))
			return;
		// g below is a plain pointer into this object, so the reference must live until the last
		// iteration is over.
		const PBaseObject	object = HBO::CContext::NewObjectFromHandler(CAssetGeneratorGeometry_Graph::m_Handler, nullptr, nullptr);
		CAssetGeneratorGeometry_Graph	*g = HBO::Cast<CAssetGeneratorGeometry_Graph>(object.Get());
		if (g == nullptr)
		{
			state.SkipWithError("no generator");
			return;
		}
		// The effect link and the rebuild flags keep their defaults, so no effect is dispatched
		// and no normals or tangents are rebuilt in this measurement.
		g->m_Shape.m_SourceType = GeometrySource_Sphere;
		g->m_Shape.m_SubdivisionsTheta = 400;
		g->m_Shape.m_SubdivisionsPhi = 125;
		for (auto _ : state)
		{
			CMessageStream	messages;
			benchmark::DoNotOptimize(g->Generate(messages));
		}
	}

	void	BM_MeshSphereKdTree(benchmark::State &state)
	{
		if (!Started(state))
			return;
		// One mesh serves all iterations and is built outside the timing. From the second
		// iteration on it may already hold a tree, hence the forcing argument.
		const PResourceMeshBatch	batch = ProceduralMeshes::BuildBatch(Sphere());
		SKdTreeBuildConfig			config;
		for (auto _ : state)
			benchmark::DoNotOptimize(batch->m_Mesh->BuildKdTree(config, true));
	}

	void	BM_MeshSphereSampling(benchmark::State &state)
	{
		if (!Started(state))
			return;
		const PResourceMeshBatch	batch = ProceduralMeshes::BuildBatch(Sphere());
		for (auto _ : state)
			benchmark::DoNotOptimize(batch->m_Mesh->BuildSurfaceSamplingStructs(true));
	}

	// Arg 0: the plain mesh; 1: with its kd-tree (FastLZ) and sampling table.
	struct SMeshFile
	{
		std::string			m_Root;
		CFileSystem_LibC	m_FileSystem;
		PResourceMesh		m_Mesh = Mem::New<CResourceMesh>();
		CString				m_Path;

		explicit SMeshFile(bool structures)
		{
			// mkdtemp replaces the X characters in place, so the template has to be a writable
			// array and not a pointer to a literal.
			char	root[] = "/tmp/qw_bench_mesh_XXXXXX";
			m_Root = mkdtemp(root) != nullptr ? root : "/tmp";
			m_Path = CString((m_Root + "/sphere.ruvo").c_str());
			const PResourceMeshBatch	batch = ProceduralMeshes::BuildBatch(Sphere());
			// With structures false the test stops before BuildKdTree, so the plain mesh never
			// gets a tree.
			if (structures && batch->m_Mesh->BuildKdTree(SKdTreeBuildConfig(), true))
			{
				// KdTree() hands out a const tree, but its storage flags have to change before the
				// mesh is saved.
				CMeshKdTree	*tree = const_cast<CMeshKdTree*>(batch->m_Mesh->KdTree());
				// Only the two low bits are replaced, by 1; the higher flags stay. Flags of 6
				// would become 5.
				tree->SetStorageFlags((tree->StorageFlags() & ~3u) | 1u);
				batch->m_Mesh->BuildSurfaceSamplingStructs(true);
			}
			m_Mesh->AddBatch(batch, 0);
		}
		~SMeshFile()
		{
			// With an error code, remove_all reports a file system error instead of throwing it
			// out of the destructor, which would end the program.
			std::error_code	ec;
			std::filesystem::remove_all(m_Root, ec);
		}
		// Each call saves to the same path, so repeated calls time the rewriting of one file.
		bool	Write()
		{
			CMessageStream	messages;
			return CResourceMesh::Save(*m_Mesh, &m_FileSystem, m_Path, messages, SMeshStreamFormats(), PFilePack(), CCoordinateFrame::GlobalFrame());
		}
	};

	void	BM_MeshSphereWrite(benchmark::State &state)
	{
		if (!Started(state))
			return;
		// Building the mesh and its structures happens here, ahead of the loop, so only the saving
		// is timed.
		SMeshFile	file(state.range(0) != 0);
		for (auto _ : state)
		{
			if (!file.Write())
			{
				state.SkipWithError("write failed");
				// SkipWithError does not leave the loop by itself.
				break;
			}
		}
		state.counters["bytes"] = double(std::filesystem::file_size(file.m_Path.Str()));
	}

	void	BM_MeshSphereRead(benchmark::State &state)
	{
		if (!Started(state))
			return;
		SMeshFile	file(state.range(0) != 0);
		// One write before the loop supplies the file that every iteration loads.
		if (!file.Write())
		{
			state.SkipWithError("write failed");
			return;
		}
		for (auto _ : state)
		{
			CMessageStream	messages;
			benchmark::DoNotOptimize(CResourceMesh::NewFromFile(&file.m_FileSystem, SFilePackPath(PFilePack(), file.m_Path), messages));
		}
	}
}

BENCHMARK(BM_MeshSphereBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshSpherePlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshSphereGenerate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshSphereKdTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshSphereSampling)->Unit(benchmark::kMillisecond);
// Each Arg registers a separate run and arrives as state.range(0); the gap between the two runs is
// what the tree and the table cost.
BENCHMARK(BM_MeshSphereWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshSphereRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Fuzz entry over baked mesh files (".ruvo"): the whole read of a resource
// from bytes, a write of whatever loaded, in two current frames, and the
// structures a mesh builds on first use (kd-tree, projection) with a few
// sphere sweeps through them.
//
// Built as a libFuzzer target with clang. With other compilers a small
// deterministic driver (main below) feeds the entry the seed folders, files
// the writer makes in memory, every truncation and bit flips of them, and
// random bytes behind a valid header; the sanitizer preset catches any
// overread, overrun or leak. "--write-seeds <folder>" stores the built-in
// files there.
#include "qw_fuzz_boot.h"
#include "ge_mesh_file.h"
#include "ge_mesh_kdtree.h"
#include "ge_mesh_resource.h"
#include "ge_revududuzu.h"
#include "ge_vertex_semantics.h"
#include "kr_kernel.h"
#include "kr_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
		{
			const CQWRevududuzuBase::Config	config;
			booted = QwFuzz::BootQuietKernel() && Revududuzu::MeshModule().Startup(config) && Revududuzu::MeshDeformersModule().Startup(config) &&
					 Revududuzu::MeshResourceModule().Startup(config) && Revududuzu::MeshKdTreeModule().Startup(config);
		}
		return booted;
	}

#ifndef QW_LIBFUZZER
	// A grid mesh with the given streams, each filled with small values.
	PMeshNew	Grid(u32 n, const std::vector<u32> &codes, bool interleaved)
	{
		SMeshStreams	s(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes.data(), u32(codes.size())), interleaved);
		s.m_VStream.Resize(n * n);
		for (u32 k = 0; k < s.m_VStream.m_Descriptor.Count(); ++k)
		{
			u32	stride = 0, count = 0;
			u8	*p = s.m_VStream.StreamData(k, stride, count);
			const u32	size = SVertexDeclaration::ElementSize(s.m_VStream.m_Descriptor.Code(k));
			for (u32 i = 0; i < count; ++i)
			{
				float	f[4] = { float(i % n), float((i * 3) % 4) * 0.25f, float(i / n), 1.0f };
				if (VertexStreamCode::Semantic(s.m_VStream.m_Descriptor.Code(k)) >= 4)
					f[0] /= float(n), f[2] /= float(n);
				memcpy(p + u64(i) * stride, f, size < 16 ? size : 16);
			}
		}
		std::vector<u32>	idx;
		for (u32 z = 0; z + 1 < n; ++z)
			for (u32 x = 0; x + 1 < n; ++x)
			{
				const u32	a = z * n + x;
				idx.insert(idx.end(), { a, a + n, a + 1, a + 1, a + n, a + n + 1 });
			}
		s.m_IStream.AppendIndices(idx.data(), u32(idx.size()), 0, CMeshIStream::TriangleList);
		return Mem::New<CMeshNew>(s);
	}

	std::vector<u8>	Bytes(const CResourceMesh &r, const SMeshStreamFormats &formats, ECoordinateFrame frame)
	{
		CDynamicMemoryStream	out;
		if (!CResourceMeshFileSerializer_V01::WriteFile(out, r, formats, frame))
			return std::vector<u8>();
		return std::vector<u8>(out.Data(), out.Data() + out.Tell());
	}

	std::vector<std::vector<u8>>	BuiltInSeeds()
	{
		std::vector<std::vector<u8>>	seeds;
		const u32	uv1 = (VertexSemantics::UvStreamName(1) << 8) | 0x1D;
		for (u32 variant = 0; variant < 3; ++variant)
		{
			PMeshNew	mesh = Grid(4, { 0x19E, 0x29E, 0x39F, 0x403, 0x51D, uv1 }, variant == 1);
			mesh->SetName(CString("seed"));
			SKdTreeBuildConfig	shallowTree;
			shallowTree.m_MaxDepth = 4;
			mesh->BuildKdTree(shallowTree, false);
			if (mesh->KdTree() != nullptr)
				const_cast<CMeshKdTree*>(mesh->KdTree())->SetStorageFlags(variant == 1 ? 1 : 0);
			const u32							tetra[8] = { 0, 1, 4, 5, 1, 2, 5, 16 };
			const CMeshNew::SWeightedVertex		weighted[1] = { { { 0, 1, 2 }, { 0.25f, 0.5f, 0.25f } } };
			mesh->SetTetrahedra(TMemoryView<const u32>(tetra), TMemoryView<const CMeshNew::SWeightedVertex>(weighted));
			mesh->EnsureAllSamplingStructs(false);
			if (variant == 0)
			{
				SUV2PCBuildSettings	shallow;		// keeps the seed small
				shallow.MaxDepth = 3;
				mesh->EnsureUVToPCoordsStructs(shallow, false);
			}
			std::vector<float>	weights;
			std::vector<u32>	bones;
			std::vector<u32>	ranges;
			if (variant == 2)
				ranges = { 0, 8 };		// 8 vertices with one influence, 8 with two
			for (u32 v = 0; v < 16; ++v)
			{
				const u32	influences = variant == 2 ? (v < 8 ? 1 : 2) : 2;
				for (u32 k = 0; k < influences; ++k)
				{
					weights.push_back(k == 0 ? 0.75f : 0.25f);
					bones.push_back(k);
				}
			}
			CBaseSkinningStreams	*skin = CBaseSkinningStreams::Create(16, TMemoryView<const float>(weights.data(), u32(weights.size())),
																		 TMemoryView<const u32>(bones.data(), u32(bones.size())),
																		 TMemoryView<const u32>(ranges.data(), u32(ranges.size())), 0);
			PResourceMesh	r = Mem::New<CResourceMesh>();
			r->AddMeshBatch(CString("stone"), mesh, variant, skin);
			Mem::Delete(skin);
			CMeshVStream	diff;
			const u32		code = 0x11E;
			diff.Reformat(TMemoryView<const u32>(&code, 1), false);
			diff.Resize(2);
			const u32		targets[2] = { 3, 9 };
			if (PSparseMorph morph = CSparseMorph::Create(CString("bulge"), diff, TMemoryView<const u32>(targets)))
				r->Batches()[0]->AddMorph(morph);
			SMeshStreamFormats	formats;
			if (variant == 2)
			{
				formats.m_Positions = SMeshStreamFormats::Stored_U16;
				formats.m_Normals = SMeshStreamFormats::Stored_F16;
				formats.m_Texcoords = SMeshStreamFormats::Stored_U16;
			}
			seeds.push_back(Bytes(*r, formats, variant == 2 ? User_Frame_0 : Right_Handed_Y_Up));
		}
		seeds.push_back(Bytes(CResourceMesh(), SMeshStreamFormats(), Right_Handed_Y_Up));
		{
			// A 3 x 3 grid with one corner 2^91 out of its plane: its kd-tree,
			// built on first use, used to split without end.
			const u32		code = 0x11E;
			SMeshStreams	s(4, CMeshIStream::TriangleList, TMemoryView<const u32>(&code, 1), true);
			s.m_VStream.Resize(9);
			TStridedMemoryView<u8>	p = s.BuiltinStream(VertexSemantic_Position, 30);
			for (u32 i = 0; i < 9; ++i)
			{
				const float	f[3] = { float(i % 3), float(i / 3), i == 7 ? 0x1p+91f : 0.0f };
				memcpy(&p[i], f, 12);
			}
			const u32	idx[24] = { 7, 6, 7, 7, 7, 8, 7, 8, 7, 7, 5, 5, 3, 6, 5, 3, 0, 6, 0, 7, 5, 8, 5, 0 };
			s.m_IStream.AppendIndices(idx, 24, 0, CMeshIStream::TriangleList);
			PResourceMesh	r = Mem::New<CResourceMesh>();
			r->AddMeshBatch(CString("grid"), Mem::New<CMeshNew>(s), 0, nullptr);
			seeds.push_back(Bytes(*r, SMeshStreamFormats(), Right_Handed_Y_Up));
		}
		return seeds;
	}
#endif
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x7FFFFFFF || !Boot())
		return 0;
	for (ECoordinateFrame current : { Right_Handed_Y_Up, Left_Handed_Z_Up })
	{
		CCoordinateFrame::SetGlobalFrame(current);
		CConstMemoryStream	stream(data, u32(size));
		CMessageStream		messages;
		PResourceMesh		r = CResourceMesh::NewFromStream(stream, messages);
		if (r == nullptr)
			continue;
		// What loaded is whole: every index names a vertex, and it writes.
		for (const PResourceMeshBatch &batch : r->Batches())
		{
			const SMeshStreams	&s = batch->m_Mesh->Streams();
			if (s.m_IStream.Count() != 0 && s.m_IStream.MaxIndex() >= s.VertexCount())
				__builtin_trap();
		}
		CDynamicMemoryStream	out;
		CResourceMeshFileSerializer_V01::WriteFile(out, *r, SMeshStreamFormats(), current);
		// What a shape does with it first: a kd-tree and a projection, then traces.
		for (const PResourceMeshBatch &batch : r->Batches())
		{
			CMeshNew	&mesh = *batch->m_Mesh;
			mesh.SetupRuntimeStructs(false, true);
			mesh.SetupProjectionAccel();
			CFloat4	o[4], d[4];
			float	dist[4], radii[4] = { 0.0f, 0.05f, 0.5f, 0.0f };
			for (u32 i = 0; i < 4; ++i)
			{
				o[i] = CFloat4(float(i) - 1.5f, 5.0f, float(i % 2), 1.0f);
				d[i] = CFloat4(CFloat3(0.1f * float(i), -1.0f, 0.05f).Normalized(), 20.0f);
				dist[i] = 20.0f;
			}
			SSweptPointsBounds	packet;
			packet.Build(TMemoryView<const CFloat4>(o, 4), TMemoryView<const CFloat4>(d, 4), TMemoryView<const u32>());
			packet.m_Bounds = CAABB(CFloat3(-1e30f), CFloat3(1e30f));
			packet.m_Radii = TMemoryView<const float>(radii, 4);
			SSweptPointsResults	results;
			results.m_Count = 4;
			results.m_Distances = dist;
			mesh.Trace(0, packet, results, 0, 0);
			mesh.Trace(4, packet, results, 0, 0);
		}
	}
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	Boot();
	return 0;
}

#ifndef QW_LIBFUZZER
// Arguments: folders of seed files, or "--write-seeds <folder>".
int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	if (argc == 3 && std::string(argv[1]) == "--write-seeds")
	{
		const std::vector<std::vector<u8>>	seeds = BuiltInSeeds();
		for (size_t i = 0; i < seeds.size(); ++i)
		{
			std::ofstream	f(std::string(argv[2]) + "/seed_" + std::to_string(i) + ".ruvo", std::ios::binary);
			f.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
		}
		return 0;
	}
	std::mt19937					rng(28);
	// The seed folder holds the built-in files; without one they are made here.
	std::vector<std::vector<u8>>	seeds;
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	if (seeds.empty())
		seeds = BuiltInSeeds();
	u64	runs = QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 300);
	const QwFuzz::CSweepBudget	budget;

	// Random bytes behind a valid header.
	std::vector<u8>	input;
	for (u32 i = 0; i < 3000 && !budget.Over(0.2); ++i)
	{
		input.resize(8 + rng() % 300);
		for (u8 &b : input)
			b = u8(rng());
		input[0] = 1;
		input[4] = u8(rng() % 3);
		input[5] = input[6] = input[7] = 0;
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}
	printf("fuzz_ruvo_reader: %llu inputs\n", (unsigned long long)runs);
	return 0;
}
#endif

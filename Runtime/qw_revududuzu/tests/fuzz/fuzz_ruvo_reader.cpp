// Fuzz entry over baked mesh files (".ruvo"): the whole read of a resource
// from bytes, then a write of whatever loaded, in two current frames.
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

	// Random bytes behind a valid header.
	std::vector<u8>	input;
	for (u32 i = 0; i < 3000; ++i)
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

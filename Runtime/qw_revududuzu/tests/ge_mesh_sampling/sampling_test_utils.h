// Meshes, random contexts and the mesh module for the sampler tests.
#pragma once

#include "ge_mesh.h"
#include "ge_mesh_sampler.h"
#include "ge_revududuzu.h"
#include "eu_particle_random.h"
#include "kr_caps_cpu.h"
#include "kr_random_generators.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace SamplingTest
{
	using namespace Flarewisp;

	// Turns plain vectors into a mesh, puts a seeded generator behind a random context, switches
	// the CPU features in use and scores counts against expected proportions. A suite starts the
	// mesh module first; a test then fills an SMeshDesc, passes it to MakeMesh and samples the
	// result through an SRandom. The enabled CPU features are shared state, so a test that forces
	// the generic form has to restore them afterwards.
	constexpr u32	kPos = 0x11E;	// Position F32x3
	constexpr u32	kNrm = 0x25E;	// Normal F32x3
	constexpr u32	kCol = 0x41F;	// Color F32x4
	constexpr u32	kUv = 0x51D;	// Texcoord F32x2

	// The mesh module (log class, kernel slots) for a test suite.
	inline void	StartMeshModule()
	{
		CQWRevududuzuBase::Config	config;
		ASSERT_TRUE(Revududuzu::MeshModule().Startup(config));
	}
	inline void	StopMeshModule() { Revududuzu::MeshModule().Shutdown(); }

	// Positions (and optionally UVs, colours, normals) with indices.
	struct SMeshDesc
	{
		std::vector<CFloat3>	m_Positions;
		std::vector<u32>		m_Indices;
		CMeshIStream::EPrimitive	m_Mode = CMeshIStream::TriangleList;
		// Each optional array must be empty or match the positions in length, because MakeMesh
		// copies one entry per vertex from it.
		std::vector<CFloat2>	m_Uvs;
		std::vector<CFloat4>	m_Colors;
		std::vector<CFloat3>	m_Normals;
		u32						m_IndexSize = 4;
	};

	inline PMeshNew	MakeMesh(const SMeshDesc &d)
	{
		std::vector<u32>	codes = { kPos };
		if (!d.m_Normals.empty()) codes.push_back(kNrm);
		if (!d.m_Colors.empty()) codes.push_back(kCol);
		if (!d.m_Uvs.empty()) codes.push_back(kUv);
		SMeshStreams	s(d.m_IndexSize, d.m_Mode, TMemoryView<const u32>(codes.data(), u32(codes.size())), false);
		// The stream needs its vertex count before fill asks for views, since a view's count
		// drives the copy loop.
		EXPECT_TRUE(s.m_VStream.Resize(u32(d.m_Positions.size())));
		auto	fill = [&](u32 semantic, u32 format, const void *src, u32 bytes)
		{
			// The destination advances by the view's stride, the source by tightly packed
			// elements: position 2 is read from byte 24.
			TStridedMemoryView<u8>	v = s.BuiltinStream(semantic, format);
			for (u32 i = 0; i < v.Count(); ++i)
				memcpy(&v[i], static_cast<const u8*>(src) + i * bytes, bytes);
		};
		fill(VertexSemantic_Position, SVertexDeclaration::Format_F32x3, d.m_Positions.data(), 12);
		if (!d.m_Normals.empty()) fill(VertexSemantic_Normal, SVertexDeclaration::Format_F32x3, d.m_Normals.data(), 12);
		if (!d.m_Colors.empty()) fill(VertexSemantic_Color, SVertexDeclaration::Format_F32x4, d.m_Colors.data(), 16);
		if (!d.m_Uvs.empty()) fill(VertexSemantic_Texcoord, SVertexDeclaration::Format_F32x2, d.m_Uvs.data(), 8);
		s.m_IStream.AppendIndices(d.m_Indices.data(), u32(d.m_Indices.size()), 0, d.m_Mode);
		return PMeshNew(Mem::New<CMeshNew>(s));
	}

	// A seeded generator behind a context without lanes.
	struct SRandom
	{
		CMersenneTwisterRandomGenerators	m_Generator;
		CParticleRandomContext				m_Context;
		explicit SRandom(u32 seed = 1234) : m_Context(&m_Generator, nullptr, 0) { m_Generator.Seed(seed); }
	};

	// Forces the generic generators (AVX2 bits cleared) or restores every detected feature.
	inline void	ForceGeneric(bool generic)
	{
		CPU::CCaps	*caps = CPU::MutableCaps();
		ASSERT_NE(caps, nullptr);
		const u64	avx2 = CPU::FeatureBit(CPU::Feature_AVX2_ALU) | CPU::FeatureBit(CPU::Feature_AVX2_Gather);
		caps->SetEnabledFeatures(generic ? ~avx2 : CPU::AllFeatures);
	}

	inline bool	HasAVX2()
	{
		const CPU::CCaps	*caps = CPU::Caps();
		// Tests the detected set, not the enabled one that ForceGeneric writes, and needs both
		// bits.
		return caps != nullptr && (caps->m_DetectedFeatures & CPU::FeatureBit(CPU::Feature_AVX2_ALU)) && (caps->m_DetectedFeatures & CPU::FeatureBit(CPU::Feature_AVX2_Gather));
	}

	// Pearson's statistic of observed counts against expected proportions.
	inline double	ChiSquare(const std::vector<u32> &observed, const std::vector<double> &weights)
	{
		double	total = 0.0, wsum = 0.0;
		for (u32 o : observed) total += o;
		for (double w : weights) wsum += w;
		double	x = 0.0;
		for (size_t i = 0; i < observed.size(); ++i)
		{
			// Weights need not sum to 1, but their sum must not be 0. With 30000 draws and weights
			// 1, 0, 3 the expected counts are 7500, 0 and 22500; the middle bin must then be
			// exactly empty and is skipped, as it would divide by zero.
			const double	e = total * weights[i] / wsum;
			if (e == 0.0)
			{
				EXPECT_EQ(observed[i], 0u) << "bin " << i;
				continue;
			}
			x += (observed[i] - e) * (observed[i] - e) / e;
		}
		return x;
	}
}

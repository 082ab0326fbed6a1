// Shared by the skinning tests: the toolbox started per test, 16-byte aligned
// vertex arrays, streams built by hand (also hostile ones) and requests.
#pragma once

#include "pt_particles_toolbox.h"
#include "pt_skinning.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SkinTest
{
	using namespace Flarewisp;

	class CToolboxTest : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(ParticlesToolbox::Startup()); }
		void	TearDown() override { ParticlesToolbox::Shutdown(); }
	};

	// Vertex arrays of 16-byte elements.
	struct SVertices
	{
		std::vector<CFloat4>	m_Data;

		explicit SVertices(u32 count, const CFloat4 &fill = CFloat4(0.0f)) : m_Data(count, fill) {}
		TStridedMemoryView<const CFloat3>	In3() const { return TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(m_Data.data()), u32(m_Data.size()), 16); }
		TStridedMemoryView<const CFloat4>	In4() const { return TStridedMemoryView<const CFloat4>(m_Data.data(), u32(m_Data.size()), 16); }
		TStridedMemoryView<CFloat4>			Out() { return TStridedMemoryView<CFloat4>(m_Data.data(), u32(m_Data.size()), 16); }
	};

	// Streams with any layout, hostile ones included: the fields as given.
	template<typename _Index>
	class CRawStreams : public CBaseSkinningStreams
	{
	public:
		CRawStreams(u32 vertices, u8 maxInfluences, std::vector<float> weights, std::vector<_Index> indices, std::vector<u32> spans = {})
		:	m_W(std::move(weights)), m_I(std::move(indices)), m_S(std::move(spans))
		{
			m_Weights = m_W.data();
			m_Indices = m_I.data();
			m_Count = u32(m_W.size());
			m_IndexSize = sizeof(_Index);
			m_VertexCount = vertices;
			m_MaxInfluences = maxInfluences;
			m_InfluenceRanges = m_S.empty() ? nullptr : m_S.data();
			m_InfluenceRangeCount = u32(m_S.size());
		}
		CBaseSkinningStreams	*Clone() const override { return nullptr; }

		std::vector<float>		m_W;
		std::vector<_Index>		m_I;
		std::vector<u32>		m_S;
	};

	// Every vertex on bone 0 with weight 1, one influence.
	inline CRawStreams<u8>	OneBone(u32 vertices)
	{
		return CRawStreams<u8>(vertices, 1, std::vector<float>(vertices, 1.0f), std::vector<u8>(vertices, 0));
	}

	inline CFloat4x4	Translation(float x, float y, float z)
	{
		CFloat4x4	m = CFloat4x4::Identity();
		m[3] = CFloat4(x, y, z, 1.0f);
		return m;
	}

	inline bool	Logged(const QwTest::CScopedCapture &log, s32 level, const std::string &prefix)
	{
		for (const QwTest::CCaptureListener::SMessage &m : log->Messages())
			if (m.m_Level == level && m.m_ClassName == "ParticlesToolbox" && m.m_Text.compare(0, prefix.size(), prefix) == 0)
				return true;
		return false;
	}
}

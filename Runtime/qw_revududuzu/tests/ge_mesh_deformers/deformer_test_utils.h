// Shared by the deformer-data tests: a fixture that starts the module whose
// log class morphs and skinning streams report under, and log lookups.
#pragma once

#include "ge_revududuzu.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace DeformerTest
{
	using namespace Flarewisp;

	class CDeformerTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(Revududuzu::MeshModule().Startup(CQWRevududuzuBase::Config()));
			ASSERT_TRUE(Revududuzu::MeshDeformersModule().Startup(CQWRevududuzuBase::Config()));
		}
		void	TearDown() override
		{
			Revududuzu::MeshDeformersModule().Shutdown();
			Revududuzu::MeshModule().Shutdown();
		}

		// The one message that contains `text`, at `level` in the deformers' class.
		static bool	Logged(const QwTest::CScopedCapture &capture, s32 level, const std::string &text)
		{
			for (const QwTest::CCaptureListener::SMessage &m : capture->Messages())
				if (m.m_Level == level && m.m_ClassName == "Revududuzu|MeshDeformers" && m.m_Text == text)
					return true;
			return false;
		}
	};
}

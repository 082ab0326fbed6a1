// The fixture of the integration's suites that need the runtime: started
// once per suite inside the stand-in with the deliverable's steps, a fresh
// "res://" folder per test, the kernel's file system at hand as the
// controller, and what Godot printed before the test dropped.
#pragma once

#include "qw_godot_env.h"

#include "internal/qw_file_system.h"
#include "kr_file.h"

#include <gtest/gtest.h>

namespace QwGodotTest
{
	class CRuntimeTest : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(StartRuntime()); }
		static void	TearDownTestSuite() { StopRuntime(); }

		void	SetUp() override
		{
			m_FileSystem = Flarewisp::QWFileSystemController::Of(Flarewisp::File::DefaultFileSystem());
			ASSERT_NE(m_FileSystem, nullptr);
			TakeErrors();
		}

		Flarewisp::QWFileSystemController	*m_FileSystem = nullptr;
		CResourceFolder						m_Folder;
	};
}

// The host's samples in the in-process tests: a sample's path, and its bake
// made the way the host bakes it (host_bake.h), into a test's folder.
#pragma once

#include "host_bake.h"
#include "qw_captured_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace QwHostCheck
{
	inline std::string	SamplePath(const char *name) { return std::string(QW_HOST_SAMPLES_DIR) + "/" + name + ".qwfx"; }

	// False, the bake's errors reported as a test failure, when `source` does
	// not bake into `baked`.
	inline bool	BakeSample(const std::string &source, const std::string &baked)
	{
		QwHost::SBakeOptions	options;
		options.m_SourcePath = source.c_str();
		options.m_OutPath = baked.c_str();
		QwTest::CCapturedStream	out, errors;
		const int	code = QwHost::BakeEffect(options, out.File(), errors.File());
		EXPECT_EQ(code, 0) << source << ": " << errors.Text();
		return code == 0;
	}
}

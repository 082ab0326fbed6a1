// The host's samples as the in-process tests play them: a sample's source
// path, and the source baked as `qw_host --bake` bakes it (the editor's
// configuration, host_bake.h) into a folder of the test's own. A sample's own
// folder of resources (named like it, beside it) goes beside its bake, as an
// export puts a bake's dependencies beside it.
#pragma once

#include "host_bake.h"
#include "qw_captured_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace QwHostCheck
{
	inline std::string	SamplePath(const char *name) { return std::string(QW_HOST_SAMPLES_DIR) + "/" + name + ".qwfx"; }

	// False, the bake's errors reported as a test failure, when `source` does
	// not bake into `baked` (for the editor build version `buildVersion`, null
	// for the host's default).
	inline bool	BakeSample(const std::string &source, const std::string &baked, const char *buildVersion = nullptr)
	{
		QwHost::SBakeOptions	options;
		options.m_SourcePath = source.c_str();
		options.m_OutPath = baked.c_str();
		options.m_BuildVersion = buildVersion;
		QwTest::CCapturedStream	out, errors;
		const int	code = QwHost::BakeEffect(options, out.File(), errors.File());
		EXPECT_EQ(code, 0) << source << ": " << errors.Text();
		return code == 0;
	}

	// `source` baked into `folder`/`name`.qwb, with the folder of resources
	// named like the source copied into `folder`; the bake's path, or "" (and
	// a test failure with the baker's reasons) when it does not bake.
	inline std::string	BakeInto(const std::string &source, const std::string &folder, const std::string &name)
	{
		namespace fs = std::filesystem;
		const fs::path	resources = fs::path(source).replace_extension();
		const fs::path	beside = fs::path(folder) / resources.filename();
		std::error_code	ec;
		if (fs::is_directory(resources) && !fs::exists(beside))		// a bake into the source's own folder has them already
			fs::copy(resources, beside, fs::copy_options::recursive, ec);
		EXPECT_FALSE(ec) << resources << ": " << ec.message();
		const std::string	baked = folder + "/" + name + ".qwb";
		return BakeSample(source, baked) ? baked : std::string();
	}

	// The source, then its bake into `folder`.
	inline std::vector<std::string>	SourceAndBake(const std::string &source, const std::string &folder)
	{
		const std::string	name = std::filesystem::path(source).stem().string();
		return { source, BakeInto(source, folder, name) };
	}
}

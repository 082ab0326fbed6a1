// Compiler test binaries: the "Compiler" log class registered once, and the
// captured log lines of that class.
#pragma once

#include "cp_log.h"

#include "qw_test_env.h"

#include "kr_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QwCompilerTest
{
	inline std::vector<std::string>	CompilerLines(const QwTest::CScopedCapture &capture)
	{
		std::vector<std::string>	lines;
		for (const auto &m : capture->Messages())
		{
			if (m.m_LogClass == Flarewisp::Compiler::LogClass())
				lines.push_back(m.m_Text);
		}
		return lines;
	}

	class CCompilerLogTest : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite()
		{
			// Unknown before the library's first start-up, invalid after a shutdown.
			const Flarewisp::u32	logClass = Flarewisp::Compiler::LogClass();
			if (logClass == Flarewisp::CLog::kClassUnknown || logClass == Flarewisp::kInvalidIndex)
				Flarewisp::Compiler::SetLogClass(Flarewisp::CLog::RegisterLogClass("Compiler"));
		}
	};
}

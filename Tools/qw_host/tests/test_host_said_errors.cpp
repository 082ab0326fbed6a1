// A play that says an error on the way (a material statement that lost its
// ';', a material feature the reader dropped, an image cut short, a graph
// that cannot build) writes its frames whole and exits 1, as a bake that
// says one does; a play that says none is unchanged, and every sample plays
// saying none. Played in the test's process, in copies of the samples in a
// folder of the test's own.
#include "host_image_check.h"
#include "host_messages.h"
#include "host_player.h"
#include "host_test_files.h"
#include "qw_captured_stream.h"

#include "kr_mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	namespace fs = std::filesystem;

	const std::string	kSamples = QW_HOST_SAMPLES_DIR;
	constexpr u32		kFrames = 2;

	struct SPlayed
	{
		int			m_Code = -1;
		std::string	m_Errors;		// what the play printed (the log's lines go to the process's standard error)
		TRefPtr<CLoggedErrors>	m_Logged;	// the log's error lines
		bool		m_SaidAnError = false;	// printed or logged

		bool	Said(const std::string &text) const { return m_Errors.find(text) != std::string::npos || m_Logged->Said(CString(text.c_str())); }
	};

	class HostSaidErrors : public ::testing::Test
	{
	protected:
		// The sample `effect` and the files beside it it reads, copied into
		// the folder `pack`; the effect's path there.
		std::string	Pack(const std::string &pack, const std::string &effect)
		{
			const std::string	folder = m_Root + "/" + pack;
			fs::create_directories(folder);
			for (const char *file : { "billboard.qwma", "ribbon.qwma", "image_texels", effect.c_str() })
				fs::copy(kSamples + "/" + file, folder + "/" + file, fs::copy_options::recursive);
			return folder + "/" + effect;
		}

		SPlayed	Play(const std::string &effect, const std::string &frames)
		{
			SPlayOptions	options;
			options.m_EffectPath = effect.c_str();
			options.m_OutFolder = frames.c_str();
			options.m_Frames = kFrames;
			options.m_Width = 32;
			options.m_Height = 32;
			QwTest::CCapturedStream	out, errors;
			SPlayed	played;
			played.m_Logged = Mem::New<CLoggedErrors>();
			CLog::AddListener(played.m_Logged);
			played.m_Code = PlayEffect(options, out.File(), errors.File());
			CLog::RemoveListener(played.m_Logged);
			played.m_Errors = errors.Text();
			played.m_SaidAnError = played.m_Logged->Count() != 0 || played.Said("qw_host: error:");
			return played;
		}

		// Every frame of the play there, whole.
		static void	ExpectWholeFrames(const std::string &frames)
		{
			for (u32 i = 0; i < kFrames; ++i)
			{
				char	name[32];
				snprintf(name, sizeof(name), "/frame_%04u.png", unsigned(i));
				SImage		image;
				std::string	error;
				EXPECT_TRUE(ReadPng((frames + name).c_str(), image, error)) << frames << name << ": " << error;
			}
		}

		const CTestFolder	m_Folder{"qw_host_said_errors"};
		const std::string	m_Root = fs::canonical(m_Folder.Path()).string();
	};

	// The positions of the statement ends of an object file's text: its ';'
	// outside quoted strings.
	std::vector<size_t>	StatementEnds(const std::string &text)
	{
		std::vector<size_t>	ends;
		bool	quoted = false;
		for (size_t i = 0; i < text.size(); ++i)
		{
			if (quoted && text[i] == '\\')
				++i;
			else if (text[i] == '"')
				quoted = !quoted;
			else if (!quoted && text[i] == ';')
				ends.push_back(i);
		}
		return ends;
	}
}

TEST_F(HostSaidErrors, APlayThatSaysAnErrorWritesItsFramesAndExitsOne)
{
	const struct
	{
		const char	*m_Name;
		const char	*m_Effect;
		const char	*m_File;		// changed, below the pack
		const char	*m_From;		// its text replaced, or null: its last 12 bytes cut
		const char	*m_To;
		const char	*m_Said;		// printed or logged
	}	rows[] =
	{
		{ "a material statement without its ';'", "grid16.qwfx", "billboard.qwma", "\tFeatureName = \"Diffuse\";", "\tFeatureName = \"Diffuse\"",
		  "missing ';' after field \"FeatureName\" in \"billboard.qwma\" line 71" },
		{ "a material feature of a misspelt class", "grid16.qwfx", "billboard.qwma", "CParticleRendererFeature\t$00000013", "CParticleRendererFeatur\t$00000013",
		  "Couldn't find renderer feature 'Transparent' in 'billboard.qwma'" },
		{ "an image without its last chunk", "image_texels.qwfx", "image_texels/texels.png", nullptr, nullptr, "PNG loader: png error" },
	};
	for (const auto &row : rows)
	{
		SCOPED_TRACE(row.m_Name);
		const std::string	pack = "pack_" + std::to_string(&row - rows);
		const std::string	effect = Pack(pack, row.m_Effect);
		const std::string	file = m_Root + "/" + pack + "/" + row.m_File;
		const std::string	text = ReadText(file);
		ASSERT_TRUE(WriteText(file, row.m_From != nullptr ? Replaced(text, row.m_From, row.m_To) : text.substr(0, text.size() - 12)));
		const std::string	frames = m_Root + "/" + pack + "/frames";
		const SPlayed		played = Play(effect, frames);
		EXPECT_EQ(played.m_Code, 1) << played.m_Errors;
		EXPECT_TRUE(played.Said(row.m_Said)) << played.m_Errors;
		EXPECT_NE(played.m_Errors.find("qw_host: error: \"" + effect + "\" played with errors (said above)"), std::string::npos) << played.m_Errors;
		ExpectWholeFrames(frames);
	}
}

// Each statement of the samples' materials left out in turn: a play exits 0
// only where it says no error.
TEST_F(HostSaidErrors, EachMaterialStatementLeftOutFailsThePlayOrSaysNothing)
{
	const struct { const char *m_Effect; const char *m_Material; }	materials[] =
	{
		{ "grid16.qwfx", "billboard.qwma" },
		{ "ribbon.qwfx", "ribbon.qwma" },
	};
	for (const auto &m : materials)
	{
		const std::string	effect = Pack(m.m_Material, m.m_Effect);
		const std::string	file = m_Root + "/" + m.m_Material + "/" + m.m_Material;
		const std::string	text = ReadText(file);
		const std::vector<size_t>	ends = StatementEnds(text);
		ASSERT_GE(ends.size(), 20u) << file;
		u32	failed = 0;
		for (size_t end : ends)
		{
			const size_t	line = size_t(std::count(text.begin(), text.begin() + ptrdiff_t(end), '\n')) + 1;
			SCOPED_TRACE(std::string(m.m_Material) + " line " + std::to_string(line));
			ASSERT_TRUE(WriteText(file, std::string(text).erase(end, 1)));
			const SPlayed	played = Play(effect, m_Root + "/" + m.m_Material + "/frames");
			EXPECT_EQ(played.m_Code, played.m_SaidAnError ? 1 : 0) << played.m_Errors;
			failed += played.m_Code != 0 ? 1u : 0u;
		}
		EXPECT_NE(failed, 0u) << "no statement left out was said";
	}
}

TEST_F(HostSaidErrors, EverySamplePlaysSayingNoError)
{
	std::vector<std::string>	samples;
	for (const fs::directory_entry &e : fs::directory_iterator(kSamples))
	{
		if (e.path().extension() == ".qwfx")
			samples.push_back(e.path().filename().string());
	}
	std::sort(samples.begin(), samples.end());
	ASSERT_GE(samples.size(), 6u);
	for (const std::string &sample : samples)
	{
		SCOPED_TRACE(sample);
		const SPlayed	played = Play(kSamples + "/" + sample, m_Root + "/frames_" + sample);
		EXPECT_EQ(played.m_Code, 0) << played.m_Errors;
		EXPECT_FALSE(played.m_SaidAnError) << played.m_Errors;
	}
}

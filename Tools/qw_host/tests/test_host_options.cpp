/*
 * Checks the host's command line as plain data: arguments go in, and the filled options, the
 * verdict and the error text come out, with no effect played or baked. The parsing tests go
 * through one helper, which captures the error stream so its text can be compared too. The
 * remaining tests call the usage printer and the frame path builder directly. The usage test takes
 * its expected numbers from a default-constructed options struct, while the defaults test spells
 * them out, so changing a default means updating the latter.
 */
#include "host_options.h"
#include "qw_captured_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	struct SParse
	{
		bool				m_Ok = false;
		QwHost::SHostOptions	m_Options;
		std::string			m_Errors;
	};

	// Takes the vector by value because it adds to it. The vector is gone once this returns, but
	// its elements are string literals, so an option that points at an argument's text can still
	// be read from the result.
	SParse	_Parse(std::vector<const char*> args)
	{
		// Argument 0 is the program's name, as in main, so the cases list just what follows it.
		args.insert(args.begin(), "qw_host");
		SParse							result;
		QwTest::CCapturedStream	errors;
		result.m_Ok = QwHost::ParseCommandLine(int(args.size()), args.data(), result.m_Options, errors.File());
		// Read after the parse, when whatever it reported is in the stream.
		result.m_Errors = errors.Text();
		return result;
	}
}

TEST(HostOptions, BootModeAndPlayDefaults)
{
	const SParse	boot = _Parse({});
	ASSERT_TRUE(boot.m_Ok);
	EXPECT_FALSE(boot.m_Options.m_Play);
	EXPECT_FALSE(boot.m_Options.m_LogFile);
	EXPECT_TRUE(_Parse({ "--logfile" }).m_Options.m_LogFile);

	const SParse	play = _Parse({ "--play", "fx/grid.qwfx", "--out", "frames" });
	ASSERT_TRUE(play.m_Ok) << play.m_Errors;
	const QwHost::SPlayOptions	&o = play.m_Options.m_PlayOptions;
	EXPECT_TRUE(play.m_Options.m_Play);
	EXPECT_STREQ(o.m_EffectPath, "fx/grid.qwfx");
	EXPECT_STREQ(o.m_OutFolder, "frames");
	EXPECT_EQ(o.m_Frames, 60u);
	// Exact equality holds as both sides are the same float division; a default written as 0.0167
	// would fail.
	EXPECT_EQ(o.m_Dt, 1.0f / 60.0f);
	EXPECT_EQ(o.m_Width, 256u);
	EXPECT_EQ(o.m_Height, 256u);
	EXPECT_EQ(o.m_Camera, CFloat3(0.0f, 0.0f, 10.0f));
	EXPECT_EQ(o.m_LookAt, CFloat3(0.0f));
	EXPECT_EQ(o.m_FovDegrees, 60.0f);
	// 0 stands for "not given": on the command line it is refused (see the error cases), and the
	// usage describes this default as the kernel's pool.
	EXPECT_EQ(o.m_Workers, 0u);
	EXPECT_FALSE(o.m_Stats);
	EXPECT_EQ(play.m_Errors, "");
}

// The values differ from the defaults, so an option that is read but dropped shows up. The
// fractions (45.5, 3.5, 0.25, 0.5) are exact in binary, which lets them be compared with ==.
TEST(HostOptions, EveryPlayOptionInAnyOrder)
{
	// --play comes last, so "needs --play" can't be decided while reading --stats or --workers,
	// only once the line is complete. The camera's "-1e1,0,0.25" starts with a dash yet is a
	// value, not an option.
	const SParse	p = _Parse({ "--stats", "--workers", "8", "--fov", "45.5", "--look-at", "1,-2,3.5", "--camera", "-1e1,0,0.25",
								 "--size", "320x200", "--dt", "0.5", "--frames", "61", "--out", "o/", "--logfile", "--play", "e.qwfx" });
	ASSERT_TRUE(p.m_Ok) << p.m_Errors;
	const QwHost::SPlayOptions	&o = p.m_Options.m_PlayOptions;
	EXPECT_TRUE(p.m_Options.m_LogFile);
	EXPECT_TRUE(o.m_Stats);
	EXPECT_EQ(o.m_Workers, 8u);
	EXPECT_EQ(o.m_FovDegrees, 45.5f);
	EXPECT_EQ(o.m_LookAt, CFloat3(1.0f, -2.0f, 3.5f));
	EXPECT_EQ(o.m_Camera, CFloat3(-10.0f, 0.0f, 0.25f));
	EXPECT_EQ(o.m_Width, 320u);
	EXPECT_EQ(o.m_Height, 200u);
	EXPECT_EQ(o.m_Dt, 0.5f);
	EXPECT_EQ(o.m_Frames, 61u);
	EXPECT_STREQ(o.m_OutFolder, "o/");
}

TEST(HostOptions, BakeAndHelp)
{
	// --out serves both modes and is met here before the mode is known; it must still end up as
	// the bake's output file.
	const SParse	bake = _Parse({ "--out", "o/grid16.qwb", "--bake", "fx/grid16.qwfx" });
	ASSERT_TRUE(bake.m_Ok) << bake.m_Errors;
	EXPECT_TRUE(bake.m_Options.m_Bake);
	EXPECT_FALSE(bake.m_Options.m_Play);
	EXPECT_STREQ(bake.m_Options.m_BakeOptions.m_SourcePath, "fx/grid16.qwfx");
	EXPECT_STREQ(bake.m_Options.m_BakeOptions.m_OutPath, "o/grid16.qwb");
	EXPECT_FALSE(bake.m_Options.m_BakeOptions.m_KeepSource);
	EXPECT_TRUE(_Parse({ "--bake", "a.qwfx", "--keep-source", "--out", "a.qwb" }).m_Options.m_BakeOptions.m_KeepSource);

	// Help wins over everything else on the line, errors included.
	for (const std::vector<const char*> &args : { std::vector<const char*>{ "-h" }, { "--help" }, { "--play", "e", "--help" }, { "--fly", "-h" } })
	{
		const SParse	help = _Parse(args);
		EXPECT_TRUE(help.m_Ok);
		EXPECT_TRUE(help.m_Options.m_Help);
		// Holds even for "--play e --help", where --play was met first.
		EXPECT_FALSE(help.m_Options.m_Play);
		EXPECT_EQ(help.m_Errors, "");
	}
}

TEST(HostOptions, UsageErrorsGiveTheReasonAndTheUsage)
{
	struct SCase
	{
		std::vector<const char*>	m_Args;
		// The start of the expected message, not necessarily all of it: it is searched for right
		// after the "error: " prefix.
		const char					*m_Reason;
	};
	// Numbers are tried just outside their range (0 and 1000001 frames, 4097 pixels, 257 workers)
	// and beyond what their type holds: twenty nines exceed 64 bits, and 1e40 exceeds the largest
	// float, about 3.4e38. "0x10" is a width of 0 by a height of 10, not hexadecimal. "--look-at
	// 0,0,10" fails without any --camera because it equals the default camera position, which
	// leaves a zero direction.
	const SCase	cases[] =
	{
		{ { "--fly" }, "unknown option \"--fly\"" },
		{ { "--play" }, "--play needs an effect file" },
		// An option where a value belongs: the value is missing, not the option unknown.
		{ { "--play", "--out", "o3" }, "--play needs an effect file, not the option --out" },
		{ { "--bake", "--out", "o.qwb" }, "--bake needs an effect source, not the option --out" },
		{ { "--play", "e", "--out", "--frames", "3" }, "--out needs a folder (--play) or a file (--bake), not the option --frames" },
		{ { "--play", "" , "--out", "d" }, "--play needs an effect file" },
		{ { "--play", "e", "--play", "e", "--out", "d" }, "--play given twice" },
		{ { "--play", "e" }, "--play needs --out DIR" },
		{ { "--out", "d" }, "--out needs --play or --bake" },
		{ { "--bake", "e.qwfx" }, "--bake needs --out FILE" },
		{ { "--bake", "" , "--out", "f" }, "--bake needs an effect source" },
		{ { "--bake", "e.qwfx", "--out", "f", "--play", "e.qwfx" }, "--play and --bake exclude each other" },
		{ { "--bake", "e.qwfx", "--out", "f", "--frames", "3" }, "--frames needs --play" },
		{ { "--play", "e", "--out", "d", "--keep-source" }, "--keep-source needs --bake" },
		{ { "--logfile", "--stats" }, "--stats needs --play" },
		{ { "--play", "e", "--out", "d", "--frames" }, "--frames needs a whole number from 1 to 1000000" },
		{ { "--play", "e", "--out", "d", "--frames", "0" }, "--frames needs a whole number" },
		{ { "--play", "e", "--out", "d", "--frames", "1000001" }, "--frames needs a whole number" },
		{ { "--play", "e", "--out", "d", "--frames", "99999999999999999999" }, "--frames needs a whole number" },
		{ { "--play", "e", "--out", "d", "--frames", "-3" }, "--frames needs a whole number" },
		{ { "--play", "e", "--out", "d", "--frames", "6x" }, "--frames needs a whole number" },
		{ { "--play", "e", "--out", "d", "--dt", "0" }, "--dt needs a number of seconds above 0" },
		{ { "--play", "e", "--out", "d", "--dt", "-0.1" }, "--dt needs" },
		{ { "--play", "e", "--out", "d", "--dt", "inf" }, "--dt needs" },
		{ { "--play", "e", "--out", "d", "--dt", "1e40" }, "--dt needs" },
		{ { "--play", "e", "--out", "d", "--size", "0x10" }, "--size needs WxH, each from 1 to 4096" },
		{ { "--play", "e", "--out", "d", "--size", "10x" }, "--size needs WxH" },
		{ { "--play", "e", "--out", "d", "--size", "4097x1" }, "--size needs WxH" },
		{ { "--play", "e", "--out", "d", "--size", "256" }, "--size needs WxH" },
		{ { "--play", "e", "--out", "d", "--camera", "1,2" }, "--camera needs three numbers x,y,z" },
		{ { "--play", "e", "--out", "d", "--camera", "1,2,3,4" }, "--camera needs three numbers" },
		{ { "--play", "e", "--out", "d", "--look-at", "1,,3" }, "--look-at needs three numbers" },
		{ { "--play", "e", "--out", "d", "--look-at", "0,0,10" }, "--camera and --look-at give no direction to look in" },
		{ { "--play", "e", "--out", "d", "--fov", "180" }, "--fov needs degrees above 0 and below 180" },
		{ { "--play", "e", "--out", "d", "--fov", "0" }, "--fov needs" },
		{ { "--play", "e", "--out", "d", "--workers", "0" }, "--workers needs a whole number from 1 to 256" },
		{ { "--play", "e", "--out", "d", "--workers", "257" }, "--workers needs" },
	};
	for (const SCase &c : cases)
	{
		const SParse	p = _Parse(c.m_Args);
		EXPECT_FALSE(p.m_Ok) << c.m_Reason;
		EXPECT_NE(p.m_Errors.find(std::string("qw_host: error: ") + c.m_Reason), std::string::npos) << p.m_Errors;
		// A refused line prints the reason and the usage to the same stream.
		EXPECT_NE(p.m_Errors.find("usage: qw_host [--logfile]\n       qw_host --play EFFECT --out DIR [--frames N]"), std::string::npos) << p.m_Errors;
	}
}

// The usage gives the default of every play option that has one, as the
// options hold it.
TEST(HostOptions, TheUsageGivesEachPlayDefault)
{
	QwTest::CCapturedStream	out;
	QwHost::PrintUsage("qw_host", out.File());
	const std::string			usage = out.Text();
	const QwHost::SPlayOptions	d;
	// %g keeps six significant digits, so 1/60 is expected as 0.0166667 and 60 frames as 60,
	// without decimals.
	const auto	number = [](double v) { char text[32]; snprintf(text, sizeof(text), "%g", v); return std::string(text); };
	const auto	vector = [&](const CFloat3 &v) { return number(v.x()) + "," + number(v.y()) + "," + number(v.z()); };
	// Pairs of an option's start and its default, so entries must be added in twos. The two spaces
	// closing each start make the match end at the placeholder.
	const std::string	expected[] =
	{
		"--frames N  ", "(default " + number(d.m_Frames) + ")",
		"--dt S  ", "(default " + number(d.m_Dt) + ", 1/60)",
		"--size WxH  ", "(default " + number(d.m_Width) + "x" + number(d.m_Height) + ")",
		"--camera x,y,z  ", "(default " + vector(d.m_Camera) + ")",
		"--look-at x,y,z  ", "(default " + vector(d.m_LookAt) + ")",
		"--fov DEG  ", "(default " + number(d.m_FovDegrees) + ")",
		"--workers N  ", "(default: the kernel's pool, one per processor the process may use)",
	};
	// Each option's line, then its default on that line.
	for (u32 i = 0; i < QW_ARRAY_COUNT(expected); i += 2)
	{
		// The newline and indent tie the match to the option's own line, not to its mention in the
		// synopsis, where it stands in brackets.
		const size_t	line = usage.find("\n  " + expected[i]);
		ASSERT_NE(line, std::string::npos) << expected[i] << " in\n" << usage;
		// Starts one past the newline that was matched, or it would find that one again. On a last
		// line without a newline the result is npos, and substr then stops at the end of the text.
		const size_t	end = usage.find('\n', line + 1);
		EXPECT_NE(usage.substr(line, end - line).find(expected[i + 1]), std::string::npos) << expected[i] << " in\n" << usage;
	}
}

// Frames count from 1 but files from 0, so frame 61 is written as 0060. Four digits are a minimum:
// frame 12346 gives 12345 in full. A folder that already ends in a slash gets no second one.
TEST(HostOptions, FramePaths)
{
	char	path[64];
	ASSERT_TRUE(QwHost::FramePath("frames", 1, path, sizeof(path)));
	EXPECT_STREQ(path, "frames/frame_0000.png");
	ASSERT_TRUE(QwHost::FramePath("out/", 61, path, sizeof(path)));
	EXPECT_STREQ(path, "out/frame_0060.png");
	ASSERT_TRUE(QwHost::FramePath("o", 12346, path, sizeof(path)));
	EXPECT_STREQ(path, "o/frame_12345.png");
	// "frames/frame_0000.png" has 21 characters (6 + 1 + 14), so 22 bytes is the smallest buffer
	// that fits, and a shorter one makes the call return false.
	EXPECT_FALSE(QwHost::FramePath("frames", 1, path, 21));	// one byte short of the terminator
	EXPECT_TRUE(QwHost::FramePath("frames", 1, path, 22));
}

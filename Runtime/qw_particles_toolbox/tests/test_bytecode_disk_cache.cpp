// The disk bytecode cache: keys and file names, macros, the temporary folder,
// every path of a compile with its messages, and planted or damaged files.
#include "bytecode_cache_test_utils.h"
#include "pt_bytecode_disk_cache.h"
#include "pt_particles_toolbox.h"
#include "qw_test_env.h"

#include "kr_checksum.h"
#include "kr_file.h"
#include "kr_message_stream.h"
#include "kr_path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace Flarewisp;
using namespace BytecodeCacheTest;

namespace
{
	// Runs the disk cache inside a private temporary folder and tells a hit from a rebuild by
	// counting how often the compile step really ran. Delegate targets count calls in this
	// recording struct; command-line targets start the test compiler, which can append a byte to a
	// count file per run. A typical test fills a target, derives its file names from the source
	// text it will compile, plants or damages files at those names, compiles, and compares bytes,
	// messages and remaining files. Environment variables are shared by the process, so each test
	// that changes them holds a CTempDirectory that restores them.
	struct SRecordingDelegate
	{
		std::string	m_Bytes = "compiled bytes";
		std::string	m_Output;
		bool		m_Result = true;
		bool		m_Write = true;
		u32			m_Calls = 0;
		u32			m_KeyNumber = 0;
		std::string	m_SourceText;

		// The source is read during the call because a target without keep source loses that file
		// when the compile ends. Writing the object and returning success are separate switches:
		// m_Write false with m_Result true plays a compiler that reports success but leaves no
		// object.
		static bool	Compile(void *object, const CString &sourcePath, const CString &objectPath, u32 keyNumber, CString &outText, CMessageStream &)
		{
			SRecordingDelegate	&self = *static_cast<SRecordingDelegate*>(object);
			++self.m_Calls;
			self.m_KeyNumber = keyNumber;
			self.m_SourceText = ReadFile(sourcePath.Str());
			if (self.m_Write)
				WriteFile(objectPath.Str(), self.m_Bytes);
			outText = CString(self.m_Output.c_str());
			return self.m_Result;
		}

		// The delegate carries a raw pointer to this struct, so the struct must stay alive and in
		// place for as long as a target made from it is compiled.
		SBytecodeCompileDelegate	Delegate() { return SBytecodeCompileDelegate{ this, &Compile }; }
	};

	// A sparse object above the size bound: refused before any allocation.
	bool	WriteOversizedObject(void *, const CString &, const CString &objectPath, u32, CString &, CMessageStream &)
	{
		const int	fd = open(objectPath.Str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		// Extending with ftruncate gives a file one byte over the bound without writing its
		// contents, so the case costs almost no disk space or time.
		const bool	ok = fd >= 0 && ftruncate(fd, off_t(BytecodeDiskCache::kMaxObjectSize + 1)) == 0;
		return fd >= 0 && close(fd) == 0 && ok;
	}

	class BytecodeDiskCacheTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// The root is empty when mkdtemp failed. A fatal failure in SetUp keeps the test body
			// from running, so no test goes on without its private folder.
			ASSERT_FALSE(m_Temp.Root().empty());
			ASSERT_TRUE(SetupCache(m_Cache));
			ASSERT_TRUE(m_Cache.FolderValid());
			// The count file sits beside the cache folder, not in it, so it neither shows up in
			// FolderEntries nor disappears when a test wipes the folder.
			m_Count = m_Temp.Root() + "/count";
		}

		// The command line is empty and there is no key delegate, so the key of such a target
		// depends on the source text alone. The target refers to d and must not be compiled after
		// d is gone.
		SBytecodeCacheTarget	DelegateTarget(SRecordingDelegate &d, bool keepResults = true)
		{
			SBytecodeCacheTarget	t;
			EXPECT_TRUE(m_Cache.FillTarget(t, CString("CPU"), CString(), d.Delegate(), SBytecodeKeyDelegate(), keepResults, false));
			return t;
		}

		bool	Compile(const SBytecodeCacheTarget &t, const char *source, std::string *outBytes = nullptr, CMessageStream *outMessages = nullptr, std::string *outText = nullptr)
		{
			TArray<u8>		bytes;
			CString			text;
			CMessageStream	local;
			CMessageStream	&messages = outMessages != nullptr ? *outMessages : local;
			const bool		ok = BytecodeDiskCache::Compile(t, CString(source), bytes, text, messages);
			if (outBytes != nullptr)
				*outBytes = Str(bytes);
			if (outText != nullptr)
				*outText = text.Str();
			// Each failing compile that goes through this helper is also checked for handing back
			// no bytes.
			if (!ok)
			{
				EXPECT_EQ(bytes.Count(), 0u);
			}
			return ok;
		}

		// A folder that can't be opened gives an empty list, because the error goes to ec instead
		// of being thrown. The order of entries is unspecified, so compare the list directly only
		// when at most one name is expected.
		std::vector<std::string>	FolderEntries() const
		{
			std::vector<std::string>	names;
			std::error_code				ec;
			for (const auto &e : std::filesystem::directory_iterator(m_Temp.CacheFolder(), ec))
				names.push_back(e.path().filename().string());
			return names;
		}

		// Must stay ahead of the cache: members are built in order, so TMPDIR already points to
		// the private root when the cache is built and later set up, and the root is removed only
		// after the cache is destroyed.
		CTempDirectory		m_Temp;
		CBytecodeDiskCache	m_Cache;
		std::string			m_Count;
	};
}

TEST(BytecodeDiskCacheKey, KeyTextNumberAndFileNames)
{
	SRecordingDelegate		d;
	SBytecodeCacheTarget	t;
	t.m_CacheFolder = CString("/cache");
	t.m_BaseName = CString("Fire");
	t.m_TargetName = CString("CPU");
	t.m_CompileDelegate = d.Delegate();

	BytecodeDiskCache::SKey	key;
	// With no command line and no key delegate only the source is hashed. SHA-1 of abc is A9993E36
	// 4706816A BA3E2571 7850C26C 9CD0D89D; the key text shows the four bytes of each word in
	// reverse, so it starts with 363E99A9. The key number is that first group as an integer:
	// 0x363E99A9 is 910072233.
	BytecodeDiskCache::MakeKey(t, CString("abc"), key);
	EXPECT_STREQ(key.m_Text, "363E99A96A81064771253EBA6CC250789DD8D09C");
	EXPECT_EQ(s32(key.m_Number), 910072233);

	BytecodeDiskCache::SFileNames	names;
	ASSERT_TRUE(BytecodeDiskCache::MakeFileNames(t, key, names));
	// The target name is part of the stem but not of the hash, so two targets compiling the same
	// source get separate files. The lock, output and record names are built on the object's name.
	const std::string	stem = "/cache/Fire.363E99A96A81064771253EBA6CC250789DD8D09C.bake.CPU";
	EXPECT_EQ(names.m_Source.Str(), stem + ".source");
	EXPECT_EQ(names.m_Object.Str(), stem + ".obj");
	EXPECT_EQ(names.m_Lock.Str(), stem + ".obj.lock");
	EXPECT_EQ(names.m_Output.Str(), stem + ".obj.stdout");
	EXPECT_EQ(names.m_Check.Str(), stem + ".obj.check");

	// The template (not its expansion) comes before the source; a key delegate
	// takes the template's place.
	SDigest160	expected;
	t.m_CommandLine = CString("cc $(InputPath)");
	BytecodeDiskCache::MakeKey(t, CString("abc"), key);
	// The 18 bytes are 15 of the unexpanded template and 3 of source, with no separator or
	// terminator between them. Hashing the expanded form would be circular, since the paths
	// contain the key.
	CSHA1::Compute(expected, "cc $(InputPath)abc", 18);
	EXPECT_TRUE(key.m_Digest.Equal(expected));
	t.m_KeyDelegate = SBytecodeKeyDelegate{ nullptr, [](void *, CSHA1 &sha1) { sha1.Update("v2", 2); } };
	BytecodeDiskCache::MakeKey(t, CString("abc"), key);
	CSHA1::Compute(expected, "v2abc", 5);
	EXPECT_TRUE(key.m_Digest.Equal(expected));

	// File names never leave the folder.
	t.m_TargetName = CString("../CPU");
	// The target name goes into the file name as it is, so one holding a slash is refused.
	EXPECT_FALSE(BytecodeDiskCache::MakeFileNames(t, key, names));
}

TEST(BytecodeDiskCacheKey, MacrosAreReplacedInsideEachToken)
{
	const CString	source("/tmp/a b/Fire.K.bake.CPU.source");
	const CString	object("/tmp/a b/Fire.K.bake.CPU.obj");
	struct SCase
	{
		const char					*m_Template;
		u32							m_KeyNumber;
		const char					*m_Program;
		std::vector<std::string>	m_Arguments;
	};
	// The template is split into tokens before macros are replaced, so the space in "/tmp/a b"
	// does not split an argument, and quotes in the template only group. Extensions come without
	// their dot. The key number is printed as signed: 0x80000001 becomes -2147483647. Unknown
	// macros and ones not closed within their token stay as written, so "$(Input $(BakeKey)" gives
	// "$(Input" and "7".
	const SCase	cases[] =
	{
		{ "cc $(InputPath) -o $(TargetPath)", 1, "cc", { source.Str(), "-o", object.Str() } },
		{ "cc -I$(InputDir) $(InputExt) $(FileName)", 1, "cc", { "-I/tmp/a b", "source", "Fire.K.bake.CPU.source" } },
		{ "cc $(TargetDir) $(TargetExt) $(SelfDir)", 1, "cc", { "/tmp/a b", "obj", "/tmp/a b" } },
		{ "cc $(BakeTarget) $(BakeKey)", 910072233, "cc", { "CPU", "910072233" } },
		{ "cc --key=$(BakeKey)", 0x80000001u, "cc", { "--key=-2147483647" } },
		{ "'my cc' \"$(InputPath)\" $(InputPath)$(InputExt)", 1, "my cc", { source.Str(), std::string(source.Str()) + "source" } },
		{ "$(BakeTarget)-cc $(Other) $(InputPath", 1, "CPU-cc", { "$(Other)", "$(InputPath" } },
		{ "cc $(Input $(BakeKey)", 7, "cc", { "$(Input", "7" } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Template);
		CString			program;
		TArray<CString>	arguments;
		ASSERT_TRUE(BytecodeDiskCache::ExpandCommandLine(CString(c.m_Template), source, object, CString("CPU"), c.m_KeyNumber, program, arguments));
		EXPECT_STREQ(program.Str(), c.m_Program);
		std::vector<std::string>	got;
		for (const CString &a : arguments)
			got.push_back(a.Str());
		EXPECT_EQ(got, c.m_Arguments);
	}

	// A path that holds a macro's text is not expanded again.
	CString			program;
	TArray<CString>	arguments;
	// Replacement makes a single pass over the template. Rescanning the result would turn this
	// input path into the object path.
	ASSERT_TRUE(BytecodeDiskCache::ExpandCommandLine(CString("cc $(InputPath)"), CString("/x/$(TargetPath)"), object, CString("CPU"), 1, program, arguments));
	ASSERT_EQ(arguments.Count(), 1u);
	EXPECT_STREQ(arguments[0].Str(), "/x/$(TargetPath)");

	// Nothing to run.
	for (const char *empty : { "", "   ", "$(BakeTarget) x" })
	{
		SCOPED_TRACE(empty);
		// The target name is empty here, so "$(BakeTarget) x" expands to an empty program name and
		// is refused although an argument follows.
		EXPECT_FALSE(BytecodeDiskCache::ExpandCommandLine(CString(empty), source, object, CString(), 1, program, arguments));
	}
}

TEST(BytecodeDiskCacheFolder, TemporaryDirectoryVariables)
{
	// Held only for its destructor, which puts the four variables back after the cases have
	// overwritten them.
	CTempDirectory	restore;
	struct SCase
	{
		std::vector<std::pair<const char*, const char*>>	m_Set;
		const char	*m_Expected;
	};
	// The variables are tried in the order TMPDIR, TMP, TEMP, TEMPDIR, and the first one that is
	// set decides, even when its value is unusable: an empty TMPDIR gives no folder although TMP
	// holds "/b". Only when none is set does "/tmp" apply. Doubled and trailing slashes are
	// dropped, so "/x//y/" becomes "/x/y".
	const SCase	cases[] =
	{
		{ {}, "/tmp" },
		{ { { "TMP", "/x//y/" }, { "TEMP", "/z" } }, "/x/y" },
		{ { { "TEMP", "/t" }, { "TEMPDIR", "/w" } }, "/t" },
		{ { { "TEMPDIR", "/w/" } }, "/w" },
		{ { { "TMPDIR", "/a" }, { "TMP", "/b" } }, "/a" },
		{ { { "TMPDIR", "" }, { "TMP", "/b" } }, "" },			// set but empty: no folder
		{ { { "TMP", "relative/dir" } }, "" },					// would move with the working folder
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Expected);
		CTempDirectory::SetOnly(nullptr, nullptr);
		for (const auto &v : c.m_Set)
			setenv(v.first, v.second, 1);
		EXPECT_STREQ(BytecodeDiskCache::TempDirectory("").Str(), c.m_Expected);
	}
}

TEST(BytecodeDiskCacheFolder, OnlyAPrivateFolderOfTheUserIsTaken)
{
	CTempDirectory	temp;
	const std::string	folder = temp.CacheFolder();
	// The folder does not exist yet; this call creates it, and the mode check below shows that
	// only the owner has access. The second call must accept the folder it finds.
	EXPECT_STREQ(BytecodeDiskCache::CacheDirectory().Str(), folder.c_str());
	struct stat	st;
	ASSERT_EQ(lstat(folder.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0700u);
	EXPECT_STREQ(BytecodeDiskCache::CacheDirectory().Str(), folder.c_str());	// an existing one is fine

	const std::string	elsewhere = temp.Root() + "/elsewhere";
	ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
	struct SCase { const char *m_Name; std::function<void()> m_Plant; };
	// Keep the missing directory as the last case: it leaves TMPDIR pointing at a path that does
	// not exist, and the part after the loop relies on that to get a cache without a valid folder.
	const SCase	cases[] =
	{
		{ "mode 0777", [&] { chmod(folder.c_str(), 0777); } },
		{ "group bits", [&] { chmod(folder.c_str(), 0750); } },
		{ "symlink to a private folder", [&] { rmdir(folder.c_str()); ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0); } },
		{ "regular file", [&] { rmdir(folder.c_str()); WriteFile(folder, "x"); } },
		{ "missing temporary directory", [&] { setenv("TMPDIR", (temp.Root() + "/missing").c_str(), 1); } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		std::error_code	ec;
		// Each case starts from a good private folder. This remove takes away a link itself, not
		// its target, so the folder elsewhere survives the symlink case.
		std::filesystem::remove(folder, ec);
		setenv("TMPDIR", temp.Root().c_str(), 1);
		ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
		c.m_Plant();
		EXPECT_TRUE(BytecodeDiskCache::CacheDirectory().Empty());

		// The set-up warns once and keeps nothing.
		QwTest::CScopedCapture	capture;
		CBytecodeDiskCache		cache;
		ASSERT_TRUE(SetupCache(cache));
		// A refused folder does not make Setup fail. The cache still names a folder to compile in,
		// which the part after the loop shows to be an absolute path.
		EXPECT_FALSE(cache.FolderValid());
		EXPECT_FALSE(cache.Folder().Empty());
		u32	warnings = 0;
		for (const auto &m : capture->Messages())
			warnings += m.m_Level == LogLevel_Warning && m.m_Text == CBytecodeDiskCache::kNoFolderWarning;
		EXPECT_EQ(warnings, 1u);
		SBytecodeCacheTarget	t = CommandTarget(cache, "cc", true, true);
		// The target was filled with keep results requested; the request is dropped because a
		// result can't be kept in a folder that is not private.
		EXPECT_FALSE(t.m_KeepResults);
		EXPECT_FALSE(t.m_PrivateFolder);
		std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
	}

	// Without the folder compiles run in the working folder and keep nothing.
	CBytecodeDiskCache	cache;
	ASSERT_TRUE(SetupCache(cache));
	ASSERT_FALSE(cache.FolderValid());
	EXPECT_TRUE(CFilePath::IsAbsolute(cache.Folder().View())) << cache.Folder().Str();
	SRecordingDelegate		d;
	SBytecodeCacheTarget	t;
	ASSERT_TRUE(cache.FillTarget(t, CString("CPU"), CString(), d.Delegate(), SBytecodeKeyDelegate(), true, false));
	// Both rounds compile the same source, so a second delegate call proves that the first round
	// left nothing to reuse.
	for (u32 i = 0; i < 2; ++i)
	{
		TArray<u8>		bytes;
		CString			text;
		CMessageStream	messages;
		ASSERT_TRUE(BytecodeDiskCache::Compile(t, CString("unkept"), bytes, text, messages));
		EXPECT_EQ(Str(bytes), d.m_Bytes);
	}
	EXPECT_EQ(d.m_Calls, 2u);
	const auto	names = FileNames(t, "unkept");
	for (const CString *path : { &names.m_Source, &names.m_Object, &names.m_Check, &names.m_Lock })
		EXPECT_FALSE(Exists(path->Str())) << path->Str();
}

TEST(BytecodeDiskCacheFolder, SetupAndTargets)
{
	CTempDirectory		temp;
	CBytecodeDiskCache	cache;
	// A real effect path needs a file system. An empty path is accepted without one further down,
	// but that cache then refuses to fill a target.
	EXPECT_FALSE(cache.Setup(CString("/fx/Fire.qwfx"), nullptr));
	ASSERT_TRUE(SetupCache(cache, 250));
	EXPECT_STREQ(cache.Folder().Str(), temp.CacheFolder().c_str());

	SRecordingDelegate		d;
	SBytecodeCacheTarget	t;
	// A target without command line or delegate has no folder.
	ASSERT_TRUE(cache.FillTarget(t, CString("CPU"), CString(), SBytecodeCompileDelegate(), SBytecodeKeyDelegate(), true, false));
	// The folder stays empty because there is nothing to run, while the base name and timeout are
	// filled in all the same.
	EXPECT_TRUE(t.m_CacheFolder.Empty());
	EXPECT_STREQ(t.m_BaseName.Str(), "Fire");
	EXPECT_EQ(t.m_TimeoutMs, 250u);
	ASSERT_TRUE(cache.FillTarget(t, CString("D3D11"), CString(), d.Delegate(), SBytecodeKeyDelegate(), false, true));
	EXPECT_STREQ(t.m_CacheFolder.Str(), temp.CacheFolder().c_str());
	EXPECT_STREQ(t.m_TargetName.Str(), "D3D11");
	EXPECT_FALSE(t.m_KeepResults);
	EXPECT_TRUE(t.m_KeepSource);
	EXPECT_TRUE(t.m_PrivateFolder);
	// Refused already when the target is filled, for the same reason as in the file name test: the
	// slash would become part of a path.
	EXPECT_FALSE(cache.FillTarget(t, CString("a/b"), CString("cc"), SBytecodeCompileDelegate(), SBytecodeKeyDelegate(), true, false));

	CBytecodeDiskCache	unset;
	EXPECT_TRUE(unset.Setup(CString(), nullptr));
	EXPECT_FALSE(unset.FillTarget(t, CString("CPU"), CString("cc"), SBytecodeCompileDelegate(), SBytecodeKeyDelegate(), true, false));
}

TEST_F(BytecodeDiskCacheTest, NothingToCompileAndEmptySource)
{
	// No command line and no delegate: true, nothing written anywhere.
	SBytecodeCacheTarget	plain;
	ASSERT_TRUE(m_Cache.FillTarget(plain, CString("CPU"), CString(), SBytecodeCompileDelegate(), SBytecodeKeyDelegate(), true, false));
	std::string		bytes = "x";
	CMessageStream	messages;
	EXPECT_TRUE(Compile(plain, "source", &bytes, &messages));
	EXPECT_TRUE(bytes.empty());
	EXPECT_EQ(messages.Count(), 0u);
	EXPECT_TRUE(FolderEntries().empty());

	// An empty source fails silently.
	SRecordingDelegate		d;
	// The same message stream is used again, which works because the first compile must have added
	// nothing to it.
	EXPECT_FALSE(Compile(DelegateTarget(d), "", nullptr, &messages));
	EXPECT_EQ(messages.Count(), 0u);
	EXPECT_EQ(d.m_Calls, 0u);
}

TEST_F(BytecodeDiskCacheTest, SecondCompileUsesTheKeptResult)
{
	SRecordingDelegate		d;
	d.m_Output = "WARNING: x";
	const SBytecodeCacheTarget	t = DelegateTarget(d);
	// The names must come from the same target and source text as the compile below, since the key
	// hashes the source. The helper builds them without compiling.
	const auto	names = FileNames(t, "abc");
	std::string		bytes, text;
	CMessageStream	first;
	ASSERT_TRUE(Compile(t, "abc", &bytes, &first, &text));
	EXPECT_EQ(bytes, "compiled bytes");
	EXPECT_EQ(text, "WARNING: x");
	EXPECT_EQ(d.m_SourceText, "abc");
	// Same number as in the key test: both hash only the bytes abc, so the folder and the names of
	// effect and target have no part in it.
	EXPECT_EQ(s32(d.m_KeyNumber), 910072233);
	EXPECT_EQ(Messages(first), (SMessages{ { 0, "Compiled to cache: \"" + std::string(names.m_Object.Str()) + "\"" } }));
	// Kept: object, output and record; gone: source and lock.
	EXPECT_TRUE(Exists(names.m_Object.Str()));
	EXPECT_EQ(ReadFile(names.m_Output.Str()), "WARNING: x");
	EXPECT_TRUE(Exists(names.m_Check.Str()));
	EXPECT_FALSE(Exists(names.m_Source.Str()));
	EXPECT_FALSE(Exists(names.m_Lock.Str()));
	struct stat	st;
	ASSERT_EQ(lstat(names.m_Check.Str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);

	CMessageStream	second;
	std::string		bytes2, text2;
	ASSERT_TRUE(Compile(t, "abc", &bytes2, &second, &text2));
	// Still one call, so the bytes and the text of the second compile were read back from the
	// object and output files.
	EXPECT_EQ(d.m_Calls, 1u);
	EXPECT_EQ(bytes2, bytes);
	EXPECT_EQ(text2, "WARNING: x");
	EXPECT_EQ(Messages(second), (SMessages{ { 0, "Skipping compile using cached result: \"" + std::string(names.m_Object.Str()) + "\"" } }));

	// Without keep results nothing stays: each compile runs.
	SRecordingDelegate			d2;
	// Keep results is off, so the second compile finds no object or record and has to call the
	// delegate again.
	const SBytecodeCacheTarget	once = DelegateTarget(d2, false);
	ASSERT_TRUE(Compile(once, "other"));
	ASSERT_TRUE(Compile(once, "other"));
	EXPECT_EQ(d2.m_Calls, 2u);
	const auto	onceNames = FileNames(once, "other");
	EXPECT_FALSE(Exists(onceNames.m_Object.Str()));
	EXPECT_FALSE(Exists(onceNames.m_Check.Str()));
}

TEST_F(BytecodeDiskCacheTest, CommandLineCompiles)
{
	// The copy command: the object is the source; its run count shows the hit.
	const SBytecodeCacheTarget	copy = CommandTarget(m_Cache, CopyCommand("--count \"" + m_Count + "\""), true, true);
	std::string		bytes;
	CMessageStream	messages;
	ASSERT_TRUE(Compile(copy, "program text", &bytes, &messages)) << messages.Count();
	EXPECT_EQ(bytes, "program text");
	ASSERT_TRUE(Compile(copy, "program text", &bytes));
	EXPECT_EQ(bytes, "program text");
	EXPECT_EQ(RunCount(m_Count), 1u);
	EXPECT_TRUE(Exists(FileNames(copy, "program text").m_Source.Str()));	// keep source
	ASSERT_TRUE(Compile(copy, "another text", &bytes));
	EXPECT_EQ(RunCount(m_Count), 2u);

	// The paths reach the program as single arguments: the folder holds a space.
	CTempDirectory::SetOnly("TMPDIR", (m_Temp.Root() + "/with space's \"dir\"").c_str());
	ASSERT_EQ(mkdir((m_Temp.Root() + "/with space's \"dir\"").c_str(), 0700), 0);
	CBytecodeDiskCache	spaced;
	ASSERT_TRUE(SetupCache(spaced));
	ASSERT_TRUE(spaced.FolderValid());
	ASSERT_TRUE(Compile(CommandTarget(spaced, CopyCommand()), "spaced", &bytes, &messages));
	EXPECT_EQ(bytes, "spaced");
}

// Every message of a compile, with its level and result.
TEST_F(BytecodeDiskCacheTest, FailuresReportTheirMessages)
{
	struct SCase
	{
		const char	*m_Name;
		std::function<SBytecodeCacheTarget(SRecordingDelegate &)>	m_Target;
		s32			m_Level;
		std::string	m_Prefix;
	};
	// Prefixes are matched because the rest of a message holds paths or a command line that change
	// per run. Level 2 goes with the failures, level 1 with the blank command. The delegate that
	// returns false has an empty prefix, which skips the message check and leaves only the result
	// and the files to be checked. In the oversized case the function is swapped but the object
	// pointer stays, which is harmless as that function ignores it.
	const SCase	cases[] =
	{
		{ "command fails", [&](SRecordingDelegate &) { return CommandTarget(m_Cache, CopyCommand("--fail")); },
		  2, "Command-line failed: \"" + ToolPath() + " " },
		{ "program missing", [&](SRecordingDelegate &) { return CommandTarget(m_Cache, m_Temp.Root() + "/no-such-compiler $(InputPath)"); },
		  2, "Command-line failed: \"" },
		{ "empty object", [&](SRecordingDelegate &) { return CommandTarget(m_Cache, CopyCommand("--empty")); },
		  2, "Compiled file is empty: \"" },
		{ "blank command", [&](SRecordingDelegate &) { return CommandTarget(m_Cache, "   "); },
		  1, "Empty commandline, cannot compile" },
		{ "timed out", [&](SRecordingDelegate &) { SBytecodeCacheTarget t = CommandTarget(m_Cache, CopyCommand("--sleep 20000")); t.m_TimeoutMs = 30; return t; },
		  2, "Command-line timed-out (30 ms): \"" },
		{ "delegate fails", [&](SRecordingDelegate &d) { d.m_Result = false; return DelegateTarget(d); },
		  2, "" },
		{ "nothing written", [&](SRecordingDelegate &d) { d.m_Write = false; return DelegateTarget(d); },
		  2, "Failed opening compiled file: \"" },
		{ "object too large", [&](SRecordingDelegate &d) { SBytecodeCacheTarget t = DelegateTarget(d); t.m_CompileDelegate.m_Function = &WriteOversizedObject; return t; },
		  2, "Failed reading compiled file: \"" },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// Declared ahead of the target, which keeps a pointer to it in the delegate cases.
		SRecordingDelegate		d;
		const SBytecodeCacheTarget	t = c.m_Target(d);
		const auto				names = FileNames(t, "src");
		CMessageStream	messages;
		EXPECT_FALSE(Compile(t, "src", nullptr, &messages));
		if (!c.m_Prefix.empty())
		{
			EXPECT_TRUE(HasMessage(messages, c.m_Level, c.m_Prefix)) << (messages.Count() != 0 ? messages[messages.Count() - 1].m_Text.Str() : "no message");
		}
		// Nothing of a failed compile stays.
		EXPECT_FALSE(Exists(names.m_Object.Str()));
		EXPECT_FALSE(Exists(names.m_Lock.Str()));
		EXPECT_FALSE(Exists(names.m_Source.Str()));
	}
}

TEST_F(BytecodeDiskCacheTest, SourceThatCannotBeWritten)
{
	SRecordingDelegate			d;
	const SBytecodeCacheTarget	t = DelegateTarget(d);
	const auto					names = FileNames(t, "src");
	// A folder at the source path makes opening it for writing fail on each attempt, whatever
	// rights the user has. The compile gives up before calling the delegate and still removes its
	// lock.
	ASSERT_EQ(mkdir(names.m_Source.Str(), 0700), 0);
	CMessageStream	messages;
	EXPECT_FALSE(Compile(t, "src", nullptr, &messages));
	EXPECT_EQ(Messages(messages), (SMessages{ { 2, "Failed writing temp file: \"" + std::string(names.m_Source.Str()) + "\" (retried 10 times)" } }));
	EXPECT_EQ(d.m_Calls, 0u);
	EXPECT_FALSE(Exists(names.m_Lock.Str()));
}

TEST_F(BytecodeDiskCacheTest, LockHeldElsewhereWithShortTimeout)
{
	SRecordingDelegate		d;
	SBytecodeCacheTarget	t = DelegateTarget(d);
	t.m_TimeoutMs = 3;
	const auto	names = FileNames(t, "src");
	// A flock lock belongs to the open file description, so this descriptor conflicts with the one
	// the compile opens even though both are in one process. With 3 ms the message reports a
	// single try.
	const int	fd = open(names.m_Lock.Str(), O_RDWR | O_CREAT, 0600);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(flock(fd, LOCK_EX), 0);
	CMessageStream	messages;
	EXPECT_FALSE(Compile(t, "src", nullptr, &messages));
	EXPECT_EQ(Messages(messages), (SMessages{ { 2, "Failed writing lock file: \"" + std::string(names.m_Lock.Str()) + "\" (retried 1 times over 3ms)" } }));
	EXPECT_EQ(d.m_Calls, 0u);
	close(fd);
	// Closing the descriptor dropped the lock but left the file behind. The compile succeeds all
	// the same: a lock file that merely exists does not block, only a held lock does.
	EXPECT_TRUE(Compile(t, "src"));		// the lock is free again
}

TEST_F(BytecodeDiskCacheTest, LockHeldElsewhereWithDefaultBudget)
{
	SRecordingDelegate			d;
	const SBytecodeCacheTarget	t = DelegateTarget(d);
	const auto	names = FileNames(t, "src");
	const int	fd = open(names.m_Lock.Str(), O_RDWR | O_CREAT, 0600);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(flock(fd, LOCK_EX), 0);
	CMessageStream	messages;
	// A timeout of 0 falls back to a budget of 5000 ms over 500 tries, one per 10 ms, so this test
	// takes about five seconds.
	EXPECT_FALSE(Compile(t, "src", nullptr, &messages));
	EXPECT_EQ(Messages(messages), (SMessages{ { 2, "Failed writing lock file: \"" + std::string(names.m_Lock.Str()) + "\" (retried 500 times over 5000ms)" } }));
	close(fd);
}

// Planted or damaged files are rebuilt or refused, never handed out.
TEST_F(BytecodeDiskCacheTest, HostileFiles)
{
	const std::string	planted = "planted program";
	const std::string	decoy = m_Temp.Root() + "/decoy";
	struct SCase
	{
		const char	*m_Name;
		bool		m_CompileFirst;		// a valid kept result exists before the damage
		std::function<void(const BytecodeDiskCache::SFileNames &)>	m_Damage;
		bool		m_Rebuilt;			// else refused (the compile fails)
	};
	// With m_CompileFirst a valid object and record are there to be damaged; otherwise the entry
	// is planted in an empty folder. The output link can only be created because the copy command
	// prints nothing and so the first compile left no output file. The FIFO case would hang if the
	// object were opened with a blocking read, as nothing ever writes to it.
	const SCase	cases[] =
	{
		{ "object without record", false, [&](const auto &n) { WriteFile(n.m_Object.Str(), planted); }, true },
		{ "truncated object", true, [&](const auto &n) { truncate(n.m_Object.Str(), 3); }, true },
		{ "object longer than recorded", true, [&](const auto &n) { WriteFile(n.m_Object.Str(), ReadFile(n.m_Object.Str()) + "tail"); }, true },
		{ "record claiming a huge object", true, [&](const auto &n)
			{
				// Changes one byte in place, so the record keeps its length and only its content
				// is wrong. Indexing does not grow the string: the record must have at least 36
				// bytes.
				std::string	r = ReadFile(n.m_Check.Str());
				r[28 + 7] = 0x7F;
				WriteFile(n.m_Check.Str(), r);
			}, true },
		{ "object replaced, same size", true, [&](const auto &n) { WriteFile(n.m_Object.Str(), std::string(ReadFile(n.m_Object.Str()).size(), 'x')); }, true },
		{ "record of another key", true, [&](const auto &n)
			{
				std::string	r = ReadFile(n.m_Check.Str());
				r[8] ^= 1;
				WriteFile(n.m_Check.Str(), r);
			}, true },
		{ "record of another version", true, [&](const auto &n)
			{
				std::string	r = ReadFile(n.m_Check.Str());
				r[4] = 2;
				WriteFile(n.m_Check.Str(), r);
			}, true },
		{ "symlinked object", true, [&](const auto &n)
			{
				// The link leads to a correct copy of the object, so the contents would pass; the
				// result must be discarded because of the link alone.
				WriteFile(decoy, ReadFile(n.m_Object.Str()));
				unlink(n.m_Object.Str());
				ASSERT_EQ(symlink(decoy.c_str(), n.m_Object.Str()), 0);
			}, true },
		{ "symlinked output", true, [&](const auto &n) { WriteFile(decoy, "x"); ASSERT_EQ(symlink(decoy.c_str(), n.m_Output.Str()), 0); }, true },
		{ "FIFO object", false, [&](const auto &n) { ASSERT_EQ(mkfifo(n.m_Object.Str(), 0600), 0); }, true },
		{ "folder opened to everyone", false, [&](const auto &) { chmod(m_Temp.CacheFolder().c_str(), 0777); }, false },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		std::error_code	ec;
		// The count file and the decoy lie outside the cache folder and need removing separately,
		// or the run counts would carry over from case to case. The folder is made again by hand
		// because the cache was set up only once, before the loop.
		std::filesystem::remove_all(m_Temp.CacheFolder(), ec);
		std::filesystem::remove(decoy, ec);
		std::filesystem::remove(m_Count, ec);
		ASSERT_EQ(mkdir(m_Temp.CacheFolder().c_str(), 0700), 0);

		SBytecodeCacheTarget	t = CommandTarget(m_Cache, CopyCommand("--count \"" + m_Count + "\""));
		// A short lock budget for the refused cases; compiles get all the time
		// they need on a loaded machine.
		t.m_TimeoutMs = c.m_Rebuilt ? 0 : 30;
		const auto	names = FileNames(t, "true program");
		std::string	bytes;
		if (c.m_CompileFirst)
		{
			ASSERT_TRUE(Compile(t, "true program", &bytes));
		}
		c.m_Damage(names);
		// Taken after the damage, since two cases write the decoy themselves. It reads as empty
		// when there is no decoy.
		const std::string	decoyBefore = ReadFile(decoy);

		CMessageStream	messages;
		const bool		ok = Compile(t, "true program", &bytes, &messages);
		EXPECT_EQ(ok, c.m_Rebuilt);
		if (c.m_Rebuilt)
		{
			EXPECT_EQ(bytes, "true program");
			// The compile before the damage counts as one run and the rebuild as another, so 2;
			// with nothing compiled first the rebuild is the only run.
			EXPECT_EQ(RunCount(m_Count), c.m_CompileFirst ? 2u : 1u);
			EXPECT_TRUE(HasMessage(messages, 1, "Discarding invalid cached result: \"" + std::string(names.m_Object.Str()) + "\""));
			// The rebuilt result is whole again: the next compile hits.
			CMessageStream	again;
			ASSERT_TRUE(Compile(t, "true program", &bytes, &again));
			EXPECT_TRUE(HasMessage(again, 0, "Skipping compile using cached result"));
		}
		else
		{
			EXPECT_TRUE(bytes.empty());
			// No count file exists, which reads as zero runs: the folder is checked again at
			// compile time, and one opened up after set-up stops the compile at the lock, before
			// the command starts.
			EXPECT_EQ(RunCount(m_Count), 0u);
			EXPECT_TRUE(HasMessage(messages, 2, "Failed writing lock file"));
		}
		EXPECT_EQ(ReadFile(decoy), decoyBefore);		// never written through a link
		// Restores the owner-only mode after the case that opened the folder to everyone.
		chmod(m_Temp.CacheFolder().c_str(), 0700);
	}
}

// Something planted at a key's lock path is never released by anyone: the
// lock is refused at once (no wait through the lock budget) with a warning
// naming the path, and the stage compiles without the cache, on files of its
// own, leaving nothing for the key and the planted entry untouched.
TEST_F(BytecodeDiskCacheTest, PlantedLockPathCompilesWithoutTheCache)
{
	const std::string	decoy = m_Temp.Root() + "/decoy";
	struct SCase { const char *m_Name; std::function<void(const std::string &)> m_Plant; };
	const SCase	cases[] =
	{
		{ "link to a file", [&](const std::string &lock) { WriteFile(decoy, "keep"); ASSERT_EQ(symlink(decoy.c_str(), lock.c_str()), 0); } },
		{ "dangling link", [&](const std::string &lock) { ASSERT_EQ(symlink((decoy + ".none").c_str(), lock.c_str()), 0); } },
		{ "folder", [&](const std::string &lock) { ASSERT_EQ(mkdir(lock.c_str(), 0700), 0); } },
		{ "FIFO", [&](const std::string &lock) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		std::error_code	ec;
		std::filesystem::remove_all(m_Temp.CacheFolder(), ec);
		std::filesystem::remove(decoy, ec);
		std::filesystem::remove(m_Count, ec);
		ASSERT_EQ(mkdir(m_Temp.CacheFolder().c_str(), 0700), 0);

		// The default lock budget: a wait would take 5 s and then fail.
		const SBytecodeCacheTarget	t = CommandTarget(m_Cache, CopyCommand("--count \"" + m_Count + "\""));
		const auto	names = FileNames(t, "true program");
		// Must come before the first compile, as symlink, mkdir and mkfifo fail on a name that
		// already exists.
		c.m_Plant(names.m_Lock.Str());
		const std::string	decoyBefore = ReadFile(decoy);
		// The second round shows that the first neither kept a result nor replaced the planted
		// entry: the command runs again and the same warning returns.
		for (u32 run = 1; run <= 2; ++run)
		{
			CMessageStream	messages;
			std::string		bytes;
			ASSERT_TRUE(Compile(t, "true program", &bytes, &messages));
			EXPECT_EQ(bytes, "true program");
			EXPECT_EQ(RunCount(m_Count), run) << "nothing is kept for the key";
			EXPECT_TRUE(HasMessage(messages, 1, "Lock file is not a regular file of the user, compiling without the cache: \"" + std::string(names.m_Lock.Str()) + "\""));
			EXPECT_FALSE(HasMessage(messages, 2, "Failed writing lock file"));
			// The planted entry must be the only name in the folder, so the source and object used
			// for this compile have to be gone as well.
			EXPECT_EQ(FolderEntries(), std::vector<std::string>{ std::filesystem::path(names.m_Lock.Str()).filename().string() });
		}
		EXPECT_EQ(ReadFile(decoy), decoyBefore);
	}
}

TEST(BytecodeDiskCacheBoot, StartupFindsTheFolderOrWarns)
{
	CTempDirectory	temp;
	{
		QwTest::CScopedCapture	capture;
		ASSERT_TRUE(ParticlesToolbox::Startup());
		EXPECT_STREQ(ParticlesToolbox::BytecodeCacheDirectory().Str(), temp.CacheFolder().c_str());
		for (const auto &m : capture->Messages())
			EXPECT_NE(m.m_Text, CBytecodeDiskCache::kNoFolderWarning);
		ParticlesToolbox::Shutdown();
	}
	// An empty but set TMPDIR yields no folder, so this second start has to succeed without one,
	// report an empty directory and log the warning under the toolbox's class name.
	CTempDirectory::SetOnly("TMPDIR", "");
	QwTest::CScopedCapture	capture;
	ASSERT_TRUE(ParticlesToolbox::Startup());
	EXPECT_TRUE(ParticlesToolbox::BytecodeCacheDirectory().Empty());
	bool	warned = false;
	for (const auto &m : capture->Messages())
		warned |= m.m_Level == LogLevel_Warning && m.m_ClassName == "ParticlesToolbox" && m.m_Text == CBytecodeDiskCache::kNoFolderWarning;
	EXPECT_TRUE(warned);
	ParticlesToolbox::Shutdown();
	EXPECT_TRUE(ParticlesToolbox::BytecodeCacheDirectory().Empty());
}

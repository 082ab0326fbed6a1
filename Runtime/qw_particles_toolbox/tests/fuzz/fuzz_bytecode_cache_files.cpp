// A kept result of the bytecode disk cache made of arbitrary bytes: the first
// byte gives the length of the verification record (low 7 bits) and whether
// the rest also becomes the output file (bit 7); the bytes after the record
// are the object. A compile of the key must either hand back that exact
// object (a record that matches it) or rebuild; never crash, hang or return
// anything else.
#include "qw_fuzz_boot.h"
#include "pt_bytecode_disk_cache.h"
#include "kr_file.h"
#include "kr_message_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace Flarewisp;

namespace
{
	// Feeds arbitrary bytes to the disk cache as if they were a kept result, then compiles the
	// matching key and aborts on a wrong answer. One cache and one target are built on first use
	// and shared by later inputs, so the file names stay the same and each input replaces what the
	// one before it left. The rebuild step writes a fixed text, which lets a rebuilt result be
	// told from a reused one. Without libFuzzer, a plain main drives the same entry point from
	// seed files and their mutations.
	const char	kSource[] = "fuzz source";
	const char	kRebuilt[] = "rebuilt object";

	struct SFuzzCache
	{
		std::string						m_Root;
		CBytecodeDiskCache				m_Cache;
		SBytecodeCacheTarget			m_Target;
		BytecodeDiskCache::SFileNames	m_Names;
		bool							m_Ok = false;

		static bool	Rebuild(void *, const CString &, const CString &objectPath, u32, CString &, CMessageStream &)
		{
			const int	fd = open(objectPath.Str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			const bool	ok = fd >= 0 && write(fd, kRebuilt, sizeof(kRebuilt) - 1) == ssize_t(sizeof(kRebuilt) - 1);
			// The close stands before ok in the condition so that a short write still closes the
			// descriptor.
			return fd >= 0 && close(fd) == 0 && ok;
		}

		SFuzzCache()
		{
			char	pattern[] = "/tmp/qw_pt_dcache_fuzz_XXXXXX";
			if (!QwFuzz::BootQuietKernel() || mkdtemp(pattern) == nullptr)
				return;
			m_Root = pattern;
			// The variable must be set before Setup, which looks up the temporary folder.
			setenv("TMPDIR", m_Root.c_str(), 1);
			BytecodeDiskCache::SKey	key;
			m_Ok = m_Cache.Setup(CString("/fx/Fuzz.qwfx"), File::DefaultFileSystem()) && m_Cache.FolderValid() &&
				   m_Cache.FillTarget(m_Target, CString("CPU"), CString(), SBytecodeCompileDelegate{ nullptr, &Rebuild }, SBytecodeKeyDelegate(), true, false);
			BytecodeDiskCache::MakeKey(m_Target, CString(kSource), key);
			m_Ok = m_Ok && BytecodeDiskCache::MakeFileNames(m_Target, key, m_Names);
		}

		~SFuzzCache()
		{
			std::error_code	ec;
			if (!m_Root.empty())
				std::filesystem::remove_all(m_Root, ec);
		}
	};

	SFuzzCache	&Cache()
	{
		static SFuzzCache	s_Cache;
		return s_Cache;
	}

	void	Put(const CString &path, const uint8_t *data, size_t size)
	{
		// Removing the name first means the new file gets its own inode and mode, whatever the
		// last run left there.
		unlink(path.Str());
		const int	fd = open(path.Str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (fd < 0)
			abort();
		if (size != 0 && write(fd, data, size) != ssize_t(size))
			abort();
		close(fd);
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	SFuzzCache	&c = Cache();
	if (!c.m_Ok)
		abort();
	if (size == 0)
		return 0;
	// A first byte of 0xA4 with 100 input bytes gives a 36-byte record, a 63-byte object and an
	// output file; with 10 input bytes the record is cut to 9 and the object is empty.
	const size_t	recordSize = std::min<size_t>(data[0] & 0x7F, size - 1);
	const uint8_t	*record = data + 1, *object = record + recordSize;
	const size_t	objectSize = size - 1 - recordSize;
	// Both files are replaced, and the output file is replaced or removed, so a result kept by the
	// previous rebuild cannot answer for this input.
	Put(c.m_Names.m_Check, record, recordSize);
	Put(c.m_Names.m_Object, object, objectSize);
	if ((data[0] & 0x80) != 0)
		Put(c.m_Names.m_Output, object, objectSize);
	else
		unlink(c.m_Names.m_Output.Str());

	TArray<u8>		bytes;
	CString			text;
	CMessageStream	messages;
	if (!BytecodeDiskCache::Compile(c.m_Target, CString(kSource), bytes, text, messages))
		abort();
	const std::string	got(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
	const bool	hit = messages.Count() == 1 && strncmp(messages[0].m_Text.Str(), "Skipping compile", 16) == 0;
	if (hit ? got != std::string(reinterpret_cast<const char*>(object), objectSize) : got != kRebuilt)
		abort();
	return 0;
}

#ifndef QW_LIBFUZZER
int		main(int argc, char **argv)
{
	std::vector<std::vector<u8>>	seeds;
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	if (seeds.empty())
		return 1;
	// The fixed seed makes the mutations repeatable.
	std::mt19937	rng(81);
	u64				runs = 0;
	u32				slow = 0;
	for (const std::vector<u8> &seed : seeds)
	{
		slow += QwFuzz::RunWithinTimeBound(seed) ? 0 : 1;
		++runs;
	}
	runs += QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 500);
	printf("%llu cached results checked without fault\n", (unsigned long long)runs);
	return slow == 0 ? 0 : 1;
}
#endif

/*
 * Round-trips generated pixels through WritePng and the checker's ReadPng, forces writes to fail,
 * and tests the checker itself on a small picture with known answers. Each test works in its own
 * temporary folder, which is deleted when the test's scope ends. Pixel data comes from a seeded
 * generator, so a failure repeats with the same bytes, and error text is captured from a stream so
 * that it can be compared. The failure test changes process-wide limits and signal handling around
 * each write and puts them back before it checks anything.
 */
#include "host_png.h"
#include "qw_captured_stream.h"
#include "host_image_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Flarewisp;

namespace
{
	// Owns a fresh directory for the life of the object. Path() is empty when creation failed, so
	// tests assert on it before building file names from it.
	class CTempFolder
	{
	public:
		CTempFolder()
		{
			const char	*base = getenv("TMPDIR");
			std::string	pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qw_host_png_XXXXXX";
			// mkdtemp overwrites the trailing X characters in place, so it needs a writable,
			// null-terminated copy of the pattern.
			std::vector<char>	buffer(pattern.begin(), pattern.end());
			buffer.push_back('\0');
			if (mkdtemp(buffer.data()) != nullptr)
				m_Path = buffer.data();
		}
		~CTempFolder()
		{
			// FTW_DEPTH visits a folder's contents before the folder, which remove() needs since
			// it only deletes empty directories; FTW_PHYS keeps the walk from following symbolic
			// links out of the tree.
			if (!m_Path.empty())
				nftw(m_Path.c_str(), &_Remove, 8, FTW_DEPTH | FTW_PHYS);
		}
		const std::string	&Path() const { return m_Path; }

		// The names in the folder, sorted.
		std::vector<std::string>	Names(const std::string &sub = "") const
		{
			std::vector<std::string>	names;
			DIR	*dir = opendir((m_Path + sub).c_str());
			// A folder that cannot be opened gives the same empty list as an empty one.
			if (dir == nullptr)
				return names;
			while (const dirent *e = readdir(dir))
			{
				const std::string	name = e->d_name;
				if (name != "." && name != "..")
					names.push_back(name);
			}
			closedir(dir);
			// readdir gives no fixed order, and callers compare whole lists.
			std::sort(names.begin(), names.end());
			return names;
		}

	private:
		static int	_Remove(const char *path, const struct stat *, int, FTW *) { return remove(path); }

		std::string	m_Path;
	};

	// Deterministic noise from a linear congruential generator that wraps at 32 bits. The top byte
	// is taken because the low bits of such a generator repeat after short periods. With seed 1
	// the first state is 1015568748, giving byte 60.
	std::vector<u8>	_Pattern(u32 width, u32 height, u32 seed)
	{
		std::vector<u8>	pixels(size_t(width) * height * 4);
		u32				state = seed;
		for (u8 &b : pixels)
		{
			state = state * 1664525u + 1013904223u;
			b = u8(state >> 24);
		}
		return pixels;
	}

	// Returns whatever the writer reported, empty when it reported nothing; the writer's result
	// goes to `ok`.
	std::string	_Write(const std::string &path, u32 width, u32 height, const std::vector<u8> &pixels, bool &ok)
	{
		QwTest::CCapturedStream	errors;
		const QwHost::SImageRGBA8		image{ width, height, pixels.empty() ? nullptr : pixels.data() };
		ok = QwHost::WritePng(path.c_str(), image, errors.File());
		return errors.Text();
	}
}

TEST(HostPng, WritesRgba8ThatReadsBackExactly)
{
	CTempFolder	folder;
	ASSERT_FALSE(folder.Path().empty());
	const std::string	path = folder.Path() + "/frame_0000.png";
	for (const auto &[width, height, seed] : { std::tuple<u32, u32, u32>{ 7, 5, 1 }, { 1, 1, 2 }, { 300, 2, 3 } })
	{
		// Each write replaces the file before it.
		const std::vector<u8>	pixels = _Pattern(width, height, seed);
		bool					ok = false;
		EXPECT_EQ(_Write(path, width, height, pixels, ok), "");
		ASSERT_TRUE(ok);
		QwHostCheck::SImage	image;
		std::string			error;
		ASSERT_TRUE(QwHostCheck::ReadPng(path.c_str(), image, error)) << error;
		EXPECT_EQ(image.m_Width, width);
		EXPECT_EQ(image.m_Height, height);
		EXPECT_EQ(image.m_Pixels, pixels);
		// The exact list also shows that no temporary file stays beside the finished one.
		EXPECT_EQ(folder.Names(), std::vector<std::string>{ "frame_0000.png" });
	}
}

// A write that cannot complete leaves the folder as it was: no partial file,
// and a file already at the path keeps its bytes.
TEST(HostPng, FailedWritesLeaveTheFolderAsItWas)
{
	CTempFolder	folder;
	ASSERT_FALSE(folder.Path().empty());
	const std::string		path = folder.Path() + "/frame_0000.png";
	const std::vector<u8>	old = _Pattern(4, 4, 9);
	bool					ok = false;
	_Write(path, 4, 4, old, ok);
	ASSERT_TRUE(ok);
	ASSERT_EQ(mkdir((folder.Path() + "/sub").c_str(), 0755), 0);
	// Holds "frame_0000.png" and "sub"; every failing case must leave exactly these names.
	const std::vector<std::string>	before = folder.Names();

	// Noise does not compress: far more than the file size limit below.
	const std::vector<u8>	noise = _Pattern(256, 256, 5);
	struct SCase
	{
		const char	*m_Name;
		std::string	m_Path;
		u32			m_Width, m_Height;
		bool		m_SizeLimit;
		// Compared as a prefix, so the size limit case fixes the path but leaves the reason after
		// it open.
		std::string	m_Message;
	};
	const SCase	cases[] =
	{
		{ "missing folder", folder.Path() + "/none/frame.png", 256, 256, false, "qw_host: error: " + folder.Path() + "/none/frame.png: cannot create a file in its folder (No such file or directory)\n" },
		{ "path is a folder", folder.Path() + "/sub", 256, 256, false, "qw_host: error: " + folder.Path() + "/sub: cannot replace (Is a directory)\n" },
		{ "disk full mid-write", path, 256, 256, true, "qw_host: error: " + path + ": " },
		{ "no image", path, 0, 256, false, "qw_host: error: " + path + ": no image to write\n" },
	};
	for (const SCase &c : cases)
	{
		rlimit	saved;
		ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
		void	(*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);	// a write past the limit fails with EFBIG instead
		if (c.m_SizeLimit)
		{
			rlimit	limit = saved;
			// Only the soft limit drops, so the process may raise it again afterwards. The noise
			// is 256 * 256 * 4 = 262144 bytes, so its file passes 4096 bytes part way through.
			limit.rlim_cur = 4096;
			ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
		}
		const std::string	message = _Write(c.m_Path, c.m_Width, c.m_Height, noise, ok);
		// Restored before the checks, so that the limit cannot affect files written later, test
		// output included.
		setrlimit(RLIMIT_FSIZE, &saved);
		signal(SIGXFSZ, savedHandler);

		EXPECT_FALSE(ok) << c.m_Name;
		EXPECT_EQ(message.substr(0, c.m_Message.size()), c.m_Message) << c.m_Name;
		EXPECT_EQ(folder.Names(), before) << c.m_Name;
		// An absent folder would also list as empty, but the check above has already shown that
		// "sub" is still there.
		EXPECT_TRUE(folder.Names("/sub").empty()) << c.m_Name;
		QwHostCheck::SImage	image;
		std::string			error;
		ASSERT_TRUE(QwHostCheck::ReadPng(path.c_str(), image, error)) << c.m_Name << ": " << error;
		EXPECT_EQ(image.m_Pixels, old) << c.m_Name;
	}
}

// The checker's own measures, on a picture whose answers are known.
TEST(HostPng, CheckerMeasuresCoverageColourAndRegions)
{
	QwHostCheck::SImage	image;
	image.m_Width = 6;
	image.m_Height = 4;
	image.m_Pixels.assign(6 * 4 * 4, 0);
	auto	set = [&](u32 x, u32 y, u8 r, u8 g, u8 b) { u8 *p = &image.m_Pixels[(y * 6 + x) * 4]; p[0] = r; p[1] = g; p[2] = b; p[3] = 255; };
	// Two regions: a 2x2 block at the top left and an L of three pixels that
	// touches it only at a corner; black with alpha is not covered.
	set(0, 0, 10, 0, 0); set(1, 0, 10, 0, 0); set(0, 1, 10, 0, 0); set(1, 1, 10, 0, 0);
	set(2, 2, 0, 0, 80); set(3, 2, 0, 0, 80); set(3, 3, 0, 0, 80);
	set(5, 0, 0, 0, 0);
	// Means and centroid are taken over the 7 covered pixels, not all 24: red is 4 * 10 / 7 and
	// blue 3 * 80 / 7. Positions count from pixel centres, hence the halves.
	const QwHostCheck::SCoverage	c = QwHostCheck::Measure(image);
	EXPECT_EQ(c.m_Covered, 7u);
	EXPECT_DOUBLE_EQ(c.m_Mean[0], 40.0 / 7.0);
	EXPECT_DOUBLE_EQ(c.m_Mean[2], 240.0 / 7.0);
	EXPECT_DOUBLE_EQ(c.m_Mean[3], 255.0);
	EXPECT_DOUBLE_EQ(c.m_CentroidX, (0.5 + 1.5 + 0.5 + 1.5 + 2.5 + 3.5 + 3.5) / 7.0);
	EXPECT_DOUBLE_EQ(c.m_CentroidY, (0.5 + 0.5 + 1.5 + 1.5 + 2.5 + 2.5 + 3.5) / 7.0);
	// Pixels (1, 1) and (2, 2) meet only diagonally; joining across corners would give one region
	// of 7.
	EXPECT_EQ(QwHostCheck::RegionSizes(image), (std::vector<u64>{ 4, 3 }));

	// Not a PNG, and a truncated one, are refused with a reason.
	CTempFolder	folder;
	const std::string	bad = folder.Path() + "/bad.png";
	bool				ok = false;
	_Write(bad, 64, 64, _Pattern(64, 64, 3), ok);
	ASSERT_TRUE(ok);
	// 200 bytes keep the PNG signature and header but cut the image data short; the 3 bytes left
	// further down do not even hold the 8-byte signature.
	ASSERT_EQ(truncate(bad.c_str(), 200), 0);
	std::string			error;
	EXPECT_FALSE(QwHostCheck::ReadPng(bad.c_str(), image, error));
	EXPECT_NE(error.find(bad + ": "), std::string::npos);
	ASSERT_EQ(truncate(bad.c_str(), 3), 0);
	EXPECT_FALSE(QwHostCheck::ReadPng(bad.c_str(), image, error));
	EXPECT_FALSE(QwHostCheck::ReadPng((folder.Path() + "/none.png").c_str(), image, error));
}

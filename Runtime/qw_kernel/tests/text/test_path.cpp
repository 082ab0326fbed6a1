// Paths: purification and its test, climbing above the root, names and
// extensions, joining and relative paths.
#include "text_test_util.h"
#include "kr_path.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Flarewisp;
using QwTextTest::Str;

namespace
{
	// Copies the text into a CString, purifies that copy in place and hands back a std::string, so
	// results can be compared by value and fed in again.
	std::string	_Purified(const char *path)
	{
		CString	s(path);
		CFilePath::Purify(s);
		return Str(s);
	}
}

TEST(Path, Purify)
{
	// Each ".." removes the name before it, and one with nothing left to remove stays. In
	// "../x/../../y" the second ".." takes out "x", the third finds only the leading ".." and is
	// kept, giving "../../y". A drive letter is upper-cased when a separator follows or the text
	// ends there, so "c:" becomes "C:" but "c:x" is untouched. Three leading slashes shrink to
	// two, not one.
	const struct { const char *in; const char *out; }	cases[] =
	{
		{ "a\\b//c/", "a/b/c" },
		{ "a/./b/../c", "a/c" },
		{ "../x/../../y", "../../y" },
		{ "c:\\dir\\f", "C:/dir/f" },
		{ "c:", "C:" },
		{ "c:\\\\", "C:/" },
		{ "c:x", "c:x" },
		{ "///srv/x", "//srv/x" },
		{ "\\", "/" },
		{ "/a/..", "/" },
		{ "/..", "/.." },
		{ ".", "" },
		{ "./", "" },
		{ "", "" },
		{ ".git/./x", ".git/x" },
		{ "a/b/../../..", ".." },
		{ "...", "..." },
	};
	for (const auto &c : cases)
	{
		const std::string	purified = _Purified(c.in);
		EXPECT_EQ(purified, c.out) << c.in;
		EXPECT_TRUE(CFilePath::IsPure(purified.c_str())) << purified;
		// Purified text must be a fixed point: a second pass may not shorten or re-case it.
		EXPECT_EQ(_Purified(purified.c_str()), purified) << "purifying twice changes " << c.in;
	}
	// The buffer form, and the shared copy is left alone.
	char	buffer[] = "x//y/./z/";
	// The return value is the new length: "x/y/z" has 5 characters, and the buffer is terminated
	// there.
	EXPECT_EQ(CFilePath::Purify(buffer), 5u);
	EXPECT_STREQ(buffer, "x/y/z");
	CString			original("a//b");
	// The copy is taken before the in-place edit, so a Purify that wrote through common storage
	// would change both strings and fail here.
	const CString	shared = original;
	CFilePath::Purify(original);
	EXPECT_EQ(Str(shared), "a//b");
	EXPECT_EQ(Str(original), "a/b");
}

TEST(Path, IsPureAndClimbing)
{
	// Leading ".." components are pure because no name stands before them to cancel. In "a/..",
	// listed as impure below, "a" does.
	for (const char *pure : { "a/b", "/a/b", "../../a", "//srv/x", ".git/x", "", "/", "//" })
		EXPECT_TRUE(CFilePath::IsPure(pure)) << pure;
	EXPECT_TRUE(CFilePath::IsPure(nullptr));
	for (const char *impure : { "a/", "a//b", "./a", "a/../b", "a/..", "a\\b", "///x" })
		EXPECT_FALSE(CFilePath::IsPure(impure)) << impure;

	// A root or drive absorbs nothing, so "/.." and "C:/../x" climb as well. Only a whole ".."
	// component counts, which is why "..a", "a/..b" and "..." stay.
	for (const char *climbs : { "..", "../a", "/..", "/../a", "C:/../x", "../../y" })
		EXPECT_TRUE(CFilePath::ClimbsAboveRoot(climbs)) << climbs;
	for (const char *stays : { "a/..b", "..a", "a", "/", "", "x/y", "...", "C:/x" })
		EXPECT_FALSE(CFilePath::ClimbsAboveRoot(stays)) << stays;
}

TEST(Path, AbsoluteAndValid)
{
	EXPECT_TRUE(CFilePath::IsAbsolute("/x"));
	EXPECT_TRUE(CFilePath::IsAbsolute("c:\\x"));
	// A drive alone is not absolute; a separator has to follow the colon.
	EXPECT_FALSE(CFilePath::IsAbsolute("c:"));
	EXPECT_FALSE(CFilePath::IsAbsolute("x/y"));
	EXPECT_FALSE(CFilePath::IsAbsolute(""));

	// The first flag decides whether separators are accepted at all, and the second turns a
	// backslash from accepted to rejected. A colon fails with the first flag either way.
	EXPECT_FALSE(CFilePath::IsValidPath("a:b", true, false));
	EXPECT_FALSE(CFilePath::IsValidPath("a:b", false, false));
	EXPECT_TRUE(CFilePath::IsValidPath("a/b", true, false));
	EXPECT_FALSE(CFilePath::IsValidPath("a/b", false, false));
	EXPECT_TRUE(CFilePath::IsValidPath("a\\b", true, false));
	EXPECT_FALSE(CFilePath::IsValidPath("a\\b", true, true));
	EXPECT_FALSE(CFilePath::IsValidPath("a\tb", true, false));
	EXPECT_FALSE(CFilePath::IsValidPath("", true, false));
	EXPECT_FALSE(CFilePath::IsValidPath("a?", true, false));
}

TEST(Path, NamesAndExtensions)
{
	// A null ext means that no extension is found. The last dot of the final component decides:
	// "a.tar.gz" yields "gz", while the dot in "dir.d/file" belongs to the directory. A trailing
	// dot gives no extension and is not stripped, and ".bashrc" counts as all extension, leaving
	// an empty stem.
	const struct { const char *in; const char *stripFilename; const char *ext; const char *stripExt; }	cases[] =
	{
		{ "file.txt", "", "txt", "file" },
		{ "a/b.c", "a", "c", "a/b" },
		{ "/a", "", nullptr, "/a" },
		{ "a.tar.gz", "", "gz", "a.tar" },
		{ "dir.d/file", "dir.d", nullptr, "dir.d/file" },
		{ "name.", "", nullptr, "name." },
		{ ".bashrc", "", "bashrc", "" },
	};
	for (const auto &c : cases)
	{
		char	buffer[64];
		strcpy(buffer, c.in);
		CFilePath::StripFilename(buffer);
		EXPECT_STREQ(buffer, c.stripFilename) << c.in;
		const char	*ext = CFilePath::ExtractExtension(c.in);
		EXPECT_STREQ(ext != nullptr ? ext : "(null)", c.ext != nullptr ? c.ext : "(null)") << c.in;
		// StripFilename has cut the buffer, so the input is copied afresh before the extension is
		// stripped.
		strcpy(buffer, c.in);
		CFilePath::StripExtension(buffer);
		EXPECT_STREQ(buffer, c.stripExt) << c.in;
		EXPECT_EQ(Str(CFilePath::StripExtensionView(c.in)), c.stripExt) << c.in;
	}
	EXPECT_EQ(Str(CFilePath::DirectoryView("a/b/c.x")), "a/b");
	EXPECT_EQ(Str(CFilePath::DirectoryView("c.x")), "");
	EXPECT_EQ(Str(CFilePath::FilenameView("a/b/c.x")), "c.x");
	EXPECT_EQ(Str(CFilePath::ExtensionView("a/b.x/c")), "");
	EXPECT_EQ(Str(CFilePath::ExtensionView("c.")), "");
	// The index is that of the dot, not of the first extension letter, which would be 2 here.
	EXPECT_EQ(CFilePath::ExtensionIndex("a.b"), 1u);
	EXPECT_EQ(CFilePath::ExtensionIndex(nullptr), kInvalidIndex);
	EXPECT_STREQ(CFilePath::ExtractFilename(CString("x/y")), "y");
	EXPECT_EQ(CFilePath::ExtractFilename(CString()), nullptr);
}

TEST(Path, Join)
{
	// Exactly one slash ends up between the parts, and trailing slashes go even when the component
	// adds nothing: "a//" with "" gives "a". A lone "/" survives as the root, and an empty path
	// keeps the component's own leading slash.
	const struct { const char *path; const char *component; const char *joined; }	cases[] =
	{
		{ "a/", "/b", "a/b" },
		{ "a", "", "a" },
		{ "a//", "", "a" },
		{ "", "b", "b" },
		{ "", "/abc", "/abc" },
		{ "/", "x", "/x" },
		{ "/", "", "/" },
		{ "a", "b/c", "a/b/c" },
		{ "a", "//", "a" },
	};
	for (const auto &c : cases)
	{
		CString	s(c.path);
		CFilePath::JoinCStr(s, c.component);
		EXPECT_EQ(Str(s), c.joined) << c.path << " + " << c.component;
	}
	CString	s("a");
	CFilePath::JoinCStr(s, nullptr);
	EXPECT_EQ(Str(s), "a");
	CFilePath::AppendSlashIFN(s);
	EXPECT_EQ(Str(s), "a/");
	EXPECT_EQ(Str(CFilePath::WithSlashIFN(s)), "a/");
	// An empty path gets no slash, since adding one would turn it into the root.
	EXPECT_EQ(Str(CFilePath::WithSlashIFN(CString())), "");
}

TEST(Path, RelativePath)
{
	// Whole components are compared, so "a/b" and "a/bc" share only "a". Each base component left
	// over becomes "..", then the rest of the target follows: "a/x" to "a/y/z" leaves "x" over and
	// gives "../y/z". Equal paths give ".", and paths with no common start give an empty result.
	const struct { const char *base; const char *target; const char *relative; }	cases[] =
	{
		{ "a/b", "a/b/c/d", "c/d" },
		{ "a/b/c", "a", "../.." },
		{ "a/x", "a/y/z", "../y/z" },
		{ "b", "a", "" },
		{ "a/b", "a/b", "." },
		{ "a\\b\\", "a/b/c", "c" },
		{ "a/b", "a/bc", "../bc" },
		{ "", "a", "" },
	};
	for (const auto &c : cases)
	{
		// The old content proves that the output is overwritten, even where the result is empty.
		CString	out("stale");
		CFilePath::RelativePath(out, c.base, c.target);
		EXPECT_EQ(Str(out), c.relative) << c.base << " -> " << c.target;
	}
}

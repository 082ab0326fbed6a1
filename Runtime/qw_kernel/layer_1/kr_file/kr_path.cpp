/*
 * Cleans, tests, splits and joins paths purely as text, without touching the disk. Purify produces
 * the normal form: forward slashes, no "." parts, no trailing slash past the root, and ".." only
 * at the front. ClimbsAboveRoot relies on that form, and RelativePath purifies its own copies
 * before comparing them. The overloads that change a CString edit its raw characters and then have
 * the string rebuilt, while the view functions return pieces of the caller's text, which must
 * outlive them.
 */
#include "kr_path.h"
#include "kr_chartables.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		QW_FORCEINLINE bool	_IsSep(char c) { return c == '/' || c == '\\'; }

		// Length of the root: leading separators ("/" or "//") or a drive prefix
		// ("C:" or "C:/"), as written by Purify.
		u32	_PureRootLength(const char *p, u32 len)
		{
			// The double slash must be tested before the single one. "//srv" gives 2, "/a" gives
			// 1, "C:" gives 2 and "C:/a" gives 3, but "C:a" has no root and gives 0.
			if (len >= 2 && p[0] == '/' && p[1] == '/')
				return 2;
			if (len >= 1 && p[0] == '/')
				return 1;
			if (len >= 2 && Strings::IsAlpha(p[0]) && p[1] == ':' && (len == 2 || p[2] == '/'))
				return len == 2 ? 2 : 3;
			return 0;
		}

		u32	_LastSep(CStringView v)
		{
			for (u32 i = v.Length(); i > 0; --i)
				if (_IsSep(v[i - 1]))
					return i - 1;
			return kInvalidIndex;
		}
	}

	// Works in place with a read index r and a write index w that does not overtake it. For
	// "a\b/../c//d/." the parts a and b are written, ".." takes b back, and c and d follow, which
	// leaves "a/c/d".
	u32	CFilePath::Purify(char *buf)
	{
		if (buf == nullptr || buf[0] == '\0')
			return 0;
		u32	r = 0, w = 0;
		while (_IsSep(buf[r]))
			++r;
		// One leading separator is kept as one, and two or more become exactly two, so "///a"
		// turns into "//a".
		if (r == 1)
			buf[w++] = '/';
		else if (r >= 2)
		{
			buf[w++] = '/';
			buf[w++] = '/';
		}
		else if (Strings::IsAlpha(buf[0]) && buf[1] == ':' && (buf[2] == '\0' || _IsSep(buf[2])))
		{
			// The drive letter is raised to upper case so that "c:\x" and "C:/x" end up as the
			// same text.
			buf[0] = Strings::ToUpperChar(buf[0]);
			r = w = 2;
			if (_IsSep(buf[r]))
			{
				while (_IsSep(buf[r]))
					++r;
				buf[w++] = '/';
			}
		}
		const u32	root = w;
		u32			ordinary = 0;
		while (buf[r] != '\0')
		{
			while (_IsSep(buf[r]))
				++r;
			const u32	start = r;
			while (buf[r] != '\0' && !_IsSep(buf[r]))
				++r;
			const u32	len = r - start;
			if (len == 0 || (len == 1 && buf[start] == '.'))
				continue;
			if (len == 2 && buf[start] == '.' && buf[start + 1] == '.')
			{
				// A ".." can cancel only an ordinary part written before it. In "a/../../b" the
				// first cancels a and the second is kept, giving "../b". After a root it is kept
				// as well, so that ClimbsAboveRoot can see it.
				if (ordinary > 0)
				{
					u32	cut = w;
					while (cut > root && buf[cut - 1] != '/')
						--cut;
					w = cut > root ? cut - 1 : root;
					--ordinary;
					continue;
				}
			}
			else
				++ordinary;
			// The slash is written before a part, not after it, so the result has no trailing
			// slash except for one that belongs to the root.
			if (w > root)
				buf[w++] = '/';
			// Source and target lie in the same buffer and may overlap, so memcpy would not do.
			memmove(buf + w, buf + start, len);
			w += len;
		}
		buf[w] = '\0';
		return w;
	}

	void	CFilePath::Purify(CString &path)
	{
		if (path.Empty())
			return;
		char	*buf = path.RawDataForWriting();
		if (buf == nullptr)
			return;
		Purify(buf);
		// Purify may have shortened the text behind the string's back, so the string has to be
		// brought up to date.
		path.RebuildAfterRawModification();
	}

	u32	CFilePath::PurifyAndStripExtension(char *buffer)
	{
		Purify(buffer);
		StripExtension(buffer);
		return Strings::Length(buffer);
	}

	void	CFilePath::PurifyAndStripExtension(CString &path)
	{
		if (path.Empty())
			return;
		char	*buf = path.RawDataForWriting();
		if (buf == nullptr)
			return;
		PurifyAndStripExtension(buf);
		path.RebuildAfterRawModification();
	}

	bool	CFilePath::IsPure(const char *text)
	{
		if (text == nullptr)
			return true;
		const u32	len = Strings::Length(text);
		const u32	root = _PureRootLength(text, len);
		// The path is nothing but a root. A bare drive counts as pure only with an upper-case
		// letter, as Purify writes it.
		if (root == len)
			return len == 0 || text[0] == '/' || Strings::IsUpper(text[0]);
		if (text[len - 1] == '/')
			return false;
		bool	ordinarySeen = false;
		u32		i = root;
		while (i < len)
		{
			const u32	start = i;
			while (i < len && text[i] != '/')
			{
				if (text[i] == '\\')
					return false;
				++i;
			}
			const u32	n = i - start;
			if (n == 0)
				return false;		// "//" past the root
			if (n == 1 && text[start] == '.')
				return false;
			if (n == 2 && text[start] == '.' && text[start + 1] == '.')
			{
				// A ".." after an ordinary part is one that Purify would have cancelled.
				if (ordinarySeen)
					return false;
			}
			else
				ordinarySeen = true;
			++i;
		}
		return true;
	}

	bool	CFilePath::ClimbsAboveRoot(CStringView purified)
	{
		const u32	len = purified.Length();
		const u32	root = _PureRootLength(purified.Data(), len);
		// Checking the first part after the root is enough, because a purified path has ".." only
		// at the front. "../a" and "/.." climb, while "..a" is an ordinary name.
		return len - root >= 2 && purified[root] == '.' && purified[root + 1] == '.' && (len - root == 2 || _IsSep(purified[root + 2]));
	}

	bool	CFilePath::IsAbsolute(CStringView path)
	{
		if (path.Empty())
			return false;
		if (path[0] == '/')
			return true;
		// A drive needs a separator after it: "C:/" is absolute, "C:" alone is not.
		return path.Length() > 2 && Strings::IsAlpha(path[0]) && path[1] == ':' && _IsSep(path[2]);
	}

	bool	CFilePath::IsValidPath(CStringView path, bool wholePath, bool refuseBackslash)
	{
		if (path.Empty())
			return false;
		for (u32 i = 0; i < path.Length(); ++i)
		{
			const char	c = path[i];
			// The cast matters where char is signed: bytes from 128 up, as in UTF-8 names, would
			// otherwise be negative and count as control characters.
			if (u8(c) < 32 || strchr(InvalidCharacters(), c) != nullptr)
				return false;
			if (c == '/' && !wholePath)
				return false;
			if (c == '\\' && (!wholePath || refuseBackslash))
				return false;
		}
		return true;
	}

	void	CFilePath::StripFilename(char *buffer)
	{
		if (buffer == nullptr)
			return;
		const u32	sep = _LastSep(CStringView(buffer));
		buffer[sep == kInvalidIndex ? 0 : sep] = '\0';
	}

	CStringView	CFilePath::DirectoryView(CStringView path)
	{
		const u32	sep = _LastSep(path);
		// The separator is left out, so "/a" and "a" both give an empty view. A caller that must
		// tell them apart has to look at the first character itself.
		return sep == kInvalidIndex ? CStringView() : CStringView(path.Data(), sep);
	}

	const char	*CFilePath::ExtractFilename(const CString &path)
	{
		if (path.Data() == nullptr)
			return nullptr;
		const u32	sep = _LastSep(path.View());
		return sep == kInvalidIndex ? path.Data() : path.Data() + sep + 1;
	}

	CStringView	CFilePath::FilenameView(CStringView path)
	{
		const u32	sep = _LastSep(path);
		return sep == kInvalidIndex ? path : CStringView(path.Data() + sep + 1, path.Length() - sep - 1);
	}

	u32	CFilePath::ExtensionIndex(const char *text, u32 length)
	{
		if (text == nullptr)
			return kInvalidIndex;
		// A length of 0 asks for the text to be measured up to its zero, so an empty view must not
		// be passed on. StripExtensionView returns early for that reason.
		if (length == 0)
			length = Strings::Length(text);
		for (u32 i = length; i > 0; --i)
		{
			const char	c = text[i - 1];
			if (_IsSep(c))
				return kInvalidIndex;
			// The last dot counts: "a.tar.gz" gives 5. A dot at the very end is no extension,
			// while one at the start is, so ".cfg" gives 0.
			if (c == '.')
				return i == length ? kInvalidIndex : i - 1;
		}
		return kInvalidIndex;
	}

	const char	*CFilePath::ExtractExtension(const char *text, u32 length)
	{
		const u32	dot = ExtensionIndex(text, length);
		return dot == kInvalidIndex ? nullptr : text + dot + 1;
	}

	CStringView	CFilePath::ExtensionView(CStringView path)
	{
		for (u32 i = path.Length(); i > 0; --i)
		{
			const char	c = path[i - 1];
			if (_IsSep(c))
				break;
			if (c == '.')
				return CStringView(path.Data() + i, path.Length() - i);
		}
		return CStringView();
	}

	void	CFilePath::StripExtension(char *buffer)
	{
		const u32	dot = ExtensionIndex(buffer, 0);
		if (dot != kInvalidIndex)
			buffer[dot] = '\0';
	}

	CStringView	CFilePath::StripExtensionView(CStringView path)
	{
		if (path.Empty())
			return path;
		const u32	dot = ExtensionIndex(path.Data(), path.Length());
		return dot == kInvalidIndex ? path : CStringView(path.Data(), dot);
	}

	// Trailing '/' of the path and leading '/' of the component are dropped and
	// one '/' goes between; a path of only '/' keeps one, and so does an empty
	// path joined with a component that began with '/'.
	void	CFilePath::Join(CString &path, const char *component, u32 length)
	{
		if (component == nullptr)
			length = 0;
		const CStringView	p = path.View();
		u32					keep = p.Length();
		while (keep > 0 && p[keep - 1] == '/')
			--keep;
		u32	skip = 0;
		while (skip < length && component[skip] == '/')
			++skip;
		const bool	leadingSlash = (p.Length() > 0 && keep == 0) || (p.Length() == 0 && skip > 0);
		const CStringView	rest(component != nullptr ? component + skip : nullptr, length - skip);

		// The result is built apart from path, because component may point into the text of path.
		// "a/" with "/b" gives "a/b", and "/" with "b" gives "/b".
		CString	result;
		if (leadingSlash)
			result.Append("/", 1);
		else if (keep > 0)
			result.Append(p.Data(), keep);
		if (!rest.Empty())
		{
			if (keep > 0)
				result.Append("/", 1);
			result.Append(rest.Data(), rest.Length());
		}
		path = result;
	}

	void	CFilePath::AppendSlashIFN(CString &path)
	{
		const CStringView	v = path.View();
		if (!v.Empty() && v[v.Length() - 1] != '/')
			path.Append("/", 1);
	}

	CString	CFilePath::WithSlashIFN(const CString &path)
	{
		CString	copy(path);
		AppendSlashIFN(copy);
		return copy;
	}

	void	CFilePath::RelativePath(CString &out, CStringView baseDirectory, CStringView target)
	{
		out = CString();
		if (baseDirectory.Empty() || target.Empty())
			return;
		CString	b(baseDirectory), t(target);
		Purify(b);
		Purify(t);
		const CStringView	bv = b.View(), tv = t.View();
		if (bv.Empty() || tv.Empty())
			return;
		if (bv == tv)
		{
			out = CString(".");
			return;
		}
		// Paths that differ in their first character get no relative form. That covers "C:/x"
		// against "D:/x", but also "a" against "b", and out stays empty.
		if (bv[0] != tv[0])
			return;
		const u32	lb = bv.Length(), lt = tv.Length();
		u32			i = 0, afterSlash = 0;
		while (i < lb && i < lt && bv[i] == tv[i])
		{
			if (bv[i] == '/')
				afterSlash = i + 1;
			++i;
		}
		// The base is a whole leading part of the target: from "a/b" to "a/b/c" the result is "c".
		if (i == lb && tv[i] == '/')
		{
			out = CString(CStringView(tv.Data() + i + 1, lt - i - 1));
			return;
		}
		CString	result;
		if (i == lt && bv[i] == '/')
		{
			// The target lies above the base, so each slash left in the base means one step up:
			// from "a/b/c" to "a" there are two, giving "../..".
			for (u32 k = i; k < lb; ++k)
				if (bv[k] == '/')
					result.Append(result.Empty() ? ".." : "/..", result.Empty() ? 2 : 3);
			out = result;
			return;
		}
		// Counting starts at the last shared slash, not at the first difference, since names may
		// share letters: "a/bc" to "a/bd" gives "../bd". From "a/b/c" to "a/d" two base parts
		// remain, giving "../../d".
		for (u32 k = afterSlash; k < lb; ++k)
			if (k == afterSlash || bv[k] == '/')
				result.Append("../", 3);
		result.Append(tv.Data() + afterSlash, lt - afterSlash);
		out = result;
	}
}

// CFilePath: path operations on CStrings, writable NUL-terminated buffers and
// views (the view forms return views into the same characters).
//
// Both '/' and '\' separate components on input; purified paths use '/' only.
// Every path that is compared, used as a key or mounted is purified first:
//   a\b//c/ -> a/b/c      a/./b/../c -> a/c     ../x/../../y -> ../../y
//   c:\dir\f -> C:/dir/f  ///srv/x -> //srv/x   /a/.. -> /     . -> (empty)
// Purify keeps ".." components that have nothing left to remove, so a purified
// path may still climb above its root: ClimbsAboveRoot tells, and whoever
// resolves a path inside a root must refuse such a path.
#pragma once

#include "kr_types.h"
#include "kr_string.h"

namespace Flarewisp
{
	class CFilePath
	{
	public:
		// In place; the result is never longer. The buffer form returns the new length.
		static void		Purify(CString &path);
		static u32		Purify(char *buffer);
		static void		PurifyAndStripExtension(CString &path);
		static u32		PurifyAndStripExtension(char *buffer);
		static bool		IsPure(const char *text);
		// True when a purified path starts, after its root, with "..".
		static bool		ClimbsAboveRoot(CStringView purified);

		static bool		IsAbsolute(CStringView path);
		// Refuses control characters and InvalidCharacters(); '/' only with the
		// whole-path flag, '\' only with it and without refuseBackslash.
		static bool		IsValidPath(CStringView path, bool wholePath, bool refuseBackslash);
		static const char	*InvalidCharacters() { return "\"*:<>?|"; }

		// Directory and file name.
		static void		StripFilename(char *buffer);
		static CStringView	DirectoryView(CStringView path);
		static const char	*ExtractFilename(const CString &path);
		static CStringView	FilenameView(CStringView path);

		// Extensions: the part after the last '.' of the file name (not when the
		// '.' is its last character). Length 0 means NUL-terminated.
		static u32		ExtensionIndex(const char *text, u32 length = 0);
		static const char	*ExtractExtension(const char *text, u32 length = 0);
		static CStringView	ExtensionView(CStringView path);
		static void		StripExtension(char *buffer);
		static CStringView	StripExtensionView(CStringView path);

		// Appends a component with exactly one '/' between (see the rules in the
		// implementation); a null component joins the empty one.
		static void		Join(CString &path, const char *component, u32 length);
		static void		JoinN(CString &path, const char *component, u32 length) { Join(path, component, length); }
		static void		JoinCStr(CString &path, const char *component) { Join(path, component, Strings::Length(component)); }
		static void		JoinString(CString &path, const CString &component) { Join(path, component.Data(), component.Length()); }
		static void		AppendSlashIFN(CString &path);
		static CString	WithSlashIFN(const CString &path);

		// The target relative to the base directory (both purified first): "."
		// for equal paths, empty when they share no first character.
		static void		RelativePath(CString &out, CStringView baseDirectory, CStringView target);
	};
}

// The Assets section: extension lists and the parsed ignore list.
#include "ps_project_settings_builder.h"

#include "kr_path.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	namespace
	{
		char	Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

		bool	SameNoCase(char a, char b) { return a == b || Lower(a) == Lower(b); }

		// Paths mostly share their case with the entries: eight equal bytes
		// are passed at once, a differing word is compared letter by letter.
		bool	StartsWithNoCase(CStringView path, const CString &prefix)
		{
			const u32	length = prefix.Length();
			if (path.Length() < length)
				return false;
			const char	*a = path.Data();
			const char	*b = prefix.Data();
			u32	i = 0;
			for (; i + 8 <= length; i += 8)
			{
				u64	x, y;
				memcpy(&x, a + i, 8);
				memcpy(&y, b + i, 8);
				if (x == y)
					continue;
				for (u32 j = i; j < i + 8; ++j)
				{
					if (!SameNoCase(a[j], b[j]))
						return false;
				}
			}
			for (; i < length; ++i)
			{
				if (!SameNoCase(a[i], b[i]))
					return false;
			}
			return true;
		}

		// The kernel's test wants a terminated text; short paths are copied
		// on the stack.
		bool	IsPurePath(CStringView path)
		{
			char	local[256];
			if (path.Length() < sizeof(local))
			{
				if (path.Length() != 0)
					memcpy(local, path.Data(), path.Length());
				local[path.Length()] = '\0';
				return CFilePath::IsPure(local);
			}
			const CString	copy(path);
			return copy.Length() == path.Length() && CFilePath::IsPure(copy.Data());
		}

		// The next token of `rest`: up to its first ";", or, without one, up
		// to its first line break, or all of it.
		CStringView	NextToken(CStringView &rest, bool &last)
		{
			u32	cut = Strings::FindChar(rest, ';');
			if (cut == kInvalidIndex)
				cut = Strings::FindChar(rest, '\n');
			last = cut == kInvalidIndex;
			if (last)
			{
				const CStringView	token = rest;
				rest = CStringView();
				return token;
			}
			const CStringView	token(rest.Data(), cut);
			rest = CStringView(rest.Data() + cut + 1, rest.Length() - cut - 1);
			return token;
		}
	}

	CProjectSettingsAssets::CProjectSettingsAssets() {}
	CProjectSettingsAssets::~CProjectSettingsAssets() {}

	QW_SETTINGS_DEFINITION_BEGIN(CProjectSettingsAssets)
#include "ps_project_settings_fields_assets.inl"
	QW_SETTINGS_DEFINITION_END(CProjectSettingsAssets)

	bool	CProjectSettingsAssets::VirtualLink()
	{
		const bool	linked = CBaseSettings::VirtualLink();
		if (linked)
			(void)RebuildIgnoredPaths();
		return linked;
	}

	bool	CProjectSettingsAssets::RebuildIgnoredPaths()
	{
		// A single-line editor types line breaks as the two characters "\n".
		const CString	text = Strings::Replace(m_IgnoredPaths, CStringView("\\n", 2), CStringView("\n", 1));
		m_IgnoredPathPrefixes.Clear();
		CStringView	rest = text.View();
		bool		last = rest.Empty();
		while (!last)
		{
			const CStringView	token = NextToken(rest, last);
			if (!token.Empty() && m_IgnoredPathPrefixes.PushBack(CString(token)) == kInvalidIndex)
				return false;
		}
		for (CString &entry : m_IgnoredPathPrefixes)
		{
			CString	pure = entry;
			CFilePath::Purify(pure);
			if (!pure.Empty() && pure.Data()[0] == '/')
				pure = CString(CStringView(pure.Data() + 1, pure.Length() - 1));
			if (!pure.Empty())
				entry = pure;
		}
		return true;
	}

	bool	CProjectSettingsAssets::IsPathIgnored(CStringView path) const
	{
		if (!IsPurePath(path))
		{
			static bool	ignored = false;
			if (!ignored && Assert::HandleSite(&ignored, QW_SOURCE_FILE, __PRETTY_FUNCTION__, __LINE__,
											   "CFilePath::IsPure(path)", "CFilePath::IsPure(path)", "CFilePath::IsPure(path)"))
				QW_DEBUG_BREAK();
		}
		for (const CString &prefix : m_IgnoredPathPrefixes)
		{
			if (StartsWithNoCase(path, prefix))
				return true;
		}
		return false;
	}

	bool	CProjectSettingsAssets::_OnExtensionsModified()
	{
		if (!m_OnExtensionsChanged.Empty())
			m_OnExtensionsChanged.Broadcast(this);
		return true;
	}

	bool	CProjectSettingsAssets::_OnIgnoredPathsModified()
	{
		if (RebuildIgnoredPaths() && !m_OnIgnoredPathsChanged.Empty())
			m_OnIgnoredPathsChanged.Broadcast(this);
		return true;
	}
}

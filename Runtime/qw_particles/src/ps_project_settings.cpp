// The build-tag rule of the project settings.
#include "ps_project_settings.h"

namespace Flarewisp
{
	namespace
	{
		// Turns a text in place into a tag of ASCII letters, digits and underscores, trimming the
		// white space around it first.
		bool	IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
		bool	IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
		bool	IsDigit(char c) { return c >= '0' && c <= '9'; }
	}

	void	SanitizeBuildTag(CString &text)
	{
		if (text.Empty())
			return;
		const CStringView	view = text.RawViewForWriting();
		char	*data = const_cast<char*>(view.Data());
		if (data == nullptr)
			return;
		u32	begin = 0;
		u32	end = view.Length();
		while (begin < end && IsSpace(data[begin]))
			++begin;
		while (end > begin && IsSpace(data[end - 1]))
			--end;
		const u32	length = end - begin;
		for (u32 i = 0; i < length; ++i)
		{
			const char	c = data[begin + i];
			// A digit is refused only in first place after trimming: " 4k-dev " becomes "_k_dev".
			// Writing at i never overtakes reading at begin + i, so no second buffer is needed.
			const bool	keep = c == '_' || IsLetter(c) || (i != 0 && IsDigit(c));
			data[i] = keep ? c : '_';
		}
		// The tail is zeroed so the length is rebuilt at `length`.
		for (u32 i = length; i < view.Length(); ++i)
			data[i] = '\0';
		text.RebuildAfterRawModification();
	}
}

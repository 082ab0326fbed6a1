// The font-metrics resource: its lookups, clear, swap and copy, and the
// reader of ".qwfm" text.
#include "ps_resource_font_metrics.h"
#include "cp_ir_scalar_rules.h"

#include "kr_chartables.h"
#include "kr_file.h"
#include "kr_mem.h"
#include "kr_message_stream.h"
#include "kr_number_parse.h"
#include "kr_profiler_scope.h"

#include <utility>

namespace Flarewisp
{
	namespace FontMetrics
	{
		// A plain cast is undefined out of range: the file decides these values.
		s32		TruncateToInt(float value) { return Compiler::ScalarRules::ToInt(value); }
	}

	float	CFontMetrics::GetCharAdvance(u32 c) const
	{
		// Only the low eight bits select a glyph, so code 0x141 uses the entry of 0x41.
		c &= 0xFF;
		// An object without loaded tables answers 1, a full nominal size, because advances are
		// stored relative to that size.
		return c < m_CharAdvances.Count() ? m_CharAdvances[c] : 1.0f;
	}

	float	CFontMetrics::GetKerning(u32 c, u32 next) const
	{
		c &= 0xFF;
		next &= 0xFF;
		if (c >= m_Kerning.Count())
			return 0.0f;
		// Pairs are searched in the order they were read, so the first of two entries for the same
		// pair counts.
		for (const SKerningPair &pair : m_Kerning[c])
		{
			if (pair.m_NextChar == next)
				return pair.m_Offset;
		}
		return 0.0f;
	}

	void	CFontMetrics::Clear()
	{
		m_CharAdvances.Clear();
		m_Kerning.Clear();		// frees every list
		m_LineHeight = 0.0f;
	}

	void	CFontMetrics::Swap(CFontMetrics &other)
	{
		std::swap(m_CharAdvances, other.m_CharAdvances);
		std::swap(m_Kerning, other.m_Kerning);
		std::swap(m_LineHeight, other.m_LineHeight);
	}

	bool	CFontMetrics::CopyFrom(const CFontMetrics &other)
	{
		// Without this test, copying onto itself would clean each kerning list just before reading
		// it.
		if (this == &other)
			return true;
		bool	ok = m_CharAdvances.Copy(other.m_CharAdvances) && m_Kerning.Resize(other.m_Kerning.Count());
		for (u32 i = 0; ok && i < other.m_Kerning.Count(); ++i)
		{
			// The list is emptied before the copy, because Resize may have kept lists from this
			// object's earlier content.
			m_Kerning[i].Clean();
			ok = m_Kerning[i].Copy(other.m_Kerning[i]);
		}
		if (!ok)
		{
			// A copy that fails halfway leaves an empty object, not advances from one font with
			// kerning from another.
			Clear();
			return false;
		}
		m_LineHeight = other.m_LineHeight;
		return true;
	}

	bool	CFontMetrics::LoadFromFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages)
	{
		// The old content goes first, so every failure below leaves the object empty.
		Clear();
		// An empty path fails without a message, unlike a file that cannot be read.
		if (path.m_Path.Empty())
			return false;
		QW_PROFILE_SCOPE("_LoadFontMetrics");
		u32	size = 0;
		u8	*text = fileSystem != nullptr ? fileSystem->Bufferize(path, &size) : nullptr;
		if (text == nullptr)
		{
			messages.Error("failed loading file");
			return false;
		}
		const bool	ok = LoadFromText(reinterpret_cast<const char*>(text), size, messages);
		// The parser copies numbers out of the buffer and keeps no pointer into it, so it can be
		// freed on success and failure alike.
		Mem::_RawFree(text);
		return ok;
	}

	namespace
	{
		enum ESection : u32
		{
			Section_Version,
			Section_Name,
			Section_Height,
			Section_Width,
			Section_Kerning,
		};

		// The keyword must be written in lower case, since only the text side is lowered. Both
		// must end together: neither "wid" nor "widths" matches "width".
		bool	EqualsNoCase(const char *a, const char *aEnd, const char *keyword)
		{
			for (; a < aEnd; ++a, ++keyword)
			{
				if (*keyword == 0 || Strings::ToLowerChar(*a) != *keyword)
					return false;
			}
			return *keyword == 0;
		}

		// A number read as a float, then truncated toward zero.
		const char	*ParseTruncated(float &out, const char *begin, const char *end)
		{
			float		value = 0.0f;
			const char	*after = Strings::ParseFloat(&value, begin, end);
			// On failure the output keeps its value and null is returned; 12.7 gives 12 and -12.7
			// gives -12.
			if (after != nullptr)
				out = float(FontMetrics::TruncateToInt(value));
			return after;
		}

		// After a '/' (and the white space behind it) when there is one; null otherwise.
		const char	*SkipSlash(const char *p, const char *end)
		{
			if (p >= end || *p != '/')
				return nullptr;
			++p;
			while (p < end && Strings::IsSpace(*p))
				++p;
			return p;
		}

		// Holds the current section between lines: a '#' line selects it, and the lines after it
		// are read by that section's rule.
		class CParser
		{
		public:
			explicit CParser(CFontMetrics &metrics) : m_Metrics(metrics) {}

			// False on a malformed line (the parse stops there).
			bool	Line(const char *p, const char *end)
			{
				if (*p == '#')
				{
					static const struct { const char *m_Name; ESection m_Section; } kSections[] =
					{
						{ "qwfm", Section_Version }, { "name", Section_Name }, { "height", Section_Height },
						{ "width", Section_Width }, { "kerning", Section_Kerning },
					};
					// An unknown '#' line matches nothing and leaves the current section active,
					// so it acts as a comment.
					for (const auto &s : kSections)
					{
						if (EqualsNoCase(p + 1, end, s.m_Name))
							m_Section = s.m_Section;
					}
					return true;
				}
				switch (m_Section)
				{
				case Section_Version:	return _Version(p, end);
				case Section_Name:		return true;
				case Section_Height:	return ParseTruncated(m_Metrics.m_LineHeight, p, end) != nullptr;
				case Section_Width:		return _Width(p, end);
				case Section_Kerning:	return _Kerning(p, end);
				}
				return true;
			}

			s64		VersionKey() const { return m_VersionKey; }

		private:
			bool	_Version(const char *p, const char *end)
			{
				s32	major = 0, minor = 0;
				p = Strings::ParseInt32(&major, p, end);
				if (p == nullptr || p >= end || *p != '.')
					return false;
				if (Strings::ParseInt32(&minor, p + 1, end) == nullptr)
					return false;
				// Packs the version into one ordered number: 1.0 becomes 65536 and 1.1 becomes
				// 65537, the two keys LoadFromText takes without complaint.
				m_VersionKey = s64(major) * 65536 + minor;
				return true;
			}

			bool	_Width(const char *p, const char *end)
			{
				float		advance = 0.0f;
				const char	*q = SkipSlash(p, end);
				if (q == nullptr)
					return ParseTruncated(advance, p, end) != nullptr;		// a bare number, ignored
				s32	code = 0;
				if ((q = Strings::ParseInt32(&code, q, end)) == nullptr || ParseTruncated(advance, q, end) == nullptr)
					return false;
				// The cast turns a negative code into a huge one, so this single test drops codes
				// on both sides of the range without failing the file.
				if (u32(code) < CFontMetrics::kCharCount)
					m_Metrics.m_CharAdvances[u32(code)] = advance;
				return true;
			}

			bool	_Kerning(const char *p, const char *end)
			{
				// A missing code stays -1. Without a first code the line is parsed but not stored;
				// without a second, the pair holds 0xFFFFFFFF, which GetKerning never matches
				// because it masks to eight bits.
				s32			first = -1, second = -1;
				const char	*q = SkipSlash(p, end);
				if (q != nullptr)
				{
					if ((p = Strings::ParseInt32(&first, q, end)) == nullptr)
						return false;
				}
				if ((q = SkipSlash(p, end)) != nullptr)
				{
					if ((p = Strings::ParseInt32(&second, q, end)) == nullptr)
						return false;
				}
				float	offset = 0.0f;
				if (ParseTruncated(offset, p, end) == nullptr)
					return false;
				if (u32(first) < CFontMetrics::kCharCount)
				{
					CFontMetrics::SKerningPair	pair;
					pair.m_NextChar = u32(second);
					pair.m_Offset = offset;
					if (m_Metrics.m_Kerning[u32(first)].PushBack(pair) == kInvalidIndex)
						return false;
				}
				return true;
			}

			CFontMetrics	&m_Metrics;
			// Lines that come before any section header are read as widths.
			ESection		m_Section = Section_Width;
			s64				m_VersionKey = 0;
		};
	}

	bool	CFontMetrics::LoadFromText(const char *text, u32 size, CMessageStream &messages)
	{
		Clear();
		// Both tables get full size before parsing, so the parser can index them by any code below
		// kCharCount.
		if (!m_CharAdvances.Resize(kCharCount) || !m_Kerning.Resize(kCharCount))
		{
			Clear();
			messages.Error("out of memory");
			return false;
		}
		for (float &advance : m_CharAdvances)
			advance = 0.0f;

		// Lines end at '\n' or '\r'; empty ones do not count.
		CParser		parser(*this);
		const char	*p = text;
		const char	*const end = text + size;
		bool		anyLine = false;
		bool		ok = true;
		while (ok && p < end)
		{
			const char	*lineEnd = p;
			while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
				++lineEnd;
			if (lineEnd > p)
			{
				anyLine = true;
				const char	*q = p;
				while (q < lineEnd && Strings::IsSpace(*q))
					++q;
				// A line of white space counts as a line but is not parsed; Line reads its first
				// character unchecked and needs at least one.
				if (q < lineEnd)
					ok = parser.Line(q, lineEnd);
			}
			p = lineEnd + 1;
		}
		if (!anyLine)
		{
			Clear();
			messages.Error("incorrect QWFM version key");
			return false;
		}
		if (!ok)
			messages.Error("corrupt file");
		const s64	key = parser.VersionKey();
		// A file without a version line keeps key 0 and is rejected here, as is any version below
		// 1.0. Newer versions than 1.1 only give a warning.
		if (key <= 65535)
		{
			messages.Error("incorrect QWFM version key");
			ok = false;
		}
		else if (key > 65537)
			messages.Warning("unknown QWFM version key");
		if (!ok)
		{
			Clear();
			return false;
		}

		// Code 0 carries the font's nominal size: everything is in its units.
		const u32	nominal = u32(FontMetrics::TruncateToInt(m_CharAdvances[0]));
		// With a nominal size of 1000, an advance of 500 becomes 0.5 and a line height of 1200
		// becomes 1.2. A nominal size of zero falls back to 0.002, as if it were 500.
		const float	scale = nominal != 0 ? 1.0f / float(nominal) : 0.002f;
		for (float &advance : m_CharAdvances)
			advance *= scale;
		for (CKerningList &list : m_Kerning)
		{
			for (SKerningPair &pair : list)
				pair.m_Offset *= scale;
		}
		m_LineHeight *= scale;
		// A missing or zero height would stack all lines on one another, so it becomes three
		// nominal sizes.
		if (m_LineHeight == 0.0f)
			m_LineHeight = 3.0f;
		return true;
	}
}

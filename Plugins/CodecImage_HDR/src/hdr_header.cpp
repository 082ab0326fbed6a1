// The Radiance header: comment and variable lines, then the resolution line
// that ends it.
#include "hdr_internal.h"

#include "kr_number_parse.h"

#include <cstring>

namespace Flarewisp
{
	namespace HDR
	{
		namespace
		{
			// Scans the header from its signature to the resolution line, filling one SHeader as
			// it goes. ReadHeader looks at the first character of each item and passes variables
			// and the resolution line to their own readers, which share the byte position and work
			// within the same size bound. Variables adjust the format flags and the exposure
			// scale; the resolution line sets the dimensions, the orientation and the offset where
			// pixel data begins, and ends the scan.
			constexpr u32	kShownFormatLength = 28;

			bool	IsBlank(u8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
			bool	IsInline(u8 c) { return c == ' ' || c == '\t'; }
			bool	IsPrintable(u8 c) { return c >= 0x20 && c <= 0x7E; }
			bool	IsWord(u8 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
			u8		Lower(u8 c) { return c >= 'A' && c <= 'Z' ? u8(c - 'A' + 'a') : c; }
			bool	IsAxis(u8 c) { return Lower(c) == 'x' || Lower(c) == 'y'; }

			// The end of the line at `pos`: its line feed, zero byte or the end.
			u64		LineEnd(const u8 *data, u64 size, u64 pos)
			{
				while (pos < size && data[pos] != '\n' && data[pos] != 0)
					++pos;
				return pos;
			}

			// Only the input is lowered, so the word must be given in lower case. Both must end
			// together: a prefix such as "form" does not match "format".
			bool	EqualsIgnoringCase(const u8 *a, u64 length, const char *word)
			{
				u64	i = 0;
				for (; i < length && word[i] != '\0'; ++i)
				{
					if (Lower(a[i]) != u8(word[i]))
						return false;
				}
				return i == length && word[i] == '\0';
			}

			// The resolution line at `pos` ("-Y h +X w" and its turns); the
			// header ends after it.
			bool	ReadResolution(const u8 *data, u64 size, u64 pos, CMessageStream &messages, SHeader &out)
			{
				const u64	end = LineEnd(data, size, pos);
				const char	*text = reinterpret_cast<const char*>(data);
				s64			values[2];
				u8			first = 0;
				for (u32 i = 0; i < 2; ++i)
				{
					bool	negative = false;
					if (pos < end && (data[pos] == '-' || data[pos] == '+'))
						negative = data[pos++] == '-';
					// The second axis must differ from the first, so "-Y 4 +Y 8" is refused.
					if (pos >= end || !IsAxis(data[pos]) || (i == 1 && Lower(data[pos]) == first))
						return false;
					if (i == 0)
						first = Lower(data[pos]);
					++pos;
					s32			value = 0;
					const char	*next = Strings::ParseInt32(&value, text + pos, text + end);
					if (next == nullptr)
						return false;
					pos = u64(next - text);
					// Widened before the sign is changed, because negating the lowest 32-bit value
					// would overflow.
					values[i] = negative ? -s64(value) : s64(value);
				}
				// The line must end in a line feed, since the data offset is the byte after it. A
				// zero byte or the end of the data refuses the header, and both are shown as 00.
				if (end >= size || data[end] != '\n')
				{
					messages.Error("HDR loader: Failed reading header: Unexpected character after image size: %02X\n%s", end < size ? data[end] : 0u, ImageCodec::kSupportLine);
					return false;
				}
				// The first value counts scanlines and the second counts pixels in a scanline,
				// whichever axes they name. "-Y 480 +X 640" gives height 480, width 640 and top
				// first; "+X 640 -Y 480" gives height 640, width 480, rotated and right to left.
				const u64	height = values[0] < 0 ? u64(-values[0]) : u64(values[0]);
				const u64	width = values[1] < 0 ? u64(-values[1]) : u64(values[1]);
				out.m_Height = u32(height > 0xFFFFFFFFull ? 0xFFFFFFFFull : height);
				out.m_Width = u32(width > 0xFFFFFFFFull ? 0xFFFFFFFFull : width);
				out.m_TopFirst = values[0] < 0;
				out.m_RightToLeft = values[1] < 0;
				out.m_Rotated = first == 'x';
				out.m_Complete = true;
				out.m_DataOffset = end + 1;
				return true;
			}

			// One "word = value" line; false when it refuses the header.
			bool	ReadVariable(const u8 *data, u64 size, u64 &pos, CMessageStream &messages, SHeader &out)
			{
				const u64	wordBegin = pos;
				while (pos < size && IsWord(data[pos]))
					++pos;
				const u64	wordLength = pos - wordBegin;
				const u64	end = LineEnd(data, size, pos);
				while (pos < end && IsInline(data[pos]))
					++pos;
				// The equals sign is optional; blanks alone may separate the word from its value.
				if (pos < end && data[pos] == '=')
					++pos;
				while (pos < end && IsInline(data[pos]))
					++pos;
				const u8	*value = data + pos;
				const u64	valueLength = end - pos;
				// Moved to the line's end before the value is examined, so the caller resumes
				// there whatever the value was.
				pos = end;
				if (EqualsIgnoringCase(data + wordBegin, wordLength, "format"))
				{
					const char	*kRGB = "32-bit_rle_rgbe";
					const char	*kXYZ = "32-bit_rle_xyze";
					// Both names have 15 characters, so one length check guards both comparisons.
					// The value runs to the line's end, so a trailing blank makes it an unknown
					// format.
					if (valueLength == strlen(kRGB) && (memcmp(value, kRGB, valueLength) == 0 || memcmp(value, kXYZ, valueLength) == 0))
					{
						out.m_FormatSeen = true;
						out.m_XYZ = memcmp(value, kXYZ, valueLength) == 0;
					}
					else
					{
						// Room for 28 characters, three dots and the closing zero.
						char	shown[kShownFormatLength + 4];
						const u64	kept = valueLength > kShownFormatLength ? kShownFormatLength : valueLength;
						memcpy(shown, value, kept);
						if (valueLength > kShownFormatLength)
							memcpy(shown + kept, "...", 3);
						shown[kept + (valueLength > kShownFormatLength ? 3 : 0)] = '\0';
						// An unknown format is reported but does not refuse the header; scanning
						// goes on.
						messages.Error("HDR loader: Unknown format \"%s\"\n%s", shown, ImageCodec::kSupportLine);
					}
				}
				else if (EqualsIgnoringCase(data + wordBegin, wordLength, "exposure"))
				{
					float		exposure = 0.0f;
					const char	*text = reinterpret_cast<const char*>(value);
					if (Strings::ParseFloat(&exposure, text, text + valueLength) == nullptr)
						return false;
					// Exposure lines accumulate: values 2 and then 4 leave a scale of 0.125. Zero
					// is skipped to avoid dividing by it.
					if (exposure != 0.0f)
						out.m_Exposure /= exposure;
				}
				return true;
			}
		}

		bool	ReadHeader(const u8 *data, u64 size, CMessageStream &messages, SHeader &out)
		{
			// Clears what an earlier read left, so fields no line sets keep their defaults.
			out = SHeader();
			const bool	radiance = size >= 10 && memcmp(data, "#?RADIANCE", 10) == 0;
			const bool	rgbe = size >= 6 && memcmp(data, "#?RGBE", 6) == 0;
			if (!radiance && !rgbe)
				return false;
			u64	pos = 0;
			bool	accepted = true;
			while (pos < size)
			{
				const u8	c = data[pos];
				if (IsBlank(c))
				{
					++pos;
					continue;
				}
				// A zero byte or other unprintable byte ends the scan without refusing the header.
				if (!IsPrintable(c))
					break;
				if (c == '#')
				{
					pos = LineEnd(data, size, pos);
					continue;
				}
				// A resolution line: an optional sign, then X or Y standing alone.
				const u64	letter = (c == '-' || c == '+') ? pos + 1 : pos;
				// The letter must stand alone, so "Y 4" is a resolution line while "year = 4" is a
				// variable.
				if (letter < size && IsAxis(data[letter]) && (letter + 1 >= size || !IsWord(data[letter + 1])))
				{
					accepted = ReadResolution(data, size, pos, messages, out);
					break;
				}
				if (IsWord(c))
				{
					if (!ReadVariable(data, size, pos, messages, out))
					{
						accepted = false;
						break;
					}
					continue;
				}
				++pos;
			}
			// A missing or zero size adds an error but still returns true, so a caller has to look
			// at m_Complete and both dimensions before using them.
			if (accepted && (!out.m_Complete || out.m_Width == 0 || out.m_Height == 0))
				messages.Error("HDR loader: Truncated header: invalid image size\n%s", ImageCodec::kSupportLine);
			return accepted;
		}
	}
}

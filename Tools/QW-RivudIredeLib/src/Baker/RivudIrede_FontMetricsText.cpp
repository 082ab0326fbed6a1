// The ".qwfm" text of a font: FreeType measures the face at 20 pixels per
// EM; the character map is walked once into a list of (code, glyph).
//
// Kerning. FreeType's kerning of an sfnt face comes from its 'kern' table, so
// only the glyph pairs that table lists can kern: they are read from the
// table's bytes as candidates and FreeType gives each candidate code pair its
// value, which is what asking FreeType for every ordered pair of codes would
// give, in a time that grows with the pairs listed rather than with the
// square of the character map. A face whose table cannot be read that way
// (another version, no sfnt) takes the walk over every ordered pair.
//
// Faces come from packs: a work budget bounds the pairs examined and the
// text's size, so a face mapping absurdly many codes fails with a message
// instead of running for hours or exhausting memory.
#include "RivudIrede_Oven_Font.h"

#include "kr_message_stream.h"
#include "kr_mem.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cstdio>

namespace Flarewisp
{
	namespace FontMetricsBake
	{
		namespace
		{
			// Codes past the last Unicode code point are no characters.
			constexpr FT_ULong	kLastCode = 0x10FFFF;
			constexpr u64		kMaxPairsExamined = 1ull << 28;
			constexpr u32		kMaxTextBytes = 64u << 20;
			constexpr u32		kMaxKernTableBytes = 16u << 20;

			struct SCode
			{
				FT_ULong	m_Code;
				FT_UInt		m_Glyph;
			};

			struct SGlyphPair
			{
				u16		m_Left;
				u16		m_Right;
				bool	operator<(const SGlyphPair &o) const { return m_Left != o.m_Left ? m_Left < o.m_Left : m_Right < o.m_Right; }
				bool	operator==(const SGlyphPair &o) const { return m_Left == o.m_Left && m_Right == o.m_Right; }
			};

			class CText
			{
			public:
				explicit CText(TArray<char> &out) : m_Out(out) { m_Out.Clear(); }

				template<typename... TArgs>
				void	Line(const char *format, TArgs... args)
				{
					char		line[160];
					const int	n = snprintf(line, sizeof(line), format, args...);
					if (n < 0 || u32(n) >= sizeof(line) || m_Out.Count() + u64(n) > kMaxTextBytes ||
						m_Out.PushBack(TMemoryView<const char>(line, u32(n))) == kInvalidIndex)
						m_Failed = true;
				}
				bool	Failed() const { return m_Failed; }

			private:
				TArray<char>	&m_Out;
				bool			m_Failed = false;
			};

			u16		ReadU16(const u8 *p) { return u16((u16(p[0]) << 8) | p[1]); }

			// The glyph pairs the face's 'kern' table lists, from every subtable
			// (a superset of those FreeType uses); false when the table is not
			// one FreeType reads that way.
			bool	ReadKernTablePairs(FT_Face face, TArray<SGlyphPair> &outPairs)
			{
				outPairs.Clear();
				if (!FT_IS_SFNT(face))
					return false;
				FT_ULong	length = 0;
				if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4 || length > kMaxKernTableBytes)
					return false;
				u8	*table = static_cast<u8*>(Mem::_RawAlloc(u32(length)));
				if (table == nullptr)
					return false;
				bool	ok = FT_Load_Sfnt_Table(face, TTAG_kern, 0, table, &length) == 0 && ReadU16(table) == 0;
				if (ok)
				{
					const u8	*end = table + length;
					const u8	*p = table + 4;
					const u32	subtables = ReadU16(table + 2);
					for (u32 i = 0; ok && i < subtables && p + 6 <= end; ++i)
					{
						const u32	subLength = ReadU16(p + 2);
						if (subLength <= 14)
							break;
						const u8	*next = subLength <= u64(end - p) ? p + subLength : end;
						for (const u8 *pair = p + 14; pair + 6 <= next; pair += 6)
						{
							if (outPairs.PushBack(SGlyphPair{ ReadU16(pair), ReadU16(pair + 2) }) == kInvalidIndex)
							{
								ok = false;
								break;
							}
						}
						p = next;
					}
				}
				Mem::_RawFree(table);
				if (!ok)
					return false;
				std::sort(outPairs.begin(), outPairs.end());
				outPairs.Resize(u32(std::unique(outPairs.begin(), outPairs.end()) - outPairs.begin()));
				return true;
			}

			class CKerning
			{
			public:
				CKerning(FT_Face face, CText &text) : m_Face(face), m_Text(text) {}

				// One pair's line when FreeType gives it a non-zero horizontal kerning.
				bool	Pair(const SCode &left, const SCode &right)
				{
					if (++m_Examined > kMaxPairsExamined)
						return false;
					FT_Vector	kerning;
					if (FT_Get_Kerning(m_Face, left.m_Glyph, right.m_Glyph, FT_KERNING_UNFITTED, &kerning) == 0 && kerning.x != 0)
						m_Text.Line("/%lu /%lu %.f\n", left.m_Code, right.m_Code, double(float(kerning.x)));
					return !m_Text.Failed();
				}

				bool	AllPairs(TMemoryView<const SCode> codes)
				{
					for (const SCode &left : codes)
						for (const SCode &right : codes)
							if (!Pair(left, right))
								return false;
					return true;
				}

				// The codes of each candidate right glyph of the left code's glyph,
				// in code order.
				bool	TablePairs(TMemoryView<const SCode> codes, TMemoryView<const SGlyphPair> pairs)
				{
					TArray<SCode>	byGlyph;		// the codes sorted by glyph, then code
					if (!byGlyph.Reserve(codes.Count()))
						return false;
					byGlyph.PushBack(codes);
					std::stable_sort(byGlyph.begin(), byGlyph.end(), [](const SCode &a, const SCode &b) { return a.m_Glyph < b.m_Glyph; });
					TArray<SCode>	rights;
					for (const SCode &left : codes)
					{
						const SGlyphPair	*first = std::lower_bound(pairs.begin(), pairs.end(), SGlyphPair{ u16(left.m_Glyph), 0 });
						if (left.m_Glyph > 0xFFFF || first == pairs.end() || first->m_Left != left.m_Glyph)
							continue;
						rights.Clear();
						for (const SGlyphPair *pair = first; pair != pairs.end() && pair->m_Left == left.m_Glyph; ++pair)
						{
							const SCode	key{ 0, pair->m_Right };
							const SCode	*from = std::lower_bound(byGlyph.begin(), byGlyph.end(), key, [](const SCode &a, const SCode &b) { return a.m_Glyph < b.m_Glyph; });
							for (const SCode *right = from; right != byGlyph.end() && right->m_Glyph == pair->m_Right; ++right)
							{
								if (++m_Examined > kMaxPairsExamined || rights.PushBack(*right) == kInvalidIndex)
									return false;
							}
						}
						std::sort(rights.begin(), rights.end(), [](const SCode &a, const SCode &b) { return a.m_Code < b.m_Code; });
						for (const SCode &right : rights)
							if (!Pair(left, right))
								return false;
					}
					return true;
				}

			private:
				FT_Face		m_Face;
				CText		&m_Text;
				u64			m_Examined = 0;
			};

			bool	Measure(FT_Face face, const CString &sourcePath, EKerningWalk walk, TArray<char> &outText, CMessageStream &messages)
			{
				CText	text(outText);
				text.Line("#QWFM\n%d.%d\n", 1, 0);
				// A face without one of its names gets an empty one.
				text.Line("#NAME\n%s|%s\n", face->family_name != nullptr ? face->family_name : "", face->style_name != nullptr ? face->style_name : "");
				if (FT_Set_Char_Size(face, 0, 1280, 0, 0) != 0)
				{
					messages.Error("[Font] freetyoe library failed to setsize");
					return false;
				}
				text.Line("#HEIGHT\n%.f\n", double(float(face->size->metrics.height)));
				text.Line("%s", "#WIDTH\n");
				if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 109), FT_LOAD_DEFAULT) == 0)
					text.Line("/%d %.f\n", 0, double(float(face->glyph->metrics.width)));

				TArray<SCode>	codes;
				FT_UInt			glyph = 0;
				bool			ok = true;
				for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0 && code <= kLastCode; code = FT_Get_Next_Char(face, code, &glyph))
				{
					if (code == 0)
						continue;
					if (codes.PushBack(SCode{ code, glyph }) == kInvalidIndex)
					{
						ok = false;
						break;
					}
					if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0)
						text.Line("/%lu %.f\n", code, double(float(face->glyph->metrics.horiAdvance)));
				}
				if (ok && FT_HAS_KERNING(face))
				{
					text.Line("%s", "#KERNING\n");
					CKerning			kerning(face, text);
					TArray<SGlyphPair>	pairs;
					if (walk == Kerning_TablePairs && ReadKernTablePairs(face, pairs))
						ok = kerning.TablePairs(codes.View(), pairs.View());
					else
						ok = kerning.AllPairs(codes.View());
				}
				if (!ok || text.Failed())
				{
					messages.Error("[Font] font \"%s\" has too many characters or kerning pairs to bake", sourcePath.Str());
					return false;
				}
				return true;
			}
		}

		bool	BuildText(const u8 *font, u32 size, const CString &sourcePath, TArray<char> &outText, CMessageStream &messages, EKerningWalk walk)
		{
			outText.Clear();
			FT_Library	library = nullptr;
			const FT_Error	error = FT_Init_FreeType(&library);
			if (error != 0)
			{
				messages.Error("[Font] error initializing freetype library... (error code %d)", int(error));
				return false;
			}
			FT_Face	face = nullptr;
			if (FT_New_Memory_Face(library, font, FT_Long(size), 0, &face) != 0)
			{
				messages.Error("[Font] freetype library failed to open the font \"%s\"", sourcePath.Str());
				FT_Done_FreeType(library);
				return false;
			}
			const bool	ok = Measure(face, sourcePath, walk, outText, messages);
			FT_Done_Face(face);
			FT_Done_FreeType(library);
			if (!ok)
				outText.Clear();
			return ok;
		}
	}
}

// Rectangle lists: contents, the grid builder, the atlas-text parser and the
// file loader.
#include "ge_rectangle_list.h"

#include <string.h>
#include <utility>

#include "kr_chartables.h"
#include "kr_log.h"
#include "kr_number_parse.h"

namespace Flarewisp
{
	namespace
	{
		// A line's blanks: lines hold no line ends.
		QW_FORCEINLINE bool	IsLineBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

		const char	*SkipBlanks(const char *p, const char *end)
		{
			while (p < end && IsLineBlank(*p))
				++p;
			return p;
		}

		// A number and the blanks after it; null when none starts at p.
		const char	*Number(float &out, const char *p, const char *end)
		{
			p = SkipBlanks(p, end);
			if (p >= end)
				return nullptr;
			return Strings::ParseFloat(&out, p, end);
		}

		// A ',' (blanks around it) that is not the line's last character.
		const char	*Comma(const char *p, const char *end)
		{
			p = SkipBlanks(p, end);
			if (p >= end || *p != ',' || p + 1 >= end)
				return nullptr;
			return p + 1;
		}

		enum EOutlineEnd : u32
		{
			Outline_Failed,
			Outline_LineEnd,		// the line ended (or something else followed)
			Outline_NextSet,		// a '|' followed the last vertex
		};

		// One outline set, from just after its '|'.
		EOutlineEnd	ParseOutline(const char *&p, const char *end, TArray<CFloat2> &vertices, u32 &outCount)
		{
			outCount = 0;
			for (;;)
			{
				// Where a vertex would start, the line may end (an empty set or a trailing ',').
				const char	*q = SkipBlanks(p, end);
				if (q >= end)
				{
					p = q;
					return Outline_LineEnd;
				}
				CFloat2	v;
				q = Number(v[0], q, end);
				if (q == nullptr)
					return Outline_Failed;
				q = SkipBlanks(q, end);
				if (q >= end || *q != ',')
					return Outline_Failed;
				q = Number(v[1], q + 1, end);
				if (q == nullptr)
					return Outline_Failed;
				if (vertices.PushBack(v) == kInvalidIndex)
					return Outline_Failed;
				++outCount;
				q = SkipBlanks(q, end);
				p = q;
				if (q < end && *q == ',')
				{
					++p;
					continue;
				}
				return (q < end && *q == '|') ? Outline_NextSet : Outline_LineEnd;
			}
		}

		bool	IsIgnorable(const char *p, const char *end)
		{
			p = SkipBlanks(p, end);
			return p >= end || *p == '#';
		}

		void	WriteRecord(CRectangleList::SCorners &corners, CFloat4 &record, float x0, float y0, float x1, float y1)
		{
			corners.m_Corners[0] = CFloat2(x0, y1);
			corners.m_Corners[1] = CFloat2(x1, y1);
			corners.m_Corners[2] = CFloat2(x1, y0);
			corners.m_Corners[3] = CFloat2(x0, y0);
			record = CFloat4(x1 - x0, y1 - y0, x0, y0);
		}

		// The raw block and the outline views from the records and outlines.
		bool	BuildRawData(CRectangleList &list, const TArray<CFloat2> &first, const TArray<CFloat2> &second, u32 k)
		{
			const u32	r = list.m_Rects.Count();
			const u64	words = 4 + 4ull * r + 2ull * first.Count() + 2ull * second.Count();
			const u64	blocks = (words + 3) / 4;
			if (blocks > 0xFFFFFFFFull || !list.m_RawData.Resize(blocks))
				return false;
			u32	*w = list.m_RawData[0].m_Words;
			memset(w, 0, blocks * 16);
			w[0] = r;
			w[1] = first.Count() != 0 ? k : 0;
			w[2] = second.Count() != 0 ? k : 0;
			w[3] = 0;
			if (r != 0)
				memcpy(w + 4, list.m_Rects.Data(), u64(r) * 16);
			CFloat2	*firstDst = reinterpret_cast<CFloat2*>(w + 4 + 4ull * r);
			CFloat2	*secondDst = firstDst + first.Count();
			if (first.Count() != 0)
				memcpy(firstDst, first.Data(), u64(first.Count()) * sizeof(CFloat2));
			if (second.Count() != 0)
				memcpy(secondDst, second.Data(), u64(second.Count()) * sizeof(CFloat2));
			list.m_RawWordCount = u32(words);
			list.m_TrimmedVertexCount = k;
			list.m_TrimmedVertices = TMemoryView<const CFloat2>(first.Count() != 0 ? firstDst : nullptr, first.Count());
			list.m_TrimmedVerticesBlended = TMemoryView<const CFloat2>(second.Count() != 0 ? secondDst : nullptr, second.Count());
			return true;
		}

		void	LogTrimmingMismatch(u32 count, u32 expected)
		{
			CLog::Log(LogLevel_Error, Revududuzu::RectangleListLogClass(),
					  "Trimming data is corrupt: atlas does not contain the same number of vertices (%d vs %d).", int(count), int(expected));
		}
	}

	//----------------------------------------------------------------------------

	void	CRectangleList::Clear()
	{
		m_Corners.Clean();
		m_Rects.Clean();
		m_RawData.Clean();
		m_RawWordCount = 0;
		m_TrimmedVertexCount = 0;
		m_TrimmedVertices = TMemoryView<const CFloat2>();
		m_TrimmedVerticesBlended = TMemoryView<const CFloat2>();
	}

	void	CRectangleList::SwapContents(CRectangleList &other)
	{
		if (&other == this)
			return;
		TWriteLockScope<CMWMRSpinLock>	scope(m_ContentLock);
		std::swap(m_Corners, other.m_Corners);
		std::swap(m_Rects, other.m_Rects);
		std::swap(m_RawData, other.m_RawData);
		std::swap(m_RawWordCount, other.m_RawWordCount);
		std::swap(m_TrimmedVertexCount, other.m_TrimmedVertexCount);
		std::swap(m_TrimmedVertices, other.m_TrimmedVertices);
		std::swap(m_TrimmedVerticesBlended, other.m_TrimmedVerticesBlended);
	}

	TRefPtr<CRectangleList>	CRectangleList::CreateFromSubdivisions(const CUint2 &subdivisions)
	{
		const u32	c = subdivisions.x(), r = subdivisions.y();
		const u64	n = u64(c) * r;
		if (n == 0 || n > 0x3FFFFFFEull)		// the raw block counts its words in 32 bits
			return nullptr;
		TRefPtr<CRectangleList>	list = Mem::New<CRectangleList>();
		if (list == nullptr || !list->m_Corners.Resize(n) || !list->m_Rects.Resize(n))
			return nullptr;
		const float	dx = 1.0f / float(c);
		const float	dy = 1.0f / float(r);
		for (u32 j = 0; j < r; ++j)
		{
			for (u32 i = 0; i < c; ++i)
			{
				const u32	index = j * c + i;
				const float	x0 = float(i) * dx;
				const float	y0 = float(j) * dy;
				WriteRecord(list->m_Corners[index], list->m_Rects[index], x0, y0, dx + x0, dy + y0);
			}
		}
		const TArray<CFloat2>	none;
		if (!BuildRawData(*list, none, none, 0))
			return nullptr;
		return list;
	}

	bool	CRectangleList::LoadFromFile(IFileSystem *fileSystem, const SFilePackPath &path, CRectangleList &list, CMessageStream &messages)
	{
		list.Clear();
		if (path.Empty() || fileSystem == nullptr)
			return false;
		u32	size = 0;
		u8	*data = fileSystem->Bufferize(path, &size);
		if (data == nullptr)
		{
			messages.Error("failed loading file");
			return false;
		}
		const bool	ok = _ParseAtlasText(CStringView(reinterpret_cast<const char*>(data), size), list, messages);
		Mem::_RawFree(data);
		return ok;
	}

	bool	CRectangleList::_ParseAtlasText(CStringView text, CRectangleList &list, CMessageStream &messages)
	{
		list.Clear();

		// The lines, without their line ends; runs of line ends make no empty lines.
		TArray<CStringView>	lines;
		{
			const char	*p = text.Data();
			const char	*end = p + text.Length();
			while (p < end)
			{
				const char	*start = p;
				while (p < end && *p != '\n' && *p != '\r')
					++p;
				if (p > start && lines.PushBack(CStringView(start, u32(p - start))) == kInvalidIndex)
				{
					messages.Error("out of memory");
					return false;
				}
				while (p < end && (*p == '\n' || *p == '\r'))
					++p;
			}
		}
		if (!list.m_Corners.Reserve(lines.Count()))
			return false;

		// k, the outline vertex count of every rectangle, is set by the first
		// outline set of the file's first line only: a file that opens with a
		// comment, or whose first rectangle has no outline, leaves it at 0, and
		// outline sets of any count are then read without being checked.
		TArray<CFloat2>	first, second;
		u32		k = 0;
		bool	failed = false;
		for (u32 lineIndex = 0; lineIndex < lines.Count(); ++lineIndex)
		{
			const CStringView	&line = lines[lineIndex];
			const char	*p = line.Data();
			const char	*end = p + line.Length();
			if (IsIgnorable(p, end))
				continue;
			float	n[4];
			for (u32 i = 0; i < 4 && p != nullptr; ++i)
			{
				if (i > 0)
					p = Comma(p, end);
				if (p != nullptr)
					p = Number(n[i], p, end);
			}
			if (p == nullptr)
			{
				failed = true;
				break;
			}
			const float	x0 = n[0] < n[2] ? n[0] : n[2], x1 = n[0] < n[2] ? n[2] : n[0];
			const float	y0 = n[1] < n[3] ? n[1] : n[3], y1 = n[1] < n[3] ? n[3] : n[1];

			p = SkipBlanks(p, end);
			if (p < end && *p == '|')
			{
				++p;
				for (u32 set = 0; set < 2; ++set)
				{
					u32			count = 0;
					EOutlineEnd	e = ParseOutline(p, end, set == 0 ? first : second, count);
					if (e == Outline_Failed)
					{
						failed = true;
						break;
					}
					if (lineIndex == 0 && set == 0)
						k = count;
					else if (k != 0 && count != k)
					{
						LogTrimmingMismatch(count, k);
						failed = true;
						break;
					}
					if (e != Outline_NextSet || set == 1)
						break;
					++p;		// the '|' of the second set
				}
				if (failed)
					break;
			}

			SCorners	corners;
			CFloat4		record;
			WriteRecord(corners, record, x0, y0, x1, y1);
			if (list.m_Corners.PushBack(corners) == kInvalidIndex || list.m_Rects.PushBack(record) == kInvalidIndex)
			{
				failed = true;
				break;
			}
		}

		// Rectangle i owns the outline vertices [i k, (i + 1) k): when some
		// rectangles have no outline, no rectangle's can be found, so the
		// rectangles are kept and drawn untrimmed rather than losing the atlas.
		if (!failed && k != 0)
		{
			const u64	expected = u64(list.m_Rects.Count()) * k;
			if ((first.Count() != 0 && first.Count() != expected) || (second.Count() != 0 && second.Count() != expected))
			{
				CLog::Log(LogLevel_Warning, Revududuzu::RectangleListLogClass(),
						  "Trimming data does not cover every rectangle (%u and %u vertices for %u rectangles of %u): the outlines are dropped.",
						  first.Count(), second.Count(), list.m_Rects.Count(), k);
				first.Clear();
				second.Clear();
				k = 0;
			}
		}
		if (failed || !BuildRawData(list, first, second, k))
		{
			messages.Error("corrupt file");
			list.Clear();
			return false;
		}
		return true;
	}
}

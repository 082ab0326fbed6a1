// The text sampler's runtime descriptor: the layout of its text and the
// sampling operations over it.
#include "ps_samplers_text.h"

namespace Flarewisp
{
	// Returns to the state of a descriptor with no text. Setup uses it before a new layout and
	// again after a failed one, so the per-character tables and the line table are dropped
	// together and cannot describe different texts.
	void	CParticleSamplerDescriptor_Text_Default::Clear()
	{
		m_Text = CString();
		m_FontMetrics = nullptr;
		m_UseKerning = false;
		m_CharLineIDs.Clear();
		m_CharOffsets.Clear();
		m_Lines.Clear();
		m_LineHeight = 0.0f;
	}

	bool	CParticleSamplerDescriptor_Text_Default::Setup(const CString &text, CFontMetrics *metrics, bool kerning)
	{
		Clear();
		m_Text = text;
		m_FontMetrics = metrics;
		m_UseKerning = kerning;
		// Without metrics a line is 3.0 high and, in _Layout, a character is 1.0 wide.
		m_LineHeight = metrics != nullptr ? metrics->GetLineHeight() : 3.0f;
		if (_Layout())
			return true;
		// _Layout may stop with some tables filled, so everything is dropped before the failure is
		// reported.
		Clear();
		return false;
	}

	// Walks the text once and records the line and horizontal offset of each byte, plus one entry
	// per line. Without metrics "ab\ncd" gives line ids 0,0,0,1,1, offsets 0,1,2,0,1,2 and lines
	// {0,2}, {3,2} and {5,0}. It appends to m_Lines, so that table must be empty on entry, as
	// Setup ensures.
	bool	CParticleSamplerDescriptor_Text_Default::_Layout()
	{
		const u32	length = m_Text.Length();
		// An empty text is valid but leaves all tables empty, which is why the sampling methods
		// that read them test for that first.
		if (length == 0)
			return true;
		// One offset more than there are bytes, for the end of the last line. The sum is done in
		// 64 bits so that it cannot wrap to zero.
		if (!m_CharLineIDs.Resize(length) || !m_CharOffsets.Resize(u64(length) + 1))
			return false;
		const char			*text = m_Text.Data();
		const CFontMetrics	*metrics = m_FontMetrics.Get();
		const bool			kerned = metrics != nullptr && m_UseKerning;
		u32		line = 0;
		u32		lineStart = 0;
		float	x = 0.0f;
		for (u32 i = 0; i < length; ++i)
		{
			const char	c = text[i];
			const char	next = i + 1 < length ? text[i + 1] : '\0';		// the terminating NUL after the last byte
			m_CharLineIDs[i] = line;
			m_CharOffsets[i] = x;
			if (c == '\n' || c == '\r')
			{
				// The count stops before the break, so break bytes do not belong to the line's
				// m_CharCount.
				if (m_Lines.PushBack(SLine{ lineStart, i - lineStart }) == kInvalidIndex)
					return false;
				if ((next == '\n' || next == '\r') && next != c)
				{
					// One break: its second byte reads as the first one.
					++i;
					m_CharLineIDs[i] = line;
					m_CharOffsets[i] = x;
				}
				++line;
				x = 0.0f;
				lineStart = i + 1;
			}
			else if (kerned)
				x += metrics->GetCharAdvanceKerned(u32(s32(c)), u32(s32(next)));
			else if (metrics != nullptr)
				x += metrics->GetCharAdvance(u32(s32(c)));
			else
				x += 1.0f;
		}
		// Read when the index on the last line equals its length. On earlier lines the offset
		// stored for the break byte plays that part.
		m_CharOffsets[length] = x;
		// The closing {length, 0} entry is a sentinel: out-of-range line ids are clamped to it and
		// so see a line without characters.
		return m_Lines.PushBack(SLine{ lineStart, length - lineStart }) != kInvalidIndex &&
			   m_Lines.PushBack(SLine{ length, 0 }) != kInvalidIndex;
	}

	u64		CParticleSamplerDescriptor_Text_Default::GetMemoryUsage() const
	{
		return sizeof(*this) + 4ull * m_CharLineIDs.Capacity() + 4ull * m_CharOffsets.Capacity() + sizeof(SLine) * u64(m_Lines.Capacity()) +
			   (m_Text.Empty() ? 0u : u64(m_Text.Length()) + 1);
	}

	// Maps any id without a real line to the sentinel. A negative id becomes a huge unsigned value
	// and ends there too. m_Lines must not be empty, since the count minus one would wrap; the
	// callers check this.
	const CParticleSamplerDescriptor_Text_Default::SLine	&CParticleSamplerDescriptor_Text_Default::_Line(s32 lineId) const
	{
		const u32	last = m_Lines.Count() - 1;
		return m_Lines[u32(lineId) < last ? u32(lineId) : last];
	}

	bool	CParticleSamplerDescriptor_Text_Default::SampleCharCodeFromCharID(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const s32> &charIds) const
	{
		const u32	length = m_Text.Length();
		if (length == 0)
			return false;
		const char	*text = m_Text.Data();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			// The unsigned cast lets one comparison reject negative and too large ids, which both
			// read as 0.
			const u32	id = u32(charIds[i]);
			out[i] = id < length ? s32(s8(text[id])) : 0;
		}
		return true;
	}

	bool	CParticleSamplerDescriptor_Text_Default::SampleCharCodeFromCharAndLineID(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const CInt2> &lineAndIndex) const
	{
		if (m_Text.Empty() || m_Lines.Empty())
			return false;
		const char	*text = m_Text.Data();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			const CInt2	&in = lineAndIndex[i];
			const SLine	&line = _Line(in.x());
			// The position is relative to the line. In "ab\ncd" the input (1, 1) reads byte 3 + 1,
			// the 'd', while (0, 2) gives 0 because the break is not counted.
			out[i] = u32(in.y()) < line.m_CharCount ? s32(s8(text[line.m_FirstChar + u32(in.y())])) : 0;
		}
		return true;
	}

	bool	CParticleSamplerDescriptor_Text_Default::SampleCharLineIDFromCharID(const TStridedMemoryView<CInt2> &out, const TStridedMemoryView<const s32> &charIds) const
	{
		const u32	length = m_Text.Length();
		if (m_CharLineIDs.Empty() || m_Lines.Empty())
			return false;
		const u32	lastLine = m_Lines.Count() - 1;
		for (u32 i = 0; i < out.Count(); ++i)
		{
			const u32	id = u32(charIds[i]);
			const u32	k = id < length - 1 ? id : length - 1;
			const u32	lineId = m_CharLineIDs[k] < lastLine ? m_CharLineIDs[k] : lastLine;
			out[i] = CInt2(s32(lineId), s32(k - m_Lines[lineId].m_FirstChar));
		}
		return true;
	}

	bool	CParticleSamplerDescriptor_Text_Default::SampleCharOffsetFromCharID(const TStridedMemoryView<float> &out, const TStridedMemoryView<const s32> &lineIds, const TStridedMemoryView<const s32> &indices) const
	{
		if (m_CharOffsets.Empty() || m_Lines.Empty())
			return false;
		// Locals: the stores to `out` may alias any member for the compiler.
		const SLine	*lines = m_Lines.Data();
		const float	*offsets = m_CharOffsets.Data();
		const u32	last = m_Lines.Count() - 1;
		const u32	n = out.Count();
		const TStridedMemoryView<float>		o = out;
		const TStridedMemoryView<const s32>	l = lineIds, k = indices;
		for (u32 i = 0; i < n; ++i)
		{
			const u32	lineId = u32(l[i]);
			const SLine	line = lines[lineId < last ? lineId : last];
			const s32	index = k[i];
			const u32	inLine = index < 0 ? 0u : (u32(index) < line.m_CharCount ? u32(index) : line.m_CharCount);
			o[i] = offsets[line.m_FirstChar + inLine];
		}
		return true;
	}

	bool	CParticleSamplerDescriptor_Text_Default::SampleLineOffsetFromLineID(const TStridedMemoryView<float> &out, const TStridedMemoryView<const s32> &lineIds) const
	{
		for (u32 i = 0; i < out.Count(); ++i)
			out[i] = float(lineIds[i]) * m_LineHeight;
		return true;
	}

	// Ids beyond the text reach the sentinel and report 0 characters. With no layout at all the
	// call fails and leaves the output unwritten.
	bool	CParticleSamplerDescriptor_Text_Default::GetCharCountFromLineID(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const s32> &lineIds) const
	{
		if (m_Lines.Empty())
			return false;
		for (u32 i = 0; i < out.Count(); ++i)
			out[i] = s32(_Line(lineIds[i]).m_CharCount);
		return true;
	}

	bool	CParticleSamplerDescriptor_Text_Default::GetCharCount(const TStridedMemoryView<s32> &out) const
	{
		const s32	count = s32(CharCount());
		for (u32 i = 0; i < out.Count(); ++i)
			out[i] = count;
		return true;
	}

	bool	CParticleSamplerDescriptor_Text_Default::GetLineCount(const TStridedMemoryView<s32> &out) const
	{
		const s32	count = s32(LineCount());
		for (u32 i = 0; i < out.Count(); ++i)
			out[i] = count;
		return true;
	}
}

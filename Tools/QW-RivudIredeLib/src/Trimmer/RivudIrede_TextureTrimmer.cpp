// The texture trimmer: significance masks, one convex outline per frame,
// their reduction, and the atlas text.
#include "RivudIrede_TextureTrimmer.h"

#include "im_surface.h"

#include "kr_mem.h"
#include "kr_string.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// A float made an integer without leaving the range of s64 (beyond any
		// surface anyway): frames come from files.
		inline s64	TruncToInt(float value)
		{
			// Far inside the range of s64, where the cast is defined. NaN passes both comparisons,
			// so callers must rule it out first, as _Bounds does.
			const float	kLimit = 1.0e15f;
			if (value < -kLimit)
				value = -kLimit;
			if (value > kLimit)
				value = kLimit;
			return s64(value);
		}

		// `size` itself is a valid result, because these values serve as exclusive ends: on a
		// width of 256, -3 gives 0 and 300 gives 256.
		inline u32	ClampToSize(s64 value, u32 size)
		{
			return value < 0 ? 0u : (value > s64(size) ? size : u32(value));
		}

		// A sampling coordinate forced onto the surface's texels.
		inline u32	ClampSample(float value, u32 size)
		{
			// Written as a negation so that NaN, which fails every comparison, also lands on texel
			// 0.
			if (!(value >= 0.0f))
				return 0;
			// `size` must not be 0 or the subtraction wraps. _BlendMasks calls this only inside
			// loops over existing rows and columns, where it is at least 1.
			const float	last = float(size - 1);
			return value >= last ? size - 1 : u32(value);
		}
	}

	// Trim calls this first, so results of an earlier run, even one that failed halfway, are gone
	// before new buffers are allocated. The progress listeners stay registered.
	void	CTextureTrimmer::Clear()
	{
		Mem::_RawFree(m_Mask);
		Mem::_RawFree(m_BlendedMask);
		m_Mask = nullptr;
		m_BlendedMask = nullptr;
		m_Width = 0;
		m_Height = 0;
		m_Hulls.Clean();
		m_BlendedHulls.Clean();
		m_VertexBudget = 0;
	}

	void	CTextureTrimmer::_Progress(const char *format, u32 index, u32 count)
	{
		if (m_ProgressListeners.Empty())
			return;
		// A local buffer: a listener that needs the text after its call must copy it. Longer text
		// is cut by snprintf.
		char	text[64];
		snprintf(text, sizeof(text), format, index, count);
		m_ProgressListeners.Broadcast(text);
	}

	// Turns a frame's normalised corners into texel bounds, with corner 3 as the low end and
	// corner 1 as the high end. The X and Y values are rounded but may lie outside the surface;
	// the VX and VY values are clamped to it. On a width of 256, a high corner of 1.25 gives m_X1
	// = 320 and m_VX1 = 256. Loops run over the clamped pair, while positions are measured from
	// the unclamped one, so clipping does not shift a frame's outline.
	CTextureTrimmer::SFrameBounds	CTextureTrimmer::_Bounds(const CRectangleList::SCorners &frame, u32 width, u32 height)
	{
		const CFloat2	&lo = frame.m_Corners[3];
		const CFloat2	&hi = frame.m_Corners[1];
		SFrameBounds	b = {};
		const float	fx0 = lo.x() * float(width) + 0.5f;
		const float	fx1 = hi.x() * float(width) + 0.5f;
		const float	fy0 = lo.y() * float(height) + 0.5f;
		const float	fy1 = hi.y() * float(height) + 0.5f;
		b.m_Finite = std::isfinite(fx0) && std::isfinite(fx1) && std::isfinite(fy0) && std::isfinite(fy1);
		// The other fields stay zero here, so callers test m_Finite before using them.
		if (!b.m_Finite)
			return b;
		b.m_X0 = TruncToInt(fx0);
		b.m_X1 = TruncToInt(fx1);
		b.m_Y0 = TruncToInt(fy0);
		b.m_Y1 = TruncToInt(fy1);
		b.m_VX0 = ClampToSize(b.m_X0, width);
		b.m_VX1 = ClampToSize(b.m_X1, width);
		b.m_VY0 = ClampToSize(b.m_Y0, height);
		b.m_VY1 = ClampToSize(b.m_Y1, height);
		return b;
	}

	//----------------------------------------------------------------------------
	// Masks.

	bool	CTextureTrimmer::_BuildMasks(const PImage &image, bool blend, u8 threshold, const CUint4 &mask, CFrames frames, CMessageStream &messages)
	{
		const u32	sourceFormat = image != nullptr ? image->m_Format : u32(CImage::Format_Invalid);
		CImageSurface	surface;
		if (image != nullptr && !image->m_Frames.Empty() && !image->m_Frames[0].m_Maps.Empty())
			surface = CImageSurface(image->m_Frames[0].m_Maps[0], sourceFormat);
		// Consistency is tested again after the conversion because the loop below reads m_RawData
		// directly, at four bytes per texel.
		if (!surface.IsConsistent() || !surface.Convert(CImage::Format_BGRA8) || !surface.IsConsistent())
		{
			messages.Error("[TextureTrimmer]: failed converting source image from '%s' to '%s'", CImage::GetFormatName(sourceFormat), "BGRA8");
			return false;
		}
		m_Width = surface.m_Size.x();
		m_Height = surface.m_Size.y();
		const u64	texels = u64(m_Width) * m_Height * surface.m_Size.z();
		// One byte more than needed: an empty surface still gets a buffer.
		m_Mask = static_cast<u8*>(Mem::_RawAlloc(texels + 1, 16));
		if (m_Mask == nullptr)
		{
			messages.Error("[TextureTrimmer]: out of memory for %d bytes", s32(texels));
			return false;
		}
		u8	lanes[4];
		// The lanes follow the byte order of BGRA8, so mask[0] applies to blue and mask[3] to
		// alpha. Larger values are capped at 255 instead of losing their high bits in the cast.
		for (u32 i = 0; i < 4; ++i)
			lanes[i] = u8(mask[i] > 255u ? 255u : mask[i]);
		const u8	*bgra = surface.m_RawData->Data();
		for (u64 i = 0; i < texels; ++i, bgra += 4)
		{
			// The masked channels are combined bit by bit, not by maximum: 0x10 in one and 0x0F in
			// another give 0x1F. With a mask of 0, 0, 0, 255 the result is just alpha.
			const u8	v = u8((bgra[0] & lanes[0]) | (bgra[1] & lanes[1]) | (bgra[2] & lanes[2]) | (bgra[3] & lanes[3]));
			// The comparison is strict, so a threshold of 0 keeps any non-zero value and 255 keeps
			// nothing.
			m_Mask[i] = v > threshold ? 0xFF : 0;
		}
		if (!blend)
			return true;
		m_BlendedMask = static_cast<u8*>(Mem::_RawAlloc(texels + 1, 16));
		if (m_BlendedMask == nullptr)
		{
			messages.Error("[TextureTrimmer]: out of memory for %d bytes", s32(texels));
			return false;
		}
		// The blended mask starts as a copy, since _BlendMasks only adds texels to it.
		memcpy(m_BlendedMask, m_Mask, texels);
		_BlendMasks(frames);
		return true;
	}

	void	CTextureTrimmer::_BlendMasks(CFrames frames)
	{
		// Each frame also takes the next frame's mask, resampled to its size by
		// nearest texel so that first and last rows and columns meet. Samples
		// always come from the unblended mask.
		const u32	count = frames.Count();
		for (u32 f = 0; f < count; ++f)
		{
			const SFrameBounds	b = _Bounds(frames[f], m_Width, m_Height);
			// The last frame is followed by the first, and a single frame is blended with itself.
			const SFrameBounds	g = _Bounds(frames[(f + 1) % count], m_Width, m_Height);
			if (!b.m_Finite || !g.m_Finite || b.m_Y0 >= b.m_Y1 || b.m_X0 >= b.m_X1)
				continue;
			const s64	w = b.m_X1 - b.m_X0;
			const s64	h = b.m_Y1 - b.m_Y0;
			s64			gw = g.m_X1 - g.m_X0;
			s64			gh = g.m_Y1 - g.m_Y0;
			// A next frame without width counts as one texel wide, so gw - 1 is 0 and every column
			// samples its first one. The height is treated the same way.
			if (gw == 0)
				gw = 1;
			if (gh == 0)
				gh = 1;
			// Maps 0..w-1 onto 0..gw-1. With w = 5 and gw = 9 the step is 0.25 * 8 = 2, so column
			// 4 reads column 8. A frame one texel wide would divide by zero and takes the first
			// column instead.
			const float	fx = w > 1 ? 1.0f / float(w - 1) : 0.0f;
			const float	fy = h > 1 ? 1.0f / float(h - 1) : 0.0f;
			for (u32 y = b.m_VY0; y < b.m_VY1; ++y)
			{
				const float	r = float(y - b.m_Y0);
				const u32	sy = ClampSample(r * fy * float(gh - 1) + float(g.m_Y0), m_Height);
				u8			*dst = m_BlendedMask + u64(y) * m_Width;
				const u8	*src = m_Mask + u64(sy) * m_Width;
				for (u32 x = b.m_VX0; x < b.m_VX1; ++x)
				{
					const float	c = float(x - b.m_X0);
					dst[x] |= src[ClampSample(c * fx * float(gw - 1) + float(g.m_X0), m_Width)];
				}
			}
		}
	}

	//----------------------------------------------------------------------------
	// Outlines.

	bool	CTextureTrimmer::_ResizeHulls(TArray<CTrimmerHull> &hulls, u32 count, CMessageStream &messages)
	{
		if (!hulls.Resize(count))
		{
			messages.Error("[TextureTrimmer]: out of memory for %d bytes", s32(u64(count) * sizeof(CTrimmerHull)));
			return false;
		}
		for (CTrimmerHull &hull : hulls)
		{
			// Every outline gets exactly the vertex budget, which BuildAtlasText later insists on.
			if (!hull.m_Output.Resize(m_VertexBudget))
			{
				messages.Error("[TextureTrimmer]: out of memory for %d bytes", s32(u64(m_VertexBudget) * sizeof(CFloat2)));
				return false;
			}
		}
		return true;
	}

	// Collects the corners of border texels in a space centred on the frame, one unit per texel.
	// For a frame 4 texels wide, half is 1.5, the texels start at -2, -1, 0 and 1, and the last
	// one ends at 2; m_Scale is then 0.5 and takes this to -1..1. False means out of memory only:
	// a frame that cannot be outlined returns true with no vertices and a zero scale.
	bool	CTextureTrimmer::_BuildHull(CTrimmerHull &hull, const u8 *mask, const CRectangleList::SCorners &frame, CMessageStream &messages) const
	{
		hull.Reset();
		hull.m_Scale = CFloat2(0.0f);
		const SFrameBounds	b = _Bounds(frame, m_Width, m_Height);
		if (!b.m_Finite)
			return true;
		const CFloat2	&lo = frame.m_Corners[3];
		const CFloat2	&hi = frame.m_Corners[1];
		const CFloat2	minP(lo.x() * float(m_Width), lo.y() * float(m_Height));
		const CFloat2	maxP(hi.x() * float(m_Width), hi.y() * float(m_Height));
		// The size comes from the exact corners, not the rounded bounds, so a frame that does not
		// fall on whole texels can have a fractional size.
		const CFloat2	size(fabsf(maxP.x() - minP.x()), fabsf(maxP.y() - minP.y()));
		// Without width or height the frame has no texel to outline, and its
		// scale would be infinite.
		if (!(size.x() > 0.0f) || !(size.y() > 0.0f) || b.m_VX0 >= b.m_VX1 || b.m_VY0 >= b.m_VY1)
			return true;
		const CFloat2	half((size.x() - 1.0f) * 0.5f, (size.y() - 1.0f) * 0.5f);
		hull.m_Scale = CFloat2(2.0f / size.x(), 2.0f / size.y());
		const CFloat2	boxMin(-half.x() - 0.5f, -half.y() - 0.5f);
		const CFloat2	boxMax(float(b.m_X1 - b.m_X0) - half.x() - 0.5f, float(b.m_Y1 - b.m_Y0) - half.y() - 0.5f);
		hull.SetBounds(boxMin, boxMax);

		const u32	W = m_Width;
		for (u32 y = b.m_VY0; y < b.m_VY1; ++y)
		{
			const u8	*row = mask + u64(y) * W;
			const float	py = float(s64(y) - b.m_Y0) - half.y() - 0.5f;
			for (u32 x = b.m_VX0; x < b.m_VX1; ++x)
			{
				if (row[x] == 0)
					continue;
				// Only texels on the border of the significant region feed the outline.
				const bool	left = x == b.m_VX0 || row[x - 1] == 0;
				const bool	right = x + 1 == b.m_VX1 || row[x + 1] == 0;
				const bool	above = y == b.m_VY0 || (row - W)[x] == 0;
				const bool	below = y + 1 == b.m_VY1 || (row + W)[x] == 0;
				if (!left && !right && !above && !below)
					continue;
				const CFloat2	p(float(s64(x) - b.m_X0) - half.x() - 0.5f, py);
				// The texel's low corner is always added. Its other corners are added only on open
				// sides, because a significant neighbour on the right or below has them among its
				// own. A lone texel adds all four.
				bool	ok = hull.AddVertex(p);
				if (ok && right)
					ok = hull.AddVertex(p + CFloat2(1.0f, 0.0f));
				if (ok && below)
					ok = hull.AddVertex(p + CFloat2(0.0f, 1.0f));
				// If the diagonal texel is significant, this point is its own low corner. It is
				// sure to add it, as the texel above it is empty and makes it a border texel.
				if (ok && right && below && !(x + 1 < b.m_VX1 && y + 1 < b.m_VY1 && (row + W)[x + 1] != 0))
					ok = hull.AddVertex(p + CFloat2(1.0f, 1.0f));
				if (!ok)
				{
					messages.Error("[TextureTrimmer]: out of memory for vertex insertion");
					return false;
				}
			}
		}
		if (hull.VertexCount() != 0)
			hull.RemoveCollinearVertices();
		return true;
	}

	// Runs in fixed stages: masks, then the outlines of all frames, then their reduction to the
	// vertex budget. After a failure, buffers and outlines may be partly filled until the next
	// Clear. BuildAtlasText later pairs the outlines with frames by index, so it needs the same
	// frames in the same order.
	bool	CTextureTrimmer::Trim(const PImage &image, bool blend, u32 vertexCount, u8 threshold, u32 optimization, u32 searchLimit,
								  const CUint4 &mask, CFrames frames, CMessageStream &messages)
	{
		Clear();
		// No outline has fewer than 4 vertices: a request for 3 gives 4.
		m_VertexBudget = vertexCount < 4 ? 4 : vertexCount;
		if (!_BuildMasks(image, blend, threshold, mask, frames, messages))
			return false;

		const u32	count = frames.Count();
		// Pass 0 handles the plain mask, pass 1 the blended one, which exists only with `blend`.
		for (u32 pass = 0; pass < (blend ? 2u : 1u); ++pass)
		{
			TArray<CTrimmerHull>	&hulls = pass == 0 ? m_Hulls : m_BlendedHulls;
			const u8				*passMask = pass == 0 ? m_Mask : m_BlendedMask;
			if (!_ResizeHulls(hulls, count, messages))
				return false;
			for (u32 f = 0; f < count; ++f)
			{
				_Progress("Building hull %d/%d", f + 1, count);
				if (!_BuildHull(hulls[f], passMask, frames[f], messages))
					return false;
			}
		}

		for (u32 f = 0; f < count; ++f)
		{
			_Progress("Optimizing hull %d/%d", f + 1, count);
			for (u32 pass = 0; pass < (blend ? 2u : 1u); ++pass)
			{
				CTrimmerHull				&hull = pass == 0 ? m_Hulls[f] : m_BlendedHulls[f];
				// A view of the hull's own output, so the reduction and the scaling below write
				// their results in place.
				const TMemoryView<CFloat2>	out = hull.m_Output.View();
				// Any value other than Relaxation goes to Optimize, and Hybrid only sets its last
				// argument.
				const bool	ok = optimization == CTrimmerHull::Optimization_Relaxation ? hull.Relax(out) :
								 hull.Optimize(out, searchLimit, optimization == CTrimmerHull::Optimization_Hybrid);
				if (!ok)
				{
					messages.Error("[TextureTrimmer]: failed optimizing frame %d/%d (out of memory)", s32(f + 1), s32(count));
					return false;
				}
				// Goes from texel units to -1..1 across the frame, each axis by its own scale. It
				// must follow the reduction, which works in texel units.
				for (CFloat2 &v : out)
					v = CFloat2(v.x() * hull.m_Scale.x(), v.y() * hull.m_Scale.y());
			}
		}
		return true;
	}

	//----------------------------------------------------------------------------
	// The atlas text.

	namespace
	{
		// An empty piece counts as success without touching the text.
		bool	Append(TArray<char> &text, const CString &piece)
		{
			return piece.Empty() || text.PushBack(TMemoryView<const char>(piece.Data(), piece.Length())) != kInvalidIndex;
		}

		bool	AppendOutline(TArray<char> &text, const CTrimmerHull &hull)
		{
			if (!Append(text, CString("\t|\t")))
				return false;
			for (u32 i = 0; i < hull.m_Output.Count(); ++i)
			{
				// A space stands in for the missing minus sign so that columns line up: (-1, 0.5)
				// is written as "-1.000000, 0.500000".
				const CFloat2	&v = hull.m_Output[i];
				// CString::Format formats in the "C" locale.
				const CString	vertex = CString::Format("%s%f,%s%f%s", v.x() >= 0.0f ? " " : "", double(v.x()),
														 v.y() >= 0.0f ? " " : "", double(v.y()), i + 1 < hull.m_Output.Count() ? ",\t" : "");
				if (!Append(text, vertex))
					return false;
			}
			return true;
		}
	}

	// Writes one line per frame: the low and high corners, then the plain outline and the blended
	// one where they exist. Without outlines, the lines hold rectangles alone. On failure the text
	// is left empty.
	bool	CTextureTrimmer::BuildAtlasText(CFrames frames, TArray<char> &outText) const
	{
		outText.Clear();
		const u32	count = frames.Count();
		const bool	hasHulls = !m_Hulls.Empty();
		const bool	hasBlended = !m_BlendedHulls.Empty();
		// Outlines are looked up by frame index below, so each set must be absent or match the
		// frame count.
		if ((hasHulls && m_Hulls.Count() != count) || (hasBlended && m_BlendedHulls.Count() != count))
			return false;
		// The runtime's reader takes only files whose outlines all have one vertex count.
		for (const TArray<CTrimmerHull> *hulls : { &m_Hulls, &m_BlendedHulls })
		{
			for (const CTrimmerHull &hull : *hulls)
			{
				if (hull.m_Output.Count() != m_VertexBudget)
					return false;
			}
		}
		for (u32 f = 0; f < count; ++f)
		{
			const CFloat2	&lo = frames[f].m_Corners[3];
			const CFloat2	&hi = frames[f].m_Corners[1];
			// The operands run in order and stop at the first failure, so this condition also
			// fixes the order of the fields on the line.
			if (!Append(outText, CString::Format("%.3f,\t%.3f,\t%.3f,\t%.3f", double(lo.x()), double(lo.y()), double(hi.x()), double(hi.y()))) ||
				(hasHulls && !AppendOutline(outText, m_Hulls[f])) ||
				(hasBlended && !AppendOutline(outText, m_BlendedHulls[f])) ||
				outText.PushBack('\n') == kInvalidIndex)
			{
				outText.Clear();
				return false;
			}
		}
		return true;
	}

	// The text is complete before the stream is opened, so outlines that do not fit the frames
	// leave an existing file untouched.
	bool	CTextureTrimmer::WriteAtlasFile(IFileSystem *fileSystem, const CString &outputPath, CFrames frames, bool pathIsPhysical) const
	{
		TArray<char>	text;
		if (fileSystem == nullptr || !BuildAtlasText(frames, text))
			return false;
		PFileStream	stream = fileSystem->OpenStream(outputPath, Open_Write, pathIsPhysical);
		if (stream == nullptr)
			return false;
		// With no frames the text is empty; nothing is written and the empty file counts as
		// success.
		const u64	written = text.Empty() ? 0 : stream->Write(text.Data(), text.Count());
		stream->Close();
		// A short write is a failure, though the stream is already closed and the partial file
		// stays.
		return written == text.Count();
	}
}

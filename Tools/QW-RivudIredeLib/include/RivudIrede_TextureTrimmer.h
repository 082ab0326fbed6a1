// CTextureTrimmer: the trimming outlines of a texture atlas and the atlas
// text file that carries them.
//
// For every frame (rectangle) of an atlas the trimmer finds the significant
// texels, wraps their corners in a convex outline (RivudIrede_TrimmerHull.h)
// and reduces it to exactly the vertex budget, in the frame's normalised
// coordinates (the rectangle spans -1 to 1 on both axes). With blending, a
// second outline per frame also covers the next frame (the last frame pairs
// with the first), for effects that blend consecutive frames.
//
// The atlas oven's order: construct, Trim; when it succeeds WriteAtlasFile
// (physical output path); destroy. It passes the atlas bake configuration's
// trimming fields: TrimBlendedFrames, TrimmerVertexCount (budget, raised to 4
// when smaller), the low 8 bits of TrimmerThreshold, TrimmerOptimization
// (CTrimmerHull::EOptimization), TrimmerOptimizationSearchLimit and
// TrimmerMaskRGBA (each lane clamped to 255); the frames are the atlas's
// rectangle-list entries, or one frame (0, 0) to (1, 1) without an atlas.
//
// Significance: the image's first surface (frame 0, mip 0) converted to
// BGRA8; a texel counts when (b AND m0) OR (g AND m1) OR (r AND m2) OR
// (a AND m3), its bytes in memory order, exceeds the threshold (lane 0 meets
// the blue byte). With the default mask a transparent texel with any colour
// counts.
//
// Frames are outside input: their pixel bounds (trunc(coordinate x size +
// 0.5)) and the blended samples are clamped to the surface, so nothing reads
// outside the masks. A frame that is empty after clamping, of zero width or
// height, or with a non-finite corner gets an empty outline and scale 0: its
// outline is written as vertex-budget zeros (and so is any frame without a
// significant texel).
//
// Failures of Trim, each one error in the messages and false:
//   "[TextureTrimmer]: failed converting source image from '%s' to '%s'"
//       (the surface's format name, "BGRA8"; also an image without a surface)
//   "[TextureTrimmer]: out of memory for %d bytes"    (a mask, the hull
//       arrays or the output arrays)
//   "[TextureTrimmer]: out of memory for vertex insertion"
//   "[TextureTrimmer]: failed optimizing frame %d/%d (out of memory)"
// After a failure whatever was built stays until Clear or destruction.
//
// The atlas text (WriteAtlasFile), one line per frame, written whole:
//   "%.3f,\t%.3f,\t%.3f,\t%.3f" min.x, min.y, max.x, max.y; with hulls
//   "\t|\t" and the outline's vertices, each "%s%f,%s%f" with " " before a
//   coordinate >= 0 (" 0.250000,-1.000000"), separated by ",\t"; with
//   blended hulls "\t|\t" and the blended vertices likewise; then "\n".
// False (nothing written, no message) when the hull counts disagree with the
// frames, the file cannot be opened, or fewer bytes than the text are
// written. No frames give an empty file. Numbers use '.' whatever the locale.
//
// Progress: "Building hull %d/%d" and "Optimizing hull %d/%d" are offered to
// the progress listeners (the atlas oven adds none); a listener may be added
// or removed from any thread while the trimmer runs on its own.
#pragma once

#include "RivudIrede_TrimmerHull.h"

#include "im_image.h"
#include "ge_rectangle_list.h"

#include "kr_callback_chain.h"
#include "kr_file.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	class CTextureTrimmer : public CNonCopyable
	{
	public:
		typedef TMemoryView<const CRectangleList::SCorners>	CFrames;
		typedef TCallbackChain<const char*>					CProgressListeners;

		CTextureTrimmer() = default;
		~CTextureTrimmer() { Clear(); }

		bool	Trim(const PImage &image, bool blend, u32 vertexCount, u8 threshold, u32 optimization, u32 searchLimit,
					 const CUint4 &mask, CFrames frames, CMessageStream &messages);
		bool	WriteAtlasFile(IFileSystem *fileSystem, const CString &outputPath, CFrames frames, bool pathIsPhysical) const;
		// Frees the masks and every outline; the budget goes back to 0.
		void	Clear();

		// The atlas text WriteAtlasFile writes; false when the hull counts
		// disagree with the frames.
		bool	BuildAtlasText(CFrames frames, TArray<char> &outText) const;

		CProgressListeners				&ProgressListeners() { return m_ProgressListeners; }
		TMemoryView<const CTrimmerHull>	Hulls() const { return m_Hulls.View(); }
		TMemoryView<const CTrimmerHull>	BlendedHulls() const { return m_BlendedHulls.View(); }
		u32								VertexBudget() const { return m_VertexBudget; }

	private:
		// Pixel bounds of a frame, before and after clamping to the surface.
		struct SFrameBounds
		{
			s64		m_X0, m_X1, m_Y0, m_Y1;		// trunc(coordinate x size + 0.5)
			u32		m_VX0, m_VX1, m_VY0, m_VY1;	// the part inside the surface
			bool	m_Finite;
		};
		static SFrameBounds	_Bounds(const CRectangleList::SCorners &frame, u32 width, u32 height);

		bool	_BuildMasks(const PImage &image, bool blend, u8 threshold, const CUint4 &mask, CFrames frames, CMessageStream &messages);
		void	_BlendMasks(CFrames frames);
		bool	_ResizeHulls(TArray<CTrimmerHull> &hulls, u32 count, CMessageStream &messages);
		bool	_BuildHull(CTrimmerHull &hull, const u8 *mask, const CRectangleList::SCorners &frame, CMessageStream &messages) const;
		void	_Progress(const char *format, u32 index, u32 count);

		CProgressListeners		m_ProgressListeners;
		u8						*m_Mask = nullptr;
		u8						*m_BlendedMask = nullptr;
		u32						m_Width = 0;
		u32						m_Height = 0;
		TArray<CTrimmerHull>	m_Hulls;
		TArray<CTrimmerHull>	m_BlendedHulls;
		u32						m_VertexBudget = 0;
	};
}

// The host's software rasteriser: draws a frame's triangle capture into a
// float colour and depth target, then stores it as 8-bit RGBA.
//
// - Positions are row vectors times the view-projection matrix (world to clip
//   space). The visible depth range is 0 <= z <= w: triangles are clipped
//   against the near plane z = 0 (and against a guard band four viewports wide,
//   so that screen coordinates stay bounded; clipping there changes no pixel).
//   Nothing is clipped at the far side: the depth target starts at +infinity.
// - Perspective divide, then the viewport: x from -1..1 to 0..width, y from
//   1..-1 to 0..height (y down, the first row is the top). Pixel (i, j) is
//   sampled at (i + 0.5, j + 0.5); vertices snap to 1/256 pixel.
// - Both windings are drawn. A pixel centre exactly on an edge belongs to the
//   triangle only for a top edge (horizontal, the triangle below it) or a left
//   edge, so triangles sharing an edge cover each pixel once.
// - Colours are interpolated perspective-correct; depth (z / w) linearly in
//   screen space. The depth test passes when less than or equal to the stored
//   depth, and a passing fragment writes its depth.
// - Straight-alpha "over" in float, alpha clamped to [0, 1]:
//   rgb = src * a + dst * (1 - a), alpha = a + dst_a * (1 - a). The target
//   starts opaque black, so frames stay opaque.
// - Draw calls are drawn in capture order, each one's triangles in index order.
//
// Single-threaded and deterministic: the same capture gives the same bytes.
#pragma once

#include "host_capture.h"
#include "mt_matrix.h"

namespace QwHost
{
	struct SRasterStats
	{
		u32		m_Triangles = 0;		// triangles read from the draw calls
		u32		m_BadTriangles = 0;		// skipped: an index past the batch's vertices
		u64		m_Fragments = 0;		// pixels that passed the depth test
	};

	class CRasterTarget
	{
	public:
		static constexpr u32	kMaxSide = 16384;

		// Sizes the target (cleared); false for a side of 0 or above kMaxSide,
		// or out of memory (the target is then empty).
		bool	Setup(u32 width, u32 height);
		// Opaque black, depth +infinity.
		void	Clear();

		u32		Width() const { return m_Width; }
		u32		Height() const { return m_Height; }
		// Row after row, the top row first.
		TMemoryView<const CFloat4>	Colors() const { return m_Colors.View(); }
		TMemoryView<const float>	Depths() const { return m_Depths.View(); }

		// Four bytes per pixel (R, G, B, A), row after row from the top; false
		// when out of memory.
		bool	StoreRGBA8(TArray<u8> &out) const;

	private:
		friend bool	Rasterise(const CTriangleCapture &capture, const CFloat4x4 &viewProj, CRasterTarget &target, SRasterStats *stats);

		u32				m_Width = 0;
		u32				m_Height = 0;
		TArray<CFloat4>	m_Colors;
		TArray<float>	m_Depths;
	};

	// Draws every draw call of `capture` into `target` (not cleared first).
	// False when a triangle names a vertex outside its batch: that triangle is
	// skipped, the others are drawn. Triangles with a non-finite clip position
	// are not drawn.
	bool	Rasterise(const CTriangleCapture &capture, const CFloat4x4 &viewProj, CRasterTarget &target, SRasterStats *stats = nullptr);

	// One channel to 8 bits: clamped to [0, 1] (NaN gives 0), times 255,
	// rounded half away from zero.
	u8		StoreUnorm8(float value);
}

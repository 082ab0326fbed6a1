// The atlas texture generator: loading the source textures, the four packers
// and the drawing of the placements.
#include "RivudIrede_AssetGeneratorTexture_Atlas.h"

#include "im_sampler_bilinear.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "kr_resources.h"

#include <algorithm>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr s32	kSemantic_TexturePaths = 2;
		// Canvases never grow past this, so every placement fits 32 bits.
		constexpr u64	kMaxCanvas = 1ull << 31;

		// Clearing the lowest set bit leaves nothing only for a power of two: 64 & 63 is 0, while
		// 96 & 95 is 64. Zero would pass that test too, so it is ruled out first.
		bool	IsPowerOfTwo(u32 v) { return v != 0 && (v & (v - 1)) == 0; }

		// The surface given to a source until it has loaded: 1x1 with no buffer. It still has a
		// size, so the packers can lay the entry out like the others, and drawing paints its
		// rectangle magenta.
		CImageSurface	UnusableSurface()
		{
			return CImageSurface(CUint3(1, 1, 1), PRefCountedMemoryBuffer(), CImage::Format_Invalid);
		}

		// Packers count in 64 bits so that sums cannot wrap, and narrow only here. The right and
		// bottom edges are exclusive, as DrawPlacements loops up to but not including them.
		CAssetGeneratorTexture_Atlas::SAtlasPlacement	Placement(u32 source, u64 x0, u64 y0, u64 x1, u64 y1)
		{
			CAssetGeneratorTexture_Atlas::SAtlasPlacement	p;
			p.m_Source = source;
			p.m_X0 = u32(x0);
			p.m_Y0 = u32(y0);
			p.m_X1 = u32(x1);
			p.m_Y1 = u32(y1);
			return p;
		}
	}

	CAssetGeneratorTexture_Atlas::CAssetGeneratorTexture_Atlas() {}
	CAssetGeneratorTexture_Atlas::~CAssetGeneratorTexture_Atlas() {}

	HBO::CClassDefinition	*CAssetGeneratorTexture_Atlas::BuildClassDefinition(CAssetGeneratorTexture_Atlas *p)
	{
		typedef CAssetGeneratorTexture_Atlas	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CAssetGeneratorTexture_Atlas");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("General")
			.AddField("PackingMode", p->m_PackingMode, HBO::FieldProp_Default<u32>(u32(PackingMode_Dynamic)) |
					  HBO::FieldProp_EnumValue<u32>("Dynamic", u32(PackingMode_Dynamic)) | HBO::FieldProp_EnumValue<u32>("GridAligned", u32(PackingMode_GridAligned)) |
					  HBO::FieldProp_EnumValue<u32>("ForcedDimensions", u32(PackingMode_ForcedDimensions)) |
					  HBO::FieldProp_Description("Determines in what way the source textures are packed into the atlas.<ul><li>`Dynamic`: will pack source textures into the atlas without modifying them.</li><li>`GridAligned`: will subdivide the atlas into a grid and fit source textures to its cells.</li><li>`ForcedDimensions`: will resize source textures to the given dimensions and pack them into the atlas.</li></ul>"))
			.AddField("MaxTileDimensions", p->m_MaxTileDimensions, HBO::FieldProp_Default<CUint2>(CUint2(0, 0)) | HBO::FieldProp_IsIgnored(&C::_IsMaxTileDimensionsHidden) |
					  HBO::FieldProp_Description("Input textures larger than these dimensions will be resized before being packed\nTo never resize input textures, set value to `(0, 0)`"))
			.AddField("GridDimensions", p->m_GridDimensions, HBO::FieldProp_Default<CUint2>(CUint2(2, 2)) | HBO::FieldProp_Min<CUint2>(CUint2(1, 1)) |
					  HBO::FieldProp_IsIgnored(&C::_IsGridDimensionsHidden) | HBO::FieldProp_Description("Number of subdivisions for the texture grid"))
			.AddField("TileDimensions", p->m_TileDimensions, HBO::FieldProp_Default<CUint2>(CUint2(64, 64)) | HBO::FieldProp_IsIgnored(&C::_IsTileDimensionsHidden) |
					  HBO::FieldProp_Description("Dimensions to resize all input textures to before packing them"))
			.AddField("SourceTextures", p->m_SourceTextures, HBO::FieldProp_Semantic(kSemantic_TexturePaths) |
					  HBO::FieldProp_Description("List of textures to pack into the atlas.\n*Warning*: If the atlas isn't large enough, the textures that don't fit won't be packed into it!"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAssetGeneratorTexture_Atlas)

	CUint2	CAssetGeneratorTexture_Atlas::_EffectiveSize(const SAtlasSourceTexture &texture) const
	{
		CUint2	size(texture.m_Surface.m_Size.x(), texture.m_Surface.m_Size.y());
		// The cap applies only in Dynamic mode and only when both of its axes are set. Each axis
		// is clamped by itself, so proportions may change: 300x100 under a 128x128 cap becomes
		// 128x100, and drawing then resamples the texture.
		if (m_PackingMode == PackingMode_Dynamic && m_MaxTileDimensions.x() != 0 && m_MaxTileDimensions.y() != 0)
		{
			size.x() = std::min(size.x(), m_MaxTileDimensions.x());
			size.y() = std::min(size.y(), m_MaxTileDimensions.y());
		}
		return size;
	}

	//----------------------------------------------------------------------------
	// Loading.

	bool	CAssetGeneratorTexture_Atlas::_LoadSourceTextures(TArray<SAtlasSourceTexture> &out, bool &uniform, bool &squares, CMessageStream &messages) const
	{
		CResourceManager	*resources = Context() != nullptr ? Context()->ResourceManager() : nullptr;
		if (resources == nullptr)
		{
			messages.Error("Cannot generate atlas texture: Unable to access the resource manager");
			return false;
		}
		if (m_SourceTextures.Empty())
		{
			messages.Error("Cannot generate atlas texture: No source textures given");
			return false;
		}
		// One entry per listed path, including those that fail to load, so a broken path still
		// takes a place in the atlas.
		if (!out.Resize(m_SourceTextures.Count()))
		{
			messages.Error("Out of memory");
			return false;
		}
		// Both flags start true and are only ever cleared below. They choose the packer that
		// _PackDynamic runs.
		uniform = true;
		squares = true;
		bool	anyUsable = false;
		CUint2	previous;
		for (u32 i = 0; i < m_SourceTextures.Count(); ++i)
		{
			const CString		&path = m_SourceTextures[i];
			SAtlasSourceTexture	&texture = out[i];
			texture.m_Index = i;
			// Set before anything can fail, so each early continue below leaves a valid unusable
			// entry behind.
			texture.m_Surface = UnusableSurface();
			// Pack paths only: the file system resolves them inside its packs.
			CMessageStream			loadMessages;
			TResourcePtr<CImage>	image = resources->Load<CImage>(path, false, SResourceLoadControl(), loadMessages);
			// Only the first map of the first frame is used.
			const CImageMap			*map = !image.Null() && !image->m_Frames.Empty() && !image->m_Frames[0].m_Maps.Empty() ? &image->m_Frames[0].m_Maps[0] : nullptr;
			if (map == nullptr || map->m_RawData == nullptr)
			{
				// A failed texture clears uniform because its 1x1 size need not match the others.
				// It leaves squares alone, since 1 is itself a power of two and the entry still
				// suits _PackSquares.
				messages.Error("Failed to load texture: %s", path.Str());
				uniform = false;
				continue;
			}
			if (map->m_Size.z() != 1)
			{
				messages.Error("Texture was ignored because it isn't flat: %s", path.Str());
				uniform = false;
				continue;
			}
			CImageSurface	surface(*map, image->m_Format);
			// Drawing reads source texels as CFloat4, so each usable source has to end up in
			// Fp32RGBA.
			if (!surface.IsConsistent() || !surface.Convert(CImage::Format_Fp32RGBA) || !surface.IsConsistent())
			{
				messages.Error("Texture was ignored because it cannot be converted to Fp32RGBA: %s", path.Str());
				uniform = false;
				continue;
			}
			texture.m_Surface = surface;
			// The flags are judged on the size after the cap, which is the size that gets packed.
			// Two sources of 512x512 and 300x400 under a 128x128 cap are both 128x128 and stay
			// uniform.
			const CUint2	size = _EffectiveSize(texture);
			if (anyUsable && (size.x() != previous.x() || size.y() != previous.y()))
				uniform = false;
			if (size.x() != size.y() || !IsPowerOfTwo(size.x()))
				squares = false;
			// Comparing with the previous usable texture is enough: if all neighbours are equal
			// then all sizes are, and one difference clears the flag for good.
			previous = size;
			anyUsable = true;
		}
		// This is reported but does not fail the load: the entries are still packed and show up as
		// magenta.
		if (!anyUsable)
			messages.Error("Cannot generate atlas texture: None of the source textures given are valid");
		return true;
	}

	//----------------------------------------------------------------------------
	// Packers.

	void	CAssetGeneratorTexture_Atlas::_PackGrid(u32 textureCount, TArray<SAtlasPlacement> &out) const
	{
		const u32	gx = m_GridDimensions.x();
		const u32	gy = m_GridDimensions.y();
		// Guards the divisions below against a grid with an empty axis.
		if (gx == 0 || gy == 0)
			return;
		// Whole-texel cells: an atlas 100 wide with 3 columns gets cells of 33, and the last
		// column of texels stays uncovered.
		const u32	cellW = m_Dimensions.x() / gx;
		const u32	cellH = m_Dimensions.y() / gy;
		const u64	cells = u64(gx) * gy;
		for (u32 k = 0; k < textureCount && k < cells; ++k)
		{
			// Cells fill row by row: with 4 columns, texture 5 goes to column 1 of row 1. The
			// texture takes the whole cell whatever its own size, and DrawPlacements resamples it
			// to fit.
			const u64	x0 = u64(k % gx) * cellW;
			const u64	y0 = u64(k / gx) * cellH;
			out.PushBack(Placement(k, x0, y0, x0 + cellW, y0 + cellH));
		}
	}

	// Lays equal tiles left to right in rows and returns the extent used. On a 256x128 canvas with
	// 64x64 tiles, eight fit; a ninth would start a row ending at 192, which is past the canvas.
	// Forced mode stops there, while Dynamic mode goes on without placing and uses the returned
	// extent to decide how far to grow.
	CAssetGeneratorTexture_Atlas::SExtent	CAssetGeneratorTexture_Atlas::_PackUniformTiles(TMemoryView<const SAtlasSourceTexture> textures, u64 cw, u64 ch,
																						 const CUint2 &tile, bool forced, TArray<SAtlasPlacement> &out) const
	{
		const u64	tw = tile.x();
		const u64	th = tile.y();
		u64		x = 0;
		u64		y = 0;
		u64		bottom = th;
		u64		right = 0;
		bool	full = false;
		for (u32 k = 0; k < textures.Count(); ++k)
		{
			if (x + tw > cw)
			{
				// The new row starts at the old bottom, so y must be taken before bottom moves on.
				y = bottom;
				bottom += th;
				x = 0;
			}
			if (bottom > ch)
				full = true;
			if (full && forced)
				break;
			// Past the canvas the textures are still laid out, to measure it.
			if (!full && x + tw <= cw)
				out.PushBack(Placement(k, x, y, x + tw, bottom));
			// Counted for tiles that were not placed too, so a tile wider than the canvas gives an
			// extent that the caller sees as too wide.
			right = std::max(right, x + tw);
			x += tw;
		}
		return SExtent{ right, bottom };
	}

	// First-fit shelf packing. It relies on the tallest-first sort in ComputePlacements: the
	// texture that opens a shelf sets its height, and later ones are no taller. Clamping to the
	// cap keeps that order. On a 256-wide canvas, 128x100 and 96x80 share the shelf at 0, and a
	// 64x50 texture opens another at 100, for a total height of 150.
	CAssetGeneratorTexture_Atlas::SExtent	CAssetGeneratorTexture_Atlas::_PackShelves(TMemoryView<const SAtlasSourceTexture> textures, u64 cw, u64 ch,
																					TArray<SAtlasPlacement> &out) const
	{
		struct SShelf
		{
			// Each shelf keeps its own top because RemoveUnordered may change the order of the
			// open list.
			u64		m_Top;
			u64		m_Fill;
		};
		TArray<SShelf>	open;
		u64		total = 0;
		u64		right = 0;
		bool	overflow = false;
		const u64	lastWidth = textures.Empty() ? 0 : textures[textures.Count() - 1].m_Surface.m_Size.x();
		for (u32 k = 0; k < textures.Count(); ++k)
		{
			const CUint2	size = _EffectiveSize(textures[k]);
			u32	s = 0;
			while (s < open.Count() && open[s].m_Fill + size.x() > cw)
				++s;
			if (s == open.Count())
			{
				// The shelf starts at the current total, before its own height is added. If the
				// push fails, the remaining textures get no placement and ComputePlacements
				// reports the shortfall.
				if (open.PushBack(SShelf{ total, 0 }) == kInvalidIndex)
					break;
				// Once a shelf passes the bottom, nothing more is placed, but shelves are still
				// filled so that the returned extent measures the whole list.
				total += size.y();
				if (total > ch)
					overflow = true;
			}
			SShelf	&shelf = open[s];
			if (!overflow)
				out.PushBack(Placement(k, shelf.m_Fill, shelf.m_Top, shelf.m_Fill + size.x(), shelf.m_Top + size.y()));
			shelf.m_Fill += size.x();
			right = std::max(right, shelf.m_Fill);
			// A shelf that cannot take even the list's last (smallest) texture closes.
			if (shelf.m_Fill + lastWidth > cw)
				open.RemoveUnordered(s);
		}
		return SExtent{ right, total };
	}

	// Packs power-of-two squares, largest first, with a stack of steps that records the right edge
	// and bottom of each unfinished run. On a 256-wide canvas, 128 then four 64s: the first two
	// 64s sit at the top right of the 128, the next two go under them at x 128, y 64, and that
	// closes a full 256x128 block.
	CAssetGeneratorTexture_Atlas::SExtent	CAssetGeneratorTexture_Atlas::_PackSquares(TMemoryView<const SAtlasSourceTexture> textures, u64 cw, u64 ch,
																					TArray<SAtlasPlacement> &out) const
	{
		struct SStep
		{
			u64		m_Right;
			u64		m_Bottom;
		};
		TArray<SStep>	steps;
		u64		x = 0;
		u64		y = 0;
		u64		right = 0;
		bool	overflow = false;
		const bool	capped = m_PackingMode == PackingMode_Dynamic && m_MaxTileDimensions.x() != 0 && m_MaxTileDimensions.y() != 0;
		for (u32 k = 0; k < textures.Count(); ++k)
		{
			// The width alone is enough, because this packer runs only when the effective sizes
			// are square.
			u64	s = textures[k].m_Surface.m_Size.x();
			if (capped)
				s = std::min<u64>(s, m_MaxTileDimensions.x());
			u64		x0 = x;
			bool	newRow = false;
			if (x + s > cw)
			{
				newRow = true;
				if (steps.Empty())
				{
					y += s;
					x0 = 0;
				}
				else if (steps.Count() == 1)
				{
					// A single step means everything above its bottom is filled up to the right,
					// so the next square starts a full row at the left edge.
					y = steps[0].m_Bottom;
					x0 = 0;
					steps.Clear();
				}
				else
				{
					// The top step is the run just filled. The next square goes below it, starting
					// at the right edge of the taller run to its left, which is the step
					// underneath.
					y = steps[steps.Count() - 1].m_Bottom;
					x0 = steps[steps.Count() - 2].m_Right;
					steps.PopBack();
				}
			}
			const u64	x1 = x0 + s;
			const u64	y1 = y + s;
			if (newRow && y1 > ch)
				overflow = true;
			if (!overflow)
				out.PushBack(Placement(k, x0, y, x1, y1));
			right = std::max(right, x1);
			x = x1;
			// A square whose bottom lines up with the top step widens that step. Otherwise it
			// opens a new one, with a higher bottom, as sizes only shrink.
			if (!steps.Empty() && steps[steps.Count() - 1].m_Bottom == y1)
				steps[steps.Count() - 1].m_Right = x1;
			else if (steps.PushBack(SStep{ x1, y1 }) == kInvalidIndex)
				break;
		}
		// The first step belongs to the square that opened the current full row, so its bottom is
		// the lowest one.
		return SExtent{ right, steps.Empty() ? 0 : steps[0].m_Bottom };
	}

	// Packs on the real canvas first. If that is too small, it packs again on larger virtual
	// canvases, for at most 16 attempts, and then shrinks the result to the real one. The last
	// attempt's placements are scaled even if they never fitted.
	void	CAssetGeneratorTexture_Atlas::_PackDynamic(TMemoryView<const SAtlasSourceTexture> textures, bool uniform, bool squares,
													   TArray<SAtlasPlacement> &out, CMessageStream &messages) const
	{
		u64		cw = m_Dimensions.x();
		u64		ch = m_Dimensions.y();
		SExtent	extent;
		bool	fitFirst = false;
		for (u32 attempt = 0; attempt < 16; ++attempt)
		{
			// Placements of an earlier, smaller canvas must not mix with those of this attempt.
			out.Clear();
			if (uniform)
				extent = _PackUniformTiles(textures, cw, ch, textures.Empty() ? CUint2(0, 0) : _EffectiveSize(textures[0]), false, out);
			else if (squares)
				extent = _PackSquares(textures, cw, ch, out);
			else
				extent = _PackShelves(textures, cw, ch, out);
			if (extent.m_Width <= cw && extent.m_Height <= ch)
			{
				// Only a fit on the first attempt used the real dimensions, so only that one can
				// skip the scaling.
				fitFirst = attempt == 0;
				break;
			}
			const float	gx = cw != 0 ? float(extent.m_Width) / float(cw) : 0.0f;
			const float	gy = ch != 0 ? float(extent.m_Height) / float(ch) : 0.0f;
			// Both axes grow by an eighth of the worse ratio, which keeps the canvas proportions.
			// A 256x256 canvas that needs a height of 512 has a ratio of 2 and grows by 64 to
			// 320x320.
			const float	g = std::max(gx, gy);
			// A zero-sized atlas cannot grow; its placements all scale to nothing.
			cw = std::min(kMaxCanvas, cw + u64(std::min(float(cw) * g * 0.125f, float(kMaxCanvas))));
			ch = std::min(kMaxCanvas, ch + u64(std::min(float(ch) * g * 0.125f, float(kMaxCanvas))));
		}
		if (fitFirst)
			return;
		// The scale comes from the extent in use, not the grown canvas, so no more is shrunk than
		// needed: 320 down to 256 gives 0.8. The smaller axis scale is used for both, and a zero
		// extent gets a huge one so that it never decides.
		const float	sx = extent.m_Width != 0 ? float(m_Dimensions.x()) / float(extent.m_Width) : 1.0e30f;
		const float	sy = extent.m_Height != 0 ? float(m_Dimensions.y()) / float(extent.m_Height) : 1.0e30f;
		const float	s = std::min(sx, sy);
		for (SAtlasPlacement &p : out)
		{
			// Edges are scaled rather than sizes, so two rectangles that share an edge round it to
			// the same texel and still meet.
			p.m_X0 = u32(float(p.m_X0) * s);
			p.m_Y0 = u32(float(p.m_Y0) * s);
			p.m_X1 = u32(float(p.m_X1) * s);
			p.m_Y1 = u32(float(p.m_Y1) * s);
		}
		messages.Warning("Input textures were resized dynamically: consider increasing target dimensions");
	}

	// May sort the textures in place. Each placement's source is an index into the sorted array,
	// so DrawPlacements must be given this same array and not one in list order.
	void	CAssetGeneratorTexture_Atlas::ComputePlacements(TArray<SAtlasSourceTexture> &textures, bool uniform, bool squares,
															TArray<SAtlasPlacement> &out, CMessageStream &messages) const
	{
		if (m_PackingMode == PackingMode_Dynamic && !uniform)
		{
			// Equal sizes keep their list order, usable textures before unusable
			// ones of the same size (the list position makes the order total).
			std::sort(textures.begin(), textures.end(), [](const SAtlasSourceTexture &a, const SAtlasSourceTexture &b)
			{
				if (a.m_Surface.m_Size.y() != b.m_Surface.m_Size.y())
					return a.m_Surface.m_Size.y() > b.m_Surface.m_Size.y();
				if (a.m_Surface.m_Size.x() != b.m_Surface.m_Size.x())
					return a.m_Surface.m_Size.x() > b.m_Surface.m_Size.x();
				if (a.Usable() != b.Usable())
					return a.Usable();
				return a.m_Index < b.m_Index;
			});
		}
		out.Clear();
		// No packer adds more than one placement per texture, so this is room enough for their
		// pushes, whose results they mostly leave unchecked.
		if (!out.Reserve(textures.Count()))
		{
			messages.Error("Out of memory");
			return;
		}
		const TMemoryView<const SAtlasSourceTexture>	view(textures.Data(), textures.Count());
		switch (m_PackingMode)
		{
		case PackingMode_GridAligned:
			_PackGrid(textures.Count(), out);
			break;
		case PackingMode_ForcedDimensions:
			_PackUniformTiles(view, m_Dimensions.x(), m_Dimensions.y(), m_TileDimensions, true, out);
			break;
		default:
			_PackDynamic(view, uniform, squares, out, messages);
			break;
		}
		// The placements that were found are kept and drawn even when some textures had no room.
		if (out.Count() < textures.Count())
			messages.Error("Cannot fully generate atlas texture: dimensions aren't large enough");
	}

	//----------------------------------------------------------------------------
	// Drawing.

	void	CAssetGeneratorTexture_Atlas::DrawPlacements(CImageSurface &atlas, TMemoryView<const SAtlasSourceTexture> textures, TMemoryView<const SAtlasPlacement> placements)
	{
		CFloat4		*texels = reinterpret_cast<CFloat4*>(atlas.m_RawData->Data());
		// Texels outside the placements stay at zero in all four channels.
		memset(atlas.m_RawData->Data(), 0, atlas.m_RawData->DataSize());
		const u32	W = atlas.m_Size.x();
		const u32	H = atlas.m_Size.y();
		TArray<CFloat2>	coords;
		for (const SAtlasPlacement &p : placements)
		{
			// Rectangles are clipped to the first slice of the atlas whatever
			// the packing computed.
			const u32	x0 = std::min(p.m_X0, W);
			const u32	y0 = std::min(p.m_Y0, H);
			// Raising the right edge to at least x0 keeps x1 - x0 from wrapping below zero for an
			// inverted rectangle, which then counts as empty.
			const u32	x1 = std::min(std::max(p.m_X1, x0), W);
			const u32	y1 = std::min(std::max(p.m_Y1, y0), H);
			if (p.m_Source >= textures.Count() || x0 == x1 || y0 == y1)
				continue;
			const SAtlasSourceTexture	&texture = textures[p.m_Source];
			const CImageSurface			&source = texture.m_Surface;
			// The unclipped size, so a rectangle cut off by the atlas edge shows part of its
			// texture instead of a squeezed whole. The test above has already dropped rectangles
			// where these subtractions would wrap.
			const u32	w = p.m_X1 - p.m_X0;
			const u32	h = p.m_Y1 - p.m_Y0;
			if (!texture.Usable())
			{
				const CFloat4	magenta(1.0f, 0.0f, 1.0f, 1.0f);
				for (u32 y = y0; y < y1; ++y)
					Mem::Fill128(texels + u64(y) * W + x0, &magenta, x1 - x0);
				continue;
			}
			const CFloat4	*src = reinterpret_cast<const CFloat4*>(source.m_RawData->Data());
			// At its own size a texture is copied row by row, which keeps its texels exact.
			if (w == source.m_Size.x() && h == source.m_Size.y())
			{
				for (u32 y = y0; y < y1; ++y)
					memcpy(static_cast<void*>(texels + u64(y) * W + x0), src + u64(y - p.m_Y0) * w + (x0 - p.m_X0), u64(x1 - x0) * sizeof(CFloat4));
				continue;
			}
			CImageSamplerBilinear	sampler;
			if (!sampler.SetupFromSurface(source) || !coords.Resize(x1 - x0))
				continue;
			for (u32 y = y0; y < y1; ++y)
			{
				// Coordinates are taken at texel centres: with a height of 4, the rows sample at
				// 0.125, 0.375, 0.625 and 0.875.
				const float	v = (float(y - p.m_Y0) + 0.5f) / float(h);
				for (u32 x = x0; x < x1; ++x)
					coords[x - x0] = CFloat2((float(x - p.m_X0) + 0.5f) / float(w), v);
				const TStridedMemoryView<const CFloat2>	in(coords.Data(), coords.Count(), sizeof(CFloat2));
				const TStridedMemoryView<CFloat4>		outRow(texels + u64(y) * W + x0, x1 - x0, sizeof(CFloat4));
				// Clamping keeps the filter at the borders from blending in texels of the opposite
				// edge.
				sampler.SampleLinear(in, outRow, CImageSamplerInterface::AddressMode_Clamp);
			}
		}
	}

	bool	CAssetGeneratorTexture_Atlas::GenerateTexels(CImageSurface &surface, u32, u32, const COvenBakeConfig_Texture *, CMessageStream &messages)
	{
		// DrawPlacements casts the buffer to CFloat4 and writes it without checks of its own, so
		// this must come first.
		if (surface.m_Format != CImage::Format_Fp32RGBA || !TextureGenerators::SurfaceIsWritable(surface))
			return false;
		TArray<SAtlasSourceTexture>	textures;
		TArray<SAtlasPlacement>		placements;
		bool	uniform = false;
		bool	squares = false;
		if (_LoadSourceTextures(textures, uniform, squares, messages))
			ComputePlacements(textures, uniform, squares, placements, messages);
		// Runs even when loading failed: with no placements it just clears the atlas, and
		// generation still succeeds.
		DrawPlacements(surface, textures.View(), placements.View());
		return true;
	}
}

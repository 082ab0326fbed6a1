// The graph texture generator: its fields, tiles, dispatches and store hook.
#include "RivudIrede_AssetGeneratorTexture_Graph.h"

#include "hbo_class_definition.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		constexpr s32	kSemantic_Color = 17;
	}

	void	_StoreTexels(CTextureGraphSimulationCtx *context, const TStridedMemoryView<const u32> &indices,
						 const TStridedMemoryView<const CFloat4> &values, const TStridedMemoryView<const u32> &flags)
	{
		// The atomic store lets several threads raise the flag at once without a data race.
		// Relaxed order is enough for setting the flag itself, but gives no promise that the
		// texels are visible to a thread that sees it.
		if (GraphGenerators::StoreLanes(context->m_OutputTexels, context->m_OutputTexelCount, indices, values, flags))
			__atomic_store_n(&context->m_HasWritten, true, __ATOMIC_RELAXED);
	}

	//----------------------------------------------------------------------------

	CTextureGraphSimulationCtx::CTextureGraphSimulationCtx(CAssetGeneratorTexture_Graph *generator)
	:	CGraphSimulationCtx(generator)
	{
	}

	CAssetGeneratorTexture_Graph	*CTextureGraphSimulationCtx::TextureGenerator() const
	{
		return static_cast<CAssetGeneratorTexture_Graph*>(Generator());
	}

	// Tolerates a context without a generator, unlike _Seed, which dereferences it directly.
	CParticleEffect	*CTextureGraphSimulationCtx::_Effect() const
	{
		return Generator() != nullptr ? TextureGenerator()->m_Effect.Get() : nullptr;
	}

	u32	CTextureGraphSimulationCtx::_Seed() const
	{
		return TextureGenerator()->m_Seed;
	}

	// Must create this scene type, since _BindHooks sets a callback that belongs to it.
	IParticleScene	*CTextureGraphSimulationCtx::_NewScene()
	{
		return Mem::New<CTextureGeneratorScene>();
	}

	void	CTextureGraphSimulationCtx::_BindHooks()
	{
		// The callback holds a raw pointer to this context, so the scene must not call it after
		// the context is gone. The lambda captures nothing and gets the context back through its
		// first argument.
		TextureScene()->m_StoreTexelsCallback = CTextureGeneratorScene::FStoreTexels::Make(this,
			[](void *context, const TStridedMemoryView<const u32> &indices, const TStridedMemoryView<const CFloat4> &values, const TStridedMemoryView<const u32> &flags)
			{
				_StoreTexels(static_cast<CTextureGraphSimulationCtx*>(context), indices, values, flags);
			});
	}

	// Only borrows the texel memory, which must stay valid while dispatches run. It has to be
	// called before dispatch 0, which clears that memory.
	void	CTextureGraphSimulationCtx::SetOutput(CFloat4 *texels, u32 texelCount, u32 face)
	{
		m_OutputTexels = texels;
		m_OutputTexelCount = texelCount;
		m_CubemapFace = face;
	}

	namespace
	{
		CInt3	SignedOf(const CUint3 &v) { return CInt3(s32(v.x()), s32(v.y()), s32(v.z())); }
	}

	void	CTextureGraphSimulationCtx::_WriteStaticAttributes()
	{
		const CAssetGeneratorTexture_Graph	&generator = *TextureGenerator();
		_SetInt3("TextureDimensions", SignedOf(generator.GetDimensions()));
		_SetInt3("TileDimensions", SignedOf(generator.GetTileDimensions()));
		_SetInt3("DispatchDimensions", generator.GetDispatchGrid().m_Dimensions);
	}

	// Number of tiles times the blocks needed to cover one tile, so valid dispatch indices run
	// from 0 to this count minus 1. Without a generator it is 0, which makes Dispatch do nothing.
	u32	CTextureGraphSimulationCtx::DispatchCount() const
	{
		const CAssetGeneratorTexture_Graph	*generator = TextureGenerator();
		return generator != nullptr ? generator->TileCount() * generator->GetDispatchGrid().PerExtent() : 0;
	}

	// Splits the index into a tile and a block in that tile: all blocks of one tile come before
	// the next tile. Tiles run along x, then y, then z, so frame 6 in a 4 x 2 x 1 atlas is tile
	// (2, 1, 0).
	void	CTextureGraphSimulationCtx::ComputeDispatchCoords(u32 dispatchIndex, CInt3 &tileBase, CInt3 &subCoord) const
	{
		const CAssetGeneratorTexture_Graph	&generator = *TextureGenerator();
		const GraphGenerators::SDispatchGrid	grid = generator.GetDispatchGrid();
		const u32	perTile = grid.PerExtent();
		tileBase = CInt3(0);
		subCoord = CInt3(0);
		// Both outputs are already zero here, and the divisions below need both counts to be
		// non-zero.
		if (perTile == 0 || generator.TileCount() == 0)
			return;
		const u32	frame = dispatchIndex / perTile;
		const u32	k = dispatchIndex % perTile;
		const CInt3	&tiles = generator.m_Tiles;
		const u32	plane = u32(tiles.x()) * u32(tiles.y());
		const u32	tile[3] = { (frame % plane) % u32(tiles.x()), (frame % plane) / u32(tiles.x()), frame / plane };
		const CUint3	dims = generator.GetDimensions();
		// The tile's first texel, computed in 64 bits to keep the product from overflowing. For
		// 256 texels and 4 tiles the starts are 0, 64, 128 and 192; for 10 texels and 3 tiles they
		// are 0, 3 and 7.
		for (u32 a = 0; a < 3; ++a)
			tileBase[a] = s32(s64(tile[a]) * (s64(dims[a]) + 1) / tiles[a]);
		subCoord = grid.SubCoord(k, generator.GetTileDimensions());
	}

	// Gives the texels of one dispatch as a half-open box, end excluded. Its size is always the
	// full dispatch block.
	void	CTextureGraphSimulationCtx::ComputeDispatchRange(u32 dispatchIndex, CInt3 &begin, CInt3 &end) const
	{
		CInt3	base;
		CInt3	sub;
		ComputeDispatchCoords(dispatchIndex, base, sub);
		const CInt3	dims = TextureGenerator()->GetDispatchGrid().m_Dimensions;
		for (u32 a = 0; a < 3; ++a)
		{
			begin[a] = base[a] + sub[a];
			end[a] = begin[a] + dims[a];
		}
	}

	// Runs one block: publishes the coordinates and frame values as attributes, then advances the
	// simulation. Index 0 has to come first for a face because it clears the output.
	void	CTextureGraphSimulationCtx::Dispatch(u32 dispatchIndex)
	{
		if (!CanDispatch() || DispatchCount() == 0)
			return;
		const CAssetGeneratorTexture_Graph	&generator = *TextureGenerator();
		if (dispatchIndex == 0)
		{
			// Clearing here and not per tile keeps the texels stored by earlier tiles of the same
			// face.
			if (m_OutputTexels != nullptr)
				Mem::Fill128(m_OutputTexels, &generator.m_BackgroundColor, m_OutputTexelCount);
			m_HasWritten = true;
		}
		// PerExtent cannot be 0 here, because DispatchCount would have been 0 and the call would
		// have returned.
		const u32	frame = dispatchIndex / generator.GetDispatchGrid().PerExtent();
		CInt3		base;
		CInt3		sub;
		ComputeDispatchCoords(dispatchIndex, base, sub);
		_WriteStaticAttributes();
		// Despite the attribute's name it holds the block's first texel in the texture, tile start
		// plus offset; TileSubCoord holds the offset alone.
		_SetInt3("TileBaseCoord", CInt3(base.x() + sub.x(), base.y() + sub.y(), base.z() + sub.z()));
		_SetInt3("TileSubCoord", sub);
		_SetInt("CubemapFace", s32(m_CubemapFace));
		_SetInt("FrameID", s32(frame));
		// Divides by the tile count, so 4 tiles give 0, 0.25, 0.5 and 0.75 and the ratio never
		// reaches 1. FrameTime divides by the count minus one and does reach the end.
		_SetFloat("FrameRatio", float(frame) / float(generator.TileCount()));
		// Comes last so that the step sees this dispatch's attributes. Blocks of the same tile
		// share the same step and time.
		_Advance(generator.FrameStep(frame), generator.FrameTime(frame));
	}

	//----------------------------------------------------------------------------

	CAssetGeneratorTexture_Graph::CAssetGeneratorTexture_Graph() {}

	// Covers a generation that was begun but never ended. The context goes first, since it points
	// back at this generator and reads its effect.
	CAssetGeneratorTexture_Graph::~CAssetGeneratorTexture_Graph()
	{
		Mem::Delete(m_Context);
		m_Context = nullptr;
		m_Effect = nullptr;
		m_GeneratorGraph = nullptr;
	}

	HBO::CClassDefinition	*CAssetGeneratorTexture_Graph::BuildClassDefinition(CAssetGeneratorTexture_Graph *p)
	{
		typedef CAssetGeneratorTexture_Graph	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CAssetGeneratorTexture_Graph");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("General")
			.AddField("Cubemap", p->m_Cubemap, HBO::FieldProp_Default<bool>(false) |
					  HBO::FieldProp_Description("When enabled, will generate a cubemap instead of a regular texture"))
			.AddField("Seed", p->m_Seed, HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Description("Random seed used to generate the texture"))
			.AddField("BackgroundColor", p->m_BackgroundColor, HBO::FieldProp_Default<CFloat4>(CFloat4(0.0f)) | HBO::FieldProp_Semantic(kSemantic_Color) |
					  HBO::FieldProp_Description("Texel color to clear the texture with before evaluating the graph"))
			.SetCategory("Atlas")
			.AddField("Tiles", p->m_Tiles, HBO::FieldProp_Default<CInt3>(CInt3(1)) | HBO::FieldProp_Min<CInt3>(CInt3(1)) |
					  HBO::FieldProp_Description("Number of atlas tiles along each dimension of the texture"))
			.SetCategory("Animation")
			.AddField("AnimationStart", p->m_AnimationStart, HBO::FieldProp_Default<float>(0.0f) |
					  HBO::FieldProp_Description("When using atlas tiles, time in seconds of the start of the animation (on the first tile)"))
			.AddField("AnimationEnd", p->m_AnimationEnd, HBO::FieldProp_Default<float>(1.0f) |
					  HBO::FieldProp_Description("When using atlas tiles, time in seconds of the emd of the animation (on the last tile)"))
			.SetCategory("Internal")
			.AddField("GeneratorGraph", p->m_GeneratorGraph)
			.AddField("Effect", p->m_Effect);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAssetGeneratorTexture_Graph)

	CUint3	CAssetGeneratorTexture_Graph::GetTileDimensions() const
	{
		const CUint3	dims = GetDimensions();
		CUint3			tile;
		// Rounds down, so 10 texels in 3 tiles gives a size of 3. Tile counts below 1 are treated
		// as 1, which avoids a division by zero on unchecked fields.
		for (u32 a = 0; a < 3; ++a)
			tile[a] = dims[a] / u32(m_Tiles[a] > 1 ? m_Tiles[a] : 1);
		return tile;
	}

	GraphGenerators::SDispatchGrid	CAssetGeneratorTexture_Graph::GetDispatchGrid() const
	{
		const CUint3	tile = GetTileDimensions();
		// The tile's depth decides, not the texture's: a texture 4 deep cut into 4 slices of tiles
		// has flat tiles and uses the 2D block.
		return GraphGenerators::DispatchGrid(tile, tile.z() < 2 ? GraphGenerators::kBlock2D : GraphGenerators::kBlock3D);
	}

	// Any count of zero or less makes the total 0. Testing before the casts matters, as a negative
	// count would turn into a huge unsigned one.
	u32	CAssetGeneratorTexture_Graph::TileCount() const
	{
		for (u32 a = 0; a < 3; ++a)
		{
			if (m_Tiles[a] <= 0)
				return 0;
		}
		return u32(m_Tiles.x()) * u32(m_Tiles.y()) * u32(m_Tiles.z());
	}

	// Spreads the tiles evenly from start to end, both included: 5 tiles over 0 to 1 second get 0,
	// 0.25, 0.5, 0.75 and 1. A single tile gets the start time, which avoids dividing by zero.
	float	CAssetGeneratorTexture_Graph::FrameTime(u32 frame) const
	{
		const u32	tiles = TileCount();
		if (tiles <= 1)
			return m_AnimationStart;
		return (float(frame) / float(tiles - 1)) * (m_AnimationEnd - m_AnimationStart) + m_AnimationStart;
	}

	// After the first tile, the step equals the gap between two successive FrameTime values, 0.25
	// in a 5-tile animation lasting one second. The first tile has no predecessor and uses a fixed
	// step.
	float	CAssetGeneratorTexture_Graph::FrameStep(u32 frame) const
	{
		const u32	tiles = TileCount();
		if (frame == 0 || tiles <= 1)
			return GraphGenerators::kFirstStep;
		return (m_AnimationEnd - m_AnimationStart) / float(tiles - 1);
	}

	bool	CAssetGeneratorTexture_Graph::BeginGeneration(CMessageStream &messages, const COvenBakeConfig_Texture *)
	{
		// A context left from an earlier begin means a generation is still open; EndGeneration
		// must close it first.
		if (m_Context != nullptr)
			return false;
		// Every tile at least one texel along every axis, or the dispatches are
		// not defined.
		const CUint3	dims = GetDimensions();
		for (u32 a = 0; a < 3; ++a)
		{
			if (m_Tiles[a] <= 0 || u32(m_Tiles[a]) > dims[a])
			{
				messages.Error("Cannot generate texture: Tiles (%d, %d, %d) exceed the texture dimensions (%u, %u, %u)",
							   m_Tiles.x(), m_Tiles.y(), m_Tiles.z(), dims.x(), dims.y(), dims.z());
				return false;
			}
		}
		return GraphGenerators::BeginContext(m_Context, this, messages, true);
	}

	// Needs a successful BeginGeneration first. The one context serves successive calls, with
	// SetOutput pointing it at the new surface and face before the dispatches start.
	bool	CAssetGeneratorTexture_Graph::GenerateTexels(CImageSurface &surface, u32 face, u32, const COvenBakeConfig_Texture *, CMessageStream &)
	{
		if (m_Context == nullptr)
			return false;
		CFloat4	*texels = nullptr;
		u32		count = 0;
		// The cast to CFloat4 is valid only for this format; for other surfaces the context gets a
		// null pointer and a count of 0.
		if (surface.m_Format == CImage::Format_Fp32RGBA && TextureGenerators::SurfaceIsWritable(surface))
		{
			texels = reinterpret_cast<CFloat4*>(surface.m_RawData->Data());
			count = u32(TextureGenerators::TexelCount(surface.m_Size));
		}
		m_Context->SetOutput(texels, count, face);
		m_Context->DispatchAll();
		return true;
	}

	// Deletes the context and clears the pointer, so that BeginGeneration accepts a new run and
	// the destructor does not delete it twice.
	bool	CAssetGeneratorTexture_Graph::EndGeneration(CMessageStream &)
	{
		Mem::Delete(m_Context);
		m_Context = nullptr;
		return true;
	}
}

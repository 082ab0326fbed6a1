// CAssetGeneratorTexture_Graph: a texture computed by an effect run on the
// CPU simulation, dispatch by dispatch over the texels of each face (the
// graph machinery of RivudIrede_GraphGenerator.h).
//
// Fields after the base's (RivudIrede_AssetGeneratorTexture.h):
//   "General"    Cubemap bool (false), Seed u32 (0, the instance's fixed
//                seed), BackgroundColor CFloat4 ((0, 0, 0, 0), colour
//                semantic: every face is cleared to it by its first dispatch);
//   "Atlas"      Tiles CInt3 ((1, 1, 1), minimum (1, 1, 1)): frames of an
//                animation side by side, each rendered at its own time;
//   "Animation"  AnimationStart (0) and AnimationEnd (1) seconds: the times
//                of the first and the last tile;
//   "Internal"   GeneratorGraph (a node graph, kept, never read) and Effect.
// The generation format is Fp32RGBA.
//
// Tiles: TileDimensions = dimensions / Tiles per axis; tile F (x fastest)
// has its base at (tx (W + 1) / Tiles.x, ty (H + 1) / Tiles.y,
// tz (D + 1) / Tiles.z). A tile is covered by dispatches of blocks of 512
// (depth 1) or 64 (deeper) on every axis. A Tiles component of 0 or above its
// dimension fails BeginGeneration with "Cannot generate texture: Tiles (%d,
// %d, %d) exceed the texture dimensions (%u, %u, %u)".
//
// Dispatch i (tile by tile, block by block inside a tile) writes
// "TextureDimensions", "TileDimensions", "DispatchDimensions", "TileBaseCoord"
// (base + sub-coordinate), "TileSubCoord", "CubemapFace", "FrameID" (F) and
// "FrameRatio" (F / T), then updates once: total time
// F / (T - 1) x (End - Start) + Start (Start for one tile), step 1e-6 for the
// first tile, else (End - Start) / (T - 1). Every face runs every dispatch on
// the same instance.
//
// The scene 'BKTX' offers the store hook m_StoreTexelsCallback, bound to
// _StoreTexels: flat texel indices of the face, CFloat4 values, lane flags.
// No script function calls it: a face comes out as its background.
#pragma once

#include "RivudIrede_AssetGeneratorTexture.h"
#include "RivudIrede_GraphGenerator.h"

#include "ps_effect.h"
#include "ps_nodegraph.h"

namespace Flarewisp
{
	class CAssetGeneratorTexture_Graph;
	class CTextureGraphSimulationCtx;

	// The store hook of the texture kind.
	void	_StoreTexels(CTextureGraphSimulationCtx *context, const TStridedMemoryView<const u32> &indices,
						 const TStridedMemoryView<const CFloat4> &values, const TStridedMemoryView<const u32> &flags);

	class CTextureGeneratorScene : public CGeneratorScene
	{
	public:
		typedef TBoundCallback<const TStridedMemoryView<const u32>&, const TStridedMemoryView<const CFloat4>&, const TStridedMemoryView<const u32>&>	FStoreTexels;

		static constexpr u32	kTag = IParticleScene::MakeSceneTag('B', 'K', 'T', 'X');

		CTextureGeneratorScene() : CGeneratorScene(kTag) {}

		void	InvokeStoreTexels(const TStridedMemoryView<const u32> &indices, const TStridedMemoryView<const CFloat4> &values,
								  const TStridedMemoryView<const u32> &flags) const
		{
			if (m_StoreTexelsCallback.IsSet())
				m_StoreTexelsCallback(indices, values, flags);
		}

		FStoreTexels	m_StoreTexelsCallback;
	};

	class CTextureGraphSimulationCtx : public CGraphSimulationCtx
	{
	public:
		explicit CTextureGraphSimulationCtx(CAssetGeneratorTexture_Graph *generator);

		void	SetOutput(CFloat4 *texels, u32 texelCount, u32 face);
		u32		DispatchCount() const override;
		void	Dispatch(u32 dispatchIndex) override;
		void	ComputeDispatchCoords(u32 dispatchIndex, CInt3 &tileBase, CInt3 &subCoord) const;
		void	ComputeDispatchRange(u32 dispatchIndex, CInt3 &begin, CInt3 &end) const;

		CAssetGeneratorTexture_Graph	*TextureGenerator() const;
		CTextureGeneratorScene			*TextureScene() const { return static_cast<CTextureGeneratorScene*>(Scene()); }

		CFloat4		*m_OutputTexels = nullptr;
		u32			m_OutputTexelCount = 0;
		u32			m_CubemapFace = 0;

	protected:
		CParticleEffect	*_Effect() const override;
		u32				_Seed() const override;
		const char		*_CompileFailureText() const override { return "failed compiling texture generator"; }
		IParticleScene	*_NewScene() override;
		void			_BindHooks() override;
		void			_WriteStaticAttributes() override;
	};

	class CAssetGeneratorTexture_Graph : public HBO::TBaseObjectConstructor<CAssetGeneratorTexture_Graph>, public CAssetGeneratorTexture
	{
		HBO_DECLARE_CLASS(CAssetGeneratorTexture_Graph);
	public:
		CAssetGeneratorTexture_Graph();
		~CAssetGeneratorTexture_Graph() override;

		u32		GetGenerationFormat() const override { return CImage::Format_Fp32RGBA; }
		bool	IsCubemap() const override { return m_Cubemap; }
		bool	BeginGeneration(CMessageStream &messages, const COvenBakeConfig_Texture *bakeConfig) override;
		bool	GenerateTexels(CImageSurface &surface, u32 face, u32 mipLevel, const COvenBakeConfig_Texture *bakeConfig, CMessageStream &messages) override;
		bool	EndGeneration(CMessageStream &messages) override;

		// The extent of one tile, and the dispatches covering it.
		CUint3	GetTileDimensions() const;
		GraphGenerators::SDispatchGrid	GetDispatchGrid() const;
		u32		TileCount() const;
		// The time values of tile (frame) `frame`.
		float	FrameTime(u32 frame) const;
		float	FrameStep(u32 frame) const;

		CTextureGraphSimulationCtx	*Context() const { return m_Context; }

		bool		m_Cubemap = false;
		u32			m_Seed = 0;
		CFloat4		m_BackgroundColor = CFloat4(0.0f);
		CInt3		m_Tiles = CInt3(1);
		float		m_AnimationStart = 0.0f;
		float		m_AnimationEnd = 1.0f;
		HBO::TClassLink<CParticleNodeGraph>	m_GeneratorGraph;
		HBO::TClassLink<CParticleEffect>	m_Effect;

	private:
		CTextureGraphSimulationCtx	*m_Context = nullptr;
	};
}

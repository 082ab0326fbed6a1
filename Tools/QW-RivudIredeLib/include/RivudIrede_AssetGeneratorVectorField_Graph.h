// CAssetGeneratorVectorField_Graph: a vector field computed by an effect run
// on the CPU simulation, dispatch by dispatch over the cells of each frame
// (the graph machinery of RivudIrede_GraphGenerator.h).
//
// Fields after the base's (RivudIrede_AssetGeneratorVectorField.h): Seed u32
// (0, the instance's fixed seed); "Animation": AnimationStart (0) and
// AnimationEnd (1) seconds, the times of the first and the last frame;
// "Internal": GeneratorGraph (a node graph, kept, never read) and Effect.
//
// Each frame's grid is covered by dispatches of blocks of 64 on every axis.
// Dispatch a (frame f = a / dispatches per frame) writes "GridDimensions"
// (X, Y, Z, F), "DispatchDimensions", "BoundsMin", "BoundsMax" (also written
// before the start), "TileSubCoord" (its first cell), "FrameRatio" (f / F)
// and "FrameID" (f), then updates once: total time
// Start + (End - Start) f / (F - 1) (Start for one frame), step 1e-6 for the
// first frame, else (End - Start) / (F - 1). Dispatch 0 zeroes every cell.
// A compile failure reads "failed compiling vector-field generator".
//
// The scene 'BKVX' offers the store hook m_StoreCellsCallback, bound to
// _StoreCells: flat cell indices (over every frame), CFloat3 values, lane
// flags. No script function calls it: a field comes out as zeros.
#pragma once

#include "RivudIrede_AssetGeneratorVectorField.h"
#include "RivudIrede_GraphGenerator.h"

#include "ps_effect.h"
#include "ps_nodegraph.h"

namespace Flarewisp
{
	class CAssetGeneratorVectorField_Graph;
	class CVectorFieldGraphSimulationCtx;

	// The store hook of the vector-field kind.
	void	_StoreCells(CVectorFieldGraphSimulationCtx *context, const TStridedMemoryView<const u32> &indices,
						const TStridedMemoryView<const CFloat3> &values, const TStridedMemoryView<const u32> &flags);

	class CVectorFieldGeneratorScene : public CGeneratorScene
	{
	public:
		typedef TBoundCallback<const TStridedMemoryView<const u32>&, const TStridedMemoryView<const CFloat3>&, const TStridedMemoryView<const u32>&>	FStoreCells;

		static constexpr u32	kTag = IParticleScene::MakeSceneTag('B', 'K', 'V', 'X');

		CVectorFieldGeneratorScene() : CGeneratorScene(kTag) {}

		void	InvokeStoreCells(const TStridedMemoryView<const u32> &indices, const TStridedMemoryView<const CFloat3> &values,
								 const TStridedMemoryView<const u32> &flags) const
		{
			if (m_StoreCellsCallback.IsSet())
				m_StoreCellsCallback(indices, values, flags);
		}

		FStoreCells	m_StoreCellsCallback;
	};

	class CVectorFieldGraphSimulationCtx : public CGraphSimulationCtx
	{
	public:
		explicit CVectorFieldGraphSimulationCtx(CAssetGeneratorVectorField_Graph *generator);

		void	SetOutput(CFloat3 *cells, u32 cellCount);
		u32		DispatchCount() const override;
		void	Dispatch(u32 dispatchIndex) override;
		// The first cell of the dispatch inside its frame.
		void	ComputeDispatchCoords(u32 dispatchIndex, CInt3 &subCoord) const;

		CAssetGeneratorVectorField_Graph	*FieldGenerator() const;
		CVectorFieldGeneratorScene			*FieldScene() const { return static_cast<CVectorFieldGeneratorScene*>(Scene()); }

		CFloat3		*m_OutputCells = nullptr;
		u32			m_OutputCellCount = 0;

	protected:
		CParticleEffect	*_Effect() const override;
		u32				_Seed() const override;
		const char		*_CompileFailureText() const override { return "failed compiling vector-field generator"; }
		IParticleScene	*_NewScene() override;
		void			_BindHooks() override;
		void			_WriteStaticAttributes() override;
	};

	class CAssetGeneratorVectorField_Graph : public HBO::TBaseObjectConstructor<CAssetGeneratorVectorField_Graph>, public CAssetGeneratorVectorField
	{
		HBO_DECLARE_CLASS(CAssetGeneratorVectorField_Graph);
	public:
		CAssetGeneratorVectorField_Graph();
		~CAssetGeneratorVectorField_Graph() override;

		bool	BeginGeneration(CMessageStream &messages) override;
		bool	GenerateCells(CVectorField &field, CMessageStream &messages) override;
		bool	EndGeneration(CMessageStream &messages) override;

		// The dispatches covering one frame.
		GraphGenerators::SDispatchGrid	GetDispatchGrid() const;
		// The time values of frame `frame`.
		float	FrameTime(u32 frame) const;
		float	FrameStep(u32 frame) const;

		CVectorFieldGraphSimulationCtx	*Context() const { return m_Context; }

		u32			m_Seed = 0;
		float		m_AnimationStart = 0.0f;
		float		m_AnimationEnd = 1.0f;
		HBO::TClassLink<CParticleNodeGraph>	m_GeneratorGraph;
		HBO::TClassLink<CParticleEffect>	m_Effect;

	private:
		CVectorFieldGraphSimulationCtx	*m_Context = nullptr;
	};
}

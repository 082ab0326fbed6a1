// The graph vector-field generator: its fields, frames, dispatches and store
// hook.
#include "RivudIrede_AssetGeneratorVectorField_Graph.h"

#include "hbo_class_definition.h"
#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	// Fills a vector field, animated or not, by running a particle effect that stores its results
	// into the cells. BeginGeneration creates the context, GenerateCells points it at the field's
	// memory and runs the dispatches, and EndGeneration deletes it, in that order. The dispatches
	// walk each frame's grid in turn, and before each update the context writes the frame, time
	// and tile as effect attributes. The effect's stores come back through the scene's callback
	// into _StoreCells, which writes to the buffer given to SetOutput.
	void	_StoreCells(CVectorFieldGraphSimulationCtx *context, const TStridedMemoryView<const u32> &indices,
						const TStridedMemoryView<const CFloat3> &values, const TStridedMemoryView<const u32> &flags)
	{
		// The flag goes up only when StoreLanes reports success. The relaxed store makes setting
		// it from several threads well defined, but it orders none of the cell writes.
		if (GraphGenerators::StoreLanes(context->m_OutputCells, context->m_OutputCellCount, indices, values, flags))
			__atomic_store_n(&context->m_HasWritten, true, __ATOMIC_RELAXED);
	}

	//----------------------------------------------------------------------------

	CVectorFieldGraphSimulationCtx::CVectorFieldGraphSimulationCtx(CAssetGeneratorVectorField_Graph *generator)
	:	CGraphSimulationCtx(generator)
	{
	}

	// The constructor accepts nothing but a CAssetGeneratorVectorField_Graph, so the static
	// downcast holds. A null generator stays null, which DispatchCount relies on.
	CAssetGeneratorVectorField_Graph	*CVectorFieldGraphSimulationCtx::FieldGenerator() const
	{
		return static_cast<CAssetGeneratorVectorField_Graph*>(Generator());
	}

	CParticleEffect	*CVectorFieldGraphSimulationCtx::_Effect() const
	{
		return Generator() != nullptr ? FieldGenerator()->m_Effect.Get() : nullptr;
	}

	// Reads the generator without a null test: SetupEffectInstance asks for the seed only after
	// _Effect() has returned an effect, and that needs a generator.
	u32	CVectorFieldGraphSimulationCtx::_Seed() const
	{
		return FieldGenerator()->m_Seed;
	}

	IParticleScene	*CVectorFieldGraphSimulationCtx::_NewScene()
	{
		return Mem::New<CVectorFieldGeneratorScene>();
	}

	void	CVectorFieldGraphSimulationCtx::_BindHooks()
	{
		// The lambda captures nothing and gets the context as a void pointer, so it must be cast
		// back to the same type that was passed to Make.
		FieldScene()->m_StoreCellsCallback = CVectorFieldGeneratorScene::FStoreCells::Make(this,
			[](void *context, const TStridedMemoryView<const u32> &indices, const TStridedMemoryView<const CFloat3> &values, const TStridedMemoryView<const u32> &flags)
			{
				_StoreCells(static_cast<CVectorFieldGraphSimulationCtx*>(context), indices, values, flags);
			});
	}

	// The memory is borrowed, not owned, and must stay alive until the last dispatch has finished.
	// The count is in cells, not bytes.
	void	CVectorFieldGraphSimulationCtx::SetOutput(CFloat3 *cells, u32 cellCount)
	{
		m_OutputCells = cells;
		m_OutputCellCount = cellCount;
	}

	void	CVectorFieldGraphSimulationCtx::_WriteStaticAttributes()
	{
		const CAssetGeneratorVectorField_Graph	&generator = *FieldGenerator();
		const CUint3	&dims = generator.m_Dimensions;
		// The frame count travels as the fourth component, next to the three grid sizes.
		_SetInt4("GridDimensions", CInt4(s32(dims.x()), s32(dims.y()), s32(dims.z()), s32(generator.m_FrameCount)));
		_SetInt3("DispatchDimensions", generator.GetDispatchGrid().m_Dimensions);
		_SetFloat3("BoundsMin", generator.m_BoundsMin);
		_SetFloat3("BoundsMax", generator.m_BoundsMax);
	}

	u32	CVectorFieldGraphSimulationCtx::DispatchCount() const
	{
		const CAssetGeneratorVectorField_Graph	*generator = FieldGenerator();
		return generator != nullptr ? generator->GetDispatchGrid().PerExtent() * generator->m_FrameCount : 0;
	}

	// Each frame walks the same grid, so only the remainder within a frame picks the tile. With 8
	// dispatches per frame, index 17 is tile 1. An empty grid gives the origin instead of a modulo
	// by zero.
	void	CVectorFieldGraphSimulationCtx::ComputeDispatchCoords(u32 dispatchIndex, CInt3 &subCoord) const
	{
		const CAssetGeneratorVectorField_Graph	&generator = *FieldGenerator();
		const GraphGenerators::SDispatchGrid	grid = generator.GetDispatchGrid();
		const u32	perFrame = grid.PerExtent();
		subCoord = perFrame != 0 ? grid.SubCoord(dispatchIndex % perFrame, generator.m_Dimensions) : CInt3(0);
	}

	// Indices should come in ascending order from 0, as DispatchAll gives them: index 0 clears the
	// output, and a later 0 would wipe what had been stored.
	void	CVectorFieldGraphSimulationCtx::Dispatch(u32 dispatchIndex)
	{
		if (!CanDispatch() || DispatchCount() == 0)
			return;
		const CAssetGeneratorVectorField_Graph	&generator = *FieldGenerator();
		if (dispatchIndex == 0)
		{
			// Cells that no store reaches therefore end as zero vectors and not as whatever the
			// memory held.
			if (m_OutputCells != nullptr)
				memset(static_cast<void*>(m_OutputCells), 0, size_t(m_OutputCellCount) * sizeof(CFloat3));
			m_HasWritten = true;
		}
		// The DispatchCount() test above has already ruled out a zero divisor. With 8 dispatches
		// per frame, index 17 falls in frame 2.
		const u32	frame = dispatchIndex / generator.GetDispatchGrid().PerExtent();
		CInt3		sub;
		ComputeDispatchCoords(dispatchIndex, sub);
		_WriteStaticAttributes();
		_SetInt3("TileSubCoord", sub);
		// The ratio divides by the frame count, while FrameTime divides by one less. With 5 frames
		// the last ratio is 0.8, though its time is already m_AnimationEnd.
		_SetFloat("FrameRatio", float(frame) / float(generator.m_FrameCount));
		_SetInt("FrameID", s32(frame));
		_Advance(generator.FrameStep(frame), generator.FrameTime(frame));
	}

	//----------------------------------------------------------------------------

	CAssetGeneratorVectorField_Graph::CAssetGeneratorVectorField_Graph() {}

	// The context goes first, because its destructor waits for running updates and drops the
	// effect instance; only then is the generator's own hold on the effect released.
	CAssetGeneratorVectorField_Graph::~CAssetGeneratorVectorField_Graph()
	{
		Mem::Delete(m_Context);
		m_Context = nullptr;
		m_Effect = nullptr;
		m_GeneratorGraph = nullptr;
	}

	HBO::CClassDefinition	*CAssetGeneratorVectorField_Graph::BuildClassDefinition(CAssetGeneratorVectorField_Graph *p)
	{
		typedef CAssetGeneratorVectorField_Graph	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CAssetGeneratorVectorField_Graph");
		if (def == nullptr)
			return nullptr;
		def->AddField("Seed", p->m_Seed, HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Description("Random seed used to generate the vector-field"))
			.SetCategory("Animation")
			.AddField("AnimationStart", p->m_AnimationStart, HBO::FieldProp_Default<float>(0.0f) |
					  HBO::FieldProp_Description("When generating an animated vector-field, time in seconds of the start of the animation (on the first frame)"))
			.AddField("AnimationEnd", p->m_AnimationEnd, HBO::FieldProp_Default<float>(1.0f) |
					  HBO::FieldProp_Description("When generating an animated vector-field, time in seconds of the emd of the animation (on the last frame)"))
			.SetCategory("Internal")
			.AddField("GeneratorGraph", p->m_GeneratorGraph)
			.AddField("Effect", p->m_Effect);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAssetGeneratorVectorField_Graph)

	GraphGenerators::SDispatchGrid	CAssetGeneratorVectorField_Graph::GetDispatchGrid() const
	{
		return GraphGenerators::DispatchGrid(m_Dimensions, GraphGenerators::kBlock3D);
	}

	// Spreads the frames so that the first falls on the start and the last on the end. From 0 to 1
	// second with 5 frames, frame 2 is at 0.5. A single frame takes the start time, which also
	// avoids dividing by zero.
	float	CAssetGeneratorVectorField_Graph::FrameTime(u32 frame) const
	{
		if (m_FrameCount <= 1)
			return m_AnimationStart;
		return m_AnimationStart + (m_AnimationEnd - m_AnimationStart) * float(frame) / float(m_FrameCount - 1);
	}

	// Frame 0 has no frame before it to measure from, so it takes the fixed first step. Later
	// frames take the spacing between frame times: 0.25 for 5 frames from 0 to 1 second.
	float	CAssetGeneratorVectorField_Graph::FrameStep(u32 frame) const
	{
		if (frame == 0 || m_FrameCount <= 1)
			return GraphGenerators::kFirstStep;
		return (m_AnimationEnd - m_AnimationStart) / float(m_FrameCount - 1);
	}

	bool	CAssetGeneratorVectorField_Graph::BeginGeneration(CMessageStream &messages)
	{
		// A generation still open is refused, so its context is not overwritten; EndGeneration has
		// to come first.
		if (m_Context != nullptr)
			return false;
		return GraphGenerators::BeginContext(m_Context, this, messages, true);
	}

	bool	CAssetGeneratorVectorField_Graph::GenerateCells(CVectorField &field, CMessageStream &)
	{
		if (m_Context == nullptr || !VectorFieldGenerators::HasWritableCells(field))
			return false;
		// The road sized the field: at most 4294967295 bytes, so the count fits.
		m_Context->SetOutput(reinterpret_cast<CFloat3*>(field.m_Data->Data()), u32(VectorFieldGenerators::CellCount(field.m_Dimensions)));
		// The grid being walked comes from the generator's m_Dimensions, while the output count
		// comes from the field, so both must describe the same extent.
		m_Context->DispatchAll();
		return true;
	}

	bool	CAssetGeneratorVectorField_Graph::EndGeneration(CMessageStream &)
	{
		Mem::Delete(m_Context);
		m_Context = nullptr;
		return true;
	}
}

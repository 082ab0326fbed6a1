// CAssetGeneratorVectorField: a vector field described instead of stored.
//
// A vector-field generator is a base object kept in a ".qwvx" file. The
// vector-field oven (RivudIrede_Oven_VectorField.h) takes the file's first
// object of this class or of one of its kinds, asks it for a field with
// Generate and writes that field as a ".qwvf" file. The kinds:
//   CAssetGeneratorVectorField_Constant  one vector in every cell
//   CAssetGeneratorVectorField_Graph     an effect computes the cells
// The base class is registered and creatable itself; it generates nothing.
//
// Fields (no category):
//   Description  CStringLocalized, the class's description field (nothing
//                here reads it);
//   Dimensions   CUint3, default (32, 32, 32), minimum (1, 1, 1): cells
//                along x, y, z;
//   FrameCount   u32, default 1, minimum 1: more than 1 animates the field;
//   BoundsMin    CFloat3, default (-1, -1, -1), world units;
//   BoundsMax    CFloat3, default (1, 1, 1).
//
// The field a generation fills (AllocateVectorField): Fp32 components, the
// global coordinate frame at that moment with its axes, dimensions
// (Dimensions, FrameCount), corners (BoundsMin, 0) and (BoundsMax, 1), and
// X·Y·Z·F zeroed cells of three floats (x fastest, then y, z, frame) in a
// 64-byte aligned buffer of exactly 12 bytes per cell. Refused, at error
// level, nothing allocated:
//   "[VectorField] invalid grid size: %d*%d*%d"   no cell at all (a zero
//                                                 dimension or FrameCount 0)
//   the same followed by ", maximum supported vector-field size is
//   %d*%d*%d" (512, 512, 512)                     more than 2^27 cells per frame
//   "[VectorField] vector-field too large: %llu bytes"   more than
//                                                 4294967295 bytes of floats
//   "Out of memory"
// Sizes are counted in 64 bits, so no product wraps to a passing size.
//
// The generation road (Generate): AllocateVectorField, then BeginGeneration,
// GenerateCells and EndGeneration in that order; the first false answer
// stops the road (EndGeneration does not run after a failed begin or
// generation) and adds "Failed generating texels" unless the stream holds an
// error already (a kind's own error suppresses the generic one). Every
// failure returns null, never a partial field.
//
// One generator object runs one generation at a time (a kind keeps its
// per-generation state in the object); different objects may generate on
// different threads at once.
#pragma once

#include "ps_resource_vector_field.h"

#include "hbo_declaration.h"
#include "kr_message_stream.h"
#include "kr_string_localized.h"

namespace Flarewisp
{
	class CAssetGeneratorVectorField : public HBO::TBaseObjectConstructor<CAssetGeneratorVectorField>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CAssetGeneratorVectorField);
	public:
		// At most this many cells in one frame (512³).
		static constexpr u32	kMaxCellsPerFrame = 512u * 512u * 512u;

		CAssetGeneratorVectorField();
		~CAssetGeneratorVectorField() override;

		// Prepares what GenerateCells needs (compiles, sets up); the base: true.
		virtual bool	BeginGeneration(CMessageStream &messages);
		// Fills the cells of the field AllocateVectorField made. The base
		// writes nothing: false, so a kind that does not override it cannot
		// generate.
		virtual bool	GenerateCells(CVectorField &field, CMessageStream &messages);
		// Releases what BeginGeneration prepared; the base: true.
		virtual bool	EndGeneration(CMessageStream &messages);

		// The road above: a new field the caller owns, or null.
		PVectorField	Generate(CMessageStream &messages);
		// The zeroed field of the header comment, or null after its error.
		PVectorField	AllocateVectorField(CMessageStream &messages) const;

		CStringLocalized	m_Description;
		CUint3				m_Dimensions = CUint3(32, 32, 32);
		u32					m_FrameCount = 1;
		CFloat3				m_BoundsMin = CFloat3(-1.0f);
		CFloat3				m_BoundsMax = CFloat3(1.0f);
	};
	typedef TRefPtr<CAssetGeneratorVectorField>	PAssetGeneratorVectorField;

	namespace VectorFieldGenerators
	{
		// The cells of a field (X·Y·Z·F of its dimensions), in 64 bits.
		inline u64	CellCount(const CUint4 &dimensions) { return u64(dimensions.x()) * dimensions.y() * dimensions.z() * dimensions.w(); }
		// The cells of one X·Y·Z frame in 64 bits, saturated: three 32-bit
		// factors can wrap even 64 bits, so once X·Y alone exceeds 512³ it is
		// the count (any such count is refused, never one wrapped small).
		inline u64	CellsPerFrame(u32 x, u32 y, u32 z)
		{
			const u64	xy = u64(x) * y;
			return xy > CAssetGeneratorVectorField::kMaxCellsPerFrame ? xy : xy * z;
		}
		// The field has Fp32 data holding every one of its cells: what a kind
		// checks before it writes them as CFloat3.
		bool		HasWritableCells(const CVectorField &field);
	}
}

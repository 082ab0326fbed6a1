// What the ribbon billboarders share: the unit corners and the corner
// permutation table, per-particle reads through page stream tables, the
// remap rectangles and the test that lets BillboardAll skip its virtual call.
#pragma once

#include "rh_ribbon_billboarders.h"
#include "rh_billboarders_internal.h"
#include "rh_billboarders_simd.h"

namespace Flarewisp
{
	namespace Billboarders
	{
		typedef TRectangleMapper<float>::SCorners	SRibbonCorners;

		// C0 = (0, 1), C1 = (1, 1), C2 = (1, 0), C3 = (0, 0): the corners of the
		// unit rectangle in an atlas rectangle's order.
		inline constexpr SRibbonCorners	kUnitCorners = { { CFloat2(0.0f, 1.0f), CFloat2(1.0f, 1.0f), CFloat2(1.0f, 0.0f), CFloat2(0.0f, 0.0f) } };

		// The corner each vertex of a quad takes, per FlipU + 2 FlipV + 4 RotateTexture.
		inline constexpr u32	kRibbonCornerRows[8][4] =
		{
			{ 3, 0, 2, 1 },		// none
			{ 2, 1, 3, 0 },		// FlipU
			{ 0, 3, 1, 2 },		// FlipV
			{ 1, 2, 0, 3 },		// FlipU, FlipV
			{ 0, 1, 3, 2 },		// RotateTexture
			{ 1, 0, 2, 3 },		// RotateTexture, FlipU
			{ 3, 2, 0, 1 },		// RotateTexture, FlipV
			{ 2, 3, 1, 0 },		// all three
		};

		inline const u32	*CornerRow(const SRibbonUVFlags &flags)
		{
			return kRibbonCornerRows[(flags.m_FlipU != 0 ? 1u : 0u) + (flags.m_FlipV != 0 ? 2u : 0u) + (flags.m_RotateTexture != 0 ? 4u : 0u)];
		}

		// The remaps take rows 0 to 3: a rotation of the texture swaps which of u
		// and v runs across the strip, which the flip of v stands for.
		inline const u32	*RemapRow(const SRibbonUVFlags &flags)
		{
			return kRibbonCornerRows[(flags.m_FlipU != 0 ? 1u : 0u) + ((flags.m_FlipV != 0) != (flags.m_RotateTexture != 0) ? 2u : 0u)];
		}

		// (scale.x, scale.y, offset.x, offset.y) of the rectangle from corner
		// row[0] to corner row[3].
		QW_FORCEINLINE Float4	RemapOf(const SRibbonCorners &k, const u32 *row)
		{
			const CFloat2	&o = k.m_Corners[row[0]];
			const CFloat2	&e = k.m_Corners[row[3]];
			return _mm_setr_ps(e.x() - o.x(), e.y() - o.y(), o.x(), o.y());
		}

		// The value of a sorted particle in a page stream table.
		template<typename T>
		QW_FORCEINLINE const T	&PageValue(const TRibbonPageTable<T> &table, const SRibbonParticleIndex &index)
		{
			return table[index.m_Page][index.m_Particle];
		}

		// Exactly 12 bytes, lane 3 cleared.
		QW_FORCEINLINE Float4	PagePosition(const TRibbonPageTable<CFloat3> &table, const SRibbonParticleIndex &index)
		{
			return LoadXYZ(PageValue(table, index));
		}

		// The atlas rectangles of a fill.
		struct SAtlasFrames
		{
			const SRibbonCorners	*m_Corners;
			u32						m_Last;
			float					m_LastAsFloat;

			explicit SAtlasFrames(const TRectangleMapper<float> &atlas)
			:	m_Corners(atlas.m_Corners), m_Last(atlas.m_Count - 1), m_LastAsFloat(float(atlas.m_Count - 1)) {}

			u32		Frame(float id) const { return AtlasIndex(id, m_LastAsFloat); }
			u32		FrameUnchecked(float id) const { return AtlasIndexUnchecked(id, m_LastAsFloat); }
			u32		Next(u32 frame) const { return NextAtlasIndex(frame, m_Last); }
			const SRibbonCorners	&operator[](u32 frame) const { return m_Corners[frame]; }
		};

		// True when the objects' slot `slot` holds the same function: the
		// objects' tables of virtual functions are compared entry by entry
		// (the Itanium layout, whose table pointer leads the object).
		inline bool	SameVirtualSlot(const void *a, const void *b, u32 slot)
		{
			const void * const	*tableA = *static_cast<const void * const * const *>(a);
			const void * const	*tableB = *static_cast<const void * const * const *>(b);
			return tableA[slot] == tableB[slot];
		}

		// Slot 3, Billboard, of CRibbonBillboarder.
		static constexpr u32	kRibbonBillboardSlot = 3;
	}
}

// What the ribbon billboarders share: the unit corners and the corner
// permutation table, per-particle reads through page stream tables and the
// sorted entries, the remap rectangles, the frame's handedness sign and the
// test that lets BillboardAll skip its virtual call.
#pragma once

#include "rh_ribbon_billboarders.h"
#include "rh_billboarders_internal.h"
#include "rh_billboarders_simd.h"

#include "ge_coordinate_frame.h"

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

		QW_FORCEINLINE u32	Min(u32 a, u32 b) { return a < b ? a : b; }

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

		// v times the reciprocal of its length: one square root, one division,
		// no epsilon (a zero vector gives NaN).
		QW_FORCEINLINE Float4	ScaleToUnit(Float4 v) { return SIMD::Mul(v, SIMD::Div(SIMD::Splat(1.0f), SIMD::Sqrt(Dot3(v, v)))); }

		// The sorted entries of a request as the kernels read them. The count is
		// that of the shorter of the keys and the index views.
		class CRibbonEntries
		{
		public:
			explicit CRibbonEntries(const SRibbonBillboardingArgs &args)
			:	m_Args(args), m_Mask(args.m_KeyMask)
			,	m_Count(args.m_SortedKeys.Count() < args.m_SortedIndices.Count() ? args.m_SortedKeys.Count() : args.m_SortedIndices.Count()) {}

			u32		Count() const { return m_Count; }
			// Entry i + 1 exists and belongs to entry i's ribbon.
			QW_FORCEINLINE bool		NextConnected(u32 i) const { return i + 1 < m_Count && ((m_Args.m_SortedKeys[i] ^ m_Args.m_SortedKeys[i + 1]) & m_Mask) == 0; }
			QW_FORCEINLINE bool		PrevConnected(u32 i) const { return i > 0 && NextConnected(i - 1); }
			QW_FORCEINLINE Float4	Position(u32 i) const { return PagePosition(m_Args.m_PositionsTable, m_Args.m_SortedIndices[i]); }
			QW_FORCEINLINE Float4	Axis(u32 i) const { return PagePosition(m_Args.m_AxesTable, m_Args.m_SortedIndices[i]); }
			QW_FORCEINLINE float	Width(u32 i) const { return PageValue(m_Args.m_WidthsTable, m_Args.m_SortedIndices[i]); }
			QW_FORCEINLINE float	TextureU(u32 i) const { return PageValue(m_Args.m_TextureUTable, m_Args.m_SortedIndices[i]); }

		private:
			const SRibbonBillboardingArgs	&m_Args;
			const u64						m_Mask;
			const u32						m_Count;
		};

		// What a kernel writes besides positions.
		enum ERibbonShading : u32
		{
			RibbonShading_None = 0,			// positions
			RibbonShading_Normals = 1,		// positions and normals
			RibbonShading_Tangents = 2,		// positions, normals and tangents
		};

		// The frame's handedness sign, read once per call.
		inline float	RibbonFrameSign() { return CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame()); }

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

		// BillboardAll of a ribbon class: straight to its range body, range(first,
		// count), when the object's Billboard is that of `model`, an object of the
		// class itself; else through the virtual call.
		template<typename TClass, typename FRange>
		void	BillboardAllOf(const TClass &self, const TClass &model, const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, FRange &&range)
		{
			const u32	count = args.m_SortedKeys.Count();
			if (SameVirtualSlot(&self, &model, kRibbonBillboardSlot))
				range(0u, count);
			else
				self.Billboard(view, args, 0, count);
		}

		// The same for a class that default-constructs, with a static range body.
		template<typename TClass>
		void	BillboardAllOf(const TClass &self, const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args)
		{
			BillboardAllOf(self, TClass(), view, args, [&](u32 first, u32 count) { TClass::_BillboardRange(view, args, first, count); });
		}
	}
}

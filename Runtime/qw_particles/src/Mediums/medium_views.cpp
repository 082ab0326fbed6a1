// The views of a medium collection: slots over dense records.
#include "ps_mediums.h"

#include "ge_frustum.h"
#include "ge_coordinate_frame.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// Keeps the views of a collection in a dense array and hands out slots that stay valid
		// while records move. A remap table leads from slot to record, and removing a view shifts
		// the later records down and corrects their entries. SetView stores the caller's matrices
		// in a record and then derives the field of view, frustum planes and orientation from
		// them; UpdateView first computes the two inverses. A pointer from View should not be kept
		// across adding or removing views.
		constexpr u32	kMaxViewportSide = 32768;

		const CFloat3	kClipLow(-1.0f, -1.0f, -1.0f);
		const CFloat3	kClipHigh(1.0f, 1.0f, 1.0f);

		u32	ClampSide(u32 side)
		{
			// A side of 0 becomes 1 and 40000 becomes 32768, so the result also fits a signed
			// integer.
			return side < 1 ? 1 : (side > kMaxViewportSide ? kMaxViewportSide : side);
		}

		float	ClampBias(float bias)
		{
			// Only NaN differs from itself; it would pass through both comparisons below
			// unclamped.
			if (bias != bias)
				return 0.0f;
			return bias < -1.0f ? -1.0f : (bias > 1.0f ? 1.0f : bias);
		}

		CFloat4x4	Mul(const CFloat4x4 &a, const CFloat4x4 &b)
		{
			// With row vectors the product applies a first, then b. The result is built apart from
			// the inputs, so either may be overwritten by it.
			CFloat4x4	m(0.0f);
			for (u32 r = 0; r < 4; ++r)
			{
				for (u32 c = 0; c < 4; ++c)
				{
					float	sum = 0.0f;
					for (u32 k = 0; k < 4; ++k)
						sum += a[r][k] * b[k][c];
					m[r][c] = sum;
				}
			}
			return m;
		}

		// The camera's rotation: its axis rows (the inverse view's first three).
		CQuaternion	CameraOrientation(const CFloat4x4 &invView)
		{
			CQuaternion	rotation;
			CFloat3		scale;
			// The scale is required by the call but not used here.
			CEffectInstanceData::DecomposeTransform(invView, rotation, scale);
			return rotation;
		}

		// The derived data of a record whose four matrices are set, expressed
		// in the global frame.
		void	DeriveViewData(SCollectionView &v, ECoordinateFrame frame)
		{
			// Row vectors: clip = p x view x projection.
			const CFloat4x4	projection = Mul(v.m_InvViewMatrix, v.m_ViewProj);
			// The inverse view cancels the view part of view x projection, which leaves the
			// projection alone. The length of a column's first three terms is the scale of that
			// axis.
			const float		sx = sqrtf(projection[0][0] * projection[0][0] + projection[1][0] * projection[1][0] + projection[2][0] * projection[2][0]);
			const float		sy = sqrtf(projection[0][1] * projection[0][1] + projection[1][1] * projection[1][1] + projection[2][1] * projection[2][1]);
			v.m_ProjectionScale = CFloat2(sx, sy);
			// A scale of 1 gives 2 x atan(1), or 90 degrees; a scale of 2 gives about 53 degrees.
			// The angles are in radians.
			v.m_FovH = 2.0f * atanf(1.0f / sx);
			v.m_FovV = 2.0f * atanf(1.0f / sy);
			CFrustum::SetFromMatrix(TMemoryView<CFloat4>(v.m_FrustumPlanes, 6), v.m_ViewProj, kClipLow, kClipHigh);
			v.m_FrustumPlaneCount = 6;
			v.m_Orientation = CameraOrientation(v.m_InvViewMatrix);
			const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
			if (frame != global)
			{
				for (CFloat4 &plane : v.m_FrustumPlanes)
				{
					// Only the normal changes frame; the plane's offset is kept. The matrices in
					// the record stay in the caller's frame.
					const CFloat3	n = CCoordinateFrame::TransposeVector(frame, global, CFloat3(plane.x(), plane.y(), plane.z()));
					plane = CFloat4(n, plane.w());
				}
				v.m_Orientation = CCoordinateFrame::TransposeQuaternion(frame, global, v.m_Orientation);
			}
		}
	}

	SCollectionView::SCollectionView()
	{
		// The clip volume of the identity view-projection.
		CFrustum::SetFromMatrix(TMemoryView<CFloat4>(m_FrustumPlanes, 6), m_ViewProj, kClipLow, kClipHigh);
	}

	u32	CParticleMediumCollection::AddView()
	{
		const u32	dense = m_Views.Count();
		if (m_Views.PushBack(SCollectionView()) == kInvalidIndex)
			return kInvalidIndex;
		// Every slot below the hint is in use, so the search for the lowest free one can start
		// there.
		u32	slot = m_ViewFreeHint;
		while (slot < m_ViewRemap.Count() && m_ViewRemap[slot] != kInvalidIndex)
			++slot;
		if (slot == m_ViewRemap.Count())
		{
			const u32	old = m_ViewRemap.Count();
			// The table grows from 0 to 8, then 20, then 38 slots. The sum is done in 64 bits so
			// that it cannot wrap.
			if (!m_ViewRemap.Reserve(u64(old) + old / 2 + 8) || !m_ViewRemap.Resize(u64(old) + old / 2 + 8))
			{
				// Takes back the record pushed above, which no slot would lead to.
				m_Views.PopBack();
				return kInvalidIndex;
			}
			for (u32 i = old; i < m_ViewRemap.Count(); ++i)
				m_ViewRemap[i] = kInvalidIndex;
			slot = old;
		}
		m_ViewRemap[slot] = dense;
		m_ViewFreeHint = slot + 1;
		while (m_ViewFreeHint < m_ViewRemap.Count() && m_ViewRemap[m_ViewFreeHint] != kInvalidIndex)
			++m_ViewFreeHint;
		++m_ViewCount;
		return slot;
	}

	bool	CParticleMediumCollection::RemoveView(u32 slot)
	{
		if (slot >= m_ViewRemap.Count() || m_ViewRemap[slot] == kInvalidIndex)
			return false;
		const u32	dense = m_ViewRemap[slot];
		m_ViewRemap[slot] = kInvalidIndex;
		// The hint may only move down here, or a lower free slot would be skipped by later
		// searches.
		m_ViewFreeHint = slot < m_ViewFreeHint ? slot : m_ViewFreeHint;
		--m_ViewCount;
		m_Views.Remove(dense);
		for (u32 &entry : m_ViewRemap)
		{
			// Records behind the removed one moved down by one: after removing record 1, the slot
			// that led to record 2 must lead to 1.
			if (entry != kInvalidIndex && entry > dense)
				--entry;
		}
		return true;
	}

	void	CParticleMediumCollection::ClearViews()
	{
		m_Views.Clear();
		// The table keeps its size, but slots handed out earlier no longer lead anywhere until
		// they are given out again.
		for (u32 &entry : m_ViewRemap)
			entry = kInvalidIndex;
		m_ViewCount = 0;
		m_ViewFreeHint = 0;
	}

	SCollectionView	*CParticleMediumCollection::View(u32 slot)
	{
		// A free slot has no record any more.
		if (slot >= m_ViewRemap.Count() || m_ViewRemap[slot] == kInvalidIndex)
			return nullptr;
		return &m_Views[m_ViewRemap[slot]];
	}

	const SCollectionView	*CParticleMediumCollection::View(u32 slot) const
	{
		return const_cast<CParticleMediumCollection*>(this)->View(slot);
	}

	bool	CParticleMediumCollection::SetView(u32 slot, const CFloat4x4 &view, const CFloat4x4 &invView, const CFloat4x4 &viewProj, const CFloat4x4 &invViewProj,
											   float lodBias, const CUint2 &viewport, void *hostPointer, u32 hostValue, u32 coordinateFrame)
	{
		SCollectionView	*v = View(slot);
		if (v == nullptr)
			return false;
		v->m_ViewMatrix = view;
		v->m_InvViewMatrix = invView;
		v->m_ViewProj = viewProj;
		v->m_InvViewProj = invViewProj;
		v->m_HostPointer = hostPointer;
		v->m_HostValue = hostValue;
		v->m_LODBias = ClampBias(lodBias);
		// Reads the inverse view and view-projection just stored, so it has to follow those
		// assignments.
		DeriveViewData(*v, ECoordinateFrame(coordinateFrame));
		v->m_Resolution = CInt2(s32(ClampSide(viewport.x())), s32(ClampSide(viewport.y())));
		return true;
	}

	bool	CParticleMediumCollection::UpdateView(u32 slot, const CFloat4x4 &view, const CFloat4x4 &viewProj, const CUint2 &viewport,
												  void *hostPointer, u32 hostValue, float lodBias, u32 coordinateFrame)
	{
		CFloat4x4	invView, invViewProj;
		CFloat4x4::Inverse(view, invView);
		CFloat4x4::Inverse(viewProj, invViewProj);
		return SetView(slot, view, invView, viewProj, invViewProj, lodBias, viewport, hostPointer, hostValue, coordinateFrame);
	}
}

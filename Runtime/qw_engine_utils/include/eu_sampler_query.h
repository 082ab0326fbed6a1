// Sampling requests and typed vertex-stream views, the two plain records that
// shape and mesh sampling hand around. They own no memory.
//
// SSamplerQuery: one batch of samples. The primary view receives what `m_Kind`
// names; the secondary view is a second stream of the same count (the shapes
// read the parametric coordinates to evaluate from it: empty means "draw at
// random"). `m_Source` is the caller's context pointer (the shapes' random
// context), `m_Value` a 32-bit batch parameter, the two indices optional
// stream choices (the shapes' texcoord and colour streams), all bits set
// meaning "none".
//
// Kinds (the shapes' sample kinds): 0 parametric coordinates (12 bytes),
// 1 position, 2 normal (float3 or float4), 3 tangent (float4), 4 texcoord
// (float2), 5 colour (float4), 6 velocity (float3).
#pragma once

#include <cstring>

#include "kr_types.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	// An untyped strided view: pointer, element count, stride in bytes.
	struct SStridedView
	{
		void	*m_Data = nullptr;
		u32		m_Count = 0;
		u32		m_Stride = 0;

		SStridedView() = default;
		SStridedView(void *data, u32 count, u32 stride) : m_Data(data), m_Count(count), m_Stride(stride) {}
		template<typename T>
		SStridedView(const TStridedMemoryView<T> &view)
		:	m_Data(const_cast<void*>(static_cast<const void*>(view.Data()))), m_Count(view.Count()), m_Stride(view.Stride()) {}

		bool	Present() const { return m_Data != nullptr && m_Count != 0; }
		template<typename T>
		T		*At(u32 i) const { return reinterpret_cast<T*>(static_cast<u8*>(m_Data) + u64(i) * m_Stride); }
		template<typename T>
		TStridedMemoryView<T>	As() const { return TStridedMemoryView<T>(static_cast<T*>(m_Data), m_Count, m_Stride); }
		// Elements [start, start + n) of a present view; empty otherwise.
		SStridedView	Slice(u32 start, u32 n) const
		{
			if (!Present())
				return SStridedView();
			return SStridedView(static_cast<u8*>(m_Data) + u64(start) * m_Stride, n, m_Stride);
		}
	};

	struct SSamplerQuery
	{
		u32				m_Kind = 1;
		u32				m_Count = 0;
		SStridedView	m_PrimaryView;
		SStridedView	m_SecondaryView;
		void			*m_Source = nullptr;
		u32				m_Value = 0;
		u32				m_FirstIndex = kInvalidIndex;
		u32				m_SecondIndex = kInvalidIndex;

		SSamplerQuery() = default;
		SSamplerQuery(void *source, u32 value) : m_Source(source), m_Value(value) {}

		void	SetIndexedView(const SStridedView &view, u32 kind) { m_Kind = kind; m_Count = view.m_Count; m_PrimaryView = view; }
		void	SetPrimaryView0(const SStridedView &view) { SetIndexedView(view, 0); }
		void	SetPrimaryView1(const SStridedView &view) { SetIndexedView(view, 1); }
		void	SetPrimaryView2(const SStridedView &view) { SetIndexedView(view, 2); }
		void	SetPrimaryView3(const SStridedView &view) { SetIndexedView(view, 3); }
		void	SetPrimaryView4(const SStridedView &view) { SetIndexedView(view, 4); }
		void	SetPrimaryView5(const SStridedView &view) { SetIndexedView(view, 5); }
		void	SetPrimaryView6(const SStridedView &view) { SetIndexedView(view, 6); }
		// The secondary view and the count; kind and primary view unchanged.
		void	SetView(const SStridedView &view) { m_Count = view.m_Count; m_SecondaryView = view; }

		// Writes into `out` the query over elements [start, start + n): same kind,
		// source, value and indices (a split query keeps its sampling mode and
		// streams), count n, each present view moved to its element `start`.
		static void	SubRange(SSamplerQuery &out, const SSamplerQuery &query, u32 start, u32 n)
		{
			out.m_Kind = query.m_Kind;
			out.m_Count = n;
			out.m_PrimaryView = query.m_PrimaryView.Slice(start, n);
			out.m_SecondaryView = query.m_SecondaryView.Slice(start, n);
			out.m_Source = query.m_Source;
			out.m_Value = query.m_Value;
			out.m_FirstIndex = query.m_FirstIndex;
			out.m_SecondIndex = query.m_SecondIndex;
		}
	};

	struct SVertexStreamData
	{
		u32				m_Kind = 0;
		SStridedView	m_View;

		// Zero-fills the view's elements by kind: kinds 1, 2, 6 three floats
		// (one fill at stride 12 or 16), 3 and 5 four floats (one fill at 16), 4
		// two floats (one fill at 8); at any other stride only the element's own
		// bytes at each step. Kind 0 and kinds above 6 do nothing.
		void	Clear() const
		{
			if (!m_View.Present())
				return;
			u32	size = 0;
			switch (m_Kind)
			{
			case 1: case 2: case 6:	size = 12; break;
			case 3: case 5:			size = 16; break;
			case 4:					size = 8; break;
			default:				return;
			}
			const bool	whole = (m_View.m_Stride == size) || (size == 12 && m_View.m_Stride == 16);
			if (whole)
			{
				memset(m_View.m_Data, 0, u64(m_View.m_Count) * m_View.m_Stride);
				return;
			}
			for (u32 i = 0; i < m_View.m_Count; ++i)
				memset(m_View.At<u8>(i), 0, size);
		}
	};
}

// What the bounds kernels share between the scalar loop and the lane blocks:
// the views of one call, the running box, the per-particle rules, and the
// table of block functions CParticleMedium::SelectKernels fills.
//
// The running box folds with MinOf/MaxOf, which give the same bits in any
// order (equal values keep -0 for minimums and +0 for maximums), so blocks of
// lanes and the scalar loop agree bit for bit.
#pragma once

#include "kr_types.h"

#include <cstring>

namespace Flarewisp
{
	namespace BoundsKernels
	{
		enum EKernel : u32
		{
			Kernel_Points = 0,
			Kernel_Radius,
			Kernel_Size2,
			Kernel_Triangles,
			Kernel_AxisAligned,
			Kernel_Planar,
			Kernel_PlanarSize2,
			Kernel_Meshes,
			Kernel__Count,
		};

		// One call's inputs. A pointer is null for a constant (its value in the
		// matching m_*Const) or for an input the kernel does not take.
		struct SArgs
		{
			const u8	*m_Positions = nullptr;		// (the first vertex for triangles)
			u32			m_PositionStride = 0;
			const u8	*m_Vertices[2] = {};		// triangles: the second and third vertices
			u32			m_VertexStrides[2] = {};
			float		m_VertexConst[3][3] = {};	// triangles: constant vertices 1 to 3
			const u8	*m_Mask = nullptr;			// one byte per particle; null: all enabled
			const u8	*m_Sizes = nullptr;			// float or float2
			u32			m_SizeStride = 0;
			float		m_SizeConst[2] = {};
			const u8	*m_Axes = nullptr;
			u32			m_AxisStride = 0;
			float		m_AxisConst[3] = {};
			float		m_K = 1.0f;					// sqrt 2 or 1
			float		m_Side[3] = {};				// planar: the global frame's side and up axes
			float		m_Up[3] = {};
			const float	*m_MeshTable = nullptr;		// per mesh: min x, y, z, 0, max x, y, z, 0
			u32			m_MeshCount = 0;
			const u8	*m_Scales = nullptr;
			u32			m_ScaleStride = 0;
			float		m_ScaleConst[3] = {};
			const u8	*m_Orientations = nullptr;
			u32			m_OrientationStride = 0;
			float		m_OrientationConst[4] = {};
			const u8	*m_Indices = nullptr;
			u32			m_IndexStride = 0;
			float		m_IndexConst = 0.0f;
		};

		struct SBox
		{
			float	m_Min[3] = { 3.4028235e38f, 3.4028235e38f, 3.4028235e38f };
			float	m_Max[3] = { -3.4028235e38f, -3.4028235e38f, -3.4028235e38f };
			bool	m_AnyEnabled = false;		// some particle of the blocks was enabled
		};

		// Processes the largest multiple of the lane width of the `count`
		// particles from `first` (packed layout); answers how many it did.
		typedef u32	(*FBlocks)(const SArgs &args, u32 first, u32 count, SBox &box);

		struct STable
		{
			FBlocks	m_Blocks[Kernel__Count];
		};

		const STable	&SSETable();
		const STable	&WideTable();

		//------------------------------------------------------------------------
		// Scalar rules.

		QW_FORCEINLINE u32	Bits(float v) { u32 b; memcpy(&b, &v, 4); return b; }
		QW_FORCEINLINE float	FromBits(u32 b) { float v; memcpy(&v, &b, 4); return v; }
		QW_FORCEINLINE bool	IsFinite(float v) { return (Bits(v) & 0x7F800000u) != 0x7F800000u; }
		QW_FORCEINLINE float	Abs(float v) { return FromBits(Bits(v) & 0x7FFFFFFFu); }
		QW_FORCEINLINE float	MinOf(float a, float b) { const float m = a < b ? a : b; return a == b ? FromBits(Bits(a) | Bits(b)) : m; }
		QW_FORCEINLINE float	MaxOf(float a, float b) { const float m = a > b ? a : b; return a == b ? FromBits(Bits(a) & Bits(b)) : m; }
		QW_FORCEINLINE float	MinPlain(float a, float b) { return a < b ? a : b; }	// the SSE minimum
		QW_FORCEINLINE float	MaxPlain(float a, float b) { return a > b ? a : b; }

		QW_FORCEINLINE void	Include(SBox &box, u32 c, float value, float extent)
		{
			if (!IsFinite(value) || !IsFinite(extent))
				return;
			box.m_Min[c] = MinOf(box.m_Min[c], value - extent);
			box.m_Max[c] = MaxOf(box.m_Max[c], value + extent);
		}

		QW_FORCEINLINE void	Load3(const u8 *data, u32 stride, u32 i, float out[3])
		{
			memcpy(out, data + u64(stride) * i, 12);
		}

		// The scalar loop over particles first .. first + count - 1 (any layout).
		void	ScalarRange(u32 kernel, const SArgs &args, u32 first, u32 count, SBox &box);
	}
}

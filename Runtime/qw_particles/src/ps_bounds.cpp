// The bounds kernels (layout checks, constants, masks, the scalar loop and
// the lane blocks of the kernel table), the renderers' unions and the
// storage's dynamic box.
#include "ps_bounds.h"
#include "ps_bounds_kernels.h"
#include "ps_descriptor.h"
#include "ps_storage.h"

#include "cp_value_types.h"
#include "ge_coordinate_frame.h"
#include "kr_mem.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_timers.h"

#include <xmmintrin.h>

namespace Flarewisp
{
	namespace BoundsKernels
	{
		namespace
		{
			// The half diagonal of a square whose half side is 1. It widens a size so that the
			// extent still covers the corners of a square turned any way in its plane.
			constexpr float	kSqrt2 = 1.4142135f;
			// Has an address because ComputeBounds_Meshes points a stride-0 size view at it, which
			// reads as one constant size of zero for all the particles.
			const float		kZeroSize = 0.0f;

			// A null mask means every particle is enabled. The index is widened to 64 bits before
			// the multiply, so a large stride times a large index cannot wrap.
			inline bool	EnabledAt(const SArgs &a, u32 maskStride, u32 i)
			{
				return a.m_Mask == nullptr || a.m_Mask[u64(maskStride) * i] != 0;
			}

			// Null data selects the constant, which is how absent and stride-0 views reach the
			// scalar loop. The value goes through memcpy because a strided address need not be
			// aligned for a float.
			inline float	FloatAt(const u8 *data, u32 stride, float constant, u32 i)
			{
				if (data == nullptr)
					return constant;
				float	v;
				memcpy(&v, data + u64(stride) * i, 4);
				return v;
			}

			inline void	Float3At(const u8 *data, u32 stride, const float (&constant)[3], u32 i, float (&out)[3])
			{
				if (data == nullptr)
					memcpy(out, constant, 12);
				else
					Load3(data, stride, i, out);
			}

			// An approximate reciprocal square root, good to about 12 bits. An input of zero gives
			// infinity, which PlanarExtent relies on to detect an axis it cannot use.
			inline float	Rsqrt(float v) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v))); }

			// Half extents of a quad that faces along A. X is a vector of length s perpendicular
			// to A, and D = A x X is the other half axis, whose length is s times that of A. The
			// corners are +-X +-D, so |X| + |D| bounds them on each world axis. With side (1,0,0),
			// up (0,1,0) and A = (0,1,0): W = (-1, 0.01, 0), C = (0,0,1), X = (0,0,s), D =
			// (s,0,0), and e = (s, 0, s).
			void	PlanarExtent(const SArgs &a, const float (&A)[3], float s, float (&e)[3])
			{
				const float	dSA = a.m_Side[0] * A[0] + a.m_Side[1] * A[1] + a.m_Side[2] * A[2];
				const float	dUA = a.m_Up[0] * A[0] + a.m_Up[1] * A[1] + a.m_Up[2] * A[2];
				// The bias keeps W from vanishing when A is perpendicular to both side and up. For
				// A = (0,0,1), W becomes (0, 0.01, 0) and e comes out as (s, s, 0); without the
				// bias, W and the extents would be zero.
				const float	f = dSA + 0.01f;
				float	W[3];
				for (u32 c = 0; c < 3; ++c)
					W[c] = f * a.m_Up[c] - dUA * a.m_Side[c];
				const float	C[3] = { A[1] * W[2] - A[2] * W[1], A[2] * W[0] - A[0] * W[2], A[0] * W[1] - A[1] * W[0] };
				const float	r = Rsqrt(C[0] * C[0] + C[1] * C[1] + C[2] * C[2]);
				float	X[3];
				// A zero axis gives C = 0 and an infinite r. The extents then drop to zero and the
				// particle counts as a point, where infinity times zero would have produced NaN.
				for (u32 c = 0; c < 3; ++c)
					X[c] = IsFinite(r) ? C[c] * r * s : 0.0f;
				const float	D[3] = { A[1] * X[2] - A[2] * X[1], A[2] * X[0] - A[0] * X[2], A[0] * X[1] - A[1] * X[0] };
				for (u32 c = 0; c < 3; ++c)
					e[c] = Abs(X[c]) + Abs(D[c]);
			}

			// Widens the box by one particle's mesh box after scale, rotation and translation. It
			// writes to the box itself because a mesh box need not be centred on its particle, so
			// the reach below and above the position differs.
			void	IncludeMesh(const SArgs &a, u32 i, const float (&p)[3], SBox &box)
			{
				// The sign is dropped and the index is held half a unit under the count, so the
				// truncation below lands on an existing row. With 3 meshes the limit is 2.5: an
				// index of 7 becomes 2.5 and picks row 2, and 1.9 picks row 1.
				const float	index = MinPlain(Abs(FloatAt(a.m_Indices, a.m_IndexStride, a.m_IndexConst, i)), float(a.m_MeshCount) - 0.5f);
				// A row is 8 floats: the minimum in 0 to 2, the maximum in 4 to 6, with 3 and 7 as
				// padding.
				const float	*row = a.m_MeshTable + 8 * u64(s32(index));
				float	scale[3], lo[3], hi[3], q[4];
				Float3At(a.m_Scales, a.m_ScaleStride, a.m_ScaleConst, i, scale);
				if (a.m_Orientations != nullptr)
					memcpy(q, a.m_Orientations + u64(a.m_OrientationStride) * i, 16);
				else
					memcpy(q, a.m_OrientationConst, 16);
				for (u32 c = 0; c < 3; ++c)
				{
					lo[c] = row[c] * Abs(scale[c]);
					hi[c] = row[4 + c] * Abs(scale[c]);
				}
				// The rotation matrix of a quaternion stored as x, y, z, w. The formula assumes
				// unit length; nothing here normalizes it.
				const float	xx = q[0] * q[0], yy = q[1] * q[1], zz = q[2] * q[2];
				const float	xy = q[0] * q[1], xz = q[0] * q[2], yz = q[1] * q[2];
				const float	wx = q[3] * q[0], wy = q[3] * q[1], wz = q[3] * q[2];
				const float	m[3][3] =
				{
					{ 1.0f - 2.0f * (yy + zz), 2.0f * (xy - wz), 2.0f * (xz + wy) },
					{ 2.0f * (xy + wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz - wx) },
					{ 2.0f * (xz - wy), 2.0f * (yz + wx), 1.0f - 2.0f * (xx + yy) },
				};
				// Bounds the rotated box without visiting its 8 corners: for each world axis, the
				// smaller and the larger product of every local axis are summed apart. With a
				// quarter turn about z, row 0 is (0, -1, 0); a local y range of -1 to 3 gives the
				// products 1 and -3, so x spans -3 to 1.
				for (u32 c = 0; c < 3; ++c)
				{
					float	rmin = MinPlain(m[c][0] * lo[0], m[c][0] * hi[0]);
					float	rmax = MaxPlain(m[c][0] * lo[0], m[c][0] * hi[0]);
					for (u32 axis = 1; axis < 3; ++axis)
					{
						rmin = rmin + MinPlain(m[c][axis] * lo[axis], m[c][axis] * hi[axis]);
						rmax = rmax + MaxPlain(m[c][axis] * lo[axis], m[c][axis] * hi[axis]);
					}
					// A non-finite value drops only this axis of this particle; its other axes
					// still widen the box.
					if (!IsFinite(p[c]) || !IsFinite(rmin) || !IsFinite(rmax))
						continue;
					box.m_Min[c] = MinOf(box.m_Min[c], p[c] + rmin);
					box.m_Max[c] = MaxOf(box.m_Max[c], p[c] + rmax);
				}
			}
		}

		// The one-particle-at-a-time form of every kernel. Run uses it for what the blocks left
		// over, and for the whole range when the layout or the chosen path rules the blocks out.
		// It accepts any stride, including a position stride of 0, and only adds to the box, so it
		// can continue from what the blocks gathered.
		void	ScalarRange(u32 kernel, const SArgs &a, u32 first, u32 count, SBox &box, u32 maskStride)
		{
			for (u32 i = first; i < first + count; ++i)
			{
				if (!EnabledAt(a, maskStride, i))
					continue;
				// Set before any value is examined: it tells that a particle was enabled, not that
				// its position was usable. Run needs it to decide whether constant triangle
				// vertices count.
				box.m_AnyEnabled = true;
				float	p[3], e[3] = { 0.0f, 0.0f, 0.0f };
				if (kernel == Kernel_Triangles)
				{
					// The first vertex travels in the position slot, so the slots map to
					// m_VertexConst 0, 1 and 2 in this order. ComputeBounds_Triangles fills them
					// the same way.
					const u8	*vertices[3] = { a.m_Positions, a.m_Vertices[0], a.m_Vertices[1] };
					const u32	strides[3] = { a.m_PositionStride, a.m_VertexStrides[0], a.m_VertexStrides[1] };
					for (u32 v = 0; v < 3; ++v)
					{
						if (vertices[v] != nullptr)
							Load3(vertices[v], strides[v], i, p);
						else
							memcpy(p, a.m_VertexConst[v], 12);
						for (u32 c = 0; c < 3; ++c)
							Include(box, c, p[c], 0.0f);
					}
					// The three vertices are already in the box; the shared position-and-extent
					// step below must not run for triangles.
					continue;
				}
				// Positions are loaded with no null check, which is why Begin points a constant
				// position back at its view instead of leaving the pointer null.
				Load3(a.m_Positions, a.m_PositionStride, i, p);
				switch (kernel)
				{
				case Kernel_Radius:
					// The sign of a size is ignored. A size of 2 with m_K at the square root of 2
					// gives about 2.83 on each axis.
					e[0] = e[1] = e[2] = Abs(FloatAt(a.m_Sizes, a.m_SizeStride, a.m_SizeConst[0], i)) * a.m_K;
					break;
				case Kernel_Size2:
				case Kernel_PlanarSize2:
				{
					float	s[2] = { a.m_SizeConst[0], a.m_SizeConst[1] };
					if (a.m_Sizes != nullptr)
						memcpy(s, a.m_Sizes + u64(a.m_SizeStride) * i, 8);
					// The distance from the centre to a corner, which holds for any rotation of
					// the rectangle: sizes 3 and 4 give 5.
					const float	length = sqrtf(s[0] * s[0] + s[1] * s[1]);
					if (kernel == Kernel_Size2)
						e[0] = e[1] = e[2] = length;
					else
					{
						float	axis[3];
						Float3At(a.m_Axes, a.m_AxisStride, a.m_AxisConst, i, axis);
						PlanarExtent(a, axis, length, e);
					}
					break;
				}
				case Kernel_AxisAligned:
				{
					const float	s = Abs(FloatAt(a.m_Sizes, a.m_SizeStride, a.m_SizeConst[0], i)) * a.m_K;
					float	axis[3];
					Float3At(a.m_Axes, a.m_AxisStride, a.m_AxisConst, i, axis);
					// The position is the middle of the axis segment, so half of the axis reaches
					// each way and the size is added around it. An axis of (0, 4, 0) with s = 1
					// gives (1, 3, 1).
					for (u32 c = 0; c < 3; ++c)
						e[c] = 0.5f * Abs(axis[c]) + s;
					break;
				}
				case Kernel_Planar:
				{
					float	axis[3];
					Float3At(a.m_Axes, a.m_AxisStride, a.m_AxisConst, i, axis);
					PlanarExtent(a, axis, Abs(FloatAt(a.m_Sizes, a.m_SizeStride, a.m_SizeConst[0], i)) * kSqrt2, e);
					break;
				}
				case Kernel_Meshes:
					IncludeMesh(a, i, p, box);
					continue;
				// Points keep the zero extents set above.
				default:
					break;
				}
				for (u32 c = 0; c < 3; ++c)
					Include(box, c, p[c], e[c]);
			}
		}

		void	ScalarRange(u32 kernel, const SArgs &args, u32 first, u32 count, SBox &box)
		{
			// A mask stride of 1 is the one layout with which SCall still lets the blocks run.
			ScalarRange(kernel, args, first, count, box, 1);
		}

		namespace
		{
			// Shared by all threads and accessed with relaxed atomics: the value stands alone and
			// no other data is published through it.
			u32	g_KernelPath = CParticleBounds::Path_SSE;

			const STable	*CurrentTable()
			{
				switch (__atomic_load_n(&g_KernelPath, __ATOMIC_RELAXED))
				{
				case CParticleBounds::Path_SSE:		return &SSETable();
				case CParticleBounds::Path_Wide:	return &WideTable();
				// No table for any other path: Run then sends the whole range through the scalar
				// loop, without a slow-path notice since the layout itself is fine.
				default:							return nullptr;
				}
			}

			// Aligned for the blocks' loads; null (a constant) passes.
			inline bool	Aligned16(const void *p) { return (reinterpret_cast<ureg>(p) & 15) == 0; }

			// One call's views as the kernel takes them, before they become SArgs.
			struct SCall
			{
				u32		m_Kernel = 0;
				u32		m_Count = 0;			// the particles
				bool	m_Degenerate = false;	// a rule made the result degenerate at once
				bool	m_Fast = true;			// the layout fits the blocks
				// Stays 0 while no mask is kept; EnabledAt does not use it then.
				u32		m_MaskStride = 0;
				const char	*m_SlowPathKey = nullptr;
				SArgs	m_Args;

				// A float3 view: its count bounds the particles. A stride shorter
				// than an element would read past the view: the view counts as absent.
				void	Float3(const TStridedMemoryView<const CFloat3> &view, const u8 *&data, u32 &stride, float (&constant)[3], bool required)
				{
					if (view.Data() == nullptr || view.Count() == 0 || (view.Stride() != 0 && view.Stride() < 12))
					{
						// Without the positions, an axis or a triangle vertex there is nothing to
						// bound, while an optional view such as the mesh scales keeps the constant
						// its caller has set.
						if (required)
							m_Degenerate = true;
						return;
					}
					if (view.Stride() == 0)
					{
						// A stride of 0 is one value shared by all particles. The pointer becomes
						// null so that the readers take the constant, and the view's count does
						// not limit the particles.
						memcpy(constant, view.Data(), 12);
						data = nullptr;
						return;
					}
					data = reinterpret_cast<const u8*>(view.Data());
					stride = view.Stride();
					m_Count = view.Count() < m_Count ? view.Count() : m_Count;
					// The blocks take tightly packed float3s that start on a 16-byte boundary;
					// anything else goes to the scalar loop.
					if (stride != 12 || !Aligned16(data))
						m_Fast = false;
				}

				// Sizes of one or two floats. An absent view, or one with too short a stride,
				// leaves the caller's `absent` values in place and does not lower the count. As
				// with Float3, a strided view does limit the particles.
				template<typename T>
				void	Sizes(const TStridedMemoryView<const T> &view, u32 components, const float (&absent)[2])
				{
					m_Args.m_SizeConst[0] = absent[0];
					m_Args.m_SizeConst[1] = absent[1];
					if (view.Data() == nullptr || view.Count() == 0 || (view.Stride() != 0 && view.Stride() < components * 4))
						return;
					const float	*value = reinterpret_cast<const float*>(view.Data());
					if (view.Stride() == 0)
					{
						for (u32 c = 0; c < components; ++c)
						{
							m_Args.m_SizeConst[c] = value[c];
							// One non-finite constant size would spoil every particle alike, so
							// the whole result is given up here.
							if (!IsFinite(value[c]))
								m_Degenerate = true;
						}
						return;
					}
					m_Args.m_Sizes = reinterpret_cast<const u8*>(view.Data());
					m_Args.m_SizeStride = view.Stride();
					m_Count = view.Count() < m_Count ? view.Count() : m_Count;
					if (view.Stride() != components * 4 || !Aligned16(view.Data()))
						m_Fast = false;
				}

				// Drops a mask whose bytes are all equal, so that the common case of every
				// particle enabled runs unmasked. It must come after the other views: only the
				// particles left in m_Count are examined, and a disabled tail beyond them must not
				// matter.
				void	Mask(const TStridedMemoryView<const u8> &view)
				{
					if (view.Data() == nullptr || view.Count() == 0)
						return;
					const u8	*bytes = view.Data();
					// The comparison is with the first byte, not with "non-zero": the bytes 1, 1,
					// 2 enable every particle yet keep the mask, which costs time but gives the
					// same box.
					u8			uniform = bytes[0];
					bool		isUniform = true;
					if (view.Stride() != 0)
					{
						const u32	n = view.Count() < m_Count ? view.Count() : m_Count;
						m_Count = n;
						if (view.Stride() == 1)
						{
							// Sixteen bytes at a time against the first byte.
							const __m128i	first = _mm_set1_epi8(char(uniform));
							u32	i = 0;
							// 0xFFFF means that all 16 bytes matched. The load is the unaligned
							// one because a mask may start anywhere.
							for (; i + 16 <= n && isUniform; i += 16)
								isUniform = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), first)) == 0xFFFF;
							for (; i < n && isUniform; ++i)
								isUniform = bytes[i] == uniform;
						}
						else
						{
							for (u32 i = 1; i < n && isUniform; ++i)
								isUniform = bytes[u64(i) * view.Stride()] == uniform;
						}
					}
					if (isUniform)
					{
						// Every particle is disabled: the result is empty and no kernel needs to
						// run.
						if (uniform == 0)
							m_Degenerate = true;
						return;		// every particle enabled: no mask
					}
					m_Args.m_Mask = bytes;
					m_MaskStride = view.Stride();
					if (view.Stride() != 1)
						m_Fast = false;
				}

				// Runs the blocks first, then the scalar loop from the particle where they
				// stopped. If the blocks report 8 of 10 particles done, ScalarRange gets first = 8
				// and count = 2. All views must be set before this call.
				CAABB	Run()
				{
					SBox	box;
					if (m_Degenerate || m_Count == 0)
						return CParticleStorageBounds::Degenerate();
					u32	done = 0;
					const STable	*table = CurrentTable();
					// A constant position also clears m_Fast, but its stride is 0, so it is not
					// reported as a slow layout.
					if (m_Fast && table != nullptr)
						done = table->m_Blocks[m_Kernel](m_Args, 0, m_Count, box);
					else if (!m_Fast && m_Args.m_PositionStride != 0)
						CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), m_SlowPathKey, "Slow path taken in bounds computation: strides / alignment");
					ScalarRange(m_Kernel, m_Args, done, m_Count - done, box, m_MaskStride);
					// Constant triangle vertices: once, when a particle was enabled.
					if (m_Kernel == Kernel_Triangles && box.m_AnyEnabled)
					{
						// The scalar loop has included the constants for its own particles
						// already; this pass covers the particles that went through the blocks.
						// Including a vertex twice does not change the box.
						const u8	*vertices[3] = { m_Args.m_Positions, m_Args.m_Vertices[0], m_Args.m_Vertices[1] };
						for (u32 v = 0; v < 3; ++v)
						{
							if (vertices[v] != nullptr)
								continue;
							for (u32 c = 0; c < 3; ++c)
								Include(box, c, m_Args.m_VertexConst[v][c], 0.0f);
						}
					}
					return CAABB(CFloat3(box.m_Min[0], box.m_Min[1], box.m_Min[2]), CFloat3(box.m_Max[0], box.m_Max[1], box.m_Max[2]));
				}
			};

			// The positions of every kernel but the triangles.
			SCall	Begin(u32 kernel, const TStridedMemoryView<const CFloat3> &positions, const char *slowPathKey)
			{
				SCall	call;
				call.m_Kernel = kernel;
				call.m_SlowPathKey = slowPathKey;
				call.m_Count = positions.Count();
				float	constant[3];
				// The local constant only satisfies the signature. A stride-0 view leaves
				// m_Positions null here, and the branch below repairs that.
				call.Float3(positions, call.m_Args.m_Positions, call.m_Args.m_PositionStride, constant, true);
				if (positions.Data() != nullptr && positions.Count() != 0 && positions.Stride() == 0)
				{
					// Every particle at one position: the scalar loop reads it.
					call.m_Args.m_Positions = reinterpret_cast<const u8*>(positions.Data());
					call.m_Args.m_PositionStride = 0;
					call.m_Fast = false;
				}
				return call;
			}

			void	Axes(SCall &call, const TStridedMemoryView<const CFloat3> &axes)
			{
				// Axes are required: an absent view makes the result degenerate.
				call.Float3(axes, call.m_Args.m_Axes, call.m_Args.m_AxisStride, call.m_Args.m_AxisConst, true);
			}

			void	PlanarFrame(SArgs &args)
			{
				// Read on each call, so a change of the global frame takes effect with the next
				// computation.
				const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
				const CFloat3	side = CCoordinateFrame::AbsSideAxis(frame);
				const CFloat3	up = CCoordinateFrame::AbsUpAxis(frame);
				for (u32 c = 0; c < 3; ++c)
				{
					args.m_Side[c] = side[c];
					args.m_Up[c] = up[c];
				}
			}
		}
	}

	using namespace BoundsKernels;

	//----------------------------------------------------------------------------
	// Kernels

	CAABB	CParticleBounds::ComputeBounds_Points(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const u8> &mask)
	{
		SCall	call = Begin(Kernel_Points, positions, QW_PERF_SITE_KEY);
		call.Mask(mask);
		return call.Run();
	}

	CAABB	CParticleBounds::ComputeBounds_Radius(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &sizes,
												  const TStridedMemoryView<const u8> &mask, bool sqrt2)
	{
		SCall	call = Begin(Kernel_Radius, positions, QW_PERF_SITE_KEY);
		// Without sizes the particles are bounded as points.
		const float	absent[2] = { 0.0f, 0.0f };
		call.Sizes(sizes, 1, absent);
		call.m_Args.m_K = sqrt2 ? kSqrt2 : 1.0f;
		call.Mask(mask);
		return call.Run();
	}

	CAABB	CParticleBounds::ComputeBounds_Size2(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const CFloat2> &sizes,
												 const TStridedMemoryView<const u8> &mask)
	{
		SCall	call = Begin(Kernel_Size2, positions, QW_PERF_SITE_KEY);
		// Without sizes each particle counts as 1 by 1, an extent of about 1.41 on each axis.
		const float	absent[2] = { 1.0f, 1.0f };
		call.Sizes(sizes, 2, absent);
		call.Mask(mask);
		return call.Run();
	}

	CAABB	CParticleBounds::ComputeBounds_Triangles(const TStridedMemoryView<const CFloat3> &vertex1, const TStridedMemoryView<const CFloat3> &vertex2,
													 const TStridedMemoryView<const CFloat3> &vertex3, const TStridedMemoryView<const u8> &mask)
	{
		// Begin is not used because it would turn a constant first vertex into a stride-0 pointer.
		// Here a constant vertex stays null and is read from m_VertexConst, like the other two.
		SCall	call;
		call.m_Kernel = Kernel_Triangles;
		call.m_SlowPathKey = QW_PERF_SITE_KEY;
		call.m_Count = vertex1.Count();
		SArgs	&a = call.m_Args;
		call.Float3(vertex1, a.m_Positions, a.m_PositionStride, a.m_VertexConst[0], true);
		call.Float3(vertex2, a.m_Vertices[0], a.m_VertexStrides[0], a.m_VertexConst[1], true);
		call.Float3(vertex3, a.m_Vertices[1], a.m_VertexStrides[1], a.m_VertexConst[2], true);
		// A constant vertex is fine for the blocks; a constant first vertex
		// with the other two constant too leaves nothing strided.
		if (a.m_Positions == nullptr && a.m_Vertices[0] == nullptr && a.m_Vertices[1] == nullptr)
			call.m_Fast = false;
		call.Mask(mask);
		return call.Run();
	}

	namespace
	{
		// The kernels of a size and an axis per particle.
		template<typename T>
		CAABB	AxisKernel(u32 kernel, const char *slowPathKey, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const T> &sizes,
						   u32 components, const TStridedMemoryView<const CFloat3> &axes, const TStridedMemoryView<const u8> &mask, float k)
		{
			SCall	call = Begin(kernel, positions, slowPathKey);
			// With absent sizes the extent length is 1 for one component and for two, since sqrt(1
			// + 0) = 1.
			const float	absent[2] = { 1.0f, 0.0f };
			call.Sizes(sizes, components, absent);
			Axes(call, axes);
			call.m_Args.m_K = k;
			// The axis-aligned extents do not depend on the side and up axes.
			if (kernel != Kernel_AxisAligned)
				PlanarFrame(call.m_Args);
			call.Mask(mask);
			return call.Run();
		}
	}

	CAABB	CParticleBounds::ComputeBounds_AxisAligned(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &sizes,
													   const TStridedMemoryView<const CFloat3> &axes, const TStridedMemoryView<const u8> &mask, bool sqrt2)
	{
		return AxisKernel(Kernel_AxisAligned, QW_PERF_SITE_KEY, positions, sizes, 1, axes, mask, sqrt2 ? kSqrt2 : 1.0f);
	}

	CAABB	CParticleBounds::ComputeBounds_Planar(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &sizes,
												  const TStridedMemoryView<const CFloat3> &axes, const TStridedMemoryView<const u8> &mask)
	{
		// m_K stays at 1: the scalar loop applies the square root of 2 to this kernel by itself.
		return AxisKernel(Kernel_Planar, QW_PERF_SITE_KEY, positions, sizes, 1, axes, mask, 1.0f);
	}

	CAABB	CParticleBounds::ComputeBounds_PlanarSize2(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const CFloat2> &sizes,
													   const TStridedMemoryView<const CFloat3> &axes, const TStridedMemoryView<const u8> &mask)
	{
		// The length of the two sizes already reaches the corner, so no further factor is needed.
		return AxisKernel(Kernel_PlanarSize2, QW_PERF_SITE_KEY, positions, sizes, 2, axes, mask, 1.0f);
	}

	CAABB	CParticleBounds::ComputeBounds_Meshes(TMemoryView<const CAABB> meshBoxes, const TStridedMemoryView<const CFloat3> &positions,
												  const TStridedMemoryView<const CFloat3> &scales, const TStridedMemoryView<const CFloat4> &orientations,
												  const TStridedMemoryView<const float> &meshIndices, const TStridedMemoryView<const u8> &mask)
	{
		// With no mesh to look up, the box covers the bare positions. This also keeps the index
		// clamp in IncludeMesh from working with a count of zero.
		if (meshBoxes.Empty())
			return ComputeBounds_Radius(positions, TStridedMemoryView<const float>(&kZeroSize, 1, 0), mask, false);
		SCall	call = Begin(Kernel_Meshes, positions, QW_PERF_SITE_KEY);
		SArgs	&a = call.m_Args;
		a.m_ScaleConst[0] = a.m_ScaleConst[1] = a.m_ScaleConst[2] = 1.0f;
		if (scales.Data() != nullptr && scales.Count() != 0)
		{
			call.Float3(scales, a.m_Scales, a.m_ScaleStride, a.m_ScaleConst, false);
			// A non-finite scale shared by all particles leaves no usable extent, as with a
			// constant size in Sizes.
			if (scales.Stride() == 0 && !(IsFinite(a.m_ScaleConst[0]) && IsFinite(a.m_ScaleConst[1]) && IsFinite(a.m_ScaleConst[2])))
				call.m_Degenerate = true;
		}
		// With x, y and z at zero, w = 1 is the identity rotation.
		a.m_OrientationConst[3] = 1.0f;
		if (orientations.Data() != nullptr && orientations.Count() != 0 && (orientations.Stride() == 0 || orientations.Stride() >= 16))
		{
			if (orientations.Stride() == 0)
				memcpy(a.m_OrientationConst, orientations.Data(), 16);
			else
			{
				a.m_Orientations = reinterpret_cast<const u8*>(orientations.Data());
				a.m_OrientationStride = orientations.Stride();
				call.m_Count = orientations.Count() < call.m_Count ? orientations.Count() : call.m_Count;
				if (orientations.Stride() != 16 || !Aligned16(orientations.Data()))
					call.m_Fast = false;
			}
		}
		if (meshIndices.Data() != nullptr && meshIndices.Count() != 0 && (meshIndices.Stride() == 0 || meshIndices.Stride() >= 4))
		{
			if (meshIndices.Stride() == 0)
				a.m_IndexConst = meshIndices[0];
			else
			{
				a.m_Indices = reinterpret_cast<const u8*>(meshIndices.Data());
				a.m_IndexStride = meshIndices.Stride();
				call.m_Count = meshIndices.Count() < call.m_Count ? meshIndices.Count() : call.m_Count;
				if (meshIndices.Stride() != 4 || !Aligned16(meshIndices.Data()))
					call.m_Fast = false;
			}
		}
		call.Mask(mask);
		// Run makes the same test, but leaving here avoids building, and perhaps allocating, the
		// mesh table for an empty result.
		if (call.m_Degenerate || call.m_Count == 0)
			return CParticleStorageBounds::Degenerate();

		// The mesh boxes as 16-byte rows; an inverted box counts as the zero box.
		constexpr u32	kInlineMeshes = 64;
		// Up to 64 meshes fit in 2048 bytes of stack; more go to the heap at 32 bytes a mesh, so
		// 70 meshes take 2240 bytes.
		alignas(16) float	inlineTable[kInlineMeshes * 8];
		float	*table = inlineTable;
		if (meshBoxes.Count() > kInlineMeshes)
		{
			table = static_cast<float*>(Mem::_RawAlloc(u64(meshBoxes.Count()) * 32, 16));
			if (table == nullptr)
				return CParticleStorageBounds::Degenerate();
		}
		for (u32 m = 0; m < meshBoxes.Count(); ++m)
		{
			const CAABB	&box = meshBoxes[m];
			// A NaN in the box fails the comparisons too and gives the zero box, which bounds the
			// particle by its position alone.
			const bool	valid = box.m_Min.x() <= box.m_Max.x() && box.m_Min.y() <= box.m_Max.y() && box.m_Min.z() <= box.m_Max.z();
			float		*row = table + 8 * u64(m);
			for (u32 c = 0; c < 3; ++c)
			{
				row[c] = valid ? box.m_Min[c] : 0.0f;
				row[4 + c] = valid ? box.m_Max[c] : 0.0f;
			}
			row[3] = row[7] = 0.0f;
		}
		// The table has to live until Run returns; only then is the heap copy freed.
		a.m_MeshTable = table;
		a.m_MeshCount = meshBoxes.Count();
		const CAABB	result = call.Run();
		if (table != inlineTable)
			Mem::_RawFree(table);
		return result;
	}

	//----------------------------------------------------------------------------
	// Renderers

	CAABB	CParticleBounds::ComputeRenderersExtents(const CParticleDescriptor &descriptor, const CParticlePageView &range)
	{
		// Starts from the inverted box, which is also the result for an empty range or when no
		// renderer has a cache.
		CAABB	result = CParticleStorageBounds::Degenerate();
		if (range.m_Count == 0)
			return result;
		for (const TRefPtr<CRendererDataBase> &renderer : descriptor.m_RendererDatas)
		{
			if (renderer == nullptr || renderer->m_RendererCache == nullptr)
				continue;
			CParticleStorageBounds::Widen(result, renderer->m_RendererCache->ComputeBounds(*renderer, range));
		}
		return result;
	}

	// Unlike ComputeRenderersExtents, this does not ask the renderer caches: it reads streams 0, 1
	// and 2 of each declaration as position, size and enabled mask, and bounds every renderer with
	// the radius kernel.
	CAABB	CParticleBounds::ComputeRenderersBounds(const CParticleDescriptor &descriptor, const CParticlePageView &range)
	{
		CAABB	result = CParticleStorageBounds::Degenerate();
		const CParticlePage	*page = range.m_Page;
		if (page == nullptr || range.m_Count == 0)
			return result;
		// The range's part of a stream, with at least `minStride` bytes a particle.
		const auto	view = [&](u32 stream, u32 minStride, u32 type) -> SStridedMemoryViewRawStorage
		{
			SStridedMemoryViewRawStorage	out = { nullptr, 0, 0 };
			// The sum is made in 64 bits so that a large first index cannot wrap past the capacity
			// test. A rejected stream comes back empty: no positions means a degenerate box, no
			// sizes means points, no mask means all enabled.
			if (stream >= page->StreamCount() || u64(range.m_FirstIndex) + range.m_Count > page->Capacity())
				return out;
			const SParticleStreamField	field = page->StreamField(stream);
			if (field.m_Data == nullptr || (field.m_Stride != 0 && field.m_Stride < minStride) || (type != 0 && field.m_Type != type))
				return out;
			// The offset decides whether the blocks can run. From a 16-byte aligned stream, a
			// first index of 4 moves float3s by 48 bytes and keeps the alignment, while an index
			// of 1 moves them by 12 and leads to the scalar loop.
			out.m_Data = static_cast<u8*>(field.m_Data) + u64(field.m_Stride) * range.m_FirstIndex;
			out.m_Count = range.m_Count;
			out.m_Stride = field.m_Stride;
			return out;
		};
		for (const TRefPtr<CRendererDataBase> &renderer : descriptor.m_RendererDatas)
		{
			if (renderer == nullptr)
				continue;
			const SRendererDeclaration	&declaration = renderer->Declaration();
			const SStridedMemoryViewRawStorage	p = view(declaration.GetStreamId(0), 12, 0);
			const SStridedMemoryViewRawStorage	s = view(declaration.GetStreamId(1), 4, BaseType_Float);
			const SStridedMemoryViewRawStorage	e = view(declaration.GetStreamId(2), 1, 0);
			CParticleStorageBounds::Widen(result, ComputeBounds_Radius(TStridedMemoryView<const CFloat3>(static_cast<const CFloat3*>(p.m_Data), p.m_Count, p.m_Stride),
																	   TStridedMemoryView<const float>(static_cast<const float*>(s.m_Data), s.m_Count, s.m_Stride),
																	   TStridedMemoryView<const u8>(static_cast<const u8*>(e.m_Data), e.m_Count, e.m_Stride), false));
		}
		return result;
	}

	void	CParticleBounds::_SetKernelPath(u32 path)
	{
		// An unknown path falls back to SSE. A computation reads the path once, so one already
		// past that point keeps its kernels.
		__atomic_store_n(&BoundsKernels::g_KernelPath, path <= Path_Wide ? path : u32(Path_SSE), __ATOMIC_RELAXED);
	}

	u32		CParticleBounds::KernelPath() { return __atomic_load_n(&BoundsKernels::g_KernelPath, __ATOMIC_RELAXED); }

	//----------------------------------------------------------------------------
	// The storage's dynamic box

	const CAABB	&CParticleStorageBounds::Degenerate()
	{
		// Minimum above maximum on every axis, at the float limits: the neutral start of a union,
		// and a box that IsValid rejects.
		static const CAABB	kBox(CFloat3(3.4028235e38f), CFloat3(-3.4028235e38f));
		return kBox;
	}

	bool	CParticleStorageBounds::IsValid(const CAABB &box)
	{
		// A box of zero size is valid; a NaN on any axis makes it invalid.
		return box.m_Min.x() <= box.m_Max.x() && box.m_Min.y() <= box.m_Max.y() && box.m_Min.z() <= box.m_Max.z();
	}

	double	CParticleStorageBounds::Now() { return Timers::WallClockSeconds(); }

	void	CParticleStorageBounds::Init()
	{
		m_Bounds = Degenerate();
		m_ExpandedBounds = Degenerate();
		// Unlike ResetAt, this leaves the snap time at 0, so with a clock already past 5 seconds
		// the first UpdateAt snaps to the exact box.
		m_SnapTime = 0.0;
		m_TimeOffset = 0.0;
		m_LastAge = 0.0f;
	}

	void	CParticleStorageBounds::ResetAt(double now)
	{
		m_Bounds = Degenerate();
		m_ExpandedBounds = Degenerate();
		m_TimeOffset = 0.0;
		m_LastAge = 0.0f;
		m_SnapTime = now;
	}

	// Keeps a looser box around the exact one so that it does not change at every update. It snaps
	// to the exact box once more than 5 seconds have passed since the last snap; in between it
	// grows when the exact box crosses a side and shrinks when it has become far too wide.
	void	CParticleStorageBounds::UpdateAt(double now)
	{
		const float	t = float(now - m_SnapTime + m_TimeOffset);
		if (t > 5.0f)
		{
			// Copied even when the exact box is degenerate: this is how the expanded box of a
			// storage that has emptied goes away.
			m_ExpandedBounds = m_Bounds;
			m_TimeOffset = 0.0;
			m_SnapTime = now;
			m_LastAge = 0.0f;
			return;
		}
		// Nothing to follow for now; the last expanded box stays until the next snap.
		if (!IsValid(m_Bounds))
			return;
		if (!IsValid(m_ExpandedBounds))
		{
			// The first valid box is taken as it is, with no margin.
			m_ExpandedBounds = m_Bounds;
			m_LastAge = t;
			return;
		}
		const CAABB	&exact = m_Bounds;
		CAABB		expanded = m_ExpandedBounds;
		bool		inside = true;
		for (u32 c = 0; c < 3; ++c)
			inside = inside && expanded.m_Min[c] <= exact.m_Min[c] && exact.m_Max[c] <= expanded.m_Max[c];
		if (inside)
		{
			bool	shrank = false;
			for (u32 c = 0; c < 3; ++c)
			{
				const float	size = exact.m_Max[c] - exact.m_Min[c];
				// Each axis is judged alone. With an exact range of 0 to 4 and an expanded one of
				// 0 to 10, 10 is more than 8 and the axis becomes -0.4 to 4.4. That is 1.2 times
				// the exact size, well under the limit of 2, so the same box does not shrink
				// again.
				if (expanded.m_Max[c] - expanded.m_Min[c] > 2.0f * size)
				{
					expanded.m_Min[c] = exact.m_Min[c] - 0.1f * size;
					expanded.m_Max[c] = exact.m_Max[c] + 0.1f * size;
					shrank = true;
				}
			}
			if (shrank)
			{
				m_ExpandedBounds = expanded;
				// The age, counted from the last snap, at which the expanded box last changed.
				m_LastAge = t;
			}
			return;
		}
		// Only the sides that were crossed move, each with a margin of a tenth of the exact size.
		// With 2 to 11 against 0 to 10, the maximum becomes 11.9 and the minimum stays 0.
		for (u32 c = 0; c < 3; ++c)
		{
			const float	size = exact.m_Max[c] - exact.m_Min[c];
			if (exact.m_Min[c] < expanded.m_Min[c])
				expanded.m_Min[c] = exact.m_Min[c] - 0.1f * size;
			if (exact.m_Max[c] > expanded.m_Max[c])
				expanded.m_Max[c] = exact.m_Max[c] + 0.1f * size;
		}
		m_ExpandedBounds = expanded;
		m_LastAge = t;
	}
}

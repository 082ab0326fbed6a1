// The bounds kernels' lane blocks, written once over a lane type. Included by
// one unit per instruction set, which defines:
//   QW_BOUNDS_LANES      the lane type (SLanesSSE, SLanesAVX2),
//   QW_BOUNDS_NAMESPACE  a namespace of its own for the functions below,
//   QW_BOUNDS_TARGET     the target attribute of every function (or nothing).
// Each block function follows the scalar rules of ps_bounds_kernels.h
// operation for operation: the results are the same bits.

namespace Flarewisp
{
	namespace BoundsKernels
	{
		namespace QW_BOUNDS_NAMESPACE
		{
			typedef QW_BOUNDS_LANES	L;
			typedef L::V			V;

			// The running box of the lanes.
			struct SLaneBox
			{
				V		m_Min[3];
				V		m_Max[3];
				V		m_Any;

				QW_BOUNDS_TARGET QW_FORCEINLINE void	Init()
				{
					for (u32 c = 0; c < 3; ++c)
					{
						m_Min[c] = L::Splat(3.4028235e38f);
						m_Max[c] = L::Splat(-3.4028235e38f);
					}
					m_Any = L::Splat(0.0f);
				}
				// Value +- extent where the lane is enabled and both are finite.
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Include(u32 c, V enabled, V value, V extent)
				{
					const V	ok = L::And(enabled, L::And(L::Finite(value), L::Finite(extent)));
					m_Min[c] = L::MinOf(m_Min[c], L::Select(ok, L::Sub(value, extent), m_Min[c]));
					m_Max[c] = L::MaxOf(m_Max[c], L::Select(ok, L::Add(value, extent), m_Max[c]));
				}
				QW_BOUNDS_TARGET QW_FORCEINLINE void	IncludeRange(u32 c, V enabled, V lo, V hi, V finite)
				{
					const V	ok = L::And(enabled, finite);
					m_Min[c] = L::MinOf(m_Min[c], L::Select(ok, lo, m_Min[c]));
					m_Max[c] = L::MaxOf(m_Max[c], L::Select(ok, hi, m_Max[c]));
				}
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Fold(SBox &box) const
				{
					float	lanes[L::kWidth];
					for (u32 c = 0; c < 3; ++c)
					{
						L::Store(lanes, m_Min[c]);
						for (u32 i = 0; i < L::kWidth; ++i)
							box.m_Min[c] = MinOf(box.m_Min[c], lanes[i]);
						L::Store(lanes, m_Max[c]);
						for (u32 i = 0; i < L::kWidth; ++i)
							box.m_Max[c] = MaxOf(box.m_Max[c], lanes[i]);
					}
					box.m_AnyEnabled = box.m_AnyEnabled || L::Any(m_Any);
				}
			};

			QW_BOUNDS_TARGET QW_FORCEINLINE V	EnabledAt(const SArgs &a, u32 i)
			{
				return a.m_Mask != nullptr ? L::Enabled(a.m_Mask + i) : L::AllOnes();
			}

			QW_BOUNDS_TARGET QW_FORCEINLINE void	Positions(const SArgs &a, u32 i, V &x, V &y, V &z)
			{
				L::LoadXYZ(a.m_Positions + u64(i) * 12, x, y, z);
			}

			// A float input: its lanes, or the constant.
			QW_BOUNDS_TARGET QW_FORCEINLINE V	FloatAt(const u8 *data, float constant, u32 i)
			{
				return data != nullptr ? L::Load(data + u64(i) * 4) : L::Splat(constant);
			}

			QW_BOUNDS_TARGET QW_FORCEINLINE void	Float2At(const SArgs &a, u32 i, V &x, V &y)
			{
				if (a.m_Sizes != nullptr)
					L::LoadXY(a.m_Sizes + u64(i) * 8, x, y);
				else
				{
					x = L::Splat(a.m_SizeConst[0]);
					y = L::Splat(a.m_SizeConst[1]);
				}
			}

			QW_BOUNDS_TARGET QW_FORCEINLINE void	Float3At(const u8 *data, const float (&constant)[3], u32 i, V (&out)[3])
			{
				if (data != nullptr)
					L::LoadXYZ(data + u64(i) * 12, out[0], out[1], out[2]);
				else
				{
					for (u32 c = 0; c < 3; ++c)
						out[c] = L::Splat(constant[c]);
				}
			}

			QW_BOUNDS_TARGET QW_FORCEINLINE u32	BlockCount(u32 count) { return count - count % L::kWidth; }

			//--------------------------------------------------------------------

			QW_BOUNDS_TARGET u32	PointsBlocks(const SArgs &a, u32 first, u32 count, SBox &box)
			{
				SLaneBox	lanes;
				lanes.Init();
				const u32	n = BlockCount(count);
				const V		zero = L::Splat(0.0f);
				for (u32 b = 0; b < n; b += L::kWidth)
				{
					const u32	i = first + b;
					const V		enabled = EnabledAt(a, i);
					V			p[3];
					Positions(a, i, p[0], p[1], p[2]);
					for (u32 c = 0; c < 3; ++c)
						lanes.Include(c, enabled, p[c], zero);
					lanes.m_Any = L::Or(lanes.m_Any, enabled);
				}
				lanes.Fold(box);
				return n;
			}

			QW_BOUNDS_TARGET u32	RadiusBlocks(const SArgs &a, u32 first, u32 count, SBox &box)
			{
				SLaneBox	lanes;
				lanes.Init();
				const u32	n = BlockCount(count);
				const V		k = L::Splat(a.m_K);
				for (u32 b = 0; b < n; b += L::kWidth)
				{
					const u32	i = first + b;
					const V		enabled = EnabledAt(a, i);
					const V		e = L::Mul(L::Abs(FloatAt(a.m_Sizes, a.m_SizeConst[0], i)), k);
					V			p[3];
					Positions(a, i, p[0], p[1], p[2]);
					for (u32 c = 0; c < 3; ++c)
						lanes.Include(c, enabled, p[c], e);
					lanes.m_Any = L::Or(lanes.m_Any, enabled);
				}
				lanes.Fold(box);
				return n;
			}

			QW_BOUNDS_TARGET u32	Size2Blocks(const SArgs &a, u32 first, u32 count, SBox &box)
			{
				SLaneBox	lanes;
				lanes.Init();
				const u32	n = BlockCount(count);
				for (u32 b = 0; b < n; b += L::kWidth)
				{
					const u32	i = first + b;
					const V		enabled = EnabledAt(a, i);
					V			sx, sy;
					Float2At(a, i, sx, sy);
					const V		e = L::Sqrt(L::Add(L::Mul(sx, sx), L::Mul(sy, sy)));
					V			p[3];
					Positions(a, i, p[0], p[1], p[2]);
					for (u32 c = 0; c < 3; ++c)
						lanes.Include(c, enabled, p[c], e);
					lanes.m_Any = L::Or(lanes.m_Any, enabled);
				}
				lanes.Fold(box);
				return n;
			}

			QW_BOUNDS_TARGET u32	TrianglesBlocks(const SArgs &a, u32 first, u32 count, SBox &box)
			{
				SLaneBox	lanes;
				lanes.Init();
				const u32	n = BlockCount(count);
				const V		zero = L::Splat(0.0f);
				const u8	*vertices[3] = { a.m_Positions, a.m_Vertices[0], a.m_Vertices[1] };
				for (u32 b = 0; b < n; b += L::kWidth)
				{
					const u32	i = first + b;
					const V		enabled = EnabledAt(a, i);
					// Constant vertices are included once, after the blocks.
					for (u32 v = 0; v < 3; ++v)
					{
						if (vertices[v] == nullptr)
							continue;
						V	p[3];
						L::LoadXYZ(vertices[v] + u64(i) * 12, p[0], p[1], p[2]);
						for (u32 c = 0; c < 3; ++c)
							lanes.Include(c, enabled, p[c], zero);
					}
					lanes.m_Any = L::Or(lanes.m_Any, enabled);
				}
				lanes.Fold(box);
				return n;
			}

			QW_BOUNDS_TARGET u32	AxisAlignedBlocks(const SArgs &a, u32 first, u32 count, SBox &box)
			{
				SLaneBox	lanes;
				lanes.Init();
				const u32	n = BlockCount(count);
				const V		k = L::Splat(a.m_K);
				const V		half = L::Splat(0.5f);
				for (u32 b = 0; b < n; b += L::kWidth)
				{
					const u32	i = first + b;
					const V		enabled = EnabledAt(a, i);
					const V		s = L::Mul(L::Abs(FloatAt(a.m_Sizes, a.m_SizeConst[0], i)), k);
					V			axis[3], p[3];
					Float3At(a.m_Axes, a.m_AxisConst, i, axis);
					Positions(a, i, p[0], p[1], p[2]);
					for (u32 c = 0; c < 3; ++c)
						lanes.Include(c, enabled, p[c], L::Add(L::Mul(half, L::Abs(axis[c])), s));
					lanes.m_Any = L::Or(lanes.m_Any, enabled);
				}
				lanes.Fold(box);
				return n;
			}

			// The planar extent |X| + |A x X| (see ps_bounds_kernels.h).
			QW_BOUNDS_TARGET QW_FORCEINLINE void	PlanarExtent(const SArgs &a, const V (&A)[3], V s, V (&e)[3])
			{
				const V	S[3] = { L::Splat(a.m_Side[0]), L::Splat(a.m_Side[1]), L::Splat(a.m_Side[2]) };
				const V	U[3] = { L::Splat(a.m_Up[0]), L::Splat(a.m_Up[1]), L::Splat(a.m_Up[2]) };
				const V	dSA = L::Add(L::Add(L::Mul(S[0], A[0]), L::Mul(S[1], A[1])), L::Mul(S[2], A[2]));
				const V	dUA = L::Add(L::Add(L::Mul(U[0], A[0]), L::Mul(U[1], A[1])), L::Mul(U[2], A[2]));
				const V	f = L::Add(dSA, L::Splat(0.01f));
				V		W[3];
				for (u32 c = 0; c < 3; ++c)
					W[c] = L::Sub(L::Mul(f, U[c]), L::Mul(dUA, S[c]));
				const V	C[3] =
				{
					L::Sub(L::Mul(A[1], W[2]), L::Mul(A[2], W[1])),
					L::Sub(L::Mul(A[2], W[0]), L::Mul(A[0], W[2])),
					L::Sub(L::Mul(A[0], W[1]), L::Mul(A[1], W[0])),
				};
				const V	len2 = L::Add(L::Add(L::Mul(C[0], C[0]), L::Mul(C[1], C[1])), L::Mul(C[2], C[2]));
				const V	r = L::Rsqrt(len2);
				const V	finite = L::Finite(r);
				V		X[3];
				for (u32 c = 0; c < 3; ++c)
					X[c] = L::And(finite, L::Mul(L::Mul(C[c], r), s));
				const V	D[3] =
				{
					L::Sub(L::Mul(A[1], X[2]), L::Mul(A[2], X[1])),
					L::Sub(L::Mul(A[2], X[0]), L::Mul(A[0], X[2])),
					L::Sub(L::Mul(A[0], X[1]), L::Mul(A[1], X[0])),
				};
				for (u32 c = 0; c < 3; ++c)
					e[c] = L::Add(L::Abs(X[c]), L::Abs(D[c]));
			}

			template<bool _Size2>
			QW_BOUNDS_TARGET QW_FORCEINLINE u32	PlanarBlocksT(const SArgs &a, u32 first, u32 count, SBox &box)
			{
				SLaneBox	lanes;
				lanes.Init();
				const u32	n = BlockCount(count);
				for (u32 b = 0; b < n; b += L::kWidth)
				{
					const u32	i = first + b;
					const V		enabled = EnabledAt(a, i);
					V			s;
					if (_Size2)
					{
						V	sx, sy;
						Float2At(a, i, sx, sy);
						s = L::Sqrt(L::Add(L::Mul(sx, sx), L::Mul(sy, sy)));
					}
					else
						s = L::Mul(L::Abs(FloatAt(a.m_Sizes, a.m_SizeConst[0], i)), L::Splat(1.4142135f));
					V	axis[3], p[3], e[3];
					Float3At(a.m_Axes, a.m_AxisConst, i, axis);
					PlanarExtent(a, axis, s, e);
					Positions(a, i, p[0], p[1], p[2]);
					for (u32 c = 0; c < 3; ++c)
						lanes.Include(c, enabled, p[c], e[c]);
					lanes.m_Any = L::Or(lanes.m_Any, enabled);
				}
				lanes.Fold(box);
				return n;
			}

			QW_BOUNDS_TARGET u32	PlanarBlocks(const SArgs &a, u32 first, u32 count, SBox &box) { return PlanarBlocksT<false>(a, first, count, box); }
			QW_BOUNDS_TARGET u32	PlanarSize2Blocks(const SArgs &a, u32 first, u32 count, SBox &box) { return PlanarBlocksT<true>(a, first, count, box); }

			QW_BOUNDS_TARGET u32	MeshesBlocks(const SArgs &a, u32 first, u32 count, SBox &box)
			{
				SLaneBox	lanes;
				lanes.Init();
				const u32	n = BlockCount(count);
				const V		limit = L::Splat(float(a.m_MeshCount) - 0.5f);
				const V		one = L::Splat(1.0f);
				const V		two = L::Splat(2.0f);
				for (u32 b = 0; b < n; b += L::kWidth)
				{
					const u32	i = first + b;
					const V		enabled = EnabledAt(a, i);
					u32			mesh[L::kWidth];
					L::StoreIndices(mesh, L::MinPlain(L::Abs(FloatAt(a.m_Indices, a.m_IndexConst, i)), limit));
					V	lo[3], hi[3], scale[3], q[4], p[3];
					L::LoadBoxes(a.m_MeshTable, mesh, lo, hi);
					Float3At(a.m_Scales, a.m_ScaleConst, i, scale);
					if (a.m_Orientations != nullptr)
						L::LoadXYZW(a.m_Orientations + u64(i) * 16, q[0], q[1], q[2], q[3]);
					else
					{
						for (u32 c = 0; c < 4; ++c)
							q[c] = L::Splat(a.m_OrientationConst[c]);
					}
					for (u32 c = 0; c < 3; ++c)
					{
						const V	s = L::Abs(scale[c]);
						lo[c] = L::Mul(lo[c], s);
						hi[c] = L::Mul(hi[c], s);
					}
					const V	xx = L::Mul(q[0], q[0]), yy = L::Mul(q[1], q[1]), zz = L::Mul(q[2], q[2]);
					const V	xy = L::Mul(q[0], q[1]), xz = L::Mul(q[0], q[2]), yz = L::Mul(q[1], q[2]);
					const V	wx = L::Mul(q[3], q[0]), wy = L::Mul(q[3], q[1]), wz = L::Mul(q[3], q[2]);
					const V	m[3][3] =
					{
						{ L::Sub(one, L::Mul(two, L::Add(yy, zz))), L::Mul(two, L::Sub(xy, wz)), L::Mul(two, L::Add(xz, wy)) },
						{ L::Mul(two, L::Add(xy, wz)), L::Sub(one, L::Mul(two, L::Add(xx, zz))), L::Mul(two, L::Sub(yz, wx)) },
						{ L::Mul(two, L::Sub(xz, wy)), L::Mul(two, L::Add(yz, wx)), L::Sub(one, L::Mul(two, L::Add(xx, yy))) },
					};
					Positions(a, i, p[0], p[1], p[2]);
					for (u32 c = 0; c < 3; ++c)
					{
						V	rmin = L::MinPlain(L::Mul(m[c][0], lo[0]), L::Mul(m[c][0], hi[0]));
						V	rmax = L::MaxPlain(L::Mul(m[c][0], lo[0]), L::Mul(m[c][0], hi[0]));
						for (u32 axis = 1; axis < 3; ++axis)
						{
							rmin = L::Add(rmin, L::MinPlain(L::Mul(m[c][axis], lo[axis]), L::Mul(m[c][axis], hi[axis])));
							rmax = L::Add(rmax, L::MaxPlain(L::Mul(m[c][axis], lo[axis]), L::Mul(m[c][axis], hi[axis])));
						}
						const V	finite = L::And(L::Finite(p[c]), L::And(L::Finite(rmin), L::Finite(rmax)));
						lanes.IncludeRange(c, enabled, L::Add(p[c], rmin), L::Add(p[c], rmax), finite);
					}
					lanes.m_Any = L::Or(lanes.m_Any, enabled);
				}
				lanes.Fold(box);
				return n;
			}
		}
	}
}

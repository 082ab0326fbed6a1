// The bounds kernels' lane blocks, written once over a lane type. Included by
// one unit per instruction set, which defines:
//   QW_BOUNDS_LANES      the lane type (SLanesSSE, SLanesAVX2),
//   QW_BOUNDS_NAMESPACE  a namespace of its own for the functions below,
//   QW_BOUNDS_TARGET     the target attribute of every function (or nothing).
// Each block function gives the bits of the scalar rules of
// ps_bounds_kernels.h: the extents are computed operation for operation, and
// where the running box takes other operations (SLaneBox) the comment there
// shows why they agree. The loops over components are unrolled so that the
// lanes stay in registers.

namespace Flarewisp
{
	namespace BoundsKernels
	{
		namespace QW_BOUNDS_NAMESPACE
		{
			typedef QW_BOUNDS_LANES	L;
			typedef L::V			V;

			// The running box of the lanes. A lane takes a value only when the
			// value and its extents are finite, so what enters is finite or an
			// infinity (an overflowing sum), never NaN. The scalar rule is then
			// the minimum (maximum) in the order where -0 < +0, which does not
			// depend on the order the values come in: lanes, blocks and the fold
			// may take the particles in any order and agree with the scalar loop.
			//
			// The lanes keep the plain minimum (MinPlain), right but for the sign
			// of a zero, and the OR of what they took. When the minimum is a
			// zero nothing negative came in, so that OR has the sign bit exactly
			// when a -0 did, and or-ing its sign into the minimum gives the
			// rule's bits. It changes no other minimum: a negative one has the
			// bit already, and a positive one means nothing with the bit came
			// in. Likewise the maximum with the AND of what came in, whose sign
			// is clear when a +0 did. The fold applies both: one OR (AND) per
			// lane and block in place of the exact operation's three. Extents
			// made of absolute values are never -0, and a sum is -0 only when
			// both its terms are, so p + e is never -0 and the plain maximum is
			// exact already: only offsets that may be -0 (the meshes') keep the
			// AND.
			struct SLaneBox
			{
				V		m_Min[3];
				V		m_Max[3];
				V		m_MinBits[3];	// OR of the values that came into m_Min
				V		m_MaxBits[3];	// AND of those of m_Max
				V		m_Off;			// masked calls: the lanes that were off in every block

				QW_BOUNDS_TARGET QW_FORCEINLINE void	Init()
				{
#pragma GCC unroll 4
					for (u32 c = 0; c < 3; ++c)
					{
						m_Min[c] = L::Splat(3.4028235e38f);
						m_Max[c] = L::Splat(-3.4028235e38f);
						m_MinBits[c] = L::Splat(0.0f);
						m_MaxBits[c] = L::AllOnes();
					}
					m_Off = L::AllOnes();
				}

				// Per component, p - e .. p + e (or with _Offsets, p + lo .. p + hi)
				// in the lanes that are on and whose p, e (lo and hi) are finite.
				// `extents` is a sum of every e (lo and hi) lane: it is not finite
				// when one of them is not. A block whose lanes are all on and whose
				// sum of positions and extents is finite, the usual case, needs one
				// test for all its checks; a sum that overflows from finite values
				// only sends its block to the per-lane checks.
				template<bool _Masked, bool _Offsets>
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Include(V off, const V (&p)[3], const V (&lo)[3], const V (&hi)[3], V extents)
				{
					V	low[3], high[3];
#pragma GCC unroll 4
					for (u32 c = 0; c < 3; ++c)
					{
						low[c] = _Offsets ? L::Add(p[c], lo[c]) : L::Sub(p[c], lo[c]);
						high[c] = L::Add(p[c], hi[c]);
					}
					if (_Masked)
						m_Off = L::And(m_Off, off);
					V	bad = L::NotFinite(L::Add(L::Add(p[0], p[1]), L::Add(p[2], extents)));
					if (_Masked)
						bad = L::Or(bad, off);
					if (QW_UNLIKELY(L::Any(bad)))
					{
						// A lane left out takes +inf for the minimum and -inf for
						// the maximum, which change nothing: the box stays within
						// +-3.4028235e38, and neither has a sign bit to spread.
						const V	inf = L::Splat(__builtin_inff());
						const V	minusInf = L::Splat(-__builtin_inff());
#pragma GCC unroll 4
						for (u32 c = 0; c < 3; ++c)
						{
							V	skip = L::Or(L::NotFinite(p[c]), L::NotFinite(lo[c]));
							if (_Offsets)
								skip = L::Or(skip, L::NotFinite(hi[c]));
							if (_Masked)
								skip = L::Or(skip, off);
							low[c] = L::Select(skip, inf, low[c]);
							high[c] = L::Select(skip, minusInf, high[c]);
						}
					}
#pragma GCC unroll 4
					for (u32 c = 0; c < 3; ++c)
					{
						m_Min[c] = L::MinPlain(m_Min[c], low[c]);
						m_MinBits[c] = L::Or(m_MinBits[c], low[c]);
						m_Max[c] = L::MaxPlain(m_Max[c], high[c]);
						if (_Offsets)
							m_MaxBits[c] = L::And(m_MaxBits[c], high[c]);
					}
				}
				template<bool _Masked>
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Include(V off, const V (&p)[3], const V (&e)[3], V extents)
				{
					Include<_Masked, false>(off, p, e, e, extents);
				}

				QW_BOUNDS_TARGET QW_FORCEINLINE void	Fold(SBox &box, bool any) const
				{
#pragma GCC unroll 4
					for (u32 c = 0; c < 3; ++c)
					{
						const V	lo = L::Or(m_Min[c], L::And(m_MinBits[c], L::Splat(-0.0f)));
						const V	hi = L::And(m_Max[c], L::Or(m_MaxBits[c], L::Abs(L::AllOnes())));
						box.m_Min[c] = MinOf(box.m_Min[c], L::ReduceMin(lo));
						box.m_Max[c] = MaxOf(box.m_Max[c], L::ReduceMax(hi));
					}
					box.m_AnyEnabled = box.m_AnyEnabled || any;
				}
			};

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
#pragma GCC unroll 4
					for (u32 c = 0; c < 3; ++c)
						out[c] = L::Splat(constant[c]);
				}
			}

			// The blocks of one kernel, whose `Block` hands a block's positions and
			// extents to the lane box. Masked and unmasked calls get loops of
			// their own, so that the unmasked one reads no mask and tests none.
			template<typename _Kernel>
			QW_BOUNDS_TARGET QW_FORCEINLINE u32	Blocks(const SArgs &a, u32 first, u32 count, SBox &box)
			{
				SLaneBox	lanes;
				lanes.Init();
				const u32	n = count - count % L::kWidth;
				_Kernel		kernel;
				kernel.Setup(a);
				bool		any = n != 0;
				if (a.m_Mask != nullptr)
				{
					for (u32 b = 0; b < n; b += L::kWidth)
						kernel.template Block<true>(a, first + b, L::Disabled(a.m_Mask + first + b), lanes);
					any = !L::All(lanes.m_Off);
				}
				else
				{
					const V	none = L::Splat(0.0f);
					for (u32 b = 0; b < n; b += L::kWidth)
						kernel.template Block<false>(a, first + b, none, lanes);
				}
				lanes.Fold(box, any);
				return n;
			}

			//--------------------------------------------------------------------

			struct SPoints
			{
				V	m_Zero;

				QW_BOUNDS_TARGET QW_FORCEINLINE void	Setup(const SArgs &) { m_Zero = L::Splat(0.0f); }
				template<bool _Masked>
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Block(const SArgs &a, u32 i, V off, SLaneBox &lanes) const
				{
					V			p[3];
					Positions(a, i, p[0], p[1], p[2]);
					const V	e[3] = { m_Zero, m_Zero, m_Zero };
					lanes.Include<_Masked>(off, p, e, m_Zero);
				}
			};

			struct SRadius
			{
				V	m_K;

				QW_BOUNDS_TARGET QW_FORCEINLINE void	Setup(const SArgs &a) { m_K = L::Splat(a.m_K); }
				template<bool _Masked>
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Block(const SArgs &a, u32 i, V off, SLaneBox &lanes) const
				{
					const V	s = L::Mul(L::Abs(FloatAt(a.m_Sizes, a.m_SizeConst[0], i)), m_K);
					V		p[3];
					Positions(a, i, p[0], p[1], p[2]);
					const V	e[3] = { s, s, s };
					lanes.Include<_Masked>(off, p, e, s);
				}
			};

			struct SSize2
			{
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Setup(const SArgs &) {}
				template<bool _Masked>
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Block(const SArgs &a, u32 i, V off, SLaneBox &lanes) const
				{
					V	sx, sy;
					Float2At(a, i, sx, sy);
					const V	s = L::Sqrt(L::Add(L::Mul(sx, sx), L::Mul(sy, sy)));
					V		p[3];
					Positions(a, i, p[0], p[1], p[2]);
					const V	e[3] = { s, s, s };
					lanes.Include<_Masked>(off, p, e, s);
				}
			};

			// Constant vertices are included once, after the blocks.
			struct STriangles
			{
				V			m_Zero;
				const u8	*m_Vertices[3];

				QW_BOUNDS_TARGET QW_FORCEINLINE void	Setup(const SArgs &a)
				{
					m_Zero = L::Splat(0.0f);
					m_Vertices[0] = a.m_Positions;
					m_Vertices[1] = a.m_Vertices[0];
					m_Vertices[2] = a.m_Vertices[1];
				}
				template<bool _Masked>
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Block(const SArgs &, u32 i, V off, SLaneBox &lanes) const
				{
					const V	e[3] = { m_Zero, m_Zero, m_Zero };
#pragma GCC unroll 4
					for (u32 v = 0; v < 3; ++v)
					{
						if (m_Vertices[v] == nullptr)
							continue;
						V	p[3];
						L::LoadXYZ(m_Vertices[v] + u64(i) * 12, p[0], p[1], p[2]);
						lanes.Include<_Masked>(off, p, e, m_Zero);
					}
				}
			};

			struct SAxisAligned
			{
				V	m_K, m_Half;

				QW_BOUNDS_TARGET QW_FORCEINLINE void	Setup(const SArgs &a)
				{
					m_K = L::Splat(a.m_K);
					m_Half = L::Splat(0.5f);
				}
				template<bool _Masked>
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Block(const SArgs &a, u32 i, V off, SLaneBox &lanes) const
				{
					const V	s = L::Mul(L::Abs(FloatAt(a.m_Sizes, a.m_SizeConst[0], i)), m_K);
					V		axis[3], p[3], e[3];
					Float3At(a.m_Axes, a.m_AxisConst, i, axis);
					Positions(a, i, p[0], p[1], p[2]);
#pragma GCC unroll 4
					for (u32 c = 0; c < 3; ++c)
						e[c] = L::Add(L::Mul(m_Half, L::Abs(axis[c])), s);
					lanes.Include<_Masked>(off, p, e, L::Add(L::Add(e[0], e[1]), e[2]));
				}
			};

			// The planar extent |X| + |A x X| (see ps_bounds_kernels.h).
			QW_BOUNDS_TARGET QW_FORCEINLINE void	PlanarExtent(const SArgs &a, const V (&A)[3], V s, V (&e)[3])
			{
				const V	S[3] = { L::Splat(a.m_Side[0]), L::Splat(a.m_Side[1]), L::Splat(a.m_Side[2]) };
				const V	U[3] = { L::Splat(a.m_Up[0]), L::Splat(a.m_Up[1]), L::Splat(a.m_Up[2]) };
				const V	dSA = L::Add(L::Add(L::Mul(S[0], A[0]), L::Mul(S[1], A[1])), L::Mul(S[2], A[2]));
				const V	dUA = L::Add(L::Add(L::Mul(U[0], A[0]), L::Mul(U[1], A[1])), L::Mul(U[2], A[2]));
				const V	f = L::Add(dSA, L::Splat(0.01f));
				V		W[3];
#pragma GCC unroll 4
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
#pragma GCC unroll 4
				for (u32 c = 0; c < 3; ++c)
					X[c] = L::And(finite, L::Mul(L::Mul(C[c], r), s));
				const V	D[3] =
				{
					L::Sub(L::Mul(A[1], X[2]), L::Mul(A[2], X[1])),
					L::Sub(L::Mul(A[2], X[0]), L::Mul(A[0], X[2])),
					L::Sub(L::Mul(A[0], X[1]), L::Mul(A[1], X[0])),
				};
#pragma GCC unroll 4
				for (u32 c = 0; c < 3; ++c)
					e[c] = L::Add(L::Abs(X[c]), L::Abs(D[c]));
			}

			template<bool _Size2>
			struct SPlanar
			{
				V	m_Sqrt2;

				QW_BOUNDS_TARGET QW_FORCEINLINE void	Setup(const SArgs &) { m_Sqrt2 = L::Splat(1.4142135f); }
				template<bool _Masked>
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Block(const SArgs &a, u32 i, V off, SLaneBox &lanes) const
				{
					V	s;
					if (_Size2)
					{
						V	sx, sy;
						Float2At(a, i, sx, sy);
						s = L::Sqrt(L::Add(L::Mul(sx, sx), L::Mul(sy, sy)));
					}
					else
						s = L::Mul(L::Abs(FloatAt(a.m_Sizes, a.m_SizeConst[0], i)), m_Sqrt2);
					V	axis[3], p[3], e[3];
					Float3At(a.m_Axes, a.m_AxisConst, i, axis);
					PlanarExtent(a, axis, s, e);
					Positions(a, i, p[0], p[1], p[2]);
					lanes.Include<_Masked>(off, p, e, L::Add(L::Add(e[0], e[1]), e[2]));
				}
			};

			struct SMeshes
			{
				V	m_Limit, m_One, m_Two;

				QW_BOUNDS_TARGET QW_FORCEINLINE void	Setup(const SArgs &a)
				{
					m_Limit = L::Splat(float(a.m_MeshCount) - 0.5f);
					m_One = L::Splat(1.0f);
					m_Two = L::Splat(2.0f);
				}
				template<bool _Masked>
				QW_BOUNDS_TARGET QW_FORCEINLINE void	Block(const SArgs &a, u32 i, V off, SLaneBox &lanes) const
				{
					const V	one = m_One, two = m_Two;
					u32		mesh[L::kWidth];
					L::StoreIndices(mesh, L::MinPlain(L::Abs(FloatAt(a.m_Indices, a.m_IndexConst, i)), m_Limit));
					V	lo[3], hi[3], scale[3], q[4], p[3];
					L::LoadBoxes(a.m_MeshTable, mesh, lo, hi);
					Float3At(a.m_Scales, a.m_ScaleConst, i, scale);
					if (a.m_Orientations != nullptr)
						L::LoadXYZW(a.m_Orientations + u64(i) * 16, q[0], q[1], q[2], q[3]);
					else
					{
#pragma GCC unroll 4
						for (u32 c = 0; c < 4; ++c)
							q[c] = L::Splat(a.m_OrientationConst[c]);
					}
#pragma GCC unroll 4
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
					V	rmin[3], rmax[3];
#pragma GCC unroll 4
					for (u32 c = 0; c < 3; ++c)
					{
						rmin[c] = L::MinPlain(L::Mul(m[c][0], lo[0]), L::Mul(m[c][0], hi[0]));
						rmax[c] = L::MaxPlain(L::Mul(m[c][0], lo[0]), L::Mul(m[c][0], hi[0]));
#pragma GCC unroll 4
						for (u32 axis = 1; axis < 3; ++axis)
						{
							rmin[c] = L::Add(rmin[c], L::MinPlain(L::Mul(m[c][axis], lo[axis]), L::Mul(m[c][axis], hi[axis])));
							rmax[c] = L::Add(rmax[c], L::MaxPlain(L::Mul(m[c][axis], lo[axis]), L::Mul(m[c][axis], hi[axis])));
						}
					}
					Positions(a, i, p[0], p[1], p[2]);
					const V	extents = L::Add(L::Add(L::Add(rmin[0], rmin[1]), L::Add(rmin[2], rmax[0])), L::Add(rmax[1], rmax[2]));
					lanes.Include<_Masked, true>(off, p, rmin, rmax, extents);
				}
			};

			//--------------------------------------------------------------------

			QW_BOUNDS_TARGET u32	PointsBlocks(const SArgs &a, u32 first, u32 count, SBox &box) { return Blocks<SPoints>(a, first, count, box); }
			QW_BOUNDS_TARGET u32	RadiusBlocks(const SArgs &a, u32 first, u32 count, SBox &box) { return Blocks<SRadius>(a, first, count, box); }
			QW_BOUNDS_TARGET u32	Size2Blocks(const SArgs &a, u32 first, u32 count, SBox &box) { return Blocks<SSize2>(a, first, count, box); }
			QW_BOUNDS_TARGET u32	TrianglesBlocks(const SArgs &a, u32 first, u32 count, SBox &box) { return Blocks<STriangles>(a, first, count, box); }
			QW_BOUNDS_TARGET u32	AxisAlignedBlocks(const SArgs &a, u32 first, u32 count, SBox &box) { return Blocks<SAxisAligned>(a, first, count, box); }
			QW_BOUNDS_TARGET u32	PlanarBlocks(const SArgs &a, u32 first, u32 count, SBox &box) { return Blocks<SPlanar<false>>(a, first, count, box); }
			QW_BOUNDS_TARGET u32	PlanarSize2Blocks(const SArgs &a, u32 first, u32 count, SBox &box) { return Blocks<SPlanar<true>>(a, first, count, box); }
			QW_BOUNDS_TARGET u32	MeshesBlocks(const SArgs &a, u32 first, u32 count, SBox &box) { return Blocks<SMeshes>(a, first, count, box); }
		}
	}
}

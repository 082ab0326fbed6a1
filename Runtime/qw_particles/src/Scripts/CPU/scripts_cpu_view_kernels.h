// The view queries over lane groups (scripts_cpu_lanes.h): distances to
// the views, the closest view and the view of a rank, projections and the
// frustum tests. Included by the baseline unit and by the AVX unit, which
// instantiate them on their own lane layers.
//
// The callers have views (a non-empty array): the "no views" results are
// theirs. A lane whose view index is out of range computes on a zero record
// and gets its default by selection.
#pragma once

#include "scripts_cpu_lanes.h"
#include "scripts_cpu_view_builds.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace ViewKernels
			{
			inline namespace QW_SIMD_ISA_NAMESPACE
			{
				constexpr size_t	kInvViewOffset = offsetof(SCollectionView, m_InvViewMatrix);
				constexpr size_t	kPositionOffset = kInvViewOffset + 12 * sizeof(float);
				constexpr size_t	kViewProjOffset = offsetof(SCollectionView, m_ViewProj);
				constexpr size_t	kInvViewProjOffset = offsetof(SCollectionView, m_InvViewProj);
				constexpr size_t	kPlanesOffset = offsetof(SCollectionView, m_FrustumPlanes);

				// Enough zeros for the largest field read (the six planes).
				alignas(16) inline constexpr float	kZeroRecord[24] = {};

				inline const float	*Field(const SCollectionView &view, size_t offset)
				{
					return reinterpret_cast<const float*>(reinterpret_cast<const u8*>(&view) + offset);
				}

				template<class L>
				struct TKernels
				{
					typedef typename L::Float	F;
					static constexpr u32		W = L::kLanes;
					template<u32 N> using TBlock = Lanes::SBlock<W, N>;

					struct SVec { F x, y, z; };

					static QW_FORCEINLINE SVec	Load3(const TBlock<3> &b) { return SVec{ L::Load(b.m_C[0]), L::Load(b.m_C[1]), L::Load(b.m_C[2]) }; }
					static QW_FORCEINLINE F		Dot3(F ax, F ay, F az, F bx, F by, F bz) { return L::Add(L::Add(L::Mul(ax, bx), L::Mul(ay, by)), L::Mul(az, bz)); }
					static QW_FORCEINLINE F		Dist2(const SVec &p, F vx, F vy, F vz)
					{
						const F	dx = L::Sub(p.x, vx), dy = L::Sub(p.y, vy), dz = L::Sub(p.z, vz);
						return L::Add(L::Add(L::Mul(dx, dx), L::Mul(dy, dy)), L::Mul(dz, dz));
					}
					static QW_FORCEINLINE F		Valid(const float *bits) { return L::Load(bits); }

					// Lanes [first, first + n) of a float3 stream: whole packed groups
					// straight from memory, the rest through the block.
					static QW_FORCEINLINE SVec	Read3(const TFloatStream &s, u32 first, u32 n, TBlock<3> &tmp)
					{
						SVec	v;
						if (n == W && s.Stride() == 12)
						{
							L::LoadPacked3(&s[first], v.x, v.y, v.z);
							return v;
						}
						tmp.Gather(s.Data(), s.Stride(), s.Stride() == 0 ? 0 : first, n);
						return Load3(tmp);
					}
					template<typename T>
					static QW_FORCEINLINE void	Write3(const TStridedMemoryView<T> &r, u32 first, u32 n, F x, F y, F z, TBlock<3> &tmp)
					{
						if (n == W && r.Stride() == 12)
							return L::StorePacked3(reinterpret_cast<float*>(&r[first]), x, y, z);
						L::Store(tmp.m_C[0], x);
						L::Store(tmp.m_C[1], y);
						L::Store(tmp.m_C[2], z);
						tmp.Scatter(r.Data(), r.Stride(), first, n);
					}
					template<typename T>
					static QW_FORCEINLINE void	Write1(const TStridedMemoryView<T> &r, u32 first, u32 n, F v, TBlock<1> &tmp)
					{
						if (n == W && r.Stride() == 4)
							return L::StoreU(reinterpret_cast<float*>(&r[first]), v);
						L::Store(tmp.m_C[0], v);
						tmp.Scatter(r.Data(), r.Stride(), first, n);
					}

					// The per-lane view fields of a group: N floats at `offset` of
					// each lane's view (zeros out of range) and the in-range mask;
					// when `extra` is given, plane numbers 0..5 move the offset by
					// 16 bytes each and other numbers count as out of range.
					template<u32 N>
					struct TFields
					{
						TBlock<N>			m_Block;
						alignas(32) float	m_Valid[W];

						QW_FORCEINLINE void	Gather(const TViews &views, const TIntStream &index, const TIntStream *plane, size_t offset, u32 first, u32 n)
						{
							for (u32 i = 0; i < W; ++i)
							{
								const u32	lane = first + (i < n ? i : n - 1);
								const u32	k = u32(index[index.Stride() == 0 ? 0 : lane]);
								u32			p = 0;
								if (plane != nullptr)
									p = u32((*plane)[plane->Stride() == 0 ? 0 : lane]);
								const bool	ok = k < views.Count() && p < 6;
								const float	*src = ok ? Field(views[k], offset + p * 16) : kZeroRecord;
								for (u32 c = 0; c < N; ++c)
									m_Block.m_C[c][i] = src[c];
								const u32	bits = ok ? 0xFFFFFFFFu : 0u;
								memcpy(&m_Valid[i], &bits, 4);
							}
						}
					};

					// Fields of a group: gathered once for a uniform index (and
					// plane), else per group.
					template<u32 N>
					struct TIndexedFields
					{
						TFields<N>			m_Fields;
						const TViews		&m_Views;
						const TIntStream	&m_Index;
						const TIntStream	*m_Plane;
						size_t				m_Offset;
						bool				m_Uniform;

						TIndexedFields(const TViews &views, const TIntStream &index, const TIntStream *plane, size_t offset)
						:	m_Views(views), m_Index(index), m_Plane(plane), m_Offset(offset)
						,	m_Uniform(index.Stride() == 0 && (plane == nullptr || plane->Stride() == 0))
						{
							if (m_Uniform)
								m_Fields.Gather(views, index, plane, offset, 0, 1);
						}
						QW_FORCEINLINE const TFields<N>	&Group(u32 first, u32 n)
						{
							if (!m_Uniform)
								m_Fields.Gather(m_Views, m_Index, m_Plane, m_Offset, first, n);
							return m_Fields;
						}
						// A uniform index that selects no view.
						bool	NoneValid() const { return m_Uniform && L::MaskBits(L::Load(m_Fields.m_Valid)) == 0; }
					};

					static QW_FORCEINLINE u32	GroupSize(u32 count, u32 first) { return count - first < W ? count - first : W; }

					// (x, y, z, 1) times a row-vector matrix.
					static QW_FORCEINLINE void	Transform(const TBlock<16> &m, const SVec &p, F out[4])
					{
						for (u32 c = 0; c < 4; ++c)
						{
							out[c] = L::Add(L::Add(L::Add(L::Mul(p.x, L::Load(m.m_C[c])), L::Mul(p.y, L::Load(m.m_C[4 + c]))),
													 L::Mul(p.z, L::Load(m.m_C[8 + c]))), L::Load(m.m_C[12 + c]));
						}
					}

					//------------------------------------------------------------------
					// Distances over every view.

					static void	Distance(const TStridedMemoryView<float> &result, const TFloatStream &position, const TViews &views)
					{
						TBlock<3>	in;
						TBlock<1>	out;
						const F		inf = L::Splat(INFINITY);
						for (u32 i = 0; i < result.Count(); i += W)
						{
							const u32	n = GroupSize(result.Count(), i);
							const SVec	p = Read3(position, i, n, in);
							F			best = inf;
							for (u32 v = 0; v < views.Count(); ++v)
							{
								const float	*q = Field(views[v], kPositionOffset);
								const F		d2 = Dist2(p, L::Splat(q[0]), L::Splat(q[1]), L::Splat(q[2]));
								best = L::Select(L::CmpLt(d2, best), d2, best);
							}
							Write1(result, i, n, L::Sqrt(best), out);
						}
					}

					static void	DistanceIndexed(const TStridedMemoryView<float> &result, const TFloatStream &position, const TIntStream &index, const TViews &views)
					{
						TIndexedFields<3>	fields(views, index, nullptr, kPositionOffset);
						TBlock<3>			in;
						TBlock<1>			out;
						for (u32 i = 0; i < result.Count(); i += W)
						{
							const u32		n = GroupSize(result.Count(), i);
							const TFields<3>	&f = fields.Group(i, n);
							const F	d = L::Sqrt(Dist2(Read3(position, i, n, in), L::Load(f.m_Block.m_C[0]), L::Load(f.m_Block.m_C[1]), L::Load(f.m_Block.m_C[2])));
							Write1(result, i, n, L::Select(Valid(f.m_Valid), d, L::Splat(INFINITY)), out);
						}
					}

					// Two or more views: the lowest index at the smallest squared
					// distance, -1 when every one is +inf or NaN.
					static void	Closest(const TStridedMemoryView<s32> &result, const TFloatStream &position, const TViews &views)
					{
						TBlock<3>	in;
						TBlock<1>	out;
						for (u32 i = 0; i < result.Count(); i += W)
						{
							const u32	n = GroupSize(result.Count(), i);
							const SVec	p = Read3(position, i, n, in);
							F			best = L::Splat(INFINITY);
							F			bestIndex = L::SplatBits(0xFFFFFFFFu);
							for (u32 v = 0; v < views.Count(); ++v)
							{
								const float	*q = Field(views[v], kPositionOffset);
								const F		d2 = Dist2(p, L::Splat(q[0]), L::Splat(q[1]), L::Splat(q[2]));
								const F		closer = L::CmpLt(d2, best);
								best = L::Select(closer, d2, best);
								bestIndex = L::Select(closer, L::SplatBits(v), bestIndex);
							}
							Write1(result, i, n, bestIndex, out);
						}
					}

					typedef SViewPair	SPair;

					// Rank `rank` (< n) of the pairs: a partition walk down to three
					// entries, then selection of the maximum.
					static s32	SelectRank(SPair *P, u32 n, u32 rank)
					{
						u32	lo = 0;
						u32	hi = n - 1;
						while (hi - lo >= 3)
						{
							const u32	m = lo + (hi - lo) / 4;
							std::swap(P[m], P[hi]);
							const float	v = P[hi].m_Key;
							u32			j = lo;
							for (u32 i = lo; i < hi; ++i)
							{
								if (v > P[i].m_Key)
								{
									std::swap(P[i], P[j]);
									++j;
								}
							}
							std::swap(P[j], P[hi]);
							if (j == rank)
								return P[j].m_Index;
							if (j > rank)
								hi = j - 1;
							else
								lo = j + 1;
						}
						while (lo < hi)
						{
							u32	m = hi;
							for (u32 i = hi; i-- > lo;)
							{
								if (P[i].m_Key >= P[m].m_Key)
									m = i;
							}
							if (m != hi)
								std::swap(P[m], P[hi]);
							--hi;
						}
						return P[rank].m_Index;
					}

					// Two or more views and a rank below their count. The pairs of
					// four lanes at a time live in `pairs` (n x 4 entries).
					static void	ClosestRank(const TStridedMemoryView<s32> &result, const TFloatStream &position, u32 rank, const TViews &views, SPair *pairs)
					{
						const u32	count = views.Count();
						Lanes::SBlock<4, 3>	in;
						alignas(16) float	d2[4];
						for (u32 i = 0; i < result.Count(); i += 4)
						{
							const u32	n = result.Count() - i < 4 ? result.Count() - i : 4;
							in.Gather(position.Data(), position.Stride(), position.Stride() == 0 ? 0 : i, n);
							const __m128	px = _mm_load_ps(in.m_C[0]), py = _mm_load_ps(in.m_C[1]), pz = _mm_load_ps(in.m_C[2]);
							for (u32 v = 0; v < count; ++v)
							{
								const float		*q = Field(views[v], kPositionOffset);
								const __m128	dx = _mm_sub_ps(px, _mm_set1_ps(q[0]));
								const __m128	dy = _mm_sub_ps(py, _mm_set1_ps(q[1]));
								const __m128	dz = _mm_sub_ps(pz, _mm_set1_ps(q[2]));
								_mm_store_ps(d2, _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
								for (u32 l = 0; l < 4; ++l)
									pairs[l * count + v] = SPair{ d2[l], s32(v) };
							}
							for (u32 l = 0; l < n; ++l)
								result[i + l] = SelectRank(pairs + l * count, count, rank);
						}
					}

					//------------------------------------------------------------------
					// Projections.

					enum EProjection { Project, ProjectW, Unproject };

					template<EProjection kMode>
					static void	Projection(const TStridedMemoryView<float> &result, const TFloatStream &point, const TIntStream &index, const TViews &views)
					{
						constexpr u32		kOut = kMode == ProjectW ? 4 : 3;
						TIndexedFields<16>	fields(views, index, nullptr, kMode == Unproject ? kInvViewProjOffset : kViewProjOffset);
						TBlock<3>			in;
						TBlock<kOut>		out;
						const F				inf = L::Splat(INFINITY);
						u32					i = 0;
						if constexpr (kMode != ProjectW)
						{
							// One valid view for the batch, packed streams: whole groups
							// with the matrix in registers.
							if (fields.m_Uniform && !fields.NoneValid() && point.Stride() == 12 && result.Stride() == 12)
							{
								F	m[16];
								for (u32 k = 0; k < 16; ++k)
									m[k] = L::Load(fields.m_Fields.m_Block.m_C[k]);
								for (; result.Count() - i >= W; i += W)
								{
									SVec	p;
									L::LoadPacked3(&point[i], p.x, p.y, p.z);
									F		v[4];
									for (u32 c = 0; c < 4; ++c)
										v[c] = L::Add(L::Add(L::Add(L::Mul(p.x, m[c]), L::Mul(p.y, m[4 + c])), L::Mul(p.z, m[8 + c])), m[12 + c]);
									L::StorePacked3(&result[i], L::Div(v[0], v[3]), L::Div(v[1], v[3]), L::Div(v[2], v[3]));
								}
							}
						}
						for (; i < result.Count(); i += W)
						{
							const u32		n = GroupSize(result.Count(), i);
							const TFields<16>	&f = fields.Group(i, n);
							F	v[4];
							Transform(f.m_Block, Read3(point, i, n, in), v);
							const F	valid = Valid(f.m_Valid);
							if constexpr (kMode == ProjectW)
							{
								for (u32 c = 0; c < kOut; ++c)
									L::Store(out.m_C[c], L::Select(valid, v[c], inf));
								out.Scatter(result.Data(), result.Stride(), i, n);
							}
							else
							{
								Write3(result, i, n, L::Select(valid, L::Div(v[0], v[3]), inf), L::Select(valid, L::Div(v[1], v[3]), inf),
									   L::Select(valid, L::Div(v[2], v[3]), inf), out);
							}
						}
					}

					static void	UnprojectedAxis(const TStridedMemoryView<float> &result, const TFloatStream &screen, const TIntStream &index, const TViews &views)
					{
						TIndexedFields<16>	matrix(views, index, nullptr, kInvViewProjOffset);
						TIndexedFields<3>	origin(views, index, nullptr, kPositionOffset);
						TBlock<2>			in;
						TBlock<3>			out;
						const F				inf = L::Splat(INFINITY);
						for (u32 i = 0; i < result.Count(); i += W)
						{
							const u32		n = GroupSize(result.Count(), i);
							const TFields<16>	&m = matrix.Group(i, n);
							const TFields<3>	&o = origin.Group(i, n);
							in.Gather(screen.Data(), screen.Stride(), screen.Stride() == 0 ? 0 : i, n);
							F	v[4];
							Transform(m.m_Block, SVec{ L::Load(in.m_C[0]), L::Load(in.m_C[1]), L::Splat(0.0f) }, v);
							const F	dx = L::Sub(L::Div(v[0], v[3]), L::Load(o.m_Block.m_C[0]));
							const F	dy = L::Sub(L::Div(v[1], v[3]), L::Load(o.m_Block.m_C[1]));
							const F	dz = L::Sub(L::Div(v[2], v[3]), L::Load(o.m_Block.m_C[2]));
							const F	s = L::Div(L::Splat(1.0f), L::Sqrt(Dot3(dx, dy, dz, dx, dy, dz)));
							const F	valid = Valid(m.m_Valid);
							Write3(result, i, n, L::Select(valid, L::Mul(dx, s), inf), L::Select(valid, L::Mul(dy, s), inf), L::Select(valid, L::Mul(dz, s), inf), out);
						}
					}

					//------------------------------------------------------------------
					// Frustum tests. The test value of a plane (n, d): a point's
					// signed distance, plus the radius for a sphere, twice the
					// distance of the box corner furthest inside for a box.

					enum EShape { Point, Sphere, Box };

					struct SShapeInputs
					{
						const TFloatStream	&m_A;		// point, centre or corner a
						const TFloatStream	*m_B;		// radius or corner b
					};

					template<EShape kShape>
					struct TShapeGroup
					{
						TBlock<3>	m_TA, m_TB;
						TBlock<1>	m_TR;
						SVec		m_A, m_B;		// point, centre or corner a; corner b
						F			m_R;			// radius

						QW_FORCEINLINE void	Gather(const SShapeInputs &s, u32 first, u32 n)
						{
							m_A = Read3(s.m_A, first, n, m_TA);
							if constexpr (kShape == Sphere)
							{
								if (n == W && s.m_B->Stride() == 4)
									m_R = L::LoadU(&(*s.m_B)[first]);
								else if (s.m_B->Stride() == 0)
									m_R = L::Splat((*s.m_B)[0]);
								else
								{
									m_TR.Gather(s.m_B->Data(), s.m_B->Stride(), first, n);
									m_R = L::Load(m_TR.m_C[0]);
								}
							}
							else if constexpr (kShape == Box)
								m_B = Read3(*s.m_B, first, n, m_TB);
						}
						QW_FORCEINLINE F	Value(F nx, F ny, F nz, F d) const
						{
							const SVec	&a = m_A;
							if constexpr (kShape == Box)
							{
								const SVec	&b = m_B;
								F	v = L::Mul(L::Add(a.x, b.x), nx);
								v = L::Add(v, L::Mul(L::Add(a.y, b.y), ny));
								v = L::Add(v, L::Mul(L::Add(a.z, b.z), nz));
								v = L::Add(v, L::Mul(L::Abs(L::Sub(b.x, a.x)), L::Abs(nx)));
								v = L::Add(v, L::Mul(L::Abs(L::Sub(b.y, a.y)), L::Abs(ny)));
								v = L::Add(v, L::Mul(L::Abs(L::Sub(b.z, a.z)), L::Abs(nz)));
								return L::Add(v, L::Mul(L::Splat(2.0f), d));
							}
							else
							{
								const F	f = L::Add(Dot3(nx, ny, nz, a.x, a.y, a.z), d);
								if constexpr (kShape == Sphere)
									return L::Add(f, m_R);
								else
									return f;
							}
						}
					};

					// True where every plane's value is at least 0 (NaN: false).
					template<EShape kShape>
					static void	IsVisible(const TStridedMemoryView<s32> &result, const SShapeInputs &shape, const TIntStream &index, const TViews &views)
					{
						TIndexedFields<24>	planes(views, index, nullptr, kPlanesOffset);
						if (planes.NoneValid())
						{
							for (u32 i = 0; i < result.Count(); ++i)
								result[i] = 0;
							return;
						}
						TShapeGroup<kShape>	g;
						TBlock<1>			out;
						const F				zero = L::Splat(0.0f);
						for (u32 i = 0; i < result.Count(); i += W)
						{
							const u32		n = GroupSize(result.Count(), i);
							const TFields<24>	&p = planes.Group(i, n);
							g.Gather(shape, i, n);
							F	inside = Valid(p.m_Valid);
							for (u32 k = 0; k < 6; ++k)
							{
								const F	v = g.Value(L::Load(p.m_Block.m_C[4 * k]), L::Load(p.m_Block.m_C[4 * k + 1]), L::Load(p.m_Block.m_C[4 * k + 2]),
												L::Load(p.m_Block.m_C[4 * k + 3]));
								inside = L::And(inside, L::CmpGe(v, zero));
							}
							Write1(result, i, n, inside, out);
						}
					}

					// True where the plane's value is below 0, and where the index
					// or the plane number selects no plane.
					template<EShape kShape>
					static void	IsOutsidePlane(const TStridedMemoryView<s32> &result, const SShapeInputs &shape, const TIntStream &plane,
											   const TIntStream &index, const TViews &views)
					{
						TIndexedFields<4>	fields(views, index, &plane, kPlanesOffset);
						TShapeGroup<kShape>	g;
						TBlock<1>			out;
						for (u32 i = 0; i < result.Count(); i += W)
						{
							const u32		n = GroupSize(result.Count(), i);
							const TFields<4>	&p = fields.Group(i, n);
							g.Gather(shape, i, n);
							const F	v = g.Value(L::Load(p.m_Block.m_C[0]), L::Load(p.m_Block.m_C[1]), L::Load(p.m_Block.m_C[2]), L::Load(p.m_Block.m_C[3]));
							Write1(result, i, n, L::Select(Valid(p.m_Valid), L::CmpLt(v, L::Splat(0.0f)), L::SplatBits(0xFFFFFFFFu)), out);
						}
					}
				};

				template<class L>
				struct TBuild
				{
					typedef TKernels<L>	K;
					static constexpr SBuild	kValue =
					{
						&K::Distance, &K::Closest, &K::ClosestRank,
						&K::template Projection<K::Project>, &K::template Projection<K::ProjectW>, &K::template Projection<K::Unproject>,
						&K::UnprojectedAxis,
					};
				};
			}
			}
		}
	}
}

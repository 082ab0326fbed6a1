// The mesh transform exec and its kernels: one row-major transform per
// enabled particle from its position, orientation and scale.
#include "rh_mesh_exec_common.h"
#include "rh_billboard_cpu.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"
#include "cp_value_types.h"
#include "mt_simd_sse2.h"

#include <cstring>

namespace Flarewisp
{
	namespace Drawers
	{
		namespace
		{
			// Backs the default position view of operator(): read with stride 0, its first three
			// floats put a whole page at the origin.
			alignas(16) const float	kZero4[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
			alignas(16) const float	kIdentityQuaternion[4] = { 0.0f, 0.0f, 0.0f, 1.0f };

			// Fixed site keys: the monitor's records read the same in every build.
			constexpr const char	kSlowPathKey4x4[] = "[l.707] @ ../../Runtime/qw_render_helpers/src/draw_requests/rh_mesh_transforms";
			constexpr const char	kSlowPathKey4x3[] = "[l.995] @ ../../Runtime/qw_render_helpers/src/draw_requests/rh_mesh_transforms";
			constexpr const char	kSlowPathMessage4x4[] = "Slow path taken in mesh-transform computation: strides / alignment";
			constexpr const char	kSlowPathMessage4x3[] = "Slow path taken in mesh-transform 4x3 computation: strides / alignment";

			// Particles per chunk: 64 4x4 transforms are 4 KiB of stack.
			constexpr u32	kChunk = 64;

			// The aligned SSE loads and stores of the vector loop fault on an address that is not
			// a multiple of 16, so _Compute asks this of the output and of the input bases before
			// it picks that loop.
			bool	_Aligned(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

			// The transform of one particle, as every path computes it.
			CFloat4x4	_Transform(const CFloat3 &p, const CFloat4 &q, const CFloat3 &s3, float s1, float meshScale, float positionScale)
			{
				// The position scale reaches only the translation, while the mesh scale and the
				// particle's own scales reach only the three rows above it. A position of (1, 2,
				// 3) with a position scale of 100 gives a last row of (100, 200, 300, 1) whatever
				// the mesh scale is.
				CFloat4x4	m = CFloat4x4::FromRotationTranslation(CQuaternion(q.x(), q.y(), q.z(), q.w()), CFloat4(p.x() * positionScale, p.y() * positionScale, p.z() * positionScale, 1.0f));
				const float	f[3] = { (s3.x() * s1) * meshScale, (s3.y() * s1) * meshScale, (s3.z() * s1) * meshScale };
				// Rows 0 to 2 are the images of the mesh axes, so scaling a whole row stretches
				// the mesh along its own axis before the rotation applies. With factors (2, 1, 1)
				// row 0 doubles in length and the other two keep theirs.
				for (u32 r = 0; r < 3; ++r)
					m[r] = CFloat4(m[r].x() * f[r], m[r].y() * f[r], m[r].z() * f[r], m[r].w());
				return m;
			}

			// The overloads of _Put and _PutLanes let one set of templated loops write both
			// formats; the 4x3 ones drop the w column, which the vector loop builds as the
			// constant (0, 0, 0, 1).
			void	_Put(CFloat4x4 *out, const CFloat4x4 &m) { *out = m; }
			void	_Put(CMeshTransform4x3 *out, const CFloat4x4 &m)
			{
				for (u32 r = 0; r < 4; ++r)
					(*out)[r] = CFloat3(m[r].x(), m[r].y(), m[r].z());
			}

			// Lane j of four transposed rows to one output transform.
			void	_PutLanes(CFloat4x4 *out, __m128 r0, __m128 r1, __m128 r2, __m128 r3)
			{
				// The aligned stores need out on a 16-byte boundary. _Compute checks the first
				// element, and a 64-byte element size keeps the later ones aligned too.
				float	*o = &(*out)[0][0];
				_mm_store_ps(o, r0);
				_mm_store_ps(o + 4, r1);
				_mm_store_ps(o + 8, r2);
				_mm_store_ps(o + 12, r3);
			}
			void	_PutLanes(CMeshTransform4x3 *out, __m128 r0, __m128 r1, __m128 r2, __m128 r3)
			{
				// Each row's fourth lane is overwritten by the next row; the last
				// row is written as exactly three floats.
				float	*o = &(*out)[0][0];
				_mm_storeu_ps(o, r0);
				_mm_storeu_ps(o + 3, r1);
				_mm_storeu_ps(o + 6, r2);
				// Floats 9 and 10 come from the low half of r3, and float 11 from its third lane,
				// moved down first. A full four-float store here would touch float 12, which is
				// past the buffer when this is its last transform.
				_mm_storel_pi(reinterpret_cast<__m64*>(o + 9), r3);
				_mm_store_ss(o + 11, _mm_movehl_ps(r3, r3));
			}

			// Three packed float3 (12 floats, 16-byte aligned) to x, y and z lanes.
			QW_FORCEINLINE void	_Load3x4(const float *p, __m128 &x, __m128 &y, __m128 &z)
			{
				// The registers hold a = x0 y0 z0 x1, b = y1 z1 x2 y2 and c = z2 x3 y3 z3. Each
				// output gathers its four values with two inner shuffles and one outer one; for x
				// these give (x0, x1, ..) and (x2, .., x3, ..), from which the outer shuffle picks
				// x0 x1 x2 x3.
				const __m128	a = _mm_load_ps(p), b = _mm_load_ps(p + 4), c = _mm_load_ps(p + 8);
				x = _mm_shuffle_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 0, 3, 0)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(0, 1, 0, 2)), _MM_SHUFFLE(2, 0, 1, 0));
				y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 0, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(0, 2, 0, 3)), _MM_SHUFFLE(2, 0, 2, 0));
				z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 1, 0, 2)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(0, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
			}

			// The inputs of one _Compute call after its defaults are filled in. The views may
			// point at local arrays of that call, so a copy of this struct must not outlive it.
			struct SKernelInputs
			{
				TStridedMemoryView<const CFloat3>	m_Positions;
				TStridedMemoryView<const CFloat4>	m_Orientations;
				TStridedMemoryView<const CFloat3>	m_Scales3;
				TStridedMemoryView<const float>		m_Scales;
				TStridedMemoryView<const u8>		m_Enabled;
				float	m_MeshScale;
				float	m_PositionScale;

				// Reads element i of four views without a bounds check of its own. _Compute sends
				// views shorter than the positions through a separate clamping loop before
				// anything calls this.
				CFloat4x4	Transform(u32 i) const
				{
					return _Transform(m_Positions[i], m_Orientations[i], m_Scales3[i], m_Scales[i], m_MeshScale, m_PositionScale);
				}
				bool	Enabled(u32 i) const { return m_Enabled.Empty() || m_Enabled[i] != 0; }
			};

			// Output is packed: w advances only for enabled particles, and the new w is returned.
			// Flags 1, 0, 1 starting from w = 0 fill out[0] and out[1] and return 2. Nonzero first
			// and w let the vector loop hand over its remainder.
			template<typename _Out>
			u32		_SlowLoop(_Out *out, const SKernelInputs &in, u32 first, u32 w)
			{
				for (u32 i = first; i < in.m_Positions.Count(); ++i)
				{
					if (in.Enabled(i))
						_Put(out + w++, in.Transform(i));
				}
				return w;
			}

			// Four particles per step: inputs of stride 0 are splatted, others
			// loaded packed and aligned; the remainder goes to the slow loop.
			template<typename _Out>
			u32		_VectorLoop(_Out *out, const SKernelInputs &in)
			{
				const u32	n = in.m_Positions.Count();
				const bool	constQ = in.m_Orientations.Stride() == 0, constS3 = in.m_Scales3.Stride() == 0, constS1 = in.m_Scales.Stride() == 0;
				// From here on the streams are walked as raw floats, which holds only for the
				// strides and alignments _Compute has tested. Element 0 exists because that
				// function returns early on zero particles.
				const float	*q = &in.m_Orientations[0][0];
				const float	*s3 = &in.m_Scales3[0][0];
				const float	*s1 = &in.m_Scales[0];
				const float	*p = &in.m_Positions[0][0];
				const __m128	one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), zero = _mm_setzero_ps();
				const __m128	M = _mm_set1_ps(in.m_MeshScale), P = _mm_set1_ps(in.m_PositionScale);
				// For a constant input this splat is the final value for the whole loop; for a
				// varying one it is overwritten in every step before it is used.
				__m128	QX = _mm_set1_ps(q[0]), QY = _mm_set1_ps(q[1]), QZ = _mm_set1_ps(q[2]), QW = _mm_set1_ps(q[3]);
				__m128	SX = _mm_set1_ps(s3[0]), SY = _mm_set1_ps(s3[1]), SZ = _mm_set1_ps(s3[2]);
				__m128	S1 = _mm_set1_ps(s1[0]);
				u32	w = 0, i = 0;
				// With n = 10 the steps start at 0 and 4, the loop leaves i at 8, and the slow
				// loop finishes particles 8 and 9.
				for (; i + 4 <= n; i += 4)
				{
					__m128	PX, PY, PZ;
					// i is a multiple of 4, so the offset grows by 12 floats, or 48 bytes, a step
					// and an aligned base stays aligned.
					_Load3x4(p + 3 * i, PX, PY, PZ);
					if (!constQ)
					{
						// Four consecutive quaternions are loaded as rows; the transpose turns
						// them into one register per component, lane j belonging to particle i +
						// j.
						QX = _mm_load_ps(q + 4 * i);
						QY = _mm_load_ps(q + 4 * i + 4);
						QZ = _mm_load_ps(q + 4 * i + 8);
						QW = _mm_load_ps(q + 4 * i + 12);
						_MM_TRANSPOSE4_PS(QX, QY, QZ, QW);
					}
					if (!constS3)
						_Load3x4(s3 + 3 * i, SX, SY, SZ);
					if (!constS1)
						S1 = _mm_load_ps(s1 + i);
					const __m128	xx = _mm_mul_ps(QX, QX), yy = _mm_mul_ps(QY, QY), zz = _mm_mul_ps(QZ, QZ);
					const __m128	xy = _mm_mul_ps(QX, QY), xz = _mm_mul_ps(QX, QZ), yz = _mm_mul_ps(QY, QZ);
					const __m128	wx = _mm_mul_ps(QW, QX), wy = _mm_mul_ps(QW, QY), wz = _mm_mul_ps(QW, QZ);
					// The factors are multiplied in the same order as in _Transform, (axis scale *
					// uniform scale) * mesh scale, so both paths round these products alike.
					const __m128	fx = _mm_mul_ps(_mm_mul_ps(SX, S1), M), fy = _mm_mul_ps(_mm_mul_ps(SY, S1), M), fz = _mm_mul_ps(_mm_mul_ps(SZ, S1), M);
					// The usual quaternion to matrix terms, valid for unit quaternions since
					// nothing here normalises. For a quarter turn about z, zz and wz are both 0.5,
					// so row 0 is (1 - 2 * 0.5, 2 * 0.5, 0) = (0, 1, 0) before scaling, and row 1
					// is (-1, 0, 0).
					__m128	a0 = _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(yy, zz))), fx);
					__m128	a1 = _mm_mul_ps(_mm_mul_ps(two, _mm_add_ps(xy, wz)), fx);
					__m128	a2 = _mm_mul_ps(_mm_mul_ps(two, _mm_sub_ps(xz, wy)), fx);
					__m128	a3 = zero;
					__m128	b0 = _mm_mul_ps(_mm_mul_ps(two, _mm_sub_ps(xy, wz)), fy);
					__m128	b1 = _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(xx, zz))), fy);
					__m128	b2 = _mm_mul_ps(_mm_mul_ps(two, _mm_add_ps(yz, wx)), fy);
					__m128	b3 = zero;
					__m128	c0 = _mm_mul_ps(_mm_mul_ps(two, _mm_add_ps(xz, wy)), fz);
					__m128	c1 = _mm_mul_ps(_mm_mul_ps(two, _mm_sub_ps(yz, wx)), fz);
					__m128	c2 = _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(xx, yy))), fz);
					__m128	c3 = zero;
					__m128	d0 = _mm_mul_ps(PX, P), d1 = _mm_mul_ps(PY, P), d2 = _mm_mul_ps(PZ, P), d3 = one;
					// Before the transposes a0 holds the first component of row 0 for four
					// particles; afterwards it holds the complete row 0 of the first particle.
					// That is why the stores below take registers of equal number: a2, b2, c2, d2
					// form the transform of particle i + 2.
					_MM_TRANSPOSE4_PS(a0, a1, a2, a3);
					_MM_TRANSPOSE4_PS(b0, b1, b2, b3);
					_MM_TRANSPOSE4_PS(c0, c1, c2, c3);
					_MM_TRANSPOSE4_PS(d0, d1, d2, d3);
					if (in.Enabled(i))
						_PutLanes(out + w++, a0, b0, c0, d0);
					if (in.Enabled(i + 1))
						_PutLanes(out + w++, a1, b1, c1, d1);
					if (in.Enabled(i + 2))
						_PutLanes(out + w++, a2, b2, c2, d2);
					if (in.Enabled(i + 3))
						_PutLanes(out + w++, a3, b3, c3, d3);
				}
				return _SlowLoop(out, in, i, w);
			}

			// Brings the inputs to one form, then takes the cheapest path that fits: clamped reads
			// for short views, one repeated matrix, the slow loop, translation-only updates, or
			// the vector loop. Each path packs the enabled particles in order and returns how many
			// it wrote, so out needs room for that many.
			template<typename _Out>
			u32		_Compute(_Out *out, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const CFloat4> &orientations,
							 const TStridedMemoryView<const CFloat3> &scales3, const TStridedMemoryView<const float> &scales,
							 const TStridedMemoryView<const u8> &enabled, float meshScale, float positionScale,
							 const char *slowKey, const char *slowMessage)
			{
				const u32	n = positions.Count();
				if (n == 0 || out == nullptr)
					return 0;
				// A local copy, because the views are replaced below while the caller's stay as
				// they were.
				SKernelInputs	in{ positions, orientations, scales3, scales, enabled, meshScale, positionScale };
				// Constant and absent inputs become aligned local constants of
				// stride 0 (absent: identity, (1, 1, 1), 1, every particle).
				alignas(16) float	cq[4], cs3[4], cs1[4], cp[4];
				// Copies exactly the floats the source has and zeroes the rest, so a three-float
				// source is not read beyond its end. The destinations are 16-byte aligned, which
				// lets a constant input pass the alignment test further down even if its source
				// would not.
				const auto	constant = [](float *dst, const float *src, u32 floats) { memcpy(dst, src, floats * sizeof(float)); for (u32 k = floats; k < 4; ++k) dst[k] = 0.0f; };
				if (in.m_Orientations.Empty())
					constant(cq, kIdentityQuaternion, 4);
				else if (in.m_Orientations.Stride() == 0)
					constant(cq, &in.m_Orientations[0][0], 4);
				if (in.m_Orientations.Empty() || in.m_Orientations.Stride() == 0)
					in.m_Orientations = TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(cq), n, 0);
				static const float	kOnes[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
				if (in.m_Scales3.Empty() || in.m_Scales3.Stride() == 0)
				{
					constant(cs3, in.m_Scales3.Empty() ? kOnes : &in.m_Scales3[0][0], 3);
					// The replacement view reports n elements, so a constant never counts as
					// shorter than the positions in the check below.
					in.m_Scales3 = TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(cs3), n, 0);
				}
				if (in.m_Scales.Empty() || in.m_Scales.Stride() == 0)
				{
					constant(cs1, in.m_Scales.Empty() ? kOnes : &in.m_Scales[0], 1);
					in.m_Scales = TStridedMemoryView<const float>(cs1, n, 0);
				}
				const bool	constPositions = in.m_Positions.Stride() == 0;
				if (constPositions)
				{
					constant(cp, &in.m_Positions[0][0], 3);
					in.m_Positions = TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(cp), n, 0);
				}
				// One flag shared by the page is settled here: zero means no output at all,
				// nonzero means the flags can be dropped, since an empty view enables every
				// particle.
				if (!in.m_Enabled.Empty() && in.m_Enabled.Stride() == 0)
				{
					if (in.m_Enabled[0] == 0)
						return 0;
					in.m_Enabled = TStridedMemoryView<const u8>();
				}
				// Views shorter than the positions are read as their last element.
				if ((!in.m_Enabled.Empty() && in.m_Enabled.Count() < n) || in.m_Orientations.Count() < n || in.m_Scales3.Count() < n || in.m_Scales.Count() < n)
				{
					u32	w = 0;
					for (u32 i = 0; i < n; ++i)
					{
						// With 2 elements, particle 5 reads index 1. The count cannot be 0 here:
						// absent orientations and scales were replaced above, and the flags are
						// tested for emptiness first.
						const auto	at = [i](u32 count) { return i < count ? i : count - 1; };
						if (!in.m_Enabled.Empty() && in.m_Enabled[at(in.m_Enabled.Count())] == 0)
							continue;
						_Put(out + w++, _Transform(in.m_Positions[i], in.m_Orientations[at(in.m_Orientations.Count())], in.m_Scales3[at(in.m_Scales3.Count())],
												   in.m_Scales[at(in.m_Scales.Count())], meshScale, positionScale));
					}
					return w;
				}

				const bool	constOthers = in.m_Orientations.Stride() == 0 && in.m_Scales3.Stride() == 0 && in.m_Scales.Stride() == 0;
				if (constPositions && constOthers)
				{
					const CFloat4x4	m = in.Transform(0);
					u32	w = 0;
					for (u32 i = 0; i < n; ++i)
					{
						if (in.Enabled(i))
							_Put(out + w++, m);
					}
					return w;
				}
				// The vector loop reads positions as packed float3, so a shared position with
				// varying orientations or scales is computed one particle at a time, without a
				// slow path report.
				if (constPositions)
					return _SlowLoop(out, in, 0, 0);
				// Only the bases need the alignment test. Four particles advance a float3 stream
				// by 48 bytes, a quaternion stream by 64 and a float stream by 16, all multiples
				// of 16.
				const bool	fast = _Aligned(out) && _Aligned(in.m_Positions.Data()) && in.m_Positions.Stride() == 12 &&
								   _Aligned(in.m_Orientations.Data()) && (in.m_Orientations.Stride() == 0 || in.m_Orientations.Stride() == 16) &&
								   _Aligned(in.m_Scales3.Data()) && (in.m_Scales3.Stride() == 0 || in.m_Scales3.Stride() == 12) &&
								   _Aligned(in.m_Scales.Data()) && (in.m_Scales.Stride() == 0 || in.m_Scales.Stride() == 4);
				if (!fast)
				{
					CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), slowKey, slowMessage);
					return _SlowLoop(out, in, 0, 0);
				}
				if (constOthers)
				{
					// Rows 0 to 2 once; only the translation changes.
					CFloat4x4	m = in.Transform(0);
					u32	w = 0;
					for (u32 i = 0; i < n; ++i)
					{
						if (!in.Enabled(i))
							continue;
						const CFloat3	&p = in.m_Positions[i];
						// Must build the translation exactly as _Transform does, since this row
						// replaces the one computed for particle 0.
						m[3] = CFloat4(p.x() * positionScale, p.y() * positionScale, p.z() * positionScale, 1.0f);
						_Put(out + w++, m);
					}
					return w;
				}
				return _VectorLoop(out, in);
			}
		}

		CMeshTransform4x3	FromRotationTranslation4x3(const CQuaternion &q, const CFloat3 &t)
		{
			const CFloat4x4	m = CFloat4x4::FromRotationTranslation(q, t);
			CMeshTransform4x3	out;
			_Put(&out, m);
			return out;
		}

		u32		ComputeMeshTransforms4x4(CFloat4x4 *out, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const CFloat4> &orientations,
										 const TStridedMemoryView<const CFloat3> &scales3, const TStridedMemoryView<const float> &scales,
										 const TStridedMemoryView<const u8> &enabled, float meshScale, float positionScale)
		{
			return _Compute(out, positions, orientations, scales3, scales, enabled, meshScale, positionScale, kSlowPathKey4x4, kSlowPathMessage4x4);
		}

		u32		ComputeMeshTransforms4x3(CMeshTransform4x3 *out, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const CFloat4> &orientations,
										 const TStridedMemoryView<const CFloat3> &scales3, const TStridedMemoryView<const float> &scales,
										 const TStridedMemoryView<const u8> &enabled, float meshScale, float positionScale)
		{
			return _Compute(out, positions, orientations, scales3, scales, enabled, meshScale, positionScale, kSlowPathKey4x3, kSlowPathMessage4x3);
		}

		// Writes the transforms of one page. Particles are computed in chunks into a stack buffer,
		// and the packed results are then copied one by one to their output entries, through the
		// index list when there is one. The page owns the output slots from m_ParticleOffset on,
		// m_RenderedCount of them.
		void	CMesh_Exec_Matrices::operator()(SMesh_ExecPage *page)
		{
			QW_PROFILE_SCOPE("operator()");
			const SMesh_DrawRequest	&request = *page->m_Request;
			const CMesh_CPU			&drawer = *static_cast<const CMesh_CPU*>(page->m_Drawer);
			const CExecTiming	timing(request);
			const SPageEntry		&entry = *page->m_Page;
			const u32	enabledCount = entry.m_RenderedCount;
			const u32	buckets = drawer.m_PerMeshBufferOffset.Count();
			if (enabledCount == 0 || buckets == 0 || OutputCount() == 0)
				return;
			// Exactly one output kind is written: the 4x4 view wins over the per-mesh views, and
			// the 4x3 view is the fallback.
			const bool	use4x4 = !m_Matrices.Empty();
			const bool	usePerMesh = !use4x4 && !m_PerMeshMatrices.Empty();
			const bool	use4x3 = !use4x4 && !usePerMesh;

			// Inputs of the page (defaults: origin, identity, scale 1, all enabled).
			const u32	count = entry.m_ParticleCount;
			TStridedMemoryView<const CFloat3>	positions = PageStream<CFloat3>(entry, request.m_PositionStreamId, BaseType_Float3);
			// An empty position view would make _Compute return 0 and draw nothing, hence a stride
			// 0 view that still reports the page's particle count.
			if (positions.Empty())
				positions = TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(kZero4), count, 0);
			const TStridedMemoryView<const CFloat4>	orientations = request.m_OrientationStreamId == kInvalidIndex ?
				TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(kIdentityQuaternion), count, 0) :
				PageStream<CFloat4>(entry, request.m_OrientationStreamId, BaseType_Quaternion);
			// The flag tells whether the one scale stream holds float3 or float values. The view
			// of the other kind stays empty, and _Compute reads it as ones.
			const bool	scale3 = (request.m_MeshFlags & 1) != 0;
			const TStridedMemoryView<const CFloat3>	scales3 = scale3 ? PageStream<CFloat3>(entry, request.m_ScaleStreamId, BaseType_Float3) : TStridedMemoryView<const CFloat3>();
			const TStridedMemoryView<const float>	scales = scale3 ? TStridedMemoryView<const float>() : PageStream<float>(entry, request.m_ScaleStreamId, BaseType_Float);
			const TStridedMemoryView<const u8>		enabled = PageStream<u8>(entry, request.m_EnabledStreamId, BaseType_Bool);

			const u32	*indices = drawer.m_Indices.Data();
			const u32	indexCount = drawer.m_Indices.Count();
			// One transform to its output entry; outputs past the end land on
			// the last entry.
			const auto	write = [&](u32 o, const void *m) {
				u32	d = o;
				if (indexCount != 0)
				{
					// A slot past the end of the index list has no destination and is dropped,
					// unlike a destination past the end of the output, which is clamped.
					if (o >= indexCount)
						return;
					d = indices[o];
				}
				if (use4x4)
				{
					const u32	e = d < m_Matrices.Count() ? d : m_Matrices.Count() - 1;
					memcpy(&m_Matrices[e], m, sizeof(CFloat4x4));
				}
				else if (use4x3)
				{
					const u32	e = d < m_Matrices4x3.Count() ? d : m_Matrices4x3.Count() - 1;
					memcpy(&m_Matrices4x3[e], m, sizeof(CMeshTransform4x3));
				}
				else
				{
					const u32	b = indexCount != 0 ? MeshExec::BucketOf(drawer, d) : 0;
					if (b >= m_PerMeshMatrices.Count())
						return;
					const TStridedMemoryView<CFloat4x4>	&view = m_PerMeshMatrices[b];
					if (view.Empty())
						return;
					// The index list counts entries over all buckets while a view starts at its
					// own bucket: with a bucket offset of 40, entry 47 is element 7 of that view.
					// Without indices everything goes to bucket 0 under its own number.
					const u32	local = indexCount != 0 ? d - drawer.m_PerMeshBufferOffset[b] : d;
					memcpy(&view[local < view.Count() ? local : view.Count() - 1], m, sizeof(CFloat4x4));
				}
			};

			// The output entries of a chunk are scattered over the buckets and
			// usually not in this processor's cache: asking for them (for
			// writing) before the chunk is computed overlaps those misses with
			// the maths instead of stalling the copies one by one.
			const auto	prefetch = [&](u32 first, u32 n) {
				if (indexCount == 0 || usePerMesh)
					return;
				// Cut at the end of the index list because indices[o] is really read here; the
				// prefetches themselves are hints and change no result.
				const u32	end = first + n < indexCount ? first + n : indexCount;
				for (u32 o = first; o < end; ++o)
				{
					const u32	d = indices[o];
					if (use4x4 && d < m_Matrices.Count())
						__builtin_prefetch(&m_Matrices[d], 1);
					else if (use4x3 && d < m_Matrices4x3.Count())
						__builtin_prefetch(&m_Matrices4x3[d], 1);
				}
			};

			// The alignment lets the output pass the test for the vector loop. In 4x3 mode the
			// same bytes are reused as an array of 48-byte transforms.
			alignas(16) CFloat4x4	local[kChunk];
			static_assert(sizeof(CMeshTransform4x3) * kChunk <= sizeof(local), "4x3 chunks fit the same buffer");
			// c counts particles read and w transforms written. They drift apart as soon as a
			// particle is disabled: a full chunk with 50 enabled particles moves c by 64 and w by
			// 50.
			u32	c = 0, w = 0;
			while (w < enabledCount && c < count)
			{
				const u32	n = count - c < kChunk ? count - c : kChunk;
				prefetch(page->m_ParticleOffset + w, n < enabledCount - w ? n : enabledCount - w);
				u32	k;
				if (use4x3)
				{
					CMeshTransform4x3	*out4x3 = reinterpret_cast<CMeshTransform4x3*>(local);
					k = ComputeMeshTransforms4x3(out4x3, MeshExec::Window(positions, c, n), MeshExec::Window(orientations, c, n), MeshExec::Window(scales3, c, n),
												 MeshExec::Window(scales, c, n), MeshExec::Window(enabled, c, n), m_MeshScale, m_PositionScale);
					// More enabled flags than m_RenderedCount must not spill into slots beyond
					// this page's share, so the surplus is cut off.
					k = k < enabledCount - w ? k : enabledCount - w;
					for (u32 j = 0; j < k; ++j)
						write(page->m_ParticleOffset + w + j, out4x3 + j);
				}
				else
				{
					k = ComputeMeshTransforms4x4(local, MeshExec::Window(positions, c, n), MeshExec::Window(orientations, c, n), MeshExec::Window(scales3, c, n),
												 MeshExec::Window(scales, c, n), MeshExec::Window(enabled, c, n), m_MeshScale, m_PositionScale);
					k = k < enabledCount - w ? k : enabledCount - w;
					for (u32 j = 0; j < k; ++j)
						write(page->m_ParticleOffset + w + j, local + j);
				}
				w += k;
				c += n;
			}
			// A page whose enabled bytes count fewer particles than its enabled
			// count: the positions it owns but did not reach are zeroed.
			if (w < enabledCount)
			{
				// A zero matrix collapses the mesh to a point instead of leaving old contents in
				// the slot. In 4x3 mode only the first 48 of its 64 bytes are copied.
				const CFloat4x4	zero(0.0f);
				for (; w < enabledCount; ++w)
					write(page->m_ParticleOffset + w, &zero);
			}
		}
	}
}

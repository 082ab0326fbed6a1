// The anim-track descriptor's sampling: positions, orientations and scales
// of a track at a batch of cursors, points carried by a track, and the
// static placement applied after them.
//
// Cursors go through in chunks of 128 (their times and sampled values fit
// small stack buffers). When every element may name its own track, the
// elements are first sorted into per-track segments by a counting pass, each
// track's curve is evaluated once over its segment, and the results are
// gathered back into element order.
#include "ps_samplers_animtrack.h"

#include "kr_profiler.h"
#include "mt_array_transforms.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		typedef CParticleSamplerDescriptor_AnimTrack_Default	CDefault;
		typedef CDefault::CCursors								CCursors;
		typedef CDefault::CTrackIndices							CTrackIndices;

		constexpr u32	kChunk = 128;
		// Counted in elements. Sixteen floats are 64 bytes and sixteen packed float3 are 192, so
		// each segment starts on a 16-byte boundary even though most single float3 elements do
		// not.
		constexpr u32	kSegmentAlign = 16;
		constexpr u32	kTranslate = CDefault::Transform_Translate;
		constexpr u32	kRotate = CDefault::Transform_Rotate;
		constexpr u32	kScale = CDefault::Transform_Scale;
		constexpr float	kDegreesToRadians = 0.017453294f;
		// The bucketed path's scratch block stays on the stack up to this size.
		constexpr u32	kStackScratchBytes = 4096;

		const CFloat3		kZero(0.0f);
		const CFloat3		kOne(1.0f);
		const CQuaternion	kIdentity;

		// The curves of one track that a mask asks for, and its time range.
		struct SSelection
		{
			// A null curve means either that the track has none or that the mask did not ask for
			// it; later code treats both alike. The selection only borrows these pointers from the
			// track.
			const CCurveDescriptor	*m_Translation = nullptr;
			const CCurveDescriptor	*m_Rotation = nullptr;
			const CCurveDescriptor	*m_Scale = nullptr;
			CFloat2					m_TimeRange = CFloat2(0.0f);

			bool	Usable() const { return m_Translation != nullptr || m_Rotation != nullptr || m_Scale != nullptr; }
		};

		// Masking happens once here, so the sampling loops test pointers and never look at the
		// flags again.
		SSelection	Select(const CDefault::STrack &track, u32 flags)
		{
			SSelection	s;
			s.m_Translation = (flags & kTranslate) != 0 ? track.m_Translation : nullptr;
			s.m_Rotation = (flags & kRotate) != 0 ? track.m_Rotation : nullptr;
			s.m_Scale = (flags & kScale) != 0 ? track.m_Scale : nullptr;
			s.m_TimeRange = track.m_TimeRange;
			return s;
		}

		// The single-track rule: the index read unsigned, clamped to the last track.
		SSelection	SelectUniform(const CDefault &desc, const CTrackIndices &indices, u32 flags)
		{
			const u32	count = desc.m_Tracks.Count();
			// With no tracks the selection stays empty, which leads callers to their fallback and
			// also keeps count - 1 below from wrapping.
			if (count == 0)
				return SSelection();
			// Only element 0 is read, and a missing index view means track 0. Read unsigned, -1
			// becomes 4294967295 and is clamped: with 3 tracks it selects track 2, whereas
			// BucketOf sends the same -1 to track 0.
			const u32	index = indices.Data() != nullptr && indices.Count() != 0 ? u32(indices[0]) : 0u;
			return Select(desc.m_Tracks[index < count ? index : count - 1], flags);
		}

		// The per-element rule: negative indices count for track 0.
		inline u32	BucketOf(s32 index, u32 count)
		{
			// Needs count to be at least 1. With 3 tracks, indices -5, 1 and 9 give tracks 0, 1
			// and 2.
			return index < 0 ? 0u : (u32(index) < count ? u32(index) : count - 1);
		}

		// Elements written: one for a stride-0 destination.
		template<typename T>
		inline u32	WrittenCount(const TStridedMemoryView<T> &dst)
		{
			return dst.Stride() == 0 ? (dst.Count() != 0 ? 1u : 0u) : dst.Count();
		}

		template<typename T>
		void	Fill(const TStridedMemoryView<T> &dst, u32 first, u32 end, const T &value)
		{
			// Takes the range as it is and has no stride-0 case of its own, so callers bound `end`
			// with WrittenCount.
			for (u32 i = first; i < end; ++i)
				dst[i] = value;
		}

		// Times of cursors [first, first + n) into `out`. With `whenFinite`,
		// a range of non-finite extent leaves the cursors as they are.
		void	MapTimes(const CCursors &cursors, u32 first, u32 n, const CFloat2 &range, bool whenFinite, float *out)
		{
			// Cursors are fractions of the track's range: for a range of 2 to 6, a cursor of 0.25
			// gives 2 + 0.25 * 4 = 3. Nothing is clamped in this function.
			const float	start = range.x();
			const float	extent = range.y() - range.x();
			if (whenFinite && !std::isfinite(extent))
			{
				for (u32 i = 0; i < n; ++i)
					out[i] = cursors[first + i];
				return;
			}
			// Packed cursors are read through a plain pointer, which spares the stride arithmetic
			// per element; the result is the same as in the general loop below.
			if (cursors.Stride() == sizeof(float))
			{
				const float	*c = &cursors[first];
				for (u32 i = 0; i < n; ++i)
					out[i] = start + c[i] * extent;
				return;
			}
			for (u32 i = 0; i < n; ++i)
				out[i] = start + cursors[first + i] * extent;
		}

		// Euler angles (degrees) into quaternions of the global frame.
		inline CQuaternion	FromDegrees(const CFloat3 &angles, ECoordinateFrame frame)
		{
			return CCoordinateFrame::QuaternionFromEulerAngles(CFloat3(angles.x() * kDegreesToRadians, angles.y() * kDegreesToRadians, angles.z() * kDegreesToRadians), frame);
		}

		// Orientations of a rotation curve at `times` into `dst` [first, first + n).
		bool	EvalOrientations(const CCurveDescriptor &curve, const float *times, u32 n, const TStridedMemoryView<CQuaternion> &dst, u32 first)
		{
			const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
			CFloat3	angles[kChunk];
			// The bucketed path can pass a whole segment at once, so the times are split to fit
			// `angles`.
			for (u32 base = 0; base < n; base += kChunk)
			{
				const u32	m = n - base < kChunk ? n - base : kChunk;
				// On failure earlier chunks have already been written, so the caller must
				// overwrite the whole range with its fallback.
				if (!curve.EvalClamped3(TMemoryView<const float>(times + base, m), TStridedMemoryView<CFloat3>(angles, m)))
					return false;
				for (u32 i = 0; i < m; ++i)
					dst[first + base + i] = FromDegrees(angles[i], frame);
			}
			return true;
		}

		// Compares all sixteen elements with a tolerance of 1e-6, so a placement that differs from
		// identity only by rounding can be skipped.
		bool	IsNearIdentity(const CFloat4x4 &m)
		{
			const CFloat4x4	identity = CFloat4x4::Identity();
			for (u32 r = 0; r < 4; ++r)
				for (u32 c = 0; c < 4; ++c)
					if (fabsf(m[r][c] - identity[r][c]) > 1e-6f)
						return false;
			return true;
		}

		// Hamilton product s * q.
		inline CQuaternion	Compose(const CQuaternion &s, const CQuaternion &q)
		{
			// Arguments go in as x, y, z, w. The product does not commute: with the static
			// rotation `s` on the left, the curve's rotation `q` acts first.
			return CQuaternion(s.w() * q.x() + s.x() * q.w() + s.y() * q.z() - s.z() * q.y(),
							   s.w() * q.y() - s.x() * q.z() + s.y() * q.w() + s.z() * q.x(),
							   s.w() * q.z() + s.x() * q.y() - s.y() * q.x() + s.z() * q.w(),
							   s.w() * q.w() - s.x() * q.x() - s.y() * q.y() - s.z() * q.z());
		}

		//------------------------------------------------------------------------
		// Carrying points

		// Points [first, first + n) of `in` carried into `out` by the selected
		// curves: out = T + R (S * in). `cursors` are read from `first` too (a
		// stride-0 view: one time for every point). A curve that cannot be
		// evaluated leaves its step out; with no step left the points are copied.
		void	CarryPoints(const SSelection &sel, const TStridedMemoryView<const CFloat3> &in, const TStridedMemoryView<CFloat3> &out,
							const CCursors &cursors, u32 first, u32 n)
		{
			// With one shared cursor each curve is evaluated for a single time per chunk, and
			// values[0] then serves all m points.
			const bool				uniform = cursors.Stride() == 0;
			const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
			float	times[kChunk];
			CFloat3	values[kChunk];
			for (u32 base = first; base < first + n; base += kChunk)
			{
				const u32	m = first + n - base < kChunk ? first + n - base : kChunk;
				const u32	t = uniform ? 1u : m;
				MapTimes(cursors, uniform ? 0u : base, t, sel.m_TimeRange, true, times);
				const TMemoryView<const float>	tv(times, t);
				const TStridedMemoryView<CFloat3>	vv(values, t);
				// The source of a step: the input, then the previous step's result.
				bool	carried = false;
				// Lets each step take the previous result without knowing which steps ran. Element
				// i is read before it is written at the same index, so `in` and `out` may be the
				// same array, which the bucketed path relies on.
				auto	source = [&](u32 i) -> CFloat3 { return carried ? out[base + i] : in[base + i]; };
				// Scale, rotation, translation is the required order. With scale 2, a half turn
				// about z and translation (1, 0, 0), the point (1, 0, 0) becomes (2, 0, 0), then
				// (-2, 0, 0), then (-1, 0, 0).
				if (sel.m_Scale != nullptr)
				{
					QW_PROFILE_SCOPE_COLOR("samplerScale->Sample", 0.0f, 1.0f, 1.0f, 1.0f, 0);
					if (sel.m_Scale->EvalClamped3(tv, vv))
					{
						for (u32 i = 0; i < m; ++i)
							out[base + i] = source(i) * values[uniform ? 0 : i];
						// Set only after the loop, because `source` must keep reading the input
						// until the whole chunk has been written.
						carried = true;
					}
				}
				if (sel.m_Rotation != nullptr)
				{
					QW_PROFILE_SCOPE_COLOR("samplerRotate->Sample", 0.0f, 1.0f, 0.8f, 1.0f, 0);
					if (sel.m_Rotation->EvalClamped3(tv, vv))
					{
						if (uniform)
						{
							// One quaternion for the chunk avoids repeating the conversion from
							// Euler angles for each point.
							const CQuaternion	q = FromDegrees(values[0], frame);
							for (u32 i = 0; i < m; ++i)
								out[base + i] = CQuaternion::Rotate(q, source(i));
						}
						else
						{
							for (u32 i = 0; i < m; ++i)
								out[base + i] = CQuaternion::Rotate(FromDegrees(values[i], frame), source(i));
						}
						carried = true;
					}
				}
				if (sel.m_Translation != nullptr)
				{
					QW_PROFILE_SCOPE_COLOR("samplerTranslate->Sample", 0.0f, 1.0f, 0.6f, 1.0f, 0);
					if (sel.m_Translation->EvalClamped3(tv, vv))
					{
						for (u32 i = 0; i < m; ++i)
							out[base + i] = source(i) + values[uniform ? 0 : i];
						carried = true;
					}
				}
				// `carried` starts anew with each chunk, so a chunk in which no curve could be
				// evaluated still delivers its input points.
				if (!carried)
				{
					for (u32 i = 0; i < m; ++i)
						out[base + i] = in[base + i];
				}
			}
		}

		void	CopyPoints(const TStridedMemoryView<CFloat3> &dst, const TStridedMemoryView<const CFloat3> &points, u32 n)
		{
			// Without points, or when points and destination start at the same address, there is
			// nothing to copy.
			if (points.Data() == nullptr || static_cast<const void*>(points.Data()) == static_cast<const void*>(dst.Data()))
				return;
			if (points.Stride() == 12 && dst.Stride() == 12)
			{
				// The views may overlap, which memmove allows and memcpy does not.
				memmove(dst.Data(), points.Data(), u64(n) * 12);
				return;
			}
			for (u32 i = 0; i < n; ++i)
				dst[i] = points[i];
		}

		//------------------------------------------------------------------------
		// The bucketed path

		enum EOperation { Op_Position, Op_Scale, Op_Orientation, Op_Transform };

		// One record per track. m_Offset is the first slot of its segment and m_Next a running
		// position inside it, used once when elements are sorted in and again when results are
		// read back.
		struct SBucket
		{
			SSelection	m_Selection;
			u32			m_Count = 0;
			u32			m_Offset = 0;
			u32			m_Next = 0;
		};

		// The scratch of one call: on the stack when small, else from the heap.
		class CScratch
		{
		public:
			~CScratch()
			{
				// The heap block lives as long as the object, so pointers from Get must not be
				// kept beyond its scope.
				if (m_Heap != nullptr)
					Mem::_RawFree(m_Heap);
			}
			// Meant for one call per object, since m_Heap remembers a single block. The result may
			// be null when the heap allocation fails, and both sources are aligned to 16 bytes.
			void	*Get(u64 bytes)
			{
				if (bytes <= sizeof(m_Stack))
					return m_Stack;
				m_Heap = Mem::_RawAlloc(bytes, 16);
				return m_Heap;
			}

		private:
			alignas(16) u8	m_Stack[kStackScratchBytes];
			void			*m_Heap = nullptr;
		};

		// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32.
		inline u64	AlignUp16(u64 bytes) { return (bytes + 15) & ~u64(15); }

		// Samples (or carries) per-element tracks. `dst3` or `dstQ` is the
		// destination of the operation. False when the scratch could not be
		// allocated (nothing written).
		bool	SampleBucketed(const CDefault &desc, EOperation op, u32 flags, u32 n, const TStridedMemoryView<CFloat3> &dst3, const TStridedMemoryView<CQuaternion> &dstQ,
							   const TStridedMemoryView<const CFloat3> &points, const CCursors &cursors, const CTrackIndices &indices)
		{
			const u32	tracks = desc.m_Tracks.Count();
			const u32	elementSize = op == Op_Orientation ? 16u : 12u;
			CScratch	scratch;
			// Counting needs the buckets first; their records come from the
			// same block as the arrays they lay out, so the block is sized in two
			// steps: the records alone on the stack when they fit, then the whole.
			const u64	recordBytes = AlignUp16(u64(tracks) * sizeof(SBucket));
			// An upper bound taken before counting: rounding adds at most 15 slots per track. For
			// n = 100 and 3 tracks it is 148, aligned to 160; counts of 33, 33 and 34 then use 3 *
			// 48 = 144 of them.
			const u64	maxTotal = AlignUp16(u64(n) + u64(tracks) * kSegmentAlign);
			// The block holds records, times and results in that order. Each part has a size that
			// is a multiple of 16 bytes, so the next one starts aligned.
			const u64	bytes = recordBytes + maxTotal * 4 + maxTotal * elementSize;
			u8	*block = static_cast<u8*>(scratch.Get(bytes));
			if (block == nullptr)
				return false;
			SBucket	*buckets = reinterpret_cast<SBucket*>(block);
			for (u32 b = 0; b < tracks; ++b)
			{
				// The records are constructed in raw memory and no destructor is run for them, so
				// SBucket must not own anything.
				new (&buckets[b]) SBucket();
				buckets[b].m_Selection = Select(desc.m_Tracks[b], flags);
			}
			for (u32 i = 0; i < n; ++i)
				++buckets[BucketOf(indices[i], tracks)].m_Count;
			u32	total = 0;
			for (u32 b = 0; b < tracks; ++b)
			{
				// Turns counts into segment starts: counts of 5, 0 and 20 give offsets 0, 16 and
				// 16 and a total of 48.
				buckets[b].m_Offset = total;
				total += (buckets[b].m_Count + kSegmentAlign - 1) & ~(kSegmentAlign - 1);
			}
			float	*times = reinterpret_cast<float*>(block + recordBytes);
			u8		*results = block + recordBytes + maxTotal * 4;
			const TStridedMemoryView<CFloat3>		results3(reinterpret_cast<CFloat3*>(results), total, 12);
			const TStridedMemoryView<CQuaternion>	resultsQ(reinterpret_cast<CQuaternion*>(results), total, 16);

			{
				QW_PROFILE_SCOPE_COLOR("Dispatch Cursors", 0.0f, 1.0f, 0.5f, 1.0f, 0);
				for (u32 i = 0; i < n; ++i)
				{
					SBucket		&bucket = buckets[BucketOf(indices[i], tracks)];
					// Slots are handed out in element order. With offsets 0 and 16, the indices 1,
					// 0, 1 go to slots 16, 0 and 17.
					const u32	slot = bucket.m_Offset + bucket.m_Next++;
					if (op == Op_Transform)
					{
						// Cursors are stored unmapped here because CarryPoints maps them itself;
						// mapping them now would apply the time range twice. Copying the points
						// also means that all input is read before the destination is written, so
						// both may share memory.
						times[slot] = cursors[i];
						results3[slot] = points[i];
					}
					else
					{
						const CFloat2	&r = bucket.m_Selection.m_TimeRange;
						times[slot] = r.x() + cursors[i] * (r.y() - r.x());
					}
				}
			}

			for (u32 b = 0; b < tracks; ++b)
			{
				const SBucket	&bucket = buckets[b];
				// Besides saving work, this avoids addressing past the results: a trailing empty
				// bucket has an offset equal to `total`.
				if (bucket.m_Count == 0)
					continue;
				const u32		first = bucket.m_Offset;
				const u32		end = first + bucket.m_Count;
				const float		*t = times + first;
				const TMemoryView<const float>	tv(t, bucket.m_Count);
				const SSelection	&sel = bucket.m_Selection;
				switch (op)
				{
				case Op_Position:
					// The fallback covers this track's segment only, so other tracks keep their
					// samples when one has no curve or its evaluation fails.
					if (sel.m_Translation == nullptr || !sel.m_Translation->EvalClamped3(tv, TStridedMemoryView<CFloat3>(&results3[first], bucket.m_Count, 12)))
						Fill(results3, first, end, kZero);
					break;
				case Op_Scale:
					if (sel.m_Scale == nullptr || !sel.m_Scale->EvalClamped3(tv, TStridedMemoryView<CFloat3>(&results3[first], bucket.m_Count, 12)))
						Fill(results3, first, end, kOne);
					break;
				case Op_Orientation:
					if (sel.m_Rotation == nullptr || !EvalOrientations(*sel.m_Rotation, t, bucket.m_Count, resultsQ, first))
						Fill(resultsQ, first, end, kIdentity);
					break;
				case Op_Transform:
					// Without a curve the segment already holds the input points, which are then
					// gathered back unchanged.
					if (sel.Usable())
					{
						// Uniform cursors stay uniform: one time for the whole segment.
						const CCursors	c = cursors.Stride() == 0 ? cursors : CCursors(times, total);
						// Input and output are the same array, and the views span all segments
						// because CarryPoints indexes points and per-element cursors from `first`.
						CarryPoints(sel, TStridedMemoryView<const CFloat3>(results3.Data(), total, 12), results3, c, first, bucket.m_Count);
					}
					break;
				}
			}

			{
				QW_PROFILE_SCOPE_COLOR("Scatter out samples", 0.0f, 1.0f, 0.5f, 1.0f, 0);
				// The positions restart so that the loop below repeats the sequence of the first
				// pass and finds each element's result in the slot that pass gave it.
				for (u32 b = 0; b < tracks; ++b)
					buckets[b].m_Next = 0;
				for (u32 i = 0; i < n; ++i)
				{
					SBucket		&bucket = buckets[BucketOf(indices[i], tracks)];
					const u32	slot = bucket.m_Offset + bucket.m_Next++;
					if (op == Op_Orientation)
						dstQ[i] = resultsQ[slot];
					else
						dst3[i] = results3[slot];
				}
			}
			return true;
		}

		// Per-element views must cover the batch; a shorter one limits it.
		inline u32	BatchCount(u32 n, const CCursors &cursors, const CTrackIndices &indices, bool perElementIndices)
		{
			// A missing cursor view makes the batch empty, so the destination is left as it was.
			if (cursors.Data() == nullptr)
				return 0;
			// Stride-0 cursors hold one value for any number of elements, so their count does not
			// limit the batch.
			if (cursors.Stride() != 0 && cursors.Count() < n)
				n = cursors.Count();
			if (perElementIndices && indices.Count() < n)
				n = indices.Count();
			return n;
		}
	}

	//----------------------------------------------------------------------------
	// Static placement

	CFloat4x4	CDefault::StaticMatrix(u32 flags) const
	{
		CFloat4x4	m = CFloat4x4::Identity();
		// Rotation without scale must come from the matrix free of scale, as the rows of the other
		// one carry it. Only the chosen pointer is dereferenced, and it must be set.
		const CFloat4x4	&src = (flags & kScale) != 0 ? *m_Transform : *m_TransformNoScale;
		if ((flags & kRotate) != 0)
		{
			// Rows 0 to 2 are the basis vectors; row 3, the translation, is handled separately
			// below.
			for (u32 r = 0; r < 3; ++r)
				m[r] = src[r];
		}
		else if ((flags & kScale) != 0)
		{
			const CFloat3	x(src[0].x(), src[0].y(), src[0].z());
			const CFloat3	y(src[1].x(), src[1].y(), src[1].z());
			const CFloat3	z(src[2].x(), src[2].y(), src[2].z());
			// Row lengths lose the sign of a mirrored basis, which the determinant still shows;
			// the sign is then put on x. Rows (0, 2, 0), (-3, 0, 0), (0, 0, 4) have determinant 24
			// and give the diagonal 2, 3, 4, without the rotation.
			const float		det = Dot(x, Cross(y, z));
			m[0].x() = det < 0.0f ? -x.Length() : x.Length();
			m[1].y() = y.Length();
			m[2].z() = z.Length();
		}
		if ((flags & kTranslate) != 0)
			m[3] = src[3];
		return m;
	}

	CQuaternion	CDefault::StaticRotation() const
	{
		// The extraction below expects unit-length rows, hence the matrix without scale.
		const CFloat4x4	&m = *m_TransformNoScale;
		const float	m00 = m[0].x(), m11 = m[1].y(), m22 = m[2].z();
		const float	trace = m00 + m11 + m22;
		float	x, y, z, w;
		// Each branch divides by a component known to be large. A positive trace means s is above
		// 2; identity has trace 3, so s = 4 and w = 1.
		if (trace > 0.0f)
		{
			const float	s = 2.0f * sqrtf(trace + 1.0f);
			w = 0.25f * s;
			x = (m[1].z() - m[2].y()) / s;
			y = (m[2].x() - m[0].z()) / s;
			z = (m[0].y() - m[1].x()) / s;
		}
		else if (m00 >= m11 && m00 >= m22)
		{
			const float	s = 2.0f * sqrtf(1.0f + m00 - m11 - m22);
			x = 0.25f * s;
			w = (m[1].z() - m[2].y()) / s;
			y = (m[0].y() + m[1].x()) / s;
			z = (m[2].x() + m[0].z()) / s;
		}
		else if (m11 >= m22)
		{
			const float	s = 2.0f * sqrtf(1.0f + m11 - m00 - m22);
			y = 0.25f * s;
			w = (m[2].x() - m[0].z()) / s;
			x = (m[0].y() + m[1].x()) / s;
			z = (m[1].z() + m[2].y()) / s;
		}
		else
		{
			const float	s = 2.0f * sqrtf(1.0f + m22 - m00 - m11);
			z = 0.25f * s;
			w = (m[0].y() - m[1].x()) / s;
			x = (m[2].x() + m[0].z()) / s;
			y = (m[1].z() + m[2].y()) / s;
		}
		// Normalising removes rounding left in the matrix, and a zero length yields the default
		// quaternion instead of a division by zero.
		const float	n = sqrtf(x * x + y * y + z * z + w * w);
		return n > 0.0f ? CQuaternion(x / n, y / n, z / n, w / n) : CQuaternion();
	}

	namespace
	{
		void	ApplyStaticMatrix(const CDefault &desc, const TStridedMemoryView<CFloat3> &dst, u32 n, u32 flags)
		{
			if (n == 0)
				return;
			const CFloat4x4	m = desc.StaticMatrix(flags);
			if (!IsNearIdentity(m))
				SIMD::TransformPositions(m, dst.Data(), dst.Stride(), n);
		}

		void	ApplyStaticRotation(const CDefault &desc, const TStridedMemoryView<CQuaternion> &dst, u32 n)
		{
			if (n == 0)
				return;
			// The absolute value is needed because q and -q are the same rotation. The threshold
			// skips static turns of roughly 0.05 degrees or less.
			const CQuaternion	s = desc.StaticRotation();
			if (fabsf(s.w()) >= 0.9999999f)
				return;
			for (u32 i = 0; i < n; ++i)
				dst[i] = Compose(s, dst[i]);
		}

		// Positions (translation curve, flags 7) and scales (scale curve, flags 4).
		void	SampleVectors(const CDefault &desc, EOperation op, const TStridedMemoryView<CFloat3> &dst, const CCursors &cursors, const CTrackIndices &indices)
		{
			// For positions these flags also drive the placement, so the sampled translation is
			// scaled, rotated and moved by the static matrix; scales are only multiplied by the
			// static scale.
			const u32	flags = op == Op_Position ? CDefault::Transform_All : kScale;
			const CFloat3	&fallback = op == Op_Position ? kZero : kOne;
			const u32	all = WrittenCount(dst);
			// A stride below 12 would make neighbouring vectors overlap.
			if (all == 0 || (dst.Stride() != 0 && dst.Stride() < 12))
				return;
			// Sorting by track pays only when elements can differ; a stride-0 or missing index
			// view, or a single track, goes through SelectUniform.
			const bool	bucketed = indices.Stride() != 0 && indices.Data() != nullptr && desc.m_Tracks.Count() > 1;
			const u32	n = BatchCount(all, cursors, indices, bucketed);
			if (bucketed)
			{
				// Fallbacks are written before the placement and are placed too: with no
				// translation curve and a static offset of (0, 5, 0), each position is (0, 5, 0).
				if (!SampleBucketed(desc, op, flags, n, dst, TStridedMemoryView<CQuaternion>(), TStridedMemoryView<const CFloat3>(), cursors, indices))
					Fill(dst, 0, n, fallback);
				ApplyStaticMatrix(desc, dst, n, flags);
				return;
			}
			const SSelection		sel = SelectUniform(desc, indices, flags);
			const CCurveDescriptor	*curve = op == Op_Position ? sel.m_Translation : sel.m_Scale;
			if (curve == nullptr || n == 0)
				Fill(dst, 0, n, fallback);
			else if (cursors.Stride() == 0 && n > 1)
			{
				// One value for all: sampled and placed once, then copied.
				float	time;
				MapTimes(cursors, 0, 1, sel.m_TimeRange, false, &time);
				if (!curve->EvalClamped3(TMemoryView<const float>(&time, 1), TStridedMemoryView<CFloat3>(&dst[0], 1)))
					dst[0] = fallback;
				ApplyStaticMatrix(desc, dst, 1, flags);
				Fill(dst, 1, n, CFloat3(dst[0]));
				// Leaves before the placement at the end, which would otherwise be applied to
				// these elements twice.
				return;
			}
			else
			{
				bool	ok = true;
				float	times[kChunk];
				for (u32 base = 0; base < n; base += kChunk)
				{
					const u32	m = n - base < kChunk ? n - base : kChunk;
					MapTimes(cursors, cursors.Stride() == 0 ? 0 : base, m, sel.m_TimeRange, true, times);
					// Evaluates straight into the destination with its own stride. One failed
					// chunk makes the whole batch fall back below, unlike the bucketed path, where
					// only the affected track does.
					ok &= curve->EvalClamped3(TMemoryView<const float>(times, m), TStridedMemoryView<CFloat3>(&dst[base], m, dst.Stride()));
				}
				if (!ok)
					Fill(dst, 0, n, fallback);
			}
			ApplyStaticMatrix(desc, dst, n, flags);
		}
	}

	void	CDefault::SamplePosition(const TStridedMemoryView<CFloat3> &dst, const CCursors &cursors, const CTrackIndices &trackIndices) const
	{
		SampleVectors(*this, Op_Position, dst, cursors, trackIndices);
	}

	void	CDefault::SampleScale(const TStridedMemoryView<CFloat3> &dst, const CCursors &cursors, const CTrackIndices &trackIndices) const
	{
		SampleVectors(*this, Op_Scale, dst, cursors, trackIndices);
	}

	void	CDefault::SampleOrientation(const TStridedMemoryView<CQuaternion> &dst, const CCursors &cursors, const CTrackIndices &trackIndices) const
	{
		const u32	all = WrittenCount(dst);
		// A quaternion takes 16 bytes, so a smaller non-zero stride would overlap elements.
		if (all == 0 || (dst.Stride() != 0 && dst.Stride() < 16))
			return;
		const bool	bucketed = trackIndices.Stride() != 0 && trackIndices.Data() != nullptr && m_Tracks.Count() > 1;
		const u32	n = BatchCount(all, cursors, trackIndices, bucketed);
		if (bucketed)
		{
			if (!SampleBucketed(*this, Op_Orientation, kRotate, n, TStridedMemoryView<CFloat3>(), dst, TStridedMemoryView<const CFloat3>(), cursors, trackIndices))
				Fill(dst, 0, n, kIdentity);
			ApplyStaticRotation(*this, dst, n);
			return;
		}
		const SSelection	sel = SelectUniform(*this, trackIndices, kRotate);
		if (sel.m_Rotation == nullptr || n == 0)
			Fill(dst, 0, n, kIdentity);
		else if (cursors.Stride() == 0 && n > 1)
		{
			float	time;
			MapTimes(cursors, 0, 1, sel.m_TimeRange, false, &time);
			if (!EvalOrientations(*sel.m_Rotation, &time, 1, dst, 0))
				dst[0] = kIdentity;
			// Element 0 is turned before it is copied, so the static rotation is composed once for
			// the whole batch.
			ApplyStaticRotation(*this, dst, 1);
			Fill(dst, 1, n, CQuaternion(dst[0]));
			return;
		}
		else
		{
			bool	ok = true;
			float	times[kChunk];
			// Stops at the first failing chunk, since the fill below replaces all elements anyway.
			for (u32 base = 0; base < n && ok; base += kChunk)
			{
				const u32	m = n - base < kChunk ? n - base : kChunk;
				MapTimes(cursors, cursors.Stride() == 0 ? 0 : base, m, sel.m_TimeRange, true, times);
				ok = EvalOrientations(*sel.m_Rotation, times, m, dst, base);
			}
			if (!ok)
				Fill(dst, 0, n, kIdentity);
		}
		// Also reached after an identity fill, so a track without a rotation curve reports the
		// static rotation.
		ApplyStaticRotation(*this, dst, n);
	}

	void	CDefault::Transform(const TStridedMemoryView<CFloat3> &dst, const TStridedMemoryView<const CFloat3> &points, const CCursors &cursors,
								const CTrackIndices &trackIndices, u32 flags) const
	{
		const u32	all = WrittenCount(dst);
		if (all == 0 || points.Data() == nullptr || (dst.Stride() != 0 && dst.Stride() < 12))
			return;
		const bool	bucketed = trackIndices.Stride() != 0 && trackIndices.Data() != nullptr && m_Tracks.Count() > 1;
		u32			n = BatchCount(all, cursors, trackIndices, bucketed);
		// Stride-0 points, such as the single axis vector of the axis entries, serve any number of
		// elements and do not shorten the batch.
		if (points.Stride() != 0 && points.Count() < n)
			n = points.Count();
		if (bucketed)
		{
			// When the scratch block cannot be allocated nothing has been written yet, so the
			// input points take the place of the carried ones and still receive the static
			// placement.
			if (!SampleBucketed(*this, Op_Transform, flags, n, dst, TStridedMemoryView<CQuaternion>(), points, cursors, trackIndices))
				CopyPoints(dst, points, n);
			ApplyStaticMatrix(*this, dst, n, flags);
			return;
		}
		const SSelection	sel = SelectUniform(*this, trackIndices, flags);
		// With no curve selected the copy stands in for the carrying step. If `flags` is 0 as
		// well, the matrix below is identity and the points come out unchanged.
		if (!sel.Usable())
			CopyPoints(dst, points, n);
		else
			CarryPoints(sel, points, dst, cursors, 0, n);
		ApplyStaticMatrix(*this, dst, n, flags);
	}
}

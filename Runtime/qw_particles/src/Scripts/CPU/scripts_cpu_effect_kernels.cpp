// The effect functions' lane loops over SEffectLanes: state bits, identity,
// age, time scale, and the transform, velocity, axes, orientation and scale
// of each lane's instance, blended between its previous and current state by
// the lane's place in the update's time window.
//
// A lane reads its own instance; the previous lane's data is reused while the
// ID repeats. Where every lane shares one instance, the functions that allow
// it fill the result with one value.
#include "scripts_cpu_effect_kernels.h"

#include "ge_coordinate_frame.h"
#include "kr_caps_cpu.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include <cmath>
#include <immintrin.h>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// A stride of 0 is one element to write.
				template<typename T>
				inline u32	WrittenLanes(const TStridedMemoryView<T> &out) { return out.Stride() == 0 ? (out.Count() != 0 ? 1u : 0u) : out.Count(); }

				// The result depends on the ID alone, so read runs once per run of equal IDs. IDs
				// 5, 5, 2, 5 cost three reads: the cache remembers just the last ID. Read must
				// accept IDs outside the table, since LaneID returns 0xFFFFFFFF past the end of
				// the ID view.
				template<typename T, typename FRead>
				void	FillByInstance(const TStridedMemoryView<T> &out, const SEffectLanes &l, bool singlePath, FRead &&read)
				{
					const u32	n = WrittenLanes(out);
					if (n == 0)
						return;
					// This path takes the ID from m_EffectID and leaves the ID view untouched.
					// SingleID() has ruled out negatives, so the cast to u32 cannot turn -1 into a
					// huge ID.
					if (singlePath && l.SingleID())
					{
						const T	v = read(u32(l.m_EffectID));
						for (u32 i = 0; i < n; ++i)
							out[i] = v;
						return;
					}
					u32	last = 0;
					T	v{};
					for (u32 i = 0; i < n; ++i)
					{
						const u32	id = l.LaneID(i);
						// The test on i is needed because last starts at 0, which is a real ID:
						// without it a first lane of ID 0 would keep the empty v.
						if (i == 0 || id != last)
						{
							v = read(id);
							last = id;
						}
						out[i] = v;
					}
				}

				// Per lane: read(id) once per run of equal IDs, blend(data, m) per lane.
				template<typename T, typename FRead, typename FBlend>
				void	FillBlended(const TStridedMemoryView<T> &out, const SEffectLanes &l, FRead &&read, FBlend &&blend)
				{
					const u32	n = WrittenLanes(out);
					u32			last = 0;
					// The cached data is held by value and must be default constructible, which is
					// why the readers return small pairs and not references into the table.
					decltype(read(0u))	d{};
					for (u32 i = 0; i < n; ++i)
					{
						const u32	id = l.LaneID(i);
						if (i == 0 || id != last)
						{
							d = read(id);
							last = id;
						}
						// The blend runs for every lane, even inside a run of equal IDs, because
						// each lane can have its own end time and so its own m.
						out[i] = blend(d, l.Blend(i));
					}
				}

				// With current 10, previous 4 and m 0.25 this gives 10 + (4 - 10) * 0.25 = 8.5. At
				// m = 0 it gives the current value for finite inputs.
				inline CFloat3	Lerp(const CFloat3 &current, const CFloat3 &previous, float m)
				{
					return CFloat3(current.x() + (previous.x() - current.x()) * m,
								   current.y() + (previous.y() - current.y()) * m,
								   current.z() + (previous.z() - current.z()) * m);
				}

				struct SPair3
				{
					CFloat3	m_Current;
					CFloat3	m_Previous;
				};

				struct SPairQ
				{
					CQuaternion	m_Current;
					CQuaternion	m_Previous;
				};

				// Row 3 of the matrix carries the translation. A null pointer stands for the
				// identity transform, so callers need no check of their own.
				inline CFloat3	Translation(const CFloat4x4 *m) { return m != nullptr ? CFloat3((*m)[3].x(), (*m)[3].y(), (*m)[3].z()) : CFloat3(); }
				inline CFloat3	Vec(const CFloat3 *v) { return v != nullptr ? *v : CFloat3(); }
				// Gives axis row a of the matrix times s, where s is the sign from PickAxis. The
				// row is not normalised, so scale in the transform stays in the result.
				inline CFloat3	Row(const CFloat4x4 *m, u32 a, float s)
				{
					// Without a matrix the answer is row a of the identity: a = 2 and s = -1 give
					// (0, 0, -1).
					if (m == nullptr)
					{
						CFloat3	e;
						e[a] = s;
						return e;
					}
					return CFloat3((*m)[a].x() * s, (*m)[a].y() * s, (*m)[a].z() * s);
				}

				SPairQ	Orientations(const SEffectLanes &l, u32 id)
				{
					const SEffectInstanceOrientations	&o = l.m_Table.Orientations(id);
					return SPairQ{ o.m_Current, o.m_Previous };
				}

				inline float	Dot4(const CQuaternion &a, const CQuaternion &b) { return ((a.x() * b.x() + a.y() * b.y()) + a.z() * b.z()) + a.w() * b.w(); }

				// Turns v by q without building a matrix. It holds for unit quaternions only,
				// which Blend's normalising provides. A quarter turn about z, q = (0, 0, 0.7071,
				// 0.7071), on (1, 0, 0) gives t = (0, 1.4142, 0) and the result (0, 1, 0).
				CFloat3	Rotate(const CQuaternion &q, const CFloat3 &v)
				{
					// t = 2 (q x v), v' = v + w t + q x t
					const float	tx = 2.0f * (q.y() * v.z() - q.z() * v.y());
					const float	ty = 2.0f * (q.z() * v.x() - q.x() * v.z());
					const float	tz = 2.0f * (q.x() * v.y() - q.y() * v.x());
					return CFloat3(v.x() + q.w() * tx + (q.y() * tz - q.z() * ty),
								   v.y() + q.w() * ty + (q.z() * tx - q.x() * tz),
								   v.z() + q.w() * tz + (q.x() * ty - q.y() * tx));
				}

				// Mixes the four components linearly and then normalises, so the result is a unit
				// quaternion, though the angle does not move at an exactly even rate with m.
				inline CQuaternion	Blend(const CQuaternion &current, const CQuaternion &previous, float m)
				{
					// The shorter arc: q and -q are the same rotation.
					const float	s = Dot4(current, previous) < 0.0f ? -1.0f : 1.0f;
					CQuaternion	q;
					for (u32 k = 0; k < 4; ++k)
						q[k] = current[k] + (previous[k] * s - current[k]) * m;
					// The sign flip above also protects this division: for unit inputs with a dot
					// product of at least 0 and m from 0 to 1, the squared length stays at or
					// above 0.5.
					const float	r = 1.0f / std::sqrt(Dot4(q, q));
					return CQuaternion(q.x() * r, q.y() * r, q.z() * r, q.w() * r);
				}

				template<u8 _Bit>
				void	StateBit(const TStridedMemoryView<s32> &out, const SEffectLanes &l)
				{
					// A set bit becomes -1, all 32 bits on, so the result works as a lane mask.
					// The state is read once per run of equal IDs, so the lanes of one run agree
					// even if the host changes the bit meanwhile.
					FillByInstance(out, l, true, [&l](u32 id) { return (l.m_Table.State(id) & _Bit) != 0 ? s32(-1) : s32(0); });
				}

				// Steps the instance's age back from the end of the update to the lane's moment.
				// Age 1.5, end 0.1 and time scale 2 give 1.3; age 0.1, end 0.2 and scale 1 would
				// give -0.1 and are held at 0.
				inline float	AgeAt(float age, float end, float timeScale)
				{
					const float	a = age - end * timeScale;
					// Written so that a NaN fails the comparison and gives 0, the same answer as
					// the wide loop.
					return a > 0.0f ? a : 0.0f;
				}

				// Missing capability data counts as no AVX2, which sends all lanes through the
				// scalar loops.
				bool	UseAVX2()
				{
					const ::Flarewisp::CPU::CCaps	*caps = ::Flarewisp::CPU::Caps();
					return caps != nullptr && caps->UseAVX2Path();
				}

				// Lanes [0, n) of 32-bit views in the layouts the wide loops take:
				// packed results and sources packed or uniform.
				inline bool	WideLayout(u32 outStride, const TStridedMemoryView<const float> &a, const TStridedMemoryView<const float> &b)
				{
					// Empty views are refused because LoadLanes reads an element without checking.
					// The scalar loops go through End and TimeScale instead, which supply 0 and 1
					// for an empty view.
					return outStride == 4 && !a.Empty() && !b.Empty() && (a.Stride() == 0 || a.Stride() == 4) && (b.Stride() == 0 || b.Stride() == 4);
				}

				void	NotifyStrided(const char *key)
				{
					CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), key, "effect function: strided or missing views, lanes done one at a time");
				}

				//------------------------------------------------------------------
				// AVX2: eight lanes at a time. An ID outside the table reads the
				// default through the gather's mask.

				QW_TARGET_AVX2 inline __m256i	ValidIDs(__m256i ids, u32 count)
				{
					// AVX2 compares 32-bit integers as signed only, so the count is capped at the
					// largest signed value; a bigger one would turn negative and reject every ID.
					const __m256i	inTable = _mm256_cmpgt_epi32(_mm256_set1_epi32(s32(count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count)), ids);
					// IDs with the top bit set look negative and would pass the test against the
					// count. The invalid ID 0xFFFFFFFF is -1 here, so lanes below zero are taken
					// out again.
					return _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), ids), inTable);
				}

				QW_TARGET_AVX2 inline __m256	LoadLanes(const TStridedMemoryView<const float> &v, u32 i)
				{
					// A stride of 0 spreads the one element over all eight lanes; otherwise eight
					// neighbouring floats are loaded. The caller must have passed the view through
					// WideLayout first.
					return v.Stride() == 0 ? _mm256_set1_ps(v[0]) : _mm256_loadu_ps(&v[i]);
				}

				// Lanes [0, wide) with wide a multiple of 8, at most the ID count.
				QW_TARGET_AVX2 void	GatherU32AVX2(u32 *out, const u32 *column, u32 fallback, const SEffectLanes &l, u32 wide)
				{
					const __m256i	def = _mm256_set1_epi32(s32(fallback));
					for (u32 i = 0; i < wide; i += 8)
					{
						const __m256i	ids = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&l.m_EffectIDs[i]));
						// A lane whose mask is off keeps the fallback and its address is never
						// read, so IDs outside the table cannot cause a stray load. The scale of 4
						// turns row numbers into byte offsets.
						const __m256i	v = _mm256_mask_i32gather_epi32(def, reinterpret_cast<const int*>(column), ids, ValidIDs(ids, l.m_Table.m_Count), 4);
						_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
					}
				}

				QW_TARGET_AVX2 void	AgeAVX2(float *out, const SEffectLanes &l, u32 wide)
				{
					const __m256	zero = _mm256_setzero_ps();
					// A shared instance's age is looked up once, through the checked accessor,
					// which also covers a null age column. Only the other case gathers from m_Ages
					// directly.
					const __m256	single = _mm256_set1_ps(l.SingleID() ? l.m_Table.Age(u32(l.m_EffectID)) : 0.0f);
					for (u32 i = 0; i < wide; i += 8)
					{
						__m256	age = single;
						if (!l.SingleID())
						{
							const __m256i	ids = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&l.m_EffectIDs[i]));
							age = _mm256_mask_i32gather_ps(zero, l.m_Table.m_Ages, ids, _mm256_castsi256_ps(ValidIDs(ids, l.m_Table.m_Count)), 4);
						}
						const __m256	r = _mm256_sub_ps(age, _mm256_mul_ps(LoadLanes(l.m_TimeWindowEnd, i), LoadLanes(l.m_TimeScales, i)));
						// The operand order matters: with a NaN in either operand this instruction
						// returns the second one, so a NaN age becomes 0 as in AgeAt.
						_mm256_storeu_ps(out + i, _mm256_max_ps(r, zero));
					}
				}

				// The lanes a gather loop may take: packed result, IDs for every lane
				// and the column present; a multiple of 8.
				template<typename T>
				u32		WideLanes(const TStridedMemoryView<T> &out, const SEffectLanes &l, bool haveColumn, bool needIDs)
				{
					const u32	n = WrittenLanes(out);
					if (out.Stride() != 4 || !haveColumn || !UseAVX2())
						return 0;
					const u32	ids = l.m_EffectIDs.Count();
					if (needIDs && l.m_EffectIDs.Stride() != 4)
						return 0;
					// Lanes past the ID view are left to the caller's scalar loop, which gives
					// them the default instance. With 30 results and 20 IDs the limit is 20,
					// rounded down to 16, and lanes 16 to 29 are done one at a time.
					const u32	lanes = needIDs ? (n < ids ? n : ids) : n;
					return lanes & ~7u;
				}

				struct SAxisPick
				{
					u32		m_Component;	// 0 to 2
					float	m_Sign;
				};

				// Turns the named axis into a component and a sign. The frame's answer is a signed
				// index counted from 1, so -3 means component 2 with sign -1.
				SAxisPick	PickAxis(EEffectAxis axis)
				{
					const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
					// Keeps an axis value outside the enum on the first component with a positive
					// sign.
					s32	c = 1;
					bool	unsigned_ = false;
					switch (axis)
					{
					case EffectAxis_Side:		c = CCoordinateFrame::AxisComponentIndex(Axis_Right, frame); unsigned_ = true; break;
					case EffectAxis_Vertical:	c = CCoordinateFrame::AxisComponentIndex(Axis_Up, frame); unsigned_ = true; break;
					case EffectAxis_Depth:		c = CCoordinateFrame::AxisComponentIndex(Axis_Backward, frame); unsigned_ = true; break;
					case EffectAxis_Left:		c = CCoordinateFrame::AxisComponentIndex(Axis_Left, frame); break;
					case EffectAxis_Right:		c = CCoordinateFrame::AxisComponentIndex(Axis_Right, frame); break;
					case EffectAxis_Down:		c = CCoordinateFrame::AxisComponentIndex(Axis_Down, frame); break;
					case EffectAxis_Up:			c = CCoordinateFrame::AxisComponentIndex(Axis_Up, frame); break;
					case EffectAxis_Backward:	c = CCoordinateFrame::AxisComponentIndex(Axis_Backward, frame); break;
					case EffectAxis_Forward:	c = CCoordinateFrame::AxisComponentIndex(Axis_Forward, frame); break;
					}
					const u32	magnitude = u32(c < 0 ? -c : c);
					SAxisPick	p;
					p.m_Component = magnitude >= 1 && magnitude <= 3 ? magnitude - 1 : 0u;
					// Side, vertical and depth name a line and not a direction, so their sign is
					// dropped whatever the frame returns.
					p.m_Sign = unsigned_ || c >= 0 ? 1.0f : -1.0f;
					return p;
				}
			}

			void	EffectStateBit(const TStridedMemoryView<s32> &out, const SEffectLanes &l, u8 bit)
			{
				// Picks the template instance so that the bit is a constant inside the loop. Any
				// value other than 1 and 4 is handled as 0x80.
				switch (bit)
				{
				case 1u << 0:	StateBit<1u << 0>(out, l); break;
				case 1u << 2:	StateBit<1u << 2>(out, l); break;
				default:		StateBit<1u << 7>(out, l); break;
				}
			}

			void	EffectUniqueID(const TStridedMemoryView<s32> &out, const SEffectLanes &l)
			{
				// Lane by lane even for one instance: the IDs are what the lanes say.
				const u32	wide = WideLanes(out, l, l.m_Table.m_UniqueIDs != nullptr, true);
				// The fallback must equal what UniqueID() returns for an ID outside the table, or
				// the wide lanes and the remaining ones would disagree.
				if (wide != 0)
					GatherU32AVX2(reinterpret_cast<u32*>(out.Data()), l.m_Table.m_UniqueIDs, 0xFFFFFFFFu, l, wide);
				const u32	n = WrittenLanes(out);
				u32	last = 0;
				s32	v = 0;
				for (u32 i = wide; i < n; ++i)
				{
					const u32	id = l.LaneID(i);
					// The loop starts at wide, not 0, so its first lane must always read: last
					// holds no ID from the wide part.
					if (i == wide || id != last)
					{
						v = s32(l.m_Table.UniqueID(id));
						last = id;
					}
					out[i] = v;
				}
			}

			void	EffectLODBias(const TStridedMemoryView<float> &out, const SEffectLanes &l)
			{
				if (l.SingleID())
				{
					FillByInstance(out, l, true, [&l](u32 id) { return l.m_Table.LODBias(id); });
					return;
				}
				const u32	wide = WideLanes(out, l, l.m_Table.m_LODBiases != nullptr, true);
				// The gather moves bits without converting them, so floats can travel as u32, and
				// the fallback 0u is the bit pattern of 0.0f.
				if (wide != 0)
					GatherU32AVX2(reinterpret_cast<u32*>(out.Data()), reinterpret_cast<const u32*>(l.m_Table.m_LODBiases), 0u, l, wide);
				const u32	n = WrittenLanes(out);
				u32		last = 0;
				float	v = 0.0f;
				for (u32 i = wide; i < n; ++i)
				{
					const u32	id = l.LaneID(i);
					if (i == wide || id != last)
					{
						v = l.m_Table.LODBias(id);
						last = id;
					}
					out[i] = v;
				}
			}

			void	EffectAge(const TStridedMemoryView<float> &out, const SEffectLanes &l)
			{
				const u32	n = WrittenLanes(out);
				if (n == 0)
					return;
				u32	wide = 0;
				// A shared instance needs neither the ID view nor the age column, so only the
				// result count limits the wide part. With 20 lanes, 16 go wide and 4 follow below.
				if (WideLayout(out.Stride(), l.m_TimeWindowEnd, l.m_TimeScales))
					wide = WideLanes(out, l, l.SingleID() || l.m_Table.m_Ages != nullptr, !l.SingleID());
				else if (n > 1)
					NotifyStrided("effect.age: strided views");
				if (wide != 0)
					AgeAVX2(out.Data(), l, wide);
				if (l.SingleID())
				{
					const float	age = l.m_Table.Age(u32(l.m_EffectID));
					for (u32 i = wide; i < n; ++i)
						out[i] = AgeAt(age, l.End(i), l.TimeScale(i));
					return;
				}
				u32		last = 0;
				float	age = 0.0f;
				for (u32 i = wide; i < n; ++i)
				{
					const u32	id = l.LaneID(i);
					if (i == wide || id != last)
					{
						age = l.m_Table.Age(id);
						last = id;
					}
					out[i] = AgeAt(age, l.End(i), l.TimeScale(i));
				}
			}

			void	EffectTimeScale(const TStridedMemoryView<float> &out, const SEffectLanes &l)
			{
				const u32	n = WrittenLanes(out);
				// The time scale belongs to the lane and not to the instance, so no table is read;
				// an empty view gives 1.
				for (u32 i = 0; i < n; ++i)
					out[i] = l.TimeScale(i);
			}

			void	EffectPosition(const TStridedMemoryView<CFloat3> &out, const SEffectLanes &l)
			{
				// AtEnd() looks for an empty view or a single zero. A per-lane view full of zeros
				// takes the blended path instead, where m = 0 leads to the current position as
				// well.
				if (l.AtEnd() || l.SingleID())
				{
					FillByInstance(out, l, true, [&l](u32 id) { return Translation(l.m_Table.Transforms(id).m_Transforms); });
					return;
				}
				FillBlended(out, l, [&l](u32 id)
				{
					// The current and previous pointers are tested separately, so a record lacking
					// one of them blends with the origin on that side.
					const SEffectInstanceTransforms	&t = l.m_Table.Transforms(id);
					return SPair3{ Translation(t.m_Transforms), Translation(t.m_PrevTransforms) };
				}, [](const SPair3 &p, float m) { return Lerp(p.m_Current, p.m_Previous, m); });
			}

			void	EffectVelocity(const TStridedMemoryView<CFloat3> &out, const SEffectLanes &l)
			{
				if (l.AtEnd() || l.SingleID())
				{
					FillByInstance(out, l, true, [&l](u32 id) { return Vec(l.m_Table.Transforms(id).m_Velocity); });
					return;
				}
				FillBlended(out, l, [&l](u32 id)
				{
					const SEffectInstanceTransforms	&t = l.m_Table.Transforms(id);
					return SPair3{ Vec(t.m_Velocity), Vec(t.m_PrevVelocity) };
				}, [](const SPair3 &p, float m) { return Lerp(p.m_Current, p.m_Previous, m); });
			}

			void	EffectAxis(const TStridedMemoryView<CFloat3> &out, const SEffectLanes &l, EEffectAxis axis)
			{
				const SAxisPick	pick = PickAxis(axis);
				// Sharing one instance is no shortcut here, unlike for position: each lane still
				// gets its own blended orientation until the window's end.
				if (l.AtEnd())
				{
					FillByInstance(out, l, true, [&l, pick](u32 id) { return Row(l.m_Table.Transforms(id).m_Transforms, pick.m_Component, pick.m_Sign); });
					return;
				}
				// The sign goes into the unit axis before the turn, so Rotate needs no extra step
				// for the opposite directions.
				CFloat3	v;
				v[pick.m_Component] = pick.m_Sign;
				FillBlended(out, l, [&l](u32 id) { return Orientations(l, id); },
							[v](const SPairQ &q, float m) { return Rotate(Blend(q.m_Current, q.m_Previous, m), v); });
			}

			void	EffectOrientation(const TStridedMemoryView<CFloat4> &out, const SEffectLanes &l)
			{
				if (l.AtEnd())
				{
					// The stored quaternion is handed out as it is; only the blended path
					// normalises.
					FillByInstance(out, l, true, [&l](u32 id) { return l.m_Table.Orientations(id).m_Current.ToVector(); });
					return;
				}
				FillBlended(out, l, [&l](u32 id) { return Orientations(l, id); },
							[](const SPairQ &q, float m) { return Blend(q.m_Current, q.m_Previous, m).ToVector(); });
			}

			void	EffectScale(const TStridedMemoryView<CFloat3> &out, const SEffectLanes &l)
			{
				if (l.AtEnd())
				{
					FillByInstance(out, l, true, [&l](u32 id) { return l.m_Table.Scales(id).m_Current; });
					return;
				}
				FillBlended(out, l, [&l](u32 id) { const SEffectInstanceScales &s = l.m_Table.Scales(id); return SPair3{ s.m_Current, s.m_Previous }; },
							[](const SPair3 &p, float m) { return Lerp(p.m_Current, p.m_Previous, m); });
			}

			float	EffectLODBiasRange(const SEffectLanes &l, bool max)
			{
				if (l.SingleID())
					return l.m_Table.LODBias(u32(l.m_EffectID));
				// The start value is also the answer when there are no lanes, and it bounds the
				// result: the maximum is never below -1 and the minimum never above 1.
				float	r = max ? -1.0f : 1.0f;
				for (u32 i = 0; i < l.m_EffectIDs.Count(); ++i)
				{
					// Skips neighbours with the same ID, as their bias was just compared. An ID
					// that returns later is looked up again, which costs time but cannot change an
					// extreme.
					if (i != 0 && l.m_EffectIDs[i] == l.m_EffectIDs[i - 1])
						continue;
					const float	b = l.m_Table.LODBias(l.m_EffectIDs[i]);
					if (max ? b > r : b < r)
						r = b;
				}
				return r;
			}
		}
	}
}

// CCurveDescriptor: the runtime's keyed curve, the engine behind every curve
// object the runtime samples, values, derivatives and integrals alike.
//
// A curve has n keys: ascending times (m_Times), m_Dimension value floats per
// key (m_FloatValues) and, for spline curves, an in-tangent and an
// out-tangent vector per key (m_FloatTangents: 2 x dimension floats per key,
// or empty). Layout rules: a dimension of 1 to 4, exactly dimension x n
// values, and 0 or twice that many tangent floats. Key k owns tangent vectors
// 2k (in) and 2k + 1 (out); the segment from key k - 1 to key k is the cubic
// Hermite of the two values with the out-tangent of k - 1 and the in-tangent
// of k, used as stored, per segment normalised to [0, 1]. A Spline curve
// without tangents samples, derives and integrates as a Linear one.
//
// Samplers see a curve through CCurveSamplerInterface, one virtual call per
// page of cursors. Every batch slot refuses (false, nothing written) a curve
// without keys, another dimension than the slot's, a broken layout, or empty
// or mismatched views. A curve of one key is that key's value at every time
// (within the limits), whatever its interpolator: its derivative is 0 and its
// integral the value times the interval.
// - EvalClamped1..4: each cursor is clamped into [first key time, last key
//   time], the curve's interpolator applied (Step, Linear, Spline), then each
//   component clamped into [min(m_MinLimits, m_MaxLimits), max(...)] when any
//   limit component is finite. A Step curve at an interior key time still
//   holds the previous key's value. Outputs of 1, 2 and 4 components must be
//   packed unless they hold a single element (the assertion handler hears of
//   it, packed results are written anyway); 3 components honour any stride.
// - Derive1..4: the exact derivative in time units, into any stride. Zero
//   before the first and after the last key time, for Step curves, on a
//   zero-length segment and for a NaN cursor; at the first or last key time,
//   the first or last segment's slope.
// - Integrate1..4: the exact integral from a[i] to b[i] into a packed view,
//   the curve extended by its first and last values; b < a negates, a zero-
//   length segment adds nothing. Limits play no part in either.
//
// Key data is outside input: unsorted or NaN times give meaningless numbers
// but never a read outside the arrays, and every count is checked.
//
// The descriptor owns its arrays (16-byte aligned; growing an array with
// storage goes to N + N/2 + 8 elements, the first allocation is exact) and
// takes no lock: sampling, deriving, integrating and range records only read,
// and any number of threads may run them on one curve; changing keys, limits,
// interpolator or dimension needs the owner's exclusive access. Nothing that
// samples allocates.
#pragma once

#include "hbo_types.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"
#include "kr_refcounter.h"
#include "mt_curve.h"
#include "mt_vector.h"
#include "mt_quaternion.h"
#include "eu_curve_range.h"

namespace Flarewisp
{
	// What a sampler can ask of any curve. The defaults are those of a curve
	// that knows nothing: continuous, no range, zero end values, no memory.
	class CCurveSamplerInterface
	{
	public:
		virtual ~CCurveSamplerInterface() {}

		virtual u32		Dimension() const = 0;
		virtual bool	IsContinuous() const { return true; }
		virtual bool	EvalClamped1(const TMemoryView<const float> &cursors, const TStridedMemoryView<float> &out) const = 0;
		virtual bool	EvalClamped2(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat2> &out) const = 0;
		virtual bool	EvalClamped3(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat3> &out) const = 0;
		virtual bool	EvalClamped4(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat4> &out) const = 0;
		virtual bool	Derive1(const TMemoryView<const float> &cursors, const TStridedMemoryView<float> &out) const = 0;
		virtual bool	Derive2(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat2> &out) const = 0;
		virtual bool	Derive3(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat3> &out) const = 0;
		virtual bool	Derive4(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat4> &out) const = 0;
		virtual bool	Integrate1(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<float> &out) const = 0;
		virtual bool	Integrate2(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat2> &out) const = 0;
		virtual bool	Integrate3(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat3> &out) const = 0;
		virtual bool	Integrate4(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat4> &out) const = 0;
		virtual bool	ComputeRange(SCurveRange &range) const { (void)range; return false; }
		virtual bool	ComputeRangeIn(SCurveRange &range, float t0, float t1) const { (void)t0; (void)t1; return ComputeRange(range); }
		virtual CFloat4	FirstValue() const { return CFloat4(0.0f); }
		virtual CFloat4	LastValue() const { return CFloat4(0.0f); }
		virtual u64		MemoryFootprint() const { return 0; }

		CFloat2		m_TimeRange = CFloat2(0.0f);	// cached (first key time, last key time)
		float		m_Length = 0.0f;				// free for the curve's owner (arc-length curves keep their length here)
	};

	// An owner's change listener; the descriptor only frees the list.
	struct SCurveListener
	{
		void	*m_Owner = nullptr;
		void	(*m_OnChanged)(void *owner, const class CCurveDescriptor *curve) = nullptr;
	};
	struct SCurveListeners
	{
		TArray<SCurveListener>	m_Entries;
		u32						m_Counters[2] = { 0, 0 };	// free for the owners
	};

	class CCurveDescriptor : public CCurveSamplerInterface
	{
	public:
		CCurveDescriptor();
		~CCurveDescriptor() override;

		u32		Dimension() const override { return m_Dimension; }
		bool	IsContinuous() const override { return m_Interpolator != u32(CurveInterpolator_Step); }
		bool	EvalClamped1(const TMemoryView<const float> &cursors, const TStridedMemoryView<float> &out) const override;
		bool	EvalClamped2(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat2> &out) const override;
		bool	EvalClamped3(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat3> &out) const override;
		bool	EvalClamped4(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat4> &out) const override;
		bool	Derive1(const TMemoryView<const float> &cursors, const TStridedMemoryView<float> &out) const override;
		bool	Derive2(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat2> &out) const override;
		bool	Derive3(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat3> &out) const override;
		bool	Derive4(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat4> &out) const override;
		bool	Integrate1(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<float> &out) const override;
		bool	Integrate2(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat2> &out) const override;
		bool	Integrate3(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat3> &out) const override;
		bool	Integrate4(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat4> &out) const override;
		// The record for m_TimeRange, or for [t0, t1] in either order. False with
		// fewer than 2 keys (record untouched) or a broken layout (record reset).
		bool	ComputeRange(SCurveRange &range) const override;
		bool	ComputeRangeIn(SCurveRange &range, float t0, float t1) const override;
		// The first or last key's value: one component broadcast, two as
		// (x, y, x, y), three with w = 0. Zero when the value array holds no key.
		CFloat4	FirstValue() const override;
		CFloat4	LastValue() const override;
		// Own size plus 4 bytes per element of capacity of the three arrays.
		u64		MemoryFootprint() const override;

		// The four-component sampling into quaternions (x, y, z, w), component
		// by component and not normalised.
		bool	EvalQuaternions(const TMemoryView<const float> &cursors, const TStridedMemoryView<CQuaternion> &out) const;
		// Samples without limits into m_Dimension packed floats per cursor
		// (out must hold them all). Checks no layout rule: uses the keys that
		// times and values both hold, and tangents only when there are twice
		// as many as values. Empties `out` (writing nothing) for a dimension
		// outside 1 to 4, fewer than 2 usable keys or a short output.
		void	EvalRaw(const TMemoryView<const float> &cursors, TMemoryView<float> &out) const;

		bool	ValidateLayout() const;
		u32		KeyCount() const { return m_Times.Count(); }
		// (first key time, last key time); (0, 0) without keys. Trimming drops
		// flat segments (equal values, and zero tangents for Spline) from both
		// ends of a curve of more than 2 keys with a valid layout; an all-flat
		// curve gives (last key time, last key time).
		CFloat2	ComputeTimeRange(bool trimFlatEnds = false) const;
		// Store ComputeTimeRange() into m_TimeRange; owners call one after changing keys.
		CFloat2	UpdateCachedRange();
		CFloat2	UpdateCachedRangeAt();
		bool	IsTimeRangeUpToDate() const;
		// (min(a, b), max(a, b)), each clamped into the trimmed time range.
		CFloat2	ClampToActiveRange(float a, float b) const;
		// The per-component value range over [t0, t1] (either order), within
		// the ordered limits; without times, over m_TimeRange.
		void	ValueBounds(CFloat4 &outMin, CFloat4 &outMax, float t0, float t1) const;
		void	ValueBounds(CFloat4 &outMin, CFloat4 &outMax) const;

		// Key count of times, values (x dimension) and, for Spline, tangents
		// (x 2): false when an allocation failed, the arrays keeping the sizes reached.
		bool	Resize(u32 keyCount);
		// Non-Spline: no tangents (storage kept). Spline: twice as many tangent
		// floats as values, the added ones 0.
		void	SyncTangents();
		void	SetLimits(const CFloat4 &minLimits, const CFloat4 &maxLimits);

		// Removes the keys of a Linear or Spline curve that the curve does not
		// need: every removed key stays within tolerance x max(extent, 1e-4) of
		// the reduced curve, extent being the largest component span of the
		// value bounds (a negative tolerance reads as 0). The first and last keys
		// stay; spline tangents are rescaled to the new segments. Step curves and
		// curves of 2 keys or fewer are left as they are. False, the curve
		// unchanged, when the layout is broken or the work list cannot be
		// allocated. Works on an explicit stack: any key count runs on a small
		// worker stack.
		bool	Simplify(float tolerance);

		u32							m_Interpolator = u32(CurveInterpolator_Linear);
		u32							m_Dimension = 0;			// 1 to 4 once set
		HBO::TFieldArray<float>		m_Times;
		HBO::TFieldArray<float>		m_FloatValues;
		HBO::TFieldArray<float>		m_FloatTangents;
		CFloat4						m_MinLimits;
		CFloat4						m_MaxLimits;
		SCurveListeners				m_Listeners;

		// Sets an array's count by the descriptor's growth rule (see above).
		static bool	_ResizeArray(HBO::TFieldArray<float> &array, u64 count);

	protected:
		// The record's body for [t0, t1]; the caller has reset it.
		bool	_ComputeRange(SCurveRange &range, float t0, float t1) const;
		// The model search over `interval` (model already reset).
		void	_FitModel(SCurveModel &model, const CFloat2 &interval, float tolerance, bool exactQuality, bool unlimitedBudget) const;
		// The removable keys of the run first .. end - 1, appended in ascending order.
		void	_SimplifyRange(u32 first, u32 end, TArray<u32> &removed, float tolerance) const;

	private:
		bool	_CanEval(u32 dimension, u32 cursorCount, u32 outCount) const;
		u32		_UsableKeyCount() const;
		bool	_HasUsableTangents() const;
		template<typename _Type>
		void	_Eval(const TMemoryView<const float> &cursors, const TStridedMemoryView<_Type> &out) const;
		template<typename _Type, typename _Out>
		bool	_Derive(const TMemoryView<const float> &cursors, const TStridedMemoryView<_Out> &out) const;
		template<typename _Type, typename _Out>
		bool	_Integrate(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<_Out> &out) const;
		CFloat4	_KeyValue(u32 key) const;
	};

	// The curve samplers use when they have none: no keys, every slot refuses.
	class CCurveDescriptorNull : public CRefCountedObject, public CCurveDescriptor
	{
	};
	typedef TRefPtr<CCurveDescriptorNull>	PCurveDescriptorNull;
}

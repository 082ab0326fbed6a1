// The Curve resource descriptor: its fields, life, usage flags, build,
// equivalence, key reads, runtime descriptor and the cached analysis that
// compile jobs read. Edits are in resource_desc_curve_edit.cpp, the derived
// curves in resource_desc_curve_derived.cpp.
#include "ps_samplers_curve.h"
#include "resource_desc_curve_shared.h"
#include "ps_annotation.h"

#include "hbo_class_definition.h"
#include "hbo_field_properties.h"

#include <math.h>

namespace Flarewisp
{
	namespace
	{
		// Binds an authored curve, and the distribution and geodesic curves derived from it, to
		// the sampler descriptor that the runtime reads. Build copies the value type into the
		// curve's dimension, revalidates, announces the change and then refreshes the sampler
		// descriptor, which borrows pointers to the curves. Usage flags accumulate and decide
		// which derived curves are wanted; before the first build they are only recorded. Analysis
		// for compile jobs goes through one cached result guarded by a lock.
		void	CurveListener(void *owner, const CCurveDescriptor *curve)
		{
			static_cast<CResourceDescriptor_Curve*>(owner)->_OnCurveDimensionChanged(curve);
		}

		// Ordered comparison: a NaN on either side differs.
		bool	SameFloat(float a, float b) { return !(a < b) && !(a > b) && a == a && b == b; }
		// The count is compared first, which keeps the index within both arrays. Two empty arrays
		// are equal.
		bool	SameFloats(const HBO::TFieldArray<float> &a, const HBO::TFieldArray<float> &b)
		{
			if (a.Count() != b.Count())
				return false;
			for (u32 i = 0; i < a.Count(); ++i)
			{
				if (!SameFloat(a[i], b[i]))
					return false;
			}
			return true;
		}
		// Equal infinities compare as the same, so two curves with untouched limits match. A test
		// on their difference would not do, since infinity minus infinity is NaN.
		bool	SameFloat4(const CFloat4 &a, const CFloat4 &b)
		{
			for (u32 c = 0; c < 4; ++c)
			{
				if (!SameFloat(a[c], b[c]))
					return false;
			}
			return true;
		}
	}

	CResourceDescriptor_Curve::CResourceDescriptor_Curve() : CResourceDescriptor(ClassRemapTypeIndex())
	{
		// Matches the default value type, Float1, until Build copies the stored one.
		m_Curve.m_Dimension = 1;
		// A full list only means outside dimension changes are not followed.
		(void)m_Curve.m_Listeners.m_Entries.PushBack(SCurveListener{ this, &CurveListener });
	}

	CResourceDescriptor_Curve::~CResourceDescriptor_Curve()
	{
		TArray<SCurveListener>	&entries = m_Curve.m_Listeners.m_Entries;
		// Walks from the end and copes with an empty list: with 3 entries it visits 2, 1, 0, with
		// none it stops at once. Owner and callback must both match, so listeners registered by
		// others stay.
		for (u32 i = entries.Count(); i-- > 0; )
		{
			if (entries[i].m_Owner == this && entries[i].m_OnChanged == &CurveListener)
			{
				entries.Remove(i);
				break;
			}
		}
		// This object owns the derived curves and the cache through raw pointers; the sampler
		// descriptor only borrows the curves.
		if (m_DistributionCurve != nullptr)
			Mem::Delete(m_DistributionCurve);
		if (m_GeodesicCurve != nullptr)
			Mem::Delete(m_GeodesicCurve);
		if (m_OptimizedCurveCache != nullptr)
			Mem::Delete(m_OptimizedCurveCache);
	}

	HBO::CClassDefinition	*CResourceDescriptor_Curve::BuildClassDefinition(CResourceDescriptor_Curve *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_Curve>("CResourceDescriptor_Curve");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Curve");
		// The enum values of ValueType are the component counts themselves, which lets Build copy
		// the field straight into the curve's dimension. The infinite default limits clamp nothing
		// until they are edited.
		def->AddField("ValueType", p->m_ValueType,
					  HBO::FieldProp_EnumValue<u32>("Float1", 1u) | HBO::FieldProp_EnumValue<u32>("Float2", 2u) |
					  HBO::FieldProp_EnumValue<u32>("Float3", 3u) | HBO::FieldProp_EnumValue<u32>("Float4", 4u) |
					  HBO::FieldProp_Default<u32>(1u) | HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnValueTypeModified))
			.AddField("Interpolator", p->m_Curve.m_Interpolator,
					  HBO::FieldProp_EnumValue<u32>("Step", 0u) | HBO::FieldProp_EnumValue<u32>("Linear", 1u) |
					  HBO::FieldProp_EnumValue<u32>("Spline", 2u) | HBO::FieldProp_Default<u32>(2u) |
					  HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnInterpolatorModified))
			.AddField("MinLimits", p->m_Curve.m_MinLimits, HBO::FieldProp_Default<CFloat4>(CFloat4(-INFINITY)) |
					  HBO::FieldProp_Description("The sampler will clamp the output values to this Min. Output values will never go below.") |
					  HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnLimitsModified))
			.AddField("MaxLimits", p->m_Curve.m_MaxLimits, HBO::FieldProp_Default<CFloat4>(CFloat4(INFINITY)) |
					  HBO::FieldProp_Description("The sampler will clamp the output values to this Max. Output values will never go above.") |
					  HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnLimitsModified))
			.AddField("HasTimeBounds", p->m_HasTimeBounds, HBO::FieldProp_Default<bool>(true) |
					  HBO::FieldProp_Description("When disabled, the curve horizontal axis (the sampling cursor) will not be fixed to the [0, 1] range") |
					  HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnTimeBoundsModified))
			.SetCategory("Optimization")
			.AddField("Quality", p->m_Quality,
					  HBO::FieldProp_EnumValue<u32>("Auto", u32(Quality_Auto)) | HBO::FieldProp_EnumValue<u32>("Exact", u32(Quality_Exact)) |
					  HBO::FieldProp_EnumValue<u32>("High", u32(Quality_High)) | HBO::FieldProp_EnumValue<u32>("Medium", u32(Quality_Medium)) |
					  HBO::FieldProp_EnumValue<u32>("Low", u32(Quality_Low)) | HBO::FieldProp_Default<u32>(u32(Quality_Auto)) |
					  HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnCurveModified))
			.AddField("CurveOptimization", p->m_CurveOptimization,
					  HBO::FieldProp_EnumValue<u32>("Auto", u32(Optimization_Auto)) | HBO::FieldProp_EnumValue<u32>("Manual", u32(Optimization_Manual)) |
					  HBO::FieldProp_EnumValue<u32>("Disabled", u32(Optimization_Disabled)) | HBO::FieldProp_Default<u32>(u32(Optimization_Auto)) |
					  HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnCurveModified))
			.AddField("MaxError", p->m_MaxError, HBO::FieldProp_Default<float>(0.0f) | HBO::FieldProp_Min<float>(0.0f) |
					  HBO::FieldProp_IsIgnored(&CResourceDescriptor_Curve::_MaxErrorIgnored) |
					  HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnCurveModified))
			.SetCategory("Internal")
			.AddField("IsLoopedCurve", p->m_IsLoopedCurve, HBO::FieldProp_Default<bool>(false) | HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnLoopModified))
			.AddField("Times", p->m_Curve.m_Times, HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnCurveModified))
			.AddField("FloatValues", p->m_Curve.m_FloatValues, HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnCurveModified))
			.AddField("FloatTangents", p->m_Curve.m_FloatTangents, HBO::FieldProp_OnModified(&CResourceDescriptor_Curve::_OnCurveModified))
			.AddField("Annotations", p->m_Annotations);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Curve)

	u32		CResourceDescriptor_Curve::FieldIndex(CStringView name)
	{
		// Without a class definition there is no field to look up, so callers must expect the
		// invalid index.
		return m_ClassDefinition != nullptr ? FindFieldIndex(name) : kInvalidIndex;
	}

	u32		CResourceDescriptor_Curve::_Field(const char *name) { return FieldIndex(CStringView(name)); }

	void	CResourceDescriptor_Curve::_Fire(const CEvent &event)
	{
		if (!event.Empty())
			event.Broadcast(this);
	}

	//----------------------------------------------------------------------------
	// Usage, build, removal, equivalence

	void	CResourceDescriptor_Curve::AddUsageFlags(u32 usageFlags)
	{
		// Requests are merged with what is already on; nothing here turns a usage off. With
		// sampling set, asking for sampling and distribution changes only the latter, which is
		// enough to pass the early return below.
		const bool	sampling = m_NeedsSampling || (usageFlags & Usage_Sampling) != 0;
		const bool	distribution = m_NeedsDistribution || (usageFlags & Usage_Distribution) != 0;
		const bool	geodesic = m_NeedsGeodesic || (usageFlags & Usage_Geodesic) != 0;
		if (sampling == m_NeedsSampling && distribution == m_NeedsDistribution && geodesic == m_NeedsGeodesic)
			return;
		m_NeedsSampling = sampling;
		m_NeedsDistribution = distribution;
		m_NeedsGeodesic = geodesic;
		if (!m_Built)
			return;		// the next build makes what the flags ask for
		// The rebuild comes before the event, so listeners find the curves already brought up to
		// date.
		_InvalidateAndRebuild();
		_Fire(m_OnUsageModified);
	}

	bool	CResourceDescriptor_Curve::Build()
	{
		// No repair: an invalid layout stays as it is and is still handed on.
		m_Curve.m_Dimension = m_ValueType;
		_Revalidate();
		_Fire(m_OnCurveModified);
		// Passing true also refreshes a descriptor left by an earlier build, so that it takes the
		// current curve pointers and quality before the base build runs.
		_CreateOrUpdateSamplerDescriptor(true);
		return CResourceDescriptor::Build();
	}

	void	CResourceDescriptor_Curve::_DeleteFromFile()
	{
		// Clearing the referencers may drop the last outside reference; this one keeps the object
		// alive until the base has finished.
		const PResourceDescriptor	hold(this);
		ClearReferencersAll();
		CurveResource::RemoveAnnotations(*this, _Field("Annotations"), m_Annotations);
		CResourceDescriptor::_DeleteFromFile();
	}

	bool	CResourceDescriptor_Curve::IsEquivalent(const CResourceDescriptor *other) const
	{
		// This check also covers the static cast below, which does no checking of its own.
		if (other == nullptr || !HBO::IsKindOf(m_Handler, other))
			return false;
		const CResourceDescriptor_Curve	&o = *static_cast<const CResourceDescriptor_Curve*>(other);
		// Looks at stored values, not at derived curves or the cached analysis. Floats must match
		// without tolerance, and a NaN key makes a curve differ even from itself.
		return m_ValueType == o.m_ValueType &&
			SameFloat4(m_Curve.m_MinLimits, o.m_Curve.m_MinLimits) &&
			SameFloat4(m_Curve.m_MaxLimits, o.m_Curve.m_MaxLimits) &&
			m_Quality == o.m_Quality &&
			m_IsLoopedCurve == o.m_IsLoopedCurve &&
			m_Curve.m_Interpolator == o.m_Curve.m_Interpolator &&
			SameFloats(m_Curve.m_Times, o.m_Curve.m_Times) &&
			SameFloats(m_Curve.m_FloatValues, o.m_Curve.m_FloatValues) &&
			SameFloats(m_Curve.m_FloatTangents, o.m_Curve.m_FloatTangents);
	}

	//----------------------------------------------------------------------------
	// Key reads

	CFloat4	CResourceDescriptor_Curve::GetKeyValue(u32 key) const
	{
		// Components beyond the value type stay 0, and a value type outside 1 to 4 yields all
		// zeros.
		CFloat4		v(0.0f);
		const u32	d = m_ValueType;
		if (d == 0 || d > 4)
			return v;
		// The caller keeps `key` in range; a stored file may not, so reads stop at the array.
		const u64	first = u64(key) * d;
		// For Float3, key 2 starts at 6 and reads floats 6, 7 and 8 into x, y and z. The 64-bit
		// start keeps a huge key from wrapping round to a valid index.
		for (u32 c = 0; c < d; ++c)
		{
			if (first + c < m_Curve.m_FloatValues.Count())
				v[c] = m_Curve.m_FloatValues[u32(first + c)];
		}
		return v;
	}

	CFloat4	CResourceDescriptor_Curve::GetKeyTangent(u32 key, u32 side) const
	{
		CFloat4		v(0.0f);
		const u32	d = m_ValueType;
		if (d == 0 || d > 4 || m_Curve.m_FloatTangents.Empty())
			return v;
		// Each key stores two tangents side by side: side 0 serves the segment arriving at the
		// key, side 1 the one leaving it. For Float2, key 3 and side 1 start at (6 + 1) x 2 = 14
		// and read floats 14 and 15.
		const u64	first = (2 * u64(key) + side) * d;
		for (u32 c = 0; c < d; ++c)
		{
			if (first + c < m_Curve.m_FloatTangents.Count())
				v[c] = m_Curve.m_FloatTangents[u32(first + c)];
		}
		return v;
	}

	u32		CResourceDescriptor_Curve::SamplerTypeId() const
	{
		// Float1 to Float4 give 31 to 34. The addition binds tighter than the conditional, so an
		// invalid type gives plain 0.
		return m_ValueType >= 1 && m_ValueType <= 4 ? 30 + m_ValueType : 0;
	}

	//----------------------------------------------------------------------------
	// Runtime descriptor

	namespace
	{
		void	SetUpDefault(CParticleSamplerDescriptor_Curve_Default &d, const CResourceDescriptor_Curve &source)
		{
			// These are borrowed pointers, so the source must outlive their use. Either derived
			// curve may be null when its usage was not requested.
			d.m_Curve = &source.Curve();
			d.m_DistributionCurve = source.DistributionCurve();
			d.m_GeodesicCurve = source.GeodesicCurve();
			d.m_Quality = source.m_Quality;
			// Comes last, once the pointers and the quality are in place.
			d.Rebuild();
		}
	}

	CParticleSamplerDescriptor_Curve_Default	*CResourceDescriptor_Curve::_CreateOrUpdateSamplerDescriptor(bool update)
	{
		TRefPtr<CParticleSamplerDescriptor_Curve_Default>	d = CurveSamplerDescriptor();
		if (d == nullptr)
		{
			d = Mem::New<CParticleSamplerDescriptor_Curve_Default>();
			if (d == nullptr)
			{
				m_SamplerDescriptor = nullptr;
				return nullptr;
			}
			// A new descriptor is set up whatever update says; an existing one is touched only on
			// request.
			SetUpDefault(*d, *this);
		}
		else if (update)
			SetUpDefault(*d, *this);
		if (m_SamplerDescriptor.Get() != d.Get())
			m_SamplerDescriptor = d.Get();
		return d.Get();
	}

	// The result is not stored in the source, yet it still points at the source's curves.
	TRefPtr<CParticleSamplerDescriptor_Curve_Default>	CResourceDescriptor_Curve::NewDefaultDescriptor(const CResourceDescriptor_Curve &source)
	{
		TRefPtr<CParticleSamplerDescriptor_Curve_Default>	d = Mem::New<CParticleSamplerDescriptor_Curve_Default>();
		if (d != nullptr)
			SetUpDefault(*d, source);
		return d;
	}

	//----------------------------------------------------------------------------
	// Optimisation request and cache

	void	CResourceDescriptor_Curve::OptimizationSettings(SCurveRange &request) const
	{
		// The three settings are overwritten whatever the caller left in them, as they decide
		// whether GetOptimizedCurve can reuse its cache.
		request.m_Tolerance = 0.0f;
		request.m_ExactQuality = 0;
		request.m_UnlimitedBudget = 0;
		const bool	exact = m_Quality == Quality_Exact;
		request.m_ExactQuality = exact ? 1 : 0;
		switch (m_CurveOptimization)
		{
		case Optimization_Auto:
			// Exact quality tightens the automatic tolerance a hundredfold, from 0.01 to 0.0001.
			request.m_Tolerance = exact ? 0.0001f : 0.01f;
			break;
		case Optimization_Manual:
			request.m_Tolerance = m_MaxError;
			break;
		// Disabled, like any unknown value, keeps the tolerance of 0 set above.
		default:
			break;
		}
	}

	// Gives 0 in Manual mode and 2 otherwise, since OptimizationSettings reads m_MaxError only in
	// Manual mode.
	u32		CResourceDescriptor_Curve::_MaxErrorFieldState() const
	{
		return m_CurveOptimization == Optimization_Manual ? 0u : 2u;
	}

	bool	CResourceDescriptor_Curve::GetOptimizedCurve(SCurveRange &request, bool force) const
	{
		// Held through the analysis and the copy out: a second job with the same settings waits
		// and then finds the result, and no job reads a half-written cache.
		CCriticalSectionScope	scope(m_OptimizedCurveLock);
		SCurveRange	*cache = m_OptimizedCurveCache;
		// There is a single slot, so jobs that alternate between two different settings recompute
		// each time.
		const bool	hit = !force && cache != nullptr && cache->HasSameSettings(request);
		if (!hit)
		{
			if (cache == nullptr)
			{
				// If this allocation fails, the caller's request is left as it was.
				cache = Mem::New<SCurveRange>();
				if (cache == nullptr)
					return false;
				cache->Reset();
				m_OptimizedCurveCache = cache;
			}
			// Only the settings are taken from the request; the analysis fills in the rest.
			cache->m_Tolerance = request.m_Tolerance;
			cache->m_ExactQuality = request.m_ExactQuality;
			cache->m_UnlimitedBudget = request.m_UnlimitedBudget;
			++m_AnalysisCount;
			// A failed analysis is reset so that no partial result stays in the cache.
			if (!m_Curve.ComputeRange(*cache))
				cache->Reset();
		}
		// The caller receives its own copy and never a pointer into the cache, which another job
		// may overwrite once the lock is released.
		request = *cache;
		// A zero dimension means there is no result, and this is tested on a cache hit as well as
		// after a new analysis.
		return request.m_ValueDimension != 0;
	}
}

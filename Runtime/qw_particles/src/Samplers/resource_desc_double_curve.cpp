// The DoubleCurve resource descriptor: its fields, the edits that keep its
// two curves in step, the repair a build makes and its runtime descriptor.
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
		using namespace CurveResource;

		// The order must match the views and members in _SetKeys (times, values, tangents), and
		// the names must match those given to AddField.
		const char	*const kCurve0Fields[3] = { "Times", "FloatValues", "FloatTangents" };
		const char	*const kCurve1Fields[3] = { "Times1", "FloatValues1", "FloatTangents1" };

		// The address of this function is also the key by which the destructor recognises its own
		// entry.
		void	Curve0Listener(void *owner, const CCurveDescriptor *curve)
		{
			static_cast<CResourceDescriptor_DoubleCurve*>(owner)->_OnCurve0DimensionChanged(curve);
		}

		void	Broadcast(const CCurveDescriptor &curve)
		{
			// By index, re-reading the count: a listener may remove itself.
			const TArray<SCurveListener>	&entries = curve.m_Listeners.m_Entries;
			for (u32 i = 0; i < entries.Count(); ++i)
			{
				// Held by value, since the callback may change the list that the entry came from.
				const SCurveListener	entry = entries[i];
				if (entry.m_OnChanged != nullptr)
					entry.m_OnChanged(entry.m_Owner, &curve);
			}
		}
	}

	//----------------------------------------------------------------------------
	// The runtime descriptor

	CParticleSamplerDescriptor_DoubleCurve_Default::CParticleSamplerDescriptor_DoubleCurve_Default(const CCurveDescriptor *curve0, const CCurveDescriptor *curve1)
	:	CParticleSamplerDescriptor_DoubleCurve(SamplerKindID())
	,	m_Curve0(curve0)
	,	m_Curve1(curve1)
	{
	}
	CParticleSamplerDescriptor_DoubleCurve_Default::~CParticleSamplerDescriptor_DoubleCurve_Default() {}

	u32		CParticleSamplerDescriptor_DoubleCurve_Default::SamplerKindID() { return SamplerKinds::KindID(SamplerKind_DoubleCurve); }

	//----------------------------------------------------------------------------
	// Class, construction

	CResourceDescriptor_DoubleCurve::CResourceDescriptor_DoubleCurve() : CResourceDescriptor(ClassRemapTypeIndex())
	{
		// Only the first curve is listened to; a full list only means outside
		// dimension changes are not followed.
		(void)m_Curve0.m_Listeners.m_Entries.PushBack(SCurveListener{ this, &Curve0Listener });
	}

	CResourceDescriptor_DoubleCurve::~CResourceDescriptor_DoubleCurve()
	{
		// Removes just the entry the constructor added, matched by owner and function, so that a
		// later broadcast cannot call a destroyed object. Other listeners stay. If the
		// constructor's PushBack failed, nothing matches and the loop simply ends.
		TArray<SCurveListener>	&entries = m_Curve0.m_Listeners.m_Entries;
		for (u32 i = entries.Count(); i-- > 0; )
		{
			if (entries[i].m_Owner == this && entries[i].m_OnChanged == &Curve0Listener)
			{
				entries.Remove(i);
				break;
			}
		}
	}

	HBO::CClassDefinition	*CResourceDescriptor_DoubleCurve::BuildClassDefinition(CResourceDescriptor_DoubleCurve *p)
	{
		typedef CResourceDescriptor_DoubleCurve	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_DoubleCurve");
		if (def == nullptr)
			return nullptr;
		// The three key arrays of a curve share one reaction, so a write to any of them refreshes
		// that curve and not the other.
		const auto	curve0 = HBO::FieldProp_OnModified(&C::_OnCurve0Modified);
		const auto	curve1 = HBO::FieldProp_OnModified(&C::_OnCurve1Modified);
		const auto	limits = HBO::FieldProp_OnModified(&C::_OnLimitsModified);
		// Interpolator and limits are declared for the first curve only. _OnInterpolatorModified,
		// _OnLimitsModified and Build copy them to the second, so code that writes m_Curve0
		// directly has to copy them as well. The infinite default limits clamp nothing.
		def->SetCategory("General")
			.AddField("ValueType", p->m_ValueType,
					  HBO::FieldProp_EnumValue<u32>("Float1", 1u) | HBO::FieldProp_EnumValue<u32>("Float2", 2u) |
					  HBO::FieldProp_EnumValue<u32>("Float3", 3u) | HBO::FieldProp_EnumValue<u32>("Float4", 4u) |
					  HBO::FieldProp_Default<u32>(1u) | HBO::FieldProp_OnModified(&C::_OnValueTypeModified))
			.AddField("Interpolator", p->m_Curve0.m_Interpolator,
					  HBO::FieldProp_EnumValue<u32>("Step", 0u) | HBO::FieldProp_EnumValue<u32>("Linear", 1u) |
					  HBO::FieldProp_EnumValue<u32>("Spline", 2u) | HBO::FieldProp_Default<u32>(2u) |
					  HBO::FieldProp_OnModified(&C::_OnInterpolatorModified))
			.AddField("MinLimits", p->m_Curve0.m_MinLimits, HBO::FieldProp_Default<CFloat4>(CFloat4(-INFINITY)) | limits |
					  HBO::FieldProp_Description("The sampler will clamp the output values to this Min. Output values will never go below."))
			.AddField("MaxLimits", p->m_Curve0.m_MaxLimits, HBO::FieldProp_Default<CFloat4>(CFloat4(INFINITY)) | limits |
					  HBO::FieldProp_Description("The sampler will clamp the output values to this Max. Output values will never go above."))
			.SetCategory("Internal")
			.AddField("Times", p->m_Curve0.m_Times, curve0)
			.AddField("FloatValues", p->m_Curve0.m_FloatValues, curve0)
			.AddField("FloatTangents", p->m_Curve0.m_FloatTangents, curve0)
			.AddField("Times1", p->m_Curve1.m_Times, curve1)
			.AddField("FloatValues1", p->m_Curve1.m_FloatValues, curve1)
			.AddField("FloatTangents1", p->m_Curve1.m_FloatTangents, curve1)
			.AddField("Annotations", p->m_Annotations);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_DoubleCurve)

	u32		CResourceDescriptor_DoubleCurve::FieldIndex(CStringView name)
	{
		// Without a class definition the answer is kInvalidIndex, which makes the setters store
		// into the members directly.
		return m_ClassDefinition != nullptr ? FindFieldIndex(name) : kInvalidIndex;
	}

	u32		CResourceDescriptor_DoubleCurve::_Field(const char *name) { return FieldIndex(CStringView(name)); }

	void	CResourceDescriptor_DoubleCurve::_Fire(const CEvent &event)
	{
		if (!event.Empty())
			event.Broadcast(this);
	}

	u32		CResourceDescriptor_DoubleCurve::SamplerTypeId() const
	{
		// Indexed by the value type: Float1 gives 31 and Float4 gives 34. Zero and anything above
		// 4 give 0, which also keeps the index inside the table.
		static const u32	kTypes[5] = { 0, 31, 32, 33, 34 };
		return m_ValueType <= 4 ? kTypes[m_ValueType] : 0;
	}

	//----------------------------------------------------------------------------
	// Key setters

	void	CResourceDescriptor_DoubleCurve::_Refresh(CCurveDescriptor &curve)
	{
		// An invalid layout keeps its former time range; the event fires anyway.
		if (curve.ValidateLayout())
			curve.UpdateCachedRange();
		// Fires for each array that _SetKeys writes and once more at its end, so a listener can be
		// called while times and values still differ in key count.
		_Fire(m_OnCurvesModified);
	}

	// `fields` must name the arrays of `curve`: inside a file the write goes by field name,
	// outside it goes to the members, and both have to reach the same curve. Each array is written
	// on its own, with its own reaction.
	void	CResourceDescriptor_DoubleCurve::_SetKeys(CCurveDescriptor &curve, const char *const fields[3], TMemoryView<const float> times, TMemoryView<const float> values, TMemoryView<const float> tangents)
	{
		const TMemoryView<const float>	views[3] = { times, values, tangents };
		FloatArray	*members[3] = { &curve.m_Times, &curve.m_FloatValues, &curve.m_FloatTangents };
		for (u32 i = 0; i < 3; ++i)
		{
			// The array itself passed back means no change; _FixupTangents uses this to replace
			// the tangents alone.
			if (IsOwnArray(views[i], *members[i]))
				continue;
			FloatArray	copy;
			// An empty view is not copied: `copy` stays empty and the store below clears the
			// array.
			if (views[i].Count() != 0 && views[i].Data() != nullptr && !copy.Copy(views[i]))
				continue;	// out of memory: the array stays as it was
			const u32	field = _Field(fields[i]);
			if (field != kInvalidIndex && Context() != nullptr)
				SetField(field, &copy);
			else
			{
				// A descriptor outside any file: the same store and reaction.
				*members[i] = static_cast<FloatArray&&>(copy);
				_Refresh(curve);
			}
		}
		// The refreshes in the loop may have met a half-written curve. This one sees all three
		// arrays, and it also fires the event when every view was skipped.
		_Refresh(curve);
	}

	void	CResourceDescriptor_DoubleCurve::SetCurve0Keys(TMemoryView<const float> times, TMemoryView<const float> values, TMemoryView<const float> tangents)
	{
		_SetKeys(m_Curve0, kCurve0Fields, times, values, tangents);
	}

	void	CResourceDescriptor_DoubleCurve::SetCurve1Keys(TMemoryView<const float> times, TMemoryView<const float> values, TMemoryView<const float> tangents)
	{
		_SetKeys(m_Curve1, kCurve1Fields, times, values, tangents);
	}

	//----------------------------------------------------------------------------
	// Field reactions

	bool	CResourceDescriptor_DoubleCurve::_OnCurve0Modified()
	{
		_Refresh(m_Curve0);
		return true;
	}

	bool	CResourceDescriptor_DoubleCurve::_OnCurve1Modified()
	{
		_Refresh(m_Curve1);
		return true;
	}

	bool	CResourceDescriptor_DoubleCurve::_OnLimitsModified()
	{
		// Copied before the event, so that listeners find the same limits on both curves.
		m_Curve1.m_MinLimits = m_Curve0.m_MinLimits;
		m_Curve1.m_MaxLimits = m_Curve0.m_MaxLimits;
		_Fire(m_OnLimitsModified);
		return true;
	}

	bool	CResourceDescriptor_DoubleCurve::_OnInterpolatorModified()
	{
		// Must come before the fix-ups, because each reads the interpolator of its own curve. With
		// 2 Float1 keys, Spline needs 2 * 2 = 4 tangents, while Step and Linear need none.
		m_Curve1.m_Interpolator = m_Curve0.m_Interpolator;
		_FixupTangents(m_Curve0);
		_FixupTangents(m_Curve1);
		return true;
	}

	bool	CResourceDescriptor_DoubleCurve::_OnValueTypeModified()
	{
		// When this changes the first curve it broadcasts, and Curve0Listener leads back here
		// through the ValueType field or a direct call. The nested round ends because ConformKeys
		// returns false, without a broadcast, for a curve that already has the dimension and a
		// valid layout.
		_ConformCurve(m_Curve0);
		_ConformCurve(m_Curve1);
		// Both curves are refreshed again because the setter ran while ConformKeys had not yet
		// stored the new dimension.
		_Refresh(m_Curve0);
		_Refresh(m_Curve1);
		return _NotifyModified();
	}

	void	CResourceDescriptor_DoubleCurve::_OnCurve0DimensionChanged(const CCurveDescriptor *curve)
	{
		if (curve == nullptr)
			return;
		// Assigned without comparing: conforming is idempotent.
		const u32	dimension = curve->m_Dimension;
		// Inside a file, writing ValueType runs _OnValueTypeModified as its declared reaction.
		// Outside one, the store and the call are made by hand below.
		const u32	field = _Field("ValueType");
		if (field != kInvalidIndex && Context() != nullptr)
			SetField(field, &dimension);
		else
		{
			m_ValueType = dimension;
			_OnValueTypeModified();
		}
		_NotifyModified();
	}

	//----------------------------------------------------------------------------
	// Tangents and re-layout

	namespace
	{
		// Keys written back through the setter of the curve they belong to.
		void	SetKeysOf(CResourceDescriptor_DoubleCurve &desc, CCurveDescriptor &curve, TMemoryView<const float> values, TMemoryView<const float> tangents)
		{
			// Told apart by address: whatever is not the first curve is taken for the second, so
			// `curve` must be one of the two members of `desc`.
			if (&curve == &desc.m_Curve0)
				desc.SetCurve0Keys(curve.m_Times.View(), values, tangents);
			else
				desc.SetCurve1Keys(curve.m_Times.View(), values, tangents);
		}
	}

	void	CResourceDescriptor_DoubleCurve::_FixupTangents(CCurveDescriptor &curve)
	{
		// The times and values handed over are the curve's own arrays, which _SetKeys skips, so
		// only the tangents are written.
		CurveResource::FixupTangents(curve, [&](TMemoryView<const float> tangents) { SetKeysOf(*this, curve, curve.m_FloatValues.View(), tangents); });
	}

	void	CResourceDescriptor_DoubleCurve::_ConformCurve(CCurveDescriptor &curve)
	{
		// From Float2 to Float3 the values 1, 2, 3, 4 of two keys become 1, 2, 0, 3, 4, 0; from
		// Float3 to Float1 only the first component of each key survives. The broadcast waits
		// until ConformKeys has returned, when the dimension listeners read is already the new
		// one.
		const bool	conformed = CurveResource::ConformKeys(curve, m_ValueType, [&](TMemoryView<const float> values, TMemoryView<const float> tangents)
		{
			SetKeysOf(*this, curve, values, tangents);
		});
		if (conformed && !curve.m_Listeners.m_Entries.Empty())
			Broadcast(curve);
	}

	//----------------------------------------------------------------------------
	// Build, removal

	namespace
	{
		// Dimension d; a curve with fewer than 2 keys or 2 x d values becomes
		// the default curve: keys at 0 and 1, Spline, zero values and tangents.
		void	RepairCurve(CCurveDescriptor &curve, u32 d)
		{
			curve.m_Dimension = d;
			// With d = 3 a curve needs at least 2 keys and 6 values to be kept.
			if (curve.KeyCount() >= 2 && u64(curve.m_FloatValues.Count()) >= 2ull * d)
				return;
			curve.m_Interpolator = u32(CurveInterpolator_Spline);
			// For d = 3 this makes 2 times, 6 values and 12 tangents, two per key. The arrays are
			// written directly, so no field reaction runs and Build has to refresh afterwards. A
			// failed resize returns before anything is indexed.
			if (!CCurveDescriptor::_ResizeArray(curve.m_Times, 2) ||
				!CCurveDescriptor::_ResizeArray(curve.m_FloatValues, 2ull * d) ||
				!CCurveDescriptor::_ResizeArray(curve.m_FloatTangents, 4ull * d))
				return;
			curve.m_Times[0] = 0.0f;
			curve.m_Times[1] = 1.0f;
			for (float &v : curve.m_FloatValues)
				v = 0.0f;
			for (float &t : curve.m_FloatTangents)
				t = 0.0f;
		}
	}

	bool	CResourceDescriptor_DoubleCurve::Build()
	{
		const u32	d = m_ValueType;
		RepairCurve(m_Curve0, d);
		RepairCurve(m_Curve1, d);
		// Comes after both repairs, since either may have set Spline, and the first curve decides.
		// If only the second was repaired and the first is Linear, the second becomes Linear too
		// and the fix-up drops its new tangents.
		m_Curve1.m_Interpolator = m_Curve0.m_Interpolator;
		_FixupTangents(m_Curve0);
		_FixupTangents(m_Curve1);
		m_Curve0.SyncTangents();
		m_Curve1.SyncTangents();
		// Repeats what _OnLimitsModified does, so the curves agree even if the limits were set
		// without that reaction.
		m_Curve1.m_MinLimits = m_Curve0.m_MinLimits;
		m_Curve1.m_MaxLimits = m_Curve0.m_MaxLimits;
		_Fire(m_OnLimitsModified);
		// The repairs bypassed the setters, so the cached time ranges are brought up to date here,
		// before the runtime descriptor is handled.
		_Refresh(m_Curve0);
		_Refresh(m_Curve1);
		_CreateOrUpdateSamplerDescriptor(true);
		return CResourceDescriptor::Build();
	}

	CParticleSamplerDescriptor_DoubleCurve_Default	*CResourceDescriptor_DoubleCurve::_CreateOrUpdateSamplerDescriptor(bool update)
	{
		// A held descriptor is reused, so whoever refers to it keeps a current object. The
		// unchecked cast relies on m_SamplerDescriptor holding only the default class created
		// below.
		CParticleSamplerDescriptor_DoubleCurve_Default	*held = static_cast<CParticleSamplerDescriptor_DoubleCurve_Default*>(m_SamplerDescriptor.Get());
		if (held != nullptr)
		{
			if (update)
			{
				held->m_Curve0 = &m_Curve0;
				held->m_Curve1 = &m_Curve1;
			}
			return held;
		}
		const PParticleSamplerDescriptor_DoubleCurve_Default	desc = NewDefaultDescriptor(*this);
		// The member keeps the reference, so the raw pointer returned outlives the local one.
		m_SamplerDescriptor = desc;
		return desc.Get();
	}

	PParticleSamplerDescriptor_DoubleCurve_Default	CResourceDescriptor_DoubleCurve::NewDefaultDescriptor(const CResourceDescriptor_DoubleCurve &desc)
	{
		// The runtime descriptor receives the addresses of the curves, not copies. Key edits reach
		// it without a new object, but `desc` must live as long as those pointers are used.
		return Mem::New<CParticleSamplerDescriptor_DoubleCurve_Default>(&desc.m_Curve0, &desc.m_Curve1);
	}

	void	CResourceDescriptor_DoubleCurve::_DeleteFromFile()
	{
		// Clearing the referencers may release the last other reference, so this one keeps the
		// object alive to the end of the method.
		const PResourceDescriptor	hold(this);
		ClearReferencersAll();
		// Done before the base class deletes the descriptor, because emptying the list through its
		// field needs the context.
		CurveResource::RemoveAnnotations(*this, _Field("Annotations"), m_Annotations);
		CResourceDescriptor::_DeleteFromFile();
	}
}

// The curve object: its class definition, change handlers and key setter.
#include "eu_sampler_curve.h"

#include "hbo_class_definition.h"
#include "hbo_field_properties.h"

#include <math.h>

namespace Flarewisp
{
	CSamplerCurve::CSamplerCurve()
	{
	}

	CSamplerCurve::~CSamplerCurve()
	{
	}

	// ValueType stores the component count itself, Float3 being 3, so the handlers can multiply by
	// it directly. The limits default to minus and plus infinity, which leaves values unclamped
	// until a limit is set.
	HBO::CClassDefinition	*CSamplerCurve::BuildClassDefinition(CSamplerCurve *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CSamplerCurve>("CSamplerCurve");
		if (def == nullptr)
			return nullptr;
		def->AddField("BindingSemantic", p->m_BindingSemantic, HBO::FieldProp_Description("BindingSemantic"))
			.AddField("ValueType", p->m_Dimension,
					  HBO::FieldProp_EnumValue<u32>("Float1", 1u) | HBO::FieldProp_EnumValue<u32>("Float2", 2u) |
					  HBO::FieldProp_EnumValue<u32>("Float3", 3u) | HBO::FieldProp_EnumValue<u32>("Float4", 4u) |
					  HBO::FieldProp_Default<u32>(1u) | HBO::FieldProp_OnModified(&CSamplerCurve::_OnValueTypeModified))
			.AddField("Interpolator", p->m_Interpolator,
					  HBO::FieldProp_EnumValue<u32>("Step", 0u) | HBO::FieldProp_EnumValue<u32>("Linear", 1u) |
					  HBO::FieldProp_EnumValue<u32>("Spline", 2u) | HBO::FieldProp_Default<u32>(1u))
			.AddField("Times", p->m_Times, HBO::FieldProp_OnModified(&CSamplerCurve::_OnKeysModified))
			.AddField("FloatValues", p->m_FloatValues)
			.AddField("FloatTangents", p->m_FloatTangents)
			.AddField("MinLimits", p->m_MinLimits, HBO::FieldProp_Default<CFloat4>(CFloat4(-INFINITY)))
			.AddField("MaxLimits", p->m_MaxLimits, HBO::FieldProp_Default<CFloat4>(CFloat4(INFINITY)));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CSamplerCurve)

	bool	CSamplerCurve::VirtualLink()
	{
		// The range is computed only once the base link has succeeded; a failed link leaves it as
		// it was and passes the failure on.
		const bool	linked = CBaseObject::VirtualLink();
		if (linked)
			UpdateCachedRange();
		return linked;
	}

	bool	CSamplerCurve::_OnKeysModified()
	{
		UpdateCachedRange();
		return true;
	}

	// Resizes the values to keys times the new dimension and any tangents to twice that. With 3
	// keys going from Float1 to Float3, values grow from 3 to 9 floats and tangents from 6 to 18.
	// A refused resize is not reported: the handler still returns true.
	bool	CSamplerCurve::_OnValueTypeModified()
	{
		// A dimension outside 1-4 (file data) sizes nothing; a value count
		// past 32 bits is refused by the resize.
		const u32	keys = m_Times.Count();
		if (keys == 0 || m_Dimension < 1 || m_Dimension > 4)
			return true;
		const u64	values = u64(keys) * m_Dimension;
		if (!_ResizeArray(m_FloatValues, values))
			return true;
		// Empty tangents stay empty, since a curve may have none.
		if (!m_FloatTangents.Empty() && m_FloatTangents.Count() != 2 * values)
			_ResizeArray(m_FloatTangents, 2 * values);
		return true;
	}

	namespace
	{
		bool	CopyInto(HBO::TFieldArray<float> &array, const TMemoryView<const float> &view)
		{
			// The array already holds this data, and the Clear below would empty the very source
			// of the copy.
			if (view.Data() == array.Data() && view.Count() == array.Count())
				return true;
			array.Clear();
			// A null or empty view is a valid way to clear the array, so it counts as success.
			if (view.Data() == nullptr || view.Count() == 0)
				return true;
			if (!array.Resize(view.Count()))
				return false;
			__builtin_memmove(array.Data(), view.Data(), u64(view.Count()) * sizeof(float));
			return true;
		}
	}

	bool	CSamplerCurve::SetKeys(const TMemoryView<const float> &times, const TMemoryView<const float> &values, const TMemoryView<const float> &tangents)
	{
		// Every array is set even when an earlier copy failed.
		const bool	timesOk = CopyInto(m_Times, times);
		const bool	valuesOk = CopyInto(m_FloatValues, values);
		const bool	tangentsOk = CopyInto(m_FloatTangents, tangents);
		const bool	ok = timesOk && valuesOk && tangentsOk;
		// Refreshed even when a copy failed, because the times may have changed or been emptied by
		// then.
		UpdateCachedRange();
		return ok;
	}
}

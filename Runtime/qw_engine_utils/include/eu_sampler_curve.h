// CSamplerCurve: one keyed curve in its saved form (base-object class
// "CSamplerCurve"), for instance an effect curve or one channel of a skeletal
// animation. Its CCurveDescriptor members are its fields, plus a semantic
// name that says what the curve drives.
//
// Fields, in order: "BindingSemantic" (string), "ValueType" (Float1 = 1 to
// Float4 = 4, the dimension, default 1), "Interpolator" (Step 0, Linear 1,
// Spline 2, default 1), "Times", "FloatValues", "FloatTangents" (float
// arrays), "MinLimits" (default -inf) and "MaxLimits" (default +inf).
// Assigning "Times" refreshes the cached time range; assigning "ValueType"
// resizes the values to keys x dimension (and non-empty tangents to twice
// that). Linking refreshes the cached time range too.
//
// The class is registered by the engine utilities' samplers module.
#pragma once

#include "eu_curve_descriptor.h"
#include "hbo_declaration.h"

namespace Flarewisp
{
	class CSamplerCurve : public HBO::TBaseObjectConstructor<CSamplerCurve>, public CBaseObject, public CCurveDescriptor
	{
		HBO_DECLARE_CLASS(CSamplerCurve);
	public:
		CSamplerCurve();
		~CSamplerCurve() override;

		bool	VirtualLink() override;

		// Replaces the three arrays with copies of the views (a view over its
		// own array's storage leaves that array as it is), then refreshes the
		// time range. False when a copy could not be allocated (that array is
		// left empty).
		bool	SetKeys(const TMemoryView<const float> &times, const TMemoryView<const float> &values, const TMemoryView<const float> &tangents);

		CString		m_BindingSemantic;

	private:
		bool	_OnKeysModified();
		bool	_OnValueTypeModified();
	};
	typedef TRefPtr<CSamplerCurve>	PSamplerCurve;
}

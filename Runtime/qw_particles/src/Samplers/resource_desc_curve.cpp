// The Curve resource descriptor: its fields (the keyed curve it holds), its
// build, key values, optimisation settings and the cached optimised-curve
// record.
#include "ps_samplers_curve.h"

#include "hbo_class_definition.h"
#include "hbo_field_properties.h"

#include <math.h>

namespace Flarewisp
{
	CResourceDescriptor_Curve::CResourceDescriptor_Curve() : CResourceDescriptor(ClassRemapTypeIndex())
	{
		m_Curve.m_Dimension = 1;
	}

	CResourceDescriptor_Curve::~CResourceDescriptor_Curve() {}

	HBO::CClassDefinition	*CResourceDescriptor_Curve::BuildClassDefinition(CResourceDescriptor_Curve *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_Curve>("CResourceDescriptor_Curve");
		if (def == nullptr)
			return nullptr;
		def->AddField("ValueType", p->m_Curve.m_Dimension,
					  HBO::FieldProp_EnumValue<u32>("Float1", 1u) | HBO::FieldProp_EnumValue<u32>("Float2", 2u) |
					  HBO::FieldProp_EnumValue<u32>("Float3", 3u) | HBO::FieldProp_EnumValue<u32>("Float4", 4u) |
					  HBO::FieldProp_Default<u32>(1u) | HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("Quality", p->m_Quality,
					  HBO::FieldProp_EnumValue<u32>("Default", u32(Quality_Default)) | HBO::FieldProp_EnumValue<u32>("Exact", u32(Quality_Exact)) |
					  HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("IsLoopedCurve", p->m_IsLoopedCurve, HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("Interpolator", p->m_Curve.m_Interpolator,
					  HBO::FieldProp_EnumValue<u32>("Step", 0u) | HBO::FieldProp_EnumValue<u32>("Linear", 1u) |
					  HBO::FieldProp_EnumValue<u32>("Spline", 2u) | HBO::FieldProp_Default<u32>(1u) |
					  HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("Times", p->m_Curve.m_Times, HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("FloatValues", p->m_Curve.m_FloatValues, HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("FloatTangents", p->m_Curve.m_FloatTangents, HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("MinLimits", p->m_Curve.m_MinLimits, HBO::FieldProp_Default<CFloat4>(CFloat4(-INFINITY)) | HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("MaxLimits", p->m_Curve.m_MaxLimits, HBO::FieldProp_Default<CFloat4>(CFloat4(INFINITY)) | HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("CurveOptimization", p->m_CurveOptimization,
					  HBO::FieldProp_EnumValue<u32>("Auto", u32(Optimization_Auto)) | HBO::FieldProp_EnumValue<u32>("Manual", u32(Optimization_Manual)) |
					  HBO::FieldProp_EnumValue<u32>("Disabled", u32(Optimization_Disabled)) | HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("MaxError", p->m_MaxError, HBO::FieldProp_Default<float>(0.01f) | HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Curve)

	u32		CResourceDescriptor_Curve::FieldIndex(CStringView name)
	{
		return FindFieldIndex(name);
	}

	bool	CResourceDescriptor_Curve::Build()
	{
		m_Curve.UpdateCachedRange();
		{
			CCriticalSectionScope	scope(m_RecordLock);
			m_HasRecord = false;
		}
		return CResourceDescriptor::Build();
	}

	CFloat4	CResourceDescriptor_Curve::KeyValue(u32 key) const
	{
		CFloat4		v(0.0f);
		const u32	d = m_Curve.m_Dimension;
		if (d == 0 || d > 4)
			return v;
		const u64	first = u64(key) * d;
		for (u32 c = 0; c < d; ++c)
		{
			if (first + c < m_Curve.m_FloatValues.Count())
				v[c] = m_Curve.m_FloatValues[u32(first + c)];
		}
		return v;
	}

	void	CResourceDescriptor_Curve::OptimizationSettings(SCurveRange &request) const
	{
		request.m_Tolerance = 0.0f;
		request.m_ExactQuality = 0;
		request.m_UnlimitedBudget = 0;
		const bool	exact = m_Quality == Quality_Exact;
		if (exact)
			request.m_ExactQuality = 1;
		switch (m_CurveOptimization)
		{
		case Optimization_Auto:
			request.m_Tolerance = exact ? 0.0001f : 0.01f;
			break;
		case Optimization_Manual:
			request.m_Tolerance = m_MaxError;
			break;
		default:
			request.m_Tolerance = 0.0f;
			break;
		}
	}

	bool	CResourceDescriptor_Curve::GetOptimizedCurve(SCurveRange &request, bool force) const
	{
		CCriticalSectionScope	scope(m_RecordLock);
		if (force || !m_HasRecord || !m_Record.HasSameSettings(request))
		{
			m_Record.m_Tolerance = request.m_Tolerance;
			m_Record.m_ExactQuality = request.m_ExactQuality;
			m_Record.m_UnlimitedBudget = request.m_UnlimitedBudget;
			m_HasRecord = m_Curve.ComputeRange(m_Record);
		}
		if (!m_HasRecord)
			return false;
		request = m_Record;
		return true;
	}
}

// The VectorField resource descriptor: its class definition.
#include "ps_samplers_vectorfield.h"

#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_VectorField::CResourceDescriptor_VectorField() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_VectorField::~CResourceDescriptor_VectorField() {}

	HBO::CClassDefinition	*CResourceDescriptor_VectorField::BuildClassDefinition(CResourceDescriptor_VectorField *p)
	{
		typedef CResourceDescriptor_VectorField	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_VectorField");
		if (def == nullptr)
			return nullptr;
		const HBO::SFieldProperties	changed = HBO::FieldProp_OnModified(&C::_NotifyModified);
		def->SetCategory("VectorField")
			.AddField("GlobalScale", p->m_GlobalScale, HBO::FieldProp_Default<float>(1.0f) | changed |
					  HBO::FieldProp_Description("Overall vector-field scale, scales both the Strength and the Wavelength properties"))
			.AddField("Strength", p->m_Strength, HBO::FieldProp_Default<float>(0.1f) | changed)
			.AddField("DataSource", p->m_DataSource, Nodegraph::EnumFieldDesc<ESource>(Source_Procedural, { { "Procedural", Source_Procedural }, { "External", Source_External } }) | changed)
			.AddField("VectorFieldResource", p->m_VectorFieldResource, HBO::FieldProp_Semantic(5) | changed)
			.AddField("Wavelength", p->m_Wavelength, HBO::FieldProp_Default<float>(0.5f) | changed)
			.AddField("Octaves", p->m_Octaves, HBO::FieldProp_Default<u32>(2) | changed)
			.AddField("Lacunarity", p->m_Lacunarity, HBO::FieldProp_Default<float>(0.5f) | changed)
			.AddField("Gain", p->m_Gain, HBO::FieldProp_Default<float>(0.5f) | changed)
			.AddField("Interpolator", p->m_Interpolator, Nodegraph::EnumFieldDesc<EInterpolator>(Interpolator_Cubic, {
						{ "Linear", Interpolator_Linear }, { "Cubic", Interpolator_Cubic }, { "Quintic", Interpolator_Quintic } }) | changed)
			.SetCategory("VectorField.Advanced")
			.AddField("FlowFactor", p->m_FlowFactor, HBO::FieldProp_Default<float>(1.0f) | changed)
			.AddField("DivergenceFactor", p->m_DivergenceFactor, HBO::FieldProp_Default<float>(0.0f) | changed)
			.AddField("FastFakeFlow", p->m_FastFakeFlow, HBO::FieldProp_Default<bool>(false) | changed)
			.AddField("GainMultiplier", p->m_GainMultiplier, HBO::FieldProp_Default<float>(1.0f) | changed);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_VectorField)
}

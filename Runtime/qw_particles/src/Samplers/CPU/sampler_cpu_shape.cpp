// The Shape CPU sampler: its creation and its shape.
#include "ps_samplers_shape.h"

namespace Flarewisp
{
	CParticleSamplerCPU_Shape::CParticleSamplerCPU_Shape(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
		if (resource != nullptr)
		{
			m_SampleDimensionality = resource->m_SampleDimensionality;
			m_TransformRotate = resource->m_TransformRotate;
			m_TransformTranslate = resource->m_TransformTranslate;
		}
	}

	CParticleSamplerCPU_Shape::~CParticleSamplerCPU_Shape() {}

	void	CParticleSamplerCPU_Shape::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_Shape, CResourceDescriptor_Shape>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_Shape>	CParticleSamplerCPU_Shape::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Shape>(updater, resource, samplerIndex, usageFlags);
	}

	CShapeDescriptor	*CParticleSamplerCPU_Shape::Shape() const
	{
		const CParticleSamplerDescriptor	*desc = SamplerDescriptor();
		if (desc == nullptr || desc->SamplerKindID() != CParticleSamplerDescriptor_Shape_Default::ClassSamplerKindID())
			return nullptr;
		return static_cast<const CParticleSamplerDescriptor_Shape_Default*>(desc)->m_Shape.Get();
	}
}

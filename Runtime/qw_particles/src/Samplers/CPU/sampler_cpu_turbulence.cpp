// The Turbulence CPU sampler: its creation and what the
// compiler asks of it (effective descriptor, emptiness).
#include "ps_samplers_vectorfield.h"

namespace Flarewisp
{
	CParticleSamplerCPU_Turbulence::CParticleSamplerCPU_Turbulence(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Turbulence::~CParticleSamplerCPU_Turbulence() { _LeaveFieldLists(); }

	void	CParticleSamplerCPU_Turbulence::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_Turbulence, CResourceDescriptor_VectorField>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_Turbulence>	CParticleSamplerCPU_Turbulence::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Turbulence>(updater, resource, samplerIndex, usageFlags);
	}

	CParticleSamplerDescriptor	*CParticleSamplerCPU_Turbulence::SamplerDescriptor() const
	{
		if (m_GridDescriptor != nullptr)
			return m_GridDescriptor.Get();
		return CParticleSamplerCPU::SamplerDescriptor();
	}

	CResourceDescriptor_VectorField	*CParticleSamplerCPU_Turbulence::VectorFieldDescriptor() const
	{
		return HBO::Cast<CResourceDescriptor_VectorField>(ResourceDescriptor());
	}

	bool	CParticleSamplerCPU_Turbulence::Empty() const
	{
		if (m_GridDescriptor != nullptr)
		{
			const CUint4	&d = m_GridDescriptor->m_Dimensions;
			return d.x() == 0 && d.y() == 0 && d.z() == 0 && d.w() == 0;
		}
		const CResourceDescriptor_VectorField	*desc = VectorFieldDescriptor();
		if (desc == nullptr)
			return false;
		if (desc->m_Strength == 0.0f)
			return true;
		if (desc->m_DataSource != CResourceDescriptor_VectorField::Source_External)
			return false;
		return desc->m_VectorFieldResource.Empty();
	}
}

// The Turbulence CPU sampler: its creation and what the
// compiler asks of it (effective descriptor, emptiness).
#include "ps_samplers_vectorfield.h"

#include "kr_message_stream.h"

namespace Flarewisp
{
	CParticleSamplerCPU_Turbulence::CParticleSamplerCPU_Turbulence(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	// The field may outlive the sampler, so its lists must not keep callbacks that point here.
	CParticleSamplerCPU_Turbulence::~CParticleSamplerCPU_Turbulence() { _LeaveFieldLists(); }

	void	CParticleSamplerCPU_Turbulence::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument)
	{
		// The early returns below then leave a null result, which is how a failed creation shows.
		result = nullptr;
		if (HBO::Cast<CResourceDescriptor_VectorField>(const_cast<CBaseObject*>(entry.m_Definition)) != nullptr)
		{
			_Create<CParticleSamplerCPU_Turbulence, CResourceDescriptor_VectorField>(result, updater, samplerIndex, entry);
			return;
		}
		const TRefPtr<CParticleSamplerCPU_Turbulence>	sampler = Mem::New<CParticleSamplerCPU_Turbulence>(updater, nullptr, samplerIndex, entry.m_UsageFlags);
		if (sampler == nullptr)
			return;
		// The grid descriptor marks the inline path: once it exists, SamplerDescriptor and Empty
		// answer from it and no longer from the resource.
		sampler->m_GridDescriptor = Mem::New<CParticleSamplerDescriptor_VectorField_Grid>();
		if (sampler->m_GridDescriptor == nullptr)
			return;
		CResourceManager	*manager = const_cast<CResourceManager*>(static_cast<const CResourceManager*>(argument));
		// Without a path or a manager nothing is loaded, and m_LoadedField stays null.
		if (!entry.m_Data.Empty() && manager != nullptr)
		{
			// What the load reports is logged as soon as it returns.
			CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
			sampler->m_LoadedField = manager->Load<CVectorField>(entry.m_Data, false, SResourceLoadControl(false, true), messages);
		}
		// A null field is accepted and leaves a cleared grid, so a file that cannot be loaded
		// still yields a sampler. Only a missing grid descriptor makes this fail.
		if (!sampler->BindVectorField(sampler->m_LoadedField.Get()))
			return;
		result = sampler.Get();
	}

	TRefPtr<CParticleSamplerCPU_Turbulence>	CParticleSamplerCPU_Turbulence::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Turbulence>(updater, resource, samplerIndex, usageFlags);
	}

	SMemoryFootprint	CParticleSamplerCPU_Turbulence::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		fp.m_Counters[0] += sizeof(*this);
		return fp;
	}

	CParticleSamplerDescriptor	*CParticleSamplerCPU_Turbulence::SamplerDescriptor() const
	{
		// A bound grid takes precedence over the descriptor kept by the base class.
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
			// All four dimensions must be zero: (8, 0, 8, 1) does not count as empty.
			const CUint4	&d = m_GridDescriptor->m_Dimensions;
			return d.x() == 0 && d.y() == 0 && d.z() == 0 && d.w() == 0;
		}
		const CResourceDescriptor_VectorField	*desc = VectorFieldDescriptor();
		// With no vector field resource there is nothing to judge by, so the sampler is not
		// reported as empty.
		if (desc == nullptr)
			return false;
		// Zero strength means empty for every data source, so it is tested before the source is
		// looked at.
		if (desc->m_Strength == 0.0f)
			return true;
		// Only an external source depends on a resource path; for the others an empty path says
		// nothing.
		if (desc->m_DataSource != CResourceDescriptor_VectorField::Source_External)
			return false;
		return desc->m_VectorFieldResource.Empty();
	}
}

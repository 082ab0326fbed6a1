// CParticleSamplerCPU: the base of the runtime CPU samplers, one class per
// sampler kind (CParticleSamplerCPU_Curve, _DoubleCurve, _Shape, _Texture,
// _TextureAtlas, _Spectrum, _Turbulence, _Grid, _Text, _AnimTrack,
// _EventStream, declared with their kind in ps_samplers_<kind>.h).
//
// A sampler knows the CPU updater that made it (not counted, none for the
// samplers that nodes and start-up make), its resource descriptor (counted,
// null for an inline sampler), the index of the attribute sampler that feeds
// it (invalid when none) and its usage flags. SamplerDescriptor answers its
// effective sampler descriptor: its own when an inline factory set one, else
// the one its resource descriptor holds, else null.
//
// Every kind is made two ways, both leaving a null result when memory runs
// out:
// - Create(result, updater, index, declaration entry, argument): from a
//   layer's sampler entry; an entry without a definition gives a sampler
//   without resource (the default samplers are made so);
// - CreateFromResource(updater, descriptor, index, usage flags): from a
//   resource descriptor of the kind, which is then told the usage flags.
#pragma once

#include "ps_samplers_resource_desc.h"
#include "ps_particle_declaration.h"

namespace Flarewisp
{
	class CParticleUpdater_CPU;

	class CParticleSamplerCPU : public CRefCountedObject
	{
	public:
		CParticleSamplerCPU(CParticleUpdater_CPU *updater, CResourceDescriptor *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU() override;

		virtual CParticleSamplerDescriptor	*SamplerDescriptor() const;

		CParticleUpdater_CPU	*Updater() const { return m_Updater; }
		CResourceDescriptor		*ResourceDescriptor() const { return m_ResourceDescriptor.Get(); }
		u32						SamplerIndex() const { return m_SamplerIndex; }
		u32						UsageFlags() const { return m_UsageFlags; }

		// The sampler's own descriptor, which takes precedence over the resource's.
		PParticleSamplerDescriptor	m_SamplerDescriptor;

	protected:
		// The two factories of a kind, given its class and its descriptor class.
		template<typename _Sampler, typename _Desc>
		static void					_Create(TRefPtr<CParticleSamplerCPU> &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry);
		template<typename _Sampler, typename _Desc>
		static TRefPtr<_Sampler>	_CreateFromResource(CParticleUpdater_CPU *updater, _Desc *resource, u32 samplerIndex, u32 usageFlags);

	private:
		CParticleUpdater_CPU	*m_Updater;
		PResourceDescriptor		m_ResourceDescriptor;
		u32						m_SamplerIndex;
		u32						m_UsageFlags;
	};
	typedef TRefPtr<CParticleSamplerCPU>	PParticleSamplerCPU;

	template<typename _Sampler, typename _Desc>
	void	CParticleSamplerCPU::_Create(TRefPtr<CParticleSamplerCPU> &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry)
	{
		// A definition of another kind (file data) gives no resource rather
		// than a sampler reading the wrong class.
		_Desc	*resource = HBO::Cast<_Desc>(const_cast<CBaseObject*>(entry.m_Definition));
		result = Mem::New<_Sampler>(updater, resource, samplerIndex, entry.m_UsageFlags);
	}

	template<typename _Sampler, typename _Desc>
	TRefPtr<_Sampler>	CParticleSamplerCPU::_CreateFromResource(CParticleUpdater_CPU *updater, _Desc *resource, u32 samplerIndex, u32 usageFlags)
	{
		TRefPtr<_Sampler>	sampler = Mem::New<_Sampler>(updater, resource, samplerIndex, usageFlags);
		if (sampler != nullptr && resource != nullptr)
			resource->AddUsageFlags(usageFlags);
		return sampler;
	}
}

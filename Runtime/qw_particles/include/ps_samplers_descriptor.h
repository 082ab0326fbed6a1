// CParticleSamplerDescriptor: the reference-counted base of the runtime
// objects that hold a sampler's data and answer its sampling operations
// (one class per kind, built from a resource descriptor or by an inline
// factory). It carries the id of its sampler kind.
//
// Nodegraph::NextUniqueID: the process-wide counter that sampler kinds and
// descriptors draw identifiers from; it returns its previous value and
// increments atomically.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"

namespace Flarewisp
{
	class CParticleSamplerDescriptor : public CRefCountedObject
	{
	public:
		explicit CParticleSamplerDescriptor(u32 samplerKindID) : m_SamplerKindID(samplerKindID) {}
		~CParticleSamplerDescriptor() override {}

		u32		SamplerKindID() const { return m_SamplerKindID; }

	protected:
		u32		m_SamplerKindID;
	};
	typedef TRefPtr<CParticleSamplerDescriptor>	PParticleSamplerDescriptor;

	namespace Nodegraph
	{
		u32		NextUniqueID();
	}
}

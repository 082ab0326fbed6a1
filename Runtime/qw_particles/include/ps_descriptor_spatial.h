// CParticleSpatialDescriptor: one spatial layer of a layer descriptor, the
// grid of cells particles insert themselves into so that others can query
// their neighbours.
//
// It copies the layer declaration's spatial-layer record and knows whether
// the owning layer runs on the GPU. The medium collection groups compatible
// descriptors into one spatial medium: under m_Lock it looks for a medium
// already bound to the descriptor, then for one whose first descriptor
// IsCompatible, else creates a medium, calls SetupIFN and binds it. Bound
// mediums listen to m_OnChanged (SetGPU fires it, even with an unchanged
// value) and to m_OnDestroyed (fired first by the destructor), and each holds
// one listener reference (ps_listened_object.h): ListenerRefs is the number
// of spatial mediums bound to the descriptor, in every collection.
//
// MatchesDeclaration compares the whole record (a NaN cell size never
// matches, so such a record always gets a new descriptor); IsCompatible only
// the name, the cell size and the GPU flag (a descriptor is compatible with
// itself even with a NaN cell size): compatible descriptors with different
// payloads share one medium, which merges their payloads.
#pragma once

#include "ps_particle_declaration.h"
#include "ps_listened_object.h"

#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_callback_chain.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class CParticleEffect;

	class CParticleSpatialDescriptor : public CParticleListenedObject
	{
	public:
		typedef TCallbackChain<CParticleSpatialDescriptor*>	CListeners;

		// Entries waiting for the set-up (three words each); nothing queues
		// any today, SetupIFN empties the list.
		struct SPendingEntry
		{
			u64		m_Words[3];
		};

		CParticleSpatialDescriptor();
		~CParticleSpatialDescriptor() override;

		// A descriptor holding a copy of `record`; null without an effect or
		// when out of memory. A payload list that cannot be copied is left
		// empty.
		static TRefPtr<CParticleSpatialDescriptor>	Create(const CParticleEffect *effect, const SParticleDeclaration::SSpatialLayer &record);

		bool	MatchesDeclaration(const SParticleDeclaration::SSpatialLayer &record) const;
		bool	IsCompatible(const CParticleSpatialDescriptor *other) const;
		// Stores the flag and fires m_OnChanged.
		void	SetGPU(bool isGPU);
		// Prepares the descriptor the first time a medium is made for it;
		// always true.
		bool	SetupIFN();
		u64		MemoryFootprint() const;

		SParticleDeclaration::SSpatialLayer	m_Declaration;
		bool								m_IsGPU = false;
		TArray<SPendingEntry>				m_Pending;
		bool								m_IsSetup = false;
		bool								m_NeedsRebuild = false;
		CCriticalSection					m_Lock;			// recursive: held by the medium collection around SetupIFN
		CParticleSpatialDescriptor			*m_Self = this;
		CListeners							m_OnChanged;
		CListeners							m_OnDestroyed;

	private:
		bool	_Rebuild();
	};

	typedef TRefPtr<CParticleSpatialDescriptor>	PParticleSpatialDescriptor;
}

// CParticleSpatialMedium: the medium of a spatial layer, shared by the layers
// that insert into it and query it. It holds the layer's spatial storage
// (null when it has none) and, inside a medium collection, the spatial
// descriptors bound to it: the collection binds every descriptor compatible
// with the medium's first one (same name, cell size and GPU flag), so every
// effect that declares one global spatial layer reaches the same medium.
//
// Binding follows the descriptor without keeping it alive: its changes mark
// the medium dirty (RebuildStorageIFN builds the storage again), its
// destruction unbinds it, and the last one's makes the collection remove the
// medium. The storage holds the merged payloads of the bound descriptors in
// bind order (a void type takes a later one; a name declared with two
// different non-void types is left out) and the first descriptor's cell size.
#pragma once

#include "ps_storage_spatial.h"

#include "kr_refcounter.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class CParticleMediumCollection;
	class CParticleSpatialDescriptor;

	class CParticleSpatialMedium : public CRefCountedObject
	{
	public:
		CParticleSpatialMedium() = default;
		explicit CParticleSpatialMedium(const PParticleSpatialStorage &storage) : m_Storage(storage) {}
		explicit CParticleSpatialMedium(CParticleMediumCollection *collection) : m_Collection(collection) {}
		~CParticleSpatialMedium() override;

		CParticleSpatialStorage	*Storage() const { return m_Storage.Get(); }
		void	SetStorage(const PParticleSpatialStorage &storage) { m_Storage = storage; }
		CParticleMediumCollection	*Collection() const { return m_Collection; }

		// Binds a descriptor (true at once when bound) and builds the storage;
		// false for null, out of memory or without a storage.
		bool	Bind(CParticleSpatialDescriptor *descriptor);
		bool	IsBound(const CParticleSpatialDescriptor *descriptor) const { return m_Descriptors.Contains(descriptor); }
		bool	IsCompatible(const CParticleSpatialDescriptor *descriptor) const;
		TMemoryView<CParticleSpatialDescriptor * const>	Descriptors() const { return m_Descriptors.View(); }
		bool	RebuildStorageIFN();
		// Empties the storage.
		void	Clear();
		// Unbinds every descriptor (the collection lets the medium go).
		void	Detach();

	private:
		void	_OnDescriptorModified(CParticleSpatialDescriptor *descriptor);
		void	_OnDescriptorDestroyed(CParticleSpatialDescriptor *descriptor);
		bool	_RebuildStorage();
		void	_Unlisten(CParticleSpatialDescriptor *descriptor);

		CParticleMediumCollection					*m_Collection = nullptr;
		PParticleSpatialStorage						m_Storage;
		TArray<CParticleSpatialDescriptor*>			m_Descriptors;
		bool										m_Dirty = false;
	};

	typedef TRefPtr<CParticleSpatialMedium>	PParticleSpatialMedium;
}

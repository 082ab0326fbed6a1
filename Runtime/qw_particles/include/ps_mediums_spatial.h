// CParticleSpatialMedium: the medium of a spatial layer, shared by the layers
// that insert into it and query it. It holds the layer's spatial storage
// (null when it has none) and, inside a medium collection, the spatial
// descriptors bound to it: the collection binds every descriptor compatible
// with the medium's first one (same name, cell size and GPU flag), so every
// effect that declares one global spatial layer reaches the same medium.
//
// Binding follows the descriptor without keeping it alive (the medium holds
// one listener reference on it while bound, ps_listened_object.h): its changes mark
// the medium dirty (RebuildStorageIFN builds the storage again), its
// destruction unbinds it (the last bound descriptor takes its place in the
// list), and the last one's makes the collection remove the medium. The
// storage holds the merged payloads of the bound descriptors in list order (a
// void type takes a later one; a name declared with two different non-void
// types is left out) and the first descriptor's cell size.
// The collection's spatial storage manager makes the storage; a rebuild keeps
// a storage of the class the manager names and binds the new payloads to it.
//
// With statistics on, the medium keeps a timing record; the proximity
// database builds add their time to entry 28 of the building thread's report.
#pragma once

#include "ps_storage_spatial.h"

#include "kr_refcounter.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class CParticleMediumCollection;
	class CParticleSpatialDescriptor;
	class CMediumTimingStats;

	class CParticleSpatialMedium : public CRefCountedObject
	{
	public:
		CParticleSpatialMedium() = default;
		explicit CParticleSpatialMedium(const PParticleSpatialStorage &storage) : m_Storage(storage) {}
		// Keeps timing statistics when the collection has them on.
		explicit CParticleSpatialMedium(CParticleMediumCollection *collection);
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
		// The merged payloads of the bound descriptors (empty after a merge
		// that ran out of memory).
		TMemoryView<const CParticleSpatialStorage::SStreamDef>	Payloads() const { return m_Payloads.View(); }
		// Creates or destroys the timing statistics (a record that cannot be
		// set up is dropped).
		void	EnableStats(bool enabled);
		CMediumTimingStats	*TimingStats() const { return m_TimingStats; }
		// Unbinds every descriptor (the collection lets the medium go).
		void	Detach();

	private:
		void	_OnDescriptorModified(CParticleSpatialDescriptor *descriptor);
		void	_OnDescriptorDestroyed(CParticleSpatialDescriptor *descriptor);
		bool	_RebuildStorage();
		// False when out of memory.
		bool	_MergePayloads();
		void	_Unlisten(CParticleSpatialDescriptor *descriptor);

		CParticleMediumCollection					*m_Collection = nullptr;
		PParticleSpatialStorage						m_Storage;
		TArray<CParticleSpatialStorage::SStreamDef>	m_Payloads;
		bool										m_HasPayloads = false;
		TArray<CParticleSpatialDescriptor*>			m_Descriptors;
		CMediumTimingStats							*m_TimingStats = nullptr;
		bool										m_Dirty = false;
	};

	typedef TRefPtr<CParticleSpatialMedium>	PParticleSpatialMedium;
}

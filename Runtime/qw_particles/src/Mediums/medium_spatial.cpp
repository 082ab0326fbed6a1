// A spatial medium's descriptors and the storage built for their payloads.
#include "ps_mediums_spatial.h"
#include "ps_descriptor_spatial.h"
#include "ps_mediums.h"
#include "ps_stats.h"

#include "kr_profiler_scope.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	namespace
	{
		typedef CParticleSpatialDescriptor::CListeners	CSpatialListeners;

		template<void (CParticleSpatialMedium::*_Method)(CParticleSpatialDescriptor*)>
		CSpatialListeners::SCallback	Listener(CParticleSpatialMedium *medium)
		{
			return CSpatialListeners::Make<CParticleSpatialMedium, _Method>(medium);
		}
	}

	CParticleSpatialMedium::CParticleSpatialMedium(CParticleMediumCollection *collection)
	:	m_Collection(collection)
	{
		if (m_Collection != nullptr && m_Collection->StatsEnabled())
			EnableStats(true);
	}

	CParticleSpatialMedium::~CParticleSpatialMedium()
	{
		Detach();
		m_Storage = nullptr;
		EnableStats(false);
	}

	void	CParticleSpatialMedium::EnableStats(bool enabled)
	{
		CMediumTimingStats::Enable(m_TimingStats, enabled);
	}

	void	CParticleSpatialMedium::_Unlisten(CParticleSpatialDescriptor *descriptor)
	{
		descriptor->m_OnChanged.Remove(Listener<&CParticleSpatialMedium::_OnDescriptorModified>(this));
		descriptor->m_OnDestroyed.Remove(Listener<&CParticleSpatialMedium::_OnDescriptorDestroyed>(this));
	}

	void	CParticleSpatialMedium::Detach()
	{
		for (CParticleSpatialDescriptor *descriptor : m_Descriptors)
		{
			_Unlisten(descriptor);
			descriptor->_RemoveListenerRef();
		}
		m_Descriptors.Clean();
	}

	bool	CParticleSpatialMedium::IsCompatible(const CParticleSpatialDescriptor *descriptor) const
	{
		return descriptor != nullptr && !m_Descriptors.Empty() && m_Descriptors[0]->IsCompatible(descriptor);
	}

	bool	CParticleSpatialMedium::Bind(CParticleSpatialDescriptor *descriptor)
	{
		QW_PROFILE_SCOPE("Bind");
		if (descriptor == nullptr)
			return false;
		if (IsBound(descriptor))
			return true;
		if (m_Descriptors.PushBack(descriptor) == kInvalidIndex)
			return false;
		if (!descriptor->m_OnChanged.Add(Listener<&CParticleSpatialMedium::_OnDescriptorModified>(this)) ||
			!descriptor->m_OnDestroyed.Add(Listener<&CParticleSpatialMedium::_OnDescriptorDestroyed>(this)))
		{
			_Unlisten(descriptor);
			m_Descriptors.PopBack();
			return false;
		}
		descriptor->_AddListenerRef();
		const bool	built = _RebuildStorage();
		m_Dirty = false;
		return built;
	}

	bool	CParticleSpatialMedium::RebuildStorageIFN()
	{
		if (m_Dirty)
		{
			_RebuildStorage();
			m_Dirty = false;
		}
		return m_Storage != nullptr;
	}

	void	CParticleSpatialMedium::Clear()
	{
		QW_PROFILE_SCOPE("Clear");
		if (m_Storage != nullptr)
			m_Storage->Clear();
	}

	void	CParticleSpatialMedium::_OnDescriptorModified(CParticleSpatialDescriptor *)
	{
		m_Dirty = true;
	}

	void	CParticleSpatialMedium::_OnDescriptorDestroyed(CParticleSpatialDescriptor *descriptor)
	{
		QW_PROFILE_SCOPE("_OnDescriptorDestroyed");
		m_Dirty = true;
		const u32	index = m_Descriptors.IndexOf(descriptor);
		if (index != kInvalidIndex)
		{
			_Unlisten(descriptor);
			descriptor->_RemoveListenerRef();
			// The last descriptor fills the gap: when the first one goes, the
			// one that takes its place decides what the medium accepts and its
			// cell size from now on.
			m_Descriptors.RemoveUnordered(index);
		}
		// A medium left without descriptors serves nobody: its collection lets
		// it go (the reference held here keeps it alive to the end of the call).
		if (m_Descriptors.Empty() && m_Collection != nullptr)
		{
			const TRefPtr<CParticleSpatialMedium>	self(this);
			m_Collection->RemoveSpatialMedium(this);
		}
	}

	bool	CParticleSpatialMedium::_RebuildStorage()
	{
		QW_PROFILE_SCOPE("_RebuildStorage");
		m_HasPayloads = _MergePayloads();
		if (!m_HasPayloads)
			m_Payloads.Clean();
		CParticleSpatialStorageManager	*manager = m_Collection != nullptr ? m_Collection->SpatialStorageManager() : nullptr;
		// Without a merged list or a manager the storage stays as it is.
		if (!m_HasPayloads || manager == nullptr)
			return m_Storage != nullptr;
		const CStringId	storageClass = manager->StorageClass(this);
		if (m_Storage != nullptr && m_Storage->Manager() != nullptr && m_Storage->Manager()->ManagerClass() == storageClass)
		{
			m_Storage->Clear();
			// A storage whose streams no longer match the payloads serves nobody.
			if (!m_Storage->BindPayloads(m_Payloads.View()))
				m_Storage = nullptr;
			return m_Storage != nullptr;
		}
		m_Storage = nullptr;
		m_Storage = manager->CreateStorage(this);
		return m_Storage != nullptr;
	}

	bool	CParticleSpatialMedium::_MergePayloads()
	{
		m_Payloads.Clear();
		// A name declared with two different non-void types is dropped: no
		// declaration can be served in place of the other.
		TArray<bool>	conflicts;
		for (const CParticleSpatialDescriptor *descriptor : m_Descriptors)
		{
			for (const SParticleDeclaration::SSpatialLayer::SPayload &payload : descriptor->m_Declaration.m_Payloads)
			{
				u32	found = kInvalidIndex;
				for (u32 i = 0; i < m_Payloads.Count() && found == kInvalidIndex; ++i)
					found = m_Payloads[i].m_NameId == payload.m_NameId ? i : kInvalidIndex;
				CParticleSpatialStorage::SStreamDef	entry;
				entry.m_NameId = payload.m_NameId;
				entry.m_Type = payload.m_Type;
				entry.m_ElementSize = Compiler::BaseTypeDesc(s32(payload.m_Type)).m_Size;
				if (found == kInvalidIndex)
				{
					if (m_Payloads.PushBack(entry) == kInvalidIndex || conflicts.PushBack(false) == kInvalidIndex)
						return false;
				}
				else if (m_Payloads[found].m_Type == 0)
					m_Payloads[found] = entry;
				else if (entry.m_Type != 0 && (entry.m_Type != m_Payloads[found].m_Type || entry.m_ElementSize != m_Payloads[found].m_ElementSize))
					conflicts[found] = true;
			}
		}
		for (u32 i = m_Payloads.Count(); i-- > 0; )
		{
			if (conflicts[i])
				m_Payloads.Remove(i);
		}
		return true;
	}
}

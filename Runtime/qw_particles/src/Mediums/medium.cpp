#include "ps_mediums.h"
#include "ps_descriptor.h"

#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	CStringId	CParticleMedium::EffectIDStreamName()
	{
		static const CStringId	kId("EffectID");
		return kId;
	}

	TRefPtr<CParticleMedium>	CParticleMedium::Create(CParticleMediumCollection *owner, const TRefPtr<CParticleDescriptor> &descriptor)
	{
		TRefPtr<CParticleMedium>	medium = Mem::New<CParticleMedium>(owner, descriptor);
		if (medium == nullptr || medium->m_StreamNames.Empty())
			return nullptr;
		PParticleStorage	storage = Mem::New<CParticleStorage_MainMemory>();
		PParticleUpdater	updater = Mem::New<CParticleUpdater_CPU>(medium.Get());
		if (storage == nullptr || updater == nullptr)
			return nullptr;
		medium->SetStorage(storage);
		medium->SetUpdater(updater);
		return medium;
	}

	CParticleMedium::CParticleMedium(CParticleMediumCollection *owner, const TRefPtr<CParticleDescriptor> &descriptor)
	:	m_Owner(owner)
	,	m_Descriptor(descriptor)
	{
		// Every layer's particles know their instance.
		if (m_StreamNames.PushBack(EffectIDStreamName()) == kInvalidIndex || m_StreamSizes.PushBack(sizeof(CEffectID)) == kInvalidIndex)
			m_StreamNames.Clear();
	}

	CParticleMedium::~CParticleMedium()
	{
		// The updater keeps a plain pointer back to its medium.
		m_Updater = nullptr;
	}

	SParticleUpdateContext	CParticleMedium::UpdateContext() const
	{
		SParticleUpdateContext	context;
		if (m_Descriptor != nullptr && m_Descriptor->m_LODMetricsOverride)
		{
			context.m_LODDistanceMin = m_Descriptor->m_LODDistanceMin;
			context.m_LODDistanceMax = m_Descriptor->m_LODDistanceMax;
		}
		else if (m_Owner != nullptr)
			context = m_Owner->UpdateContext();
		return context;
	}

	u32	CParticleMedium::StreamIndex(CStringId name) const
	{
		if (name == CStringId())
			return kInvalidIndex;
		return m_StreamNames.IndexOf(name);
	}

	bool	CParticleMedium::AppendParticles(CEffectID id, u32 count)
	{
		if (m_Storage == nullptr || m_Storage->StorageClass() != CParticleStorage_MainMemory::StaticStorageClass())
			return false;
		const u32	stream = StreamIndex(EffectIDStreamName());
		if (stream == kInvalidIndex)
			return false;
		struct SFill
		{
			CEffectID	m_ID;
			u32			m_Stream;
		}	fill{ id, stream };
		return static_cast<CParticleStorage_MainMemory*>(m_Storage.Get())->Stream().AppendParticles(m_StreamSizes.View(), m_PageCapacity, count,
			[](void *user, CParticlePage *page, u32 first, u32 n)
			{
				const SFill	&f = *static_cast<const SFill*>(user);
				CEffectID	*ids = reinterpret_cast<CEffectID*>(page->StreamData(f.m_Stream));
				for (u32 i = 0; i < n; ++i)
					ids[first + i] = f.m_ID;
			}, &fill, m_StreamNames.View());
	}
}

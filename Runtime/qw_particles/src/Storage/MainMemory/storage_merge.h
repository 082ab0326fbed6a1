// What the merge and the localized placement of the main-memory storage
// share: the render id patching and the per-particle targets of a transfer.
#pragma once

#include "ps_storage.h"
#include "storage_scratch.h"

namespace Flarewisp
{
	// While particles of a spawn page move to main page t at index w, the
	// render page that mirrors the spawn page learns their new ids
	// (t << 15) | w, (t << 15) | (w + 1), ...
	struct CParticleStorage_MainMemory::SRenderIdPatch
	{
		CParticlePage	*m_RenderPage = nullptr;
		u32				m_IdStream = kInvalidIndex;

		void	Patch(u32 sourceIndex, u32 count, u32 targetPage, u32 targetIndex) const;
	};

	// The main page each particle of a source page goes to (kInvalidIndex:
	// none), and how many pages the placement planned.
	struct CParticleStorage_MainMemory::STransferTargets
	{
		TStorageScratch<u32, 256>	m_Targets;
		u32							m_Planned = 0;
	};

	namespace StorageLocalization
	{
		// The average of the first three floats of the streams at particle
		// `index` (a virtual stream gives its value).
		CFloat3	ParticlePosition(const CParticlePage &page, TMemoryView<const u32> streams, u32 index);
		// Every stream has data, a stride of 0 or 12 bytes and more, and the
		// page has particles.
		bool	StreamsUsable(const CParticlePage &page, TMemoryView<const u32> streams);
		// Product of the three extents, each at least 0.
		float	BoxVolume(const CAABB &box);
		float	OverlapVolume(const CAABB &a, const CAABB &b);
	}
}

// QWEmitterViewports: how many emitters each viewport holds, so that the
// manager simulates and draws the world the emitters are in and faces the
// camera that shows it (a camera in a SubViewport, a SubViewport with a
// World3D of its own), rather than the root viewport's.
//
// Emitters count themselves in when they enter the tree and out when they
// leave it, by the instance id of the viewport they are in (a node changes
// viewport only by leaving the tree). The particle scene owns the one
// record. Main thread only.
#pragma once

#include "kr_containers_array.h"
#include "kr_types.h"

namespace Flarewisp
{
	class QWEmitterViewports
	{
	public:
		// `viewportId` 0 (no viewport) is not counted.
		void	Entered(u64 viewportId);
		// An id that was never counted in (an emitter that entered before the
		// plug-in restarted) changes nothing.
		void	Left(u64 viewportId);

		// The viewport that holds the most emitters (of two that hold as many,
		// the one counted in first), or 0 when no emitter is in the tree.
		u64		Busiest() const;

	private:
		struct SEntry
		{
			u64	m_Viewport = 0;
			u32	m_Emitters = 0;
		};
		TArray<SEntry>	m_Entries;	// in the order viewports were first counted in
	};
}

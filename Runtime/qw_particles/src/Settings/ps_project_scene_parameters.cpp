// The project's scene parameters (LOD distances, teleport distance) kept
// from its last Apply, and their hand-over to a host's medium collections.
#include "ps_project_settings.h"
#include "ps_mediums.h"
#include "ps_units.h"

#include "kr_locks.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		constexpr float	kNoTeleportDistance = __builtin_huge_valf();

		// Written by Apply and the resets on the thread that loads or closes a
		// project, read by hosts before their updates: the lock keeps a read
		// from seeing half a record.
		struct SSceneParameters
		{
			CMWMRSpinLock	m_Lock;
			u32				m_Generation = 0;
			bool			m_HasLOD = false;
			SLODSettings	m_LOD;
			float			m_TeleportDistance = kNoTeleportDistance;
		};
		SSceneParameters	g_SceneParameters;

		void	Store(const SLODSettings *lod, float teleportDistance)
		{
			SSceneParameters	&p = g_SceneParameters;
			p.m_Lock.LockWrite();
			p.m_HasLOD = lod != nullptr;
			p.m_LOD = lod != nullptr ? *lod : SLODSettings();
			p.m_TeleportDistance = teleportDistance;
			// A caller's kInvalidIndex always differs from the generation.
			p.m_Generation = p.m_Generation + 1 == kInvalidIndex ? 0 : p.m_Generation + 1;
			p.m_Lock.UnlockWrite();
		}

		// The squared move is compared with the square of the distance: a
		// negative value would act as its opposite, and NaN or 0 as "every
		// frame" in a file that meant nothing of the kind. 0 itself is the
		// field's minimum and stays.
		float	TeleportDistance(const CProjectSettingsScene *scene)
		{
			const float	d = scene != nullptr ? scene->m_MaxDistanceBeforeTeleport : kNoTeleportDistance;
			return d >= 0.0f ? d : kNoTeleportDistance;
		}
	}

	void	CProjectSettings::_RecordSceneParameters() const
	{
		SLODSettings	*lod = m_LOD != nullptr ? m_LOD->CreateLODSettings() : nullptr;
		Store(lod, TeleportDistance(m_Scene.Get()));
		Mem::Delete(lod);
	}

	void	CProjectSettings::_ResetSceneParameters()
	{
		Store(nullptr, kNoTeleportDistance);
	}

	u32		CProjectSettings::SceneGeneration()
	{
		SSceneParameters	&p = g_SceneParameters;
		p.m_Lock.LockRead();
		const u32	generation = p.m_Generation;
		p.m_Lock.UnlockRead();
		return generation;
	}

	void	CProjectSettings::ConfigureCollection(CParticleMediumCollection &collection, u32 &applied)
	{
		SSceneParameters	&p = g_SceneParameters;
		p.m_Lock.LockRead();
		const u32			generation = p.m_Generation;
		const bool			hasLOD = p.m_HasLOD;
		const SLODSettings	lod = p.m_LOD;
		const float			teleportDistance = p.m_TeleportDistance;
		p.m_Lock.UnlockRead();
		if (generation == applied)
			return;
		// The collection copies the record and refreshes its mediums' copies.
		collection.SetLODSettings(hasLOD ? &lod : nullptr);
		collection.SetTeleportDistance(teleportDistance);
		applied = generation;
	}
}

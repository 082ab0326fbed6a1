// What the effect functions read for a batch of lanes, gathered once per call
// from the particle context: the instance table as flat columns, the lanes'
// effect IDs and the time window of each lane.
//
// An ID outside the table (the invalid ID too) reads the default instance:
// state 0, age 0, LOD bias 0, unique ID 0xFFFFFFFF, identity orientations and
// transforms, unit scales and zero velocities. A row without a transform
// record reads identity transforms and zero velocities.
#pragma once

#include "ps_mediums.h"

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_matrix.h"
#include "mt_quaternion.h"
#include "mt_vector.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			struct SEffectInstanceColumns
			{
				u32					m_Count = 0;				// rows: IDs below it are read
				const u8			*m_States = nullptr;
				const float			*m_Ages = nullptr;
				const float			*m_LODBiases = nullptr;
				const u32			*m_UniqueIDs = nullptr;
				const SEffectInstanceOrientations	*m_Orientations = nullptr;
				const SEffectInstanceScales			*m_Scales = nullptr;
				// The transform record of a row below m_Count, null for none.
				const SEffectInstanceTransforms		*(*m_Transforms)(const void *owner, u32 row) = nullptr;
				const void			*m_Owner = nullptr;

				bool		Has(u32 id) const { return id < m_Count; }
				// The host may set state bits while an update reads them.
				u8			State(u32 id) const { return Has(id) && m_States != nullptr ? __atomic_load_n(&m_States[id], __ATOMIC_RELAXED) : u8(0); }
				float		Age(u32 id) const { return Has(id) && m_Ages != nullptr ? m_Ages[id] : 0.0f; }
				float		LODBias(u32 id) const { return Has(id) && m_LODBiases != nullptr ? m_LODBiases[id] : 0.0f; }
				u32			UniqueID(u32 id) const { return Has(id) && m_UniqueIDs != nullptr ? m_UniqueIDs[id] : 0xFFFFFFFFu; }
				const SEffectInstanceOrientations	&Orientations(u32 id) const { return Has(id) && m_Orientations != nullptr ? m_Orientations[id] : CEffectInstanceData::DefaultOrientations(); }
				const SEffectInstanceScales			&Scales(u32 id) const { return Has(id) && m_Scales != nullptr ? m_Scales[id] : CEffectInstanceData::DefaultScales(); }
				// Never null: the default record (identity, zero velocities) for none.
				const SEffectInstanceTransforms		&Transforms(u32 id) const
				{
					const SEffectInstanceTransforms	*t = Has(id) && m_Transforms != nullptr ? m_Transforms(m_Owner, id) : nullptr;
					return t != nullptr ? *t : CEffectInstanceData::DefaultTransforms();
				}
			};

			struct SEffectLanes
			{
				SEffectInstanceColumns			m_Table;
				s32								m_EffectID = -1;		// the ID of every lane, or -1
				TStridedMemoryView<const u32>	m_EffectIDs;
				TStridedMemoryView<const float>	m_TimeWindowEnd;
				TStridedMemoryView<const float>	m_TimeScales;
				float							m_Dt = 0.0f;

				// Lanes past the ID view read the invalid ID.
				u32		LaneID(u32 lane) const { return lane < m_EffectIDs.Count() ? m_EffectIDs[lane] : 0xFFFFFFFFu; }
				bool	SingleID() const { return m_EffectID >= 0; }
				float	End(u32 lane) const { return m_TimeWindowEnd.Empty() ? 0.0f : m_TimeWindowEnd[lane]; }
				float	TimeScale(u32 lane) const { return m_TimeScales.Empty() ? 1.0f : m_TimeScales[lane]; }
				// Every lane at the end of the update: the current state, unblended.
				// The lane's place in the window: 0 at its end (current state), 1 at
				// its start (previous state); 0 for every lane without a step.
				float	Blend(u32 lane) const { return m_Dt > 1e-12f ? End(lane) * (1.0f / m_Dt) : 0.0f; }
				bool	AtEnd() const { return m_TimeWindowEnd.Empty() || (m_TimeWindowEnd.Stride() == 0 && m_TimeWindowEnd[0] == 0.0f); }
			};
		}
	}
}

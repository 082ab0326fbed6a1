// CParticleEffectInstance: one running occurrence of an effect in a medium
// collection.
//
// Life: Create (by CParticleEffect::Instantiate) -> Start registers the
// instance in its collection (a CEffectID row), writes its attributes there
// and queues the spawn of the effect's entry layers -> the host drives it
// (transforms, time scale, LOD bias, visibility, teleport, attributes,
// samplers) -> Stop or a kill ends it -> the collection removes it at the
// end of the update in which its references (one per queued layer spawn, one
// per particle) fall to zero; it can then be started again. When its effect is unlinked the collection detaches it:
// stopped, removed, and its effect pointer cleared (orphaned).
//
// Every setter keeps its value in the instance and, while registered, writes
// the collection's row under the per-instance data's read lock.
//
// m_Flags: bit 0 running, bits 1 to 3 the static mask. Refresh masks use
// bits 1 to 3: the row's persistent mask is what the collection recomputes
// every update (all but the static bits), the one-shot mask what it
// recomputes at the next update only.
//
// Transforms: the host passes pointers to matrices it owns and updates; an
// instance started without one builds its own matrix (m_OwnedTransform)
// from the position and orientation. Stopping copies the host's matrix into
// the owned block so the instance never reads host memory afterwards.
//
// Kills: Stop ends spawning; KillDeferred sets the kill switch for the next
// update; KillImmediate also removes the instance's particles from every
// main-memory CPU medium at once (main and spawn streams), after the update
// in flight, if any, has ended (not from that update's completion notice,
// where it has); KillAsync waits for that update the same way, then does the
// walk on the worker pool, one job per page of the main and spawn streams,
// and signals a CEffectAsyncContext when the last job ran. Called from a job
// of an update (a broadcast callback runs on the worker that raised it),
// neither waits for the update, which cannot end before the job returns:
// the call is reported through the assertion handler and does what
// KillDeferred does (the context of KillAsync is left as it was).
//
// Threads: the host calls everything from one thread; the collection calls
// _QueueLayerSpawnQueries, _OnRemovedFromMedCol and _OnEffectDestroyed.
// m_Refs (particle references) and m_SpawnRefs (secondary references) are
// atomic; m_DeferredHolds counts the holds of a start made while an update
// ran, which its start query releases.
#pragma once

#include "ps_mediums.h"

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_jobs.h"
#include "kr_callback_chain.h"
#include "mt_matrix.h"
#include "mt_quaternion.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	class CParticleEffect;
	class CParticleEffectInstance;
	class CParticleAttributeList;
	class CParticleAttributeDeclaration;
	class CParticleAttributeSamplerDeclaration;
	class CParticleSamplerDescriptor;
	class CEffectKillMergeJob;
	struct SAttributesContainer;
	namespace Threads { class CAbstractPool; typedef TRefPtr<CAbstractPool> PAbstractPool; }

	typedef TRefPtr<CParticleEffectInstance>	PParticleEffectInstance;

	struct SEffectTransforms
	{
		const CFloat4x4		*m_WorldTransforms = nullptr;
		const CFloat4x4		*m_WorldTransformsPrevious = nullptr;
		const CFloat3		*m_WorldVelocity = nullptr;
		const CFloat3		*m_WorldVelocityPrevious = nullptr;
		CFloat3				m_Position;
		CQuaternion			m_Orientation;
	};

	struct SEffectStartArgs : public SEffectTransforms
	{
		float	m_PreStartTime = 0.0f;
		float	m_SpawnDelay = 0.0f;
		float	m_TimeOffset = 0.0f;
	};

	// The caller's handle on an asynchronous kill. Destroying it while its
	// merge job has not run waits for that job.
	class CEffectAsyncContext : public CNonCopyable
	{
	public:
		CEffectAsyncContext();
		~CEffectAsyncContext();

		// False without a pending kill. Blocking: waits for the kill (through
		// the pool, which runs queued jobs meanwhile; null: the default
		// pool), consumes the signal and forgets the job: true. Not blocking:
		// true only when the kill is done.
		bool	Wait(bool blocking, Threads::PAbstractPool &pool);
		bool	Pending() const { return m_Job != nullptr; }

		CEvent							m_Event;
		TRefPtr<CEffectKillMergeJob>	m_Job;
		u32								m_Outstanding = 0;		// merge jobs not yet run (atomic)
		Threads::PAbstractPool			m_Pool;					// where the last kill's jobs run
	};

	class CParticleEffectInstance : public CRefCountedObject
	{
	public:
		enum EFlags : u32
		{
			Flag_Running = 1u << 0,
			StaticMask_Bits = 0x0Eu,
		};

		static PParticleEffectInstance	Create(CParticleEffect *effect, CParticleMediumCollection *collection);
		~CParticleEffectInstance() override;

		// Creation and start.
		bool	Start(const SEffectStartArgs &args);
		bool	IsRegistered() const { return IsValidEffectID(m_ID); }
		bool	SetMediumCollection(CParticleMediumCollection *collection) { m_MediumCollection = collection; return true; }
		// False for an instance that is not registered, or while it still
		// holds spawn references.
		bool	RemoveImmediate();

		// Transforms.
		void		SetTransforms(const SEffectTransforms &transforms);
		CFloat4x4	*ApplyTransform(const CFloat4x4 &m);
		CAABB		&ComputeBounds(CAABB &out) const;

		// Per-instance parameters.
		void	SetTimeScale(float scale);
		void	SetLODBias(float bias);
		void	SetVisible(bool visible);
		void	SetTeleport(bool teleport);
		void	SetRunning(bool running);
		void	SetStaticMask(u32 mask);
		void	RequestRefresh(u32 mask);
		u32		PendingRefresh() const;
		float	Age() const;
		u32		UniqueId() const;

		// Attributes and samplers.
		u32		FindAttributeId(const CString &name) const;
		const CParticleAttributeDeclaration			*AttributeDeclaration(u32 index) const;
		u32		FindAttributeSamplerId(const CString &name) const;
		u32		AttributeSamplerCount() const;
		const CParticleAttributeSamplerDeclaration	*AttributeSamplerDeclaration(u32 index) const;
		bool	SetRawAttribute(u32 index, u32 baseType, const void *data16, bool raw);
		bool	GetRawAttribute(u32 index, u32 baseType, void *out16, bool ignoreType) const;
		bool	SetAttributeSampler(u32 index, const TRefPtr<CParticleSamplerDescriptor> &sampler);
		bool	SetAttributes(const SAttributesContainer *source, bool copyValues, bool copySamplers);
		void	ResetAttributes();
		bool	_SetAttributeList(const CParticleAttributeList *list, const SAttributesContainer *source, bool copyValues, bool copySamplers);
		const SAttributesContainer	*EffectiveAttributes() const;

		// Stop and kills.
		void	Stop();
		void	KillDeferred();
		void	KillImmediate();
		void	KillAsync(CEffectAsyncContext &context, Threads::PAbstractPool &pool);

		// Called by the collection.
		bool	_QueueLayerSpawnQueries(bool deferred, bool &spawned, float delay);
		void	_OnRemovedFromMedCol();
		void	_OnEffectDestroyed();

		void	Reset();

		// Read access.
		CEffectID					ID() const { return m_ID; }
		CParticleEffect				*Effect() const { return m_Effect; }
		CParticleMediumCollection	*MediumCollection() const { return m_MediumCollection; }
		const SEffectTransforms		&Transforms() const { return m_Transforms; }
		const CFloat4x4				*OwnedTransform() const { return m_OwnedTransform; }
		const SAttributesContainer	*AttributeOverrides() const { return m_AttributeOverrides; }
		float	TimeScale() const { return m_TimeScale; }
		float	LODBias() const { return m_LODBias; }
		u32		Flags() const { return m_Flags; }
		bool	Visible() const { return m_Visible; }
		bool	Started() const { return m_Started; }
		u32		Refs() const { return __atomic_load_n(&m_Refs, __ATOMIC_ACQUIRE); }
		u32		SpawnRefs() const { return __atomic_load_n(&m_SpawnRefs, __ATOMIC_ACQUIRE); }

		TCallbackChain<PParticleEffectInstance>	m_StopNotifier;
		u32		m_Seed = 0;
		bool	m_DeterministicSeed = true;

	private:
		friend class CParticleMediumCollection;

		CParticleEffectInstance(CParticleEffect *effect, CParticleMediumCollection *collection);

		bool	_Start(const SEffectStartArgs &args);
		bool	_RegisterInMedCol(bool deferred, const SEffectStartArgs &args);
		void	_SetupTransforms();
		void	_DetachTransforms();
		void	_RestoreDefaultSamplers();
		void	_OnStop();
		bool	_EnsureOwnedTransform();
		void	_FreeOwnedTransform();
		void	_ClearTransforms();
		void	_SetRunningBit(bool running);
		void	_WriteAttributesToRow(const SAttributesContainer *block);
		void	_ReadAttributesFromRow(SAttributesContainer *block);
		bool	_BuildGridSamplers(const CParticleAttributeList *list);
		const CParticleAttributeList	*_AttributeList() const;

		SAttributesContainer		*m_AttributeOverrides = nullptr;
		CEffectID					m_ID = kInvalidEffectID;
		CParticleEffect				*m_Effect = nullptr;
		SEffectTransforms			m_Transforms;
		u32							m_Refs = 0;
		u32							m_SpawnRefs = 0;
		u32							m_DeferredHolds = 0;		// taken by a start during an update, released by its start query
		CParticleMediumCollection	*m_MediumCollection = nullptr;
		CFloat4x4					*m_OwnedTransform = nullptr;
		u32							m_CoordinateFrame = 0;
		float						m_TimeScale = 1.0f;
		float						m_LODBias = 0.0f;
		u32							m_Flags = 0;
		bool						m_Visible = true;
		bool						m_Started = false;
	};
}

/*
 * Takes one instance of an effect from start to removal. Start registers it in the medium
 * collection, which gives it a row addressed by m_ID, then fills that row, resolves the transform
 * pointers and queues spawns for the layers that the effect's entry event targets. Setters that
 * keep a local value also write the row once there is one, under the collection's data lock.
 * Stopping copies the host's transform into a matrix owned here and broadcasts the stop; removal
 * frees what the instance owns and gives up the ID.
 */
#include "effect_instance_internal.h"
#include "ps_updater_cpu.h"
#include "ps_descriptor.h"
#include "ps_samplers_grid.h"
#include "ps_particles.h"

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "eu_random.h"
#include "ge_coordinate_frame.h"

#include <cfloat>
#include <cstring>

namespace Flarewisp
{
	using namespace EffectInternal;

	namespace
	{
		// Covers bits 1 to 3 of the row's dirty bytes and of m_Flags. SetStaticMask and
		// RequestRefresh cut their masks to these bits and keep the others as they were.
		constexpr u32	kRefreshBits = 0x0Eu;
		constexpr u32	kFeature_Teleport = SParticleDeclaration::FeatureFlag_Teleport;
		constexpr u32	kFeature_TimeScale = SParticleDeclaration::FeatureFlag_TimeScale;
		constexpr u32	kFeature_Visible = SParticleDeclaration::FeatureFlag_Visibility;
	}

	//----------------------------------------------------------------------------
	// Creation

	CParticleEffectInstance::CParticleEffectInstance(CParticleEffect *effect, CParticleMediumCollection *collection)
	:	m_Effect(effect)
	,	m_MediumCollection(collection)
	,	m_CoordinateFrame(u32(CCoordinateFrame::GlobalFrame()))
	{
	}

	// Removal or Reset may have freed the overrides and the matrix already. They null the members,
	// so nothing is freed twice.
	CParticleEffectInstance::~CParticleEffectInstance()
	{
		CParticleAttributeList::Destroy(m_AttributeOverrides);
		m_AttributeOverrides = nullptr;
		_FreeOwnedTransform();
	}

	PParticleEffectInstance	CParticleEffectInstance::Create(CParticleEffect *effect, CParticleMediumCollection *collection)
	{
		// Allocating first and constructing in place lets an allocation failure come back as null.
		// The alignment is raised to at least 8.
		void	*mem = Mem::_RawAlloc(sizeof(CParticleEffectInstance), alignof(CParticleEffectInstance) < 8 ? 8 : u32(alignof(CParticleEffectInstance)), Mem::Alloc_Default, Mem::AllocFlag_Object);
		if (mem == nullptr)
			return nullptr;
		return PParticleEffectInstance(new (mem) CParticleEffectInstance(effect, collection));
	}

	bool	CParticleEffectInstance::Start(const SEffectStartArgs &args)
	{
		CAssetScope	scope(m_Effect);
		return _Start(args);
	}

	bool	CParticleEffectInstance::RemoveImmediate()
	{
		CAssetScope	scope(m_Effect);
		if (!IsRegistered() || m_MediumCollection == nullptr)
			return false;
		return m_MediumCollection->RemoveEffectInstanceImmediate(m_ID);
	}

	//----------------------------------------------------------------------------
	// Start

	bool	CParticleEffectInstance::_RegisterInMedCol(bool deferred, const SEffectStartArgs &args)
	{
		QW_PROFILE_SCOPE("_RegisterInMedCol");
		// Both times are in the instance's scaled time. With m_TimeOffset 2, m_PreStartTime 0.5,
		// m_SpawnDelay 1 and m_TimeScale 2, the initial age is (2 - 0.5) * 2 = 3 and the spawn
		// time is (1 + 2) * 2 = 6.
		const float	initialAge = (args.m_TimeOffset - args.m_PreStartTime) * m_TimeScale;
		const float	spawnTime = (args.m_SpawnDelay + args.m_TimeOffset) * m_TimeScale;
		m_ID = m_MediumCollection->RegisterEffectInstance(this, deferred, initialAge, spawnTime);
		return IsRegistered();
	}

	// Gives each grid sampler that is still on its default a zeroed buffer of its own, sized from
	// the declared resource, so the grid contents belong to this instance. An effect without grids
	// succeeds at once and allocates nothing.
	bool	CParticleEffectInstance::_BuildGridSamplers(const CParticleAttributeList *list)
	{
		bool	hasGrid = false;
		for (u32 i = 0; i < list->m_SamplerList.Count() && !hasGrid; ++i)
			hasGrid = list->m_SamplerList[i] != nullptr && list->m_SamplerList[i]->m_ExportedType == CParticleAttributeSamplerDeclaration::SamplerType_Grid;
		if (!hasGrid)
			return true;
		// The slots replaced below must not be those of the effect's shared default block, so the
		// defaults are copied into an override block first.
		if (m_AttributeOverrides == nullptr && !_SetAttributeList(list, nullptr, true, true))
			return false;
		if (m_AttributeOverrides == nullptr || m_AttributeOverrides->m_SamplerCount != list->m_SamplerList.Count())
			return false;
		TMemoryView<PParticleSamplerDescriptor>	slots = SAttributesContainer::AttributeSamplers(m_AttributeOverrides);
		for (u32 i = 0; i < list->m_SamplerList.Count(); ++i)
		{
			const CParticleAttributeSamplerDeclaration	*decl = list->m_SamplerList[i];
			if (decl == nullptr)
				return false;
			if (decl->m_ExportedType != CParticleAttributeSamplerDeclaration::SamplerType_Grid)
				continue;
			// A slot that holds something other than the default was set by the host and is kept.
			if (slots[i] != nullptr && slots[i] != decl->GetDefaultSamplerDescriptor())
				continue;
			const CResourceDescriptor_Grid	*grid = static_cast<const CResourceDescriptor_Grid*>(decl->m_AttribSamplerDefaultValue.Get());
			if (grid == nullptr)
				return false;
			const CUint4	dims = grid->ComputeCellCounts();
			const s32		elementType = grid->GetValueBaseType();
			// The size grows one dimension at a time and is tested at each step, so the 64-bit
			// product cannot wrap before the test sees it. A 64 x 64 x 64 x 1 grid of 4-byte
			// values needs 1,048,576 bytes; a zero dimension is refused.
			u64				bytes = Compiler::BaseTypeDesc(elementType).m_Size;
			for (u32 d = 0; d < 4; ++d)
			{
				if (dims[d] == 0)
					return false;
				bytes *= u64(dims[d]);
				if (bytes > 0x7FFFFFFFu)
					return false;		// a resource describing more than 2 GiB is refused
			}
			TRefPtr<CParticleSamplerDescriptor_Grid_Default>	sampler = Mem::New<CParticleSamplerDescriptor_Grid_Default>();
			if (sampler == nullptr)
				return false;
			sampler->m_Dimensions = dims;
			sampler->m_ElementType = u32(elementType);
			sampler->m_DataBuffer = CRefCountedMemoryBuffer::Alloc(u32(bytes), 16);
			if (sampler->m_DataBuffer == nullptr)
				return false;
			memset(sampler->m_DataBuffer->Data(), 0, bytes);
			// m_Data points into m_DataBuffer, so it is valid only while the sampler keeps that
			// buffer.
			sampler->m_Data = sampler->m_DataBuffer->Data();
			sampler->m_DataSizeInBytes = u32(bytes);
			slots[i] = sampler;
		}
		return true;
	}

	// The order matters: the row must exist before refresh bits and attributes can be stored in
	// it, and the transforms are resolved before any layer spawns. An instance that is already
	// started or still registered is refused.
	bool	CParticleEffectInstance::_Start(const SEffectStartArgs &args)
	{
		QW_PROFILE_SCOPE("_Start");
		if (m_Started || IsRegistered() || m_MediumCollection == nullptr || m_Effect == nullptr)
			return false;
		// Read once, before registering, so that the registration and the spawn queries agree on
		// whether this start is deferred.
		const bool	deferred = m_MediumCollection->UpdatePending();
		if (!_RegisterInMedCol(deferred, args))
			return false;
		{
			CEffectInstanceData	&data = m_MediumCollection->EffectData();
			TReadLockScope<CEffectInstanceData>	lock(data);
			// Applies a static mask that was set before the row existed. The three refresh bits
			// are set, then those present in m_Flags are cleared: with 0x04 in m_Flags, 0x0E
			// becomes 0x0A.
			data.StoreAlwaysDirty(m_ID, u8((data.AlwaysDirty(m_ID) | kRefreshBits) & ~(m_Flags & kRefreshBits)));
		}
		const CParticleAttributeList	*list = AttributeList(m_Effect);
		if (list != nullptr && !_BuildGridSamplers(list))
			return false;
		// Overrides made before the start, or by the grid step above, win over the effect's
		// defaults.
		const SAttributesContainer	*values = m_AttributeOverrides != nullptr ? m_AttributeOverrides : (list != nullptr ? list->m_DefaultAttributes : nullptr);
		if (values != nullptr)
			_WriteAttributesToRow(values);

		m_Transforms = static_cast<const SEffectTransforms&>(args);
		_SetupTransforms();
		// This temporary reference spans the spawn queries, so the count cannot fall to zero while
		// layers are still being launched.
		__atomic_fetch_add(&m_Refs, 1u, __ATOMIC_ACQ_REL);
		m_Started = true;

		bool	queued = false;
		bool	result = true;
		bool	spawned = false;
		TRefPtr<CEventConnectionMap>	map = ConnectionMap(m_Effect);
		if (map == nullptr)
		{
			QW_LOG(LogLevel_Error, Particles::LogClass(),
				   "No compiled connection-map in effect \"%s\". Make sure you either preloaded the effect or called effect->LoadConnectionMap() prior to calling effectInstance->Start(...), and the effect is properly baked or compiled.",
				   EffectPath(m_Effect).Data());
		}
		else if (map->m_EntryPointID < map->m_EntrySlots.Count() &&
				 map->m_EntrySlots[map->m_EntryPointID].m_EventSlot < map->m_EventSlots.Count())
		{
			queued = true;
			result = _QueueLayerSpawnQueries(deferred, spawned, args.m_SpawnDelay + args.m_TimeOffset);
		}
		// Drops the temporary reference. If that leaves zero and no layer was launched, nothing is
		// left to run, so the instance leaves the collection at once; hold keeps the object alive
		// until that is done.
		if (__atomic_sub_fetch(&m_Refs, 1u, __ATOMIC_ACQ_REL) == 0 && !spawned)
		{
			PParticleEffectInstance	hold(this);
			m_MediumCollection->RemoveEffectInstanceImmediate(m_ID);
			// Nothing runs: the start is over, and a missing map is a failure.
			if (map == nullptr)
				return false;
		}
		// A map whose entry point leads to no event slot still counts as a successful start.
		return queued ? result : true;
	}

	bool	CParticleEffectInstance::_QueueLayerSpawnQueries(bool deferred, bool &spawned, float delay)
	{
		// Launches the target layers and tells through spawned whether at least one was launched.
		// A false result can come with spawned true, when some layers were missing and others run,
		// so _Start looks at both.
		QW_PROFILE_SCOPE("_QueueLayerSpawnQueries");
		spawned = false;
		TRefPtr<CEventConnectionMap>	map = ConnectionMap(m_Effect);
		if (map == nullptr || m_MediumCollection == nullptr)
			return false;
		if (map->m_EntryPointID >= map->m_EntrySlots.Count())
			return false;
		const u32	eventSlot = map->m_EntrySlots[map->m_EntryPointID].m_EventSlot;
		if (eventSlot >= map->m_EventSlots.Count())
			return false;
		const TArray<u32>	&layers = map->m_EventSlots[eventSlot].m_LayerTargets;

		bool	result = true;
		CParticleMediumCollection	&collection = *m_MediumCollection;
		// The lock is held for the whole loop because entry and the media reached through it
		// belong to the registry.
		collection.LockEffectRegistryRead();
		const SEffectRegistryEntry	*entry = collection._FindEffectRegistryEntryLocked(m_Effect);
		// The layer numbers were read from this map. An entry made for a different map could
		// number its layers differently, so a mismatch ends the query before anything spawns.
		if (entry == nullptr || entry->m_ConnectionMap != map)
		{
			collection.UnlockEffectRegistryRead();
			return false;
		}
		bool	first = true;
		for (u32 k = 0; k < layers.Count(); ++k)
		{
			const u32	layer = layers[k];
			if (layer == kInvalidIndex)
				continue;
			CParticleMedium	*medium = entry->Medium(layer);
			if (medium == nullptr || medium->Updater() == nullptr)
			{
				// A missing medium or updater does not stop the remaining layers; it only makes
				// the result false.
				result = false;
				continue;
			}
			// The queued spawn holds the instance until it ends; a deferred one
			// until the start query that replaces it has run.
			collection.IncrementEffectIDRefs(m_ID, 1, true);
			if (deferred)
				__atomic_fetch_add(&m_DeferredHolds, 1u, __ATOMIC_ACQ_REL);
			// The running bit is set once, at the first layer that can be launched and before its
			// SpawnStream call. If there is no such layer, the bit is left as it was.
			if (first)
			{
				first = false;
				_SetRunningBit(true);
			}
			// Only a layer on the CPU updater in a start that is not deferred spawns here, as a
			// batch of one. In the other cases this loop just takes the references.
			if (!deferred && medium->Updater()->UpdaterClass() == CParticleUpdater_CPU::StaticUpdaterClass())
			{
				const CParticleDescriptor	*descriptor = medium->Descriptor();
				const u32	modifier = LayerSeedModifier(descriptor);
				// A fixed seed gives each layer its own repeatable value: modifier 0, layer 2 and
				// m_Seed 5 give (0 + 111) * 2 + 5 = 227, while layer 0 gets m_Seed itself.
				// Otherwise the seed comes from the clock and differs between runs.
				const u32	seed = m_DeterministicSeed ? (modifier + 111u) * layer + m_Seed : Random::MakeTimeSeed();
				const float		offset = delay;
				const CEffectID	id = m_ID;
				static_cast<CParticleUpdater_CPU*>(medium->Updater())->SpawnStream(TStridedMemoryView<const float>(&offset, 1),
																					TStridedMemoryView<const u32>(&id, 1),
																					TStridedMemoryView<const u32>(&seed, 1));
			}
			spawned = true;
		}
		collection.UnlockEffectRegistryRead();
		return result;
	}

	//----------------------------------------------------------------------------
	// Transforms

	bool	CParticleEffectInstance::_EnsureOwnedTransform()
	{
		// Allocated on first need and then reused until _FreeOwnedTransform. False means the
		// allocation failed, and callers fall back to the shared identity.
		if (m_OwnedTransform == nullptr)
		{
			void	*mem = Mem::_RawAlloc(sizeof(CFloat4x4), 16);
			if (mem == nullptr)
				return false;
			m_OwnedTransform = new (mem) CFloat4x4(CFloat4x4::Identity());
		}
		return true;
	}

	void	CParticleEffectInstance::_FreeOwnedTransform()
	{
		if (m_OwnedTransform != nullptr)
			Mem::_RawFree(m_OwnedTransform);
		m_OwnedTransform = nullptr;
	}

	// Drops the pointers but does not free the owned matrix. Code that frees it calls this first,
	// or m_WorldTransforms would be left pointing at freed memory.
	void	CParticleEffectInstance::_ClearTransforms()
	{
		m_Transforms.m_WorldTransforms = nullptr;
		m_Transforms.m_WorldTransformsPrevious = nullptr;
		m_Transforms.m_WorldVelocity = nullptr;
		m_Transforms.m_WorldVelocityPrevious = nullptr;
		m_Transforms.m_Position = CFloat3(0.0f);
		m_Transforms.m_Orientation = CQuaternion();
	}

	// Fills the gaps the host left, so that all four pointers are non-null afterwards. Without a
	// matrix, one is built from the position and orientation; a missing previous value repeats the
	// current one, which amounts to no change since the last update.
	void	CParticleEffectInstance::_SetupTransforms()
	{
		if (m_Transforms.m_WorldTransforms == nullptr)
		{
			if (_EnsureOwnedTransform())
			{
				*m_OwnedTransform = RotationTranslation(m_Transforms.m_Orientation, m_Transforms.m_Position);
				m_Transforms.m_WorldTransforms = m_OwnedTransform;
				m_Transforms.m_WorldTransformsPrevious = m_OwnedTransform;
			}
			else
			{
				m_Transforms.m_WorldTransforms = &SharedIdentity();
				m_Transforms.m_WorldTransformsPrevious = &SharedIdentity();
			}
			// The pose now lives in the matrix, so the separate copy goes back to neutral. If the
			// allocation failed, the pose is given up for identity.
			m_Transforms.m_Position = CFloat3(0.0f);
			m_Transforms.m_Orientation = CQuaternion();
		}
		else if (m_Transforms.m_WorldTransformsPrevious == nullptr)
			m_Transforms.m_WorldTransformsPrevious = m_Transforms.m_WorldTransforms;
		// Without a current velocity the previous one is replaced too, even if the host supplied
		// it.
		if (m_Transforms.m_WorldVelocity == nullptr)
		{
			m_Transforms.m_WorldVelocity = &SharedZero();
			m_Transforms.m_WorldVelocityPrevious = &SharedZero();
		}
		else if (m_Transforms.m_WorldVelocityPrevious == nullptr)
			m_Transforms.m_WorldVelocityPrevious = m_Transforms.m_WorldVelocity;
	}

	// Ends the use of host memory: the last pose moves into the owned matrix and both velocities
	// become the shared zero. If no matrix can be allocated, the pose is lost and identity takes
	// its place.
	void	CParticleEffectInstance::_DetachTransforms()
	{
		if (!_EnsureOwnedTransform())
		{
			_ClearTransforms();
			m_Transforms.m_WorldTransforms = &SharedIdentity();
			m_Transforms.m_WorldTransformsPrevious = &SharedIdentity();
			m_Transforms.m_WorldVelocity = &SharedZero();
			m_Transforms.m_WorldVelocityPrevious = &SharedZero();
			return;
		}
		// The pose must be copied before the pointers are redirected, since they are the only way
		// to reach it. When the source is already the owned matrix, there is nothing to copy.
		const CFloat4x4	*source = m_Transforms.m_WorldTransforms != nullptr ? m_Transforms.m_WorldTransforms : m_Transforms.m_WorldTransformsPrevious;
		if (source != m_OwnedTransform)
			*m_OwnedTransform = source != nullptr ? *source : CFloat4x4::Identity();
		m_Transforms.m_WorldTransforms = m_OwnedTransform;
		m_Transforms.m_WorldTransformsPrevious = m_OwnedTransform;
		m_Transforms.m_WorldVelocity = &SharedZero();
		m_Transforms.m_WorldVelocityPrevious = &SharedZero();
	}

	void	CParticleEffectInstance::SetTransforms(const SEffectTransforms &transforms)
	{
		CAssetScope	scope(m_Effect);
		// A stop leaves the instance not running and reading its own matrix. In that state new
		// transforms are ignored and the last pose is kept; otherwise the whole set is replaced
		// and its gaps are filled as at the start.
		const bool	usesOwned = m_OwnedTransform != nullptr && m_Transforms.m_WorldTransforms == m_OwnedTransform;
		if ((m_Flags & Flag_Running) == 0 && usesOwned)
			return;
		m_Transforms = transforms;
		_SetupTransforms();
	}

	// Applies m after the present pose by changing the owned matrix in place. Vectors are rows
	// here, so each row is multiplied by m from the right. Null means the instance has no matrix
	// of its own in use, and nothing was changed.
	CFloat4x4	*CParticleEffectInstance::ApplyTransform(const CFloat4x4 &m)
	{
		CAssetScope	scope(m_Effect);
		if (m_OwnedTransform == nullptr || m_Transforms.m_WorldTransforms != m_OwnedTransform)
			return nullptr;
		CFloat4x4	&owned = *m_OwnedTransform;
		for (u32 r = 0; r < 4; ++r)
		{
			const CFloat4	row = owned[r];
			owned[r] = m[0] * row.x() + m[1] * row.y() + m[2] * row.z() + m[3] * row.w();
		}
		return m_OwnedTransform;
	}

	// Places the effect's bounds in the world. Mode 1 transforms all eight corners and fits a new
	// axis-aligned box around them; other modes only shift the box by the translation. Mode 0
	// starts from a box of zero size and so gives a single point at the instance's position.
	CAABB	&CParticleEffectInstance::ComputeBounds(CAABB &out) const
	{
		CAssetScope	scope(m_Effect);
		out = CAABB(CFloat3(0.0f), CFloat3(0.0f));
		CFloat3		boundsMin, boundsMax;
		const u32	mode = BoundsMode(m_Effect, boundsMin, boundsMax);
		if (mode != 0)
			out = CAABB(boundsMin, boundsMax);
		// Before a start there may be no matrix yet, so the pose is turned into one for this call.
		const CFloat4x4	m = m_Transforms.m_WorldTransforms != nullptr ? *m_Transforms.m_WorldTransforms
																	: RotationTranslation(m_Transforms.m_Orientation, m_Transforms.m_Position);
		if (mode == 1)
		{
			// The box starts inside out, so the first corner sets every limit.
			CAABB	box(CFloat3(FLT_MAX), CFloat3(-FLT_MAX));
			for (u32 c = 0; c < 8; ++c)
			{
				// The low three bits of c pick the corner: c = 5, binary 101, takes the maximum x,
				// the minimum y and the maximum z.
				const CFloat3	corner((c & 1) ? out.m_Max.x() : out.m_Min.x(), (c & 2) ? out.m_Max.y() : out.m_Min.y(), (c & 4) ? out.m_Max.z() : out.m_Min.z());
				const CFloat4	p = m[0] * corner.x() + m[1] * corner.y() + m[2] * corner.z() + m[3];
				for (u32 k = 0; k < 3; ++k)
				{
					box.m_Min[k] = p[k] < box.m_Min[k] ? p[k] : box.m_Min[k];
					box.m_Max[k] = p[k] > box.m_Max[k] ? p[k] : box.m_Max[k];
				}
			}
			out = box;
		}
		else
		{
			const CFloat3	t(m[3].x(), m[3].y(), m[3].z());
			out.m_Min = out.m_Min + t;
			out.m_Max = out.m_Max + t;
		}
		return out;
	}

	//----------------------------------------------------------------------------
	// Per-instance parameters

	void	CParticleEffectInstance::SetTimeScale(float scale)
	{
		CAssetScope	scope(m_Effect);
		// An effect without the time-scale feature ignores the call and m_TimeScale stays
		// unchanged.
		if (m_Effect == nullptr || (FeatureFlagsAny(m_Effect) & kFeature_TimeScale) == 0 || scale == m_TimeScale)
			return;
		if (IsRegistered())
		{
			CEffectInstanceData	&data = m_MediumCollection->EffectData();
			TReadLockScope<CEffectInstanceData>	lock(data);
			data.SetTimeScale(m_ID, scale);
		}
		// The member is also read at registration, so a scale set before the start takes effect
		// there.
		m_TimeScale = scale;
	}

	void	CParticleEffectInstance::SetLODBias(float bias)
	{
		CAssetScope	scope(m_Effect);
		bias = bias < -1.0f ? -1.0f : (bias > 1.0f ? 1.0f : bias);
		// NaN fails both comparisons of the clamp and passes through unchanged, so it has to be
		// caught afterwards; NaN is the one value that differs from itself.
		if (bias != bias)
			bias = 0.0f;		// NaN is no bias
		m_LODBias = bias;
		if (IsRegistered())
		{
			CEffectInstanceData	&data = m_MediumCollection->EffectData();
			TReadLockScope<CEffectInstanceData>	lock(data);
			data.SetLODBias(m_ID, bias);
		}
	}

	void	CParticleEffectInstance::SetVisible(bool visible)
	{
		CAssetScope	scope(m_Effect);
		if (m_Effect == nullptr || (FeatureFlagsAny(m_Effect) & kFeature_Visible) == 0)
			return;
		m_Visible = visible;
		if (IsRegistered())
		{
			CEffectInstanceData	&data = m_MediumCollection->EffectData();
			TReadLockScope<CEffectInstanceData>	lock(data);
			if (visible)
				data.SetStateBits(m_ID, StateDataBit_Visible);
			else
				data.ClearStateBits(m_ID, StateDataBit_Visible);
		}
	}

	void	CParticleEffectInstance::SetTeleport(bool teleport)
	{
		CAssetScope	scope(m_Effect);
		// Visibility has a local copy but teleport has none, so a call made before registration
		// has no effect.
		if (m_Effect == nullptr || (FeatureFlagsAny(m_Effect) & kFeature_Teleport) == 0 || !IsRegistered())
			return;
		CEffectInstanceData	&data = m_MediumCollection->EffectData();
		TReadLockScope<CEffectInstanceData>	lock(data);
		// TeleportGiven is set for both values, which lets an explicit false be told apart from no
		// call at all.
		if (teleport)
			data.SetStateBits(m_ID, StateDataBit_TeleportRequested | StateDataBit_TeleportGiven);
		else
		{
			data.ClearStateBits(m_ID, StateDataBit_TeleportRequested);
			data.SetStateBits(m_ID, StateDataBit_TeleportGiven);
		}
		data.SetPendingDirtyBits(m_ID, 1u << 1);
	}

	// Keeps Flag_Running and the row's running bit in step. Before registration only the flag
	// changes; SetTransforms reads the flag, not the row.
	void	CParticleEffectInstance::_SetRunningBit(bool running)
	{
		if (running)
			m_Flags |= Flag_Running;
		else
			m_Flags &= ~u32(Flag_Running);
		if (IsRegistered() && m_MediumCollection != nullptr)
		{
			CEffectInstanceData	&data = m_MediumCollection->EffectData();
			TReadLockScope<CEffectInstanceData>	lock(data);
			if (running)
				data.SetStateBits(m_ID, StateDataBit_Running);
			else
				data.ClearStateBits(m_ID, StateDataBit_Running);
		}
	}

	void	CParticleEffectInstance::SetRunning(bool running)
	{
		CAssetScope	scope(m_Effect);
		_SetRunningBit(running);
	}

	void	CParticleEffectInstance::SetStaticMask(u32 mask)
	{
		CAssetScope	scope(m_Effect);
		// The mask is kept in m_Flags so that _Start can apply it if the row comes later. Each
		// call replaces the earlier mask: a bit left out this time has its always-dirty bit set
		// again.
		m_Flags = (m_Flags & ~kRefreshBits) | (mask & kRefreshBits);
		if (IsRegistered())
		{
			CEffectInstanceData	&data = m_MediumCollection->EffectData();
			TReadLockScope<CEffectInstanceData>	lock(data);
			data.StoreAlwaysDirty(m_ID, u8((data.AlwaysDirty(m_ID) | kRefreshBits) & ~(mask & kRefreshBits)));
		}
	}

	void	CParticleEffectInstance::RequestRefresh(u32 mask)
	{
		CAssetScope	scope(m_Effect);
		if (!IsRegistered())
			return;
		CEffectInstanceData	&data = m_MediumCollection->EffectData();
		TReadLockScope<CEffectInstanceData>	lock(data);
		// The three pending bits are replaced, not added to: a call with 0x02 followed by one with
		// 0x04 leaves 0x04, and a mask of 0 cancels the request.
		data.StorePendingDirty(m_ID, u8((data.PendingDirty(m_ID) & ~kRefreshBits) | (mask & kRefreshBits)));
	}

	u32	CParticleEffectInstance::PendingRefresh() const
	{
		if (!IsRegistered())
			return 0;
		CEffectInstanceData	&data = m_MediumCollection->EffectData();
		TReadLockScope<CEffectInstanceData>	lock(data);
		return data.PendingDirty(m_ID) & kRefreshBits;
	}

	float	CParticleEffectInstance::Age() const
	{
		if (!IsRegistered())
			return 0.0f;
		CEffectInstanceData	&data = m_MediumCollection->EffectData();
		TReadLockScope<CEffectInstanceData>	lock(data);
		return data.Age(m_ID);
	}

	u32	CParticleEffectInstance::UniqueId() const
	{
		if (!IsRegistered())
			return 0;
		CEffectInstanceData	&data = m_MediumCollection->EffectData();
		TReadLockScope<CEffectInstanceData>	lock(data);
		// The identifier is the row's spawn order, not m_ID. An instance without a row gets 0.
		return data.SpawnOrderOf(m_ID);
	}

	//----------------------------------------------------------------------------
	// Stop, removal, unlink

	void	CParticleEffectInstance::_RestoreDefaultSamplers()
	{
		// Puts the sampler slots back on their declared defaults, which releases the references to
		// samplers the host had set. Attribute values in the block are not touched.
		const CParticleAttributeList	*list = AttributeList(m_Effect);
		if (m_AttributeOverrides == nullptr || list == nullptr)
			return;
		TMemoryView<PParticleSamplerDescriptor>	slots = SAttributesContainer::AttributeSamplers(m_AttributeOverrides);
		// Block and list keep separate counts, so both limit the loop.
		for (u32 i = 0; i < slots.Count() && i < list->m_SamplerList.Count(); ++i)
		{
			const CParticleAttributeSamplerDeclaration	*decl = list->m_SamplerList[i];
			if (decl != nullptr && slots[i] != decl->GetDefaultSamplerDescriptor())
				slots[i] = decl->GetDefaultSamplerDescriptor();
		}
	}

	// Ends playback but keeps the registration and the override values; leaving the collection is
	// a separate step.
	void	CParticleEffectInstance::_OnStop()
	{
		// Keeps the object alive if a listener drops the last outside reference during the
		// broadcast.
		PParticleEffectInstance	hold(this);
		_SetRunningBit(false);
		// This comes before the broadcast, so listeners are told only once the instance has
		// stopped using the host's matrices and samplers.
		if (Refs() != 0 || m_Started)
		{
			_DetachTransforms();
			_RestoreDefaultSamplers();
		}
		if (m_Started)
		{
			// m_Started is still true while the listeners run, so a Start made from one of them is
			// refused. Clearing it afterwards keeps _OnRemovedFromMedCol from broadcasting this
			// stop again.
			m_StopNotifier.Broadcast(hold);
			m_Started = false;
		}
	}

	void	CParticleEffectInstance::_OnEffectDestroyed()
	{
		PParticleEffectInstance	hold(this);
		// Must run while m_Effect is still set, because the default samplers are looked up through
		// it.
		_OnStop();
		if (IsRegistered() && m_MediumCollection != nullptr)
		{
			// The count is forced to zero before removal, whatever is still outstanding, since the
			// instance cannot outlast its effect in the collection.
			__atomic_store_n(&m_Refs, 0u, __ATOMIC_RELEASE);
			m_MediumCollection->RemoveEffectInstanceImmediate(m_ID);
		}
		__atomic_store_n(&m_SpawnRefs, 0u, __ATOMIC_RELEASE);
		m_Effect = nullptr;
	}

	void	CParticleEffectInstance::_OnRemovedFromMedCol()
	{
		CParticleAttributeList::Destroy(m_AttributeOverrides);
		m_AttributeOverrides = nullptr;
		// The pointers are cleared before the matrix they may refer to is freed.
		_ClearTransforms();
		_FreeOwnedTransform();
		if (m_Started)
		{
			PParticleEffectInstance	hold(this);
			m_StopNotifier.Broadcast(hold);
			m_Started = false;
		}
		// Needs the ID to reach the row, so m_ID is invalidated last. Listeners called above can
		// still read it too.
		_SetRunningBit(false);
		m_ID = kInvalidEffectID;
	}

	// Frees the override block and the matrix but leaves m_ID and m_Started alone, so it neither
	// unregisters the instance nor broadcasts a stop.
	void	CParticleEffectInstance::Reset()
	{
		CParticleAttributeList::Destroy(m_AttributeOverrides);
		m_AttributeOverrides = nullptr;
		_ClearTransforms();
		_FreeOwnedTransform();
	}

	//----------------------------------------------------------------------------
	// Shared helpers

	namespace EffectInternal
	{
		CAssetScope::CAssetScope(const CParticleEffect *effect)
		:	m_Note("Asset", effect != nullptr && effect->File() != nullptr ? effect->FilePath().Data() : "<n/a>")
		{
			// Only the address of the note is pushed. As a member, the note lives as long as the
			// scope does.
			CCallContext::Push(&m_Note);
		}

		const CString	&EffectPath(const CParticleEffect *effect)
		{
			// A static empty string lets the function return a reference even when there is no
			// effect or file.
			static const CString	kNone;
			return effect != nullptr && effect->File() != nullptr ? effect->FilePath() : kNone;
		}

		// Builds a matrix for row vectors: rows 0 to 2 are the rotated axes and row 3 is the
		// translation. The quaternion must have unit length, or the upper part is no longer a pure
		// rotation. A quarter turn about z has z * z = w * z = 0.5, so row 0 becomes (0, 1, 0) and
		// x turns into y.
		CFloat4x4	RotationTranslation(const CQuaternion &q, const CFloat3 &position)
		{
			const float	x = q.x(), y = q.y(), z = q.z(), w = q.w();
			CFloat4x4	m;
			m[0] = CFloat4(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f);
			m[1] = CFloat4(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f);
			m[2] = CFloat4(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f);
			m[3] = CFloat4(position.x(), position.y(), position.z(), 1.0f);
			return m;
		}

		// Built on first use and kept for the rest of the run, so instances can store its address
		// in m_Transforms. It is const because they all share it.
		const CFloat4x4	&SharedIdentity()
		{
			static const CFloat4x4	kIdentity = CFloat4x4::Identity();
			return kIdentity;
		}

		const CFloat3	&SharedZero()
		{
			static const CFloat3	kZero(0.0f);
			return kZero;
		}
	}
}

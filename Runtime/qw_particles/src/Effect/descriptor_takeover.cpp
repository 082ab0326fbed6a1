// A descriptor taking over the build of a newer one: mediums, instances and
// listeners hold the old object, so a recompile moves the new build into it
// rather than swapping the objects. The old descriptor keeps its identity,
// its listener lists, its micro-update settings and its simulation fences.
#include "ps_descriptor.h"
#include "ps_renderer_data.h"
#include "ps_nodegraph_graph.h"
#include "ps_timeline.h"
#include "ps_units.h"

#include "kr_mem.h"

#include <utility>

namespace Flarewisp
{
	namespace
	{
		template<typename T>
		void	Exchange(T &a, T &b)
		{
			T	tmp(std::move(a));
			a = std::move(b);
			b = std::move(tmp);
		}

		// This declaration (already cleared) takes the donor's lists, the donor
		// keeping this one's emptied storage, and copies its values.
		void	TakeDeclaration(SParticleDeclaration &to, SParticleDeclaration &from)
		{
			Exchange(to.m_Stages, from.m_Stages);
			Exchange(to.m_SpawnStage.m_SpatialLayerUsage, from.m_SpawnStage.m_SpatialLayerUsage);
			Exchange(to.m_SpawnStage.m_EventUsage, from.m_SpawnStage.m_EventUsage);
			to.m_SpawnStage.m_EventBuiltPayloadsCount = from.m_SpawnStage.m_EventBuiltPayloadsCount;
			to.m_SpawnStage.m_EventGeneratorCount = from.m_SpawnStage.m_EventGeneratorCount;
			Exchange(to.m_Fields, from.m_Fields);
			Exchange(to.m_Attributes, from.m_Attributes);
			Exchange(to.m_Events, from.m_Events);
			Exchange(to.m_RootEvent.m_Payloads, from.m_RootEvent.m_Payloads);
			to.m_RootEvent.m_NameId = from.m_RootEvent.m_NameId;
			to.m_RootEvent.m_Flags = from.m_RootEvent.m_Flags;
			to.m_RootEvent.m_BuildData = from.m_RootEvent.m_BuildData;
			Exchange(to.m_Samplers, from.m_Samplers);
			Exchange(to.m_SpatialLayers, from.m_SpatialLayers);
			for (u32 k = 0; k < SParticleDeclaration::kRendererClassCount; ++k)
				Exchange(to.m_Renderers[k], from.m_Renderers[k]);
			Exchange(to.m_SecondarySamplers, from.m_SecondarySamplers);
			Exchange(to.m_SecondaryAttributes, from.m_SecondaryAttributes);
			Exchange(to.m_ConstantData, from.m_ConstantData);
			Exchange(to.m_RangeData, from.m_RangeData);
			to.m_DebugDrawLineCountMax = from.m_DebugDrawLineCountMax;
			to.m_DebugDrawValueCountMax = from.m_DebugDrawValueCountMax;
			to.m_UsageFlags = from.m_UsageFlags;
			to.m_HasEvolutionSideEffects = from.m_HasEvolutionSideEffects;
			to.m_NeedsEvolveOnDeath = from.m_NeedsEvolveOnDeath;
			to.m_IsFrameSubdividable = from.m_IsFrameSubdividable;
			to.m_BuildMode = from.m_BuildMode;
			to.m_Built = from.m_Built;
			to.m_FeatureFlags = from.m_FeatureFlags;
			to.m_RandomSeedModifier = from.m_RandomSeedModifier;
		}
	}

	bool	CParticleDescriptor::TakeOver(CParticleDescriptor *donor)
	{
		if (donor == nullptr)
			return false;
		if (donor == this)
			return true;
		CCriticalSectionScope	lock(m_Lock);
		_ReleaseRendererDatas();

		m_Declaration.Clear();
		TakeDeclaration(m_Declaration, donor->m_Declaration);
		donor->m_Declaration.Clear();

		m_State = donor->m_State;
		m_Usable = donor->m_Usable;
		m_LastBuildSucceeded = donor->m_LastBuildSucceeded;
		m_RebuildPending = donor->m_RebuildPending.load();

		// The stored arguments and the listener on their graph move here; the
		// donor lets go of its graph.
		const bool	hadArgs = donor->m_HasBuildArgs;
		m_HasBuildArgs = hadArgs && m_BuildArgs.CopyFrom(donor->m_BuildArgs);
		if (!m_HasBuildArgs && hadArgs)
			m_RebuildPending = true;		// out of memory: the next compile rebuilds
		donor->m_HasBuildArgs = false;
		donor->_ListenToSource(nullptr);
		donor->_ListenToTrack(nullptr);
		_ListenToSource(m_HasBuildArgs ? m_BuildArgs.m_Graph : nullptr);
		_ListenToTrack(m_HasBuildArgs && m_BuildArgs.m_Graph == nullptr ? m_BuildArgs.m_Track : nullptr);
		Exchange(m_TimelineColumns, donor->m_TimelineColumns);

		// What the layer graph reads of a layer: its events and spawn payloads.
		Exchange(m_Events, donor->m_Events);
		Exchange(m_PayloadRanges, donor->m_PayloadRanges);
		Exchange(m_SpawnEvent.m_Payloads, donor->m_SpawnEvent.m_Payloads);
		m_SpawnEvent.m_NameId = donor->m_SpawnEvent.m_NameId;
		m_SpawnEvent.m_Flags = donor->m_SpawnEvent.m_Flags;
		m_SpawnEvent.m_BuildData = donor->m_SpawnEvent.m_BuildData;

		// The compiled part.
		m_Implementation.m_ActiveEvaluatorMask = donor->m_Implementation.m_ActiveEvaluatorMask;
		Exchange(m_Implementation.m_WaitingStates, donor->m_Implementation.m_WaitingStates);
		Exchange(m_Implementation.m_Backends, donor->m_Implementation.m_Backends);
		Exchange(m_Implementation.m_EventBackends, donor->m_Implementation.m_EventBackends);
		m_Programs.Clear();
		if (m_Programs.Resize(donor->m_Programs.Count()))
		{
			for (u32 r = 0; r < m_Programs.Count(); ++r)
			{
				for (u32 slot = 0; slot < Nodegraph::SSimStageIRs::Slot__Count; ++slot)
					m_Programs[r].m_IRs[slot] = donor->m_Programs[r].m_IRs[slot];
			}
		}
		donor->m_Programs.Clear();
		m_Effect = donor->m_Effect;
		if (m_StreamDef != nullptr)
			Mem::Delete(m_StreamDef);
		m_StreamDef = donor->m_StreamDef;
		donor->m_StreamDef = nullptr;
		LayerName = static_cast<CString&&>(donor->LayerName);
		donor->LayerName = CString();
		Exchange(m_SpatialDescriptors, donor->m_SpatialDescriptors);
		// Made anew from the taken renderers; a failure leaves the list short.
		CreateRendererDatas();
		UsageFlags = donor->UsageFlags;
		FeatureFlags = donor->FeatureFlags;

		// The front end's record: the two outputs are exchanged (this one
		// cleared first), so the debug snapshots referring to it follow.
		if (m_FrontendOutput != nullptr)
			m_FrontendOutput->Clear();
		Exchange(m_FrontendOutput, donor->m_FrontendOutput);
		if (m_FrontendOutput != nullptr)
		{
			m_FrontendOutput->m_BuildOptions = m_HasBuildArgs ? &m_BuildArgs.m_BuildOptions : nullptr;
			m_FrontendOutput->m_BuildArgs = m_HasBuildArgs ? &m_BuildArgs : nullptr;
		}
		if (donor->m_FrontendOutput != nullptr)
		{
			donor->m_FrontendOutput->m_BuildOptions = nullptr;
			donor->m_FrontendOutput->m_BuildArgs = nullptr;
		}
		m_DebugIRs.Reset();
		m_DebugIRs.m_Final.SnapshotFrom(donor->m_DebugIRs.m_Final);
		m_DebugIRs.m_Output = donor->m_DebugIRs.m_Output != nullptr ? m_FrontendOutput : nullptr;
		donor->m_DebugIRs.Reset();
		donor->m_DebugIRs.m_Output = nullptr;

		// Messages and statistics: this descriptor's records are refilled.
		if (m_Messages != nullptr)
		{
			m_Messages->Clear();
			if (donor->m_Messages != nullptr)
				m_Messages->AppendStream(*donor->m_Messages);
		}
		else
			Exchange(m_Messages, donor->m_Messages);
		m_Stats = donor->m_Stats;

		// Layer settings (the distance-unit listener stays as it is).
		m_PreferredSimLocation = donor->m_PreferredSimLocation;
		m_PreferredStorageSize = donor->m_PreferredStorageSize;
		m_PreferredLocalization = donor->m_PreferredLocalization;
		m_GPUMaxSpawnCount = donor->m_GPUMaxSpawnCount;
		// The distance-unit listener follows the override: a descriptor that
		// stops overriding must not stay registered (its teardown would leave
		// the entry behind), one that starts must hear unit changes.
		if (m_LODMetricsOverride != donor->m_LODMetricsOverride)
		{
			if (donor->m_LODMetricsOverride)
				Units::DistanceUnitListeners().Add(_DistanceUnitCallback());
			else
				Units::DistanceUnitListeners().RemoveKeepOrder(_DistanceUnitCallback());
		}
		m_LODMetricsOverride = donor->m_LODMetricsOverride;
		m_LODDistanceMin = donor->m_LODDistanceMin;
		m_LODDistanceMax = donor->m_LODDistanceMax;
		m_LODDistanceMinBase = donor->m_LODDistanceMinBase;
		m_LODDistanceMaxBase = donor->m_LODDistanceMaxBase;
		m_PrewarmPreferredSubdivision = donor->m_PrewarmPreferredSubdivision;
		m_PrewarmMaxTickDelta = donor->m_PrewarmMaxTickDelta;
		m_PrewarmMaxTickCount = donor->m_PrewarmMaxTickCount;

		if (!m_OnRebuilt.Empty())
			m_OnRebuilt.Broadcast(this);
		return true;
	}
}

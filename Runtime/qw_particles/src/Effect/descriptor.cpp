/*
 * Builds a layer's descriptor from build arguments and decides when it has to be built again.
 * CreateFromBuildArgs makes a descriptor and runs its first Rebuild, while NeedsRebuild only
 * compares new arguments with the stored ones. Both entry points take the descriptor's lock and
 * turn away calls nested in a running build. The locked rebuild compiles from the graph or the
 * timeline, stores the arguments, moves the listeners to the new sources and publishes the flags.
 * The remaining queries read the front-end output, programs and events held by the descriptor.
 */
#include "ps_descriptor.h"
#include "ps_nodegraph_graph.h"
#include "ps_timeline.h"
#include "ps_particles.h"
#include "ps_units.h"

#include "kr_log.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		// An external function flag: the call has side effects.
		constexpr u32	kExternalFunctionFlag_SideEffects = 1u << 7;
	}

	CParticleDescriptor::CParticleDescriptor(const CParticleEffect *effect) : m_Effect(effect) {}

	CParticleDescriptor::~CParticleDescriptor()
	{
		// Listeners (mediums, the render side) let go of the descriptor while
		// it is still whole.
		if (!m_OnDestroyed.Empty())
			m_OnDestroyed.Broadcast(this);
		m_Effect = nullptr;
		// The source and track are let go before the messages and the front-end output are freed,
		// so a change there finds no half-destroyed descriptor.
		_ListenToSource(nullptr);
		_ListenToTrack(nullptr);
		if (m_Messages != nullptr)
			Mem::Delete(m_Messages);
		m_Messages = nullptr;
		Nodegraph::CFrontendOutput::Destroy(m_FrontendOutput);
		m_FrontendOutput = nullptr;
		if (m_StreamDef != nullptr)
			Mem::Delete(m_StreamDef);
		m_StreamDef = nullptr;
		if (m_LODMetricsOverride)
			Units::DistanceUnitListeners().RemoveKeepOrder(_DistanceUnitCallback());
	}

	TRefPtr<CParticleDescriptor>	CParticleDescriptor::CreateFromBuildArgs(const CParticleEffect *effect, SDescriptorBuildArgs &args)
	{
		if (effect == nullptr)
			return nullptr;
		TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>(effect);
		if (descriptor == nullptr)
			return nullptr;
		// The result is not checked: a descriptor whose build failed is still returned, and
		// IsBuilt tells the difference.
		Rebuild(descriptor.Get(), args, false);
		return descriptor;
	}

	bool	CParticleDescriptor::NeedsRebuild(CParticleDescriptor *descriptor, SDescriptorBuildArgs &args, bool force)
	{
		if (descriptor == nullptr)
			return true;
		CCriticalSectionScope	lock(descriptor->m_Lock);
		// Asked again from inside its own build (a listener, a nested
		// compile): no build recurses into itself.
		if (descriptor->m_Building)
			return false;
		if (force || descriptor->m_RebuildPending || !descriptor->m_HasBuildArgs || !descriptor->m_BuildArgs.Equals(args))
			return true;
		// The caller's arguments have not been through a build, so they receive the portal queries
		// that the last build appended.
		Nodegraph::CopyPortalQueries(args.m_PortalQueries, descriptor->m_BuildArgs.m_PortalQueries.View());
		return false;
	}

	bool	CParticleDescriptor::Rebuild(CParticleDescriptor *descriptor, SDescriptorBuildArgs &args, bool force)
	{
		if (descriptor == nullptr)
			return false;
		// The lock is held for the whole build, so another thread waits here until it ends; a
		// nested call from the building thread is what finds m_Building set.
		CCriticalSectionScope	lock(descriptor->m_Lock);
		if (descriptor->m_Building)
			return false;
		return descriptor->_RebuildLocked(args, force);
	}

	bool	CParticleDescriptor::_RebuildLocked(SDescriptorBuildArgs &args, bool force)
	{
		if (!m_HasBuildArgs || !m_BuildArgs.Equals(args))
			m_RebuildPending = true;
		// A failed build also ends in State_Built, so unchanged arguments do not retry it: the
		// earlier failure is returned until force or a pending rebuild asks for a new build.
		if (!(force || m_State != State_Built || m_RebuildPending))
		{
			Nodegraph::CopyPortalQueries(args.m_PortalQueries, m_BuildArgs.m_PortalQueries.View());
			return m_LastBuildSucceeded;
		}
		m_Building = true;
		m_State = State_Building;
		m_RebuildPending = false;
		m_Usable = false;
		if (m_Messages != nullptr)
			m_Messages->Clear();
		m_Programs.Clear();
		// The build appends its own queries, so those left from an earlier one must go first.
		args.m_PortalQueries.Clear();
		// A graph takes precedence; the timeline is used only when there is none.
		bool	ok = args.m_Graph != nullptr ? _RebuildFromGraph(args) : _RebuildFromTimeline(args);
		// The stored arguments carry the portal queries this build appended.
		if (m_BuildArgs.CopyFrom(args))
			m_HasBuildArgs = true;
		else
		{
			m_HasBuildArgs = false;
			ok = false;
		}
		// Listens to what the stored arguments name: the graph, or the track when there is no
		// graph. If the copy failed, it listens to neither.
		_ListenToSource(m_HasBuildArgs ? m_BuildArgs.m_Graph : nullptr);
		_ListenToTrack(m_HasBuildArgs && m_BuildArgs.m_Graph == nullptr ? m_BuildArgs.m_Track : nullptr);
		if (m_FrontendOutput != nullptr)
		{
			// The output points at the descriptor's own copy, not at the caller's arguments, which
			// may end sooner.
			m_FrontendOutput->m_BuildOptions = m_HasBuildArgs ? &m_BuildArgs.m_BuildOptions : nullptr;
			m_FrontendOutput->m_BuildArgs = m_HasBuildArgs ? &m_BuildArgs : nullptr;
		}
		// What the effect gathers of the layer (and the compile cache keeps)
		// is what this build put in the declaration: which instance
		// parameters the effect honours, and which of its instances'
		// transforms the instance data decomposes, follow the layers'
		// compiles. A failed build publishes nothing.
		UsageFlags = ok ? m_Declaration.m_UsageFlags : 0u;
		FeatureFlags = ok ? m_Declaration.m_FeatureFlags : 0u;
		m_Usable = ok;
		m_LastBuildSucceeded = ok;
		m_State = State_Built;
		m_Building = false;
		return ok;
	}

	// Creates the stream on first use and can return null if that allocation fails.
	CCompilerMessageStream	*CParticleDescriptor::GetOrCreateMessages()
	{
		if (m_Messages == nullptr)
			m_Messages = Mem::New<CCompilerMessageStream>();
		return m_Messages;
	}

	// Both tests are needed, since State_Built only says that a build has ended and m_Usable says
	// that it succeeded.
	bool	CParticleDescriptor::IsBuilt(const CParticleDescriptor *descriptor)
	{
		return descriptor != nullptr && descriptor->m_State == State_Built && descriptor->m_Usable;
	}

	u32		CParticleDescriptor::RendererCount() const
	{
		return m_FrontendOutput != nullptr ? m_FrontendOutput->m_Renderers.Count() : 0;
	}

	u32		CParticleDescriptor::RibbonRendererCount() const
	{
		return m_FrontendOutput != nullptr ? m_FrontendOutput->m_Renderers.m_Ribbons.Count() : 0;
	}

	// Any renderer is enough. Otherwise the layer counts only if one of its programs calls an
	// external function flagged as having side effects.
	bool	CParticleDescriptor::HasSideEffects() const
	{
		if (RendererCount() != 0)
			return true;
		for (Nodegraph::SStageSlot s = m_Programs.First(); !m_Programs.IsEnd(s); s = m_Programs.Next(s))
		{
			const PCompilerIR	&ir = m_Programs.At(s);
			if (ir == nullptr)
				continue;
			for (const CCompilerIR::SExternalFunction &fn : ir->ExternalFunctions())
			{
				if ((fn.m_Flags & kExternalFunctionFlag_SideEffects) != 0)
					return true;
			}
		}
		return false;
	}

	bool	CParticleDescriptor::EventHasFixedCount(u32 eventIndex) const
	{
		return m_FrontendOutput != nullptr && eventIndex < m_FrontendOutput->m_Events.Count() &&
			   m_FrontendOutput->m_Events[eventIndex].m_KickState == Nodegraph::SFrontendEvent::KickState_FixedCount;
	}

	// Tells an unknown event from a silent one: kInvalidIndex means no output or an index out of
	// range, 0 that the event is never kicked.
	u32		CParticleDescriptor::EventEmitCount(u32 eventIndex) const
	{
		if (m_FrontendOutput == nullptr || eventIndex >= m_FrontendOutput->m_Events.Count())
			return kInvalidIndex;
		const Nodegraph::SFrontendEvent	&ev = m_FrontendOutput->m_Events[eventIndex];
		return ev.m_KickState == Nodegraph::SFrontendEvent::KickState_NeverKicked ? 0u : ev.m_KickCount;
	}

	// Returns the first match as an index into the descriptor's own event list, or kInvalidIndex.
	u32		CParticleDescriptor::FindEvent(CStringId nameId) const
	{
		for (u32 i = 0; i < m_Events.Count(); ++i)
		{
			if (m_Events[i].m_NameId == nameId)
				return i;
		}
		return kInvalidIndex;
	}
}

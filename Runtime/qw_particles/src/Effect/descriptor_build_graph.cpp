// The rebuild of a graph layer: the layer's node graph through the graph
// front end, its programs and messages kept by the descriptor.
#include "ps_descriptor.h"
#include "ps_nodegraph_graph.h"
#include "ps_particles.h"

#include "kr_log.h"
#include "kr_mem.h"

namespace Flarewisp
{
	bool	CParticleDescriptor::_RebuildFromGraph(SDescriptorBuildArgs &args)
	{
		if (m_FrontendOutput == nullptr)
		{
			m_FrontendOutput = Nodegraph::CFrontendOutput::Create(m_Effect);
			if (m_FrontendOutput == nullptr)
				return false;
		}
		m_FrontendOutput->Clear();
		// The build reads the caller's options; the stored copy takes over
		// once the arguments are kept (see _RebuildLocked).
		m_FrontendOutput->m_BuildOptions = &args.m_BuildOptions;

		// The layer's declaration: its spawn event and the ranges its payload
		// elements point to.
		SParticleDeclaration	declaration;
		if (!declaration.m_RootEvent.CopyFrom(args.m_SpawnEvent) ||
			!declaration.m_RangeData.Copy(args.m_Ranges.View()) ||
			!m_SpawnEvent.CopyFrom(args.m_SpawnEvent) ||
			!m_PayloadRanges.Copy(args.m_Ranges.View()))
			return false;
		m_Events.Clear();
		for (const SParticleDeclaration::SEvent &ev : args.m_Events)
		{
			const u32	index = m_Events.PushBack(SParticleDeclaration::SEvent());
			if (index == kInvalidIndex || !m_Events[index].CopyFrom(ev))
				return false;
		}

		const CString	graphName = args.m_Graph->m_CustomName.ToUTF8();
		Nodegraph::CFrontend	frontend(args.m_EmitDebugInfo ? &m_DebugIRs : nullptr);
		const bool				built = frontend.Build(args, declaration, *m_FrontendOutput);
		const CCompilerMessageStream	&messages = frontend.Messages();
		if (messages.Count() != 0)
		{
			CLog::Log(LogLevel_Info, Particles::LogClass(), "Nodegraph \"%s\" build report:", graphName.Str());
			CCompilerMessageStream	*own = GetOrCreateMessages();
			if (own == nullptr)
				return false;
			own->AppendStream(messages);
		}
		m_Stats = frontend.Stats();

		const Nodegraph::CFrontendStageTable	&stages = frontend.Stages();
		if (stages.Empty() || stages[0].m_IRs[Nodegraph::SSimStageIRs::Slot_Spawn] == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Nodegraph \"%s\" failed building: produced no rate-once IR", graphName.Str());
			return false;
		}
		if (!built || messages.HasErrors())
			return false;
		if (!m_Programs.Resize(stages.Count()))
			return false;
		for (Nodegraph::SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
		{
			m_Programs.At(s) = stages.At(s);
			if (stages.At(s) == nullptr)
				continue;
			CCompilerMessageStream	*own = GetOrCreateMessages();
			if (own == nullptr)
				return false;
			stages.At(s)->CopyMessagesTo(*own);
		}
		return true;
	}
}

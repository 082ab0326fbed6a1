// Graphs made of nodes, built through the whole front end against the shared
// particle compiler context with the default passes: a summary of one build
// (stage table, final programs, messages) that two builds must share.
#pragma once

#include "../holders_test_world.h"

#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_graph.h"
#include "ps_particles_internals.h"

#include "cp_ir_debug.h"
#include "cp_ir_function.h"

#include <string>

namespace QwParticlesTest
{
	struct SGraphBuild
	{
		bool		m_Built = false;		// Build answered true
		bool		m_Errors = true;
		u32			m_Stages = 0;
		std::string	m_Slots;				// per stage, the filled slots as digits, stages split by '|'
		std::string	m_Messages;				// "code text" lines
		std::string	m_Listing;				// the final programs, slot by slot

		bool	Has(u32 code) const { return m_Messages.find(std::to_string(code) + " ") != std::string::npos; }
	};

	// One build of `graph` (already built) on the calling thread, acquiring and
	// releasing the shared context around it; `spawned` is the declaration of a
	// layer spawned with a payload (none: an empty one).
	inline SGraphBuild	BuildGraph(const CParticleNodeGraph *graph, const SParticleDeclaration *spawned = nullptr)
	{
		SGraphBuild				result;
		SCompilerEnvironment	*env = CParticlesInternals::AcquireSharedSymbols();
		if (env == nullptr)
		{
			result.m_Messages = "no shared context";
			return result;
		}
		{
			SDescriptorBuildArgs			args;
			args.m_Graph = graph;
			args.m_CompilerContext = env;
			args.m_EmitDebugInfo = true;
			SParticleDeclaration			empty;
			Nodegraph::CFrontendOutput		output;
			// As a layer descriptor hands them to its build.
			output.m_BuildOptions = &args.m_BuildOptions;
			output.m_BuildArgs = &args;
			Nodegraph::CFrontendDebugIRs	debug;
			Nodegraph::CFrontend			fe(&debug);
			result.m_Built = fe.Build(args, spawned != nullptr ? *spawned : empty, output);
			result.m_Errors = fe.Messages().HasErrors();
			result.m_Stages = fe.Stages().Count();
			for (u32 s = 0; s < fe.Stages().Count(); ++s)
			{
				if (s != 0)
					result.m_Slots += '|';
				for (u32 slot = 0; slot < Nodegraph::SSimStageIRs::Slot__Count; ++slot)
				{
					const PCompilerIR	&ir = fe.Stages()[s].m_IRs[slot];
					if (ir == nullptr)
						continue;
					result.m_Slots += char('0' + slot);
					CString	text;
					result.m_Listing += std::string("== ") + std::to_string(s) + " " + Nodegraph::StageSlotLabel(slot) + "\n";
					if (ir->Function() != nullptr && IRDebug::FunctionListing(ir.Get(), ir->Function().Get(), text))
						result.m_Listing += text.Str();
					else
						result.m_Listing += "<no listing>\n";
				}
			}
			for (const SCompilerMessage &m : fe.Messages().Messages())
				result.m_Messages += std::to_string(m.m_Code) + " " + (m.m_Text.Data() != nullptr ? m.m_Text.Data() : "") + "\n";
			output.Clear();
		}
		CParticlesInternals::ReleaseSharedSymbols();
		return result;
	}
}

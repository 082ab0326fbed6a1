// CFrontendBuildScope: the short-lived companion of one node-graph front-end
// build. It times the build's stages into the statistics record, prefixes
// every message of the build with the stage and the graph, holds the build's
// copy of the build options (and turns them into IR optimiser options), and
// caches the CPU samplers that the build creates, so that a resource is
// sampled by one sampler per (sampler code, path) for the whole build.
//
// Lifecycle: Begin, then SetStage between stages, End before the build
// returns. End releases the cached samplers: DetachSamplers must run first on
// every IR that is kept, so that none points to a released sampler.
//
// CollapseIntrospection answers the compiler-introspection queries of an IR:
// each debug instruction is replaced by the count of the queried instruction
// kind in the cone of values it reads.
#pragma once

#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_build_records.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_samplers_cpu.h"

#include "cp_ir_module.h"
#include "cp_ir_optimizer_stats.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	class CParticleNodeGraph;
	class CCompilerIRFunctionEditor;

	namespace Nodegraph
	{
		// The switch word, settings and output of the IR optimiser from a
		// build-options record.
		void	MakeOptimizerOptions(SIROptimizerOptions &out, const SEffectBuildOptions &options, void *output);

		// Clears the attached object of every external of the list that holds
		// one of the samplers (the pointer only, no reference is released).
		void	DetachSamplersFromList(CCompilerIRExternalsDef &externals, TMemoryView<const CParticleSamplerCPU * const> samplers);

		class CFrontendBuildScope
		{
		public:
			struct SSamplerEntry
			{
				u32						m_Code = 0;
				CString					m_Path;
				PParticleSamplerCPU		m_Sampler;
			};

			CFrontendBuildScope() = default;
			~CFrontendBuildScope();
			CFrontendBuildScope(const CFrontendBuildScope &) = delete;
			CFrontendBuildScope	&operator=(const CFrontendBuildScope &) = delete;

			// `args`, `output` and `stats` may be null; the stream may not. The
			// scope keeps a copy of the arguments' build options (defaults
			// without arguments).
			void	Begin(CCompilerMessageStream *messages, const SDescriptorBuildArgs *args, CFrontendOutput *output, SFrontendStats *stats);
			// Closes the running stage (its time is assigned, so a stage run
			// twice keeps its last time) and starts stage `stage`.
			void	SetStage(u32 stage);
			// Closes the running stage, sums the total, releases the samplers.
			void	End();

			u32		Stage() const { return m_Stage; }
			const SEffectBuildOptions	&BuildOptions() const { return m_Options; }
			CCompilerMessageStream		*Messages() const { return m_Messages; }
			const SDescriptorBuildArgs	*Args() const { return m_Args; }
			const CParticleNodeGraph	*Graph() const { return m_Graph; }
			CFrontendOutput				*Output() const { return m_Output; }

			// severity: 0 info, 1 warning, 2 error.
			void	Report(s32 severity, u32 code, const SCompilerLocation &location, const char *text);
			void	ReportInfo(u32 code, const SCompilerLocation &location, const char *text) { Report(0, code, location, text); }
			void	ReportWarning(u32 code, const SCompilerLocation &location, const char *text) { Report(1, code, location, text); }
			void	ReportError(u32 code, const SCompilerLocation &location, const char *text) { Report(2, code, location, text); }

			void	MakeOptimizerOptions(SIROptimizerOptions &out) const;

			// The build's sampler of a sampler-data type (14 "dataCurve" to 23
			// "dataEventStream") and resource path; null for another code, a
			// kind that cannot be created, or when the cache cannot grow.
			CParticleSamplerCPU	*FindOrCreateSampler(u32 code, const CString &path);
			u32					SamplerCount() const { return m_Samplers.Count(); }

			void	DetachSamplers(CCompilerIR &ir) const;

		private:
			void	_CloseStage(double now);

			double						m_StartTime = 0.0;
			double						m_CarriedTime = 0.0;
			u32							m_Stage = kFrontendStageNone;
			SFrontendStats				*m_Stats = nullptr;
			CCompilerMessageStream		*m_Messages = nullptr;
			const SDescriptorBuildArgs	*m_Args = nullptr;
			const CParticleNodeGraph	*m_Graph = nullptr;
			CFrontendOutput				*m_Output = nullptr;
			SEffectBuildOptions			m_Options;
			TArray<SSamplerEntry>		m_Samplers;
		};

		// Replaces every introspection query (debug instruction) of the IR by
		// the count it asks for, then optimises the IR when one was answered.
		// Error 10 and false when the IR has no function; false when out of
		// memory.
		bool	CollapseIntrospection(CFrontendBuildScope &scope, CCompilerIR &ir);
		// The number of instructions matching `query` in the cone of
		// `position` (the instruction and the definitions of its operands,
		// each counted once). `visited` holds one byte per function slot.
		u32		CountConeInstructions(const CCompilerIRFunctionEditor &editor, u32 position, u32 query, TArray<u8> &visited);
	}
}

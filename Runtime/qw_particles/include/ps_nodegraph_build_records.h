// The records the graph front end and the effect model share around one
// node-graph build: its statistics, the table of front-end stages and the
// build output with its release.
//
// The front end fills the records; this module only creates, names and
// releases them.
#pragma once

#include "kr_types.h"
#include "kr_containers_small_array.h"
#include "cp_ir_module.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		static constexpr u32	kFrontendStageCount = 24;
		// The front end's stage index before its first stage; it has no entry.
		static constexpr u32	kFrontendStageNone = kFrontendStageCount;
		static constexpr u32	kFrontendRendererKinds = 7;	// billboard, ribbon, mesh, triangle, decal, light, sound
		static constexpr u32	kFrontendCounterCount = 29;	// the s32 counters that lead SFrontendStats

		// Statistics of one front-end build. Times in seconds.
		struct SFrontendStats
		{
			s32		m_TotalNodes;
			s32		m_InactiveNodes;
			s32		m_TemplateNodes;
			s32		m_ScriptNodes;
			s32		m_ArithmeticNodes;
			s32		m_CompareNodes;
			s32		m_MathFunctionNodes;
			s32		m_ConstantNodes;
			s32		m_TransformNodes;
			s32		m_PassthroughNodes;
			s32		m_SamplerDataNodes;
			s32		m_SamplerNodes;
			s32		m_SpatialLayerNodes;
			s32		m_EventNodes;
			s32		m_DebugNodes;
			s32		m_PartialDerivativeNodes;
			s32		m_IntegralNodes;
			s32		m_RendererNodes[kFrontendRendererKinds];
			s32		m_ASTNodesRaw;
			s32		m_ASTNodesFinal;
			s32		m_InstructionsRaw;
			s32		m_InstructionsFinalOnce;
			s32		m_InstructionsFinalFull;
			float	m_StageTimes[kFrontendStageCount];
			float	m_TotalTime;

			SFrontendStats() { Reset(); }
			~SFrontendStats() {}
			// Every counter and time back to zero, before another layer's
			// statistics are copied in.
			void	Reset();
			// Adds the other record's counters to these; the times stay.
			void	Accumulate(const SFrontendStats &other);
		};

		struct SFrontendStageInfo
		{
			u64			m_Depth;	// 0 a stage, 1 a sub-stage of the stage above
			const char	*m_Name;
		};
		extern const SFrontendStageInfo	kFrontendStages[kFrontendStageCount];

		// The stage's name; "" for an index outside the table (the front end's
		// "no stage yet" value included).
		const char	*FrontendStageName(u32 index);

		// One compiled result of a build: six modules and a further value.
		struct SFrontendOutputEntry
		{
			PCompilerIR	m_Modules[6];
			u64			m_Value = 0;
		};

		// The output of one front-end build.
		struct SFrontendOutput
		{
			TSmallArray<SFrontendOutputEntry, 1>	m_Entries;
			CCompilerMessageStream					m_Messages;
			SFrontendStats							m_Stats;

			SFrontendOutput() = default;
			SFrontendOutput(const SFrontendOutput &) = delete;
			SFrontendOutput	&operator=(const SFrontendOutput &) = delete;
			// The messages first, then each entry's modules in order; the block
			// of entries is freed when they left the record's inner room.
			~SFrontendOutput();
		};
	}
}

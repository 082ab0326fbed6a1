// The node-graph evolver: a layer's evolve programs per stage and rate.
#include "ps_kernels_cpu.h"
#include "ps_updater_cpu.h"
#include "ps_descriptor.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "cp_backend.h"
#include "kr_message_stream.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		// A program that would run nothing is not kept.
		bool	HoldsCode(const CParticleEvaluator_CPU *evaluator)
		{
			const CCompilerBackendCPUProgram_VM	*program = evaluator != nullptr ? evaluator->Program() : nullptr;
			return program != nullptr && !program->IsEmpty();
		}

		bool	HasStride(const TStridedMemoryView<const float> &view) { return view.Stride() != 0; }
	}

	CParticleKernelCPU_Evolver_Nodegraph::~CParticleKernelCPU_Evolver_Nodegraph()
	{
		for (CPrograms &programs : m_Programs)
			programs.Clear();
		m_VaryingTimePrograms.Clear();
	}

	bool	CParticleKernelCPU_Evolver_Nodegraph::Setup(const SParticleDeclaration &declaration, const CParticleDescriptor &layer, CMessageStream &errors)
	{
		ICompilerBackend	*backend = CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM"));
		if (backend == nullptr)
		{
			errors.Error("CPU Backend not found. Cannot create runtime CPU Kernel (Evolve)");
			return false;
		}
		m_SimStageCount = declaration.m_Stages.Count() & 0x7FFFFFFFu;
		const u32	flags = layer.m_Implementation.m_ActiveEvaluatorMask;
		const TMemoryView<const u32>	remap = m_Updater != nullptr ? m_Updater->AttribRemap() : TMemoryView<const u32>();
		auto	create = [&](u32 rate, u32 stage, bool uniform) -> PParticleEvaluator_CPU
		{
			CParticleEvaluator_CPU::SStageKey	key;
			key.m_ExecRate = rate;
			key.m_SimStage = stage;
			key.m_Flag = uniform;
			PParticleEvaluator_CPU	evaluator = CParticleEvaluator_CPU::Create(remap, backend, &layer.m_Implementation, declaration, errors, key);
			// Every program the layer has that does not decode, link or bind is
			// an error (the medium keeps them): its particles would not evolve,
			// or not die. With several stages a rate may lack a stage's program:
			// only one the layer lists is missed.
			if (evaluator == nullptr)
			{
				if (!uniform)
					errors.Error("CPU updater: failed creating runtime kernel for evolve (Varying-time bytecodes)");
				else if (m_SimStageCount == 1)
					errors.Error("CPU updater: failed creating runtime kernel for evolve");
				else if (layer.FindProgram(CStringView(backend->Name() != nullptr ? backend->Name() : ""), rate, stage) != nullptr)
					errors.Error("CPU updater: failed creating runtime kernel for evolve (sim-stage: %u, exec-rate: %u)", stage, rate);
				return nullptr;
			}
			if (!HoldsCode(evaluator.Get()))
				return nullptr;
			if (m_Updater != nullptr && !evaluator->Bind(m_Updater->Implementation(), declaration))
			{
				errors.Error("CPU updater: failed binding runtime kernel for evolve (sim-stage: %u, exec-rate: %u)", stage, rate);
				return nullptr;
			}
			return evaluator;
		};
		for (u32 r = 1; r <= kRateCount; ++r)
		{
			if ((flags & (1u << r)) == 0)
				continue;
			for (u32 s = 0; s < m_SimStageCount; ++s)
			{
				if (m_Programs[r - 1].PushBack(create(r, s, true)) == kInvalidIndex)
					return false;
			}
		}
		for (u32 s = 0; s < m_SimStageCount; ++s)
		{
			if (m_VaryingTimePrograms.PushBack(create(kVaryingTimeRate, s, false)) == kInvalidIndex)
				return false;
		}
		return true;
	}

	u32	CParticleKernelCPU_Evolver_Nodegraph::EffectiveRate(u32 rate, u32 simStage) const
	{
		if (rate < 1 || rate > kRateCount)
			return rate;
		for (u32 q = rate; q <= kRateCount; ++q)
		{
			const CPrograms	&programs = m_Programs[q - 1];
			if (simStage < programs.Count() && programs[simStage] != nullptr)
				return q;
		}
		return rate;
	}

	CParticleEvaluator_CPU	*CParticleKernelCPU_Evolver_Nodegraph::Program(u32 rate, u32 simStage) const
	{
		const u32	q = EffectiveRate(rate, simStage);
		if (q < 1 || q > kRateCount)
			return nullptr;
		const CPrograms	&programs = m_Programs[q - 1];
		return simStage < programs.Count() ? programs[simStage].Get() : nullptr;
	}

	TMemoryView<const PParticleEvaluator_CPU>	CParticleKernelCPU_Evolver_Nodegraph::Programs(u32 rate) const
	{
		return rate >= 1 && rate <= kRateCount ? m_Programs[rate - 1].View() : TMemoryView<const PParticleEvaluator_CPU>();
	}

	void	CParticleKernelCPU_Evolver_Nodegraph::Eval(CParticleEvaluationContext &context, CParticleRandomContext &random) const
	{
		if (context.m_PageView == nullptr)
			return;
		const u32	stage = context.m_StageId;
		const CParticleEvaluator_CPU	*program = HasStride(context.m_TimeWindowStart) || HasStride(context.m_TimeWindowEnd) || HasStride(context.m_TimeScales) ?
											   VaryingTimeProgram(stage) : Program(context.m_ExecFreq, stage);
		if (program != nullptr)
			program->Eval(context, random);
	}

	SMemoryFootprint	CParticleKernelCPU_Evolver_Nodegraph::MemoryFootprint() const
	{
		SMemoryFootprint	total;
		auto	add = [&total](const CPrograms &programs)
		{
			for (const PParticleEvaluator_CPU &program : programs)
			{
				if (program == nullptr)
					continue;
				const SMemoryFootprint	f = program->GetMemoryFootprint();
				total.m_Total += f.m_Total;
				for (u32 c = 0; c < SMemoryFootprint::kCounterCount; ++c)
					total.m_Counters[c] += f.m_Counters[c];
			}
		};
		add(m_VaryingTimePrograms);
		for (const CPrograms &programs : m_Programs)
			add(programs);
		return total;
	}
}

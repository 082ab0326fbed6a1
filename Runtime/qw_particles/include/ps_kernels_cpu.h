// The CPU kernels of the evolve: the node-graph evolver (a layer's compiled
// evolve programs) and two internal kernels over a page range.
//
// CParticleKernelCPU_Evolver_Nodegraph: per sim stage one program per
// execution rate 1 to 4 (the uniform-time programs, one time step for the
// whole range) and one varying-time program (time views that vary per
// particle). Setup creates them from the layer's compiled programs (a rate
// whose bit is clear in the layer's evaluator mask has none; a program
// without bytecode is dropped): "CPU Backend not found. Cannot create runtime
// CPU Kernel (Evolve)" without the "CPU_VM" back end, "CPU updater: failed
// creating runtime kernel for evolve" for a missing rate program of a
// one-stage layer, "... (Varying-time bytecodes)" for a missing varying one.
// EffectiveRate falls back to the next higher rate that has a program of the
// stage (the rate itself when none); Eval picks the varying-time program
// when one of the context's time views has a stride, else the effective
// rate's program.
//
// CParticleKernelCPU_KillDeadParticles::StaticRun: from the end of the range,
// a particle whose life ratio read as a signed integer exceeds 0x3F7FFFFF
// (1.0 or more, +infinity, a positive NaN) swaps with the last living one
// (every stream, and the side arrays); returns the living count, the living
// packed first. A range without a writable "self.lifeRatio" keeps everyone.
//
// CParticleKernelCPU_UpdateLifeRatios::StaticRun: lifeRatio += invLife x dt,
// or (scale x dt) x invLife per particle; a dt of 0 changes nothing. A range
// without writable life ratios or readable inverse lives is left as it is.
// Returns true when it advanced the whole range and no ratio of it is a dead
// one by the kill-dead kernel's test (that scan would keep everyone); false
// otherwise, including when it advanced nothing.
#pragma once

#include "ps_storage.h"
#include "ps_memory_footprint.h"
#include "ps_scripts_cpu_evaluator.h"

#include "kr_refcounter.h"
#include "kr_memoryviews.h"
#include "kr_containers_small_array.h"

namespace Flarewisp
{
	class CParticleUpdater_CPU;
	class CParticleDescriptor;
	class CParticleMediumCollection;
	class CParticleEvaluationContext;
	class CParticleRandomContext;
	class CMessageStream;
	struct SParticleDeclaration;

	class CParticleKernelCPU_Evolver_Nodegraph : public CRefCountedObject
	{
	public:
		static constexpr u32	kRateCount = 4;
		static constexpr u32	kVaryingTimeRate = 5;

		explicit CParticleKernelCPU_Evolver_Nodegraph(CParticleUpdater_CPU *updater) : m_Updater(updater) {}
		~CParticleKernelCPU_Evolver_Nodegraph() override;

		bool	Setup(const SParticleDeclaration &declaration, const CParticleDescriptor &layer, CMessageStream &errors);

		u32		SimStageCount() const { return m_SimStageCount; }
		u32		EffectiveRate(u32 rate, u32 simStage) const;
		CParticleEvaluator_CPU	*Program(u32 rate, u32 simStage) const;
		CParticleEvaluator_CPU	*VaryingTimeProgram(u32 simStage) const { return simStage < m_VaryingTimePrograms.Count() ? m_VaryingTimePrograms[simStage].Get() : nullptr; }
		TMemoryView<const PParticleEvaluator_CPU>	Programs(u32 rate) const;
		TMemoryView<const PParticleEvaluator_CPU>	VaryingTimePrograms() const { return m_VaryingTimePrograms.View(); }

		// Runs the program of the context's stage and rate over its page view.
		void	Eval(CParticleEvaluationContext &context, CParticleRandomContext &random) const;
		SMemoryFootprint	MemoryFootprint() const;

	private:
		typedef TSmallArray<PParticleEvaluator_CPU, 1>	CPrograms;

		CParticleUpdater_CPU	*m_Updater;		// owns the kernel
		CPrograms				m_VaryingTimePrograms;
		CPrograms				m_Programs[kRateCount];
		u32						m_SimStageCount = 0;
	};

	typedef TRefPtr<CParticleKernelCPU_Evolver_Nodegraph>	PParticleKernelCPU_Evolver_Nodegraph;

	class CParticleKernelCPU_KillDeadParticles
	{
	public:
		static u32	StaticRun(const CParticlePageView &view, CParticleMediumCollection *collection, bool evolveOnDeath,
							  const TStridedMemoryView<float> &sideA, const TStridedMemoryView<float> &sideB);
	};

	class CParticleKernelCPU_UpdateLifeRatios
	{
	public:
		static bool	StaticRun(const CParticlePageView &view, float dt);
		static bool	StaticRun(const CParticlePageView &view, const TStridedMemoryView<const float> &timeScales, float dt);
	};
}

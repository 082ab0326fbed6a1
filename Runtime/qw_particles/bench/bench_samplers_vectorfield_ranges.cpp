// Range analysis of a script with 1000 "sample" calls on a bound vector field:
// procedural noise of 8 octaves in both bound forms (with and without
// FastFakeFlow) and a 128³ grid, against the same script with plain float3
// maths in place of the calls. The grid's value range is computed by the
// first analysis (measured apart by bench_ps_samplers_vectorfield) and read
// from the field afterwards.
#include <benchmark/benchmark.h>

#include "../tests/samplers/sampler_script.h"
#include "ps_test_support.h"
#include "ps_particles.h"
#include "ps_samplers_vectorfield.h"

#include "cp_ir_function_editor.h"
#include "cp_ir_ranges_builder.h"
#include "cp_ir_optimizer_stats.h"
#include "hbo_module.h"
#include "kr_kernel.h"

#include <string>

using namespace QwParticlesTest;
using namespace QwSamplersTest;

namespace
{
	// Starts the libraries in dependency order. The && chain stops at the first failure, so a
	// later library is not started on top of one that failed, and m_Ok then stays false.
	struct SEnvironment
	{
		SEnvironment()
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			m_Ok = Kernel::Startup(config) && BaseObject::Startup(CQWBaseObject::Config()) &&
				   CQWParticles::Startup(CQWParticlesBase::Config()) && CSamplerScript::SetUpProcess();
		}
		bool	m_Ok = false;
	};
	// The function-local static runs the start-up once, on first use, and later calls see the same
	// result.
	SEnvironment	&_Env() { static SEnvironment e; return e; }

	// The values are the benchmark's arguments and also index its label array, so the order here,
	// the labels and the DenseRange bounds must agree.
	enum ECase { Case_Procedural, Case_FastFakeFlow, Case_Grid, Case_PlainMaths };

	// Each statement reads the a written by the one before, which makes a chain of 1000 dependent
	// steps. The two forms differ only in the call and the multiplication that takes its place.
	std::string	Script(bool calls)
	{
		std::string	text = "float3 a = inF3;\n";
		for (u32 i = 0; i < 1000; ++i)
			text += calls ? "a = a + vf.sample(inF3 + a);\n" : "a = a + (inF3 + a) * 0.5;\n";
		return text + "outF3 = a;\n";
	}

	void	BM_RangeAnalysis(benchmark::State &state)
	{
		if (!_Env().m_Ok)
		{
			state.SkipWithError("start-up failed");
			return;
		}
		const ECase	c = ECase(state.range(0));
		const char	*labels[] = { "procedural, 8 octaves", "procedural, 8 octaves, FastFakeFlow", "128^3 grid", "plain float3 maths" };
		state.SetLabel(labels[c]);
		CScratchFile	file("bench/vector_field_ranges.qwfx");
		const PResourceDescriptor_VectorField	desc = file.New<CResourceDescriptor_VectorField>();
		desc->m_Octaves = 8;
		desc->m_FastFakeFlow = c == Case_FastFakeFlow;
		if (c == Case_Grid)
		{
			desc->m_DataSource = CResourceDescriptor_VectorField::Source_External;
			desc->m_VectorFieldResource = "fields/wind.qwvf";
			PVectorField	field = Mem::New<CVectorField>();
			field->m_Dimensions = CUint4(128, 128, 128, 1);
			field->m_Data = CRefCountedMemoryBuffer::Alloc(128 * 128 * 128 * 3 * 4, 64);
			float	*values = field->m_Data->DataAs<float>();
			// The values repeat every 977 components and run from -4.0 to 5.76, which gives the
			// grid a finite, known range.
			for (u32 i = 0; i < 128 * 128 * 128 * 3; ++i)
				values[i] = float(i % 977) * 0.01f - 4.0f;
			desc->m_VectorField = TResourcePtr<CVectorField>(field.Get(), nullptr);
		}
		// Created only after the descriptor is complete, so the octaves, the flow switch and any
		// grid are already in place.
		const PParticleSamplerCPU_Turbulence	sampler = CParticleSamplerCPU_Turbulence::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 0);
		CSamplerScript	s;
		if (!s.Init({ { "inF3", BaseType_Float3 }, { "outF3", BaseType_Float3 } }))
		{
			state.SkipWithError("environment failed");
			return;
		}
		// The name must be declared before Lower, since the script refers to vf. The plain case
		// declares it too, though its text never uses it, which keeps the set-up equal.
		CParticleNodeSamplerData_VectorField::DeclareSamplerSymbol(s.m_DeclContext, SEffectBuildOptions(), s.m_Script.Get(), CStringId("vf"), false, sampler.Get());
		if (!s.Lower(Script(c != Case_PlainMaths).c_str()))
		{
			state.SkipWithError(s.MessageText().c_str());
			return;
		}
		SIROptimizerOptions	options;
		options.m_Switches = 0x113FFu;
		CCompilerMessageStream		messages;
		for (auto _ : state)
		{
			// A new editor and a new ranges builder per iteration keep the results of one analysis
			// out of the next. Opening the editor is therefore part of the measured time.
			CCompilerIRFunctionEditor	editor(&messages);
			if (!editor.Begin(s.m_IR.Get(), s.m_IR->Function()))
			{
				state.SkipWithError("editor failed");
				return;
			}
			CCompilerIRRangesBuilder	ranges(&editor);
			benchmark::DoNotOptimize(ranges.Analyze(options));
		}
		// One item is one statement of the generated loop, so the number must match the count in
		// Script.
		state.SetItemsProcessed(state.iterations() * 1000);
	}
	BENCHMARK(BM_RangeAnalysis)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
}

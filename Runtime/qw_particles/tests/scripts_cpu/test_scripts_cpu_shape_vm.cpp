// Scripts calling a shape sampler, compiled end to end and run in the CPU VM
// through the registered bindings: the sampler, the random context, the
// coordinates, the rays and their flags reach the shape functions in the
// slots their stubs read.
#include "cpu_vm_run.h"
#include "scripts_groups_fixture.h"

#include "ps_bytecode_cache.h"
#include "ps_implementation_cpu.h"
#include "ps_particle_declaration.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_shape.h"
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_evaluator.h"
#include "ps_scripts_samplers.h"

#include "eu_particle_random.h"
#include "ge_shape_sphere.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	constexpr u32	kLanes = 20;

	class CPUShapeVM : public CScriptsGroupsFixture
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(QwCPUVMRun::Start());
			ParticleScript::CPU::RegisterShapeSamplerFunctions();		// already there when the library bound them
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Samplers, &DeclareSamplers } },
								 { { "p", BaseType_Float3 }, { "d", BaseType_Float3 }, { "len", BaseType_Float }, { "pc", BaseType_Int3 },
								   { "outF3", BaseType_Float3 }, { "outH", BaseType_Float4 }, { "outP", BaseType_Int3 }, { "outF", BaseType_Float } }));
			ASSERT_TRUE(m_S.m_SetupResult);
			SCompilerSymbol	s;
			s.m_Name = CStringId("shape");
			s.m_Type = m_S.TypeId("samplerShape");
			s.m_Size = 8;
			s.m_Frequency = u8(Compiler::Frequency_PerFrame);
			ASSERT_NE(m_S.m_Script->AddSymbol(s), kInvalidIndex);

			m_Sphere = Mem::New<CShapeDescriptor_Sphere>(2.0f, 0.0f);
			m_Sampler = Mem::New<CParticleSamplerCPU_Shape>(nullptr, nullptr, kInvalidIndex, 0u);
			m_Sampler->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor_Shape_Default>(m_Sphere.Get());
			m_Sampler->m_SampleDimensionality = 2;
			m_States.resize(kLanes);
			for (u32 i = 0; i < kLanes; ++i)
				m_States[i] = 0x85EBCA6Bu * (i + 3);
			m_Random = CParticleRandomContext(nullptr, m_States.data(), kLanes);
			for (u32 i = 0; i < kLanes; ++i)
			{
				// Rays from x = -5 towards +x, every other one pointing away.
				m_P.insert(m_P.end(), { -5.0f, 0.1f * float(i % 5), 0.0f });
				m_D.insert(m_D.end(), { i % 2 == 0 ? 1.0f : -1.0f, 0.0f, 0.0f });
				m_Len.push_back((i / 4) % 2 == 0 ? 10.0f : 4.0f);	// long enough to hit in both cases
			}
			m_PC.resize(kLanes * 3);
			m_Sampler->_SamplePCoords(nullptr, &m_Random, SParticleEvaluationBuffer(m_PC.data(), kLanes, 12, BaseType_Float3), 2);
		}

		bool	Run(const char *text, std::string &failure)
		{
			const PCompilerBackendCPUProgram_VM	program = QwCPUVMRun::Build(m_S, text, kAllStages, m_Keys, failure);
			if (program == nullptr)
				return false;
			QwCPUVMRun::CBindings	bindings;
			bindings.Column("p", m_P.data(), 12);
			bindings.Column("d", m_D.data(), 12);
			bindings.Column("len", m_Len.data(), 4);
			bindings.Column("pc", m_PC.data(), 12);
			bindings.Column("outF3", m_OutF3, 3, kLanes);
			bindings.Column("outH", m_OutH, 4, kLanes);
			bindings.Column("outP", m_OutP, 3, kLanes);
			bindings.Column("outF", m_OutF, 1, kLanes);
			bindings.Cell("RandContext", &m_Random);
			bindings.Cell("shape", m_Sampler.Get());
			return bindings.Run(*program, kLanes, failure);
		}

		TRefPtr<CShapeDescriptor>	m_Sphere;
		PParticleSamplerCPU_Shape	m_Sampler;
		std::vector<u32>			m_States;
		CParticleRandomContext		m_Random;
		std::vector<float>			m_P, m_D, m_Len, m_PC, m_OutF3, m_OutH, m_OutF;
		std::vector<float>			m_OutP;
		std::vector<std::string>	m_Keys;
	};

	float	Length(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
}

TEST_F(CPUShapeVM, AttributesCoordinatesAndPropertiesRunThroughTheirBindings)
{
	std::string	failure;
	// At given coordinates: the positions the sampler gives for them directly.
	ASSERT_TRUE(Run("outF3 = shape.sampleSurfacePosition(pc); outF = shape.radius();", failure)) << failure;
	std::vector<float>	expected(kLanes * 3);
	const CParticleRandomContext	none;
	m_Sampler->_SampleAttribute(nullptr, &none, 1, kInvalidIndex, SParticleEvaluationBuffer(expected.data(), kLanes, 12, BaseType_Float3),
								SParticleEvaluationBuffer(m_PC.data(), kLanes, 12, BaseType_Float3), 2);
	EXPECT_EQ(m_OutF3, expected);
	for (u32 i = 0; i < kLanes; ++i)
		EXPECT_EQ(m_OutF[i], 2.0f) << i;
	// At random, in the sampler's dimensionality; coordinates drawn at random
	// read back on the surface.
	ASSERT_TRUE(Run("outF3 = shape.samplePosition(); outP = shape.sampleSurfacePCoords();", failure)) << failure;
	for (u32 i = 0; i < kLanes; ++i)
		EXPECT_NEAR(Length(&m_OutF3[i * 3]), 2.0f, 4e-3f) << i;
	m_PC = m_OutP;
	ASSERT_TRUE(Run("outF3 = shape.sampleSurfaceNormal(pc);", failure)) << failure;
	for (u32 i = 0; i < kLanes; ++i)
		EXPECT_NEAR(Length(&m_OutF3[i * 3]), 1.0f, 4e-3f) << i;
	for (const std::string &key : m_Keys)
		EXPECT_EQ(key.rfind("samplerShape:", 0), 0u) << key;
}

TEST_F(CPUShapeVM, RayCastsRunThroughTheirBindings)
{
	std::string	failure;
	ASSERT_TRUE(Run("outH = shape.intersect(p, d, len);", failure)) << failure;
	ASSERT_FALSE(m_Keys.empty());
	for (const std::string &key : m_Keys)
		EXPECT_EQ(key.rfind("samplerShape:intersect_float3_float3_float_bool_bool", 0), 0u) << key;
	for (u32 i = 0; i < kLanes; ++i)
	{
		const float	*h = &m_OutH[i * 4];
		if (i % 2 == 0)
		{
			const float	y = 0.1f * float(i % 5);
			EXPECT_NEAR(h[3], 5.0f - std::sqrt(4.0f - y * y), 1e-4f) << i;
			EXPECT_NEAR(Length(h), 1.0f, 1e-4f) << i;
		}
		else
		{
			EXPECT_EQ(h[0], 1.0f) << i;
			EXPECT_TRUE(std::isinf(h[3])) << i;
		}
	}
	// A per-ray flag (varying: a constant false is folded by the compiler)
	// skips its rays: here whole groups of four.
	ASSERT_TRUE(Run("outH = shape.intersect(p, d, len, len > 5.0);", failure)) << failure;
	for (u32 i = 0; i < kLanes; ++i)
	{
		const bool	cast = i % 2 == 0 && (i / 4) % 2 == 0;
		EXPECT_EQ(std::isinf(m_OutH[i * 4 + 3]), !cast) << i;
	}
}

namespace
{
	class CErrorLines : public ILogListener
	{
	public:
		void	Notify(s32 level, u32, const char *text) override
		{
			if (level >= LogLevel_Error)
				m_Lines.push_back(text);
		}
		std::vector<std::string>	m_Lines;
	};
}

// The sampler an evaluator binds must be of the kind the functions its
// program calls on it take: the program's shape calls bound to an audio
// sampler (the effect's attribute sampler changed after its layers were
// checked) would read the audio sampler as a shape. Bind refuses, saying
// which call and which sampler, and keeps no bindings; bound to a shape
// sampler it binds.
TEST_F(CPUShapeVM, BindRefusesShapeCallsOnAnotherKindOfSampler)
{
	std::string	failure;
	const PCompilerBackendCPUProgram_VM	program = QwCPUVMRun::Build(m_S, "outF3 = shape.samplePosition();", kAllStages, m_Keys, failure);
	ASSERT_NE(program, nullptr) << failure;
	TArray<u8>	blob;
	ASSERT_TRUE(program->WriteBlob(blob, false));
	const TMemoryView<const SRuntimeExternal>	externals = program->Externals();
	const PBytecodeCache	cache = Mem::New<CBytecodeCache>(0u);
	ASSERT_NE(cache, nullptr);
	ASSERT_TRUE(cache->SetProgram(blob.View(), TMemoryView<const SCompilerRuntimeExternal>(reinterpret_cast<const SCompilerRuntimeExternal*>(externals.Data()), externals.Count()),
								  program->ExternalFunctionNames()));

	SParticleDeclaration	d;
	ASSERT_NE(d.AddSampler(CStringId("shape"), nullptr), kInvalidIndex);
	// The program's other externals are the harness's columns, each a field.
	for (const SRuntimeExternal &external : externals)
	{
		const CStringId	name = CStringId::FromId(external.m_Name);
		if ((external.m_Access & 3u) != 0 && s32(external.m_TypeIndex) != BaseType_Class)
		{
			ASSERT_NE(d.AddField(name, s32(external.m_TypeIndex), Compiler::BaseTypeDesc(s32(external.m_TypeIndex)).m_Size, 0), kInvalidIndex);
		}
	}
	const PParticleEvaluator_CPU	e = CParticleEvaluator_CPU::Compile(TMemoryView<const u32>(), CCompilerBackendCPU_VM::GetOrCreate(), cache.Get(), d,
																		CParticleEvaluator_CPU::SStageKey());
	ASSERT_NE(e, nullptr);
	CMessageStream	messages;
	ASSERT_TRUE(e->Program()->Link(messages));

	SParticleImplementationCPU	audio;
	audio.m_Samplers.PushBack(Mem::New<CParticleSamplerCPU_Spectrum>(nullptr, nullptr, 0u, 0u));
	const TRefPtr<CErrorLines>	errors = Mem::New<CErrorLines>();
	CLog::AddListener(errors);
	EXPECT_FALSE(e->Bind(audio, d));
	CLog::RemoveListener(errors);
	ASSERT_EQ(errors->m_Lines.size(), 1u);
	EXPECT_EQ(errors->m_Lines[0], "CPU program (rate 0, stage 0) calls \"samplerShape:samplePosition_RandCtx\" on \"shape\", which is bound to an audio sampler: it does not run");
	EXPECT_EQ(e->Bindings().Count(), 0u);

	SParticleImplementationCPU	shape;
	shape.m_Samplers.PushBack(m_Sampler);
	EXPECT_TRUE(e->Bind(shape, d));
	EXPECT_EQ(e->Bindings().Count(), externals.Count());
}

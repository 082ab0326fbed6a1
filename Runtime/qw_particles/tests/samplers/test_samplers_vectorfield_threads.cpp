// Compiles on several threads share a loaded vector field: the range hook of
// "sample" computes the field's value range once, under a lock, and every
// thread reads the same bound.
#include "kinds_test.h"

#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"

#include <thread>

using namespace QwSamplersTest;
using namespace Flarewisp::Compiler::IR;

namespace
{
	class VectorFieldThreads : public KindsTest {};
}

TEST_F(VectorFieldThreads, TheGridRangeIsComputedOnceForAllCompiles)
{
	const TRefPtr<CParticleNodeSamplerData_VectorField>	node = CParticleNodeSamplerData_VectorField::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	CResourceDescriptor_VectorField	*desc = node->ResourceDesc_VectorField();
	desc->m_DataSource = CResourceDescriptor_VectorField::Source_External;
	desc->m_VectorFieldResource = "fields/wind.qwvf";
	desc->m_Strength = 1.0f;
	PVectorField	field = Mem::New<CVectorField>();
	field->m_Dimensions = CUint4(64, 64, 64, 1);
	field->m_Data = CRefCountedMemoryBuffer::Alloc(64 * 64 * 64 * 3 * 4, 64);
	float	*values = field->m_Data->DataAs<float>();
	for (u32 i = 0; i < 64 * 64 * 64 * 3; ++i)
		values[i] = float(i % 1000) - 500.0f;
	desc->m_VectorField = TResourcePtr<CVectorField>(field.Get(), nullptr);
	node->PostBuild();
	m_S.Declare(*node, "vf", false);
	ASSERT_TRUE(m_S.Lower("outF3 = vf.sample(inF3);")) << m_S.MessageText();
	const std::vector<SCall>	calls = CSamplerScript::Calls(*m_S.m_IR);
	ASSERT_EQ(calls.size(), 1u);
	const SOp_Generic	*op = &m_S.m_IR->Function()->At(calls[0].m_Position);

	constexpr u32	kThreads = 8;
	SValueRange		ranges[kThreads];
	bool			ok[kThreads] = {};
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&, t]() {
			SIROptimizerOptions	options;
			options.m_Switches = kAllStagesAndSamplers;
			ok[t] = CParticleNodeSamplerData_VectorField::_SampleRange(m_S.m_IR.Get(), nullptr, &options, op, &ranges[t]);
		});
	}
	for (std::thread &t : threads)
		t.join();
	SValueRange	expected = SValueRange::Floats(0.0f, 0.0f);
	for (u32 c = 0; c < 3; ++c)
		expected.SetLaneFloat(c, -500.0f, 499.0f);
	for (u32 t = 0; t < kThreads; ++t)
	{
		EXPECT_TRUE(ok[t]);
		EXPECT_EQ(ranges[t], expected) << t;
	}
	EXPECT_EQ(field->m_HasValueRange, 1);
}

// Sixteen worker threads, each with its own kernel slot, build, animate and
// sample their own noise object of one procedural descriptor: every result
// matches the one a single thread computes.
TEST_F(VectorFieldThreads, EachThreadSlotOwnsItsNoise)
{
	const TRefPtr<CParticleNodeSamplerData_VectorField>	node = CParticleNodeSamplerData_VectorField::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	CResourceDescriptor_VectorField	*desc = node->ResourceDesc_VectorField();
	ASSERT_TRUE(desc->Build());
	constexpr u32	kThreads = 16;
	const auto	sample = [](CResourceDescriptor_VectorField::CNoise &noise, u32 t)
	{
		noise.SetTime(0.125f * float(t));
		return noise.SampleVector<EFastNoiseInterpolation::Cubic>(CFloat4(0.5f, 1.5f, 2.5f, 0.0f));
	};
	std::vector<CFloat4>	expected(kThreads);
	{
		CResourceDescriptor_VectorField	*reference = node->ResourceDesc_VectorField();
		CResourceDescriptor_VectorField::CNoise	*noise = reference->GetThreadNoise(200);
		ASSERT_NE(noise, nullptr);
		for (u32 t = 0; t < kThreads; ++t)
			expected[t] = sample(*noise, t);
	}
	std::vector<CFloat4>	results(kThreads);
	std::vector<CResourceDescriptor_VectorField::CNoise*>	noises(kThreads, nullptr);
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t]
		{
			noises[t] = desc->GetThreadNoise(t);
			if (noises[t] != nullptr)
				for (u32 i = 0; i < 4; ++i)
					results[t] = sample(*noises[t], t);
		});
	for (std::thread &th : threads)
		th.join();
	for (u32 t = 0; t < kThreads; ++t)
	{
		ASSERT_NE(noises[t], nullptr) << t;
		EXPECT_EQ(noises[t], desc->NoiseSlot(t + 1).m_Noise) << t;
		EXPECT_EQ(results[t], expected[t]) << t;
	}
}

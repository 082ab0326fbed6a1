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

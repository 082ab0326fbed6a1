// Scripts inserting into a spatial layer, compiled end to end and run in the
// CPU VM: the layer's external reaches the functions as their bound object,
// the keys, payload values and positions through the slots the stubs read.
#include "cpu_vm_run.h"
#include "scripts_groups_fixture.h"
#include "spatial_layer_fixture.h"

#include "ps_scripts_events.h"
#include "ps_scripts_samplers.h"
#include "ps_scripts_spatial.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	constexpr u32	kLanes = 24;

	class CPUSpatialVM : public CScriptsGroupsFixture
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(QwCPUVMRun::Start());
			ParticleScript::CPU::RegisterSpatialLayerFunctions();		// already there when the library bound them
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Samplers, &DeclareSamplers }, { DeclarationGroup_SpatialLayer, &DeclareSpatialLayerBuiltins } },
								 { { "p", BaseType_Float3 }, { "inF", BaseType_Float }, { "inI", BaseType_Int2 }, { "u", BaseType_Int, Compiler::Frequency_PerFrame },
								   { "outI", BaseType_Int } }));
			ASSERT_TRUE(m_S.m_SetupResult);
			SCompilerSymbol	s;
			s.m_Name = CStringId("layer");
			s.m_Type = m_S.TypeId("SpatialLayerType");
			s.m_Size = 8;
			s.m_Frequency = u8(Compiler::Frequency_PerFrame);
			ASSERT_NE(m_S.m_Script->AddSymbol(s), kInvalidIndex);
			for (u32 i = 0; i < kLanes; ++i)
			{
				m_P.insert(m_P.end(), { float(i), -float(i), 0.5f });
				m_F.push_back(float(i) * 0.25f);
				m_I.insert(m_I.end(), { s32(i), -s32(i) });
			}
		}

		bool	Run(const char *text, s32 payload, std::string &failure)
		{
			std::vector<std::string>			keys;
			const PCompilerBackendCPUProgram_VM	program = QwCPUVMRun::Build(m_S, text, kAllStages, keys, failure);
			if (program == nullptr)
				return false;
			m_Out.assign(kLanes, -99);
			QwCPUVMRun::CBindings	bindings;
			bindings.Column("p", m_P.data(), 12);
			bindings.Column("inF", m_F.data(), 4);
			bindings.Column("inI", m_I.data(), 8);
			bindings.Column("u", &payload, 0);
			bindings.Column("outI", m_Out.data(), 4);
			bindings.Cell("ParticleContextS", m_Eval.m_Context.get());
			bindings.Cell("ParticleContextN", &m_Eval.m_Context->m_ParticleContext);
			bindings.Cell("ParticleContextI", &m_Eval.m_Context->m_ParticleContext);
			bindings.Cell("SceneContext", &m_Eval.m_Context->m_SceneContext);
			bindings.Cell("layer", m_Layer.m_Record.m_Self);
			return bindings.Run(*program, kLanes, failure);
		}

		SpatialTest::SLayer		m_Layer;
		SpatialTest::SEval		m_Eval{ kLanes };
		std::vector<float>		m_P, m_F;
		std::vector<s32>		m_I, m_Out;
	};
}

// allocatePayload, two appendPayloadSL (float and int2 overloads) and insert
// from one script; the published layer holds every lane with its values.
TEST_F(CPUSpatialVM, InsertWithPayloads)
{
	std::string	failure;
	ASSERT_TRUE(Run("int k = layer.allocatePayload(); k = layer.appendPayloadSL(k, inF, u); outI = k; layer.insert(k, p);", SpatialTest::Payload_W, failure))
		<< failure;
	for (u32 i = 0; i < kLanes; ++i)
		EXPECT_EQ(m_Out[i], 0) << i;
	m_Layer.Publish();
	SpatialTest::CPUFn::SSpatialLayerAccess	access;
	ASSERT_TRUE(SpatialTest::CPUFn::SpatialUsableLayer(&m_Layer.m_Record, kInvalidIndex, access));
	ASSERT_EQ(access.m_Database->m_LiveEntryCount, kLanes);
	for (u32 e = 0; e < kLanes; ++e)
	{
		float	w, key[3];
		SpatialTest::CPUFn::SpatialReadPayload(access, SpatialTest::Stream_W, s32(e), 1, true, reinterpret_cast<u32*>(&w));
		SpatialTest::CPUFn::SpatialReadPayload(access, SpatialTest::Stream_Key, s32(e), 3, true, reinterpret_cast<u32*>(key));
		EXPECT_EQ(w, float(e) * 0.25f) << e;
		EXPECT_EQ(key[0], float(e)) << e;
		EXPECT_EQ(key[1], -float(e)) << e;
		EXPECT_EQ(key[2], 0.5f) << e;
	}

	// A second evaluation: keys restart at 0; an int2 payload into the float3
	// stream "v" is not its size and copies as zeros.
	m_Eval.Setup();
	ASSERT_TRUE(Run("int k = layer.allocatePayload(); int k2 = layer.allocatePayload(); k2 = layer.appendPayloadSL(k2, inI, u); outI = k * 10 + k2; "
					"layer.insert(k2, p);", SpatialTest::Payload_V, failure)) << failure;
	// Two keys, 0 and 1 (the program may order the two independent calls either way).
	for (u32 i = 0; i < kLanes; ++i)
		EXPECT_TRUE(m_Out[i] == 1 || m_Out[i] == 10) << i << ": " << m_Out[i];
	m_Layer.Publish();
	EXPECT_EQ(m_Layer.m_Storage->ProximityDatabase()->m_LiveEntryCount, kLanes) << "the first key's slots stay NaN";
}

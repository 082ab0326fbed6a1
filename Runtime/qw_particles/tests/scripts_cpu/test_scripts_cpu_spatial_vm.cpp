// Scripts inserting into a spatial layer, compiled end to end and run in the
// CPU VM: the layer's external reaches the functions as their bound object,
// the keys, payload values and positions through the slots the stubs read.
#include "scripts_groups_fixture.h"
#include "spatial_layer_fixture.h"

#include "ps_scripts_events.h"
#include "ps_scripts_samplers.h"
#include "ps_scripts_spatial.h"

#include "cbvm_backend.h"
#include "cbvm_log.h"
#include "cp_cpu_bindings.h"
#include "kr_message_stream.h"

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
			if (CBVM::LogClass() == CLog::kClassUnknown)
				CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
			ASSERT_TRUE(CBVM::StartupThreadBuffers());
			ASSERT_TRUE(Compiler::CPUBindingTableExists() || Compiler::CreateCPUBindingTable());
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
			if (!m_S.Lower(text))
			{
				failure = m_S.MessageText();
				return false;
			}
			const PCompilerIR	ir = m_S.Optimized(kAllStages);
			CCompilerBackendCPU_VM	*backend = CCompilerBackendCPU_VM::GetOrCreate();
			PCompilerBackendCPUProgram_VM	program = ir != nullptr && backend != nullptr ? backend->Compile(*ir, 2) : nullptr;
			CMessageStream	messages;
			if (program == nullptr || !program->Link(messages))
			{
				failure = program == nullptr ? "compile" : "link";
				return false;
			}
			m_Out.assign(kLanes, -99);
			struct SColumn { void *m_Data; u32 m_Stride; };
			std::map<std::string, SColumn>	columns =
			{
				{ "p", { m_P.data(), 12 } }, { "inF", { m_F.data(), 4 } }, { "inI", { m_I.data(), 8 } }, { "u", { &payload, 0 } }, { "outI", { m_Out.data(), 4 } },
			};
			void	*context = m_Eval.m_Context.get();
			void	*particle = &m_Eval.m_Context->m_ParticleContext;
			void	*scene = &m_Eval.m_Context->m_SceneContext;
			std::map<std::string, void**>	cells =
			{
				{ "ParticleContextS", &context }, { "ParticleContextN", &particle }, { "ParticleContextI", &particle }, { "SceneContext", &scene },
				{ "layer", reinterpret_cast<void**>(&m_Layer.m_Record.m_Self) },
			};
			std::vector<CRuntimeCPUBindings::SExternalBinding>	bindings(program->Externals().Count());
			for (u32 e = 0; e < program->Externals().Count(); ++e)
			{
				const SRuntimeExternal	&x = program->Externals()[e];
				const std::string		name = CStringId::FromId(x.m_Name).ToStringData();
				const u32				flags = (3u - x.m_SkipFlags) << 30;
				if (cells.count(name) != 0)
				{
					bindings[e].m_Data = cells[name];
					bindings[e].m_StrideWord = flags;
				}
				else if (columns.count(name) != 0)
				{
					bindings[e].m_Data = columns[name].m_Data;
					bindings[e].m_StrideWord = (x.m_MetaType == Compiler::IR::MetaType_Stream ? columns[name].m_Stride : 0u) | flags;
				}
			}
			CRuntimeCPUBindings	run;
			run.m_Bindings = bindings.data();
			run.m_BindingCount = u32(bindings.size());
			if (!program->Run(run, SRunOptions(), kLanes))
			{
				failure = "run";
				return false;
			}
			return true;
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
	ASSERT_EQ(access.m_Database->m_EntryCount, kLanes);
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
	EXPECT_EQ(m_Layer.m_Storage->ProximityDatabase()->m_EntryCount, kLanes) << "the first key's slots stay NaN";
}

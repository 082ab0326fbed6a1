// Scripts calling trigger, the payload builds, the payload table methods of
// an event object and the reading side, compiled end to end and run in the
// CPU VM: the calls reach the native functions with the value and stream
// slots, the bound event index and the contexts their stubs expect.
#include "cpu_vm_run.h"
#include "scripts_groups_fixture.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_events.h"
#include "ps_scripts_cpu_events_payload.h"
#include "ps_scripts_cpu_evaluator.h"
#include "ps_scripts_events.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "scripts_cpu_events_internal.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	constexpr u32	kCount = 24;

	class CPUEventPayloadVM : public CScriptsGroupsFixture
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(QwCPUVMRun::Start());
			// Already there when the particles library or an earlier case bound them.
				ParticleScript::CPU::RegisterEventFunctions();
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Event, &DeclareEventBuiltins } },
								 { { "inF", BaseType_Float }, { "p", BaseType_Float3 }, { "outI", BaseType_Int }, { "outF", BaseType_Float } }));
			ASSERT_TRUE(m_S.m_SetupResult);
			SCompilerSymbol	event;
			event.m_Name = CStringId("evt");
			event.m_Type = m_S.TypeId("particleEvent");
			event.m_Size = 8;
			event.m_Frequency = u8(Compiler::Frequency_PerFrame);
			ASSERT_NE(m_S.m_Script->AddSymbol(event), kInvalidIndex);

			// The layer: event 0 with two payloads; it reads "qw_heat" back.
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Descriptor = Mem::New<CParticleDescriptor>();
			SParticleDeclaration	&d = m_Descriptor->m_Declaration;
			const u32	e = d.AddEvent(CStringId("evt"));
			SParticleDeclaration::SEvent::SPayload	p;
			p.m_NameId = CStringId("qw_heat");
			p.m_Type = 31;
			d.m_Events[e].m_Payloads.PushBack(p);
			d.m_Events[e].m_Payloads.PushBack(p);
			d.m_RootEvent.m_Payloads.PushBack(p);
			m_Medium = CParticleMedium::Create(m_Collection.Get(), m_Descriptor);
			m_Context.SetupEvCtx(nullptr, m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(), nullptr, nullptr, TStridedMemoryView<const float>(),
								 TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), false);
			m_InF.resize(kCount);
			m_P.resize(kCount * 3);
			for (u32 i = 0; i < kCount; ++i)
			{
				m_InF[i] = float(i);
				m_P[i * 3 + 0] = float(i);
				m_P[i * 3 + 1] = 1.0f;
				m_P[i * 3 + 2] = -float(i);
			}
		}

		// Compiles, links and runs `text` over kCount lanes, the event object
		// bound to event index 0 and the contexts to the evaluation context.
		bool	Run(const char *text, std::string &failure)
		{
			// The aggressive dead-code removal drops calls on objects the script
			// does not write, as this one's event object.
			std::vector<std::string>			keys;
			const PCompilerBackendCPUProgram_VM	program = QwCPUVMRun::Build(m_S, text, kAllStages & ~u32(SIROptimizerOptions::Switch_DCEAggressive), keys, failure);
			if (program == nullptr)
				return false;
			m_OutI.assign(kCount, -99);
			m_OutF.assign(kCount, -99.0f);
			QwCPUVMRun::CBindings	bindings;
			bindings.Cell("ParticleContextS", &m_Context);
			bindings.Cell("ParticleContextN", &m_Context.m_ParticleContext);
			bindings.Cell("ParticleContextI", &m_Context.m_ParticleContext);
			bindings.Cell("SceneContext", &m_Context.m_SceneContext);
			// The evaluator's cell of event index 0.
			bindings.Column("evt", const_cast<u64*>(&CParticleEvaluator_CPU::EventIDs()[0]), 0);
			bindings.Column("inF", m_InF.data(), 4);
			bindings.Column("p", m_P.data(), 12);
			bindings.Column("outI", m_OutI.data(), 4);
			bindings.Column("outF", m_OutF.data(), 4);
			return bindings.Run(*program, kCount, failure);
		}

		TRefPtr<CParticleMediumCollection>	m_Collection;
		TRefPtr<CParticleDescriptor>		m_Descriptor;
		PParticleMedium						m_Medium;
		CParticleEvaluationContext			m_Context;
		std::vector<float>					m_InF, m_P, m_OutF;
		std::vector<s32>					m_OutI;
	};
}

// trigger, a float3 build in mode 1 (a value argument), the event object's
// table and one entry of it, as the front end chains them.
TEST_F(CPUEventPayloadVM, EmittingSideFillsTheTable)
{
	std::string	failure;
	ASSERT_TRUE(Run("int3 h = trigger(inF > 20.0, 0.25); int e = buildPayloadElement(h, p, p * 2.0, 1);"
					"int t = evt.initPayload(3, h); outI = evt.appendPayload(t, 1, e);", failure)) << failure;
	EXPECT_EQ(m_OutI[0], 3);
	TMemoryView<u8>	table;
	ASSERT_TRUE(m_Context.FindBoundTempBuffer(ParticleScript::CPU::Internal::EventBakedCacheKey(), table, 3));
	ParticleScript::CPU::SEventBakedHeader	header;
	memcpy(&header, table.Data(), sizeof(header));
	EXPECT_EQ(header.m_SlotCount, 2u);
	EXPECT_EQ(header.m_RecordCount, 3u);		// particles 21 to 23
	ParticleScript::CPU::SEventBakedEntry	entry;
	memcpy(&entry, table.Data() + 16 + 24, sizeof(entry));
	ASSERT_NE(entry.m_Data, nullptr);
	EXPECT_EQ(entry.m_ValueSize, 12u);
	EXPECT_EQ(entry.m_Mode, 1u);
	float	values[9];
	memcpy(values, entry.m_Data, sizeof(values));
	for (u32 k = 0; k < 3; ++k)
	{
		const float	x = float(21 + k);
		EXPECT_EQ(values[k * 3 + 0], x + x * 0.25f) << k;
		EXPECT_EQ(values[k * 3 + 1], 1.25f) << k;
		EXPECT_EQ(values[k * 3 + 2], -x - x * 0.25f) << k;
	}
}

// The spawned layer's side: the payload read per lane, and whether the
// spawning event carries it.
TEST_F(CPUEventPayloadVM, ReadingSideInTheSpawnedLayer)
{
	std::vector<float>	heat(kCount + 4);
	for (u32 i = 0; i < heat.size(); ++i)
		heat[i] = 100.0f + float(i);
	const SEventPayloadView::SElement	element = { CStringId("qw_heat"), 31, 0 };
	const SEventPayloadView::SStream	stream = { reinterpret_cast<const u8*>(heat.data()), 4 };
	SEventPayloadView	spawn;
	spawn.m_Elements = TMemoryView<const SEventPayloadView::SElement>(&element, 1);
	spawn.m_Streams = TMemoryView<const SEventPayloadView::SStream>(&stream, 1);
	spawn.m_FirstElement = 4;
	spawn.m_ElementCount = kCount;
	m_Context.m_EventPayloadView = &spawn;
	std::string	failure;
	ASSERT_TRUE(Run("outF = extractPayloadElementF1(0); outI = select(1, 7, hasPayloadElement(0));", failure)) << failure;
	for (u32 i = 0; i < kCount; ++i)
	{
		EXPECT_EQ(m_OutF[i], 104.0f + float(i)) << i;
		EXPECT_EQ(m_OutI[i], 7) << i;
	}
	m_Context.m_EventPayloadView = nullptr;
	ASSERT_TRUE(Run("outF = extractPayloadElementF1(0); outI = select(1, 7, hasPayloadElement(0));", failure)) << failure;
	EXPECT_EQ(m_OutF, std::vector<float>(kCount, 0.0f));
	EXPECT_EQ(m_OutI, std::vector<s32>(kCount, 1));
}

// The event and spatial-layer declarations as scripts see them: the object
// types and their methods, a type that exists already, write access, the
// rate of payload indices and the boolean methods' rewrites.
#include "scripts_groups_fixture.h"

#include "ps_scripts_events.h"
#include "ps_scripts_samplers.h"
#include "ps_scripts_spatial.h"

#include "cp_type_library.h"

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	// Declares the sampler, event and spatial-layer groups together and checks them from two
	// sides: the method tables in the type library, read through Class and Method, and scripts
	// lowered to IR. Layer and event objects are missing from the symbols given to Init, because
	// their type ids are looked up by name once the groups have declared them. A test that needs
	// such an object therefore adds it to m_S.m_Script before its first Lower.
	class EventAndSpatialBuiltins : public CScriptsGroupsFixture
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Samplers, &DeclareSamplers }, { DeclarationGroup_Event, &DeclareEventBuiltins },
								   { DeclarationGroup_SpatialLayer, &DeclareSpatialLayerBuiltins } },
								 { { "p", BaseType_Float3 }, { "r", BaseType_Float }, { "i", BaseType_Int }, { "u", BaseType_Int, Compiler::Frequency_PerFrame },
								   { "outI", BaseType_Int }, { "outB", BaseType_Bool }, { "outF", BaseType_Float } }));
			ASSERT_TRUE(m_S.m_SetupResult);
		}
		const CCompilerTypeClass	*Class(const char *name) const
		{
			const u32	type = m_S.TypeId(name);
			// An unknown type name gives null, which Method turns into no match and a count of 0.
			return type != Compiler::kInvalidTypeId ? m_S.m_Env.m_TypeLibrary->TypeClass(type) : nullptr;
		}
		const CCompilerTypeClass::SMemberFunction	*Method(const char *type, const char *name, u32 *count = nullptr) const
		{
			const CCompilerTypeClass	*cls = Class(type);
			const CCompilerTypeClass::SMemberFunction	*found = nullptr;
			u32	n = 0;
			for (u32 m = 0; cls != nullptr && m < cls->MemberFunctions().Count(); ++m)
			{
				const CCompilerTypeClass::SMemberFunction	&f = cls->MemberFunctions()[m];
				if (f.m_Name == CString(name))
				{
					// The first match is returned but the loop goes on counting, so a caller can
					// tell a method registered twice from one registered once.
					found = found != nullptr ? found : &f;
					++n;
				}
			}
			if (count != nullptr)
				*count = n;
			return found;
		}
		// A layer object in the script, writable or not.
		void	AddLayer(bool writable)
		{
			SCompilerSymbol	s;
			s.m_Name = CStringId("layer");
			s.m_Type = m_S.TypeId("SpatialLayerType");
			s.m_Size = 8;
			s.m_Frequency = u8(Compiler::Frequency_PerFrame);
			// The restriction value 2 makes the object read-only for the script, 0 leaves it
			// writable.
			s.m_Restrictions = writable ? 0u : 2u;
			ASSERT_NE(m_S.m_Script->AddSymbol(s), kInvalidIndex);
		}
	};
}

TEST_F(EventAndSpatialBuiltins, ObjectTypesAndTheirMethods)
{
	ASSERT_NE(Class("particleEvent"), nullptr);
	EXPECT_EQ(Class("particleEvent")->MemberFunctions().Count(), 3u);
	EXPECT_EQ(Method("particleEvent", "kick")->m_Overloads[0].m_CallFlags, u32(Property_SideEffects));
	// One event is built through root functions rather than methods, so these are looked up in the
	// root registry and not on the class.
	EXPECT_EQ(RootSymbol("buildPayloadElement")->m_Overloads.Count(), 13u);
	EXPECT_EQ(RootSymbol("buildPayloadElementD")->m_Overloads.Count(), 13u);
	EXPECT_EQ(RootSymbol("hasPayloadElement")->m_Overloads[0].m_Params[1].m_Flags, 0u);

	u32	hasData = 0;
	ASSERT_NE(Method("SpatialLayerType", "hasData", &hasData), nullptr);
	// The name must appear as one entry; a second entry would mean that the method was added
	// twice.
	EXPECT_EQ(hasData, 1u);
	// Closest keeps the int2 element type, while the kernel sum and average of the same element
	// come out as float2.
	EXPECT_EQ(Method("SpatialLayerType", "closestI2")->m_Overloads[0].m_ResultType, s32(m_S.TypeId("int2")));
	EXPECT_EQ(Method("SpatialLayerType", "closestI2")->m_Overloads.Count(), 2u);
	EXPECT_EQ(Method("SpatialLayerType", "sumKernelI2")->m_Overloads[0].m_ResultType, s32(m_S.TypeId("float2")));
	EXPECT_EQ(Method("SpatialLayerType", "averageKernelI2")->m_Overloads[0].m_ResultType, s32(m_S.TypeId("float2")));
	EXPECT_EQ(Method("SpatialLayerType", "appendPayloadSL")->m_Overloads.Count(), 8u);
	EXPECT_EQ(Method("SpatialLayerType", "insert")->m_Overloads[0].m_CallFlags, u32(Property_StageBound));
	// Compares addresses: the binding must point at the shared range object itself, not at an
	// equal copy.
	EXPECT_EQ(Method("SpatialLayerType", "neighborCount")->m_Overloads[0].m_Binding[3], &kRange_IntNonNegative);
	// The sum is 84, with 8 x 9 = 72 of it in the product. Entries are counted by name, so the two
	// overloads of closestI2 add one.
	EXPECT_EQ(Class("SpatialLayerType")->MemberFunctions().Count(), 4u + 1u + 3u + 8u * 9u + 4u);
}

TEST_F(EventAndSpatialBuiltins, ExistingTypesAreLeftAlone)
{
	const u32	spatial = Class("SpatialLayerType")->MemberFunctions().Count();
	// A second declaration in the same environment still succeeds, and must not append the methods
	// again.
	EXPECT_TRUE(DeclareSpatialLayerBuiltins(m_S.m_Env));
	EXPECT_EQ(Class("SpatialLayerType")->MemberFunctions().Count(), spatial);

	CScriptHarness	fresh;
	ASSERT_TRUE(fresh.Init({ { DeclarationGroup_Samplers, &DeclareSamplers } }));
	// An empty class takes the name before the event group runs. The group then has to accept it,
	// leave it without methods and still declare its root functions such as trigger.
	ASSERT_NE(fresh.m_Env.m_TypeLibrary->RegisterType(CStringView("particleEvent"), CCompilerTypeClass::Create(BaseType_Class), nullptr), Compiler::kInvalidTypeId);
	EXPECT_TRUE(DeclareEventBuiltins(fresh.m_Env));
	const u32	type = fresh.TypeId("particleEvent");
	EXPECT_EQ(fresh.m_Env.m_TypeLibrary->TypeClass(type)->MemberFunctions().Count(), 0u);
	EXPECT_NE(fresh.m_Env.m_RootRegistry->FindSymbol(CStringId("trigger")), kInvalidIndex);
}

TEST_F(EventAndSpatialBuiltins, LayerCallsRatesAndAccess)
{
	AddLayer(false);
	// u is declared per frame and is accepted as the payload index; i has no such frequency and is
	// refused below with message 238.
	EXPECT_TRUE(m_S.Lower("outF = layer.sumF1(p, r, u);")) << m_S.MessageText();
	EXPECT_FALSE(m_S.Lower("outF = layer.sumF1(p, r, i);")) << "a per-particle payload index";
	EXPECT_NE(m_S.FindMessage(238), nullptr) << m_S.MessageText();
	// Takes no payload index, so per-particle arguments are fine on the same read-only layer.
	EXPECT_TRUE(m_S.Lower("outI = layer.neighborCount(p, r);")) << m_S.MessageText();
	// insert alone asks for write access to the layer.
	for (const CCompilerTypeClass::SMemberFunction &m : Class("SpatialLayerType")->MemberFunctions())
	{
		// The comparison works both ways: an insert overload must lack the read-only flag, and an
		// overload of another method must have it.
		for (u32 o = 0; o < m.m_Overloads.Count(); ++o)
			EXPECT_EQ((m.m_Overloads[o].m_CallFlags & Property_ReadOnlyObject) == 0, m.m_Name == CString("insert")) << m.m_Name.Data();
	}
}

TEST_F(EventAndSpatialBuiltins, BooleanMethodsBecomeCounts)
{
	AddLayer(true);
	// m_Compare is the sub-operation of the MathOp that must turn the count into a boolean;
	// hasData uses a different one from the other three.
	struct SCase { const char *m_Script; const char *m_Call; u32 m_Compare; };
	const SCase	cases[] =
	{
		{ "outB = layer.hasData(p, r);", "neighborCount", 18 },
		{ "outB = layer.hasDataInCell(p, 0);", "countInCell", 15 },
		{ "outB = layer.hasDataClosest(p, r, 2);", "neighborCount", 15 },
		{ "outB = layer.hasDataClosest2(p, r, 2.0);", "neighborCount2", 15 },
	};
	for (const SCase &c : cases)
	{
		ASSERT_TRUE(m_S.Lower(c.m_Script)) << c.m_Script << "\n" << m_S.MessageText();
		// The whole list is compared, so the boolean method must be gone and the counting call
		// must be the only one left.
		EXPECT_EQ(CallNames(*m_S.m_IR), std::vector<std::string>({ c.m_Call })) << c.m_Script;
		bool	compared = false;
		const Compiler::IR::CFunction	&fn = *m_S.m_IR->Function();
		// One matching comparison anywhere in the function is enough; its operands are not
		// checked.
		for (u32 p = 0; p < fn.Count(); ++p)
			compared = compared || (fn.At(p).m_Opcode == Compiler::IR::Opcode_MathOp && fn.At(p).m_SubOp == c.m_Compare);
		EXPECT_TRUE(compared) << c.m_Script;
	}
}

TEST_F(EventAndSpatialBuiltins, AFalseTriggerLeavesNoEventCode)
{
	SCompilerSymbol	event;
	event.m_Name = CStringId("evt");
	event.m_Type = m_S.TypeId("particleEvent");
	event.m_Size = 8;
	event.m_Frequency = u8(Compiler::Frequency_PerFrame);
	// Added once before the loop, as both scripts call kick on the same object.
	ASSERT_NE(m_S.m_Script->AddSymbol(event), kInvalidIndex);
	for (const char *condition : { "false", "r > 2.0" })
	{
		// h feeds k and k feeds the kick, so with a constant false condition all three calls have
		// to go, while r > 2.0 is decided at run time and keeps them in this order.
		const std::string	script = std::string("int3 h = trigger(") + condition + ", r); int k = buildPayloadElement(h, p, p, 0); evt.kick(k);";
		ASSERT_TRUE(m_S.Lower(script.c_str())) << script << "\n" << m_S.MessageText();
		// Every stage but the aggressive dead-code removal, which drops calls
		// on objects not marked as written (this test's event object is not).
		const PCompilerIR	ir = m_S.Optimized(kAllStages & ~u32(SIROptimizerOptions::Switch_DCEAggressive));
		const std::vector<std::string>	calls = CallNames(*ir);
		if (std::string(condition) == "false")
			EXPECT_TRUE(calls.empty()) << calls.size();
		else
			EXPECT_EQ(calls, std::vector<std::string>({ "trigger", "buildPayloadElement", "kick" }));
	}
}

// The event-stream kind: content hash with payload contributions, symbol,
// and "samplerEventStream" with the members the graph front end calls.
#include "kinds_test.h"

#include "cp_ir_value_range.h"

#include <cmath>

using namespace QwSamplersTest;

namespace
{
	// An event-stream node is created in a graph and checked from three sides: the bytes its
	// content hash covers, the symbol it declares to a script, and the script type whose members
	// the compiler sees. The fixture keeps the node and a plain pointer to its descriptor, which
	// the hash test fills directly before asking the node for its hash. The symbol has a sampler
	// to bind only after PostBuild, so the tests that declare symbols depend on that order. The
	// last test uses a compiler environment of its own, because it needs a library where the type
	// is already registered but empty.
	class EventStreamKind : public KindsTest
	{
	protected:
		void	SetUp() override
		{
			KindsTest::SetUp();
			m_Node = CParticleNodeSamplerData_EventStream::CreateNode(m_Graph.Get());
			ASSERT_NE(m_Node, nullptr);
			m_Desc = m_Node->ResourceDesc_EventStream();
			ASSERT_NE(m_Desc, nullptr);
		}

		// Appends to the descriptor's payload list, so the order of the calls is the order in
		// which the payloads enter the hash.
		CResourceDescriptor_EventStream_Payload	*AddPayload(const char *name, CResourceDescriptor_EventStream_Payload::EType type)
		{
			const PResourceDescriptor_EventStream_Payload	p = m_File->New<CResourceDescriptor_EventStream_Payload>();
			p->m_SelfName = name;
			p->m_Type = type;
			m_Desc->m_Payload.PushBack(HBO::TClassLink<CResourceDescriptor_EventStream_Payload>(p.Get()));
			return p.Get();
		}

		TRefPtr<CParticleNodeSamplerData_EventStream>	m_Node;
		CResourceDescriptor_EventStream					*m_Desc = nullptr;
	};
}

TEST_F(EventStreamKind, ContentHashOfSourceTimesAndPayloads)
{
	typedef CResourceDescriptor_EventStream_Payload	P;
	m_Desc->m_EventStreamResource = "caches/burst.qwsc";
	m_Desc->m_Times.PushBack(0.5f);
	m_Desc->m_Times.PushBack(2.0f);
	P	*f3 = AddPayload("speed", P::Type_Float3);
	f3->m_ValuesF4.PushBack(CFloat4(1, 2, 3, 0));
	f3->m_ValuesF4.PushBack(CFloat4(4, 5, 6, 0));
	P	*i2 = AddPayload("id", P::Type_Int2);
	i2->m_ValuesI4.PushBack(CInt4(7, 8, 0, 0));
	i2->m_ValuesF4.PushBack(CFloat4(9.0f));		// not its type's array: not hashed
	m_Desc->m_Payload.PushBack(HBO::TClassLink<P>());	// a null link adds nothing
	P	*b = AddPayload("on", P::Type_Bool);
	b->m_ValuesB4.PushBack(CBool4(true, false, false, false));
	P	*other = AddPayload("x", P::EType(20));	// no value array

	std::vector<u8>	bytes;
	// The expected input is written out by hand and run through MD5. It opens with the source
	// word, 0 for inline, and the times follow with no count before them.
	AppendWords(bytes, { 0 });
	const float	times[2] = { 0.5f, 2.0f };
	AppendBytes(bytes, times, sizeof(times));
	// Each payload starts with four words, its type code and three zeros; then come the name,
	// without length or terminator, and the values.
	AppendWords(bytes, { 33, 0, 0, 0 });
	AppendBytes(bytes, "speed", 5);
	// A float3 value is hashed as the whole CFloat4 that stores it, so two values give 32 bytes
	// and the unused fourth lane counts as well.
	const float	speeds[8] = { 1, 2, 3, 0, 4, 5, 6, 0 };
	AppendBytes(bytes, speeds, sizeof(speeds));
	AppendWords(bytes, { 26, 0, 0, 0 });
	AppendBytes(bytes, "id", 2);
	// One int2 value gives all four words of its CInt4. The float value pushed to the same payload
	// does not appear.
	AppendWords(bytes, { 7, 8, 0, 0 });
	AppendWords(bytes, { 1, 0, 0, 0 });
	AppendBytes(bytes, "on", 2);
	// Bools take one byte per lane, four bytes for the value, not four words.
	const u8	on[4] = { 1, 0, 0, 0 };
	AppendBytes(bytes, on, 4);
	// A type without a value array still adds its header and name, so adding or renaming such a
	// payload changes the hash.
	AppendWords(bytes, { 20, 0, 0, 0 });
	AppendBytes(bytes, "x", 1);
	const std::string	inlineHash = SpecificHash(*m_Node);
	EXPECT_EQ(inlineHash, MD5Hex(bytes));
	EXPECT_EQ(SpecificHash(*m_Node), inlineHash);		// the same bytes each time

	// External: the path follows the source word.
	m_Desc->m_EventSource = CResourceDescriptor_EventStream::Source_External;
	std::vector<u8>	external;
	AppendWords(external, { 1 });
	AppendBytes(external, "caches/burst.qwsc", 17);
	// Skip the first 4 bytes, the inline source word, since the external word 1 and the path
	// replace it; the times and payloads after it are the same.
	external.insert(external.end(), bytes.begin() + 4, bytes.end());
	EXPECT_EQ(SpecificHash(*m_Node), MD5Hex(external));
	m_Desc->m_EventStreamResource = "caches/other.qwsc";
	EXPECT_NE(SpecificHash(*m_Node), MD5Hex(external));
	// Inline again: the path does not count; a changed time does.
	m_Desc->m_EventSource = CResourceDescriptor_EventStream::Source_Inline;
	EXPECT_EQ(SpecificHash(*m_Node), inlineHash);
	m_Desc->m_Times[1] = 2.5f;
	EXPECT_NE(SpecificHash(*m_Node), inlineHash);
	(void)other;
}

TEST_F(EventStreamKind, SymbolBindsTheCachedSamplerOnceBuilt)
{
	const SEffectBuildOptions	options;
	// The third argument chooses between a fixed sampler (false) and an attribute (true).
	// Declaring before PostBuild still makes a symbol, only with no value.
	m_S.Declare(*m_Node, "early", false, options);
	ASSERT_NE(m_S.Symbol("early"), nullptr);
	EXPECT_EQ(m_S.Symbol("early")->m_Value, nullptr);		// no post-build yet
	m_Node->PostBuild();
	ASSERT_NE(m_Node->m_CachedSampler, nullptr);
	m_S.Declare(*m_Node, "fixed", false, options);
	m_S.Declare(*m_Node, "attr", true, options);
	EXPECT_EQ(m_S.Symbol("fixed")->m_Value, static_cast<const void*>(m_Node->m_CachedSampler.Get()));
	// An attribute symbol stays without a value even though the node has a sampler by now.
	EXPECT_EQ(m_S.Symbol("attr")->m_Value, nullptr);
	// Unlinking drops the node's reference. The symbol "fixed" keeps only a raw address, so its
	// value must not be relied on from here.
	m_Node->VirtualUnlink();
	EXPECT_EQ(m_Node->m_CachedSampler, nullptr);
	// Without a descriptor (a damaged file): no symbol, and no assertion.
	CAssertCatcher	catcher;
	m_Node->m_ResourceDesc = nullptr;
	m_S.Declare(*m_Node, "none", false, options);
	EXPECT_EQ(m_S.Symbol("none"), nullptr);
	EXPECT_TRUE(catcher.Caught().empty());
}

TEST_F(EventStreamKind, MembersTheFrontEndCalls)
{
	const CCompilerTypeClass	*cls = m_S.Class("samplerEventStream");
	ASSERT_NE(cls, nullptr);
	const CCompilerTypeLibrary	&lib = *m_S.m_Env.m_TypeLibrary;
	// Declarations store type ids of the library, not base type codes, so the expected types go
	// through the same library.
	auto	T = [&lib](s32 base) { return lib.TypeIdOfValueType(base); };
	const u32	ctxI = lib.FindTypeId(CStringView("pCtxI")), ctxS = lib.FindTypeId(CStringView("pCtxS"));
	typedef std::vector<std::pair<u32, u32>>	Params;
	const Params	field = { { T(BaseType_Int), 0 }, { T(BaseType_Int), 4 }, { T(BaseType_Float), 4 }, { ctxI, 4 } };
	// Compared by index, so the rows must stand in the order of registration; the checks for m ==
	// 0 and m == 2 also rely on generate being first and duration third.
	const struct { const char *m_Name; s32 m_Result; u32 m_Flags; Params m_Params; }	members[] =
	{
		{ "generate", BaseType_Int3, 0x28, { { T(BaseType_Int2), 4 }, { T(BaseType_Float), 4 }, { T(BaseType_Float), 4 }, { ctxS, 4 } } },
		{ "buildPayloadElement", BaseType_Int, 0x28, { { T(BaseType_Int3), 4 }, { T(BaseType_Int), 0 }, { ctxS, 4 } } },
		{ "duration", BaseType_Float, 0x2C, { { ctxI, 4 } } },
		{ "sampleFieldF1", BaseType_Float, 0x2C, field }, { "sampleFieldF2", BaseType_Float2, 0x2C, field },
		{ "sampleFieldF3", BaseType_Float3, 0x2C, field }, { "sampleFieldF4", BaseType_Float4, 0x2C, field },
		{ "sampleFieldI1", BaseType_Int, 0x2C, field }, { "sampleFieldI2", BaseType_Int2, 0x2C, field },
		{ "sampleFieldI3", BaseType_Int3, 0x2C, field }, { "sampleFieldI4", BaseType_Int4, 0x2C, field },
	};
	ASSERT_EQ(cls->MemberFunctions().Count(), 11u);
	for (u32 m = 0; m < 11; ++m)
	{
		const CCompilerTypeClass::SMemberFunction	&member = cls->MemberFunctions()[m];
		SCOPED_TRACE(members[m].m_Name);
		EXPECT_STREQ(member.m_Name.Str(), members[m].m_Name);
		// The first word holds the address of the description and the second its length, so the
		// string is built from both and needs no terminator.
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(ureg(member.m_Words[0])), member.m_Words[1]),
				  m == 2 ? "Returns the duration in seconds of the event stream." : "INTERNAL, do not call directly.");
		ASSERT_EQ(member.m_Overloads.Count(), 1u);
		const SCompilerFunctionDecl	&decl = member.m_Overloads[0];
		EXPECT_EQ(u32(decl.m_ResultType), T(members[m].m_Result));
		EXPECT_EQ(decl.m_CallFlags, members[m].m_Flags);
		// The one default is for the trailing context parameter, which is why the scripts below
		// can call es.duration() with no argument.
		EXPECT_EQ(decl.m_DefaultCount, 1u);
		EXPECT_EQ(decl.m_BindingWord, m == 0 ? 0 : -1);
		EXPECT_EQ(decl.m_Binding[0], nullptr);
		EXPECT_EQ(decl.m_Binding[1], nullptr);
		EXPECT_EQ(decl.m_Binding[2], nullptr);
		EXPECT_EQ(decl.m_Binding[3] != nullptr, m == 2);
		ASSERT_EQ(decl.m_Params.Count(), members[m].m_Params.size());
		for (u32 p = 0; p < decl.m_Params.Count(); ++p)
		{
			EXPECT_EQ(u32(decl.m_Params[p].m_Type), members[m].m_Params[p].first) << p;
			EXPECT_EQ(decl.m_Params[p].m_Flags, members[m].m_Params[p].second) << p;
		}
	}
	// duration: no explicit argument, never below 0.
	EXPECT_EQ(*static_cast<const SValueRange*>(cls->MemberFunctions()[2].m_Overloads[0].m_Binding[3]), SValueRange::Floats(0.0f, INFINITY));

	// The calls keep their context (no rebinding hook) and bind by their full names.
	m_Node->PostBuild();
	m_S.Declare(*m_Node, "es", false);
	// A key is the type, the member and the parameter types in order, with the omitted context at
	// the end: duration() gives "duration_pCtxI". The literals 1.0 and 2 count as float and int.
	const struct { const char *m_Script; const char *m_Key; }	calls[] =
	{
		{ "outF = es.duration();", "samplerEventStream:duration_pCtxI" },
		{ "outI3 = es.generate(inI2, inF, 1.0);", "samplerEventStream:generate_int2_float_float_pCtxS" },
		{ "outI = es.buildPayloadElement(inI3, 2);", "samplerEventStream:buildPayloadElement_int3_int_pCtxS" },
		{ "outF = es.sampleFieldF1(0, inI, inF);", "samplerEventStream:sampleFieldF1_int_int_float_pCtxI" },
		{ "outF3 = es.sampleFieldF3(1, inI, inF);", "samplerEventStream:sampleFieldF3_int_int_float_pCtxI" },
		{ "outI4 = es.sampleFieldI4(2, inI, inF);", "samplerEventStream:sampleFieldI4_int_int_float_pCtxI" },
	};
	for (const auto &c : calls)
		EXPECT_EQ(KeysAfter(c.m_Script, kAllStagesAndSamplers), std::vector<std::string>{ c.m_Key }) << c.m_Script;
}

TEST_F(EventStreamKind, AnEarlierTypeWithoutMembersIsFilledOnce)
{
	SCompilerEnvironment	env;
	env.m_TypeLibrary = CCompilerTypeLibrary::Create();
	ASSERT_TRUE(env.RegisterBuiltins());
	const PCompilerTypeClass	empty = CCompilerTypeClass::Create(BaseType_Class);
	const u32	id = env.m_TypeLibrary->RegisterType(CStringView("samplerEventStream"), empty, nullptr);
	ASSERT_LT(id, 0x40000000u);
	// The declaration finds the registered name and fills that class in place, so the id handed
	// out earlier stays valid.
	EXPECT_TRUE(CParticleNodeSamplerData_EventStream::DeclareScriptType(env));
	EXPECT_EQ(env.m_TypeLibrary->FindTypeId(CStringView("samplerEventStream")), id);
	EXPECT_EQ(empty->MemberFunctions().Count(), 11u);
	// A type that has its members is refused, and the count stays at 11 instead of growing to 22.
	EXPECT_FALSE(CParticleNodeSamplerData_EventStream::DeclareScriptType(env));
	EXPECT_EQ(empty->MemberFunctions().Count(), 11u);
}

// The call op: the pointer list a native function receives (results, object,
// arguments by value, by address and as views), its count, and the calls that
// are not made.
#include "extio_harness.h"

#include "cp_cpu_bindings.h"

#include "kr_message_stream.h"

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	typedef CMetaOp_FunctionCall::SStridedMemoryViewRawStorage	SView;

	struct SCapture
	{
		u32					m_Calls = 0;
		std::vector<void*>	m_List;
		void				*m_UserData = nullptr;
		void				*m_Result = nullptr;
	};
	SCapture	g_Capture;
	u32			g_UserData = 0;

	void	RecordingStub(void *const *list, u32 count, void *userData, void *result)
	{
		++g_Capture.m_Calls;
		g_Capture.m_List.assign(list, list + count);
		g_Capture.m_UserData = userData;
		g_Capture.m_Result = result;
	}

	// Writes 1.5 into the first element of its result.
	void	WritingStub(void *const *, u32, void *, void *result)
	{
		if (result != nullptr)
			SetF(static_cast<u8*>(result), 0, 1.5f);
	}

	class CBVMCall : public CExtTest
	{
	protected:
		void	SetUp() override
		{
			CExtTest::SetUp();
			ASSERT_TRUE(Compiler::CreateCPUBindingTable());
			Compiler::SCPUBinding	binding;
			binding.m_CallStub = reinterpret_cast<void*>(&RecordingStub);
			binding.m_Function = &g_UserData;
			ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView("Test"), CStringView("record"), binding));
			binding.m_CallStub = reinterpret_cast<void*>(&WritingStub);
			ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView("Test"), CStringView("write"), binding));
			binding.m_Function = nullptr;
			ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView("Test"), CStringView("nodata"), binding));
			binding.m_CallStub = nullptr;
			binding.m_Function = &g_UserData;
			ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView("Test"), CStringView("nostub"), binding));

			SetExternals({ External(Normal, BaseType_Class), External(Stream) },
						 { CStringId("Test:record"), CStringId("Test:write"), CStringId("Test:nodata"), CStringId("Test:nostub") });
			CMessageStream	messages;
			ASSERT_TRUE(m_Program->Link(messages));
			m_Handle = 0x1122334455667788ull;
			Bind(0, &m_Handle, 0);
			g_Capture = SCapture();
		}
		void	TearDown() override
		{
			m_Program = nullptr;
			Compiler::DestroyCPUBindingTable();
			CExtTest::TearDown();
		}

		struct SArg { u8 m_Flags; u32 m_Reg; };
		static SCode	Call(u32 flags, u32 object, u32 slot, u32 result, std::initializer_list<SArg> args)
		{
			SCode	code;
			code.U8(MetaOp_Call).U8(flags).U16(object).U16(slot).U8(u32(args.size())).U32(result);
			for (const SArg &a : args)
				code.U8(a.m_Flags).U32(a.m_Reg);
			return code;
		}
		// The flags an encoding step gives a register (varying bit, element size,
		// by address above 4 bytes) plus `extra`.
		static u8	ArgFlags(u32 word, u8 extra = 0)
		{
			const u32	size = kTypeElementSize[RegTypeRow(word)];
			return u8(extra | (RegIsVarying(word) ? 2 : 0) | (size << 3) | (size > 4 && RegTypeRow(word) != 0 ? 4 : 0));
		}
		u32		Run(const SCode &code, u32 n, bool small = false)
		{
			return Exec(small ? CMetaOp_FunctionCall::_ExecBytecodeSmall : CMetaOp_FunctionCall::_ExecBytecode, code, n);
		}

		u64		m_Handle = 0;
	};
}

TEST_F(CBVMCall, EmptyCall)
{
	const SCode	code = Call(0, 0xFFFF, 0, kNoRegister, {});
	EXPECT_EQ(code.Size(), 11u);
	EXPECT_EQ(Run(code, 10), 11u);
	ASSERT_EQ(g_Capture.m_Calls, 1u);
	EXPECT_TRUE(g_Capture.m_List.empty());
	EXPECT_EQ(g_Capture.m_Result, nullptr);
	EXPECT_EQ(g_Capture.m_UserData, &g_UserData);
	// Both tables hold one entry.
	EXPECT_EQ(kExecTable_Small[MetaOp_Call - kMetaOp_First], kExecTable_Generic[MetaOp_Call - kMetaOp_First]);
}

TEST_F(CBVMCall, SixteenArgumentsWithObjectAndResultView)
{
	std::vector<SArg>	args;
	for (u32 j = 0; j < 16; ++j)
		args.push_back({ ArgFlags(Reg(j % 8, VR, BaseType_Float)), Reg(j % 8, VR, BaseType_Float) });
	SCode	code;
	code.U8(MetaOp_Call).U8(CMetaOp_FunctionCall::CallFlag_ResultView).U16(0).U16(0).U8(16).U32(Reg(1, IR, BaseType_Float2));
	for (const SArg &a : args)
		code.U8(a.m_Flags).U32(a.m_Reg);
	EXPECT_EQ(code.Size(), 91u);
	EXPECT_EQ(Run(code, 10), 91u);
	ASSERT_EQ(g_Capture.m_List.size(), 18u);
	const SView	*view = static_cast<const SView*>(g_Capture.m_List[0]);
	EXPECT_EQ(view->m_Data, m_Regs[Reg(1, IR, BaseType_Float2)]);
	EXPECT_EQ(view->m_Count, 1u);
	EXPECT_EQ(view->m_Stride, 8u);
	EXPECT_EQ(reinterpret_cast<u64>(g_Capture.m_List[1]), m_Handle);
	EXPECT_EQ(g_Capture.m_Result, nullptr);

	// A result view without an object takes the slot before the arguments.
	Run(Call(CMetaOp_FunctionCall::CallFlag_ResultView | CMetaOp_FunctionCall::CallFlag_BatchCount, 0xFFFF, 0, Reg(1, IR, BaseType_Float3), {}), 50);
	ASSERT_EQ(g_Capture.m_List.size(), 1u);
	view = static_cast<const SView*>(g_Capture.m_List[0]);
	EXPECT_EQ(view->m_Count, 50u);
	EXPECT_EQ(view->m_Stride, 12u);
	// An object alone.
	Run(Call(0, 0, 0, kNoRegister, {}), 5);
	ASSERT_EQ(g_Capture.m_List.size(), 1u);
	EXPECT_EQ(reinterpret_cast<u64>(g_Capture.m_List[0]), m_Handle);
}

TEST_F(CBVMCall, ArgumentsByValueByAddressAndAsViews)
{
	const u32	f = Reg(0, VR, BaseType_Float), f3 = Reg(1, VR, BaseType_Float3), vf = Reg(2, IR, BaseType_Float4), uf = Reg(3, VR, BaseType_Float2);
	SetF(m_Regs[f], 0, 2.5f);
	const u32	result = Reg(4, IR, BaseType_Float);
	Run(Call(CMetaOp_FunctionCall::CallFlag_BatchCount, 0xFFFF, 0, result,
			 { { ArgFlags(f), f }, { ArgFlags(f3), f3 }, { ArgFlags(vf, 1), vf }, { ArgFlags(uf, 1), uf }, { 0, kNoRegister } }), 50);
	ASSERT_EQ(g_Capture.m_List.size(), 5u);
	// A uniform float by value in the low half of its slot.
	u64	slot = reinterpret_cast<u64>(g_Capture.m_List[0]);
	float	value;
	memcpy(&value, &slot, 4);
	EXPECT_EQ(value, 2.5f);
	// A float3 by address.
	EXPECT_EQ(g_Capture.m_List[1], m_Regs[f3]);
	// A varying view in a batch call: {address, 50, element size}; a uniform one stride 0.
	const SView	*view = static_cast<const SView*>(g_Capture.m_List[2]);
	EXPECT_EQ(view->m_Data, m_Regs[vf]);
	EXPECT_EQ(view->m_Count, 50u);
	EXPECT_EQ(view->m_Stride, 16u);
	view = static_cast<const SView*>(g_Capture.m_List[3]);
	EXPECT_EQ(view->m_Data, m_Regs[uf]);
	EXPECT_EQ(view->m_Stride, 0u);
	EXPECT_EQ(g_Capture.m_List[4], nullptr);
	EXPECT_EQ(g_Capture.m_Result, m_Regs[result]);

	// Without the batch bit a view counts one element.
	Run(Call(0, 0xFFFF, 0, kNoRegister, { { ArgFlags(vf, 1), vf } }), 50);
	view = static_cast<const SView*>(g_Capture.m_List[0]);
	EXPECT_EQ(view->m_Count, 1u);
	EXPECT_EQ(view->m_Stride, 16u);
}

TEST_F(CBVMCall, CallsThatAreNotMade)
{
	const u32	result = Reg(4, IR, BaseType_Float);
	// The writing stub writes the result through the result pointer.
	Run(Call(0, 0xFFFF, 1, result, {}), 10);
	EXPECT_EQ(F(m_Regs[result], 0), 1.5f);
	// Null user data, null stub, an object past the bindings: no call.
	m_Regs.Fill(0xCD);
	for (const SCode &code : { Call(0, 0xFFFF, 2, result, {}), Call(0, 0xFFFF, 3, result, {}), Call(0, 2, 0, result, {}), Call(0, 0x8000, 0, result, {}) })
	{
		EXPECT_EQ(Run(code, 10), 11u);
		EXPECT_EQ(g_Capture.m_Calls, 0u);
	}
	Run(Call(0, 2, 1, result, {}), 10);
	EXPECT_EQ(m_Regs[result][0], 0xCD);
}

TEST_F(CBVMCall, EncodedCallsRunAsWritten)
{
	EXPECT_EQ(CMetaOp_FunctionCall::CallFlags(false, false, false), 0u);
	EXPECT_EQ(CMetaOp_FunctionCall::CallFlags(true, false, false), 0x0Au);
	EXPECT_EQ(CMetaOp_FunctionCall::CallFlags(false, true, true), 0x0Cu);
	// Flags: float vr 4 << 3; float3 ir varying, by address; class by value; none.
	EXPECT_EQ(CMetaOp_FunctionCall::ArgumentFlags(Reg(0, VR, BaseType_Float), false), 0x20u);
	EXPECT_EQ(CMetaOp_FunctionCall::ArgumentFlags(Reg(0, IR, BaseType_Float3), true), 0x67u);
	EXPECT_EQ(CMetaOp_FunctionCall::ArgumentFlags(Reg(0, VR, BaseType_Class), false), 0x40u);
	EXPECT_EQ(CMetaOp_FunctionCall::ArgumentFlags(kNoRegister, true), 0x01u);

	const u32	vf = Reg(2, IR, BaseType_Float), f3 = Reg(1, VR, BaseType_Float3), result = Reg(4, IR, BaseType_Float2);
	SMetaOp_GenericDesc	desc;
	desc.m_MetaOp = MetaOp_Call;
	desc.m_Op.m_ExternalIndex = 0;
	desc.m_Op.m_SubOp = 0;
	desc.m_Op.m_Result = Compiler::IR::CRegID::FromWord(result);
	ASSERT_TRUE(desc.m_Op.AppendOperand(Compiler::IR::CRegID::FromWord(vf)));
	ASSERT_TRUE(desc.m_Op.AppendOperand(Compiler::IR::CRegID::FromWord(f3)));
	const bool	asView[2] = { true, false };
	u8	bytes[64];
	const u32	length = CMetaOp_FunctionCall::Encode(bytes, desc, CMetaOp_FunctionCall::CallFlags(false, true, true), asView);
	ASSERT_EQ(length, 21u);
	EXPECT_EQ(CMetaOp_FunctionCall::_BytecodeSize(desc), 21u);
	SCode	code;
	code.m_Bytes.assign(bytes, bytes + length);
	EXPECT_EQ(Run(code, 30), 21u);
	ASSERT_EQ(g_Capture.m_List.size(), 4u);
	const SView	*resultView = static_cast<const SView*>(g_Capture.m_List[0]);
	EXPECT_EQ(resultView->m_Data, m_Regs[result]);
	EXPECT_EQ(resultView->m_Count, 30u);
	EXPECT_EQ(resultView->m_Stride, 8u);
	EXPECT_EQ(reinterpret_cast<u64>(g_Capture.m_List[1]), m_Handle);
	const SView	*arg = static_cast<const SView*>(g_Capture.m_List[2]);
	EXPECT_EQ(arg->m_Data, m_Regs[vf]);
	EXPECT_EQ(arg->m_Count, 30u);
	EXPECT_EQ(arg->m_Stride, 4u);
	EXPECT_EQ(g_Capture.m_List[3], m_Regs[f3]);

	// Decoding back keeps the call's shape.
	SMetaOp_GenericDesc	back;
	SMetaOp_Header		header;
	EXPECT_EQ(CMetaOp_FunctionCall::_DecodeBytecode(bytes, back, header), 21u);
	EXPECT_EQ(back.m_Op.m_Opcode, Compiler::IR::Opcode_FunctionCall);
	EXPECT_EQ(back.m_Op.m_ExternalIndex, 0u);
	EXPECT_EQ(back.m_Op.m_Result.Word(), result);
	ASSERT_EQ(back.OperandCount(), 2u);
	EXPECT_EQ(back.m_Op.Operand(1).Word(), f3);
}

// A binding that lists the slots its function takes links only calls that
// pass those: a call's flags or argument flags changed in a stored program
// (a result view dropped, a value passed as a view, an object added) are
// refused by the link, naming the function, instead of reaching a stub that
// would read a value as a pointer. A binding that lists nothing links any.
TEST_F(CBVMCall, LinkRefusesCallsThatPassOtherSlotsThanTheFunctionTakes)
{
	Compiler::SCPUBinding	typed;
	typed.m_CallStub = reinterpret_cast<void*>(&RecordingStub);
	typed.m_Function = &g_UserData;
	typed.m_Slots = Compiler::AddCallSlot(Compiler::AddCallSlot(0, Compiler::CallSlot_View), Compiler::CallSlot_Value);
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView("Test"), CStringView("typed"), typed));

	const u32	f = Reg(0, VR, BaseType_Float), result = Reg(0, IR, BaseType_Float);
	const u32	view = CMetaOp_FunctionCall::CallFlag_ResultView | CMetaOp_FunctionCall::CallFlag_BatchCount;
	struct SCase
	{
		const char	*m_What;
		SCode		m_Call;
		bool		m_Links;
	};
	const SCase	cases[] =
	{
		{ "as the function takes them", Call(view, 0xFFFF, 0, result, { { ArgFlags(f), f } }), true },
		{ "no result view", Call(CMetaOp_FunctionCall::CallFlag_BatchCount, 0xFFFF, 0, result, { { ArgFlags(f), f } }), false },
		{ "the value as a view", Call(view, 0xFFFF, 0, result, { { ArgFlags(f, 1), f } }), false },
		{ "an object added", Call(view, 0, 0, result, { { ArgFlags(f), f } }), false },
		{ "an argument more", Call(view, 0xFFFF, 0, result, { { ArgFlags(f), f }, { ArgFlags(f), f } }), false },
	};
	for (const SCase &c : cases)
	{
		// The argument is loaded first: a call reads only what the stream wrote.
		SBlob	blob;
		blob.m_InstructionCount = 2;
		blob.m_Counts[VR] = 1;
		blob.m_Counts[IR] = 1;
		blob.m_Code = SCode().Ld(f, 1).Append(c.m_Call);
		for (const CStringId name : { CStringId("Test:typed"), CStringId("Test:record") })
		{
			const PCompilerBackendCPUProgram_VM	program = Load(blob.Bytes(), { External(Normal, BaseType_Class), External(Normal) }, { name });
			ASSERT_NE(program, nullptr) << c.m_What;
			CMessageStream	messages;
			const bool	typedFunction = name == CStringId("Test:typed");
			EXPECT_EQ(program->Link(messages), c.m_Links || !typedFunction) << c.m_What;
			if (typedFunction && !c.m_Links)
			{
				ASSERT_EQ(messages.Count(), 1u) << c.m_What;
				EXPECT_NE(std::string(messages[0].m_Text.Str()).find("the call of \"Test:typed\" does not pass what the function takes"), std::string::npos) << messages[0].m_Text.Str();
			}
		}
	}

	// A function taking an object pointer (a context) gets a handle there,
	// never a value's bits in its slot.
	Compiler::SCPUBinding	object = typed;
	object.m_Slots = Compiler::AddCallSlot(Compiler::AddCallSlot(0, Compiler::CallSlot_View), Compiler::CallSlot_Object);
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView("Test"), CStringView("object"), object));
	const u32	handle = Reg(0, VR, BaseType_Class);
	for (const bool passHandle : { true, false })
	{
		SBlob	blob;
		blob.m_InstructionCount = 2;
		blob.m_Counts[VR] = 1;
		blob.m_Counts[IR] = 1;
		const u32	argument = passHandle ? handle : f;
		blob.m_Code = SCode().Ld(argument, passHandle ? 0 : 1).Append(Call(view, 0xFFFF, 0, result, { { ArgFlags(argument), argument } }));
		const PCompilerBackendCPUProgram_VM	program = Load(blob.Bytes(), { External(Normal, BaseType_Class), External(Normal) }, { CStringId("Test:object") });
		ASSERT_NE(program, nullptr);
		CMessageStream	messages;
		EXPECT_EQ(program->Link(messages), passHandle);
	}
}

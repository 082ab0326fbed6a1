// The resource passes over hand-built IRs: sampler merging, the static-test
// expansion by slot, and the pruning of unread or forbidden samplers.
#include "ps_nodegraph_frontend_resources.h"
#include "ps_samplers_resource_desc.h"
#include "ps_test_scope.h"

#include "cp_ir_function.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
	using namespace Flarewisp;
	using namespace Flarewisp::Compiler::IR;
	using namespace Flarewisp::Nodegraph;
	using namespace QwParticlesTest;

	constexpr u32	kImage = 16;	// "dataImage"
	constexpr u32	kCurve = 14;

	CRegID	VR(u32 i, s32 type) { return CRegID::Make(i, RegClass_Normal, type); }

	// A module with a "main" function, built instruction by instruction.
	struct SIR
	{
		PCompilerIR	m_IR = CCompilerIR::Create();
		PFunction	m_Fn = CFunction::Create();

		// The function is attached before it has any instructions. Append fills it through m_Fn,
		// while the passes and checks reach the same function through m_IR.
		SIR()
		{
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
		}
		// The returned index is what functions, calls and stores refer to. A pass that removes an
		// external has to renumber those references.
		u32	External(const char *name, const char *typeName, u32 metaType)
		{
			const u32	e = m_IR->Externals().AddExternal();
			m_IR->Externals()[e].m_Name = CStringId(name);
			m_IR->Externals()[e].m_TypeName = CStringId(typeName);
			m_IR->Externals()[e].m_MetaType = metaType;
			m_IR->Externals()[e].m_Type = BaseType_Class;
			return e;
		}
		// Declares a function with one argument that belongs to the given external. A call names
		// it by the returned index, kept in the call's m_SubOp.
		u32	Function(const char *name, u32 external, s32 argType)
		{
			SCompilerIRExternalFunction	f;
			f.m_Name = CStringId(name);
			f.m_External = external;
			f.m_ReturnType = BaseType_Float;
			SCompilerIRExternalArg	a;
			a.m_Type = argType;
			f.m_Arguments.PushBack(a);
			return m_IR->AddExternalFunction(f);
		}
		// Returns the instruction inside the function's own storage, so the caller can set further
		// fields. CallAndStore finishes with that reference before it appends again.
		SOp_Generic	&Append(u32 opcode, CRegID result, std::initializer_list<CRegID> operands, u32 subOp = kInvalidIndex, u32 external = kInvalidIndex)
		{
			const u32	pos = m_Fn->AppendInstruction(opcode, SCompilerLocation());
			SOp_Generic	&op = m_Fn->At(pos);
			op.m_Result = result;
			op.m_SubOp = subOp;
			op.m_ExternalIndex = external;
			for (const CRegID &r : operands)
				op.AppendOperand(r);
			return op;
		}
		// A call of function f (bound to its external), stored to `out`.
		void	CallAndStore(u32 f, u32 out, u32 reg)
		{
			// Each use appends two instructions, the call and then its store. In a function built
			// only this way, call number i sits at 2 * i and its store at 2 * i + 1.
			const float	one = 1.0f;
			const CRegID	arg = m_IR->FindOrAddConstant(BaseType_Float, &one, 4);
			// The external is taken from the function's own entry, so a call's m_SubOp and
			// m_ExternalIndex agree when the pass starts.
			SOp_Generic	&call = Append(Opcode_FunctionCall, VR(reg, BaseType_Float), { arg }, f, m_IR->ExternalFunctions()[f].m_External);
			call.m_NameWord = m_IR->ExternalFunctions()[f].m_Name.Id();
			Append(Opcode_StoreToExternal, CRegID(), { VR(reg, BaseType_Float) }, kInvalidIndex, out);
		}
	};

	// Without a key, samplers can be matched by their path. With keys, the descriptors decide, as
	// the last merging case shows with two equal paths.
	SFrontendSampler	Sampler(const char *name, u32 kind, const char *path, CResourceDescriptor *key = nullptr)
	{
		SFrontendSampler	s;
		s.m_Name = CString(name);
		s.m_Kind = kind;
		s.m_Path = CString(path);
		s.m_Key = key;
		return s;
	}

	// The scope is given pointers to the messages, arguments and output beside it, so it has to be
	// ended before those are emptied.
	class CResourcePasses : public ::testing::Test
	{
	protected:
		CParticlesScope				m_Libs;
		CCompilerMessageStream		m_Messages;
		SDescriptorBuildArgs		m_Args;
		CFrontendOutput				m_Output;
		CFrontendBuildScope			m_Scope;

		void	Begin(u32 mode)
		{
			m_Args.m_BuildOptions.SetMode(mode);
			m_Scope.Begin(&m_Messages, &m_Args, &m_Output, nullptr);
			m_Scope.SetStage(7);
		}
		// Some tests end the scope themselves in their loops, so this End may follow another one
		// and has to tolerate that.
		void	TearDown() override
		{
			m_Scope.End();
			m_Output.Clear();
		}
		// A failed ASSERT leaves only this helper and not the calling test, which then runs on.
		void	AddSampler(SFrontendSampler &&s) { ASSERT_NE(m_Output.m_Samplers.PushBack(static_cast<SFrontendSampler&&>(s)), kInvalidIndex); }
	};

	// Two image samplers, each with its own external, go through MergeResources. Only the first
	// case meets all the conditions for sharing; each other row breaks one of them and expects the
	// module to keep its three externals.
	TEST_F(CResourcePasses, SamplersOfOneResourceShareOneExternal)
	{
		ASSERT_TRUE(m_Libs.m_Ok);
		CScratchFile					file;
		TRefPtr<CResourceDescriptor>	baseKeyA = file.New<CResourceDescriptor>();
		TRefPtr<CResourceDescriptor>	baseKeyB = file.New<CResourceDescriptor>();
		ASSERT_TRUE(baseKeyA != nullptr && baseKeyB != nullptr);
		struct SCase
		{
			const char	*m_Title;
			u32			m_Mode;
			u32			m_MetaType;
			const char	*m_SecondPath;
			bool		m_Keys;
			bool		m_Merged;
		};
		const SCase	cases[] =
		{
			{ "same path, no keys", 2, MetaType_Instance, "a.png", false, true },
			{ "merging off", 1, MetaType_Instance, "a.png", false, false },
			{ "normal externals", 2, MetaType_Normal, "a.png", false, false },
			{ "other path", 2, MetaType_Instance, "b.png", false, false },
			{ "base descriptors are never equivalent", 2, MetaType_Instance, "a.png", true, false },
		};
		for (const SCase &c : cases)
		{
			Begin(c.m_Mode);
			AddSampler(Sampler("__sampler_0", kImage, "a.png", c.m_Keys ? baseKeyA.Get() : nullptr));
			AddSampler(Sampler("__sampler_1", kImage, c.m_SecondPath, c.m_Keys ? baseKeyB.Get() : nullptr));
			SIR			ir;
			// The order of creation fixes the numbers checked below: externals are out 0, s0 1 and
			// s1 2; functions are f0 0, f1 1 and g1 2.
			const u32	out = ir.External("out", "float", MetaType_Stream);
			const u32	s0 = ir.External("__sampler_0", "samplerImage", c.m_MetaType);
			const u32	s1 = ir.External("__sampler_1", "samplerImage", c.m_MetaType);
			const u32	f0 = ir.Function("sample", s0, BaseType_Float2);
			const u32	f1 = ir.Function("sample", s1, BaseType_Float2);		// the same function of the second
			const u32	g1 = ir.Function("size", s1, BaseType_Float2);			// only the second has it
			// The calls land at instructions 0, 2 and 4, with their stores at 1, 3 and 5.
			ir.CallAndStore(f0, out, 0);
			ir.CallAndStore(f1, out, 1);
			ir.CallAndStore(g1, out, 2);
			ASSERT_TRUE(MergeResources(m_Scope, *ir.m_IR)) << c.m_Title;
			const CCompilerIR	&m = *ir.m_IR;
			// A merge drops s1, and f1 folds into f0, which has the same name. Externals and
			// functions therefore both go from three to two.
			ASSERT_EQ(m.Externals().Count(), c.m_Merged ? 2u : 3u) << c.m_Title;
			ASSERT_EQ(m.ExternalFunctions().Count(), c.m_Merged ? 2u : 3u) << c.m_Title;
			EXPECT_EQ(m_Output.m_Samplers.Count(), 2u) << c.m_Title;	// the entries stay
			if (c.m_Merged)
			{
				EXPECT_EQ(m.Externals()[1].m_Name, CStringId("__sampler_0"));
				// Both sample calls reach the first sampler's function; "size" now
				// belongs to the kept external.
				EXPECT_EQ(m.Function()->At(0).m_SubOp, 0u);
				EXPECT_EQ(m.Function()->At(2).m_SubOp, 0u);
				EXPECT_EQ(m.Function()->At(2).m_ExternalIndex, 1u);
				// "size" had no counterpart on the first sampler, so it is kept. It moves from
				// function 2 to 1 because f1 before it is gone.
				EXPECT_EQ(m.Function()->At(4).m_SubOp, 1u);
				EXPECT_EQ(m.ExternalFunctions()[1].m_Name, CStringId("size"));
				EXPECT_EQ(m.ExternalFunctions()[1].m_External, 1u);
				EXPECT_EQ(m.Function()->At(1).m_ExternalIndex, 0u);		// the store to "out"
			}
			else
			{
				// Without a merge the second call keeps its own function 1 and external 2.
				EXPECT_EQ(m.Function()->At(2).m_SubOp, f1) << c.m_Title;
				EXPECT_EQ(m.Function()->At(2).m_ExternalIndex, s1) << c.m_Title;
			}
			// The output is emptied between cases; otherwise the next one would find four sampler
			// entries where two are expected.
			m_Scope.End();
			m_Output.Clear();
		}
	}

	TEST(FrontendStaticTests, ResultBySlot)
	{
		// The packed word holds the value in the low 8 bits, the comparison from bit 8 and the
		// kind from bit 24. For example, freq(2, 3) is 0x01000203.
		auto	stage = [](u32 cmp, u32 value) { return (cmp << 8) | value; };
		auto	freq = [](u32 cmp, u32 value) { return (1u << 24) | (cmp << 8) | value; };
		struct SCase { const char *m_Title; u32 m_Packed; const char *m_BySlot; };	// slots 0 to 5
		// Character i is the expected result in slot i. The rows together show slots 1, 2 and 3 as
		// low, medium and high, and slots 0 and 4 as full. Slot 5 ranks above high but is not
		// equal to full. Stage tests know only comparisons 0 and 1, and an unknown comparison or
		// kind is false in every slot.
		const SCase	cases[] =
		{
			{ "stage == spawn", stage(0, 1), "100000" },
			{ "stage != spawn", stage(1, 1), "011111" },
			{ "stage == evolve", stage(0, 2), "011111" },
			{ "stage <= spawn (unknown comparison)", stage(2, 1), "000000" },
			{ "frequency <= high", freq(2, 3), "011100" },
			{ "frequency == full", freq(0, 4), "100010" },
			{ "frequency != low", freq(1, 1), "101111" },
			{ "frequency < medium", freq(3, 2), "010000" },
			{ "frequency >= medium", freq(4, 2), "101111" },
			{ "frequency > high", freq(5, 3), "100011" },
			{ "frequency, comparison 6", freq(6, 3), "000000" },
			{ "kind 2", (2u << 24) | 1u, "000000" },
		};
		for (const SCase &c : cases)
		{
			// Collecting all six results in one string lets a failure show the whole row at once.
			std::string	got;
			for (u32 slot = 0; slot < 6; ++slot)
				got += StaticTestResult(c.m_Packed, slot) ? '1' : '0';
			EXPECT_EQ(got, c.m_BySlot) << c.m_Title;
		}
	}

	TEST_F(CResourcePasses, StaticTestsBecomeTheirSlotsConstant)
	{
		Begin(1);
		// Stage 0 spawn and low-rate programs each read "stage == spawn"; a
		// full-rate slot without function fails, the others are still expanded.
		CFrontendStageTable	stages;
		ASSERT_TRUE(stages.Resize(1));
		SIR	spawn, low;
		for (SIR *ir : { &spawn, &low })
		{
			const u32	out = ir->External("out", "bool", MetaType_Stream);
			// The packed test is 1: kind 0, comparison 0, value 1, which is "stage == spawn" in
			// the table above.
			ir->Append(Opcode_StaticTest, VR(0, BaseType_Bool), { VR(5, BaseType_Bool) }, 1u);
			ir->Append(Opcode_StoreToExternal, CRegID(), { VR(0, BaseType_Bool) }, kInvalidIndex, out);
		}
		stages[0].m_IRs[0] = spawn.m_IR;
		stages[0].m_IRs[1] = low.m_IR;
		// This module is created without SetFunction, which is what makes the pass return false
		// and report once.
		stages[0].m_IRs[4] = CCompilerIR::Create();
		EXPECT_FALSE(ExpandStaticTests(m_Scope, stages));
		ASSERT_EQ(m_Messages.Count(), 1u);
		EXPECT_EQ(m_Messages[0].m_Code, 10u);
		// The same test becomes all ones in slot 0 and zero in slot 1, so a true bool constant is
		// a full mask and not 1.
		for (const auto &c : { std::make_pair(&spawn, 0xFFFFFFFFu), std::make_pair(&low, 0u) })
		{
			const CFunction	&fn = *c.first->m_Fn;
			u32	tests = 0;
			for (u32 p = 0; p < fn.Count(); ++p)
				tests += fn.At(p).m_Opcode == Opcode_StaticTest;
			EXPECT_EQ(tests, 0u);
			// The store is looked up from the end, since expansion may change how many
			// instructions come before it.
			const SOp_Generic	&store = fn.At(fn.Count() - 1);
			ASSERT_EQ(store.m_Opcode, u32(Opcode_StoreToExternal));
			const CRegID	value = store.Operand(0);
			ASSERT_TRUE(value.IsConstant());
			// Starts as 1, which is neither of the expected values, so stale contents cannot pass
			// for a result.
			u32	bits = 1;
			memcpy(&bits, c.first->m_IR->Constants()[value.Index()].m_Lanes, 4);
			EXPECT_EQ(bits, c.second);
		}
	}

	TEST_F(CResourcePasses, UnreadSamplersMoveOutAndForbiddenKindsReport)
	{
		struct SCase { const char *m_Title; bool m_Introspection; bool m_SnapshotKept; };
		for (const SCase &c : { SCase{ "introspection on", true, true }, SCase{ "introspection off", false, false } })
		{
			m_Args.m_EmitIntrospection = c.m_Introspection;
			Begin(1);
			// Every kind is allowed in this part, so any message would be wrong and the count
			// below must be 0.
			for (u32 k = 0; k < SEffectBuildOptions::SamplerIndex__Count; ++k)
				m_Args.m_BuildOptions.m_FxSamplers[k] = true;
			m_Scope.End();
			Begin(1);
			// The names tell who uses each sampler: the program's call, nobody, or only the debug
			// snapshot.
			AddSampler(Sampler("read", kCurve, "c.qwcurve"));
			AddSampler(Sampler("unread", kCurve, "d.qwcurve"));
			AddSampler(Sampler("debugOnly", kCurve, "e.qwcurve"));
			CFrontendStageTable	stages, snapshot;
			ASSERT_TRUE(stages.Resize(1));
			ASSERT_TRUE(snapshot.Resize(1));
			SIR	prog, debug;
			const u32	out = prog.External("out", "float", MetaType_Stream);
			prog.CallAndStore(prog.Function("sample", prog.External("read", "samplerCurve", MetaType_Instance), BaseType_Float), out, 0);
			// No instruction uses this external. Its presence in the snapshot is enough to keep
			// the sampler when introspection is on.
			debug.External("debugOnly", "samplerCurve", MetaType_Instance);
			stages[0].m_IRs[0] = prog.m_IR;
			snapshot[0].m_IRs[0] = debug.m_IR;
			// The snapshot is passed in both cases, so m_EmitIntrospection alone decides whether
			// it counts as a reader.
			ASSERT_TRUE(RemoveUnusedResources(m_Scope, stages, &snapshot)) << c.m_Title;
			std::string	kept, removed;
			for (const SFrontendSampler &s : m_Output.m_Samplers)
				kept += std::string(s.m_Name.Str()) + " ";
			for (const SFrontendSampler &s : m_Output.m_RemovedSamplers)
				removed += std::string(s.m_Name.Str()) + " ";
			// Samplers that stay keep their relative order, and those removed are moved to
			// m_RemovedSamplers and not lost.
			EXPECT_EQ(kept, c.m_SnapshotKept ? "read debugOnly " : "read ") << c.m_Title;
			EXPECT_EQ(removed, c.m_SnapshotKept ? "unread " : "unread debugOnly ") << c.m_Title;
			EXPECT_EQ(m_Messages.Count(), 0u);
			m_Scope.End();
			m_Output.Clear();
		}

		// A used sampler of a forbidden kind: 340 at each instruction touching
		// its external (the call), and it stays.
		m_Args.m_EmitIntrospection = false;
		// The flags are set after SetMode and before the scope begins, an order the Begin helper
		// cannot give, so its steps are written out here.
		m_Args.m_BuildOptions.SetMode(1);
		for (u32 k = 0; k < SEffectBuildOptions::SamplerIndex__Count; ++k)
			m_Args.m_BuildOptions.m_FxSamplers[k] = k != SEffectBuildOptions::SamplerIndex_Image;
		m_Scope.Begin(&m_Messages, &m_Args, &m_Output, nullptr);
		m_Scope.SetStage(21);
		AddSampler(Sampler("img", kImage, "a.png"));
		CFrontendStageTable	stages;
		ASSERT_TRUE(stages.Resize(1));
		SIR			prog;
		const u32	out = prog.External("out", "float", MetaType_Stream);
		const u32	f = prog.Function("sample", prog.External("img", "samplerImage", MetaType_Instance), BaseType_Float2);
		prog.CallAndStore(f, out, 0);
		prog.CallAndStore(f, out, 1);
		// The program sits in slot 1 with slot 0 empty, so the pass has to look through the slots
		// and skip the null ones.
		stages[0].m_IRs[1] = prog.m_IR;
		// Reporting a forbidden kind does not fail the pass: it still returns true, and the caller
		// has to look at the messages. A null snapshot is accepted.
		ASSERT_TRUE(RemoveUnusedResources(m_Scope, stages, nullptr));
		// Two calls give two messages. The two stores touch "out" and not the sampler's external,
		// so they add none.
		ASSERT_EQ(m_Messages.Count(), 2u);
		for (u32 i = 0; i < 2; ++i)
		{
			EXPECT_EQ(m_Messages[i].m_Code, 340u);
			EXPECT_NE(std::string(m_Messages[i].m_Text.Str()).find("Image samplers are not allowed in the current project settings"), std::string::npos);
		}
		EXPECT_EQ(m_Output.m_Samplers.Count(), 1u);
		EXPECT_TRUE(m_Output.m_RemovedSamplers.Empty());
	}
}

// What the CPU VM fuzz targets share: the module their IR inputs compile in,
// and the runs every program they get (loaded or compiled) goes through: a
// batch of 0, 7, 8 and 100 elements, the wide ones on every handler table the
// processor has, each external bound to exactly the elements its declared
// type and rate take, with guard bytes behind. The assertion handler counts:
// a handler's check-and-return sites report through it, and no program that
// passed validation may reach one.
#pragma once

#include "../../../../Runtime/qw_compiler/tests/ir/ir_test_module.h"

#include "cbvm_program.h"

#include "cp_value_types.h"

#include "kr_assert.h"
#include "kr_caps_cpu.h"

#include <cstdio>
#include <vector>

namespace QwCBVMFuzz
{
	using namespace Flarewisp;

	inline u32	g_Asserts = 0;
	inline int	CountAsserts(const char *, const char *, u32, const char *, const char *, const char *) { ++g_Asserts; return 2; }

	[[noreturn]] inline void	Fail(const char *why)
	{
		fprintf(stderr, "cbvm fuzz: %s\n", why);
		__builtin_trap();
	}

	// Bytes of one element of an external in its own storage (bools one byte
	// per component, the class type an 8-byte handle).
	inline u32	ExternalElementBytes(const SRuntimeExternal &external)
	{
		const u32	size = Compiler::BaseTypeDesc(s32(external.m_TypeIndex)).m_Size;
		return size != 0 ? size : 4u;
	}

	constexpr u8	kGuard = 0x5A;
	constexpr u32	kGuardBytes = 16;

	inline void	RunBatch(const CCompilerBackendCPUProgram_VM &program, u32 batch)
	{
		const TMemoryView<const SRuntimeExternal>	externals = program.Externals();
		std::vector<std::vector<u8>>				storage(externals.Count());
		std::vector<CRuntimeCPUBindings::SExternalBinding>	bindings(externals.Count());
		for (u32 i = 0; i < externals.Count(); ++i)
		{
			const u32	element = ExternalElementBytes(externals[i]);
			const bool	perElement = externals[i].m_MetaType > 2;
			storage[i].assign(size_t(element) * (perElement ? batch : 1u) + kGuardBytes, kGuard);
			bindings[i].m_Data = storage[i].data();
			bindings[i].m_StrideWord = (perElement ? element : 0u) | ((3u - externals[i].m_SkipFlags) << 30);
		}
		CRuntimeCPUBindings	runBindings;
		runBindings.m_Bindings = bindings.data();
		runBindings.m_BindingCount = u32(bindings.size());
		SRunOptions	options;
		const u32	asserts = g_Asserts;
		if (!program.Run(runBindings, options, batch))
			Fail("a valid program with a free register buffer did not run");
		if (g_Asserts != asserts)
			Fail("a handler met an operand that validation let through");
		for (const std::vector<u8> &bytes : storage)
		{
			for (size_t b = bytes.size() - kGuardBytes; b < bytes.size(); ++b)
			{
				if (bytes[b] != kGuard)
					Fail("a run wrote past a stream's last element");
			}
		}
	}

	// Runs take storage for the registers the bytecode names, whatever the
	// declared counts; register indices up to 2^21 per class are valid and may
	// still ask for gigabytes, which a real caller would not grant either: such
	// programs are not run (false).
	inline bool	RunBatches(const CCompilerBackendCPUProgram_VM &program)
	{
		if (CBVM::EvaluationCacheSize(100, program.RunRegisterCounts(), program.RunTableRows()) > (64u << 20))
			return false;
		RunBatch(program, 0);
		RunBatch(program, 7);
		CPU::CCaps	*caps = CPU::MutableCaps();
		if (caps == nullptr)
		{
			RunBatch(program, 8);
			RunBatch(program, 100);
			return true;
		}
		const u64	saved = caps->m_EnabledFeatures;
		const u64	avx = CPU::FeatureBit(CPU::Feature_AVX_Path), avx2 = CPU::FeatureBit(CPU::Feature_AVX2_Gather);
		for (u64 mask : { ~(avx | avx2), ~avx2, CPU::AllFeatures })
		{
			caps->SetEnabledFeatures(mask);
			RunBatch(program, 8);
			RunBatch(program, 100);
		}
		caps->SetEnabledFeatures(saved);
		return true;
	}

	// The module an IR input compiles in: byte 0 the external count (mod 9),
	// byte 1 the external-function count (mod 5), then the IR bytecode. The
	// externals take their types in turn from a fixed list (the eighth a
	// constant-rate object), the functions return a float and take nothing,
	// the constants are 1.0, (1, 2, 3), 7 and (1, 2, 3, 4), and every register
	// class counts 8.
	inline PCompilerIR	Module(const u8 *data, size_t size)
	{
		static const s32	kTypes[] = { BaseType_Float, BaseType_Float3, BaseType_Int, BaseType_Float4, BaseType_Bool,
										 BaseType_Int3, BaseType_Float2, BaseType_Class, BaseType_Int4 };
		PCompilerIR	ir = CCompilerIR::Create();
		if (ir == nullptr)
			return nullptr;
		const u32	externals = size > 0 ? data[0] % 9 : 0;
		const u32	functions = size > 1 ? data[1] % 5 : 0;
		for (u32 i = 0; i < externals; ++i)
			QwIRTest::AddExternal(*ir, CString::Format("fuzz%u", i).Str(), kTypes[i], kTypes[i] == BaseType_Class ? Compiler::IR::MetaType_Constant : Compiler::IR::MetaType_Stream);
		for (u32 i = 0; i < functions; ++i)
		{
			SCompilerIRExternalFunction	fn;
			fn.m_Name = CStringId(CString::Format("fuzz_fn%u", i));
			fn.m_ReturnType = BaseType_Float;
			ir->AddExternalFunction(fn);
		}
		const float	one = 1.0f, three[3] = { 1, 2, 3 }, four[4] = { 1, 2, 3, 4 };
		const s32	seven = 7;
		ir->FindOrAddConstant(BaseType_Float, &one, 4);
		ir->FindOrAddConstant(BaseType_Float3, three, 12);
		ir->FindOrAddConstant(BaseType_Int, &seven, 4);
		ir->FindOrAddConstant(BaseType_Float4, four, 16);
		const size_t	at = size < 2 ? size : 2;
		if (!ir->BytecodeArray().Resize(u64(size - at)))
			return nullptr;
		for (size_t i = at; i < size; ++i)
			ir->BytecodeArray()[u32(i - at)] = data[i];
		ir->RegisterCounts()[Compiler::IR::MetaType_Constant] = ir->ConstantCount();
		for (u32 c = Compiler::IR::MetaType_Normal; c <= Compiler::IR::MetaType_Stream; ++c)
			ir->RegisterCounts()[c] = 8;
		return ir;
	}
}

// Fuzz entry over IR bytecode, which the back end compiles from modules that
// come back from caches: every input is compiled at levels 0 and 2 in a small
// module (cbvm_fuzz_runs.h gives its layout); what compiles must write a blob
// that loads again, and runs on every table within its registers and streams
// without any handler meeting an operand it does not take. Whatever does not
// compile must be refused without an assertion and without allocating more
// than the module and the bytecode bound.
//
// Built as a libFuzzer target with clang. With other compilers a
// deterministic driver (main below) runs the seed inputs, their truncations
// and bit flips, and random bytes.
#include "qw_fuzz_boot.h"
#include "cbvm_fuzz_runs.h"

#include "cbvm_backend.h"
#include "cbvm_log.h"
#include "cbvm_program.h"
#include "cbvm_registers.h"

#include "cp_cpu_bindings.h"
#include "cp_ir_bytecode.h"

#include "kr_log.h"
#include "kr_message_stream.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	CCompilerBackendCPU_VM	*g_Backend = nullptr;
	u64						g_Compiled = 0;

	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
		{
			booted = QwFuzz::BootQuietKernel() && CBVM::StartupThreadBuffers() && Compiler::CreateCPUBindingTable();
			if (booted && CBVM::LogClass() == CLog::kClassUnknown)
				CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
			Assert::SetHandler(&QwCBVMFuzz::CountAsserts);
			g_Backend = booted ? CCompilerBackendCPU_VM::GetOrCreate() : nullptr;
			booted = g_Backend != nullptr;
		}
		return booted;
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x10000 || !Boot())
		return 0;
	const PCompilerIR	ir = QwCBVMFuzz::Module(data, size);
	if (ir == nullptr)
		return 0;
	for (u32 level : { 0u, 2u })
	{
		const u32	asserts = QwCBVMFuzz::g_Asserts;
		const PCompilerBackendCPUProgram_VM	program = g_Backend->Compile(*ir, level);
		if (QwCBVMFuzz::g_Asserts != asserts)
			QwCBVMFuzz::Fail("compiling raised an assertion");
		if (program == nullptr)
			continue;
		TArray<u8>	blob;
		if (!program->WriteBlob(blob, true))
			QwCBVMFuzz::Fail("a compiled program could not be written");
		const PCompilerBackendCPUProgram_VM	loaded = CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, blob.View(), program->Externals(), program->ExternalFunctionNames());
		if (loaded == nullptr)
			QwCBVMFuzz::Fail("a compiled program does not load");
		CMessageStream	messages;
		program->Link(messages);
		QwCBVMFuzz::RunBatches(*program);
		++g_Compiled;
	}
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	Boot();
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	using namespace Flarewisp::Compiler::IR;

	// A seed: the header bytes, then `fn` encoded in the module they make.
	template<typename _Build>
	std::vector<u8>	Seed(u8 externals, u8 functions, _Build build)
	{
		const u8			header[2] = { externals, functions };
		const PCompilerIR	ir = QwCBVMFuzz::Module(header, 2);
		PFunction			fn = CFunction::Create();
		fn->SetSignature(CStringId("main"), 0);
		build(*fn);
		for (u32 c = 0; c < 5; ++c)
			fn->RegisterCounts()[c] = ir->RegisterCounts()[c];
		TArray<u8>	bytes;
		if (!CFunctionCoder::Encode(ir.Get(), fn.Get(), bytes))
			return {};
		std::vector<u8>	seed(header, header + 2);
		seed.insert(seed.end(), bytes.Data(), bytes.Data() + bytes.Count());
		return seed;
	}

	std::vector<std::vector<u8>>	ValidSeeds()
	{
		using QwIRTest::Append;
		using QwIRTest::SR;
		using QwIRTest::VR;
		const s32	F = BaseType_Float, F3 = BaseType_Float3, I = BaseType_Int;
		const CRegID	one = CRegID::Make(0, RegClass_Constant, F), v3 = CRegID::Make(1, RegClass_Constant, F3), seven = CRegID::Make(2, RegClass_Constant, I);
		std::vector<std::vector<u8>>	seeds;
		// Float streams: a vector add, a scalar function, a native call.
		seeds.push_back(Seed(3, 1, [&](CFunction &fn)
		{
			Append(fn, Opcode_LoadExternal, SR(0, F3), {}).m_ExternalIndex = 1;
			Append(fn, Opcode_MathOp, SR(1, F3), { SR(0, F3), v3 }, SOp_MathOp::Add);
			Append(fn, Opcode_StoreToExternal, CRegID(), { SR(1, F3) }).m_ExternalIndex = 1;
			Append(fn, Opcode_LoadExternal, SR(2, F), {}).m_ExternalIndex = 0;
			Append(fn, Opcode_MathFunc1, SR(3, F), { SR(2, F) }, SOp_MathFunc::Sqrt);
			Append(fn, Opcode_MathOp, SR(4, F), { SR(3, F), one }, SOp_MathOp::Mul);
			Append(fn, Opcode_FunctionCall, VR(0, F), {}, 0).m_NameWord = CStringId("fuzz_fn0").Id();
			Append(fn, Opcode_MathOp, SR(5, F), { SR(4, F), VR(0, F) }, SOp_MathOp::Add);
			Append(fn, Opcode_StoreToExternal, CRegID(), { SR(5, F) }).m_ExternalIndex = 0;
		}));
		// Int streams: division and remainder by a constant, as the reported
		// script compiles.
		seeds.push_back(Seed(3, 0, [&](CFunction &fn)
		{
			Append(fn, Opcode_LoadExternal, SR(0, I), {}).m_ExternalIndex = 2;
			Append(fn, Opcode_MathOp, SR(1, I), { SR(0, I), seven }, SOp_MathOp::Div);
			Append(fn, Opcode_MathOp, SR(2, I), { SR(0, I), seven }, SOp_MathOp::Mod);
			Append(fn, Opcode_MathOp, SR(3, I), { SR(1, I), SR(2, I) }, SOp_MathOp::Add);
			Append(fn, Opcode_StoreToExternal, CRegID(), { SR(3, I) }).m_ExternalIndex = 2;
		}));
		return seeds;
	}
}

// "--write-seeds DIR" writes the valid seeds and stops; other arguments are
// seed folders.
int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	std::mt19937	rng(7);
	const std::vector<std::vector<u8>>	valid = ValidSeeds();
	if (argc == 3 && strcmp(argv[1], "--write-seeds") == 0)
	{
		for (u32 i = 0; i < valid.size(); ++i)
		{
			FILE	*f = fopen(CString::Format("%s/valid_%u.bin", argv[2], i).Str(), "wb");
			if (f == nullptr || valid[i].empty() || fwrite(valid[i].data(), 1, valid[i].size(), f) != valid[i].size())
				return 1;
			fclose(f);
		}
		return 0;
	}

	u64	runs = 0;
	for (const std::vector<u8> &seed : valid)
	{
		const u64	before = g_Compiled;
		LLVMFuzzerTestOneInput(seed.data(), seed.size());
		if (g_Compiled != before + 2)
		{
			printf("a valid seed did not compile\n");
			return 1;
		}
		++runs;
	}
	std::vector<u8>	input;
	for (u32 i = 0; i < 3000; ++i)
	{
		input.resize(rng() % 96);
		for (u8 &b : input)
			b = u8(rng());
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}
	std::vector<std::vector<u8>>	seeds = valid;
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	runs += QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 300);

	CCompilerBackendCPU_VM::Destroy();
	Compiler::DestroyCPUBindingTable();
	CBVM::ShutdownThreadBuffers();
	printf("%llu inputs compiled or refused without fault, %llu programs compiled and run\n", (unsigned long long)runs, (unsigned long long)g_Compiled);
	Kernel::Shutdown();
	return 0;
}
#endif

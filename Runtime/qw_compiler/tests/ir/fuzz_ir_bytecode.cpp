// Fuzz entry over everything that reads IR bytecode: the walk, the
// statistics, the disassembly, the source regeneration and decoding into
// generic instructions. Bytecode comes back from compile caches on disk, so
// any byte string must end in a clean failure.
//
// Built as a libFuzzer target with clang. With other compilers the same entry
// is driven by a deterministic driver (main below): random bytes, every
// truncation of a stream holding every opcode, and bit-flipped copies of it.
#include "qw_fuzz_boot.h"
#include "ir_test_module.h"

#include "cp_ir_bytecode.h"
#include "cp_ir_debug.h"

#include "kr_kernel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace QwIRTest;

namespace
{
	int		SkipAsserts(const char *, const char *, u32, const char *, const char *, const char *) { return 2; }

	PCompilerIR	g_Module;	// externals and functions the references resolve against

	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
		{
			booted = QwFuzz::BootQuietKernel();
			Assert::SetHandler(&SkipAsserts);
			g_Module = BuildAllOpsModule();
		}
		return booted;
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x7FFFFFFF)
		return 0;
	// A private copy: an overread past it is what the sanitizers must never see.
	std::vector<u8>			copy(data, data + size);
	TMemoryView<const u8>	bytes(copy.data(), u32(copy.size()));

	SBytecodeWalkStats	stats;
	const bool			walked = WalkBytecode(bytes, &stats);
	IRDebug::BytecodeStatistics(bytes, stats);
	TArray<SOpcodeDisasReport>	reports;
	IRDebug::DisassembleBytecode(reports, bytes, g_Module->Externals(), g_Module->ExternalFunctions());
	CString	source;
	IRDebug::BytecodeToSource(g_Module.Get(), bytes, source);
	if (walked)
	{
		SOp_Generic	op;
		for (u32 offset = 0; offset < bytes.Count(); )
		{
			const u32	n = CheckedInstructionSize(bytes.Data() + offset, bytes.Count() - offset);
			if (n == 0 || DecodeToGeneric(bytes.Data() + offset, op) != n)
				__builtin_trap();	// a walked stream must decode
			offset += n;
		}
	}
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	Boot();
	return 0;
}

#ifndef QW_LIBFUZZER
// "--write-seed FILE" writes the every-opcode stream (the fuzz preset's seed)
// and stops.
int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	std::mt19937		rng(34);
	std::vector<u8>		input;
	u64					runs = 0;

	// Random bytes, half of them starting on valid opcodes.
	for (u32 i = 0; i < 20000; ++i)
	{
		input.resize(1 + rng() % 64);
		for (u8 &b : input)
			b = u8(i % 2 == 0 ? 66 + rng() % 21 : rng());
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}

	// Every truncation of a stream holding every opcode, and bit flips of it.
	PCompilerIR	ir = BuildAllOpsModule();
	ir->EncodeBytecode();
	const std::vector<u8>	valid(ir->Bytecode().begin(), ir->Bytecode().end());
	if (valid.empty())
		return 1;
	if (argc == 3 && strcmp(argv[1], "--write-seed") == 0)
	{
		FILE	*f = fopen(argv[2], "wb");
		const bool	ok = f != nullptr && fwrite(valid.data(), 1, valid.size(), f) == valid.size();
		if (f != nullptr)
			fclose(f);
		return ok ? 0 : 1;
	}
	for (u32 cut = 0; cut <= valid.size(); ++cut)
	{
		LLVMFuzzerTestOneInput(valid.data(), cut);
		++runs;
	}
	for (u32 i = 0; i < 20000; ++i)
	{
		input = valid;
		for (u32 flips = 1 + rng() % 3; flips-- > 0; )
			input[rng() % input.size()] ^= u8(1u << (rng() % 8));
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}
	g_Module = nullptr;
	ir = nullptr;
	printf("%llu inputs read without fault\n", (unsigned long long)runs);
	Kernel::Shutdown();
	return 0;
}
#endif

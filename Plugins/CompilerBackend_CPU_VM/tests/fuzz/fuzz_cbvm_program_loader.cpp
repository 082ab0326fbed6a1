// Fuzz entry over program blobs, which come back from compile caches on disk:
// loading (and its validation), the walker, the listing, writing the blob
// back, and runs over batches of 0, 7, 8 and 100 elements on every handler
// table the processor has, with every external bound to exactly the elements
// its declared type and rate take. Any byte string must end in a clean refusal
// or a program that runs without touching memory it does not own, without
// writing past its streams and without any handler meeting an operand it does
// not take (a handler's checks report through the assertion handler, which
// here counts them: a loaded program must never reach one).
//
// Input: byte 0 the external count (mod 9), byte 1 the function-name count
// (mod 5), then that many 20-byte external records (their name word picks one
// of the target's names), then the blob.
//
// Built as a libFuzzer target with clang. With other compilers the same entry
// is driven by a deterministic driver (main below): random bytes, random valid
// programs, the seed blobs with every truncation and bit flips.
#include "qw_fuzz_boot.h"
#include "cbvm_fuzz_runs.h"

#include "cbvm_bytecode.h"
#include "cbvm_program.h"
#include "cbvm_registers.h"
#include "cbvm_walker.h"

#include "cp_ir_ops.h"
#include "cp_value_types.h"

#include "kr_assert.h"
#include "kr_caps_cpu.h"
#include "kr_kernel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	std::vector<CStringId>	g_Names;
	u64						g_ProgramsRun = 0;

	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
		{
			booted = QwFuzz::BootQuietKernel() && CBVM::StartupThreadBuffers();
			Assert::SetHandler(&QwCBVMFuzz::CountAsserts);
			for (u32 i = 0; i < 4; ++i)
				g_Names.push_back(CStringId(CString::Format("Fuzz:function%u", i)));
		}
		return booted;
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x7FFFFFF)
		return 0;
	const u32	externalCount = size > 0 ? data[0] % 9 : 0;
	const u32	nameCount = size > 1 ? data[1] % 5 : 0;
	size_t		at = size < 2 ? size : 2;
	std::vector<SRuntimeExternal>	externals(externalCount);
	for (u32 i = 0; i < externalCount; ++i)
	{
		const size_t	n = size - at < sizeof(SRuntimeExternal) ? size - at : sizeof(SRuntimeExternal);
		memcpy(&externals[i], data + at, n);
		at += n;
		// Names are interned ids of this process (the cache that stores the
		// records maps them back from their texts), not outside input here.
		externals[i].m_Name = g_Names[externals[i].m_Name % g_Names.size()].Id();
	}
	// A private copy: an overread past it is what the sanitizers must never see.
	std::vector<u8>	blob(data + at, data + size);
	const TMemoryView<const u8>	blobView(blob.data(), u32(blob.size()));

	PCompilerBackendCPUProgram_VM	program = CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, blobView,
		TMemoryView<const SRuntimeExternal>(externals.data(), externalCount), TMemoryView<const CStringId>(g_Names.data(), nameCount));
	TMemoryView<const u8>	bytecode, sourceIndex;
	CBVM::ReadBlobSections(blobView, bytecode, sourceIndex);

	TArray<CBVM::SMetaOp_Header>		records;
	TArray<CBVM::SMetaOp_GenericDesc>	descriptors;
	TArray<u32>							offsets;
	const bool	walked = CBVM::WalkBytecode(bytecode, records, descriptors, offsets);
	CBVM::ListBytecode(descriptors.View(), offsets.View(), program != nullptr ? program->Externals() : TMemoryView<const SRuntimeExternal>(), {});
	if (program == nullptr)
		return 0;

	// What loaded walks, lists, writes back as it was read, and runs.
	if (!walked || records.Count() != program->InstructionCount())
		__builtin_trap();
	CBVM::ListBytecode(descriptors.View(), offsets.View(), program->Externals(), program->ExternalFunctionNames());
	TArray<u8>	written;
	if (!program->WriteBlob(written, !program->SourceIndex().Empty()) || written.Count() > blob.size() ||
		memcmp(written.Data(), blob.data(), written.Count()) != 0)
		__builtin_trap();
	// Programs whose runs would ask for gigabytes are loaded, walked and
	// written back, not run.
	if (QwCBVMFuzz::RunBatches(*program))
		++g_ProgramsRun;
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
	using namespace CBVM;

	// Random programs that pass validation: every op with registers, codes and
	// indices inside the program's counts and operand types its handlers take,
	// reading only constants and registers an earlier instruction wrote (drawn,
	// then kept only when the validator and the register flow accept them),
	// so runs reach every handler.
	struct SProgramGen
	{
		std::mt19937	&m_Rng;
		u32				m_Counts[4];
		u32				m_Externals;
		u32				m_Names;
		const SRuntimeExternal	*m_ExternalRecords = nullptr;
		std::vector<u32>		m_Written = {};	// register words an instruction kept wrote

		u32		Pick(u32 n) { return n == 0 ? 0u : u32(m_Rng() % n); }
		// Mostly the lane types the handlers compute, sometimes any row.
		u32		TypeRow()
		{
			static const u8	kLaneRows[] = { 2, 3, 4, 5, 26, 27, 28, 29, 32, 33, 34, 35, 37 };
			return Pick(4) == 0 ? Pick(kMaxTypeRow + 1) : kLaneRows[Pick(sizeof(kLaneRows))];
		}
		u32		Register(bool result)
		{
			const u32	regClass = result ? 1 + Pick(3) : Pick(4);
			return Pick(m_Counts[regClass]) | (regClass << 21) | (TypeRow() << 24);
		}
		// A constant, or a register as an earlier instruction wrote it.
		u32		Source(bool optional)
		{
			if (optional && Pick(8) == 0)
				return kNoRegister;
			if (!m_Written.empty() && Pick(3) != 0)
				return m_Written[Pick(u32(m_Written.size()))];
			return Pick(m_Counts[0]) | (TypeRow() << 24);
		}
		u32		Function(u32 arity)
		{
			for (;;)
			{
				const u32	id = Pick(Compiler::IR::SOp_MathFunc::Count);
				if (Compiler::IR::SOp_MathFunc::GetFuncDesc(id)->m_ArgCount == arity)
					return id;
			}
		}

		// One instruction the validator accepts (a zero store or a float add
		// when none was drawn in many tries).
		void	Instruction(std::vector<u8> &out)
		{
			SProgramLimits	limits;
			for (u32 c = 0; c < 4; ++c)
				limits.m_ClassCounts[c] = m_Counts[c];
			limits.m_ExternalCount = m_Externals;
			limits.m_CallSlotCount = m_Names;
			limits.m_Externals = m_ExternalRecords;
			std::vector<u8>	candidate;
			for (u32 attempt = 0; attempt < 1000; ++attempt)
			{
				candidate = out;
				const size_t	start = candidate.size();
				Draw(candidate);
				u32	length = 0;
				if (ValidateInstruction(candidate.data() + start, u32(candidate.size() - start), limits, length) != Valid)
					continue;
				SRegisterUse	use;
				SFlowFault		fault;
				const TMemoryView<const u8>	code(candidate.data(), u32(candidate.size()));
				if (ValidateBytecode(code, limits, nullptr, nullptr, &use) == kInvalidIndex || !CheckRegisterFlow(code, limits, use, fault))
					continue;
				Wrote(candidate.data() + start);
				out = candidate;
				return;
			}
			const u32	f = (33u << 24) | (1u << 21), c = 33u << 24;
			u8	add[13] = { u8(MetaOp_Add) };
			WriteU32(add + 1, f);
			WriteU32(add + 5, c);
			WriteU32(add + 9, c);
			Wrote(add);
			out.insert(out.end(), add, add + sizeof(add));
		}

		// The register an accepted instruction writes (an ld its external
		// skips writes none).
		void	Wrote(const u8 *in)
		{
			u32	word = kNoRegister;
			if (in[0] == MetaOp_Call)
				word = ReadU32(in + 7);
			else if (in[0] == MetaOp_Load)
				word = (m_ExternalRecords[ReadExt(in + 5)].m_SkipFlags & 1u) == 0 ? ReadU32(in + 1) : kNoRegister;
			else
			{
				for (const SLayoutField &field : LayoutOf(in[0]).m_Fields)
				{
					if (field.m_Kind == Field_Result || field.m_Kind == Field_ResultOpt)
						word = ReadU32(in + field.m_Offset);
				}
			}
			if (word == kNoRegister)
				return;
			// A write replaces what the slot held as another type.
			std::erase_if(m_Written, [word](u32 w) { return (w & 0x7FFFFFu) == (word & 0x7FFFFFu); });
			m_Written.push_back(word);
		}

		void	Draw(std::vector<u8> &out)
		{
			u32	opcode;
			do
				opcode = kMetaOp_First + Pick(kMetaOpCount);
			while ((m_Externals == 0 && (opcode == MetaOp_Load || opcode == MetaOp_Store || opcode == MetaOp_StoreZero)) ||
				   (m_Names == 0 && opcode == MetaOp_Call));
			const SMetaOpLayout	&layout = LayoutOf(opcode);
			u8	bytes[kCallHeaderSize + kCallArgSize * kMaxCallArgs] = {};
			bytes[0] = u8(opcode);
			u32	length = layout.m_Length;
			for (const SLayoutField &field : layout.m_Fields)
			{
				u8	*p = bytes + field.m_Offset;
				switch (field.m_Kind)
				{
				case Field_Result:			WriteU32(p, Register(true)); break;
				case Field_ResultOpt:		WriteU32(p, Pick(4) == 0 ? kNoRegister : Register(true)); break;
				case Field_Source:			WriteU32(p, Source(false)); break;
				case Field_SourceOpt:		WriteU32(p, Source(true)); break;
				case Field_RightOperand:	WriteU32(p, Compiler::IR::SOp_MathOp::Arity(bytes[1]) == 1 ? kNoRegister : Source(false)); break;
				case Field_External:		WriteU16(p, Pick(m_Externals)); break;
				case Field_ExternalOpt:		WriteU16(p, Pick(2) == 0 ? 0xFFFFu : Pick(m_Externals) | (m_Externals == 0 ? 0xFFFFu : 0u)); break;
				case Field_Operator:		*p = u8(Pick(Compiler::IR::SOp_MathOp::Count)); break;
				case Field_Function:		*p = u8(Function(opcode == MetaOp_Function1 ? 1 : 2)); break;
				case Field_Function3:		*p = u8(Pick(3)); break;
				case Field_SourceCount:		*p = u8(Pick(4)); break;
				case Field_Selectors:
				{
					u32	selectors = 0;
					for (u32 k = 0; k < 4; ++k)
						selectors |= Pick(6) << (3 * k);
					p[0] = u8(m_Rng());
					p[1] = u8(selectors);
					p[2] = u8(((selectors >> 8) & 0xF) << 4);
					break;
				}
				case Field_CallFlags:		*p = u8(m_Rng()); break;
				case Field_CallSlot:		WriteU16(p, Pick(m_Names)); break;
				case Field_ArgCount:		*p = u8(Pick(kMaxCallArgs + 1)); break;
				default:					break;
				}
			}
			if (layout.m_Rule == Length_Sources)
			{
				length = kVctSourcesOffset + 4 * (bytes[1] + 1u);
				for (u32 o = kVctSourcesOffset; o < length; o += 4)
					WriteU32(bytes + o, Source(true));
			}
			else if (layout.m_Rule == Length_Arguments)
			{
				length = kCallHeaderSize + kCallArgSize * bytes[6];
				for (u32 o = kCallHeaderSize; o < length; o += kCallArgSize)
				{
					bytes[o] = u8(m_Rng());
					WriteU32(bytes + o + 1, Source(true));
				}
			}
			out.insert(out.end(), bytes, bytes + length);
		}
	};

	void	PutU32(std::vector<u8> &out, u32 v) { u8 b[4]; WriteU32(b, v); out.insert(out.end(), b, b + 4); }

	// A whole fuzz input: externals, names, then a valid blob.
	std::vector<u8>	RandomValidInput(std::mt19937 &rng, u32 instructions)
	{
		SProgramGen	gen{ rng, { 1 + u32(rng() % 3), 1 + u32(rng() % 3), 1 + u32(rng() % 3), 1 + u32(rng() % 3) }, u32(rng() % 4), u32(rng() % 4) };
		std::vector<u8>	input = { u8(gen.m_Externals), u8(gen.m_Names) };
		std::vector<SRuntimeExternal>	records;
		for (u32 i = 0; i < gen.m_Externals; ++i)
		{
			const SRuntimeExternal	e{ 0, u32(s32(rng() % 38) - 1), u32(rng() % 5), u32(rng() % 4), u32(rng() % 4) };
			const u8	*p = reinterpret_cast<const u8*>(&e);
			input.insert(input.end(), p, p + sizeof(e));
			records.push_back(e);
		}
		gen.m_ExternalRecords = records.data();
		// Drawn again until no class has an index past the program's register
		// words (what validation allows a stored blob).
		std::vector<u8>	code;
		for (;;)
		{
			code.clear();
			for (u32 i = 0; i < instructions; ++i)
				gen.Instruction(code);
			SProgramLimits	limits;
			for (u32 c = 0; c < 4; ++c)
				limits.m_ClassCounts[c] = gen.m_Counts[c];
			limits.m_ExternalCount = gen.m_Externals;
			limits.m_CallSlotCount = gen.m_Names;
			limits.m_Externals = records.data();
			SRegisterUse	use;
			ValidateBytecode(TMemoryView<const u8>(code.data(), u32(code.size())), limits, nullptr, nullptr, &use);
			if (use.m_ClassCounts[1] <= use.m_Words && use.m_ClassCounts[2] <= use.m_Words && use.m_ClassCounts[3] <= use.m_Words)
				break;
		}
		const bool	withIndex = rng() % 2 == 0;
		PutU32(input, instructions);
		PutU32(input, u32(code.size()));
		PutU32(input, withIndex ? instructions * 4 : 0);
		PutU32(input, gen.m_Counts[0] * 32);
		PutU32(input, u32(rng()));
		for (u32 c : gen.m_Counts)
			PutU32(input, c);
		input.insert(input.end(), code.begin(), code.end());
		for (u32 i = 0; withIndex && i < instructions; ++i)
			PutU32(input, i);
		for (u32 i = 0; i < gen.m_Counts[0] * 8; ++i)
			PutU32(input, u32(rng()));
		return input;
	}
}

// "--write-seeds DIR" writes a few valid inputs (the fuzz preset's seeds) and
// stops; other arguments are seed folders.
int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	std::mt19937	rng(42);
	if (argc == 3 && strcmp(argv[1], "--write-seeds") == 0)
	{
		for (u32 i = 0; i < 4; ++i)
		{
			const std::vector<u8>	seed = RandomValidInput(rng, 4 + 6 * i);
			FILE	*f = fopen(CString::Format("%s/valid_%u.bin", argv[2], i).Str(), "wb");
			if (f == nullptr || fwrite(seed.data(), 1, seed.size(), f) != seed.size())
				return 1;
			fclose(f);
		}
		return 0;
	}

	u64					runs = 0;
	std::vector<u8>		input;
	for (u32 i = 0; i < 5000; ++i)
	{
		input.resize(rng() % 160);
		for (u8 &b : input)
			b = u8(rng());
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}

	std::vector<std::vector<u8>>	seeds;
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	for (u32 i = 0; i < 300; ++i)
	{
		const std::vector<u8>	valid = RandomValidInput(rng, 1 + rng() % 40);
		const u64				before = g_ProgramsRun;
		LLVMFuzzerTestOneInput(valid.data(), valid.size());
		if (g_ProgramsRun != before + 1)
		{
			printf("a generated program was refused\n");
			return 1;
		}
		++runs;
		if (i < 20)
			seeds.push_back(valid);
	}
	runs += QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 400);

	CBVM::ShutdownThreadBuffers();
	g_Names.clear();
	printf("%llu inputs read without fault, %llu programs loaded and run\n", (unsigned long long)runs, (unsigned long long)g_ProgramsRun);
	Kernel::Shutdown();
	return 0;
}
#endif

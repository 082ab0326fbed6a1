// Effect scripts compiled by the compiler at each optimizer preset, then by
// the VM at levels 0 and 2, run over batches and checked element by element
// against the compiler's reference interpreter.
#include "../../../../Runtime/qw_compiler/tests/compiler_test_log.h"
#include "../../../../Runtime/qw_compiler/tests/e2e/script_compile.h"
#include "../../../../Runtime/qw_compiler/tests/ir_opt/ir_oracle.h"
#include "cbvm_test_program.h"

#include "cbvm_backend.h"

#include "cp_ast_node.h"
#include "cp_ast_scope.h"
#include "cp_cpu_bindings.h"

#include "kr_assert.h"
#include "kr_caps_cpu.h"
#include "kr_message_stream.h"

#include <atomic>
#include <random>

using namespace Flarewisp;
using namespace QwScriptCompile;

namespace
{
	// Compiles short scripts through the whole chain, from text over optimized and encoded IR to a
	// VM program, and runs the result. One test compares each stored stream value with an
	// interpreter that works on one element at a time. The other changes register words in a
	// stored program, tries to load it, and runs whatever loads on each handler table with guard
	// bytes behind the data. The fixture sets up the thread buffers, the binding table and the
	// backend before each test, in that order, and takes them down in reverse.
	class CBVMScripts : public QwCompilerTest::CCompilerLogTest
	{
	protected:
		static void	SetUpTestSuite()
		{
			QwCompilerTest::CCompilerLogTest::SetUpTestSuite();
			// Registered only while still unknown, so a class set earlier in the same process is
			// kept.
			if (CBVM::LogClass() == CLog::kClassUnknown)
				CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
			Compiler::RegisterASTNodeClasses();
			ASSERT_TRUE(CCompilerParser::BuildLookupTables());
		}
		static void	TearDownTestSuite() { CCompilerLocalTable::ReleasePool(); }

		void	SetUp() override
		{
			ASSERT_TRUE(CBVM::StartupThreadBuffers());
			ASSERT_TRUE(Compiler::CreateCPUBindingTable());
			m_Backend = CCompilerBackendCPU_VM::GetOrCreate();
			ASSERT_NE(m_Backend, nullptr);
			// These are the names and types a script in this file may use; a new script that needs
			// another external has to add it here. Per-frame entries hold one value for the run,
			// per-particle ones a value for each element.
			ASSERT_TRUE(m_Compiler.Init({
				{ "inF", BaseType_Float, Compiler::Frequency_PerParticle },
				{ "inG", BaseType_Float, Compiler::Frequency_PerFrame },
				{ "inI", BaseType_Int, Compiler::Frequency_PerParticle },
				{ "inV", BaseType_Float3, Compiler::Frequency_PerParticle },
				{ "velocity", BaseType_Float3, Compiler::Frequency_PerParticle },
				{ "position", BaseType_Float3, Compiler::Frequency_PerParticle },
				{ "dt", BaseType_Float, Compiler::Frequency_PerFrame },
				{ "outF", BaseType_Float, Compiler::Frequency_PerParticle },
				{ "outI", BaseType_Int, Compiler::Frequency_PerParticle },
				{ "outV", BaseType_Float3, Compiler::Frequency_PerParticle },
				{ "i1", BaseType_Int, Compiler::Frequency_PerParticle },
				{ "j1", BaseType_Int, Compiler::Frequency_PerParticle },
				{ "oI1", BaseType_Int, Compiler::Frequency_PerParticle },
			}));
		}
		void	TearDown() override
		{
			CCompilerBackendCPU_VM::Destroy();
			Compiler::DestroyCPUBindingTable();
			CBVM::ShutdownThreadBuffers();
		}

		// Runs `program` (compiled from `ir`) over n elements and checks every
		// stored Stream external against the interpreter, element by element.
		void	CheckAgainstInterpreter(const CCompilerIR &ir, const PCompilerBackendCPUProgram_VM &program, u32 n, u32 seed)
		{
			const u32	count = ir.Externals().Count();
			std::mt19937	rng(seed);
			std::vector<std::vector<u32>>	data(program->Externals().Count());
			std::vector<CRuntimeCPUBindings::SExternalBinding>	bindings(program->Externals().Count());
			for (u32 e = 0; e < program->Externals().Count(); ++e)
			{
				const SRuntimeExternal	&x = program->Externals()[e];
				const s32	type = s32(x.m_TypeIndex);
				const u32	dim = Compiler::DimensionOf(type);
				const bool	stream = x.m_MetaType == Compiler::IR::MetaType_Stream;
				// Sizes are in 32-bit words, with four spare words at the end. The stride below is
				// in bytes, hence dim * 4: a float3 has dim 3 and stride 12.
				data[e].resize(size_t(stream ? n : 1) * dim + 4);
				// Outputs get random values as well, so a store that never happened is very
				// unlikely to match the interpreter. The int range includes zero and negative
				// numbers.
				for (u32 &v : data[e])
					v = Compiler::IsFloatType(type) ? QwIROracle::R::Bits(std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng))
													: u32(std::uniform_int_distribution<s32>(-1000, 1000)(rng));
				bindings[e].m_Data = data[e].data();
				bindings[e].m_StrideWord = (stream ? dim * 4 : 0u) | ((3u - x.m_SkipFlags) << 30);
			}
			// Taken before the run because the program writes into the bound arrays, and a script
			// may read an external it also stores. The interpreter has to start from the values
			// the program saw.
			const std::vector<std::vector<u32>>	inputs = data;
			CRuntimeCPUBindings	run;
			run.m_Bindings = bindings.data();
			run.m_BindingCount = u32(bindings.size());
			ASSERT_TRUE(program->Run(run, SRunOptions(), n));
			for (u32 i = 0; i < n; ++i)
			{
				// A new interpreter for each element keeps registers and stored values of one
				// element from reaching the next.
				QwIROracle::COracle	oracle;
				oracle.m_Externals.resize(count);
				for (u32 e = 0; e < count; ++e)
				{
					const u32	dim = Compiler::DimensionOf(ir.Externals()[e].m_Type);
					// Finds the element's first word: element 2 of a float3 stream starts at word
					// 6. Values that are not streams have only one entry, at 0.
					const size_t	at = ir.Externals()[e].m_MetaType == Compiler::IR::MetaType_Stream ? size_t(i) * dim : 0;
					for (u32 l = 0; l < dim; ++l)
						oracle.m_Externals[e][l] = inputs[e][at + l];
				}
				oracle.Run(ir, *ir.Function());
				ASSERT_FALSE(oracle.m_Unsupported);
				for (u32 e = 0; e < count; ++e)
				{
					// Only streams with access bit 2 set are compared; the others are left out
					// even if the run changed them.
					if (ir.Externals()[e].m_MetaType != Compiler::IR::MetaType_Stream || (ir.Externals()[e].m_Access & 2) == 0)
						continue;
					const s32	type = ir.Externals()[e].m_Type;
					const u32	dim = Compiler::DimensionOf(type);
					for (u32 l = 0; l < dim; ++l)
					{
						const u32	got = data[e][size_t(i) * dim + l], want = oracle.m_Externals[e][l];
						if (Compiler::IsFloatType(type))
							ASSERT_TRUE(QwIROracle::SameFloat(got, want)) << "element " << i << " of " << n << " external " << e << " lane " << l << ": "
																		  << QwIROracle::R::Float(got) << " vs " << QwIROracle::R::Float(want);
						else
							ASSERT_EQ(got, want) << "element " << i << " of " << n << " external " << e << " lane " << l;
					}
				}
			}
		}

		void	CompileAndRun(const char *text)
		{
			ASSERT_TRUE(m_Compiler.Lower(text)) << text;
			for (u32 preset : kPresets)
			{
				const PCompilerIR	optimized = m_Compiler.Optimized(preset);
				ASSERT_NE(optimized, nullptr);
				// The VM gets the encoded form, but the interpreter later runs the optimized IR
				// from before that step. A mistake made while encoding thus shows up as a
				// difference too.
				const PCompilerIR	encoded = m_Compiler.Encoded(*optimized);
				ASSERT_NE(encoded, nullptr);
				for (u32 level : { 0u, 2u })
				{
					const PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(*encoded, level);
					ASSERT_NE(program, nullptr) << text;
					CMessageStream	messages;
					ASSERT_TRUE(program->Link(messages));
					// The seed is built from preset, level and batch size, so a failing
					// combination gets the same input when run again.
					for (u32 n : { 1u, 7u, 8u, 1000u })
						CheckAgainstInterpreter(*optimized, program, n, preset + level * 31 + n);
				}
			}
		}

		// Runs `program` over `n` elements on every handler table this processor
		// has, each external bound to exactly the elements its declared type
		// takes, with guard bytes behind that no table may touch.
		void	RunOnEveryTable(const CCompilerBackendCPUProgram_VM &program, u32 n)
		{
			CPU::CCaps	*caps = CPU::MutableCaps();
			const u64	saved = caps->m_EnabledFeatures;
			const u64	avx = CPU::FeatureBit(CPU::Feature_AVX_Path), avx2 = CPU::FeatureBit(CPU::Feature_AVX2_Gather);
			// Goes from the plainest table up: both features off, then AVX alone, then everything
			// the processor has. On a processor without AVX2 or AVX, some rounds use the same
			// table.
			for (u64 mask : { ~(avx | avx2), ~avx2, CPU::AllFeatures })
			{
				caps->SetEnabledFeatures(mask);
				const TMemoryView<const SRuntimeExternal>	externals = program.Externals();
				std::vector<std::vector<u8>>				data(externals.Count());
				std::vector<CRuntimeCPUBindings::SExternalBinding>	bindings(externals.Count());
				for (u32 e = 0; e < externals.Count(); ++e)
				{
					const u32	element = Compiler::BaseTypeDesc(s32(externals[e].m_TypeIndex)).m_Size;
					const bool	perElement = externals[e].m_MetaType == Compiler::IR::MetaType_Stream;
					// Data and guard share the fill 0xA5. For nine float3 elements that is 108
					// bytes of data and 16 of guard, 124 in all. Read as an int the fill is not
					// zero, so a script such as i1 / j1 has a nonzero divisor.
					data[e].assign(size_t(perElement ? n : 1) * element + 16, 0xA5);
					bindings[e].m_Data = data[e].data();
					bindings[e].m_StrideWord = (perElement ? element : 0u) | ((3u - externals[e].m_SkipFlags) << 30);
				}
				CRuntimeCPUBindings	run;
				run.m_Bindings = bindings.data();
				run.m_BindingCount = u32(bindings.size());
				EXPECT_TRUE(program.Run(run, SRunOptions(), n));
				for (u32 e = 0; e < externals.Count(); ++e)
				{
					// Everything from here to the end of the array is guard, so a changed byte
					// means a handler wrote past the last element of this external.
					const size_t	end = data[e].size() - 16;
					for (size_t b = end; b < data[e].size(); ++b)
						ASSERT_EQ(data[e][b], 0xA5) << "external " << e << " written past its last element";
				}
			}
			caps->SetEnabledFeatures(saved);
		}

		CScriptCompiler			m_Compiler;
		CCompilerBackendCPU_VM	*m_Backend = nullptr;
	};
}

TEST_F(CBVMScripts, ScriptsComputeWhatTheInterpreterComputes)
{
	const char	*const scripts[] =
	{
		"outI = (inI + 1) + 2;",
		"outF = inF / 4.0;",
		"outF = inF * 4 + inF;",
		"outF = min(max(inF, 0), 1);",
		"outF = select(2.0, 1.0, sqrt(abs(inF)) < 3);",
		"outV = inV.zyx * inG;",
		"outF = lerp(inF, inG, 0.25);",
		"outI = inI * 4 + inI;",
		"float3 v = velocity + float3(0, -9.81, 0) * dt;\n"
		"float3 p = position + v * dt;\n"
		"float k = clamp(inF * 0.5, 0.0, 1.0);\n"
		"outV = lerp(p, p.zyx, k);\n"
		"outF = select(inF * inF, sqrt(abs(inF)), inF > 1);\n",
	};
	for (const char *s : scripts)
	{
		// Adds the script's text to failures raised inside the helpers, which otherwise name only
		// an element and an external.
		SCOPED_TRACE(s);
		CompileAndRun(s);
	}
}

namespace
{
	// Atomic, so a count stays right even if asserts fire on different threads. The test resets it
	// for each loaded program.
	std::atomic<u32>	g_AssertsFired{ 0 };
	int		CountAssert(const char *, const char *, u32, const char *, const char *, const char *) { ++g_AssertsFired; return 2; }

	// Every register word of an instruction stream: the byte offsets of their
	// first byte.
	std::vector<u32>	RegisterWordOffsets(TMemoryView<const u8> code)
	{
		std::vector<u32>	words;
		for (u32 at = 0; at < code.Count();)
		{
			const u8					*in = code.Data() + at;
			const CBVM::SMetaOpLayout	&layout = CBVM::LayoutOf(in[0]);
			const u32					length = CBVM::TrustedInstructionLength(in);
			for (const CBVM::SLayoutField &field : layout.m_Fields)
			{
				// The field table is closed by an end marker, and entries behind it must not be
				// read as fields.
				if (field.m_Kind == CBVM::Field_End)
					break;
				if (field.m_Kind == CBVM::Field_Result || field.m_Kind == CBVM::Field_ResultOpt || field.m_Kind == CBVM::Field_Source ||
					field.m_Kind == CBVM::Field_SourceOpt || field.m_Kind == CBVM::Field_RightOperand)
					words.push_back(at + field.m_Offset);
			}
			// Two kinds of instruction carry a list whose length varies, which the fixed fields do
			// not cover. One is a plain run of 4-byte register words; the other is a run of
			// argument records, in which the register word starts one byte in. Both lists run to
			// the end of the instruction.
			if (layout.m_Rule == CBVM::Length_Sources)
			{
				for (u32 o = CBVM::kVctSourcesOffset; o < length; o += 4)
					words.push_back(at + o);
			}
			else if (layout.m_Rule == CBVM::Length_Arguments)
			{
				for (u32 o = CBVM::kCallHeaderSize; o < length; o += CBVM::kCallArgSize)
					words.push_back(at + o + 1);
			}
			at += length;
		}
		return words;
	}
}

// A stored program whose register types or classes were changed must be
// refused, or run within its registers and streams on every table without any
// handler meeting an operand it cannot take.
TEST_F(CBVMScripts, RetypedRegistersAreRefusedOrRun)
{
	// The reported case: the int type byte of a division's operand set to the
	// class type; it loaded and a run of 9 elements hit the integer kernel's
	// result-stride check.
	{
		ASSERT_TRUE(m_Compiler.Lower("oI1 = i1 / j1 + (i1 % 7);"));
		const PCompilerIR	optimized = m_Compiler.Optimized(kPresets[2]);
		ASSERT_NE(optimized, nullptr);
		const PCompilerIR	encoded = m_Compiler.Encoded(*optimized);
		ASSERT_NE(encoded, nullptr);
		const PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(*encoded, 2);
		ASSERT_NE(program, nullptr);
		TArray<u8>	blob;
		ASSERT_TRUE(program->WriteBlob(blob, true));
		ASSERT_GT(blob.Count(), 81u);
		// The position is fixed, so this makes sure the byte is still the expected type byte. If
		// the code layout changes, the test stops here instead of altering some other byte and
		// passing for the wrong reason.
		ASSERT_EQ(blob[81], 0x1A);
		blob[81] = 0x00;
		EXPECT_EQ(CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, blob.View(), program->Externals(), program->ExternalFunctionNames()), nullptr);
	}

	const char	*const scripts[] =
	{
		"oI1 = i1 / j1 + (i1 % 7);",
		"outF = inF * 4 + inF;",
		"outV = inV * inF + velocity;",
		"outV = lerp(position, velocity, inF);",
		"outV = -inV.zyx * inG;",
		"outI = (inI << 2) ^ (inI >> 1) & 7;",
		"outF = select(2.0, 1.0, sqrt(abs(inF)) < 3);",
		"outV = inV.zyx * inG;",
	};
	const Assert::FHandler	savedHandler = Assert::Handler();
	// With this handler in place, a check that fails inside a handler adds to the counter, so the
	// test can report which word and which mutation led to it.
	Assert::SetHandler(&CountAssert);
	u32	loadedMutations = 0, refusedMutations = 0;
	for (const char *text : scripts)
	{
		SCOPED_TRACE(text);
		ASSERT_TRUE(m_Compiler.Lower(text));
		for (u32 level : { 0u, 2u })
		{
			const PCompilerIR	optimized = m_Compiler.Optimized(kPresets[2]);
			ASSERT_NE(optimized, nullptr);
			const PCompilerIR	encoded = m_Compiler.Encoded(*optimized);
			ASSERT_NE(encoded, nullptr);
			const PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(*encoded, level);
			ASSERT_NE(program, nullptr);
			TArray<u8>	written;
			ASSERT_TRUE(program->WriteBlob(written, true));
			const std::vector<u8>	original(written.Data(), written.Data() + written.Count());
			// The offsets come from the live program's bytecode but are applied to its blob, which
			// works because the code follows directly after the header there.
			for (u32 word : RegisterWordOffsets(program->Bytecode()))
			{
				const u32	at = CBVM::kBlobHeaderSize + word;
				// An absent operand has no type or class to change.
				if (CBVM::ReadU32(&original[at]) == CBVM::kNoRegister)
					continue;
				// Byte 3 holds the type row, byte 2 the class in bits 5-6.
				for (u32 mutation = 0; mutation < 38 + 4; ++mutation)
				{
					std::vector<u8>	blob = original;
					if (mutation < 38)
						blob[at + 3] = u8(mutation);
					else
						blob[at + 2] = u8((blob[at + 2] & 0x9F) | ((mutation - 38) << 5));
					// One of the types and one of the classes is what the register already has.
					// That blob is the valid program and would distort the two counts.
					if (blob == original)
						continue;
					const PCompilerBackendCPUProgram_VM	loaded = CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, QwCBVMTest::View(blob),
						program->Externals(), program->ExternalFunctionNames());
					if (loaded == nullptr)
					{
						++refusedMutations;
						continue;
					}
					++loadedMutations;
					// Reset after loading, so asserts raised while a blob was being loaded do not
					// count against the run.
					g_AssertsFired = 0;
					// The sizes take in very short runs, one just past eight, and a longer one, as
					// a handler may treat full groups and leftovers differently.
					for (u32 n : { 1u, 3u, 9u, 100u })
						RunOnEveryTable(*loaded, n);
					ASSERT_EQ(g_AssertsFired.load(), 0u) << "a loaded program met a handler check: word at " << word << " mutation " << mutation;
				}
			}
		}
	}
	Assert::SetHandler(savedHandler);
	// Both outcomes occur: some retypings keep what the handlers take.
	EXPECT_GT(loadedMutations, 0u);
	// Together with the check above, this shows that both paths were taken. If each changed blob
	// were refused, RunOnEveryTable would never run; if none were, the loader's checks would go
	// untested.
	EXPECT_GT(refusedMutations, 0u);
}

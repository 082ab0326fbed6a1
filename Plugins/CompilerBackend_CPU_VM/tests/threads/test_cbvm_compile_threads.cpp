// Compiles of one module on several threads at once give the same program.
#include "../compile/compile_fixture.h"

#include <thread>

using namespace QwCBVMCompileTest;

namespace
{
	// Compiles one shared module 100 times, 25 on each of four threads, and counts the programs
	// whose bytecode and number of external function names match what is expected.
	class CBVMCompileThreads : public CCompileTest {};
}

TEST_F(CBVMCompileThreads, ConcurrentCompilesAgree)
{
	const PCompilerIR	ir = QwIRTest::BuildAllOpsModule();
	// The module is encoded, and the reference compiled, before the threads start. Threads report
	// through the atomic counter, which is read after all are joined.
	ir->EncodeBytecode();
	const PCompilerBackendCPUProgram_VM	reference = m_Backend->Compile(*ir, 2);
	ASSERT_NE(reference, nullptr);
	const std::vector<u8>	expected(reference->Bytecode().begin(), reference->Bytecode().end());
	std::atomic<u32>		good{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 4; ++t)
	{
		threads.emplace_back([&]
		{
			for (u32 i = 0; i < 25; ++i)
			{
				const PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(*ir, 2);
				if (program != nullptr && std::vector<u8>(program->Bytecode().begin(), program->Bytecode().end()) == expected &&
					program->ExternalFunctionNames().Count() == 2)
					++good;
			}
		});
	}
	for (std::thread &thread : threads)
		thread.join();
	EXPECT_EQ(good.load(), 100u);
}

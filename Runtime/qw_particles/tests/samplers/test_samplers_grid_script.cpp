// The grid script types: their names and members, the call-node builders
// over the internal word functions, and the folds and rewrites of writes,
// atomics and reductions; a script over a bound grid run in the CPU VM.
#include "sampler_script_test.h"
#include "ps_sampler_test_context.h"

#include "ps_samplers_grid.h"

#include "ps_scripts_cpu.h"

#include "cbvm_backend.h"
#include "cbvm_log.h"
#include "cbvm_program.h"
#include "cp_cpu_bindings.h"
#include "cp_ir_value_range.h"
#include "kr_log.h"
#include "kr_message_stream.h"

#include <string>

using namespace Flarewisp;
using namespace QwSamplersTest;
using namespace Compiler::IR;

namespace
{
	// Scripts that use grid samplers are lowered, optimised and in the last test executed, and the
	// tests check the calls left in the IR, their value ranges and the memory of a grid. Script
	// members such as read and atomicAdd become internal functions named with the component count,
	// as read2 or atomicAdd1; the optimiser then removes or simplifies those whose arguments allow
	// it. The fixture declares its sampler symbols without an object, which is enough for
	// compiling. The last test adds a sampler over real memory, because running needs one.
	class SamplerGridScript : public CSamplerScriptTest
	{
	protected:
		void	SetUp() override
		{
			CSamplerScriptTest::SetUp();
			// "samplerGrid" has 11 characters, so type + 11 leaves the suffix: samplerGrid1DF4
			// becomes the symbol g1DF4.
			for (const char *type : { "samplerGrid1DF4", "samplerGrid2DF2", "samplerGrid3DI3", "samplerGrid1DI1", "samplerGrid2DI2", "samplerGrid1DF1" })
				ASSERT_TRUE(m_S.AddSampler((std::string("g") + (type + 11)).c_str(), type, nullptr));
		}

		// Null stands both for a type without a class and for a class without that member, so
		// callers check the result before using it.
		const CCompilerTypeClass::SMemberFunction	*Member(const char *type, const char *name)
		{
			const CCompilerTypeLibrary	&lib = *m_S.m_Env.m_TypeLibrary;
			const CCompilerTypeClass	*cls = lib.TypeClass(lib.FindTypeId(CStringView(type)));
			for (u32 i = 0; cls != nullptr && i < cls->MemberFunctions().Count(); ++i)
			{
				if (cls->MemberFunctions()[i].m_Name.View() == CStringView(name))
					return &cls->MemberFunctions()[i];
			}
			return nullptr;
		}

		// Instructions of the lowered module with the opcode.
		u32		CountOpcode(const CCompilerIR &ir, u32 opcode)
		{
			u32	n = 0;
			for (u32 p = 0; p < ir.Function()->Count(); ++p)
				n += ir.Function()->At(p).m_Opcode == opcode ? 1 : 0;
			return n;
		}
	};
}

TEST_F(SamplerGridScript, ThirtyTwoTypesByDimensionThenValueType)
{
	// In the order of the type codes 5 to 12: code 5 is I1 and code 10 is F2, so dimension 2 with
	// type 10 is samplerGrid2DF2.
	const char	*const suffixes[8] = { "I1", "I2", "I3", "I4", "F1", "F2", "F3", "F4" };
	const CCompilerTypeLibrary	&lib = *m_S.m_Env.m_TypeLibrary;
	for (u32 dimension = 1; dimension <= 4; ++dimension)
	{
		for (u32 type = 5; type <= 12; ++type)
		{
			const std::string	name = "samplerGrid" + std::to_string(dimension) + "D" + suffixes[type - 5];
			EXPECT_STREQ(CParticleSamplerDescriptor_Grid::SamplerTypeName(dimension, type), name.c_str());
			EXPECT_NE(lib.FindTypeId(CStringView(name.c_str())), Compiler::kInvalidTypeId) << name;
		}
	}
	// One step outside each end of both ranges gives an empty string, not a null pointer.
	for (const auto &[dimension, type] : { std::pair<u32, u32>{ 0, 5 }, { 5, 5 }, { 1, 4 }, { 1, 13 } })
		EXPECT_STREQ(CParticleSamplerDescriptor_Grid::SamplerTypeName(dimension, type), "") << dimension << " " << type;

	// Members and attribute words: writes 144, the fetch-and-add 176, internal ones marked.
	struct SRow { const char *m_Name; u32 m_Flags; u8 m_Internal; u32 m_Params; };
	// The parameter counts include the context that scripts leave out: dimensions counts 1
	// although it is called with no argument.
	const SRow	rows[] =
	{
		{ "dimensions", 44, 0, 1 }, { "type", 0, 0, 0 }, { "read1", 40, 1, 2 }, { "read4", 40, 1, 2 }, { "write3", 144, 1, 4 },
		{ "atomicAdd1", 144, 1, 4 }, { "atomicMin1", 144, 1, 4 }, { "atomicFetchAdd1", 176, 1, 4 }, { "read", 0, 0, 2 },
		{ "write", 0, 0, 4 }, { "atomicFetchAdd", 0, 0, 4 }, { "reduce", 40, 0, 4 }, { "reduceAvg", 0, 0, 3 },
	};
	for (const SRow &row : rows)
	{
		const CCompilerTypeClass::SMemberFunction	*m = Member("samplerGrid3DF2", row.m_Name);
		ASSERT_NE(m, nullptr) << row.m_Name;
		ASSERT_EQ(m->m_Overloads.Count(), 1u);
		EXPECT_EQ(m->m_Overloads[0].m_CallFlags, row.m_Flags) << row.m_Name;
		EXPECT_EQ(m->m_Flag, row.m_Internal) << row.m_Name;
		EXPECT_EQ(m->m_Overloads[0].m_Params.Count(), row.m_Params) << row.m_Name;
	}
	EXPECT_EQ(Member("samplerGrid3DF2", "reduce")->m_Overloads[0].m_BindingWord, 2);
	// Atomics exist for one component only, even on a grid whose values have two.
	EXPECT_EQ(Member("samplerGrid3DF2", "atomicAdd2"), nullptr);
	// A library that knows the names already refuses the second declaration.
	EXPECT_FALSE(CParticleNodeSamplerData_Grid::DeclareScriptType(m_S.m_Env));
}

// Out of memory anywhere in the declaration fails it: a declaration that
// reports success has every parameter of every member, with its default, as
// a library without failures has them (a member short of its context
// parameter would call its function with other slots than it reads, and one
// whose write mask lost its default would refuse the calls that omit it).
TEST_F(SamplerGridScript, OutOfMemoryFailsTheDeclarationAndNeverShortensAMember)
{
	// Every overload's parameter and default counts, type by type and member
	// by member.
	auto	signature = [](const SCompilerEnvironment &env)
	{
		// One flat list for the whole library: a missing type, member or overload shortens it, and
		// a lost parameter or default changes a number in it.
		std::vector<u32>	counts;
		const CCompilerTypeLibrary	&lib = *env.m_TypeLibrary;
		for (u32 dimension = 1; dimension <= 4; ++dimension)
		{
			for (u32 type = 5; type <= 12; ++type)
			{
				const u32	id = lib.FindTypeId(CStringView(CParticleSamplerDescriptor_Grid::SamplerTypeName(dimension, type)));
				// An id that is not below kVoidTypeId is not looked up, so such a type adds no
				// counts instead of stopping the walk.
				const CCompilerTypeClass	*cls = id < Compiler::kVoidTypeId ? lib.TypeClass(id) : nullptr;
				for (u32 m = 0; cls != nullptr && m < cls->MemberFunctions().Count(); ++m)
				{
					const CCompilerOverloadList	&overloads = cls->MemberFunctions()[m].m_Overloads;
					for (u32 o = 0; o < overloads.Count(); ++o)
					{
						counts.push_back(overloads[o].m_Params.Count());
						counts.push_back(overloads[o].m_DefaultCount);
					}
				}
			}
		}
		return counts;
	};
	ExpectWholeDeclarationsUnderEveryBudget({ "pCtxI" }, [](SCompilerEnvironment &env) { return CParticleNodeSamplerData_Grid::DeclareScriptType(env); }, signature);
}

TEST_F(SamplerGridScript, ScriptMembersBecomeWordFunctions)
{
	// The internal read, write and atomic functions work on integer words, so a float grid needs
	// one reinterpret of its value and an integer grid none. The reduction needs none even for
	// floats.
	struct SCase { const char *m_Script; std::vector<std::string> m_Calls; u32 m_Reinterprets; };
	const SCase	cases[] =
	{
		{ "outF2 = g2DF2.read(inI);", { "read2" }, 1 },
		{ "outI3 = g3DI3.read(inI);", { "read3" }, 0 },
		{ "g1DF1.write(inI, inF);", { "write1" }, 1 },
		{ "g2DI2.write(inI, inI2, inI > 0);", { "write2" }, 0 },
		{ "g1DI1.atomicMax(inI, 5);", { "atomicMax1" }, 0 },
		{ "g1DF1.atomicAdd(inI, inF);", { "atomicAdd1" }, 1 },
		{ "outF4 = g1DF4.reduceAvg(inI, inI4);", { "reduce" }, 0 },
	};
	for (const SCase &k : cases)
	{
		// Lowered but not optimised, so the calls are those the builders made, before any fold.
		ASSERT_TRUE(m_S.Lower(k.m_Script)) << k.m_Script << m_S.MessageText();
		EXPECT_EQ(CSamplerScript::CallNames(*m_S.m_IR), k.m_Calls) << k.m_Script;
		EXPECT_EQ(CountOpcode(*m_S.m_IR, Opcode_Reinterpret), k.m_Reinterprets) << k.m_Script;
	}
	// reduceAvg(i, e) is reduce(i, e, 3).
	ASSERT_TRUE(m_S.Lower("outF4 = g1DF4.reduceAvg(inI, inI4);"));
	const std::vector<SCall>	calls = CSamplerScript::Calls(*m_S.m_IR);
	ASSERT_EQ(calls.size(), 1u);
	ASSERT_GE(calls[0].m_Operands.size(), 3u);
	// The operands are the index, the extents and the operation, so operand 2 is the constant that
	// reduceAvg supplies in place of the script.
	EXPECT_EQ(ConstantInt(*m_S.m_IR, calls[0].m_Operands[2]), 3);

	// type() is the value type's code; there is no vector atomic.
	ASSERT_TRUE(m_S.Lower("outI = g1DF4.type();"));
	EXPECT_TRUE(CSamplerScript::CallNames(*m_S.m_IR).empty());
	// type() leaves no call behind: the constant 3 for F4 is stored directly in the output.
	EXPECT_EQ(ConstantInt(*m_S.m_IR, StoredValue(*m_S.m_IR, "outI")), 3);
	ASSERT_TRUE(m_S.Lower("outI = g3DI3.type() + g2DF2.type();"));
	EXPECT_FALSE(m_S.Lower("g2DI2.atomicAdd(inI, inI2);"));
	// The builder appends the component count to the name, 2 for this grid, and no such member is
	// declared, so the message names atomicAdd2 and not what the script wrote.
	EXPECT_NE(m_S.MessageText().find("atomicAdd2"), std::string::npos) << m_S.MessageText();
}

TEST_F(SamplerGridScript, WritesAtomicsAndReductionsFold)
{
	struct SCase { const char *m_Script; std::vector<std::string> m_Calls; };
	// A mask known to be false or an added constant 0 removes the call, but a fetch-and-add of 0
	// must still return the cell and becomes a read. An unused result turns the fetch-and-add into
	// a plain add. Reducing a single cell is a read whatever the operation, while extents of 2 or
	// unknown extents keep the reduction.
	const SCase	cases[] =
	{
		{ "g1DF1.write(inI, inF, false);", {} },
		{ "g1DF1.write(inI, inF, true);", { "write1" } },
		{ "g1DI1.atomicAdd(inI, 0);", {} },
		{ "g1DI1.atomicAdd(inI, inI, false);", {} },
		{ "g1DI1.atomicAdd(inI, inI);", { "atomicAdd1" } },
		{ "g1DI1.atomicMin(inI, inI, false);", {} },
		{ "outI = g1DI1.atomicFetchAdd(inI, 0);", { "read1" } },
		{ "g1DI1.atomicFetchAdd(inI, inI);", { "atomicAdd1" } },
		{ "outI = g1DI1.atomicFetchAdd(inI, inI);", { "atomicFetchAdd1" } },
		{ "outF4 = g1DF4.reduce(inI, int4(1, 1, 1, 1), 0);", { "read4" } },
		{ "outF4 = g1DF4.reduce(inI, int4(1, 1, 1, 1), 1);", { "read4" } },
		{ "outF4 = g1DF4.reduceMax(inI, int4(1, 1, 1, 1));", { "read4" } },
		{ "outF4 = g1DF4.reduceAvg(inI, int4(1, 1, 1, 1));", { "read4" } },
		{ "outI = g1DI1.reduceSum(inI, int4(1, 1, 1, 1));", { "read1" } },
		{ "outF4 = g1DF4.reduce(inI, int4(2, 1, 1, 1), 0);", { "reduce" } },
		{ "outF4 = g1DF4.reduce(inI, inI4, 3);", { "reduce" } },
	};
	for (const SCase &k : cases)
		EXPECT_EQ(NamesAfter(k.m_Script, kAllStages), k.m_Calls) << k.m_Script;

	// The unused fetch-and-add keeps its arguments and loses its result.
	NamesAfter("g1DI1.atomicFetchAdd(inI, inI, inI > 2);", kAllStages);
	// NamesAfter leaves the optimised module in m_Optimized, so this has to follow the call above
	// directly.
	const std::vector<SCall>	calls = CSamplerScript::Calls(*m_Optimized);
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].m_Name, "atomicAdd1");
	EXPECT_FALSE(calls[0].m_Result.Valid());
	// Index, value and mask are still there; a mask lost in the rewrite would let masked lanes
	// write.
	EXPECT_GE(calls[0].m_Operands.size(), 3u);
}

TEST_F(SamplerGridScript, DimensionsRangeOnUsedAxes)
{
	struct SCase { const char *m_Script; u32 m_Axes; };
	for (const SCase &k : { SCase{ "outI4 = g1DF4.dimensions();", 1 }, SCase{ "outI4 = g2DF2.dimensions();", 2 }, SCase{ "outI4 = g3DI3.dimensions();", 3 } })
	{
		ASSERT_TRUE(m_S.Lower(k.m_Script)) << m_S.MessageText();
		const std::vector<SCall>	calls = CSamplerScript::Calls(*m_S.m_IR);
		ASSERT_EQ(calls.size(), 1u);
		CCompilerMessageStream		messages;
		CCompilerIRFunctionEditor	editor(&messages);
		// The ranges builder works through this editor, so the editor must be opened on the
		// function first.
		ASSERT_TRUE(editor.Begin(m_S.m_IR.Get(), m_S.m_IR->Function()));
		CCompilerIRRangesBuilder	ranges(&editor);
		SIROptimizerOptions			options;
		options.m_Switches = kAllStagesAndSamplers;
		ASSERT_TRUE(ranges.Analyze(options));
		// Stays null when the analysis has no range for the value, which the assertion below
		// catches.
		const SValueRange	*r = nullptr;
		ranges.GetRange(calls[0].m_Result, r);
		ASSERT_NE(r, nullptr);
		for (u32 lane = 0; lane < 4; ++lane)
		{
			EXPECT_EQ(r->MinInt(lane), 1) << k.m_Script << lane;
			// For the 2D grid, lanes 0 and 1 range from 1 to 0x7FFFFFFF, while lanes 2 and 3 are
			// exactly 1, as unused axes have size 1.
			EXPECT_EQ(r->MaxInt(lane), lane < k.m_Axes ? 0x7FFFFFFF : 1) << k.m_Script << lane;
		}
	}
}

// Compiled scripts update, then read and reduce a bound grid in the CPU VM
// through the registered bindings (their "_pCtxI" forms, the particle
// context carrying no effect data).
TEST_F(SamplerGridScript, ScriptsRunInTheVMOverABoundGrid)
{
	// Registered only when the class is still unknown, since something earlier in the same process
	// may have set it.
	if (CBVM::LogClass() == CLog::kClassUnknown)
		CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
	ASSERT_TRUE(CBVM::StartupThreadBuffers());
	// The particles library's table when it is up, else one of this test's own.
	const CBindingTableScope	table(&ParticleScript::CPU::RegisterGridSamplerFunctions);

	PParticleSamplerDescriptor_Grid_Default	grid = Mem::New<CParticleSamplerDescriptor_Grid_Default>();
	// Four cells in one row, 4 bytes each, which makes the 16 bytes allocated below.
	grid->m_Dimensions = CUint4(4, 1, 1, 1);
	grid->m_ElementType = BaseType_Int;
	grid->m_DataBuffer = CRefCountedMemoryBuffer::Alloc(16, 16);
	// The sums expected after the atomics count from zero, so the cells are cleared explicitly.
	memset(grid->m_DataBuffer->Data(), 0, 16);
	// A plain pointer into the buffer: m_DataBuffer has to stay referenced for as long as m_Data
	// is used.
	grid->m_Data = grid->m_DataBuffer->Data();
	grid->m_DataSizeInBytes = 16;
	PParticleSamplerCPU_Grid	sampler = Mem::New<CParticleSamplerCPU_Grid>(nullptr, nullptr, kInvalidIndex, 0u);
	// The sampler was constructed without a descriptor, so it gets the grid here, before any
	// script runs.
	sampler->m_SamplerDescriptor = grid;
	ASSERT_TRUE(m_S.AddSampler("cells", "samplerGrid1DI1", sampler.Get()));

	constexpr u32	kLanes = 8;
	// The outputs start at -1, which none of the checked results equals, so a lane that was not
	// written shows up.
	std::vector<s32>	inI(kLanes), outI(kLanes, -1), outI4(kLanes * 4, -1);
	// The lanes index cells 0, 1, 2, 3, 0, 1, 2, 3, so two lanes of the same run hit each cell.
	for (u32 i = 0; i < kLanes; ++i)
		inI[i] = s32(i % 4);
	// The binding takes the address of this variable, not the sampler itself, so the variable must
	// outlive the runs; the same holds for context.
	const void			*object = sampler.Get();
	CParticleContext	particleContext;
	void				*context = &particleContext;
	// Compiles, links and runs one script over all lanes. A failed ASSERT in here leaves only the
	// lambda, so the test goes on with the next run.
	auto	run = [&](const char *text, const std::vector<std::string> &calls)
	{
		ASSERT_TRUE(m_S.Lower(text)) << m_S.MessageText();
		const PCompilerIR	ir = m_S.Optimized(kAllStages);
		ASSERT_NE(ir, nullptr);
		EXPECT_EQ(CSamplerScript::CallNames(*ir), calls) << text;
		CCompilerBackendCPU_VM			*backend = CCompilerBackendCPU_VM::GetOrCreate();
		PCompilerBackendCPUProgram_VM	program = backend != nullptr ? backend->Compile(*ir, 2) : nullptr;
		ASSERT_NE(program, nullptr);
		CMessageStream	messages;
		ASSERT_TRUE(program->Link(messages));
		// One slot per external, in the program's own order. An external whose name matches none
		// of those below keeps its default slot.
		std::vector<CRuntimeCPUBindings::SExternalBinding>	bindings(program->Externals().Count());
		for (u32 e = 0; e < program->Externals().Count(); ++e)
		{
			const SRuntimeExternal	&x = program->Externals()[e];
			const std::string		name = CStringId::FromId(x.m_Name).ToStringData();
			// A stream advances by its element size for each lane, 4 bytes for int and 16 for
			// int4; anything else gets stride 0, so all lanes share one value.
			const bool				stream = x.m_MetaType == Compiler::IR::MetaType_Stream;
			// The skip flags go inverted into the top two bits, above the stride: flags 3 add
			// nothing and flags 0 give 0xC0000000. They must lie between 0 and 3, or the
			// subtraction wraps.
			const u32				skip = (3u - x.m_SkipFlags) << 30;
			if (name == "inI" || name == "outI")
				bindings[e] = { name == "inI" ? inI.data() : outI.data(), (stream ? 4u : 0u) | skip };
			else if (name == "outI4")
				bindings[e] = { outI4.data(), (stream ? 16u : 0u) | skip };
			else if (name == "cells")
				bindings[e] = { const_cast<void**>(&object), skip };
			else if (name == "ParticleContextI")
				bindings[e] = { &context, skip };
		}
		CRuntimeCPUBindings	externals;
		externals.m_Bindings = bindings.data();
		externals.m_BindingCount = u32(bindings.size());
		ASSERT_TRUE(program->Run(externals, SRunOptions(), kLanes)) << text;
	};

	// Lanes 0 and 4 each add 1 to cell 0, and lanes 3 and 7 each add 4 to cell 3. A lost update
	// would leave a cell short.
	run("cells.atomicAdd(inI, inI + 1);", { "atomicAdd1" });
	// Cell k got k + 1 from each of its two lanes.
	EXPECT_EQ(std::vector<s32>(static_cast<const s32*>(grid->m_Data), static_cast<const s32*>(grid->m_Data) + 4), (std::vector<s32>{ 2, 4, 6, 8 }));
	// Runs on the cells the first script left, 2, 4, 6 and 8, so the two runs cannot be swapped.
	run("outI = cells.read(inI); outI4 = int4(cells.reduceSum(inI, int4(2, 1, 1, 1)), cells.dimensions().x, 0, 0);", { "read1", "reduce", "dimensions" });
	for (u32 i = 0; i < kLanes; ++i)
	{
		EXPECT_EQ(outI[i], 2 * (inI[i] + 1)) << i;
		// Two cells from k on sum to 2(k + 1) + 2(k + 2) = 4k + 6: k = 0 gives 2 + 4 = 6 and k = 2
		// gives 6 + 8 = 14. From k = 3 only the 8 is left.
		EXPECT_EQ(outI4[i * 4 + 0], inI[i] < 3 ? 4 * inI[i] + 6 : 8) << i;	// the last row stops at the last cell
		EXPECT_EQ(outI4[i * 4 + 1], 4) << i;
	}
}

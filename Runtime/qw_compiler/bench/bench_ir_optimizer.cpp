// IR builder and optimizer stage throughput, in instructions per second, over
// generated functions of 1k to 16k instructions (the per-instruction cost
// should stay flat as functions grow).
#include "bench_kernel_boot.h"
#include "cp_ir_builder.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_ops.h"
#include "cp_ast_context.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_function.h"

#include "kr_kernel.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// Each benchmark calls this before it touches the compiler. The flag limits the setup to the
	// first call, and the kernel comes up before the node classes are registered.
	void	Boot()
	{
		static bool	booted = false;
		if (!booted)
		{
			QwBench::BootKernel();
			Compiler::RegisterASTNodeClasses();
			booted = true;
		}
	}

	// A typed tree of `instructions / 5` statements out_k = max(in_a, abs(in_b)):
	// two loads, abs, max and a store each.
	struct STree
	{
		// The context is declared after the library and the registries it is given, so it is
		// created after them and destroyed before them.
		PCompilerTypeLibrary	m_Library = CCompilerTypeLibrary::Create();
		PCompilerSymbolRegistry	m_Global = CCompilerSymbolRegistry::Create();
		PCompilerSymbolRegistry	m_Script = CCompilerSymbolRegistry::Create();
		CCompilerASTContext		m_Ctx;

		explicit STree(u32 instructions)
		{
			// The base types have to be registered before the first View call, which asks the
			// library for the id of Float3.
			for (s32 t = BaseType_Bool; t <= BaseType_Last; ++t)
				m_Library->RegisterType(CStringView(Compiler::BaseTypeName(t)), CCompilerTypeClass::Create(t), nullptr);
			m_Ctx.SetTypeLibrary(m_Library);
			m_Ctx.SetGlobalRegistry(m_Global);
			m_Ctx.SetScriptRegistry(m_Script);
			std::vector<CCompilerASTNode*>	statements;
			for (u32 k = 0; k < instructions / 5; ++k)
			{
				// For k = 1 this reads in1 and in10. The two indices always differ, because k and
				// k * 7 + 3 are never both even or both odd, so no statement loads one field
				// twice.
				CCompilerASTNode	*a = View(("in" + std::to_string(k % 16)).c_str());
				CCompilerASTNode	*b = View(("in" + std::to_string((k * 7 + 3) % 16)).c_str());
				CCompilerASTNode	*abs = CCompilerASTNodeMathFunction::Create(&m_Ctx, SCompilerLocation(), SOp_MathFunc::Abs, b, nullptr, Compiler::kVoidTypeId);
				CCompilerASTNode	*max = CCompilerASTNodeMathFunction::Create(&m_Ctx, SCompilerLocation(), SOp_MathFunc::Max, a, abs, Compiler::kVoidTypeId);
				CCompilerASTNode	*args[1] = { max };
				// Only 16 output names exist, so statement 16 writes out0 again after statement 0.
				statements.push_back(CCompilerASTNodeLocalConstruction::Create(&m_Ctx, SCompilerLocation(), View(("out" + std::to_string(k % 16)).c_str()),
																			   TMemoryView<CCompilerASTNode* const>(args, 1), Compiler::kVoidTypeId, 0));
			}
			TArray<CCompilerASTNodeFunction::SParam>	params;
			CCompilerASTNode	*ret = CCompilerASTNodeTypename::CreateFromType(&m_Ctx, SCompilerLocation(), Compiler::kVoidTypeId);
			CCompilerASTNode	*body = CCompilerASTNodeScope::CreateFromList(&m_Ctx, SCompilerLocation(), TMemoryView<CCompilerASTNode* const>(statements.data(), u32(statements.size())));
			m_Ctx.SetRoot(CCompilerASTNodeFunction::Declare(&m_Ctx, SCompilerLocation(), SCompilerLocation(), CStringView("main"), CString(), Compiler::kVoidTypeId,
															PCompilerTypeClass(), CCompilerASTNodeFunction::kNoOperator, ret, params,
															static_cast<CCompilerASTNodeScope*>(body), nullptr));
			// Both passes come after SetRoot, as they work on the tree held by the context. The
			// expressions above were created with the void type id and get their types here,
			// before any IR is built.
			m_Ctx.PropagateTypes(m_Global, m_Script);
			m_Ctx.Prune();
		}

		// Creates a new node on each call, so statements never share one, but registers the symbol
		// only the first time its name is seen. The size of 12 is three floats of four bytes.
		CCompilerASTNode	*View(const char *name)
		{
			SCompilerSymbol	field;
			field.m_Name = CStringId(name);
			field.m_Type = m_Library->TypeIdOfValueType(BaseType_Float3);
			field.m_Size = 12;
			field.m_Frequency = Compiler::Frequency_PerParticle;
			if (m_Script->FindSymbol(field.m_Name) == kInvalidIndex)
				m_Script->AddSymbol(field);
			return CCompilerASTNodeDataViewExternal::CreateFromSymbol(&m_Ctx, SCompilerLocation(), field, CStringId());
		}
	};

	void	BM_Build(benchmark::State &state)
	{
		Boot();
		// The tree is built once, outside the timed loop. Every round lowers this same tree into a
		// fresh module, so BuildFromAST must leave it usable for the next round.
		STree	tree(u32(state.range(0)));
		u64		instructions = 0;
		for (auto _ : state)
		{
			PCompilerIR	ir = CCompilerIR::Create();
			BuildFromAST(*ir, tree.m_Ctx, false);
			// Counts the instructions really produced instead of trusting the requested size; a
			// build that yields no function adds nothing.
			instructions += ir->Function() != nullptr ? ir->Function()->Count() : 0;
			benchmark::DoNotOptimize(ir.Get());
		}
		state.SetItemsProcessed(s64(instructions));
	}
	BENCHMARK(BM_Build)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(16000);

	// A function shaped like lowered scripts: loads, operators with constants
	// and repeated subexpressions, functions, swizzles and stores.
	PCompilerIR	MakeModule(u32 count)
	{
		PCompilerIR	ir = CCompilerIR::Create();
		for (u32 e = 0; e < 16; ++e)
		{
			const u32	i = ir->Externals().AddExternal();
			ir->Externals()[i].m_Type = BaseType_Float;
			ir->Externals()[i].m_MetaType = MetaType_Stream;
		}
		PFunction		fn = CFunction::Create();
		// The fixed seed gives the same function on each run. The size is only the stopping point,
		// so the 1000 instructions of the small function are also the first 1000 of the larger
		// ones.
		std::mt19937	rng(7);
		u32				next = 0;
		std::vector<CRegID>	live;
		// Every result gets a register number not used before, so each register is written exactly
		// once.
		auto	reg = [&]() { return CRegID::Make(next++, RegClass_Stream, BaseType_Float); };
		// Must not be called while live is empty, since the remainder would divide by zero. The
		// first branch of the loop prevents this by emitting loads until four results exist.
		auto	pick = [&]() { return live[rng() % live.size()]; };
		// Returns the new instruction so that loads and stores can set their external index. The
		// reference is meant for use before the next append.
		auto	append = [&](u32 opcode, CRegID result, std::initializer_list<CRegID> ops, u32 sub) -> SOp_Generic &
		{
			SOp_Generic	&op = fn->At(fn->AppendInstruction(opcode, SCompilerLocation()));
			op.m_Result = result;
			op.m_SubOp = sub;
			for (CRegID r : ops)
				op.AppendOperand(r);
			return op;
		};
		const float	k[] = { 0.0f, 1.0f, 2.0f, 0.5f };
		while (fn->Count() < count)
		{
			// Out of eight kinds, one is a load, three are MathOp, two are MathFunc2, one is Abs
			// and one is a store, apart from the extra loads at the start.
			const u32	kind = rng() % 8;
			if (kind == 0 || live.size() < 4)
			{
				const CRegID	r = reg();
				append(Opcode_LoadExternal, r, {}, kInvalidIndex).m_ExternalIndex = rng() % 16;
				live.push_back(r);
			}
			else if (kind <= 3)
			{
				// With only four values to draw from, the same constants come back often. In about
				// half the cases c goes unused and a live register takes its place.
				const CRegID	c = ir->FindOrAddConstant(BaseType_Float, &k[rng() % 4], 4);
				const CRegID	r = reg();
				append(Opcode_MathOp, r, { rng() % 2 ? c : pick(), pick() }, rng() % 3);
				live.push_back(r);
			}
			else if (kind <= 5)
			{
				const CRegID	r = reg();
				append(Opcode_MathFunc2, r, { pick(), pick() }, rng() % 2 ? SOp_MathFunc::Min : SOp_MathFunc::Max);
				live.push_back(r);
			}
			else if (kind == 6)
			{
				const CRegID	r = reg();
				append(Opcode_MathFunc1, r, { pick() }, SOp_MathFunc::Abs);
				live.push_back(r);
			}
			else
				append(Opcode_StoreToExternal, CRegID(), { pick() }, kInvalidIndex).m_ExternalIndex = rng() % 16;
			// Operands come from the 64 latest results at most. One erase is enough, as each round
			// adds no more than one. A result that leaves the window without having been picked is
			// never read, which gives DCE something to remove.
			if (live.size() > 64)
				live.erase(live.begin());
		}
		ir->SetFunction(fn);
		return ir;
	}

	void	BM_Stages(benchmark::State &state)
	{
		Boot();
		const u32	count = u32(state.range(0));
		PCompilerIR	source = MakeModule(count);
		SIROptimizerOptions	options;
		for (auto _ : state)
		{
			// The stages edit the function in place, so each round needs its own clone; otherwise
			// later rounds would measure code that is already optimized. The cloning itself is
			// kept out of the time.
			state.PauseTiming();
			PCompilerIR	ir = CCompilerIR::Clone(*source);
			state.ResumeTiming();
			CCompilerMessageStream		messages;
			CCompilerIRFunctionEditor	editor(&messages);
			// Ties the editor to the clone before any stage runs. Each stage then runs once, not
			// to a fixed point, with DCE after CFL and CSE so that it sees the results they left
			// unused. The register counts are committed last, when no stage will change the
			// function any more.
			editor.Begin(ir.Get(), ir->Function());
			editor._CanonicalizeIFN();
			editor.CFL(options);
			editor.CSE();
			editor.DCE(false);
			editor.CommitRegisterCounts();
			benchmark::DoNotOptimize(ir->Function()->Count());
		}
		// The rate is based on the size before optimization, not on the instructions that remain.
		state.SetItemsProcessed(s64(state.iterations()) * count);
	}
	BENCHMARK(BM_Stages)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(16000);
}

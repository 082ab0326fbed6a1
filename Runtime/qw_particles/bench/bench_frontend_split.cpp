// The front end's IR passes from the layer IR to the rate programs (spawn /
// evolve split, discretizer, meta-data, fence split, rate split) over
// generated layer IRs of 1k, 10k and 100k instructions with 0, 4 and 16
// simulation fences, against a floor of the same binary: a clone of the IR
// and one walk over its instructions. The passes should grow like the floor
// (within 12x per 10x).
//
// The generated IR: a quarter spawn code (loads, arithmetic on a window of
// earlier values, storage writes), then evolve code at rates 1 to 4 reading
// spawn values and earlier evolve values, a discretization point every 512
// instructions on a storage chain, and the fence calls spread evenly, each
// reading the previous one's result.
#include "bench_kernel_boot.h"
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_frontend_discretizer.h"
#include "ps_nodegraph_frontend_metadata.h"
#include "ps_nodegraph_frontend_split.h"
#include "ps_nodegraph_frontend_context.h"

#include "cp_ir_ops.h"

#include <benchmark/benchmark.h>

#include <map>
#include <utility>

using namespace Flarewisp;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// Measures five IR passes in sequence on synthetic layers, next to a floor that clones and
	// walks the same layers. MakeLayer() writes the instructions through SBuilder, tagging each
	// with stage, rate and fence words in its location, and Layer() keeps one result per size and
	// fence count. The passes run on a clone, so the cached layer is the same input for every
	// iteration. Registers are numbered in order of creation, which lets the generator name
	// earlier values by simple subtraction.
	CRegID	VR(u32 i) { return CRegID::Make(i, RegClass_Normal, BaseType_Float); }

	// Op() returns a reference to the appended instruction so that the caller can fill in the
	// fields particular to its opcode, such as m_SubOp or m_ExternalIndex. The callers finish with
	// it before appending the next one.
	struct SBuilder
	{
		PCompilerIR		m_IR = CCompilerIR::Create();
		PFunction		m_Fn = CFunction::Create();

		u32		External(const char *name, s32 type, u32 meta)
		{
			const u32	e = m_IR->Externals().AddExternal();
			m_IR->Externals()[e].m_Name = CStringId(name);
			m_IR->Externals()[e].m_Type = type;
			m_IR->Externals()[e].m_TypeName = CStringId(Compiler::BaseTypeName(type));
			m_IR->Externals()[e].m_Size = Compiler::BaseTypeDesc(type).m_Size;
			m_IR->Externals()[e].m_MetaType = meta;
			return e;
		}
		SOp_Generic	&Op(u32 opcode, CRegID result, std::initializer_list<CRegID> operands, u32 stage, u32 rate, u32 fence = 0)
		{
			SOp_Generic	&op = m_Fn->At(m_Fn->AppendInstruction(opcode, SCompilerLocation()));
			op.m_Result = result;
			op.m_Aux = 0;
			for (const CRegID &r : operands)
				op.AppendOperand(r);
			op.m_Location.m_Trailing[Nodegraph::LocationWord_Stage] = stage;
			op.m_Location.m_Trailing[Nodegraph::LocationWord_Frequency] = rate;
			op.m_Location.m_Trailing[Nodegraph::LocationWord_FenceId] = fence;
			return op;
		}
	};

	PCompilerIR	MakeLayer(u32 count, u32 fences)
	{
		SBuilder	b;
		b.m_Fn->SetSignature(CStringId("main"), 0);
		b.m_IR->SetFunction(b.m_Fn);
		b.External("ParticleContextI", BaseType_Class, MetaType_Instance);
		b.External("scene.time", BaseType_Float, MetaType_Normal);
		b.External("scene.dt", BaseType_Float, MetaType_Normal);
		b.External("effect.dt", BaseType_Float, MetaType_Instance);
		b.External("self.lifeRatio", BaseType_Float, MetaType_Stream);
		b.External("self.invLife", BaseType_Float, MetaType_Stream);
		const u32	in = b.External("in", BaseType_Float, MetaType_Stream);
		const u32	out = b.External("out", BaseType_Float, MetaType_Stream);
		const u32	storage = b.External("storage", BaseType_Float, MetaType_Stream);
		SCompilerIRExternalFunction	side;
		side.m_Name = CStringId("sideEffect");
		side.m_ReturnType = BaseType_Float;
		side.m_Flags = 0x80;
		const u32	fSide = b.m_IR->AddExternalFunction(side);
		const float	half = 0.5f;
		const CRegID	c = b.m_IR->FindOrAddConstant(BaseType_Float, &half, 4);

		// r is the next free register. Stores produce no value and do not advance it, so it falls
		// behind the instruction count.
		u32	r = 0;
		const u32	spawnCount = count / 4;
		b.Op(Opcode_LoadExternal, VR(r++), {}, 0, 0).m_ExternalIndex = in;
		// Leaves room for the store that follows. For a count of 1000 the quarter is 250: the loop
		// stops at 248 instructions, registers 0 to 247, and the store makes 249.
		while (b.m_Fn->Count() + 2 < spawnCount)
		{
			// The second operand is the value eight registers back; the first seven additions have
			// none that old and take the constant instead.
			b.Op(Opcode_MathOp, VR(r), { VR(r - 1), r >= 8 ? VR(r - 8) : c }, 0, 0).m_SubOp = SOp_MathOp::Add;
			++r;
		}
		b.Op(Opcode_StoreToExternal, CRegID(), { VR(r - 1) }, 0, 0).m_ExternalIndex = storage;
		const u32	spawnEnd = r - 1;

		const u32	evolveCount = count - b.m_Fn->Count();
		// Dividing by fences + 1 keeps the last fence away from the end. With a count of 1000 and
		// 4 fences, 751 / 5 gives a call at i = 150, 300, 450 and 600. Without fences the all-ones
		// value switches the calls off.
		const u32	fenceEvery = fences != 0 ? evolveCount / (fences + 1) : ~0u;
		u32			fence = 0;
		b.Op(Opcode_LoadExternal, VR(r++), {}, 2, 4).m_ExternalIndex = storage;
		// chain is the register of the latest value in the storage chain, at first the load above.
		// Each discretization point reads it and then replaces it.
		u32			chain = r - 1;
		for (u32 i = 1; b.m_Fn->Count() + 2 < count; ++i)
		{
			if (fenceEvery != ~0u && i % fenceEvery == 0 && fence < fences)
			{
				// The fence id is raised before use, so calls are numbered from 1 and 0 stays the
				// mark of an instruction without a fence. A call takes precedence when a
				// discretization point falls on the same i.
				SOp_Generic	&call = b.Op(Opcode_FunctionCall, VR(r), { VR(r - 1) }, 2, 4, ++fence);
				call.m_NameWord = side.m_Name.Id();
				call.m_SubOp = fSide;
			}
			else if (i % 512 == 0)
			{
				// The rate cycles with the point's number: i = 512 gives 2, 1024 gives 3, 1536
				// gives 4 and 2048 gives 1.
				b.Op(Opcode_DiscretizationPoint, VR(r), { VR(chain) }, 2, 1 + (i / 512) % 4);
				chain = r;
			}
			else
			{
				// Every seventh instruction reaches back to one of the last 64 spawn values, which
				// needs at least 64 spawn registers. The others read one of the five latest
				// values; right after the evolve load that can be a spawn value too, as at i = 1,
				// where r - 2 is spawnEnd.
				const CRegID	other = i % 7 == 0 ? VR(spawnEnd - (i % 64)) : VR(r - 1 - (i % 5));
				b.Op(Opcode_MathOp, VR(r), { VR(r - 1), other }, 2, 1 + i % 4).m_SubOp = i % 3 == 0 ? SOp_MathOp::Mul : SOp_MathOp::Add;
			}
			++r;
		}
		b.Op(Opcode_StoreToExternal, CRegID(), { VR(r - 1) }, 2, 4).m_ExternalIndex = out;
		return b.m_IR;
	}

	// Layers are generated on first use and kept for the process. The returned reference stays
	// valid when others are added, since a std::map does not move its elements.
	const PCompilerIR	&Layer(u32 count, u32 fences)
	{
		static std::map<std::pair<u32, u32>, PCompilerIR>	s_Layers;
		PCompilerIR	&ir = s_Layers[{ count, fences }];
		if (ir == nullptr)
			ir = MakeLayer(count, fences);
		return ir;
	}

	void	BM_SplitPasses(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel did not boot");
			return;
		}
		const PCompilerIR	&base = Layer(u32(state.range(0)), u32(state.range(1)));
		for (auto _ : state)
		{
			CCompilerMessageStream			messages;
			Nodegraph::CFrontendBuildScope	scope;
			scope.Begin(&messages, nullptr, nullptr, nullptr);
			const PCompilerIR				layer = CCompilerIR::Clone(*base);
			PCompilerIR						spawn, evolve;
			Nodegraph::CFrontendStageTable	table;
			// The order is fixed by the data: the first pass fills spawn and evolve, the next two
			// work on them, the fence split fills the table and the rate split works on that. A
			// failing pass stops the chain.
			const bool	ok = Nodegraph::SplitSpawnEvolve(scope, layer, spawn, evolve) && Nodegraph::DiscretizeIR(scope, spawn, evolve) &&
							 Nodegraph::PropagateMetaData(scope, spawn, evolve) && Nodegraph::SplitSimulationFences(scope, table, spawn, evolve) &&
							 Nodegraph::SplitAllStagesByRate(scope, table);
			// Ends the scope before the result is tested, so a failed run closes it as well.
			scope.End();
			if (!ok)
			{
				state.SkipWithError("a pass failed");
				return;
			}
			benchmark::DoNotOptimize(table.Count());
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

	void	BM_CloneAndWalkFloor(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel did not boot");
			return;
		}
		const PCompilerIR	&base = Layer(u32(state.range(0)), u32(state.range(1)));
		for (auto _ : state)
		{
			const PCompilerIR	layer = CCompilerIR::Clone(*base);
			u32					operands = 0;
			const CFunction		&fn = *layer->Function();
			// Touches the operand count and the rate word of each instruction. The rate adds one
			// for evolve code, whose rates are 1 to 4, and nothing for spawn code, which has rate
			// 0.
			for (u32 p = 0; p < fn.Count(); ++p)
				operands += fn.At(p).OperandCount() + (fn.At(p).m_Location.m_Trailing[Nodegraph::LocationWord_Frequency] != 0 ? 1u : 0u);
			benchmark::DoNotOptimize(operands);
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
}

// Three sizes by three fence counts make nine runs. The floor takes the same arguments, so each
// run has a counterpart to compare with.
BENCHMARK(BM_SplitPasses)->ArgsProduct({ { 1000, 10000, 100000 }, { 0, 4, 16 } })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CloneAndWalkFloor)->ArgsProduct({ { 1000, 10000, 100000 }, { 0, 4, 16 } })->Unit(benchmark::kMicrosecond);

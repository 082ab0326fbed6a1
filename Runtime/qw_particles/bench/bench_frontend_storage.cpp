// The front end's late storage passes over a generated stage table (one spawn
// program and the four rate programs, 100, 1k and 10k instructions each, over
// 16 storages that the spawn sets and every rate program updates from the
// others): the storage stage (constant, equivalent and dead storage, range
// settling), constness, renaming, rate pruning and the diagnostics, against a
// floor of the same binary: a snapshot of the table and one walk over its
// instructions. The passes should grow like the floor (within 12x per 10x).
// The counters give the range iterations of the last build.
#include "bench_kernel_boot.h"
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_nodegraph_frontend_context.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_frontend_args.h"

#include "cp_ir_ops.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace Flarewisp;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// External 0 is the input, externals 1 to 16 are the storages and external 17 is the output.
	// Program computes its external indices from this layout and Table adds the externals in the
	// same order, so the two must change together.
	constexpr u32	kStorages = 16;

	CRegID	SR(u32 i) { return CRegID::Make(i, RegClass_Stream, BaseType_Float); }

	// Builds one program of exactly `count` instructions on a clone of `base`, so the external
	// indices mean the same in all five programs. Slot 0 is the spawn program, the other slots are
	// rate programs.
	PCompilerIR	Program(const CCompilerIR &base, u32 count, u32 slot)
	{
		PCompilerIR	ir = CCompilerIR::Clone(base);
		PFunction	fn = CFunction::Create();
		fn->SetSignature(CStringId("main"), 0);
		ir->SetFunction(fn);
		const u32	stage = slot == 0 ? 1u : 2u, rate = slot;
		auto	op = [&](u32 opcode, CRegID result, std::initializer_list<CRegID> operands) -> SOp_Generic &
		{
			// The reference is used only until the next append: callers set the external index or
			// the sub-operation on it straight away.
			SOp_Generic	&o = fn->At(fn->AppendInstruction(opcode, SCompilerLocation()));
			o.m_Result = result;
			for (const CRegID &r : operands)
				o.AppendOperand(r);
			o.m_Location.m_Trailing[Nodegraph::LocationWord_Stage] = stage;
			o.m_Location.m_Trailing[Nodegraph::LocationWord_Frequency] = rate;
			return o;
		};
		const float	half = 0.5f;
		const CRegID	c = ir->FindOrAddConstant(BaseType_Float, &half, 4);
		u32	r = 0;
		op(Opcode_LoadExternal, SR(r++), {}).m_ExternalIndex = 0;
		// Each turn appends one instruction, and the condition leaves room for the store after the
		// loop. For 100 this gives one load, 98 instructions from here and the final store.
		for (u32 i = 1; fn->Count() + 1 < count; ++i)
		{
			const u32	s = i % kStorages;
			if (slot != 0 && i % 16 == 1)
				op(Opcode_LoadExternal, SR(r++), {}).m_ExternalIndex = 1 + s;
			else if (i % 16 == 0)
				op(Opcode_StoreToExternal, CRegID(), { SR(r - 1) }).m_ExternalIndex = 1 + (i / 16 + slot) % kStorages;
			else
			{
				// The second operand is the constant or one of the last few registers. The modulus
				// is capped at r, so the index cannot fall below zero: with r = 7 and i = 7 the
				// operands are registers 6 and 4. r goes up in its own statement because the
				// operands read it too.
				op(Opcode_MathOp, SR(r), { SR(r - 1), i % 3 == 0 ? c : SR(r - 1 - (i % (r < 5 ? r : 5))) }).m_SubOp = i % 2 == 0 ? SOp_MathOp::Mul : SOp_MathOp::Add;
				++r;
			}
		}
		op(Opcode_StoreToExternal, CRegID(), { SR(r - 1) }).m_ExternalIndex = 1 + kStorages;
		// Runs last, because the external indices are filled in only after op has returned.
		ir->UpdateExternalsUsage();
		return ir;
	}

	struct STable
	{
		PCompilerIR	m_Programs[5];
	};

	// Builds the table for a count once and keeps it for both benchmarks. A std::map does not move
	// its entries on insertion, so the returned reference stays good when other counts are added.
	const STable	&Table(u32 count)
	{
		static std::map<u32, STable>	s_Tables;
		STable	&t = s_Tables[count];
		// operator[] has just inserted an empty entry if the count is new; a null first program
		// marks it.
		if (t.m_Programs[0] == nullptr)
		{
			PCompilerIR	base = CCompilerIR::Create();
			auto	add = [&base](const char *name, u32 access, u32 hash)
			{
				const u32	e = base->Externals().AddExternal();
				auto		&x = base->Externals()[e];
				x.m_Name = CStringId(name);
				x.m_Type = BaseType_Float;
				x.m_TypeName = CStringId("float");
				x.m_Size = 4;
				x.m_MetaType = MetaType_Stream;
				x.m_Access = access;
				x.m_OwnerIndex = hash;
			};
			add("in", 8, kInvalidIndex);
			for (u32 s = 0; s < kStorages; ++s)
			{
				char	name[32];
				std::snprintf(name, sizeof(name), "internal_vr%u", s);
				// Neighbouring storages share an owner index: 0 and 1 get 0x1000, 14 and 15 get
				// 0x1007.
				add(name, 0, 0x1000u + s / 2);
			}
			add("out", 4, kInvalidIndex);
			for (u32 slot = 0; slot < 5; ++slot)
				t.m_Programs[slot] = Program(*base, count, slot);
		}
		return t;
	}

	// Clones the cached programs, since the passes rewrite the table they are given and the next
	// iteration must start from the same input. Both benchmarks pay for this inside the timing.
	bool	Fill(Nodegraph::CFrontendStageTable &table, const STable &t)
	{
		if (!table.Resize(1))
			return false;
		for (u32 slot = 0; slot < 5; ++slot)
			table[0].m_IRs[slot] = CCompilerIR::Clone(*t.m_Programs[slot]);
		return true;
	}

	void	BM_StoragePasses(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel did not boot");
			return;
		}
		const STable	&t = Table(u32(state.range(0)));
		SDescriptorBuildArgs			args;
		Nodegraph::SStorageRangeStats	stats;
		for (auto _ : state)
		{
			CCompilerMessageStream			messages;
			Nodegraph::CFrontendBuildScope	scope;
			Nodegraph::CFrontendOutput		output;
			scope.Begin(&messages, &args, &output, nullptr);
			Nodegraph::CFrontendStageTable	table;
			// The steps are joined with &&, so the first failure skips the rest of the chain.
			bool	ok = Fill(table, t);
			// The storage stage's steps one by one, to read the range counts.
			ok = ok && Nodegraph::InitStorageRanges(table) && Nodegraph::PropagateConstantStorage(scope, table) &&
				 Nodegraph::MergeStructurallyEqualStorage(scope, table) && Nodegraph::MergeEquivalentStorage(scope, table) &&
				 Nodegraph::PropagateStorageRanges(scope, table, &stats) && Nodegraph::PruneDisabledRenderers(scope, table) &&
				 Nodegraph::RemoveDeadStorageStores(scope, table) && Nodegraph::DetectStorageConstness(scope.BuildOptions(), table) &&
				 Nodegraph::RenameStorage(table, nullptr, &output);
			Nodegraph::PruneRateIRs(table);
			ok = ok && Nodegraph::DiagnoseExternals(scope, table);
			// Reached after a failed pass as well, so the scope is ended before the benchmark
			// gives up.
			scope.End();
			if (!ok)
			{
				state.SkipWithError("a pass failed");
				return;
			}
			benchmark::DoNotOptimize(table.Count());
		}
		state.counters["widening_iterations"] = double(stats.m_WideningIterations);
		state.counters["settling_iterations"] = double(stats.m_SettlingIterations);
		// An item is one instruction, counted over the five programs: 1000 gives 5000 items per
		// iteration. The floor counts the same way, so the rates compare directly.
		state.SetItemsProcessed(state.iterations() * state.range(0) * 5);
	}

	void	BM_SnapshotAndWalkFloor(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel did not boot");
			return;
		}
		const STable	&t = Table(u32(state.range(0)));
		for (auto _ : state)
		{
			Nodegraph::CFrontendStageTable	table;
			if (!Fill(table, t))
			{
				state.SkipWithError("out of memory");
				return;
			}
			u32	operands = 0;
			for (Nodegraph::SStageSlot s = table.First(); !table.IsEnd(s); s = table.Next(s))
			{
				const CFunction	&fn = *table.At(s)->Function();
				// Summing the operand counts, plus one for an external reference, makes the walk
				// read each instruction.
				for (u32 p = 0; p < fn.Count(); ++p)
					operands += fn.At(p).OperandCount() + (fn.At(p).m_ExternalIndex != kInvalidIndex ? 1u : 0u);
			}
			benchmark::DoNotOptimize(operands);
		}
		state.SetItemsProcessed(state.iterations() * state.range(0) * 5);
	}
}

BENCHMARK(BM_StoragePasses)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotAndWalkFloor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Storage value ranges: the starting ranges of the spawn programs, and one
// range per external settled over every program of the layer.
#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_nodegraph_build_options.h"

#include "kr_containers_array.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_ranges_builder.h"
#include "cp_ir_optimizer_stats.h"

#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			typedef Compiler::IR::CRegID	CRegID;

			// Gives all four lanes the same bounds. The bounds are raw bits, and the word beside
			// each one is 1 when the bound itself belongs to the range and 0 when it does not.
			SValueRange	Uniform(u32 lo, s32 loWord, u32 hi, s32 hiWord)
			{
				SValueRange	r;
				for (u32 l = 0; l < 4; ++l)
				{
					r.Min[l] = lo;
					r.MinInclusive[l] = loWord;
					r.Max[l] = hi;
					r.MaxInclusive[l] = hiWord;
				}
				return r;
			}
			constexpr u32	kOneBits = 0x3F800000u;
			constexpr u32	kPosInfBits = 0x7F800000u;
			SValueRange	ZeroPointRange() { return Uniform(0, 1, 0, 1); }
			SValueRange	UnitRange() { return Uniform(0, 1, kOneBits, 1); }
			// From 0 inclusive up to, but not including, positive infinity: a time step can be any
			// finite length but not negative.
			SValueRange	TimeStepRange() { return Uniform(0, 1, kPosInfBits, 0); }

			bool	HasType(const CCompilerIRExternalsDef::SExternal &e) { return e.m_Type != BaseType_Class && Compiler::IsValidBaseType(e.m_Type); }
			bool	DeclaredWritable(const CCompilerIRExternalsDef::SExternal &e) { return (e.m_Restrictions & 2u) != 0; }

			// Views the stored bytes as a range in place, so writing through the reference changes
			// the external list itself.
			SValueRange	&AsRange(SCompilerIRExternalRange &r) { return *reinterpret_cast<SValueRange*>(r.m_Bytes); }
			const SValueRange	&AsRange(const SCompilerIRExternalRange &r) { return *reinterpret_cast<const SValueRange*>(r.m_Bytes); }

			u32		FirstNamed(const CCompilerIRExternalsDef &externals, const CStringId &name)
			{
				for (u32 i = 0; i < externals.Count(); ++i)
				{
					if (externals[i].m_Name == name)
						return i;
				}
				return kInvalidIndex;
			}

			struct SNames
			{
				CStringId	m_LifeRatio{ "self.lifeRatio" };
				CStringId	m_InvLife{ "self.invLife" };
				CStringId	m_SceneDt{ "scene.dt" };
				CStringId	m_EffectDt{ "effect.dt" };
			};

			// A name that is missing from the list is no error; the ranges then stay unchanged.
			// The array must be indexed like the external list.
			void	SetNamed(TArray<SValueRange> &w, const CCompilerIRExternalsDef &externals, const CStringId &name, const SValueRange &range)
			{
				const u32	i = FirstNamed(externals, name);
				if (i != kInvalidIndex)
					w[i] = range;
			}

			// Runs the range analysis of one program from `w` and writes into
			// `out` what each external holds when the program ends.
			bool	AnalyseAgainst(CCompilerIR &ir, const TArray<SValueRange> &w, TArray<SValueRange> &out,
								   const SIROptimizerOptions &options, CCompilerMessageStream *messages)
			{
				// False means that the program could not be analysed, and the contents of out must
				// then not be used.
				if (ir.Function() == nullptr)
					return false;
				CCompilerIRFunctionEditor	editor(messages);
				if (!editor.Begin(&ir, ir.Function()))
					return false;
				bool	ok = false;
				{
					CCompilerIRRangesBuilder	builder(&editor);
					const u32	n = w.Count();
					if (ir.Externals().Count() == n && builder.Prepare(TMemoryView<const SValueRange>(w.Data(), n)) && builder.Analyze(options))
					{
						// Starting from the entry ranges means that an external this program does
						// not store to leaves with the range it came in with.
						for (u32 i = 0; i < n; ++i)
							out[i] = w[i];
						const Compiler::IR::CFunction	&fn = *ir.Function();
						for (u32 p = 0; p < fn.Count(); ++p)
						{
							const Compiler::IR::SOp_Generic	&op = fn.At(p);
							if (op.m_Opcode != Compiler::IR::Opcode_StoreToExternal || op.m_ExternalIndex >= n || op.OperandCount() == 0)
								continue;
							// Stores are visited in program order, so the last one decides. A
							// store without a known range leaves the earlier result standing.
							const SValueRange	*range = nullptr;
							builder.GetRange(op.Operand(0), range);
							if (range != nullptr)
								out[op.m_ExternalIndex] = *range;
						}
						ok = true;
					}
				}
				editor.CommitRegisterCounts();
				return ok;
			}
		}

		// Blank means that every lane is an empty interval: equal bounds, both exclusive.
		// Zero-filled bytes are blank, while the point range at 0 is not, because its bounds are
		// inclusive.
		bool	IsBlankRange(const SValueRange &r)
		{
			for (u32 l = 0; l < 4; ++l)
			{
				if (r.MinInclusive[l] != 0 || r.MaxInclusive[l] != r.MinInclusive[l] || r.Min[l] != r.Max[l])
					return false;
			}
			return true;
		}

		// Numeric and bool types start as exactly zero, whose bits are the same for each of them.
		// Other types get a range that IsBlankRange still accepts.
		SValueRange	ResetRange(s32 type)
		{
			const s32	scalar = Compiler::ScalarTypeOf(type);
			if (type == BaseType_Quaternion || scalar == BaseType_Bool || scalar == BaseType_Int || scalar == BaseType_Float)
				return ZeroPointRange();
			return Uniform(0, 0, 0, 0);
		}

		void	FullRangeInPlace(SValueRange &range, s32 type)
		{
			SValueRange::SetFull(range, type);
		}

		void	InitExternalRanges(CCompilerIR &ir)
		{
			CCompilerIRExternalsDef	&ex = ir.Externals();
			for (u32 i = 0; i < ex.Count(); ++i)
			{
				SValueRange	&r = AsRange(ex.RangeAt(i));
				// A range that already says something is left alone, and so is an external with
				// restriction bit 2.
				if (HasType(ex[i]) && IsBlankRange(r) && !DeclaredWritable(ex[i]))
					r = ResetRange(ex[i].m_Type);
			}
			const SNames	names;
			// These four are set to zero even if they already hold a range, unlike the externals
			// in the loop above.
			for (const CStringId *name : { &names.m_LifeRatio, &names.m_InvLife, &names.m_SceneDt, &names.m_EffectDt })
			{
				const u32	i = FirstNamed(ex, *name);
				if (i != kInvalidIndex)
					AsRange(ex.RangeAt(i)) = ZeroPointRange();
			}
		}

		bool	InitStorageRanges(CFrontendStageTable &stages)
		{
			for (u32 s = 0; s < stages.Count(); ++s)
			{
				const PCompilerIR	&spawn = stages[s].m_IRs[SSimStageIRs::Slot_Spawn];
				if (spawn != nullptr)
					InitExternalRanges(*spawn);
			}
			return true;
		}

		// Keeps one working range per external in w and passes it through the spawn programs, the
		// varying programs and then the rate programs, which repeat until nothing changes. Each
		// program is analysed against w and its result merged back. All programs must list the
		// same externals in the same order. The final ranges are written to the programs after the
		// last phase, so a failure before that returns without them.
		bool	SolveStorageRanges(TMemoryView<const PCompilerIR> spawn, TMemoryView<const PCompilerIR> varying,
								   TMemoryView<const PCompilerIR> rates, const SEffectBuildOptions &buildOptions,
								   const SIROptimizerOptions &optimizerOptions, CCompilerMessageStream *messages,
								   SStorageRangeStats *outStats)
		{
			SStorageRangeStats	stats;
			if (outStats != nullptr)
				*outStats = stats;
			// Without a spawn program nothing settles anything: no change.
			if (spawn.Count() == 0)
				return true;
			const CCompilerIR				&ref = *spawn[0];
			const CCompilerIRExternalsDef	&rx = ref.Externals();
			const u32	n = rx.Count();
			if (n == 0)
				return true;

			TArray<SValueRange>				w, out;
			TArray<SRangeChangeCounters>	counters;
			TArray<u8>						settled;
			if (!w.Resize(n) || !out.Resize(n) || !counters.Resize(n) || !settled.Resize(n))
				return false;
			for (u32 i = 0; i < n; ++i)
			{
				std::memset(&w[i], 0, sizeof(SValueRange));
				counters[i] = SRangeChangeCounters();
				settled[i] = 1;
				if (!HasType(rx[i]))
					continue;
				const SValueRange	&r = AsRange(rx.RangeAt(i));
				w[i] = IsBlankRange(r) && !DeclaredWritable(rx[i]) ? ResetRange(rx[i].m_Type) : r;
			}
			const SNames	names;
			SetNamed(w, rx, names.m_SceneDt, ZeroPointRange());
			SetNamed(w, rx, names.m_EffectDt, ZeroPointRange());

			// Spawn: each program starts from what the previous ones left.
			for (u32 k = 0; k < spawn.Count(); ++k)
			{
				// Spawn results replace w without a union, because each program's out already
				// carries over what it did not store.
				if (!AnalyseAgainst(*spawn[k], w, out, optimizerOptions, messages))
					return false;
				for (u32 i = 0; i < n; ++i)
					w[i] = out[i];
			}

			// These have to wait until spawn is done, which sees zero time steps. From here on
			// time passes, so the steps open up to any finite length and the life ratio to 0
			// through 1.
			SetNamed(w, rx, names.m_LifeRatio, UnitRange());
			SetNamed(w, rx, names.m_SceneDt, TimeStepRange());
			SetNamed(w, rx, names.m_EffectDt, TimeStepRange());

			// Varying: a program that reads an external may leave the old value
			// in it, one that only writes replaces it.
			for (u32 k = 0; k < varying.Count(); ++k)
			{
				const CCompilerIR	&ir = *varying[k];
				if (!AnalyseAgainst(*varying[k], w, out, optimizerOptions, messages))
					return false;
				for (u32 i = 0; i < n; ++i)
				{
					if (!HasType(rx[i]))
						continue;
					// If w holds 0 to 0 and the program stores 2 to 5, an external that is not
					// read becomes 2 to 5, while one that is read gets the union with the old 0.
					if ((ir.Externals()[i].m_Access & 1u) == 0)
						w[i] = out[i];
					else
					{
						SValueRange	u;
						SValueRange::Union(u, w[i], out[i], rx[i].m_Type, false);
						w[i] = u;
					}
				}
			}

			// Widening: bounded by M iterations and by the per-bound counters.
			const u32	m = buildOptions.m_StoVrpPasses;
			const u32	t = buildOptions.m_StoVrpChanges;
			bool		converged = false;
			for (u32 iteration = 0; iteration < m && !converged; ++iteration)
			{
				++stats.m_WideningIterations;
				bool	changed = false;
				for (u32 k = 0; k < rates.Count(); ++k)
				{
					if (!AnalyseAgainst(*rates[k], w, out, optimizerOptions, messages))
						return false;
					for (u32 i = 0; i < n; ++i)
					{
						if (!HasType(rx[i]))
						{
							settled[i] = 1;
							continue;
						}
						const s32	type = rx[i].m_Type;
						SValueRange	u;
						SValueRange::Union(u, w[i], out[i], type, true);
						// Records which bounds the union moved. If none did, this program adds
						// nothing new for the external.
						const SRangeChangeCounters	flags = SRangeChangeCounters::CompareBounds(w[i], u);
						if (!SRangeChangeCounters::AnyChanged(flags, 0))
						{
							settled[i] = 1;
							continue;
						}
						SValueRange	full;
						std::memset(&full, 0, sizeof(full));
						SValueRange::SetFull(full, type);
						w[i] = SRangeChangeCounters::WidenByCounters(counters[i], u, full, t);
						// The counters end slow growth: an external whose count has passed t + 1
						// no longer reports a change, so it cannot hold up the loop. With t at 2,
						// a count of 3 still goes on and a count of 4 stops.
						if (SRangeChangeCounters::AllAtMost(counters[i], t + 1))
						{
							SRangeChangeCounters::Add(counters[i], flags);
							settled[i] = 0;
							changed = true;
						}
						else
							settled[i] = 1;
					}
				}
				converged = !changed;
			}
			// The passes ran out while something was still moving. Those externals jump to their
			// full range, and the others must then be checked against these wider inputs.
			if (!converged)
			{
				for (u32 i = 0; i < n; ++i)
				{
					if (settled[i] == 0)
					{
						SValueRange::SetFull(w[i], rx[i].m_Type);
						settled[i] = 1;
					}
				}
				// Settling: only ever widens to the full range, so each changing
				// iteration puts at least one more external at its full range;
				// externals + 1 iterations are enough. Whatever still changed in
				// the last one already holds its full range.
				if (rates.Count() != 0)
				{
					for (u32 iteration = 0; iteration <= n; ++iteration)
					{
						++stats.m_SettlingIterations;
						bool	changed = false;
						for (u32 k = 0; k < rates.Count(); ++k)
						{
							if (!AnalyseAgainst(*rates[k], w, out, optimizerOptions, messages))
								return false;
							for (u32 i = 0; i < n; ++i)
							{
								if (!HasType(rx[i]))
									continue;
								SValueRange	u;
								SValueRange::Union(u, w[i], out[i], rx[i].m_Type, false);
								// No gradual widening here: any difference in the bytes sends the
								// external straight to its full range, which is what limits the
								// number of iterations.
								if (std::memcmp(&u, &w[i], sizeof(SValueRange)) != 0)
								{
									SValueRange::SetFull(w[i], rx[i].m_Type);
									changed = true;
								}
							}
						}
						if (!changed)
							break;
					}
				}
			}

			// All programs receive the same settled ranges, whichever phase they took part in.
			for (const TMemoryView<const PCompilerIR> *list : { &spawn, &varying, &rates })
			{
				for (u32 k = 0; k < list->Count(); ++k)
				{
					CCompilerIRExternalsDef	&ex = (*list)[k]->Externals();
					for (u32 i = 0; i < n && i < ex.Count(); ++i)
					{
						if (HasType(ex[i]))
							AsRange(ex.RangeAt(i)) = w[i];
					}
				}
			}
			if (outStats != nullptr)
				*outStats = stats;
			return true;
		}

		// Sorts the programs into the three groups by slot and hands them to the solver. Stage
		// order is kept within each group, which matters for spawn, where each program starts from
		// the results of the one before.
		bool	PropagateStorageRanges(CFrontendBuildScope &scope, CFrontendStageTable &stages, SStorageRangeStats *outStats)
		{
			TArray<PCompilerIR>	spawn, varying, rates;
			bool				ok = true;
			for (u32 s = 0; s < stages.Count() && ok; ++s)
			{
				const SSimStageIRs	&stage = stages[s];
				for (u32 slot = 0; slot < SSimStageIRs::Slot__Count && ok; ++slot)
				{
					const PCompilerIR	&ir = stage.m_IRs[slot];
					if (ir == nullptr)
						continue;
					// Every slot other than spawn and varying goes into the group that is repeated
					// until its ranges settle.
					TArray<PCompilerIR>	&list = slot == SSimStageIRs::Slot_Spawn ? spawn : slot == SSimStageIRs::Slot_EvolveVarying ? varying : rates;
					ok = list.PushBack(ir) != kInvalidIndex;
				}
			}
			if (!ok)
				return false;
			SIROptimizerOptions	options;
			scope.MakeOptimizerOptions(options);
			return SolveStorageRanges(TMemoryView<const PCompilerIR>(spawn.Data(), spawn.Count()),
									  TMemoryView<const PCompilerIR>(varying.Data(), varying.Count()),
									  TMemoryView<const PCompilerIR>(rates.Data(), rates.Count()),
									  scope.BuildOptions(), options, scope.Messages(), outStats);
		}
	}
}

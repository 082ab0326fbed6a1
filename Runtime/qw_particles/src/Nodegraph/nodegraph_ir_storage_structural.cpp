// The structural storage merge: two storages whose values every program
// computes the same way, even through different registers, hold the same
// value and become one.
#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_frontend_scope.h"
#include "nodegraph_ir_split_shared.h"

#include "kr_containers_array.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace SplitShared;

		namespace
		{
			// Pairs compared at most; past it two computations count as
			// different, which only keeps storage apart.
			constexpr u32	kMaxComparedPairs = 4096;

			// The two positions index the same function, and order counts: (3, 7) and (7, 3) are
			// separate entries in the list of compared pairs.
			struct SPair
			{
				u32		m_A;
				u32		m_B;
			};

			// Class-typed and invalid externals stay out of the merge, which only replaces plain
			// values.
			bool	HasType(const CCompilerIRExternalsDef::SExternal &e) { return e.m_Type != BaseType_Class && Compiler::IsValidBaseType(e.m_Type); }
		}

		// Walks back through operand 0 from `position` and returns the first definition that is
		// not a copy. A store at 9 reading a copy at 6 of an add at 2 gives 2. The result is
		// kInvalidIndex when an instruction on the way has no operands or a value has no
		// definition.
		u32		FollowPathSource(const CCompilerIRFunctionEditor &editor, u32 position)
		{
			const Compiler::IR::CFunction	*fn = editor.Function();
			if (fn == nullptr)
				return kInvalidIndex;
			// The guard bounds the walk by the instruction count, so copies that feed each other
			// end in kInvalidIndex and not in an endless loop.
			for (u32 guard = 0; guard <= fn->Count(); ++guard)
			{
				if (position >= fn->Count() || fn->At(position).OperandCount() == 0)
					return kInvalidIndex;
				const u32	d = DefiningOf(editor, fn->At(position).Operand(0));
				if (d == kInvalidIndex || !editor.IsCopy(d))
					return d;
				position = d;
			}
			return kInvalidIndex;
		}

		// Compares the two operand trees in step with an explicit stack and returns true only once
		// no pair is left to check. Failed allocations and bad positions give false, which keeps
		// storage apart. `externalMap` holds the register each external is known to hold; an
		// invalid entry means the value is not known.
		bool	IsSameComputation(const CCompilerIRFunctionEditor &editor, const CCompilerIR &ir, u32 a, u32 b, TMemoryView<const Compiler::IR::CRegID> externalMap)
		{
			const Compiler::IR::CFunction	*fn = editor.Function();
			if (fn == nullptr)
				return false;
			TArray<SPair>	stack, seen;
			if (stack.PushBack(SPair{ a, b }) == kInvalidIndex)
				return false;
			while (!stack.Empty())
			{
				const SPair	pair = stack.Last();
				stack.PopBack();
				if (pair.m_A >= fn->Count() || pair.m_B >= fn->Count())
					return false;
				if (pair.m_A == pair.m_B)
					continue;
				bool	known = false;
				// A pair met before is taken as equal: if it does differ, its own comparison
				// returns false for the whole walk. This also ends loops in the data flow and
				// visits shared operands once.
				for (const SPair &s : seen)
					known = known || (s.m_A == pair.m_A && s.m_B == pair.m_B);
				if (known)
					continue;
				if (seen.Count() >= kMaxComparedPairs || seen.PushBack(pair) == kInvalidIndex)
					return false;
				const SOp	&x = fn->At(pair.m_A), &y = fn->At(pair.m_B);
				if (x.SameShape(y))
				{
					// Two calls with equal arguments may still return different values unless the
					// function is flagged pure. An index outside the function table counts as
					// impure.
					if (x.m_Opcode == Compiler::IR::Opcode_FunctionCall &&
						(x.m_SubOp >= ir.ExternalFunctions().Count() || (ir.ExternalFunctions()[x.m_SubOp].m_Flags & SCompilerIRExternalFunction::Flag_Pure) == 0))
						return false;
				}
				else
				{
					// Instructions of different shape can still match as loads of two externals
					// that are known to hold the same register.
					const bool	loads = x.m_Opcode == Compiler::IR::Opcode_LoadExternal && y.m_Opcode == Compiler::IR::Opcode_LoadExternal &&
										x.m_ExternalIndex < externalMap.Count() && y.m_ExternalIndex < externalMap.Count();
					if (!loads || !externalMap[x.m_ExternalIndex].Valid() || externalMap[x.m_ExternalIndex] != externalMap[y.m_ExternalIndex])
						return false;
					continue;
				}
				if (x.m_Opcode == Compiler::IR::Opcode_LoadExternal && x.m_ExternalIndex != y.m_ExternalIndex)
				{
					if (x.m_ExternalIndex >= externalMap.Count() || y.m_ExternalIndex >= externalMap.Count() ||
						!externalMap[x.m_ExternalIndex].Valid() || externalMap[x.m_ExternalIndex] != externalMap[y.m_ExternalIndex])
						return false;
				}
				for (u32 i = 0; i < x.OperandCount(); ++i)
				{
					const CRegID	ra = editor.ResolveRegister(x.Operand(i)), rb = editor.ResolveRegister(y.Operand(i));
					const u32		da = DefiningOf(editor, ra), db = DefiningOf(editor, rb);
					if (da == kInvalidIndex && db == kInvalidIndex)
					{
						// Without definitions there is nothing further to walk, so only the same
						// register counts as equal.
						if (ra != rb)
							return false;
						continue;
					}
					if (da == pair.m_A || db == pair.m_B)
						continue;
					if (da == kInvalidIndex || db == kInvalidIndex || stack.PushBack(SPair{ da, db }) == kInvalidIndex)
						return false;
				}
			}
			return true;
		}

		// Records the value each stage stores into each external, then compares externals pairwise
		// and rewrites every program for each match. When collecting fails, no merge starts and
		// the result is false.
		bool	MergeStructurallyEqualStorage(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			const SStageSlot	first = stages.First();
			if (stages.IsEnd(first))
				return true;
			const CCompilerIRExternalsDef	&ref = stages.At(first)->Externals();
			const u32	n = ref.Count();
			struct SEntry
			{
				u32		m_Editor = kInvalidIndex;
				CRegID	m_Value;
			};
			TArray<CRegID>						map;
			// One row of five entries per external, one entry per stage slot: external 2 in slot 3
			// sits at 2 * 5 + 3 = 13.
			TArray<SEntry>						table;
			TArray<CCompilerIRFunctionEditor*>	editors;
			TArray<CCompilerIR*>				irs;
			bool	ok = map.Resize(n) && table.Resize(u64(n) * 5);
			for (SStageSlot s = first; ok && !stages.IsEnd(s); s = stages.Next(s))
			{
				CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					continue;
				CCompilerIRFunctionEditor	*editor = Mem::New<CCompilerIRFunctionEditor>(scope.Messages());
				const u32	index = editor != nullptr ? editors.PushBack(editor) : kInvalidIndex;
				if (index == kInvalidIndex)
				{
					// The cleanup at the end frees only editors in the list, so one that was not
					// added must be freed here.
					Mem::Delete(editor);
					ok = false;
					break;
				}
				ok = irs.PushBack(&ir) != kInvalidIndex && editor->Begin(&ir, ir.Function());
				// Slots above 4 have no column in the table, but their editors are already listed,
				// so the rewrite below still reaches those programs.
				if (!ok || s.m_Slot > 4)
					continue;
				const Compiler::IR::CFunction	&fn = *ir.Function();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const SOp	&op = fn.At(p);
					if (op.m_Opcode != Compiler::IR::Opcode_StoreToExternal || op.m_ExternalIndex >= n)
						continue;
					// A later store to the same external overwrites the entry, so the last store
					// of the program is the one compared.
					table[op.m_ExternalIndex * 5 + s.m_Slot] = SEntry{ index, op.Operand(0) };
					map[op.m_ExternalIndex] = s.m_Slot == 0 ? op.Operand(0) : CRegID();
				}
			}

			bool	mergedAny = false;
			// A merge can make further pairs equal through the map, so passes repeat until one
			// merges nothing.
			for (bool merged = ok; merged;)
			{
				merged = false;
				for (u32 i = 0; i < n; ++i)
				{
					if (!HasType(ref[i]))
						continue;
					for (u32 o = i + 1; o < n; ++o)
					{
						if (ref[o].m_Type != ref[i].m_Type)
							continue;
						const CRegID	keptI = map[i], keptO = map[o];
						// While the pair is compared, both externals stand for their slot 0
						// values; the former entries return before any rewrite.
						map[i] = table[i * 5].m_Value;
						map[o] = table[o * 5].m_Value;
						bool	equal = true, structural = false;
						for (u32 k = 0; k < 5 && equal; ++k)
						{
							const SEntry	&u = table[i * 5 + k], &v = table[o * 5 + k];
							if (!u.m_Value.Valid() || !v.m_Value.Valid())
							{
								// A slot that neither external writes agrees; a slot that only one
								// writes keeps them apart.
								equal = !u.m_Value.Valid() && !v.m_Value.Valid();
								continue;
							}
							if (u.m_Value.Class() == v.m_Value.Class() && u.m_Value.Index() == v.m_Value.Index())
								continue;
							if (u.m_Value.Class() == v.m_Value.Class() && u.m_Value.IsConstant())
							{
								equal = false;
								continue;
							}
							// Instruction positions mean something only within one function, so
							// values from different editors are not compared.
							equal = u.m_Editor == v.m_Editor && u.m_Editor != kInvalidIndex;
							if (equal)
							{
								const CCompilerIRFunctionEditor	&editor = *editors[u.m_Editor];
								equal = IsSameComputation(editor, *irs[u.m_Editor], editor.GetDefiningInstruction(u.m_Value), editor.GetDefiningInstruction(v.m_Value),
														  TMemoryView<const CRegID>(map.Data(), map.Count()));
								structural = structural || equal;
							}
						}
						map[i] = keptI;
						map[o] = keptO;
						// At least one slot must match by structure. Rows that are already
						// identical do not qualify, which is also why a merged pair is not merged
						// again and the passes end.
						if (!equal || !structural)
							continue;

						for (u32 k = 0; k < editors.Count(); ++k)
						{
							CCompilerIRFunctionEditor	&editor = *editors[k];
							Compiler::IR::CFunction		&fn = *editor.Function();
							u32	si = kInvalidIndex, so = kInvalidIndex, li = kInvalidIndex, lo = kInvalidIndex;
							for (u32 p = 0; p < fn.Count(); ++p)
							{
								const SOp	&op = fn.At(p);
								const bool	store = op.m_Opcode == Compiler::IR::Opcode_StoreToExternal, load = op.m_Opcode == Compiler::IR::Opcode_LoadExternal;
								if (op.m_ExternalIndex == i)
								{
									si = store ? p : si;
									li = load ? p : li;
								}
								else if (op.m_ExternalIndex == o)
								{
									so = store ? p : so;
									lo = load ? p : lo;
								}
							}
							if (lo != kInvalidIndex)
							{
								fn.At(lo).m_ExternalIndex = i;
								if (li != kInvalidIndex)
								{
									// The earlier load has to survive, because its result is
									// defined ahead of all users of both. With loads at 3 and 7,
									// the one at 7 goes and its users read the result of 3.
									const u32	later = li > lo ? li : lo, earlier = li > lo ? lo : li;
									editor.KillInstruction(later, fn.At(earlier).m_Result);
								}
							}
							if (so != kInvalidIndex && si == kInvalidIndex)
							{
								fn.At(so).m_ExternalIndex = i;
								map[i] = fn.At(so).Operand(0);
							}
							else if (so != kInvalidIndex)
							{
								// Both stores take the earlier store's operand, which is defined
								// before either. With stores at 10 and 14, the operand of 14 might
								// be computed only at 12, too late for the store at 10.
								const CRegID	value = fn.At(si < so ? si : so).Operand(0);
								fn.At(si).m_Operands[0] = value;
								fn.At(so).m_Operands[0] = value;
								map[i] = value;
							}
						}
						map[o] = map[i];
						for (u32 k = 0; k < 5; ++k)
							table[o * 5 + k] = table[i * 5 + k];
						merged = true;
						mergedAny = true;
					}
				}
			}

			for (u32 k = 0; k < editors.Count(); ++k)
			{
				if (ok && mergedAny)
					editors[k]->CommitRegisterCounts();
				Mem::Delete(editors[k]);
			}
			if (ok && mergedAny)
			{
				// Loads and stores have moved between externals, so usage is rebuilt for each
				// program.
				for (CCompilerIR *ir : irs)
					ir->UpdateExternalsUsage();
			}
			return ok;
		}
	}
}

// The simulation-fence split of an evolve IR: fence calls, their order, the
// stage of every instruction, and one program per stage with the values that
// cross stages carried in storage.
#include "nodegraph_ir_split_shared.h"

#include "ps_nodegraph_frontend_scope.h"

#include "kr_string.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace Compiler::IR;
		using namespace SplitShared;

		namespace
		{
			// Marks an unset fence id, order or stage. Calls carrying this id are skipped, so no
			// real fence can look like a dropped entry.
			constexpr u32	kNone = 0xFFFFFFFFu;
			// A call whose effects are observable (the side-effect bit of its record).
			constexpr u32	kSideEffectFlag = 1u << 7;

			enum : u8
			{
				// Bits, because an entry collects the flags of all calls that share its fence id.
				Fence_General = 1,
				Fence_SpatialQuery = 2,
				Fence_SpatialWrite = 4,
			};

			// One fence, shared by the calls with the same id. Entries are referred to by their
			// index in the array, so a merged fence is emptied in place and never erased.
			struct SFenceEntry
			{
				u32				m_Id = kNone;
				// Starts as the rank by id, and becomes the stage number once ordering and merging
				// are done.
				u32				m_Order = kNone;
				TArray<u32>		m_Dependencies;		// entry indices
				u8				m_Flags = 0;
				bool			Live() const { return m_Id != kNone; }
			};

			bool	StartsWith(CStringView text, const char *prefix)
			{
				const u32	n = Strings::Length(prefix);
				if (text.Length() < n)
					return false;
				for (u32 i = 0; i < n; ++i)
				{
					if (text[i] != prefix[i])
						return false;
				}
				return true;
			}

			// Whether the call is a fence call, and its flag.
			bool	ClassifyCall(const CCompilerIR &ir, const SOp &call, u8 &outFlag)
			{
				outFlag = 0;
				const TMemoryView<const SCompilerIRExternalFunction>	functions = ir.ExternalFunctions();
				// A function index outside the table counts as having no side effects.
				const bool			sideEffects = call.m_SubOp < functions.Count() && (functions[call.m_SubOp].m_Flags & kSideEffectFlag) != 0;
				const CStringView	name = CStringId::FromId(call.m_NameWord).ToStringView();
				// Without an external object, only a call with side effects can be a fence, and
				// debug calls and appendPayload are left out.
				if (call.m_ExternalIndex >= ir.Externals().Count())
				{
					if (!sideEffects || StartsWith(name, "debug.") || name == CStringView("appendPayload"))
						return false;
					outFlag = Fence_General;
					return true;
				}
				// On a spatial layer, an allocate or append call without side effects is still a
				// fence call but adds no flag, so it does not change what its fence may merge
				// with.
				if (ir.Externals()[call.m_ExternalIndex].m_TypeName != CStringId("SpatialLayerType"))
					outFlag = Fence_General;
				else if (sideEffects)
					outFlag = Fence_SpatialWrite;
				else if (!StartsWith(name, "allocate") && !StartsWith(name, "append"))
					outFlag = Fence_SpatialQuery;
				return true;
			}

			// Adding a known dependency succeeds without a second entry; false means only that the
			// array could not grow.
			bool	AddDependency(TArray<SFenceEntry> &entries, u32 entry, u32 dependency)
			{
				TArray<u32>	&deps = entries[entry].m_Dependencies;
				for (u32 d : deps)
				{
					if (d == dependency)
						return true;
				}
				return deps.PushBack(dependency) != kInvalidIndex;
			}

			// Orders 0, 1, ... by fence id, then swaps until every fence comes
			// after its dependencies; false when the bounded passes do not settle.
			bool	OrderFences(TArray<SFenceEntry> &entries)
			{
				const u32	n = entries.Count();
				for (u32 i = 0; i < n; ++i)
				{
					// The order is the number of smaller ids. Ids are unique among entries, so ids
					// 7, 3, 12 get 1, 0, 2, and the later swaps keep the orders distinct.
					u32	order = 0;
					for (u32 j = 0; j < n; ++j)
						order += entries[j].m_Id < entries[i].m_Id ? 1u : 0u;
					entries[i].m_Order = order;
				}
				bool	swapped = false;
				// Two fences that depend on each other swap back and forth in every pass. The
				// bound of n passes ends that, and a swap in the last pass is reported as failure.
				for (u32 pass = 0; pass < n; ++pass)
				{
					swapped = false;
					for (SFenceEntry &s : entries)
					{
						for (u32 d : s.m_Dependencies)
						{
							SFenceEntry	&p = entries[d];
							if (s.m_Order < p.m_Order)
							{
								const u32	t = s.m_Order;
								s.m_Order = p.m_Order;
								p.m_Order = t;
								swapped = true;
							}
						}
					}
					if (!swapped)
						break;
				}
				return !swapped;
			}

			// A fence of spatial writes only joins the fence of spatial queries
			// right before it.
			u32		MergeSpatialWrites(TArray<SFenceEntry> &entries, TArray<u32> &fenceOf)
			{
				u32	live = entries.Count();
				for (u32 i = 0; i < entries.Count(); ++i)
				{
					SFenceEntry	&w = entries[i];
					// The flags must be exactly the write bit; a fence that also holds a query or
					// general call keeps its own stage.
					if (!w.Live() || w.m_Flags != Fence_SpatialWrite || w.m_Order == 0)
						continue;
					u32	target = kNone;
					for (u32 j = 0; j < entries.Count(); ++j)
					{
						if (entries[j].Live() && entries[j].m_Order == w.m_Order - 1)
							target = j;
					}
					// Once a write has joined, the target carries the write bit and takes no
					// second write fence.
					if (target == kNone || (entries[target].m_Flags & (Fence_General | Fence_SpatialWrite)) != 0)
						continue;
					entries[target].m_Flags |= Fence_SpatialWrite;
					for (u32 &f : fenceOf)
					{
						if (f == i)
							f = target;
					}
					const u32	dropped = w.m_Order;
					w.m_Id = kNone;
					w.m_Dependencies.Clear();
					w.m_Flags = 0;
					// Closes the gap so that orders stay 0 to live - 1 and can serve as stage
					// indices. With a query at 0, a write at 1 and a general fence at 2, the write
					// joins 0 and the general fence moves to 1.
					for (SFenceEntry &e : entries)
					{
						if (e.Live() && e.m_Order > dropped)
							--e.m_Order;
					}
					--live;
				}
				return live;
			}

			// A value computed in one stage and read in another.
			struct SStageCarry
			{
				CRegID	m_Register;
				u32		m_Defining = kInvalidIndex;
				u32		m_External = kInvalidIndex;		// carry external, or none
			};
		}

		// Without fences, or with a single stage left, the input program itself is returned rather
		// than a copy. A null or empty program gives no stages and still succeeds. Otherwise the
		// carry externals are added to the input's own table.
		bool	SplitEvolveAtFences(CFrontendBuildScope &scope, const PCompilerIR &evolve, TArray<PCompilerIR> &outStages)
		{
			outStages.Clear();
			if (evolve == nullptr || evolve->Function() == nullptr || evolve->Function()->Count() == 0)
				return true;
			CCompilerIR			&ir = *evolve;
			const PFunction		fn = ir.Function();
			CScopedEditor		editor(scope.Messages());
			if (!editor.Begin(&ir, fn))
				return false;
			const u32	count = fn->Count();

			// Fence calls, and the fence each instruction depends on.
			TArray<SFenceEntry>	entries;
			TArray<u32>			fenceOf;		// entry index, later the stage
			TArray<u8>			isFenceCall;
			if (!fenceOf.Resize(count) || !isFenceCall.Resize(count))
				return false;
			for (u32 p = 0; p < count; ++p)
			{
				fenceOf[p] = kNone;
				isFenceCall[p] = 0;
			}
			for (u32 p = 0; p < count; ++p)
			{
				const SOp	&call = fn->At(p);
				u8			flag = 0;
				if (call.m_Opcode != Opcode_FunctionCall || !ClassifyCall(ir, call, flag))
					continue;
				const u32	id = Fence(call);
				if (id == 0 || id == kNone)
					continue;
				u32	f = kNone;
				for (u32 e = 0; e < entries.Count() && f == kNone; ++e)
					f = entries[e].m_Id == id ? e : kNone;
				if (f == kNone)
				{
					f = entries.Count();
					if (entries.Emplace() == kInvalidIndex)
						return false;
					entries[f].m_Id = id;
				}
				entries[f].m_Flags |= flag;
				isFenceCall[p] = 1;
				// This call was already claimed as a reader of another fence, so its own fence
				// must come after that one. It then moves to its own fence.
				if (fenceOf[p] != kNone && fenceOf[p] != f && !AddDependency(entries, f, fenceOf[p]))
					return false;
				fenceOf[p] = f;
				// What reads the fence's results belongs to it.
				for (u32 q = p + 1; q < count; ++q)
				{
					const SOp	&op = fn->At(q);
					if (op.m_Opcode == Opcode_NOP)
						continue;
					bool	reads = false;
					for (u32 i = 0; i < op.OperandCount() && !reads; ++i)
					{
						const u32	d = DefiningOf(*editor, op.m_Operands[i]);
						// Readers are marked as the scan advances, so an instruction reading a
						// marked reader is caught too. One forward pass is enough as long as
						// definitions precede their uses.
						reads = d != kInvalidIndex && fenceOf[d] == f;
					}
					if (!reads)
						continue;
					// An instruction that reads results of two fences ends up in the one handled
					// last, and the dependency makes that fence run after the other.
					if (fenceOf[q] != kNone && fenceOf[q] != f && !AddDependency(entries, f, fenceOf[q]))
						return false;
					fenceOf[q] = f;
				}
			}
			if (entries.Count() == 0)
				return outStages.PushBack(evolve) != kInvalidIndex;

			if (!OrderFences(entries))
			{
				scope.ReportError(45, CCompilerMessageStream::EmptyLocation(), "internal error: failed to order fences");
				return false;
			}
			const u32	stageCount = MergeSpatialWrites(entries, fenceOf);
			TArray<u32>	&stageOf = fenceOf;
			for (u32 &s : stageOf)
				s = s != kNone ? entries[s].m_Order : kNone;
			if (stageCount == 1)
				return outStages.PushBack(evolve) != kInvalidIndex;

			// Everything else runs in the earliest stage that a reader needs it in.
			const u32	appendPayload = CStringId("appendPayload").Id();
			const u32	initPayload = CStringId("initPayload").Id();
			const u32	appendPayloadSL = CStringId("appendPayloadSL").Id();
			// Going backwards visits readers before the instruction that defines their operand, so
			// a definition's stage takes in all its readers before its own operands are placed.
			for (u32 p = count; p-- > 0;)
			{
				const SOp	&r = fn->At(p);
				if (r.m_Opcode == Opcode_NOP)
					continue;
				// No reader or fence has placed this instruction, for example because it only
				// writes. It goes to the latest stage among its placed operands, or to stage 0 if
				// there is none.
				if (stageOf[p] == kNone)
				{
					u32	highest = 0;
					for (u32 i = 0; i < r.OperandCount(); ++i)
					{
						const u32	d = DefiningOf(*editor, r.m_Operands[i]);
						if (d != kInvalidIndex && stageOf[d] != kNone && stageOf[d] > highest)
							highest = stageOf[d];
					}
					stageOf[p] = highest;
				}
				auto	callResult = [&](u32 operand) -> u32
				{
					const u32	d = DefiningOf(*editor, r.Operand(operand));
					return d != kInvalidIndex && fn->At(d).m_Opcode == Opcode_FunctionCall ? d : kInvalidIndex;
				};
				// The calls that build a payload join the stage of the link they
				// feed, unless that would make a value read before it is
				// computed: a fence call stays in its fence, and a call moves
				// neither before a stage whose value it reads nor past a reader
				// of its own.
				auto	canMove = [&](u32 c, u32 s) -> bool
				{
					if (isFenceCall[c] != 0)
						return false;
					const SOp	&call = fn->At(c);
					for (u32 i = 0; i < call.OperandCount(); ++i)
					{
						// Operands without a stage do not block the move; they are pulled to the
						// call's stage or earlier when the walk reaches it.
						const u32	d = DefiningOf(*editor, call.m_Operands[i]);
						if (d != kInvalidIndex && stageOf[d] != kNone && stageOf[d] > s)
							return false;
					}
					for (u32 q = c + 1; q < count; ++q)
					{
						const SOp	&reader = fn->At(q);
						if (reader.m_Opcode == Opcode_NOP || stageOf[q] == kNone || stageOf[q] >= s)
							continue;
						for (u32 i = 0; i < reader.OperandCount(); ++i)
						{
							if (DefiningOf(*editor, reader.m_Operands[i]) == c)
								return false;
						}
					}
					return true;
				};
				// Both operands must come from calls before either is moved, but each move is then
				// checked on its own.
				if (IsCall(r, appendPayload))
				{
					const u32	a = callResult(0), b = callResult(2);
					if (a != kInvalidIndex && b != kInvalidIndex)
					{
						if (canMove(a, stageOf[p]))
							stageOf[a] = stageOf[p];
						if (canMove(b, stageOf[p]))
							stageOf[b] = stageOf[p];
					}
				}
				else if (IsCall(r, initPayload) || IsCall(r, appendPayloadSL))
				{
					const u32	a = callResult(IsCall(r, initPayload) ? 1 : 0);
					if (a != kInvalidIndex && canMove(a, stageOf[p]))
						stageOf[a] = stageOf[p];
				}
				for (u32 i = 0; i < r.OperandCount(); ++i)
				{
					const u32	d = DefiningOf(*editor, r.m_Operands[i]);
					if (d == kInvalidIndex || isFenceCall[d] != 0)
						continue;
					// Keeps the minimum over the readers: a value read in stages 2 and 0 is
					// computed in 0. An unset stage always takes the reader's. Fence calls were
					// skipped above because their stage is fixed.
					if (stageOf[d] == kNone || stageOf[d] > stageOf[p])
						stageOf[d] = stageOf[p];
				}
			}

			// Values that cross stages.
			TArray<SStageCarry>	carries;
			CRegisterMap		carryIndex;
			if (!carryIndex.Init(*editor))
				return false;
			for (u32 p = 0; p < count; ++p)
			{
				const SOp	&op = fn->At(p);
				if (op.m_Opcode == Opcode_NOP)
					continue;
				for (u32 i = 0; i < op.OperandCount(); ++i)
				{
					const CRegID	reg = op.m_Operands[i];
					const u32		d = DefiningOf(*editor, reg);
					// A register gets one carry however many stages read it; the first reader
					// found creates it.
					if (d == kInvalidIndex || stageOf[d] == stageOf[p] || carryIndex.Get(reg) != kInvalidIndex)
						continue;
					SStageCarry	carry;
					carry.m_Register = fn->At(d).m_Result;
					carry.m_Defining = d;
					// Object registers get no storage of their own. Later stages load them again
					// from the external of the defining instruction.
					if (!IsObjectRegister(carry.m_Register))
					{
						const CStringId	name = CarryName(carry.m_Register);
						// An external that already has the carry's name is reused, which avoids a
						// duplicate in the table.
						carry.m_External = FindExternal(ir.Externals(), name);
						if (carry.m_External == kInvalidIndex)
						{
							carry.m_External = ir.Externals().AddExternal();
							if (carry.m_External == kInvalidIndex)
								return false;
							WriteCarryExternal(ir.Externals()[carry.m_External], carry.m_Register, SourceOriginHash(op.m_Location), Meta(op));
						}
					}
					if (!carryIndex.Set(reg, carries.Count()) || carries.PushBack(carry) == kInvalidIndex)
						return false;
				}
			}
			editor.End();

			// One program per stage.
			TArray<u8>	loaded;
			// One flag per carry, cleared for each stage, so a stage loads a carried value once,
			// before its first reader.
			if (!loaded.Resize(carries.Count()) || !outStages.Resize(stageCount))
				return false;
			for (u32 k = 0; k < stageCount; ++k)
			{
				for (u8 &l : loaded)
					l = 0;
				const PFunction	stageFn = CFunction::Create();
				if (stageFn == nullptr)
					return false;
				stageFn->SetSignature(fn->Name(), 0);
				// Registers a stage makes are named after no other stage's: the
				// rate split names its storage after them.
				InheritRegisterCounts(*stageFn, *fn);
				// The previous stage inherited from its own predecessor, so this one step covers
				// all earlier stages.
				if (k != 0)
					InheritRegisterCounts(*stageFn, *outStages[k - 1]->Function());
				for (u32 p = 0; p < count; ++p)
				{
					// Instructions are copied in their old order, so definitions still precede
					// uses within a stage.
					const SOp	&op = fn->At(p);
					if (op.m_Opcode == Opcode_NOP || stageOf[p] != k)
						continue;
					SCompilerLocation	location = EmptyLocation();
					location.m_Trailing[LocationWord_Stage] = Stage(op);
					location.m_Trailing[LocationWord_Frequency] = Rate(op);
					location.m_Trailing[LocationWord_MetaData] = Meta(op);
					for (u32 i = 0; i < op.OperandCount(); ++i)
					{
						const u32	c = carryIndex.Get(op.m_Operands[i]);
						if (c == kInvalidIndex || loaded[c] != 0 || stageOf[carries[c].m_Defining] == k)
							continue;
						const u32	external = carries[c].m_External != kInvalidIndex ? carries[c].m_External : fn->At(carries[c].m_Defining).m_ExternalIndex;
						if (external == kInvalidIndex)
							continue;
						// The load targets the original register, so the copied instruction needs
						// no change to its operands.
						if (!AppendLoad(*stageFn, location, carries[c].m_Register, external))
							return false;
						loaded[c] = 1;
					}
					if (!AppendCopy(*stageFn, op))
						return false;
					// The store directly follows the copied definition. Only the defining
					// instruction stores, and object carries, which have no external, are left
					// out.
					const u32	c = carryIndex.Get(op.m_Result);
					if (c != kInvalidIndex && carries[c].m_Defining == p && carries[c].m_External != kInvalidIndex &&
						!AppendStore(*stageFn, location, carries[c].m_External, op.m_Result))
						return false;
				}
				if (!editor.Begin(&ir, stageFn))
					return false;
				editor->MTP(true);
				editor.End();
				// Every stage gets the same externals, functions and constants, so the indices
				// inside the copied instructions stay valid.
				outStages[k] = CCompilerIR::CreateFromExternals(ir.Externals(), ir.ExternalFunctions(), ir.ConstantsView(), stageFn);
				if (outStages[k] == nullptr)
					return false;
			}
			return true;
		}

		// Spawn goes to the first stage and evolve stage k to table stage k, in the full-rate
		// slot. The table grows when needed but is not cut here, so stages already present keep
		// their other slots.
		bool	SplitSimulationFences(CFrontendBuildScope &scope, CFrontendStageTable &stages, const PCompilerIR &spawn, const PCompilerIR &evolve)
		{
			bool	ok = true;
			if (spawn != nullptr)
			{
				if (stages.Count() != 0 || stages.Resize(1))
					stages[0].m_IRs[SSimStageIRs::Slot_Spawn] = spawn;
				else
					ok = false;
			}
			TArray<PCompilerIR>	evolveStages;
			const bool			split = SplitEvolveAtFences(scope, evolve, evolveStages);
			if (evolveStages.Count() > stages.Count() && !stages.Resize(evolveStages.Count()))
				return false;
			for (u32 k = 0; k < evolveStages.Count(); ++k)
				stages[k].m_IRs[SSimStageIRs::Slot_EvolveFull] = evolveStages[k];
			ok = ok && split;

			// The spawn program learns the carry externals.
			if (stages.Count() != 0 && stages[0].m_IRs[SSimStageIRs::Slot_EvolveFull] != nullptr)
			{
				// All split programs were created from one external table, so the first of them
				// can stand as reference for every program in the table.
				const PCompilerIR	reference = stages[0].m_IRs[SSimStageIRs::Slot_EvolveFull];
				for (SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
				{
					if (stages.At(s) != nullptr && !SyncExternals(*stages.At(s), *reference))
						ok = false;
				}
			}
			// Stages without any program go.
			u32	kept = 0;
			for (u32 k = 0; k < stages.Count(); ++k)
			{
				if (stages[k].Empty())
					continue;
				// kept never passes k, so a move only overwrites a slot already moved or empty. If
				// stage 0 of 3 is empty, 1 moves to 0, 2 to 1, and two stages remain.
				if (kept != k)
				{
					for (u32 slot = 0; slot < SSimStageIRs::Slot__Count; ++slot)
					{
						stages[kept].m_IRs[slot] = stages[k].m_IRs[slot];
						stages[k].m_IRs[slot] = nullptr;
					}
				}
				++kept;
			}
			// Resize comes first in the condition so that the table is trimmed even when an
			// earlier step failed.
			return stages.Resize(kept) && ok;
		}
	}
}

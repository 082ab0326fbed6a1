// Storage optimisations over the whole stage table: every program shares one
// external list, so a storage's fate is decided over all of them together.
#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_renderer_descriptions.h"

#include "kr_containers_array.h"
#include "cp_ir_function_editor.h"

#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			typedef Compiler::IR::CRegID		CRegID;
			typedef Compiler::IR::SOp_Generic	SOp;

			// Read outside the programs (the renderers' fields, events, the
			// lifespan), or read-only: its stores stay.
			bool	IsKept(const CCompilerIRExternalsDef::SExternal &e) { return (e.m_Access & 4u) != 0 || (e.m_Restrictions & 3u) == 2u; }

			// The constant that the stores seen so far agree on for one external. The entry is a
			// copy, so it does not depend on the constant table of the program it came from.
			struct SConstantStore
			{
				u32					m_External = kInvalidIndex;
				bool				m_Undefined = false;
				SCompilerIRConstant	m_Entry;
			};

			// A call whose flags say it acts beyond its result.
			bool	CallEscapes(const CCompilerIR &ir, const SOp &op, const TArray<u8> &needed)
			{
				// A call that the function table cannot describe is taken to escape, which keeps
				// the storage feeding it.
				if (op.m_SubOp >= ir.ExternalFunctions().Count())
					return true;
				const u32	flags = ir.ExternalFunctions()[op.m_SubOp].m_Flags;
				if ((flags & 0xC0u) != 0)
					return true;
				// A call tied to needed storage escapes unless it is flagged as reading only,
				// since it could carry the followed value into that storage.
				if (op.m_ExternalIndex != kInvalidIndex && op.m_ExternalIndex < needed.Count() && needed[op.m_ExternalIndex] != 0)
					return (flags & SCompilerIRExternalFunction::Flag_ReadsOnly) == 0;
				return false;
			}

			// A value loaded from m_From reaches a store to m_To within one program.
			struct SFlow
			{
				u32		m_From;
				u32		m_To;
			};
		}

		// The first walk over the programs lists each external whose stores all write the same
		// constant; the second replaces its loads with that constant. The decision needs the whole
		// first walk, because the last program can still hold a store that disagrees. False means
		// a failed allocation or replacement.
		bool	PropagateConstantStorage(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			const SStageSlot	first = stages.First();
			if (stages.IsEnd(first))
				return true;
			const CCompilerIRExternalsDef	&ref = stages.At(first)->Externals();
			const u32	n = ref.Count();
			TArray<u8>				excluded;
			TArray<SConstantStore>	list;
			if (!excluded.Resize(n))
				return false;
			// Kept externals are ruled out from the start, so they do not enter the list and their
			// loads and stores stay as they are.
			for (u32 i = 0; i < n; ++i)
				excluded[i] = IsKept(ref[i]) ? 1 : 0;
			for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
			{
				const CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					continue;
				const Compiler::IR::CFunction	&fn = *ir.Function();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const SOp	&op = fn.At(p);
					const u32	e = op.m_ExternalIndex;
					if (op.m_Opcode != Compiler::IR::Opcode_StoreToExternal || e >= n || excluded[e] != 0)
						continue;
					const CRegID	k = op.Operand(0);
					u32				at = kInvalidIndex;
					for (u32 i = 0; i < list.Count() && at == kInvalidIndex; ++i)
						at = list[i].m_External == e ? i : kInvalidIndex;
					const bool	constant = k.IsConstant() && k.Index() < ir.ConstantCount();
					// The first constant store to an external opens its entry. If spawn and evolve
					// both store 2, the entry stays; a later store of 3, or of a computed value,
					// removes it.
					if (constant && at == kInvalidIndex)
					{
						SConstantStore	entry;
						entry.m_External = e;
						entry.m_Undefined = k.IsUndefined();
						entry.m_Entry = ir.Constants()[k.Index()];
						if (list.PushBack(entry) == kInvalidIndex)
							return false;
						continue;
					}
					// The entries are compared byte for byte, so values with different bits, such
					// as 0.0 and -0.0, count as different constants.
					if (constant && std::memcmp(&list[at].m_Entry, &ir.Constants()[k.Index()], sizeof(SCompilerIRConstant)) == 0)
						continue;
					// Exclusion is final: later stores to this external are skipped at the top of
					// the loop, so a matching constant cannot bring the entry back.
					excluded[e] = 1;
					if (at != kInvalidIndex)
						list.RemoveUnordered(at);
				}
			}
			if (list.Empty())
				return true;
			TArray<CCompilerIRFunctionEditor::SLoadConstant>	loads;
			TArray<u32>											externals;
			if (!loads.Resize(list.Count()) || !externals.Resize(list.Count()))
				return false;
			for (u32 i = 0; i < list.Count(); ++i)
			{
				loads[i].m_External = list[i].m_External;
				loads[i].m_Undefined = list[i].m_Undefined;
				// The loads point into the list, so the list must not grow, shrink or move until
				// the last program has been edited.
				loads[i].m_Entry = &list[i].m_Entry;
				externals[i] = IsKept(ref[list[i].m_External]) ? kInvalidIndex : list[i].m_External;
			}
			for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
			{
				CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					continue;
				CCompilerIRFunctionEditor	editor(scope.Messages());
				if (!editor.Begin(&ir, ir.Function()))
					continue;
				const bool	replaced = editor.ReplaceLoadsByConstants(TMemoryView<const CCompilerIRFunctionEditor::SLoadConstant>(loads.Data(), loads.Count()));
				editor.MTP(false);
				// Without this option the stores remain although their loads have been replaced;
				// the dead store pass can still remove them.
				if (scope.BuildOptions().m_StoLsm)
					editor.KillStoresToExternals(TStridedMemoryView<const u32>(externals.Data(), externals.Count()));
				editor.CommitRegisterCounts();
				ir.UpdateExternalsUsage();
				// The failure is reported after the register counts and the usage have been
				// brought up to date for this program.
				if (!replaced)
					return false;
			}
			return true;
		}

		// Works in three steps: follow each loaded value through every program, spread the need
		// backwards along the recorded flows, then turn stores to storage that nobody needs into
		// NOPs. Storage is needed when it is kept, when its value reaches an escaping call, or
		// when it flows into needed storage.
		bool	RemoveDeadStorageStores(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			const SStageSlot	first = stages.First();
			if (stages.IsEnd(first))
				return true;
			const CCompilerIRExternalsDef	&ref = stages.At(first)->Externals();
			const u32	n = ref.Count();
			TArray<u8>		needed;
			TArray<SFlow>	flows;
			// The derived set of the load being followed: a register is in it
			// when its stamp is the load's.
			TArray<u32>		stamps[Compiler::IR::MetaType_Count];
			u32				stamp = 0;
			if (!needed.Resize(n))
				return false;
			for (u32 i = 0; i < n; ++i)
				needed[i] = IsKept(ref[i]) ? 1 : 0;
			// Gives null for a register without a stamp slot, which callers treat as not derived
			// from the load. This covers invalid registers and indices beyond the results of the
			// current program.
			auto	slotOf = [&stamps](CRegID reg) -> u32 *
			{
				const u32	meta = reg.MetaType();
				if (!reg.Valid() || meta >= Compiler::IR::MetaType_Count || reg.Index() >= stamps[meta].Count())
					return nullptr;
				return &stamps[meta][reg.Index()];
			};

			for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
			{
				const CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					continue;
				const Compiler::IR::CFunction	&fn = *ir.Function();
				// One more than the highest result index of each meta type, which is how many
				// stamp slots this program needs.
				u32	sizes[Compiler::IR::MetaType_Count] = {};
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const CRegID	r = fn.At(p).m_Result;
					if (r.Valid() && r.MetaType() < Compiler::IR::MetaType_Count && r.Index() + 1 > sizes[r.MetaType()])
						sizes[r.MetaType()] = r.Index() + 1;
				}
				for (u32 m = 0; m < Compiler::IR::MetaType_Count; ++m)
				{
					if (!stamps[m].Resize(sizes[m]))
						return false;
					// Stamps start again at 1 for each program, so marks left by the previous one
					// must be cleared or they would look current.
					for (u32 &v : stamps[m])
						v = 0;
				}
				// One walk per loaded storage follows all its loads at once: a
				// load's value joins the set where the load stands, so the walk
				// sees what each load's own walk from there would see.
				stamp = 0;
				for (u32 e = 0; e < n; ++e)
				{
					if (needed[e] != 0)
						continue;
					// The walk starts at the first load, since nothing before it can depend on the
					// loaded value.
					u32	start = kInvalidIndex;
					for (u32 p = 0; p < fn.Count() && start == kInvalidIndex; ++p)
						start = fn.At(p).m_Opcode == Compiler::IR::Opcode_LoadExternal && fn.At(p).m_ExternalIndex == e ? p : kInvalidIndex;
					if (start == kInvalidIndex)
						continue;
					++stamp;
					bool	escapes = false;
					for (u32 q = start; q < fn.Count() && !escapes; ++q)
					{
						const SOp	&op = fn.At(q);
						if (op.m_ExternalIndex == e && op.m_Opcode == Compiler::IR::Opcode_LoadExternal)
						{
							if (u32 *mark = slotOf(op.m_Result))
								*mark = stamp;
							continue;
						}
						// A store back into the same storage does not make it needed. A counter
						// that just does F = F + 1 is therefore dead if nothing else reads it.
						if (op.m_Opcode == Compiler::IR::Opcode_StoreToExternal && op.m_ExternalIndex == e)
							continue;
						bool	reads = false;
						for (u32 o = 0; o < op.OperandCount() && !reads; ++o)
						{
							const u32	*mark = slotOf(op.m_Operands[o]);
							reads = mark != nullptr && *mark == stamp;
						}
						if (!reads)
							continue;
						// Whatever is computed from a derived value is derived too, so the mark
						// passes down a chain of instructions in a single walk.
						if (u32 *mark = slotOf(op.m_Result))
							*mark = stamp;
						if (op.m_Opcode == Compiler::IR::Opcode_FunctionCall)
							escapes = CallEscapes(ir, op, needed);
						else if (op.m_Opcode == Compiler::IR::Opcode_StoreToExternal && op.m_ExternalIndex < n)
						{
							// The target may turn out to be needed later, so the flow is recorded
							// now and settled once all programs have been followed.
							SFlow	flow = { e, op.m_ExternalIndex };
							if (flows.PushBack(flow) == kInvalidIndex)
								return false;
						}
					}
					if (escapes)
						needed[e] = 1;
				}
			}
			// A storage whose value flows into needed storage is needed too.
			for (u32 round = 0; round <= n; ++round)
			{
				// Each round that changes something marks at least one more storage, so n + 1
				// rounds are enough. With flows A to B and B to C in that order and C needed, the
				// first round marks B, the second marks A and the third finds no change.
				bool	changed = false;
				for (const SFlow &flow : flows)
				{
					if (needed[flow.m_From] == 0 && needed[flow.m_To] != 0)
					{
						needed[flow.m_From] = 1;
						changed = true;
					}
				}
				if (!changed)
					break;
			}
			bool	anyDead = false;
			for (u32 i = 0; i < n; ++i)
				anyDead = anyDead || needed[i] == 0;
			if (!anyDead)
				return true;
			for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
			{
				CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					continue;
				CCompilerIRFunctionEditor	editor(scope.Messages());
				if (!editor.Begin(&ir, ir.Function()))
					continue;
				Compiler::IR::CFunction	&fn = *ir.Function();
				bool	lost = false;
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					SOp	&op = fn.At(p);
					if (op.m_Opcode == Compiler::IR::Opcode_StoreToExternal && op.m_ExternalIndex < n && needed[op.m_ExternalIndex] == 0)
					{
						// The store is blanked in place and not removed, so the positions this
						// loop walks over do not shift.
						op.m_Opcode = Compiler::IR::Opcode_NOP;
						op.m_Result = CRegID();
						lost = true;
					}
				}
				editor.CommitRegisterCounts();
				if (lost)
					ir.UpdateExternalsUsage();
			}
			return true;
		}

		// Runs the enabled passes in a fixed order and stops at the first failure. Ranges come
		// before renderer pruning, which reads them to find enable fields that stay zero. Dead
		// store removal comes last, because the earlier passes replace loads and can clear the
		// access bits that keep a storage alive.
		bool	OptimizeStorage(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			const SEffectBuildOptions	&o = scope.BuildOptions();
			if (o.m_StoCfl && !PropagateConstantStorage(scope, stages))
				return false;
			if (o.m_StoCsr && !MergeStructurallyEqualStorage(scope, stages))
				return false;
			if (o.m_StoRsr && !MergeEquivalentStorage(scope, stages))
				return false;
			if (o.m_StoVrp && !PropagateStorageRanges(scope, stages))
				return false;
			if (o.m_StoUrr && !PruneDisabledRenderers(scope, stages))
				return false;
			if (o.m_StoUsr || o.m_StoLsr)
				return RemoveDeadStorageStores(scope, stages);
			return true;
		}
	}
}

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			typedef Compiler::IR::CRegID		CRegID;
			typedef Compiler::IR::SOp_Generic	SOp;

			bool	BindsField(const CRendererBase &renderer, u32 name)
			{
				for (const SRendererParticleInput &input : renderer.m_ParticleInputs)
				{
					if (input.m_StreamNameId == name)
						return true;
				}
				for (const SRendererAdditionalField &field : renderer.m_AdditionalFields)
				{
					if (field.m_Name.Id() == name)
						return true;
				}
				return false;
			}
			// Covers the same two lists as BindsField; a list left out would go on naming the
			// storage that was merged away.
			void	RenameBoundField(CRendererBase &renderer, u32 from, u32 to)
			{
				for (SRendererParticleInput &input : renderer.m_ParticleInputs)
					input.m_StreamNameId = input.m_StreamNameId == from ? to : input.m_StreamNameId;
				for (SRendererAdditionalField &field : renderer.m_AdditionalFields)
					field.m_Name = field.m_Name.Id() == from ? CStringId::FromId(to) : field.m_Name;
			}

			constexpr u32	kSlots = SSimStageIRs::Slot__Count;
		}

		// Builds a table with one row per external and one column per slot, holding the register
		// last stored there, then merges pairs of rows that agree. All loads and stores of the
		// removed external move to the survivor, and so do the names used by renderers and events.
		bool	MergeEquivalentStorage(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			const SStageSlot	first = stages.First();
			if (stages.IsEnd(first))
				return true;
			const u32	n = stages.At(first)->Externals().Count();
			TArray<CRegID>	table;
			// The product is formed in 64 bits so that a large external count cannot wrap around.
			if (!table.Resize(u64(n) * kSlots))
				return false;
			for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
			{
				const CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					continue;
				for (u32 p = 0; p < ir.Function()->Count(); ++p)
				{
					const SOp	&op = ir.Function()->At(p);
					if (op.m_Opcode == Compiler::IR::Opcode_StoreToExternal && op.m_ExternalIndex < n)
						table[op.m_ExternalIndex * kSlots + s.m_Slot] = op.Operand(0);
				}
			}
			bool	merged = false;
			for (u32 j = 0; j < n; ++j)
			{
				for (u32 e = j + 1; e < n; ++e)
				{
					const CRegID	*a = &table[j * kSlots], *b = &table[e * kSlots];
					bool	same = true, common = false, anyRate = false;
					CRegID	rateValue;
					// Slots 1 to 4 must all store one and the same register, and at least one of
					// them must be stored by both externals. If j and e both store r7 in slot 1
					// they match; if j stores r7 in slot 1 and e in slot 2 they do not. Two
					// externals without stores in slots 1 to 4 match on an equal store in slot 0.
					for (u32 k = 0; k < 5 && same; ++k)
					{
						if (a[k].Valid() && b[k].Valid())
						{
							same = a[k] == b[k];
							common = common || k != 0;
						}
						if (k == 0)
							continue;
						for (const CRegID &r : { a[k], b[k] })
						{
							if (!r.Valid())
								continue;
							same = same && (!rateValue.Valid() || rateValue == r);
							rateValue = r;
							anyRate = true;
						}
					}
					if (!same || !(common || (!anyRate && a[0].Valid() && b[0].Valid())))
						continue;
					const CCompilerIRExternalsDef	&ref = stages.At(first)->Externals();
					const bool	jOutside = (ref[j].m_Access & 8u) != 0, eOutside = (ref[e].m_Access & 8u) != 0;
					if (jOutside && eOutside)
						continue;
					// The external with access bit 8 must survive. If neither has it, the lower
					// index j does; if both have it, the pair was skipped above.
					const u32	survivor = eOutside ? e : j, removed = eOutside ? j : e;
					const CStringId	removedName = ref[removed].m_Name, survivorName = ref[survivor].m_Name;
					const u32	removedAccess = ref[removed].m_Access;
					for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
					{
						CCompilerIR	&ir = *stages.At(s);
						if (ir.Function() == nullptr)
							continue;
						CCompilerIRFunctionEditor	editor(scope.Messages());
						if (!editor.Begin(&ir, ir.Function()))
							continue;
						Compiler::IR::CFunction	&fn = *ir.Function();
						// Walking backwards meets the last store first. That one is kept under the
						// survivor's index, and earlier stores to either external become NOPs.
						bool	lastStore = true;
						for (u32 p = fn.Count(); p-- > 0;)
						{
							SOp	&op = fn.At(p);
							if (op.m_ExternalIndex != survivor && op.m_ExternalIndex != removed)
								continue;
							if (op.m_Opcode == Compiler::IR::Opcode_StoreToExternal)
							{
								if (lastStore)
									op.m_ExternalIndex = survivor;
								else
									op.m_Opcode = Compiler::IR::Opcode_NOP;
								lastStore = false;
							}
							else if (op.m_Opcode == Compiler::IR::Opcode_LoadExternal)
								op.m_ExternalIndex = survivor;
						}
						editor.CommitRegisterCounts();
						CCompilerIRExternalsDef	&ex = ir.Externals();
						if (survivor < ex.Count() && removed < ex.Count() && ex[survivor].m_OwnerIndex == kInvalidIndex)
							ex[survivor].m_OwnerIndex = ex[removed].m_OwnerIndex;
					}
					CFrontendOutput	*output = scope.Output();
					// Renderers and events refer to storage by name and not by index, so they have
					// to be renamed when the removed external was visible to them.
					if ((removedAccess & 0xCu) != 0 && output != nullptr)
					{
						for (u32 r = 0; r < output->m_Renderers.Count(); ++r)
							RenameBoundField(*output->m_Renderers.At(r), removedName.Id(), survivorName.Id());
						for (SFrontendEvent &event : output->m_Events)
							event.m_NameId = event.m_NameId == removedName ? survivorName : event.m_NameId;
					}
					// An empty row can no longer match, because a match needs a slot where both
					// rows hold a valid register.
					for (u32 k = 0; k < 5; ++k)
						table[removed * kSlots + k] = CRegID();
					merged = true;
					if (survivor == e)
						break;	// j takes no part any more
				}
			}
			if (merged)
			{
				for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
					stages.At(s)->UpdateExternalsUsage();
			}
			return true;
		}

		// Works out again which externals are still read from outside, for use after renderers
		// have been removed. It looks just at externals that already have bit 4 or 8: a remaining
		// renderer or a connected event leaves bit 4, anything else clears both. The three names
		// below keep their bits untouched.
		void	UpdateStorageExportFlags(const CFrontendOutput &output, u32 unconnectedEvents, CFrontendStageTable &stages)
		{
			const SStageSlot	first = stages.First();
			if (stages.IsEnd(first))
				return;
			const CStringId	invLife("self.invLife"), lifeRatio("self.lifeRatio"), metaData("self.metaData");
			const u32		n = stages.At(first)->Externals().Count();
			for (u32 i = 0; i < n; ++i)
			{
				const CCompilerIRExternalsDef::SExternal	&e = stages.At(first)->Externals()[i];
				if (e.m_Name == invLife || e.m_Name == lifeRatio || e.m_Name == metaData || (e.m_Access & 0xCu) == 0)
					continue;
				u32	v = 0;
				for (u32 r = 0; r < output.m_Renderers.Count() && v == 0; ++r)
					v = BindsField(*output.m_Renderers.At(r), e.m_Name.Id()) ? 4u : 0u;
				const u32	k = output.FindEvent(e.m_Name);
				// The mask has 32 bits, so an event with index 32 or more counts as connected, and
				// the test also avoids an invalid shift. With mask 5, events 0 and 2 are
				// unconnected and event 1 still keeps its storage.
				if (k != kInvalidIndex && (k >= 32 || (unconnectedEvents & (1u << k)) == 0))
					v = 4;
				for (SStageSlot s = first; !stages.IsEnd(s); s = stages.Next(s))
				{
					CCompilerIRExternalsDef	&ex = stages.At(s)->Externals();
					if (i < ex.Count())
						ex[i].m_Access = (ex[i].m_Access & ~0xCu) | v;
				}
			}
		}

		// Removes renderers whose enable field is exactly zero in every program that lists it. It
		// relies on the ranges stored with the externals, so they must be settled before this
		// runs.
		bool	PruneDisabledRenderers(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			CFrontendOutput	*output = scope.Output();
			if (output == nullptr || output->m_Renderers.Count() == 0)
				return true;
			// Kept is final: a mark becomes Candidate from Unmarked alone, so one program with a
			// non-zero range is enough to save the renderer, whatever the order of the programs.
			enum : u8 { Unmarked = 0, Kept = 1, Candidate = 2 };
			const u32	count = output->m_Renderers.Count();
			TArray<u8>	marks;
			TArray<u32>	fields;
			if (!marks.Resize(count) || !fields.Resize(count))
				return false;
			const u32	enabled = CStringId("General.Enabled").Id();
			for (u32 r = 0; r < count; ++r)
			{
				// The enable pin's bound field; a pin bound to no field (0) is
				// never pruned.
				const CRendererBase	&renderer = *output->m_Renderers.At(r);
				bool	pin = false;
				fields[r] = 0;
				for (const SRendererParticleInput &input : renderer.m_ParticleInputs)
				{
					if (input.m_PinNameId != enabled)
						continue;
					pin = true;
					fields[r] = fields[r] == 0 ? input.m_StreamNameId : fields[r];
				}
				marks[r] = pin ? u8(Unmarked) : u8(Kept);
			}
			// The point range from 0 to 0 with both ends inclusive in all four lanes. It is
			// compared as raw bytes, hence the memset before the fields are set.
			SValueRange	zero;
			std::memset(&zero, 0, sizeof(zero));
			for (u32 l = 0; l < 4; ++l)
			{
				zero.MinInclusive[l] = 1;
				zero.MaxInclusive[l] = 1;
			}
			for (SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
			{
				const CCompilerIRExternalsDef	&ex = stages.At(s)->Externals();
				for (u32 r = 0; r < count; ++r)
				{
					if (fields[r] == 0)
						continue;
					for (u32 i = 0; i < ex.Count(); ++i)
					{
						if (ex[i].m_Name.Id() != fields[r])
							continue;
						if (std::memcmp(ex.RangeAt(i).m_Bytes, &zero, sizeof(zero)) != 0)
							marks[r] = Kept;
						else if (marks[r] == Unmarked)
							marks[r] = Candidate;
						break;
					}
				}
			}
			// Going backwards keeps the lower indices valid while entries are removed, so marks
			// and renderers stay in step.
			for (u32 r = count; r-- > 0;)
			{
				if (marks[r] != Candidate)
					continue;
				output->m_Renderers.RemoveAt(r);
				if (r < output->m_RendererLocations.Count())
					output->m_RendererLocations.Remove(r);
			}
			// Without arguments the mask is 0, which treats every event as connected and keeps its
			// storage exported.
			if (output->m_Renderers.Count() != count)
				UpdateStorageExportFlags(*output, scope.Args() != nullptr ? scope.Args()->m_UnconnectedEventsMask : 0u, stages);
			return true;
		}
	}
}

// The spawn/evolve split of a layer IR: stage assignment, payload-chain
// unification, expansion of the intermediate instructions, and the two
// programs with their carry externals.
#include "nodegraph_ir_split_shared.h"

#include "ps_nodegraph_frontend_scope.h"

#include "cp_ir_expansion.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace Compiler::IR;
		using namespace SplitShared;

		namespace
		{
			// Cuts a layer's program into a spawn program and an evolve program, with externals
			// carrying values from one to the other. SplitSpawnEvolve runs the passes in a fixed
			// order: assign stages, unify payload chains, settle object values, expand, collect
			// carries, build. The passes talk to each other through the stage and rate words in
			// each instruction's location, so a pass that changes them affects all later ones.
			// Carries hold instruction positions, which is why they are collected after the
			// expansion.
			inline u32	Max(u32 a, u32 b) { return a > b ? a : b; }

			// Origin-tag categories (the tag minus one; 0 is none).
			bool	IsEventPayloadAppend(u32 tag) { return tag != 0 && ((tag - 1) >> 28) == 9; }
			// The mask keeps the top five bits, so bit 27 counts as well: tag 0x48000001 matches
			// and 0x40000001 does not. Without the zero test, tag 0 would wrap to 0xFFFFFFFF.
			bool	IsSpatialInsert(u32 tag) { return tag != 0 && ((tag - 1) & 0xF8000000u) == 0x48000000u; }
			bool	IsSpatialPayloadAppend(u32 tag) { return tag != 0 && ((tag - 1) & 0xF8000000u) == 0x60000000u; }

			// Gives every listed instruction stage S and rate R; true when one of
			// them had a lower rate.
			bool	Unify(CFunction &fn, const TArray<u32> &chain, u32 s, u32 r)
			{
				bool	raised = false;
				for (u32 p : chain)
				{
					SOp	&op = fn.At(p);
					// The old rate has to be compared before it is overwritten below. A change of
					// stage alone is not reported.
					raised = raised || Rate(op) < r;
					Stage(op) = s;
					Rate(op) = r;
				}
				return raised;
			}

			// Event payload chains: kick <- appendPayload ... <- initPayload, and
			// spatial chains: insert <- appendPayloadSL ... <- allocatePayload,
			// each moved to the highest stage and rate among its links. False
			// when out of memory.
			bool	UnifyPayloadChains(CCompilerIRFunctionEditor &editor, bool &outRaised)
			{
				CFunction		&fn = *editor.Function();
				const u32		kick = CStringId("kick").Id();
				const u32		initPayload = CStringId("initPayload").Id();
				const u32		allocatePayload = CStringId("allocatePayload").Id();
				TArray<u32>		chain;
				if (!chain.Reserve(16))
					return false;
				outRaised = false;
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const SOp	&call = fn.At(p);
					if (call.m_Opcode != Opcode_FunctionCall || call.OperandCount() != 3)
						continue;
					chain.Clear();
					u32	s = Stage(call), r = Rate(call);
					// Raises the running stage and rate to those of the link and lists it; false
					// means the list could not grow.
					auto	add = [&](u32 q) { s = Max(s, Stage(fn.At(q))); r = Max(r, Rate(fn.At(q))); return chain.PushBack(q) != kInvalidIndex; };
					if (call.m_NameWord == kick)
					{
						if (chain.PushBack(p) == kInvalidIndex)
							return false;
						u32	x = DefiningOf(editor, call.Operand(0));
						// Walks backwards from the kick through operand 0 of each append until
						// something other than an append defines the payload.
						while (x != kInvalidIndex && IsEventPayloadAppend(Tag(fn.At(x))))
						{
							if (!add(x))
								return false;
							// The instruction that computes the appended value belongs to the
							// chain too, so it moves to the same stage and rate as the append.
							const u32	value = DefiningOf(editor, fn.At(x).Operand(2));
							if (value != kInvalidIndex && !add(value))
								return false;
							x = DefiningOf(editor, fn.At(x).Operand(0));
						}
						// A chain that does not end in initPayload is left as it was; nothing has
						// been written yet, because Unify runs only on a complete chain.
						if (x == kInvalidIndex || !IsCall(fn.At(x), initPayload))
							continue;
						const u32	y = DefiningOf(editor, fn.At(x).Operand(1));
						if (y == kInvalidIndex)
							continue;
						if (!add(x) || !add(y))
							return false;
						// Unify stands first so that it still runs once outRaised is true. Links
						// at rates 1, 3 and 4 all end at rate 4.
						outRaised = Unify(fn, chain, s, r) || outRaised;
					}
					else if (IsSpatialInsert(Tag(call)))
					{
						u32	x = DefiningOf(editor, call.Operand(0));
						while (x != kInvalidIndex && IsSpatialPayloadAppend(Tag(fn.At(x))))
						{
							if (!add(x))
								return false;
							x = DefiningOf(editor, fn.At(x).Operand(0));
						}
						if (x == kInvalidIndex || !IsCall(fn.At(x), allocatePayload))
							continue;
						if (!add(x))
							return false;
						outRaised = Unify(fn, chain, s, r) || outRaised;
					}
				}
				return true;
			}

			// An unsettled object value takes the stage and rate of its first user.
			void	SettleObjectValues(CCompilerIRFunctionEditor &editor)
			{
				CFunction	&fn = *editor.Function();
				// Starts at 1 because the first instruction has no earlier definition to settle.
				for (u32 p = 1; p < fn.Count(); ++p)
				{
					const SOp	&user = fn.At(p);
					if (user.m_Opcode == Opcode_NOP)
						continue;
					for (u32 i = 0; i < user.OperandCount(); ++i)
					{
						if (!IsObjectRegister(user.m_Operands[i]))
							continue;
						const u32	d = DefiningOf(editor, user.m_Operands[i]);
						if (d == kInvalidIndex || IsSettled(fn.At(d)))
							continue;
						// Once these words make the definition settled, later users skip it, which
						// is how the first one decides.
						Stage(fn.At(d)) = Stage(user);
						Rate(fn.At(d)) = Rate(user);
					}
				}
			}

			// The expansion places some of its new instructions at spawn by the
			// stage word alone (the start value of a numerical integral, the
			// spawn-time zero of a precise derivative), keeping the rate of the
			// instruction they expand. Only settled definitions are carried
			// across the cut, so such a value would stay in the spawn program
			// while the evolve program reads it: everything at spawn runs once,
			// everything at evolve at some rate.
			void	SettleExpandedInstructions(CFunction &fn)
			{
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					SOp	&op = fn.At(p);
					if (op.m_Opcode == Opcode_NOP)
						continue;
					if (Stage(op) == ExecStage_Spawn)
						Rate(op) = 0;
					else if (Stage(op) == ExecStage_Evolve && Rate(op) == 0)
						Rate(op) = 4;
				}
			}

			// A value to be carried between programs. There is a single evolve program, so the
			// loaded flag can live in the carry itself, unlike in the rate split.
			struct SCarry
			{
				CRegID	m_Register;
				u32		m_Defining = kInvalidIndex;
				u32		m_External = kInvalidIndex;
				bool	m_Loaded = false;
			};

			// Registers whose settled definition runs at another rate than a
			// reader, in first-use order.
			bool	CollectCarries(CCompilerIRFunctionEditor &editor, TArray<SCarry> &carries, CRegisterMap &index)
			{
				CFunction	&fn = *editor.Function();
				if (!index.Init(editor))
					return false;
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const SOp	&user = fn.At(p);
					if (user.m_Opcode == Opcode_NOP)
						continue;
					for (u32 i = 0; i < user.OperandCount(); ++i)
					{
						const CRegID	reg = user.m_Operands[i];
						const u32		d = DefiningOf(editor, reg);
						// Comparing rates also covers the stages, since spawn code is at rate 0
						// and evolve code is not. Two evolve instructions at different rates give
						// a carry as well; BuildPrograms makes no load or store for it, but its
						// external can be found by name in SplitRates.
						if (d == kInvalidIndex || !IsSettled(fn.At(d)) || Rate(fn.At(d)) == Rate(user) || index.Get(reg) != kInvalidIndex)
							continue;
						SCarry	carry;
						carry.m_Register = fn.At(d).m_Result;
						carry.m_Defining = d;
						if (!index.Set(reg, carries.Count()) || carries.PushBack(carry) == kInvalidIndex)
							return false;
					}
				}
				return true;
			}

			bool	BuildPrograms(const CFunction &fn, TArray<SCarry> &carries, const CRegisterMap &index, CFunction &spawn, CFunction &evolve)
			{
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const SOp	&op = fn.At(p);
					if (Stage(op) == ExecStage_Spawn)
					{
						if (!AppendCopy(spawn, op))
							return false;
						const u32	c = index.Get(op.m_Result);
						// The value is stored right after it is computed, and only by the
						// instruction recorded as its definition.
						if (c != kInvalidIndex && carries[c].m_Defining == p)
						{
							SCompilerLocation	location = EmptyLocation();
							location.m_Trailing[LocationWord_Stage] = Stage(op);
							location.m_Trailing[LocationWord_Frequency] = Rate(op);
							if (!AppendStore(spawn, location, carries[c].m_External, op.m_Result))
								return false;
						}
					}
					else if (Stage(op) == ExecStage_Evolve)
					{
						for (u32 i = 0; i < op.OperandCount(); ++i)
						{
							const u32	c = index.Get(op.m_Operands[i]);
							// Only spawn definitions need a load; an evolve definition is copied
							// into this same program. One load, placed before the first reader,
							// serves all later readers.
							if (c == kInvalidIndex || carries[c].m_Loaded || Stage(fn.At(carries[c].m_Defining)) != ExecStage_Spawn)
								continue;
							SCompilerLocation	location = EmptyLocation();
							location.m_Trailing[LocationWord_Stage] = Stage(op);
							// The load must have a rate, because SplitRates drops rate 0 from all
							// its programs. If the first reader runs at rate 1 and a later one at
							// rate 4, the load is itself a rate 1 definition, and SplitRates
							// carries it on to program 4.
							location.m_Trailing[LocationWord_Frequency] = Rate(op);
							if (!AppendLoad(evolve, location, carries[c].m_Register, carries[c].m_External))
								return false;
							carries[c].m_Loaded = true;
						}
						if (!AppendCopy(evolve, op))
							return false;
					}
				}
				return true;
			}

			// Adds the bits to the first external of that name and does nothing when there is
			// none.
			void	OrAccess(CCompilerIRExternalsDef &externals, const char *name, u32 bits)
			{
				const u32	e = FindExternal(externals, CStringId(name));
				if (e != kInvalidIndex)
					externals[e].m_Access |= bits;
			}

			// At spawn a particle's life ratio is 0.
			bool	ZeroSpawnLifeRatio(CCompilerMessageStream *messages, const PCompilerIR &spawn)
			{
				const u32	e = FindExternal(spawn->Externals(), CStringId("self.lifeRatio"));
				if (e == kInvalidIndex || (spawn->Externals()[e].m_Access & 1u) == 0)
					return true;
				CScopedEditor	editor(messages);
				// Bound to the spawn program rather than the layer, so the constant is made there
				// and the evolve program keeps its loads.
				if (!editor.Begin(spawn.Get(), spawn->Function()))
					return false;
				const u8		zeros[16] = {};
				const CRegID	zero = editor->NewConstant(BaseType_Float, zeros, 4);
				if (!zero.Valid())
					return false;
				CFunction	&fn = *spawn->Function();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					if (fn.At(p).m_Opcode == Opcode_LoadExternal && fn.At(p).m_ExternalIndex == e)
						editor->KillInstruction(p, zero);
				}
				return true;
			}
		}

		// One forward pass that decides stage and rate from the dependency, the operands and the
		// words already present. It relies on definitions standing before their readers, so that
		// an operand's stage is final when it is looked at.
		void	AssignExecStages(CCompilerIRFunctionEditor &editor)
		{
			CFunction	*fn = editor.Function();
			if (fn == nullptr)
				return;
			for (u32 p = 0; p < fn->Count(); ++p)
			{
				SOp	&op = fn->At(p);
				if (op.m_Opcode == Opcode_NOP)
					continue;
				if (IsObjectRegister(op.m_Result))
				{
					// Object values are left open here; SettleObjectValues later gives the
					// unsettled ones the words of a user.
					Stage(op) = 0;
					Rate(op) = 0;
					op.m_Dependency = CRegID();
					continue;
				}
				if (op.m_Dependency.Valid())
				{
					const u32	d = DefiningOf(editor, op.m_Dependency);
					if (d != kInvalidIndex)
					{
						const SOp	&dep = fn->At(d);
						// A dependency can only raise stage and rate. It is cleared afterwards, so
						// a second run relies on the words raised here.
						Stage(op) = Max(Stage(op), Stage(dep));
						Rate(op) = Max(Rate(op), Rate(dep));
						if (Fence(dep) != 0)
							Fence(op) = Fence(dep);
					}
					op.m_Dependency = CRegID();
				}
				const u32	opcode = op.m_Opcode;
				const bool	evolveOnly = opcode == Opcode_DiscretizationPoint || opcode == Opcode_Integrate;
				if (op.OperandCount() != 0)
				{
					bool	evolveOperand = false;
					u32		highest = 0;
					for (u32 i = 0; i < op.OperandCount(); ++i)
					{
						const u32	d = DefiningOf(editor, op.m_Operands[i]);
						if (d == kInvalidIndex || Stage(fn->At(d)) != ExecStage_Evolve || Rate(fn->At(d)) == 0)
							continue;
						evolveOperand = true;
						highest = Max(highest, Rate(fn->At(d)));
					}
					// DuplicateAtSpawn goes to spawn even with evolve operands. Other instructions
					// go there when no operand is computed at evolve and they are not marked
					// evolve themselves, except the two kinds that exist only at evolve.
					if (!evolveOnly && (opcode == Opcode_DuplicateAtSpawn || (!evolveOperand && Stage(op) != ExecStage_Evolve)))
					{
						Stage(op) = ExecStage_Spawn;
						Rate(op) = 0;
					}
					else
					{
						Stage(op) = ExecStage_Evolve;
						if (Rate(op) == 0)
							Rate(op) = 4;
						// A result cannot change more often than its inputs, so the rate drops to
						// the highest evolve operand: rate 4 with operands at 1 and 2 becomes 2.
						// Function calls keep their rate.
						if (highest != 0 && highest < Rate(op) && opcode != Opcode_FunctionCall)
							Rate(op) = highest;
					}
				}
				else if (evolveOnly || (opcode != Opcode_DuplicateAtSpawn && Stage(op) == ExecStage_Evolve))
				{
					// Without operands there is nothing to lower the rate by, so a given rate
					// stands and a missing one becomes 4.
					Stage(op) = ExecStage_Evolve;
					if (Rate(op) == 0)
						Rate(op) = 4;
				}
				else
				{
					Stage(op) = ExecStage_Spawn;
					Rate(op) = 0;
				}
			}
		}

		// Works on the layer itself: its instructions are restaged and expanded and its externals
		// table grows, so it does not come back unchanged. The two outputs are meant to be read
		// only after true is returned, since the spawn program may already be set when a later
		// step fails.
		bool	SplitSpawnEvolve(CFrontendBuildScope &scope, const PCompilerIR &layer, PCompilerIR &outSpawn, PCompilerIR &outEvolve)
		{
			outSpawn = nullptr;
			outEvolve = nullptr;
			if (layer == nullptr || layer->Function() == nullptr)
			{
				scope.ReportError(10, GraphLocation(scope), "internal error: could not find root function");
				return false;
			}
			CCompilerIR			&ir = *layer;
			const PFunction		fn = ir.Function();
			CCompilerMessageStream	*messages = scope.Messages();
			CScopedEditor		editor(messages);

			// Stages, payload chains, object values.
			if (!editor.Begin(&ir, fn))
				return false;
			AssignExecStages(*editor);
			bool	raised = false;
			if (!UnifyPayloadChains(*editor, raised))
				return false;
			// Raised links can have readers that were placed by the old rates, so the stages are
			// derived again before object values are settled.
			if (raised)
				AssignExecStages(*editor);
			SettleObjectValues(*editor);
			editor.End();

			// The intermediate instructions become ordinary code.
			if (!editor.Begin(&ir, fn))
				return false;
			{
				CCompilerIRExpander	expander(messages, *editor);
				if (!expander.Expand())
					return false;
			}
			SettleExpandedInstructions(*fn);

			TArray<SCarry>	carries;
			CRegisterMap	index;
			if (!CollectCarries(*editor, carries, index))
				return false;
			// The positions as they stand once the NOPs are gone.
			{
				TArray<u32>	nopsBefore;
				if (!nopsBefore.Resize(fn->Count() + 1))
					return false;
				u32	nops = 0;
				for (u32 p = 0; p < fn->Count(); ++p)
				{
					nopsBefore[p] = nops;
					nops += fn->At(p).m_Opcode == Opcode_NOP ? 1u : 0u;
				}
				// Each position moves down by the NOPs before it: with NOPs at 1 and 3, position 5
				// becomes 3. The code below reads the function by these new positions.
				for (SCarry &c : carries)
					c.m_Defining -= nopsBefore[c.m_Defining];
			}
			editor.End();

			for (SCarry &c : carries)
			{
				const u32	e = ir.Externals().AddExternal();
				if (e == kInvalidIndex)
					return false;
				const SOp	&def = fn->At(c.m_Defining);
				WriteCarryExternal(ir.Externals()[e], c.m_Register, SourceOriginHash(def.m_Location), Meta(def));
				c.m_External = e;
			}

			const PFunction	spawnFn = CFunction::Create();
			const PFunction	evolveFn = CFunction::Create();
			if (spawnFn == nullptr || evolveFn == nullptr)
				return false;
			spawnFn->SetSignature(fn->Name(), 0);
			evolveFn->SetSignature(fn->Name(), 0);
			InheritRegisterCounts(*spawnFn, *fn);
			InheritRegisterCounts(*evolveFn, *fn);
			if (!BuildPrograms(*fn, carries, index, *spawnFn, *evolveFn))
				return false;

			if (!editor.Begin(&ir, evolveFn))
				return false;
			editor->MTP(true);
			editor.End();

			// Must come before the two programs are created from this table. Bits 8 and 4 are what
			// DiagnoseExternals takes for written and read from outside, so loads of
			// self.lifeRatio count as initialised.
			OrAccess(ir.Externals(), "self.lifeRatio", 0xCu);
			OrAccess(ir.Externals(), "self.invLife", 0x4u);

			outSpawn = CCompilerIR::CreateFromExternals(ir.Externals(), ir.ExternalFunctions(), ir.ConstantsView(), spawnFn);
			if (outSpawn != nullptr && !ZeroSpawnLifeRatio(messages, outSpawn))
				return false;
			outEvolve = CCompilerIR::CreateFromExternals(ir.Externals(), ir.ExternalFunctions(), ir.ConstantsView(), evolveFn);

			const SEffectBuildOptions	&options = scope.BuildOptions();
			if (outEvolve != nullptr && options.m_RemapExecFrequency)
			{
				const u32	generate = CStringId("generate").Id();
				bool		generates = false;
				for (u32 p = 0; p < evolveFn->Count() && !generates; ++p)
					generates = IsCall(evolveFn->At(p), generate);
				for (u32 p = 0; p < evolveFn->Count() && !generates; ++p)
				{
					u32	&rate = Rate(evolveFn->At(p));
					// Rate 0 and rates beyond the table stay unchanged. With entry 2 of the table
					// set to 4, an instruction at rate 2 moves to rate 4, and the inserted loads
					// are remapped in the same way.
					if (rate != 0 && rate < SEffectBuildOptions::kExecFrequencyCount)
						rate = options.m_ExecFrequencyRemap[rate];
				}
			}
			return outSpawn != nullptr && outEvolve != nullptr;
		}
	}
}

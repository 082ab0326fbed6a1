// The per-rate split of a stage's evolve program: the program of rate f
// holds the instructions of rate f and higher; a value computed at a lower
// rate than a reader is stored by the programs that compute it and loaded by
// the ones that do not.
#include "nodegraph_ir_split_shared.h"

#include "ps_nodegraph_frontend_scope.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace Compiler::IR;
		using namespace SplitShared;

		namespace
		{
			// Cuts one evolve program into a program for each rate from 1 to 4 that needs one.
			// SplitRates first lists the values read at another rate than their own, then gives
			// each an external, then has BuildRateProgram filter the source once per rate. The
			// carry list and the register map that indexes it are built once and shared by all
			// rates; the loaded flags are reset for each program. The externals must exist before
			// the first program is built, because the inserted loads and stores take their indices
			// from the carries.
			struct SRateCarry
			{
				CRegID	m_Register;
				// Position in the source program; BuildRateProgram compares it to find the
				// instruction after which the store goes.
				u32		m_Defining = kInvalidIndex;
				u32		m_External = kInvalidIndex;
			};

			bool	BuildRateProgram(const CFunction &fn, u32 f, const TArray<SRateCarry> &carries, const CRegisterMap &index,
									 TArray<u8> &loaded, CFunction &out)
			{
				// The array is shared by all rates, and a flag left from the previous rate would
				// suppress a load this program needs.
				for (u8 &l : loaded)
					l = 0;
				const SCompilerLocation	empty = EmptyLocation();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const SOp	&op = fn.At(p);
					if (Rate(op) < f)
						continue;
					for (u32 i = 0; i < op.OperandCount(); ++i)
					{
						const u32	c = index.Get(op.m_Operands[i]);
						// A load is needed when the definition falls below f and is therefore
						// missing here. With a definition at rate 1 and a reader at rate 4,
						// program 1 holds both and stores the value, while programs 2, 3 and 4
						// each load it.
						if (c == kInvalidIndex || loaded[c] != 0 || Rate(fn.At(carries[c].m_Defining)) >= f)
							continue;
						if (!AppendLoad(out, empty, carries[c].m_Register, carries[c].m_External))
							return false;
						loaded[c] = 1;
					}
					if (!AppendCopy(out, op))
						return false;
					const u32	c = index.Get(op.m_Result);
					// The store directly follows the copied definition, and a program that dropped
					// the definition makes no store.
					if (c != kInvalidIndex && carries[c].m_Defining == p && !AppendStore(out, empty, carries[c].m_External, op.m_Result))
						return false;
				}
				return true;
			}
		}

		// A stage out of range or without an evolve program is nothing to split and counts as
		// success. New externals go into the source program's own table first.
		bool	SplitRates(CFrontendBuildScope &scope, CFrontendStageTable &stages, u32 stage)
		{
			if (stage >= stages.Count())
				return true;
			PCompilerIR			*slots = stages[stage].m_IRs;
			// Held for the whole split: slot 4 is replaced on the way.
			const PCompilerIR	source = slots[SSimStageIRs::Slot_EvolveFull];
			if (source == nullptr)
				return true;
			const PFunction		fn = source->Function();
			if (fn == nullptr)
			{
				scope.ReportError(10, GraphLocation(scope), "internal error: could not find root function");
				return false;
			}
			CCompilerIR		&ir = *source;
			CScopedEditor	editor(scope.Messages());
			if (!editor.Begin(&ir, fn))
				return false;

			bool				present[5] = {};
			TArray<SRateCarry>	carries;
			CRegisterMap		index;
			if (!index.Init(*editor))
				return false;
			for (u32 p = 0; p < fn->Count(); ++p)
			{
				const SOp	&user = fn->At(p);
				if (Rate(user) < 5)
					present[Rate(user)] = true;
				for (u32 i = 0; i < user.OperandCount(); ++i)
				{
					const CRegID	reg = user.m_Operands[i];
					if (!reg.Valid() || reg.IsConstant() || index.Get(reg) != kInvalidIndex)
						continue;
					const u32	d = DefiningOf(*editor, reg);
					// Readers at the definition's own rate sit in the same programs as it does, so
					// they need no storage.
					if (d == kInvalidIndex || Rate(fn->At(d)) == Rate(user) || !IsSettled(fn->At(d)))
						continue;
					SRateCarry	carry;
					carry.m_Register = fn->At(d).m_Result;
					carry.m_Defining = d;
					// The count before the push is the index the new carry gets, so the map entry
					// has to be set first.
					if (!index.Set(reg, carries.Count()) || carries.PushBack(carry) == kInvalidIndex)
						return false;
				}
			}
			editor.End();
			// Slot 4 begins as the full program, so it is rebuilt even when no instruction runs at
			// rate 4; otherwise it would keep the lower rates too.
			if (fn->Count() != 0 || scope.BuildOptions().m_RemapExecFrequency)
				present[4] = true;

			bool	added = false;
			for (SRateCarry &c : carries)
			{
				const CStringId	name = CarryName(c.m_Register);
				// An external that already bears the carry's name is reused, the last one if there
				// are several, and all its carry fields are rewritten below.
				u32				e = FindExternal(ir.Externals(), name, true);
				if (e == kInvalidIndex)
				{
					e = ir.Externals().AddExternal();
					if (e == kInvalidIndex)
						return false;
					added = true;
				}
				const SOp	&def = fn->At(c.m_Defining);
				WriteCarryExternal(ir.Externals()[e], c.m_Register, SourceOriginHash(def.m_Location), Meta(def));
				c.m_External = e;
			}
			TArray<u8>	loaded;
			if (!loaded.Resize(carries.Count()))
				return false;
			for (u32 f = 1; f <= 4; ++f)
			{
				if (!present[f])
					continue;
				const PFunction	rateFn = CFunction::Create();
				if (rateFn == nullptr)
					return false;
				rateFn->SetSignature(fn->Name(), 0);
				InheritRegisterCounts(*rateFn, *fn);
				if (!BuildRateProgram(*fn, f, carries, index, loaded, *rateFn))
					return false;
				if (!editor.Begin(&ir, rateFn))
					return false;
				editor->MTP(true);
				editor.End();
				const PCompilerIR	rateIR = CCompilerIR::CreateFromExternals(ir.Externals(), ir.ExternalFunctions(), ir.ConstantsView(), rateFn);
				if (rateIR == nullptr)
					return false;
				slots[f] = rateIR;
			}
			// Every program of the table reads and writes the same externals.
			for (SStageSlot s = stages.First(); added && !stages.IsEnd(s); s = stages.Next(s))
			{
				if (stages.At(s) != nullptr && !SyncExternals(*stages.At(s), ir))
					return false;
			}
			return true;
		}

		bool	SplitAllStagesByRate(CFrontendBuildScope &scope, CFrontendStageTable &stages)
		{
			for (u32 s = 0; s < stages.Count(); ++s)
			{
				if (!SplitRates(scope, stages, s))
					return false;
			}
			return true;
		}
	}
}

// Rate pruning: an evolve program that does nothing is dropped, and so is one
// equal to a higher rate's program of its stage (the higher rate already runs
// the same code); stages left without code go.
#include "ps_nodegraph_frontend_storage.h"

#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			typedef CCompilerIRExternalsDef::SExternal	SExternal;

			// Externals are compared at the same index in both tables, because instructions refer
			// to them by index. The same set in another order therefore counts as different.
			bool	SameExternal(const SExternal &a, const SExternal &b)
			{
				return a.m_Name == b.m_Name && a.m_TypeName == b.m_TypeName && a.m_Type == b.m_Type && a.m_MetaType == b.m_MetaType &&
					   a.m_Restrictions == b.m_Restrictions && a.m_Access == b.m_Access && a.m_Value == b.m_Value &&
					   a.m_InitialValue == b.m_InitialValue;
			}

			bool	SameFunction(const SCompilerIRExternalFunction &a, const SCompilerIRExternalFunction &b)
			{
				if (a.m_Name != b.m_Name || a.m_Words[0] != b.m_Words[0] || a.m_Words[1] != b.m_Words[1] || a.m_Flags != b.m_Flags ||
					a.m_Arguments.Count() != b.m_Arguments.Count())
					return false;
				for (u32 i = 0; i < a.m_Arguments.Count(); ++i)
				{
					const SCompilerIRExternalArg	&x = a.m_Arguments[i], &y = b.m_Arguments[i];
					if (x.m_Type != y.m_Type || x.m_TypeName != y.m_TypeName || x.m_Flags != y.m_Flags)
						return false;
				}
				return true;
			}

			// Operand and lane counts must match before the loops run, so one index is valid for
			// both instructions. Registers are compared by id: programs that do the same work with
			// other register numbers count as different.
			bool	SameInstruction(const Compiler::IR::SOp_Generic &a, const Compiler::IR::SOp_Generic &b)
			{
				if (a.m_Opcode != b.m_Opcode || a.m_NameWord != b.m_NameWord || a.m_ExternalIndex != b.m_ExternalIndex || a.m_SubOp != b.m_SubOp ||
					a.OperandCount() != b.OperandCount() || a.m_LaneCount != b.m_LaneCount || a.m_Result != b.m_Result || a.m_Streamed != b.m_Streamed)
					return false;
				for (u32 l = 0; l < a.m_LaneCount && l < 4; ++l)
				{
					if (a.m_Lanes[l] != b.m_Lanes[l])
						return false;
				}
				for (u32 i = 0; i < a.OperandCount(); ++i)
				{
					if (a.m_Operands[i] != b.m_Operands[i])
						return false;
				}
				return true;
			}

			// The caller must pass a valid index, so the table is not empty here. Removing stage 1
			// of 4 copies 2 to 1 and 3 to 2, then shrinks to 3.
			void	RemoveStage(CFrontendStageTable &stages, u32 index)
			{
				for (u32 s = index; s + 1 < stages.Count(); ++s)
				{
					for (u32 slot = 0; slot < SSimStageIRs::Slot__Count; ++slot)
						stages[s].m_IRs[slot] = stages[s + 1].m_IRs[slot];
				}
				// Shrinking releases the last stage, whose IRs moved down.
				stages.Resize(stages.Count() - 1);
			}
		}

		// The cheap count checks come first and also keep the indexing into b in range.
		bool	AreRateIRsEqual(const CCompilerIR &a, const CCompilerIR &b)
		{
			const CCompilerIRExternalsDef	&ea = a.Externals(), &eb = b.Externals();
			if (ea.Count() != eb.Count() || a.ExternalFunctions().Count() != b.ExternalFunctions().Count() || a.ConstantCount() != b.ConstantCount())
				return false;
			for (u32 i = 0; i < ea.Count(); ++i)
			{
				if (!SameExternal(ea[i], eb[i]))
					return false;
			}
			for (u32 i = 0; i < a.ExternalFunctions().Count(); ++i)
			{
				if (!SameFunction(a.ExternalFunctions()[i], b.ExternalFunctions()[i]))
					return false;
			}
			// Constants are compared as raw bytes, so 0.0 and -0.0 differ while a NaN with the
			// same bits matches. The count test keeps memcmp away from empty tables.
			if (a.ConstantCount() != 0 && std::memcmp(a.Constants(), b.Constants(), sizeof(SCompilerIRConstant) * a.ConstantCount()) != 0)
				return false;
			const Compiler::IR::CFunction	*fa = a.Function().Get(), *fb = b.Function().Get();
			// Two programs without a function are equal; one with and one without are not.
			if (fa == nullptr || fb == nullptr)
				return fa == fb;
			if (fa->Count() != fb->Count())
				return false;
			// The test reads p before the decrement, so the walk covers Count() - 1 down to 0 and
			// an empty function skips it.
			for (u32 p = fa->Count(); p-- > 0;)
			{
				if (!SameInstruction(fa->At(p), fb->At(p)))
					return false;
			}
			return true;
		}

		void	PruneRateIRs(CFrontendStageTable &stages)
		{
			for (u32 i = 0; i < stages.Count();)
			{
				SSimStageIRs	&stage = stages[i];
				// Slot of the nearest lower rate that still has a program, the only one the
				// current rate is compared with. With programs A, A, B in rising slots the first A
				// goes; with A, B, A all three stay.
				u32				kept = kInvalidIndex;
				for (u32 slot = SSimStageIRs::Slot_EvolveLow; slot <= SSimStageIRs::Slot_EvolveFull; ++slot)
				{
					PCompilerIR	&ir = stage.m_IRs[slot];
					if (ir == nullptr)
						continue;
					// An empty program that still declares externals is kept.
					if (ir->Empty() && ir->Externals().Count() == 0)
					{
						// The reference points into the stage, so this clears the slot itself.
						// kept stays as it was, and the next rate is compared across the gap.
						ir = nullptr;
						continue;
					}
					if (kept != kInvalidIndex && AreRateIRsEqual(*stage.m_IRs[kept], *ir))
						stage.m_IRs[kept] = nullptr;
					kept = slot;
				}
				// A spawn program alone is enough to keep the stage.
				bool	any = stage.m_IRs[SSimStageIRs::Slot_Spawn] != nullptr;
				for (u32 slot = SSimStageIRs::Slot_EvolveLow; slot <= SSimStageIRs::Slot_EvolveFull; ++slot)
					any = any || stage.m_IRs[slot] != nullptr;
				// After a removal the next stage sits at index i, so i must not advance or that
				// stage would be skipped.
				if (any)
					++i;
				else
					RemoveStage(stages, i);
			}
		}
	}
}

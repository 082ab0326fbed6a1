// The front end's stage table and its debug snapshots.
#include "ps_nodegraph_frontend.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// Finds the lowest filled slot from EvolveLow to EvolveHigh. The fallback, EvolveFull, is
		// returned without being tested, so the caller must still check that slot for null.
		u32	SSimStageIRs::FirstEvolveSlot() const
		{
			for (u32 s = Slot_EvolveLow; s <= Slot_EvolveHigh; ++s)
			{
				if (m_IRs[s] != nullptr)
					return s;
			}
			return Slot_EvolveFull;
		}

		bool	SSimStageIRs::Empty() const
		{
			for (const PCompilerIR &ir : m_IRs)
			{
				if (ir != nullptr)
					return false;
			}
			return true;
		}

		// The labels are indexed by slot number and must follow the order of the slot enum. A
		// number out of range gives an empty string, never null.
		const char	*StageSlotLabel(u32 slot)
		{
			static const char	*const	kLabels[SSimStageIRs::Slot__Count] =
			{
				"Spawn", "Evolve low", "Evolve medium", "Evolve high", "Evolve full", "Evolve varying",
			};
			return slot < SSimStageIRs::Slot__Count ? kLabels[slot] : "";
		}

		bool	CFrontendStageTable::Resize(u32 count)
		{
			return m_Stages.Resize(count);
		}

		void	CFrontendStageTable::Clear()
		{
			m_Stages.Clear();
		}

		// Next moves on before it looks, so the very first slot has to be tested here or it would
		// be skipped.
		SStageSlot	CFrontendStageTable::First() const
		{
			SStageSlot	p;
			if (Count() != 0 && m_Stages[0].m_IRs[0] != nullptr)
				return p;
			return Next(p);
		}

		// Steps to the next filled slot, slot by slot and then stage by stage: after the last slot
		// of stage 0 comes slot 0 of stage 1. Empty slots are passed over, so At on a position
		// that is not the end gives a non-null IR.
		SStageSlot	CFrontendStageTable::Next(SStageSlot p) const
		{
			const u32	count = Count();
			while (p.m_Stage < count)
			{
				if (++p.m_Slot >= SSimStageIRs::Slot__Count)
				{
					p.m_Slot = 0;
					++p.m_Stage;
					if (p.m_Stage >= count)
						break;
				}
				if (m_Stages[p.m_Stage].m_IRs[p.m_Slot] != nullptr)
					return p;
			}
			// The end position is stage == count with slot 0; in an empty table that is also where
			// the walk starts.
			p.m_Stage = count;
			p.m_Slot = 0;
			return p;
		}

		u32	CFrontendStageTable::FilledCount() const
		{
			u32	n = 0;
			for (SStageSlot p = First(); !IsEnd(p); p = Next(p))
				++n;
			return n;
		}

		// Clones each filled IR of source into the same position here. On failure it returns false
		// with the slots cloned so far already in place, so the table is then only partly a
		// snapshot.
		bool	CFrontendStageTable::SnapshotFrom(const CFrontendStageTable &source)
		{
			// Copying a table onto itself would only replace its IRs with clones.
			if (this == &source)
				return true;
			if (!Resize(source.Count()))
				return false;
			for (SStageSlot p = source.First(); !source.IsEnd(p); p = source.Next(p))
			{
				PCompilerIR	clone = CCompilerIR::Clone(*source.At(p));
				if (clone == nullptr)
					return false;
				At(p) = clone;
			}
			return true;
		}

		// Strips unused constants from each filled IR, and unused externals before them when
		// asked.
		void	CFrontendStageTable::StripUnused(bool externals)
		{
			for (SStageSlot p = First(); !IsEnd(p); p = Next(p))
			{
				if (externals)
					At(p)->StripUnusedExternals();
				At(p)->StripUnusedConstants();
			}
		}

		// Drops the references and tables of the last build; m_Output is only forgotten, not
		// deleted here.
		void	CFrontendDebugIRs::Reset()
		{
			m_Compiled = nullptr;
			m_Spawn = nullptr;
			m_Evolve = nullptr;
			m_Expanded.Clear();
			m_Optimized.Clear();
			m_Final.Clear();
			m_RendererLocations.Clean();
			m_Output = nullptr;
		}
	}
}

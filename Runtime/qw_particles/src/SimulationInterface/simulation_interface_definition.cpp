// SSimulationInterfaceDefinition: copies, name lookups and the validity rules.
#include "ps_simulation_interface.h"

#include "simulation_interface_internal.h"

namespace Flarewisp
{
	namespace
	{
		// Gives a simulation interface definition its copy, its lookup by name and its self-check.
		// The lookups scan linearly and return the first index, or -1 when the name is absent.
		// CopyFrom either copies everything or leaves both lists empty and returns false. Valid
		// tests the handle rule, the backtrack ids and the name lists in turn, going on after a
		// failure so that several broken rules are reported in one call.
		template<typename _Entry>
		s32	FindByName(const TArray<_Entry> &entries, CStringView name)
		{
			for (u32 i = 0; i < entries.Count(); ++i)
				if (entries[i].m_Name.View() == name)
					return s32(i);
			return -1;
		}

		// Exact comparison; quadratic, the lists are short.
		template<typename _Entry>
		bool	AreNamesUnique(const TArray<_Entry> &entries)
		{
			// Each entry is compared with those before it, so the scan starts at 1. For A, B, A it
			// stops at i = 2, j = 0; empty and single-entry lists pass.
			for (u32 i = 1; i < entries.Count(); ++i)
				for (u32 j = 0; j < i; ++j)
					if (entries[i].m_Name == entries[j].m_Name)
						return false;
			return true;
		}

		template<typename _Entry>
		bool	CopyArray(TArray<_Entry> &to, const TArray<_Entry> &from)
		{
			// Room for the full count is reserved before any entry is copied, so a failed
			// reservation leaves the target empty rather than partly filled.
			to.Clear();
			if (!to.Reserve(from.Count()))
				return false;
			for (const _Entry &e : from)
				to.PushBack(e);
			return true;
		}
	}

	bool	SSimulationInterfaceDefinition::CopyFrom(const SSimulationInterfaceDefinition &other)
	{
		// Without this test a self-copy would lose its entries, as CopyArray clears the target
		// before reading the source.
		if (this == &other)
			return true;
		m_Name = other.m_Name;
		m_Attributes = other.m_Attributes;
		m_ContextFlags = other.m_ContextFlags;
		m_Attributes2 = other.m_Attributes2;
		m_HandleType = other.m_HandleType;
		m_NativeBindings[0] = other.m_NativeBindings[0];
		m_NativeBindings[1] = other.m_NativeBindings[1];
		if (CopyArray(m_Inputs, other.m_Inputs) && CopyArray(m_Outputs, other.m_Outputs))
			return true;
		// Either list may have failed, so both are emptied. The name, flags and other plain fields
		// already hold the new values, so the caller should discard the object.
		m_Inputs.Clean();
		m_Outputs.Clean();
		return false;
	}

	s32	SSimulationInterfaceDefinition::FindInputIndex(CStringView name) const { return FindByName(m_Inputs, name); }
	s32	SSimulationInterfaceDefinition::FindOutputIndex(CStringView name) const { return FindByName(m_Outputs, name); }

	bool	SSimulationInterfaceDefinition::Valid() const
	{
		bool	valid = true;
		// Zero or one output must leave the handle type at auto; two or more must set it.
		if (m_Outputs.Count() < 2)
		{
			// A lone output is the call's value: a handle would only add a getter call.
			if (m_HandleType != Nodegraph::DataType_Auto)
			{
				QW_SIM_INTERFACE_FAIL("m_HandleType == Nodegraph::DataType_Auto", "Simulation Interface: Single output does not require a handle, will produce a sub-efficient call");
				valid = false;
			}
		}
		else
		{
			if (m_HandleType == Nodegraph::DataType_Auto)
			{
				QW_SIM_INTERFACE_FAIL("m_HandleType != Nodegraph::DataType_Auto", "Simulation Interface: Multiple outputs require a handle ('m_HandleType' must be set)");
				valid = false;
			}
			// Getter tags keep the output index in 16 bits.
			if (m_Outputs.Count() > kMaxOutputs)
			{
				QW_SIM_INTERFACE_FAIL("m_Outputs.Count() <= kMaxOutputs", "%s", "m_Outputs.Count() <= kMaxOutputs");
				valid = false;
			}
		}
		for (const SOutput &out : m_Outputs)
		{
			// Ids below -1 name no input either: the front end would read
			// outside its argument list.
			if (out.m_DctzBacktrackId != -1 && (out.m_DctzBacktrackId < 0 || u32(out.m_DctzBacktrackId) >= m_Inputs.Count()))
			{
				QW_SIM_INTERFACE_FAIL("out.m_DctzBacktrackId < m_Inputs.Count()", "Simulation Interface: Incorrect DCTZ backtrack ID: overflows input array");
				valid = false;
			}
		}
		if (!AreNamesUnique(m_Inputs))
		{
			QW_SIM_INTERFACE_FAIL("_AreValuesUniqueInArray(m_Inputs)", "Simulation Interface: Input names must be unique in input list");
			valid = false;
		}
		if (!AreNamesUnique(m_Outputs))
		{
			QW_SIM_INTERFACE_FAIL("_AreValuesUniqueInArray(m_Outputs)", "Simulation Interface: Output names must be unique in output list");
			return false;
		}
		return valid;
	}
}

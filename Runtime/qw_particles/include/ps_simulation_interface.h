// SSimulationInterfaceDefinition: the contract of a simulation interface as
// the runtime registers it with the CSimulationInterfaceMapper. A template
// whose graph is a simulation interface compiles to one call of the
// definition's function instead of its own body when the mapper knows the
// interface.
//
// The call takes the inputs in order (inputs of type 0 are left out), then
// one context argument per flag in bit order: SceneContext, ParticleContextI,
// RandContext, ParticleContextS, and the int constant -1. A single-result
// definition's call is the value of its output; a multi-result one reads each
// output through its accessor, called with the call. An output with a gate
// input reads the gate's value when the gate is false.
#pragma once

#include "ps_nodegraph_types.h"

#include "kr_containers_array.h"
#include "kr_string.h"

namespace Flarewisp
{
	class CParticleNodeTemplate;
	class CSimulationInterfaceMapper;

	struct SSimulationInterfaceDefinition
	{
		enum EContextFlags : u32
		{
			Context_Scene = 1u << 0,
			Context_ParticleI = 1u << 1,
			Context_Rand = 1u << 2,
			Context_ParticleS = 1u << 3,
			Context_ExtraInt = 1u << 4,		// an int argument -1
		};

		struct SInput
		{
			CString					m_Name;
			Nodegraph::EDataType	m_Type = Nodegraph::DataType_Auto;
			u32						m_MetaData = 0;		// coordinate meta word
		};
		struct SOutput
		{
			CString					m_Name;
			Nodegraph::EDataType	m_Type = Nodegraph::DataType_Auto;
			u32						m_MetaData = 0;
			u32						m_GateInput = kInvalidIndex;
			CString					m_Accessor;			// the result accessor of a multi-result call
		};

		CString				m_Name;
		u32					m_ContextFlags = 0;
		bool				m_MultiResult = false;
		TArray<SInput>		m_Inputs;
		TArray<SOutput>		m_Outputs;

		u32		FindInput(CStringView name) const;
		u32		FindOutput(CStringView name) const;
		// The function name for 0, the accessor of output i for i + 1 (the
		// function name and the output name joined by '_' when none is set);
		// empty past the outputs.
		CString	CallName(u32 index) const;
	};

	// The definition the mapper registered for the template's interface: it
	// is looked up by the template's name (UTF-8), else by its file path.
	const SSimulationInterfaceDefinition	*FindSimulationInterface(const CSimulationInterfaceMapper &mapper, const CParticleNodeTemplate *node);
}

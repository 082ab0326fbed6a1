// The grid kind's script declarations and optimiser hooks, shared by its
// source units.
#pragma once

#include "samplers_script_decl.h"

namespace Flarewisp
{
	namespace GridScript
	{
		// One cell value type: its `Type` value (the node-graph data type code),
		// the type-name suffix, the code the member "type" returns and the
		// built-in type code.
		struct SValueType
		{
			u32			m_Type;
			const char	*m_Suffix;
			s32			m_TypeCode;
			s32			m_BaseType;
		};
		constexpr u32	kValueTypeCount = 8;
		extern const SValueType	kValueTypes[kValueTypeCount];

		// "samplerGrid<dimension>D<suffix>", empty outside dimensions 1-4 and
		// `Type` values 5-12.
		const char	*TypeName(u32 dimension, u32 type);

		// The 32 grid types with their members; false as soon as anything fails
		// (a name the library knows already fails its registration).
		bool	DeclareScriptTypes(CCompilerTypeLibrary &library);

		// The four dimensions of the grid behind a bound CPU grid sampler.
		bool	GridSamplerDimensions(const void *cpuSampler, s32 out[4]);
	}
}

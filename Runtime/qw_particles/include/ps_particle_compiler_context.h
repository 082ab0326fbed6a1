// The particle compiler context: the compile environment that particle
// graphs and scripts are compiled against (script types, the five implicit
// context objects of the built-in functions, every built-in declaration).
//
// SetupParticleCompilerContext fills an empty environment: a new type
// library, the compiler's built-ins, the context symbols "SceneContext",
// "ParticleContextN", "ParticleContextI", "ParticleContextS" and
// "RandContext", then the fourteen declaration groups in table order (each
// runs even after another failed), then the installed simulation-interface
// mapper. A failed interface declaration leaves unresolved calls, not a
// context that fails every compile, so the mapper's result is not part of
// the answer. The particles library's shared context is built through it
// (CParticlesInternals::AcquireSharedSymbols).
#pragma once
#include "kr_types.h"
#include "kr_string.h"
#include "ps_simulation_interface.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	namespace ParticleScript
	{
		// The declaration groups, in the order the set-up runs them.
		enum EDeclarationGroup : u32
		{
			DeclarationGroup_ProjectConstants = 0,
			DeclarationGroup_Maths,
			DeclarationGroup_Debug,
			DeclarationGroup_Scene,
			DeclarationGroup_Effect,
			DeclarationGroup_Simulation,
			DeclarationGroup_Transform,
			DeclarationGroup_View,
			DeclarationGroup_EvaluationRate,
			DeclarationGroup_Samplers,		// DeclareSamplers unless replaced
			DeclarationGroup_Random,
			DeclarationGroup_Self,
			DeclarationGroup_Event,
			DeclarationGroup_SpatialLayer,
			DeclarationGroup__Count,
		};
		typedef bool	(*FDeclarationGroup)(SCompilerEnvironment &environment);

		// Installs the group's declaration (null: the slot declares nothing)
		// and answers the previous one. Set slots before compiles start (or
		// invalidate the shared context after); out-of-range slots are ignored.
		FDeclarationGroup	SetDeclarationGroup(u32 group, FDeclarationGroup declare);
		FDeclarationGroup	DeclarationGroup(u32 group);
	}

	namespace Nodegraph
	{
		// The five context symbols' names, type names and kinds, in order.
		struct SContextSymbolDesc
		{
			const char	*m_Name;
			const char	*m_TypeName;
			u32			m_Kind;
		};
		static constexpr u32	kContextSymbolCount = 5;
		extern const SContextSymbolDesc	kContextSymbols[kContextSymbolCount];

		// True when the built-ins, every context symbol and every group
		// succeeded. The environment must be empty or fresh; its type library
		// is replaced. On false the caller discards the environment.
		bool	SetupParticleCompilerContext(SCompilerEnvironment &environment);
	}
}

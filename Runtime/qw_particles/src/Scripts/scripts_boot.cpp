// The script built-ins' set-up and release.
#include "ps_scripts_boot.h"
#include "ps_particles.h"
#include "ps_particle_compiler_context.h"
#include "ps_scripts_constants.h"
#include "ps_scripts_debug.h"
#include "ps_scripts_effect.h"
#include "ps_scripts_eval.h"
#include "ps_scripts_events.h"
#include "ps_scripts_random.h"
#include "ps_scripts_samplers.h"
#include "ps_scripts_spatial.h"
#include "ps_scripts_transforms.h"
#include "ps_scripts_maths.h"
#include "ps_scripts_scene.h"
#include "ps_scripts_self.h"
#include "ps_scripts_sim.h"
#include "ps_scripts_view.h"

#include "cp_intrinsic_signatures.h"
#include "kr_log.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			struct SGroupSlot
			{
				u32					m_Slot;
				FDeclarationGroup	m_Declare;
			};
			// A slot may appear in one row only. With two rows for one slot, the second would save
			// the first row's function, and release, which runs in the same forward order, would
			// put that function back last instead of the one held before set-up.
			const SGroupSlot	kGroups[] =
			{
				{ DeclarationGroup_ProjectConstants, &DeclareProjectConstants },
				{ DeclarationGroup_Maths, &DeclareMathsBuiltins },
				{ DeclarationGroup_Debug, &DeclareDebugBuiltins },
				{ DeclarationGroup_Scene, &DeclareSceneBuiltins },
				{ DeclarationGroup_Effect, &DeclareEffectBuiltins },
				{ DeclarationGroup_Simulation, &DeclareSimBuiltins },
				{ DeclarationGroup_View, &DeclareViewBuiltins },
				{ DeclarationGroup_EvaluationRate, &DeclareEvalRateBuiltins },
				{ DeclarationGroup_Transform, &DeclareXFormBuiltins },
				{ DeclarationGroup_Random, &DeclareRandomBuiltins },
				{ DeclarationGroup_Event, &DeclareEventBuiltins },
				{ DeclarationGroup_SpatialLayer, &DeclareSpatialLayerBuiltins },
				{ DeclarationGroup_Self, &DeclareSelfBuiltins },
			};
			// Also sizes g_Saved, so row i of the table and g_Saved[i] always belong together;
			// with the present 13 rows, i runs from 0 to 12.
			constexpr u32	kGroupCount = sizeof(kGroups) / sizeof(kGroups[0]);

			// What the slots held before the set-up, given back at release.
			FDeclarationGroup	g_Saved[kGroupCount] = {};
			// True between set-up and release. It is read and written without a lock, so the two
			// functions must not run at the same time.
			bool				g_SetUp = false;
		}

		bool	SetupBuiltinLibraries()
		{
			// A second run would read back the functions installed by the first and store them in
			// g_Saved, losing the earlier ones.
			if (g_SetUp)
				return true;
			g_SetUp = true;
			for (u32 i = 0; i < kGroupCount; ++i)
				g_Saved[i] = SetDeclarationGroup(kGroups[i].m_Slot, kGroups[i].m_Declare);
			Compiler::SetIntrinsicSignatureGroup(Compiler::IntrinsicGroup_Noise, &RegisterNoiseSignatures);
			Compiler::SetIntrinsicSignatureGroup(Compiler::IntrinsicGroup_Effect, &RegisterEffectTimeRelations);
			Compiler::SetIntrinsicSignatureGroup(Compiler::IntrinsicGroup_Further, &RegisterSamplerDerivatives);
			Compiler::SetIntrinsicSignatureGroup(Compiler::IntrinsicGroup_View, &RegisterViewDerivatives);
			// A failure here is logged but doesn't fail the set-up: the declaration groups stay
			// installed, the flag stays set, and release still undoes everything.
			if (!Compiler::RegisterIntrinsicSignatures())
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Failed registering the derivative signatures of the script built-ins");
			return true;
		}

		// Nothing when the set-up did not run (a start-up that failed before).
		void	ReleaseBuiltinLibraries()
		{
			if (!g_SetUp)
				return;
			// Cleared so that a later set-up does its whole work again.
			g_SetUp = false;
			Compiler::ClearIntrinsicSignatures();
			Compiler::SetIntrinsicSignatureGroup(Compiler::IntrinsicGroup_Noise, nullptr);
			Compiler::SetIntrinsicSignatureGroup(Compiler::IntrinsicGroup_Effect, nullptr);
			Compiler::SetIntrinsicSignatureGroup(Compiler::IntrinsicGroup_Further, nullptr);
			Compiler::SetIntrinsicSignatureGroup(Compiler::IntrinsicGroup_View, nullptr);
			for (u32 i = 0; i < kGroupCount; ++i)
			{
				SetDeclarationGroup(kGroups[i].m_Slot, g_Saved[i]);
				g_Saved[i] = nullptr;
			}
		}
	}
}

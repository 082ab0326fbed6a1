// The ordered tables of the sampler kinds' declaration steps.
#include "ps_scripts_samplers.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		// Steps of the first table receive the environment they declare into; those of the second
		// take nothing and report only success or failure.
		typedef bool	(*FEnvironmentStep)(SCompilerEnvironment &environment);
		typedef bool	(*FContextFreeStep)();

		// Rows run from top to bottom, so the auxiliary types of all kinds are declared before the
		// first sampler type. A new kind needs its auxiliary row in the upper half and its script
		// type above the event stream's. The animation track has a script type row only.
		const FEnvironmentStep	kEnvironmentSteps[] =
		{
			// Auxiliary types.
			&CParticleNodeSamplerData_Curve::DeclareAuxiliaryTypes,
			&CParticleNodeSamplerData_DoubleCurve::DeclareAuxiliaryTypes,
			&CParticleNodeSamplerData_Shape::DeclareAuxiliaryTypes,
			&CParticleNodeSamplerData_Image::DeclareTextureEnums,
			&CParticleNodeSamplerData_ImageAtlas::DeclareAuxiliaryTypes,
			&CParticleNodeSamplerData_VectorField::DeclareAuxiliaryTypes,
			&CParticleNodeSamplerData_Grid::DeclareAuxiliaryTypes,
			&CParticleNodeSamplerData_Audio::DeclareFilterType,
			&CParticleNodeSamplerData_Text::DeclareAuxiliaryTypes,
			&CParticleNodeSamplerData_EventStream::DeclareAuxiliaryTypes,
			// Sampler types; the event stream's last.
			&CParticleNodeSamplerData_Curve::DeclareScriptType,
			&CParticleNodeSamplerData_DoubleCurve::DeclareScriptType,
			&CParticleNodeSamplerData_Shape::DeclareScriptType,
			&CParticleNodeSamplerData_Image::DeclareScriptType,
			&CParticleNodeSamplerData_ImageAtlas::DeclareScriptType,
			&CParticleNodeSamplerData_VectorField::DeclareScriptType,
			&CParticleNodeSamplerData_Grid::DeclareScriptType,
			&CParticleNodeSamplerData_Audio::DeclareScriptType,
			&CParticleNodeSamplerData_Text::DeclareScriptType,
			&CParticleNodeSamplerData_AnimTrack::DeclareScriptType,
			&CParticleNodeSamplerData_EventStream::DeclareScriptType,
		};

		// The kinds' derivative relations; only the curve's relate anything.
		const FContextFreeStep	kDerivativeSteps[] =
		{
			&CParticleNodeSamplerData_Curve::DeclareIntrinsicSignatures,
			&CParticleNodeSamplerData_DoubleCurve::DeclareContextFree,
			&CParticleNodeSamplerData_Shape::DeclareContextFree,
			&CParticleNodeSamplerData_Image::DeclareContextFree,
			&CParticleNodeSamplerData_ImageAtlas::DeclareContextFree,
			&CParticleNodeSamplerData_VectorField::DeclareContextFree,
			&CParticleNodeSamplerData_Grid::DeclareContextFree,
			&CParticleNodeSamplerData_Audio::DeclareContextFree,
			&CParticleNodeSamplerData_Text::DeclareContextFree,
			&CParticleNodeSamplerData_EventStream::DeclareContextFree,
		};
	}

	namespace ParticleScript
	{
		// Runs the environment steps in table order and stops at the first that fails. Steps
		// already run are not undone, so after a false result the environment may hold part of the
		// declarations.
		bool	DeclareSamplers(SCompilerEnvironment &environment)
		{
			QW_PROFILE_SCOPE("Declare samplers");
			for (FEnvironmentStep step : kEnvironmentSteps)
			{
				if (!step(environment))
					return false;
			}
			return true;
		}

		// Takes no environment because its steps need none. It is a separate entry point, not
		// called by DeclareSamplers, and likewise gives up at the first failing step without
		// undoing earlier ones.
		bool	RegisterSamplerDerivatives()
		{
			for (FContextFreeStep step : kDerivativeSteps)
			{
				if (!step())
					return false;
			}
			return true;
		}
	}
}

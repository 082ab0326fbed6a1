// The default CPU samplers: one per sampler data type, made from an empty
// declaration entry (no resource) at particles start-up.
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

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kFirstDataType = Nodegraph::DataType_DataCurve;
		// Covers both ends of the range: 23 - 14 + 1 = 10. The data types must stay consecutive
		// and in the order of kCreates, since a missing row would leave a null function pointer
		// that CreateDefaultSamplers calls.
		constexpr u32	kDataTypeCount = Nodegraph::DataType_DataEventStream - Nodegraph::DataType_DataCurve + 1;

		typedef void	(*FCreate)(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);

		// By data type, 14 to 23.
		const FCreate	kCreates[kDataTypeCount] =
		{
			&CParticleSamplerCPU_Curve::Create,
			&CParticleSamplerCPU_Shape::Create,
			&CParticleSamplerCPU_Texture::Create,
			&CParticleSamplerCPU_TextureAtlas::Create,
			&CParticleSamplerCPU_Spectrum::Create,
			&CParticleSamplerCPU_Turbulence::Create,
			&CParticleSamplerCPU_Grid::Create,
			&CParticleSamplerCPU_Text::Create,
			&CParticleSamplerCPU_AnimTrack::Create,
			&CParticleSamplerCPU_EventStream::Create,
		};

		// Released at process exit too, should a host never shut down.
		PParticleSamplerCPU	g_DefaultSamplers[kDataTypeCount];
	}

	// Each creator writes straight into its slot, with no updater, no sampler index and no extra
	// argument. The one empty entry is shared by all of them.
	bool	CParticleNodeSamplerData::CreateDefaultSamplers()
	{
		const SParticleDeclaration::SSampler	entry(CStringId(), nullptr);
		for (u32 i = 0; i < kDataTypeCount; ++i)
			kCreates[i](g_DefaultSamplers[i], nullptr, kInvalidIndex, entry, nullptr);
		return true;
	}

	// Drops only the references held here. Pointers obtained earlier from DefaultSampler are not
	// kept alive by the table after this.
	void	CParticleNodeSamplerData::ReleaseDefaultSamplers()
	{
		for (PParticleSamplerCPU &sampler : g_DefaultSamplers)
			sampler = nullptr;
	}

	CParticleSamplerCPU	*CParticleNodeSamplerData::DefaultSampler(u32 dataType)
	{
		// The subtraction is unsigned, so one comparison checks both bounds: 13 wraps to a huge
		// value and 24 gives 10, and both return null, while 23 gives the last slot, 9.
		const u32	i = dataType - kFirstDataType;
		return i < kDataTypeCount ? g_DefaultSamplers[i].Get() : nullptr;
	}
}

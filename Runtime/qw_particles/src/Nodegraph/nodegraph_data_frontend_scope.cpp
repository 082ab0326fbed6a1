// The build scope of one node-graph front-end build: stage timing, message
// prefixes, optimiser options and the per-build CPU sampler cache.
#include "ps_nodegraph_frontend_scope.h"

#include "ps_nodegraph_graph.h"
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

#include "kr_timers.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// Builds the optimiser's whole option record from the build options. Each enabled
		// instruction pass contributes one switch bit, and the word is collected locally and then
		// assigned, so nothing the caller left in out survives. output is passed through as an
		// opaque pointer and may be null here.
		void	MakeOptimizerOptions(SIROptimizerOptions &out, const SEffectBuildOptions &o, void *output)
		{
			typedef SIROptimizerOptions	O;
			u32	s = 0;
			s |= o.m_InsLsf ? u32(O::Switch_LSE) : 0u;
			s |= o.m_InsCpr ? u32(O::Switch_CPR) : 0u;
			s |= o.m_InsCfl ? u32(O::Switch_CFL) : 0u;
			s |= o.m_InsCflAggressive ? u32(O::Switch_CFLAggressive) : 0u;
			s |= o.m_InsCse ? u32(O::Switch_CSE) : 0u;
			s |= o.m_InsDre ? u32(O::Switch_DRE) : 0u;
			s |= o.m_InsIcb ? u32(O::Switch_ICB) : 0u;
			s |= o.m_InsVrp ? u32(O::Switch_VRP) : 0u;
			s |= o.m_InsDce ? u32(O::Switch_DCE) : 0u;
			s |= o.m_InsDceAggressive ? u32(O::Switch_DCEAggressive) : 0u;
			s |= o.m_NoUserDebug ? u32(O::Switch_NoUserDebug) : 0u;
			s |= o.m_SamCfl ? u32(O::Switch_SamplerCFL) : 0u;
			out.m_Switches = s;
			out.m_Setting = o.m_Determinism ? 1u : 0u;
			out.m_Spare = 0;
			out.m_FloatTolerance = o.m_InsFcmpUlps;
			out.m_Output = output;
		}

		// Zeroes every external whose value is the address of one of the given samplers. Externals
		// hold sampler addresses as plain 64-bit integers with no reference behind them, so this
		// must run before the samplers are released.
		void	DetachSamplersFromList(CCompilerIRExternalsDef &externals, TMemoryView<const CParticleSamplerCPU * const> samplers)
		{
			for (u32 i = 0; i < externals.Count(); ++i)
			{
				CCompilerIRExternalsDef::SExternal	&e = externals[i];
				// Zero marks an external with nothing attached; skipping it also keeps a null
				// entry in the sampler list from counting as a match.
				if (e.m_Value == 0)
					continue;
				for (const CParticleSamplerCPU *s : samplers)
				{
					if (e.m_Value == u64(reinterpret_cast<uintptr_t>(s)))
					{
						e.m_Value = 0;
						break;
					}
				}
			}
		}

		// Releases the cached samplers of a scope that was destroyed without reaching End.
		CFrontendBuildScope::~CFrontendBuildScope()
		{
			m_Samplers.Clear();
		}

		// Resets the scope for one build. args and stats may both be null: without args the
		// default build options apply and messages carry no graph name, without stats nothing is
		// timed. The options are copied, while messages, args, output and stats are only pointed
		// to and must outlive the build. Of the stats only the times are cleared; the counters
		// keep their values.
		void	CFrontendBuildScope::Begin(CCompilerMessageStream *messages, const SDescriptorBuildArgs *args, CFrontendOutput *output, SFrontendStats *stats)
		{
			m_StartTime = 0.0;
			m_CarriedTime = 0.0;
			m_Stats = stats;
			m_Messages = messages;
			m_Args = args;
			m_Graph = args != nullptr ? args->m_Graph : nullptr;
			m_Stage = kFrontendStageNone;
			m_Options = SEffectBuildOptions();
			if (args != nullptr)
				m_Options = args->m_BuildOptions;
			m_Output = output;
			m_Samplers.Clear();
			if (m_Stats != nullptr)
			{
				for (float &t : m_Stats->m_StageTimes)
					t = 0.0f;
				m_Stats->m_TotalTime = 0.0f;
			}
			// The clock is read last, so the setup above is not charged to the first interval.
			m_StartTime = Timers::WallClockSeconds();
		}

		// Books the time since the last stage change to the running stage. A stage number outside
		// the table, such as the one before the first SetStage, books nothing.
		void	CFrontendBuildScope::_CloseStage(double now)
		{
			const double	elapsed = now - m_StartTime + m_CarriedTime;
			m_CarriedTime = 0.0;
			if (m_Stage < kFrontendStageCount && m_Stats != nullptr)
				m_Stats->m_StageTimes[m_Stage] = float(elapsed);
		}

		// Ends the running stage and starts another. The time is assigned, not added, so a stage
		// entered twice in one build keeps only its last interval.
		void	CFrontendBuildScope::SetStage(u32 stage)
		{
			const double	now = Timers::WallClockSeconds();
			const u32		running = m_Stage;
			const double	elapsed = now - m_StartTime + m_CarriedTime;
			m_CarriedTime = 0.0;
			m_StartTime = Timers::WallClockSeconds();
			if (running < kFrontendStageCount && m_Stats != nullptr)
				m_Stats->m_StageTimes[running] = float(elapsed);
			m_Stage = stage;
		}

		// Finishes the build: closes the last stage, totals the times and drops the samplers and
		// options. Pointers handed out by FindOrCreateSampler die here unless someone else holds a
		// reference, so DetachSamplers has to run first on any IR that outlives the scope.
		void	CFrontendBuildScope::End()
		{
			_CloseStage(Timers::WallClockSeconds());
			if (m_Stats != nullptr)
			{
				// The total is the sum of the stage times, not the wall time since Begin, so the
				// shares in the stats report refer to the same whole. The last stage must be
				// closed before this sum.
				float	total = 0.0f;
				for (float t : m_Stats->m_StageTimes)
					total += t;
				m_Stats->m_TotalTime = total;
			}
			m_Samplers.Clear();
			m_Options = SEffectBuildOptions();
		}

		// Formats a message with its stage and, when a graph is known, the graph's name in front,
		// as in [Graph "Fire"][Frontend, X stage] : text. The message stream may replace the given
		// severity with the level it holds for this code. Without a stream the message is dropped.
		void	CFrontendBuildScope::Report(s32 severity, u32 code, const SCompilerLocation &location, const char *text)
		{
			if (m_Messages == nullptr)
				return;
			CString	line = CString::Format("[Frontend, %s stage] : %s", FrontendStageName(m_Stage), text != nullptr ? text : "");
			if (m_Graph != nullptr)
			{
				const CString	name = m_Graph->m_CustomName.ToAscii();
				// Empty strings may have null data, which %s must not be given.
				line = CString::Format("[Graph \"%s\"]%s", name.Data() != nullptr ? name.Data() : "", line.Data() != nullptr ? line.Data() : "");
			}
			m_Messages->AddMessage(code, m_Messages->LevelFor(code, severity), location, line);
		}

		void	CFrontendBuildScope::MakeOptimizerOptions(SIROptimizerOptions &out) const
		{
			Nodegraph::MakeOptimizerOptions(out, m_Options, m_Output);
		}

		namespace
		{
			// The factories return their sampler through the first argument and leave it null on
			// failure.
			typedef void	(*FCreateSampler)(PParticleSamplerCPU &, CParticleUpdater_CPU *, u32, const SParticleDeclaration::SSampler &, const void *);

			struct SSamplerKind
			{
				FCreateSampler	m_Create;
				u32				m_DeclarationKind;
			};

			// By sampler-data type, 14 "dataCurve" to 23 "dataEventStream".
			const SSamplerKind	kSamplerKinds[10] =
			{
				{ &CParticleSamplerCPU_Curve::Create,			SParticleDeclaration::SSampler::SamplerType_Curve },
				{ &CParticleSamplerCPU_Shape::Create,			SParticleDeclaration::SSampler::SamplerType_Geometry },
				{ &CParticleSamplerCPU_Texture::Create,			SParticleDeclaration::SSampler::SamplerType_Image },
				{ &CParticleSamplerCPU_TextureAtlas::Create,	SParticleDeclaration::SSampler::SamplerType_ImageAtlas },
				{ &CParticleSamplerCPU_Spectrum::Create,		SParticleDeclaration::SSampler::SamplerType_Audio },
				{ &CParticleSamplerCPU_Turbulence::Create,		SParticleDeclaration::SSampler::SamplerType_VectorField },
				{ &CParticleSamplerCPU_Grid::Create,			SParticleDeclaration::SSampler::SamplerType_Grid },
				{ &CParticleSamplerCPU_Text::Create,			SParticleDeclaration::SSampler::SamplerType_Text },
				{ &CParticleSamplerCPU_AnimTrack::Create,		SParticleDeclaration::SSampler::SamplerType_AnimTrack },
				{ &CParticleSamplerCPU_EventStream::Create,		SParticleDeclaration::SSampler::SamplerType_EventStream },
			};
		}

		// Returns the build's one sampler for this type code and path, creating it on first use.
		// The cache owns it: the returned pointer is borrowed and stays valid until Begin, End or
		// the destructor clears the cache. Null means a code outside 14 to 23, a failed creation
		// or no memory for the entry; failures are not cached, so a later call tries again.
		CParticleSamplerCPU	*CFrontendBuildScope::FindOrCreateSampler(u32 code, const CString &path)
		{
			if (code < 14 || code > 23)
				return nullptr;
			for (const SSamplerEntry &entry : m_Samplers)
			{
				// Both parts must match: one path used under two type codes gives two samplers.
				if (entry.m_Code == code && entry.m_Path == path)
					return entry.m_Sampler.Get();
			}
			// The declaration names the kind and the path: the build holds no
			// resource definition of its own for a bare path.
			const SSamplerKind				&kind = kSamplerKinds[code - 14];
			// Codes index the table from 14, so code 17 takes entry 3, the texture atlas factory
			// with the ImageAtlas declaration kind.
			SParticleDeclaration::SSampler	declaration(path, kind.m_DeclarationKind);
			PParticleSamplerCPU				sampler;
			kind.m_Create(sampler, nullptr, kInvalidIndex, declaration, nullptr);
			if (sampler == nullptr)
				return nullptr;
			SSamplerEntry	entry;
			entry.m_Code = code;
			entry.m_Path = path;
			entry.m_Sampler = sampler;
			if (m_Samplers.PushBack(static_cast<SSamplerEntry&&>(entry)) == kInvalidIndex)
				return nullptr;	// the local reference releases the new sampler
			return sampler.Get();
		}

		// Does for the scope's own cache what DetachSamplersFromList does for a given list: clears
		// the externals of ir that hold the address of a cached sampler. It must be called while
		// the cache is still filled.
		void	CFrontendBuildScope::DetachSamplers(CCompilerIR &ir) const
		{
			// No allocation here: this runs on the failure paths too, where a
			// sampler left attached would dangle once End releases it.
			CCompilerIRExternalsDef	&externals = ir.Externals();
			for (u32 i = 0; i < externals.Count(); ++i)
			{
				CCompilerIRExternalsDef::SExternal	&e = externals[i];
				for (const SSamplerEntry &entry : m_Samplers)
				{
					if (e.m_Value != 0 && e.m_Value == u64(reinterpret_cast<uintptr_t>(entry.m_Sampler.Get())))
					{
						e.m_Value = 0;
						break;
					}
				}
			}
		}
	}
}

// The first forms of the timeline, its tracks and the effect: their class
// definitions and the timeline's build.
#include "ps_effect.h"
#include "ps_nodegraph_graph.h"
#include "ps_samplers_event_stream.h"
#include "ps_nodegraph_event_frontend.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleTimeline::CParticleTimeline() {}
	CParticleTimeline::~CParticleTimeline() {}

	HBO::CClassDefinition	*CParticleTimeline::BuildClassDefinition(CParticleTimeline *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleTimeline>("CParticleTimeline");
		if (def == nullptr)
			return nullptr;
		def->AddField("Tracks", p->m_Tracks, HBO::FieldProp_Description("Tracks") | HBO::FieldProp_OnModified(&CParticleTimeline::_OnTracksChanged));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleTimeline)

	bool	CParticleTimeline::Build()
	{
		bool	ok = true;
		for (const HBO::TClassLink<CParticleTimelineTrack> &link : m_Tracks)
		{
			if (CParticleTimelineTrack *track = HBO::Cast<CParticleTimelineTrack>(Nodegraph::LinkedObject(link)))
				ok &= track->Build();
		}
		return ok;
	}

	void	CParticleTimeline::DeleteTimeline()
	{
		const TRefPtr<CParticleTimeline>	hold(this);
		TArray<TRefPtr<CParticleTimelineTrack>>	tracks;
		for (const HBO::TClassLink<CParticleTimelineTrack> &link : m_Tracks)
		{
			if (CParticleTimelineTrack *track = HBO::Cast<CParticleTimelineTrack>(Nodegraph::LinkedObject(link)))
				tracks.PushBack(TRefPtr<CParticleTimelineTrack>(track));		// left out when out of memory
		}
		ClearReferencersAll();
		RemoveFromFile();
		for (const TRefPtr<CParticleTimelineTrack> &track : tracks)
		{
			track->ClearReferencersAll();
			track->RemoveFromFile();
		}
	}

	CParticleTimelineTrack::CParticleTimelineTrack() {}
	CParticleTimelineTrack::~CParticleTimelineTrack() {}

	HBO::CClassDefinition	*CParticleTimelineTrack::BuildClassDefinition(CParticleTimelineTrack *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleTimelineTrack>("CParticleTimelineTrack");
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleTimelineTrack)

	CParticleEffect::CParticleEffect() {}
	CParticleEffect::~CParticleEffect() {}

	bool	CParticleEffect::BuildConnectionMapFromSource(bool forceRebuild, SEffectBuildResult &result, SEffectCompilerProgress *progress)
	{
		return Nodegraph::BuildConnectionMap(this, m_LayerGraph.Get(), m_ConnectionMapDebug.Get(), &m_CompileConfig, forceRebuild, result, progress);
	}

	HBO::CClassDefinition	*CParticleEffect::BuildClassDefinition(CParticleEffect *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleEffect>("CParticleEffect");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Internal").AddField("Templates", p->m_Templates);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleEffect)
}

// The effect classes the node graph needs: the timeline a graph may hold
// (with its tracks) and the effect, which carries its template graphs.
// These are their first forms; the effect model completes them in place.
#pragma once

#include "hbo_declaration.h"

namespace Flarewisp
{
	class CParticleNodeGraph;
	class CParticleTimelineTrack;

	class CParticleTimeline : public HBO::TBaseObjectConstructor<CParticleTimeline>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleTimeline);
	public:
		CParticleTimeline();
		~CParticleTimeline() override;

		// Runs the build of every set track (all of them, even after a failure);
		// true when all succeed, and for a timeline without tracks.
		bool	Build();
		void	PostBuild() {}
		// Clears the links others hold to the timeline, removes it from its
		// file, then removes each of its tracks.
		void	DeleteTimeline();

		HBO::TFieldArray<HBO::TClassLink<CParticleTimelineTrack>>	m_Tracks;

	private:
		bool	_OnTracksChanged() { NotifyReferencers(); return true; }
	};

	class CParticleTimelineTrack : public HBO::TBaseObjectConstructor<CParticleTimelineTrack>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleTimelineTrack);
	public:
		CParticleTimelineTrack();
		~CParticleTimelineTrack() override;

		// The track's share of its timeline's build; true while tracks carry no
		// event stream.
		virtual bool	Build() { return true; }
		virtual void	PostBuild() {}
	};

	class CParticleEffect : public HBO::TBaseObjectConstructor<CParticleEffect>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleEffect);
	public:
		CParticleEffect();
		~CParticleEffect() override;

		// The template graphs the effect file carries, in order.
		HBO::TFieldArray<HBO::TClassLink<CParticleNodeGraph>>	m_Templates;
	};

	typedef TRefPtr<CParticleTimeline>		PParticleTimeline;
	typedef TRefPtr<CParticleEffect>		PParticleEffect;
}

// The anim-track runtime descriptor: construction and the binding of a
// clip's tracks.
#include "ps_samplers_animtrack.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace Flarewisp
{
	// Turns an animation clip into a list of entries, each pointing at a stream's translation,
	// rotation and scale curves. SetupFromAnimation sorts the channels by SemanticOf and stores a
	// counted reference to each chosen curve in m_BoundCurves, because the entries in m_Tracks
	// hold bare pointers. The duration and length queries then read m_Tracks by index. A new
	// descriptor has both transform pointers on one shared identity matrix.
	const CFloat4x4	&CParticleSamplerDescriptor_AnimTrack_Default::IdentityMatrix()
	{
		// Descriptors keep this object's address, so it has to be a static and not a temporary.
		static const CFloat4x4	s_Identity = CFloat4x4::Identity();
		return s_Identity;
	}

	CParticleSamplerDescriptor_AnimTrack_Default::CParticleSamplerDescriptor_AnimTrack_Default()
	:	CParticleSamplerDescriptor_AnimTrack(ClassSamplerKindID())
	,	m_Transform(&IdentityMatrix())
	,	m_TransformNoScale(&IdentityMatrix())
	{
	}

	CParticleSamplerDescriptor_AnimTrack_Default::~CParticleSamplerDescriptor_AnimTrack_Default() {}

	// The range starts inverted so that the first curve present replaces both ends, and later
	// curves widen it. Curves over [0, 1] and [0.5, 2] give [0, 2]. With no curve it would stay
	// inverted, which is why SetupFromAnimation skips such streams.
	CParticleSamplerDescriptor_AnimTrack_Default::STrack::STrack(const CCurveDescriptor *translation, const CCurveDescriptor *rotation, const CCurveDescriptor *scale, float length)
	:	m_Translation(translation), m_Rotation(rotation), m_Scale(scale), m_TimeRange(INFINITY, -INFINITY), m_Length(length)
	{
		for (const CCurveDescriptor *curve : { translation, rotation, scale })
		{
			if (curve == nullptr)
				continue;
			m_TimeRange.x() = m_TimeRange.x() < curve->m_TimeRange.x() ? m_TimeRange.x() : curve->m_TimeRange.x();
			m_TimeRange.y() = m_TimeRange.y() > curve->m_TimeRange.y() ? m_TimeRange.y() : curve->m_TimeRange.y();
		}
	}

	namespace
	{
		enum ESemantic { Semantic_None, Semantic_Translation, Semantic_Rotation, Semantic_Scale };

		// Exact, case-sensitive; the three names differ in length, which
		// settles most channels without comparing bytes.
		ESemantic	SemanticOf(const CString &semantic)
		{
			const u32	length = semantic.Length();
			const char	*text = semantic.Data();
			if (length == 11 && memcmp(text, "Translation", 11) == 0)
				return Semantic_Translation;
			if (length == 8 && memcmp(text, "Rotation", 8) == 0)
				return Semantic_Rotation;
			if (length == 5 && memcmp(text, "Scale", 5) == 0)
				return Semantic_Scale;
			return Semantic_None;
		}
	}

	// Entry indices are not stream indices: skipped streams leave no gap, so if stream 1 of three
	// has no channels, stream 2 becomes entry 1. On a failed append the result is false, and the
	// clip and the entries bound so far remain.
	bool	CParticleSamplerDescriptor_AnimTrack_Default::SetupFromAnimation(const CAnimationClip *clip)
	{
		// The new clip and curves are held before the entries point into
		// them; the former ones go only once no entry points into them.
		const TRefPtr<const CAnimationClip>		formerClip = m_Clip;
		TArray<TRefPtr<const CSamplerCurve>>	formerCurves = std::move(m_BoundCurves);
		m_BoundCurves.Clear();
		m_Tracks.Clear();
		m_Clip = clip;
		// A null clip is a valid request to unbind.
		if (clip == nullptr)
			return true;
		for (const HBO::TClassLink<CAnimationTrack> &link : clip->m_EntityStreams)
		{
			const CAnimationTrack	*track = link.Get();
			if (track == nullptr || track->m_Channels.Empty())
				continue;
			const CSamplerCurve	*translation = nullptr;
			const CSamplerCurve	*rotation = nullptr;
			const CSamplerCurve	*scale = nullptr;
			for (const HBO::TClassLink<CSamplerCurve> &channel : track->m_Channels)
			{
				const CSamplerCurve	*curve = channel.Get();
				if (curve == nullptr)
					continue;
				// When two channels of a stream share a semantic, the later one wins.
				switch (SemanticOf(curve->m_BindingSemantic))
				{
				case Semantic_Translation:	translation = curve; break;
				case Semantic_Rotation:		rotation = curve; break;
				case Semantic_Scale:		scale = curve; break;
				default:					break;
				}
			}
			if (translation == nullptr && rotation == nullptr && scale == nullptr)
				continue;
			const u32	held = m_BoundCurves.Count();
			bool		ok = true;
			for (const CSamplerCurve *curve : { translation, rotation, scale })
				ok = ok && (curve == nullptr || m_BoundCurves.PushBack(TRefPtr<const CSamplerCurve>(curve)) != kInvalidIndex);
			ok = ok && m_Tracks.PushBack(STrack(translation, rotation, scale, track->m_TrackLength)) != kInvalidIndex;
			if (!ok)
			{
				// Drops the references taken for the stream that failed. If 3 were held and two
				// curves went in before the failure, the count returns from 5 to 3, matching the
				// entries in m_Tracks.
				while (m_BoundCurves.Count() > held)
					m_BoundCurves.PopBack();
				return false;
			}
		}
		return true;
	}

	// The time covered by the entry's keys, which can differ from the length stored in the clip
	// that GetTrackLength returns. An index past the end gives 0.
	float	CParticleSamplerDescriptor_AnimTrack_Default::GetTrackDuration(u32 track) const
	{
		return track < m_Tracks.Count() ? m_Tracks[track].m_TimeRange.y() - m_Tracks[track].m_TimeRange.x() : 0.0f;
	}

	float	CParticleSamplerDescriptor_AnimTrack_Default::GetTrackLength(u32 track) const
	{
		return track < m_Tracks.Count() ? m_Tracks[track].m_Length : 0.0f;
	}
}

// Animation tracks and clips in their saved form.
//
// CAnimationTrack ("CAnimationTrack"): one named track, its channel curves
// (CSamplerCurve, by BindingSemantic: "Rotation" Euler angles in degrees,
// "Scale", anything else positions) and the coordinate frame their values
// are expressed in. Fields, in order: "TrackName", "Channels",
// "CoordinateFrame" (an ECoordinateFrame, default 0), "CoordinateFrameAxisX",
// "CoordinateFrameAxisY", "CoordinateFrameAxisZ" (the axes of a user frame
// 4 or 5, default Right, Up, Backward) and "TrackLength".
//
// Linking converts the track into the global frame (_ConvertToFrame): every
// Float3 channel's keys go through the transition from the track's axes to
// the target's; rotations stay continuous (no jump of 180 degrees or more
// between keys), scales stay positive; the frame fields then name the target
// (a target frame 5 is recorded as 4 with its axes). A track already in
// axes equal to the target's is left as it is. A frame id above 5, or user
// axes that name no frame, leave the track unconverted, as do channels of
// another dimension (both with a warning); floats past the last whole key
// keep their values. The conversion reads the axes from the track and from
// the frame tables only, so tracks convert on any number of threads at once.
//
// CAnimationClip ("CAnimationClip"): the root of an animation file (".qwan"):
// "EntityStreams" (the tracks), "LengthInSeconds" (at least 0) and
// "PlaybackSpeed" (default 1, at least 1e-07).
//
// Both classes are registered by the library's skeleton module
// ("Revududuzu|Skeleton", whose log class carries the warnings) at start-up,
// after the engine utilities' CSamplerCurve, and withdrawn at its shutdown.
#pragma once

#include "ge_coordinate_frame.h"
#include "eu_sampler_curve.h"

namespace Flarewisp
{
	class CAnimationTrack : public HBO::TBaseObjectConstructor<CAnimationTrack>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CAnimationTrack);
	public:
		CAnimationTrack();
		~CAnimationTrack() override;

		bool	VirtualLink() override;
		void	_ConvertToFrame(ECoordinateFrame target);

		CString										m_TrackName;
		HBO::TFieldArray<HBO::TClassLink<CSamplerCurve>>	m_Channels;
		u32			m_CoordinateFrame = 0;
		u32			m_CoordinateFrameAxisX = Axis_Right;
		u32			m_CoordinateFrameAxisY = Axis_Up;
		u32			m_CoordinateFrameAxisZ = Axis_Backward;
		float		m_TrackLength = 0.0f;

	private:
		bool	_OnChannelsModified() { return true; }
		void	_TransformChannels(const SAxisSystem &from, const SAxisSystem &to);
	};
	typedef TRefPtr<CAnimationTrack>	PAnimationTrack;

	class CAnimationClip : public HBO::TBaseObjectConstructor<CAnimationClip>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CAnimationClip);
	public:
		CAnimationClip();
		~CAnimationClip() override;

		HBO::TFieldArray<HBO::TClassLink<CAnimationTrack>>	m_EntityStreams;
		float		m_LengthInSeconds = 0.0f;
		float		m_PlaybackSpeed = 1.0f;
	};
	typedef TRefPtr<CAnimationClip>	PAnimationClip;
}

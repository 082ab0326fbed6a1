// CSkeletonAnimationInstance: one animation played on one skeleton state as
// a task of the state's timeline track.
//
// The instance loads the animation from a base-object file, binds one bone
// interpolator per bone stream, and keeps a cursor in seconds that advances
// with the track's clock times the animation's playback speed. The cursor
// is wrapped by m_WrapMode: 0 clamps it to [0, length], 1 loops (a length
// of 0 gives cursor 0), anything else leaves it unbounded (curves then hold
// their last key). Every update samples the pose into the state and marks it
// dirty; the reader rebuilds the matrices (CSkeletonState::UpdateMatricesIFN).
//
// A looping instance, or one with speed 0, never ends by itself; otherwise it
// ends when its cursor reaches the length. The instance counts itself among
// the state's users while it holds it.
#pragma once

#include "ge_skeleton_animation.h"
#include "hbo_context.h"

namespace Flarewisp
{
	class CSkeletonAnimationInstance : public CTimelineTask
	{
	public:
		CSkeletonAnimationInstance() = default;
		~CSkeletonAnimationInstance() override;

		// A new instance set up with the file's animation, or null: a file that
		// does not load or holds no CSkeletonAnimation logs "Could not load
		// animation file \"<path>\"" (warning).
		static TRefPtr<CSkeletonAnimationInstance>	Create(HBO::CContext *context, const CString &path, CSkeletonState *state, bool reload);
		// Takes the state, loads the file and binds the animation's first
		// CSkeletonAnimation; false when the file does not load or has none.
		bool	Setup(HBO::CContext *context, const CString &path, CSkeletonState *state, bool reload);
		// The same from an animation at hand (null clears the instance's).
		bool	Setup(const PSkeletonAnimation &animation, CSkeletonState *state);

		bool	IsValid() const { return m_Animation != nullptr && m_State != nullptr; }
		void	SetCursor(float t) { m_Cursor = _Wrap(t); }
		// Sets the cursor and, when asked, samples the pose and rebuilds the
		// state's matrices (its version word; 0 without state).
		u32		SetCursorAndEvaluate(float t, bool evaluate);
		// Moves the cursor to ratio x length, shifting the start time to match.
		void	SetNormalizedTime(float ratio);

		float	EndTime(double now) override;
		void	Start(const PTimelineTask &previous, double now) override;
		void	Update(double now) override;
		void	Seek(double time) override;

		PSkeletonAnimation					m_Animation;
		CSkeletonState						*m_State = nullptr;		// not owned
		double								m_LastTime = 0.0;
		float								m_Cursor = 0.0f;
		TArray<CSkeletonBoneInterpolator>	m_Interpolators;
		u32									m_WrapMode = 0;
		float								m_PlaybackSpeed = 1.0f;

	private:
		float	_Length() const { return m_Animation != nullptr ? m_Animation->m_LengthInSeconds : 0.0f; }
		float	_Wrap(float t) const;
		void	_SetState(CSkeletonState *state);
		void	_Sample();
	};
	typedef TRefPtr<CSkeletonAnimationInstance>	PSkeletonAnimationInstance;
}

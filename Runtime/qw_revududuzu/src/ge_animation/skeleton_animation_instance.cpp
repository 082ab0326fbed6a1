// Animation instances: loading, the playback cursor and the timeline task.
#include "ge_skeleton_animation_instance.h"

#include "hbo_file.h"
#include "hbo_module.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <math.h>
#include <string.h>

namespace Flarewisp
{
	// Plays one skeletal animation on a skeleton state, as a task driven by a timeline track.
	// Setup takes or loads the animation, registers as a user of the state and binds the
	// interpolators; Start, Update and Seek then move the cursor, which the wrap mode clamps or
	// loops. Update writes poses and marks the state dirty but leaves the matrices to a later
	// UpdateMatricesIFN, while SetCursorAndEvaluate can rebuild them at once.
	CSkeletonAnimationInstance::~CSkeletonAnimationInstance()
	{
		m_Interpolators.Clean();
		_SetState(nullptr);
		m_Animation = nullptr;
	}

	void	CSkeletonAnimationInstance::_SetState(CSkeletonState *state)
	{
		// The new user is added before the old one is removed, so setting the same state again, as
		// the path version of Setup does, never drops its count in between.
		if (state != nullptr)
			state->_AddUser();
		if (m_State != nullptr)
			m_State->_RemoveUser();
		m_State = state;
	}

	TRefPtr<CSkeletonAnimationInstance>	CSkeletonAnimationInstance::Create(HBO::CContext *context, const CString &path, CSkeletonState *state, bool reload)
	{
		TRefPtr<CSkeletonAnimationInstance>	instance = Mem::New<CSkeletonAnimationInstance>();
		if (instance == nullptr || !instance->Setup(context, path, state, reload))
		{
			CLog::Log(LogLevel_Warning, SkeletalAnimation::LogClass(), "Could not load animation file \"%s\"", path.Str());
			return nullptr;
		}
		return instance;
	}

	bool	CSkeletonAnimationInstance::Setup(HBO::CContext *context, const CString &path, CSkeletonState *state, bool reload)
	{
		_SetState(state);
		if (context == nullptr)
			context = HBO::DefaultContext();
		const PBaseObjectFile	file = context != nullptr ? context->LoadFileFromPath(path, reload) : PBaseObjectFile();
		if (file == nullptr)
			return false;
		PSkeletonAnimation	animation;
		// With no class handler there is nothing to search for; the animation stays null and the
		// second Setup reports the failure.
		if (CSkeletonAnimation::m_Handler != nullptr)
			animation = static_cast<CSkeletonAnimation*>(file->FindFirstObjectOfClass(CSkeletonAnimation::m_Handler).Get());
		return Setup(animation, state);
	}

	bool	CSkeletonAnimationInstance::Setup(const PSkeletonAnimation &animation, CSkeletonState *state)
	{
		_SetState(state);
		m_Animation = animation;
		if (animation == nullptr)
		{
			m_Interpolators.Clear();
			return false;
		}
		m_PlaybackSpeed = animation->m_PlaybackSpeed;
		if (m_State != nullptr)
			animation->BindInterpolators(m_Interpolators, *m_State);
		else
			m_Interpolators.Clear();
		return true;
	}

	// Mode 0 clamps, mode 1 loops and other modes pass t through. Looping over a length of 2, 5
	// becomes 1 and -0.5 becomes 1.5, while exactly 2 stays 2 and shows the last key.
	float	CSkeletonAnimationInstance::_Wrap(float t) const
	{
		const float	length = _Length();
		if (m_WrapMode == 0)
			return fminf(length, fmaxf(0.0f, t));
		if (m_WrapMode != 1)
			return t;
		if (!(length > 0.0f))
			return 0.0f;		// nothing to loop over: the remainder would be NaN
		if (t < 0.0f)
			return length - fmodf(-t, length);
		if (t > length)
			return fmodf(t, length);
		return t;
	}

	void	CSkeletonAnimationInstance::_Sample()
	{
		if (m_State == nullptr)
			return;
		for (const CSkeletonBoneInterpolator &interpolator : m_Interpolators)
			interpolator.Evaluate(*m_State, m_Cursor);
		m_State->MarkDirty();
	}

	u32	CSkeletonAnimationInstance::SetCursorAndEvaluate(float t, bool evaluate)
	{
		m_Cursor = _Wrap(t);
		if (!evaluate || m_State == nullptr)
			return m_State != nullptr ? m_State->Version() : 0;
		_Sample();
		return m_State->UpdateMatricesIFN();
	}

	void	CSkeletonAnimationInstance::SetNormalizedTime(float ratio)
	{
		const float	c = ratio * _Length();
		const float	shift = m_Cursor - c;
		uint32_t	bits = 0x322BCC77u;		// 1e-8
		float		tiny;
		memcpy(&tiny, &bits, sizeof(tiny));
		// Moves the start time to match the jump. With length 4, speed 2, cursor 1 and ratio 0.5,
		// c is 2, the shift is -1 and the start moves back by 0.5. Speeds below the threshold use
		// the unscaled shift, avoiding a division by zero.
		m_StartTime += m_PlaybackSpeed < tiny ? double(shift) : double(shift / m_PlaybackSpeed);
		m_Cursor = _Wrap(c);
	}

	float	CSkeletonAnimationInstance::EndTime(double now)
	{
		// An infinite end keeps the track from removing the task by time.
		if (m_WrapMode == 1 || m_PlaybackSpeed == 0.0f)
			return INFINITY;
		return float(now + double((_Length() - m_Cursor) / m_PlaybackSpeed));
	}

	void	CSkeletonAnimationInstance::Start(const PTimelineTask &, double now)
	{
		m_TrackFlags |= kTrackFlag_Started;
		m_LastTime = now;
		// Catches up on the time between the planned start and the first update: planned at 2.0,
		// started at 2.25 with speed 1, the cursor advances by 0.25.
		m_Cursor = float(double(m_Cursor) + (now - m_StartTime) * double(m_PlaybackSpeed));
	}

	void	CSkeletonAnimationInstance::Update(double now)
	{
		const float	t = float(double(m_Cursor) + (now - m_LastTime) * double(m_PlaybackSpeed));
		m_LastTime = now;
		m_Cursor = _Wrap(t);
		_Sample();
	}

	void	CSkeletonAnimationInstance::Seek(double time)
	{
		m_Cursor = _Wrap(float(time - m_StartTime));
	}
}

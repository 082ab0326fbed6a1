// Skeletal animation: animations stored as base objects and sampled into
// skeleton poses.
//
// A CSkeletonAnimation ("CSkeletonAnimation") holds one
// CSkeletonAnimationBone ("CSkeletonAnimationBone") per animated bone; each
// holds curve channels (CSamplerCurve) whose BindingSemantic, compared
// case-sensitively, says what they drive: "Translation" (3 floats per key),
// "Rotation" (a quaternion x, y, z, w per key) or "Scale" (3 floats). Other
// semantics are ignored.
//
// CSkeletonAnimation fields, in order: BoneStreams (links, null entries
// allowed), LengthInSeconds (default 0, minimum 0), PlaybackSpeed (default 1,
// minimum 1e-7), AnimationName, CoordinateFrame (the frame of the channel
// values, default 0; 4 or 5 means the three axis fields describe it, and a
// value above 5 reads as 4), CoordinateFrameAxisX/Y/Z (default 1, 3, 4).
// CSkeletonAnimationBone fields: TargetBone (a skeleton bone name) and
// Channels (links to curves).
//
// Loading is outside input: links are checked for their class, counts are
// taken from what the arrays hold, and the frame conversion reads the file's
// axis triplet by value (never installing it as a user frame); a triplet that
// names no valid axis system leaves the animation unconverted, with a
// warning. Linking an animation converts its "Translation" values and
// "Rotation" keys into the global frame (tangents, times and "Scale" values
// stay as authored) and records the global frame and its axes; it then
// follows every global frame change. Linking a bone (and any change of its
// channels) makes its rotation keys sign-continuous: each key whose dot
// product with its corrected predecessor is negative is negated.
//
// CSkeletonBoneInterpolator binds one bone stream to a bone of a skeleton
// state and writes the sampled transform into that bone's pose: each channel
// is evaluated at the time with the curve's clamped batch evaluation, the
// rotation normalised afterwards. A channel of one key holds that key's
// value (within the curve's limits) at every time; any other channel that
// cannot be evaluated stores translation (0, 0, 0), scale (1, 1, 1) or
// rotation (0, 0, 0, 1).
// SSkeletonAnimationPlayer samples a whole animation at a time into a state.
//
// The classes are registered by the particles toolbox module, which also
// installs its log class for the messages of this code (SetLogClass).
#pragma once

#include "ge_skeleton_state.h"
#include "eu_sampler_curve.h"
#include "hbo_declaration.h"

namespace Flarewisp
{
	namespace SkeletalAnimation
	{
		// The log class of the animation code's messages ("ParticlesToolbox"
		// while the toolbox runs; the unknown class otherwise).
		void	SetLogClass(u32 logClass);
		u32		LogClass();
	}

	class CSkeletonAnimationBone : public HBO::TBaseObjectConstructor<CSkeletonAnimationBone>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CSkeletonAnimationBone);
	public:
		CSkeletonAnimationBone();
		~CSkeletonAnimationBone() override;

		bool	VirtualLink() override;
		// The rotation-key fix-up; always true.
		bool	_MakeRotationKeysContinuous();

		CString										m_TargetBone;
		HBO::TFieldArray<HBO::TClassLink<CSamplerCurve>>	m_Channels;
	};
	typedef TRefPtr<CSkeletonAnimationBone>	PSkeletonAnimationBone;

	class CSkeletonBoneInterpolator
	{
	public:
		CSkeletonBoneInterpolator() = default;
		CSkeletonBoneInterpolator(CSkeletonBoneInterpolator &&) = default;
		CSkeletonBoneInterpolator	&operator=(CSkeletonBoneInterpolator &&) = default;

		void	Reset();
		// False (unbound) when the state has no bone of the stream's name.
		bool	Bind(const CSkeletonState &state, const CSkeletonAnimationBone &stream);
		// Writes the bone's sampled transform into the state's pose; the caller
		// marks the state dirty.
		void	Evaluate(CSkeletonState &state, float time) const;

		u32				m_BoneIndex = kInvalidIndex;
		PSamplerCurve	m_TranslationCurve;
		PSamplerCurve	m_RotationCurve;
		PSamplerCurve	m_ScaleCurve;
	};

	template<>
	struct TIsBitwiseRelocatable<CSkeletonBoneInterpolator> { static constexpr bool value = true; };

	class CSkeletonAnimation : public HBO::TBaseObjectConstructor<CSkeletonAnimation>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CSkeletonAnimation);
	public:
		CSkeletonAnimation();
		~CSkeletonAnimation() override;

		bool	VirtualLink() override;
		// Converts the channels into targetFrame and records it.
		void	TransposeFrame(ECoordinateFrame targetFrame);
		// One interpolator per bone stream, bound to the state's bones. False
		// when the array cannot be resized or a stream names a bone the state
		// lacks (the other streams are still bound).
		bool	BindInterpolators(TArray<CSkeletonBoneInterpolator> &interpolators, const CSkeletonState &state) const;
		// Non-null streams whose TargetBone names a bone of the skeleton.
		u32		CountBoundBones(const CSkeleton &skeleton) const;

		HBO::TFieldArray<HBO::TClassLink<CSkeletonAnimationBone>>	m_BoneStreams;
		float		m_LengthInSeconds = 0.0f;
		float		m_PlaybackSpeed = 1.0f;
		CString		m_AnimationName;
		u32			m_CoordinateFrame = 0;
		u32			m_CoordinateFrameAxisX = Axis_Right;
		u32			m_CoordinateFrameAxisY = Axis_Up;
		u32			m_CoordinateFrameAxisZ = Axis_Backward;

	private:
		void	_OnGlobalFrameChanged(ECoordinateFrame frame);
		CCoordinateFrame::SListener	_Listener() { return CCoordinateFrame::MakeListener<CSkeletonAnimation, &CSkeletonAnimation::_OnGlobalFrameChanged>(this); }

		bool	m_Listening = false;
	};
	typedef TRefPtr<CSkeletonAnimation>	PSkeletonAnimation;

	struct SSkeletonAnimationPlayer : public CNonCopyable
	{
		SSkeletonAnimationPlayer() = default;
		~SSkeletonAnimationPlayer();

		// Leaves the state, releases the animation and the interpolators (the
		// storage stays).
		void	Clear();
		// False for a null animation; otherwise binds (true even when some bones
		// are missing from the state). The state must outlive the binding.
		bool	Bind(const PSkeletonAnimation &animation, CSkeletonState *state);
		// Samples every bone at `time`, marks the state dirty and rebuilds its matrices.
		void	Evaluate(float time);

		PSkeletonAnimation					m_Animation;
		CSkeletonState						*m_State = nullptr;
		TArray<CSkeletonBoneInterpolator>	m_Interpolators;
	};
}

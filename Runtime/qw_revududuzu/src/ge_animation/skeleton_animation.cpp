// The skeletal animation classes: their definitions, the frame conversion of
// their channels and the rotation-key fix-up.
#include "ge_skeleton_animation.h"

#include "hbo_class_definition.h"
#include "hbo_field_properties.h"
#include "kr_log.h"

#include <math.h>
#include <string.h>

namespace Flarewisp
{
	namespace
	{
		// Converts keyframed bone animation between coordinate frames, repairs its rotation keys
		// and samples it into skeleton poses. Linking a bone stream makes neighbouring rotation
		// keys agree in sign; linking an animation rewrites its translation and rotation keys into
		// the global frame and records that frame, so later frame changes start from the right
		// place. For playback, binding resolves each stream's target name to a bone index and
		// sorts its curves by semantic, and evaluating writes the sampled values into a state's
		// poses. The player ties animation, state and interpolators together and needs a
		// successful bind before evaluation has any effect.
		u32		g_LogClass = CLog::kClassUnknown;

		// Links are not checked for their class when files are linked: a
		// hostile file may point a curve link at any object.
		template<typename C>
		C		*LinkAs(const HBO::TClassLink<C> &link)
		{
			return HBO::Cast<C>(static_cast<const TRefPtr<CBaseObject>&>(link).Get());
		}

		bool	IsSemantic(const CSamplerCurve &curve, const char *semantic)
		{
			return curve.m_BindingSemantic.Equals(semantic, false);
		}

		// Assigns through the object model (callbacks, listeners); an object
		// outside any context is assigned directly, so the data and the frame it
		// records never disagree.
		void	StoreField(CBaseObject &object, u32 index, u32 &member, u32 value)
		{
			// The order of the tests matters: without a field index SetField is not called at all,
			// and a refused SetField falls through to the direct write.
			if (index == kInvalidIndex || !object.SetField(index, &value))
				member = value;
		}

		void	StoreField(CBaseObject &object, u32 index, HBO::TFieldArray<float> &member, HBO::TFieldArray<float> &value)
		{
			// The direct path moves the array out of `value`, so the caller must not read it
			// afterwards.
			if (index == kInvalidIndex || !object.SetField(index, &value))
				member = std::move(value);
		}

		float	FloatFromBits(u32 bits)
		{
			float	f;
			memcpy(&f, &bits, sizeof(f));
			return f;
		}

		// The channel's value at `time`; a channel of one key holds that key at
		// every time. A curve that cannot be evaluated leaves `value` as it is.
		bool	EvalAt(const CSamplerCurve &curve, const float &time, CFloat3 &value)
		{
			// Both views hold a single element: one time in, one key of three floats (12 bytes)
			// out.
			return curve.EvalClamped3(TMemoryView<const float>(&time, 1), TStridedMemoryView<CFloat3>(&value, 1, 12));
		}

		bool	EvalAt(const CSamplerCurve &curve, const float &time, CFloat4 &value)
		{
			return curve.EvalClamped4(TMemoryView<const float>(&time, 1), TStridedMemoryView<CFloat4>(&value, 1, 16));
		}
	}

	namespace SkeletalAnimation
	{
		void	SetLogClass(u32 logClass) { g_LogClass = logClass; }
		u32		LogClass() { return g_LogClass; }
	}

	//----------------------------------------------------------------------------

	CSkeletonAnimationBone::CSkeletonAnimationBone()
	{
	}

	CSkeletonAnimationBone::~CSkeletonAnimationBone()
	{
	}

	// Channels carries a modification callback, so channels assigned through the object model
	// after linking get the same rotation fix-up as linked ones.
	HBO::CClassDefinition	*CSkeletonAnimationBone::BuildClassDefinition(CSkeletonAnimationBone *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CSkeletonAnimationBone>("CSkeletonAnimationBone");
		if (def != nullptr)
			def->AddField("TargetBone", p->m_TargetBone)
				.AddField("Channels", p->m_Channels, HBO::FieldProp_OnModified(&CSkeletonAnimationBone::_MakeRotationKeysContinuous));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CSkeletonAnimationBone)

	bool	CSkeletonAnimationBone::VirtualLink()
	{
		// The base class has to link first; the fix-up reads the curves through the channel links
		// and is skipped when linking fails.
		const bool	linked = CBaseObject::VirtualLink();
		if (linked)
			_MakeRotationKeysContinuous();
		return linked;
	}

	// A quaternion and its negation describe the same rotation, but blending between keys of
	// opposite sign takes the long way round. Each key is compared with its predecessor after that
	// one was fixed, so a flip carries forward: in (0,0,0,1), (0,0,0,-1), (0,0,0,-1) the second
	// key flips, and the third, now compared with (0,0,0,1), flips too. The curve's values are
	// edited in place.
	bool	CSkeletonAnimationBone::_MakeRotationKeysContinuous()
	{
		for (const HBO::TClassLink<CSamplerCurve> &link : m_Channels)
		{
			CSamplerCurve	*curve = LinkAs(link);
			if (curve == nullptr || !IsSemantic(*curve, "Rotation"))
				continue;
			const u32	times = curve->m_Times.Count();
			const u32	values = curve->m_FloatValues.Count();
			// Counts the keys that have both a time and four complete floats; 4ull keeps the
			// product from wrapping in 32 bits. With 5 times and 18 floats, 18 / 4 leaves n = 4.
			u32			n = values == 4ull * times ? times : (times < values / 4 ? times : values / 4);
			const u32	tangents = curve->m_FloatTangents.Count();
			// Tangents take eight floats per key. If their number does not fit, only keys with
			// complete tangents count: n = 4 with 24 tangent floats becomes 3.
			if (tangents != 0 && tangents != 8ull * n)
				n = n < tangents / 8 ? n : tangents / 8;
			float	*q = curve->m_FloatValues.Data();
			// Starts at the second key, as the first has no predecessor, so a curve with no key or
			// one key is never dereferenced.
			for (u32 i = 1; i < n; ++i)
			{
				const float	*prev = q + 4 * (i - 1);
				float		*key = q + 4 * i;
				const float	dot = prev[0] * key[0] + prev[1] * key[1] + prev[2] * key[2] + prev[3] * key[3];
				if (dot < 0.0f)
				{
					for (u32 c = 0; c < 4; ++c)
						key[c] = -key[c];
				}
			}
		}
		return true;
	}

	//----------------------------------------------------------------------------

	CSkeletonAnimation::CSkeletonAnimation()
	{
		// Registration can fail; the result is kept so that the destructor removes the listener
		// only if it was added.
		m_Listening = CCoordinateFrame::AddGlobalFrameListener(_Listener());
	}

	CSkeletonAnimation::~CSkeletonAnimation()
	{
		if (m_Listening)
			CCoordinateFrame::RemoveGlobalFrameListener(_Listener());
	}

	HBO::CClassDefinition	*CSkeletonAnimation::BuildClassDefinition(CSkeletonAnimation *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CSkeletonAnimation>("CSkeletonAnimation");
		if (def != nullptr)
			def->AddField("BoneStreams", p->m_BoneStreams)
				.AddField("LengthInSeconds", p->m_LengthInSeconds, HBO::FieldProp_Default<float>(0.0f) | HBO::FieldProp_Min<float>(0.0f))
				.AddField("PlaybackSpeed", p->m_PlaybackSpeed, HBO::FieldProp_Default<float>(1.0f) | HBO::FieldProp_Min<float>(FloatFromBits(0x33D6BF95u)))
				.AddField("AnimationName", p->m_AnimationName)
				.AddField("CoordinateFrame", p->m_CoordinateFrame, HBO::FieldProp_Default<u32>(0u))
				.AddField("CoordinateFrameAxisX", p->m_CoordinateFrameAxisX, HBO::FieldProp_Default<u32>(u32(Axis_Right)))
				.AddField("CoordinateFrameAxisY", p->m_CoordinateFrameAxisY, HBO::FieldProp_Default<u32>(u32(Axis_Up)))
				.AddField("CoordinateFrameAxisZ", p->m_CoordinateFrameAxisZ, HBO::FieldProp_Default<u32>(u32(Axis_Backward)));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CSkeletonAnimation)

	bool	CSkeletonAnimation::VirtualLink()
	{
		// The conversion walks streams and curves, so it waits for the base class to link them.
		const bool	linked = CBaseObject::VirtualLink();
		if (linked)
			TransposeFrame(CCoordinateFrame::GlobalFrame());
		return linked;
	}

	void	CSkeletonAnimation::_OnGlobalFrameChanged(ECoordinateFrame)
	{
		// A listener before this one may have changed the frame again.
		TransposeFrame(CCoordinateFrame::GlobalFrame());
	}

	// Rewrites the stored keys themselves rather than converting at sampling time. The source
	// frame is the one recorded in the animation and the target is recorded at the end, so a
	// second call with the same target finds equal axes and returns without converting the keys
	// twice.
	void	CSkeletonAnimation::TransposeFrame(ECoordinateFrame targetFrame)
	{
		if (u32(targetFrame) >= __MaxCoordinateFrames)
			return;
		// The number may come from a file, so anything above 5, such as 9, becomes 4 before it is
		// cast to the enum and looked up.
		const u32			frame = m_CoordinateFrame > 5 ? 4 : m_CoordinateFrame;
		const SAxisSystem	to = CCoordinateFrame::AxisSystemOf(targetFrame);
		SAxisSystem			from = CCoordinateFrame::AxisSystemOf(ECoordinateFrame(frame));
		// Axis numbers above 5 are caught before the cast to the enum. Three equal axes then stand
		// for that failure, so bad numbers and bad combinations meet in the same validity test.
		if (frame >= __MaxBuiltinCoordinateFrames)
		{
			// A user frame: the file describes it by its three axes.
			if (m_CoordinateFrameAxisX > 5 || m_CoordinateFrameAxisY > 5 || m_CoordinateFrameAxisZ > 5)
				from = SAxisSystem(Axis_Left, Axis_Left, Axis_Left);		// invalid
			else
				from = SAxisSystem(EAxis(m_CoordinateFrameAxisX), EAxis(m_CoordinateFrameAxisY), EAxis(m_CoordinateFrameAxisZ));
			if (!from.Valid())
			{
				CLog::Log(LogLevel_Warning, g_LogClass, "Skeletal animation \"%s\": axes (%u, %u, %u) name no coordinate frame, animation left unconverted",
						  m_AnimationName.Str(), m_CoordinateFrameAxisX, m_CoordinateFrameAxisY, m_CoordinateFrameAxisZ);
				// Keys and recorded frame both stay as they were, so the next frame change tries
				// again and repeats the warning.
				return;
			}
		}
		// Compares axes, not frame numbers: differently numbered frames with the same axes need no
		// conversion.
		if (from == to)
			return;

		// Before the curve class is registered there is no field to look up; the invalid index
		// then makes StoreField write the member directly.
		const u32	kValuesField = CSamplerCurve::m_ClassDefinition != nullptr ? CSamplerCurve::FindFieldIndex("FloatValues") : kInvalidIndex;
		for (const HBO::TClassLink<CSkeletonAnimationBone> &streamLink : m_BoneStreams)
		{
			const CSkeletonAnimationBone	*stream = LinkAs(streamLink);
			if (stream == nullptr)
				continue;
			for (const HBO::TClassLink<CSamplerCurve> &link : stream->m_Channels)
			{
				CSamplerCurve	*curve = LinkAs(link);
				if (curve == nullptr)
					continue;
				// Curves with any other semantic, scale among them, are left untouched.
				const bool	translation = IsSemantic(*curve, "Translation");
				const bool	rotation = !translation && IsSemantic(*curve, "Rotation");
				const u32	count = curve->m_FloatValues.Count();
				// Requires at least one whole key: three floats for a translation, four for a
				// rotation.
				if (!(translation && count > 2) && !(rotation && count > 3))
					continue;
				// Working on a copy means the curve holds either its old keys or the complete
				// converted set, and the change reaches the object model as one assignment.
				HBO::TFieldArray<float>	copy;
				if (!copy.Resize(count))
					continue;		// left unconverted
				memcpy(copy.Data(), curve->m_FloatValues.Data(), u64(count) * sizeof(float));
				// Only whole keys are converted; leftover floats are carried over unchanged. Of 11
				// translation floats 11 - 2 = 9 are converted, of 10 rotation floats the first 10
				// / 4 = 2 quaternions.
				if (translation)
					CCoordinateFrame::TransposeFrameFp32(from, to, TMemoryView<float>(copy.Data(), count - count % 3));
				else
					CCoordinateFrame::TransposeQuaternions(from, to, TStridedMemoryView<CQuaternion>(reinterpret_cast<CQuaternion*>(copy.Data()), count / 4, 16));
				if (copy.Count() == curve->m_FloatValues.Count())
					StoreField(*curve, kValuesField, curve->m_FloatValues, copy);
			}
		}

		const bool	defined = m_ClassDefinition != nullptr;
		const u32	kFrameField = defined ? FindFieldIndex("CoordinateFrame") : kInvalidIndex;
		const u32	kAxisXField = defined ? FindFieldIndex("CoordinateFrameAxisX") : kInvalidIndex;
		const u32	kAxisYField = defined ? FindFieldIndex("CoordinateFrameAxisY") : kInvalidIndex;
		const u32	kAxisZField = defined ? FindFieldIndex("CoordinateFrameAxisZ") : kInvalidIndex;
		// Recorded after the keys so that the fields describe converted data. Target numbers from
		// 5 up are stored as 4, and the three axes written next hold the target's actual
		// directions.
		StoreField(*this, kFrameField, m_CoordinateFrame, targetFrame < 5 ? u32(targetFrame) : 4u);
		StoreField(*this, kAxisXField, m_CoordinateFrameAxisX, u32(to.m_Axes[0]));
		StoreField(*this, kAxisYField, m_CoordinateFrameAxisY, u32(to.m_Axes[1]));
		StoreField(*this, kAxisZField, m_CoordinateFrameAxisZ, u32(to.m_Axes[2]));
	}

	// Fills one interpolator per stream, in stream order, so indices match even where a stream is
	// unusable and its slot is only reset. A false result can still leave usable interpolators: it
	// also reports a stream whose target bone the state does not have.
	bool	CSkeletonAnimation::BindInterpolators(TArray<CSkeletonBoneInterpolator> &interpolators, const CSkeletonState &state) const
	{
		interpolators.Clear();
		if (!interpolators.Resize(m_BoneStreams.Count()))
			return false;
		// Combined with &=, which does not short-circuit, so the streams after a failed one are
		// still bound.
		bool	all = true;
		for (u32 i = 0; i < m_BoneStreams.Count(); ++i)
		{
			const CSkeletonAnimationBone	*stream = LinkAs(m_BoneStreams[i]);
			if (stream == nullptr)
				interpolators[i].Reset();
			else
				all &= interpolators[i].Bind(state, *stream);
		}
		return all;
	}

	// Counts streams rather than distinct bones: two streams aimed at the same bone add two.
	u32	CSkeletonAnimation::CountBoundBones(const CSkeleton &skeleton) const
	{
		u32	count = 0;
		for (const HBO::TClassLink<CSkeletonAnimationBone> &link : m_BoneStreams)
		{
			const CSkeletonAnimationBone	*stream = LinkAs(link);
			if (stream != nullptr && skeleton.FindBoneIndex(stream->m_TargetBone) != kInvalidIndex)
				++count;
		}
		return count;
	}

	//----------------------------------------------------------------------------

	void	CSkeletonBoneInterpolator::Reset()
	{
		m_TranslationCurve = nullptr;
		m_RotationCurve = nullptr;
		m_ScaleCurve = nullptr;
		// Evaluate's range test turns this index away, so a reset interpolator writes nothing.
		m_BoneIndex = kInvalidIndex;
	}

	bool	CSkeletonBoneInterpolator::Bind(const CSkeletonState &state, const CSkeletonAnimationBone &stream)
	{
		Reset();
		const u32	bone = state.FindBoneIndex(stream.m_TargetBone);
		if (bone == kInvalidIndex)
			return false;
		m_BoneIndex = bone;
		// When several curves share a semantic, the last one in the list wins.
		for (const HBO::TClassLink<CSamplerCurve> &link : stream.m_Channels)
		{
			CSamplerCurve	*curve = LinkAs(link);
			if (curve == nullptr)
				continue;
			if (IsSemantic(*curve, "Translation"))
				m_TranslationCurve = curve;
			else if (IsSemantic(*curve, "Scale"))
				m_ScaleCurve = curve;
			else if (IsSemantic(*curve, "Rotation"))
				m_RotationCurve = curve;
		}
		return true;
	}

	void	CSkeletonBoneInterpolator::Evaluate(CSkeletonState &state, float time) const
	{
		// The index was resolved at bind time, and the state may have been given a different
		// number of bones since.
		if (m_BoneIndex >= state.BoneCount())
			return;
		CSkeletonState::SBonePose	&pose = state.Poses()[m_BoneIndex];
		// A missing channel leaves that part of the pose as it was, while a curve that cannot be
		// evaluated still writes the starting value set here.
		if (m_TranslationCurve != nullptr)
		{
			CFloat3	v(0.0f);
			EvalAt(*m_TranslationCurve, time, v);
			pose.m_Translation = v;
		}
		// A scale channel without usable keys must not collapse the bone.
		if (m_ScaleCurve != nullptr)
		{
			CFloat3	v(1.0f);
			EvalAt(*m_ScaleCurve, time, v);
			pose.m_Scale = v;
		}
		if (m_RotationCurve != nullptr)
		{
			// Starts from the identity rotation, which is what remains if the curve yields
			// nothing.
			CFloat4	q(0.0f, 0.0f, 0.0f, 1.0f);
			EvalAt(*m_RotationCurve, time, q);
			const float	r = 1.0f / sqrtf(q.x() * q.x() + q.y() * q.y() + q.z() * q.z() + q.w() * q.w());
			pose.m_Rotation = CQuaternion(q.x() * r, q.y() * r, q.z() * r, q.w() * r);
		}
	}

	//----------------------------------------------------------------------------

	SSkeletonAnimationPlayer::~SSkeletonAnimationPlayer()
	{
		m_Interpolators.Clean();
		// Returns the user registration that Bind took on the state.
		if (m_State != nullptr)
			m_State->_RemoveUser();
		m_State = nullptr;
		m_Animation = nullptr;
	}

	void	SSkeletonAnimationPlayer::Clear()
	{
		if (m_State != nullptr)
			m_State->_RemoveUser();
		m_State = nullptr;
		m_Animation = nullptr;
		m_Interpolators.Clear();
	}

	// Clearing first returns the old state's registration before a new one is taken. A null
	// animation leaves the player empty and fails; a null state is accepted, but Evaluate then
	// does nothing. The result of BindInterpolators is not passed on, so an animation that matches
	// only part of the skeleton still plays.
	bool	SSkeletonAnimationPlayer::Bind(const PSkeletonAnimation &animation, CSkeletonState *state)
	{
		Clear();
		if (animation == nullptr)
			return false;
		m_Animation = animation;
		m_State = state;
		if (state != nullptr)
		{
			state->_AddUser();
			animation->BindInterpolators(m_Interpolators, *state);
		}
		return true;
	}

	void	SSkeletonAnimationPlayer::Evaluate(float time)
	{
		if (m_State == nullptr)
			return;
		for (const CSkeletonBoneInterpolator &interpolator : m_Interpolators)
			interpolator.Evaluate(*m_State, time);
		// Without the dirty mark UpdateMatricesIFN would return early and the matrices would keep
		// showing the previous pose.
		m_State->MarkDirty();
		m_State->UpdateMatricesIFN();
	}
}

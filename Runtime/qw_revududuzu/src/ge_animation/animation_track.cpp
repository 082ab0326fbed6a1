// Animation tracks and clips: class definitions, and the conversion of a
// track's channels into another coordinate frame.
#include "ge_animation_track.h"
#include "ge_revududuzu.h"

#include "hbo_class_definition.h"
#include "hbo_field_properties.h"
#include "kr_log.h"

#include <math.h>
#include <string.h>

namespace Flarewisp
{
	namespace
	{
		// A file may point a link at an object of any class.
		template<typename C>
		C		*LinkAs(const HBO::TClassLink<C> &link)
		{
			// The cast result is null when the linked object is not a C, so callers test it before
			// use, as _TransformChannels does.
			return HBO::Cast<C>(static_cast<const TRefPtr<CBaseObject>&>(link).Get());
		}

		// Through the object model (change handlers, referencers); directly for
		// an object outside any context, so that data and recorded frame agree.
		template<typename T>
		void	StoreField(CBaseObject &object, u32 index, T &member, T &value)
		{
			// When SetField is not available or refuses, value is moved into the member, so the
			// caller must not read value afterwards.
			if (index == kInvalidIndex || !object.SetField(index, &value))
				member = std::move(value);
		}

		float	FloatFromBits(u32 bits)
		{
			float	f;
			memcpy(&f, &bits, sizeof(f));
			return f;
		}

		enum EChannelKind { Channel_Position, Channel_Rotation, Channel_Scale };

		// Angles in degrees, kept continuous: a step of 180 or more from the
		// previous output turns by a whole turn the other way.
		struct SContinuousAngles
		{
			// Whole turns added so far, per component; they carry over to every later key of the
			// curve.
			CFloat3	m_Offset = CFloat3(0.0f);
			CFloat3	m_Previous = CFloat3(0.0f);

			// Keys must be passed in time order, since each result depends on the one before.
			// Example: after an output of 170, an input of -175 differs by -345, so the offset
			// becomes 360 and the output 185; a following -170 gives 190.
			CFloat3	Next(const CFloat3 &angles)
			{
				CFloat3	out;
				for (u32 c = 0; c < 3; ++c)
				{
					const float	t = angles[c] + m_Offset[c];
					// At most one turn is corrected per key. The previous output starts at 0, so a
					// first key of 200 comes out as -160. A NaN fails both tests and leaves the
					// offset as it was.
					if (t - m_Previous[c] >= 180.0f)
						m_Offset[c] -= 360.0f;
					else if (t - m_Previous[c] <= -180.0f)
						m_Offset[c] += 360.0f;
					out[c] = angles[c] + m_Offset[c];
				}
				m_Previous = out;
				return out;
			}
		};
	}

	//----------------------------------------------------------------------------
	// CAnimationTrack

	CAnimationTrack::CAnimationTrack() {}
	CAnimationTrack::~CAnimationTrack() {}

	HBO::CClassDefinition	*CAnimationTrack::BuildClassDefinition(CAnimationTrack *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CAnimationTrack>("CAnimationTrack");
		if (def == nullptr)
			return nullptr;
		// The frame and axes are plain u32 fields that can hold any number from a file, which is
		// why _ConvertToFrame checks their range before casting them to enums.
		def->AddField("TrackName", p->m_TrackName)
			.AddField("Channels", p->m_Channels, HBO::FieldProp_OnModified(&CAnimationTrack::_OnChannelsModified))
			.AddField("CoordinateFrame", p->m_CoordinateFrame, HBO::FieldProp_Default<u32>(0u))
			.AddField("CoordinateFrameAxisX", p->m_CoordinateFrameAxisX, HBO::FieldProp_Default<u32>(u32(Axis_Right)))
			.AddField("CoordinateFrameAxisY", p->m_CoordinateFrameAxisY, HBO::FieldProp_Default<u32>(u32(Axis_Up)))
			.AddField("CoordinateFrameAxisZ", p->m_CoordinateFrameAxisZ, HBO::FieldProp_Default<u32>(u32(Axis_Backward)))
			.AddField("TrackLength", p->m_TrackLength, HBO::FieldProp_Default<float>(0.0f));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAnimationTrack)

	bool	CAnimationTrack::VirtualLink()
	{
		const bool	linked = CBaseObject::VirtualLink();
		// Conversion waits until the base link has succeeded, and its outcome does not change the
		// result: a track left unconverted still links.
		if (linked)
			_ConvertToFrame(CCoordinateFrame::GlobalFrame());
		return linked;
	}

	// Works out the axes the track is stored in, transforms the channels to those of target, then
	// records the new frame and axes so that the fields describe the converted data.
	void	CAnimationTrack::_ConvertToFrame(ECoordinateFrame target)
	{
		if (u32(target) >= __MaxCoordinateFrames)
			return;
		if (m_CoordinateFrame >= __MaxCoordinateFrames)
		{
			CLog::Log(LogLevel_Warning, Revududuzu::SkeletonLogClass(), "Animation track \"%s\": coordinate frame %u does not exist, track left unconverted",
					  m_TrackName.Str(), m_CoordinateFrame);
			return;
		}
		// A user frame is described by the track's own axes: the process-wide
		// definition of that frame is neither read nor borrowed.
		SAxisSystem	from = CCoordinateFrame::AxisSystemOf(ECoordinateFrame(m_CoordinateFrame));
		if (m_CoordinateFrame >= __MaxBuiltinCoordinateFrames)
		{
			// Out-of-range axes are replaced by the same axis three times, so the one Valid test
			// below handles both a bad number and a bad combination, and no unchecked value is
			// cast to EAxis.
			const bool	inRange = m_CoordinateFrameAxisX <= 5 && m_CoordinateFrameAxisY <= 5 && m_CoordinateFrameAxisZ <= 5;
			from = inRange ? SAxisSystem(EAxis(m_CoordinateFrameAxisX), EAxis(m_CoordinateFrameAxisY), EAxis(m_CoordinateFrameAxisZ)) : SAxisSystem(Axis_Left, Axis_Left, Axis_Left);
			if (!from.Valid())
			{
				CLog::Log(LogLevel_Warning, Revududuzu::SkeletonLogClass(), "Animation track \"%s\": axes (%u, %u, %u) name no coordinate frame, track left unconverted",
						  m_TrackName.Str(), m_CoordinateFrameAxisX, m_CoordinateFrameAxisY, m_CoordinateFrameAxisZ);
				return;
			}
		}
		const SAxisSystem	to = CCoordinateFrame::AxisSystemOf(target);
		// Axes are compared, not frame numbers: two frames with equal axes need no change, and the
		// recorded frame then keeps its number.
		if (from == to)
			return;
		_TransformChannels(from, to);

		const bool	defined = m_ClassDefinition != nullptr;
		// The field indices are looked up once, on the first call that gets here, and reused for
		// all tracks. Without a class definition they are invalid and StoreField assigns the
		// members directly.
		static const u32	kFrameField = defined ? FindFieldIndex("CoordinateFrame") : kInvalidIndex;
		static const u32	kAxisXField = defined ? FindFieldIndex("CoordinateFrameAxisX") : kInvalidIndex;
		static const u32	kAxisYField = defined ? FindFieldIndex("CoordinateFrameAxisY") : kInvalidIndex;
		static const u32	kAxisZField = defined ? FindFieldIndex("CoordinateFrameAxisZ") : kInvalidIndex;
		// Targets from 5 up are recorded as frame 4 (6 gives 4), so the three axes are stored
		// beside it to keep the orientation.
		u32	frame = target < 5 ? u32(target) : 4u;
		u32	x = u32(to.m_Axes[0]), y = u32(to.m_Axes[1]), z = u32(to.m_Axes[2]);
		StoreField(*this, kFrameField, m_CoordinateFrame, frame);
		StoreField(*this, kAxisXField, m_CoordinateFrameAxisX, x);
		StoreField(*this, kAxisYField, m_CoordinateFrameAxisY, y);
		StoreField(*this, kAxisZField, m_CoordinateFrameAxisZ, z);
	}

	// Rewrites the values of each three-float channel from one axis system to the other. Channels
	// are handled independently: one that is skipped does not stop the rest.
	void	CAnimationTrack::_TransformChannels(const SAxisSystem &from, const SAxisSystem &to)
	{
		// The transition is a signed permutation: each output component is one
		// input component moved, so a non-finite value never spreads to the
		// others (as 0 * inf would through a matrix product).
		static const u32	kValuesField = CSamplerCurve::m_ClassDefinition != nullptr ? CSamplerCurve::FindFieldIndex("FloatValues") : kInvalidIndex;
		for (const HBO::TClassLink<CSamplerCurve> &link : m_Channels)
		{
			CSamplerCurve	*curve = LinkAs(link);
			// Fewer than three floats cannot hold one vector, so there is nothing to convert.
			if (curve == nullptr || curve->m_FloatValues.Count() <= 2)
				continue;
			if (curve->m_Dimension != 3)
			{
				CLog::Log(LogLevel_Warning, Revududuzu::SkeletonLogClass(), "Animation track \"%s\": channel \"%s\" holds %u floats per key, not 3: left unconverted",
						  m_TrackName.Str(), curve->m_BindingSemantic.Str(), curve->m_Dimension);
				continue;
			}
			// Any semantic other than rotation or scale is treated as a position and gets the axis
			// transition alone.
			const EChannelKind	kind = curve->m_BindingSemantic.Equals("Rotation", false) ? Channel_Rotation :
									   curve->m_BindingSemantic.Equals("Scale", false) ? Channel_Scale : Channel_Position;
			const u32	count = curve->m_FloatValues.Count();
			// The work is done on a copy, so the curve stays intact if the allocation fails and
			// StoreField receives the finished array in one piece.
			HBO::TFieldArray<float>	values;
			if (!values.Resize(count))
				continue;		// left unconverted
			memcpy(values.Data(), curve->m_FloatValues.Data(), u64(count) * sizeof(float));
			// Only complete triples are transformed: with 8 floats, whole is 6 and the last two
			// are stored back as they were.
			const u32	whole = count - count % 3;
			CCoordinateFrame::TransposeFrameFp32(from, to, TMemoryView<float>(values.Data(), whole));
			// Created anew for each curve, so the turns counted in one channel never reach
			// another.
			SContinuousAngles	angles;
			for (u32 k = 0; k < whole && kind != Channel_Position; k += 3)
			{
				float	*v = values.Data() + k;
				// The signed permutation can negate a component. For a scale only the magnitude is
				// kept, so a 1 that became -1 is 1 again; rotations are made continuous after the
				// transition, on the values that will be stored.
				const CFloat3	t = kind == Channel_Scale ? CFloat3(fabsf(v[0]), fabsf(v[1]), fabsf(v[2])) : angles.Next(CFloat3(v[0], v[1], v[2]));
				v[0] = t.x();
				v[1] = t.y();
				v[2] = t.z();
			}
			StoreField(*curve, kValuesField, curve->m_FloatValues, values);
		}
	}

	//----------------------------------------------------------------------------
	// CAnimationClip

	CAnimationClip::CAnimationClip() {}
	CAnimationClip::~CAnimationClip() {}

	HBO::CClassDefinition	*CAnimationClip::BuildClassDefinition(CAnimationClip *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CAnimationClip>("CAnimationClip");
		if (def == nullptr)
			return nullptr;
		// The lower bound of the playback speed is given as a bit pattern, which fixes the exact
		// float without decimal rounding.
		def->AddField("EntityStreams", p->m_EntityStreams)
			.AddField("LengthInSeconds", p->m_LengthInSeconds, HBO::FieldProp_Min<float>(0.0f))
			.AddField("PlaybackSpeed", p->m_PlaybackSpeed, HBO::FieldProp_Default<float>(1.0f) | HBO::FieldProp_Min<float>(FloatFromBits(0x33D6BF95u)));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAnimationClip)
}

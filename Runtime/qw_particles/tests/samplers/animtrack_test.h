// Shared by the anim-track CPU sampler tests: three-component curves kept
// by the test, a descriptor whose tracks point at them, and views over
// std::vector storage.
#pragma once

#include "ps_samplers_animtrack.h"

#include "eu_curve_descriptor.h"

#include <cmath>
#include <deque>
#include <initializer_list>
#include <vector>

namespace QwAnimTrackTest
{
	using namespace Flarewisp;

	typedef CParticleSamplerDescriptor_AnimTrack_Default	CTrackDefault;
	typedef TStridedMemoryView<const float>		CCursorsIn;
	typedef TStridedMemoryView<const s32>		CIndicesIn;
	typedef TStridedMemoryView<const CFloat3>	CPointsIn;

	// Records the batch sizes it is asked to evaluate (when m_Record: not
	// while several threads sample it).
	class CRecordingCurve : public CCurveDescriptor
	{
	public:
		bool	EvalClamped3(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat3> &out) const override
		{
			if (m_Record)
				m_Batches.push_back(cursors.Count());
			return CCurveDescriptor::EvalClamped3(cursors, out);
		}
		mutable std::vector<u32>	m_Batches;
		bool						m_Record = true;
	};

	// A linear three-component curve of (time, x, y, z) keys.
	inline void	Keys(CCurveDescriptor &curve, std::initializer_list<std::vector<float>> keys)
	{
		curve.m_Dimension = 3;
		curve.m_Interpolator = u32(CurveInterpolator_Linear);
		curve.Resize(u32(keys.size()));
		u32	k = 0;
		for (const std::vector<float> &row : keys)
		{
			curve.m_Times[k] = row[0];
			for (u32 j = 0; j < 3; ++j)
				curve.m_FloatValues[k * 3 + j] = row[1 + j];
			++k;
		}
		curve.UpdateCachedRange();
	}

	// The same value from time 0 to 1.
	inline void	Constant(CCurveDescriptor &curve, const CFloat3 &v)
	{
		Keys(curve, { { 0.0f, v.x(), v.y(), v.z() }, { 1.0f, v.x(), v.y(), v.z() } });
	}

	// A descriptor and the curves its tracks use (stable addresses).
	struct STrackWorld
	{
		PParticleSamplerDescriptor_AnimTrack_Default	m_Desc = Mem::New<CTrackDefault>();
		std::deque<CRecordingCurve>						m_Curves;
		CFloat4x4										m_Transform = CFloat4x4::Identity();
		CFloat4x4										m_TransformNoScale = CFloat4x4::Identity();

		CCurveDescriptor	*NewCurve(std::initializer_list<std::vector<float>> keys)
		{
			m_Curves.emplace_back();
			Keys(m_Curves.back(), keys);
			return &m_Curves.back();
		}
		CCurveDescriptor	*NewConstant(const CFloat3 &v)
		{
			m_Curves.emplace_back();
			Constant(m_Curves.back(), v);
			return &m_Curves.back();
		}
		void	AddTrack(const CCurveDescriptor *t, const CCurveDescriptor *r, const CCurveDescriptor *s, float length = 1.0f)
		{
			m_Desc->m_Tracks.PushBack(CTrackDefault::STrack(t, r, s, length));
		}
		// The descriptor reads the world's two matrices from now on.
		void	Place()
		{
			m_Desc->m_Transform = &m_Transform;
			m_Desc->m_TransformNoScale = &m_TransformNoScale;
		}
	};

	template<typename T>
	TStridedMemoryView<T>	ViewOf(std::vector<T> &v) { return TStridedMemoryView<T>(v.data(), u32(v.size())); }
	template<typename T>
	TStridedMemoryView<const T>	In(const std::vector<T> &v) { return TStridedMemoryView<const T>(v.data(), u32(v.size())); }
	template<typename T>
	TStridedMemoryView<const T>	Uniform(const T &v, u32 n) { return TStridedMemoryView<const T>(&v, n, 0); }

	// The quaternion of a rotation of `degrees` about a unit axis.
	inline CQuaternion	AxisAngle(const CFloat3 &axis, float degrees)
	{
		const float	h = degrees * 0.5f * 0.017453292519943295f;
		const float	s = sinf(h);
		return CQuaternion(axis.x() * s, axis.y() * s, axis.z() * s, cosf(h));
	}
}

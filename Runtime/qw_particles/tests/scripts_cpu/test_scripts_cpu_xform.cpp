// The transform functions over a collection of four effect instances: the
// conversions between spaces against the instances' matrices, blending of
// frames inside the update, payload frames, orientations, the derivative
// with respect to the value and the time derivative, the matrix modes, and
// the layouts the VM hands them.
#include "ps_scripts_cpu_xform.h"
#include "scripts_cpu_xform.h"

#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "kr_caps_cpu.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	enum ESpace : u32 { W = 0, WP = 1, L = 2, LP = 3 };
	enum EParts : u32 { T = 1, R = 2, S = 4 };

	u32		Mask(u32 parts, u32 in, u32 out, bool noPayload = false) { return parts | (in << 3) | (out << 5) | (noPayload ? 0x80u : 0u); }

	CQuaternion	AxisAngle(CFloat3 axis, float degrees)
	{
		axis = axis.Normalized();
		const float	h = degrees * 3.14159265f / 360.0f;
		return CQuaternion(axis[0] * std::sin(h), axis[1] * std::sin(h), axis[2] * std::sin(h), std::cos(h));
	}
	CQuaternion	Conj(const CQuaternion &q) { return CQuaternion(-q.x(), -q.y(), -q.z(), q.w()); }
	CQuaternion	Mul(const CQuaternion &a, const CQuaternion &b)
	{
		return CQuaternion(a.w() * b.x() + a.x() * b.w() + a.y() * b.z() - a.z() * b.y(),
						   a.w() * b.y() - a.x() * b.z() + a.y() * b.w() + a.z() * b.x(),
						   a.w() * b.z() + a.x() * b.y() - a.y() * b.x() + a.z() * b.w(),
						   a.w() * b.w() - a.x() * b.x() - a.y() * b.y() - a.z() * b.z());
	}
	CFloat3	Rot(const CQuaternion &q, const CFloat3 &v) { return CQuaternion::Rotate(q, v); }

	// The frame q(s ⊙ p) + t as a row-vector matrix.
	CFloat4x4	Frame(const CQuaternion &q, const CFloat3 &s, const CFloat3 &t)
	{
		CFloat4x4	m = CFloat4x4::FromRotationTranslation(q, t);
		for (u32 r = 0; r < 3; ++r)
			m[r] = m[r] * s[r];
		return m;
	}
	CFloat4x4	Inv(const CFloat4x4 &m)
	{
		CFloat4x4	out;
		CFloat4x4::Inverse(m, out);
		return out;
	}
	CFloat4x4	Then(const CFloat4x4 &a, const CFloat4x4 &b)
	{
		CFloat4x4	out;
		for (u32 r = 0; r < 4; ++r)
			out[r] = b[0] * a[r][0] + b[1] * a[r][1] + b[2] * a[r][2] + b[3] * a[r][3];
		return out;
	}

	::testing::AssertionResult	Near(const CFloat3 &a, const CFloat3 &b, float tolerance = 2e-5f)
	{
		for (u32 c = 0; c < 3; ++c)
		{
			if (!(std::fabs(a[c] - b[c]) <= tolerance * (1.0f + std::fabs(b[c]))))
				return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ") vs (" << b[0] << ", " << b[1] << ", " << b[2] << ")";
		}
		return ::testing::AssertionSuccess();
	}
	::testing::AssertionResult	Near(const CQuaternion &a, const CQuaternion &b)
	{
		for (u32 c = 0; c < 4; ++c)
		{
			if (!(std::fabs(a[c] - b[c]) <= 2e-5f))
				return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ", " << a[3] << ") vs (" << b[0] << ", " << b[1] << ", " << b[2] << ", " << b[3] << ")";
		}
		return ::testing::AssertionSuccess();
	}

	std::vector<CFloat3>	Values(u32 n)
	{
		std::vector<CFloat3>	v;
		for (u32 i = 0; i < n; ++i)
			v.push_back(CFloat3(1.0f + 0.5f * float(i), -2.0f + float(i % 3), 0.25f * float(i) - 1.0f));
		return v;
	}

	// Effects 0 to 2 have transform records; effect 3 has none, only its
	// orientation and scale in the effect data.
	//   0: translation only, moving from (1, 2, 3) to (4, 6, 8);
	//   1: rotating and moving, unit scale;
	//   2: rotating, moving and scaling non-uniformly;
	//   3: no record, a quarter turn about Z and scale 2.
	class XFormFunctions : public ::testing::Test
	{
	protected:
		static constexpr u32	kEffects = 3;

		PParticleMediumCollection	m_Collection;
		CFloat4x4					m_Prev[kEffects], m_Cur[kEffects];
		CQuaternion					m_QPrev[kEffects + 1], m_QCur[kEffects + 1];
		CFloat3						m_SPrev[kEffects + 1], m_SCur[kEffects + 1];
		CFloat3						m_TPrev[kEffects], m_TCur[kEffects];
		CFloat3						m_Vel[kEffects];
		CParticleEvaluationContext	m_Ctx;
		std::vector<u32>			m_IDs;
		float						m_Dt = 0.5f;
		float						m_Zero = 0.0f;

		void	SetUp() override
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			ASSERT_NE(m_Collection, nullptr);
			CEffectInstanceData	&data = m_Collection->EffectData();
			data.LockWrite();
			ASSERT_TRUE(data._ResizeToDefaultRows(CEffectInstanceData::kInstancesPerPage));
			data.UnlockWrite();
			// Effect 1's previous orientation has the opposite sign of the
			// short arc to its current one: blending must flip it.
			const CQuaternion	z30 = AxisAngle(CFloat3(0, 0, 1), 30.0f);
			const CQuaternion	qp[] = { CQuaternion(), CQuaternion(-z30.x(), -z30.y(), -z30.z(), -z30.w()), AxisAngle(CFloat3(1, 0, 0), 20.0f), AxisAngle(CFloat3(0, 0, 1), 90.0f) };
			const CQuaternion	qc[] = { CQuaternion(), AxisAngle(CFloat3(0, 1, 0), 90.0f), AxisAngle(CFloat3(1, 1, 0), 60.0f), AxisAngle(CFloat3(0, 0, 1), 90.0f) };
			const CFloat3		sp[] = { CFloat3(1.0f), CFloat3(1.0f), CFloat3(1.5f, 1.0f, 2.0f), CFloat3(2.0f) };
			const CFloat3		sc[] = { CFloat3(1.0f), CFloat3(1.0f), CFloat3(2.0f, 3.0f, 0.5f), CFloat3(2.0f) };
			const CFloat3		tp[] = { CFloat3(1, 2, 3), CFloat3(-1, 0, 2), CFloat3(0, 0, 0) };
			const CFloat3		tc[] = { CFloat3(4, 6, 8), CFloat3(0, 5, -3), CFloat3(1, 1, 1) };
			const CFloat3		vel[] = { CFloat3(6, 8, 10), CFloat3(2, 10, -10), CFloat3(2, 2, 2) };
			for (u32 e = 0; e <= kEffects; ++e)
			{
				m_QPrev[e] = qp[e];
				m_QCur[e] = qc[e];
				m_SPrev[e] = sp[e];
				m_SCur[e] = sc[e];
				data.ReadGeneration().m_Orientations[e] = SEffectInstanceOrientations{ qc[e], qp[e] };
				data.ReadGeneration().m_Scales[e] = SEffectInstanceScales{ sc[e], sp[e] };
				if (e == kEffects)
					break;
				m_TPrev[e] = tp[e];
				m_TCur[e] = tc[e];
				m_Vel[e] = vel[e];
				m_Prev[e] = Frame(qp[e], sp[e], tp[e]);
				m_Cur[e] = Frame(qc[e], sc[e], tc[e]);
				SEffectInstanceTransforms	record;
				record.m_Transforms = &m_Cur[e];
				record.m_PrevTransforms = &m_Prev[e];
				record.m_Velocity = &m_Vel[e];
				record.m_PrevVelocity = &m_Vel[e];
				data.ReadGeneration().m_TransformRecords[e] = record;
			}
			m_Ctx.m_SceneContext.m_MediumCollection = m_Collection.Get();
			m_Ctx.m_SceneContext.m_EffectData = &data;
			m_Ctx.m_Dt = m_Dt;
			Bind({ 0, 1, 0, 2, 2, 1, 3 });
		}

		// The batch's effect ids, every particle alive through the update.
		void	Bind(std::vector<u32> ids)
		{
			m_IDs = std::move(ids);
			m_Ctx.m_SceneContext.m_EffectIDs = TStridedMemoryView<const u32>(m_IDs.data(), u32(m_IDs.size()));
			m_Ctx.m_TimeWindowStart = TStridedMemoryView<const float>(&m_Dt, u32(m_IDs.size()), 0);
			m_Ctx.m_TimeWindowEnd = TStridedMemoryView<const float>(&m_Zero, u32(m_IDs.size()), 0);
		}
		u32		N() const { return u32(m_IDs.size()); }

		std::vector<CFloat3>	Run(void (*fn)(const TStridedMemoryView<CFloat3> &, const TStridedMemoryView<const CFloat3> &, s32, CParticleEvaluationContext *),
									u32 mask, const std::vector<CFloat3> &value)
		{
			std::vector<CFloat3>	out(value.size(), CFloat3(-999.0f));
			fn(TStridedMemoryView<CFloat3>(out.data(), u32(out.size())), TStridedMemoryView<const CFloat3>(value.data(), u32(value.size())), s32(mask), &m_Ctx);
			return out;
		}
		std::vector<CFloat3>	XForm(u32 mask, const std::vector<CFloat3> &value) { return Run(&CPUFn::_FnXForm_Float3_Masked, mask, value); }
		std::vector<CFloat3>	DXDT(u32 mask, const std::vector<CFloat3> &value) { return Run(&CPUFn::_FndXFormdt_Float3_Masked, mask, value); }

		// The matrix of a space of effect e (identity for a local one, and for
		// effect 3's world spaces, which have no record).
		CFloat4x4	SpaceMatrix(u32 e, u32 space) const
		{
			if ((space & 2u) != 0 || e >= kEffects)
				return CFloat4x4::Identity();
			return (space & 1u) != 0 ? m_Prev[e] : m_Cur[e];
		}
	};

	std::vector<std::pair<std::string, std::string>>	SlowNotes()
	{
		std::vector<std::pair<std::string, std::string>>	out;
		CPerfMonitor::ForEach(Profiler::SlowPathMonitor(), [](void *user, const CString &key, const CString &message, s32)
		{
			static_cast<std::vector<std::pair<std::string, std::string>>*>(user)->emplace_back(key.Data(), message.Data());
		}, &out);
		return out;
	}
}

// Same space, or the timeless local frame on both sides: the value itself;
// in place, not a byte is written (the buffer is read-only).
TEST_F(XFormFunctions, SameSpaceAndLocalToLocalPassTheValueThrough)
{
	const std::vector<CFloat3>	v = Values(N());
	const long	page = sysconf(_SC_PAGESIZE);
	void		*ro = mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(ro, MAP_FAILED);
	memcpy(ro, v.data(), v.size() * sizeof(CFloat3));
	ASSERT_EQ(mprotect(ro, size_t(page), PROT_READ), 0);
	const TStridedMemoryView<CFloat3>	inPlace(static_cast<CFloat3*>(ro), N());
	const TStridedMemoryView<CQuaternion>	inPlaceQ(static_cast<CQuaternion*>(ro), 4);
	for (const u32 mask : { Mask(7, W, W), Mask(7, WP, WP), Mask(3, L, LP), Mask(7, LP, L), Mask(1, L, L) })
	{
		const std::vector<CFloat3>	out = XForm(mask, v);
		EXPECT_EQ(memcmp(out.data(), v.data(), v.size() * sizeof(CFloat3)), 0) << mask;
		CPUFn::_FnXForm_Float3_Masked(inPlace, TStridedMemoryView<const CFloat3>(inPlace.Data(), N()), s32(mask), &m_Ctx);
		CPUFn::_FnXForm_Orientation_Masked(inPlaceQ, TStridedMemoryView<const CQuaternion>(inPlaceQ.Data(), 4), s32(mask), &m_Ctx);
		EXPECT_TRUE(DXDT(mask, v) == std::vector<CFloat3>(N(), CFloat3(0.0f))) << mask;
	}
	munmap(ro, size_t(page));
}

// Particles alive through the whole update: every conversion is the input
// frame's inverse, then the output frame, whichever path computes it
// (components, the rotation builder, or the composite matrix with scale).
TEST_F(XFormFunctions, WholeUpdateConversionsFollowTheInstanceFrames)
{
	struct SCase { u32 parts, in, out; };
	const SCase	cases[] =
	{
		{ T, W, WP }, { T, WP, W }, { T, L, W }, { T, W, LP },
		{ R, L, W }, { R, W, L }, { R, WP, W },
		{ T | R, L, W }, { T | R, W, L }, { T | R, WP, W }, { T | R, L, WP },
		{ T | R | S, L, W }, { T | R | S, W, L }, { T | R | S, WP, W }, { T | R | S, W, WP },
		{ R | S, L, W }, { S, L, WP },
	};
	Bind({ 0, 1, 0, 2, 2, 1, 0 });
	const std::vector<CFloat3>	v = Values(N());
	for (const SCase &c : cases)
	{
		const std::vector<CFloat3>	out = XForm(Mask(c.parts, c.in, c.out), v);
		for (u32 i = 0; i < N(); ++i)
		{
			const u32	e = m_IDs[i];
			const CFloat4x4	mI = SpaceMatrix(e, c.in), mO = SpaceMatrix(e, c.out);
			// The frames without their scale, for the parts that leave it out.
			const CFloat4x4	rI = (c.in & 2u) != 0 ? mI : Frame((c.in & 1u) != 0 ? m_QPrev[e] : m_QCur[e], CFloat3(1.0f), mI[3].xyz());
			const CFloat4x4	rO = (c.out & 2u) != 0 ? mO : Frame((c.out & 1u) != 0 ? m_QPrev[e] : m_QCur[e], CFloat3(1.0f), mO[3].xyz());
			CFloat3	expected;
			if (c.parts == T)
				expected = v[i] + mO[3].xyz() - mI[3].xyz();
			else if (c.parts == S)
				expected = v[i] * ((c.out & 1u) != 0 ? m_SPrev[e] : m_SCur[e]);
			else if ((c.parts & S) == 0)
			{
				const CFloat4x4	m = Then(Inv(rI), rO);
				expected = (c.parts & T) != 0 ? m.TransformPosition(v[i]).xyz() : m.TransformDirection(v[i]).xyz();
			}
			else
			{
				const CFloat4x4	m = Then(Inv(mI), mO);
				expected = (c.parts & T) != 0 ? m.TransformPosition(v[i]).xyz() : m.TransformDirection(v[i]).xyz();
			}
			EXPECT_TRUE(Near(out[i], expected, 1e-4f)) << "mask " << Mask(c.parts, c.in, c.out) << " particle " << i;
		}
	}
	// The named cases.
	const std::vector<CFloat3>	l2w = XForm(Mask(T | R, L, W), v);
	const std::vector<CFloat3>	w2l = XForm(Mask(T | R, W, L), v);
	const std::vector<CFloat3>	back = XForm(Mask(T, W, WP), v);
	for (u32 i = 0; i < N(); ++i)
	{
		const u32	e = m_IDs[i];
		EXPECT_TRUE(Near(l2w[i], m_TCur[e] + Rot(m_QCur[e], v[i]))) << i;
		EXPECT_TRUE(Near(w2l[i], Rot(Conj(m_QCur[e]), v[i] - m_TCur[e]))) << i;
		EXPECT_TRUE(Near(back[i], v[i] + m_TPrev[e] - m_TCur[e])) << i;
	}
	// No part selected: the value.
	const std::vector<CFloat3>	none = XForm(Mask(0, W, L), v);
	EXPECT_EQ(memcmp(none.data(), v.data(), v.size() * sizeof(CFloat3)), 0);
}

// Translation with scale and no rotation takes the component path with or
// without blending: S ⊙ v + T, T = t_O - R(t_I).
TEST_F(XFormFunctions, TranslationWithScaleIsScaledThenMoved)
{
	Bind({ 2, 2, 1, 2 });
	const std::vector<CFloat3>	v = Values(N());
	const std::vector<CFloat3>	l2w = XForm(Mask(T | S, L, W), v);
	const std::vector<CFloat3>	w2l = XForm(Mask(T | S, W, L), v);
	for (u32 i = 0; i < N(); ++i)
	{
		const u32	e = m_IDs[i];
		EXPECT_TRUE(Near(l2w[i], v[i] * m_SCur[e] + m_TCur[e])) << i;
		EXPECT_TRUE(Near(w2l[i], v[i] / m_SCur[e] - Rot(Conj(m_QCur[e]), m_TCur[e]))) << i;
	}
}

// Time windows that are not the whole update blend each side's frame at the
// window's time: linearly for positions and scales, along the short arc for
// orientations (renormalised). A time step of at most 1e-12 makes every
// factor 0: each world side reads the current frame.
TEST_F(XFormFunctions, FramesBlendInsideTheUpdate)
{
	Bind({ 0, 1, 1, 3, 0 });
	const std::vector<CFloat3>	v = Values(N());
	float	half = m_Dt * 0.5f;
	m_Ctx.m_TimeWindowStart = TStridedMemoryView<const float>(&half, N(), 0);
	// Spawned halfway: T = t_cur - (t_cur + 0.5 (t_prev - t_cur)).
	const std::vector<CFloat3>	moved = XForm(Mask(T, WP, W), v);
	const std::vector<CFloat3>	turned = XForm(Mask(R, WP, W), v);
	for (u32 i = 0; i < N(); ++i)
	{
		const u32	e = m_IDs[i];
		const CFloat3	tCur = e < kEffects ? m_TCur[e] : CFloat3(0.0f), tPrev = e < kEffects ? m_TPrev[e] : CFloat3(0.0f);
		EXPECT_TRUE(Near(moved[i], v[i] + (tCur - (tCur + (tPrev - tCur) * 0.5f)))) << i;
		CQuaternion	qp = m_QPrev[e];
		if (Dot(qp.ToVector(), m_QCur[e].ToVector()) < 0.0f)
			qp = CQuaternion(-qp.x(), -qp.y(), -qp.z(), -qp.w());
		const CFloat4	mid = (m_QCur[e].ToVector() + (qp.ToVector() - m_QCur[e].ToVector()) * 0.5f).Normalized();
		const CQuaternion	qMid(mid[0], mid[1], mid[2], mid[3]);
		EXPECT_TRUE(Near(turned[i], Rot(Mul(m_QCur[e], Conj(qMid)), v[i]))) << i;
	}

	// Per-particle windows, and the full transform, which blends through
	// components rather than the composite matrix.
	std::vector<float>	starts = { 0.5f, 0.25f, 0.0f, 0.125f, 0.375f };
	m_Ctx.m_TimeWindowStart = TStridedMemoryView<const float>(starts.data(), N());
	const std::vector<CFloat3>	full = XForm(Mask(T | R, WP, L), v);
	for (u32 i = 0; i < N(); ++i)
	{
		const u32	e = m_IDs[i];
		if (e >= kEffects)
			continue;
		const float	k = starts[i] / m_Dt;
		const CFloat3	t = m_TCur[e] + (m_TPrev[e] - m_TCur[e]) * k;
		const CFloat4	qp = Dot(m_QPrev[e].ToVector(), m_QCur[e].ToVector()) < 0.0f ? -m_QPrev[e].ToVector() : m_QPrev[e].ToVector();
		const CFloat4	b = (m_QCur[e].ToVector() + (qp - m_QCur[e].ToVector()) * k).Normalized();
		const CQuaternion	q(b[0], b[1], b[2], b[3]);
		// Into local space from the blended frame: q⁻¹(v - t).
		EXPECT_TRUE(Near(full[i], Rot(Conj(q), v[i] - t))) << i;
	}

	m_Ctx.m_Dt = 0.0f;
	const std::vector<CFloat3>	still = XForm(Mask(T, WP, W), v);
	const std::vector<CFloat3>	local = XForm(Mask(T | R, WP, L), v);
	for (u32 i = 0; i < N(); ++i)
	{
		const u32	e = m_IDs[i];
		EXPECT_TRUE(Near(still[i], v[i])) << i;
		if (e < kEffects)
		{
			EXPECT_TRUE(Near(local[i], Rot(Conj(m_QCur[e]), v[i] - m_TCur[e]))) << i;
		}
	}
}

// An id without a transform record has identity matrices but still its
// orientation and scale; an id the table does not hold, at the head of the
// batch or anywhere, is the default instance.
TEST_F(XFormFunctions, MissingRecordsAndInvalidIDs)
{
	Bind({ 3, 3, 0 });
	const std::vector<CFloat3>	v = Values(N());
	const std::vector<CFloat3>	rotated = XForm(Mask(T | R, L, W), v);
	const std::vector<CFloat3>	scaled = XForm(Mask(S, L, W), v);
	const std::vector<CFloat3>	composite = XForm(Mask(T | R | S, L, W), v);
	for (u32 i = 0; i < 2; ++i)
	{
		EXPECT_TRUE(Near(rotated[i], Rot(m_QCur[3], v[i]))) << i;
		EXPECT_TRUE(Near(scaled[i], v[i] * 2.0f)) << i;
		EXPECT_TRUE(Near(composite[i], v[i])) << i;
	}
	EXPECT_TRUE(Near(rotated[2], v[2] + m_TCur[0]));

	for (const std::vector<u32> &ids : { std::vector<u32>{ kInvalidEffectID, kInvalidEffectID, 0, 0 }, std::vector<u32>{ 0, 100000, kInvalidEffectID, 1 } })
	{
		Bind(ids);
		const std::vector<CFloat3>	w = Values(N());
		for (const u32 mask : { Mask(T | R, L, W), Mask(T | R | S, W, L), Mask(R, L, W) })
		{
			const std::vector<CFloat3>	out = XForm(mask, w);
			for (u32 i = 0; i < N(); ++i)
			{
				if (m_IDs[i] < kEffects)
					continue;
				EXPECT_TRUE(Near(out[i], w[i])) << "mask " << mask << " particle " << i;
			}
		}
		const std::vector<CFloat3>	head = XForm(Mask(T | R, L, W), w);
		for (u32 i = 0; i < N(); ++i)
		{
			if (m_IDs[i] < kEffects)
			{
				EXPECT_TRUE(Near(head[i], m_TCur[m_IDs[i]] + Rot(m_QCur[m_IDs[i]], w[i]))) << i;
			}
		}
	}
}

// Effect ids that cannot serve the call (a call made once for all lanes, no
// ids, no context) leave the value as it is, and the derivative zero.
TEST_F(XFormFunctions, UnusableEffectIDsPassTheValue)
{
	const std::vector<CFloat3>	one = { CFloat3(1, 2, 3) };
	EXPECT_TRUE(Near(XForm(Mask(T | R | S, L, W), one)[0], one[0]));
	EXPECT_TRUE(Near(DXDT(Mask(T, L, W), one)[0], CFloat3(0.0f)));
	CQuaternion	q = AxisAngle(CFloat3(0, 1, 0), 40.0f), out;
	CPUFn::_FnXForm_Orientation_Masked(TStridedMemoryView<CQuaternion>(&out, 1), TStridedMemoryView<const CQuaternion>(&q, 1), s32(Mask(R, W, L)), &m_Ctx);
	EXPECT_TRUE(Near(out, q));

	const std::vector<CFloat3>	v = Values(N());
	std::vector<CFloat3>		r(N());
	CPUFn::_FnXForm_Float3_Masked(TStridedMemoryView<CFloat3>(r.data(), N()), TStridedMemoryView<const CFloat3>(v.data(), N()), s32(Mask(T | R, L, W)), nullptr);
	EXPECT_EQ(memcmp(r.data(), v.data(), v.size() * sizeof(CFloat3)), 0);
	m_Ctx.m_SceneContext.m_EffectIDs = TStridedMemoryView<const u32>();
	EXPECT_EQ(memcmp(XForm(Mask(T | R, L, W), v).data(), v.data(), v.size() * sizeof(CFloat3)), 0);
}

// Particles spawned by an event convert from local to world with the
// payload's positions and orientations, never its scale and whatever the
// Prev bit; a stream that cannot serve the batch counts as absent, and bit 7
// ignores the payload.
TEST_F(XFormFunctions, EventPayloadFramesReplaceTheEmitters)
{
	Bind({ 1, 1, 1, 1, 1 });
	const std::vector<CFloat3>	v = Values(N());
	const u32	first = 2;
	std::vector<CFloat3>		positions;
	std::vector<CQuaternion>	orientations;
	for (u32 i = 0; i < first + N(); ++i)
	{
		positions.push_back(CFloat3(10.0f * float(i), 1.0f, -float(i)));
		orientations.push_back(AxisAngle(CFloat3(1, 2, float(i)), 15.0f * float(i)));
	}
	SEventPayloadView::SElement	elements[3];
	elements[0].m_Kind = SEventPayloadView::Kind_Generic;
	elements[1].m_Kind = SEventPayloadView::Kind_XFormsPositions;
	elements[2].m_Kind = SEventPayloadView::Kind_XFormsOrientations;
	SEventPayloadView::SStream	streams[3];
	streams[1].m_Data = reinterpret_cast<const u8*>(positions.data());
	streams[1].m_Stride = 12;
	streams[2].m_Data = reinterpret_cast<const u8*>(orientations.data());
	streams[2].m_Stride = 16;
	SEventPayloadView	payload;
	payload.m_Elements = TMemoryView<const SEventPayloadView::SElement>(elements, 3);
	payload.m_Streams = TMemoryView<const SEventPayloadView::SStream>(streams, 3);
	payload.m_FirstElement = first;
	payload.m_ElementCount = N();
	m_Ctx.m_EventPayloadView = &payload;

	const std::vector<CFloat3>	emitter = [&] { m_Ctx.m_EventPayloadView = nullptr; auto r = XForm(Mask(T | R, L, W), v); m_Ctx.m_EventPayloadView = &payload; return r; }();
	const std::vector<CFloat3>	both = XForm(Mask(T | R | S, L, WP), v);
	const std::vector<CFloat3>	rotOnly = XForm(Mask(R, LP, W), v);
	for (u32 i = 0; i < N(); ++i)
	{
		EXPECT_TRUE(Near(both[i], positions[first + i] + Rot(orientations[first + i], v[i]))) << i;
		EXPECT_TRUE(Near(rotOnly[i], Rot(orientations[first + i], v[i]))) << i;
	}
	// World to local, or bit 7: the emitter's frames; the time derivative is
	// zero unless bit 7 is set.
	const std::vector<CFloat3>	ignored = XForm(Mask(T | R, L, W, true), v);
	EXPECT_EQ(memcmp(ignored.data(), emitter.data(), v.size() * sizeof(CFloat3)), 0);
	EXPECT_TRUE(DXDT(Mask(T, L, W), v) == std::vector<CFloat3>(N(), CFloat3(0.0f)));
	EXPECT_TRUE(Near(DXDT(Mask(T, L, W, true), v)[0], m_Vel[1]));

	// Positions only: moved, not rotated. Orientations only: rotated, not moved.
	elements[2].m_Kind = SEventPayloadView::Kind_Generic;
	const std::vector<CFloat3>	posOnly = XForm(Mask(T | R, L, W), v);
	elements[2].m_Kind = SEventPayloadView::Kind_XFormsOrientations;
	elements[1].m_Kind = SEventPayloadView::Kind_Generic;
	const std::vector<CFloat3>	oriOnly = XForm(Mask(T | R, L, W), v);
	for (u32 i = 0; i < N(); ++i)
	{
		EXPECT_TRUE(Near(posOnly[i], v[i] + positions[first + i])) << i;
		EXPECT_TRUE(Near(oriOnly[i], Rot(orientations[first + i], v[i]))) << i;
	}
	elements[1].m_Kind = SEventPayloadView::Kind_XFormsPositions;

	// One value for all (stride 0) serves any count.
	streams[1].m_Stride = 0;
	streams[2].m_Data = nullptr;
	const std::vector<CFloat3>	uniform = XForm(Mask(T | R, L, W), v);
	for (u32 i = 0; i < N(); ++i)
		EXPECT_TRUE(Near(uniform[i], v[i] + positions[0])) << i;
	// Unusable streams (a short one, a stride below the element, a zero
	// count): the emitter's frames.
	struct SBad { u32 stride, count; };
	for (const SBad bad : { SBad{ 12, 3 }, SBad{ 8, 5 }, SBad{ 0, 0 } })
	{
		streams[1].m_Stride = bad.stride;
		payload.m_ElementCount = bad.count;
		const std::vector<CFloat3>	out = XForm(Mask(T | R, L, W), v);
		EXPECT_EQ(memcmp(out.data(), emitter.data(), v.size() * sizeof(CFloat3)), 0) << bad.stride << " " << bad.count;
	}
}

// Orientations: R ⊗ value, R from the instance's orientations (the Prev bits
// pick previous or current, never blended) or the payload's.
TEST_F(XFormFunctions, OrientationsTurnByTheRotationBetweenSpaces)
{
	std::vector<CQuaternion>	v;
	for (u32 i = 0; i < N(); ++i)
		v.push_back(AxisAngle(CFloat3(float(i), 1, 2), 10.0f + 25.0f * float(i)));
	float	half = m_Dt * 0.5f;
	m_Ctx.m_TimeWindowStart = TStridedMemoryView<const float>(&half, N(), 0);
	struct SCase { u32 in, out; };
	for (const SCase c : { SCase{ W, L }, SCase{ L, W }, SCase{ LP, WP }, SCase{ WP, W }, SCase{ W, WP } })
	{
		std::vector<CQuaternion>	out(N());
		CPUFn::_FnXForm_Orientation_Masked(TStridedMemoryView<CQuaternion>(out.data(), N()), TStridedMemoryView<const CQuaternion>(v.data(), N()), s32(Mask(0, c.in, c.out)), &m_Ctx);
		for (u32 i = 0; i < N(); ++i)
		{
			const u32			e = m_IDs[i];
			const CQuaternion	qI = (c.in & 2u) != 0 ? CQuaternion() : ((c.in & 1u) != 0 ? m_QPrev[e] : m_QCur[e]);
			const CQuaternion	qO = (c.out & 2u) != 0 ? CQuaternion() : ((c.out & 1u) != 0 ? m_QPrev[e] : m_QCur[e]);
			EXPECT_TRUE(Near(out[i], Mul(Mul(qO, Conj(qI)), v[i]))) << c.in << "->" << c.out << " particle " << i;
		}
	}

	// One run: the rotations are one value with stride 0, only its first
	// element written.
	Bind({ 2, 2, 2, 2, 2 });
	std::vector<CQuaternion>	buffer(N(), CQuaternion(7, 7, 7, 7));
	const TStridedMemoryView<CQuaternion>	r = CPUFn::_FnXForm_BuildRotations(TStridedMemoryView<CQuaternion>(buffer.data(), N()), m_Ctx.m_SceneContext.m_EffectIDs, &m_Ctx, Mask(0, W, L));
	EXPECT_EQ(r.Stride(), 0u);
	EXPECT_EQ(r.Data(), buffer.data());
	EXPECT_TRUE(Near(buffer[0], Conj(m_QCur[2])));
	EXPECT_TRUE(Near(buffer[1], CQuaternion(7, 7, 7, 7)));
	Bind({ 2, 0, 0 });
	const TStridedMemoryView<CQuaternion>	r2 = CPUFn::_FnXForm_BuildRotations(TStridedMemoryView<CQuaternion>(buffer.data(), N()), m_Ctx.m_SceneContext.m_EffectIDs, &m_Ctx, Mask(0, WP, W));
	EXPECT_EQ(r2.Stride(), 16u);
	EXPECT_TRUE(Near(buffer[0], Mul(m_QCur[2], Conj(m_QPrev[2]))));
	EXPECT_TRUE(Near(buffer[2], CQuaternion()));

	// The payload's orientation, local to world.
	CQuaternion	po = AxisAngle(CFloat3(0, 0, 1), 45.0f);
	SEventPayloadView::SElement	element;
	element.m_Kind = SEventPayloadView::Kind_XFormsOrientations;
	SEventPayloadView::SStream	stream;
	stream.m_Data = reinterpret_cast<const u8*>(&po);
	stream.m_Stride = 0;
	SEventPayloadView	payload;
	payload.m_Elements = TMemoryView<const SEventPayloadView::SElement>(&element, 1);
	payload.m_Streams = TMemoryView<const SEventPayloadView::SStream>(&stream, 1);
	payload.m_ElementCount = 1;
	m_Ctx.m_EventPayloadView = &payload;
	std::vector<CQuaternion>	out(N());
	CPUFn::_FnXForm_Orientation_Masked(TStridedMemoryView<CQuaternion>(out.data(), N()), TStridedMemoryView<const CQuaternion>(v.data(), N()), s32(Mask(0, L, W)), &m_Ctx);
	for (u32 i = 0; i < N(); ++i)
		EXPECT_TRUE(Near(out[i], Mul(po, v[i]))) << i;
}

// dxformdx is the conversion without its translation, and notes its slow
// path once however many calls.
TEST_F(XFormFunctions, DerivativeWithRespectToTheValueDropsTheTranslation)
{
	ASSERT_NE(Profiler::SlowPathMonitor(), nullptr);
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
	const std::vector<CFloat3>	v = Values(N());
	for (const u32 parts : { u32(T | R | S), u32(T | R), u32(T) })
	{
		for (const u32 spaces : { Mask(0, L, W), Mask(0, W, L), Mask(0, WP, W) })
		{
			const std::vector<CFloat3>	dx = Run(&CPUFn::_FndXFormdx_Float3_Masked, parts | spaces, v);
			const std::vector<CFloat3>	x = XForm((parts & ~u32(T)) | spaces, v);
			EXPECT_EQ(memcmp(dx.data(), x.data(), v.size() * sizeof(CFloat3)), 0) << (parts | spaces);
		}
	}
	u32	notes = 0;
	for (const auto &n : SlowNotes())
		notes += n.second == "Un-optimized xform call" ? 1u : 0u;
	EXPECT_EQ(notes, 1u);
}

// d/dt of the transform over the update: the velocity for a translation
// (negated into local space), finite differences of the rotation or of the
// whole matrix, and the velocity term of each case.
TEST_F(XFormFunctions, TimeDerivativesOfTheConversions)
{
	Bind({ 0, 1, 1, 2, 3, 0 });
	const std::vector<CFloat3>	v = Values(N());
	const float	invDt = 1.0f / m_Dt;
	auto	vel = [&](u32 e) { return e < kEffects ? m_Vel[e] : CFloat3(0.0f); };
	auto	rotRate = [&](u32 e, bool inverse, const CFloat3 &x)
	{
		const CQuaternion	qc = inverse ? Conj(m_QCur[e]) : m_QCur[e], qp = inverse ? Conj(m_QPrev[e]) : m_QPrev[e];
		return (Rot(qc, x) - Rot(qp, x)) * invDt;
	};
	const std::vector<CFloat3>	tL2W = DXDT(Mask(T, L, W), v);
	const std::vector<CFloat3>	tW2L = DXDT(Mask(T, WP, LP), v);
	const std::vector<CFloat3>	rL2W = DXDT(Mask(R, LP, W), v);
	const std::vector<CFloat3>	trL2W = DXDT(Mask(T | R, L, WP), v);
	const std::vector<CFloat3>	trW2L = DXDT(Mask(T | R, W, L), v);
	const std::vector<CFloat3>	fullL2W = DXDT(Mask(T | R | S, L, W), v);
	const std::vector<CFloat3>	fullW2L = DXDT(Mask(T | R | S, W, L), v);
	const std::vector<CFloat3>	sL2W = DXDT(Mask(S, L, W), v);
	const std::vector<CFloat3>	tsL2W = DXDT(Mask(T | S, L, W), v);
	for (u32 i = 0; i < N(); ++i)
	{
		const u32	e = m_IDs[i];
		EXPECT_TRUE(Near(tL2W[i], vel(e))) << i;
		EXPECT_TRUE(Near(tW2L[i], -vel(e))) << i;
		EXPECT_TRUE(Near(rL2W[i], rotRate(e, false, v[i]), 1e-4f)) << i;
		EXPECT_TRUE(Near(trL2W[i], rotRate(e, false, v[i]) + vel(e), 1e-4f)) << i;
		EXPECT_TRUE(Near(trW2L[i], rotRate(e, true, v[i]) - Rot(Conj(m_QCur[e]), vel(e)), 1e-4f)) << i;
		const CFloat4x4	mc = SpaceMatrix(e, W), mp = SpaceMatrix(e, WP);
		const CFloat3	linear = (mc.TransformDirection(v[i]).xyz() - mp.TransformDirection(v[i]).xyz()) * invDt;
		EXPECT_TRUE(Near(fullL2W[i], linear + vel(e), 1e-4f)) << i;
		EXPECT_TRUE(Near(sL2W[i], linear, 1e-4f)) << i;
		EXPECT_TRUE(Near(tsL2W[i], linear + vel(e), 1e-4f)) << i;
		const CFloat4x4	ac = Inv(mc), ap = Inv(mp);
		const CFloat3	invLinear = (ac.TransformDirection(v[i]).xyz() - ap.TransformDirection(v[i]).xyz()) * invDt;
		EXPECT_TRUE(Near(fullW2L[i], invLinear - ac.TransformDirection(vel(e)).xyz(), 1e-4f)) << i;
	}
	// Effects 0 (no rotation) and 3 (no record, no change): rotation rates are zero.
	EXPECT_TRUE(Near(rL2W[0], CFloat3(0.0f)));
	EXPECT_TRUE(Near(rL2W[4], CFloat3(0.0f)));
	EXPECT_TRUE(Near(trL2W[0], m_Vel[0]));

	// A time step of at most 1e-12 has no linear part.
	m_Ctx.m_Dt = 1e-13f;
	const std::vector<CFloat3>	l2w = DXDT(Mask(T | R, L, W), v);
	const std::vector<CFloat3>	w2l = DXDT(Mask(T | R, W, L), v);
	for (u32 i = 0; i < N(); ++i)
	{
		const u32	e = m_IDs[i];
		EXPECT_TRUE(Near(l2w[i], vel(e))) << i;
		EXPECT_TRUE(Near(w2l[i], -Rot(Conj(m_QCur[e]), vel(e)))) << i;
	}
	// Nothing to differentiate: world to world, local to local, no parts.
	for (const u32 mask : { Mask(T | R, W, WP), Mask(T, WP, W), Mask(T | R | S, L, LP), Mask(0, L, W) })
		EXPECT_TRUE(DXDT(mask, v) == std::vector<CFloat3>(N(), CFloat3(0.0f))) << mask;
}

// One instance for the whole batch: one matrix serves every particle, of any
// count (the tail of four-lane blocks included).
TEST_F(XFormFunctions, OneRunBatchesWriteEveryElement)
{
	for (const u32 n : { 1u, 3u, 4u, 9u })
	{
		Bind(std::vector<u32>(n, 2));
		const std::vector<CFloat3>	v = Values(n);
		for (const u32 mask : { Mask(T | R | S, L, W), Mask(T | R, W, L), Mask(R, L, W), Mask(T, W, WP), Mask(R | S, L, WP) })
		{
			const std::vector<CFloat3>	one = XForm(mask, v);
			const std::vector<CFloat3>	dt = DXDT(mask, v);
			// The context's shared id (as its set-up finds it) spares the scan.
			m_Ctx.m_SceneContext.m_EffectID = _ContainsSameValue(m_Ctx.m_SceneContext.m_EffectIDs);
			EXPECT_EQ(m_Ctx.m_SceneContext.m_EffectID, 2);
			EXPECT_TRUE(XForm(mask, v) == one) << mask;
			EXPECT_TRUE(DXDT(mask, v) == dt) << mask;
			m_Ctx.m_SceneContext.m_EffectID = -1;
			// The same particles with a second instance in between: per-run values.
			Bind(std::vector<u32>(n, 2));
			m_IDs.push_back(0);
			Bind(m_IDs);
			std::vector<CFloat3>	w = v;
			w.push_back(CFloat3(0.0f));
			const std::vector<CFloat3>	two = XForm(mask, w);
			const std::vector<CFloat3>	dt2 = DXDT(mask, w);
			for (u32 i = 0; i < n; ++i)
			{
				EXPECT_EQ(memcmp(&one[i], &two[i], sizeof(CFloat3)), 0) << "mask " << mask << " n " << n << " particle " << i;
				EXPECT_EQ(memcmp(&dt[i], &dt2[i], sizeof(CFloat3)), 0) << "mask " << mask << " n " << n << " particle " << i;
			}
			Bind(std::vector<u32>(n, 2));
		}
	}
}

// The layouts the VM hands: a value shared by all lanes (stride 0), padded
// strides, results in place; every layout gives the packed layout's bits.
TEST_F(XFormFunctions, StridesAndInPlaceGiveThePackedBits)
{
	for (const u32 n : { 1u, 5u, 8u, 11u })
	{
		std::vector<u32>	ids;
		for (u32 i = 0; i < n; ++i)
			ids.push_back((i / 2) % 3);
		Bind(ids);
		const std::vector<CFloat3>	v = Values(n);
		for (const u32 mask : { Mask(T | R | S, L, W), Mask(T | R, W, L), Mask(T | S, WP, W), Mask(R, L, W) })
		{
			for (auto fn : { &CPUFn::_FnXForm_Float3_Masked, &CPUFn::_FndXFormdt_Float3_Masked })
			{
				const std::vector<CFloat3>	packed = Run(fn, mask, v);
				// Padded: 16-byte strides for both.
				std::vector<CFloat4>	in(n), out(n, CFloat4(-1.0f));
				for (u32 i = 0; i < n; ++i)
					in[i] = CFloat4(v[i], 99.0f);
				fn(TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out.data()), n, 16), TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(in.data()), n, 16), s32(mask), &m_Ctx);
				for (u32 i = 0; i < n; ++i)
				{
					EXPECT_EQ(memcmp(&out[i], &packed[i], 12), 0) << "mask " << mask << " n " << n << " particle " << i;
					EXPECT_EQ(out[i][3], -1.0f) << "the padding stays";
				}
				// In place.
				std::vector<CFloat3>	inout = v;
				fn(TStridedMemoryView<CFloat3>(inout.data(), n), TStridedMemoryView<const CFloat3>(inout.data(), n), s32(mask), &m_Ctx);
				EXPECT_EQ(memcmp(inout.data(), packed.data(), n * 12), 0) << "mask " << mask << " n " << n;
				// One value for all lanes.
				const std::vector<CFloat3>	same(n, v[0]);
				const std::vector<CFloat3>	expanded = Run(fn, mask, same);
				std::vector<CFloat3>		shared(n);
				fn(TStridedMemoryView<CFloat3>(shared.data(), n), TStridedMemoryView<const CFloat3>(v.data(), n, 0), s32(mask), &m_Ctx);
				EXPECT_EQ(memcmp(shared.data(), expanded.data(), n * 12), 0) << "mask " << mask << " n " << n;
			}
		}
	}
}

// One set of components over packed views takes eight lanes per step in the
// AVX2 build: the SSE2 build gives the same bits, tails included.
TEST_F(XFormFunctions, InstructionSetBuildsGiveTheSameBits)
{
	CPU::CCaps	*caps = CPU::MutableCaps();
	ASSERT_NE(caps, nullptr);
	const u64	saved = caps->m_EnabledFeatures;
	const u64	wide = CPU::FeatureBit(CPU::Feature_AVX2) | CPU::FeatureBit(CPU::Feature_AVX_Path);
	for (const u32 n : { 8u, 13u, 37u, 64u })
	{
		Bind(std::vector<u32>(n, 2));
		const std::vector<CFloat3>	v = Values(n);
		for (const u32 mask : { Mask(T | R | S, L, W), Mask(T | R | S, W, L), Mask(T | R, L, W), Mask(R | S, W, L), Mask(T | S, WP, W), Mask(T, L, W), Mask(S, L, W) })
		{
			caps->SetEnabledFeatures(saved & ~wide, false);
			const std::vector<CFloat3>	narrow = XForm(mask, v);
			caps->SetEnabledFeatures(saved, false);
			const std::vector<CFloat3>	native = XForm(mask, v);
			EXPECT_EQ(memcmp(narrow.data(), native.data(), n * sizeof(CFloat3)), 0) << "mask " << mask << " n " << n;
		}
	}
	caps->SetEnabledFeatures(saved, false);
}

// The matrix modes: 1 translates, 6 applies rows 0-2, 7 both; any other mode
// writes nothing and refuses. One matrix for all (stride 0) or one each.
TEST(XFormMatrices, ModesOfOneOrManyMatrices)
{
	CFloat4x4	m[3];
	for (u32 k = 0; k < 3; ++k)
	{
		m[k] = Frame(AxisAngle(CFloat3(1, float(k), 0), 30.0f * float(k + 1)), CFloat3(1.0f + float(k)), CFloat3(float(k), 2.0f, -1.0f));
	}
	const std::vector<CFloat3>	v = Values(3);
	for (const u32 stride : { 0u, 64u })
	{
		for (u32 mode = 0; mode < 9; ++mode)
		{
			std::vector<CFloat3>	out(3, CFloat3(-5.0f));
			const bool	ok = CPUFn::_FnXform_X(TStridedMemoryView<CFloat3>(out.data(), 3), TStridedMemoryView<const CFloat3>(v.data(), 3),
											   TStridedMemoryView<const CFloat4x4>(m, 3, stride), mode);
			const bool	known = mode == 1 || mode == 6 || mode == 7;
			EXPECT_EQ(ok, known) << mode;
			for (u32 i = 0; i < 3; ++i)
			{
				const CFloat4x4	&mat = m[stride == 0 ? 0 : i];
				CFloat3	expected(-5.0f);
				if (mode == 1)
					expected = v[i] + mat[3].xyz();
				else if (mode == 6)
					expected = mat.TransformDirection(v[i]).xyz();
				else if (mode == 7)
					expected = mat.TransformPosition(v[i]).xyz();
				EXPECT_EQ(memcmp(&out[i], &expected, 12), 0) << "mode " << mode << " stride " << stride << " element " << i;
			}
		}
	}
}

// Scratch that runs out: a component without its buffer is left out of the
// conversion (the value passes through when none is left), and the time
// derivative without its matrix buffer is zero.
TEST(XFormScratch, ExhaustedScratchDropsComponents)
{
	namespace X = CPUFn::XForm;
	struct CFrames final : X::IXFormFrameSource
	{
		CFloat4x4	m_M = Frame(AxisAngle(CFloat3(0, 0, 1), 90.0f), CFloat3(2.0f), CFloat3(10, 20, 30));
		CFloat4		m_Q = AxisAngle(CFloat3(0, 0, 1), 90.0f).ToVector();
		CFloat3		m_S = CFloat3(2.0f);
		CFloat3		m_V = CFloat3(1, 2, 3);
		void	Fetch(u32, X::SXFormFrames &out) const override
		{
			out = X::SXFormFrames();
			out.m_Matrix[0] = out.m_Matrix[1] = &m_M;
			out.m_Orientation[0] = out.m_Orientation[1] = &m_Q;
			out.m_Scale[0] = out.m_Scale[1] = &m_S;
			out.m_Velocity = &m_V;
		}
	};
	// Hands out `m_Left` blocks, then nothing.
	struct CScratch final : X::IXFormScratch
	{
		alignas(64) u8	m_Blocks[4][1024];
		u32				m_Left = 0, m_Taken = 0, m_Released = 0;
		void	*Alloc(u32 size, u32 &handle) override
		{
			if (m_Left == 0 || size > sizeof(m_Blocks[0]))
				return nullptr;
			--m_Left;
			handle = m_Taken;
			return m_Blocks[m_Taken++];
		}
		void	Release(u32) override { ++m_Released; }
	};
	CFrames		frames;
	CScratch	scratch;
	const std::vector<u32>	ids(6, 0);
	float	dt = 0.5f, zero = 0.0f;
	X::SXFormBatch	batch;
	batch.m_EffectIDs = TStridedMemoryView<const u32>(ids.data(), 6);
	batch.m_TimeWindowStart = TStridedMemoryView<const float>(&dt, 6, 0);
	batch.m_TimeWindowEnd = TStridedMemoryView<const float>(&zero, 6, 0);
	batch.m_Dt = dt;
	batch.m_Frames = &frames;
	batch.m_Scratch = &scratch;
	const std::vector<CFloat3>	v = Values(6);
	std::vector<CFloat3>		out(6);
	const TStridedMemoryView<CFloat3>		r(out.data(), 6);
	const TStridedMemoryView<const CFloat3>	in(v.data(), 6);
	const CQuaternion	q = AxisAngle(CFloat3(0, 0, 1), 90.0f);

	// Translation, rotation and scale as components (translation with scale
	// blended): one block only, the translation's; then the rotation's too.
	float	half = 0.25f;
	batch.m_TimeWindowStart = TStridedMemoryView<const float>(&half, 6, 0);
	for (const u32 blocks : { 0u, 1u, 2u, 3u })
	{
		scratch.m_Left = blocks;
		scratch.m_Taken = scratch.m_Released = 0;
		X::XFormFloat3(batch, r, in, Mask(T | R | S, L, WP));
		for (u32 i = 0; i < 6; ++i)
		{
			CFloat3	expected = v[i];
			if (blocks >= 3)
				expected = expected * 2.0f;
			if (blocks >= 2)
				expected = Rot(q, expected);
			if (blocks >= 1)
				expected = expected + CFloat3(10, 20, 30);
			EXPECT_TRUE(Near(out[i], expected)) << blocks << " blocks, particle " << i;
		}
		EXPECT_EQ(scratch.m_Released, scratch.m_Taken) << "every block handed back";
	}
	batch.m_TimeWindowStart = TStridedMemoryView<const float>(&dt, 6, 0);
	// The composite matrix and the derivative matrix without their buffers.
	scratch.m_Left = 0;
	X::XFormFloat3(batch, r, in, Mask(T | R | S, L, W));
	EXPECT_EQ(memcmp(out.data(), v.data(), 6 * sizeof(CFloat3)), 0);
	X::XFormDerivativeT(batch, r, in, Mask(T | R, L, W));
	EXPECT_TRUE(out == std::vector<CFloat3>(6, CFloat3(0.0f)));
	// The translation-only derivative needs none.
	X::XFormDerivativeT(batch, r, in, Mask(T, L, W));
	EXPECT_TRUE(out == std::vector<CFloat3>(6, frames.m_V));
}

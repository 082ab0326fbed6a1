// The procedural vector-field descriptor's sampling: the calling thread's
// noise object, animated to the call's time, evaluated in the frame the
// noise is defined in.
#include "ps_samplers_vectorfield.h"

#include "ps_updater_cpu_eval_contexts.h"

#include "kr_threads.h"

namespace Flarewisp
{
	u64		CParticleSamplerDescriptor_VectorField_Default::GetMemoryUsage() const
	{
		return sizeof(*this) + (m_Owner != nullptr ? sizeof(CResourceDescriptor_VectorField) : 0u);
	}

	bool	CParticleSamplerDescriptor_VectorField_Default::Sample(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &output, float time) const
	{
		if (m_Owner == nullptr || m_Interpolator > 2)
			return false;
		// Only kernel threads own a noise slot: the shared one must never be
		// animated from two threads at once.
		const CThreadID	thread = CCurrentThread::ThreadID();
		if (!thread.Valid() || thread.Value() >= kNoiseThreadSlotCount - 1)
			return false;
		VectorFieldNoise::CNoise	*noise = m_Owner->GetThreadNoise(thread.Value());
		if (noise == nullptr)
			return false;
		noise->SetTime(time * m_TimeScale + m_TimeBase);

		VectorFieldNoise::STurbulenceSettings	settings;
		settings.m_Interpolator = m_Interpolator;
		settings.m_FastFakeFlow = m_FastFakeFlow != 0;
		settings.m_FlowFactor = m_FlowFactor;
		settings.m_DivergenceFactor = m_DivergenceFactor;
		// The noise is defined in RUB: component i there is the global frame's
		// component a_i, negated for a negative swizzle entry.
		const CInt3	swizzle = CCoordinateFrame::TransitionSwizzle(CCoordinateFrame::GlobalFrame(), Right_Handed_Y_Up, false);
		u32		axis[3];
		float	sign[3];
		for (u32 i = 0; i < 3; ++i)
		{
			axis[i] = u32((swizzle[i] < 0 ? -swizzle[i] : swizzle[i]) - 1) % 3u;
			sign[i] = swizzle[i] < 0 ? -1.0f : 1.0f;
		}
		const u32	count = output.Stride() == 0 ? (output.Count() != 0 ? 1u : 0u) : output.Count();
		for (u32 e = 0; e < count; ++e)
		{
			const CFloat3	&p = positions[e];
			const CFloat4	q(sign[0] * p[axis[0]], sign[1] * p[axis[1]], sign[2] * p[axis[2]], 0.0f);
			CFloat4	w;
			VectorFieldNoise::TurbulenceVector(*noise, settings, q, w);
			CFloat3	out;
			for (u32 i = 0; i < 3; ++i)
				out[axis[i]] = sign[i] * w[i];
			output[e] = out;
		}
		return true;
	}

	bool	CParticleSamplerDescriptor_VectorField_Default::SampleAtTimes(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &,
																		 const TStridedMemoryView<CFloat3> &output) const
	{
		return Sample(positions, output, 0.0f);
	}

	bool	CParticleSamplerDescriptor_VectorField_Default::SampleAtTimesInContext(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &,
																		  const TStridedMemoryView<CFloat3> &output, const CParticleContextScene *scene) const
	{
		return Sample(positions, output, ContextTime(scene));
	}

	float	CParticleSamplerDescriptor_VectorField::ContextTime(const CParticleContextScene *scene)
	{
		return scene != nullptr && scene->m_EvalContext != nullptr ? scene->m_EvalContext->m_Time : 0.0f;
	}
}

// The DoubleCurve CPU sampler: its creation, its entry, the descriptor's
// blend of its two curves and the script functions bound to them.
#include "ps_samplers_curve.h"
#include "ps_scripts_cpu.h"

#include "kr_profiler.h"

#include <cstring>

namespace Flarewisp
{
	// Samples two curves at the same cursor and blends them linearly by a ratio per particle.
	// Script wrappers go through Run to SampleWithRatios, which lets RunEntry call the
	// descriptor's Sample on matching slices of result, cursor and ratio. Sample has one path for
	// a cursor shared by the batch and one for a cursor per particle, where the second curve
	// passes through a small stack buffer. Scripts that give no ratio use the same route with a
	// constant 0. The bindings are kept in a static table of their own.
	CParticleSamplerCPU_DoubleCurve::CParticleSamplerCPU_DoubleCurve(CParticleUpdater_CPU *updater, CResourceDescriptor_DoubleCurve *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_DoubleCurve::~CParticleSamplerCPU_DoubleCurve() {}

	TRefPtr<CParticleSamplerCPU_DoubleCurve>	CParticleSamplerCPU_DoubleCurve::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_DoubleCurve *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_DoubleCurve>(updater, resource, samplerIndex, usageFlags);
	}

	// The sampler object is counted in slot 0, the descriptor and its curves in slot 6. The kind
	// is compared before the downcast, since the curve members exist only in that descriptor type,
	// and a curve that is not set adds nothing.
	SMemoryFootprint	CParticleSamplerCPU_DoubleCurve::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		fp.m_Counters[0] += sizeof(*this);
		const CParticleSamplerDescriptor	*base = SamplerDescriptor();
		if (base != nullptr && base->SamplerKindID() == CParticleSamplerDescriptor_DoubleCurve_Default::SamplerKindID())
		{
			const CParticleSamplerDescriptor_DoubleCurve_Default	*desc = static_cast<const CParticleSamplerDescriptor_DoubleCurve_Default*>(base);
			u64	size = sizeof(*desc);
			if (desc->m_Curve0 != nullptr)
				size += desc->m_Curve0->MemoryFootprint();
			if (desc->m_Curve1 != nullptr)
				size += desc->m_Curve1->MemoryFootprint();
			fp.m_Counters[6] += size;
		}
		return fp;
	}

	namespace
	{
		// Room for the second curve's values: at most 128 values of 16 bytes
		// at a time, on the stack (2 KiB).
		constexpr u32	kBlendChunk = 128;

		// Picks the evaluator by value type. The out pointer is untyped, so it must point at
		// values of exactly that type, spaced stride bytes apart. An unlisted type returns false
		// with nothing written.
		bool	EvalInto(const CCurveDescriptor &curve, u32 type, const TMemoryView<const float> &t, void *out, u32 count, u32 stride)
		{
			switch (type)
			{
			case BaseType_Float:	return curve.EvalClamped1(t, TStridedMemoryView<float>(static_cast<float*>(out), count, stride));
			case BaseType_Float2:	return curve.EvalClamped2(t, TStridedMemoryView<CFloat2>(static_cast<CFloat2*>(out), count, stride));
			case BaseType_Float3:	return curve.EvalClamped3(t, TStridedMemoryView<CFloat3>(static_cast<CFloat3*>(out), count, stride));
			case BaseType_Float4:	return curve.EvalClamped4(t, TStridedMemoryView<CFloat4>(static_cast<CFloat4*>(out), count, stride));
			default:				return false;
			}
		}
	}

	// Returns false when the inputs cannot be used. The checks up to the first evaluation leave
	// the result untouched, while a later failure can leave it partly written, so a caller must
	// not use the values after false.
	bool	CParticleSamplerDescriptor_DoubleCurve_Default::Sample(const CParticleContext *context, const SParticleEvaluationBuffer &r, const TStridedMemoryView<const float> &c, const TStridedMemoryView<const float> &w) const
	{
		(void)context;
		if (m_Curve0 == nullptr || m_Curve1 == nullptr || c.Data() == nullptr || c.Count() == 0 || w.Data() == nullptr || w.Count() == 0)
			return false;
		// A stride of 0 means that one cursor value serves the whole batch.
		const bool	constant = c.Stride() == 0;
		// The curves are evaluated from a plain contiguous float view, so cursors must lie 4 bytes
		// apart. A single cursor is exempt, as its stride is never used to step.
		if (!constant && c.Stride() != 4 && c.Count() != 1)
			return false;
		if (r.Empty() || r.m_Type < u32(BaseType_Float) || r.m_Type > u32(BaseType_Float4))
			return false;
		// Relies on the four float types having consecutive values: BaseType_Float3 gives d = 3
		// and size = 12 bytes.
		const u32	d = r.m_Type - u32(BaseType_Float) + 1;
		const u32	size = d * 4;
		// With a result stride of 0 the elements share one address, so one value is enough.
		const u32	count = r.m_Stride == 0 ? 1 : r.m_Count;
		if (constant)
		{
			// Both curves are evaluated once for the shared cursor, and only the ratio varies in
			// the loop. Four floats hold the widest type.
			float	a[4] = {}, b[4] = {};
			const TMemoryView<const float>	t(c.Data(), 1);
			if (!EvalInto(*m_Curve0, r.m_Type, t, a, 1, size) || !EvalInto(*m_Curve1, r.m_Type, t, b, 1, size))
				return false;
			for (u32 i = 0; i < count; ++i)
			{
				float		*o = reinterpret_cast<float*>(r.At(i));
				// On this path a ratio view that is too short repeats its last value: with 2
				// ratios, particle 5 uses w[1]. The ratio is not clamped to 0..1, so with a = 2
				// and b = 6 a ratio of 0.25 gives 3 and one of 1.5 gives 8.
				const float	k = w[w.Stride() == 0 ? 0 : (i < w.Count() ? i : w.Count() - 1)];
				for (u32 j = 0; j < d; ++j)
					o[j] = a[j] + (b[j] - a[j]) * k;
			}
			return true;
		}
		// The shorter of cursor and result sets the batch: 100 cursors for 80 results evaluate 80.
		// Results past n are not touched.
		const u32	n = c.Count() < count ? c.Count() : count;
		// Unlike the constant path, this one needs a ratio for each of the n particles, unless a
		// single ratio is shared.
		if (w.Stride() != 0 && w.Count() < n)
			return false;
		// The first curve straight into the result, at the result's stride.
		if (!SampleCurveExact(*m_Curve0, SParticleEvaluationBuffer(r.m_Data, n, r.m_Stride, r.m_Type), TStridedMemoryView<const float>(c.Data(), n, 4)))
			return false;
		float	second[kBlendChunk * 4];
		// Works through the batch in pieces that fit the stack buffer: n = 300 gives 128, 128 and
		// 44.
		for (u32 base = 0; base < n; base += kBlendChunk)
		{
			const u32	m = n - base < kBlendChunk ? n - base : kBlendChunk;
			// The second curve's values are packed at size bytes whatever the result's stride is,
			// which is why they are read back as second[k * d + j]. For k = 5 and d = 3 the value
			// starts at float 15.
			if (!EvalInto(*m_Curve1, r.m_Type, TMemoryView<const float>(c.Data() + base, m), second, m, size))
				return false;
			for (u32 k = 0; k < m; ++k)
			{
				// The result still holds the first curve's value here and is replaced by the
				// blend, so this must run exactly once per particle.
				float		*o = reinterpret_cast<float*>(r.At(base + k));
				const float	ratio = w[w.Stride() == 0 ? 0 : base + k];
				for (u32 j = 0; j < d; ++j)
					o[j] = o[j] + (second[k * d + j] - o[j]) * ratio;
			}
		}
		return true;
	}

	void	CParticleSamplerCPU_DoubleCurve::SampleWithRatios(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor, const TStridedMemoryView<const float> &ratio) const
	{
		QW_PROFILE_SCOPE("SampleWithRatios");
		RunEntry(context, CParticleSamplerDescriptor_DoubleCurve_Default::SamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return static_cast<const CParticleSamplerDescriptor_DoubleCurve_Default*>(desc)->Sample(context, result.Slice(a, b), SliceView(cursor, a, b), SliceView(ratio, a, b));
		});
	}

	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				typedef CParticleSamplerCPU_DoubleCurve		CSampler;
				typedef TStridedMemoryView<float>			CResult;
				typedef TStridedMemoryView<const float>		CInput;

				// Common end of the four wrappers below: it tags the result with its type and
				// zeroes it when there is no sampler.
				template<u32 _Type>
				void	Run(const CResult &r, CSampler *s, const CInput &c, const CInput &w, const CParticleContext *ctx)
				{
					const SParticleEvaluationBuffer	buffer(r, _Type);
					if (s != nullptr)
						s->SampleWithRatios(ctx, buffer, c, w);
					else
						ZeroFillEvaluationBuffer(buffer, 0, buffer.m_Count);
				}

				// "sample" returns the first curve: a constant ratio of 0.
				template<u32 _Type>
				void	FnSample(const CResult &r, CSampler *s, const CInput &c) { const float zero = 0.0f; Run<_Type>(r, s, c, CInput(&zero, r.Count(), 0), nullptr); }
				// The stride of 0 lets one local float stand for r.Count() ratios; the view is
				// valid only until this call returns. The second curve is still evaluated, so
				// Sample returns false if it is not set, even though its weight is 0.
				template<u32 _Type>
				void	FnSampleCtx(const CResult &r, CSampler *s, const CInput &c, CParticleContext *ctx) { const float zero = 0.0f; Run<_Type>(r, s, c, CInput(&zero, r.Count(), 0), ctx); }
				template<u32 _Type>
				void	FnSampleRatio(const CResult &r, CSampler *s, const CInput &c, const CInput &w) { Run<_Type>(r, s, c, w, nullptr); }
				template<u32 _Type>
				void	FnSampleRatioCtx(const CResult &r, CSampler *s, const CInput &c, const CInput &w, CParticleContext *ctx) { Run<_Type>(r, s, c, w, ctx); }

				template<u32 _Type>
				void	AppendDimension(SFunctionEntry *out, u32 &n, const char *type)
				{
					out[n++] = { type, "sample_float", Bind(&FnSample<_Type>) };
					out[n++] = { type, "sample_float_float", Bind(&FnSampleRatio<_Type>) };
					out[n++] = { type, "sample_float_pCtxI", Bind(&FnSampleCtx<_Type>) };
					out[n++] = { type, "sample_float_float_pCtxI", Bind(&FnSampleRatioCtx<_Type>) };
				}

				struct SDoubleCurveTable
				{
					// Four sampler types with four bindings each fill the 16 places exactly. The
					// array must grow with AppendDimension, which does not check the bound.
					SFunctionEntry	m_Entries[16];
					u32				m_Count = 0;

					SDoubleCurveTable()
					{
						AppendDimension<BaseType_Float>(m_Entries, m_Count, "samplerDoubleCurve1");
						AppendDimension<BaseType_Float2>(m_Entries, m_Count, "samplerDoubleCurve2");
						AppendDimension<BaseType_Float3>(m_Entries, m_Count, "samplerDoubleCurve3");
						AppendDimension<BaseType_Float4>(m_Entries, m_Count, "samplerDoubleCurve4");
					}
				};
			}

			TMemoryView<const SFunctionEntry>	DoubleCurveFunctionEntries()
			{
				// Static, so that the view handed out outlives the call.
				static const SDoubleCurveTable	table;
				return TMemoryView<const SFunctionEntry>(table.m_Entries, table.m_Count);
			}

			// Registers the double-curve table only; the single-curve bindings have their own
			// RegisterCurveFunctions.
			bool	RegisterCurveSamplerFunctions() { return RegisterFunctionTable(DoubleCurveFunctionEntries()); }
		}
	}
}

// The curve sampler's entries and the script functions bound to them.
#include "ps_samplers_curve.h"
#include "ps_scripts_cpu.h"

#include "kr_profiler.h"

namespace Flarewisp
{
	namespace
	{
		// Evaluates curves for batches of particles and offers the same operations to particle
		// scripts under four sampler type names. A script call reaches an Fn wrapper, which tags
		// the result memory with a value type and calls a CParticleSamplerCPU_Curve method. That
		// method hands RunEntry a callback, and the callback passes a range of particles to the
		// curve descriptor. The Sample overload that takes a collection skips RunEntry and
		// resolves the descriptor itself. The script bindings sit in one static table, built on
		// first request and passed to RegisterFunctionTable.
		const CParticleSamplerDescriptor_Curve	*AsCurve(const CParticleSamplerDescriptor *desc)
		{
			return static_cast<const CParticleSamplerDescriptor_Curve*>(desc);
		}
	}

	// RunEntry calls back with a descriptor and a range from a to b. Result and cursor are cut to
	// that same range, so value i stays paired with cursor i. The kind ID goes along because
	// AsCurve casts without a check of its own, and the callback hands the descriptor's success
	// flag back to RunEntry. The context methods below follow the same pattern.
	void	CParticleSamplerCPU_Curve::SampleRange(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const
	{
		QW_PROFILE_SCOPE("SampleRange");
		RunEntry(context, CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsCurve(desc)->Sample(result.Slice(a, b), SliceView(cursor, a, b));
		});
	}

	void	CParticleSamplerCPU_Curve::Derive(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const
	{
		QW_PROFILE_SCOPE("Derive");
		RunEntry(context, CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsCurve(desc)->Derive(result.Slice(a, b), SliceView(cursor, a, b));
		});
	}

	// Both bounds are sliced together with the result, so a particle keeps its own pair of from
	// and to.
	void	CParticleSamplerCPU_Curve::Integrate(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &from, const TStridedMemoryView<const float> &to) const
	{
		QW_PROFILE_SCOPE("Integrate");
		RunEntry(context, CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsCurve(desc)->Integrate(result.Slice(a, b), SliceView(from, a, b), SliceView(to, a, b));
		});
	}

	void	CParticleSamplerCPU_Curve::SampleCDF(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const
	{
		QW_PROFILE_SCOPE("SampleCDF");
		RunEntry(context, CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsCurve(desc)->SampleCDF(result.Slice(a, b), SliceView(cursor, a, b));
		});
	}

	void	CParticleSamplerCPU_Curve::GeodesicCursor(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const
	{
		QW_PROFILE_SCOPE("GeodesicCursor");
		RunEntry(context, CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsCurve(desc)->GeodesicCursor(result.Slice(a, b), SliceView(cursor, a, b));
		});
	}

	// The length depends on the curve and not on a position along it, so there is no cursor and
	// the result alone is sliced.
	void	CParticleSamplerCPU_Curve::GeodesicLength(const CParticleContext *context, const SParticleEvaluationBuffer &result) const
	{
		QW_PROFILE_SCOPE("GeodesicLength");
		RunEntry(context, CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsCurve(desc)->GeodesicLength(result.Slice(a, b));
		});
	}

	void	CParticleSamplerCPU_Curve::Sample(CParticleMediumCollection *collection, CEffectID effectID, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const
	{
		QW_PROFILE_SCOPE("Sample");
		// The number of values comes from the cursor view and not from result.m_Count, so the
		// result memory must have room for cursor.Count() values at its stride. With 5 cursors and
		// a result of 8, values 0 to 4 are written and 5 to 7 keep their old contents.
		const SParticleEvaluationBuffer	r(result.m_Data, cursor.Count(), result.m_Stride, result.m_Type);
		const u32	kind = CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID();
		const CParticleSamplerDescriptor	*desc = ResolveDescriptor(collection, effectID, kind);
		// The order of the tests matters: the null test guards the kind query, and the kind test
		// guards the unchecked cast in AsCurve. If one of the three steps fails, the cursor-sized
		// range is zeroed, which also covers values a failed Sample may have left behind.
		if (desc == nullptr || desc->SamplerKindID() != kind || !AsCurve(desc)->Sample(r, cursor))
			ZeroFillEvaluationBuffer(r, 0, r.m_Count);
	}

	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				typedef CParticleSamplerCPU_Curve	CSampler;
				typedef TStridedMemoryView<float>			CResult;
				typedef TStridedMemoryView<const float>		CInput;

				// A null sampler (a link without its object) still writes its zeros.
				template<u32 _Type>
				void	ZeroOut(const CResult &r) { ZeroFillEvaluationBuffer(SParticleEvaluationBuffer(r, _Type), 0, r.Count()); }

				// The template argument tags the untyped float view with its value type, so one
				// body serves results of one to four components. The plain form passes a null
				// context to the sampler, the Ctx form the one received from the script.
				template<u32 _Type>
				void	FnSample(const CResult &r, CSampler *s, const CInput &c) { if (s != nullptr) s->SampleRange(nullptr, SParticleEvaluationBuffer(r, _Type), c); else ZeroOut<_Type>(r); }
				template<u32 _Type>
				void	FnSampleCtx(const CResult &r, CSampler *s, const CInput &c, CParticleContext *ctx) { if (s != nullptr) s->SampleRange(ctx, SParticleEvaluationBuffer(r, _Type), c); else ZeroOut<_Type>(r); }
				template<u32 _Type>
				void	FnDerive(const CResult &r, CSampler *s, const CInput &c) { if (s != nullptr) s->Derive(nullptr, SParticleEvaluationBuffer(r, _Type), c); else ZeroOut<_Type>(r); }
				template<u32 _Type>
				void	FnDeriveCtx(const CResult &r, CSampler *s, const CInput &c, CParticleContext *ctx) { if (s != nullptr) s->Derive(ctx, SParticleEvaluationBuffer(r, _Type), c); else ZeroOut<_Type>(r); }
				template<u32 _Type>
				void	FnIntegrate(const CResult &r, CSampler *s, const CInput &a, const CInput &b) { if (s != nullptr) s->Integrate(nullptr, SParticleEvaluationBuffer(r, _Type), a, b); else ZeroOut<_Type>(r); }
				template<u32 _Type>
				void	FnIntegrateCtx(const CResult &r, CSampler *s, const CInput &a, const CInput &b, CParticleContext *ctx) { if (s != nullptr) s->Integrate(ctx, SParticleEvaluationBuffer(r, _Type), a, b); else ZeroOut<_Type>(r); }

				// From here on the wrappers are no templates: the result is a single float,
				// whatever the dimension of the curve.
				void	FnSampleCDF(const CResult &r, CSampler *s, const CInput &c) { if (s != nullptr) s->SampleCDF(static_cast<const CParticleContext*>(nullptr), SParticleEvaluationBuffer(r, BaseType_Float), c); else ZeroOut<BaseType_Float>(r); }
				void	FnSampleCDFCtx(const CResult &r, CSampler *s, const CInput &c, CParticleContext *ctx) { if (s != nullptr) s->SampleCDF(static_cast<const CParticleContext*>(ctx), SParticleEvaluationBuffer(r, BaseType_Float), c); else ZeroOut<BaseType_Float>(r); }
				void	FnGeodesicCursor(const CResult &r, CSampler *s, const CInput &c) { if (s != nullptr) s->GeodesicCursor(nullptr, SParticleEvaluationBuffer(r, BaseType_Float), c); else ZeroOut<BaseType_Float>(r); }
				void	FnGeodesicCursorCtx(const CResult &r, CSampler *s, const CInput &c, CParticleContext *ctx) { if (s != nullptr) s->GeodesicCursor(ctx, SParticleEvaluationBuffer(r, BaseType_Float), c); else ZeroOut<BaseType_Float>(r); }
				void	FnGeodesicLength(const CResult &r, CSampler *s) { if (s != nullptr) s->GeodesicLength(nullptr, SParticleEvaluationBuffer(r, BaseType_Float)); else ZeroOut<BaseType_Float>(r); }
				void	FnGeodesicLengthCtx(const CResult &r, CSampler *s, CParticleContext *ctx) { if (s != nullptr) s->GeodesicLength(ctx, SParticleEvaluationBuffer(r, BaseType_Float)); else ZeroOut<BaseType_Float>(r); }

				// samplerCurve1 adds 12 entries and the other three types add 10 each: 12 + 3 * 10
				// = 42. AppendDimension writes without a bounds check, so a binding added there
				// needs this number raised as well.
				constexpr u32	kCurveBindingCount = 42;

				// Writes the entries of one sampler type from index n on and advances n, so
				// successive calls fill one array without gaps. The float parts of a name match
				// the float inputs of the bound function, and the _pCtxI suffix marks the variant
				// with a trailing context argument.
				template<u32 _Type>
				void	AppendDimension(SFunctionEntry *out, u32 &n, const char *type)
				{
					const bool	one = _Type == BaseType_Float;
					out[n++] = { type, "sample_float", Bind(&FnSample<_Type>) };
					out[n++] = { type, "derive_float", Bind(&FnDerive<_Type>) };
					out[n++] = { type, "integrate_float_float", Bind(&FnIntegrate<_Type>) };
					// The CDF is bound for one-component curves only, here and in the context half
					// below. That gives 6 + 6 entries for them and 5 + 5 for the other types.
					if (one)
						out[n++] = { type, "sampleCDF_float", Bind(&FnSampleCDF) };
					out[n++] = { type, "geodesicCursor_float", Bind(&FnGeodesicCursor) };
					out[n++] = { type, "geodesicLength", Bind(&FnGeodesicLength) };
					out[n++] = { type, "sample_float_pCtxI", Bind(&FnSampleCtx<_Type>) };
					out[n++] = { type, "derive_float_pCtxI", Bind(&FnDeriveCtx<_Type>) };
					out[n++] = { type, "integrate_float_float_pCtxI", Bind(&FnIntegrateCtx<_Type>) };
					if (one)
						out[n++] = { type, "sampleCDF_float_pCtxI", Bind(&FnSampleCDFCtx) };
					out[n++] = { type, "geodesicCursor_float_pCtxI", Bind(&FnGeodesicCursorCtx) };
					out[n++] = { type, "geodesicLength_pCtxI", Bind(&FnGeodesicLengthCtx) };
				}

				struct SCurveTable
				{
					SFunctionEntry	m_Entries[kCurveBindingCount];
					// Has to be 0 before the constructor body runs, because the first
					// AppendDimension call starts writing at this index. It ends at 42.
					u32				m_Count = 0;

					SCurveTable()
					{
						AppendDimension<BaseType_Float>(m_Entries, m_Count, "samplerCurve1");
						AppendDimension<BaseType_Float2>(m_Entries, m_Count, "samplerCurve2");
						AppendDimension<BaseType_Float3>(m_Entries, m_Count, "samplerCurve3");
						AppendDimension<BaseType_Float4>(m_Entries, m_Count, "samplerCurve4");
					}
				};
			}

			TMemoryView<const SFunctionEntry>	CurveFunctionEntries()
			{
				// Built on the first call and kept until the program ends, so the returned view
				// stays valid after the function returns.
				static const SCurveTable	table;
				return TMemoryView<const SFunctionEntry>(table.m_Entries, table.m_Count);
			}

			bool	RegisterCurveFunctions() { return RegisterFunctionTable(CurveFunctionEntries()); }
		}
	}
}

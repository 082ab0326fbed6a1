// Curve and double-curve samplers: data type 14 "dataCurve": the resource descriptor
// (CResourceDescriptor_Curve, CResourceDescriptor_DoubleCurve), the CPU sampler
// (CParticleSamplerCPU_Curve, CParticleSamplerCPU_DoubleCurve) and the sampler-data node
// (CParticleNodeSamplerData_Curve, CParticleNodeSamplerData_DoubleCurve). See ps_samplers.h for what every kind shares.
//
// The curve descriptor's fields are the keyed curve it builds: "ValueType"
// (the dimension, Float1 = 1 to Float4 = 4), "Interpolator", "Times",
// "FloatValues", "FloatTangents", "MinLimits", "MaxLimits", with "Quality"
// (Exact = 1), "IsLoopedCurve", "CurveOptimization" (Auto, Manual, Disabled)
// and "MaxError". Its optimised-curve record (the range record with the
// analytic model) is cached under its own lock for one set of request
// settings and dropped by every build.
//
// The script types: "samplerCurve1" to "samplerCurve4" with `sample`,
// `derive`, `integrate`, `sampleCDF` (1D only), `geodesicCursor` and
// `geodesicLength`; "samplerDoubleCurve1" to "samplerDoubleCurve4" with
// `sample`. On a curve bound at build time (and with the optimiser's
// static-resource bit) the hooks fold constant curves, give `sample` the
// curve's value range over its cursor's range, and inline calls: the keys of
// a Step curve of 2 to 4 keys as selects, or the analytic model when it is
// finite and within the request's tolerance. Whatever they fold or inline is
// the value the CPU sampler computes for the same call.
#pragma once

#include "ps_samplers.h"

#include "eu_curve_descriptor.h"
#include "eu_curve_range.h"
#include "kr_string.h"
#include "kr_callback_chain.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	struct SCompilerFunctionDecl;
	struct SValueRange;
	class CCompilerIRRangesBuilder;
	class CCompilerTypeLibrary;
	class CMD5;

	namespace Compiler
	{
		namespace IR
		{
			class CRegID;
			struct SOp_Generic;
		}
	}
	struct SCompilerIRConstant;

	class CAnnotation;
	class CResourceDescriptor_Curve;

	// The abstract curve sampler descriptor. Its static SamplerTypeName gives
	// the script type of a curve of a base type: "samplerCurve" and the type's
	// component count (1 to 4); empty for a type without components or with
	// more than four.
	class CParticleSamplerDescriptor_Curve : public CParticleSamplerDescriptor
	{
	public:
		explicit CParticleSamplerDescriptor_Curve(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}
		~CParticleSamplerDescriptor_Curve() override {}

		virtual u64			MemoryFootprint() const { return sizeof(CParticleSamplerDescriptor); }

		// The sampling operations: true when they wrote the whole result, false
		// when the caller must zero-fill it.
		virtual bool		Sample(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const { (void)result; (void)cursor; return false; }
		virtual bool		Derive(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const { (void)result; (void)cursor; return false; }
		virtual bool		Integrate(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &from, const TStridedMemoryView<const float> &to) const { (void)result; (void)from; (void)to; return false; }
		virtual bool		SampleCDF(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const { (void)result; (void)cursor; return false; }
		virtual bool		GeodesicCursor(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const { (void)result; (void)cursor; return false; }
		virtual bool		GeodesicLength(const SParticleEvaluationBuffer &result) const { (void)result; return false; }
		virtual bool		IsCPUDescriptor() const { return true; }

		static CStringView	SamplerTypeName(s32 baseType);
	};

	// Lookups in one baked block of N evenly spaced samples of a curve of
	// dimension d over the time range (t0, t1): linear between the two
	// neighbouring samples, or the nearest one (ties up). Cursors are clamped
	// into the range (NaN reads as t0); a cursor stride other than 0 and 4 is
	// refused. A constant cursor (stride 0) is looked up once and copied into
	// every result element.
	struct SBakedArraySampler
	{
		static bool	SampleLinear(const float *block, u32 sampleCount, u32 dimension, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor, const CFloat2 &timeRange);
		static bool	SamplePoint(const float *block, u32 sampleCount, u32 dimension, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor, const CFloat2 &timeRange);
	};

	// Floats of `source` into `result` at their own strides, over the
	// result's count (a stride-0 source repeats its one value); nothing when
	// either is empty.
	void	CopyFloatsStrided(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &source);
	// The exact clamped evaluation of `curve` for the result's float type.
	// The cursor is used as is at stride 4 or with one element, as one value
	// for every result at stride 0; any other stride fails.
	bool	SampleCurveExact(const CCurveDescriptor &curve, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor);
	// "samplerDoubleCurve1" to "samplerDoubleCurve4" for float to float4;
	// empty for any other type.
	class CParticleSamplerDescriptor_DoubleCurve : public CParticleSamplerDescriptor
	{
	public:
		explicit CParticleSamplerDescriptor_DoubleCurve(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}
		~CParticleSamplerDescriptor_DoubleCurve() override {}

		static CStringView	SamplerTypeName(s32 floatTypeCode);
	};

	// The runtime descriptor of a double curve: the two curves its resource
	// descriptor owns (never owned here, so only usable while that resource
	// descriptor lives).
	class CParticleSamplerDescriptor_DoubleCurve_Default : public CParticleSamplerDescriptor_DoubleCurve
	{
	public:
		CParticleSamplerDescriptor_DoubleCurve_Default(const CCurveDescriptor *curve0 = nullptr, const CCurveDescriptor *curve1 = nullptr);
		~CParticleSamplerDescriptor_DoubleCurve_Default() override;

		static u32		SamplerKindID();

		// For each element, the first curve's value blended towards the
		// second's by the particle's ratio (not clamped: 2 gives 2b - a). The
		// cursor is packed, of one element or constant (stride 0). False (the
		// caller zero-fills) without both curves, with an empty cursor or
		// ratio view, another cursor stride, a result type other than float
		// to float4 or a failed evaluation. The context may be null.
		virtual bool	Sample(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor, const TStridedMemoryView<const float> &ratio) const;

		const CCurveDescriptor	*m_Curve0 = nullptr;
		const CCurveDescriptor	*m_Curve1 = nullptr;
	};
	typedef TRefPtr<CParticleSamplerDescriptor_DoubleCurve_Default>	PParticleSamplerDescriptor_DoubleCurve_Default;

	// The runtime descriptor of a curve resource: it points at the curves the
	// resource descriptor owns (the curve, its distribution and arc-length
	// curves, either may be null) and never owns them, so it is only usable
	// while that resource descriptor lives. Rebuild re-bakes its tables from
	// the four members; here it frees them (the CPU samplers bake).
	class CParticleSamplerDescriptor_Curve_Default : public CParticleSamplerDescriptor_Curve
	{
	public:
		CParticleSamplerDescriptor_Curve_Default(const CCurveDescriptor *curve = nullptr, const CCurveDescriptor *distribution = nullptr);
		~CParticleSamplerDescriptor_Curve_Default() override;

		// The id every curve runtime descriptor carries.
		static u32		ClassSamplerKindID();

		// Own size, the sample table's section size when baked, and the
		// footprint of each curve pointed at.
		u64				MemoryFootprint() const override;
		// Re-bakes from the current curves and quality: three blocks (values,
		// derivatives, integrals from time 0) of N samples (Auto and Medium
		// 128, High 512, Low and others 8; Exact bakes nothing) and, for a
		// one-dimensional curve with a distribution curve at High, Medium or
		// Low quality, a distribution table (1024, 512, 32 entries). A failed
		// allocation leaves that part unbaked. Always true.
		bool			Rebuild();

		// Baked lookups where they exist (a refused lookup is counted in the
		// thread's counter 0 and evaluated exactly); Sample evaluates a Step
		// curve exactly, so that each step switches just after its key time
		// as the keys (and the build's fold of them) say. Derive clears baked
		// results outside the time range; Integrate extends the curve by its
		// first and last values outside it. SampleCDF and GeodesicCursor pass
		// the cursor through without their curve; GeodesicLength writes the
		// geodesic path length (0 without one) and never fails.
		bool			Sample(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const override;
		bool			Derive(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const override;
		bool			Integrate(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &from, const TStridedMemoryView<const float> &to) const override;
		bool			SampleCDF(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const override;
		bool			GeodesicCursor(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const override;
		bool			GeodesicLength(const SParticleEvaluationBuffer &result) const override;

		// Baked blocks (null when not baked).
		const float		*ValueBlock() const { return (m_SampleContent & 1) != 0 ? m_Samples : nullptr; }
		const float		*DerivativeBlock() const;
		const float		*IntegralBlock() const;

		const CCurveDescriptor	*m_Curve = nullptr;
		const CCurveDescriptor	*m_DistributionCurve = nullptr;
		const CCurveDescriptor	*m_GeodesicCurve = nullptr;
		u32						m_Quality = 0;
		// Baked tables: the samples (three sections of m_SampleSectionSize
		// bytes) and the distribution.
		float					*m_Samples = nullptr;
		u32						m_SampleCount = 0;
		u32						m_SampleSectionSize = 0;
		u32						m_SampleContent = 0;
		u32						m_SampleDimension = 0;
		float					*m_DistributionSamples = nullptr;
		u32						m_DistributionSampleCount = 0;

	private:
		void			_FreeTables();
	};
	typedef TRefPtr<CParticleSamplerDescriptor_Curve_Default>	PParticleSamplerDescriptor_Curve_Default;

	//----------------------------------------------------------------------------
	// Curve
	//
	// The curve resource descriptor owns its curve (m_Curve; the fields
	// "Interpolator", "MinLimits", "MaxLimits", "Times", "FloatValues" and
	// "FloatTangents" are its members) and, on request of the usage flags
	// (bit 1 distribution, bit 2 arc length), two derived one-dimensional
	// curves: the inverse of the curve's normalised cumulative integral
	// (u in [0, 1] to a time) and the arc-length curve (a fraction of the
	// path's length to a time, the total length in its m_Length). Every edit
	// of the curve's shape or of "Quality" drops the cached analysis, rebuilds
	// the derived curves in place and has the sampler descriptor re-baked; the
	// sampler descriptor stays the same object and is only re-pointed when a
	// derived curve is created or dropped.
	//
	// Events (subscribers called without argument; the descriptor only fires
	// them): m_OnCurveModified (keys, value type, quality, optimisation
	// settings, reloads), m_OnLimitsModified, m_OnUsageModified (a usage bit
	// added to a loaded descriptor), m_OnLoopModified.
	//
	// Threads: edits, loading and rebuilds run on the thread that owns the
	// effect; GetOptimizedCurve may run on compile workers meanwhile, the
	// cached analysis being guarded by its own recursive lock.

	class CResourceDescriptor_Curve : public HBO::TBaseObjectConstructor<CResourceDescriptor_Curve>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Curve>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Curve);
	public:
		enum EQuality : u32 { Quality_Auto = 0, Quality_Default = 0, Quality_Exact = 1, Quality_High = 2, Quality_Medium = 3, Quality_Low = 4 };
		enum EOptimization : u32 { Optimization_Auto = 0, Optimization_Manual = 1, Optimization_Disabled = 2 };
		enum EUsage : u32 { Usage_Sampling = 1, Usage_Distribution = 2, Usage_Geodesic = 4 };

		typedef TCallbackChain<void*>	CEvent;

		CResourceDescriptor_Curve();
		~CResourceDescriptor_Curve() override;

		// Usage bits are only ever added; a new bit on a loaded descriptor
		// rebuilds and fires m_OnUsageModified.
		void		AddUsageFlags(u32 usageFlags) override;
		// The curve takes the value type as its dimension; a valid layout gets
		// its time range and derived curves refreshed; the sampler descriptor
		// is created or re-baked (over an invalid layout too).
		bool		Build() override;
		// The annotations leave the file with the descriptor.
		void		_DeleteFromFile() override;
		// Same value type, limits, quality, loop flag, interpolator and keys
		// (floats ordered: NaN differs from everything).
		bool		IsEquivalent(const CResourceDescriptor *other) const override;

		// The field number of a field name (kInvalidIndex when unknown).
		static u32	FieldIndex(CStringView name);

		// Key `key`'s value (ValueType components, the others 0); the caller
		// keeps `key` below the key count. KeyValue is the same.
		CFloat4		GetKeyValue(u32 key) const;
		CFloat4		KeyValue(u32 key) const { return GetKeyValue(key); }
		// Tangent vector 2 key + side (side 0 in, 1 out); zeros without tangents.
		CFloat4		GetKeyTangent(u32 key, u32 side) const;
		// The script base type of the values: 31 to 34 for ValueType 1 to 4, else 0.
		u32			SamplerTypeId() const;

		// Assigns the key arrays through their fields (a view of the curve's
		// own current array is left alone), revalidates, fires m_OnCurveModified.
		void		SetCurveKeys(TMemoryView<const float> times, TMemoryView<const float> values, TMemoryView<const float> tangents);
		void		SetKeyValue(u32 key, const CFloat4 &value);
		void		SetKeyTangent(u32 key, const CFloat4 &tangent);

		// Clears the request's tolerance and flags, sets the exact-quality flag
		// for Quality Exact, then the tolerance: Auto 0.01 (0.0001 with Exact),
		// Manual MaxError, Disabled 0.
		void		OptimizationSettings(SCurveRange &request) const;
		// Under the descriptor's lock: the cached analysis for the request's
		// settings (redone when they differ, when none is cached or with
		// `force`) copied into the request, request included. False when the
		// analysis failed (fewer than 2 keys, broken layout): the request then
		// comes back reset. A failed analysis is cached as well.
		bool		GetOptimizedCurve(SCurveRange &request, bool force) const;
		// How many analyses GetOptimizedCurve ran (cache misses).
		u32			AnalysisCount() const { CCriticalSectionScope scope(m_OptimizedCurveLock); return m_AnalysisCount; }

		// A separate runtime descriptor over this descriptor's curves.
		static TRefPtr<CParticleSamplerDescriptor_Curve_Default>	NewDefaultDescriptor(const CResourceDescriptor_Curve &source);

		const CCurveDescriptor		&Curve() const { return m_Curve; }
		u32							ValueType() const { return m_ValueType; }
		u32							Interpolator() const { return m_Curve.m_Interpolator; }
		TMemoryView<const float>	Times() const { return m_Curve.m_Times.View(); }
		const CFloat4				&MinLimits() const { return m_Curve.m_MinLimits; }
		const CFloat4				&MaxLimits() const { return m_Curve.m_MaxLimits; }
		const CCurveDescriptor		*DistributionCurve() const { return m_DistributionCurve; }
		const CCurveDescriptor		*GeodesicCurve() const { return m_GeodesicCurve; }
		bool						DistributionIsIdentity() const { return m_DistributionIsIdentity; }
		CParticleSamplerDescriptor_Curve_Default	*CurveSamplerDescriptor() const { return static_cast<CParticleSamplerDescriptor_Curve_Default*>(m_SamplerDescriptor.Get()); }

		// Field reactions.
		bool		_OnCurveModified();
		bool		_OnLimitsModified();
		bool		_OnValueTypeModified();
		bool		_OnInterpolatorModified();
		bool		_OnLoopModified();
		bool		_OnTimeBoundsModified();
		// 0 (applies) in Manual optimisation, 2 (not applicable) otherwise.
		u32			_MaxErrorFieldState() const;
		bool		_MaxErrorIgnored() { return _MaxErrorFieldState() != 0; }

		// Re-lays `curve` out for ValueType components per key (new components
		// 0, dropped ones lost), then tells the curve's listeners.
		void		_ConformCurve(CCurveDescriptor &curve);
		// Tangents to the interpolator: none unless Spline, 2 per value for
		// Spline (kept ones first, then zeros).
		void		_FixupTangents();
		// The curve's listener: an outside change of its dimension becomes ValueType.
		void		_OnCurveDimensionChanged(const CCurveDescriptor *curve);
		// Calls the listeners of a curve's change list (its owner changed it).
		static void	_BroadcastCurveChange(const CCurveDescriptor &curve);

		// Drops the analysis, rebuilds the derived curves; true when that
		// already re-pointed (and re-baked) the sampler descriptor, otherwise
		// the held one is re-baked.
		bool		_InvalidateAndRebuild();
		bool		_RebuildDerivedCurves();
		bool		_BuildDistributionCurve();
		bool		_BuildGeodesicCurve();
		void		_FillGeodesicCurve();
		// The held runtime descriptor, created when none (null when it cannot be).
		CParticleSamplerDescriptor_Curve_Default	*_CreateOrUpdateSamplerDescriptor(bool update);

		// Saved fields (the curve's own members hold the keyed ones).
		u32					m_ValueType = 1;
		bool				m_HasTimeBounds = true;
		u32					m_Quality = Quality_Auto;
		u32					m_CurveOptimization = Optimization_Auto;
		float				m_MaxError = 0.0f;
		bool				m_IsLoopedCurve = false;
		HBO::TFieldArray<HBO::TClassLink<CAnnotation>>	m_Annotations;
		CCurveDescriptor	m_Curve;

		CEvent				m_OnCurveModified;
		CEvent				m_OnLimitsModified;
		CEvent				m_OnUsageModified;
		CEvent				m_OnLoopModified;

		// Raised by the curve node while it creates its CPU sampler: the
		// derived-curve builders then do not notify.
		u8					m_Creating = 0;

	private:
		void		_Fire(const CEvent &event);
		void		_Revalidate();
		// The field a reaction is declared on; kInvalidIndex while unregistered.
		static u32	_Field(const char *name);

		CCurveDescriptor	*m_DistributionCurve = nullptr;
		CCurveDescriptor	*m_GeodesicCurve = nullptr;
		bool				m_DistributionIsIdentity = false;
		bool				m_NeedsSampling = false;
		bool				m_NeedsDistribution = false;
		bool				m_NeedsGeodesic = false;
		mutable CCriticalSection	m_OptimizedCurveLock;
		mutable SCurveRange			*m_OptimizedCurveCache = nullptr;
		mutable u32					m_AnalysisCount = 0;
	};
	typedef TRefPtr<CResourceDescriptor_Curve>	PResourceDescriptor_Curve;

	class CParticleMediumCollection;

	class CParticleSamplerCPU_Curve : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Curve(CParticleUpdater_CPU *updater, CResourceDescriptor_Curve *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Curve() override;
		const char	*KindName() const override { return "Curve"; }
		ESamplerKind	SamplerKind() const override { return SamplerKind_Curve; }
		// Adds the effective descriptor's footprint to counter 6.
		SMemoryFootprint	MemoryFootprint() const override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Curve>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Curve *resource, u32 samplerIndex, u32 usageFlags);

		// The curve resource descriptor, or null.
		const CResourceDescriptor_Curve	*CurveResourceDescriptor() const;
		// The resource's optimised curve; without a resource, the record the
		// effective descriptor's curve fills; false without a curve.
		bool		GetOptimizedCurve(SCurveRange &request, bool force) const;
		// The cached whole-curve record when [lo, hi] covers the curve's time
		// range, else a record computed for [lo, hi] with the request's settings.
		bool		GetOptimizedCurveInRange(SCurveRange &request, bool force, float lo, float hi) const;
		// The curve read as a probability density over its key times: each t of
		// `in` (clamped into [0, 1]) becomes the time at which the density's
		// running integral reaches t of its total, its inverse cumulative
		// distribution, through 64 linear pieces. `out` may be `in`. Zeros
		// without a one-component curve of two keys or more, or with a total of
		// 0. The particle context (may be null) is for per-instance curves; the
		// sampler's own curve serves every particle.
		void		SampleCDF(const void *particleContext, const TStridedMemoryView<float> &out, const TStridedMemoryView<const float> &in) const;

		// Entries: every element of the result, per run of particles that
		// resolve to one curve descriptor; what cannot be sampled is zeros.
		void		SampleRange(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const;
		void		Derive(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const;
		void		Integrate(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &from, const TStridedMemoryView<const float> &to) const;
		void		SampleCDF(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const;
		void		GeodesicCursor(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const;
		void		GeodesicLength(const CParticleContext *context, const SParticleEvaluationBuffer &result) const;
		// One effect instance's curve (its override of this sampler, else the
		// sampler's) over the cursor's element count.
		void		Sample(CParticleMediumCollection *collection, CEffectID effectID, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor) const;

		// The curve of the effective descriptor (null unless a curve descriptor).
		const CCurveDescriptor	*_EffectiveCurve() const;

		// The inline sampler's placeholder curves, by usage bit 0, 1, 2: a zero
		// curve, then two identity ramps on [0, 1].
		PCurveDescriptorNull	m_PlaceholderCurves[3];
	};
	typedef TRefPtr<CParticleSamplerCPU_Curve>	PParticleSamplerCPU_Curve;

	class CParticleNodeSamplerData_Curve : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Curve>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Curve);
	public:
		typedef Compiler::IR::CRegID	CRegID;

		CParticleNodeSamplerData_Curve();
		~CParticleNodeSamplerData_Curve() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;

		// ResourceDesc as a curve descriptor; null (without a report) otherwise.
		CResourceDescriptor_Curve	*ResourceDesc_Curve() const { return HBO::Cast<CResourceDescriptor_Curve>(_LinkedObject()); }
		CResourceDescriptor	*_KindResourceDesc() const override { return _KindDescriptorIFN<CResourceDescriptor_Curve>(); }

		static TRefPtr<CParticleNodeSamplerData_Curve>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareIntrinsicSignatures();

		// The symbol of an effect attribute sampler of data type 14 (nothing for
		// id 0), and the declaration both forms share (dimension 1 to 4).
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, u32 dimension, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, CCompilerSymbolRegistry *registry, CStringId nameId, bool overridable,
									   u32 dimension, CParticleSamplerCPU *sampler);

		// Compiler hooks of the members (folding, value range, call expansion).
		static bool		_FoldSample(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const CRegID *operands,
									const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);
		static bool		_FoldDerive(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const CRegID *operands,
									const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand);
		static bool		_SampleRange(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options,
									 const Compiler::IR::SOp_Generic *op, SValueRange *outRange);
		static bool		_InlineSample(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_InlineDerive(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_InlineIntegrate(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_InlineUnitCursor(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_InlineGeodesicCursor(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_StripContext1(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		// Drops clamps of the call's cursor that only move it within the flat
		// parts outside [lo, hi] (`strict`: clamps strictly outside). True when
		// the call is a call of 1 or 2 arguments.
		static bool		_StripCursorClamps(CCompilerIRFunctionEditor &editor, u32 position, float lo, float hi, bool strict);
		static bool		_InlineKeys(CCompilerIRFunctionEditor &editor, u32 position, const CResourceDescriptor_Curve &desc);
		static bool		_InlineModel(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position,
									 const CParticleSamplerCPU_Curve &sampler, bool rewritten);

		PParticleSamplerCPU_Curve	m_CachedSampler;
	};

	//----------------------------------------------------------------------------
	// DoubleCurve

	// Two curves sharing one value type ("ValueType"), one interpolator and
	// one pair of limits: "Interpolator", "MinLimits", "MaxLimits", "Times",
	// "FloatValues" and "FloatTangents" are the first curve's own members,
	// "Times1", "FloatValues1" and "FloatTangents1" the second's, whose
	// interpolator and limits are copied from the first. Every edit keeps both
	// curves in step; a build repairs them (dimension, the default two-key
	// curve for one that has too few keys or values, tangents that fit the
	// interpolator) and points the runtime descriptor at both. An outside
	// change of the first curve's dimension (its listener list) becomes the
	// value type. Never equivalent to another descriptor.
	class CResourceDescriptor_DoubleCurve : public HBO::TBaseObjectConstructor<CResourceDescriptor_DoubleCurve>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_DoubleCurve>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_DoubleCurve);
	public:
		typedef TCallbackChain<void*>	CEvent;

		CResourceDescriptor_DoubleCurve();
		~CResourceDescriptor_DoubleCurve() override;

		bool		Build() override;
		// Takes its annotations out of the file with it.
		void		_DeleteFromFile() override;
		bool		IsEquivalent(const CResourceDescriptor *) const override { return false; }

		static u32	FieldIndex(CStringView name);

		// Assign each array through its field unless the view is the curve's
		// own current array; then refresh the time range and fire m_OnCurvesModified.
		void		SetCurve0Keys(TMemoryView<const float> times, TMemoryView<const float> values, TMemoryView<const float> tangents);
		void		SetCurve1Keys(TMemoryView<const float> times, TMemoryView<const float> values, TMemoryView<const float> tangents);

		CParticleSamplerDescriptor_DoubleCurve_Default	*_CreateOrUpdateSamplerDescriptor(bool update);
		static PParticleSamplerDescriptor_DoubleCurve_Default	NewDefaultDescriptor(const CResourceDescriptor_DoubleCurve &desc);
		// The base-type id of the sampled values: 0, then float to float4 (31 to 34).
		u32			SamplerTypeId() const;

		bool		_OnCurve0Modified();
		bool		_OnCurve1Modified();
		bool		_OnLimitsModified();
		bool		_OnInterpolatorModified();
		bool		_OnValueTypeModified();
		void		_OnCurve0DimensionChanged(const CCurveDescriptor *curve);
		void		_FixupTangents(CCurveDescriptor &curve);
		void		_ConformCurve(CCurveDescriptor &curve);

		// Saved fields (the curves' own members hold the keyed ones).
		u32			m_ValueType = 1;
		HBO::TFieldArray<HBO::TClassLink<CAnnotation>>	m_Annotations;
		CCurveDescriptor	m_Curve0;
		CCurveDescriptor	m_Curve1;

		CEvent		m_OnCurvesModified;
		CEvent		m_OnLimitsModified;
		// Set by the double-curve node while it creates its CPU sampler.
		u8			m_Creating = 0;

	private:
		static u32	_Field(const char *name);
		void		_SetKeys(CCurveDescriptor &curve, const char *const fields[3], TMemoryView<const float> times, TMemoryView<const float> values, TMemoryView<const float> tangents);
		void		_Refresh(CCurveDescriptor &curve);
		void		_Fire(const CEvent &event);
	};
	typedef TRefPtr<CResourceDescriptor_DoubleCurve>	PResourceDescriptor_DoubleCurve;

	class CParticleSamplerCPU_DoubleCurve : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_DoubleCurve(CParticleUpdater_CPU *updater, CResourceDescriptor_DoubleCurve *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_DoubleCurve() override;
		const char	*KindName() const override { return "DoubleCurve"; }
		ESamplerKind	SamplerKind() const override { return SamplerKind_DoubleCurve; }
		// Adds the effective descriptor's footprint to counter 6.
		SMemoryFootprint	MemoryFootprint() const override;

		static TRefPtr<CParticleSamplerCPU_DoubleCurve>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_DoubleCurve *resource, u32 samplerIndex, u32 usageFlags);

		// The entry: per run of particles resolving to one double-curve
		// descriptor, its Sample; zeros where it fails.
		void		SampleWithRatios(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor, const TStridedMemoryView<const float> &ratio) const;
	};
	typedef TRefPtr<CParticleSamplerCPU_DoubleCurve>	PParticleSamplerCPU_DoubleCurve;

	class CParticleNodeSamplerData_DoubleCurve : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_DoubleCurve>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_DoubleCurve);
	public:
		CParticleNodeSamplerData_DoubleCurve();
		~CParticleNodeSamplerData_DoubleCurve() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		void			HashSpecificData(CMD5 &md5) override;
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_DoubleCurve	*ResourceDesc_DoubleCurve() const { return _KindDescriptor<CResourceDescriptor_DoubleCurve>(); }
		CResourceDescriptor	*_KindResourceDesc() const override { return _KindDescriptorIFN<CResourceDescriptor_DoubleCurve>(); }

		static TRefPtr<CParticleNodeSamplerData_DoubleCurve>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, u32 dimension);
		static void		_DeclareSymbol(CCompilerASTContext &context, CCompilerSymbolRegistry *registry, CStringId nameId, bool overridable, u32 dimension);

		PParticleSamplerCPU_DoubleCurve	m_CachedSampler;
	};
}

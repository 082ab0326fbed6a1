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

	// The names of the curve script types by built-in float type code (31 to
	// 34); empty for any other code.
	class CParticleSamplerDescriptor_Curve
	{
	public:
		static CStringView	SamplerTypeName(s32 floatTypeCode);
	};
	class CParticleSamplerDescriptor_DoubleCurve
	{
	public:
		static CStringView	SamplerTypeName(s32 floatTypeCode);
	};

	//----------------------------------------------------------------------------
	// Curve

	class CResourceDescriptor_Curve : public HBO::TBaseObjectConstructor<CResourceDescriptor_Curve>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Curve>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Curve);
	public:
		enum EQuality : u32 { Quality_Default = 0, Quality_Exact = 1 };
		enum EOptimization : u32 { Optimization_Auto = 0, Optimization_Manual = 1, Optimization_Disabled = 2 };

		CResourceDescriptor_Curve();
		~CResourceDescriptor_Curve() override;

		// Refreshes the curve's time range and drops the cached record, then the base build.
		bool		Build() override;

		// The field number of a field name (kInvalidIndex when unknown).
		static u32	FieldIndex(CStringView name);

		// Key `key`'s value: ValueType components from FloatValues, the others
		// (and every component past the stored values) 0.
		CFloat4		KeyValue(u32 key) const;
		// Clears the request's tolerance and flags, sets the exact-quality flag
		// for Quality Exact, then the tolerance: Auto 0.01 (0.0001 with Exact),
		// Manual MaxError, Disabled 0.
		void		OptimizationSettings(SCurveRange &request) const;
		// Under the descriptor's lock: the cached record built for the
		// request's settings (rebuilt when they differ, when none is cached or
		// with `force`) copied into the request. False when the curve has no
		// record (fewer than 2 keys).
		bool		GetOptimizedCurve(SCurveRange &request, bool force) const;

		const CCurveDescriptor		&Curve() const { return m_Curve; }
		u32							ValueType() const { return m_Curve.m_Dimension; }
		u32							Interpolator() const { return m_Curve.m_Interpolator; }
		TMemoryView<const float>	Times() const { return m_Curve.m_Times.View(); }
		const CFloat4				&MinLimits() const { return m_Curve.m_MinLimits; }
		const CFloat4				&MaxLimits() const { return m_Curve.m_MaxLimits; }

		// Saved fields (the curve's own members hold the keyed ones).
		CCurveDescriptor	m_Curve;
		u32					m_Quality = Quality_Default;
		bool				m_IsLoopedCurve = false;
		u32					m_CurveOptimization = Optimization_Auto;
		float				m_MaxError = 0.01f;
		// Set by the curve node while it creates its CPU sampler.
		u8					m_Creating = 0;

	private:
		mutable CCriticalSection	m_RecordLock;
		mutable SCurveRange			m_Record;
		mutable bool				m_HasRecord = false;
	};
	typedef TRefPtr<CResourceDescriptor_Curve>	PResourceDescriptor_Curve;

	class CParticleMediumCollection;

	class CParticleSamplerCPU_Curve : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Curve(CParticleUpdater_CPU *updater, CResourceDescriptor_Curve *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Curve() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Curve>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Curve *resource, u32 samplerIndex, u32 usageFlags);

		// The curve resource descriptor, or null.
		const CResourceDescriptor_Curve	*CurveResourceDescriptor() const;
		// The resource's optimised curve; false without a curve resource.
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
		// The curve's value at each t of `in` into `out`, one float per input
		// in order, for the particles of effect instance `effectID` of
		// `collection` (both may be unset). Zeros without a one-component curve
		// of two keys or more. Safe to call from several threads at once.
		void		Sample(const CParticleMediumCollection *collection, u32 effectID, const TStridedMemoryView<float> &out, const TStridedMemoryView<const float> &in) const;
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

	class CResourceDescriptor_DoubleCurve : public HBO::TBaseObjectConstructor<CResourceDescriptor_DoubleCurve>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_DoubleCurve>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_DoubleCurve);
	public:
		CResourceDescriptor_DoubleCurve();
		~CResourceDescriptor_DoubleCurve() override;

		static u32	FieldIndex(CStringView name);

		// Saved fields.
		u32			m_ValueType = 1;
		u32			m_Interpolator = u32(CurveInterpolator_Linear);
		CFloat4		m_MinLimits = CFloat4(-__builtin_inff());
		CFloat4		m_MaxLimits = CFloat4(__builtin_inff());
		// Set by the double-curve node while it creates its CPU sampler.
		u8			m_Creating = 0;
	};
	typedef TRefPtr<CResourceDescriptor_DoubleCurve>	PResourceDescriptor_DoubleCurve;

	class CParticleSamplerCPU_DoubleCurve : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_DoubleCurve(CParticleUpdater_CPU *updater, CResourceDescriptor_DoubleCurve *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_DoubleCurve() override;

		static TRefPtr<CParticleSamplerCPU_DoubleCurve>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_DoubleCurve *resource, u32 samplerIndex, u32 usageFlags);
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

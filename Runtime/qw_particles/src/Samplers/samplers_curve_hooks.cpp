// Compiler hooks of the curve sampler members: constant folding, the value
// range of `sample`, and the call rewrites that inline calls on a curve fixed
// at build time, from its keys (small Step curves) or from the analytic model
// of its range record.
//
// Every value a hook writes or inlines is what the bound CPU sampler computes
// for the same call: the keys are clamped by the curve's ordered limits like
// the evaluation kernels clamp them, Step curves switch just after an interior
// key time, constant folds are clamped into the value range, and a model that
// is not finite, or less accurate than the request's tolerance, is never used.
#include "ps_samplers_curve.h"
#include "ps_nodegraph_build_options.h"
#include "ps_scripts_model.h"

#include "cp_ir_function_editor.h"
#include "cp_ir_ops.h"
#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"

#include <math.h>

namespace Flarewisp
{
	using namespace Compiler::IR;
	typedef CCompilerIRFunctionEditor::CRegID	CRegID;

	namespace CurveHookInternal
	{
		bool	IsCall(const SOp_Generic &op, u32 minArgs, u32 maxArgs)
		{
			const u32	n = op.OperandCount();
			return op.m_Opcode == Opcode_FunctionCall && n >= minArgs && n <= maxArgs && op.m_ExternalIndex != kInvalidIndex;
		}

		const CParticleSamplerCPU_Curve	*BoundSampler(const CCompilerIR &ir, const SOp_Generic &op)
		{
			if (op.m_ExternalIndex >= ir.Externals().Count())
				return nullptr;
			return reinterpret_cast<const CParticleSamplerCPU_Curve*>(ureg(ir.Externals()[op.m_ExternalIndex].m_Value));
		}

		bool	StaticResources(const SIROptimizerOptions &options)
		{
			return (options.m_Switches & SIROptimizerOptions::Switch_SamplerCFL) != 0;
		}

		bool	ObtainAnalysis(const SIROptimizerOptions &options, const CParticleSamplerCPU_Curve &sampler, SCurveRange &range, bool withSettings)
		{
			range.Reset();
			range.m_Tolerance = withSettings ? 0.01f : 0.0f;
			range.m_ExactQuality = 0;
			range.m_UnlimitedBudget = 0;
			if (withSettings)
			{
				// The build mode's budget, then the curve resource's own settings,
				// which clear both flags: the unlimited budget stays with the
				// curves that have no settings of their own.
				const SEffectBuildOptions	*build = ParticleScript::BuildOptionsOf(options);
				if (build != nullptr && build->m_Mode == 2)
					range.m_UnlimitedBudget = 1;
				const CResourceDescriptor_Curve	*desc = sampler.CurveResourceDescriptor();
				if (desc != nullptr)
					desc->OptimizationSettings(range);
			}
			if (!sampler.GetOptimizedCurve(range, false))
				return false;
			// The fits report a polynomial of one coefficient as a polynomial:
			// it is the constant model all the same.
			SCurveModel	&m = range.m_Model;
			if (m.m_Kind == CurveModel_Polynomial)
			{
				bool	constant = true;
				for (u32 c = 0; c < 4 && constant; ++c)
					constant = m.m_A[c] == 0.0f && m.m_B[c] == 0.0f && m.m_C[c] == 0.0f && m.m_D[c] == 0.0f;
				if (constant)
					m.m_Kind = CurveModel_Constant;
			}
			return true;
		}

		bool	Finite(const CFloat4 &v, u32 lanes)
		{
			for (u32 c = 0; c < lanes; ++c)
			{
				if (!isfinite(v[c]))
					return false;
			}
			return true;
		}

		u32		Lanes(const SCurveRange &range)
		{
			return range.m_ValueDimension >= 1 && range.m_ValueDimension <= 4 ? range.m_ValueDimension : 4;
		}

		bool	ModelUsable(const SCurveRange &range)
		{
			const SCurveModel	&m = range.m_Model;
			const u32			d = Lanes(range);
			if (m.m_Kind < CurveModel_Constant || m.m_Kind > CurveModel_Hinge)
				return false;
			if (!isfinite(m.m_TimeOffset) || !isfinite(range.m_ActiveRange.x()) || !isfinite(range.m_ActiveRange.y()))
				return false;
			if (!Finite(m.m_K, d) || !Finite(m.m_A, d) || !Finite(m.m_B, d) || !Finite(m.m_C, d) || !Finite(m.m_D, d) || !Finite(m.m_E, d))
				return false;
			for (u32 c = 0; c < d; ++c)
			{
				if (isnan(range.m_ValueMin[c]) || isnan(range.m_ValueMax[c]))
					return false;
			}
			return true;
		}

		// Where the curve changes: needed to move the cursor's clamps.
		bool	ActiveRangeUsable(const SCurveRange &range)
		{
			return isfinite(range.m_ActiveRange.x()) && isfinite(range.m_ActiveRange.y()) && range.m_ActiveRange.x() <= range.m_ActiveRange.y();
		}

		// A constant record made without fitting is exact; any other model must
		// be at least as accurate as the request asked.
		bool	ModelAccurate(const SCurveRange &range)
		{
			if (range.m_Model.m_Kind == CurveModel_Constant && range.m_Tolerance == 0.0f)
				return true;
			return range.m_Model.m_MaxError <= range.m_Tolerance;
		}

		// A constant model that may stand in for the curve: a fit kept as the
		// best one found may still miss the tolerance.
		bool	UsableConstant(const SCurveRange &range)
		{
			return range.m_Model.m_Kind == CurveModel_Constant && ModelUsable(range) && ModelAccurate(range);
		}

		// The constant model clamped into the value range as the run time clamps
		// every sample.
		CFloat4	ClampedConstant(const SCurveRange &range)
		{
			CFloat4	k = range.m_Model.m_K;
			for (u32 c = 0; c < 4; ++c)
			{
				if (range.m_ClippedBelow != 0)
					k[c] = k[c] > range.m_ValueMin[c] ? k[c] : range.m_ValueMin[c];
				if (range.m_ClippedAbove != 0)
					k[c] = k[c] < range.m_ValueMax[c] ? k[c] : range.m_ValueMax[c];
			}
			return k;
		}

		// The IR editor's insertion cursor: every instruction goes before the
		// call, which moves one position down each time. Once one insertion
		// failed every later one gives none.
		struct SEmitter
		{
			CCompilerIRFunctionEditor	&m_Editor;
			SCompilerLocation			m_Location;
			u32							m_At;
			bool						m_Failed = false;

			CRegID	Done(CRegID r)
			{
				if (!r.Valid())
					m_Failed = true;
				else
					++m_At;
				return r;
			}
			bool	Ok(std::initializer_list<CRegID> regs) const
			{
				if (m_Failed)
					return false;
				for (const CRegID &r : regs)
				{
					if (!r.Valid())
						return false;
				}
				return true;
			}
			CRegID	Op(u32 op, CRegID a, CRegID b) { return Ok({ a, b }) ? Done(m_Editor.InsertMathOp(m_At, m_Location, op, a, b)) : CRegID(); }
			CRegID	Func1(u32 f, CRegID a) { return Ok({ a }) ? Done(m_Editor.InsertMathFunc1(m_At, m_Location, f, a)) : CRegID(); }
			CRegID	Func2(u32 f, CRegID a, CRegID b) { return Ok({ a, b }) ? Done(m_Editor.InsertMathFunc(m_At, m_Location, f, a, b)) : CRegID(); }
			CRegID	Func3(u32 f, CRegID a, CRegID b, CRegID c) { return Ok({ a, b, c }) ? Done(m_Editor.InsertMathFunc3(m_At, m_Location, f, a, b, c)) : CRegID(); }
			CRegID	Select(CRegID a, CRegID b, CRegID mask) { return Ok({ a, b, mask }) ? Done(m_Editor.InsertSelect(m_At, m_Location, a, b, mask)) : CRegID(); }
			CRegID	Broadcast(CRegID a, s32 type)
			{
				if (!Ok({ a }))
					return CRegID();
				return Compiler::DimensionOf(type) > 1 ? Done(m_Editor.InsertSwizzleIndex(m_At, m_Location, a, type)) : a;
			}
			CRegID	Vector(s32 type, const CFloat4 &v)
			{
				if (m_Failed)
					return CRegID();
				const CRegID	r = m_Editor.NewConstant(type, &v, Compiler::BaseTypeDesc(type).m_Size);
				m_Failed = !r.Valid();
				return r;
			}
			CRegID	Scalar(float v)
			{
				if (m_Failed)
					return CRegID();
				const CRegID	r = m_Editor.NewConstantFloat(BaseType_Float, v);
				m_Failed = !r.Valid();
				return r;
			}
		};

		CRegID	ZeroOf(CCompilerIRFunctionEditor &editor, s32 type)
		{
			const u32	zero[4] = {};
			return editor.NewConstant(type, zero, Compiler::BaseTypeDesc(type).m_Size);
		}

		// The lanes of a float constant register (the pool repeats narrower
		// values over the lanes, so four are always there).
		bool	ConstantLanes(const CCompilerIR &ir, CRegID reg, float out[4])
		{
			if (!reg.IsConstant() || reg.Index() >= ir.ConstantCount() || Compiler::ScalarTypeOf(reg.TypeID()) != BaseType_Float)
				return false;
			__builtin_memcpy(out, ir.Constants()[reg.Index()].m_Lanes, 16);
			return true;
		}
	}

	using namespace CurveHookInternal;

	//----------------------------------------------------------------------------
	// Clamps of the cursor

	bool	CParticleNodeSamplerData_Curve::_StripCursorClamps(CCompilerIRFunctionEditor &editor, u32 position, float lo, float hi, bool strict)
	{
		CFunction	&fn = *editor.Function();
		if (position >= fn.Count())
			return false;
		SOp_Generic	&call = fn.At(position);
		if (call.m_Opcode != Opcode_FunctionCall || call.OperandCount() < 1 || call.OperandCount() > 2)
			return false;
		const CCompilerIR	&ir = *editor.IR();
		// Outside [lo, hi] the curve is flat, so a clamp that only moves cursors
		// within the flat parts changes no value. A derivative differs at the
		// end points themselves (the end segment's slope against zero beyond),
		// so its clamps must lie strictly outside.
		auto	below = [strict](float a, float b) { return strict ? a < b : a <= b; };
		const CRegID	start = editor.ResolveRegister(call.Operand(0));
		CRegID			reg = start;
		for (u32 guard = 0; guard < fn.Count(); ++guard)
		{
			const u32	def = editor.GetDefiningInstruction(reg);
			if (def == kInvalidIndex || def >= fn.Count())
				break;
			const SOp_Generic	&d = fn.At(def);
			if (d.m_Opcode == Opcode_MathFunc1 && d.m_SubOp == SOp_MathFunc::Saturate && d.OperandCount() == 1 && below(0.0f, lo) && below(hi, 1.0f))
			{
				reg = editor.ResolveRegister(d.Operand(0));
				continue;
			}
			if (d.m_Opcode == Opcode_MathFunc2 && (d.m_SubOp == SOp_MathFunc::Min || d.m_SubOp == SOp_MathFunc::Max) && d.OperandCount() == 2)
			{
				const CRegID	a = editor.ResolveRegister(d.Operand(0));
				const CRegID	b = editor.ResolveRegister(d.Operand(1));
				const bool		firstConstant = a.IsConstant();
				const CRegID	c = firstConstant ? a : b;
				const CRegID	other = firstConstant ? b : a;
				float			lanes[4];
				if (!ConstantLanes(ir, c, lanes))
					break;
				bool	drop = true;
				for (u32 i = 0; i < 4; ++i)
					drop = drop && (d.m_SubOp == SOp_MathFunc::Min ? below(hi, lanes[i]) : below(lanes[i], lo));
				if (!drop)
					break;
				reg = other;
				continue;
			}
			break;
		}
		if (reg != start)
			call.m_Operands[0] = reg;
		return true;
	}

	//----------------------------------------------------------------------------
	// Folding

	bool	CParticleNodeSamplerData_Curve::_FoldSample(CCompilerIR &ir, const SIROptimizerOptions &options, const SOp_Generic &op, const CRegID *, const SCompilerIRConstant *const *,
													   u32, u32 out[4], u32 &)
	{
		if (!IsCall(op, 1, 2) || !StaticResources(options))
			return false;
		const CParticleSamplerCPU_Curve	*sampler = BoundSampler(ir, op);
		SCurveRange	range;
		if (sampler == nullptr || !ObtainAnalysis(options, *sampler, range, true) || !UsableConstant(range))
			return false;
		const CFloat4	k = ClampedConstant(range);
		__builtin_memcpy(out, &k, 16);
		return true;
	}

	bool	CParticleNodeSamplerData_Curve::_FoldDerive(CCompilerIR &ir, const SIROptimizerOptions &options, const SOp_Generic &op, const CRegID *, const SCompilerIRConstant *const *,
													   u32, u32 out[4], u32 &)
	{
		if (!IsCall(op, 1, 2) || !StaticResources(options))
			return false;
		const CParticleSamplerCPU_Curve	*sampler = BoundSampler(ir, op);
		SCurveRange	range;
		if (sampler == nullptr || !ObtainAnalysis(options, *sampler, range, true))
			return false;
		if (!UsableConstant(range) && range.m_Flag == 0)
			return false;
		for (u32 i = 0; i < 4; ++i)
			out[i] = 0;
		return true;
	}

	//----------------------------------------------------------------------------
	// Value range of `sample`

	bool	CParticleNodeSamplerData_Curve::_SampleRange(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options,
														 const SOp_Generic *op, SValueRange *outRange)
	{
		if (module == nullptr || builder == nullptr || options == nullptr || op == nullptr || outRange == nullptr)
			return false;
		if (!IsCall(*op, 1, 2) || !StaticResources(*options))
			return false;
		const CParticleSamplerCPU_Curve	*sampler = BoundSampler(*module, *op);
		if (sampler == nullptr)
			return false;
		const SValueRange	*cursor = nullptr;
		builder->GetRange(builder->Editor() != nullptr ? builder->Editor()->ResolveRegister(op->Operand(0)) : op->Operand(0), cursor);
		if (cursor == nullptr)
			return false;
		const float	lo = cursor->MinFloat(0);
		const float	hi = cursor->MaxFloat(0);
		if (isnan(lo) || isnan(hi))
			return false;
		SCurveRange	range;
		if (!ObtainAnalysis(*options, *sampler, range, true) || !sampler->GetOptimizedCurveInRange(range, false, lo, hi))
			return false;
		const u32	d = Lanes(range);
		SValueRange	r;
		for (u32 c = 0; c < 4; ++c)
		{
			const float	vmin = c < d ? range.m_ValueMin[c] : 0.0f;
			const float	vmax = c < d ? range.m_ValueMax[c] : 0.0f;
			if (isnan(vmin) || isnan(vmax) || vmax < vmin)
				return false;
			r.SetLaneFloat(c, vmin, vmax, true, true);
		}
		*outRange = r;
		return true;
	}

	//----------------------------------------------------------------------------
	// Inlining `sample`

	bool	CParticleNodeSamplerData_Curve::_InlineKeys(CCompilerIRFunctionEditor &editor, u32 position, const CResourceDescriptor_Curve &desc)
	{
		CFunction	&fn = *editor.Function();
		const SOp_Generic	&call = fn.At(position);
		if (!IsCall(call, 1, 2) || desc.Interpolator() != CurveInterpolator_Step || !call.m_Result.Valid())
			return false;
		const TMemoryView<const float>	times = desc.Times();
		const u32	n = times.Count();
		if (n < 2 || n > 4)
			return false;
		const s32	T = call.m_Result.TypeID();
		const u32	dims = Compiler::DimensionOf(T);
		if (Compiler::ScalarTypeOf(T) != BaseType_Float || dims == 0 || dims > 4)
			return false;
		// Keys the kernels would read differently (unsorted or NaN times, a
		// broken layout) stay with the sampler.
		if (!desc.Curve().ValidateLayout() || desc.ValueType() != dims)
			return false;
		for (u32 k = 0; k < n; ++k)
		{
			if (isnan(times[k]) || (k != 0 && times[k] < times[k - 1]))
				return false;
		}
		// The kernels' clamp: the limits ordered per component, applied when
		// any of them is finite.
		CFloat4	lo, hi;
		bool	limited = false;
		for (u32 c = 0; c < 4; ++c)
		{
			const float	a = desc.MinLimits()[c], b = desc.MaxLimits()[c];
			const bool	swap = b < a;
			lo[c] = swap ? b : a;
			hi[c] = swap ? a : b;
			limited = limited || (c < dims && (isfinite(lo[c]) || isfinite(hi[c])));
		}
		SEmitter	e{ editor, call.m_Location, position };
		const CRegID	t = editor.ResolveRegister(call.Operand(0));
		CRegID			r;
		for (u32 k = 0; k < n; ++k)
		{
			CFloat4	v = desc.KeyValue(k);
			if (limited)
			{
				for (u32 c = 0; c < 4; ++c)
				{
					v[c] = v[c] > lo[c] ? v[c] : lo[c];
					v[c] = v[c] < hi[c] ? v[c] : hi[c];
				}
			}
			const CRegID	value = e.Vector(T, v);
			if (k == 0)
			{
				r = value;
				continue;
			}
			// At an interior key time a Step curve still holds the previous
			// key's value; from the last key time on, the last one.
			const u32		cmp = k + 1 == n ? SOp_MathOp::CmpGe : SOp_MathOp::CmpGt;
			CRegID			mask = e.Op(cmp, t, e.Scalar(times[k]));
			if (dims > 1)
				mask = e.Broadcast(mask, Compiler::BoolTypeOf(T));
			r = e.Select(r, value, mask);
		}
		if (e.m_Failed || !r.Valid())
			return false;
		editor.KillInstruction(e.m_At, r);
		return true;
	}

	bool	CParticleNodeSamplerData_Curve::_InlineModel(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position,
														 const CParticleSamplerCPU_Curve &sampler, bool rewritten)
	{
		SCurveRange	range;
		if (!ObtainAnalysis(options, sampler, range, true))
			return rewritten;
		const SCurveModel	&m = range.m_Model;
		if (options.m_Setting == 0 && m.m_Kind != CurveModel_Constant)
			return rewritten;
		if (!ActiveRangeUsable(range))
			return rewritten;
		if (!_StripCursorClamps(editor, position, range.m_ActiveRange.x(), range.m_ActiveRange.y(), false))
			return rewritten;
		CFunction	&fn = *editor.Function();
		const SOp_Generic	&call = fn.At(position);
		if (!IsCall(call, 1, 2) || m.m_Kind == CurveModel_None || !ModelUsable(range) || !ModelAccurate(range) || !call.m_Result.Valid())
			return true;
		const s32	T = call.m_Result.TypeID();
		const u32	dims = Compiler::DimensionOf(T);
		if (Compiler::ScalarTypeOf(T) != BaseType_Float || dims == 0 || dims > 4)
			return true;

		SEmitter	e{ editor, call.m_Location, position };
		typedef SOp_MathOp	M;
		typedef SOp_MathFunc	F;
		CRegID		f;
		if (m.m_Kind == CurveModel_Constant)
			f = e.Vector(T, m.m_K);
		else
		{
			CRegID	u = e.Func3(SOp_MathFunc3::Clamp, editor.ResolveRegister(call.Operand(0)), e.Scalar(range.m_ActiveRange.x()), e.Scalar(range.m_ActiveRange.y()));
			if (m.m_TimeOffset != 0.0f)
				u = e.Op(M::Add, u, e.Scalar(m.m_TimeOffset));
			u = e.Broadcast(u, T);
			const CRegID	K = e.Vector(T, m.m_K), A = e.Vector(T, m.m_A), B = e.Vector(T, m.m_B);
			const CRegID	C = e.Vector(T, m.m_C), D = e.Vector(T, m.m_D);
			switch (m.m_Kind)
			{
			case CurveModel_Polynomial:
			{
				CRegID	h = e.Op(M::Mul, u, D);
				h = e.Op(M::Add, h, C);
				h = e.Op(M::Mul, u, h);
				h = e.Op(M::Add, h, B);
				h = e.Op(M::Mul, u, h);
				h = e.Op(M::Add, h, A);
				h = e.Op(M::Mul, u, h);
				f = e.Op(M::Add, h, K);
				break;
			}
			case CurveModel_SineSeries:
			{
				const CRegID	theta = e.Op(M::Mul, u, e.Vector(T, CFloat4(3.1415927f)));
				const CRegID	s = e.Func1(F::FastSin, theta);
				const CRegID	c = e.Func1(F::FastCos, theta);
				CRegID	acc = e.Op(M::Mul, s, A);
				acc = e.Op(M::Add, acc, K);
				acc = e.Op(M::Add, e.Op(M::Mul, c, B), acc);
				const CRegID	s2 = e.Op(M::Mul, s, e.Vector(T, CFloat4(2.0f)));
				acc = e.Op(M::Add, e.Op(M::Mul, e.Op(M::Mul, c, s2), C), acc);
				const CRegID	c4 = e.Op(M::Mul, c, e.Vector(T, CFloat4(4.0f)));
				CRegID	q = e.Op(M::Mul, c, c4);
				q = e.Op(M::Sub, q, e.Vector(T, CFloat4(1.0f)));
				q = e.Op(M::Mul, s, q);
				q = e.Op(M::Mul, q, D);
				f = e.Op(M::Add, q, acc);
				break;
			}
			case CurveModel_Gaussian:
			{
				CRegID	x = e.Op(M::Sub, u, C);
				x = e.Op(M::Mul, x, x);
				x = e.Op(M::Mul, x, B);
				x = e.Func1(F::FastExp, x);
				x = e.Op(M::Mul, x, A);
				f = e.Op(M::Add, x, K);
				break;
			}
			case CurveModel_Rational:
			{
				CFloat4	dd;
				for (u32 i = 0; i < 4; ++i)
					dd[i] = m.m_D[i] * m.m_D[i];
				CRegID	num = e.Op(M::Mul, u, C);
				num = e.Op(M::Add, num, B);
				CRegID	den = e.Op(M::Sub, u, e.Vector(T, m.m_E));
				den = e.Op(M::Mul, den, den);
				den = e.Op(M::Mul, den, e.Vector(T, dd));
				den = e.Op(M::Add, den, e.Vector(T, CFloat4(1.0f)));
				const CRegID	q = e.Op(M::Div, num, den);
				CRegID	l = e.Op(M::Mul, u, A);
				l = e.Op(M::Add, l, K);
				f = e.Op(M::Add, l, q);
				break;
			}
			case CurveModel_Hinge:
			{
				CFloat4	p1, q0, q1;
				for (u32 i = 0; i < 4; ++i)
				{
					p1[i] = m.m_K[i] + m.m_A[i];
					q0[i] = m.m_K[i] - m.m_B[i] * m.m_C[i];
					q1[i] = m.m_K[i] + m.m_A[i] + m.m_B[i] * (1.0f - m.m_C[i]);
				}
				const CRegID	P = e.Func3(SOp_MathFunc3::Lerp, K, e.Vector(T, p1), u);
				const CRegID	Q = e.Func3(SOp_MathFunc3::Lerp, e.Vector(T, q0), e.Vector(T, q1), u);
				f = e.Select(P, Q, e.Op(M::CmpGt, u, C));
				break;
			}
			default:
				return true;
			}
		}
		if (f.Valid() && !e.m_Failed)
		{
			if (range.m_ClippedBelow != 0 && range.m_ClippedAbove != 0)
				f = e.Func3(SOp_MathFunc3::Clamp, f, e.Vector(T, range.m_ValueMin), e.Vector(T, range.m_ValueMax));
			else if (range.m_ClippedBelow != 0)
				f = e.Func2(F::Max, f, e.Vector(T, range.m_ValueMin));
			else if (range.m_ClippedAbove != 0)
				f = e.Func2(F::Min, f, e.Vector(T, range.m_ValueMax));
		}
		if (!f.Valid() || e.m_Failed)
		{
			// The program is already in error (no register or constant left):
			// the call gives way to zero rather than to a half-built value.
			const CRegID	zero = ZeroOf(editor, T);
			if (!zero.Valid())
				return true;
			f = zero;
		}
		editor.KillInstruction(e.m_At, f);
		return true;
	}

	bool	CParticleNodeSamplerData_Curve::_InlineSample(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
	{
		CFunction	*fn = editor.Function();
		if (fn == nullptr || ir == nullptr || position >= fn->Count() || !IsCall(fn->At(position), 1, 2))
			return false;
		const bool	rewritten = CParticleNodeSamplerData::_StripContextArgument(editor, position, 2);
		if (!StaticResources(options))
			return rewritten;
		const CParticleSamplerCPU_Curve	*sampler = BoundSampler(*ir, fn->At(position));
		if (sampler == nullptr)
			return rewritten;
		const CResourceDescriptor_Curve	*desc = sampler->CurveResourceDescriptor();
		if (desc != nullptr && _InlineKeys(editor, position, *desc))
			return true;
		return _InlineModel(editor, options, position, *sampler, rewritten);
	}

	//----------------------------------------------------------------------------
	// Inlining `derive`, `integrate` and the unit-interval members

	bool	CParticleNodeSamplerData_Curve::_InlineDerive(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
	{
		CFunction	*fn = editor.Function();
		if (fn == nullptr || ir == nullptr || position >= fn->Count() || !IsCall(fn->At(position), 1, 2))
			return false;
		const bool	rewritten = CParticleNodeSamplerData::_StripContextArgument(editor, position, 2);
		if (!StaticResources(options))
			return rewritten;
		const CParticleSamplerCPU_Curve	*sampler = BoundSampler(*ir, fn->At(position));
		SCurveRange	range;
		if (sampler == nullptr || !ObtainAnalysis(options, *sampler, range, true) || !ActiveRangeUsable(range))
			return rewritten;
		if (!_StripCursorClamps(editor, position, range.m_ActiveRange.x(), range.m_ActiveRange.y(), true))
			return rewritten;
		const SOp_Generic	&call = fn->At(position);
		if (!UsableConstant(range) || !call.m_Result.Valid())
			return rewritten;
		const CRegID	zero = ZeroOf(editor, call.m_Result.TypeID());
		if (!zero.Valid())
			return rewritten;
		editor.KillInstruction(position, zero);
		return true;
	}

	bool	CParticleNodeSamplerData_Curve::_InlineIntegrate(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
	{
		CFunction	*fn = editor.Function();
		if (fn == nullptr || ir == nullptr || position >= fn->Count() || !IsCall(fn->At(position), 2, 3))
			return false;
		const bool	rewritten = CParticleNodeSamplerData::_StripContextArgument(editor, position, 3);
		if (!StaticResources(options))
			return rewritten;
		const CParticleSamplerCPU_Curve	*sampler = BoundSampler(*ir, fn->At(position));
		SCurveRange	range;
		if (sampler == nullptr || !ObtainAnalysis(options, *sampler, range, true) || !UsableConstant(range))
			return rewritten;
		const SOp_Generic	&call = fn->At(position);
		if (!call.m_Result.Valid() || call.OperandCount() < 2)
			return rewritten;
		const s32	T = call.m_Result.TypeID();
		if (Compiler::ScalarTypeOf(T) != BaseType_Float)
			return rewritten;
		// The run time integrates the curve extended by its first and last
		// values, so a constant curve integrates to (b - a) K over any interval,
		// inside its keys or not.
		SEmitter	e{ editor, call.m_Location, position };
		CRegID		w = e.Op(SOp_MathOp::Sub, editor.ResolveRegister(call.Operand(1)), editor.ResolveRegister(call.Operand(0)));
		w = e.Broadcast(w, T);
		const CRegID	r = e.Op(SOp_MathOp::Mul, w, e.Vector(T, ClampedConstant(range)));
		if (!r.Valid() || e.m_Failed)
			return true;
		editor.KillInstruction(e.m_At, r);
		return true;
	}

	bool	CParticleNodeSamplerData_Curve::_InlineUnitCursor(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
	{
		CFunction	*fn = editor.Function();
		if (fn == nullptr || ir == nullptr || position >= fn->Count() || !IsCall(fn->At(position), 1, 2))
			return false;
		const bool	rewritten = CParticleNodeSamplerData::_StripContextArgument(editor, position, 2);
		if (!StaticResources(options))
			return rewritten;
		const CParticleSamplerCPU_Curve	*sampler = BoundSampler(*ir, fn->At(position));
		SCurveRange	range;
		if (sampler == nullptr || !ObtainAnalysis(options, *sampler, range, false))
			return rewritten;
		if (!_StripCursorClamps(editor, position, 0.0f, 1.0f, false))
			return rewritten;
		const SOp_Generic	&call = fn->At(position);
		if (!UsableConstant(range) || !call.m_Result.Valid())
			return rewritten;
		SEmitter		e{ editor, call.m_Location, position };
		const CRegID	r = e.Func1(SOp_MathFunc::Saturate, editor.ResolveRegister(call.Operand(0)));
		if (!r.Valid())
			return rewritten;
		editor.KillInstruction(e.m_At, r);
		return true;
	}

	bool	CParticleNodeSamplerData_Curve::_InlineGeodesicCursor(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
	{
		return _InlineUnitCursor(editor, options, position, ir);
	}

	bool	CParticleNodeSamplerData_Curve::_StripContext1(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *)
	{
		CFunction	*fn = editor.Function();
		if (fn == nullptr || position >= fn->Count() || !IsCall(fn->At(position), 0, 1) || !StaticResources(options))
			return false;
		return CParticleNodeSamplerData::_StripContextArgument(editor, position, 1);
	}
}

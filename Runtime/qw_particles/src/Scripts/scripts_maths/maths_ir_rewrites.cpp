// Expand hooks of the maths built-ins: rotations undone by their inverse or
// by a whole turn, inverse pairs, orientation axes, and bit reversals whose
// result is only shifted right.
//
// No rewrite may change what the program gives for zero signs, infinities
// or NaN. Where the replaced call would turn a non-finite lane of the kept
// value into NaN, the replacement keeps that (MathsIR::KeepNonFinite). Where
// the dropped operands could make the call give something else at run time
// (a zero or non-unit axis, an infinite angle, a colour outside the domain
// of its conversion), only constants proven harmless let the rewrite apply.
#include "maths_internal.h"
#include "maths_ir_util.h"

#include "cp_ir_ops.h"
#include "cp_value_types.h"

#include "ge_coordinate_frame.h"
#include "hbo_color_space.h"

#include <cmath>

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;
		using namespace MathsIR;

		namespace
		{
			SOp_Generic	&At(CCompilerIRFunctionEditor &editor, u32 position) { return editor.Function()->At(position); }

			bool	IsCall(CCompilerIRFunctionEditor &editor, u32 position, u32 argCount)
			{
				const CFunction	*fn = editor.Function();
				return fn != nullptr && editor.IR() != nullptr && position < fn->Count() && fn->At(position).m_Opcode == Opcode_FunctionCall &&
					   fn->At(position).OperandCount() == argCount && fn->At(position).m_SubOp < editor.IR()->ExternalFunctions().Count();
			}

			// Replaces the call's result by `x` kept non-finite where the call
			// made it NaN; false (nothing left half done) on failure.
			bool	ReplaceByKept(CCompilerIRFunctionEditor &editor, u32 position, CRegID x)
			{
				const SCompilerLocation	location = At(editor, position).m_Location;
				u32		cursor = position;
				CRegID	kept = x;
				const SCompilerIRConstant	*k = ConstantOf(editor, x);
				const u32	lanes = x.TypeID() == BaseType_Quaternion ? 4u : Compiler::DimensionOf(x.TypeID());
				if (k == nullptr || !IsPlainFinite(*k, lanes))
					kept = KeepNonFinite(editor, &cursor, location, editor.ResolveRegister(x));
				if (!kept.Valid())
				{
					// The inserted instructions compute a value nothing reads.
					return false;
				}
				editor.KillInstruction(cursor, kept);
				return true;
			}

			// Replaces the call's result by the zero vector `zero`, NaN in every
			// lane where one of the dropped operands (`first`, `second`, each may
			// be none) has a non-finite lane; a finite constant needs no probe.
			bool	ReplaceByZero(CCompilerIRFunctionEditor &editor, u32 position, CRegID zero, CRegID first, CRegID second)
			{
				const SCompilerLocation	location = At(editor, position).m_Location;
				u32		cursor = position;
				CRegID	r = zero;
				for (CRegID dropped : { first, second })
				{
					if (!dropped.Valid() || !r.Valid())
						continue;
					const SCompilerIRConstant	*k = ConstantOf(editor, dropped);
					const u32	lanes = dropped.TypeID() == BaseType_Quaternion ? 4u : Compiler::DimensionOf(dropped.TypeID());
					if (k == nullptr || !AllFinite(*k, lanes))
						r = KeepNonFinite(editor, &cursor, location, r, editor.ResolveRegister(dropped));
				}
				if (!r.Valid())
					return false;
				editor.KillInstruction(cursor, r);
				return true;
			}

			// A finite constant axis of unit length (its rotation is one).
			bool	IsUnitAxis(const CCompilerIRFunctionEditor &editor, CRegID reg)
			{
				const SCompilerIRConstant	*k = ConstantOf(editor, reg);
				return k != nullptr && AllFinite(*k, 3) && IsUnit(*k, 3);
			}

			// The sign relation of two finite constants: 0 equal, 1 one the
			// negation of the other, -1 neither or not constants.
			s32		SignRelation(const CCompilerIRFunctionEditor &editor, CRegID a, CRegID b, u32 lanes)
			{
				const SCompilerIRConstant	*x = ConstantOf(editor, a), *y = ConstantOf(editor, b);
				if (x == nullptr || y == nullptr || !AllFinite(*x, lanes) || !AllFinite(*y, lanes))
					return -1;
				bool	same = true, negated = true;
				for (u32 i = 0; i < lanes; ++i)
				{
					// Zero lanes of either sign rotate alike.
					const bool	zeros = ((x->m_Lanes[i] | y->m_Lanes[i]) & 0x7FFFFFFFu) == 0;
					same = same && (zeros || x->m_Lanes[i] == y->m_Lanes[i]);
					negated = negated && (zeros || x->m_Lanes[i] == (y->m_Lanes[i] ^ 0x80000000u));
				}
				return same ? 0 : negated ? 1 : -1;
			}
		}

		//--------------------------------------------------------------------------
		// Rotation about an axis

		bool	_RewriteMathsRotateAxisAngle(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			if (!IsCall(editor, position, 3))
				return false;
			const SOp_Generic	&call = At(editor, position);
			const CRegID	a = editor.ResolveRegister(call.Operand(0));
			const CRegID	b = editor.ResolveRegister(call.Operand(1));
			const CRegID	c = editor.ResolveRegister(call.Operand(2));
			// Rotating about -u by -t is rotating about u by t, value for value.
			u32	pb = kInvalidIndex, pc = kInvalidIndex;
			DefinitionOf(editor, b, &pb);
			DefinitionOf(editor, c, &pc);
			const CRegID	nb = pb != kInvalidIndex ? _NegationSource(editor, pb) : CRegID();
			const CRegID	nc = pc != kInvalidIndex ? _NegationSource(editor, pc) : CRegID();
			if (nb.Valid() && nc.Valid())
			{
				SOp_Generic	&op = At(editor, position);
				op.m_Operands[1] = nb;
				op.m_Operands[2] = nc;
				return true;
			}
			// A whole turn about a fixed axis leaves the vector as it is.
			const SCompilerIRConstant	*kb = ConstantOf(editor, b), *kc = ConstantOf(editor, c);
			if (kb != nullptr && kc != nullptr && AllFinite(*kb, 3) && !IsNearZero(*kb, 3) && AllFinite(*kc, 1) && IsWholeTurn(Float(kc->m_Lanes[0])))
				return ReplaceByKept(editor, position, a);
			// A zero vector stays zero, unless a non-finite axis or angle makes
			// the rotation NaN.
			const SCompilerIRConstant	*ka = ConstantOf(editor, a);
			if (ka != nullptr && IsPlainFinite(*ka, 3) && IsNearZero(*ka, 3))
				return ReplaceByZero(editor, position, a, b, c);
			// The rotation undone by the one before it: same axis, opposite angle
			// (or opposite axis, same angle). Only a fixed unit axis and a fixed
			// angle make the pair a rotation and its inverse.
			const CStringId	name = editor.IR()->ExternalFunctions()[call.m_SubOp].m_Name;
			const SOp_Generic	*inner = CallOf(editor, a, name, 3);
			if (inner == nullptr || !IsUnitAxis(editor, b) || !IsUnitAxis(editor, inner->Operand(1)))
				return false;
			const s32	axes = SignRelation(editor, b, editor.ResolveRegister(inner->Operand(1)), 3);
			const s32	angles = SignRelation(editor, c, editor.ResolveRegister(inner->Operand(2)), 1);
			if (axes < 0 || angles < 0 || ((axes + angles) & 1) == 0)
				return false;
			return ReplaceByKept(editor, position, inner->Operand(0));
		}

		//--------------------------------------------------------------------------
		// Rotation by an orientation

		namespace
		{
			// a = s x F x the unit vector of lane e, F absent here: only constants,
			// whose other lanes are near zero.
			bool	ConstantLane(const SCompilerIRConstant &k, u32 &outLane, float &outScale)
			{
				if (!AllFinite(k, 3))
					return false;
				u32	e = 0;
				for (u32 i = 1; i < 3; ++i)
				{
					if (std::fabs(Float(k.m_Lanes[i])) > std::fabs(Float(k.m_Lanes[e])))
						e = i;
				}
				for (u32 i = 0; i < 3; ++i)
				{
					if (i != e && !(std::fabs(Float(k.m_Lanes[i])) < kNearTolerance))
						return false;
					// A zero lane of the other sign would come out as +0 of the
					// rotation but -0 of the scaled axis.
					if (i != e && k.m_Lanes[i] != 0)
						return false;
				}
				outLane = e;
				outScale = Float(k.m_Lanes[e]);
				return outScale != 0.0f;
			}
		}

		bool	_RewriteMathsRotateOrientation(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			if (!IsCall(editor, position, 2))
				return false;
			CCompilerIR		&ir = *editor.IR();
			const SOp_Generic	&call = At(editor, position);
			const CRegID	a = editor.ResolveRegister(call.Operand(0));
			const CRegID	q = editor.ResolveRegister(call.Operand(1));
			const SCompilerIRConstant	*kq = ConstantOf(editor, q);
			// The identity leaves the vector as it is.
			if (kq != nullptr && AllFinite(*kq, 4) && IsUnit(*kq, 4) && IsNearIdentity(*kq))
				return ReplaceByKept(editor, position, a);
			// A zero vector stays zero, unless a non-finite q makes it NaN.
			if (const SCompilerIRConstant *kz = ConstantOf(editor, a))
			{
				if (IsPlainFinite(*kz, 3) && IsNearZero(*kz, 3))
					return ReplaceByZero(editor, position, a, q, CRegID());
			}
			// rotate(rotate(x, p), orientation_invert(p)): only a fixed unit p makes
			// the second rotation undo the first.
			// (rotate and radians.rotate are the same rotation by an orientation.)
			const SOp_Generic	*inner = CallOf(editor, a, CStringId("rotate"), 2);
			if (inner == nullptr)
				inner = CallOf(editor, a, CStringId("radians.rotate"), 2);
			const SOp_Generic	*inverse = CallOf(editor, q, CStringId("orientation_invert"), 1);
			if (inner != nullptr && inverse != nullptr && inverse->Operand(0) == inner->Operand(1))
			{
				const SCompilerIRConstant	*kp = ConstantOf(editor, inner->Operand(1));
				if (kp == nullptr || !AllFinite(*kp, 4) || !IsUnit(*kp, 4))
					return false;
				return ReplaceByKept(editor, position, inner->Operand(0));
			}
			// A fixed vector along one axis: the rotated axis of the frame, scaled.
			// The two compute different lanes from an infinite lane of q, so q
			// must be proven finite (its NaN lanes may differ, as with any
			// rewrite made from ranges).
			const SCompilerIRConstant	*ka = ConstantOf(editor, a);
			u32		e = 0;
			float	s = 0.0f;
			if (ka == nullptr || !ConstantLane(*ka, e, s) || !IsProvenFinite(editor, q))
				return false;
			const s32	*mapping = CCoordinateFrame::AxisMapping(CCoordinateFrame::GlobalFrame());
			const u32	k = u32(std::abs(mapping[e]) - 1);
			if (k > 2)
				return false;
			if (mapping[k] < 0)
				s = -s;
			static const char	*const kAxisNames[3] = { "orientation_axisSide", "orientation_axisUp", "orientation_axisForward" };
			const SCompilerIRExternalFunction	&own = ir.ExternalFunctions()[call.m_SubOp];
			if (own.m_Arguments.Count() < 2)
				return false;
			SCompilerIRExternalArg	argument = own.m_Arguments[1];
			const u32	record = FindOrAddRecord(ir, CStringId(kAxisNames[k]), BaseType_Float3, argument, 0x40000060u,
												 reinterpret_cast<void*>(&_RewriteMathsOrientationAxis), &kRange_FloatMinusOneToOne);
			if (record == kInvalidIndex)
				return false;
			const SCompilerLocation	location = call.m_Location;
			u32		cursor = position;
			CRegID	r = editor.InsertFunctionCall(cursor++, location, record, BaseType_Float3, TMemoryView<const CRegID>(&q, 1), kInvalidIndex);
			if (r.Valid() && (std::fabs(s - 1.0f) >= kNearTolerance))
			{
				const float	scale[4] = { s, s, s, 0.0f };
				const CRegID	ks = editor.NewConstant(BaseType_Float3, scale, 16);
				r = ks.Valid() ? editor.InsertMathOp(cursor++, location, SOp_MathOp::Mul, r, ks) : CRegID();
			}
			// The rotation gives +0, never -0, where the vector is zero (each
			// lane adds to the vector's +0); the axis function or a negative
			// scale may give -0 there: + 0 turns it back and changes nothing else.
			if (r.Valid())
			{
				const float	zero[4] = {};
				const CRegID	kz = editor.NewConstant(BaseType_Float3, zero, 16);
				r = kz.Valid() ? editor.InsertMathOp(cursor++, location, SOp_MathOp::Add, r, kz) : CRegID();
			}
			if (!r.Valid())
				return false;
			editor.KillInstruction(cursor, r);
			return true;
		}

		//--------------------------------------------------------------------------
		// Orientation products and inverses

		bool	_RewriteMathsOrientationMult(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			if (!IsCall(editor, position, 2))
				return false;
			const SOp_Generic	&call = At(editor, position);
			const CRegID	a = editor.ResolveRegister(call.Operand(0));
			const CRegID	b = editor.ResolveRegister(call.Operand(1));
			// The identity on one side of a run-time orientation is no shortcut:
			// every lane of the product sums zero products of the other lanes,
			// whose signs and NaNs only the product itself gives.
			// q times its inverse: the identity, for a fixed q whose inverse is
			// finite (a zero or overflowing q gives NaN at run time).
			const CStringId	invert("orientation_invert");
			CRegID	x;
			if (const SOp_Generic *ia = CallOf(editor, a, invert, 1))
			{
				if (call.Operand(1) != ia->Operand(0))
					return false;
				x = ia->Operand(0);
			}
			else if (const SOp_Generic *ib = CallOf(editor, b, invert, 1))
			{
				if (call.Operand(0) != ib->Operand(0))
					return false;
				x = ib->Operand(0);
			}
			else
				return false;
			const SCompilerIRConstant	*kx = ConstantOf(editor, x);
			if (kx == nullptr || !AllFinite(*kx, 4) || !IsUnit(*kx, 4))
				return false;
			const float	identity[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
			const CRegID	k = editor.NewConstant(BaseType_Quaternion, identity, 16);
			if (!k.Valid())
				return false;
			editor.KillInstruction(position, k);
			return true;
		}

		namespace
		{
			typedef CFloat4	(*FColourMap)(const CFloat4 &);

			CFloat4	SrgbToLinear4(const CFloat4 &c) { return ColorSpace::SRGBToLinear(c); }
			CFloat4	LinearToSrgb4(const CFloat4 &c) { return ColorSpace::LinearToSRGB(c); }

			// f(g(y)) gives y back, within rounding, for this constant.
			bool	RoundTrips(const SCompilerIRConstant &y, u32 lanes, FColourMap g, FColourMap f)
			{
				if (!AllFinite(y, lanes))
					return false;
				const CFloat4	v(Float(y.m_Lanes[0]), Float(y.m_Lanes[1]), Float(y.m_Lanes[2]), lanes > 3 ? Float(y.m_Lanes[3]) : 1.0f);
				const CFloat4	back = f(g(v));
				for (u32 i = 0; i < lanes; ++i)
				{
					if (!(std::fabs(back[i] - v[i]) <= 1.0e-6f * std::fmax(1.0f, std::fabs(v[i]))))
						return false;
				}
				return true;
			}

			// The call of `inverseName` cancelled: the call reads N(y), and y is
			// a constant that the pair gives back. A run-time y is left alone:
			// neither pair is the identity over its whole domain (a zero or huge
			// orientation, a colour outside the HSV cone or with negative lanes).
			bool	CancelInverse(CCompilerIRFunctionEditor &editor, u32 position, const char *inverseName, FColourMap g, FColourMap f)
			{
				if (!IsCall(editor, position, 1))
					return false;
				const SOp_Generic	*inner = CallOf(editor, At(editor, position).Operand(0), CStringId(inverseName), 1);
				if (inner == nullptr)
					return false;
				const CRegID	y = inner->Operand(0);
				const SCompilerIRConstant	*ky = ConstantOf(editor, y);
				const bool	quaternion = y.TypeID() == BaseType_Quaternion;
				const u32	lanes = quaternion ? 4u : Compiler::DimensionOf(y.TypeID());
				if (ky == nullptr || lanes < 3)
					return false;
				if (quaternion)
				{
					// The inverse is exact for a unit orientation.
					if (!AllFinite(*ky, 4) || !IsUnit(*ky, 4))
						return false;
				}
				else if (!RoundTrips(*ky, lanes, g, f))
					return false;
				editor.KillInstruction(position, y);
				return true;
			}
		}

		bool	_RewriteMathsCancelInverseOfInvert(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return CancelInverse(editor, position, "orientation_invert", nullptr, nullptr);
		}

		bool	_RewriteMathsCancelInverseOfHsvToRgb(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return CancelInverse(editor, position, "hsv2rgb", &ColorSpace::HSVToRGB, &ColorSpace::RGBToHSV);
		}

		bool	_RewriteMathsCancelInverseOfRgbToHsv(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return CancelInverse(editor, position, "rgb2hsv", &ColorSpace::RGBToHSV, &ColorSpace::HSVToRGB);
		}

		bool	_RewriteMathsCancelInverseOfLinearToSrgb(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return CancelInverse(editor, position, "linear2srgb", &LinearToSrgb4, &SrgbToLinear4);
		}

		bool	_RewriteMathsCancelInverseOfSrgbToLinear(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return CancelInverse(editor, position, "srgb2linear", &SrgbToLinear4, &LinearToSrgb4);
		}

		//--------------------------------------------------------------------------
		// Axes of the effect's orientation

		bool	_RewriteMathsOrientationAxis(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			if (!IsCall(editor, position, 1))
				return false;
			CCompilerIR		&ir = *editor.IR();
			const SOp_Generic	&call = At(editor, position);
			if (CallOf(editor, call.Operand(0), CStringId("effect.orientation"), 1) == nullptr)
				return false;
			const CStringId	name = ir.ExternalFunctions()[call.m_SubOp].m_Name;
			const char	*replacement = nullptr;
			if (name == CStringId("orientation_axisSide"))
				replacement = "effect.axisSide";
			else if (name == CStringId("orientation_axisUp"))
				replacement = "effect.axisUp";
			else if (name == CStringId("orientation_axisForward"))
				replacement = "effect.axisBackward";	// the frame's third axis points backward
			else
				return false;
			const CStringId	contextName("ParticleContextI");
			u32	context = kInvalidIndex;
			for (u32 i = 0; i < ir.Externals().Count() && context == kInvalidIndex; ++i)
			{
				if (ir.Externals()[i].m_Name == contextName)
					context = i;
			}
			if (context == kInvalidIndex)
				return false;
			SCompilerIRExternalArg	argument;
			argument.m_Type = BaseType_Class;
			argument.m_TypeName = CStringId("pCtxI");
			argument.m_Flags = SCompilerParamDecl::Flag_Stream;
			const u32	record = FindOrAddRecord(ir, CStringId(replacement), BaseType_Float3, argument, 0xC0000021u, nullptr, &kRange_FloatMinusOneToOne);
			if (record == kInvalidIndex)
				return false;
			const SCompilerLocation	location = call.m_Location;
			const CRegID	loaded = editor.InsertLoadExternal(position, location, context);
			if (!loaded.Valid())
				return false;
			const CRegID	r = editor.InsertFunctionCall(position + 1, location, record, BaseType_Float3, TMemoryView<const CRegID>(&loaded, 1), kInvalidIndex);
			if (!r.Valid())
				return false;
			editor.KillInstruction(position + 2, r);
			return true;
		}
	}
}

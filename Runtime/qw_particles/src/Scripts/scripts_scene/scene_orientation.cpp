// The scene's orientation builders: forwarding to the "_norm" forms, the
// quaternion of an axis and an angle, of Euler angles, and the Euler angles
// of a quaternion, all in the scene frame read when the script is compiled.
// The Euler formulas work in the right-handed Y-up frame; values are moved
// between it and the scene frame with the frame's transition swizzle.
#include "scene_hooks.h"

#include "ge_coordinate_frame.h"

#include "cp_builtin_expansions.h"
#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace SceneHooks
	{
		namespace
		{
			typedef Compiler::IR::SOp_MathFunc	F;

			// Operator selectors for CCompilerASTNodeOperator::Create. Row_Negate is the one unary
			// row here, and SBuilder::Op relies on that when it checks its operands.
			enum : u32 { Row_Add = 0, Row_Sub = 1, Row_Mul = 3, Row_Member = 7, Row_Negate = 12 };

			// Degrees to half-angle radians and radians to degrees, as these
			// exact floats (not the nearest floats of pi/360 and 180/pi).
			const float	kDegreesToHalfRadians = __builtin_bit_cast(float, 0x3c0efa36u);
			const float	kRadiansToDegrees = __builtin_bit_cast(float, 0x42652ee0u);

			// This table, kNormArity and kToNormBuilders share one index. Entry 2, for example, is
			// "orientation_fu_norm" with two arguments, so a change to one table has to be made in
			// the others.
			const char	*const kNormTargets[4] = { "orientation_f_norm", "orientation_u_norm", "orientation_fu_norm", "orientation_fs_norm" };
			const u32	kNormArity[4] = { 1, 1, 2, 2 };

			s32		Abs(s32 v) { return v < 0 ? -v : v; }

			// The small tree builder of one hook: every helper passes null on.
			struct SBuilder
			{
				CCompilerASTContext			*m_Context;
				// Held by reference, so a builder must not outlive the hook call whose location it
				// was given.
				const SCompilerLocation		&m_Location;

				u32		TypeOf(s32 baseType) const
				{
					return m_Context != nullptr && m_Context->TypeLibrary() != nullptr ? m_Context->TypeLibrary()->TypeIdOfValueType(baseType) : Compiler::kInvalidTypeId;
				}
				CCompilerASTNode	*Float(float v) const { return CCompilerASTNodeConstant<float>::Create(m_Context, m_Location, TypeOf(BaseType_Float), 1, &v); }
				CCompilerASTNode	*Op(u32 row, CCompilerASTNode *a, CCompilerASTNode *b = nullptr) const
				{
					// A missing second operand is an error except for negation. Because null
					// travels upwards, the formulas below can be nested without a check at each
					// step, and a failure shows up as a null result.
					if (a == nullptr || (row != Row_Negate && b == nullptr))
						return nullptr;
					return CCompilerASTNodeOperator::Create(m_Context, m_Location, row, a, b);
				}
				// Without negation the same node comes back, so no extra operator is added to the
				// tree.
				CCompilerASTNode	*Neg(CCompilerASTNode *a, bool negate) const { return negate ? Op(Row_Negate, a) : a; }
				CCompilerASTNode	*Func(u32 f, CCompilerASTNode *a, CCompilerASTNode *b = nullptr) const
				{
					return a != nullptr ? CCompilerASTNodeMathFunction::Create(m_Context, m_Location, f, a, b, Compiler::kVoidTypeId) : nullptr;
				}
				// Component `lane` (1 to 4).
				CCompilerASTNode	*Lane(CCompilerASTNode *v, s32 lane) const
				{
					return v != nullptr ? CCompilerASTNodeVectorSwizzler::CreateFromIndices(m_Context, m_Location, v, lane, 1) : nullptr;
				}
				CCompilerASTNode	*Construct(s32 baseType, std::initializer_list<CCompilerASTNode*> parts) const
				{
					// A single missing part cancels the whole construction, which is how a failure
					// deep in a formula reaches the hook's return value.
					for (CCompilerASTNode *p : parts)
					{
						if (p == nullptr)
							return nullptr;
					}
					return CCompilerASTNodeLocalConstruction::Create(m_Context, m_Location, nullptr, TMemoryView<CCompilerASTNode* const>(parts.begin(), u32(parts.size())),
																	 TypeOf(baseType), 0);
				}
				CCompilerASTNode	*Reinterpret(CCompilerASTNode *v, s32 scalar) const
				{
					return v != nullptr ? CCompilerASTNodeReinterpret::Create(m_Context, m_Location, v, u32(scalar)) : nullptr;
				}
			};

			// Error 116 for a hook reached with another argument count.
			bool	CheckCount(CCompilerASTContext *context, const SCompilerLocation &location, TMemoryView<CCompilerASTNode* const> args, u32 count, const char *name)
			{
				// With the right count the answer is that of ArgumentsPresent, and error 116 is
				// not raised; it is kept for a wrong count.
				if (args.Count() == count)
					return Compiler::ArgumentsPresent(args, count);
				if (context != nullptr)
				{
					if (count == 1)
						context->ErrorCodeAt(116, location, "syntax error: '%s' expects 1 parameter, got %d", name, s32(args.Count()));
					else
						context->ErrorCodeAt(116, location, "syntax error: '%s' expects %d parameters, got %d", name, s32(count), s32(args.Count()));
				}
				return false;
			}

			const char	*NamespaceName(bool degrees) { return degrees ? "scene.degrees" : "scene.radians"; }

			// The quaternion of three half-angles given in the scene frame's
			// component order.
			CCompilerASTNode	*QuaternionFromHalfAngles(const SBuilder &b, CCompilerASTNode *const h[3])
			{
				const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
				const CInt3	t = CCoordinateFrame::TransitionSwizzle(frame, Right_Handed_Y_Up, false);
				const s32	ti[3] = { t.x(), t.y(), t.z() };
				// The magnitudes become array indices after subtracting one, so a value outside 1
				// to 3 has to stop here. A repeated lane would leave a slot of v null, and
				// Construct then returns null.
				for (s32 k : ti)
				{
					if (Abs(k) < 1 || Abs(k) > 3)
						return nullptr;
				}
				CCompilerASTNode	*axis[3];
				// Gathers the half-angles into right-handed Y-up order. With t = (1, -3, 2) the
				// formula's x is h[0], its y is -h[2] and its z is h[1].
				for (u32 k = 0; k < 3; ++k)
					axis[k] = b.Neg(h[Abs(ti[k]) - 1], ti[k] < 0);
				CCompilerASTNode	*sx = b.Func(F::Sin, axis[0]), *cx = b.Func(F::Cos, axis[0]);
				CCompilerASTNode	*sy = b.Func(F::Sin, axis[1]), *cy = b.Func(F::Cos, axis[1]);
				CCompilerASTNode	*sz = b.Func(F::Sin, axis[2]), *cz = b.Func(F::Cos, axis[2]);
				CCompilerASTNode	*cycz = b.Op(Row_Mul, cy, cz), *sysz = b.Op(Row_Mul, sy, sz);
				CCompilerASTNode	*sycz = b.Op(Row_Mul, sy, cz), *cysz = b.Op(Row_Mul, cy, sz);
				// The product qz * qy * qx, which turns about x first, then y, then z. For 90
				// degrees about x alone, sx and cx are about 0.7071, the other sines 0 and the
				// other cosines 1, which gives (0.7071, 0, 0) and w = 0.7071.
				// BuildEulerFromOrientation inverts exactly this order, so the two must change
				// together.
				CCompilerASTNode	*q[3] =
				{
					b.Op(Row_Sub, b.Op(Row_Mul, sx, cycz), b.Op(Row_Mul, cx, sysz)),
					b.Op(Row_Add, b.Op(Row_Mul, cx, sycz), b.Op(Row_Mul, sx, cysz)),
					b.Op(Row_Sub, b.Op(Row_Mul, cx, cysz), b.Op(Row_Mul, sx, sycz)),
				};
				CCompilerASTNode	*qw = b.Op(Row_Add, b.Op(Row_Mul, cx, cycz), b.Op(Row_Mul, sx, sysz));
				const bool	leftHanded = !CCoordinateFrame::IsRightHanded(frame);
				CCompilerASTNode	*v[3] = {};
				// Scatters the vector part back to scene lanes with the same t, undoing the
				// gather: for t = (1, -3, 2), q[1] goes negated to v[2] and q[2] to v[1]. In a
				// left-handed frame the vector part is negated once more while w stays, which
				// reverses the sense of the rotation.
				for (u32 k = 0; k < 3; ++k)
					v[Abs(ti[k]) - 1] = b.Neg(b.Neg(q[k], ti[k] < 0), leftHanded);
				CCompilerASTNode	*vector = b.Construct(BaseType_Float3, { v[0], v[1], v[2] });
				// The formula gives unit length only in exact arithmetic, so normalizing removes
				// the rounding error. The reinterpretation then changes the type from float4 to
				// quaternion and leaves the components as they are.
				return b.Reinterpret(b.Func(F::Normalize, b.Construct(BaseType_Float4, { vector, qw })), BaseType_Quaternion);
			}

#define QW_SCENE_BUILDER(name)	CCompilerASTNode	*name(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, \
																  CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
			template<u32 _Function>
			QW_SCENE_BUILDER(BuildToNorm)
			{
				if (!CheckCount(context, location, args, kNormArity[_Function], "scene"))
					return nullptr;
				// Builds the expression scene.<target>(args), as if the script had called the
				// "_norm" form itself. The target is found by name, so the strings in kNormTargets
				// must match the declared functions.
				CCompilerASTNodeSymbolName	*scene = CCompilerASTNodeSymbolName::Create(context, location, CStringView("scene"), false, nullptr);
				CCompilerASTNodeSymbolName	*target = CCompilerASTNodeSymbolName::Create(context, location, CStringView(kNormTargets[_Function]), false, nullptr);
				if (scene == nullptr || target == nullptr || !target->SetArguments(args))
					return nullptr;
				return CCompilerASTNodeOperator::Create(context, location, Row_Member, scene, target);
			}

			template<bool _Degrees>
			QW_SCENE_BUILDER(BuildAxisAngle)
			{
				if (!CheckCount(context, location, args, 2, NamespaceName(_Degrees)))
					return nullptr;
				const SBuilder	b{ context, location };
				float	k = _Degrees ? kDegreesToHalfRadians : 0.5f;
				// The sine is odd and the cosine even, so a negative factor flips only the vector
				// part of the quaternion. That is the same handedness correction
				// QuaternionFromHalfAngles makes.
				if (!CCoordinateFrame::IsRightHanded(CCoordinateFrame::GlobalFrame()))
					k = -k;
				CCompilerASTNode	*h = b.Op(Row_Mul, args[1], b.Float(k));
				// The axis is normalized here, so scripts may pass one of another length. For 90
				// degrees h is about 0.7854, which scales the unit axis by 0.7071 and gives the
				// same value for w.
				CCompilerASTNode	*axis = b.Op(Row_Mul, b.Func(F::Normalize, args[0]), b.Func(F::Sin, h));
				return b.Reinterpret(b.Construct(BaseType_Float4, { axis, b.Func(F::Cos, h) }), BaseType_Quaternion);
			}

			template<bool _Vector, bool _Degrees>
			QW_SCENE_BUILDER(BuildEuler)
			{
				if (!CheckCount(context, location, args, _Vector ? 1 : 3, NamespaceName(_Degrees)))
					return nullptr;
				const SBuilder	b{ context, location };
				const float		k = _Degrees ? kDegreesToHalfRadians : 0.5f;
				CCompilerASTNode	*h[3];
				// Both forms leave the half-angles in scene component order, as
				// QuaternionFromHalfAngles expects. The vector form multiplies once and then takes
				// the lanes; the scalar form multiplies each argument.
				if (_Vector)
				{
					CCompilerASTNode	*p = b.Op(Row_Mul, args[0], b.Float(k));
					for (u32 i = 0; i < 3; ++i)
						h[i] = b.Lane(p, s32(i + 1));
				}
				else
				{
					for (u32 i = 0; i < 3; ++i)
						h[i] = b.Op(Row_Mul, args[i], b.Float(k));
				}
				return QuaternionFromHalfAngles(b, h);
			}

			template<bool _Degrees>
			QW_SCENE_BUILDER(BuildEulerFromOrientation)
			{
				if (!CheckCount(context, location, args, 1, NamespaceName(_Degrees)))
					return nullptr;
				const SBuilder	b{ context, location };
				const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
				// t brings the quaternion from the scene frame into the formula's frame, and u
				// carries the resulting angles back. Both are used as indices, so both are checked
				// below.
				const CInt3	t = CCoordinateFrame::TransitionSwizzle(frame, Right_Handed_Y_Up, false);
				const CInt3	u = CCoordinateFrame::TransitionSwizzle(Right_Handed_Y_Up, frame, false);
				const s32	ti[3] = { t.x(), t.y(), t.z() };
				const s32	ui[3] = { u.x(), u.y(), u.z() };
				for (u32 k = 0; k < 3; ++k)
				{
					if (Abs(ti[k]) < 1 || Abs(ti[k]) > 3 || Abs(ui[k]) < 1 || Abs(ui[k]) > 3)
						return nullptr;
				}
				const bool	sameHandedness = CCoordinateFrame::IsRightHanded(frame);
				CCompilerASTNode	*a = b.Reinterpret(args[0], BaseType_Float);
				CCompilerASTNode	*x = b.Neg(b.Lane(a, Abs(ti[0])), ti[0] < 0);
				CCompilerASTNode	*y = b.Neg(b.Lane(a, Abs(ti[1])), ti[1] < 0);
				CCompilerASTNode	*z = b.Neg(b.Lane(a, Abs(ti[2])), ti[2] < 0);
				// Negating w instead of x, y and z gives the conjugate with all four signs
				// flipped, which is the same rotation. The formulas below use only products of two
				// components, so the overall sign cancels, and one negation replaces three.
				CCompilerASTNode	*w = b.Neg(b.Lane(a, 4), !sameHandedness);
				CCompilerASTNode	*xx = b.Op(Row_Mul, x, x), *yy = b.Op(Row_Mul, y, y), *zz = b.Op(Row_Mul, z, z), *ww = b.Op(Row_Mul, w, w);
				CCompilerASTNode	*two = b.Float(2.0f);
				// Angles about x, y and z for the order used by QuaternionFromHalfAngles. With x =
				// w = 0.7071 the first is atan2(1, 0), a quarter turn. The middle one comes from
				// an arcsine and stays within a quarter turn either way, so larger inputs come
				// back as an equivalent triple. The quaternion is not normalized here, and the
				// arcsine needs it to be of unit length.
				CCompilerASTNode	*e[3] =
				{
					b.Func(F::Atan2, b.Op(Row_Mul, two, b.Op(Row_Add, b.Op(Row_Mul, y, z), b.Op(Row_Mul, w, x))),
							b.Op(Row_Sub, b.Op(Row_Add, zz, ww), b.Op(Row_Add, xx, yy))),
					b.Func(F::Asin, b.Op(Row_Mul, two, b.Op(Row_Sub, b.Op(Row_Mul, w, y), b.Op(Row_Mul, x, z)))),
					b.Func(F::Atan2, b.Op(Row_Mul, two, b.Op(Row_Add, b.Op(Row_Mul, x, y), b.Op(Row_Mul, w, z))),
							b.Op(Row_Sub, b.Op(Row_Add, ww, xx), b.Op(Row_Add, yy, zz))),
				};
				const float	signs[3] = { ui[0] < 0 ? -1.0f : 1.0f, ui[1] < 0 ? -1.0f : 1.0f, ui[2] < 0 ? -1.0f : 1.0f };
				CCompilerASTNode	*sign = CCompilerASTNodeConstant<float>::Create(context, location, b.TypeOf(BaseType_Float3), 3, signs);
				// Lane i takes the angle named by the magnitude of ui[i], with its sign. For the t
				// = (1, -3, 2) example u is (1, 3, -2), so the result is (e[0], e[2], -e[1]), the
				// inverse of the gather in QuaternionFromHalfAngles.
				CCompilerASTNode	*angles = b.Op(Row_Mul, b.Construct(BaseType_Float3, { e[Abs(ui[0]) - 1], e[Abs(ui[1]) - 1], e[Abs(ui[2]) - 1] }), sign);
				// The formulas yield radians, so only the degrees form needs the extra
				// multiplication.
				return _Degrees ? b.Op(Row_Mul, angles, b.Float(kRadiansToDegrees)) : angles;
			}
#undef QW_SCENE_BUILDER

			const FCompilerCallBuilder	kToNormBuilders[4] = { &BuildToNorm<0>, &BuildToNorm<1>, &BuildToNorm<2>, &BuildToNorm<3> };
		}

		FCompilerCallBuilder	OrientationToNormBuilder(u32 function) { return function < 4 ? kToNormBuilders[function] : nullptr; }
		FCompilerCallBuilder	AxisAngleBuilder(bool degrees) { return degrees ? &BuildAxisAngle<true> : &BuildAxisAngle<false>; }

		// Turns the two run-time flags into one of four instantiations, since a plain function
		// pointer cannot carry them.
		FCompilerCallBuilder	EulerBuilder(bool vectorArgument, bool degrees)
		{
			if (vectorArgument)
				return degrees ? &BuildEuler<true, true> : &BuildEuler<true, false>;
			return degrees ? &BuildEuler<false, true> : &BuildEuler<false, false>;
		}

		FCompilerCallBuilder	EulerFromOrientationBuilder(bool degrees)
		{
			return degrees ? &BuildEulerFromOrientation<true> : &BuildEulerFromOrientation<false>;
		}
	}
}

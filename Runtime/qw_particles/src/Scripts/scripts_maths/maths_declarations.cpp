// The maths built-ins' declarations: rotations and orientations, noise, bit
// and Morton tricks, colour conversions, safe normalisation, bias, time
// derivatives, reflection, and their eight keywords.
#include "ps_scripts_maths.h"
#include "ps_particle_compiler_context.h"
#include "ps_scripts_model.h"
#include "maths_internal.h"

#include "cp_ast_nodes_basic.h"
#include "cp_intrinsic_signatures.h"
#include "cp_type_library.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			// Properties for overloads that stay in the program as calls. Overloads given a Build
			// hook pass 0 instead, because the hook replaces the call with other nodes while the
			// tree is being built.
			constexpr u32	kPure = Property_Foldable | Property_VaryingResult;

			const char	kHelpRotateDegrees[] =
				"`rotate(float3 a, float3 b, float c)` : returns vector `a` rotated around axis `b` by angle `c`\n"
				"`c` is expected to be an angle in degrees\nvector `b` does not have to be a unit-vector.\n\n"
				"`rotate(float3 a, float4 b)` : Returns input 3D vector `a` rotated by orientation `b`";
			const char	kHelpRotateRadians[] =
				"`rotate(float3 a, float3 b, float c)` : returns vector `a` rotated around axis `b` by angle `c`\n"
				"`c` is expected to be an angle in radians\nvector `b` does not have to be a unit-vector.\n\n"
				"`rotate(float3 a, float4 b)` : Returns input 3D vector `a` rotated by orientation `b`";
			const char	kHelpLegacy[] = "Contains legacy versions of some functions, to ensure compatibility with effects made before they were modified";
			const char	kHelpToQuaternion[] = "Returns the `float4` quaternion held by orientation `a`";
			const char	kHelpFromQuaternion[] = "Returns the orientation of the `float4` quaternion `a`";
			const char	kHelpMult[] = "Returns the combination of orientations `a` and `b`: rotating by it rotates by `b`, then by `a`\nThe order matters";
			const char	kHelpInvert[] = "Returns the inverse of orientation `a`";
			const char	kHelpAxisSide[] = "returns the side axis of the basis represented by the input orientation `a`\nreturns `rotate(scene.axisSide(), a)`";
			const char	kHelpAxisUp[] = "returns the up axis of the basis represented by the input orientation `a`\nreturns `rotate(scene.axisUp(), a)`";
			const char	kHelpAxisForward[] = "returns the forward axis of the basis represented by the input orientation `a`\nreturns `rotate(scene.axisForward(), a)`";
			const char	kHelpNlerp[] = "Returns the normalized linear interpolation between orientation `a` and `b` with the cursor `c`.\n`c` should be in `[0,1]` range.";
			const char	kHelpSlerp[] =
				"Returns the spherical linear interpolation between orientation `a` and `b` with the cursor `c`.\n`c` should be in `[0,1]` range.\n"
				"This interpolation is higher quality than using `orientation_nlerp`, but slightly slower to compute.";
			const char	kHelpNoise[] =
				"Samples a simplex noise function at location `a`\nThe returned value is in the `[-1,1]` range for all values of `a` in the `[-inf,+inf]` range";
			const char	kHelpDNoise[] =
				"Returns the derivative of the simplex noise function at location `a`\nThe returned value is in the `[-inf,inf]` range for all values of `a` in the `[-inf,+inf]` range";
			const char	kHelpLegacyNoise[] =
				"This is a legacy function (pre-2.24)\n"
				"Samples a simplex noise function at location `a`\nThe returned value is in the `[-1,1]` range for all values of `a` in the `[-inf,+inf]` range";
			const char	kHelpLegacyDNoise[] =
				"This is a legacy function (pre-2.24)\n"
				"Returns the derivative of the simplex noise function at location `a`\nThe returned value is in the `[-inf,inf]` range for all values of `a` in the `[-inf,+inf]` range";
			const char	kHelpFastNoise[] =
				"Samples a fast noise function at location `a`\nThe returned value is in the `[-1,1]` range for all values of `a` in the `[-inf,+inf]` range\n"
				"This is a low-quality, fast noise, not a simplex noise. If you want a higher quality noise, you should use `noise(a)` instead of `fast.noise(a)\n`"
				"Also, this version is not guaranteed to yield the same values on CPU and GPU";
			const char	kHelpHBLerp[] =
				"horizontal bilinear interpolation, treats `{x,y,z,w}` of the input `float4` vectors as the 4 samples of a 2x2 tile,\n"
				"and performs bilinear interpolation between the 4 samples using the last `float2` parameter as the UV lerp cursor";
			const char	kHelpMortonEncode2[] = "Returns the 32-bit Morton (z-order) code of the 2D integer vector `a`, interleaving the bits of its lanes in groups of 2";
			const char	kHelpMortonEncode3[] = "Returns the 32-bit Morton (z-order) code of the 3D integer vector `a`, interleaving the bits of its lanes in groups of 3";
			const char	kHelpMortonDecode2[] = "Returns the 2D integer vector whose 32-bit Morton (z-order) code is `a`";
			const char	kHelpMortonDecode3[] = "Returns the 3D integer vector whose 32-bit Morton (z-order) code is `a`";
			const char	kHelpBlackbody[] =
				"Blackbody function, returns the RGB chroma of the blackbody spectrum at temperature `a`\n`a` is expected to be a temperature in Kelvins";
			const char	kHelpRgbToHsv[] = "Converts color from RBG to HSV colorspace\nSupports High-Dynamic-Range\nThe Hue-value is in [0,1] range\n";
			const char	kHelpHsvToRgb[] =
				"Converts color from HSV to RBG colorspace\nSupports High-Dynamic-Range (V-value >= 0)\nThe Hue-value is wrapped in [0-1] range (1 means 360\xC2\xB0)\n"
				"The Saturation-value is clipped in [0-1] range";
			const char	kHelpSafeNormalize[] =
				"Returns the normalized input vector `a`, returns `b` if the length is smaller than `c`\n"
				"If not specified, `b = 0`, and `c = 1.0e-12` in the `accurate` namespace, and `c = 1.0e-8` in the `fast` namespace\n"
				"Equivalent to `select(a / length(a), b, length(a) < c)`";
			const char	kHelpBias[] = "Returns `a` de-linearised using exponent `b`\nAllows easily tweaking the distribution of `a`";
			const char	kHelpSrgbToLinear[] = "Returns the linear representation of the sRGB color `a`";
			const char	kHelpLinearToSrgb[] = "Returns the sRGB representation of the linear color `a`";
			const char	kHelpDxdt[] = "Returns the time derivative of the input.\nTries to obtain the analytical expression of the derivative when possible.\n";
			const char	kHelpDxdT[] = "Returns the (discretized) time derivative of the input.\nWith the fast version, returns zero when the timestep goes to zero.\n";
			const char	kHelpReflect[] = "Returns `a` reflected along the plane defined by the normal `b`";

			template<typename T>
			void	*Hook(T *fn) { return reinterpret_cast<void*>(fn); }

			// One declaration group's state: the toolkit, the value types and a
			// sticky failure.
			struct SMathsDeclarer
			{
				CDeclarer	d;
				u32			m_Int[4];		// int..int4 (index = lanes - 1)
				u32			m_Float[4];		// float..float4
				u32			m_Orientation;
				// Once false, Fn and Keyword do nothing more, so callers may chain declarations
				// without testing each one. DeclareMathsBuiltins folds the flag into its result.
				bool		m_Ok = true;

				explicit SMathsDeclarer(SCompilerEnvironment &environment) : d(environment)
				{
					for (u32 i = 0; i < 4; ++i)
					{
						// Relies on the enumerators of one family being consecutive and ordered by
						// width: for i = 2 the two sums name int3 and float3.
						m_Int[i] = d.ValueType(BaseType_Int + s32(i));
						m_Float[i] = d.ValueType(BaseType_Float + s32(i));
					}
					// Orientations have a value type of their own, separate from float4, so
					// overloads such as rotate(float3, float3, float) and rotate(float3,
					// orientation) can be told apart by their parameters.
					m_Orientation = d.ValueType(BaseType_Quaternion);
				}

				// A new overload: its parameters (each varying), hooks and alias.
				SCompilerFunctionDecl	*Fn(CCompilerSymbolRegistry &ns, const char *name, const char *help, u32 result, u32 properties,
											std::initializer_list<u32> params, const SHooks &hooks = SHooks(), s32 alias = 0)
				{
					// After an earlier failure the result is null, exactly as for a failure here.
					// A caller that goes on to use the declaration has to test it; one that
					// ignores it still fails through m_Ok.
					if (!m_Ok)
						return nullptr;
					SCompilerFunctionDecl	*decl = d.Function(ns, CStringView(name), help, result, properties);
					if (decl == nullptr)
					{
						m_Ok = false;
						return nullptr;
					}
					// Parameters are appended in list order, which is the order of the script
					// call's arguments. An empty list is allowed: callers that need a default
					// value, an extra parameter word or a variable count pass {} and add the
					// parameters themselves.
					for (u32 p : params)
					{
						if (!d.Param(*decl, p, ParamFlag_Varying))
						{
							m_Ok = false;
							return nullptr;
						}
					}
					SetHooks(*decl, hooks);
					decl->m_BindingWord = alias;
					return decl;
				}

				// The four overloads float to float4 of f(floatN...) -> floatN, or
				// -> float with `scalarResult`.
				void	FloatN(CCompilerSymbolRegistry &ns, const char *name, const char *help, u32 properties, u32 arity, bool scalarResult,
							   const SHooks &hooks = SHooks(), s32 alias = 0)
				{
					for (u32 n = 0; n < 4; ++n)
					{
						const u32	t = m_Float[n];
						// The conditional in the call below copies just the list object, not the
						// elements behind it. As named locals, both lists keep their arrays alive
						// until the end of the iteration, so the copy stays valid throughout Fn.
						const std::initializer_list<u32>	one = { t }, two = { t, t };
						// The arity is either 1 or 2, and both parameters share one width. With n
						// = 2 and arity 2 this declares f(float3, float3), returning float3, or
						// float when scalarResult is set.
						Fn(ns, name, help, scalarResult ? m_Float[0] : t, properties, arity == 1 ? one : two, hooks, alias);
					}
				}

				// A keyword that cannot be registered fails the group without
				// stopping it; after a failed creation nothing more is declared.
				void	Keyword(const char *name, FCompilerKeywordParser handler, bool &registered)
				{
					// The registration stands on the left of the &&, so it still runs when an
					// earlier keyword has failed. With the operands swapped, the first failure
					// would skip the remaining keywords.
					if (m_Ok)
						registered = RegisterParseHandler(d.Environment(), CStringView(name), true, handler) && registered;
				}
			};

			SHooks	Build(FCompilerCallBuilder build) { SHooks h; h.m_Build = build; return h; }
			// The range is kept as a pointer, so the object passed in must outlive the hooks. Null
			// means that no static range is given; callers that need a fold, build or computed
			// range hook add it to the returned value.
			SHooks	Expand(CCompilerIRFunctionEditor::FnCallExpansion expand, const SValueRange *range = nullptr)
			{
				SHooks	h;
				h.m_Expand = expand;
				h.m_StaticRange = range;
				return h;
			}
		}

		// Declares in a fixed sequence and returns false as soon as a declaration it needs for a
		// following step is missing. Other failures are gathered in m_Ok and in the keyword flag,
		// and show up in the final result.
		bool	DeclareMathsBuiltins(SCompilerEnvironment &environment)
		{
			CCompilerSymbolRegistry	*root = environment.m_RootRegistry.Get();
			// Tested before SMathsDeclarer is constructed, since its constructor asks for the
			// value types straight away.
			if (root == nullptr || environment.m_TypeLibrary == nullptr)
				return false;
			const PCompilerSymbolRegistry	fast = root->FindNamespace(CStringId("fast"));
			const PCompilerSymbolRegistry	accurate = root->FindNamespace(CStringId("accurate"));
			const PCompilerSymbolRegistry	degrees = root->FindNamespace(CStringId("degrees"));
			const PCompilerSymbolRegistry	radians = root->FindNamespace(CStringId("radians"));
			// These four namespaces must have been created before this call; they are looked up
			// here and not added. The "legacy" namespace is the one requested from the declarer
			// below.
			if (fast == nullptr || accurate == nullptr || degrees == nullptr || radians == nullptr)
				return false;
			SMathsDeclarer	m(environment);
			CCompilerSymbolRegistry	*legacy = m.d.Namespace(*root, CStringView("legacy"), kHelpLegacy);
			if (legacy == nullptr)
				return false;
			const u32	f1 = m.m_Float[0], f2 = m.m_Float[1], f3 = m.m_Float[2], f4 = m.m_Float[3], q = m.m_Orientation;
			// The hooks carry this address, not a copy of the range, so the object behind
			// RangeUnit has to live as long as the declarations that use it.
			const SValueRange	*unit = &RangeUnit();

			// rotate: the axis form everywhere (degrees in the root and "degrees",
			// always rebuilt as radians.rotate), the orientation form in the root
			// and "radians".
			SHooks	axis;
			axis.m_Fold = &_FoldMathsRotateAxisAngle;
			axis.m_Expand = &_RewriteMathsRotateAxisAngle;
			axis.m_Range = &_RangeMathsRotateAxisAngle;
			// Copied after the fold, rewrite and range hooks are set, so the degrees form has them
			// too. The build hook goes on the copy alone: on the radians form it would rebuild
			// radians.rotate into itself without end.
			SHooks	axisDegrees = axis;
			axisDegrees.m_Build = &_ExpandMathsRotateDegrees;
			SHooks	byOrientation;
			byOrientation.m_Fold = &_FoldMathsRotateOrientation;
			byOrientation.m_Expand = &_RewriteMathsRotateOrientation;
			byOrientation.m_Range = &_RangeMathsRotateOrientation;
			// The order matters to the loop below, which tells the namespaces apart by index: 1 is
			// "degrees" and 2 is "radians".
			CCompilerSymbolRegistry	*const rotateIn[3] = { root, degrees.Get(), radians.Get() };
			for (u32 i = 0; i < 3 && m.m_Ok; ++i)
			{
				const bool	inRadians = i == 2;
				const char	*help = inRadians ? kHelpRotateRadians : kHelpRotateDegrees;
				// The parameter list is empty because the axis needs an additional word that Fn
				// can't pass on. The three parameters are added one by one below, and the
				// short-circuit evaluation keeps them in the order vector, axis, angle.
				SCompilerFunctionDecl	*decl = m.Fn(*rotateIn[i], "rotate", help, f3, inRadians ? kPure : 0, {}, inRadians ? axis : axisDegrees);
				if (decl == nullptr || !m.d.Param(*decl, f3, ParamFlag_Varying) || !m.d.Param(*decl, f3, ParamFlag_Varying, 0x40000060u) ||
					!m.d.Param(*decl, f1, ParamFlag_Varying))
					return false;
				// An orientation carries no angle unit, so this form needs no conversion to
				// radians and is declared with kPure in the root as well. Its result isn't tested
				// here: a failure clears m_Ok, which ends the loop.
				if (i != 1)
					m.Fn(*rotateIn[i], "rotate", help, f3, kPure, { f3, q }, byOrientation);
			}

			// Orientations.
			m.Fn(*root, "orientation_toQuaternion", kHelpToQuaternion, f4, 0, { q }, Build(&_ExpandMathsOrientationToQuaternion));
			// This and the conversion above are inverse reinterpretations of the same four lanes.
			// Neither adds a normalising step, so a float4 that isn't of unit length stays that
			// way as an orientation.
			m.Fn(*root, "orientation_fromQuaternion", kHelpFromQuaternion, q, 0, { f4 }, Build(&_ExpandMathsOrientationFromQuaternion));
			SHooks	mult = Expand(&_RewriteMathsOrientationMult, unit);
			mult.m_Fold = &_FoldMathsOrientationMult;
			m.Fn(*root, "orientation_mult", kHelpMult, q, kPure, { q, q }, mult);
			m.Fn(*root, "orientation_invert", kHelpInvert, q, kPure, { q }, Expand(&_RewriteMathsCancelInverseOfInvert, unit));
			// The three axis functions share one rewrite hook, and the declarations pass it
			// nothing to tell them apart. The hook has to find out from the call itself which axis
			// is meant.
			m.Fn(*root, "orientation_axisSide", kHelpAxisSide, f3, kPure, { q }, Expand(&_RewriteMathsOrientationAxis, unit));
			m.Fn(*root, "orientation_axisUp", kHelpAxisUp, f3, kPure, { q }, Expand(&_RewriteMathsOrientationAxis, unit));
			m.Fn(*root, "orientation_axisForward", kHelpAxisForward, f3, kPure, { q }, Expand(&_RewriteMathsOrientationAxis, unit));
			// The interpolation is written out as operators by its build hook, hence properties 0.
			// The static range is set next to it, since Build fills in nothing but the build hook.
			SHooks	nlerp = Build(&_ExpandMathsOrientationNlerp);
			nlerp.m_StaticRange = unit;
			m.Fn(*root, "orientation_nlerp", kHelpNlerp, q, 0, { q, q, f1 }, nlerp);
			// Unlike the nlerp above, slerp has no build or rewrite hook, so it remains a call
			// unless the fold hook can evaluate it.
			SHooks	slerp;
			slerp.m_Fold = &_FoldMathsOrientationSlerp;
			slerp.m_StaticRange = unit;
			m.Fn(*root, "orientation_slerp", kHelpSlerp, q, kPure, { q, q, f1 }, slerp);

			// Noise.
			SHooks	noiseRange;
			// Shared by the noise functions that return a value. The dnoise overloads go without a
			// range, because a derivative isn't bounded the way the noise value is.
			noiseRange.m_StaticRange = unit;
			m.FloatN(*root, "noise", kHelpNoise, kPure, 1, true, noiseRange);
			// The result is as wide as the argument, with one partial derivative for each input
			// axis: dnoise(float3) returns float3, while noise(float3) returns float.
			// RegisterNoiseSignatures depends on this pairing.
			m.FloatN(*root, "dnoise", kHelpDNoise, kPure, 1, false);
			m.FloatN(*legacy, "noise", kHelpLegacyNoise, kPure, 1, true, noiseRange);
			m.FloatN(*legacy, "dnoise", kHelpLegacyDNoise, kPure, 1, false);
			m.FloatN(*fast, "noise", kHelpFastNoise, kPure, 1, true, noiseRange);

			// Bits.
			for (const SMathsReverseBitsRow &row : g_MathsReverseBitsBuiltins)
			{
				CStringView	name = row.m_Name;
				// Declared through the toolkit directly instead of Fn, so the sticky failure is
				// tested by hand. Each row becomes a function from int to int.
				SCompilerFunctionDecl	*decl = m.m_Ok ? m.d.Function(*root, name, row.m_Help.Data(), m.m_Int[0], kPure) : nullptr;
				if (decl == nullptr || !m.d.Param(*decl, m.m_Int[0], ParamFlag_Varying))
					return false;
				SHooks	h;
				// The table keeps the hook under another pointer type. Calling it after this cast
				// is defined only if the function in the row really has the FnCallExpansion
				// signature, which the compiler can't check here.
				h.m_Expand = reinterpret_cast<CCompilerIRFunctionEditor::FnCallExpansion>(row.m_Expand);
				h.m_StaticRange = row.m_Range;
				SetHooks(*decl, h);
				decl->m_BindingWord = 0;
			}
			// k is both the number of float4 parameters and the width of the result: k = 3 gives
			// hblerp(float4, float4, float4, float2) returning float3, one set of four samples per
			// result lane. The float2 cursor always comes last.
			for (u32 k = 1; k <= 4; ++k)
			{
				SCompilerFunctionDecl	*decl = m.Fn(*root, "hblerp", kHelpHBLerp, m.m_Float[k - 1], kPure, {}, SHooks(), -1);
				// Param is evaluated before m_Ok, so a failed parameter is remembered without
				// cutting the loop short. The failure then stops the next Fn call.
				for (u32 i = 0; decl != nullptr && i < k; ++i)
					m.m_Ok = m.d.Param(*decl, f4, ParamFlag_Varying) && m.m_Ok;
				if (decl == nullptr || !m.d.Param(*decl, f2, ParamFlag_Varying))
					return false;
			}
			// The index into m_Int is the lane count minus one, so m_Int[1] is int2 and m_Int[2]
			// is int3. Each decode below swaps the parameter and result types of its encode.
			m.Fn(*root, "morton_encode2", kHelpMortonEncode2, m.m_Int[0], kPure, { m.m_Int[1] });
			m.Fn(*root, "morton_encode3", kHelpMortonEncode3, m.m_Int[0], kPure, { m.m_Int[2] });
			m.Fn(*root, "morton_decode2", kHelpMortonDecode2, m.m_Int[1], kPure, { m.m_Int[0] });
			m.Fn(*root, "morton_decode3", kHelpMortonDecode3, m.m_Int[2], kPure, { m.m_Int[0] });

			// Colours.
			SHooks	blackbody, fastBlackbody;
			// The root and "accurate" versions share one range hook, and the fast version has its
			// own. The range is computed by a hook, in contrast to the fixed range given to noise.
			blackbody.m_Range = &_RangeMathsBlackbody;
			fastBlackbody.m_Range = &_RangeMathsFastBlackbody;
			m.Fn(*root, "blackbody", kHelpBlackbody, f3, kPure, { f1 }, blackbody, -1);
			m.Fn(*accurate, "blackbody", kHelpBlackbody, f3, kPure, { f1 }, blackbody, -1);
			m.Fn(*fast, "blackbody", kHelpBlackbody, f3, kPure, { f1 }, fastBlackbody, -1);
			// Each conversion gets the rewrite hook that deals with its opposite, so the two must
			// be kept crossed. The range hooks are added afterwards because Expand takes only a
			// static range.
			SHooks	toHsv = Expand(&_RewriteMathsCancelInverseOfHsvToRgb), toRgb = Expand(&_RewriteMathsCancelInverseOfRgbToHsv);
			toHsv.m_Range = &_RangeMathsRgbToHsv;
			toRgb.m_Range = &_RangeMathsHsvToRgb;
			for (u32 t : { f3, f4 })
				m.Fn(*root, "rgb2hsv", kHelpRgbToHsv, t, kPure, { t }, toHsv);
			for (u32 t : { f3, f4 })
				m.Fn(*root, "hsv2rgb", kHelpHsvToRgb, t, kPure, { t }, toRgb);

			// Safe normalisation and bias.
			CCompilerSymbolRegistry	*const precisions[3] = { root, accurate.Get(), fast.Get() };
			for (u32 p = 0; p < 3 && m.m_Ok; ++p)
			{
				const bool	isFast = p == 2;
				// Default for the third parameter, the length below which the fallback is
				// returned. It is a length, not a squared length; SafeNormalize squares it before
				// comparing.
				const float	eps = isFast ? 1.0e-8f : 1.0e-12f;
				const SHooks	hooks = Build(isFast ? &_ExpandMathsFastSafeNormalize : &_ExpandMathsSafeNormalize);
				for (u32 n = 0; n < 4; ++n)
				{
					// Fn adds just the vector parameter. The two optional ones follow below,
					// because they carry default nodes that Fn has no way to pass.
					SCompilerFunctionDecl	*decl = m.Fn(*precisions[p], "safe_normalize", kHelpSafeNormalize, m.m_Float[n], 0, { m.m_Float[n] }, hooks);
					if (decl == nullptr)
						return false;
					const float	zero = 0.0f;
					// New nodes are made for each overload, so no two declarations share a
					// default. They have no context or source location, as they belong to a
					// declaration and not to a parsed script. The fallback is a single float even
					// where its parameter is a vector.
					CCompilerASTNode	*b = CCompilerASTNodeConstant<float>::Create(nullptr, SCompilerLocation(), f1, 1, &zero);
					CCompilerASTNode	*c = CCompilerASTNodeConstant<float>::Create(nullptr, SCompilerLocation(), f1, 1, &eps);
					// Either creation can fail alone, and at this point neither node has been
					// handed to a parameter, so both are released here.
					if (b == nullptr || c == nullptr)
					{
						CCompilerASTNode::Destroy(b);
						CCompilerASTNode::Destroy(c);
						return false;
					}
					// With these defaults a call may give one, two or three arguments, the same
					// counts that SafeNormalize accepts.
					if (!m.d.Param(*decl, m.m_Float[n], ParamFlag_Varying, 0, b) || !m.d.Param(*decl, f1, ParamFlag_Varying, 0, c))
						return false;
				}
			}
			for (u32 p = 0; p < 3; ++p)
				m.FloatN(*precisions[p], "bias", kHelpBias, 0, 2, false, Build(p == 2 ? &_ExpandMathsFastBias : &_ExpandMathsBias));
			// Kept apart from m_Ok so that a keyword that fails to register doesn't prevent the
			// functions after it from being declared. The two flags meet in the return statement.
			bool	keywords = true;
			m.Keyword("deg2rad", &_ParseMathsDeg2Rad, keywords);
			m.Keyword("rad2deg", &_ParseMathsRad2Deg, keywords);

			// sRGB.
			for (u32 p = 0; p < 3; ++p)
			{
				// These overloads hold two hooks that act at different stages: the build hook
				// while the syntax tree is made, and the rewrite hook on the function's IR.
				SHooks	h = Expand(&_RewriteMathsCancelInverseOfLinearToSrgb);
				h.m_Build = p == 2 ? &_ExpandMathsFastSrgbToLinear : &_ExpandMathsSrgbToLinear;
				for (u32 t : { f3, f4 })
					m.Fn(*precisions[p], "srgb2linear", kHelpSrgbToLinear, t, 0, { t }, h);
			}
			for (u32 p = 0; p < 3; ++p)
			{
				SHooks	h = Expand(&_RewriteMathsCancelInverseOfSrgbToLinear);
				h.m_Build = p == 2 ? &_ExpandMathsFastLinearToSrgb : &_ExpandMathsLinearToSrgb;
				for (u32 t : { f3, f4 })
					m.Fn(*precisions[p], "linear2srgb", kHelpLinearToSrgb, t, 0, { t }, h);
			}
			m.Keyword("randsel", &_ParseMathsRandSel, keywords);
			m.Keyword("randsign", &_ParseMathsRandSign, keywords);
			m.Keyword("dxdF", &_ParseMathsDxdF, keywords);
			m.Keyword("dudv", &_ParseMathsDudv, keywords);

			// Time derivatives.
			for (u32 p = 0; p < 3; ++p)
				m.FloatN(*precisions[p], "dxdt", kHelpDxdt, 0, 1, false, Build(p == 2 ? &_ExpandMathsFastDxdt : &_ExpandMathsDxdt));
			// dxdT and dxdt differ only in the case of the last letter, but are separate
			// functions: their build hooks create derivative nodes of kind 2 and kind 1. The same
			// distinction applies to the keywords ixdT and ixdt.
			for (u32 p = 0; p < 3; ++p)
				m.FloatN(*precisions[p], "dxdT", kHelpDxdT, 0, 1, false, Build(p == 2 ? &_ExpandMathsFastDxdT : &_ExpandMathsDxdT));
			m.Keyword("ixdt", &_ParseMathsIxdt, keywords);
			m.Keyword("ixdT", &_ParseMathsIxdT, keywords);

			m.Fn(*root, "reflect", kHelpReflect, f3, 0, { f3, f3 }, Build(&_ExpandMathsReflect));
			return m.m_Ok && keywords;
		}

		// Describes to the compiler how to differentiate noise: for each width from float to
		// float4, the derivative is a call to dnoise on the same argument, multiplied by the
		// derivative of that argument (the chain rule). A width that fails makes the result false,
		// but the others are still tried.
		bool	RegisterNoiseSignatures()
		{
			using namespace Compiler;
			bool	ok = true;
			for (s32 t = BaseType_Float; t <= BaseType_Float4; ++t)
			{
				// One argument record serves both sides, because noise and dnoise take the same
				// parameter. Only the results differ: float for noise, and the argument's own type
				// for dnoise.
				SIntrinsicArgument	argument;
				argument.m_Type = t;
				argument.m_Name = CStringId(BaseTypeName(t)).Id();
				argument.m_Flags = ParamFlag_Varying;
				SIntrinsicSignature	signature;
				signature.m_Name = CStringId("noise").Id();
				signature.m_ReturnType = BaseType_Float;
				signature.m_Word = 0x24u;
				signature.m_DerivativeArgument = 0;
				signature.m_GradientForm = 1;
				SIntrinsicCallTemplate	derivative;
				derivative.m_Name = CStringId("dnoise").Id();
				derivative.m_ResultType = t;
				derivative.m_Flags = 0x24u;
				derivative.m_TimesDerivative = 1;
				derivative.m_Aux = kInvalidIndex;
				// The order of these three steps matters: the template must have received its
				// argument before it is moved into the signature. After the move, `derivative`
				// must not be read again.
				if (signature.m_Arguments.PushBack(argument) == kInvalidIndex || derivative.m_Arguments.PushBack(argument) == kInvalidIndex ||
					signature.m_Derivatives.PushBack(std::move(derivative)) == kInvalidIndex)
				{
					ok = false;
					continue;
				}
				// The call stands before `ok`, so the signature is registered even when an earlier
				// width has failed.
				ok = FindOrAddIntrinsicSignature(signature) && ok;
			}
			return ok;
		}
	}
}

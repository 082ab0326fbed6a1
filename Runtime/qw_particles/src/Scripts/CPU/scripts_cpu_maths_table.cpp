// The maths functions' table: orientations, noise, integers and colours, in
// the order of their link names. The "legacy." noise names are aliases: the
// same binding as the plain names.
#include "ps_scripts_cpu_maths.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			// The table is a function-local static: it is built on the first call, under the
			// language's guarantee of a single initialisation even with concurrent callers. The
			// returned view does not own the entries, and it stays valid after the call because
			// the array has static storage.
			TMemoryView<const SFunctionEntry>	MathsFunctionEntries()
			{
				// A link name is an optional prefix with a dot, the function's name, then its
				// argument types in order; the result type is not part of it. So
				// hblerp_float4_float4_float2 takes two float4 and a float2, and goes to the
				// two-colour binding. Overloads differ only by that suffix, so a binding whose
				// arguments change needs its name changed too. Some further names share a binding:
				// both rotate_float3_orientation forms, and the plain and accurate blackbody.
				static const SFunctionEntry	kEntries[] =
				{
					{ "", "radians.rotate_float3_float3_float", Bind(&_FnMathsRotateAxisAngle) },
					{ "", "rotate_float3_orientation", Bind(&_FnMathsRotateOrientation) },
					{ "", "radians.rotate_float3_orientation", Bind(&_FnMathsRotateOrientation) },
					{ "", "orientation_mult_orientation_orientation", Bind(&_FnMathsOrientationMult) },
					{ "", "orientation_invert_orientation", Bind(&_FnMathsOrientationInvert) },
					{ "", "orientation_axisSide_orientation", Bind(&_FnMathsOrientationAxisSide) },
					{ "", "orientation_axisUp_orientation", Bind(&_FnMathsOrientationAxisUp) },
					{ "", "orientation_axisForward_orientation", Bind(&_FnMathsOrientationAxisForward) },
					{ "", "orientation_slerp_orientation_orientation_float", Bind(&_FnMathsOrientationSLerp) },
					{ "", "noise_float", Bind(&_FnMathsNoise1) },
					{ "", "noise_float2", Bind(&_FnMathsNoise2) },
					{ "", "noise_float3", Bind(&_FnMathsNoise3) },
					{ "", "noise_float4", Bind(&_FnMathsNoise4) },
					{ "", "dnoise_float", Bind(&_FnMathsNoiseDerivative1) },
					{ "", "dnoise_float2", Bind(&_FnMathsNoiseDerivative2) },
					{ "", "dnoise_float3", Bind(&_FnMathsNoiseDerivative3) },
					{ "", "dnoise_float4", Bind(&_FnMathsNoiseDerivative4) },
					{ "", "legacy.noise_float", Bind(&_FnMathsNoise1) },
					{ "", "legacy.noise_float2", Bind(&_FnMathsNoise2) },
					{ "", "legacy.noise_float3", Bind(&_FnMathsNoise3) },
					{ "", "legacy.noise_float4", Bind(&_FnMathsNoise4) },
					{ "", "legacy.dnoise_float", Bind(&_FnMathsNoiseDerivative1) },
					{ "", "legacy.dnoise_float2", Bind(&_FnMathsNoiseDerivative2) },
					{ "", "legacy.dnoise_float3", Bind(&_FnMathsNoiseDerivative3) },
					{ "", "legacy.dnoise_float4", Bind(&_FnMathsNoiseDerivative4) },
					{ "", "fast.noise_float", Bind(&_FnMathsFastNoise1) },
					{ "", "fast.noise_float2", Bind(&_FnMathsFastNoise2) },
					{ "", "fast.noise_float3", Bind(&_FnMathsFastNoise3) },
					{ "", "fast.noise_float4", Bind(&_FnMathsFastNoise4) },
					{ "", "reverse_bits4_int", Bind(&_FnMathsReverseBits4) },
					{ "", "reverse_bits8_int", Bind(&_FnMathsReverseBits8) },
					{ "", "reverse_bits32_int", Bind(&_FnMathsReverseBits32) },
					{ "", "hblerp_float4_float2", Bind(&_FnMathsHBLerp1) },
					{ "", "hblerp_float4_float4_float2", Bind(&_FnMathsHBLerp2) },
					{ "", "hblerp_float4_float4_float4_float2", Bind(&_FnMathsHBLerp3) },
					{ "", "hblerp_float4_float4_float4_float4_float2", Bind(&_FnMathsHBLerp4) },
					{ "", "morton_encode2_int2", Bind(&_FnMathsMortonEncode2) },
					{ "", "morton_encode3_int3", Bind(&_FnMathsMortonEncode3) },
					{ "", "morton_decode2_int", Bind(&_FnMathsMortonDecode2) },
					{ "", "morton_decode3_int", Bind(&_FnMathsMortonDecode3) },
					{ "", "blackbody_float", Bind(&_FnMathsBlackbody) },
					{ "", "accurate.blackbody_float", Bind(&_FnMathsBlackbody) },
					{ "", "fast.blackbody_float", Bind(&_FnMathsBlackbodyFast) },
					{ "", "rgb2hsv_float3", Bind(&_FnMathsRGB2HSV) },
					{ "", "rgb2hsv_float4", Bind(&_FnMathsRGBA2HSVA) },
					{ "", "hsv2rgb_float3", Bind(&_FnMathsHSV2RGB) },
					{ "", "hsv2rgb_float4", Bind(&_FnMathsHSVA2RGBA) },
				};
				// The count comes from the array's size, so a row added or removed above needs no
				// other edit. This works only while kEntries is a real array: on a pointer the
				// division would give a wrong count.
				return TMemoryView<const SFunctionEntry>(kEntries, sizeof(kEntries) / sizeof(kEntries[0]));
			}

			// Hands over the whole table in one call and passes the registrar's result on
			// unchanged, so the caller has to check it.
			bool	RegisterMathsFunctions() { return RegisterFunctionTable(MathsFunctionEntries()); }
		}
	}
}

// Well-typed random script expressions over the maths built-ins, for the
// fuzz driver and the equivalence test: float3 ('v'), float ('f'),
// orientation ('q') and int ('i') expressions over the fields inF, inI, inV
// and inQ, with the constants the rewrites look for (whole turns, the
// identity, fixed axes, shift counts and masks).
#pragma once

#include "kr_types.h"

#include <random>
#include <string>

namespace QwScriptsTest
{
	using Flarewisp::u32;

	// A random expression of kind v (float3), f (float), q (orientation) or
	// i (int), `depth` levels at most.
	inline std::string	MathsExpression(std::mt19937 &rng, char kind, u32 depth)
	{
		auto	pick = [&](std::initializer_list<const char*> list) { return std::string(list.begin()[rng() % list.size()]); };
		auto	sub = [&](char k) { return MathsExpression(rng, k, depth - 1); };
		const bool	leaf = depth == 0 || rng() % 3 == 0;
		switch (kind)
		{
		case 'f':
			if (leaf)
				return pick({ "inF", "0.5", "0", "-0.0", "6.2831855", "6.283186", "3.1415927", "360", "1.0 / 0.0", "-inF" });
			switch (rng() % 6)
			{
			case 0:		return "noise(" + sub('v') + ")";
			case 1:		return "bias(" + sub('f') + ", " + sub('f') + ")";
			case 2:		return "deg2rad(" + sub('f') + ")";
			case 3:		return "blackbody(" + sub('f') + ").y";
			case 4:		return "(" + sub('f') + " * " + sub('f') + ")";
			default:	return "-" + sub('f');
			}
		case 'q':
			if (leaf)
				return pick({ "inQ", "orientation_fromQuaternion(float4(0, 0, 0, 1))", "orientation_fromQuaternion(float4(0, 0.6, 0, 0.8))" });
			switch (rng() % 5)
			{
			case 0:		return "orientation_invert(" + sub('q') + ")";
			case 1:		return "orientation_mult(" + sub('q') + ", " + sub('q') + ")";
			case 2:		return "orientation_slerp(" + sub('q') + ", " + sub('q') + ", " + sub('f') + ")";
			case 3:		return "orientation_nlerp(" + sub('q') + ", " + sub('q') + ", " + sub('f') + ")";
			default:	return "orientation_fromQuaternion(float4(" + sub('v') + ", " + sub('f') + "))";
			}
		case 'i':
			if (leaf)
				return pick({ "inI", "0", "24", "0xFF", "-1" });
			switch (rng() % 4)
			{
			case 0:		return "((reverse_bits32(" + sub('i') + ") >> " + pick({ "24", "28", "16", "40", "0" }) + ") & " + pick({ "0xFF", "0x1FF", "0xF" }) + ")";
			case 1:		return "(reverse_bits8(" + sub('i') + ") >> " + pick({ "5", "4", "33" }) + ")";
			case 2:		return "reverse_bits32(" + sub('i') + ")";
			default:	return "(" + sub('i') + " + " + sub('i') + ")";
			}
		default:
			if (leaf)
				return pick({ "inV", "float3(0, 1, 0)", "float3(0, 0, 2)", "float3(-3, 0, 0)", "float3(0.5, 3, 0)", "float3(inF, 0, 0)", "float3(0, 0, 0)" });
			switch (rng() % 9)
			{
			case 0:		return "rotate(" + sub('v') + ", " + sub('q') + ")";
			case 1:		return "radians.rotate(" + sub('v') + ", " + sub('v') + ", " + sub('f') + ")";
			case 2:		return "rotate(" + sub('v') + ", " + sub('v') + ", " + sub('f') + ")";
			case 3:		return "safe_normalize(" + sub('v') + ")";
			case 4:		return "reflect(" + sub('v') + ", " + sub('v') + ")";
			case 5:		return "orientation_axis" + pick({ "Side", "Up", "Forward" }) + "(" + sub('q') + ")";
			case 6:		return "rgb2hsv(hsv2rgb(" + sub('v') + "))";
			case 7:		return "srgb2linear(" + sub('v') + ")";
			default:	return "(" + sub('v') + " * " + sub('f') + ")";
			}
		}
	}
}

// Colour-space conversions on (R, G, B, A) colours, in single precision, alpha
// carried through: HSV with hue and saturation in [0, 1] (value unbounded
// above), an opponent-colour transform, luminance, the sRGB transfer curves,
// and hue/saturation/value offsets and scales. The script compiler folds
// constant "rgb2hsv"/"hsv2rgb" calls with these, so they must match the
// script functions bit for bit.
#pragma once

#include "mt_vector.h"

namespace Flarewisp
{
	namespace ColorSpace
	{
		CFloat4	RGBToHSV(const CFloat4 &rgba);
		CFloat4	HSVToRGB(const CFloat4 &hsva);
		// (B - R, (R + B)/2 - G, (R + G + B)/3, A) of the colour clamped at 0.
		CFloat4	RGBToOpponent(const CFloat4 &rgba);
		CFloat4	OpponentToRGB(const CFloat4 &xyza);
		float	Luminance(const CFloat3 &rgb);

		float	SRGBToLinear(float x);
		CFloat3	SRGBToLinear(const CFloat3 &rgb);
		CFloat4	SRGBToLinear(const CFloat4 &rgba);
		float	LinearToSRGB(float x);
		CFloat3	LinearToSRGB(const CFloat3 &rgb);
		CFloat4	LinearToSRGB(const CFloat4 &rgba);

		// Hue offset (wrapped), saturation and value offset or scaled, clamped to [0, 1].
		CFloat4	OffsetHSV(const CFloat4 &rgba, const CFloat3 &offset);
		CFloat4	OffsetHSV(const CFloat4 &rgba, float hue, float saturation, float value);
		CFloat4	ScaleHSV(const CFloat4 &rgba, const CFloat3 &hueOffsetAndScales);
	}
}

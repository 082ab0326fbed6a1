#include "hbo_color_space.h"

#include <cmath>

namespace Flarewisp
{
	namespace ColorSpace
	{
		namespace
		{
			float	_Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
			float	_Max0(float v) { return v > 0.0f ? v : 0.0f; }
			float	_Fraction(float v) { return v - std::floor(v); }

			CFloat4	_AdjustHSV(const CFloat4 &rgba, float hueOffset, float s, float v)
			{
				const CFloat4	hsv = RGBToHSV(rgba);
				return HSVToRGB(CFloat4(_Fraction(hsv.x() + hueOffset), _Clamp(s, 0.0f, 1.0f), _Clamp(v, 0.0f, 1.0f), rgba.w()));
			}
		}

		CFloat4	RGBToHSV(const CFloat4 &c)
		{
			const float	r = c.x(), g = c.y(), b = c.z();
			const float	max = r >= g ? (r >= b ? r : b) : (g >= b ? g : b);
			const float	min = r <= g ? (r <= b ? r : b) : (g <= b ? g : b);
			const float	d = max - min;
			if (d <= 0.000001f)
				return CFloat4(0.0f, 0.0f, max, c.w());
			float	h;
			if (r == max)
			{
				h = (g - b) / d;
				if (h < 0.0f)
					h += 6.0f;
			}
			else if (g == max)
				h = (b - r) / d + 2.0f;
			else
				h = (r - g) / d + 4.0f;
			return CFloat4(_Clamp(h * 0.16666667f, 0.0f, 1.0f), _Clamp(d / max, 0.0f, 1.0f), max, c.w());
		}

		CFloat4	HSVToRGB(const CFloat4 &c)
		{
			const float	s = _Clamp(c.y(), 0.0f, 1.0f);
			const float	v = _Max0(c.z());
			const float	h6 = _Fraction(c.x()) * 6.0f;
			const float	chroma = v * s;
			const float	r = v - chroma * _Clamp(2.0f - std::fabs(h6 - 3.0f), 0.0f, 1.0f);
			const float	g = v - chroma * _Clamp(std::fabs(h6 - 2.0f) - 1.0f, 0.0f, 1.0f);
			const float	b = v - chroma * _Clamp(std::fabs(h6 - 4.0f) - 1.0f, 0.0f, 1.0f);
			return CFloat4(r, g, b, c.w());
		}

		CFloat4	RGBToOpponent(const CFloat4 &c)
		{
			const float	r = _Max0(c.x()), g = _Max0(c.y()), b = _Max0(c.z());
			return CFloat4(b - r, (r + b) * 0.5f - g, (r + g + b) / 3.0f, c.w());
		}

		CFloat4	OpponentToRGB(const CFloat4 &c)
		{
			const float	m = c.y() / 3.0f + c.z();
			const float	h = c.x() * 0.5f;
			return CFloat4(_Max0(m - h), _Max0(c.z() - 2.0f * c.y() / 3.0f), _Max0(m + h), c.w());
		}

		float	Luminance(const CFloat3 &c) { return 0.212671f * c.x() + 0.71516f * c.y() + 0.072169f * c.z(); }

		float	SRGBToLinear(float x) { return x <= 0.04045f ? x * 0.07739938f : std::pow((x + 0.055f) * 0.94786733f, 2.4f); }
		float	LinearToSRGB(float x) { return x <= 0.0031308f ? x * 12.92f : std::pow(x, 0.41666666f) * 1.055f - 0.055f; }
		CFloat3	SRGBToLinear(const CFloat3 &c) { return CFloat3(SRGBToLinear(c.x()), SRGBToLinear(c.y()), SRGBToLinear(c.z())); }
		CFloat4	SRGBToLinear(const CFloat4 &c) { return CFloat4(SRGBToLinear(c.x()), SRGBToLinear(c.y()), SRGBToLinear(c.z()), c.w()); }
		CFloat3	LinearToSRGB(const CFloat3 &c) { return CFloat3(LinearToSRGB(c.x()), LinearToSRGB(c.y()), LinearToSRGB(c.z())); }
		CFloat4	LinearToSRGB(const CFloat4 &c) { return CFloat4(LinearToSRGB(c.x()), LinearToSRGB(c.y()), LinearToSRGB(c.z()), c.w()); }

		CFloat4	OffsetHSV(const CFloat4 &c, const CFloat3 &o)
		{
			const CFloat4	hsv = RGBToHSV(c);
			return _AdjustHSV(c, o.x(), hsv.y() + o.y(), hsv.z() + o.z());
		}
		CFloat4	OffsetHSV(const CFloat4 &c, float hue, float saturation, float value) { return OffsetHSV(c, CFloat3(hue, saturation, value)); }

		CFloat4	ScaleHSV(const CFloat4 &c, const CFloat3 &k)
		{
			const CFloat4	hsv = RGBToHSV(c);
			return _AdjustHSV(c, k.x(), hsv.y() * k.y(), hsv.z() * k.z());
		}
	}
}

// SParticleDeclaration::SSampler::UsageFlagsOf: which data a sampler must
// provide for the sampling functions its layer's scripts call.
#include "ps_particle_declaration.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Turns the name of a sampling function into the usage bits for the data its sampler must
		// hold. UsageFlagsOf picks the rules by sampler type: curve and image functions must match
		// a whole name, while geometry names are taken apart into an optional domain and a
		// component. The helpers work on views of the caller's text and keep no state. An unknown
		// name or a sampler type without rules gives 0.
		typedef SParticleDeclaration::SSampler	S;

		bool	_Is(CStringView s, const char *text)
		{
			const u32	n = u32(std::strlen(text));
			// The length must match as well, so "sampleCDF" is not taken for "sample".
			return s.Length() == n && std::memcmp(s.Data(), text, n) == 0;
		}

		// True, and `s` advanced past it, when `s` starts with `prefix`.
		bool	_Skip(CStringView &s, const char *prefix)
		{
			const u32	n = u32(std::strlen(prefix));
			if (s.Length() < n || std::memcmp(s.Data(), prefix, n) != 0)
				return false;
			// The view changes only on a match, so a caller can try several prefixes in turn on
			// the same text.
			s = CStringView(s.Data() + n, s.Length() - n);
			return true;
		}

		bool	_StartsWith(CStringView s, const char *prefix) { return _Skip(s, prefix); }

		// The component bit named by the rest of a geometry "sample" name;
		// false when the rest names no component.
		bool	_GeometryComponent(CStringView rest, u32 &outBit)
		{
			static const struct { const char *m_Name; u32 m_Bit; } kExact[] =
			{
				{ "Position", S::Usage_GeometryPosition }, { "Velocity", S::Usage_GeometryVelocity },
				{ "Normal", S::Usage_GeometryNormal }, { "Tangent", S::Usage_GeometryTangent },
				{ "Texcoord", S::Usage_GeometryTexcoord0 }, { "Texcoord0", S::Usage_GeometryTexcoord0 },
				{ "Color", S::Usage_GeometryColor0 }, { "Color0", S::Usage_GeometryColor0 },
				{ "PCoords", 0 },
			};
			// Exact names go before the prefixes below: "Texcoord0" finds its own bit here, while
			// "Texcoord1" falls through to the one for other sets. "PCoords" is valid with no bit
			// of its own, which is why success is returned separately from the bit.
			for (const auto &c : kExact)
			{
				if (_Is(rest, c.m_Name))
				{
					outBit = c.m_Bit;
					return true;
				}
			}
			if (_StartsWith(rest, "Texcoord"))
				outBit = S::Usage_GeometryTexcoordOther;
			else if (_StartsWith(rest, "Color"))
				outBit = S::Usage_GeometryColorOther;
			else
				return false;
			return true;
		}

		u32		_GeometryUsage(CStringView f)
		{
			// These two names are tested before the general split, which would leave
			// "PCoordsFromUV" or "DistanceField" as the component and give 0.
			if (_Is(f, "sampleSurfacePCoordsFromUV"))
				return S::Usage_GeometryPCoordsFromUV;
			if (_Is(f, "sampleDistanceField"))
				return S::Usage_GeometryDistanceField;
			CStringView	rest = f;
			if (_Skip(rest, "sample"))
			{
				u32	domain = 0;
				if (_Skip(rest, "Vertex"))
					domain = S::Usage_GeometryVertex;
				else if (_Skip(rest, "Surface"))
					domain = S::Usage_GeometrySurface;
				else if (_Skip(rest, "Volume"))
					domain = S::Usage_GeometryVolume;
				u32	component = 0;
				// "sampleSurfaceNormal" gives the surface, PCoords and normal bits. "sampleNormal"
				// has no domain and gives the last two, and "sampleSurface" alone names no
				// component and gives 0.
				return _GeometryComponent(rest, component) ? domain | S::Usage_GeometryPCoords | component : 0u;
			}
			static const struct { const char *m_Prefix; u32 m_Bits; } kOthers[] =
			{
				{ "intersect", S::Usage_GeometryIntersect }, { "project", S::Usage_GeometryProject },
				{ "contains", S::Usage_GeometryContains }, { "meshTriangleIDToVertexIDs", S::Usage_GeometrySurface },
				{ "meshTetraIDToVertexIDs", S::Usage_GeometryVolume },
			};
			for (const auto &o : kOthers)
			{
				// Only the start of the name is compared, so longer variants of these functions
				// share the same bits.
				if (_StartsWith(f, o.m_Prefix))
					return o.m_Bits;
			}
			return 0;
		}
	}

	u32	SParticleDeclaration::SSampler::UsageFlagsOf(u32 samplerType, CStringView f)
	{
		switch (samplerType)
		{
		case SamplerType_Curve:
			if (_Is(f, "sample") || _Is(f, "derive") || _Is(f, "integrate"))
				return Usage_CurveSample;
			if (_Is(f, "sampleCDF"))
				return Usage_CurveSampleCDF;
			if (_Is(f, "geodesicCursor") || _Is(f, "geodesicLength"))
				return Usage_CurveGeodesic;
			return 0;
		case SamplerType_Image:
			if (_Is(f, "sample") || _Is(f, "sampleChannel") || _Is(f, "read") || _Is(f, "readChannel"))
				return Usage_ImageSample;
			if (_Is(f, "sampleDensity") || _Is(f, "remapDensity"))
				return Usage_ImageDensity;
			return 0;
		case SamplerType_Geometry:
			return _GeometryUsage(f);
		default:
			return 0;
		}
	}
}

// The value lists of the layer compile cache's enumeration fields. Each is
// declared with its names and an explicit default of 0.
#pragma once

#include "hbo_field_properties.h"

namespace Flarewisp
{
	namespace LayerCompileCache
	{
		typedef HBO::SFieldEnumValue<s32>	SEnumValue;

		template<u32 _Count>
		HBO::TFieldDesc<s32>	EnumDesc(const SEnumValue (&values)[_Count])
		{
			HBO::TFieldDesc<s32>	desc = HBO::FieldProp_Default<s32>(0);
			for (const SEnumValue &value : values)
				desc.m_EnumValueList.PushBack(value);
			return desc;
		}

		// SParticleDeclaration::SSampler::ESamplerType; 0 has no name.
		inline constexpr SEnumValue	kSamplerTypeValues[] =
		{
			{ "AnimTrack", 1 }, { "Audio", 2 }, { "Curve", 3 }, { "EventStream", 4 }, { "Geometry", 5 },
			{ "Image", 6 }, { "ImageAtlas", 7 }, { "Grid", 8 }, { "Text", 9 }, { "VectorField", 10 },
		};
	}
}

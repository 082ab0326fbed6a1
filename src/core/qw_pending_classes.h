// The effect resource, its loader and the attribute descriptors, registered
// with Godot with no members until their own sources take their place.
#pragma once

#include <godot/classes/resource.hpp>
#include <godot/classes/resource_format_loader.hpp>

namespace Flarewisp
{
	class QWAttributeDesc : public godot::Resource
	{
		GDCLASS(QWAttributeDesc, godot::Resource)
	};

	class QWAttributeSamplerDesc : public godot::Resource
	{
		GDCLASS(QWAttributeSamplerDesc, godot::Resource)
	};

	class ResourceFormatLoaderQWEffect : public godot::ResourceFormatLoader
	{
		GDCLASS(ResourceFormatLoaderQWEffect, godot::ResourceFormatLoader)
	};

	class QWEffect : public godot::Resource
	{
		GDCLASS(QWEffect, godot::Resource)
	};
}

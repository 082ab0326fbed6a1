// The effect sources of baker_effect_sources.h over the tests' pack.
#pragma once

#include "baker_test_world.h"
#include "baker_effect_sources.h"

namespace QwBakerTest
{
	// An empty virtual path makes PackPath return the pack folder with its trailing slash,
	// "<root>/pack/". The pack holds a pointer to the world's resource manager, so the world has
	// to outlive it.
	inline SSourcePack	Pack(CBakeWorld &world) { return SSourcePack{ &world.Resources(), world.PackPath("") }; }

	inline bool	WriteMaterial(CBakeWorld &world, const char *materialPath, const char *interfacePath, std::initializer_list<const char*> features)
	{
		return WriteMaterial(Pack(world), materialPath, interfacePath, features);
	}
	inline bool	WriteFireEffect(CBakeWorld &world, const char *path = "fx/Fire.qwfx", const std::function<void(CSourceFile &fx)> &more = nullptr)
	{
		return WriteFireEffect(Pack(world), path, more);
	}
}

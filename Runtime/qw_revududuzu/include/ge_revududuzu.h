// QW-Revududuzu: mesh geometry, shapes, coordinate frames, skeletons and
// rectangle lists.
//
// The library's modules are singletons of the library tag below; each is
// started and stopped on its own until the library boot lists them.
#pragma once

#include "kr_boot.h"

namespace Flarewisp
{
	// Library tag: its configuration record is empty for now.
	class CQWRevududuzuBase
	{
	public:
		struct Config
		{
		};
	};

	typedef TBaseBootableModule<CQWRevududuzuBase>	CRevududuzuModule;

	namespace Revududuzu
	{
		CRevududuzuModule	&CoordinateFrameModule();	// "Revududuzu|CoordinateFrame"
		CRevududuzuModule	&CollidersModule();			// "Revududuzu|Colliders"
		// "Revududuzu|Mesh": the log class of the mesh code (invalid while stopped).
		CRevududuzuModule	&MeshModule();
		u32					MeshLogClass();
		// "Revududuzu|RectangleList": creates the atlas resource handler and
		// registers it with the global resource manager; shutdown undoes it.
		CRevududuzuModule	&RectangleListModule();
	}
}

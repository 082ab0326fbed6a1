// QW-Revududuzu: mesh geometry, shapes, coordinate frames, skeletons and
// rectangle lists.
//
// The library's modules are singletons of the library tag below, started in
// this order by CQWRevududuzu::Startup: coordinate frames, skeletons, meshes,
// mesh deformers, mesh resources, mesh kd-tree, shapes, colliders, rectangle
// lists. A module that fails shuts itself and every earlier one down, last
// first, and the boot reports "FAILED BOOTING Revududuzu". Shutdown stops
// them all, last first.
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

	class CQWRevududuzu
	{
	public:
		static bool		Startup(const CQWRevududuzuBase::Config &config);
		static bool		Shutdown();		// always true
		static bool		IsStarted();
	};

	namespace Revududuzu
	{
		// The module table in start-up order, null-terminated.
		CRevududuzuModule	*const *Modules();
		CRevududuzuModule	&SkeletonModule();			// "Revududuzu|Skeleton"
		u32					SkeletonLogClass();
		CRevududuzuModule	&MeshDeformersModule();		// "Revududuzu|MeshDeformers"
		u32					MeshDeformersLogClass();	// morphs and skinning streams (invalid while stopped)
		CRevududuzuModule	&MeshResourceModule();		// "Revududuzu|MeshResource"
		u32					MeshResourceLogClass();		// mesh files and resources (invalid while stopped)
		CRevududuzuModule	&MeshKdTreeModule();		// "Revududuzu|MeshKdTree"
		CRevududuzuModule	&ShapesModule();			// "Revududuzu|Shapes"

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

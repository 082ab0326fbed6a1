// Baked effects for the integration's tests, fuzz seeds and benchmarks,
// compiled through the effect compile path and written as binary ".qwb"
// bytes by the object-file writer. The runtime must be started.
//
// Version 1: one layer of constant life, drawn by a billboard whose
// material is "materials/qw_fire.qwma" and whose diffuse map is
// "textures/fire.png", with further image paths that climb out of the pack
// ("../../outside.png"), are absolute ("/tmp/qw_absolute.png"), come after
// in no order ("textures/ash.png") and repeat ("textures/fire.png");
// attributes "Colour" (float3, a colour, default
// 1, 0.5, 0.25), "Count" (int in [0, 10], default 3) and "Flags" (bool2,
// default true, false); samplers "Shape" (Geometry) and "Ramp" (Curve).
//
// Version 2, the same UIDs: "Colour" renamed "Tint" and made
// a float2; "Count" made a float with new bounds [-5, 50], default 7;
// "Flags" kept; the two sampler slots swapped ("Ramp" first).
#pragma once

#include "kr_types.h"

#include <vector>

namespace Flarewisp
{
	class QWScene;
	class QWProjectSettings;
}

namespace QwGodotTest
{
	// Registers QWAttributeDesc, QWAttributeSamplerDesc, QWEffect and
	// ResourceFormatLoaderQWEffect with Godot's class database and adds one
	// loader to ResourceLoader, once per process, as the extension's
	// initialiser will. Godot must be entered.
	void	RegisterEffectClasses();
	// RegisterEffectClasses, then QWAttributeSampler with its shape and image kinds, QWAttributeList and
	// QWEmitter3D, once per process.
	void	RegisterEmitterClasses();
	// RegisterEmitterClasses, then the audio sampler and the capture effect
	// with its instance, once per process.
	void	RegisterAudioClasses();
	// RegisterAudioClasses, then the editor classes (importer, export,
	// inspector and editor plug-ins, properties editor), once per process.
	void	RegisterEditorClasses();
	// Takes back every class and the loader the functions above registered,
	// so that the extension's own initialiser finds the class database empty;
	// the next Register call registers again.
	void	UnregisterFixtureClasses();
	// Counts the calls of UnregisterFixtureClasses: a test registering a class
	// of its own registers it again when the count has moved.
	Flarewisp::u32	FixtureGeneration();

	// What the plug-in hands the effect resource while the runtime runs: a
	// particle scene and project settings whose pack root "res://fx" is
	// mounted. The scope takes them back and frees them.
	class CEffectHostScope
	{
	public:
		CEffectHostScope();
		~CEffectHostScope();
		CEffectHostScope(const CEffectHostScope &) = delete;
		CEffectHostScope	&operator=(const CEffectHostScope &) = delete;

		bool	Ok() const { return m_Scene != nullptr && m_Settings != nullptr; }

		Flarewisp::QWScene				*m_Scene = nullptr;
		Flarewisp::QWProjectSettings	*m_Settings = nullptr;
	};

	// The bytes, empty when the compile or the write failed. A spawning
	// fixture's entry event spawns its layer, so that a started instance
	// stays in its collection while its particles live.
	std::vector<Flarewisp::u8>	BakedEffectFixture(Flarewisp::u32 version, bool spawning = false);
	// Version 1 as its source, before any compile: what a ".qwfx" of the pack holds.
	std::vector<Flarewisp::u8>	EffectSourceFixture();
	// A baked binary effect without compile caches: it loads with no connection map.
	std::vector<Flarewisp::u8>	BakedEffectWithoutMap();
}

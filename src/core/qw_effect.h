// QWEffect: the Godot resource of one baked effect (".qwb"), and
// ResourceFormatLoaderQWEffect, through which Godot's ResourceLoader opens
// such files and learns what they depend on.
//
// load(path), also the setter of the "load_path" property:
//  1. keeps the path, whatever follows but an unreadable file;
//  2. reads the whole file through the runtime's file system (no file system:
//     FAILED, the previous effect kept; no bytes: Godot's error and FAILED,
//     the previous effect kept and, when there is one, its path too, so that
//     "load_path" names the effect that plays);
//  3. when the bytes are those the held effect was read from (its object
//     file still the one registered under the path), and, in the editor, the
//     files it reads beside them (its dependencies: the meshes its shapes
//     sample, the mesh files its renderers draw, its textures...) hold the
//     bytes they held when it was read (QWDependencyStamps), keeps that
//     effect unread: it stays the held one and its emitters play on, and the
//     steps below make only what an earlier load left unmade (a scene that
//     did not exist yet, holders still to be told). The files found changed
//     are read again by the runtime's caches (QWResourceChanges), with those
//     the plug-in's file system wrote since (a re-import's meshes): on the
//     main thread before step 4, so that the effect read there gets them,
//     else by the next frame;
//  4. parses them from memory as a baked effect, binary or text (the
//     editor's debug bakes), with its connection map: the object file
//     registered under the path is taken unread only when it was read from
//     these same bytes and nothing it reads changed, else the bytes are read
//     anew (a bake re-baked on disk; a mesh of it edited, whose renderers
//     then get new material records, the mesh file imported anew). The
//     effect replaces the previous one, null included;
//  5. without an effect, or without its connection map: Godot's error and
//     FAILED (an effect refused for another coordinate system says which,
//     and that a re-import mends it); without the plug-in's scene: FAILED;
//  6. creates the material record of every renderer of every layer in the
//     scene, then installs the effect in the scene's medium collection
//     (failure: the log line "QWEffect fail to install effect: %s.");
//  7. emits "changed" when a holder was handed an instance of the effect it
//     replaced (or asked for one while there was none), so that emitters
//     instantiate the new effect: Godot reloads a cached resource in place
//     (after a re-import), setting "load_path" again on the object the
//     emitters hold. A failed load tells nobody: the emitters keep playing,
//     and the next load that installs an effect tells them.
// Godot loads no resource off its main thread, and material records load
// textures and shaders: a load on another thread (a loader thread) runs steps
// 1 to 5 there and queues steps 6 and 7 to the main thread, answering OK. Its
// step 4 builds the effect's shapes from the runtime's cached meshes while
// no publish of changed files reads one again (QWResourceChanges::CReading).
// instantiate() on the main thread runs a queued step 6 first, and its caller
// then holds the new effect: an emitter given the resource before the queued
// step ran is not told again, nor restarted.
//
// _get_dependencies lists the extension's description file first, then
// every file the effect depends on, in the effect's order, joined to the
// source pack's root and normalised; renderer materials (".qwma") are left
// out, and so is every path that is absolute in the effect or leaves the
// pack root or "res://" (a warning names it): Godot exports these files.
#pragma once

#include "qw_dependency_stamps.h"

#include "kr_locks.h"
#include "kr_refcounter.h"
#include "ps_effect.h"

#include <godot/classes/resource.hpp>
#include <godot/classes/resource_format_loader.hpp>
#include <godot/variant/packed_string_array.hpp>
#include <godot/variant/string.hpp>

namespace Flarewisp
{
	class CParticleEffectInstance;
	class QWScene;
}

namespace godot
{
	class QWEffect : public Resource
	{
		GDCLASS(QWEffect, Resource)

	public:
		static constexpr const char	*kExtensionDescription = "res://addons/flarewisp/flarewisp.gdextension";

		QWEffect() = default;
		~QWEffect() override;

		Error	load(const String &load_path);
		String	_get_load_path() const;

		Flarewisp::TRefPtr<Flarewisp::CParticleEffect>			get_effect() const;
		// A new instance in the scene's medium collection, not started; null
		// without an effect (silently) or a scene, or when the install fails.
		Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	instantiate();
		// Whether a load on another thread left its materials and install to
		// the main thread, still to run.
		bool	install_pending() const;

	protected:
		static void	_bind_methods();

	private:
		// Step 6 for the effect of `path`.
		bool	_Install(Flarewisp::CParticleEffect *effect, const String &path, Flarewisp::QWScene *scene) const;
		// Step 6 of the load on another thread, if still queued; false when
		// it ran and failed.
		bool	_RunPendingInstall();
		// Queues _FinishDeferredLoad (step 6, then "changed") to the main
		// thread, holding the resource.
		void	_QueueFinish();
		void	_FinishDeferredLoad();
		// The effect a load made (or null) becomes the held one, its install
		// left to the main thread or not.
		void	_Replace(const Flarewisp::TRefPtr<Flarewisp::CParticleEffect> &effect, bool installPending);
		// Whether holders are to be told, clearing it.
		bool	_TakeChange();
		// Whether loads stamp the files the effect reads (in the editor).
		static bool	_WatchesDependencies();

		mutable Flarewisp::CCriticalSection				m_Lock;		// the fields below
		Flarewisp::TRefPtr<Flarewisp::CParticleEffect>	m_RuntimeEffect;
		String											m_LoadPath;
		bool											m_InstallPending = false;
		// An instance was asked for since the held effect became the held
		// one (whether there was one to give or not).
		bool											m_HandedOut = false;
		// A holder was handed another effect than the held one, and
		// "changed" is still to be emitted.
		bool											m_ChangePending = false;
		// The files the held effect reads beside its bake, as they were when it
		// was read (or last found unchanged).
		Flarewisp::QWDependencyStamps					m_Dependencies;
	};

	class ResourceFormatLoaderQWEffect : public ResourceFormatLoader
	{
		GDCLASS(ResourceFormatLoaderQWEffect, ResourceFormatLoader)

	public:
		PackedStringArray	_get_recognized_extensions() const override;
		bool				_handles_type(const StringName &type) const override;
		String				_get_resource_type(const String &path) const override;
		PackedStringArray	_get_dependencies(const String &path, bool add_types) const override;
		Variant				_load(const String &path, const String &original_path, bool use_sub_threads, int32_t cache_mode) const override;

	protected:
		static void	_bind_methods() {}
	};
}

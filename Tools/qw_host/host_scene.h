// A particle scene playing one effect the way the host plays it:
//   Read    the effect file (host_effect_file.h: a regular file, read whole)
//           and its pack (its project's root under the project's settings,
//           else its folder), mounted read-only so that the files the
//           effect names (its materials) resolve inside it;
//   Start   the effect loaded (LoadEffect: a bake as it is, a source compiled
//           in memory for the CPU VM), installed in a new medium collection
//           with one view (slot 0) and the host's renderer (host_renderer.h),
//           instantiated and started at the origin.
// Frames are then the caller's: Update (the camera into the view, then
// UpdateDt + UpdateFence on Collection()), and Renderer().RenderFrame once
// the update is done. The view is what the effect's scripts see of the
// camera (view.position(), view.count(), ...) and what distance and frustum
// levels of detail are measured from; until the first Update it is the
// collection's default view (at the origin, identity matrices).
//
// Needs every library started and the CPU VM and image codec plug-ins loaded
// (RivudIrede_EditorRuntime.h).
#pragma once

#include "host_effect_file.h"
#include "host_renderer.h"

#include "kr_string.h"
#include "kr_containers_array.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"

#include <cstdio>

namespace QwHost
{
	// The effect in `bytes` (read from `path`, whose pack is open), ready
	// to install: a baked effect (one with compile caches) as it is, with the
	// connection map of its "Default" cache, else of its first; a source
	// compiled for the CPU VM, in memory (nothing read from or written to a
	// bytecode cache on disk), with the build options of the version its
	// default bake plays (CPlayedSourceBake::DefaultBakeOptions: the mode,
	// compiler switches and tags of the configuration BakeEffect bakes it
	// with), and the meshes its shapes name baked for it outside its pack
	// (CPlayedSourceBake). Null with the reason on `errors`: a bake of another
	// coordinate frame than the one its pack applies is said as that, with
	// both frames and the pack; a mesh its shapes name that does not bake, or
	// one the effect's samplers read that does not load, is named, with the
	// reader's reasons.
	PParticleEffect	LoadEffect(const char *path, const TArray<u8> &bytes, const CEffectFolder &folder, FILE *errors);

	class CHostScene : public CNonCopyable
	{
	public:
		CHostScene();
		~CHostScene();		// Close

		// False, with the reason on `errors`, when the file cannot be read
		// (no regular file, a read error, larger than kMaxEffectBytes) or its
		// folder cannot be opened.
		bool	Read(const char *path, FILE *errors);
		// False, with the reason on `errors`, when the effect read does not
		// load (LoadEffect), or the scene cannot be set up or started (no
		// layer to spawn).
		bool	Start(FILE *errors);
		// The running instance killed with its particles at once, and a new
		// one started: the effect from its beginning, in the same collection.
		bool	Restart(FILE *errors);
		// One frame of `dt` seconds seen from `camera`: the project's LOD and
		// teleport distances into the collection (when the project applied
		// changed since the last frame; none without a project), the camera
		// into view 0 (its view and view-projection matrices, the default
		// viewport, no host pointer, LOD bias 0, the global coordinate frame),
		// then the update, waited for. False while closed.
		bool	Update(const SCamera &camera, float dt);
		// Waits for the update, tears the renderer down and releases the
		// instance, the collection and the effect.
		void	Close();

		CParticleMediumCollection	&Collection() const { return *m_Collection; }
		// The effect started and its running instance (null while closed):
		// callers may set the instance's parameters or start further
		// instances of the effect in Collection().
		CParticleEffect				*Effect() const { return m_Effect.Get(); }
		CParticleEffectInstance		*Instance() const { return m_Instance.Get(); }
		// The particles of every medium of the collection (none while closed).
		u64							ParticleCount() const;
		CHostRenderer				&Renderer() { return m_Renderer; }

	private:
		bool	_StartInstance(FILE *errors);

		CString					m_Path;			// as given, for the messages
		TArray<u8>				m_Bytes;		// the effect file
		CEffectFolder			m_Folder;
		PParticleEffect			m_Effect;
		TRefPtr<CParticleMediumCollection>	m_Collection;
		u32						m_AppliedProjectScene = kInvalidIndex;	// CProjectSettings::ConfigureCollection
		CHostRenderer			m_Renderer;
		PParticleEffectInstance	m_Instance;
	};
}

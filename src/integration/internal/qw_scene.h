// QWScene: the integration's particle scene, one per Godot process (the
// plug-in creates it at start-up, after the runtime and the project
// settings, and destroys it at shutdown, after the renderer is uninstalled).
//
// It owns the runtime's medium collection (bounds on, view 0), keeps the
// views the frame collector renders (view 0 follows the camera), runs the
// frame's update, answers the runtime's ray and sphere traces against
// Godot's physics, and keeps two caches of the renderer bridge: one
// rendering-server instance per particle mesh, one QWRendererMaterial per
// runtime renderer.
//
// Threads:
// - the main thread constructs, updates and destroys the scene, sets its
//   physics space and is the only one that builds material records (Godot
//   loads resources there);
// - the render thread (batch drawers) and the update jobs (renderer caches)
//   look records up, and the render thread creates, attaches, marks,
//   detaches and frees instances (an instance's scenario is its alone):
//   both caches are guarded by one scene lock.
//   Entries never move (the maps keep each in its own node), so an instance
//   entry stays valid until FreeInstance and a record until the scene goes;
// - a record holds a reference to its renderer: records are found by the
//   renderer's address, and a freed renderer's address could otherwise be
//   given to a new renderer, which would then get the old one's record;
// - a record missing on another thread answers the scene's default record
//   (a new record's values, no material, never stored), logs one warning per
//   renderer and queues the real record's creation on the main thread
//   (a deferred call);
// - the worker threads run RayTracePacket and the audio queries. Godot's
//   physics space answers its queries through scratch arrays shared by the
//   whole space, so the packets are traced one at a time under the physics
//   lock, each ray after the one before it.
#pragma once

#include "core/qw_renderer_material.h"
#include "qw_emitter_viewports.h"

#include "ps_particle_scene.h"
#include "kr_locks.h"
#include "kr_refcounter.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"
#include "mt_matrix.h"

#include <atomic>

#include <godot/templates/hash_map.hpp>
#include <godot/variant/rid.hpp>

namespace godot
{
	class PhysicsDirectSpaceState3D;
}

namespace Flarewisp
{
	class CParticleMediumCollection;
	class CRendererDataBase;

	// One view the frame collector renders.
	struct SQWSceneView
	{
		static constexpr u32	kViewMode = 5;

		CFloat4x4	m_CameraToWorld = CFloat4x4::Identity();	// the inverse of the camera's view matrix
		bool		m_Sort = true;
		u32			m_ViewMode = kViewMode;
	};

	// The rendering-server instance of one particle mesh. Its address is the
	// address of the instance's RID.
	struct SQWSceneInstance
	{
		godot::RID	m_Instance;
		godot::RID	m_Scenario;			// where it is attached (none: detached); the render thread's
		u8			m_Drawn = 0;		// set when a drawer draws with it, cleared when the frame's render ends

		void	MarkDrawn() { __atomic_store_n(&m_Drawn, u8(1), __ATOMIC_RELAXED); }
		bool	Drawn() const { return __atomic_load_n(&m_Drawn, __ATOMIC_RELAXED) != 0; }
	};

	class QWScene : public IParticleScene
	{
	public:
		QWScene();
		~QWScene() override;
		QWScene(const QWScene &) = delete;
		QWScene	&operator=(const QWScene &) = delete;

		// The frame, on the main thread: the files changed since the last one
		// read again by the runtime's caches (QWResourceChanges), view 0 from
		// the camera (its record gets the view's inverse), the collection's
		// update with `dt` seconds, waited for. The instances are the render's
		// (AttachDrawn, DetachUndrawn).
		void	Update(const CFloat4x4 &view, const CFloat4x4 &viewProj, float dt);

		// The cached instance of a mesh, created (rendering server, drawn byte
		// clear) on first use; base, scenario and transform are the caller's.
		SQWSceneInstance	*GetOrCreateInstance(const godot::RID &mesh);
		// Frees the mesh's instance and forgets it; nothing when it has none.
		void				FreeInstance(const godot::RID &mesh);
		// Render thread. A drawer drew with the instance in this frame: it is
		// attached to the frame's scenario, with a server call only when it was
		// detached or elsewhere (Godot pairs an instance for culling anew at
		// each instance_set_scenario), and marked drawn.
		void				AttachDrawn(SQWSceneInstance &instance, const godot::RID &scenario);
		// Render thread, once a frame's render has ended: every attached
		// instance that no drawer used in it is detached (not freed; its drawer
		// attaches it again), so that a batch that stops drawing leaves the
		// frame in which it stopped, also when the frame draws into another
		// scenario than the last one; the drawn marks are cleared. A frame
		// renders once (QWFrameCollector::RenderFrame).
		void				DetachUndrawn();
		u32					InstanceCount() const;

		// The record of a renderer, built on first use on the main thread (see
		// the header for other threads). Null only for a null renderer.
		const QWRendererMaterial	*GetOrCreateMaterial(const CRendererDataBase *renderer);
		const QWRendererMaterial	&DefaultMaterial() const { return m_DefaultMaterial; }

		// The views the plug-in's render hands to the frame collector.
		TStridedMemoryView<const SQWSceneView>	SceneViews() const { return TStridedMemoryView<const SQWSceneView>(m_Views.Data(), m_Views.Count(), sizeof(SQWSceneView)); }
		CParticleMediumCollection	*MediumCollection() const { return m_MediumCollection.Get(); }

		// The viewports the emitters in the tree are in (main thread).
		QWEmitterViewports			&EmitterViewports() { return m_EmitterViewports; }
		const QWEmitterViewports	&EmitterViewports() const { return m_EmitterViewports; }

		// Set by the manager to the space of the world it simulates (the root
		// viewport's once that exists, then the emitters'); null again when
		// that world goes.
		void	SetPhysicsSpace(godot::PhysicsDirectSpaceState3D *space) { __atomic_store_n(&m_PhysicsSpace, space, __ATOMIC_RELEASE); }
		godot::PhysicsDirectSpaceState3D	*PhysicsSpace() const { return __atomic_load_n(&m_PhysicsSpace, __ATOMIC_ACQUIRE); }

		// Each enabled ray of the packet, in order, through Godot's physics
		// (a ray whose packet mask is 0 is skipped), against every collision
		// layer with no exclusion: the runtime's collision filter is a value of
		// the effect's project, not a Godot layer mask, and is not used. A ray
		// with a radius above 0 is a sphere cast. A miss changes nothing; a hit writes its distance from the
		// origin and, where asked, position, normal, the collider's instance id
		// (first tags) and 0 (second tags). With "physics/3d/run_on_separate_thread"
		// on when the scene was made (the setting takes a restart), nothing is
		// traced (Godot steps the space on its own thread while the particles
		// update), and the scene says so once.
		void	RayTracePacket(const u32 *collisionFilter, const SSweptPointsBounds &packet, SRayTraceResults &results) override;
		// The integrated manager's published audio levels; without one, none and 0.
		TMemoryView<const float * const>	GetAudioSpectrum(CStringId channelGroup, u32 &outBaseCount) override;
		TMemoryView<const float * const>	GetAudioWaveform(CStringId channelGroup, u32 &outBaseCount) override;

	private:
		struct SAnchor;
		struct SMaterialEntry
		{
			TRefPtr<const CRendererDataBase>	m_Renderer;	// keeps the address its key is taken from
			QWRendererMaterial					m_Record;
		};

		const QWRendererMaterial	*_DeferMaterial(const CRendererDataBase *renderer);
		// On the main thread: builds the records other threads asked for.
		void	_CreateDeferredMaterials();
		static void	_RunDeferred(SAnchor *anchor);

		godot::PhysicsDirectSpaceState3D	*m_PhysicsSpace = nullptr;
		CCriticalSection					m_PhysicsLock;		// one packet's queries at a time
		bool								m_PhysicsOnItsOwnThread = false;	// "physics/3d/run_on_separate_thread", read at construction
		std::atomic<bool>					m_PhysicsRefusalSaid{ false };
		QWEmitterViewports					m_EmitterViewports;
		TRefPtr<CParticleMediumCollection>	m_MediumCollection;
		u32									m_AppliedProjectScene = kInvalidIndex;	// the project's LOD and teleport distances (Update)
		TArray<SQWSceneView>				m_Views;

		mutable CRWLock							m_Lock;		// both maps and the deferred list
		godot::HashMap<u64, SMaterialEntry>		m_Materials;	// by renderer address
		godot::HashMap<s64, SQWSceneInstance>	m_Instances;	// by mesh RID id
		TArray<TRefPtr<const CRendererDataBase>>	m_DeferredMaterials;
		const QWRendererMaterial				m_DefaultMaterial;
		SAnchor									*m_Anchor = nullptr;	// what deferred calls find the scene through
	};
}

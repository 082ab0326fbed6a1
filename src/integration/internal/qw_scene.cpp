#include "qw_scene.h"
#include "qw_resource_changes.h"

#include "core/qw_failed_condition.h"
#include "core/qw_threads.h"
#include "engine/qw_logs.h"
#include "qw_manager.h"

#include "ps_mediums.h"
#include "ps_project_settings.h"
#include "ps_renderer_data.h"
#include "ge_coordinate_frame.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <atomic>

#include <godot/classes/physics_direct_space_state3d.hpp>
#include <godot/classes/physics_ray_query_parameters3d.hpp>
#include <godot/classes/physics_shape_query_parameters3d.hpp>
#include <godot/classes/project_settings.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/classes/sphere_shape3d.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/core/interface.hpp>
#include <godot/core/memory.hpp>
#include <godot/variant/callable.hpp>
#include <godot/variant/dictionary.hpp>
#include <godot/variant/packed_float32_array.hpp>
#include <godot/variant/transform3d.hpp>
#include <godot/variant/typed_array.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "src/integration/internal/qw_scene";
		constexpr const char	*kLabel = "[Flarewisp] src/integration/internal/qw_scene";

		godot::Vector3	_Vector3(const CFloat4 &v) { return godot::Vector3(v.x(), v.y(), v.z()); }

		void	_Store(CFloat4 *slots, u32 i, const godot::Vector3 &v)
		{
			if (slots == nullptr)
				return;
			slots[i].x() = float(v.x);
			slots[i].y() = float(v.y);
			slots[i].z() = float(v.z);
		}
	}

	// What deferred calls reach the scene through. It lives on Godot's
	// allocator while any queued call or the scene holds it, so a call that
	// runs after the scene (or the runtime) is gone finds no scene and does
	// nothing.
	struct QWScene::SAnchor
	{
		std::atomic<u32>		m_References{ 1 };
		std::atomic<QWScene*>	m_Scene{ nullptr };

		void	AddRef() { m_References.fetch_add(1, std::memory_order_relaxed); }
		void	Release()
		{
			if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
				godot::memdelete(this);
		}

		// A custom callable that holds one reference and runs _RunDeferred.
		godot::Callable	MakeCallable()
		{
			AddRef();
			GDExtensionCallableCustomInfo2	info = {};
			info.callable_userdata = this;
			info.token = godot::internal::token;
			info.call_func = [](void *userdata, const GDExtensionConstVariantPtr *, GDExtensionInt, GDExtensionVariantPtr, GDExtensionCallError *error)
			{
				error->error = GDEXTENSION_CALL_OK;
				QWScene::_RunDeferred(static_cast<SAnchor*>(userdata));
			};
			info.is_valid_func = [](void *) -> GDExtensionBool { return true; };
			info.free_func = [](void *userdata) { static_cast<SAnchor*>(userdata)->Release(); };
			return godot::Callable::create_custom(info);
		}
	};

	QWScene::QWScene()
	{
		m_Anchor = memnew(SAnchor);
		m_Anchor->m_Scene.store(this, std::memory_order_release);
		m_MediumCollection = Mem::New<CParticleMediumCollection>(this);
		if (m_MediumCollection == nullptr)
		{
			QWLogs::PrintConditionFalse("QWScene", kSource, __LINE__, "particle_medium_collection != nullptr");
			return;
		}
		m_MediumCollection->SetEnableBounds(true);
		m_MediumCollection->AddView();
		m_Views.PushBack(SQWSceneView());
		// The setting takes a restart of Godot: read here, on the main thread,
		// rather than by a worker amid its queries.
		const godot::ProjectSettings	*settings = godot::ProjectSettings::get_singleton();
		m_PhysicsOnItsOwnThread = settings != nullptr && bool(settings->get_setting("physics/3d/run_on_separate_thread", false));
	}

	QWScene::~QWScene()
	{
		m_Anchor->m_Scene.store(nullptr, std::memory_order_release);
		m_Anchor->Release();
		if (report_failed_condition("~QWScene", kLabel, __LINE__, m_Instances.is_empty(), "FlarewispScene being destroyed, but some visual instances remain!!") == false)
		{
			if (godot::RenderingServer *server = godot::RenderingServer::get_singleton())
			{
				for (const godot::KeyValue<s64, SQWSceneInstance> &entry : m_Instances)
					server->free_rid(entry.value.m_Instance);
			}
			m_Instances.clear();
		}
		// The collection stops its update jobs before the scene they trace goes.
		m_MediumCollection = nullptr;
		m_Materials.clear();
		m_DeferredMaterials.Clear();
		m_Views.Clear();
	}

	void	QWScene::Update(const CFloat4x4 &view, const CFloat4x4 &viewProj, float dt)
	{
		// The latest audio refresh, fixed for the whole update.
		if (QWManager *manager = QWManager::singleton)
			manager->publish_audio_buffers();
		// Files changed since the last frame (a re-import's meshes) are read
		// again before anything samples them.
		QWResourceChanges::Publish();
		if (m_MediumCollection != nullptr && !m_Views.Empty())
		{
			// The pack's LOD and teleport distances, once its project is applied.
			CProjectSettings::ConfigureCollection(*m_MediumCollection, m_AppliedProjectScene);
			CFloat4x4::Inverse(view, m_Views[0].m_CameraToWorld);
			m_MediumCollection->UpdateView(0, view, viewProj, CUint2(1), nullptr, 0, 0.0f, u32(CCoordinateFrame::GlobalFrame()));
			m_MediumCollection->UpdateDt(dt);
			m_MediumCollection->UpdateFence(CEvent::Infinite);
		}
		// Undrawn instances are detached at the end of the render that did not
		// draw them, not here: an update cannot know what the coming render
		// draws, and detaching only at the next one showed a batch that had
		// stopped drawing for one more frame, frozen.
	}

	void	QWScene::AttachDrawn(SQWSceneInstance &instance, const godot::RID &scenario)
	{
		if (instance.m_Scenario != scenario)
		{
			godot::RenderingServer::get_singleton()->instance_set_scenario(instance.m_Instance, scenario);
			instance.m_Scenario = scenario;
		}
		instance.MarkDrawn();
	}

	void	QWScene::DetachUndrawn()
	{
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		TWriteLockScope<CRWLock>	lock(m_Lock);
		for (godot::KeyValue<s64, SQWSceneInstance> &entry : m_Instances)
		{
			SQWSceneInstance	&instance = entry.value;
			if (!instance.m_Scenario.is_valid())
				continue;
			if (__atomic_exchange_n(&instance.m_Drawn, u8(0), __ATOMIC_RELAXED) == 0 && server != nullptr)
			{
				server->instance_set_scenario(instance.m_Instance, godot::RID());
				instance.m_Scenario = godot::RID();
			}
		}
	}

	SQWSceneInstance	*QWScene::GetOrCreateInstance(const godot::RID &mesh)
	{
		const s64	key = mesh.get_id();
		{
			TReadLockScope<CRWLock>	lock(m_Lock);
			if (SQWSceneInstance *entry = m_Instances.getptr(key))
				return entry;
		}
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		if (server == nullptr)
			return nullptr;
		TWriteLockScope<CRWLock>	lock(m_Lock);
		if (SQWSceneInstance *entry = m_Instances.getptr(key))
			return entry;
		SQWSceneInstance	created;
		created.m_Instance = server->instance_create();
		return &m_Instances.insert(key, created);
	}

	void	QWScene::FreeInstance(const godot::RID &mesh)
	{
		const s64					key = mesh.get_id();
		TWriteLockScope<CRWLock>	lock(m_Lock);
		SQWSceneInstance			*entry = m_Instances.getptr(key);
		if (entry == nullptr)
			return;
		if (godot::RenderingServer *server = godot::RenderingServer::get_singleton())
			server->free_rid(entry->m_Instance);
		m_Instances.erase(key);
	}

	u32	QWScene::InstanceCount() const
	{
		TReadLockScope<CRWLock>	lock(m_Lock);
		return m_Instances.size();
	}

	const QWRendererMaterial	*QWScene::GetOrCreateMaterial(const CRendererDataBase *renderer)
	{
		if (renderer == nullptr)
			return nullptr;
		const u64	key = u64(reinterpret_cast<uintptr_t>(renderer));
		{
			TReadLockScope<CRWLock>	lock(m_Lock);
			if (const SMaterialEntry *entry = m_Materials.getptr(key))
				return &entry->m_Record;
		}
		if (!QWMainThread::is_current())
			return _DeferMaterial(renderer);
		// Built outside the lock: loading may take long, and only the main
		// thread ever builds, so no other record for this key can appear meanwhile.
		SMaterialEntry	entry;
		entry.m_Renderer = renderer;
		entry.m_Record.setup_from_renderer(*renderer);
		entry.m_Record.create_material();
		TWriteLockScope<CRWLock>	lock(m_Lock);
		if (const SMaterialEntry *existing = m_Materials.getptr(key))
			return &existing->m_Record;
		return &m_Materials.insert(key, entry).m_Record;
	}

	const QWRendererMaterial	*QWScene::_DeferMaterial(const CRendererDataBase *renderer)
	{
		bool	queued = false;
		{
			TWriteLockScope<CRWLock>	lock(m_Lock);
			bool	pending = false;
			for (const TRefPtr<const CRendererDataBase> &p : m_DeferredMaterials)
				pending |= p.Get() == renderer;
			if (!pending)
				queued = m_DeferredMaterials.PushBack(TRefPtr<const CRendererDataBase>(renderer)) != kInvalidIndex;
		}
		if (queued)
		{
			CLog::Log(LogLevel_Warning, QWLogs::GodotLogClass(), "QWScene: material of a renderer requested off the main thread; created on the main thread");
			m_Anchor->MakeCallable().call_deferred();
		}
		return &m_DefaultMaterial;
	}

	void	QWScene::_RunDeferred(SAnchor *anchor)
	{
		if (QWScene *scene = anchor->m_Scene.load(std::memory_order_acquire))
			scene->_CreateDeferredMaterials();
	}

	void	QWScene::_CreateDeferredMaterials()
	{
		for (;;)
		{
			TRefPtr<const CRendererDataBase>	renderer;
			{
				TWriteLockScope<CRWLock>	lock(m_Lock);
				if (m_DeferredMaterials.Empty())
					return;
				renderer = m_DeferredMaterials.Last();
				m_DeferredMaterials.PopBack();
			}
			// A renderer that only the queue still held has left its layer:
			// its declaration may be gone, and nothing will ask for it again.
			if (renderer->RefCount() > 1)
				GetOrCreateMaterial(renderer.Get());
		}
	}

	void	QWScene::RayTracePacket(const u32 * /*collisionFilter*/, const SSweptPointsBounds &packet, SRayTraceResults &results)
	{
		// With its physics on a thread of its own, Godot steps the space there
		// while the frame's particles update, and lets it be queried only
		// during its physics ticks (the direct state is refused outside them).
		// Waiting would stall every worker for a physics step without a way to
		// know when it ends: the queries are refused instead, said once.
		if (m_PhysicsOnItsOwnThread)
		{
			if (!m_PhysicsRefusalSaid.exchange(true, std::memory_order_relaxed))
			{
				godot::_err_print_error("RayTracePacket", kSource, __LINE__,
										"Flarewisp scene queries are not answered while \"physics/3d/run_on_separate_thread\" is on: Godot steps its physics space "
										"on its own thread while the particles update. Particles do not collide; turn the setting off for them to.");
			}
			return;
		}
		// Godot's space answers every query through scratch arrays of the
		// whole space (its candidates, its shape indices): queries from two
		// workers at once overwrite each other's. One packet at a time, its
		// rays in order.
		CCriticalSectionScope	physicsLock(m_PhysicsLock);
		godot::PhysicsDirectSpaceState3D	*state = PhysicsSpace();
		if (state == nullptr)
		{
			godot::_err_print_error("RayTracePacket", kSource, __LINE__, "Parameter \"state\" is null.");
			return;
		}
		// The runtime's filter is a project's own constant (0 when its pack
		// declares none, which every scene query of such a pack passes), not a
		// set of Godot layers: read as a mask it would hide the floor from a
		// colliding effect. Every query sees every layer.
		constexpr u32	kAllLayers = 0xFFFFFFFFu;
		if (results.m_Count == 0 || results.m_Distances == nullptr)
			return;
		u32	count = results.m_Count;
		count = count < packet.m_Origins.Count() ? count : packet.m_Origins.Count();
		count = count < packet.m_Directions.Count() ? count : packet.m_Directions.Count();
		if (!packet.m_Mask.Empty())
			count = count < packet.m_Mask.Count() ? count : packet.m_Mask.Count();

		godot::Ref<godot::SphereShape3D>				sphere;
		godot::Ref<godot::PhysicsShapeQueryParameters3D>	shapeQuery;
		for (u32 i = 0; i < count; ++i)
		{
			if (!packet.m_Mask.Empty() && packet.m_Mask[i] == 0)
				continue;
			const godot::Vector3	origin = _Vector3(packet.m_Origins[i]);
			const float				length = packet.m_Directions[i].w();
			const godot::Vector3	motion = _Vector3(packet.m_Directions[i]) * length;
			const float				radius = i < packet.m_Radii.Count() ? packet.m_Radii[i] : 0.0f;
			godot::Vector3			position;
			godot::Dictionary		hit;
			if (radius > 0.0f)
			{
				if (shapeQuery.is_null())
				{
					sphere.instantiate();
					shapeQuery.instantiate();
					shapeQuery->set_shape(sphere);
					shapeQuery->set_collision_mask(kAllLayers);
				}
				sphere->set_radius(radius);
				shapeQuery->set_transform(godot::Transform3D(godot::Basis(), origin));
				shapeQuery->set_motion(motion);
				const godot::PackedFloat32Array	fractions = state->cast_motion(shapeQuery);
				if (fractions.size() < 2 || (fractions[0] >= 1.0f && fractions[1] >= 1.0f))
					continue;
				// The sphere stops at the safe fraction; what it touches is found
				// where it would first overlap.
				results.m_Distances[i] = fractions[0] * length;
				shapeQuery->set_transform(godot::Transform3D(godot::Basis(), origin + motion * fractions[1]));
				shapeQuery->set_motion(godot::Vector3());
				hit = state->get_rest_info(shapeQuery);
				if (hit.is_empty())
					continue;
				position = hit["point"];
			}
			else
			{
				const godot::Ref<godot::PhysicsRayQueryParameters3D>	query =
					godot::PhysicsRayQueryParameters3D::create(origin, origin + motion, kAllLayers, godot::TypedArray<godot::RID>());
				hit = state->intersect_ray(query);
				if (hit.is_empty())
					continue;
				position = hit["position"];
				results.m_Distances[i] = (origin - position).length();
			}
			_Store(results.m_Positions, i, position);
			_Store(results.m_Normals, i, hit["normal"]);
			if (results.m_FirstTags != nullptr)
				results.m_FirstTags[i] = u64(hit["collider_id"]);
			if (results.m_SecondTags != nullptr)
				results.m_SecondTags[i] = 0;
		}
	}

	TMemoryView<const float * const>	QWScene::GetAudioSpectrum(CStringId channelGroup, u32 &outBaseCount)
	{
		if (QWManager *manager = QWManager::singleton)
			return manager->get_audio_spectrum(channelGroup.Id(), outBaseCount);
		return IParticleScene::GetAudioSpectrum(channelGroup, outBaseCount);
	}

	TMemoryView<const float * const>	QWScene::GetAudioWaveform(CStringId channelGroup, u32 &outBaseCount)
	{
		if (QWManager *manager = QWManager::singleton)
			return manager->get_audio_waveform(channelGroup.Id(), outBaseCount);
		return IParticleScene::GetAudioWaveform(channelGroup, outBaseCount);
	}
}

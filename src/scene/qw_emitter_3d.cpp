#include "qw_emitter_3d.h"

#include "core/qw_attribute_list.h"
#include "core/qw_effect.h"
#include "core/qw_runtime_string.h"
#include "core/qw_effect_host.h"
#include "core/samplers/qw_godot_axis_shapes.h"
#include "engine/qw_logs.h"
#include "internal/qw_scene.h"

#include "ps_attributes.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <godot/classes/engine.hpp>
#include <godot/classes/viewport.hpp>
#include <godot/core/class_db.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/variant/callable_method_pointer.hpp>

using namespace Flarewisp;

namespace godot
{
	namespace
	{
		constexpr const char	*kSource = "src/scene/qw_emitter_3d";

		const StringName	&_Changed()
		{
			static const StringName	name("changed");
			return name;
		}

		void	_ReleaseTransforms(QWEmitter3D::STransforms *transforms)
		{
			if (transforms != nullptr && __atomic_sub_fetch(&transforms->m_Holders, 1u, __ATOMIC_ACQ_REL) == 0)
				Mem::Delete(transforms);
		}

		// The runtime let the instance go (the collection removed it, or its
		// effect went and it copied them out): it reads the block no more.
		// Once per start, on whichever thread the runtime lets it go.
		void	_OnInstanceLetGo(void *transforms, PParticleEffectInstance instance)
		{
			if (instance != nullptr)
				instance->m_StopNotifier.Remove(TCallbackChain<PParticleEffectInstance>::Make(transforms, &_OnInstanceLetGo));
			_ReleaseTransforms(static_cast<QWEmitter3D::STransforms*>(transforms));
		}
	}

	QWEmitter3D::QWEmitter3D()
	{
		m_Transforms = Mem::New<STransforms>();
		if (m_Transforms != nullptr)
		{
			m_Transforms->m_Current = CFloat4x4::Identity();
			m_Transforms->m_Previous = CFloat4x4::Identity();
			m_Transforms->m_Velocity = CFloat3(0.0f);
			m_Transforms->m_PreviousVelocity = CFloat3(0.0f);
			_SyncAxisShapeTransforms(false);
		}
	}

	QWEmitter3D::~QWEmitter3D()
	{
		m_EffectInstance = nullptr;
		if (m_AttributeList.is_valid())
			_ReleaseList(m_AttributeList.ptr());
		m_AttributeList = Ref<QWAttributeList>();
		if (m_Effect.is_valid() && m_Effect->is_connected(_Changed(), callable_mp(this, &QWEmitter3D::_effect_changed)))
			m_Effect->disconnect(_Changed(), callable_mp(this, &QWEmitter3D::_effect_changed));
		m_Effect = Ref<QWEffect>();
		// An instance killed in PREDELETE reads the block until the runtime
		// lets it go, updates later when its particles outlive the kill's.
		_ReleaseTransforms(m_Transforms);
		m_Transforms = nullptr;
	}

	void	QWEmitter3D::_bind_methods()
	{
		ClassDB::bind_method(D_METHOD("_set_property_list", "property_list"), &QWEmitter3D::_set_property_list);
		ClassDB::bind_method(D_METHOD("_get_property_list"), &QWEmitter3D::_get_property_list);
		ClassDB::bind_method(D_METHOD("set_effect_is_playing", "effect"), &QWEmitter3D::set_effect_is_playing);
		ClassDB::bind_method(D_METHOD("get_effect_is_playing"), &QWEmitter3D::get_effect_is_playing);
		ClassDB::bind_method(D_METHOD("set_effect", "effect"), &QWEmitter3D::set_effect);
		ClassDB::bind_method(D_METHOD("get_effect"), &QWEmitter3D::get_effect);
		ClassDB::bind_method(D_METHOD("_effect_changed"), &QWEmitter3D::_effect_changed);
		// A scene sets them in this order: the effect before the list, so that
		// the list saved arrives where the effect it describes plays (an
		// instanced sub-scene's list that the instancing scene saved, with an
		// effect of its own, among them); "is_playing" first, so that an
		// emitter saved stopped never starts while it loads.
		ADD_PROPERTY(PropertyInfo(Variant::BOOL, "is_playing", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT), "set_effect_is_playing", "get_effect_is_playing");
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "effect", PROPERTY_HINT_RESOURCE_TYPE, "QWEffect", PROPERTY_USAGE_DEFAULT), "set_effect", "get_effect");
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "attribute_list", PROPERTY_HINT_RESOURCE_TYPE, "QWAttributeList",
								  PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_ALWAYS_DUPLICATE), "_set_property_list", "_get_property_list");
		ADD_SIGNAL(MethodInfo("effect_changed"));
	}

	void	QWEmitter3D::ToMatrix(const Transform3D &transform, CFloat4x4 &out)
	{
		const Basis	&b = transform.basis;
		out[0] = CFloat4(float(b.rows[0].x), float(b.rows[1].x), float(b.rows[2].x), 0.0f);
		out[1] = CFloat4(float(b.rows[0].y), float(b.rows[1].y), float(b.rows[2].y), 0.0f);
		out[2] = CFloat4(float(b.rows[0].z), float(b.rows[1].z), float(b.rows[2].z), 0.0f);
		out[3] = CFloat4(float(transform.origin.x), float(transform.origin.y), float(transform.origin.z), 1.0f);
	}

	void	QWEmitter3D::ToAxisShapeMatrix(const CFloat4x4 &matrix, CFloat4x4 &out)
	{
		GodotAxisShapes::ShapeMatrix(matrix, out);
	}

	void	QWEmitter3D::_SyncAxisShapeTransforms(bool previousWasCurrent)
	{
		STransforms	&t = *m_Transforms;
		if (previousWasCurrent)
			t.m_AxisShapePrevious = t.m_AxisShapeCurrent;
		ToAxisShapeMatrix(t.m_Current, t.m_AxisShapeCurrent);
		if (!previousWasCurrent)
			t.m_AxisShapePrevious = t.m_AxisShapeCurrent;
	}

	//----------------------------------------------------------------------------
	// Properties

	void	QWEmitter3D::_ReleaseList(QWAttributeList *list)
	{
		list->release_emitter(this);
	}

	bool	QWEmitter3D::_DescribesEffect(const QWAttributeList &list, const CParticleEffect &effect)
	{
		// Its descriptors name the effect's declarations, in order, with their
		// types: its values and samplers sit where the instance takes them.
		const TypedArray<QWAttributeDesc>			attributes = list._get_attribute_descs();
		const TypedArray<QWAttributeSamplerDesc>	samplers = list._get_attribute_sampler_descs();
		if (attributes.size() != int64_t(effect.AttributeCount()) || samplers.size() != int64_t(effect.AttributeSamplerCount()))
			return false;
		const auto	same = [](const Object *desc, const auto *declaration, String name, int32_t type)
		{
			if (desc == nullptr || declaration == nullptr)
				return desc == nullptr && declaration == nullptr;
			return name == ToGodotString(declaration->m_ExportedName) && type == int32_t(declaration->m_ExportedType);
		};
		for (int64_t i = 0; i < attributes.size(); ++i)
		{
			const QWAttributeDesc	*desc = Object::cast_to<QWAttributeDesc>(static_cast<Object*>(attributes[i]));
			if (!same(desc, effect.AttributeDeclaration(u32(i)), desc != nullptr ? desc->_get_name() : String(), desc != nullptr ? desc->_get_type() : 0))
				return false;
		}
		for (int64_t i = 0; i < samplers.size(); ++i)
		{
			const QWAttributeSamplerDesc	*desc = Object::cast_to<QWAttributeSamplerDesc>(static_cast<Object*>(samplers[i]));
			if (!same(desc, effect.AttributeSamplerDeclaration(u32(i)), desc != nullptr ? desc->_get_name() : String(), desc != nullptr ? desc->_get_type() : 0))
				return false;
		}
		return true;
	}

	void	QWEmitter3D::_set_property_list(const Ref<QWAttributeList> &list)
	{
		// A list bound to another emitter stays that emitter's: a list shared
		// by two emitters would give the last one bound every value and
		// sampler. A preset's file is shared by path: load() gives every
		// caller that one list, which no emitter may match to its effect or
		// edit. This emitter takes a copy of its own. (Samplers that another
		// emitter follows, which a duplicate of a list holds still, the list
		// replaces by copies as it is bound.)
		const bool	foreign = list.is_valid() && list != m_AttributeList && (list->bound_to_another_emitter(this) || list->is_shared_by_path());
		const Ref<QWAttributeList>	own = foreign ? list->copy() : list;
		if (own != m_AttributeList)
		{
			const Ref<QWAttributeList>	previous = m_AttributeList;
			if (own.is_valid())
				own->set_emitter(this);
			// The editor makes an instance of a sub-scene again once that
			// sub-scene was saved, and gives it the list of the instance it
			// replaces, the user's, over the one the sub-scene gave: what the
			// user did not set on the instance is the sub-scene's as saved.
			// Only then: a game instancing a scene refills the list its node
			// has (see QWAttributeList), and a list a script assigns plays as
			// it is.
			const Engine	*engine = Engine::get_singleton();
			if (own.is_valid() && previous.is_valid() && own->follows_sub_scene() && previous->given_by_scene() && engine != nullptr && engine->is_editor_hint())
				own->take_unset_from(*previous.ptr());
			if (previous.is_valid())
				_ReleaseList(previous.ptr());
			m_AttributeList = own;
		}
		m_ListAwaitsEffect = false;
		if (own.is_null())
			return;
		// Again once the list replaced let go of this emitter, which a
		// sampler both lists hold follows still; also when the same list is
		// set again.
		own->set_emitter(this);
		// A list made for another effect (another emitter's, a preset) holds
		// its values in that effect's order, and one of this effect may come
		// from an older bake: unless it already describes the effect this
		// emitter plays, it is matched to it by exported name, as a re-import
		// matches, so that each value reaches its own attribute. Either way
		// it is this effect's list from now on, and what plays: the running
		// instance takes its values. Without an effect to match it to, the
		// effect's arrival matches it (a scene saved by earlier versions sets
		// its list first).
		const PParticleEffect	played = m_Effect.is_valid() ? m_Effect->get_effect() : PParticleEffect();
		if (played == nullptr)
		{
			m_ListAwaitsEffect = true;
			return;
		}
		own->follow_effect(m_Effect);
		if (!_DescribesEffect(*own.ptr(), *played.Get()))
			own->update_from_effect();
		else
			own->apply_to_instance();
	}

	Ref<QWAttributeList>	QWEmitter3D::_get_property_list() const
	{
		return m_AttributeList;
	}

	Ref<QWEffect>	QWEmitter3D::get_effect() const
	{
		return m_Effect;
	}

	void	QWEmitter3D::set_effect_is_playing(bool playing)
	{
		m_IsPlaying = playing;
		// Ticks stop following the node until it plays again.
		if (!playing)
			m_Tracking = false;
		if (playing)
			_start_effect();
		else
			_stop_effect();
		notify_property_list_changed();
	}

	void	QWEmitter3D::set_effect(const Ref<QWEffect> &effect)
	{
		if (effect == m_Effect)
			return;
		const Callable	handler = callable_mp(this, &QWEmitter3D::_effect_changed);
		if (m_Effect.is_valid() && m_Effect->is_connected(_Changed(), handler))
			m_Effect->disconnect(_Changed(), handler);
		if (m_EffectInstance != nullptr)
			_stop_effect();
		m_Effect = effect;
		if (effect.is_valid())
		{
			effect->connect(_Changed(), handler);
			// Its "effect_changed" handlers may free this node (a release
			// export lets a game do so): nothing of it is touched after them.
			const uint64_t	self = get_instance_id();
			_effect_changed();
			if (ObjectDB::get_instance(self) == nullptr)
				return;
			notify_property_list_changed();
			return;
		}
		update_gizmos();
		notify_property_list_changed();
	}

	void	QWEmitter3D::_effect_changed()
	{
		if (m_Effect.is_null())
		{
			_err_print_error("_effect_changed", kSource, __LINE__, "Condition \"effect.is_null()\" is true.");
			return;
		}
		if (m_EffectInstance != nullptr)
			_stop_effect();
		m_EffectInstance = m_Effect->instantiate();
		if (m_Effect->get_effect() == nullptr)
			return;		// a failed load: the list stays, nothing starts

		// The list stays, matched to the effect by exported name: one given
		// before there was an effect to match it to, whatever effect it was
		// made for, and one made for another bake of this effect (the same
		// load path). One made for the effect played before starts over from
		// the new effect's defaults.
		const Ref<QWEffect>	listEffect = m_AttributeList.is_valid() ? m_AttributeList->_get_effect() : Ref<QWEffect>();
		if (m_AttributeList.is_valid() && (m_ListAwaitsEffect || (listEffect.is_valid() && listEffect->_get_load_path() == m_Effect->_get_load_path())))
		{
			m_AttributeList->follow_effect(m_Effect);
			m_AttributeList->update_from_effect();
		}
		else
		{
			if (m_AttributeList.is_valid())
				_ReleaseList(m_AttributeList.ptr());
			m_AttributeList = QWAttributeList::default_for_emitter(this);
		}
		m_ListAwaitsEffect = false;
		if (m_IsPlaying)
			_start_effect();
		else
			_stop_effect();
		notify_property_list_changed();
		update_gizmos();
		emit_signal("effect_changed");
	}

	//----------------------------------------------------------------------------
	// Running

	SEffectStartArgs	QWEmitter3D::make_start_record() const
	{
		SEffectStartArgs	args;
		if (m_Transforms != nullptr)
		{
			args.m_WorldTransforms = &m_Transforms->m_Current;
			args.m_WorldTransformsPrevious = &m_Transforms->m_Previous;
			args.m_WorldVelocity = &m_Transforms->m_Velocity;
			args.m_WorldVelocityPrevious = &m_Transforms->m_PreviousVelocity;
		}
		args.m_Position = CFloat3(0.0f);
		args.m_Orientation = CQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
		return args;
	}

	void	QWEmitter3D::_update_transforms(double tick_seconds)
	{
		if (m_Transforms == nullptr)
			return;
		STransforms	&t = *m_Transforms;
		CFloat4x4	current;
		ToMatrix(get_global_transform(), current);
		// Untracked, the current transform is identity or stale: a move from
		// it is no motion, and the instance sees neither a jump nor a speed.
		t.m_Previous = m_Tracking ? t.m_Current : current;
		t.m_PreviousVelocity = m_Tracking ? t.m_Velocity : CFloat3(0.0f);
		t.m_Current = current;
		// Per second, as scripts and the compiler's derivatives take it; a
		// tick of no duration (a paused time scale) moves nothing.
		const float	rate = m_Tracking && tick_seconds > 0.0 ? float(1.0 / tick_seconds) : 0.0f;
		t.m_Velocity = CFloat3(current[3][0] - t.m_Previous[3][0], current[3][1] - t.m_Previous[3][1], current[3][2] - t.m_Previous[3][2]) * rate;
		_SyncAxisShapeTransforms(m_Tracking);
		m_Tracking = true;
	}

	bool	QWEmitter3D::_start_effect()
	{
		if (m_LeftTree || m_Effect.is_null())
			return false;
		// The node's transform, without a jump from the previous one.
		if (m_Transforms != nullptr)
		{
			STransforms	&t = *m_Transforms;
			if (is_inside_tree())
			{
				ToMatrix(get_global_transform(), t.m_Current);
				if (!m_Tracking)
					t.m_Velocity = CFloat3(0.0f);
				m_Tracking = true;
			}
			t.m_Previous = t.m_Current;
			t.m_PreviousVelocity = t.m_Velocity;
			_SyncAxisShapeTransforms(false);
		}
		// An instance started before the node entered the tree (a scene's
		// load) learns the node's visibility there.
		if (m_EffectInstance != nullptr && m_EffectInstance->IsRegistered())
		{
			m_EffectInstance->SetVisible(is_visible_in_tree());
			return true;
		}
		if (m_EffectInstance == nullptr)
		{
			m_EffectInstance = m_Effect->instantiate();
			if (m_EffectInstance == nullptr)
				return false;
		}
		const SEffectStartArgs	args = make_start_record();
		const bool	started = m_EffectInstance->Start(args);
		// An instance that took the transforms and is still registered (a
		// start that spawns nothing lets it go at once) holds the block until
		// the runtime lets it go, which its stop notice tells; a hold whose
		// notice cannot be listened for is kept, the block leaking rather than
		// going while an update may read it.
		if (args.m_WorldTransforms != nullptr && m_EffectInstance->Started() && m_EffectInstance->IsRegistered())
		{
			__atomic_add_fetch(&m_Transforms->m_Holders, 1u, __ATOMIC_ACQ_REL);
			m_EffectInstance->m_StopNotifier.Add(TCallbackChain<PParticleEffectInstance>::Make(m_Transforms, &_OnInstanceLetGo));
		}
		if (!started)
			return false;
		m_EffectInstance->SetVisible(is_visible_in_tree());
		if (m_AttributeList.is_valid())
			m_AttributeList->apply_to_instance();
		return true;
	}

	void	QWEmitter3D::_stop_effect()
	{
		if (m_EffectInstance == nullptr)
			return;
		m_EffectInstance->KillDeferred();
		m_EffectInstance = nullptr;
	}

	void	QWEmitter3D::_ready()
	{
		if (m_AttributeList.is_valid())
			m_AttributeList->_emitter_ready();
	}

	void	QWEmitter3D::_physics_process(double delta)
	{
		if (!m_IsPlaying)
			return;
		if (is_inside_tree())
			_update_transforms(delta);
		update_gizmos();
		if (m_AttributeList.is_valid())
			m_AttributeList->_emitter_physics_process();
	}

	void	QWEmitter3D::_notification(int what)
	{
		switch (what)
		{
		case NOTIFICATION_PREDELETE:
			if (m_EffectInstance != nullptr)
				_stop_effect();
			// Nothing may reach this node through the list once it goes.
			if (m_AttributeList.is_valid())
				_ReleaseList(m_AttributeList.ptr());
			break;
		case NOTIFICATION_ENTER_TREE:
			_CountInViewport();
			m_LeftTree = false;
			if (is_node_ready() && m_IsPlaying)
				_start_effect();
			break;
		case NOTIFICATION_EXIT_TREE:
			_CountOutOfViewport();
			m_LeftTree = true;
			m_Tracking = false;
			if (is_node_ready() && m_IsPlaying && m_EffectInstance != nullptr)
				_stop_effect();
			break;
		case NOTIFICATION_ENTER_WORLD:
			m_LeftTree = false;
			if (m_EffectInstance != nullptr && m_IsPlaying && !_start_effect())
				CLog::Log(LogLevel_Warning, QWLogs::GodotLogClass(), "QWEmitter3D Failed to start effect");
			break;
		case NOTIFICATION_VISIBILITY_CHANGED:
			if (m_EffectInstance != nullptr)
				m_EffectInstance->SetVisible(is_visible_in_tree());
			break;
		default:
			break;
		}
	}

	void	QWEmitter3D::_CountInViewport()
	{
		// Without the plug-in's scene nothing is counted, and no id is kept:
		// leaving would count out of a viewport that other emitters hold.
		QWScene			*scene = QWEffectHost::Scene();
		const Viewport	*viewport = scene != nullptr ? get_viewport() : nullptr;
		m_ViewportId = viewport != nullptr ? viewport->get_instance_id() : 0;
		if (m_ViewportId != 0)
			scene->EmitterViewports().Entered(m_ViewportId);
	}

	void	QWEmitter3D::_CountOutOfViewport()
	{
		QWScene	*scene = QWEffectHost::Scene();
		if (scene != nullptr && m_ViewportId != 0)
			scene->EmitterViewports().Left(m_ViewportId);
		m_ViewportId = 0;
	}
}

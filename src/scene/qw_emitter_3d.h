// QWEmitter3D: the scene node that plays one QWEffect.
//
// It instantiates the effect when the effect is set, starts the instance
// when it plays (and, after a removal, when it enters the tree again), and
// kills it (deferred) when it stops playing, leaves the tree or is deleted.
// Each physics tick of a playing emitter shifts the current global transform
// and velocity into the previous ones and takes the node's global transform
// (rows 0 to 2 the basis columns, row 3 the origin) and the origin's
// displacement over the tick, divided by the tick's duration, as the new
// ones: the velocity is in world units per second, the time derivative of
// the position that scripts read (effect.velocity).
//
// A start is no tick: it takes the node's transform as both the current and
// the previous one and derives no velocity from it. The velocity stays the
// last tick's while ticks follow the node (it plays in the tree); otherwise
// (before the first tick, after a pause or a stay out of the tree) the node's
// earlier transform says nothing of its motion, and the velocity is zero.
//
// The instance is told the node's visibility in the tree, at start and at
// every visibility change: hiding a parent hides the emitter's particles.
//
// While in the tree it counts in its viewport's emitters (the scene's
// QWEmitterViewports), from which the manager takes the world it draws.
//
// The instance reads those four values through pointers for as long as the
// runtime holds them, which lasts until the update that processes a kill.
// They therefore live in one block of the kernel allocator, not in the node:
// when the node is deleted after having started an instance, the block goes
// to the scene, which frees it after its next update.
//
// Its QWAttributeList (scene property "attribute_list") is bound to it; when
// the emitter drops the list or is deleted, it clears the back-pointers of
// the list and of the list's samplers that point at it. The instances of a
// packed scene are each given a duplicate of the scene's list (lists are
// local to scene); a list already bound to another emitter, or holding a
// sampler bound to another, and a preset's file (which load() shares by
// path) are copied, so that each emitter has its own; a list that does not
// describe the effect played (another effect's, a saved preset, an older
// bake's) is matched to it by exported name when bound, or, given before
// the effect, when the effect arrives. The list bound is what plays: a
// running instance takes its values at once. A scene sets "is_playing",
// "effect", then "attribute_list"; scenes saved by earlier versions set the
// list first. The list a scene saved for an instance of a sub-scene, which
// follows the sub-scene (QWAttributeList), takes what the user did not set
// on the instance from the list the sub-scene gave the emitter. The
// emitter may be freed by a handler of its own "effect_changed".
//
// Main thread only: node callbacks, property setters and signal handlers.
#pragma once

#include "kr_refcounter.h"
#include "mt_matrix.h"
#include "mt_vector.h"

#include <godot/classes/node3d.hpp>
#include <godot/classes/ref.hpp>
#include <godot/variant/transform3d.hpp>

namespace Flarewisp
{
	class CParticleEffect;
	class CParticleEffectInstance;
	struct SEffectStartArgs;
}

namespace godot
{
	class QWAttributeList;
	class QWEffect;

	class QWEmitter3D : public Node3D
	{
		GDCLASS(QWEmitter3D, Node3D)

	public:
		// What the instance reads; identity and zeros at first. The axis-shape
		// pair is the current and previous transform as the runtime's axis
		// shapes take them (ToAxisShapeMatrix), kept with them for the shape
		// samplers that follow the emitter. The block goes with its last
		// holder: the emitter, and each instance started with it until the
		// runtime lets that instance go (its particles may outlive the
		// emitter by updates).
		struct STransforms
		{
			Flarewisp::CFloat4x4	m_Current;
			Flarewisp::CFloat4x4	m_Previous;
			Flarewisp::CFloat3		m_Velocity;
			Flarewisp::CFloat3		m_PreviousVelocity;
			Flarewisp::CFloat4x4	m_AxisShapeCurrent;
			Flarewisp::CFloat4x4	m_AxisShapePrevious;
			Flarewisp::u32			m_Holders = 1;
		};

		QWEmitter3D();
		~QWEmitter3D() override;

		// A Godot transform as the runtime's matrix.
		static void	ToMatrix(const Transform3D &transform, Flarewisp::CFloat4x4 &out);
		// Such a matrix as the runtime's axis shapes (cylinders, capsules) take
		// it. They stand along the row that carries the global frame's Up
		// (row 2 in a Z-up frame) and read the frame's Right and Backward
		// from the rows that carry those, while Godot's stand along their
		// node's Y: the node's X, Y and Z rows go where the frame's Right, Up
		// and Backward are read, so that the shape sampled is the Godot shape.
		// The matrix as it is in the Y-up frames.
		static void	ToAxisShapeMatrix(const Flarewisp::CFloat4x4 &matrix, Flarewisp::CFloat4x4 &out);

		// Bound.
		void	_set_property_list(const Ref<QWAttributeList> &list);
		Ref<QWAttributeList>	_get_property_list() const;
		void	set_effect_is_playing(bool playing);
		bool	get_effect_is_playing() const { return m_IsPlaying; }
		void	set_effect(const Ref<QWEffect> &effect);
		Ref<QWEffect>	get_effect() const;
		void	_effect_changed();

		void	_ready() override;
		void	_physics_process(double delta) override;
		void	_notification(int what);

		// True when the instance runs afterwards.
		bool	_start_effect();
		void	_stop_effect();
		// One physics tick of `tick_seconds`.
		void	_update_transforms(double tick_seconds);
		// The record that hands the instance the four transform fields.
		Flarewisp::SEffectStartArgs	make_start_record() const;

		Flarewisp::CParticleEffectInstance	*effect_instance() const { return m_EffectInstance.Get(); }
		// Null only when the kernel allocator refused the block.
		const STransforms	*transforms() const { return m_Transforms; }

	protected:
		static void	_bind_methods();

	private:
		// Clears the back-pointers of the list and its samplers that point here.
		void	_ReleaseList(QWAttributeList *list);
		// Whether the list's descriptors are those of the effect's
		// declarations, in order: its values stand where the effect takes them.
		static bool	_DescribesEffect(const QWAttributeList &list, const Flarewisp::CParticleEffect &effect);
		// Counts the node in and out of its viewport's emitters (the scene's
		// record of which world the manager draws).
		void	_CountInViewport();
		void	_CountOutOfViewport();
		// The axis-shape pair once the current transform changed: the
		// previous one is the last current one when `previousWasCurrent`
		// (tracked ticks), else the new current one; only that is remapped.
		void	_SyncAxisShapeTransforms(bool previousWasCurrent);

		Ref<QWAttributeList>		m_AttributeList;
		Ref<QWEffect>				m_Effect;
		Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	m_EffectInstance;
		STransforms					*m_Transforms = nullptr;
		bool						m_IsPlaying = true;
		bool						m_LeftTree = false;
		bool						m_Tracking = false;		// the current transform is the last tick's or start's of a node playing in the tree
		bool						m_ListAwaitsEffect = false;	// the list was given while no loaded effect could match it
		uint64_t					m_ViewportId = 0;		// the viewport it was counted in, while in the tree
	};
}

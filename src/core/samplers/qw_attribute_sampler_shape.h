// QWAttributeSamplerShape: the shape a game gives an effect's shape
// attribute samplers: a Shape3D (box, capsule, cylinder, sphere, convex or
// concave polygon), a Mesh, or the mesh of a MeshInstance3D at "node_path"
// (resolved from the owning emitter once it is ready).
//
// What it is given becomes a runtime shape inside a shape sampler descriptor
// that the base hands to the effect instance. Meshes and polygon shapes
// become one runtime mesh of all their triangle surfaces, with their
// normals, UVs and colours (qw_godot_shape_mesh.h), which the mesh shape
// holds with the structures it samples through. The descriptor follows no
// transform, the emitter's (TRANSFORM_PARENT) or the tracked node's
// (TRANSFORM_NODE, two matrices refreshed every physics tick); without an
// owner it follows none, so it never reads a freed emitter's matrices.
// Capsules and cylinders follow those matrices as the runtime's axis shapes
// take them (QWEmitter3D::ToAxisShapeMatrix), so that they stand along their
// node's Y whatever the pack's up axis, for every query (qw_godot_axis_shapes.h);
// where that is not Y, "none" is the identity so placed. Their own bounds
// (boundsMin, boundsMax) are likewise the node's: the height on Y.
//
// Meshes are outside input: a surface whose indices leave the vertex array,
// or whose index or vertex count is no whole number of triangles, is
// refused and the previous runtime shape kept. Every rebuild emits this
// resource's "changed", so that the emitter passes the new descriptor on.
// Main thread only; the instance reads the descriptor and the matrices on
// worker threads after the tick.
#pragma once

#include "core/samplers/qw_attribute_sampler.h"

#include "mt_matrix.h"

#include <godot/variant/node_path.hpp>

namespace godot
{
	class MeshInstance3D;
}

namespace Flarewisp
{
	class CMeshKdTree;
	class CShapeDescriptor;
	class CParticleSamplerDescriptor_Shape_Default;

	class QWAttributeSamplerShape : public QWAttributeSampler
	{
		GDCLASS(QWAttributeSamplerShape, QWAttributeSampler)

	public:
		enum TransformMode : int32_t { TRANSFORM_NONE = 0, TRANSFORM_PARENT = 1, TRANSFORM_NODE = 2 };
		enum SampleMode : int32_t { SAMPLE_SHAPE = 0, SAMPLE_NODE = 1 };

		QWAttributeSamplerShape();
		~QWAttributeSamplerShape() override;

		// Anything but a Shape3D or a Mesh is refused and nothing changes.
		void	set_shape(const godot::Ref<godot::Resource> &shape);
		godot::Ref<godot::Resource>	get_shape() const { return m_ShapeResource; }
		void	set_transform_mode(TransformMode mode);
		TransformMode	get_transform_mode() const { return m_TransformMode; }
		void	set_sample_mode(SampleMode mode);
		SampleMode	get_sample_mode() const { return m_SampleMode; }
		void	set_node_path(const godot::NodePath &path);
		// As set, whether or not it resolves to a tracked node (tracked_node()).
		godot::NodePath	get_node_path() const;

		// Rebuilds the runtime shape and the descriptor.
		void	_changed();
		void	_update_node();
		void	update_transforms();

		void	set_emitter(godot::QWEmitter3D *emitter) override;
		void	_emitter_physics_process() override;
		void	_emitter_ready() override;

		CShapeDescriptor	*runtime_shape() const { return m_Shape.Get(); }
		godot::MeshInstance3D	*tracked_node() const;
		const CFloat4x4		&current_matrix() const { return m_Current; }
		const CFloat4x4		&previous_matrix() const { return m_Previous; }
		// The same two as a capsule or a cylinder takes them.
		const CFloat4x4		&current_axis_shape_matrix() const { return m_AxisShapeCurrent; }
		const CFloat4x4		&previous_axis_shape_matrix() const { return m_AxisShapePrevious; }
		// The mesh shape's kd-tree; null for other shapes.
		const CMeshKdTree	*kd_tree() const;

	protected:
		static void	_bind_methods();

	private:
		CParticleSamplerDescriptor_Shape_Default	*_Descriptor() const;
		void	_ClearTransforms();
		// A capsule or a cylinder: it reads its matrices as an axis shape.
		bool	_IsAxisShape() const;
		bool						m_OwnerReady = false;
		TRefPtr<CShapeDescriptor>	m_Shape;
		godot::Ref<godot::Resource>	m_ShapeResource;
		// The tracked node by id: a node freed meanwhile is no longer tracked.
		uint64_t					m_NodeId = 0;
		godot::NodePath				m_NodePath;
		TransformMode					m_TransformMode = TRANSFORM_NONE;
		SampleMode						m_SampleMode = SAMPLE_SHAPE;
		CFloat4x4					m_Previous = CFloat4x4::Identity();
		CFloat4x4					m_Current = CFloat4x4::Identity();
		CFloat4x4					m_AxisShapePrevious = CFloat4x4::Identity();
		CFloat4x4					m_AxisShapeCurrent = CFloat4x4::Identity();
		CFloat4x4					m_AxisShapeIdentity = CFloat4x4::Identity();	// "none" for an axis shape
	};
}

VARIANT_ENUM_CAST(Flarewisp::QWAttributeSamplerShape::TransformMode)
VARIANT_ENUM_CAST(Flarewisp::QWAttributeSamplerShape::SampleMode)

/*
 * Builds a runtime shape from a Godot shape, a mesh or a tracked node's mesh, and wraps it in a
 * descriptor that points at the matrices to follow. Changes of the source meet in _changed(),
 * which replaces m_Shape and the descriptor, has update_transforms() choose the matrix pointers,
 * and emits. A node path is only stored until _emitter_ready(); from then on _update_node()
 * resolves it and stores the node's id. The physics tick rewrites matrix values in place, so the
 * pointers need choosing again only when the descriptor, mode, node or emitter changes.
 */
#include "qw_attribute_sampler_shape.h"
#include "qw_godot_shape_mesh.h"

#include "core/qw_failed_condition.h"
#include "scene/qw_emitter_3d.h"

#include "ge_shape_box.h"
#include "ge_shape_capsule.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_mesh.h"
#include "ge_shape_sphere.h"
#include "ps_samplers_shape.h"
#include "kr_mem.h"

#include <godot/classes/box_shape3d.hpp>
#include <godot/classes/capsule_shape3d.hpp>
#include <godot/classes/concave_polygon_shape3d.hpp>
#include <godot/classes/convex_polygon_shape3d.hpp>
#include <godot/classes/cylinder_shape3d.hpp>
#include <godot/classes/mesh.hpp>
#include <godot/classes/mesh_instance3d.hpp>
#include <godot/classes/shape3d.hpp>
#include <godot/classes/sphere_shape3d.hpp>
#include <godot/core/class_db.hpp>
#include <godot/variant/callable.hpp>
#include <godot/variant/dictionary.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "src/core/samplers/qw_attribute_sampler_shape";
		constexpr const char	*kLabel = "[Flarewisp] src/core/samplers/qw_attribute_sampler_shape";
		constexpr const char	*kFailed = "Method/function failed.";

		// The caller's storage owns the text, so the returned pointer is good only while that
		// storage lives and is not reassigned.
		const char	*_ClassName(const godot::Object *object, godot::CharString &storage)
		{
			storage = object->get_class().utf8();
			return storage.get_data();
		}

		// Names the bound method "changed", which _bind_methods() maps to _changed(). Equal object
		// and name make equal callables, so a new one serves to test for or remove an older
		// connection.
		godot::Callable	_ChangedCallable(godot::Object *self) { return godot::Callable(self, "changed"); }

		// The descriptor of a Godot capsule or cylinder. Its matrices are placed
		// for the runtime's axis shapes (QWEmitter3D::ToAxisShapeMatrix), whose
		// own bounds put the height on the frame's Up; the shape's own bounds
		// are its node's, where Godot stands it along Y in every frame.
		class CAxisShapeSamplerDescriptor : public CParticleSamplerDescriptor_Shape_Default
		{
		public:
			explicit CAxisShapeSamplerDescriptor(CShapeDescriptor *shape) : CParticleSamplerDescriptor_Shape_Default(shape) {}

			bool	GetBoundsMin(const TStridedMemoryView<CFloat3> &out) const override
			{
				// The base runs first and decides whether the view is acceptable; if it refuses,
				// the fill is skipped and false is returned. Otherwise its values are overwritten.
				return CParticleSamplerDescriptor_Shape_Default::GetBoundsMin(out) && _FillNodeBounds(out, false);
			}
			bool	GetBoundsMax(const TStridedMemoryView<CFloat3> &out) const override
			{
				return CParticleSamplerDescriptor_Shape_Default::GetBoundsMax(out) && _FillNodeBounds(out, true);
			}

		private:
			// Over a view the base accepted: the shape's bounds through the
			// identity placed as the node's matrices are.
			bool	_FillNodeBounds(const TStridedMemoryView<CFloat3> &out, bool max) const
			{
				CAABB		local;
				m_Shape->LocalBounds(local);
				CFloat4x4	placed;
				godot::QWEmitter3D::ToAxisShapeMatrix(CFloat4x4::Identity(), placed);
				// Where the pack's up axis is Z, a cylinder of radius 1 and height 4 has its 4
				// units along Z in its local bounds; the placed box has them along Y.
				const CAABB	box = CShapeDescriptor::BoundsThrough(local, placed);
				// The bounds belong to the shape and not to a particle, so every element gets the
				// same corner.
				for (u32 i = 0; i < out.Count(); ++i)
					out[i] = max ? box.m_Max : box.m_Min;
				return true;
			}
		};
	}

	QWAttributeSamplerShape::QWAttributeSamplerShape() = default;

	QWAttributeSamplerShape::~QWAttributeSamplerShape()
	{
		// An instance may still hold the descriptor and its shape: a mesh shape
		// holds its own mesh, with every structure it samples through.
		m_SamplerDescriptor = nullptr;
		m_Shape = nullptr;
		m_ShapeResource.unref();
	}

	void	QWAttributeSamplerShape::_bind_methods()
	{
		using godot::ClassDB;
		using godot::D_METHOD;
		using godot::PropertyInfo;
		using godot::Variant;
		BIND_ENUM_CONSTANT(TRANSFORM_NONE);
		BIND_ENUM_CONSTANT(TRANSFORM_PARENT);
		BIND_ENUM_CONSTANT(TRANSFORM_NODE);
		BIND_ENUM_CONSTANT(SAMPLE_SHAPE);
		BIND_ENUM_CONSTANT(SAMPLE_NODE);
		ClassDB::bind_method(D_METHOD("_set_shape", "shape"), &QWAttributeSamplerShape::set_shape);
		ClassDB::bind_method(D_METHOD("_get_shape"), &QWAttributeSamplerShape::get_shape);
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "shape", godot::PROPERTY_HINT_NONE, "", godot::PROPERTY_USAGE_STORAGE | godot::PROPERTY_USAGE_ALWAYS_DUPLICATE),
					 "_set_shape", "_get_shape");
		ClassDB::bind_method(D_METHOD("_set_transform_mode", "transform_mode"), &QWAttributeSamplerShape::set_transform_mode);
		ClassDB::bind_method(D_METHOD("_get_transform_mode"), &QWAttributeSamplerShape::get_transform_mode);
		// The hint's names follow the enum's values: None is 0, Parent 1, Node 2. A reordering of
		// either must be matched in the other.
		ADD_PROPERTY(PropertyInfo(Variant::INT, "transform_mode", godot::PROPERTY_HINT_ENUM, "None,Parent,Node", godot::PROPERTY_USAGE_STORAGE),
					 "_set_transform_mode", "_get_transform_mode");
		ClassDB::bind_method(D_METHOD("_set_sample_mode", "sample_mode"), &QWAttributeSamplerShape::set_sample_mode);
		ClassDB::bind_method(D_METHOD("_get_sample_mode"), &QWAttributeSamplerShape::get_sample_mode);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "sample_mode", godot::PROPERTY_HINT_ENUM, "Shape,Node", godot::PROPERTY_USAGE_STORAGE),
					 "_set_sample_mode", "_get_sample_mode");
		ClassDB::bind_method(D_METHOD("_set_node_path", "node_path"), &QWAttributeSamplerShape::set_node_path);
		ClassDB::bind_method(D_METHOD("_get_node_path"), &QWAttributeSamplerShape::get_node_path);
		ADD_PROPERTY(PropertyInfo(Variant::NODE_PATH, "node_path", godot::PROPERTY_HINT_NODE_TYPE, "MeshInstance3D", godot::PROPERTY_USAGE_STORAGE),
					 "_set_node_path", "_get_node_path");
		ClassDB::bind_method(D_METHOD("changed"), &QWAttributeSamplerShape::_changed);
	}

	CParticleSamplerDescriptor_Shape_Default	*QWAttributeSamplerShape::_Descriptor() const
	{
		// Only this class fills the base's descriptor, always with this kind.
		return static_cast<CParticleSamplerDescriptor_Shape_Default*>(m_SamplerDescriptor.Get());
	}

	godot::MeshInstance3D	*QWAttributeSamplerShape::tracked_node() const
	{
		if (m_NodeId == 0)
			return nullptr;
		// The id of a freed node yields null here, so callers test the result instead of holding a
		// pointer that could dangle.
		return godot::Object::cast_to<godot::MeshInstance3D>(godot::ObjectDB::get_instance(m_NodeId));
	}

	//----------------------------------------------------------------------------

	void	QWAttributeSamplerShape::set_shape(const godot::Ref<godot::Resource> &shape)
	{
		// Null is let through, as it clears the shape. Every Shape3D passes too, though _changed()
		// builds only some kinds.
		if (shape.is_valid() && godot::Object::cast_to<godot::Shape3D>(shape.ptr()) == nullptr && godot::Object::cast_to<godot::Mesh>(shape.ptr()) == nullptr)
		{
			godot::CharString	name;
			report_error("set_shape", kSource, __LINE__, kFailed, "Cannot use %s as a shape to sample.", _ClassName(shape.ptr(), name));
			return;
		}
		const godot::StringName	changedSignal("changed");
		const godot::Callable	rebuild = _ChangedCallable(this);
		// Setting the same resource again keeps its connection and just rebuilds; only a different
		// one is disconnected.
		if (m_ShapeResource.is_valid() && m_ShapeResource != shape && m_ShapeResource->is_connected(changedSignal, rebuild))
			m_ShapeResource->disconnect(changedSignal, rebuild);
		m_ShapeResource = shape;
		// Null ends here and does not go on to _changed(), which would take a tracked node's mesh
		// back as the shape.
		if (m_ShapeResource.is_null())
		{
			m_SamplerDescriptor = nullptr;
			emit_changed();
			return;
		}
		if (!m_ShapeResource->is_connected(changedSignal, rebuild))
			m_ShapeResource->connect(changedSignal, rebuild);
		_changed();
	}

	void	QWAttributeSamplerShape::_changed()
	{
		if (godot::MeshInstance3D *node = tracked_node())
		{
			const godot::Ref<godot::Mesh>	mesh = node->get_mesh();
			// A tracked node's mesh overrides the stored resource. set_shape() stores it and calls
			// back into this method, where the pointers now match and the build goes on; the
			// return keeps this outer call from building and emitting again. A node without a mesh
			// leaves the stored resource in use.
			if (mesh.is_valid() && m_ShapeResource.ptr() != mesh.ptr())
			{
				set_shape(mesh);
				return;
			}
		}
		if (m_ShapeResource.is_null())
		{
			m_SamplerDescriptor = nullptr;
			emit_changed();
			return;
		}
		godot::Resource	*resource = m_ShapeResource.ptr();
		if (const godot::BoxShape3D *box = godot::Object::cast_to<godot::BoxShape3D>(resource))
		{
			const godot::Vector3	size = box->get_size();
			// The box's full side lengths are passed on, not halved.
			m_Shape = Mem::New<CShapeDescriptor_Box>(CFloat3(size.x, size.y, size.z));
		}
		else if (const godot::CapsuleShape3D *capsule = godot::Object::cast_to<godot::CapsuleShape3D>(resource))
		{
			// Godot's height spans the caps; the runtime's is between the cap
			// centres.
			const float	radius = capsule->get_radius();
			const float	body = capsule->get_height() - 2.0f * radius;
			// Height 2 with radius 0.5 gives a body of 1. Height 1 with the same radius gives 0,
			// and the clamp keeps rounding from making it negative.
			m_Shape = Mem::New<CShapeDescriptor_Capsule>(radius, body > 0.0f ? body : 0.0f, 0.0f);
		}
		else if (const godot::CylinderShape3D *cylinder = godot::Object::cast_to<godot::CylinderShape3D>(resource))
			m_Shape = Mem::New<CShapeDescriptor_Cylinder>(cylinder->get_radius(), cylinder->get_height(), 0.0f);
		else if (const godot::SphereShape3D *sphere = godot::Object::cast_to<godot::SphereShape3D>(resource))
			m_Shape = Mem::New<CShapeDescriptor_Sphere>(sphere->get_radius(), 0.0f);
		else if (godot::Object::cast_to<godot::ConvexPolygonShape3D>(resource) != nullptr
				 || godot::Object::cast_to<godot::ConcavePolygonShape3D>(resource) != nullptr
				 || godot::Object::cast_to<godot::Mesh>(resource) != nullptr)
		{
			const PMeshNew	triangles = GodotShapeMesh::Build(*resource);
			// Leaves m_Shape and the descriptor as the pair they were and emits nothing, although
			// m_ShapeResource already names the new resource.
			if (triangles == nullptr)
				return;
			const TRefPtr<CShapeDescriptor_Mesh>	mesh = Mem::New<CShapeDescriptor_Mesh>(triangles.Get(), CFloat3(1.0f), u32(CShapeDescriptor_Mesh::SamplingMode_Uniform), 0u, 0u);
			if (mesh == nullptr)
			{
				godot::_err_print_error("_changed", kLabel, __LINE__, "Condition \"desc != nullptr\" is false.");
				return;
			}
			// Assigned only once the mesh shape exists, so that the early returns above cannot
			// part the shape from its descriptor.
			m_Shape = mesh.Get();
		}
		else
		{
			// Reached by the Shape3D kinds without a branch above, such as a height map; the
			// earlier runtime shape and descriptor stay.
			godot::CharString	name;
			report_error("_changed", kSource, __LINE__, kFailed, "Could not create QWAttributeSamplerShape from shape %s", _ClassName(resource, name));
			return;
		}
		// Must follow the assignment of m_Shape, whose type _IsAxisShape() reads. The descriptor
		// is a new object on each rebuild, so one that an instance still holds is not altered.
		if (_IsAxisShape())
			m_SamplerDescriptor = Mem::New<CAxisShapeSamplerDescriptor>(m_Shape.Get());
		else
			m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor_Shape_Default>(m_Shape.Get());
		// The new descriptor needs its matrix pointers before listeners hear of it and hand it on.
		update_transforms();
		emit_changed();
	}

	const CMeshKdTree	*QWAttributeSamplerShape::kd_tree() const
	{
		const CShapeDescriptor	*shape = m_Shape.Get();
		// The type test is what makes the downcast valid.
		return shape != nullptr && shape->ShapeType() == ShapeType_Mesh ? static_cast<const CShapeDescriptor_Mesh*>(shape)->KdTree() : nullptr;
	}

	//----------------------------------------------------------------------------

	void	QWAttributeSamplerShape::_ClearTransforms()
	{
		if (CParticleSamplerDescriptor_Shape_Default *descriptor = _Descriptor())
		{
			// Null pointers are how the descriptor is told to follow no transform.
			descriptor->m_Transforms = nullptr;
			descriptor->m_PrevTransforms = nullptr;
		}
	}

	bool	QWAttributeSamplerShape::_IsAxisShape() const
	{
		const CShapeDescriptor	*shape = m_Shape.Get();
		return shape != nullptr && (shape->ShapeType() == ShapeType_Capsule || shape->ShapeType() == ShapeType_Cylinder);
	}

	// Chooses which matrices the descriptor points at and copies none, except for the placed
	// identity. The targets are members of this sampler or of the emitter, so they must outlive
	// their use through the descriptor.
	void	QWAttributeSamplerShape::update_transforms()
	{
		CParticleSamplerDescriptor_Shape_Default	*descriptor = _Descriptor();
		if (descriptor == nullptr)
			return;
		// Capsules and cylinders read the matrices placed for the runtime's
		// axis shapes: without that, a pack whose up axis is Z would lay them
		// along their node's Z.
		const bool			axis = _IsAxisShape();
		godot::QWEmitter3D	*emitter = get_emitter();
		// Without an emitter even TRANSFORM_NODE is treated as none.
		if (emitter == nullptr || m_TransformMode == TRANSFORM_NONE)
		{
			_ClearTransforms();
			const CFloat4x4	identity = CFloat4x4::Identity();
			godot::QWEmitter3D::ToAxisShapeMatrix(identity, m_AxisShapeIdentity);
			// If placing leaves the identity's first three vectors unchanged, null pointers
			// already say the same and are kept.
			const bool	placed = !(m_AxisShapeIdentity[0] == identity[0] && m_AxisShapeIdentity[1] == identity[1] && m_AxisShapeIdentity[2] == identity[2]);
			if (axis && placed)
			{
				descriptor->m_Transforms = &m_AxisShapeIdentity;
				// The same matrix serves as current and previous, so the shape shows no movement
				// between frames.
				descriptor->m_PrevTransforms = &m_AxisShapeIdentity;
			}
			return;
		}
		switch (m_TransformMode)
		{
		case TRANSFORM_PARENT:
		{
			const godot::QWEmitter3D::STransforms	*transforms = emitter->transforms();
			// An emitter that has no transforms yet gives null pointers, the same as following
			// none.
			descriptor->m_Transforms = transforms == nullptr ? nullptr : axis ? &transforms->m_AxisShapeCurrent : &transforms->m_Current;
			descriptor->m_PrevTransforms = transforms == nullptr ? nullptr : axis ? &transforms->m_AxisShapePrevious : &transforms->m_Previous;
			break;
		}
		case TRANSFORM_NODE:
		{
			// With no node tracked the tick does not refresh the matrices, so the descriptor is
			// not pointed at them.
			const bool	tracked = tracked_node() != nullptr;
			descriptor->m_Transforms = !tracked ? nullptr : axis ? &m_AxisShapeCurrent : &m_Current;
			descriptor->m_PrevTransforms = !tracked ? nullptr : axis ? &m_AxisShapePrevious : &m_Previous;
			break;
		}
		default:
			// A value outside the enum is stored by set_transform_mode() as given and ends here,
			// with the pointers left as they were.
			report_error("update_transforms", kSource, __LINE__, kFailed, "Selected transform mode '%d' for QWAttributeSamplerShape is unimplemented", int(m_TransformMode));
			break;
		}
	}

	void	QWAttributeSamplerShape::set_transform_mode(TransformMode mode)
	{
		m_TransformMode = mode;
		// Only pointers inside the existing descriptor change, so no "changed" is emitted.
		update_transforms();
	}

	void	QWAttributeSamplerShape::set_sample_mode(SampleMode mode)
	{
		if (mode == SAMPLE_SHAPE)
			m_NodeId = 0;
		// Following a node makes sense only while one is sampled, so leaving SAMPLE_NODE also
		// drops TRANSFORM_NODE.
		if (mode != SAMPLE_NODE && m_TransformMode == TRANSFORM_NODE)
		{
			m_TransformMode = TRANSFORM_NONE;
			_ClearTransforms();
		}
		m_SampleMode = mode;
		emit_changed();
	}

	void	QWAttributeSamplerShape::set_node_path(const godot::NodePath &path)
	{
		m_NodePath = path;
		// Before the owner is ready the path is only stored; _emitter_ready() resolves it later.
		if (m_OwnerReady)
			_update_node();
	}

	godot::NodePath	QWAttributeSamplerShape::get_node_path() const
	{
		// The path as set, resolved or not: it is what a copy (a list of its
		// own for another instance of a scene) and a save take, and nothing
		// resolves it before the owner is ready.
		return m_NodePath;
	}

	void	QWAttributeSamplerShape::_update_node()
	{
		if (m_NodePath.is_empty())
		{
			if (m_NodeId != 0)
			{
				// Zeroed before the rebuild, or _changed() would still find the node and take its
				// mesh. The rebuild then uses m_ShapeResource, the last resource that set_shape()
				// stored.
				m_NodeId = 0;
				_changed();
			}
			return;
		}
		godot::QWEmitter3D	*parent = get_emitter();
		if (parent == nullptr)
		{
			godot::_err_print_error("_update_node", kSource, __LINE__, "Parameter \"parent\" is null.");
			return;
		}
		// The path is relative to the emitter: "../Body" names a sibling of it.
		godot::Node	*newNode = parent->get_node(m_NodePath);
		// The null test comes first because a failed lookup would equal an untracked node, both
		// being null, and skip the error below.
		if (newNode != nullptr && newNode == tracked_node())
			return;
		const godot::String	path(m_NodePath);
		// A path that fails here or in the class test leaves the node tracked so far in place.
		if (newNode == nullptr)
		{
			report_error("_update_node", kSource, __LINE__, "Parameter \"new_node\" is null.", "Node path '%s' given to QWAttributeSamplerShape is not valid.", path.utf8().get_data());
			return;
		}
		if (!newNode->is_class("MeshInstance3D"))
		{
			report_error("_update_node", kSource, __LINE__, "Condition \"!new_node->is_class(MeshInstance3D::get_class_static())\" is true.",
						 "Node path '%s' given to QWAttributeSamplerShape is not a MeshInstance3D.", path.utf8().get_data());
			return;
		}
		// Stored before the rebuild, because _changed() reaches the node's mesh through
		// tracked_node().
		m_NodeId = newNode->get_instance_id();
		_changed();
	}

	void	QWAttributeSamplerShape::set_emitter(godot::QWEmitter3D *emitter)
	{
		// The base goes first, as the calls below ask get_emitter() for the emitter.
		QWAttributeSampler::set_emitter(emitter);
		// Clearing the owner (the emitter dropping its list or being deleted)
		// resolves nothing: there is no node to resolve from.
		if (m_OwnerReady && emitter != nullptr)
			_update_node();
		// Runs for null as well, where it drops pointers into the former emitter's matrices, and
		// also covers the cases in which _update_node() returns without a rebuild.
		update_transforms();
	}

	void	QWAttributeSamplerShape::_emitter_physics_process()
	{
		if (godot::MeshInstance3D *node = tracked_node())
		{
			// Saved before the refresh: a node that moved from x = 1 to x = 3 since the last tick
			// leaves 1 in previous and 3 in current.
			m_Previous = m_Current;
			godot::QWEmitter3D::ToMatrix(node->get_global_transform(), m_Current);
			m_AxisShapePrevious = m_AxisShapeCurrent;
			// Derived from m_Current, so it must come after that is refreshed.
			godot::QWEmitter3D::ToAxisShapeMatrix(m_Current, m_AxisShapeCurrent);
		}
	}

	void	QWAttributeSamplerShape::_emitter_ready()
	{
		// From here on set_node_path() and set_emitter() resolve the path at once.
		m_OwnerReady = true;
		_update_node();
	}
}

/*
 * Loads an FBX or glTF file through Godot's document classes and turns its meshes into surface
 * arrays that stand where the file puts them. import_file first works out one transform per mesh,
 * then sends each surface through place_surface, which moves the arrays and widens the mesh's box
 * as it goes; the mesh boxes then add up to the box of the file. The two build functions work
 * later from the stored arrays alone and apply no transform, since placing has already been done.
 */
#include "qw_mesh_import.h"

#include <godot/classes/fbx_document.hpp>
#include <godot/classes/fbx_state.hpp>
#include <godot/classes/gltf_document.hpp>
#include <godot/classes/gltf_mesh.hpp>
#include <godot/classes/gltf_node.hpp>
#include <godot/classes/gltf_state.hpp>
#include <godot/classes/importer_mesh.hpp>
#include <godot/classes/mesh.hpp>
#include <godot/variant/array.hpp>
#include <godot/variant/dictionary.hpp>
#include <godot/variant/packed_float32_array.hpp>
#include <godot/variant/packed_int32_array.hpp>
#include <godot/variant/packed_vector3_array.hpp>
#include <godot/variant/typed_array.hpp>

#include <cmath>
#include <utility>

namespace Flarewisp
{
	namespace
	{
		const CAABB	kZeroBox(CFloat3(0.0f), CFloat3(0.0f));

		// An empty box, which a first point makes that point.
		CAABB	_Empty() { return CAABB(CFloat3(3.4028235e38f), CFloat3(-3.4028235e38f)); }

		// The two comparisons of an axis are independent, so the first point put into an empty box
		// sets both corners. A NaN coordinate fails both and leaves the axis as it was.
		void	_Widen(CAABB &box, const godot::Vector3 &p)
		{
			const float	v[3] = { float(p.x), float(p.y), float(p.z) };
			for (u32 c = 0; c < 3; ++c)
			{
				box.m_Min[c] = v[c] < box.m_Min[c] ? v[c] : box.m_Min[c];
				box.m_Max[c] = v[c] > box.m_Max[c] ? v[c] : box.m_Max[c];
			}
		}

		void	_Widen(CAABB &box, const CAABB &other)
		{
			for (u32 c = 0; c < 3; ++c)
			{
				box.m_Min[c] = other.m_Min[c] < box.m_Min[c] ? other.m_Min[c] : box.m_Min[c];
				box.m_Max[c] = other.m_Max[c] > box.m_Max[c] ? other.m_Max[c] : box.m_Max[c];
			}
		}

		// Looking at x is enough for a box no point has widened, whose minimum is still above its
		// maximum. The negated comparison counts a NaN corner as empty too.
		bool	_IsEmpty(const CAABB &box) { return !(box.m_Min.x() <= box.m_Max.x()); }

		// The global transform of every mesh of the file: the first node that
		// holds it places it (its local transform, then its parents' up to a
		// root); a mesh no node holds stays at the identity. A chain is
		// followed at most as many steps as there are nodes.
		godot::LocalVector<godot::Transform3D>	_Placements(godot::GLTFState &state, s64 meshCount)
		{
			godot::LocalVector<godot::Transform3D>	placed;
			godot::LocalVector<bool>				done;
			for (s64 m = 0; m < meshCount; ++m)
			{
				placed.push_back(godot::Transform3D());
				done.push_back(false);
			}
			const godot::TypedArray<godot::GLTFNode>	nodes = state.get_nodes();
			const s64	count = nodes.size();
			for (s64 n = 0; n < count; ++n)
			{
				const godot::Ref<godot::GLTFNode>	node(nodes[n]);
				const s64	mesh = node.is_valid() ? node->get_mesh() : -1;
				// Nodes are visited in list order: when nodes 2 and 5 both hold mesh 0, node 2
				// places it and node 5 is skipped here.
				if (mesh < 0 || mesh >= meshCount || done[u32(mesh)])
					continue;
				godot::Transform3D	global = node->get_xform();
				s64					parent = node->get_parent();
				// The step count ends a loop of parents: in a list of 3 nodes where two name each
				// other as parent, the walk stops after 3 steps.
				for (s64 steps = 0; parent >= 0 && parent < count && steps < count; ++steps)
				{
					const godot::Ref<godot::GLTFNode>	up(nodes[parent]);
					if (up.is_null())
						break;
					// Each step climbs one level, so the parent goes on the left: a node two
					// levels down ends as root * parent * node.
					global = up->get_xform() * global;
					parent = up->get_parent();
				}
				placed[u32(mesh)] = global;
				done[u32(mesh)] = true;
			}
			return placed;
		}

		void	_AddSurfaces(godot::ArrayMesh &to, const SQWImportedMesh &mesh)
		{
			for (const SQWImportedSurface &surface : mesh.surfaces)
				to.add_surface_from_arrays(godot::Mesh::PrimitiveType(surface.primitive), surface.arrays, godot::TypedArray<godot::Array>(), godot::Dictionary(), 0);
		}
	}

	godot::Array	QWMeshImport::place_surface(const godot::Array &source, s64 primitive, const godot::Transform3D &transform, CAABB &box)
	{
		// Arrays that are too short or hold no Vector3 positions come back as they are, and the
		// box is not widened.
		if (source.size() < godot::Mesh::ARRAY_MAX || source[godot::Mesh::ARRAY_VERTEX].get_type() != godot::Variant::PACKED_VECTOR3_ARRAY)
			return source;
		// The importer's own arrays stay as they are.
		godot::Array	arrays = source.duplicate();
		// Even an unmoved surface runs through the loop below, because its positions still have to
		// widen the box.
		const bool	identity = transform == godot::Transform3D();
		godot::PackedVector3Array	positions = arrays[godot::Mesh::ARRAY_VERTEX];
		godot::Vector3	*p = positions.ptrw();
		for (s64 i = 0; i < positions.size(); ++i)
		{
			if (!identity)
				p[i] = transform.xform(p[i]);
			_Widen(box, p[i]);
		}
		if (identity)
			return arrays;
		// The packed array taken out of the Array became a copy once it was written to, so it has
		// to be stored back; the normals, tangents and indices below need the same.
		arrays[godot::Mesh::ARRAY_VERTEX] = positions;

		const godot::Basis	&basis = transform.basis;
		// Normals turned by the plain basis would tilt off the surface under uneven scale. With a
		// scale of (2, 1, 1), the normal (1, 1, 0) becomes (0.5, 1, 0), still at right angles to
		// the surface direction (1, -1, 0), which is now (2, -1, 0).
		const godot::Basis	normalBasis = basis.inverse().transposed();
		if (arrays[godot::Mesh::ARRAY_NORMAL].get_type() == godot::Variant::PACKED_VECTOR3_ARRAY)
		{
			godot::PackedVector3Array	normals = arrays[godot::Mesh::ARRAY_NORMAL];
			godot::Vector3	*n = normals.ptrw();
			for (s64 i = 0; i < normals.size(); ++i)
				n[i] = normalBasis.xform(n[i]).normalized();
			arrays[godot::Mesh::ARRAY_NORMAL] = normals;
		}
		// A scale of (-1, 1, 1) has determinant -1 and mirrors; (-1, -1, 1) has +1, is a half
		// turn, and must leave the winding and the tangent signs alone.
		const bool	mirrored = basis.determinant() < 0;
		if (arrays[godot::Mesh::ARRAY_TANGENT].get_type() == godot::Variant::PACKED_FLOAT32_ARRAY)
		{
			godot::PackedFloat32Array	tangents = arrays[godot::Mesh::ARRAY_TANGENT];
			float	*t = tangents.ptrw();
			// Four floats per vertex, a direction and a sign. The direction lies in the surface,
			// so it takes the basis itself and not the inverse transpose.
			for (s64 i = 0; i + 4 <= tangents.size(); i += 4)
			{
				const godot::Vector3	turned = basis.xform(godot::Vector3(t[i], t[i + 1], t[i + 2])).normalized();
				t[i] = float(turned.x);
				t[i + 1] = float(turned.y);
				t[i + 2] = float(turned.z);
				t[i + 3] = mirrored ? -t[i + 3] : t[i + 3];
			}
			arrays[godot::Mesh::ARRAY_TANGENT] = tangents;
		}
		// A mirror turns the triangles' winding: wound back, they face out.
		if (mirrored && primitive == godot::Mesh::PRIMITIVE_TRIANGLES)
		{
			godot::PackedInt32Array	indices;
			if (arrays[godot::Mesh::ARRAY_INDEX].get_type() == godot::Variant::PACKED_INT32_ARRAY)
				indices = arrays[godot::Mesh::ARRAY_INDEX];
			else
			{
				// Without indices the vertices are drawn in order, so the list 0, 1, 2... is made
				// for the loop below to rewind. 8 vertices give 6 indices, leaving out the
				// unfinished triangle.
				indices.resize(positions.size() - positions.size() % 3);
				int32_t	*w = indices.ptrw();
				for (s64 i = 0; i < indices.size(); ++i)
					w[i] = int32_t(i);
			}
			int32_t	*w = indices.ptrw();
			// Swapping the last two corners turns 0, 1, 2 into 0, 2, 1, which reverses the winding
			// and keeps the first corner.
			for (s64 i = 0; i + 3 <= indices.size(); i += 3)
			{
				const int32_t	second = w[i + 1];
				w[i + 1] = w[i + 2];
				w[i + 2] = second;
			}
			if (!indices.is_empty())
				arrays[godot::Mesh::ARRAY_INDEX] = indices;
		}
		return arrays;
	}

	bool	QWMeshImport::import_file(const godot::String &path, SQWImportedMeshes &out, Importer importer, godot::Error *outError)
	{
		// Cleared at the start and filled only at the very end, so each return of false leaves it
		// empty.
		out = SQWImportedMeshes();
		godot::Error	unused;
		godot::Error	&error = outError != nullptr ? *outError : unused;
		error = godot::ERR_FILE_NOT_FOUND;
		if (path.is_empty())
			return false;
		godot::Ref<godot::GLTFDocument>	document;
		godot::Ref<godot::GLTFState>	state;
		if (importer == Importer::FBX)
		{
			// Held through the glTF base classes, so that everything after this choice is the same
			// code for both importers.
			document = godot::Ref<godot::GLTFDocument>(memnew(godot::FBXDocument));
			state = godot::Ref<godot::GLTFState>(memnew(godot::FBXState));
		}
		else
		{
			document.instantiate();
			state.instantiate();
		}
		error = document->append_from_file(path, state, 0, godot::String());
		if (error != godot::OK)
			return false;
		const godot::TypedArray<godot::GLTFMesh>	meshes = state->get_meshes();
		if (meshes.is_empty())
			return false;
		const godot::LocalVector<godot::Transform3D>	placed = _Placements(*state.ptr(), meshes.size());
		SQWImportedMeshes	result;
		CAABB	whole = _Empty();
		for (s64 m = 0; m < meshes.size(); ++m)
		{
			SQWImportedMesh	one;
			CAABB	box = _Empty();
			const godot::Ref<godot::GLTFMesh>		gltfMesh(meshes[m]);
			const godot::Ref<godot::ImporterMesh>	importerMesh = gltfMesh.is_valid() ? gltfMesh->get_mesh() : godot::Ref<godot::ImporterMesh>();
			// A null mesh skips this loop but still gets its entry, so that an index into the
			// result stays the mesh's index in the file.
			for (s32 s = 0; importerMesh.is_valid() && s < importerMesh->get_surface_count(); ++s)
			{
				const s64	primitive = importerMesh->get_surface_primitive_type(s);
				one.surfaces.push_back({ primitive, place_surface(importerMesh->get_surface_arrays(s), primitive, placed[u32(m)], box) });
			}
			// A mesh without a position is a point where it stands: the zero box.
			one.bounds = _IsEmpty(box) ? kZeroBox : box;
			// The box of a mesh without positions counts too, so the whole box never keeps the
			// extreme values of an empty one.
			_Widen(whole, one.bounds);
			result.meshes.push_back(std::move(one));
		}
		result.whole_bounds = whole;
		out = std::move(result);
		return true;
	}

	godot::Ref<godot::ArrayMesh>	QWMeshImport::build_mesh(const SQWImportedMesh &mesh)
	{
		godot::Ref<godot::ArrayMesh>	built;
		built.instantiate();
		_AddSurfaces(*built.ptr(), mesh);
		return built;
	}

	// Surfaces are appended mesh after mesh: after a first mesh of 2 surfaces, the 3 of the second
	// become surfaces 2 to 4.
	godot::Ref<godot::ArrayMesh>	QWMeshImport::build_whole(const SQWImportedMeshes &meshes)
	{
		godot::Ref<godot::ArrayMesh>	built;
		built.instantiate();
		for (const SQWImportedMesh &mesh : meshes.meshes)
			_AddSurfaces(*built.ptr(), mesh);
		return built;
	}
}

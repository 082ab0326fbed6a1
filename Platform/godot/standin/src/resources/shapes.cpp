// Shape3D's debug meshes: a convex shape's hull from its points.
#include <algorithm>
#include <cmath>

#include "standin/meshes.hpp"

namespace standin
{
	namespace
	{
		// Turns a convex shape's points into a mesh for display. hull_triangles finds the hull's
		// faces and gives them as triangles and outline edges, both as indices into the point
		// array; debug_mesh makes a line surface of the edges and then a solid one of the
		// triangles. Shapes without a debug_mesh of their own get the empty mesh of Shape3D.
		Vector3	sub(const Vector3 &a, const Vector3 &b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
		Vector3	cross(const Vector3 &a, const Vector3 &b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
		double	dot(const Vector3 &a, const Vector3 &b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
		Vector3	scaled(const Vector3 &a, double s) { return { float(a.x * s), float(a.y * s), float(a.z * s) }; }

		struct Plane3
		{
			Vector3	normal;	// outward, unit
			double	offset;
		};

		// The hull of the points by brute force over point triples (debug
		// meshes are small): each face plane once, its points fanned in order
		// around their centre, clockwise seen from outside (Godot's front
		// faces are clockwise).
		std::vector<int32_t>	hull_triangles(const PackedVector3Array &p_points, std::vector<std::pair<int32_t, int32_t>> &r_edges)
		{
			// One absolute tolerance for three tests: degenerate triples, distance from a plane,
			// and whether two planes are the same.
			constexpr double	kEps = 1e-5;
			const int64_t		n = p_points.size();
			std::vector<Plane3>	planes;
			std::vector<int32_t>	triangles;
			for (int64_t i = 0; i < n; ++i)
				for (int64_t j = i + 1; j < n; ++j)
					for (int64_t k = j + 1; k < n; ++k)
					{
						// The length of this cross product is twice the triangle's area. Repeated
						// or collinear points bring it near 0 and are skipped before the division.
						Vector3	normal = cross(sub(p_points[j], p_points[i]), sub(p_points[k], p_points[i]));
						const double	length = std::sqrt(dot(normal, normal));
						if (length < kEps)
							continue;
						normal = scaled(normal, 1.0 / length);
						double	offset = dot(normal, p_points[i]);
						bool	front = false;
						bool	back = false;
						for (int64_t m = 0; m < n; ++m)
						{
							const double	side = dot(normal, p_points[m]) - offset;
							front = front || side > kEps;
							back = back || side < -kEps;
						}
						if (front == back)	// points on both sides, or no volume
							continue;
						// The other points lie in front, so the normal points inward. Normal and
						// offset are negated together to keep the same plane: (0, 0, 1) with
						// offset 2 becomes (0, 0, -1) with offset -2.
						if (front)
						{
							normal = scaled(normal, -1.0);
							offset = -offset;
						}
						// Several triples can span one face: a square's four corners give four, of
						// which the first adds the plane and the other three stop here.
						if (std::any_of(planes.begin(), planes.end(), [&](const Plane3 &p) {
								return dot(p.normal, normal) > 1.0 - kEps && std::fabs(p.offset - offset) < kEps;
							}))
							continue;
						planes.push_back({ normal, offset });
						std::vector<int32_t>	face;
						Vector3					centre;
						for (int64_t m = 0; m < n; ++m)
							if (std::fabs(dot(normal, p_points[m]) - offset) <= kEps)
							{
								face.push_back(static_cast<int32_t>(m));
								centre = { centre.x + p_points[m].x, centre.y + p_points[m].y, centre.z + p_points[m].z };
							}
						centre = scaled(centre, 1.0 / double(face.size()));
						// u and v lie in the face at right angles and, the normal being of unit
						// length, are equally long. The atan2 below is therefore a true angle,
						// growing counter-clockwise seen from outside.
						const Vector3	u = sub(p_points[face[0]], centre);
						const Vector3	v = cross(normal, u);
						std::sort(face.begin(), face.end(), [&](int32_t a, int32_t b) {
							const Vector3	da = sub(p_points[a], centre);
							const Vector3	db = sub(p_points[b], centre);
							return std::atan2(dot(da, v), dot(da, u)) < std::atan2(dot(db, v), dot(db, u));
						});
						// The last two indices are swapped to turn the counter-clockwise order
						// clockwise. Sorted corners 0, 1, 2, 3 give the triangles 0, 2, 1 and 0,
						// 3, 2.
						for (size_t m = 1; m + 1 < face.size(); ++m)
							triangles.insert(triangles.end(), { face[0], face[m + 1], face[m] });
						// The modulo closes the loop from the last corner to the first. An edge
						// between two faces is listed once by each.
						for (size_t m = 0; m < face.size(); ++m)
							r_edges.emplace_back(face[m], face[(m + 1) % face.size()]);
					}
			return triangles;
		}

		Array	empty_arrays()
		{
			Array	arrays;
			arrays.resize(Mesh::ARRAY_MAX);
			return arrays;
		}
	}

	Ref<ArrayMesh>	Shape3D::debug_mesh() const
	{
		return Ref<ArrayMesh>(create<ArrayMesh>());
	}

	Ref<ArrayMesh>	ConvexPolygonShape3D::debug_mesh() const
	{
		Ref<ArrayMesh>	mesh(create<ArrayMesh>());
		std::vector<std::pair<int32_t, int32_t>>	edges;
		const std::vector<int32_t>	triangles = hull_triangles(m_Points, edges);
		// Points that enclose no volume still show as their outline.
		if (edges.empty())
			for (int32_t i = 0; m_Points.size() > 1 && i < m_Points.size(); ++i)
				edges.emplace_back(i, static_cast<int32_t>((i + 1) % m_Points.size()));
		// Fewer than two points give no edge at all, and the mesh stays without surfaces.
		if (edges.empty())
			return mesh;
		PackedVector3Array	lines;
		for (const auto &edge : edges)
		{
			lines.push_back(m_Points[edge.first]);
			lines.push_back(m_Points[edge.second]);
		}
		Array	line_arrays = empty_arrays();
		*line_arrays.at(Mesh::ARRAY_VERTEX) = Variant(lines);
		mesh->add_surface_from_arrays(Mesh::PRIMITIVE_LINES, line_arrays, Array(), Dictionary(), 0);
		// Flat or collinear points have an outline but no faces, so the mesh ends with its line
		// surface.
		if (triangles.empty())
			return mesh;
		PackedInt32Array	indices;
		for (int32_t index : triangles)
			indices.push_back(index);
		// The whole point array serves as vertices, as the indices count into it; points inside
		// the hull are simply not referenced.
		Array	solid = empty_arrays();
		*solid.at(Mesh::ARRAY_VERTEX) = Variant(m_Points);
		*solid.at(Mesh::ARRAY_INDEX) = Variant(indices);
		mesh->add_surface_from_arrays(Mesh::PRIMITIVE_TRIANGLES, solid, Array(), Dictionary(), 0);
		return mesh;
	}
}

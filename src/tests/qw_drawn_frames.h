// What a test reads of the frames the plug-in drew into the Godot stand-in,
// with the stand-in alone: the billboard surfaces of a scenario read as Godot
// would (the quads' corners and centres, each surface's material and custom
// AABB), and an effect source imported by the importer the editor was given,
// checked (the steps themselves: qw_editor_steps.h).
#pragma once

#include "qw_editor_steps.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <compare>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "standin/recorder.hpp"
#include "standin/rendering.hpp"

namespace QwDrawnFrames
{
	struct SPoint
	{
		float	x = 0, y = 0, z = 0;
		auto	operator<=>(const SPoint &) const = default;
	};

	inline void	PrintTo(const SPoint &p, std::ostream *os) { *os << "(" << p.x << ", " << p.y << ", " << p.z << ")"; }

	// Rounded to a thousandth, so that sets of centres compare.
	inline SPoint	Rounded(float x, float y, float z)
	{
		return { std::round(x * 1000.0f) / 1000.0f, std::round(y * 1000.0f) / 1000.0f, std::round(z * 1000.0f) / 1000.0f };
	}

	// One drawn surface, read as Godot would: its quads (4 vertices each, the
	// batch's vertex count given to the shader), its material, the mesh's
	// custom AABB.
	struct SDrawnSurface
	{
		std::vector<std::array<SPoint, 4>>	m_Quads;
		bool								m_ShaderMaterial = false;
		bool								m_HasCustomAABB = false;
		standin::AABB						m_CustomAABB;
	};

	// The meshes with a surface that the scenario's instances draw.
	inline std::vector<standin::MeshRecord>	DrawnMeshes(standin::RID scenario)
	{
		std::vector<standin::MeshRecord>	meshes;
		for (const standin::RID instance : standin::Recorder::instances_in(scenario))
		{
			const auto	mesh = standin::Recorder::mesh(standin::Recorder::instance(instance)->base);
			if (mesh && !mesh->surfaces.empty())
				meshes.push_back(*mesh);
		}
		return meshes;
	}

	inline std::vector<SDrawnSurface>	DrawnSurfaces(standin::RID scenario)
	{
		standin::RenderingServer	*server = standin::RenderingServer::get();
		std::vector<SDrawnSurface>	drawn;
		for (const standin::MeshRecord &mesh : DrawnMeshes(scenario))
		{
			const standin::SurfaceRecord	&s = mesh.surfaces[0];
			SDrawnSurface					out;
			const standin::Object			*material = standin::Recorder::material(s.material);
			out.m_ShaderMaterial = material != nullptr && material->is_class(standin::StringName("ShaderMaterial"));
			out.m_HasCustomAABB = mesh.has_custom_aabb;
			out.m_CustomAABB = mesh.custom_aabb;
			const standin::Variant	total = standin::Recorder::shader_parameter(material, "in_total_particle_count");
			const int64_t			*vertices = total.get_if<int64_t>();
			EXPECT_NE(vertices, nullptr);
			const int64_t	stride = server->mesh_surface_get_format_vertex_stride(int64_t(s.format), s.vertex_count);
			for (int64_t q = 0; vertices != nullptr && 4 * q + 3 < *vertices && 4 * q + 3 < s.vertex_count; ++q)
			{
				std::array<SPoint, 4>	quad;
				for (int64_t v = 0; v < 4; ++v)
				{
					float	p[3];
					std::memcpy(p, s.vertex_data.ptr() + (4 * q + v) * stride, 12);
					quad[v] = { p[0], p[1], p[2] };
				}
				out.m_Quads.push_back(quad);
			}
			drawn.push_back(out);
		}
		return drawn;
	}

	inline std::multiset<SPoint>	Centres(const std::vector<SDrawnSurface> &surfaces)
	{
		std::multiset<SPoint>	centres;
		for (const SDrawnSurface &s : surfaces)
		{
			for (const auto &q : s.m_Quads)
			{
				SPoint	c;
				for (const SPoint &p : q)
				{
					c.x += p.x * 0.25f;
					c.y += p.y * 0.25f;
					c.z += p.z * 0.25f;
				}
				centres.insert(Rounded(c.x, c.y, c.z));
			}
		}
		return centres;
	}

	// The source imported to `save` (Godot's save path, without extension) by
	// the one importer the editor was given; whether it succeeded.
	inline bool	EditorImport(const std::string &source, const std::string &save)
	{
		EXPECT_EQ(standin::Recorder::import_plugins().size(), 1u);
		const int64_t	result = QwGodotTest::EditorImportResult(source, save);
		EXPECT_EQ(result, 0) << source;
		return result == 0;
	}
}

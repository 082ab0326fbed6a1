// Fuzz entry over the meshes a game hands the shape sampler: the bytes become
// an ArrayMesh surface (primitive, positions, optional indices, optional
// normals and colours of a length of their own) or the faces of a
// ConcavePolygonShape3D, converted by one long-lived sampler into a runtime
// mesh shape with its sampling structure, kd-tree and projection, then
// projected onto and sampled for normals and colours. A refused mesh keeps
// the previous shape, which is used instead; nothing may read outside the
// given arrays.
//
// Input layout: kind (bit 0: concave shape, bits 1-3: primitive, bit 4: no
// index array, bit 5: normals, bit 6: one normal and colour fewer than the
// vertices, bit 7: colours), vertex count (one byte), that many positions
// as three little-endian floats, then the indices as little-endian 32-bit
// integers. The normals and colours are made of the positions.
#include "qw_effect_fixture.h"
#include "qw_godot_env.h"

#include "core/samplers/qw_attribute_sampler_shape.h"
#include "internal/qw_startup.h"

#include "eu_particle_random.h"
#include "ge_shapes.h"
#include "kr_kernel.h"
#include "qw_fuzz_boot.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/concave_polygon_shape3d.hpp>
#include <godot/classes/mesh.hpp>
#include <godot/variant/packed_color_array.hpp>

#include "standin/meshes.hpp"

using namespace Flarewisp;

namespace
{
	godot::Ref<QWAttributeSamplerShape>	*g_Sampler = nullptr;

	bool	_Boot()
	{
		static bool	booted = false;
		if (booted)
			return g_Sampler != nullptr;
		booted = true;
		if (!QwGodotTest::EnterGodot() || !QWStartup::Startup(QWStartup::DeliverableSteps(), Kernel::BuildVersion().m_Version))
			return false;
		QwGodotTest::RegisterEmitterClasses();
		g_Sampler = new godot::Ref<QWAttributeSamplerShape>();
		g_Sampler->instantiate();
		return true;
	}

	float	_Float(const uint8_t *bytes)
	{
		float	value;
		std::memcpy(&value, bytes, 4);
		return value;
	}

	void	_Run(const uint8_t *data, size_t size)
	{
		if (size < 2)
			return;
		const uint8_t	kind = data[0];
		const size_t	vertexCount = data[1];
		size_t			at = 2;
		godot::PackedVector3Array	positions;
		for (size_t i = 0; i < vertexCount && at + 12 <= size; ++i, at += 12)
			positions.push_back(godot::Vector3(_Float(data + at), _Float(data + at + 4), _Float(data + at + 8)));
		godot::PackedInt32Array	indices;
		for (; at + 4 <= size; at += 4)
		{
			int32_t	index;
			std::memcpy(&index, data + at, 4);
			indices.push_back(index);
		}

		QWAttributeSamplerShape	&sampler = **g_Sampler;
		if ((kind & 1) != 0)
		{
			standin::Ref<standin::ConcavePolygonShape3D>	concave(standin::create<standin::ConcavePolygonShape3D>());
			standin::PackedVector3Array	faces;
			for (int64_t i = 0; i < positions.size(); ++i)
				faces.push_back(standin::Vector3{ positions[i].x, positions[i].y, positions[i].z });
			concave->set_faces(faces);
			sampler.set_shape(godot::Ref<godot::Resource>(godot::Object::cast_to<godot::Resource>(godot::ObjectDB::get_instance(concave->get_instance_id()))));
		}
		else
		{
			godot::Array	arrays;
			arrays.resize(godot::Mesh::ARRAY_MAX);
			arrays[godot::Mesh::ARRAY_VERTEX] = positions;
			if ((kind & 16) == 0)
				arrays[godot::Mesh::ARRAY_INDEX] = indices;
			const int64_t	attributeCount = positions.size() - ((kind & 64) != 0 ? 1 : 0);
			godot::PackedVector3Array	normals;
			godot::PackedColorArray		colours;
			for (int64_t i = 0; i < attributeCount; ++i)
			{
				normals.push_back(positions[i]);
				colours.push_back(godot::Color(positions[i].x, positions[i].y, positions[i].z, 1.0f));
			}
			if ((kind & 32) != 0)
				arrays[godot::Mesh::ARRAY_NORMAL] = normals;
			if ((kind & 128) != 0)
				arrays[godot::Mesh::ARRAY_COLOR] = colours;
			godot::Ref<godot::ArrayMesh>	mesh;
			mesh.instantiate();
			mesh->add_surface_from_arrays(godot::Mesh::PrimitiveType((kind >> 1) & 7), arrays);
			sampler.set_shape(mesh);
		}
		if (const CShapeDescriptor *shape = sampler.runtime_shape())
		{
			const CFloat3	points[2] = { CFloat3(0.25f, 0.5f, -1.0f), CFloat3(10.0f, -3.0f, 2.0f) };
			SShapeProjection	out[2] = {};
			shape->Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(points, 2, 12), TStridedMemoryView<SShapeProjection>(out, 2, sizeof(SShapeProjection)));
			u32						states[4] = { 1, 2, 3, 4 };
			CParticleRandomContext	random(nullptr, states, 4);
			CFloat3					normals[4];
			alignas(16) CFloat4		colours[4];
			SSamplerQuery	normalQuery(&random, 0), colourQuery(&random, 0);
			normalQuery.SetIndexedView(SStridedView(normals, 4, 12), ShapeSample_Normal);
			colourQuery.SetIndexedView(SStridedView(colours, 4, 16), ShapeSample_Color);
			shape->SampleSurface(CFloat4x4::Identity(), normalQuery);
			shape->SampleSurface(CFloat4x4::Identity(), colourQuery);
		}
		QwGodotTest::TakeErrors();
		QwGodotTest::TakePrinted();
	}
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	_Boot();
	return 0;
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (_Boot() && size <= 4096)
		_Run(data, size);
	return 0;
}

#ifndef QW_LIBFUZZER
int	main(int argc, char **argv)
{
	if (!_Boot())
	{
		printf("the runtime did not start\n");
		return 1;
	}
	return QwFuzz::SweepSeedFolders(argc, argv, 1357, 200, "no seeds");
}
#endif

// The image and shape attribute samplers against the stand-in: the image
// sampler's assignments and its three pixel roads, the shape sampler's
// conversions, its refusals of meshes that would make the runtime read out of
// bounds, its modes and tracked node, and the samplers reaching one instance
// of an effect as its per-instance overrides.
#include "qw_box_mesh.h"
#include "qw_emitter_test.h"

#include "core/samplers/qw_attribute_sampler_image.h"
#include "core/samplers/qw_attribute_sampler_shape.h"
#include "scene/qw_emitter_3d.h"

#include "eu_particle_random.h"
#include "ge_coordinate_frame.h"
#include "ge_mesh_kdtree.h"
#include "ge_shape_box.h"
#include "ge_shape_capsule.h"
#include "ge_shape_mesh.h"
#include "im_sampler_bilinear.h"
#include "ps_samplers_cpu.h"
#include "ps_samplers_image_descriptor.h"
#include "ps_samplers_shape.h"

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/image.hpp>
#include <godot/classes/mesh.hpp>
#include <godot/classes/mesh_instance3d.hpp>

#include "standin/meshes.hpp"

#include <cmath>
#include <map>

using namespace Flarewisp;

namespace
{
	const std::string	kImageSource = "src/core/samplers/qw_attribute_sampler_image";
	const std::string	kShapeSource = "src/core/samplers/qw_attribute_sampler_shape";

	template<class T>
	godot::Ref<T>	_Wrap(const standin::Object *object)
	{
		return godot::Ref<T>(godot::Object::cast_to<T>(godot::ObjectDB::get_instance(object->get_instance_id())));
	}

	standin::Ref<standin::Image>	_Image(int64_t format, int64_t size)
	{
		standin::PackedByteArray	bytes;
		bytes.resize(standin::Image::data_size(size, size, format, false));
		for (int64_t i = 0; i < bytes.size(); ++i)
			bytes.ptrw()[i] = u8(i * 37 + 5);
		return standin::Image::create(size, size, false, format, bytes);
	}

	standin::Ref<standin::ImageTexture>	_Texture(const standin::Ref<standin::Image> &image, const char *path)
	{
		standin::Ref<standin::ImageTexture>	texture = standin::ImageTexture::create_from_image(image);
		texture->set_path(path);
		return texture;
	}

	// Mesh arrays of `positions` and `indices`; no index entry when `indices` is null.
	godot::Array	_Arrays(const std::vector<godot::Vector3> &positions, const std::vector<int32_t> *indices)
	{
		godot::Array	arrays;
		arrays.resize(godot::Mesh::ARRAY_MAX);
		godot::PackedVector3Array	p;
		for (const godot::Vector3 &v : positions)
			p.push_back(v);
		arrays[godot::Mesh::ARRAY_VERTEX] = p;
		if (indices != nullptr)
		{
			godot::PackedInt32Array	i;
			for (int32_t index : *indices)
				i.push_back(index);
			arrays[godot::Mesh::ARRAY_INDEX] = i;
		}
		return arrays;
	}

	const std::vector<godot::Vector3>	kQuad = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 0, 1 }, { 0, 0, 1 } };
	const std::vector<int32_t>			kQuadIndices = { 0, 1, 2, 0, 2, 3 };

	godot::Ref<godot::ArrayMesh>	_Mesh(int64_t primitive, const std::vector<godot::Vector3> &positions, const std::vector<int32_t> *indices)
	{
		godot::Ref<godot::ArrayMesh>	mesh;
		mesh.instantiate();
		mesh->add_surface_from_arrays(godot::Mesh::PrimitiveType(primitive), _Arrays(positions, indices));
		return mesh;
	}

	const CParticleSamplerDescriptor_Shape_Default	*_ShapeDescriptor(const QWAttributeSampler &sampler)
	{
		return static_cast<const CParticleSamplerDescriptor_Shape_Default*>(sampler.get_sampler_descriptor().Get());
	}

	class AttributeSamplerTest : public QwGodotTest::CEmitterTest
	{
	protected:
		void	TearDown() override
		{
			for (godot::Node *node : m_Nodes)
				if (godot::ObjectDB::get_instance(m_Ids[node]) != nullptr)
					memdelete(node);
			m_Nodes.clear();
			Update();
			QwGodotTest::TakeErrors();
			CEmitterTest::TearDown();
		}
		template<class T>
		T	*New()
		{
			T	*node = memnew(T);
			m_Nodes.push_back(node);
			m_Ids[node] = node->get_instance_id();
			return node;
		}
			// How often the sampler emitted "changed".
		QwGodotTest::SCounter	*Watch(godot::Object *object)
		{
			m_Counters.push_back(std::make_unique<QwGodotTest::SCounter>());
			object->connect("changed", QwGodotTest::Counter(m_Counters.back().get()));
			return m_Counters.back().get();
		}
		static void	Tick(int ticks = 1) { standin::SceneTree::get()->step(1.0 / 60.0, ticks); }

		std::vector<godot::Node*>		m_Nodes;
		std::map<godot::Node*, uint64_t>	m_Ids;
		std::vector<std::unique_ptr<QwGodotTest::SCounter>>	m_Counters;
	};
}

//----------------------------------------------------------------------------
// Image sampler

TEST_F(AttributeSamplerTest, ImageSamplerAssignments)
{
	godot::Ref<QWAttributeSamplerImage>	sampler;
	sampler.instantiate();
	QwGodotTest::SCounter	*changed = Watch(sampler.ptr());
	EXPECT_EQ(sampler->get_sampler_descriptor(), nullptr);
	QwGodotTest::TakeErrors();

	// A resource that is not a Texture2D changes nothing.
	const standin::Ref<standin::BoxShape3D>	box(standin::create<standin::BoxShape3D>());
	sampler->set_image_resource(_Wrap<godot::Resource>(box.ptr()));
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "set_image_resource|" + kImageSource + "|Method/function failed.|Cannot use BoxShape3D as a image to sample." });
	EXPECT_TRUE(sampler->get_image_resource().is_null());
	EXPECT_EQ(changed->m_Calls, 0);

	const standin::Ref<standin::ImageTexture>	texture = _Texture(_Image(godot::Image::FORMAT_RGBA8, 4), "res://fx/textures/lit.png");
	const godot::Ref<godot::Resource>	wrapped = _Wrap<godot::Resource>(texture.ptr());
	sampler->set_image_resource(wrapped);
	const CParticleSamplerDescriptor	*descriptor = sampler->get_sampler_descriptor().Get();
	ASSERT_NE(descriptor, nullptr);
	const CParticleSamplerDescriptor_Image_Default	*image = static_cast<const CParticleSamplerDescriptor_Image_Default*>(descriptor);
	EXPECT_EQ(image->m_ImageSampler, sampler->image_sampler());
	EXPECT_EQ(image->m_Dimensions, CUint2(4, 4));
	EXPECT_TRUE(image->IsConsistent());
	EXPECT_EQ(changed->m_Calls, 1);

	// The same texture reconnects and rebuilds; the texture's own "changed"
	// rebuilds once (one connection); the descriptor survives both.
	sampler->set_image_resource(wrapped);
	EXPECT_EQ(changed->m_Calls, 2);
	wrapped->emit_changed();
	EXPECT_EQ(changed->m_Calls, 3);
	EXPECT_EQ(sampler->get_sampler_descriptor().Get(), descriptor);

	// None clears and emits once; the texture no longer rebuilds it.
	sampler->set_image_resource(godot::Ref<godot::Resource>());
	EXPECT_EQ(sampler->get_sampler_descriptor(), nullptr);
	EXPECT_EQ(sampler->image_sampler(), nullptr);
	EXPECT_EQ(changed->m_Calls, 4);
	wrapped->emit_changed();
	EXPECT_EQ(changed->m_Calls, 4);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
}

TEST_F(AttributeSamplerTest, ImageSamplerPixelRoads)
{
	// A texture without a server image (noise is made on request) is read by
	// path through the runtime; a format the bilinear sampler does not read
	// (L8) is converted to BGRA8, with one line.
	const standin::Ref<standin::NoiseTexture2D>	noise(standin::create<standin::NoiseTexture2D>());
	noise->set_size(8, 4);
	noise->set_path("res://fx/textures/noise.png");
	struct SRow
	{
		const char	*m_Name;
		standin::Ref<standin::Texture2D>	m_Texture;
		CUint2		m_Size;			// 0 x 0: refused
		const char	*m_Error;
		bool		m_Converted;
	};
	const SRow	rows[] =
	{
		{ "server", _Texture(_Image(godot::Image::FORMAT_RGBA8, 2), "res://fx/textures/a.png"), CUint2(2, 2), nullptr, false },
		{ "converted", _Texture(_Image(godot::Image::FORMAT_L8, 4), "res://fx/textures/grey.png"), CUint2(4, 4), nullptr, true },
		{ "by path", noise, CUint2(8, 4), nullptr, true },
		{ "nowhere", _Texture(standin::Ref<standin::Image>(), "res://fx/textures/missing.png"), CUint2(0, 0),
			"Could not create CImage from image path res://fx/textures/missing.png", false },
	};
	for (const SRow &row : rows)
	{
		QwGodotTest::TakeErrors();
		QwGodotTest::TakePrinted();
		godot::Ref<QWAttributeSamplerImage>	sampler;
		sampler.instantiate();
		sampler->set_image_resource(_Wrap<godot::Resource>(row.m_Texture.ptr()));
		const CParticleSamplerDescriptor_Image_Default	*image = static_cast<const CParticleSamplerDescriptor_Image_Default*>(sampler->get_sampler_descriptor().Get());
		const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
		if (row.m_Error != nullptr)
		{
			EXPECT_EQ(image, nullptr) << row.m_Name;
			EXPECT_TRUE(QwGodotTest::Contains(errors, "_rebuild_image_sampler|" + kImageSource + "|Method/function failed. Returning: false|" + row.m_Error)) << row.m_Name;
			EXPECT_FALSE(sampler->get_image_resource().is_null()) << row.m_Name;
			continue;
		}
		ASSERT_NE(image, nullptr) << row.m_Name << ": " << ::testing::PrintToString(errors);
		EXPECT_EQ(errors, std::vector<std::string>()) << row.m_Name;
		EXPECT_EQ(image->m_Dimensions, row.m_Size) << row.m_Name;
		EXPECT_EQ(QwGodotTest::CountContaining(QwGodotTest::TakePrinted(), "to 'BGRA8'"), row.m_Converted ? 1u : 0u) << row.m_Name;
		// A texel reads back whatever road it came by.
		CFloat4	texel(-1.0f);
		const CFloat2	uv(0.1f, 0.1f);
		EXPECT_TRUE(image->m_ImageSampler->Sample(TStridedMemoryView<const CFloat2>(&uv, 1, 8), TStridedMemoryView<CFloat4>(&texel, 1, 16),
												  CImageSamplerInterface::FilterMode_Point, CImageSamplerInterface::AddressMode_Clamp)) << row.m_Name;
		EXPECT_GE(texel.x(), 0.0f) << row.m_Name;
	}
}

// An atlas texture is sampled as the user chose it, its region, although its
// server texture is the whole atlas. Each texel of the 4 x 4 atlas holds its
// own grey level; a region at an offset reads the atlas's texels beneath it,
// and where it reaches past the atlas, the engine's zeros (transparent black).
TEST_F(AttributeSamplerTest, ImageSamplerOfAnAtlasTextureReadsItsRegion)
{
	standin::PackedByteArray	bytes;
	bytes.resize(4 * 4 * 4);
	for (int64_t i = 0; i < bytes.size(); ++i)
		bytes.ptrw()[i] = u8((i / 4) * 16 + 5);		// texel t: grey 16 t + 5
	const standin::Ref<standin::ImageTexture>	atlas = _Texture(standin::Image::create(4, 4, false, godot::Image::FORMAT_RGBA8, bytes), "res://fx/textures/atlas.png");
	struct SRow
	{
		standin::Rect2	m_Region;
		CUint2			m_Size;
		s32				m_Corners[2];		// atlas texels at the region's first and last texel; -1: past the atlas
	};
	const SRow	rows[] =
	{
		{ { { 1, 1 }, { 2, 2 } }, CUint2(2, 2), { 5, 10 } },
		{ { { 2, 0 }, { 2, 3 } }, CUint2(2, 3), { 2, 11 } },
		{ { { 0, 0 }, { 0, 0 } }, CUint2(4, 4), { 0, 15 } },		// no size: the whole atlas
		{ { { 3, 3 }, { 2, 2 } }, CUint2(2, 2), { 15, -1 } },		// past the right and bottom edges
		{ { { -1, -1 }, { 2, 2 } }, CUint2(2, 2), { -1, 0 } },		// before the first row and column
	};
	for (const SRow &row : rows)
	{
		const standin::Ref<standin::AtlasTexture>	texture(standin::create<standin::AtlasTexture>());
		texture->set_atlas(atlas);
		texture->set_region(row.m_Region);
		texture->set_path("res://fx/textures/region.tres");
		godot::Ref<QWAttributeSamplerImage>	sampler;
		sampler.instantiate();
		sampler->set_image_resource(_Wrap<godot::Resource>(texture.ptr()));
		const auto	*image = static_cast<const CParticleSamplerDescriptor_Image_Default*>(sampler->get_sampler_descriptor().Get());
		ASSERT_NE(image, nullptr) << ::testing::PrintToString(QwGodotTest::TakeErrors());
		EXPECT_EQ(image->m_Dimensions, row.m_Size);
		const CFloat2	uvs[2] = { CFloat2(0.01f), CFloat2(0.99f) };
		CFloat4			texels[2];
		ASSERT_TRUE(image->m_ImageSampler->Sample(TStridedMemoryView<const CFloat2>(uvs, 2, 8), TStridedMemoryView<CFloat4>(texels, 2, 16),
												  CImageSamplerInterface::FilterMode_Point, CImageSamplerInterface::AddressMode_Clamp));
		for (u32 i = 0; i < 2; ++i)
		{
			if (row.m_Corners[i] < 0)
				EXPECT_EQ(texels[i], CFloat4(0.0f)) << i << " of " << row.m_Size.x() << "x" << row.m_Size.y();
			else
				EXPECT_EQ(u32(texels[i].x() * 255.0f + 0.5f), u32(row.m_Corners[i]) * 16 + 5) << i << " of " << row.m_Size.x() << "x" << row.m_Size.y();
		}
	}
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
}

//----------------------------------------------------------------------------
// Shape sampler

TEST_F(AttributeSamplerTest, ShapeSamplerConvertsShapesAndMeshes)
{
	godot::Ref<QWAttributeSamplerShape>	sampler;
	sampler.instantiate();
	QwGodotTest::TakeErrors();

	const standin::Ref<standin::BoxShape3D>	box(standin::create<standin::BoxShape3D>());
	box->set_size(standin::Vector3{ 2, 4, 6 });
	sampler->set_shape(_Wrap<godot::Resource>(box.ptr()));
	ASSERT_NE(_ShapeDescriptor(*sampler.ptr()), nullptr);
	EXPECT_EQ(_ShapeDescriptor(*sampler.ptr())->m_Shape.Get(), sampler->runtime_shape());
	EXPECT_EQ(static_cast<const CShapeDescriptor_Box*>(sampler->runtime_shape())->m_Dimensions, CFloat3(2, 4, 6));

	const standin::Ref<standin::CapsuleShape3D>	capsule(standin::create<standin::CapsuleShape3D>());
	capsule->set_radius(0.5);
	capsule->set_height(2.0);
	sampler->set_shape(_Wrap<godot::Resource>(capsule.ptr()));
	const CShapeDescriptor_Capsule	*c = static_cast<const CShapeDescriptor_Capsule*>(sampler->runtime_shape());
	EXPECT_EQ(c->ShapeType(), ShapeType_Capsule);
	EXPECT_EQ(c->m_Radius, 0.5f);
	EXPECT_EQ(c->m_Height, 1.0f);		// between the cap centres: Godot's height less the caps
	EXPECT_EQ(c->m_InnerRadius, 0.0f);

	// Four faces: twelve positions, indices 0 to 11 with every triangle's last
	// two corners exchanged (Godot's clockwise front faces turned to the
	// runtime's counter-clockwise ones), and the structures built.
	const standin::Ref<standin::ConcavePolygonShape3D>	concave(standin::create<standin::ConcavePolygonShape3D>());
	standin::PackedVector3Array	faces;
	for (int i = 0; i < 12; ++i)
		faces.push_back(standin::Vector3{ float(i % 3 == 1), float(i / 3), float(i % 3 == 2) });
	concave->set_faces(faces);
	sampler->set_shape(_Wrap<godot::Resource>(concave.ptr()));
	const CShapeDescriptor_Mesh	*mesh = static_cast<const CShapeDescriptor_Mesh*>(sampler->runtime_shape());
	ASSERT_EQ(mesh->ShapeType(), ShapeType_Mesh);
	const SMeshSamplingSource	&view = mesh->m_SamplingView;
	EXPECT_EQ(view.m_VertexCount, 12u);
	ASSERT_EQ(view.m_IndexCount, 12u);
	EXPECT_EQ(view.m_IndexSize, 4u);
	EXPECT_EQ(view.m_Positions.m_Stride, 12u);
	for (u32 i = 0; i < 12; ++i)
		EXPECT_EQ(static_cast<const u32*>(view.m_IndexData)[i], i % 3 == 0 ? i : i % 3 == 1 ? i + 1 : i - 1);
	ASSERT_NE(sampler->kd_tree(), nullptr);
	EXPECT_EQ(mesh->m_KdTree, sampler->kd_tree());
	EXPECT_NE(mesh->SurfaceSamplingStruct(), nullptr);

	// The kd-tree is the fast low-quality build with the default limits: a
	// grid whose fast and full builds differ gives the fast one's tree.
	std::vector<godot::Vector3>	grid;
	std::vector<int32_t>		gridIndices;
	constexpr int32_t	kSide = 24;
	for (int32_t z = 0; z <= kSide; ++z)
		for (int32_t x = 0; x <= kSide; ++x)
			grid.push_back(godot::Vector3(float(x), float((x * 5 + z * 3) % 7) * 0.1f, float(z)));
	for (int32_t z = 0; z < kSide; ++z)
		for (int32_t x = 0; x < kSide; ++x)
			for (int32_t corner : { 0, 1, kSide + 1, 1, kSide + 2, kSide + 1 })
				gridIndices.push_back(z * (kSide + 1) + x + corner);
	sampler->set_shape(_Mesh(godot::Mesh::PRIMITIVE_TRIANGLES, grid, &gridIndices));
	const TStridedMemoryView<const CFloat3>	gridView(reinterpret_cast<const CFloat3*>(grid.data()), u32(grid.size()), 12);
	CMeshKdTree	fast;
	CMeshKdTree	full;
	SKdTreeBuildConfig	config;
	ASSERT_TRUE(CMeshKdTree::Build(full, 1, 4, u32(gridIndices.size()), gridIndices.data(), gridView, config));
	config.m_Flags = SKdTreeBuildConfig::Flag_FastBuild;
	ASSERT_TRUE(CMeshKdTree::Build(fast, 1, 4, u32(gridIndices.size()), gridIndices.data(), gridView, config));
	ASSERT_NE(std::make_pair(fast.NodeCount(), fast.LeafEntryCount()), std::make_pair(full.NodeCount(), full.LeafEntryCount()));
	ASSERT_NE(sampler->kd_tree(), nullptr);
	EXPECT_EQ(sampler->kd_tree()->NodeCount(), fast.NodeCount());
	EXPECT_EQ(sampler->kd_tree()->LeafEntryCount(), fast.LeafEntryCount());
	mesh = static_cast<const CShapeDescriptor_Mesh*>(sampler->runtime_shape());

	// A class it cannot convert is reported and the shape stays.
	const standin::Ref<standin::Shape3D>	plain(standin::create<standin::Shape3D>());
	sampler->set_shape(_Wrap<godot::Resource>(plain.ptr()));
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "_changed|" + kShapeSource + "|Method/function failed.|Could not create QWAttributeSamplerShape from shape Shape3D"));
	EXPECT_EQ(sampler->runtime_shape(), mesh);
	const standin::Ref<standin::ImageTexture>	texture = standin::ImageTexture::create_from_image(standin::Ref<standin::Image>());
	sampler->set_shape(_Wrap<godot::Resource>(texture.ptr()));
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "set_shape|" + kShapeSource + "|Method/function failed.|Cannot use ImageTexture as a shape to sample."));
	EXPECT_EQ(sampler->get_shape().ptr(), _Wrap<godot::Resource>(plain.ptr()).ptr());
}

// A Godot cylinder and capsule (radius 0.5, Godot height 2) on a node turned
// a quarter about Z (its Y along world -X) at (3, 4, 5), given the matrix the
// axis shapes take, in every built-in frame and in a user frame whose X
// points up: containment, the distance field and a ray all find the shape
// along the node's Y. A point 0.9 along the node's Y is inside, one 0.9 along
// its Z outside; the ray down world Z from (3.25, 4.25, 10) meets the side
// 0.25 off the axis, at z = 5 + sqrt(0.5^2 - 0.25^2), normal (0, 0.5, 0.866).
// Their own bounds (boundsMin() and boundsMax(), without the node) are the
// node's space's: the height on Y.
TEST_F(AttributeSamplerTest, GodotCylindersAndCapsulesAnswerEveryQueryAlongTheNodesYInEveryFrame)
{
	const standin::Ref<standin::CylinderShape3D>	cylinder(standin::create<standin::CylinderShape3D>());
	cylinder->set_radius(0.5);
	cylinder->set_height(2.0);
	const standin::Ref<standin::CapsuleShape3D>	capsule(standin::create<standin::CapsuleShape3D>());
	capsule->set_radius(0.5);
	capsule->set_height(2.0);
	CFloat4x4	node = CFloat4x4::Identity();
	node[0] = CFloat4(0, 1, 0, 0);
	node[1] = CFloat4(-1, 0, 0, 0);
	node[3] = CFloat4(3, 4, 5, 1);
	const float	side = std::sqrt(0.25f - 0.0625f);
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Up, Axis_Right, Axis_Backward);
	for (const ECoordinateFrame frame : { Right_Handed_Y_Up, Right_Handed_Z_Up, Left_Handed_Y_Up, Left_Handed_Z_Up, User_Frame_0 })
	{
		CCoordinateFrame::SetGlobalFrame(frame);
		for (const standin::Object *shape : { static_cast<const standin::Object*>(cylinder.ptr()), static_cast<const standin::Object*>(capsule.ptr()) })
		{
			SCOPED_TRACE(::testing::Message() << "frame " << u32(frame) << (shape == cylinder.ptr() ? ", cylinder" : ", capsule"));
			godot::Ref<QWAttributeSamplerShape>	sampler;
			sampler.instantiate();
			sampler->set_shape(_Wrap<godot::Resource>(shape));
			CParticleSamplerDescriptor_Shape_Default	*descriptor = const_cast<CParticleSamplerDescriptor_Shape_Default*>(_ShapeDescriptor(*sampler.ptr()));
			ASSERT_NE(descriptor, nullptr);
			CFloat4x4	placed;
			godot::QWEmitter3D::ToAxisShapeMatrix(node, placed);
			descriptor->m_Transforms = &placed;

			const CFloat3	points[3] = { CFloat3(3.9f, 4, 5), CFloat3(3, 4, 5.9f), CFloat3(3, 4, 5) };
			u32				inside[3] = {};
			float			distance[3] = {};
			ASSERT_TRUE(descriptor->Contains(TStridedMemoryView<u32>(inside, 3), TStridedMemoryView<const CFloat3>(points, 3)));
			ASSERT_TRUE(descriptor->DistanceField(TStridedMemoryView<float>(distance, 3), TStridedMemoryView<const CFloat3>(points, 3)));
			EXPECT_EQ(inside[0], 0xFFFFFFFFu) << "along the node's Y";
			EXPECT_EQ(inside[1], 0u) << "along the node's Z";
			EXPECT_NEAR(distance[2], -0.5f, 1e-5f) << "at the centre";

			const CFloat3		start(3.25f, 4.25f, 10), down(0, 0, -1);
			const float			length = 10;
			alignas(16) CFloat4	hit;
			ASSERT_TRUE(descriptor->Intersect(TStridedMemoryView<CFloat4>(&hit, 1), TStridedMemoryView<const CFloat3>(&start, 1), TStridedMemoryView<const CFloat3>(&down, 1),
											  TStridedMemoryView<const float>(&length, 1), TStridedMemoryView<const u32>(), false, false));
			EXPECT_NEAR(hit.w(), 5 - side, 1e-4f) << "the side's distance";
			EXPECT_NEAR(hit.y(), 0.5f, 1e-4f) << "the side's normal";
			EXPECT_NEAR(hit.z(), side / 0.5f, 1e-4f) << "the side's normal";
			CFloat3	bounds[2][2];
			ASSERT_TRUE(descriptor->GetBoundsMin(TStridedMemoryView<CFloat3>(bounds[0], 2)));
			ASSERT_TRUE(descriptor->GetBoundsMax(TStridedMemoryView<CFloat3>(bounds[1], 2)));
			for (u32 i = 0; i < 2; ++i)
			{
				EXPECT_EQ(bounds[0][i], CFloat3(-0.5f, -1, -0.5f)) << "boundsMin()";
				EXPECT_EQ(bounds[1][i], CFloat3(0.5f, 1, 0.5f)) << "boundsMax()";
			}
			descriptor->m_Transforms = nullptr;
		}
	}
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Up, Axis_Backward);
}

TEST_F(AttributeSamplerTest, ShapeSamplerRefusesMeshesThatLeaveTheirArrays)
{
	godot::Ref<QWAttributeSamplerShape>	sampler;
	sampler.instantiate();
	sampler->set_shape(_Mesh(godot::Mesh::PRIMITIVE_TRIANGLES, kQuad, &kQuadIndices));
	const CShapeDescriptor	*kept = sampler->runtime_shape();
	ASSERT_NE(kept, nullptr);
	const CParticleSamplerDescriptor	*keptDescriptor = sampler->get_sampler_descriptor().Get();
	QwGodotTest::TakeErrors();

	const std::string	invalid = "QWAttributeSamplerShape: given mesh has invalid index buffer.";
	const std::vector<int32_t>	beyond = { 0, 1, 4 };
	const std::vector<int32_t>	negative = { 0, -1, 2 };
	const std::vector<int32_t>	partial = { 0, 1, 2, 3 };
	struct SRow
	{
		const char					*m_Name;
		int64_t						m_Primitive;
		const std::vector<int32_t>	*m_Indices;
		std::string					m_Message;
	};
	const SRow	rows[] =
	{
		{ "lines only", godot::Mesh::PRIMITIVE_LINES, &kQuadIndices, "QWAttributeSamplerShape: given mesh does not contain a triangles surface." },
		{ "no index array, not whole triangles", godot::Mesh::PRIMITIVE_TRIANGLES, nullptr, invalid },
		{ "index past the vertices", godot::Mesh::PRIMITIVE_TRIANGLES, &beyond, invalid },
		{ "negative index", godot::Mesh::PRIMITIVE_TRIANGLES, &negative, invalid },
		{ "partial triangle", godot::Mesh::PRIMITIVE_TRIANGLES, &partial, invalid },
	};
	for (const SRow &row : rows)
	{
		sampler->set_shape(_Mesh(row.m_Primitive, kQuad, row.m_Indices));
		const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
		ASSERT_EQ(errors.size(), 1u) << row.m_Name;
		EXPECT_NE(errors[0].find("_changed|" + kShapeSource + "|"), std::string::npos) << row.m_Name << ": " << errors[0];
		EXPECT_NE(errors[0].find("|" + row.m_Message), std::string::npos) << row.m_Name << ": " << errors[0];
		EXPECT_EQ(sampler->runtime_shape(), kept) << row.m_Name;
		EXPECT_EQ(sampler->get_sampler_descriptor().Get(), keptDescriptor) << row.m_Name;
	}
}

// A Godot mesh reaches the runtime whole: every triangle surface (an indexed
// one and one without index array), with their normals, UVs and colours, and
// Godot's clockwise front faces turned to the runtime's counter-clockwise
// ones, so that the box samples on all six faces with outward normals,
// projects onto its nearest face, is hit on its outer side, and has a
// volume and a distance field negative inside.
TEST_F(AttributeSamplerTest, ShapeSamplerTakesEverySurfaceOfAMeshWithItsAttributes)
{
	godot::Ref<QWAttributeSamplerShape>	sampler;
	sampler.instantiate();
	sampler->set_shape(QwGodotTest::TwoSurfaceBox());
	ASSERT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
	const CParticleSamplerDescriptor_Shape_Default	*d = _ShapeDescriptor(*sampler.ptr());
	ASSERT_NE(d, nullptr);
	ASSERT_EQ(sampler->runtime_shape()->ShapeType(), ShapeType_Mesh);
	EXPECT_NEAR(sampler->runtime_shape()->Volume(), 8.0f, 1e-4f);
	EXPECT_NEAR(sampler->runtime_shape()->Surface(), 24.0f, 1e-4f);

	constexpr u32	kSamples = 256;
	std::vector<u32>	states(kSamples);
	for (u32 i = 0; i < kSamples; ++i)
		states[i] = 977u * i + 13u;
	CParticleRandomContext	random(nullptr, states.data(), kSamples);
	std::vector<CFloat3>	pcoords(kSamples), positions(kSamples), normals(kSamples);
	std::vector<CFloat2>	uvs(kSamples);
	std::vector<CFloat4>	colours(kSamples);
	const TStridedMemoryView<const CFloat3>	at(pcoords.data(), kSamples, 12);
	ASSERT_TRUE(d->SamplePCoords(TStridedMemoryView<CFloat3>(pcoords.data(), kSamples, 12), 2, &random));
	using CShapeDesc = CParticleSamplerDescriptor_Shape;
	ASSERT_TRUE(d->SampleAttribute(SStridedView(positions.data(), kSamples, 12), at, CShapeDesc::Attribute_Position, kInvalidIndex, 2, nullptr, true, true));
	ASSERT_TRUE(d->SampleAttribute(SStridedView(normals.data(), kSamples, 12), at, CShapeDesc::Attribute_Normal, kInvalidIndex, 2, nullptr, true, true));
	ASSERT_TRUE(d->SampleAttribute(SStridedView(uvs.data(), kSamples, 8), at, CShapeDesc::Attribute_Texcoord, kInvalidIndex, 2, nullptr, true, true));
	ASSERT_TRUE(d->SampleAttribute(SStridedView(colours.data(), kSamples, 16), at, CShapeDesc::Attribute_Color, kInvalidIndex, 2, nullptr, true, true));
	u32	faces[6] = {};
	for (u32 i = 0; i < kSamples; ++i)
	{
		const CFloat3	&p = positions[i];
		SCOPED_TRACE(::testing::Message() << "(" << p.x() << ", " << p.y() << ", " << p.z() << ")");
		// The face the point lies on: the axis where it reaches the box.
		u32	axis = 0;
		for (u32 a = 1; a < 3; ++a)
			if (std::fabs(p[a]) > std::fabs(p[axis]))
				axis = a;
		ASSERT_NEAR(std::fabs(p[axis]), 1.0f, 1e-5f);
		const float	side = p[axis] > 0.0f ? 1.0f : -1.0f;
		++faces[2 * axis + (side > 0.0f ? 0 : 1)];
		CFloat3	outward(0.0f);
		outward[axis] = side;
		EXPECT_TRUE(normals[i] == outward) << normals[i].x() << ", " << normals[i].y() << ", " << normals[i].z();
		const bool	second = axis == 2;
		EXPECT_TRUE(colours[i] == (second ? CFloat4(0, 1, 0, 1) : CFloat4(1, 0, 0, 1)));
		const u32	ua = (axis + 1) % 3, va = (axis + 2) % 3;
		const CFloat2	uv = second ? CFloat2(0.0f) : CFloat2((p[ua] + 1.0f) / 4.0f, (p[va] + 1.0f) / 4.0f);
		EXPECT_NEAR(uvs[i].x(), uv.x(), 1e-5f);
		EXPECT_NEAR(uvs[i].y(), uv.y(), 1e-5f);
	}
	for (u32 f = 0; f < 6; ++f)
		EXPECT_GT(faces[f], 16u) << "face " << f;

	// Projection onto the nearest face, and the distance field's sign.
	const CFloat3	points[3] = { CFloat3(0.2f, 5.0f, 0.1f), CFloat3(-0.1f, 0.3f, 4.0f), CFloat3(0.0f, 0.0f, 0.5f) };
	CFloat4			projected[3];
	ASSERT_TRUE(d->Project(SParticleEvaluationBuffer(projected, 3, 16, BaseType_Float4), TStridedMemoryView<const CFloat3>(points, 3, 12)));
	const CFloat4	expected[2] = { CFloat4(0, -4, 0, 4), CFloat4(0, 0, -3, 3) };
	for (u32 i = 0; i < 2; ++i)
		for (u32 c = 0; c < 4; ++c)
			EXPECT_NEAR(projected[i][c], expected[i][c], 1e-5f) << "point " << i << ", component " << c;
	EXPECT_NEAR(projected[2].w(), 0.5f, 1e-5f);
	float	distances[3];
	ASSERT_TRUE(d->DistanceField(TStridedMemoryView<float>(distances, 3, 4), TStridedMemoryView<const CFloat3>(points, 3, 12)));
	EXPECT_NEAR(distances[0], 4.0f, 1e-5f);
	EXPECT_NEAR(distances[1], 3.0f, 1e-5f);
	EXPECT_NEAR(distances[2], -0.5f, 1e-5f);

	// Rays towards the box hit its outer side: the unindexed surface's face
	// z = 1 and the indexed one's x = -1; one beside it misses.
	const CFloat3	starts[3] = { CFloat3(0.25f, -0.5f, 5.0f), CFloat3(-6.0f, 0.5f, 0.0f), CFloat3(3.0f, 3.0f, 5.0f) };
	const CFloat3	directions[3] = { CFloat3(0, 0, -1), CFloat3(1, 0, 0), CFloat3(0, 0, -1) };
	const float		lengths[3] = { 10.0f, 10.0f, 10.0f };
	const u32		flags[3] = { 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu };
	CFloat4			hits[3];
	ASSERT_TRUE(d->Intersect(TStridedMemoryView<CFloat4>(hits, 3, 16), TStridedMemoryView<const CFloat3>(starts, 3, 12), TStridedMemoryView<const CFloat3>(directions, 3, 12),
							 TStridedMemoryView<const float>(lengths, 3, 4), TStridedMemoryView<const u32>(flags, 3, 4), false, false));
	EXPECT_NEAR(hits[0].w(), 4.0f, 1e-5f);
	EXPECT_NEAR(hits[0].z(), 1.0f, 1e-5f);
	EXPECT_NEAR(hits[1].w(), 5.0f, 1e-5f);
	EXPECT_NEAR(hits[1].x(), -1.0f, 1e-5f);
	EXPECT_TRUE(std::isinf(hits[2].w()));
}

// A surface without an index array reads its vertices in order; one whose
// vertex count is no whole number of triangles is refused.
TEST_F(AttributeSamplerTest, ShapeSamplerReadsAnUnindexedSurfaceInOrder)
{
	godot::Ref<QWAttributeSamplerShape>	sampler;
	sampler.instantiate();
	const std::vector<godot::Vector3>	triangle = { { 0, 0, 0 }, { 0, 0, 1 }, { 1, 0, 0 } };
	sampler->set_shape(_Mesh(godot::Mesh::PRIMITIVE_TRIANGLES, triangle, nullptr));
	ASSERT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
	const CShapeDescriptor_Mesh	*mesh = static_cast<const CShapeDescriptor_Mesh*>(sampler->runtime_shape());
	ASSERT_NE(mesh, nullptr);
	ASSERT_EQ(mesh->m_SamplingView.m_IndexCount, 3u);
	const u32	*indices = static_cast<const u32*>(mesh->m_SamplingView.m_IndexData);
	EXPECT_EQ(std::vector<u32>(indices, indices + 3), (std::vector<u32>{ 0, 2, 1 })) << "clockwise in, counter-clockwise out";
	EXPECT_NEAR(mesh->Surface(), 0.5f, 1e-6f);
}

TEST_F(AttributeSamplerTest, ShapeSamplerModesNodeAndTransforms)
{
	standin::Node3D	*parent = standin::create<standin::Node3D>();
	parent->set_name("Parent");
	Root()->add_child(parent, false, 0);
	godot::QWEmitter3D	*emitter = New<godot::QWEmitter3D>();
	Node(emitter)->set_name("Emitter");
	parent->add_child(Node(emitter), false, 0);
	standin::MeshInstance3D	*meshNode = standin::create<standin::MeshInstance3D>();
	meshNode->set_name("Mesh");
	const godot::Ref<godot::ArrayMesh>	mesh = _Mesh(godot::Mesh::PRIMITIVE_TRIANGLES, kQuad, &kQuadIndices);
	meshNode->set_mesh(standin::Ref<standin::Mesh>(static_cast<standin::Mesh*>(mesh->_get_owner())));
	parent->add_child(meshNode, false, 0);
	standin::Node3D	*plainNode = standin::create<standin::Node3D>();
	plainNode->set_name("Plain");
	parent->add_child(plainNode, false, 0);

	godot::Ref<QWAttributeSamplerShape>	sampler;
	sampler.instantiate();
	const standin::Ref<standin::SphereShape3D>	sphere(standin::create<standin::SphereShape3D>());
	sampler->set_shape(_Wrap<godot::Resource>(sphere.ptr()));
	sampler->set_emitter(emitter);
	QwGodotTest::TakeErrors();

	// Nothing is resolved before the owner is ready, and the path reads as
	// set (what a copy or a save takes); then the mesh node's mesh becomes
	// the shape.
	sampler->set_node_path(godot::NodePath("../Mesh"));
	EXPECT_EQ(sampler->get_node_path(), godot::NodePath("../Mesh"));
	EXPECT_EQ(sampler->tracked_node(), nullptr);
	sampler->_emitter_ready();
	ASSERT_NE(sampler->tracked_node(), nullptr);
	EXPECT_EQ(sampler->get_node_path(), godot::NodePath("../Mesh"));
	EXPECT_EQ(sampler->get_shape().ptr(), mesh.ptr());
	EXPECT_EQ(sampler->runtime_shape()->ShapeType(), ShapeType_Mesh);

	// A path to a node that is no MeshInstance3D, or to nothing, keeps the node.
	sampler->set_node_path(godot::NodePath("../Plain"));
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "Node path '../Plain' given to QWAttributeSamplerShape is not a MeshInstance3D."));
	sampler->set_node_path(godot::NodePath("../Nobody"));
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "Parameter \"new_node\" is null.|Node path '../Nobody' given to QWAttributeSamplerShape is not valid."));
	ASSERT_NE(sampler->tracked_node(), nullptr);

	// TRANSFORM_NODE: the sampler's matrices, shifted every physics tick.
	sampler->set_transform_mode(QWAttributeSamplerShape::TRANSFORM_NODE);
	const CParticleSamplerDescriptor_Shape_Default	*d = _ShapeDescriptor(*sampler.ptr());
	EXPECT_EQ(d->m_Transforms, &sampler->current_matrix());
	EXPECT_EQ(d->m_PrevTransforms, &sampler->previous_matrix());
	meshNode->set_transform(standin::Transform3D{ standin::Basis(), standin::Vector3{ 1, 2, 3 } });
	sampler->_emitter_physics_process();
	meshNode->set_transform(standin::Transform3D{ standin::Basis(), standin::Vector3{ 4, 5, 6 } });
	sampler->_emitter_physics_process();
	EXPECT_EQ(CFloat3(sampler->previous_matrix()[3][0], sampler->previous_matrix()[3][1], sampler->previous_matrix()[3][2]), CFloat3(1, 2, 3));
	EXPECT_EQ(CFloat3(sampler->current_matrix()[3][0], sampler->current_matrix()[3][1], sampler->current_matrix()[3][2]), CFloat3(4, 5, 6));

	// Mode 3 is stored and reported; the pointers stay.
	sampler->set_transform_mode(QWAttributeSamplerShape::TransformMode(3));
	EXPECT_EQ(int(sampler->get_transform_mode()), 3);
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "update_transforms|" + kShapeSource + "|Method/function failed.|Selected transform mode '3' for QWAttributeSamplerShape is unimplemented"));
	EXPECT_EQ(d->m_Transforms, &sampler->current_matrix());

	// TRANSFORM_PARENT: the emitter's; the owner cleared drops both.
	sampler->set_transform_mode(QWAttributeSamplerShape::TRANSFORM_PARENT);
	EXPECT_EQ(d->m_Transforms, &emitter->transforms()->m_Current);
	EXPECT_EQ(d->m_PrevTransforms, &emitter->transforms()->m_Previous);
	sampler->set_emitter(nullptr);
	EXPECT_EQ(d->m_Transforms, nullptr);
	EXPECT_EQ(d->m_PrevTransforms, nullptr);
	sampler->set_emitter(emitter);
	sampler->_emitter_ready();

	// SAMPLE_SHAPE in TRANSFORM_NODE forgets the node and resets the mode.
	sampler->set_transform_mode(QWAttributeSamplerShape::TRANSFORM_NODE);
	EXPECT_NE(d->m_Transforms, nullptr);
	sampler->set_sample_mode(QWAttributeSamplerShape::SAMPLE_SHAPE);
	EXPECT_EQ(sampler->get_transform_mode(), QWAttributeSamplerShape::TRANSFORM_NONE);
	EXPECT_EQ(d->m_Transforms, nullptr);
	EXPECT_EQ(sampler->tracked_node(), nullptr);
	EXPECT_EQ(sampler->get_node_path(), godot::NodePath("../Nobody")) << "as last set, kept for a return to SAMPLE_NODE";
	sampler->set_emitter(nullptr);
}

//----------------------------------------------------------------------------
// Through the emitter: default rows and per-instance overrides

TEST_F(AttributeSamplerTest, DefaultRowsAndOneInstancesOverride)
{
	godot::QWEmitter3D	*first = New<godot::QWEmitter3D>();
	godot::QWEmitter3D	*second = New<godot::QWEmitter3D>();
	for (godot::QWEmitter3D *emitter : { first, second })
	{
		emitter->set_effect(Load(kSpawnPath));
		Root()->add_child(Node(emitter), false, 0);
		ASSERT_NE(emitter->effect_instance(), nullptr);
	}
	const godot::Ref<godot::QWAttributeList>	list = first->_get_property_list();
	ASSERT_TRUE(list.is_valid());
	ASSERT_EQ(list->_get_attribute_sampler_descs().size(), 2);

	// A re-match that turns the stored Image slot "Shape" into its Geometry
	// declaration gives a default shape sampler; the Curve slot "Ramp" made an
	// Image declaration gets an empty image sampler.
	list->_get_attribute_sampler_desc(0)->_set_type(CParticleAttributeSamplerDeclaration::SamplerType_Image);
	CParticleAttributeSamplerDeclaration	*ramp = const_cast<CParticleAttributeSamplerDeclaration*>(list->_get_effect()->get_effect()->AttributeSamplerDeclaration(1));
	ASSERT_NE(ramp, nullptr);
	struct SRestore
	{
		CParticleAttributeSamplerDeclaration	*m_Declaration;
		CParticleAttributeSamplerDeclaration::ESamplerType	m_Type;
		~SRestore() { m_Declaration->m_ExportedType = m_Type; }
	}	restore{ ramp, ramp->m_ExportedType };
	ramp->m_ExportedType = CParticleAttributeSamplerDeclaration::SamplerType_Image;
	list->update_from_effect();
	const godot::Ref<godot::QWAttributeSampler>	heldDefault = list->get_attribute_sampler(0u);		// kept past its replacement
	const QWAttributeSamplerShape	*defaultShape = godot::Object::cast_to<QWAttributeSamplerShape>(heldDefault.ptr());
	ASSERT_NE(defaultShape, nullptr);
	EXPECT_EQ(defaultShape->get_sampler_descriptor(), nullptr);
	EXPECT_EQ(defaultShape->get_transform_mode(), QWAttributeSamplerShape::TRANSFORM_NONE);
	const QWAttributeSamplerImage	*defaultImage = godot::Object::cast_to<QWAttributeSamplerImage>(list->get_attribute_sampler(1u).ptr());
	ASSERT_NE(defaultImage, nullptr);
	EXPECT_TRUE(defaultImage->get_image_resource().is_null());
	// A default sampler is bound to the emitter and wired to its slot.
	EXPECT_EQ(defaultShape->get_emitter(), first);
	EXPECT_EQ(defaultImage->get_emitter(), first);

	godot::Ref<QWAttributeSamplerShape>	sampler;
	sampler.instantiate();
	const standin::Ref<standin::BoxShape3D>	box(standin::create<standin::BoxShape3D>());
	sampler->set_shape(_Wrap<godot::Resource>(box.ptr()));
	ASSERT_TRUE(list->set_attribute_sampler(0u, godot::Ref<godot::QWAttributeSampler>(sampler.ptr())));
	CParticleMediumCollection	*collection = m_Host->m_Scene->MediumCollection();
	const auto	overrideOf = [&](godot::QWEmitter3D *emitter, u32 slot) {
		return CParticleSamplerCPU::EffectSamplerOverride(collection, emitter->effect_instance()->ID(), slot);
	};
	EXPECT_EQ(overrideOf(first, 0), sampler->get_sampler_descriptor().Get());
	EXPECT_EQ(overrideOf(second, 0), nullptr);
	// Stored in a bound list, it follows that emitter; the slot's previous
	// default sampler, out of the list, follows none.
	EXPECT_EQ(sampler->get_emitter(), first);
	EXPECT_EQ(defaultShape->get_emitter(), nullptr);
	sampler->set_transform_mode(QWAttributeSamplerShape::TRANSFORM_PARENT);
	EXPECT_EQ(_ShapeDescriptor(*sampler.ptr())->m_Transforms, &first->transforms()->m_Current);

	// A texture given to the default image sampler reaches the first instance.
	const standin::Ref<standin::ImageTexture>	texture = _Texture(_Image(godot::Image::FORMAT_RGBA8, 2), "res://fx/textures/over.png");
	godot::Object::cast_to<QWAttributeSamplerImage>(list->get_attribute_sampler(1u).ptr())->set_image_resource(_Wrap<godot::Resource>(texture.ptr()));
	ASSERT_NE(defaultImage->get_sampler_descriptor(), nullptr);
	EXPECT_EQ(overrideOf(first, 1), defaultImage->get_sampler_descriptor().Get());
	EXPECT_EQ(overrideOf(second, 1), nullptr);

	// A rebuild reaches the instance; so does a restart, whose stop restored
	// the declaration's defaults.
	box->set_size(standin::Vector3{ 3, 3, 3 });
	sampler->_changed();
	EXPECT_EQ(overrideOf(first, 0), sampler->get_sampler_descriptor().Get());
	first->set_effect_is_playing(false);
	Update();
	first->set_effect_is_playing(true);
	ASSERT_NE(first->effect_instance(), nullptr);
	EXPECT_EQ(overrideOf(first, 0), sampler->get_sampler_descriptor().Get());
	EXPECT_EQ(overrideOf(first, 1), defaultImage->get_sampler_descriptor().Get());
	EXPECT_EQ(overrideOf(second, 0), nullptr);
}

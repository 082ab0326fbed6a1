// Renderer materials against the stand-in: the record read from a renderer's
// properties, its shader copy with the define lines, the parameters and
// instance settings of a draw, mesh import, equality, and the shipped
// shaders' text against the names the code sets.
#include "qw_godot_env.h"
#include "qw_render_world.h"

#include "core/qw_buffer.h"
#include "core/qw_renderer_material.h"
#include "engine/render/qw_shader_parameters.h"
#include "internal/qw_startup.h"

#include "kr_file.h"
#include "kr_kernel.h"
#include "ps_renderer_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/variant/packed_float32_array.hpp>
#include <godot/variant/packed_int32_array.hpp>
#include <godot/variant/packed_vector3_array.hpp>

#include "standin/images.hpp"
#include "standin/meshes.hpp"
#include "standin/recorder.hpp"
#include "standin/resources.hpp"

using namespace Flarewisp;
using M = QWRendererMaterial;

namespace
{
	using QwRenderTest::SProp;
	using QwRenderTest::On;
	using QwRenderTest::Int;
	using QwRenderTest::Float;
	using QwRenderTest::Float2;
	using QwRenderTest::Path;

	// A renderer over its own declaration.
	struct SRenderer
	{
		// Fills the declaration before the renderer is created from it, so that Create already
		// finds the properties in place. The same kind goes to both calls, which keeps the
		// description and the renderer in agreement.
		SRenderer(u32 kind, const std::vector<SProp> &props)
		{
			QwRenderTest::FillDeclaration(m_Declaration, QwRenderTest::SRendererDesc(kind, props));
			m_Renderer = CRendererDataBase::Create(kind, m_Declaration);
		}

		// Builds a fresh record on each call and hands it back by value, so a test may change its
		// copy freely and may use it after a temporary SRenderer has gone. No material exists yet;
		// a test that needs one calls create_material on the record.
		M	Record() const
		{
			M	record;
			record.setup_from_renderer(*m_Renderer);
			return record;
		}

		SRenderer(const SRenderer &) = delete;		// the renderer points at the declaration

		// Declared ahead of m_Renderer: members are destroyed in reverse order, so the declaration
		// outlives the renderer that points at it.
		SRendererDeclaration	m_Declaration;
		PRendererDataBase		m_Renderer;
	};

	// Reads a shader as shipped from the add-on's source folder, in binary mode so that its bytes
	// can be compared with what the material holds. A file that can't be opened gives an empty
	// string, which ShaderWithIncludes takes as the sign of a missing one.
	std::string	SourceShader(const char *name)
	{
		std::ifstream		file(std::string(QW_ADDONS_DIR) + "/flarewisp/assets/materials/" + name, std::ios::binary);
		std::stringstream	text;
		text << file.rdbuf();
		return text.str();
	}

	// A shader as Godot's preprocessor reads it: each line including one of
	// the add-on's files replaced by that file (empty where a file is missing).
	std::string	ShaderWithIncludes(const char *name)
	{
		// The folder is part of the prefix, so an include of a path elsewhere is not matched and
		// stays in the text.
		const std::string	prefix = std::string("#include \"") + M::kShaderFolder;
		std::string			text = SourceShader(name);
		// The search resumes at the place of the replacement and not behind it, so that includes
		// inside the inserted file are expanded too.
		for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
		{
			// The file's name is what stands between the folder and the closing quote; a line with
			// no closing quote counts as a missing file.
			const size_t		end = text.find('"', at + prefix.size());
			const std::string	included = end != std::string::npos ? SourceShader(text.substr(at + prefix.size(), end - at - prefix.size()).c_str()) : "";
			EXPECT_FALSE(included.empty()) << name << " includes " << text.substr(at, text.find('\n', at) - at);
			// Replaces up to the line's end and leaves the line break itself. On a last line
			// without one, find gives npos and the count is cut to the rest of the text.
			text.replace(at, text.find('\n', at) - at, included);
		}
		return text;
	}

	standin::ShaderMaterial	*Engine(const godot::Ref<godot::ShaderMaterial> &material)
	{
		return material.is_valid() ? static_cast<standin::ShaderMaterial*>(material->_get_owner()) : nullptr;
	}

	// Names are given in the order of the log, so a comparison with a list checks the order and
	// the number of the parameters as well as their names.
	std::vector<std::string>	ParameterNames(const godot::Ref<godot::ShaderMaterial> &material)
	{
		std::vector<std::string>	names;
		for (const auto &entry : standin::Recorder::shader_parameter_log(Engine(material)))
			names.push_back(entry.first.utf8());
		return names;
	}

	// Every parameter of the record on its material, as a drawer new to the
	// record sends them: its constants, then the atlas rectangles.
	void	SendAll(const QWRendererMaterial &record, const QWBuffer *atlasRects)
	{
		// A new object for each call, so that nothing sent for an earlier record can lead to a
		// parameter being left out.
		QWShaderParameters	sent;
		sent.apply_material(record, atlasRects);
	}

	// Gives the engine object behind a texture, so that two references can be compared by identity
	// with what Provided returns; null for an empty reference.
	const void	*Owner(const godot::Ref<godot::Texture2D> &texture) { return texture.is_valid() ? texture->_get_owner() : nullptr; }

	class MaterialTest : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(QwGodotTest::StartRuntime()); }
		static void	TearDownTestSuite() { QwGodotTest::StopRuntime(); }

		void	SetUp() override
		{
			// The texts come from the source folder, so create_material loads the shaders as
			// shipped and tests can compare the result with SourceShader.
			for (const char *name : { "flarewisp_billboard.gdshader", "flarewisp_ribbon.gdshader", "flarewisp_mesh.gdshader" })
				m_Folder.Write(std::string(M::kShaderFolder) + name, SourceShader(name));
			// Renderer paths are the source pack's, below "res://fx".
			m_Pack = File::DefaultFileSystem()->MountPack(CString("res://fx"), CString(), true);
			ASSERT_NE(m_Pack, nullptr);
			for (const char *name : { "smoke.png", "ramp.png", "normal.png", "shader.png" })
				ProvideTexture(name);
			// The loop above gave this path an image texture like the others; from here on it
			// holds a Shader, for the row that loads a resource of the wrong type as a texture.
			m_Folder.Write("res://fx/shader.png", "");
			standin::ResourceLoader::get()->withdraw("res://fx/shader.png");
			standin::ResourceLoader::get()->provide("res://fx/shader.png", standin::Ref<standin::Resource>(standin::create<standin::Shader>()));
			// Drops whatever the set-up itself has logged, so that the errors a test takes are its
			// own.
			QwGodotTest::TakeErrors();
		}

		void	TearDown() override
		{
			// The loader is a singleton that outlasts the test, so what SetUp provided has to be
			// withdrawn here or the next test would still find it.
			for (const char *name : { "smoke.png", "ramp.png", "normal.png", "shader.png" })
				standin::ResourceLoader::get()->withdraw((std::string("res://fx/") + name).c_str());
			File::DefaultFileSystem()->UnmountPack(m_Pack.Get());
			// Taking the errors also empties the list; a test passes here only if it reported
			// nothing or has already taken what it expected.
			EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
		}

		void	ProvideTexture(const char *name)
		{
			const std::string	path = std::string("res://fx/") + name;
			m_Folder.Write(path, "");
			standin::ResourceLoader::get()->provide(path.c_str(), standin::ImageTexture::create_from_image(standin::Ref<standin::Image>()));
		}

		// Loads the path again and gives the object's address, which a test compares with the
		// texture in a record or a shader parameter.
		const void	*Provided(const char *name)
		{
			return standin::ResourceLoader::get()->load((std::string("res://fx/") + name).c_str(), "", 1).ptr();
		}

		QwGodotTest::CResourceFolder	m_Folder;
		PFilePack						m_Pack;
	};
}

// Each row builds a billboard from a few properties and compares the blend mode and the exact
// feature bits of its record, then the fields its check looks at. The rows matter most where
// properties compete: one switch hides another, or a switch has no effect without the one it
// depends on.
TEST_F(MaterialTest, PropertiesGiveTheBlendModeFeaturesAndValues)
{
	const struct
	{
		const char					*m_What;
		// Properties not listed are absent from the declaration, so the first row, with none at
		// all, shows the defaults: opaque, no features, roughness 1, no shadows.
		std::vector<SProp>			m_Props;
		// Transparent wins over Opaque, and then the mask threshold and shadows of Opaque are
		// ignored. Within Transparent, no type means additive, 1 additive without alpha, 2 alpha
		// and 3 premultiplied alpha; 7 falls back to alpha. Within Opaque, 1 means masked, and 4
		// stays opaque.
		u8							m_Blend;
		// The exact set of bits, so a feature too many fails as well. A ramp needs its base:
		// DiffuseRamp without Diffuse gives 0, with it both bits. Distortion counts only without
		// Diffuse, as both use diffuse_texture. Atlas.Blending adds the soft bit for 1 and the
		// motion vector bit for 2; with 5 the atlas bit stands alone.
		u32							m_Features;
		// Looks at fields the two columns before it don't cover; nullptr where there are none. One
		// case to know is atlas_mv_strength, read from the properties only for blending 2: soft
		// blending keeps 1, 1 although 3, 4 is given, while blending 2 without the property gives
		// 0, 0.
		std::function<void(const M &)>	m_Check;
	} rows[] =
	{
		{ "nothing", {}, M::BLEND_OPAQUE, 0, [](const M &r) { EXPECT_EQ(r.roughness, 1.0f); EXPECT_FALSE(r.cast_shadows); } },
		{ "legacy wins over lit", { On("LegacyLit"), On("Lit"), Float("Lit.Roughness", 0.25f), On("Lit.CastShadows"), On("LegacyLit.CastShadows"),
			Path("LegacyLit.NormalMap", "normal.png") }, M::BLEND_OPAQUE, M::FEATURE_LIGHTING_LEGACY,
			[](const M &r) { EXPECT_EQ(r.roughness, 1.0f); EXPECT_TRUE(r.cast_shadows); EXPECT_TRUE(r.normal_texture.is_valid()); } },
		{ "legacy opaque before legacy", { On("LegacyLit"), On("LegacyLitOpaque"), Path("LegacyLit.NormalMap", "normal.png") },
			M::BLEND_OPAQUE, M::FEATURE_LIGHTING_LEGACY, [](const M &r) { EXPECT_TRUE(r.normal_texture.is_null()); } },
		{ "lit", { On("Lit"), Float("Lit.Roughness", 0.25f), Float("Lit.Metalness", 0.75f), On("Lit.CastShadows"),
			Path("Lit.RoughMetalMap", "smoke.png") }, M::BLEND_OPAQUE, M::FEATURE_LIGHTING,
			[](const M &r) { EXPECT_EQ(r.roughness, 0.25f); EXPECT_EQ(r.metalness, 0.75f); EXPECT_TRUE(r.cast_shadows); EXPECT_TRUE(r.rough_metal_texture.is_valid()); } },
		{ "transparent over opaque", { On("Transparent"), On("Opaque"), On("Opaque.CastShadows"), Float("Opaque.MaskThreshold", 0.5f),
			Int("Transparent.GlobalSortOverride", 3), Float("Transparent.CameraSortOffset", 2.0f) }, M::BLEND_ADDITIVE, 0,
			[](const M &r) { EXPECT_FALSE(r.cast_shadows); EXPECT_EQ(r.mask_threshold, 0.0f); EXPECT_EQ(r.sort_priority, 3); EXPECT_EQ(r.camera_sort_offset, 2.0f); } },
		{ "transparent 1", { On("Transparent"), Int("Transparent.Type", 1) }, M::BLEND_ADDITIVE_NO_ALPHA, 0, nullptr },
		{ "transparent 2", { On("Transparent"), Int("Transparent.Type", 2) }, M::BLEND_ALPHA, 0, nullptr },
		{ "transparent 3", { On("Transparent"), Int("Transparent.Type", 3) }, M::BLEND_PREMUL_ALPHA, 0, nullptr },
		{ "transparent 7", { On("Transparent"), Int("Transparent.Type", 7) }, M::BLEND_ALPHA, 0, nullptr },
		{ "masked", { On("Opaque"), Int("Opaque.Type", 1), Float("Opaque.MaskThreshold", 0.5f), On("Opaque.CastShadows") }, M::BLEND_MASKED, 0,
			[](const M &r) { EXPECT_EQ(r.mask_threshold, 0.5f); EXPECT_TRUE(r.cast_shadows); } },
		{ "opaque of another type", { On("Opaque"), Int("Opaque.Type", 4) }, M::BLEND_OPAQUE, 0, nullptr },
		{ "distortion with diffuse", { On("Diffuse"), On("Distortion"), Path("Diffuse.DiffuseMap", "smoke.png"), Path("Distortion.DistortionMap", "ramp.png") },
			M::BLEND_OPAQUE, M::FEATURE_DIFFUSE, [this](const M &r) { EXPECT_EQ(Owner(r.diffuse_texture), Provided("smoke.png")); } },
		{ "distortion alone", { On("Distortion"), Path("Distortion.DistortionMap", "ramp.png") }, M::BLEND_OPAQUE, M::FEATURE_DISTORTION,
			[this](const M &r) { EXPECT_EQ(Owner(r.diffuse_texture), Provided("ramp.png")); } },
		{ "ramp without diffuse", { On("DiffuseRamp"), Path("DiffuseRamp.RampMap", "ramp.png") }, M::BLEND_OPAQUE, 0,
			[](const M &r) { EXPECT_TRUE(r.diffuse_ramp_texture.is_null()); } },
		{ "diffuse ramp", { On("Diffuse"), On("DiffuseRamp"), Path("DiffuseRamp.RampMap", "ramp.png") }, M::BLEND_OPAQUE,
			M::FEATURE_DIFFUSE | M::FEATURE_DIFFUSE_RAMP, [](const M &r) { EXPECT_TRUE(r.diffuse_ramp_texture.is_valid()); } },
		{ "emissive ramp", { On("Emissive"), On("EmissiveRamp") }, M::BLEND_OPAQUE, M::FEATURE_EMISSIVE | M::FEATURE_EMISSIVE_RAMP, nullptr },
		{ "emissive ramp alone", { On("EmissiveRamp") }, M::BLEND_OPAQUE, 0, nullptr },
		{ "atlas soft", { On("Atlas"), Int("Atlas.Blending", 1), Float2("Atlas.DistortionStrength", 3.0f, 4.0f) }, M::BLEND_OPAQUE,
			M::FEATURE_ATLAS | M::FEATURE_ATLAS_BLEND_SOFT, [](const M &r) { EXPECT_EQ(r.atlas_mv_strength[0], 1.0f); EXPECT_EQ(r.atlas_mv_strength[1], 1.0f); } },
		{ "atlas motion vectors, no strength", { On("Atlas"), Int("Atlas.Blending", 2) }, M::BLEND_OPAQUE, M::FEATURE_ATLAS | M::FEATURE_ATLAS_BLEND_MV,
			[](const M &r) { EXPECT_EQ(r.atlas_mv_strength[0], 0.0f); EXPECT_EQ(r.atlas_mv_strength[1], 0.0f); } },
		{ "atlas motion vectors", { On("Atlas"), Int("Atlas.Blending", 2), Float2("Atlas.DistortionStrength", 3.0f, 4.0f),
			Path("Atlas.MotionVectorsMap", "smoke.png") }, M::BLEND_OPAQUE, M::FEATURE_ATLAS | M::FEATURE_ATLAS_BLEND_MV,
			[](const M &r) { EXPECT_EQ(r.atlas_mv_strength[0], 3.0f); EXPECT_EQ(r.atlas_mv_strength[1], 4.0f); EXPECT_TRUE(r.atlas_mv_texture.is_valid()); } },
		{ "atlas blending 5", { On("Atlas"), Int("Atlas.Blending", 5) }, M::BLEND_OPAQUE, M::FEATURE_ATLAS, nullptr },
		{ "transform UVs", { On("TransformUVs"), On("TransformUVs.RGBOnly") }, M::BLEND_OPAQUE, M::FEATURE_TRANSFORM_UVS,
			[](const M &r) { EXPECT_TRUE(r.transform_uvs_rgb_only); } },
		{ "alpha remap", { On("AlphaRemap"), Path("AlphaRemap.AlphaMap", "ramp.png") }, M::BLEND_OPAQUE, M::FEATURE_ALPHA_REMAP,
			[](const M &r) { EXPECT_TRUE(r.alpha_remap_texture.is_valid()); } },
		{ "soft particles", { On("SoftParticles"), Float("SoftParticles.SoftnessDistance", 2.5f) }, M::BLEND_OPAQUE, M::FEATURE_SOFT_PARTICLES,
			[](const M &r) { EXPECT_EQ(r.softness_distance, 2.5f); } },
		// Missing files and resources that are no textures leave the field
		// empty, unreported; the bit stays.
		{ "textures that do not load", { On("Diffuse"), Path("Diffuse.DiffuseMap", "missing.png"), On("Emissive"), Path("Emissive.EmissiveMap", "shader.png"),
			On("AlphaRemap"), Path("AlphaRemap.AlphaMap", "") }, M::BLEND_OPAQUE, M::FEATURE_DIFFUSE | M::FEATURE_EMISSIVE | M::FEATURE_ALPHA_REMAP,
			[](const M &r) {
				EXPECT_TRUE(r.diffuse_texture.is_null());
				EXPECT_TRUE(r.emissive_texture.is_null());
				EXPECT_TRUE(r.alpha_remap_texture.is_null());
				// Only Godot's loader speaks, of the resource of another type.
				const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
				// Of the three paths, "missing.png" and the empty one must leave no message, so
				// exactly one remains. Taking the list here also keeps TearDown from failing on
				// it.
				ASSERT_EQ(errors.size(), 1u);
				EXPECT_TRUE(QwGodotTest::Contains(errors, "No loader found for resource: res://fx/shader.png (expected type: Texture2D)"));
			} },
	};
	for (const auto &row : rows)
	{
		SCOPED_TRACE(row.m_What);
		const SRenderer	renderer(Renderer_Billboard, row.m_Props);
		const M			record = renderer.Record();
		EXPECT_EQ(record.renderer_kind, 0);
		EXPECT_EQ(record.blend_mode, row.m_Blend);
		EXPECT_EQ(record.features, row.m_Features);
		// An empty std::function tests as false; calling it would throw.
		if (row.m_Check)
			row.m_Check(record);
	}
}

// Compares the whole code of the material's shader with the expected define lines followed by the
// shipped text, for each kind of renderer listed. It also checks that the shader in Godot's cache
// stays as loaded, since other materials start from that same object. The end covers a kind whose
// shader file is gone.
TEST_F(MaterialTest, MaterialsCopyTheKindsShaderWithTheDefinesInFront)
{
	const struct
	{
		u32					m_Kind;
		std::vector<SProp>	m_Props;
		// A triangle renderer has no shader of its own here and takes the billboard's.
		const char			*m_Shader;
		// The blend line comes first, then one line for each feature in the order of the feature
		// bits, not of the properties. The ribbon row shows it: SoftParticles is given before Lit
		// and Atlas, yet its line comes last.
		std::string			m_Defines;
	} rows[] =
	{
		{ Renderer_Billboard, {}, "flarewisp_billboard.gdshader", "#define QW_BLEND_OPAQUE\n" },
		{ Renderer_Billboard, { On("Transparent"), On("Diffuse") }, "flarewisp_billboard.gdshader", "#define QW_BLEND_ADDITIVE\n#define QW_HAS_DIFFUSE\n" },
		{ Renderer_Ribbon, { On("Opaque"), Int("Opaque.Type", 1), On("SoftParticles"), On("Lit"), On("Atlas"), Int("Atlas.Blending", 2) },
			"flarewisp_ribbon.gdshader", "#define QW_BLEND_MASKED\n#define QW_HAS_LIGHTING\n#define QW_HAS_ATLAS\n#define QW_HAS_ATLAS_BLEND_MV\n#define QW_HAS_SOFT_PARTICLES\n" },
		{ Renderer_Mesh, { On("Transparent"), Int("Transparent.Type", 3), On("Distortion") }, "flarewisp_mesh.gdshader",
			"#define QW_BLEND_PREMUL_ALPHA\n#define QW_HAS_DISTORTION\n" },
		{ Renderer_Triangle, {}, "flarewisp_billboard.gdshader", "#define QW_BLEND_OPAQUE\n" },
	};
	for (const auto &row : rows)
	{
		SCOPED_TRACE(row.m_Defines);
		const SRenderer	renderer(row.m_Kind, row.m_Props);
		M				record = renderer.Record();
		// Held, so that Godot's cache keeps the shader the material loads.
		const standin::Ref<standin::Resource>	cached = standin::ResourceLoader::get()->load((std::string(M::kShaderFolder) + row.m_Shader).c_str(), "", 1);
		ASSERT_TRUE(cached.is_valid());
		// The recorder's count runs on across rows, so the number before the call is subtracted to
		// get the copies this one material made.
		const s64		duplicates = standin::Recorder::calls("Resource::duplicate_deep").total;
		record.create_material();
		ASSERT_TRUE(record.material.is_valid());
		EXPECT_EQ(standin::Recorder::calls("Resource::duplicate_deep").total - duplicates, 1);
		const standin::Ref<standin::Shader>	copy = Engine(record.material)->shader();
		ASSERT_TRUE(copy.is_valid());
		const std::string	source = SourceShader(row.m_Shader);
		// The lines have to precede the source, since a preprocessor condition sees only the
		// defines above it.
		EXPECT_EQ(copy->get_code().utf8(), row.m_Defines + source);
		// The copy compiled as if in the shaders' folder, and belongs to no file.
		EXPECT_EQ(copy->path_at_last_set_code().utf8(), M::kShaderFolder);
		EXPECT_EQ(copy->get_path().utf8(), "");
		// The shader Godot cached is never changed.
		EXPECT_NE(cached.ptr(), copy.ptr());
		EXPECT_EQ(static_cast<standin::Shader*>(cached.ptr())->get_code().utf8(), source);
	}

	// Without its shader file a record keeps no material; only Godot's loader speaks.
	m_Folder.Write(std::string(M::kShaderFolder) + "flarewisp_ribbon.gdshader", "");
	// Removes the file from the disk path behind its resource path. The reference that held the
	// cached ribbon shader ended with its row, so the load below has to look for the file.
	std::remove(m_Folder.Path(std::string(M::kShaderFolder) + "flarewisp_ribbon.gdshader").c_str());
	const SRenderer	ribbon(Renderer_Ribbon, {});
	M				record = ribbon.Record();
	record.create_material();
	EXPECT_TRUE(record.material.is_null());
	// The errors are expected, so they are taken here before TearDown checks the list.
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_FALSE(errors.empty());
	// Each message must come from the loader's source file and name the missing shader, so a
	// message from elsewhere fails the test.
	for (const std::string &error : errors)
		EXPECT_TRUE(error.find("resources/resource_loader.cpp|") != std::string::npos && error.find("flarewisp_ribbon.gdshader") != std::string::npos) << error;
}

// Sends a record's parameters to its material and compares the names logged, in order, with those
// its features call for. A texture parameter is sent even where no texture is loaded: the lit rows
// name no map and still expect the map parameters. The later parts check the render priority of
// opaque records and the values passed.
TEST_F(MaterialTest, ShaderParametersFollowTheFeatures)
{
	QWBuffer	atlasRects;
	atlasRects.init();
	ASSERT_TRUE(atlasRects.resize(52));
	// The address of the texture behind the buffer, taken once the buffer has its size; a material
	// that gets the atlas rectangles must hold this very object.
	const void	*rectsTexture = atlasRects.get_srv()->_get_owner();
	const struct
	{
		const char					*m_What;
		u32							m_Kind;
		std::vector<SProp>			m_Props;
		// Atlas alone sends nothing for a billboard; the rectangles are passed once UVs are
		// transformed as well, or for a mesh, and they come after the constants. Distortion sends
		// nothing although its texture is in the record.
		std::vector<std::string>	m_Names;
		// The sort override is clamped to the range Godot allows for a render priority, -128 to
		// 127: 300 becomes 127 and -1000 becomes -128.
		s64							m_Priority;
	} rows[] =
	{
		{ "nothing", Renderer_Billboard, {}, {}, 0 },
		{ "legacy over lit", Renderer_Billboard, { On("LegacyLit"), On("Lit") }, { "in_tex_normal", "in_tex_specular" }, 0 },
		{ "lit", Renderer_Billboard, { On("Lit") }, { "in_roughness", "in_metalness", "in_tex_normal", "in_tex_rough_metal" }, 0 },
		{ "masked", Renderer_Billboard, { On("Opaque"), Int("Opaque.Type", 1) }, { "in_mask_threshold" }, 0 },
		{ "sort override clamped high", Renderer_Billboard, { On("Transparent"), Int("Transparent.GlobalSortOverride", 300) }, {}, 127 },
		{ "sort override clamped low", Renderer_Billboard, { On("Transparent"), Int("Transparent.Type", 2), Int("Transparent.GlobalSortOverride", -1000) }, {}, -128 },
		{ "billboard atlas", Renderer_Billboard, { On("Atlas") }, {}, 0 },
		{ "billboard atlas, transformed UVs", Renderer_Billboard, { On("Atlas"), On("TransformUVs") }, { "in_transform_uvs_rgb_only", "in_tex_atlas_rects" }, 0 },
		{ "mesh atlas", Renderer_Mesh, { On("Atlas") }, { "in_tex_atlas_rects" }, 0 },
		{ "textures", Renderer_Billboard, { On("Diffuse"), On("DiffuseRamp"), On("Emissive"), On("EmissiveRamp"), On("AlphaRemap") },
			{ "in_tex_diffuse", "in_tex_diffuse_ramp", "in_tex_emissive", "in_tex_emissive_ramp", "in_tex_alpha_remap" }, 0 },
		{ "distortion passes nothing", Renderer_Billboard, { On("Distortion"), Path("Distortion.DistortionMap", "smoke.png") }, {}, 0 },
		{ "motion vectors and softness", Renderer_Ribbon, { On("Atlas"), Int("Atlas.Blending", 2), On("SoftParticles") },
			{ "in_atlas_mv_strength", "in_tex_atlas_mv", "in_softness_distance" }, 0 },
	};
	for (const auto &row : rows)
	{
		SCOPED_TRACE(row.m_What);
		const SRenderer	renderer(row.m_Kind, row.m_Props);
		M				record = renderer.Record();
		record.create_material();
		ASSERT_TRUE(record.material.is_valid());
		SendAll(record, &atlasRects);
		EXPECT_EQ(ParameterNames(record.material), row.m_Names);
		EXPECT_EQ(Engine(record.material)->render_priority(), row.m_Priority);
		const standin::Variant	rects = standin::Recorder::shader_parameter(Engine(record.material), "in_tex_atlas_rects");
		// Nil means that the row sends no rectangles; whether it should is already settled by the
		// comparison of names.
		if (!rects.is_nil())
		{
			EXPECT_EQ(rects.get_object(), rectsTexture);
		}
	}

	// An opaque record never sets a render priority, whatever its value.
	const SRenderer	opaque(Renderer_Billboard, { On("Opaque") });
	M				record = opaque.Record();
	// Written straight into the record, because the priority is otherwise read from a property of
	// Transparent, which this renderer lacks.
	record.sort_priority = 50;
	record.create_material();
	SendAll(record, nullptr);
	EXPECT_EQ(Engine(record.material)->render_priority(), 0);

	// Values as Godot floats and vectors; missing textures pass nil.
	const SRenderer	lit(Renderer_Billboard, { On("Lit"), Float("Lit.Roughness", 0.5f), On("Atlas"), Int("Atlas.Blending", 2),
											  Float2("Atlas.DistortionStrength", 3.0f, 4.0f), On("Diffuse"), Path("Diffuse.DiffuseMap", "smoke.png") });
	M	litRecord = lit.Record();
	litRecord.create_material();
	// No rectangles are needed: a billboard with an atlas but without transformed UVs does not
	// send them.
	SendAll(litRecord, nullptr);
	standin::ShaderMaterial	*m = Engine(litRecord.material);
	// Godot's Variant keeps a float as a double, hence the type asked for. The numbers used here
	// are exact in both widths, so they can be compared for equality.
	EXPECT_EQ(standin::Recorder::shader_parameter(m, "in_roughness").as<double>(), 0.5);
	EXPECT_EQ(standin::Recorder::shader_parameter(m, "in_atlas_mv_strength").as<standin::Vector2>(), (standin::Vector2{ 3.0f, 4.0f }));
	EXPECT_EQ(standin::Recorder::shader_parameter(m, "in_tex_diffuse").get_object(), Provided("smoke.png"));
	EXPECT_TRUE(standin::Recorder::shader_parameter(m, "in_tex_normal").is_nil());
	EXPECT_TRUE(standin::Recorder::shader_parameter(m, "in_tex_atlas_mv").is_nil());
	atlasRects.destroy();
}

TEST_F(MaterialTest, InstanceSettingsCastShadowsAndPivotTransparentModes)
{
	godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
	const struct
	{
		std::vector<SProp>	m_Props;
		// Godot's shadow casting setting, 0 for off and 1 for on.
		s64					m_CastShadows;
		bool				m_Pivot;
	} rows[] =
	{
		{ {}, 0, false },
		{ { On("Opaque"), On("Opaque.CastShadows") }, 1, false },
		{ { On("Opaque"), Int("Opaque.Type", 1) }, 0, false },
		{ { On("Lit"), On("Lit.CastShadows"), On("Transparent"), Float("Transparent.CameraSortOffset", 2.5f) }, 1, true },
		{ { On("Transparent"), Int("Transparent.Type", 3), Float("Transparent.CameraSortOffset", -1.0f) }, 0, true },
	};
	for (const auto &row : rows)
	{
		const SRenderer		renderer(Renderer_Billboard, row.m_Props);
		const M				record = renderer.Record();
		const godot::RID	instance = server->instance_create();
		record.apply_instance_settings(instance);
		const std::optional<standin::InstanceRecord>	recorded = standin::Recorder::instance(standin::RID{ u64(instance.get_id()) });
		ASSERT_TRUE(recorded);
		EXPECT_EQ(recorded->cast_shadows, row.m_CastShadows);
		EXPECT_EQ(recorded->has_pivot, row.m_Pivot);
		if (row.m_Pivot)
		{
			// Godot's positive offset draws nearer, the runtime's farther.
			EXPECT_EQ(recorded->pivot_sorting_offset, -record.camera_sort_offset);
			EXPECT_TRUE(recorded->pivot_use_aabb_center);
		}
		server->free_rid(instance);
	}
}

// Imports a file of two meshes with two surfaces each and checks both forms a record keeps: `mesh`
// with all the surfaces and `sub_meshes` with one entry for each mesh in the file. The primitive
// types differ between surfaces so that their order can be followed. After that come the cases
// where `mesh` is just the first entry, and those where nothing is imported.
TEST_F(MaterialTest, MeshRenderersTakeTheirFileWholeAndMeshByMesh)
{
	standin::Array	arrays;
	// Godot wants one slot for each kind of vertex array, 13 in all; slot 0 holds the positions
	// and the rest stay nil.
	arrays.resize(13);
	standin::PackedVector3Array	triangle;
	for (int i = 0; i < 3; ++i)
		triangle.push_back({ float(i), 0, 0 });
	*arrays.at(0) = standin::Variant(triangle);
	const standin::Ref<standin::ImporterMesh>	first(standin::create<standin::ImporterMesh>());
	const standin::Ref<standin::ImporterMesh>	second(standin::create<standin::ImporterMesh>());
	first->add_surface(3, arrays);
	first->add_surface(1, arrays);
	second->add_surface(0, arrays);
	second->add_surface(3, arrays);
	m_Folder.Write("res://fx/meshes/two.fbx", "");
	standin::GLTFDocument::register_scene("res://fx/meshes/two.fbx", { first, second });

	const SRenderer	renderer(Renderer_Mesh, { Path("General.Mesh", "meshes/two.fbx") });
	M				record = renderer.Record();
	ASSERT_TRUE(record.mesh.is_valid());
	ASSERT_EQ(record.mesh->get_surface_count(), 4);
	// Besides making the material, this puts it on the surfaces of the meshes already imported,
	// which the loops below check.
	record.create_material();
	ASSERT_TRUE(record.material.is_valid());
	const standin::ArrayMesh	*mesh = static_cast<const standin::ArrayMesh*>(record.mesh->_get_owner());
	// The surfaces of the first mesh, then those of the second, in the order they were added.
	const s64	primitives[4] = { 3, 1, 0, 3 };
	for (s64 s = 0; s < 4; ++s)
	{
		EXPECT_EQ(mesh->surface_primitive(s), primitives[s]) << s;
		EXPECT_EQ(mesh->surface_material(s).ptr(), Engine(record.material)) << s;
	}
	// Mesh by mesh too, each with its surfaces and the material.
	ASSERT_EQ(record.sub_meshes.size(), 2u);
	for (u32 m = 0; m < 2; ++m)
	{
		ASSERT_EQ(record.sub_meshes[m]->get_surface_count(), 2) << m;
		const standin::ArrayMesh	*one = static_cast<const standin::ArrayMesh*>(record.sub_meshes[m]->_get_owner());
		// Two surfaces for each mesh, so mesh m begins at 2 * m: type 3 for the first and type 0
		// for the second.
		EXPECT_EQ(one->surface_primitive(0), primitives[2 * m]) << m;
		EXPECT_EQ(one->surface_material(1).ptr(), Engine(record.material)) << m;
	}
	// Where the buckets draw the meshes one by one, and for a file of one
	// mesh, no Godot mesh holds the file's surfaces again: `mesh` is the first.
	m_Folder.Write("res://fx/meshes/one.fbx", "");
	standin::GLTFDocument::register_scene("res://fx/meshes/one.fbx", { second });
	const struct { const char *m_File; std::vector<SProp> m_Props; u32 m_Meshes; } alone[] =
	{
		{ "meshes/two.fbx", { On("MeshAtlas") }, 2 },
		{ "meshes/two.fbx", { On("MeshLOD") }, 2 },
		{ "meshes/one.fbx", {}, 1 },
	};
	for (const auto &row : alone)
	{
		std::vector<SProp>	props = row.m_Props;
		props.push_back(Path("General.Mesh", row.m_File));
		// The renderer is a temporary and is gone after this line; the record holds its own
		// references to the meshes.
		M	one = SRenderer(Renderer_Mesh, props).Record();
		// Stops before the first entry is read in case the list is empty.
		ASSERT_EQ(one.sub_meshes.size(), row.m_Meshes) << row.m_File;
		EXPECT_EQ(one.mesh.ptr(), one.sub_meshes[0].ptr()) << row.m_File;
		one.create_material();
		// `mesh` is the same object as the first sub-mesh, so a material set through either shows
		// up here.
		EXPECT_EQ(static_cast<const standin::ArrayMesh*>(one.mesh->_get_owner())->surface_material(1).ptr(), Engine(one.material)) << row.m_File;
	}
	standin::GLTFDocument::unregister_scene("res://fx/meshes/one.fbx");
	standin::GLTFDocument::unregister_scene("res://fx/meshes/two.fbx");

	// No file, a file that does not import, no path, or a billboard: no mesh, unreported.
	m_Folder.Write("res://fx/meshes/broken.fbx", "");
	// In turn: a path with no file, a file for which no scene is registered, and an empty path.
	for (const char *path : { "meshes/missing.fbx", "meshes/broken.fbx", "" })
	{
		const SRenderer	other(Renderer_Mesh, { Path("General.Mesh", path) });
		EXPECT_TRUE(other.Record().mesh.is_null()) << path;
	}
	EXPECT_TRUE(SRenderer(Renderer_Billboard, { Path("General.Mesh", "meshes/two.fbx") }).Record().mesh.is_null());
}

// Placing a mesh as its file does: positions moved, normals by the inverse
// transpose, tangents turned with the handedness of a mirror, whose
// triangles are wound back so that they still face out.
TEST_F(MaterialTest, PlacedSurfacesTurnTheirNormalsTangentsAndMirroredWinding)
{
	godot::Array	arrays;
	arrays.resize(godot::Mesh::ARRAY_MAX);
	godot::PackedVector3Array	positions, normals;
	godot::PackedFloat32Array	tangents;
	for (int i = 0; i < 3; ++i)
	{
		// Gives the corners (0, 0, 0), (1, 0, 0) and (0, 1, 0).
		positions.push_back(godot::Vector3(float(i == 1), float(i == 2), 0));
		// Already of unit length and slanted in x and y, so that an uneven scale changes its
		// direction and not just its size.
		normals.push_back(godot::Vector3(0.6f, 0.8f, 0));
		// Four floats for each vertex: the direction along x, then the sign that gives the
		// handedness.
		for (float t : { 1.0f, 0.0f, 0.0f, 1.0f })
			tangents.push_back(t);
	}
	arrays[godot::Mesh::ARRAY_VERTEX] = positions;
	arrays[godot::Mesh::ARRAY_NORMAL] = normals;
	arrays[godot::Mesh::ARRAY_TANGENT] = tangents;
	// x mirrored and doubled, moved by (1, 2, 3).
	const godot::Transform3D	mirror(godot::Basis(godot::Vector3(-2, 0, 0), godot::Vector3(0, 1, 0), godot::Vector3(0, 0, 1)), godot::Vector3(1, 2, 3));
	// Starts inside out, with the largest float as minimum and its negative as maximum, so the
	// first position placed sets both ends. A caller can go on with the same box over several
	// surfaces.
	CAABB						box(CFloat3(3.4028235e38f), CFloat3(-3.4028235e38f));
	const godot::Array			placed = QWMeshImport::place_surface(arrays, godot::Mesh::PRIMITIVE_TRIANGLES, mirror, box);
	const godot::PackedVector3Array	p = placed[godot::Mesh::ARRAY_VERTEX];
	// (1, 0, 0) becomes (-2, 0, 0) and then, moved by (1, 2, 3), (-1, 2, 3). The corner at the
	// origin lands on (1, 2, 3), so the box below runs from x = -1 to x = 1.
	EXPECT_EQ(p[1], godot::Vector3(-1, 2, 3));
	EXPECT_EQ(p[2], godot::Vector3(1, 3, 3));
	EXPECT_EQ(box.m_Min, CFloat3(-1, 2, 3));
	EXPECT_EQ(box.m_Max, CFloat3(1, 3, 3));
	// The normal (0.6, 0.8, 0) through diag(-1/2, 1, 1): (-0.3, 0.8, 0), renormalised.
	const godot::PackedVector3Array	n = placed[godot::Mesh::ARRAY_NORMAL];
	// The length is the square root of 0.73, about 0.854, which makes the normal roughly (-0.351,
	// 0.936, 0). Turning it by the matrix itself would give (-1.2, 0.8, 0) before scaling, a
	// different direction.
	const float	l = std::sqrt(0.09f + 0.64f);
	EXPECT_NEAR(n[0].x, -0.3f / l, 1e-6f);
	EXPECT_NEAR(n[0].y, 0.8f / l, 1e-6f);
	const godot::PackedFloat32Array	t = placed[godot::Mesh::ARRAY_TANGENT];
	// The direction (1, 0, 0) turns into (-2, 0, 0) and is brought back to unit length.
	EXPECT_EQ(t[0], -1.0f);
	EXPECT_EQ(t[3], -1.0f) << "a mirror flips the tangent's sign";
	// The surface came without indices, so a list has to be made to change the winding: the second
	// and third corners trade places.
	const godot::PackedInt32Array	indices = placed[godot::Mesh::ARRAY_INDEX];
	ASSERT_EQ(indices.size(), 3);
	EXPECT_EQ(indices[1], 2);
	EXPECT_EQ(indices[2], 1);
	// The importer's own arrays are left as they were.
	EXPECT_EQ(godot::PackedVector3Array(arrays[godot::Mesh::ARRAY_VERTEX])[1], godot::Vector3(1, 0, 0));
	EXPECT_TRUE(arrays[godot::Mesh::ARRAY_INDEX].get_type() == godot::Variant::NIL);
}

// Two records read from equal properties must compare equal, and a change to any one of the fields
// listed must make them differ. The comparison is tried from both sides each time, so that it
// stays symmetric.
TEST_F(MaterialTest, EqualRecordsDrawAlike)
{
	const SRenderer	a(Renderer_Billboard, { On("Diffuse"), Path("Diffuse.DiffuseMap", "smoke.png"), On("Transparent") });
	const SRenderer	b(Renderer_Billboard, { On("Diffuse"), Path("Diffuse.DiffuseMap", "smoke.png"), On("Transparent") });
	M	first = a.Record();
	M	second = b.Record();
	// The same path loads the same texture object through Godot's cache.
	EXPECT_EQ(first.diffuse_texture.ptr(), second.diffuse_texture.ptr());
	// Made for one of the two records on purpose: having a material must not count in the
	// comparison.
	first.create_material();
	EXPECT_TRUE(first.equals(second));
	EXPECT_TRUE(second.equals(first));

	const struct
	{
		const char					*m_What;
		// Alters one field of a copy of `second`. A field added to the record that affects drawing
		// needs a row here and a place in equals.
		std::function<void(M &)>	m_Change;
	} changes[] =
	{
		{ "kind", [](M &r) { r.renderer_kind = 1; } },
		{ "blend", [](M &r) { r.blend_mode = M::BLEND_ALPHA; } },
		{ "features", [](M &r) { r.features |= M::FEATURE_SIZE2D; } },
		{ "priority", [](M &r) { r.sort_priority = 1; } },
		{ "sort offset", [](M &r) { r.camera_sort_offset = 1.0f; } },
		{ "mask", [](M &r) { r.mask_threshold = 0.5f; } },
		{ "roughness NaN", [](M &r) { r.roughness = std::nanf(""); } },
		{ "metalness", [](M &r) { r.metalness = 0.5f; } },
		{ "strength y", [](M &r) { r.atlas_mv_strength[1] = 0.5f; } },
		{ "softness", [](M &r) { r.softness_distance = 0.5f; } },
		{ "rgb only", [](M &r) { r.transform_uvs_rgb_only = true; } },
		{ "shadows", [](M &r) { r.cast_shadows = true; } },
		{ "another texture object", [](M &r) { r.diffuse_texture = godot::Ref<godot::Texture2D>(
			QWRendererMaterial::load_texture(SRenderer(Renderer_Billboard, { Path("x", "ramp.png") }).m_Declaration, CStringId("x"))); } },
		{ "a texture more", [](M &r) { r.atlas_mv_texture = r.diffuse_texture; } },
		{ "a mesh", [](M &r) { godot::Ref<godot::ArrayMesh> mesh; mesh.instantiate(); r.mesh = mesh; } },
		{ "meshes picked by id", [](M &r) { r.mesh_atlas = true; } },
		{ "meshes picked by level", [](M &r) { r.mesh_lod = true; } },
	};
	for (const auto &change : changes)
	{
		// A new copy for each row, so changes don't add up and a failure points at one field.
		M	changed = second;
		change.m_Change(changed);
		EXPECT_FALSE(first.equals(changed)) << change.m_What;
		EXPECT_FALSE(changed.equals(first)) << change.m_What;
	}
	// NaN is unequal to itself, so a record holding one does not even equal its own copy.
	M	nan = second;
	nan.roughness = std::nanf("");
	EXPECT_FALSE(nan.equals(nan));
}

// Pins the names that the define lines are built from, along with the queries on blend mode and
// features. Numbers beyond the last name, 6 for modes and 25 for features, give an empty string
// and not null.
TEST_F(MaterialTest, NamesOfModesAndFeatures)
{
	EXPECT_STREQ(M::blend_mode_name(0), "OPAQUE");
	EXPECT_STREQ(M::blend_mode_name(5), "PREMUL_ALPHA");
	EXPECT_STREQ(M::blend_mode_name(6), "");
	EXPECT_STREQ(M::feature_name(0), "LIGHTING");
	EXPECT_STREQ(M::feature_name(24), "SKELETAL_TRACK_INTERPOL");
	EXPECT_STREQ(M::feature_name(25), "");
	// Names never set by properties still reach the define lines.
	M	record;
	// Bits 25 and 31 have no name and must leave no line behind, not even one with an empty name.
	record.features = M::FEATURE_SIZE2D | M::FEATURE_VAT_RIGID | (1u << 25) | (1u << 31);
	EXPECT_EQ(record.define_text().utf8().get_data(), std::string("#define QW_BLEND_OPAQUE\n#define QW_HAS_SIZE2D\n#define QW_HAS_VAT_RIGID\n"));
	record.blend_mode = M::BLEND_PREMUL_ALPHA;
	record.features = M::FEATURE_ALPHA_REMAP | M::FEATURE_ATLAS_BLEND_MV | M::FEATURE_LIGHTING;
	// Premultiplied alpha counts as alpha blended; the additive mode at the end of the test does
	// not.
	EXPECT_TRUE(record.is_alpha_blended());
	EXPECT_TRUE(record.is_lit());
	EXPECT_TRUE(record.has_atlas_blending());
	EXPECT_TRUE(record.has_features(M::FEATURE_ALPHA_REMAP | M::FEATURE_LIGHTING));
	// All the bits asked for must be set: the alpha remap bit is there, but diffuse is missing, so
	// the answer is no.
	EXPECT_FALSE(record.has_features(M::FEATURE_ALPHA_REMAP | M::FEATURE_DIFFUSE));
	record.blend_mode = M::BLEND_ADDITIVE;
	record.features = 0;
	EXPECT_FALSE(record.is_alpha_blended() || record.is_lit() || record.has_atlas_blending());
}

// With no engine to compile them, the shipped shaders are checked as text:
// every uniform the code sets for a kind is declared in that kind's file or
// what it includes, and every blend and feature macro is read.
TEST_F(MaterialTest, ShippedShadersDeclareWhatTheCodeSets)
{
	// Written out by hand and compared further down with what records really send, so a parameter
	// added to or removed from the code fails until this list is changed too.
	std::vector<std::string>	material;
	for (const char *name : { "in_mask_threshold", "in_tex_atlas_rects", "in_tex_diffuse", "in_tex_diffuse_ramp", "in_tex_emissive",
							  "in_tex_emissive_ramp", "in_tex_alpha_remap", "in_roughness", "in_metalness", "in_tex_normal", "in_tex_rough_metal",
							  "in_tex_specular", "in_atlas_mv_strength", "in_tex_atlas_mv", "in_transform_uvs_rgb_only", "in_softness_distance" })
		material.push_back(name);
	// Looked for in the shader of each kind, together with one offset for each stream, such as
	// "in_offset_colors".
	std::vector<std::string>	draw = { "in_tex_sim_data" };
	for (const char *stream : { "colors", "emissive_colors3", "emissive_colors4", "alpha_cursors", "texture_ids", "uv_offsets", "uv_rotations", "uv_scales" })
		draw.push_back(std::string("in_offset_") + stream);
	const struct
	{
		const char					*m_File;
		// Names expected in this kind's shader on top of the shared ones.
		std::vector<std::string>	m_Extra;
	} kinds[] =
	{
		{ "flarewisp_billboard.gdshader", { "in_total_particle_count", "in_vpp" } },
		{ "flarewisp_ribbon.gdshader", { "in_total_particle_count", "in_vpp", "in_tubes_planes_offset" } },
		{ "flarewisp_mesh.gdshader", { "in_instance_offset" } },
	};
	// Every parameter the record may set, from records with every feature.
	std::set<std::string>	set;
	QWBuffer				atlasRects;
	atlasRects.init();
	ASSERT_TRUE(atlasRects.resize(4));
	// Two records are needed because LegacyLit hides Lit, so no single one sends the parameters of
	// both. The first is masked, for the threshold, and has atlas blending 2, for the motion
	// vectors.
	for (const std::vector<SProp> &props : { std::vector<SProp>{ On("Lit"), On("Opaque"), Int("Opaque.Type", 1), On("Diffuse"), On("DiffuseRamp"), On("Emissive"),
												On("EmissiveRamp"), On("AlphaRemap"), On("Atlas"), Int("Atlas.Blending", 2), On("TransformUVs"), On("SoftParticles") },
											std::vector<SProp>{ On("LegacyLit") } })
	{
		// A mesh renderer, since that kind sends the atlas rectangles.
		const SRenderer	renderer(Renderer_Mesh, props);
		M				record = renderer.Record();
		record.create_material();
		SendAll(record, &atlasRects);
		for (const std::string &name : ParameterNames(record.material))
			set.insert(name);
	}
	atlasRects.destroy();
	// Equality works both ways: a name the code sends but the list lacks fails, and so does a name
	// in the list that no record sends.
	EXPECT_EQ(set, std::set<std::string>(material.begin(), material.end()));

	for (const auto &kind : kinds)
	{
		SCOPED_TRACE(kind.m_File);
		const std::string	text = ShaderWithIncludes(kind.m_File);
		ASSERT_FALSE(text.empty());
		std::vector<std::string>	names = material;
		names.insert(names.end(), draw.begin(), draw.end());
		names.insert(names.end(), kind.m_Extra.begin(), kind.m_Extra.end());
		for (const std::string &name : names)
		{
			// The space in front and the character behind mark off the whole name: "
			// in_tex_diffuse;" does not match in_tex_diffuse_ramp. The second form is for a
			// declaration that goes on with a hint or a value, which therefore needs a space after
			// the name.
			const std::string	declared = " " + name + ";";
			const std::string	initialised = " " + name + " ";
			bool				found = false;
			// Goes from one "uniform " to the next and looks only at the rest of that line, so a
			// name merely used in the shader's code is no match. A declaration has to keep its
			// name on the same line as the keyword.
			for (size_t at = text.find("uniform "); at != std::string::npos && !found; at = text.find("uniform ", at + 1))
			{
				const std::string	line = text.substr(at, text.find('\n', at) - at);
				found = line.find(declared) != std::string::npos || line.find(initialised) != std::string::npos;
			}
			EXPECT_TRUE(found) << name;
		}
		for (u32 mode = 0; mode < 6; ++mode)
			EXPECT_NE(text.find(std::string("QW_BLEND_") + M::blend_mode_name(mode)), std::string::npos) << M::blend_mode_name(mode);
		// Just these bits are looked for in the text; a feature the shaders start to read has to
		// be added here to be covered.
		for (u32 bit : { 0u, 1u, 3u, 4u, 5u, 6u, 7u, 10u, 11u, 12u, 13u, 14u, 16u })
			EXPECT_NE(text.find(std::string("QW_HAS_") + M::feature_name(bit)), std::string::npos) << M::feature_name(bit);
	}
}

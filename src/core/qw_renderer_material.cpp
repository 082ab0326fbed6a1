/*
 * Turns the declared properties of one particle renderer into a Godot shader material and the
 * settings of its instances. setup_from_renderer reads the properties into plain fields and a mask
 * of feature bits, loading textures and meshes on the way. create_material then writes that mask
 * as defines in front of a private copy of the shader, and apply_constant_parameters sets the
 * parameters that belong to the same bits. The order is setup, create, apply: the defines are
 * fixed when the material is created, and parameters have nowhere to go before it exists.
 */
#include "qw_renderer_material.h"
#include "core/qw_runtime_string.h"

#include "kr_file.h"
#include "ps_renderer_data.h"

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/classes/resource_loader.hpp>
#include <godot/classes/shader.hpp>
#include <godot/variant/array.hpp>
#include <godot/variant/dictionary.hpp>
#include <godot/variant/string_name.hpp>
#include <godot/variant/typed_array.hpp>
#include <godot/variant/vector2.hpp>

namespace Flarewisp
{
	namespace
	{
		// Indexed by the blend mode's value, so the order must follow the BLEND_ constants.
		// define_text appends the name to QW_BLEND_, so the spelling must match what the shaders
		// test.
		const char	*const kBlendNames[] = { "OPAQUE", "MASKED", "ADDITIVE", "ADDITIVE_NO_ALPHA", "ALPHA", "PREMUL_ALPHA" };
		// Indexed by bit number: the bit 1 << 3 is written out as DIFFUSE. A name moved or
		// inserted here without its FEATURE_ constant would switch on the wrong shader code.
		const char	*const kFeatureNames[QWRendererMaterial::kNamedFeatureCount] =
		{
			"LIGHTING", "LIGHTING_LEGACY", "DOUBLE_SIDED", "DIFFUSE", "DIFFUSE_RAMP", "EMISSIVE", "EMISSIVE_RAMP", "ALPHA_REMAP",
			"ALPHA_MASKS", "SIZE2D", "ATLAS", "ATLAS_BLEND_SOFT", "ATLAS_BLEND_MV", "TRANSFORM_UVS", "SOFT_PARTICLES",
			"CORRECT_DEFORMATION", "DISTORTION", "UV_DISTORTIONS", "DISSOLVE", "VAT_FLUID", "VAT_SOFT", "VAT_RIGID",
			"SKELETAL_ANIM", "SKELETAL_INTERPOL", "SKELETAL_TRACK_INTERPOL",
		};

		// The cast-shadows flag, normal map and specular map of the two legacy lightings.
		const char	*const kLegacyLitOpaque[] = { "LegacyLitOpaque.CastShadows", "LegacyLitOpaque.NormalMap", "LegacyLitOpaque.SpecularMap" };
		// Same order as the array above, since setup_from_renderer picks one of the two and reads
		// it by index.
		const char	*const kLegacyLit[] = { "LegacyLit.CastShadows", "LegacyLit.NormalMap", "LegacyLit.SpecularMap" };

		// The renderer's properties by name. Names are interned at each read:
		// records are filled once per renderer, and an id kept across a restart
		// of the runtime would name another text.
		class CProperties
		{
		public:
			// Only a reference is kept, so the declaration must outlive this reader.
			explicit CProperties(const SRendererDeclaration &declaration) : m_Declaration(declaration) {}

			bool	B(const char *name, bool defaultValue = false) const { return m_Declaration.GetPropertyValueB(CStringId(name), defaultValue); }
			s32		I(const char *name, s32 defaultValue) const { return m_Declaration.GetPropertyValueI(CStringId(name), defaultValue); }
			float	F(const char *name, float defaultValue) const { return m_Declaration.GetPropertyValueF(CStringId(name), defaultValue); }
			// The value comes back through a pointer and is copied out at once, while a temporary
			// passed as the default is still alive.
			CFloat2	F2(const char *name, const CFloat2 &defaultValue) const { return *m_Declaration.GetPropertyValueF2(CStringId(name), &defaultValue); }
			godot::Ref<godot::Texture2D>	Texture(const char *name) const { return QWRendererMaterial::load_texture(m_Declaration, CStringId(name)); }
			// A feature that names a texture: when enabled, its bit is set and
			// the texture of its map replaces the field. Whether it is enabled.
			bool	TexturedFeature(const char *name, u32 bit, const char *map, u32 &features, godot::Ref<godot::Texture2D> &texture) const
			{
				if (!B(name))
					return false;
				// The bit is set before the texture loads and whatever the load gives, so an
				// enabled feature can go with a null texture.
				features |= bit;
				texture = Texture(map);
				return true;
			}

		private:
			const SRendererDeclaration	&m_Declaration;
		};

		// Types 0, 1 and 3 have a mode of their own; 2 and any other number end as plain alpha
		// blending.
		u8		_BlendModeOfTransparentType(s32 type)
		{
			switch (type)
			{
			case 0:		return QWRendererMaterial::BLEND_ADDITIVE;
			case 1:		return QWRendererMaterial::BLEND_ADDITIVE_NO_ALPHA;
			case 3:		return QWRendererMaterial::BLEND_PREMUL_ALPHA;
			default:	return QWRendererMaterial::BLEND_ALPHA;
			}
		}

		// A null texture becomes a nil Variant, which makes Godot drop the parameter, so that the
		// shader falls back on its own default for it.
		godot::Variant	_Texture(const godot::Ref<godot::Texture2D> &texture)
		{
			return texture.is_valid() ? godot::Variant(texture.ptr()) : godot::Variant();
		}

		void	_Set(godot::ShaderMaterial &material, const char *name, const godot::Variant &value)
		{
			material.set_shader_parameter(godot::StringName(name), value);
		}
	}

	// Any kind other than 1 and 2 gets the billboard shader, so there is always a path to load.
	const char	*QWRendererMaterial::shader_path(s32 rendererKind)
	{
		switch (rendererKind)
		{
		case 1:		return "res://addons/flarewisp/assets/materials/flarewisp_ribbon.gdshader";
		case 2:		return "res://addons/flarewisp/assets/materials/flarewisp_mesh.gdshader";
		default:	return "res://addons/flarewisp/assets/materials/flarewisp_billboard.gdshader";
		}
	}

	// A value out of range gives an empty text rather than null, as define_text appends the answer
	// unchecked.
	const char	*QWRendererMaterial::blend_mode_name(u32 blendMode)
	{
		return blendMode < QW_ARRAY_COUNT(kBlendNames) ? kBlendNames[blendMode] : "";
	}

	const char	*QWRendererMaterial::feature_name(u32 bit)
	{
		return bit < kNamedFeatureCount ? kFeatureNames[bit] : "";
	}

	// An empty answer stands for no path as well as for no file system: load_texture then gives a
	// null texture and import_mesh false.
	godot::String	QWRendererMaterial::resolve_path(const CString &path)
	{
		IFileSystem	*fileSystem = File::DefaultFileSystem();
		if (path.Empty() || fileSystem == nullptr)
			return godot::String();
		// The integration's file system answers with the Godot resource path.
		return ToGodotString(fileSystem->PhysicalPath(path, Open_Read, nullptr));
	}

	// Loading goes through Godot's cache, so renderers that name the same file share one texture
	// object while it is held. equals relies on this when it compares textures by pointer.
	godot::Ref<godot::Texture2D>	QWRendererMaterial::load_texture(const SRendererDeclaration &declaration, CStringId pathProperty)
	{
		const CString	*path = declaration.GetPropertyValuePath(pathProperty, nullptr);
		const godot::String	resolved = path != nullptr ? resolve_path(*path) : godot::String();
		godot::ResourceLoader	*loader = godot::ResourceLoader::get_singleton();
		if (resolved.is_empty() || loader == nullptr)
			return godot::Ref<godot::Texture2D>();
		// Anything but a Texture2D converts to none.
		return godot::Ref<godot::Texture2D>(loader->load(resolved, "Texture2D", godot::ResourceLoader::CACHE_MODE_REUSE));
	}

	// A missing property passes on an empty path, which import_file refuses before it opens
	// anything. No importer is named, so the file is read as FBX.
	bool	QWRendererMaterial::import_mesh(const SRendererDeclaration &declaration, CStringId pathProperty, SQWImportedMeshes &out)
	{
		const CString	*path = declaration.GetPropertyValuePath(pathProperty, nullptr);
		return QWMeshImport::import_file(path != nullptr ? resolve_path(*path) : godot::String(), out);
	}

	// The meshes of a file are levels of detail only with mesh_lod on and mesh_atlas off. For a
	// file of 3 meshes, mesh_lod alone gives 3 levels of 1 mesh; mesh_atlas, with or without
	// mesh_lod, gives 1 level of 3.
	u32	QWRendererMaterial::mesh_level_count() const
	{
		if (mesh.is_null())
			return 0;
		return !mesh_atlas && mesh_lod ? sub_meshes.size() : 1;
	}

	// At most one of this and mesh_level_count is above 1, as the same sub-meshes serve either as
	// atlas entries or as levels.
	u32	QWRendererMaterial::meshes_per_level() const
	{
		if (mesh.is_null())
			return 0;
		return mesh_atlas ? sub_meshes.size() : 1;
	}

	// One bucket draws the single mesh chosen at setup; with several, the bucket number is the
	// sub-mesh number. A bucket past the end, such as bucket 3 of 4 with 3 sub-meshes, gets null.
	godot::Ref<godot::Mesh>	QWRendererMaterial::bucket_mesh(u32 bucket, u32 bucketCount) const
	{
		if (bucketCount <= 1)
			return bucket == 0 ? mesh : godot::Ref<godot::Mesh>();
		return bucket < sub_meshes.size() ? sub_meshes[bucket] : godot::Ref<godot::Mesh>();
	}

	// Meant for a fresh record. Only the three fields below are reset: the others are written just
	// in the branches taken, and the sub-meshes are appended, so a second call would keep values
	// and meshes of the first.
	void	QWRendererMaterial::setup_from_renderer(const CRendererDataBase &renderer)
	{
		const CProperties	p(renderer.Declaration());
		features = 0;
		cast_shadows = false;
		renderer_kind = s32(renderer.RendererClass());

		// All three read before any acts: the legacy forms win over "Lit".
		const bool	legacyLitOpaque = p.B("LegacyLitOpaque");
		const bool	legacyLit = p.B("LegacyLit");
		const bool	lit = p.B("Lit");
		if (legacyLitOpaque || legacyLit)
		{
			// With both legacy forms enabled, the opaque one supplies the names.
			const char	*const *names = legacyLitOpaque ? kLegacyLitOpaque : kLegacyLit;
			features |= FEATURE_LIGHTING_LEGACY;
			// Or-ed in, because "Opaque.CastShadows" further down can turn on the same flag, and
			// neither may undo the other.
			cast_shadows |= p.B(names[0]);
			normal_texture = p.Texture(names[1]);
			specular_texture = p.Texture(names[2]);
		}
		else if (lit)
		{
			features |= FEATURE_LIGHTING;
			cast_shadows |= p.B("Lit.CastShadows");
			normal_texture = p.Texture("Lit.NormalMap");
			rough_metal_texture = p.Texture("Lit.RoughMetalMap");
			roughness = p.F("Lit.Roughness", 1.0f);
			metalness = p.F("Lit.Metalness", 0.0f);
		}

		// A renderer that declares neither "Transparent" nor "Opaque" keeps the blend mode the
		// record already had.
		if (p.B("Transparent"))
		{
			// "Opaque" is then not read at all.
			blend_mode = _BlendModeOfTransparentType(p.I("Transparent.Type", 0));
			sort_priority = p.I("Transparent.GlobalSortOverride", 0);
			camera_sort_offset = p.F("Transparent.CameraSortOffset", 0.0f);
		}
		else if (p.B("Opaque"))
		{
			blend_mode = p.I("Opaque.Type", 0) == 1 ? BLEND_MASKED : BLEND_OPAQUE;
			cast_shadows |= p.B("Opaque.CastShadows");
			// Read for both opaque types, but _ApplySortParameters hands it to the shader only for
			// BLEND_MASKED.
			mask_threshold = p.F("Opaque.MaskThreshold", 0.0f);
		}

		// A ramp is looked at only when its base map is enabled. "Distortion" is read only without
		// "Diffuse", because both keep their map in diffuse_texture: a renderer that enables the
		// two gets the diffuse bit alone.
		if (p.TexturedFeature("Diffuse", FEATURE_DIFFUSE, "Diffuse.DiffuseMap", features, diffuse_texture))
			p.TexturedFeature("DiffuseRamp", FEATURE_DIFFUSE_RAMP, "DiffuseRamp.RampMap", features, diffuse_ramp_texture);
		else
			p.TexturedFeature("Distortion", FEATURE_DISTORTION, "Distortion.DistortionMap", features, diffuse_texture);
		if (p.TexturedFeature("Emissive", FEATURE_EMISSIVE, "Emissive.EmissiveMap", features, emissive_texture))
			p.TexturedFeature("EmissiveRamp", FEATURE_EMISSIVE_RAMP, "EmissiveRamp.RampMap", features, emissive_ramp_texture);

		if (p.B("Atlas"))
		{
			features |= FEATURE_ATLAS;
			// Blending 1 and 2 each add their own bit; with any other value only the atlas bit is
			// set, and frames are not blended through these features.
			const s32	blending = p.I("Atlas.Blending", 0);
			if (blending == 1)
				features |= FEATURE_ATLAS_BLEND_SOFT;
			else if (blending == 2)
			{
				features |= FEATURE_ATLAS_BLEND_MV;
				atlas_mv_texture = p.Texture("Atlas.MotionVectorsMap");
				const CFloat2	strength = p.F2("Atlas.DistortionStrength", CFloat2(0.0f));
				atlas_mv_strength[0] = strength.x();
				atlas_mv_strength[1] = strength.y();
			}
		}

		if (p.B("TransformUVs"))
		{
			features |= FEATURE_TRANSFORM_UVS;
			transform_uvs_rgb_only = p.B("TransformUVs.RGBOnly");
		}

		p.TexturedFeature("AlphaRemap", FEATURE_ALPHA_REMAP, "AlphaRemap.AlphaMap", features, alpha_remap_texture);

		if (p.B("SoftParticles"))
		{
			features |= FEATURE_SOFT_PARTICLES;
			softness_distance = p.F("SoftParticles.SoftnessDistance", 0.0f);
		}

		if (renderer_kind == Renderer_Mesh)
		{
			mesh_atlas = p.B("MeshAtlas");
			mesh_lod = p.B("MeshLOD");
			SQWImportedMeshes	imported;
			// A failed import leaves `mesh` null on a fresh record, for which both mesh counts
			// answer 0.
			if (import_mesh(renderer.Declaration(), CStringId("General.Mesh"), imported))
			{
				// import_file succeeds only with at least one mesh, so sub_meshes[0] exists below.
				// Meshes and boxes are pushed in pairs and share their index.
				for (const SQWImportedMesh &one : imported.meshes)
				{
					sub_meshes.push_back(QWMeshImport::build_mesh(one));
					sub_mesh_bounds.push_back(one.bounds);
				}
				// Each Godot mesh is one more upload of its surfaces: the whole
				// file is built only for the one bucket that draws it, and a
				// file of one mesh is that mesh.
				mesh = sub_meshes.size() > 1 && !mesh_atlas && !mesh_lod ? godot::Ref<godot::Mesh>(QWMeshImport::build_whole(imported)) : sub_meshes[0];
				// The box covers the whole file even when the buckets draw single sub-meshes,
				// whose own boxes are in sub_mesh_bounds.
				mesh_bounds = imported.whole_bounds;
			}
		}
	}

	// One line for the blend mode, then one per set bit, lowest first. Alpha blending with the
	// bits of DIFFUSE and SOFT_PARTICLES gives QW_BLEND_ALPHA, QW_HAS_DIFFUSE and
	// QW_HAS_SOFT_PARTICLES.
	godot::String	QWRendererMaterial::define_text() const
	{
		godot::String	text = godot::String("#define QW_BLEND_") + blend_mode_name(blend_mode) + "\n";
		for (u32 bit = 0; bit < 26; ++bit)
		{
			// A bit past the named ones gets an empty name and adds no line, even when it is set.
			const char	*name = feature_name(bit);
			if ((features & (1u << bit)) != 0 && name[0] != '\0')
				text += godot::String("#define QW_HAS_") + name + "\n";
		}
		return text;
	}

	// When the shader can't be loaded or copied, this returns with `material` still null on a
	// fresh record, and the functions that set parameters then do nothing.
	void	QWRendererMaterial::create_material()
	{
		godot::ResourceLoader	*loader = godot::ResourceLoader::get_singleton();
		if (loader == nullptr)
			return;
		const godot::Ref<godot::Shader>	loaded(loader->load(shader_path(renderer_kind), "Shader", godot::ResourceLoader::CACHE_MODE_REUSE));
		if (loaded.is_null())
			return;
		// The loaded shader is shared through Godot's cache: only a copy gets the defines.
		const godot::Ref<godot::Shader>	copy(loaded->duplicate_deep(godot::Resource::DEEP_DUPLICATE_INTERNAL));
		if (copy.is_null())
			return;
		// The defines go in front, so that the conditions in the shader and in its includes
		// already see them.
		const godot::String	code = define_text() + copy->get_code();
		// Compiled as if in the shaders' folder, so that its includes resolve
		// there; the path is then cleared, as the copy is no file of its own.
		copy->set_path(kShaderFolder);
		copy->set_code(code);
		copy->set_path(godot::String());
		material.instantiate();
		material->set_shader(copy);
		// The material sits on the surfaces of the mesh itself, so whatever draws the mesh gets it
		// without an override. The validity test lets a null mesh pass through, as for renderers
		// that draw none.
		const auto	setMaterial = [this](const godot::Ref<godot::Mesh> &one)
		{
			for (s32 s = 0; one.is_valid() && s < one->get_surface_count(); ++s)
				one->surface_set_material(s, material);
		};
		for (const godot::Ref<godot::Mesh> &one : sub_meshes)
			setMaterial(one);
		// `mesh` is often one of the sub-meshes and then done already; only a separately built
		// mesh of the whole file still needs its pass.
		if (sub_meshes.find(mesh) < 0)
			setMaterial(mesh);
	}

	void	QWRendererMaterial::apply_instance_settings(const godot::RID &instance) const
	{
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		if (server == nullptr)
			return;
		// Off is set explicitly too, since a Godot instance casts shadows by default.
		server->instance_geometry_set_cast_shadows_setting(instance, cast_shadows ? godot::RenderingServer::SHADOW_CASTING_SETTING_ON
																				 : godot::RenderingServer::SHADOW_CASTING_SETTING_OFF);
		// The runtime moves a batch by -offset along the camera's depth, so a
		// positive offset draws it behind; Godot subtracts its sorting offset
		// from the depth, so a positive one draws on top: the sign is turned.
		if (blend_mode > BLEND_MASKED)
			server->instance_set_pivot_data(instance, -camera_sort_offset, true);
	}

	// Mesh renderers take the rectangles whenever they have an atlas; the other kinds only when
	// TRANSFORM_UVS is on as well.
	bool	QWRendererMaterial::has_atlas_rects_parameter() const
	{
		return has_features(FEATURE_ATLAS) && (renderer_kind == Renderer_Mesh || has_features(FEATURE_TRANSFORM_UVS));
	}

	// Separate from the constant parameters, so the rectangles can be set again on their own; a
	// null texture clears the parameter.
	void	QWRendererMaterial::apply_atlas_rects(const godot::Ref<godot::Texture2DRD> &rects) const
	{
		if (material.is_valid() && has_atlas_rects_parameter())
			_Set(*material.ptr(), "in_tex_atlas_rects", rects.is_valid() ? godot::Variant(rects.ptr()) : godot::Variant());
	}

	void	QWRendererMaterial::apply_constant_parameters() const
	{
		// The two helpers below dereference the material unchecked, so this test has to stay ahead
		// of them.
		if (material.is_null())
			return;
		_ApplySortParameters();
		_ApplyFeatureParameters();
	}

	void	QWRendererMaterial::_ApplySortParameters() const
	{
		godot::ShaderMaterial	&m = *material.ptr();
		// The blended modes are those above BLEND_MASKED, which ties this test to the order of the
		// constants. Godot accepts priorities from -128 to 127, so a declared 500 becomes 127.
		if (blend_mode > BLEND_MASKED)
			m.set_render_priority(sort_priority < -128 ? -128 : sort_priority > 127 ? 127 : sort_priority);
		if (blend_mode == BLEND_MASKED)
			_Set(m, "in_mask_threshold", mask_threshold);
	}

	// Each parameter hangs on the same bit that define_text turned into a define. A new feature
	// therefore needs its bit, its name and its parameters here to agree.
	void	QWRendererMaterial::_ApplyFeatureParameters() const
	{
		godot::ShaderMaterial	&m = *material.ptr();
		if (has_features(FEATURE_DIFFUSE))
			_Set(m, "in_tex_diffuse", _Texture(diffuse_texture));
		if (has_features(FEATURE_DIFFUSE_RAMP))
			_Set(m, "in_tex_diffuse_ramp", _Texture(diffuse_ramp_texture));
		if (has_features(FEATURE_EMISSIVE))
			_Set(m, "in_tex_emissive", _Texture(emissive_texture));
		if (has_features(FEATURE_EMISSIVE_RAMP))
			_Set(m, "in_tex_emissive_ramp", _Texture(emissive_ramp_texture));
		if (has_features(FEATURE_ALPHA_REMAP))
			_Set(m, "in_tex_alpha_remap", _Texture(alpha_remap_texture));
		if (has_features(FEATURE_LIGHTING))
		{
			_Set(m, "in_roughness", roughness);
			_Set(m, "in_metalness", metalness);
			_Set(m, "in_tex_normal", _Texture(normal_texture));
			_Set(m, "in_tex_rough_metal", _Texture(rough_metal_texture));
		}
		// "in_tex_normal" is set in both lighting blocks without conflict, as setup_from_renderer
		// sets at most one of the two lighting bits.
		if (has_features(FEATURE_LIGHTING_LEGACY))
		{
			_Set(m, "in_tex_normal", _Texture(normal_texture));
			_Set(m, "in_tex_specular", _Texture(specular_texture));
		}
		if (has_features(FEATURE_ATLAS_BLEND_MV))
		{
			_Set(m, "in_atlas_mv_strength", godot::Vector2(atlas_mv_strength[0], atlas_mv_strength[1]));
			_Set(m, "in_tex_atlas_mv", _Texture(atlas_mv_texture));
		}
		if (has_features(FEATURE_TRANSFORM_UVS))
			_Set(m, "in_transform_uvs_rgb_only", transform_uvs_rgb_only);
		if (has_features(FEATURE_SOFT_PARTICLES))
			_Set(m, "in_softness_distance", softness_distance);
	}

	// Numbers must match exactly, and textures and meshes are compared by pointer, not by content.
	// As each import builds new meshes, two mesh renderers set up separately from one file are not
	// equal once their imports succeed, while a copy of a record shares its meshes and is. A new
	// field that affects drawing has to be added here, or records that differ in it would pass as
	// equal.
	bool	QWRendererMaterial::equals(const QWRendererMaterial &other) const
	{
		return renderer_kind == other.renderer_kind && blend_mode == other.blend_mode &&
			   features == other.features && sort_priority == other.sort_priority &&
			   camera_sort_offset == other.camera_sort_offset && mask_threshold == other.mask_threshold &&
			   roughness == other.roughness && metalness == other.metalness &&
			   atlas_mv_strength[0] == other.atlas_mv_strength[0] && atlas_mv_strength[1] == other.atlas_mv_strength[1] &&
			   softness_distance == other.softness_distance &&
			   transform_uvs_rgb_only == other.transform_uvs_rgb_only && cast_shadows == other.cast_shadows &&
			   diffuse_texture.ptr() == other.diffuse_texture.ptr() && diffuse_ramp_texture.ptr() == other.diffuse_ramp_texture.ptr() &&
			   emissive_texture.ptr() == other.emissive_texture.ptr() && emissive_ramp_texture.ptr() == other.emissive_ramp_texture.ptr() &&
			   normal_texture.ptr() == other.normal_texture.ptr() && rough_metal_texture.ptr() == other.rough_metal_texture.ptr() &&
			   specular_texture.ptr() == other.specular_texture.ptr() && alpha_remap_texture.ptr() == other.alpha_remap_texture.ptr() &&
			   atlas_mv_texture.ptr() == other.atlas_mv_texture.ptr() && mesh.ptr() == other.mesh.ptr() &&
			   mesh_atlas == other.mesh_atlas && mesh_lod == other.mesh_lod;
	}
}

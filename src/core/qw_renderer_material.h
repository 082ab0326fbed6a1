// QWRendererMaterial: how one runtime renderer (billboards, ribbons or
// meshes) is drawn in Godot. setup_from_renderer reads the renderer's feature
// properties into a blend mode, feature bits, a few parameters, the textures
// the features name and, for meshes, the meshes imported from the renderer's
// FBX file (one by one, and whole where a bucket draws it, placed as in the
// file); create_material then builds a ShaderMaterial over a copy of the
// plug-in's shader for the renderer kind, with one define line for the blend
// mode and one per feature bit before the shader's code.
//
// The particle scene keeps one record per renderer (QWScene::
// GetOrCreateMaterial); the batch drawers apply its instance settings and
// shader parameters and batch two renderers together when their records are
// equal. Records are filled once, on Godot's main thread, and only read
// afterwards, from any thread.
//
// Blend modes (a mode above 1 is transparent): 0 OPAQUE, 1 MASKED,
// 2 ADDITIVE, 3 ADDITIVE_NO_ALPHA, 4 ALPHA, 5 PREMUL_ALPHA. Feature bits 0 to
// 24 are named (QW_HAS_<name>), see Feature; the bits this code never sets
// are named so that shaders and the rest of the plug-in share one vocabulary.
//
// Failures are silent: a texture that is missing or not a Texture2D leaves
// its field empty (its parameter passes nil), a mesh file that does not
// import leaves no mesh, a shader that does not load leaves no material.
#pragma once

#include "qw_mesh_import.h"

#include "kr_types.h"
#include "kr_string.h"
#include "kr_string_id.h"

#include <godot/classes/mesh.hpp>
#include <godot/classes/ref.hpp>
#include <godot/classes/shader_material.hpp>
#include <godot/classes/texture2d.hpp>
#include <godot/classes/texture2drd.hpp>
#include <godot/variant/rid.hpp>
#include <godot/variant/string.hpp>

namespace Flarewisp
{
	class CRendererDataBase;
	struct SRendererDeclaration;

	class QWRendererMaterial
	{
	public:
		enum BlendMode : u8
		{
			BLEND_OPAQUE = 0,
			BLEND_MASKED,
			BLEND_ADDITIVE,
			BLEND_ADDITIVE_NO_ALPHA,
			BLEND_ALPHA,
			BLEND_PREMUL_ALPHA,
		};

		enum Feature : u32
		{
			FEATURE_LIGHTING = 1u << 0,
			FEATURE_LIGHTING_LEGACY = 1u << 1,
			FEATURE_DOUBLE_SIDED = 1u << 2,
			FEATURE_DIFFUSE = 1u << 3,
			FEATURE_DIFFUSE_RAMP = 1u << 4,
			FEATURE_EMISSIVE = 1u << 5,
			FEATURE_EMISSIVE_RAMP = 1u << 6,
			FEATURE_ALPHA_REMAP = 1u << 7,
			FEATURE_ALPHA_MASKS = 1u << 8,
			FEATURE_SIZE2D = 1u << 9,
			FEATURE_ATLAS = 1u << 10,
			FEATURE_ATLAS_BLEND_SOFT = 1u << 11,
			FEATURE_ATLAS_BLEND_MV = 1u << 12,
			FEATURE_TRANSFORM_UVS = 1u << 13,
			FEATURE_SOFT_PARTICLES = 1u << 14,
			FEATURE_CORRECT_DEFORMATION = 1u << 15,
			FEATURE_DISTORTION = 1u << 16,
			FEATURE_UV_DISTORTIONS = 1u << 17,
			FEATURE_DISSOLVE = 1u << 18,
			FEATURE_VAT_FLUID = 1u << 19,
			FEATURE_VAT_SOFT = 1u << 20,
			FEATURE_VAT_RIGID = 1u << 21,
			FEATURE_SKELETAL_ANIM = 1u << 22,
			FEATURE_SKELETAL_INTERPOL = 1u << 23,
			FEATURE_SKELETAL_TRACK_INTERPOL = 1u << 24,
		};
		static constexpr u32	kNamedFeatureCount = 25;

		// Where the shader of each renderer kind is, and the folder its copies
		// are compiled as if in.
		static constexpr const char	*kShaderFolder = "res://addons/flarewisp/assets/materials/";
		static const char	*shader_path(s32 rendererKind);

		// The record's fields, in this order; a new record holds the values given here.
		godot::Ref<godot::ShaderMaterial>	material;
		s32		renderer_kind = 0;			// 0 billboard, 1 ribbon, 2 mesh
		u8		blend_mode = BLEND_OPAQUE;
		u32		features = 0;
		s32		sort_priority = 0;
		float	camera_sort_offset = 0.0f;
		float	mask_threshold = 0.0f;
		float	roughness = 1.0f;
		float	metalness = 0.0f;
		float	atlas_mv_strength[2] = { 1.0f, 1.0f };
		float	softness_distance = 0.0f;
		bool	transform_uvs_rgb_only = false;
		bool	cast_shadows = false;
		godot::Ref<godot::Texture2D>	diffuse_texture;
		godot::Ref<godot::Texture2D>	diffuse_ramp_texture;
		godot::Ref<godot::Texture2D>	emissive_texture;
		godot::Ref<godot::Texture2D>	emissive_ramp_texture;
		godot::Ref<godot::Texture2D>	normal_texture;
		godot::Ref<godot::Texture2D>	rough_metal_texture;
		godot::Ref<godot::Texture2D>	specular_texture;
		godot::Ref<godot::Texture2D>	alpha_remap_texture;
		godot::Ref<godot::Texture2D>	atlas_mv_texture;
		godot::Ref<godot::Mesh>			mesh;
		// A mesh renderer's file mesh by mesh (qw_mesh_import.h): `mesh` is
		// what a single bucket draws, the whole file, each mesh placed as the
		// file places it (a file of one mesh: that mesh); where the buckets
		// draw the meshes one by one ("MeshAtlas" or "MeshLOD" over several)
		// no whole is built and `mesh` is the first of them. These are its
		// meshes one by one, in the file's order, and their boxes, placed;
		// `mesh_bounds` is the box of all.
		godot::LocalVector<godot::Ref<godot::Mesh>>	sub_meshes;
		godot::LocalVector<CAABB>		sub_mesh_bounds;
		CAABB							mesh_bounds = CAABB(CFloat3(0.0f), CFloat3(0.0f));
		// The renderer's "MeshAtlas" and "MeshLOD": how its particles choose
		// among the sub-meshes.
		bool							mesh_atlas = false;
		bool							mesh_lod = false;

		// A mesh renderer's particles fall into the runtime's buckets, levels
		// of detail times meshes of a level, each drawing one Godot mesh: with
		// "MeshAtlas" one level of every mesh of the file, of which
		// "General.MeshID" picks one; else with "MeshLOD" one level per mesh
		// of the file, of which "MeshLOD.LOD" picks one; else one bucket that
		// draws the whole file. No level without a mesh.
		u32		mesh_level_count() const;
		u32		meshes_per_level() const;
		// The mesh bucket `bucket` draws, of a batch of `bucketCount`: the
		// whole file for a single bucket, else that sub-mesh (none past them).
		godot::Ref<godot::Mesh>	bucket_mesh(u32 bucket, u32 bucketCount) const;

		// Fills the record from the renderer's properties (see the header).
		void	setup_from_renderer(const CRendererDataBase &renderer);
		// Builds `material` from the record; after setup_from_renderer.
		void	create_material();
		// Shadow casting on (1) or off (0); for transparent modes also the
		// pivot: sorted from the instance's box centre, camera_sort_offset
		// farther (Godot's sorting offset is its negation).
		void	apply_instance_settings(const godot::RID &instance) const;
		// The record's parameters on `material`, in two parts for a drawer that
		// sends only what changed (QWShaderParameters): every parameter but the
		// atlas rectangles, all fixed when the record is built; and the atlas
		// rectangles, which belong to the renderer cache ("in_tex_atlas_rects",
		// set only when has_atlas_rects_parameter; a null texture passes nil).
		void	apply_constant_parameters() const;
		bool	has_atlas_rects_parameter() const;
		void	apply_atlas_rects(const godot::Ref<godot::Texture2DRD> &rects) const;
		// Whether two records draw alike: every field but `material`,
		// floats compared as floats (NaN never equal), objects by identity.
		bool	equals(const QWRendererMaterial &other) const;

		bool	is_alpha_blended() const { return blend_mode == BLEND_ALPHA || blend_mode == BLEND_PREMUL_ALPHA; }
		bool	is_lit() const { return has_any(FEATURE_LIGHTING | FEATURE_LIGHTING_LEGACY); }
		bool	has_atlas_blending() const { return has_any(FEATURE_ATLAS_BLEND_SOFT | FEATURE_ATLAS_BLEND_MV); }
		bool	has_features(u32 mask) const { return (features & mask) == mask; }
		bool	has_any(u32 mask) const { return (features & mask) != 0; }

		// "OPAQUE" ... "PREMUL_ALPHA", "LIGHTING" ... "SKELETAL_TRACK_INTERPOL";
		// "" for any other value.
		static const char	*blend_mode_name(u32 blendMode);
		static const char	*feature_name(u32 bit);
		// The lines put before a shader's code: the blend mode's, then one per
		// named feature bit set, in bit order.
		godot::String	define_text() const;

		// The Texture2D of a path property, resolved through the runtime's file
		// system and loaded through Godot's cache; none when any step fails.
		static godot::Ref<godot::Texture2D>	load_texture(const SRendererDeclaration &declaration, CStringId pathProperty);
		// The FBX file of a path property, mesh by mesh, each placed as the
		// file places it (QWMeshImport); false when any step fails.
		static bool		import_mesh(const SRendererDeclaration &declaration, CStringId pathProperty, SQWImportedMeshes &out);
		// A runtime path resolved for reading, as Godot's path ("" when it does not resolve).
		static godot::String	resolve_path(const CString &path);

	private:
		void	_ApplySortParameters() const;
		void	_ApplyFeatureParameters() const;
	};
}

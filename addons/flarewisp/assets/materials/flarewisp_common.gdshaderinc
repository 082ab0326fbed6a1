// What the Flarewisp particle shaders (billboards, ribbons, meshes) share,
// included right after their shader_type line: the blend mode's render
// modes, the uniforms of every kind, the readers of the simulation data
// texture and of the atlas rectangles, the varyings and the fragment stage.
// Each shader adds its face culling, its own uniforms, the particle a vertex
// belongs to and its vertex stage.
//
// The per-particle streams (colours, emissive colours, alpha cursors, atlas
// ids, UV transforms) are read from the simulation data texture at the texel
// offset of each stream (-1: the stream is absent). The plug-in puts the
// blend mode (QW_BLEND_<mode>) and one QW_HAS_<feature> line per feature
// before the shader's code.

// Opened without the plug-in's lines (in the editor, say), it draws opaque.
#if !defined(QW_BLEND_OPAQUE) && !defined(QW_BLEND_MASKED) && !defined(QW_BLEND_ADDITIVE) && !defined(QW_BLEND_ADDITIVE_NO_ALPHA) && !defined(QW_BLEND_ALPHA) && !defined(QW_BLEND_PREMUL_ALPHA)
#define QW_BLEND_OPAQUE
#endif

// Lighting follows "Lit" (either lighting feature), in every blend mode.
#if defined(QW_HAS_LIGHTING) || defined(QW_HAS_LIGHTING_LEGACY)
#define QW_LIT
#endif

// Translucent modes draw over the scene without writing its depth; opaque
// and masked ones (QW_DRAWS_DEPTH) write it.
#if defined(QW_BLEND_ADDITIVE) || defined(QW_BLEND_ADDITIVE_NO_ALPHA)
render_mode blend_add, depth_draw_never;
#elif defined(QW_BLEND_PREMUL_ALPHA)
render_mode blend_premul_alpha, depth_draw_never;
#elif defined(QW_BLEND_ALPHA)
render_mode blend_mix, depth_draw_never;
#else
#define QW_DRAWS_DEPTH
render_mode blend_mix, depth_draw_opaque;
#endif
#ifndef QW_LIT
render_mode unshaded;
#endif

// Per draw (batch drawer).
uniform sampler2D in_tex_sim_data : filter_nearest;
uniform int in_offset_colors = -1;
uniform int in_offset_emissive_colors3 = -1;
uniform int in_offset_emissive_colors4 = -1;
uniform int in_offset_alpha_cursors = -1;
uniform int in_offset_texture_ids = -1;
uniform int in_offset_uv_offsets = -1;
uniform int in_offset_uv_rotations = -1;
uniform int in_offset_uv_scales = -1;

// Per material.
uniform float in_mask_threshold = 0.0;
uniform sampler2D in_tex_atlas_rects : filter_nearest;
uniform sampler2D in_tex_diffuse : source_color, filter_linear_mipmap;
uniform sampler2D in_tex_diffuse_ramp : source_color, filter_linear, repeat_disable;
uniform sampler2D in_tex_emissive : source_color, filter_linear_mipmap;
uniform sampler2D in_tex_emissive_ramp : source_color, filter_linear, repeat_disable;
uniform sampler2D in_tex_alpha_remap : filter_linear, repeat_disable;
uniform float in_roughness = 1.0;
uniform float in_metalness = 0.0;
uniform sampler2D in_tex_normal : hint_normal;
uniform sampler2D in_tex_rough_metal : filter_linear_mipmap;
uniform sampler2D in_tex_specular : filter_linear_mipmap;
uniform vec2 in_atlas_mv_strength = vec2(1.0, 1.0);
uniform sampler2D in_tex_atlas_mv : filter_linear;
uniform bool in_transform_uvs_rgb_only = false;
uniform float in_softness_distance = 0.0;

#ifdef QW_HAS_SOFT_PARTICLES
uniform sampler2D qw_depth_texture : hint_depth_texture, filter_nearest;
#endif
#ifdef QW_HAS_DISTORTION
// Never set: the discard of distortion particles hangs on it. Behind a
// discard the compiler knows to be taken, the rest of the fragment stage is
// dead code that writes no output, and WebGL refuses such a draw outright.
uniform bool qw_hide_distortion = true;
#endif

varying vec4 v_color;
varying vec3 v_emissive;
varying float v_alpha_cursor;
// The coordinates before the UV transform (TransformUVs.RGBOnly reads the
// alpha there): xy the frame's, zw the next frame's.
varying vec4 v_uv_untransformed;
// Atlas blending: the next frame's coordinates and how far towards it.
varying vec2 v_uv2;
varying float v_frame_blend;

// The 32-bit word at a texel index of the simulation data (rows of the square texture).
float qw_word(int index) {
	int width = textureSize(in_tex_sim_data, 0).x;
	return texelFetch(in_tex_sim_data, ivec2(index % width, index / width), 0).r;
}

vec4 qw_float4(int offset, int particle, vec4 fallback) {
	if (offset < 0) {
		return fallback;
	}
	int base = offset + particle * 4;
	return vec4(qw_word(base), qw_word(base + 1), qw_word(base + 2), qw_word(base + 3));
}

vec2 qw_float2(int offset, int particle, vec2 fallback) {
	if (offset < 0) {
		return fallback;
	}
	int base = offset + particle * 2;
	return vec2(qw_word(base), qw_word(base + 1));
}

vec3 qw_float3(int offset, int particle, vec3 fallback) {
	if (offset < 0) {
		return fallback;
	}
	int base = offset + particle * 3;
	return vec3(qw_word(base), qw_word(base + 1), qw_word(base + 2));
}

float qw_float1(int offset, int particle, float fallback) {
	return offset < 0 ? fallback : qw_word(offset + particle);
}

// A particle's emissive colour, from whichever of its two streams is there.
vec3 qw_emissive(int particle) {
	return in_offset_emissive_colors4 >= 0 ? qw_float4(in_offset_emissive_colors4, particle, vec4(0.0)).rgb
			: qw_float3(in_offset_emissive_colors3, particle, vec3(0.0));
}

// The atlas rectangles (the renderer cache's buffer): the rectangle count,
// then per rectangle the scale (x, y) and offset (z, w) that map the unit
// square onto it.
float qw_atlas_word(int index) {
	int width = textureSize(in_tex_atlas_rects, 0).x;
	return texelFetch(in_tex_atlas_rects, ivec2(index % width, index / width), 0).r;
}

// The rectangle count is a 32-bit unsigned integer in the float texture: its bits.
int qw_atlas_count() {
	return max(int(floatBitsToUint(qw_atlas_word(0))), 1);
}

vec4 qw_atlas_rect(int frame) {
	int base = 1 + frame * 4;
	return vec4(qw_atlas_word(base), qw_atlas_word(base + 1), qw_atlas_word(base + 2), qw_atlas_word(base + 3));
}

// A particle's atlas id as the CPU takes it: a non-finite id counts as 0,
// the others are clamped to the rectangles; the whole part is the frame.
float qw_atlas_id(float id, int count) {
	return isnan(id) || isinf(id) ? 0.0 : clamp(id, 0.0, float(count - 1));
}

// The particle's UV transform of coordinates of the unit square (a whole
// texture's, or a frame's): scaled and turned about the centre, then offset.
vec2 qw_transform_uv(vec2 uv, int particle) {
	// UV scales and offsets are float2 streams: two words a particle.
	vec2 uv_scale = qw_float2(in_offset_uv_scales, particle, vec2(1.0));
	vec2 uv_offset = qw_float2(in_offset_uv_offsets, particle, vec2(0.0));
	float uv_rotation = qw_float1(in_offset_uv_rotations, particle, 0.0);
	vec2 centered = (uv - 0.5) * uv_scale;
	return vec2(centered.x * cos(uv_rotation) - centered.y * sin(uv_rotation),
			centered.x * sin(uv_rotation) + centered.y * cos(uv_rotation)) + 0.5 + uv_offset;
}

// For geometry the CPU built (billboards, ribbons), which mapped each vertex
// onto its particle's atlas frame already (uv) and, when the atlas blends
// frames, onto the next frame (uv2).
//
// How far the vertex blends towards the next frame: the fraction of its
// particle's atlas id. Where the CPU mapped both onto one frame (the last
// frame, or an id past it, clamped), there is nothing to blend: a fraction
// would only mix two samples of that frame, shifted apart by its motion
// vectors.
float qw_cpu_frame_blend(vec2 uv, vec2 uv2, int particle) {
#if defined(QW_HAS_ATLAS) && (defined(QW_HAS_ATLAS_BLEND_SOFT) || defined(QW_HAS_ATLAS_BLEND_MV))
	float id = qw_float1(in_offset_texture_ids, particle, 0.0);
	return isnan(id) || isinf(id) || all(equal(uv, uv2)) ? 0.0 : fract(max(id, 0.0));
#else
	return 0.0;
#endif
}

// Both coordinates with the particle's UV transform (xy: the frame's, zw:
// the next frame's). With an atlas the transform acts in the frame's space:
// out of the frame, transformed, and back into it.
vec4 qw_cpu_frame_uvs(vec2 uv, vec2 uv2, int particle) {
#if defined(QW_HAS_TRANSFORM_UVS) && defined(QW_HAS_ATLAS)
	int count = qw_atlas_count();
	int frame = int(qw_atlas_id(qw_float1(in_offset_texture_ids, particle, 0.0), count));
	vec4 rect = qw_atlas_rect(frame);
	vec4 next = qw_atlas_rect(min(frame + 1, count - 1));
	return vec4(rect.zw + qw_transform_uv((uv - rect.zw) / max(rect.xy, vec2(1e-7)), particle) * rect.xy,
			next.zw + qw_transform_uv((uv2 - next.zw) / max(next.xy, vec2(1e-7)), particle) * next.xy);
#elif defined(QW_HAS_TRANSFORM_UVS)
	vec2 transformed = qw_transform_uv(uv, particle);
	return vec4(transformed, transformed);
#else
	return vec4(uv, uv2);
#endif
}

// A texture at the particle's frame, blended towards the next frame by the
// fractional part of its atlas id when the atlas blends frames: soft, or
// along the motion vectors of the two frames.
vec4 qw_frames(sampler2D tex, vec2 uv, vec2 uv2, float t) {
#if defined(QW_HAS_ATLAS) && defined(QW_HAS_ATLAS_BLEND_MV)
	vec2 motion = (texture(in_tex_atlas_mv, uv).rg * 2.0 - 1.0) * in_atlas_mv_strength;
	vec2 motion2 = (texture(in_tex_atlas_mv, uv2).rg * 2.0 - 1.0) * in_atlas_mv_strength;
	return mix(texture(tex, uv - motion * t), texture(tex, uv2 + motion2 * (1.0 - t)), t);
#elif defined(QW_HAS_ATLAS) && defined(QW_HAS_ATLAS_BLEND_SOFT)
	return mix(texture(tex, uv), texture(tex, uv2), t);
#else
	return texture(tex, uv);
#endif
}

void fragment() {
#ifdef QW_HAS_DISTORTION
	// No pass of the plug-in draws distortion: such particles stay invisible,
	// in every blend mode (opaque and masked ones have no alpha to hide them).
	if (qw_hide_distortion) {
		discard;
	}
#endif
	vec4 color = v_color;
#ifdef QW_HAS_DIFFUSE
	vec4 diffuse = qw_frames(in_tex_diffuse, UV, v_uv2, v_frame_blend);
#ifdef QW_HAS_TRANSFORM_UVS
	if (in_transform_uvs_rgb_only) {
		// Blended towards the next frame as the colour is.
		diffuse.a = qw_frames(in_tex_diffuse, v_uv_untransformed.xy, v_uv_untransformed.zw, v_frame_blend).a;
	}
#endif
#ifdef QW_HAS_DIFFUSE_RAMP
	diffuse.rgb = texture(in_tex_diffuse_ramp, vec2(diffuse.r, 0.5)).rgb;
#endif
	color *= diffuse;
#endif
#ifdef QW_HAS_ALPHA_REMAP
	color.a = texture(in_tex_alpha_remap, vec2(color.a, v_alpha_cursor)).r;
#endif
	vec3 emission = v_emissive;
#ifdef QW_HAS_EMISSIVE
	vec3 emissive = qw_frames(in_tex_emissive, UV, v_uv2, v_frame_blend).rgb;
#ifdef QW_HAS_EMISSIVE_RAMP
	emissive = texture(in_tex_emissive_ramp, vec2(emissive.r, 0.5)).rgb;
#endif
	emission *= emissive;
#endif
#ifdef QW_HAS_SOFT_PARTICLES
	float scene_depth = texture(qw_depth_texture, SCREEN_UV).r;
#if CURRENT_RENDERER == RENDERER_COMPATIBILITY
	vec4 scene_view = INV_PROJECTION_MATRIX * vec4(vec3(SCREEN_UV, scene_depth) * 2.0 - 1.0, 1.0);
#else
	vec4 scene_view = INV_PROJECTION_MATRIX * vec4(SCREEN_UV * 2.0 - 1.0, scene_depth, 1.0);
#endif
	float gap = (-scene_view.z / scene_view.w) - (-VERTEX.z);
	color.a *= clamp(gap / max(in_softness_distance, 0.0001), 0.0, 1.0);
#endif
	// Godot's blend_add and blend_premul_alpha add the albedo as it stands
	// (blend_add times ALPHA, which additive blending leaves at 1): the
	// colour is weighted by its alpha here, once.
	vec3 rgb = color.rgb;
#if defined(QW_BLEND_ADDITIVE) || defined(QW_BLEND_PREMUL_ALPHA)
	rgb *= color.a;
#endif
#ifdef QW_LIT
	ALBEDO = rgb;
	EMISSION = emission;
#else
	// Unshaded, Godot draws the albedo alone: the emission is part of it.
	ALBEDO = rgb + emission;
#endif
#if defined(QW_BLEND_PREMUL_ALPHA) || defined(QW_BLEND_ALPHA) || defined(QW_BLEND_MASKED)
	ALPHA = color.a;
#endif
#ifdef QW_BLEND_MASKED
	ALPHA_SCISSOR_THRESHOLD = in_mask_threshold;
#endif
#ifdef QW_HAS_LIGHTING
	NORMAL_MAP = texture(in_tex_normal, UV).rgb;
	vec2 rough_metal = texture(in_tex_rough_metal, UV).rg;
	ROUGHNESS = in_roughness * rough_metal.r;
	METALLIC = in_metalness * rough_metal.g;
#endif
#ifdef QW_HAS_LIGHTING_LEGACY
	NORMAL_MAP = texture(in_tex_normal, UV).rgb;
	SPECULAR = texture(in_tex_specular, UV).r;
#endif
}

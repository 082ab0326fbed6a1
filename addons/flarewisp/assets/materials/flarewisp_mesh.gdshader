// Meshes of the Flarewisp particle runtime, one multimesh instance per
// particle with the transform the CPU computed. The plug-in puts the blend
// mode (QW_BLEND_<mode>) and one QW_HAS_<feature> line per feature before
// this code; the rest of the shader is flarewisp_common.gdshaderinc.
shader_type spatial;

#include "res://addons/flarewisp/assets/materials/flarewisp_common.gdshaderinc"

// Opaque and masked meshes hide their back faces behind their front ones;
// translucent ones show them.
#ifdef QW_DRAWS_DEPTH
render_mode cull_back;
#else
render_mode cull_disabled;
#endif

// Per MultiMesh: a batch draws one MultiMesh per mesh its particles name,
// each a slice of the batch's particles; its first particle in the batch.
instance uniform int in_instance_offset = 0;

void vertex() {
	int particle = INSTANCE_ID + in_instance_offset;
	v_color = qw_float4(in_offset_colors, particle, vec4(1.0));
	v_emissive = qw_emissive(particle);
	v_alpha_cursor = qw_float1(in_offset_alpha_cursors, particle, 0.0);
	vec2 uv = UV;
#ifdef QW_HAS_TRANSFORM_UVS
	uv = qw_transform_uv(uv, particle);
#endif
	v_uv_untransformed = vec4(UV, UV);
	v_uv2 = uv;
	v_frame_blend = 0.0;
#ifdef QW_HAS_ATLAS
	// A mesh's UVs cover the unit square: mapped here, once, onto the
	// particle's frame, and onto the next one for blending (the last frame
	// is followed by itself, and an id past it is clamped: nothing to blend).
	int count = qw_atlas_count();
	float id = qw_atlas_id(qw_float1(in_offset_texture_ids, particle, 0.0), count);
	int frame = int(id);
	vec4 rect = qw_atlas_rect(frame);
	vec4 next = qw_atlas_rect(min(frame + 1, count - 1));
	v_uv2 = next.zw + uv * next.xy;
	v_frame_blend = id - float(frame);
	uv = rect.zw + uv * rect.xy;
	v_uv_untransformed = vec4(rect.zw + UV * rect.xy, next.zw + UV * next.xy);
#endif
	UV = uv;
}

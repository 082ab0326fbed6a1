// Billboards of the Flarewisp particle runtime. The CPU builds every quad
// (four vertices per particle) or capsule (six) in world space, in_vpp
// vertices for each particle of the draw. The plug-in puts the blend mode
// (QW_BLEND_<mode>) and one QW_HAS_<feature> line per feature before this
// code; the rest of the shader is flarewisp_common.gdshaderinc.
shader_type spatial;

#include "res://addons/flarewisp/assets/materials/flarewisp_common.gdshaderinc"

// A billboard faces the camera: both of its sides are drawn.
render_mode cull_disabled;

// Per draw (batch drawer).
uniform int in_total_particle_count = 0;
uniform int in_vpp = 4;

// The particle a vertex of the draw belongs to: every particle has in_vpp
// consecutive vertices; the vertices past the batch's read particle 0.
int qw_particle_of_vertex(int vertex) {
	if (vertex >= in_total_particle_count) {
		return 0;
	}
	return vertex / max(in_vpp, 1);
}

void vertex() {
	int particle = qw_particle_of_vertex(VERTEX_ID);
	v_color = qw_float4(in_offset_colors, particle, vec4(1.0));
	v_emissive = qw_emissive(particle);
	v_alpha_cursor = qw_float1(in_offset_alpha_cursors, particle, 0.0);
	v_uv_untransformed = vec4(UV, UV2);
	v_frame_blend = qw_cpu_frame_blend(UV, UV2, particle);
	vec4 uvs = qw_cpu_frame_uvs(UV, UV2, particle);
	UV = uvs.xy;
	v_uv2 = uvs.zw;
}

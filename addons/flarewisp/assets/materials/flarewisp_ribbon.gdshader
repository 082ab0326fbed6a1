// Ribbons of the Flarewisp particle runtime. The CPU builds every ribbon in
// world space: wide-line quads of four vertices per particle, or tubes and
// multi-planes of in_vpp vertices per particle (0: quads alone), after the
// in_tubes_planes_offset leading particles of four vertices. The plug-in
// puts the blend mode (QW_BLEND_<mode>) and one QW_HAS_<feature> line per
// feature before this code; the rest of the shader is
// flarewisp_common.gdshaderinc.
shader_type spatial;

#include "res://addons/flarewisp/assets/materials/flarewisp_common.gdshaderinc"

// A flat ribbon is seen from either side: both are drawn.
render_mode cull_disabled;

// Per draw (batch drawer).
uniform int in_total_particle_count = 0;
uniform int in_vpp = 0;
uniform int in_tubes_planes_offset = 0;

// The particle a vertex of the draw belongs to. in_tubes_planes_offset
// counts particles, not vertices: the leading particles of four vertices
// before those of in_vpp vertices; with in_vpp 0 every particle has four.
// The vertices past the batch's read particle 0.
int qw_particle_of_vertex(int vertex) {
	if (vertex >= in_total_particle_count) {
		return 0;
	}
	int quads = max(in_tubes_planes_offset, 0);
	if (in_vpp <= 0 || vertex < 4 * quads) {
		return vertex / 4;
	}
	return quads + (vertex - 4 * quads) / in_vpp;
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

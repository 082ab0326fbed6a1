// The plug-in's shipped shaders run in a real Godot: each case is an effect
// source imported by the editor's importer and played by an emitter in the
// stand-in, whose rendering server records what the plug-in hands it (the
// billboard and ribbon surfaces, the MultiMesh buffers, the materials with
// their define lines, parameters and textures, the simulation-data and atlas
// buffers). The recordings, with the shaders as the plug-in composed them,
// go into a pack that Godot 4.6's web engine draws in headless Chromium
// (godot_web/qw_godot_web.py, godot_web/check.gd); the pixels it reads back
// are compared with what the particles must show. Every shader is also
// drawn alone under each blend mode, once with every feature but distortion
// defined (it must draw) and once with distortion alone (it must not), and
// WebGL must refuse none of the draws.
//
// The scene of every case: particles at z = -5 seen from the stand-in's
// editor camera (at the origin, looking down -z); Godot draws them with an
// orthographic camera of 4 x 4 units centred on (0, 0), 128 x 128 pixels,
// on a background of (0, 0, 0.5), without ambient light and, for the lit
// cases, with one directional light at 60 degrees from the faces' normal;
// the soft-particle case has an opaque wall behind its particles.
//
// The textures: "grid.png", 64 x 64, a 4 x 4 grid of frames (frame f at
// column f % 4, row f / 4) whose texel at the frame's coordinates (u, v) is
// ((f + 0.5) / 16, u < 0.5 ? 0.25 : 0.75, v < 0.5 ? 0.25 : 0.75): its red
// tells the frame, its green and blue the quadrant; "white.png"; "remap.png"
// (an alpha map: 0.25 where the cursor is below 0.5, 1 above); "flow.png"
// (motion vectors of no motion); "flow_u.png" (motion along +u, of one unit
// before the strength); "grid_alpha.png" (the grid's colours, its alpha
// telling the frame and the half of it apart: GridAlpha); "ramp.png" (a ramp
// of 16 texels across, texel x of colour Ramp(x)); "normal_tilted.png" (a
// normal map turning a face's normal towards +x by 60 degrees); "black.png".
#include "godot_web/qw_godot_web_run.h"
#include "qw_check_sources.h"
#include "qw_imported_effect_test.h"

#include "core/qw_renderer_material.h"

#include <godot/classes/image.hpp>

#include "standin/images.hpp"
#include "standin/meshes.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>


namespace
{
	using namespace QwCheckSources;
	using QwGodotWeb::RunInGodot;
	using QwGodotWeb::SRun;
	using Flarewisp::QWRendererMaterial;

	constexpr int	kViewport = 128;
	constexpr float	kExtent = 4.0f;
	constexpr float	kBackground[3] = { 0.0f, 0.0f, 0.5f };

	struct SColor
	{
		float	r = 0, g = 0, b = 0;
	};

	// What a pixel must show: a colour within a tolerance, or (lit) each
	// channel within [min, max].
	struct SProbe
	{
		float	m_X = 0, m_Y = 0;		// world coordinates at z = -5
		SColor	m_Min, m_Max;
		std::string	m_What;
		// A ribbon's edge, which may be the one its open end leaves out.
		bool	m_OrBackground = false;
	};

	SProbe	Expect(float x, float y, SColor c, const std::string &what, float tolerance = 0.05f)
	{
		return { x, y, { c.r - tolerance, c.g - tolerance, c.b - tolerance }, { c.r + tolerance, c.g + tolerance, c.b + tolerance }, what };
	}

	SColor	Mix(SColor a, SColor b, float t) { return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t }; }
	SColor	Background() { return { kBackground[0], kBackground[1], kBackground[2] }; }

	// The grid texture's colour at a frame's coordinates.
	SColor	Grid(int frame, float u, float v) { return { (float(frame) + 0.5f) / 16.0f, u < 0.5f ? 0.25f : 0.75f, v < 0.5f ? 0.25f : 0.75f }; }
	// The alpha of "grid_alpha.png": opaque in the left half of even frames
	// and the right half of odd ones, 0.25 elsewhere.
	float	GridAlpha(int frame, float u) { return (u < 0.5f) == (frame % 2 == 0) ? 1.0f : 0.25f; }
	SColor	Ramp(int x) { return { float(x) / 15.0f, 1.0f - float(x) / 15.0f, 0.5f }; }

	struct SCase
	{
		SCase(std::string name, std::string item, SLayer layer, bool light = false)
		:	m_Name(std::move(name)), m_Item(std::move(item)), m_Layer(std::move(layer)), m_Light(light) {}

		std::string			m_Name;
		std::string			m_Item;		// what it shows, for the failure messages
		SLayer				m_Layer;
		bool				m_Light = false;
		std::vector<SProbe>	m_Probes;
		// How many of the m_OrBackground probes show the background.
		int					m_OpenEdges = 0;
		// The instances its one batch draws (a MultiMesh per mesh).
		size_t				m_Draws = 1;
		// An opaque wall behind the particles: its depth and colour.
		std::optional<std::pair<float, SColor>>	m_Wall;
		// Its MultiMesh draws fewer instances than it holds.
		bool				m_FewerVisible = false;
	};

	// The billboard or mesh of particle i of a row of four along x.
	float	RowX(int i) { return float(i) - 1.5f; }
	constexpr float	kHalf = 0.4f;		// half the side of a quad, and of the mesh
	// A point of particle i's quad at its texture coordinates (u, v): u
	// grows along +x, v along -y (v = 0 at the top, as Godot's textures).
	std::pair<float, float>	At(int i, float u, float v) { return { RowX(i) + (u - 0.5f) * 2.0f * kHalf, (0.5f - v) * 2.0f * kHalf }; }

	// The pixel a probe reads, and the texture coordinates of particle i's
	// quad at the centre of the pixel that reads (u, v): where the colour
	// changes across the quad, a pixel's own place tells what it must show.
	int	PixelX(float x) { return int(std::floor((x + 0.5f * kExtent) / kExtent * float(kViewport))); }
	int	PixelY(float y) { return int(std::floor((0.5f * kExtent - y) / kExtent * float(kViewport))); }
	std::pair<float, float>	PixelUV(int i, float u, float v)
	{
		const auto		xy = At(i, u, v);
		const float		x = (float(PixelX(xy.first)) + 0.5f) / float(kViewport) * kExtent - 0.5f * kExtent;
		const float		y = 0.5f * kExtent - (float(PixelY(xy.second)) + 0.5f) / float(kViewport) * kExtent;
		return { (x - RowX(i)) / (2.0f * kHalf) + 0.5f, 0.5f - y / (2.0f * kHalf) };
	}

	const char	*kRow = "p = float3(float(i) - 1.5, 0.0, -5.0);\ns = 0.4;\n";
	// An output of a float per particle of the row (`declared`: a local
	// of the script).
	std::string	PerParticle(const std::string &name, const float (&v)[4], const char *declared = "")
	{
		char	text[256];
		std::snprintf(text, sizeof(text), "%s%s = select(select(select(%.4f, %.4f, i == 1), %.4f, i == 2), %.4f, i == 3);\n", declared, name.c_str(), v[0], v[1], v[2], v[3]);
		return text;
	}
	std::string	PerParticle2(const std::string &name, const float (&x)[4], const float (&y)[4])
	{
		return PerParticle(name + "x", x, "float ") + PerParticle(name + "y", y, "float ") + name + " = float2(" + name + "x, " + name + "y);\n";
	}

	const std::vector<std::pair<std::string, std::string>>	kBillboardLinks = { { "General.Position", "p" }, { "General.Size", "s" }, { "Diffuse.Color", "c" } };
	const std::vector<std::pair<std::string, std::string>>	kMeshLinks = { { "General.Position", "p" }, { "General.Scale", "sc" }, { "General.Orientation", "o" }, { "Diffuse.Color", "c" } };
	const char	*kMeshRow = "p = float3(float(i) - 1.5, 0.0, -5.0);\nsc = float3(1.0, 1.0, 1.0);\no = orientation_fromQuaternion(float4(0.0, 0.0, 0.0, 1.0));\n";
	const char	*kWhite = "c = float4(1.0, 1.0, 1.0, 1.0);\n";

	std::vector<std::pair<std::string, std::string>>	Links(std::vector<std::pair<std::string, std::string>> base, std::vector<std::pair<std::string, std::string>> more)
	{
		base.insert(base.end(), more.begin(), more.end());
		return base;
	}

	// Alpha blending of an opaque colour draws the colour as it is, in every
	// version of the shaders: the cases of one feature use it, so that they
	// show that feature alone.
	std::vector<SValue>	AlphaBlended(std::vector<SValue> more, const char *map = "grid.png")
	{
		std::vector<SValue>	v = { Int("Transparent.Type", 2), Path("Diffuse.DiffuseMap", map) };
		v.insert(v.end(), more.begin(), more.end());
		return v;
	}

	// The four probes of a quad's quadrants. The grid's red steps by 1/16
	// from frame to frame: `redTolerance` tells two frames, or a blend, apart.
	void	Quadrants(SCase &c, int i, const std::function<SColor(float u, float v)> &expected, const std::string &what, float redTolerance = 0.02f)
	{
		for (const float u : { 0.25f, 0.75f })
			for (const float v : { 0.25f, 0.75f })
			{
				const auto	xy = At(i, u, v);
				SProbe	p = Expect(xy.first, xy.second, expected(u, v), what + " at (" + std::to_string(u).substr(0, 4) + ", " + std::to_string(v).substr(0, 4) + ")");
				p.m_Min.r = expected(u, v).r - redTolerance;
				p.m_Max.r = expected(u, v).r + redTolerance;
				c.m_Probes.push_back(p);
			}
	}

	const SColor	kRowColours[4] = { { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 }, { 1, 0, 1 } };
	const char		*kRowColourScript = "c = select(select(select(float4(1.0, 0.0, 0.0, 1.0), float4(0.0, 1.0, 0.0, 1.0), i == 1), float4(1.0, 1.0, 0.0, 1.0), i == 2), float4(1.0, 0.0, 1.0, 1.0), i == 3);\n";
	// Each particle of the row in its colour of kRowColours, at height y.
	void	RowColours(SCase &c, float y, const std::string &what)
	{
		for (int i = 0; i < 4; ++i)
			c.m_Probes.push_back(Expect(RowX(i), y, kRowColours[i], what + " " + std::to_string(i)));
	}

	// The UV transform of the shaders, in a frame's (or the texture's) space:
	// scaled and turned about the centre, then offset.
	std::pair<float, float>	TransformUV(float u, float v, float scale, float angle, float ou, float ov)
	{
		const float	x = (u - 0.5f) * scale, y = (v - 0.5f) * scale;
		return { x * std::cos(angle) - y * std::sin(angle) + 0.5f + ou, x * std::sin(angle) + y * std::cos(angle) + 0.5f + ov };
	}

	std::vector<SCase>	Cases()
	{
		std::vector<SCase>	cases;
		auto	add = [&](SCase c) { cases.push_back(std::move(c)); return &cases.back(); };

		// Quads and capsules, each particle its colour.
		{
			SCase	c{ "billboard_colours", "colours per particle", { Billboard, 4, std::string(kRow) + kRowColourScript, kBillboardLinks, { "Diffuse", "Transparent" },
				AlphaBlended({}, "white.png") } };
			RowColours(c, 0, "particle");
			add(std::move(c));
		}
		{
			SCase	c{ "billboard_capsules", "capsules (6 vertices a particle)", { Billboard, 4, std::string(kRow) + kRowColourScript + "a = float3(0.0, 0.5, 0.0);\n",
				Links(kBillboardLinks, { { "General.Axis", "a" } }), { "Diffuse", "Transparent" }, AlphaBlended({ Int("General.BillboardingMode", 4) }, "white.png") } };
			RowColours(c, 0.2f, "capsule");
			add(std::move(c));
		}
		// Atlas frames: the CPU maps each quad onto its frame.
		{
			const float	ids[4] = { 5, 10, 15, 3 };
			SCase	c{ "billboard_atlas", "atlas frames of billboards without TransformUVs", { Billboard, 4, std::string(kRow) + kWhite + PerParticle("id", ids),
				Links(kBillboardLinks, { { "Atlas.TextureID", "id" } }), { "Diffuse", "Transparent", "Atlas" },
				AlphaBlended({ Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4) }) } };
			for (int i = 0; i < 4; ++i)
				Quadrants(c, i, [&](float u, float v) { return Grid(int(ids[i]), u, v); }, "frame " + std::to_string(int(ids[i])));
			add(std::move(c));
		}
		// TransformUVs on the whole texture: each particle zooms onto one
		// frame of the grid by its own scale and offset (float2 streams).
		{
			const int	frames[4] = { 5, 6, 9, 15 };
			float	ou[4], ov[4];
			const float	scale[4] = { 0.25f, 0.25f, 0.25f, 0.25f };
			for (int i = 0; i < 4; ++i)
			{
				ou[i] = (float(frames[i] % 4) + 0.5f) / 4.0f - 0.5f;
				ov[i] = (float(frames[i] / 4) + 0.5f) / 4.0f - 0.5f;
			}
			SCase	c{ "billboard_uv_transform", "UV offsets and scales per particle", { Billboard, 4,
				std::string(kRow) + kWhite + PerParticle2("uo", ou, ov) + PerParticle2("us", scale, scale) + "ur = 0.0;\n",
				Links(kBillboardLinks, { { "TransformUVs.UVOffset", "uo" }, { "TransformUVs.UVScale", "us" }, { "TransformUVs.UVRotate", "ur" } }),
				{ "Diffuse", "Transparent", "TransformUVs" }, AlphaBlended({}) } };
			for (int i = 0; i < 4; ++i)
				Quadrants(c, i, [&](float u, float v) { return Grid(frames[i], u, v); }, "frame " + std::to_string(frames[i]) + " of the whole texture");
			add(std::move(c));
		}
		// TransformUVs with an atlas: the transform acts in the frame's space.
		{
			const float	ids[4] = { 5, 6, 9, 15 };
			const float	angle[4] = { 0.0f, 1.5707964f, 0.0f, 0.0f };
			const float	scale[4] = { 1.0f, 1.0f, 0.5f, 1.0f };
			const float	ou[4] = { 0.0f, 0.0f, 0.0f, 0.5f }, ov[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
			SCase	c{ "billboard_atlas_uv_transform", "TransformUVs in the atlas frame (billboards)", { Billboard, 4,
				std::string(kRow) + kWhite + PerParticle("id", ids) + PerParticle2("uo", ou, ov) + PerParticle2("us", scale, scale) + PerParticle("ur", angle),
				Links(kBillboardLinks, { { "Atlas.TextureID", "id" }, { "TransformUVs.UVOffset", "uo" }, { "TransformUVs.UVScale", "us" }, { "TransformUVs.UVRotate", "ur" } }),
				{ "Diffuse", "Transparent", "Atlas", "TransformUVs" }, AlphaBlended({ Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4) }) } };
			for (int i = 0; i < 4; ++i)
				for (const float u : { 0.25f, 0.75f })
					for (const float v : { 0.25f, 0.75f })
					{
						const auto	t = TransformUV(u, v, scale[i], angle[i], ou[i], ov[i]);
						if (t.first < 0.0f || t.first >= 1.0f || t.second < 0.0f || t.second >= 1.0f)
							continue;
						const auto	xy = At(i, u, v);
						c.m_Probes.push_back(Expect(xy.first, xy.second, Grid(int(ids[i]), t.first, t.second), "frame " + std::to_string(int(ids[i])) + " transformed"));
					}
			add(std::move(c));
		}
		// TransformUVs.RGBOnly with frames blended: the colour at the
		// transformed coordinates (turned half a turn: the opposite
		// quadrant), the alpha at the untransformed ones, each blended
		// towards the next frame as the other is.
		for (const EKind kind : { Billboard, Mesh })
		{
			const float	ids[4] = { 5.25f, 6.25f, 9.25f, 12.25f };
			const float	half[4] = { 3.1415927f, 3.1415927f, 3.1415927f, 3.1415927f };
			const float	one[4] = { 1, 1, 1, 1 }, zero[4] = {};
			std::vector<SValue>	values = AlphaBlended({ Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4), Int("Atlas.Blending", 1), Bool("TransformUVs.RGBOnly", true) }, "grid_alpha.png");
			if (kind == Mesh)
				values.insert(values.begin(), Path("General.Mesh", "check_quad.fbx"));
			SCase	c{ kind == Mesh ? "mesh_rgb_only_blend" : "billboard_rgb_only_blend", "TransformUVs.RGBOnly: alpha untransformed, blended as the colour",
				{ kind, 4, std::string(kind == Mesh ? kMeshRow : kRow) + kWhite + PerParticle("id", ids) + PerParticle2("uo", zero, zero) + PerParticle2("us", one, one) + PerParticle("ur", half),
				  Links(kind == Mesh ? kMeshLinks : kBillboardLinks, { { "Atlas.TextureID", "id" }, { "TransformUVs.UVOffset", "uo" }, { "TransformUVs.UVScale", "us" }, { "TransformUVs.UVRotate", "ur" } }),
				  { "Diffuse", "Transparent", "Atlas", "TransformUVs" }, values } };
			for (int i = 0; i < 4; ++i)
			{
				const int	frame = int(ids[i]);
				const float	t = ids[i] - float(frame);
				Quadrants(c, i, [&](float u, float v)
				{
					const float	alpha = GridAlpha(frame, u) + (GridAlpha(frame + 1, u) - GridAlpha(frame, u)) * t;
					return Mix(Background(), Mix(Grid(frame, 1.0f - u, 1.0f - v), Grid(frame + 1, 1.0f - u, 1.0f - v), t), alpha);
				}, "frames " + std::to_string(frame) + " and " + std::to_string(frame + 1) + ", turned", 0.03f);
			}
			add(std::move(c));
		}
		// Frame blending: soft, and by motion vectors (of no motion here).
		for (const int blending : { 1, 2 })
		{
			const float	ids[4] = { 5.5f, 6.25f, 15.5f, 2.0f };
			std::vector<SValue>	values = AlphaBlended({ Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4), Int("Atlas.Blending", blending) });
			if (blending == 2)
			{
				values.push_back(Path("Atlas.MotionVectorsMap", "flow.png"));
				values.push_back(Float("Atlas.DistortionStrength", 0.01f, 0.01f));
			}
			SCase	c{ blending == 1 ? "billboard_atlas_blend_soft" : "billboard_atlas_blend_motion", "atlas frames blended by the fractional id",
				{ Billboard, 4, std::string(kRow) + kWhite + PerParticle("id", ids), Links(kBillboardLinks, { { "Atlas.TextureID", "id" } }),
				  { "Diffuse", "Transparent", "Atlas" }, values } };
			for (int i = 0; i < 4; ++i)
			{
				const int	frame = int(ids[i]);
				const int	next = frame < 15 ? frame + 1 : 15;
				const float	t = ids[i] - float(frame);
				Quadrants(c, i, [&](float u, float v) { return Mix(Grid(frame, u, v), Grid(next, u, v), t); }, "frames " + std::to_string(frame) + " and " + std::to_string(next));
			}
			add(std::move(c));
		}
		// Frame blending along motion vectors that move: "flow_u.png" with a
		// strength of a quarter of a frame (1/16 of the atlas) moves the
		// frame's sample back along u by t of that, and the next frame's
		// forward by 1 - t, before the two mix by t. At a quarter of the way
		// (t = 0.25), a point left of a frame's middle takes the frame's left
		// half and the next frame's right half: a green of 0.375, where no
		// motion gives 0.25, and motion the wrong way 0.625.
		for (const EKind kind : { Billboard, Mesh })
		{
			const float	ids[4] = { 5.25f, 6.25f, 9.25f, 13.25f };
			const float	t = 0.25f, shift = 0.25f;	// a quarter of a frame, in the frame's coordinates
			std::vector<SValue>	values = AlphaBlended({ Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4), Int("Atlas.Blending", 2),
				Path("Atlas.MotionVectorsMap", "flow_u.png"), Float("Atlas.DistortionStrength", 0.0625f, 0.0625f) });
			if (kind == Mesh)
				values.insert(values.begin(), Path("General.Mesh", "check_quad.fbx"));
			SCase	c{ kind == Mesh ? "mesh_atlas_blend_motion_moving" : "billboard_atlas_blend_motion_moving", "atlas frames blended along moving motion vectors",
				{ kind, 4, std::string(kind == Mesh ? kMeshRow : kRow) + kWhite + PerParticle("id", ids), Links(kind == Mesh ? kMeshLinks : kBillboardLinks, { { "Atlas.TextureID", "id" } }),
				  { "Diffuse", "Transparent", "Atlas" }, values } };
			for (int i = 0; i < 4; ++i)
			{
				const int	frame = int(ids[i]);
				for (const float u : { 0.2f, 0.44f, 0.7f })
					for (const float v : { 0.25f, 0.75f })
					{
						const auto	at = At(i, u, v);
						const auto	uv = PixelUV(i, u, v);
						c.m_Probes.push_back(Expect(at.first, at.second, Mix(Grid(frame, uv.first - t * shift, uv.second), Grid(frame + 1, uv.first + (1.0f - t) * shift, uv.second), t),
							"frames " + std::to_string(frame) + " and " + std::to_string(frame + 1) + " at (" + std::to_string(u).substr(0, 4) + ", " + std::to_string(v).substr(0, 4) + ")"));
					}
			}
			add(std::move(c));
		}
		// Past the last frame the CPU maps both sets of coordinates onto the
		// last frame: whatever the fraction of the id, there is nothing to
		// blend, and motion vectors (a shift of 3/8 of a frame along u, which
		// would mix quadrants and frames) leave it sharp. Meshes clamp the id
		// in their shader: the same.
		for (const EKind kind : { Billboard, Mesh })
		{
			const float	ids[4] = { 15.5f, 17.25f, 15.0f, 5.0f };
			std::vector<SValue>	values = AlphaBlended({ Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4), Int("Atlas.Blending", 2),
				Path("Atlas.MotionVectorsMap", "flow_u.png"), Float("Atlas.DistortionStrength", 0.1875f, 0.1875f) });
			if (kind == Mesh)
				values.insert(values.begin(), Path("General.Mesh", "check_quad.fbx"));
			SCase	c{ kind == Mesh ? "mesh_atlas_blend_motion_last_frame" : "billboard_atlas_blend_motion_last_frame", "the last frame drawn unblurred by motion vectors",
				{ kind, 4, std::string(kind == Mesh ? kMeshRow : kRow) + kWhite + PerParticle("id", ids), Links(kind == Mesh ? kMeshLinks : kBillboardLinks, { { "Atlas.TextureID", "id" } }),
				  { "Diffuse", "Transparent", "Atlas" }, values } };
			for (int i = 0; i < 4; ++i)
			{
				const int	frame = std::min(int(ids[i]), 15);
				Quadrants(c, i, [&](float u, float v) { return Grid(frame, u, v); }, "id " + std::to_string(ids[i]).substr(0, 5) + ", frame " + std::to_string(frame));
			}
			add(std::move(c));
		}
		// Alpha remap: the map's alpha at the particle's cursor.
		{
			const float	cursor[4] = { 0.25f, 0.75f, 0.25f, 0.75f };
			SCase	c{ "billboard_alpha_remap", "alpha remap", { Billboard, 4, std::string(kRow) + "c = float4(1.0, 1.0, 0.0, 1.0);\n" + PerParticle("k", cursor),
				Links(kBillboardLinks, { { "AlphaRemap.Cursor", "k" } }), { "Diffuse", "Transparent", "AlphaRemap" },
				AlphaBlended({ Path("AlphaRemap.AlphaMap", "remap.png") }, "white.png") } };
			for (int i = 0; i < 4; ++i)
				c.m_Probes.push_back(Expect(RowX(i), 0, Mix(Background(), { 1, 1, 0 }, cursor[i] < 0.5f ? 0.25f : 1.0f), "cursor " + std::to_string(cursor[i]).substr(0, 4)));
			add(std::move(c));
		}
		// Emissive colours (a float3 stream) add to the colour.
		{
			SCase	c{ "billboard_emissive", "emissive colours", { Billboard, 4, std::string(kRow) + "c = float4(0.25, 0.0, 0.0, 1.0);\ne = float3(0.0, 0.25 * float(i + 1), 0.0);\n",
				Links(kBillboardLinks, { { "Emissive.EmissiveColor", "e" } }), { "Diffuse", "Transparent", "Emissive" },
				AlphaBlended({ Path("Emissive.EmissiveMap", "white.png") }, "white.png") } };
			for (int i = 0; i < 4; ++i)
				c.m_Probes.push_back(Expect(RowX(i), 0, { 0.25f, 0.25f * float(i + 1), 0.0f }, "emissive " + std::to_string(i)));
			add(std::move(c));
		}
		// Ramps: the diffuse map's red (an atlas frame of the grid: (f + 0.5)
		// / 16, texel f's centre) picks the ramp's colour, for the diffuse
		// colour or the emissive one (on black, unlit: the emissive colour alone).
		{
			const float	ids[4] = { 5, 10, 15, 3 };
			const struct { const char *m_Name; const char *m_Colours; std::vector<std::pair<std::string, std::string>> m_Links; std::vector<std::string> m_Features; std::vector<SValue> m_Values; } ramps[] =
			{
				{ "billboard_diffuse_ramp", kWhite, {}, { "Diffuse", "DiffuseRamp", "Transparent", "Atlas" },
				  AlphaBlended({ Path("DiffuseRamp.RampMap", "ramp.png"), Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4) }) },
				{ "billboard_emissive_ramp", "c = float4(0.0, 0.0, 0.0, 1.0);\ne = float3(1.0, 1.0, 1.0);\n", { { "Emissive.EmissiveColor", "e" } },
				  { "Diffuse", "Emissive", "EmissiveRamp", "Transparent", "Atlas" },
				  AlphaBlended({ Path("Emissive.EmissiveMap", "grid.png"), Path("EmissiveRamp.RampMap", "ramp.png"), Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4) }, "white.png") },
			};
			for (const auto &r : ramps)
			{
				SCase	c{ r.m_Name, "the ramp's colour at the map's red", { Billboard, 4, std::string(kRow) + r.m_Colours + PerParticle("id", ids),
					Links(kBillboardLinks, Links({ { "Atlas.TextureID", "id" } }, r.m_Links)), r.m_Features, r.m_Values } };
				for (int i = 0; i < 4; ++i)
					Quadrants(c, i, [&](float, float) { return Ramp(int(ids[i])); }, "frame " + std::to_string(int(ids[i])), 0.05f);
				add(std::move(c));
			}
		}
		// Soft particles fade out where the scene behind them comes closer
		// than the softness distance (0.5): white particles of alpha 1 at
		// 0.1, 0.25, 0.5 and 1 in front of a green wall.
		{
			const float	gaps[4] = { 0.1f, 0.25f, 0.5f, 1.0f };
			const SColor	wall{ 0.0f, 0.5f, 0.0f };
			SCase	c{ "billboard_soft_particles", "soft particles fade near the scene", { Billboard, 4, PerParticle("g", gaps, "float ") + "p = float3(float(i) - 1.5, 0.0, -6.0 + g);\ns = 0.4;\n" + kWhite,
				kBillboardLinks, { "Diffuse", "Transparent", "SoftParticles" }, AlphaBlended({ Float("SoftParticles.SoftnessDistance", 0.5f) }, "white.png") } };
			c.m_Wall = { -6.0f, wall };
			for (int i = 0; i < 4; ++i)
				c.m_Probes.push_back(Expect(RowX(i), 0, Mix(wall, { 1, 1, 1 }, std::min(gaps[i] / 0.5f, 1.0f)), "a gap of " + std::to_string(gaps[i]).substr(0, 4)));
			add(std::move(c));
		}
		// Each blend mode: a colour (1, 0.5, 0) of alpha 0.5 over the background.
		{
			struct { const char *m_Name; std::vector<SValue> m_Values; SColor m_Expected; const char *m_Item; } modes[] =
			{
				{ "blend_opaque", { Int("Opaque.Type", 0) }, { 1.0f, 0.5f, 0.0f }, "opaque, not lit, draws its colour" },
				{ "blend_additive", { Int("Transparent.Type", 0) }, { 0.5f, 0.25f, 0.5f }, "additive adds colour x alpha once" },
				{ "blend_additive_no_alpha", { Int("Transparent.Type", 1) }, { 1.0f, 0.5f, 0.5f }, "additive without alpha adds the colour" },
				{ "blend_alpha", { Int("Transparent.Type", 2) }, { 0.5f, 0.25f, 0.25f }, "alpha blending" },
				{ "blend_premul_alpha", { Int("Transparent.Type", 3) }, { 0.5f, 0.25f, 0.25f }, "premultiplied alpha of the colour x alpha" },
			};
			for (auto &m : modes)
			{
				std::vector<SValue>	values = m.m_Values;
				values.push_back(Path("Diffuse.DiffuseMap", "white.png"));
				SCase	c{ m.m_Name, m.m_Item, { Billboard, 1, std::string("p = float3(0.0, 0.0, -5.0);\ns = 0.4;\nc = float4(1.0, 0.5, 0.0, 0.5);\n"), kBillboardLinks,
					{ "Diffuse", std::string(m.m_Name) == "blend_opaque" ? "Opaque" : "Transparent" }, values } };
				c.m_Probes.push_back(Expect(0, 0, m.m_Expected, "the particle"));
				c.m_Probes.push_back(Expect(1.5f, 1.5f, Background(), "the background"));
				add(std::move(c));
			}
			// Masked: alpha 0.25 under the threshold of 0.5 is cut, 0.75 drawn.
			SCase	c{ "blend_masked", "masked, not lit, draws its colour where alpha reaches the threshold", { Billboard, 2,
				"p = float3(float(i) - 0.5, 0.0, -5.0);\ns = 0.4;\nc = float4(1.0, 0.5, 0.0, 0.25 + 0.5 * float(i));\n", kBillboardLinks, { "Diffuse", "Opaque" },
				{ Int("Opaque.Type", 1), Float("Opaque.MaskThreshold", 0.5f), Path("Diffuse.DiffuseMap", "white.png") } } };
			c.m_Probes.push_back(Expect(-0.5f, 0, Background(), "alpha 0.25 (cut)"));
			c.m_Probes.push_back(Expect(0.5f, 0, { 1.0f, 0.5f, 0.0f }, "alpha 0.75"));
			add(std::move(c));
		}
		// Lighting follows "Lit": lit white is shaded by the light (the cosine
		// 0.5 reads about 0.74), unlit white keeps its colour, with an
		// emissive colour added.
		{
			const SColor	shadedMin{ 0.55f, 0.55f, 0.55f }, shadedMax{ 0.9f, 0.9f, 0.9f };
			for (const bool transparent : { true, false })
			{
				SCase	c{ transparent ? "lit_alpha" : "lit_opaque", "lit particles are shaded", { Billboard, 1, "p = float3(0.0, 0.0, -5.0);\ns = 0.4;\n" + std::string(kWhite),
					kBillboardLinks, { "Diffuse", transparent ? "Transparent" : "Opaque", "Lit" },
					{ transparent ? Int("Transparent.Type", 2) : Int("Opaque.Type", 0), Path("Diffuse.DiffuseMap", "white.png") } }, true };
				c.m_Probes.push_back({ 0, 0, shadedMin, shadedMax, "lit white" });
				add(std::move(c));
			}
			// LegacyLit shades too, its normal map turning the face towards
			// the light: lit fully, where the face's own normal reads about 0.74.
			SCase	l{ "legacy_lit_normal_map", "LegacyLit's normal map turns the face to the light", { Billboard, 1, "p = float3(0.0, 0.0, -5.0);\ns = 0.4;\n" + std::string(kWhite),
				kBillboardLinks, { "Diffuse", "Opaque", "LegacyLit" }, { Int("Opaque.Type", 0), Path("Diffuse.DiffuseMap", "white.png"),
				Path("LegacyLit.NormalMap", "normal_tilted.png"), Path("LegacyLit.SpecularMap", "black.png") } }, true };
			l.m_Probes.push_back({ 0, 0, { 0.93f, 0.93f, 0.93f }, { 1.0f, 1.0f, 1.0f }, "lit white facing the light" });
			add(std::move(l));
			SCase	c{ "unlit_opaque_in_light", "opaque particles without Lit are not shaded", { Billboard, 2,
				"p = float3(float(i) - 0.5, 0.0, -5.0);\ns = 0.4;\nc = select(float4(1.0, 1.0, 1.0, 1.0), float4(0.25, 0.0, 0.0, 1.0), i == 1);\n"
				"e = select(float3(0.0, 0.0, 0.0), float3(0.0, 0.5, 0.0), i == 1);\n",
				Links(kBillboardLinks, { { "Emissive.EmissiveColor", "e" } }), { "Diffuse", "Opaque", "Emissive" },
				{ Int("Opaque.Type", 0), Path("Diffuse.DiffuseMap", "white.png"), Path("Emissive.EmissiveMap", "white.png") } }, true };
			c.m_Probes.push_back(Expect(-0.5f, 0, { 1, 1, 1 }, "unlit white"));
			c.m_Probes.push_back(Expect(0.5f, 0, { 0.25f, 0.5f, 0.0f }, "unlit colour plus emissive"));
			add(std::move(c));
		}
		// Ribbons: wide-line quads, tubes and multi-planes. A ribbon runs
		// from its newest particle to its oldest, each segment in the colour
		// of the particle it starts at. It joins its particles in the order
		// of their self ids, which count every spawn of the scene: the
		// particles stand at the corners of a square in the order of their
		// index i (their id modulo 4), so that the ribbon draws three of its
		// four edges, whichever particle is the oldest, and each edge it
		// draws (from corner i to corner i + 1) has the colour of i + 1.
		{
			const char	*corners = "p = select(select(select(float3(-1.0, 1.0, -5.0), float3(1.0, 1.0, -5.0), i == 1), float3(1.0, -1.0, -5.0), i == 2), float3(-1.0, -1.0, -5.0), i == 3);\ns = 0.3;\na = float3(0.0, 0.0, 1.0);\n";
			const float	mid[4][2] = { { 0, 1 }, { 1, 0 }, { 0, -1 }, { -1, 0 } };
			auto	edges = [&](SCase &c, const std::function<SProbe(int edge, float x, float y)> &probe)
			{
				for (int e = 0; e < 4; ++e)
				{
					SProbe	p = probe(e, mid[e][0], mid[e][1]);
					p.m_OrBackground = true;
					c.m_Probes.push_back(p);
				}
				c.m_OpenEdges = 1;
			};
			const struct { const char *m_Name; std::vector<SValue> m_Values; const char *m_Item; } shapes[] =
			{
				{ "ribbon_quads", {}, "flat ribbons" },
				{ "ribbon_tube", { Int("General.BillboardingMode", 3), Int("General.SegmentCount", 6) }, "tube ribbons" },
				{ "ribbon_multiplane", { Int("General.BillboardingMode", 4), Int("General.PlaneCount", 2) }, "multi-plane ribbons" },
			};
			for (const auto &shape : shapes)
			{
				SCase	c{ shape.m_Name, shape.m_Item, { Ribbon, 4, std::string(corners) + kRowColourScript,
					Links(kBillboardLinks, { { "General.Axis", "a" } }), { "Diffuse", "Transparent" }, AlphaBlended(shape.m_Values, "white.png") } };
				edges(c, [&](int e, float x, float y) { return Expect(x, y, kRowColours[(e + 1) % 4], "edge " + std::to_string(e)); });
				add(std::move(c));
			}
			// Atlas frames with TransformUVs zooming in (scales 0.5 and 0.25):
			// every edge stays in its particle's frame.
			const float	ids[4] = { 5, 10, 15, 3 };
			const float	scale[4] = { 0.5f, 0.25f, 0.5f, 0.25f };
			const float	zero[4] = {};
			SCase	c{ "ribbon_atlas_uv_transform", "atlas frames of ribbons with TransformUVs", { Ribbon, 4,
				std::string(corners) + kWhite + PerParticle("id", ids) + PerParticle2("us", scale, scale) + PerParticle2("uo", zero, zero) + "ur = 0.0;\n",
				Links(kBillboardLinks, { { "General.Axis", "a" }, { "Atlas.TextureID", "id" }, { "TransformUVs.UVScale", "us" }, { "TransformUVs.UVOffset", "uo" }, { "TransformUVs.UVRotate", "ur" } }),
				{ "Diffuse", "Transparent", "Atlas", "TransformUVs" }, AlphaBlended({ Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4) }) } };
			edges(c, [&](int e, float x, float y)
			{
				const int	frame = int(ids[(e + 1) % 4]);
				SProbe	p = Expect(x, y, Grid(frame, 0, 0), "edge " + std::to_string(e) + " in frame " + std::to_string(frame), 0.02f);
				p.m_Min.g = p.m_Min.b = 0.0f;
				p.m_Max.g = p.m_Max.b = 1.0f;
				return p;
			});
			add(std::move(c));
			// Distortion is no pass of the plug-in: its ribbons stay invisible.
			SCase	d{ "ribbon_distortion_opaque", "distortion ribbons are invisible", { Ribbon, 4, std::string(corners) + kWhite,
				{ { "General.Position", "p" }, { "General.Size", "s" }, { "General.Axis", "a" }, { "Distortion.Color", "c" } },
				{ "Distortion", "Opaque" }, { Int("Opaque.Type", 0), Path("Distortion.DistortionMap", "white.png") } } };
			for (int e = 0; e < 4; ++e)
				d.m_Probes.push_back(Expect(mid[e][0], mid[e][1], Background(), "edge " + std::to_string(e)));
			add(std::move(d));
		}
		// Meshes: one MultiMesh instance a particle, the shader mapping the
		// mesh's UVs onto the frame itself.
		{
			SCase	c{ "mesh_colours", "mesh colours per instance", { Mesh, 4, std::string(kMeshRow) + kRowColourScript, kMeshLinks, { "Diffuse", "Transparent" },
				AlphaBlended({ Path("General.Mesh", "check_quad.fbx") }, "white.png") } };
			RowColours(c, 0, "instance");
			add(std::move(c));

			// Six meshes, then the two of the lower row gone after their first
			// frames: the batch keeps its MultiMesh of 17 instances (it shrinks
			// only below a quarter) and draws the first four, while the two
			// instances past them still hold the gone particles' transforms.
			SCase	v{ "mesh_fewer_visible", "a MultiMesh draws its visible instances only", { Mesh, 6,
				"p = select(float3(float(i) - 1.5, 0.6, -5.0), float3(float(i - 4) - 1.5, -0.8, -5.0), i >= 4);\nsc = float3(1.0, 1.0, 1.0);\n"
				"o = orientation_fromQuaternion(float4(0.0, 0.0, 0.0, 1.0));\n" + std::string(kRowColourScript), kMeshLinks, { "Diffuse", "Opaque" },
				{ Int("Opaque.Type", 0), Path("General.Mesh", "check_quad.fbx"), Path("Diffuse.DiffuseMap", "white.png") } } };
			v.m_Layer.m_Life = "select(10.0, 0.02, i >= 4)";
			v.m_FewerVisible = true;
			RowColours(v, 0.6f, "instance");
			for (int i = 0; i < 2; ++i)
				v.m_Probes.push_back(Expect(RowX(i), -0.8f, Background(), "gone instance " + std::to_string(4 + i)));
			add(std::move(v));

			const float	ids[4] = { 5, 10, 15, 3 };
			SCase	a{ "mesh_atlas", "the atlas count is read as a 32-bit integer", { Mesh, 4, std::string(kMeshRow) + kWhite + PerParticle("id", ids),
				Links(kMeshLinks, { { "Atlas.TextureID", "id" } }), { "Diffuse", "Transparent", "Atlas" },
				AlphaBlended({ Path("General.Mesh", "check_quad.fbx"), Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4) }) } };
			for (int i = 0; i < 4; ++i)
				Quadrants(a, i, [&](float u, float v) { return Grid(int(ids[i]), u, v); }, "frame " + std::to_string(int(ids[i])));
			add(std::move(a));

			// Each instance its own offset in frame 5, zoomed in by half.
			const float	five[4] = { 5, 5, 5, 5 };
			const float	half[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
			const float	ou[4] = { 0.0f, 0.25f, 0.0f, 0.25f }, ov[4] = { 0.0f, 0.0f, 0.25f, 0.25f };
			SCase	t{ "mesh_atlas_uv_transform", "UV offsets per instance in the atlas frame (meshes)", { Mesh, 4,
				std::string(kMeshRow) + kWhite + PerParticle("id", five) + PerParticle2("uo", ou, ov) + PerParticle2("us", half, half) + "ur = 0.0;\n",
				Links(kMeshLinks, { { "Atlas.TextureID", "id" }, { "TransformUVs.UVOffset", "uo" }, { "TransformUVs.UVScale", "us" }, { "TransformUVs.UVRotate", "ur" } }),
				{ "Diffuse", "Transparent", "Atlas", "TransformUVs" }, AlphaBlended({ Path("General.Mesh", "check_quad.fbx"), Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4) }) } };
			for (int i = 0; i < 4; ++i)
				Quadrants(t, i, [&](float u, float v) { const auto m = TransformUV(u, v, 0.5f, 0.0f, ou[i], ov[i]); return Grid(5, m.first, m.second); },
						  "instance " + std::to_string(i) + " in frame 5");
			add(std::move(t));

			const float	blended[4] = { 5.5f, 9.25f, 15.5f, 0.75f };
			SCase	s{ "mesh_atlas_blend_soft", "atlas frames blended by the fractional id (meshes)", { Mesh, 4, std::string(kMeshRow) + kWhite + PerParticle("id", blended),
				Links(kMeshLinks, { { "Atlas.TextureID", "id" } }), { "Diffuse", "Transparent", "Atlas" },
				AlphaBlended({ Path("General.Mesh", "check_quad.fbx"), Int("Atlas.Source", 1), Int("Atlas.SubDiv", 4, 4), Int("Atlas.Blending", 1) }) } };
			for (int i = 0; i < 4; ++i)
			{
				const int	frame = int(blended[i]);
				const int	next = frame < 15 ? frame + 1 : 15;
				Quadrants(s, i, [&](float u, float v) { return Mix(Grid(frame, u, v), Grid(next, u, v), blended[i] - float(frame)); },
						  "frames " + std::to_string(frame) + " and " + std::to_string(next));
			}
			add(std::move(s));

			// Particles naming one of a file's two meshes: a MultiMesh each,
			// the second reading its particles from its first one on (its
			// instance's own parameter).
			SCase	m{ "mesh_two_meshes", "each MultiMesh draws its own particles", { Mesh, 4, std::string(kMeshRow) + kRowColourScript + "m = float(i % 2);\n",
				Links(kMeshLinks, { { "General.MeshID", "m" } }), { "Diffuse", "Transparent", "MeshAtlas" }, AlphaBlended({ Path("General.Mesh", "check_quads.fbx") }, "white.png") } };
			m.m_Draws = 2;
			RowColours(m, 0, "instance");
			add(std::move(m));

			// Turned half a turn about y, a mesh shows the camera its back:
			// opaque meshes hide their back faces, translucent ones draw them.
			for (const bool opaque : { true, false })
			{
				SCase	b{ opaque ? "mesh_back_opaque" : "mesh_back_alpha", opaque ? "opaque meshes cull their back faces" : "translucent meshes draw their back faces",
					{ Mesh, 1, std::string("p = float3(0.0, 0.0, -5.0);\nsc = float3(1.0, 1.0, 1.0);\no = orientation_fromQuaternion(float4(0.0, 1.0, 0.0, 0.0));\n") + kWhite,
					  kMeshLinks, { "Diffuse", opaque ? "Opaque" : "Transparent" },
					  { opaque ? Int("Opaque.Type", 0) : Int("Transparent.Type", 2), Path("General.Mesh", "check_quad.fbx"), Path("Diffuse.DiffuseMap", "white.png") } } };
				b.m_Probes.push_back(Expect(0, 0, opaque ? Background() : SColor{ 1, 1, 1 }, opaque ? "the back, culled" : "the back"));
				add(std::move(b));
			}

			SCase	d{ "mesh_distortion_masked", "distortion meshes are invisible", { Mesh, 4, std::string(kMeshRow) + kWhite,
				{ { "General.Position", "p" }, { "General.Scale", "sc" }, { "General.Orientation", "o" }, { "Distortion.Color", "c" } },
				{ "Distortion", "Opaque" }, { Path("General.Mesh", "check_quad.fbx"), Int("Opaque.Type", 1), Path("Distortion.DistortionMap", "white.png") } } };
			for (int i = 0; i < 4; ++i)
				d.m_Probes.push_back(Expect(RowX(i), 0, Background(), "instance " + std::to_string(i)));
			add(std::move(d));
		}
		return cases;
	}

	//----------------------------------------------------------------------------
	// What is written into the pack

	std::string	Base64(const uint8_t *data, size_t size)
	{
		static const char	kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
		std::string	out;
		out.reserve((size + 2) / 3 * 4);
		for (size_t i = 0; i < size; i += 3)
		{
			const uint32_t	n = uint32_t(data[i]) << 16 | (i + 1 < size ? uint32_t(data[i + 1]) << 8 : 0) | (i + 2 < size ? uint32_t(data[i + 2]) : 0);
			out += kDigits[(n >> 18) & 63];
			out += kDigits[(n >> 12) & 63];
			out += i + 1 < size ? kDigits[(n >> 6) & 63] : '=';
			out += i + 2 < size ? kDigits[n & 63] : '=';
		}
		return out;
	}
	// A dumped picture, written beside the pack's files.
	void	Unbase64ToFile(const std::string &text, const std::filesystem::path &path)
	{
		std::string	bytes;
		uint32_t	bits = 0;
		int			count = 0;
		for (const char ch : text)
		{
			const char	*at = std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", ch);
			if (at == nullptr || ch == '\0')
				continue;
			bits = bits << 6 | uint32_t(at - "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
			if ((count += 6) >= 8)
			{
				count -= 8;
				bytes += char((bits >> count) & 0xFF);
			}
		}
		std::ofstream(path, std::ios::binary) << bytes;
	}
	std::string	Base64(const standin::PackedByteArray &bytes) { return "\"" + Base64(bytes.ptr(), size_t(bytes.size())) + "\""; }

	std::string	Json(const std::string &text)
	{
		std::string	out = "\"";
		for (const char ch : text)
		{
			switch (ch)
			{
			case '"':	out += "\\\""; break;
			case '\\':	out += "\\\\"; break;
			case '\n':	out += "\\n"; break;
			case '\t':	out += "\\t"; break;
			case '\r':	out += "\\r"; break;
			default:
				if (static_cast<unsigned char>(ch) < 0x20)
				{
					char	escape[8];
					std::snprintf(escape, sizeof(escape), "\\u%04x", ch);
					out += escape;
				}
				else
					out += ch;
			}
		}
		return out + "\"";
	}
	std::string	Number(double v)
	{
		char	text[32];
		std::snprintf(text, sizeof(text), "%.9g", v);
		return text;
	}
	std::string	Aabb(const standin::AABB &b)
	{
		return "[" + Number(b.position.x) + "," + Number(b.position.y) + "," + Number(b.position.z) + "," + Number(b.size.x) + "," + Number(b.size.y) + "," + Number(b.size.z) + "]";
	}

	// An image as the pack carries it (Godot's format number, its bytes).
	std::string	ImageJson(int64_t width, int64_t height, int64_t format, const standin::PackedByteArray &data)
	{
		return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + ",\"format\":" + std::to_string(format) + ",\"data\":" + Base64(data) + "}";
	}

	// A parameter value; a storage buffer (a device texture of R32F texels)
	// becomes an image of format RF. A value the pack cannot carry fails the
	// test: dropped, it would leave the shader its default.
	std::string	ParameterJson(const std::string &name, const standin::Variant &value)
	{
		std::string	out = "{\"name\":" + Json(name) + ",";
		if (value.is_nil())
			return out + "\"nil\":true}";
		if (const int64_t *i = value.get_if<int64_t>())
			return out + "\"int\":" + std::to_string(*i) + "}";
		if (const double *f = value.get_if<double>())
			return out + "\"float\":" + Number(*f) + "}";
		if (const bool *b = value.get_if<bool>())
			return out + "\"bool\":" + (*b ? "true" : "false") + "}";
		if (const standin::Vector2 *v = value.get_if<standin::Vector2>())
			return out + "\"vec2\":[" + Number(v->x) + "," + Number(v->y) + "]}";
		if (const standin::Texture2DRD *rd = dynamic_cast<const standin::Texture2DRD*>(value.get_object()))
		{
			const auto	t = standin::Recorder::device_texture(rd->get_texture_rd_rid());
			EXPECT_TRUE(t && t->format == 99) << name;
			if (t && t->format == 99)
				return out + "\"texture\":" + ImageJson(t->width, t->height, standin::Image::FORMAT_RF, t->data) + "}";
		}
		else if (const standin::Texture2D *texture = dynamic_cast<const standin::Texture2D*>(value.get_object()))
		{
			const standin::Ref<standin::Image>	image = texture->image();
			if (image.is_valid())
				return out + "\"texture\":" + ImageJson(image->get_width(), image->get_height(), image->get_format(), image->get_data()) + "}";
		}
		ADD_FAILURE() << name << ": a parameter of type " << standin::Variant::get_type_name(value.get_type()).utf8() << " the pack does not carry";
		return out + "\"nil\":true}";
	}

	std::string	MaterialJson(const standin::Object *object)
	{
		const standin::ShaderMaterial	*material = dynamic_cast<const standin::ShaderMaterial*>(object);
		EXPECT_NE(material, nullptr);
		if (material == nullptr || material->shader().is_null())
			return "{\"code\":\"\",\"params\":[]}";
		// The last value of each parameter, in the order first set.
		std::vector<std::pair<std::string, standin::Variant>>	last;
		for (const auto &entry : material->parameter_log())
		{
			const std::string	name = entry.first.utf8();
			auto	it = std::find_if(last.begin(), last.end(), [&](const auto &p) { return p.first == name; });
			if (it == last.end())
				last.push_back({ name, entry.second });
			else
				it->second = entry.second;
		}
		std::string	params;
		for (const auto &p : last)
			params += (params.empty() ? "" : ",") + ParameterJson(p.first, p.second);
		return "{\"code\":" + Json(material->shader()->get_code().utf8()) + ",\"params\":[" + params + "]}";
	}

	// The check's quad mesh, as its FBX file imports: (+-0.4, +-0.4, 0),
	// facing +z, UV (0, 0) at the top left; a file may hold several.
	struct SQuadMesh
	{
		std::vector<float>	m_Vertices = { -kHalf, kHalf, 0, kHalf, kHalf, 0, kHalf, -kHalf, 0, -kHalf, -kHalf, 0 };
		std::vector<float>	m_Normals = { 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 };
		std::vector<float>	m_UVs = { 0, 0, 1, 0, 1, 1, 0, 1 };
		std::vector<int32_t>	m_Indices = { 0, 1, 2, 0, 2, 3 };

		void	Register(const char *path, size_t count = 1) const
		{
			standin::Array	arrays;
			arrays.resize(13);
			standin::PackedVector3Array	vertices, normals;
			standin::PackedVector2Array	uvs;
			standin::PackedInt32Array	indices;
			for (size_t v = 0; v < 4; ++v)
			{
				vertices.push_back({ m_Vertices[3 * v], m_Vertices[3 * v + 1], m_Vertices[3 * v + 2] });
				normals.push_back({ m_Normals[3 * v], m_Normals[3 * v + 1], m_Normals[3 * v + 2] });
				uvs.push_back({ m_UVs[2 * v], m_UVs[2 * v + 1] });
			}
			for (const int32_t i : m_Indices)
				indices.push_back(i);
			*arrays.at(0) = standin::Variant(vertices);
			*arrays.at(1) = standin::Variant(normals);
			*arrays.at(4) = standin::Variant(uvs);
			*arrays.at(12) = standin::Variant(indices);
			std::vector<standin::Ref<standin::ImporterMesh>>	meshes;
			for (size_t m = 0; m < count; ++m)
			{
				meshes.emplace_back(standin::create<standin::ImporterMesh>());
				meshes.back()->add_surface(3, arrays);
			}
			standin::GLTFDocument::register_scene(path, meshes);
		}

		std::string	Json() const
		{
			auto	list = [](const auto &values) { std::string out; for (const auto v : values) out += (out.empty() ? "" : ",") + Number(v); return "[" + out + "]"; };
			return "{\"vertices\":" + list(m_Vertices) + ",\"normals\":" + list(m_Normals) + ",\"uvs\":" + list(m_UVs) + ",\"indices\":" + list(m_Indices) + "}";
		}
	};

	// Every instance drawn in the scenario, as the pack's draws, with the
	// instance's own shader parameters (a MultiMesh's first particle).
	std::vector<std::string>	DrawsJson(standin::RID scenario, const SQuadMesh &quad)
	{
		std::vector<std::string>	draws;
		for (const standin::RID instance : standin::Recorder::instances_in(scenario))
		{
			const auto	record = standin::Recorder::instance(instance);
			std::string	instanceParams;
			for (const auto &p : record->shader_parameters)
				instanceParams += (instanceParams.empty() ? "" : ",") + ParameterJson(p.first.utf8(), p.second);
			const std::string	common = ",\"instance_params\":[" + instanceParams + "]";
			const standin::RID	base = record->base;
			if (const auto multimesh = standin::Recorder::multimesh(base))
			{
				const auto	buffer = standin::Recorder::device_buffer(multimesh->buffer);
				const auto	mesh = standin::Recorder::mesh(multimesh->mesh);
				if (!buffer || !mesh || mesh->surfaces.empty())
					continue;
				draws.push_back("{\"kind\":\"multimesh\",\"instances\":" + std::to_string(multimesh->instances) + ",\"visible\":" + std::to_string(multimesh->visible_instances) +
								",\"buffer\":" + Base64(buffer->data) +
								",\"aabb\":" + Aabb(multimesh->custom_aabb) + ",\"mesh\":" + quad.Json() + common +
								",\"material\":" + MaterialJson(standin::Recorder::material(mesh->surfaces[0].material)) + "}");
				continue;
			}
			const auto	mesh = standin::Recorder::mesh(base);
			if (!mesh || mesh->surfaces.empty())
				continue;
			const standin::SurfaceRecord	&s = mesh->surfaces[0];
			draws.push_back("{\"kind\":\"surface\",\"primitive\":" + std::to_string(s.primitive) + ",\"format\":" + std::to_string(s.format) +
							",\"vertex_count\":" + std::to_string(s.vertex_count) + ",\"index_count\":" + std::to_string(s.index_count) +
							",\"vertex\":" + Base64(s.vertex_data) + ",\"attribute\":" + Base64(s.attribute_data) + ",\"index\":" + Base64(s.index_data) +
							",\"aabb\":" + Aabb(mesh->has_custom_aabb ? mesh->custom_aabb : s.aabb) + common + ",\"material\":" + MaterialJson(standin::Recorder::material(s.material)) + "}");
		}
		return draws;
	}

	// RGBA8 images of the textures the cases name, opaque unless an alpha is given.
	standin::Ref<standin::ImageTexture>	Texture(int size, const std::function<SColor(int x, int y)> &texel, const std::function<float(int x, int y)> &alpha = nullptr)
	{
		standin::PackedByteArray	bytes;
		for (int y = 0; y < size; ++y)
			for (int x = 0; x < size; ++x)
			{
				const SColor	c = texel(x, y);
				for (const float channel : { c.r, c.g, c.b, alpha ? alpha(x, y) : 1.0f })
					bytes.push_back(uint8_t(std::lround(channel * 255.0f)));
			}
		return standin::ImageTexture::create_from_image(standin::Image::create(size, size, false, godot::Image::FORMAT_RGBA8, bytes));
	}

	std::string	SourceDir() { return QW_GODOT_WEB_DIR; }

	// The files of the add-on's shader folder: the shaders and what they include.
	std::vector<std::filesystem::path>	ShaderFiles()
	{
		std::vector<std::filesystem::path>	files;
		for (const auto &entry : std::filesystem::directory_iterator(std::string(QW_ADDONS_DIR) + "/flarewisp/assets/materials"))
			files.push_back(entry.path());
		std::sort(files.begin(), files.end());
		return files;
	}

	class GodotShaderTest : public QwGodotTest::CImportedEffectTest
	{
	protected:
		void	SetUp() override
		{
			CImportedEffectTest::SetUp();
			if (HasFatalFailure())
				return;
			// The shipped shaders and their include, which the plug-in's
			// materials copy with their defines.
			for (const std::filesystem::path &file : ShaderFiles())
				m_Folder.Write(QWRendererMaterial::kShaderFolder + file.filename().string(), ReadText(file.string()));
			for (const EKind kind : { Billboard, Ribbon, Mesh })
				m_Folder.Write(std::string(kPack) + MaterialName(kind), CheckMaterial(kind));
			m_Folder.Write("res://fx/check_quad.fbx", "");
			m_Quad.Register("res://fx/check_quad.fbx");
			m_Folder.Write("res://fx/check_quads.fbx", "");
			m_Quad.Register("res://fx/check_quads.fbx", 2);
			const auto	grid = [](int x, int y) { return Grid(x / 16 + 4 * (y / 16), float(x % 16) / 16.0f, float(y % 16) / 16.0f); };
			Provide("grid.png", Texture(64, grid));
			Provide("grid_alpha.png", Texture(64, grid, [](int x, int y) { return GridAlpha(x / 16 + 4 * (y / 16), float(x % 16) / 16.0f); }));
			Provide("ramp.png", Texture(16, [](int x, int) { return Ramp(x); }));
			// A tangent-space normal of (sin 60, 0, cos 60): towards the tangent, +x.
			Provide("normal_tilted.png", Texture(4, [](int, int) { return SColor{ 0.5f + 0.5f * 0.8660254f, 0.5f, 0.75f }; }));
			Provide("black.png", Texture(4, [](int, int) { return SColor{}; }));
			Provide("white.png", Texture(4, [](int, int) { return SColor{ 1, 1, 1 }; }));
			Provide("remap.png", Texture(16, [](int, int y) { return y < 8 ? SColor{ 0.25f, 0.25f, 0.25f } : SColor{ 1, 1, 1 }; }));
			Provide("flow.png", Texture(4, [](int, int) { return SColor{ 128.0f / 255.0f, 128.0f / 255.0f, 0 }; }));
			Provide("flow_u.png", Texture(4, [](int, int) { return SColor{ 1, 128.0f / 255.0f, 0 }; }));
		}

		void	TearDown() override
		{
			for (const std::string &path : m_Provided)
				standin::ResourceLoader::get()->withdraw(path.c_str());
			standin::GLTFDocument::unregister_scene("res://fx/check_quad.fbx");
			standin::GLTFDocument::unregister_scene("res://fx/check_quads.fbx");
			CImportedEffectTest::TearDown();
		}

		void	Provide(const std::string &name, const standin::Ref<standin::ImageTexture> &texture)
		{
			const std::string	path = std::string(kPack) + name;
			m_Folder.Write(path, "");
			texture->set_path(path.c_str());
			standin::ResourceLoader::get()->provide(path.c_str(), texture);
			m_Provided.push_back(path);
		}

		// The case's effect played for a few frames; its draws, its probes'
		// pixels and its centre.
		std::string	RecordCase(const SCase &c, unsigned index)
		{
			const std::string	file = "check_" + std::to_string(index) + ".qwfx";
			const godot::Ref<godot::QWEffect>	effect = Import(file, EffectSource(c.m_Layer));
			EXPECT_TRUE(effect.is_valid()) << c.m_Name;
			std::vector<std::string>	draws;
			if (effect.is_valid())
			{
				godot::QWEmitter3D	*emitter = Emitter(effect);
				Frames(3);
				draws = DrawsJson(m_Scenario, m_Quad);
				EXPECT_EQ(draws.size(), c.m_Draws) << c.m_Name << ": its batch's instances";
				if (c.m_FewerVisible)
					for (const standin::RID instance : standin::Recorder::instances_in(m_Scenario))
					{
						const auto	multimesh = standin::Recorder::multimesh(standin::Recorder::instance(instance)->base);
						EXPECT_TRUE(multimesh && multimesh->visible_instances >= 0 && multimesh->visible_instances < multimesh->instances) << c.m_Name << ": fewer visible than allocated";
					}
				// Gone, and its instance detached, before the next case.
				standin::destroy(Engine(emitter));
				Frames(2);
				EXPECT_TRUE(standin::Recorder::instances_in(m_Scenario).empty()) << c.m_Name;
			}
			std::string	probes, list;
			for (const SProbe &p : c.m_Probes)
				probes += (probes.empty() ? "[" : ",[") + std::to_string(PixelX(p.m_X)) + "," + std::to_string(PixelY(p.m_Y)) + "]";
			for (const std::string &d : draws)
				list += (list.empty() ? "" : ",") + d;
			return "{\"name\":" + Json(c.m_Name) + ",\"center\":[0,0,0],\"extent\":" + Number(kExtent) + ",\"background\":[" + Number(kBackground[0]) + "," +
				   Number(kBackground[1]) + "," + Number(kBackground[2]) + "],\"light\":" + (c.m_Light ? "true" : "false") +
				   (c.m_Wall ? ",\"wall\":[" + Number(c.m_Wall->first) + "," + Number(c.m_Wall->second.r) + "," + Number(c.m_Wall->second.g) + "," + Number(c.m_Wall->second.b) + "]" : "") +
				   ",\"draws\":[" + list + "],\"probes\":[" + probes + "]}";
		}

		// Each shader drawn alone under each blend mode as the plug-in
		// prefixes it: with every named feature but distortion (it must draw),
		// and with distortion alone (it must not). The pack's list, and each
		// entry's name with whether it must draw.
		static std::pair<std::string, std::vector<std::pair<std::string, bool>>>	AloneListJson()
		{
			std::string	out;
			std::vector<std::pair<std::string, bool>>	names;
			const Flarewisp::u32	every = (1u << QWRendererMaterial::kNamedFeatureCount) - 1;
			for (const Flarewisp::s32 kind : { 0, 1, 2 })
			{
				const std::string	path = QWRendererMaterial::shader_path(kind);
				const std::string	code = ReadText(std::string(QW_ADDONS_DIR) + path.substr(std::string("res://addons").size()));
				for (Flarewisp::u32 mode = QWRendererMaterial::BLEND_OPAQUE; mode <= QWRendererMaterial::BLEND_PREMUL_ALPHA; ++mode)
					for (const bool distortion : { false, true })
					{
						QWRendererMaterial	record;
						record.renderer_kind = kind;
						record.blend_mode = Flarewisp::u8(mode);
						record.features = distortion ? Flarewisp::u32(QWRendererMaterial::FEATURE_DISTORTION) : every & ~Flarewisp::u32(QWRendererMaterial::FEATURE_DISTORTION);
						const std::string	name = path.substr(path.rfind('/') + 1) + "_" + QWRendererMaterial::blend_mode_name(mode) + (distortion ? "_distortion" : "_all_features");
						out += (out.empty() ? "{\"name\":" : ",{\"name\":") + Json(name) + ",\"code\":" + Json(std::string(record.define_text().utf8().get_data()) + code) + "}";
						names.push_back({ name, !distortion });
					}
			}
			return { "[" + out + "]", names };
		}

		SQuadMesh					m_Quad;
		std::vector<std::string>	m_Provided;
	};

	// Where a case fails, its probes say what they show.
	std::string	Describe(const SCase &c, const SProbe &p, const SColor &got)
	{
		char	text[256];
		std::snprintf(text, sizeof(text), "(%.3f, %.3f, %.3f), expected (%.3f..%.3f, %.3f..%.3f, %.3f..%.3f)", got.r, got.g, got.b,
					  p.m_Min.r, p.m_Max.r, p.m_Min.g, p.m_Max.g, p.m_Min.b, p.m_Max.b);
		return c.m_Name + " [" + c.m_Item + "], " + p.m_What + ": " + text;
	}

	bool	Within(const SProbe &p, const SColor &c)
	{
		return c.r >= p.m_Min.r && c.r <= p.m_Max.r && c.g >= p.m_Min.g && c.g <= p.m_Max.g && c.b >= p.m_Min.b && c.b <= p.m_Max.b;
	}

	// Pieces of an engine line "QW|<kind>|...".
	std::vector<std::string>	Split(const std::string &line)
	{
		std::vector<std::string>	parts;
		size_t	start = 0;
		for (size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', start))
		{
			parts.push_back(line.substr(start, bar - start));
			start = bar + 1;
		}
		parts.push_back(line.substr(start));
		return parts;
	}
}

// The cases drawn by Godot 4.6 (the Compatibility renderer of its web
// engine, WebGL 2 on SwiftShader): every shader compiles, without a shader
// error, and every probe shows what the particles must.
TEST_F(GodotShaderTest, TheShippedShadersDrawWhatTheParticlesMustShowInGodot)
{
	const std::vector<SCase>	cases = Cases();
	std::string	recorded;
	for (unsigned i = 0; i < cases.size(); ++i)
		recorded += (i == 0 ? "" : ",\n") + RecordCase(cases[i], i);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());

	// The pack's files, left in the test's folder for a look after a failure.
	const std::filesystem::path	files = std::filesystem::current_path() / "godot_shader_check" / "files";
	std::filesystem::remove_all(files.parent_path());
	std::filesystem::create_directories(files);
	for (const char *name : { "project.godot", "check.tscn", "check.gd" })
		std::filesystem::copy_file(SourceDir() + "/" + name, files / name);
	// The shader folder at its place below res://, where the shaders' includes are.
	const std::filesystem::path	shaders = files / std::string(QWRendererMaterial::kShaderFolder).substr(std::string("res://").size());
	std::filesystem::create_directories(shaders);
	for (const std::filesystem::path &file : ShaderFiles())
		std::filesystem::copy_file(file, shaders / file.filename());
	const auto	alone = AloneListJson();
	{
		std::ofstream	json(files / "cases.json", std::ios::binary);
		json << "{\"size\":" << kViewport << ",\"dump\":" << (std::getenv("QW_GODOT_SHADER_DUMP") != nullptr ? "true" : "false") << ",\n\"alone\":" << alone.first << ",\n\"cases\":[" << recorded << "]}\n";
	}
	const SRun	run = RunInGodot(files);
	if (run.m_Status == QwGodotWeb::kUnavailable)
		GTEST_SKIP() << "Godot's web engine cannot run here: " << run.m_Said;
	std::string	tail;
	for (size_t i = run.m_Lines.size() > 30 ? run.m_Lines.size() - 30 : 0; i < run.m_Lines.size(); ++i)
		tail += run.m_Lines[i] + "\n";
	ASSERT_EQ(run.m_Status, 0) << run.m_Said << tail;

	// Shader errors, with the source line Godot marks.
	std::string	errors;
	for (const std::string &line : run.m_Lines)
	{
		const bool	marked = line.size() > 2 && line[0] == 'E' && line.find("->") != std::string::npos;
		if (marked || line.find("SHADER ERROR") != std::string::npos || line.find("Shader compilation failed") != std::string::npos ||
			line.find("shader compilation failed") != std::string::npos)
			errors += line + "\n";
	}
	EXPECT_EQ(errors, "");
	// Draws WebGL refused ("GL_INVALID_OPERATION: glDrawElements: ..."): a
	// shader whose fragment stage writes no output, or a buffer that does not
	// fit its draw, draws nothing, whatever the pixels then happen to show.
	std::string	refused;
	for (const std::string &line : run.m_Lines)
		if (line.find("GL_INVALID") != std::string::npos || line.find("GL_OUT_OF_MEMORY") != std::string::npos || line.find("WebGL: ") != std::string::npos)
			refused += line + "\n";
	EXPECT_EQ(refused, "");

	std::map<std::string, int>			uniforms;
	std::map<std::string, SColor>		pixels;
	std::map<std::string, SColor>		drawnAlone;
	bool	done = false;
	for (const std::string &line : run.m_Lines)
	{
		const std::vector<std::string>	parts = Split(line);
		if (parts.size() == 4 && parts[0] == "QW" && parts[1] == "compiled")
			uniforms[parts[2]] = std::atoi(parts[3].c_str());
		else if (parts.size() == 7 && parts[0] == "QW" && parts[1] == "pixel")
			pixels[parts[2] + "|" + parts[3]] = { std::strtof(parts[4].c_str(), nullptr), std::strtof(parts[5].c_str(), nullptr), std::strtof(parts[6].c_str(), nullptr) };
		else if (parts.size() == 6 && parts[0] == "QW" && parts[1] == "drawn")
			drawnAlone[parts[2]] = { std::strtof(parts[3].c_str(), nullptr), std::strtof(parts[4].c_str(), nullptr), std::strtof(parts[5].c_str(), nullptr) };
		else if (parts.size() == 4 && parts[0] == "QW" && parts[1] == "png")
			Unbase64ToFile(parts[3], files.parent_path() / (parts[2] + ".png"));
		done |= line == "QW|done";
	}
	EXPECT_TRUE(done) << tail;
	// A shader that does not compile has no uniforms.
	EXPECT_EQ(uniforms.size(), alone.second.size() + cases.size());
	for (const auto &u : uniforms)
		EXPECT_GT(u.second, 0) << u.first << " does not compile";

	// Alone, every feature draws something over the background; distortion
	// leaves the background as it is.
	std::set<std::string>	failedCases;
	SProbe	background = Expect(0, 0, Background(), "");
	for (const auto &entry : alone.second)
	{
		const auto	it = drawnAlone.find(entry.first);
		if (it == drawnAlone.end() || Within(background, it->second) == entry.second)
		{
			failedCases.insert(entry.first);
			ADD_FAILURE() << entry.first << (it == drawnAlone.end() ? ": not read" : entry.second ? ": draws nothing" : ": draws over the background");
		}
	}
	for (const SCase &c : cases)
	{
		int	open = 0;
		for (size_t p = 0; p < c.m_Probes.size(); ++p)
		{
			const SProbe	&probe = c.m_Probes[p];
			const auto	it = pixels.find(c.m_Name + "|" + std::to_string(p));
			bool	good = it != pixels.end() && Within(probe, it->second);
			if (!good && it != pixels.end() && probe.m_OrBackground && Within(background, it->second))
				good = ++open <= c.m_OpenEdges;
			if (!good)
			{
				failedCases.insert(c.m_Name);
				ADD_FAILURE() << (it == pixels.end() ? c.m_Name + " [" + c.m_Item + "], " + probe.m_What + ": not read" : Describe(c, probe, it->second));
			}
		}
		if (open != c.m_OpenEdges)
		{
			failedCases.insert(c.m_Name);
			ADD_FAILURE() << c.m_Name << " [" << c.m_Item << "]: " << open << " edges show the background, " << c.m_OpenEdges << " should";
		}
	}
	EXPECT_EQ(failedCases, std::set<std::string>());
}

// Attributes and graph values that live in the coordinate frame, played
// from a sample's source and from its bake under the frames a pack can
// choose: right-handed Y up (the frame values are stored in), right-handed Z
// up and left-handed Y up. Values are authored in the storage frame; the
// runtime works in the pack's, so a source compile and its bake must both
// convert them once, and to the same particles.
// - offsets.qwfx draws four particles at its float3 attributes: Offset (a
//   3D coordinate (1, 2, 3) within [(-1, -2, -3), (10, 20, 30)]), Scale (a
//   3D scale (1, 2, 3)), Floor (a coordinate (1, -2, -3) with only a
//   minimum, 0.5 a component) and Ceiling (a coordinate (-1, 2, 3) with
//   only a maximum, -0.5 a component); red 0, 0.25, 0.5, 0.75 in that order.
// - turned.qwfx draws (2, 0, 0) turned by its orientation attributes
//   Quarter (0, 0, 90 degrees) and Half (0, 0, 180 degrees); red 0 and 1.
// - pulled.qwfx draws three particles at a tenth of 3D coordinates stored in
//   pins: two instances of a template "Pull" whose input Gravity is given
//   (0, -9.81, 0) and (0, 0, 5), and the layer's own input Wind, its default
//   (0, 0, 5); red 0, 0.5 and 1.
// - anchored.qwfx draws one particle where its renderer's unwired
//   General.Position says, (0, -1, 0.5), a 3D coordinate in its material
//   anchored.qwma.
#include "host_drawn_quads.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"

#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ge_coordinate_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	// The global frame for one test's scope, as a pack's settings set it.
	class CFrameScope
	{
	public:
		explicit CFrameScope(ECoordinateFrame frame) { CCoordinateFrame::SetGlobalFrame(frame); }
		~CFrameScope() { CCoordinateFrame::SetGlobalFrame(m_Saved); }
		CFrameScope(const CFrameScope &) = delete;
		CFrameScope	&operator=(const CFrameScope &) = delete;

	private:
		const ECoordinateFrame	m_Saved = CCoordinateFrame::GlobalFrame();
	};

	struct SPoint { float m_X, m_Y, m_Z; };

	void	PrintTo(const SPoint &p, std::ostream *os) { *os << "(" << p.m_X << ", " << p.m_Y << ", " << p.m_Z << ")"; }

	// The centre of the particle drawn with `red`, or NaNs.
	SPoint	DrawnAt(const std::vector<SQuad> &quads, float red)
	{
		for (const SQuad &q : quads)
		{
			if (std::fabs(q.m_Color.x() - red) < 1e-3f)
				return { q.m_X, q.m_Y, q.m_Z };
		}
		return { NAN, NAN, NAN };
	}

	void	ExpectNear(const SPoint &got, const SPoint &expected)
	{
		EXPECT_NEAR(got.m_X, expected.m_X, 1e-4f) << ::testing::PrintToString(got);
		EXPECT_NEAR(got.m_Y, expected.m_Y, 1e-4f) << ::testing::PrintToString(got);
		EXPECT_NEAR(got.m_Z, expected.m_Z, 1e-4f) << ::testing::PrintToString(got);
	}

	struct SFrameCase
	{
		ECoordinateFrame	m_Frame;
		const char			*m_Name;
	};
	const SFrameCase	kFrames[] =
	{
		{ Right_Handed_Y_Up, "right-handed Y up" },
		{ Right_Handed_Z_Up, "right-handed Z up" },
		{ Left_Handed_Y_Up, "left-handed Y up" },
	};

	// One particle of a sample, told by its red, and where it is drawn in
	// each of kFrames.
	struct SDrawn
	{
		const char	*m_What;
		float		m_Red;
		SPoint		m_At[std::size(kFrames)];
	};

	class HostCoordinateFrames : public ::testing::Test
	{
	protected:
		// The sample's source, then its bake made under the current frame
		// (into a folder of that frame's own).
		std::vector<std::string>	SourceAndBakeInThisFrame(const char *name)
		{
			const std::string	folder = m_Root + "/frame_" + std::to_string(u32(CCoordinateFrame::GlobalFrame()));
			std::error_code		ec;
			std::filesystem::create_directories(folder, ec);
			return SourceAndBake(SamplePath(name), folder);
		}

		// Under each of kFrames, the sample's source and its bake made under
		// that frame draw `count` particles after two frames, each of `drawn`
		// where it says.
		void	ExpectDrawn(const char *sample, size_t count, std::initializer_list<SDrawn> drawn)
		{
			for (size_t f = 0; f < std::size(kFrames); ++f)
			{
				SCOPED_TRACE(kFrames[f].m_Name);
				const CFrameScope	frame(kFrames[f].m_Frame);
				for (const std::string &path : SourceAndBakeInThisFrame(sample))
				{
					SCOPED_TRACE(path);
					CHostScene	scene;
					if (!scene.Read(path.c_str(), stderr) || !scene.Start(stderr))
					{
						ADD_FAILURE() << "does not start";
						continue;
					}
					AdvanceFrames(scene, 2);
					const std::vector<SQuad>	quads = DrawnQuads(scene);
					EXPECT_EQ(quads.size(), count);
					for (const SDrawn &d : drawn)
					{
						SCOPED_TRACE(d.m_What);
						ExpectNear(DrawnAt(quads, d.m_Red), d.m_At[f]);
					}
				}
			}
		}

		const CTestFolder	m_Folder{"qw_host_coordinate_frames"};
		const std::string	&m_Root = m_Folder.Path();
	};
}

// Coordinates and scales land where their stored values say, in the frame
// the pack works in: converted once from the source and from the bake, a
// lone minimum or maximum of a negated component on its other side.
TEST_F(HostCoordinateFrames, CoordinateAndScaleAttributesPlayAlikeFromSourceAndBake)
{
	ExpectDrawn("offsets", 4,
	{
		{ "Offset", 0.0f, { { 1, 2, 3 }, { 1, -3, 2 }, { 1, 2, -3 } } },
		{ "Scale", 0.25f, { { 1, 2, 3 }, { 1, 3, 2 }, { 1, 2, 3 } } },
		{ "Floor", 0.5f, { { 1, 0.5f, 0.5f }, { 1, -0.5f, 0.5f }, { 1, 0.5f, -0.5f } } },
		{ "Ceiling", 0.75f, { { -1, -0.5f, -0.5f }, { -1, 0.5f, -0.5f }, { -1, -0.5f, 0.5f } } },
	});
}

// Values the game sets on an instance of the bake are clamped to the range
// as the pack's frame sees it: the Offset's [(-1, -2, -3), (10, 20, 30)]
// converted, the Floor's lone minimum and the Ceiling's lone maximum on the
// other side of a negated component.
TEST_F(HostCoordinateFrames, ValuesSetOnABakesInstanceKeepToTheirRangeInThePacksFrame)
{
	struct SExpected { SPoint m_Offset, m_Floor, m_Ceiling; };
	const SExpected	expected[] =
	{
		{ { 10, -2, 0 }, { 0.5f, 0.5f, 0.5f }, { -0.5f, -0.5f, -0.5f } },
		{ { 10, -30, 0 }, { 0.5f, -0.5f, 0.5f }, { -0.5f, 0.5f, -0.5f } },
		{ { 10, -2, 0 }, { 0.5f, 0.5f, -0.5f }, { -0.5f, -0.5f, 0.5f } },
	};
	for (size_t f = 0; f < std::size(kFrames); ++f)
	{
		SCOPED_TRACE(kFrames[f].m_Name);
		const CFrameScope	frame(kFrames[f].m_Frame);
		const std::string	baked = SourceAndBakeInThisFrame("offsets")[1];
		CHostScene	scene;
		ASSERT_TRUE(scene.Read(baked.c_str(), stderr) && scene.Start(stderr));
		scene.Instance()->KillImmediate();
		const PParticleEffectInstance	instance = scene.Effect()->Instantiate(&scene.Collection());
		ASSERT_NE(instance, nullptr);
		const struct { const char *m_Name; SPoint m_Value; }	set[] =
		{
			{ "Offset", { 20, -40, 0 } },
			{ "Floor", { 0, 0, 0 } },
			{ "Ceiling", { 0, 0, 0 } },
		};
		for (const auto &a : set)
		{
			const u32	id = instance->FindAttributeId(CString(a.m_Name));
			ASSERT_NE(id, CGuid::INVALID) << a.m_Name;
			const float	value[4] = { a.m_Value.m_X, a.m_Value.m_Y, a.m_Value.m_Z, 0.0f };
			EXPECT_TRUE(instance->SetRawAttribute(id, BaseType_Float3, value, false)) << a.m_Name;
		}
		ASSERT_TRUE(instance->Start(SEffectStartArgs()));
		AdvanceFrames(scene, 2);
		const std::vector<SQuad>	quads = DrawnQuads(scene);
		ASSERT_EQ(quads.size(), 4u);
		{ SCOPED_TRACE("Offset"); ExpectNear(DrawnAt(quads, 0.0f), expected[f].m_Offset); }
		{ SCOPED_TRACE("Floor"); ExpectNear(DrawnAt(quads, 0.5f), expected[f].m_Floor); }
		{ SCOPED_TRACE("Ceiling"); ExpectNear(DrawnAt(quads, 0.75f), expected[f].m_Ceiling); }
		instance->KillImmediate();
	}
}

// An orientation turns the same way from the source and from the bake: the
// angles are stored in the storage frame, and the bake's declaration reads
// what the source compiled. (2, 0, 0) turned about the storage frame's Z: a
// quarter to its Y (up), a half to -X, in the frame the pack works in.
TEST_F(HostCoordinateFrames, OrientationAttributesTurnAlikeFromSourceAndBake)
{
	ExpectDrawn("turned", 2,
	{
		{ "Quarter", 0.0f, { { 0, 2, 0 }, { 0, 0, 2 }, { 0, 2, 0 } } },
		{ "Half", 1.0f, { { -2, 0, 0 }, { -2, 0, 0 }, { -2, 0, 0 } } },
	});
}

// Coordinates stored in graph pins keep the direction the conversion gives
// them: a template's input, an input export's own default and a renderer's
// unwired property bound to a coordinate export of its material.
TEST_F(HostCoordinateFrames, StoredCoordinatePinsPointAlikeFromSourceAndBake)
{
	ExpectDrawn("pulled", 3,
	{
		{ "the template's gravity", 0.0f, { { 0, -0.981f, 0 }, { 0, 0, -0.981f }, { 0, -0.981f, 0 } } },
		{ "the template's push", 0.5f, { { 0, 0, 0.5f }, { 0, -0.5f, 0 }, { 0, 0, -0.5f } } },
		{ "the layer's wind", 1.0f, { { 0, 0, 0.5f }, { 0, -0.5f, 0 }, { 0, 0, -0.5f } } },
	});
	ExpectDrawn("anchored", 1,
	{
		{ "the renderer's position", 1.0f, { { 0, -1, 0.5f }, { 0, -0.5f, -1 }, { 0, -1, -0.5f } } },
	});
}

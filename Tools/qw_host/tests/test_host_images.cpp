// An effect whose image sampler names a PNG by its pack path, played as the
// host plays it from its source and from its bake: the image loads through
// the codecs the runtime's start-up registers, and each particle is drawn in
// the colour of the texel it samples (image_texels.qwfx: four particles along
// x, particle i coloured by texel i of the 4 x 1 image_texels/texels.png, red,
// green, blue and white). Another image under the same path gives other
// colours: what is drawn is the image's, not a fallback.
#include "host_drawn_quads.h"
#include "host_png.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	typedef std::vector<CFloat4>	CTexels;

	// The colours `path` draws in its first frame, particle by particle along x.
	CTexels	DrawnColours(const std::string &path)
	{
		CHostScene	scene;
		EXPECT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr)) << path;
		SCamera		camera;
		EXPECT_TRUE(BuildCamera(CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f), 60.0f, 64, 64, camera));
		EXPECT_TRUE(scene.Update(camera, 1.0f / 60.0f));
		std::vector<SQuad>	quads = DrawnQuads(scene);
		std::sort(quads.begin(), quads.end(), [](const SQuad &a, const SQuad &b) { return a.m_X < b.m_X; });
		CTexels	colours;
		for (const SQuad &q : quads)
			colours.push_back(q.m_Color);
		return colours;
	}

	void	ExpectTexels(const CTexels &drawn, const CTexels &texels)
	{
		ASSERT_EQ(drawn.size(), texels.size());
		for (size_t i = 0; i < texels.size(); ++i)
		{
			SCOPED_TRACE(i);
			for (u32 c = 0; c < 4; ++c)
				EXPECT_NEAR(drawn[i][c], texels[i][c], 1e-3f) << "channel " << c;
		}
	}

	// A 4 x 1 RGBA image of `texels` (each 0 or 1 per channel).
	void	WriteTexels(const std::string &path, const CTexels &texels)
	{
		std::vector<u8>	pixels;
		for (const CFloat4 &t : texels)
		{
			for (u32 c = 0; c < 4; ++c)
				pixels.push_back(u8(t[c] * 255.0f));
		}
		SImageRGBA8	image;
		image.m_Width = u32(texels.size());
		image.m_Height = 1;
		image.m_Pixels = pixels.data();
		ASSERT_TRUE(WritePng(path.c_str(), image, stderr));
	}

	class HostImages : public ::testing::Test
	{
	protected:
		const CTestFolder	m_Folder{"qw_host_images"};
		const std::string	&m_Root = m_Folder.Path();
	};
}

TEST_F(HostImages, ParticlesTakeTheTexelsOfTheImageTheirSamplerNames)
{
	const CTexels	sampleTexels = { CFloat4(1, 0, 0, 1), CFloat4(0, 1, 0, 1), CFloat4(0, 0, 1, 1), CFloat4(1, 1, 1, 1) };
	const CTexels	otherTexels = { CFloat4(0, 1, 1, 1), CFloat4(1, 0, 1, 1), CFloat4(1, 1, 0, 1), CFloat4(0, 0, 0, 1) };

	// The sample's pack as it is, and a copy of it whose image is another.
	namespace fs = std::filesystem;
	const std::string	other = m_Root + "/other";
	std::error_code		ec;
	fs::create_directories(other + "/image_texels", ec);
	for (const char *file : { "image_texels.qwfx", "billboard.qwma" })
		fs::copy_file(fs::path(QW_HOST_SAMPLES_DIR) / file, fs::path(other) / file, ec);
	ASSERT_FALSE(ec) << ec.message();
	WriteTexels(other + "/image_texels/texels.png", otherTexels);

	const struct { std::string m_Source; std::string m_BakeFolder; const CTexels *m_Texels; }	packs[] =
	{
		{ SamplePath("image_texels"), m_Root, &sampleTexels },
		{ other + "/image_texels.qwfx", other, &otherTexels },
	};
	for (const auto &pack : packs)
	{
		for (const std::string &path : SourceAndBake(pack.m_Source, pack.m_BakeFolder))
		{
			SCOPED_TRACE(path);
			ExpectTexels(DrawnColours(path), *pack.m_Texels);
		}
	}
}

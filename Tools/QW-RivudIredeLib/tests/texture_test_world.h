// What the texture and atlas oven tests share: the generator tests' world
// (imaging, the pack, its image resources) with the pack's atlas resources,
// the real image codecs registered in the start-up's order (TIFF last), and
// images written into the pack and read back through the codecs.
#pragma once

#include "generator_test_world.h"

#include "RivudIrede_BakeConfig_Texture.h"

#include "ge_rectangle_list.h"
#include "im_codec.h"

#include <memory>
#include <string>
#include <vector>

namespace QwBakerTest
{
	class CTextureBakeTest : public CGeneratorTest
	{
	protected:
		void	SetUp() override;
		void	TearDown() override;

		// The image through the codec of the path's extension, into the pack.
		void	WritePackImage(const std::string &virtualPath, const CImage &image, const SImageSaveRange &range = SImageSaveRange());
		// A physical file read back through the codecs; null when it does not load.
		PImage	LoadImageFile(const std::string &physicalPath, std::vector<std::string> *messages = nullptr);
		// Adds the targets, turns the cookery on with the texture and atlas ovens
		// (and the ".qwtx" and ".qwat" extensions), allows bake commands.
		void	StartBaker(std::initializer_list<const char*> targets);
		bool	Bake(const std::string &path, std::vector<std::string> &messages);

		std::unique_ptr<CResourceHandlerRectangleList>	m_Atlases;
		bool	m_CodecsStarted = false;
	};

	// A plane image of one frame and `mips` levels halving from w x h, random texels.
	PImage		NewImage(u32 format, u32 w, u32 h, u32 mips = 1, u32 seed = 1);
	// The byte size of each map of frame 0, and whether map i shares its buffer with `other`'s map i.
	std::vector<std::string>	MapSizes(const CImage &image);
	bool		SharesMap(const CImage &a, const CImage &b, u32 map);
}

// The atlas texture generator: the packers' placements (rows of equal
// tiles, growth and one scale back, shelves, the square skyline, grid cells,
// forced tiles) and whole generations from "tst" textures in a pack (copies,
// resampling, unusable textures, messages).
#include "generator_test_world.h"

#include "RivudIrede_AssetGeneratorTexture_Atlas.h"

#include <cmath>

using namespace QwBakerTest;

namespace
{
	typedef CAssetGeneratorTexture_Atlas	CAtlas;

	// A placement in comparable form. X1 and Y1 are exclusive: a tile 64 wide at x = 64 spans 64
	// to 128.
	struct SRect
	{
		u32		m_Source, m_X0, m_Y0, m_X1, m_Y1;
		bool	operator==(const SRect &o) const { return m_Source == o.m_Source && m_X0 == o.m_X0 && m_Y0 == o.m_Y0 && m_X1 == o.m_X1 && m_Y1 == o.m_Y1; }
	};
	// Lets a failed comparison print its rectangles as readable text.
	std::ostream	&operator<<(std::ostream &o, const SRect &r) { return o << r.m_Source << ":(" << r.m_X0 << "," << r.m_Y0 << ")-(" << r.m_X1 << "," << r.m_Y1 << ")"; }

	// Textures of the given sizes ((0, 0): unusable), with the flags the
	// loading would compute, packed; the rectangles by list index of the
	// (possibly sorted) list, and the index each entry had before.
	struct SPacked
	{
		std::vector<SRect>			m_Rects;
		// Maps a rectangle back to its input: m_Order[m_Source] is the position the texture had in
		// the list given to Pack.
		std::vector<u32>			m_Order;
		std::vector<std::string>	m_Messages;
	};
	// Runs the packer on surfaces made in memory, without files or a loading step. The two flags
	// are worked out here because ComputePlacements takes them as arguments.
	SPacked	Pack(CAtlas &atlas, std::initializer_list<CUint2> sizes)
	{
		TArray<CAtlas::SAtlasSourceTexture>	textures;
		bool	uniform = true;
		bool	squares = true;
		bool	any = false;
		CUint2	previous;
		for (const CUint2 &s : sizes)
		{
			CAtlas::SAtlasSourceTexture	t;
			t.m_Index = textures.Count();
			// A zero width alone marks the entry as unusable. It becomes a 1 x 1 surface without
			// pixels and clears the uniform flag, but leaves the squares flag as it is.
			if (s.x() == 0)
			{
				t.m_Surface = CImageSurface(CUint3(1, 1, 1), PRefCountedMemoryBuffer(), CImage::Format_Invalid);
				uniform = false;
			}
			else
			{
				t.m_Surface = NewSurface(CImage::Format_Fp32RGBA, CUint3(s.x(), s.y(), 1));
				CUint2	e = s;
				// The cap changes the size the flags are judged by, while the surface keeps its
				// full size. With a cap of 16 x 16, textures of 64 x 64 and 32 x 32 both count as
				// 16 x 16 and so as uniform.
				if (atlas.m_PackingMode == CAtlas::PackingMode_Dynamic && atlas.m_MaxTileDimensions.x() != 0 && atlas.m_MaxTileDimensions.y() != 0)
					e = CUint2(std::min(e.x(), atlas.m_MaxTileDimensions.x()), std::min(e.y(), atlas.m_MaxTileDimensions.y()));
				// The first usable texture has nothing to compare with. Comparing neighbours is
				// enough after that, as equality carries along the list.
				uniform &= !any || e == previous;
				// A power of two shares no bit with the number below it: 64 & 63 is 0, whereas 100
				// & 99 is 96.
				squares &= e.x() == e.y() && (e.x() & (e.x() - 1)) == 0;
				previous = e;
				any = true;
			}
			textures.PushBack(t);
		}
		TArray<CAtlas::SAtlasPlacement>	placements;
		CMessageStream	messages;
		// The packer may sort the list in place, so the order is read from it after this call.
		atlas.ComputePlacements(textures, uniform, squares, placements, messages);
		SPacked	out;
		for (const auto &p : placements)
			out.m_Rects.push_back(SRect{ p.m_Source, p.m_X0, p.m_Y0, p.m_X1, p.m_Y1 });
		for (const auto &t : textures)
			out.m_Order.push_back(t.m_Index);
		out.m_Messages = Messages(messages);
		return out;
	}

	void	Configure(CAtlas &atlas, u32 mode, const CUint2 &dimensions)
	{
		atlas.m_PackingMode = mode;
		atlas.m_Dimensions = CUint3(dimensions.x(), dimensions.y(), 1);
	}

	// The messages are compared as whole strings, level letter included, so a change of wording in
	// the generator shows up in these tests.
	const char	kTooSmall[] = "E:Cannot fully generate atlas texture: dimensions aren't large enough";
	const char	kResized[] = "W:Input textures were resized dynamically: consider increasing target dimensions";

	class AtlasGenerator : public CGeneratorTest
	{
	protected:
		// A w x h texture of one colour at the pack path.
		void	Texture(const std::string &path, u32 w, u32 h, const CFloat4 &color)
		{
			WriteFp32Image(path, w, h, std::vector<CFloat4>(u64(w) * h, color));
		}

		// Writes and loads an atlas generator with the given field text. With no paths the
		// SourceTextures field is left out of the text altogether.
		CAtlas	*Generator(const std::string &fields, std::initializer_list<const char*> paths)
		{
			std::string	list = "\tSourceTextures = {\n";
			for (const char *p : paths)
				list += std::string("\t\t\"") + p + "\",\n";
			list += "\t};\n";
			return LoadGenerator<CAtlas>("Textures/atlas.qwtx", ObjectText("CAssetGeneratorTexture_Atlas", 1, fields + (paths.size() != 0 ? list : "")));
		}

		// Texels are stored row by row, so the width of the whole atlas is needed, not that of a
		// tile.
		static CFloat4	At(const std::vector<CFloat4> &texels, u32 width, u32 x, u32 y) { return texels[u64(y) * width + x]; }

		// The atlas's texels, generated without a message.
		static std::vector<CFloat4>	CleanTexels(CAtlas *atlas)
		{
			// These checks are EXPECT because ASSERT cannot be used in a function that returns a
			// value. A failure gives an empty vector, which the callers' size check then stops on.
			CMessageStream	messages;
			const PImage	image = atlas != nullptr ? atlas->Generate(messages, nullptr) : PImage();
			EXPECT_NE(image, nullptr);
			EXPECT_EQ(messages.Count(), 0u);
			return image != nullptr ? Texels(Face(*image)) : std::vector<CFloat4>();
		}
	};
}

TEST(AtlasPacking, EqualTilesInRowsOrGrownAndScaledBack)
{
	// Four 64 x 64 in 128 x 128: two rows of two, nothing else said.
	CAtlas	atlas;
	Configure(atlas, CAtlas::PackingMode_Dynamic, CUint2(128, 128));
	const SPacked	four = Pack(atlas, { CUint2(64, 64), CUint2(64, 64), CUint2(64, 64), CUint2(64, 64) });
	EXPECT_EQ(four.m_Rects, std::vector<SRect>({ { 0, 0, 0, 64, 64 }, { 1, 64, 0, 128, 64 }, { 2, 0, 64, 64, 128 }, { 3, 64, 64, 128, 128 } }));
	EXPECT_TRUE(four.m_Messages.empty());

	// Five: the canvas grows until they fit (three to a row), then every
	// placement is scaled by 128 / 192.
	const SPacked	five = Pack(atlas, { CUint2(64, 64), CUint2(64, 64), CUint2(64, 64), CUint2(64, 64), CUint2(64, 64) });
	// Edges are scaled and truncated, not widths: 64 becomes 42 (42.67), 128 becomes 85 (85.33)
	// and 192 becomes 128. Neighbours keep a common edge, and the tiles of a row are 42, 43 and 43
	// wide.
	EXPECT_EQ(five.m_Rects, std::vector<SRect>({ { 0, 0, 0, 42, 42 }, { 1, 42, 0, 85, 42 }, { 2, 85, 0, 128, 42 }, { 3, 0, 42, 42, 85 }, { 4, 42, 42, 85, 85 } }));
	EXPECT_EQ(five.m_Messages, std::vector<std::string>({ kResized }));
}

TEST(AtlasPacking, ShelvesAndSkyline)
{
	// Sorted by height then width, descending; a shelf that cannot take the
	// list's last texture closes.
	CAtlas	atlas;
	Configure(atlas, CAtlas::PackingMode_Dynamic, CUint2(128, 128));
	const SPacked	shelves = Pack(atlas, { CUint2(60, 40), CUint2(100, 50), CUint2(60, 40) });
	// The 50 high texture comes first; the two 60 x 40 ones tie and keep their input order.
	EXPECT_EQ(shelves.m_Order, std::vector<u32>({ 1, 0, 2 }));
	// Beside the 100 wide texture a 60 wide one would end at 160, past 128, so a second shelf
	// starts at y = 50. There both fit, ending at 120.
	EXPECT_EQ(shelves.m_Rects, std::vector<SRect>({ { 0, 0, 0, 100, 50 }, { 1, 0, 50, 60, 90 }, { 2, 60, 50, 120, 90 } }));
	EXPECT_TRUE(shelves.m_Messages.empty());

	// Square powers of two step down a skyline; an unusable texture is a 1 x 1 that comes last.
	const SPacked	squares = Pack(atlas, { CUint2(32, 32), CUint2(0, 0), CUint2(64, 64), CUint2(32, 32), CUint2(32, 32), CUint2(32, 32) });
	EXPECT_EQ(squares.m_Order, std::vector<u32>({ 2, 0, 3, 4, 5, 1 }));
	// The four 32 x 32 tiles fill the 64 x 64 area to the right of the large one, two by two. The
	// unusable entry then lands below, at (0, 64).
	EXPECT_EQ(squares.m_Rects, std::vector<SRect>({ { 0, 0, 0, 64, 64 }, { 1, 64, 0, 96, 32 }, { 2, 96, 0, 128, 32 },
													 { 3, 64, 32, 96, 64 }, { 4, 96, 32, 128, 64 }, { 5, 0, 64, 1, 65 } }));

	// Capped sizes pack as their caps; a cap with a zero component caps nothing.
	atlas.m_MaxTileDimensions = CUint2(16, 16);
	EXPECT_EQ(Pack(atlas, { CUint2(64, 64), CUint2(64, 64) }).m_Rects, std::vector<SRect>({ { 0, 0, 0, 16, 16 }, { 1, 16, 0, 32, 16 } }));
	atlas.m_MaxTileDimensions = CUint2(0, 16);
	// With the zero component the tiles keep their full 64 x 64, the height limit of 16 included
	// in what is ignored.
	EXPECT_EQ(Pack(atlas, { CUint2(64, 64), CUint2(64, 64) }).m_Rects, std::vector<SRect>({ { 0, 0, 0, 64, 64 }, { 1, 64, 0, 128, 64 } }));
}

TEST(AtlasPacking, GridCellsAndForcedTiles)
{
	CAtlas	grid;
	Configure(grid, CAtlas::PackingMode_GridAligned, CUint2(100, 100));
	grid.m_GridDimensions = CUint2(3, 3);
	// Ten textures for nine cells, of very different sizes: in a grid the cell gives the placement
	// its size, not the texture.
	const SPacked	cells = Pack(grid, { CUint2(7, 9), CUint2(300, 2), CUint2(1, 1), CUint2(5, 5), CUint2(5, 5), CUint2(5, 5), CUint2(5, 5), CUint2(5, 5), CUint2(5, 5), CUint2(5, 5) });
	ASSERT_EQ(cells.m_Rects.size(), 9u);
	// A cell is 100 / 3 = 33 texels, rounded down. Index 5 is column 2 of row 1, hence x from 66
	// to 99 and y from 33 to 66.
	EXPECT_EQ(cells.m_Rects[0], (SRect{ 0, 0, 0, 33, 33 }));
	EXPECT_EQ(cells.m_Rects[5], (SRect{ 5, 66, 33, 99, 66 }));
	EXPECT_EQ(cells.m_Rects[8], (SRect{ 8, 66, 66, 99, 99 }));
	// The tenth texture has no cell left; it is dropped with an error and the nine others keep
	// theirs.
	EXPECT_EQ(cells.m_Messages, std::vector<std::string>({ kTooSmall }));
	grid.m_GridDimensions = CUint2(0, 3);
	// A grid without columns has no cells, so nothing is placed.
	EXPECT_TRUE(Pack(grid, { CUint2(5, 5) }).m_Rects.empty());

	CAtlas	forced;
	Configure(forced, CAtlas::PackingMode_ForcedDimensions, CUint2(100, 100));
	forced.m_TileDimensions = CUint2(40, 40);
	const SPacked	tiles = Pack(forced, { CUint2(8, 8), CUint2(9, 9), CUint2(10, 10), CUint2(11, 11), CUint2(12, 12) });
	// Two 40 wide tiles fit in 100 and a third would end at 120; the same holds for rows. That
	// makes four places, and the fifth texture is reported instead of scaled in.
	EXPECT_EQ(tiles.m_Rects, std::vector<SRect>({ { 0, 0, 0, 40, 40 }, { 1, 40, 0, 80, 40 }, { 2, 0, 40, 40, 80 }, { 3, 40, 40, 80, 80 } }));
	EXPECT_EQ(tiles.m_Messages, std::vector<std::string>({ kTooSmall }));
	// One tile is too wide and the other too high for the canvas. Neither direction places
	// anything, and the error comes once, not once per texture.
	for (const CUint2 &tile : { CUint2(200, 10), CUint2(10, 200) })
	{
		forced.m_TileDimensions = tile;
		const SPacked	none = Pack(forced, { CUint2(8, 8), CUint2(9, 9) });
		EXPECT_TRUE(none.m_Rects.empty());
		EXPECT_EQ(none.m_Messages, std::vector<std::string>({ kTooSmall }));
	}
}

TEST_F(AtlasGenerator, TexturesAreCopiedOrResampledIntoTheAtlas)
{
	// Four different colours, so that swapped tiles would fail; the last also has an alpha of its
	// own.
	const CFloat4	kColors[4] = { CFloat4(1, 0, 0, 1), CFloat4(0, 1, 0, 1), CFloat4(0, 0, 1, 1), CFloat4(1, 1, 1, 0.5f) };
	for (u32 i = 0; i < 4; ++i)
		Texture("Textures/t" + std::to_string(i) + ".tst", 64, 64, kColors[i]);
	// The tiles have the size of their sources, so the texels must come through exactly and are
	// compared without a tolerance.
	const std::vector<CFloat4>	texels = CleanTexels(Generator("\tDimensions = uint3(128, 128, 1);\n\tFormat = Fp32RGBA;\n",
																{ "Textures/t0.tst", "Textures/t1.tst", "Textures/t2.tst", "Textures/t3.tst" }));
	ASSERT_EQ(texels.size(), 128u * 128u);
	for (u32 i = 0; i < 4; ++i)
	{
		// Tile i sits in column i % 2 and row i / 2; tile 3 starts at (64, 64).
		const u32	x0 = (i % 2) * 64, y0 = (i / 2) * 64;
		for (u32 y = y0; y < y0 + 64; ++y)
			for (u32 x = x0; x < x0 + 64; ++x)
				ASSERT_EQ(At(texels, 128, x, y), kColors[i]) << x << "," << y;
	}

	// A 2 x 2 texture in a 4 x 4 cell: bilinear samples at the cell's texel centres.
	WriteFp32Image("Textures/small.tst", 2, 2, { CFloat4(0, 0, 0, 1), CFloat4(1, 0, 0, 1), CFloat4(0, 1, 0, 1), CFloat4(1, 1, 0, 1) });
	// One cell over the whole canvas stretches the texture to twice its size. Red rises along x
	// and green along y, so each axis can be checked alone.
	const std::vector<CFloat4>	cell = CleanTexels(Generator("\tDimensions = uint3(4, 4, 1);\n\tFormat = Fp32RGBA;\n\tPackingMode = GridAligned;\n\tGridDimensions = uint2(1, 1);\n",
																{ "Textures/small.tst" }));
	ASSERT_EQ(cell.size(), 16u);
	// Texel x samples the source at (x + 0.5) * 2 / 4 - 0.5, which is -0.25, 0.25, 0.75 and 1.25.
	// The outer two clamp to the edge texels, giving 0 and 1.
	const float	kExpected[4] = { 0.0f, 0.25f, 0.75f, 1.0f };
	for (u32 y = 0; y < 4; ++y)
	{
		for (u32 x = 0; x < 4; ++x)
		{
			EXPECT_NEAR(At(cell, 4, x, y).x(), kExpected[x], 2e-3f) << x << "," << y;
			EXPECT_NEAR(At(cell, 4, x, y).y(), kExpected[y], 2e-3f) << x << "," << y;
		}
	}
}

TEST_F(AtlasGenerator, GridLeavesTheRemainderZero)
{
	for (u32 i = 0; i < 9; ++i)
		Texture("Textures/c" + std::to_string(i) + ".tst", 8, 8, CFloat4(1.0f));
	CAtlas	*atlas = Generator("\tDimensions = uint3(100, 100, 1);\n\tFormat = Fp32RGBA;\n\tPackingMode = GridAligned;\n\tGridDimensions = uint2(3, 3);\n",
							   { "Textures/c0.tst", "Textures/c1.tst", "Textures/c2.tst", "Textures/c3.tst", "Textures/c4.tst", "Textures/c5.tst",
								 "Textures/c6.tst", "Textures/c7.tst", "Textures/c8.tst" });
	const std::vector<CFloat4>	texels = CleanTexels(atlas);
	ASSERT_EQ(texels.size(), 100u * 100u);
	// Three cells of 33 cover 99 texels, so column 99 and row 99 stay zero. Row 98 is the last
	// covered one, white up to its own texel in column 99.
	for (u32 i = 0; i < 100; ++i)
	{
		EXPECT_EQ(At(texels, 100, 99, i), CFloat4(0.0f)) << i;
		EXPECT_EQ(At(texels, 100, i, 99), CFloat4(0.0f)) << i;
		EXPECT_EQ(At(texels, 100, i, 98), i == 99 ? CFloat4(0.0f) : CFloat4(1.0f)) << i;
	}
}

TEST_F(AtlasGenerator, UnusableTexturesAndMessages)
{
	Texture("Textures/big.tst", 64, 64, CFloat4(0, 1, 0, 1));
	Texture("Textures/small.tst", 32, 32, CFloat4(0, 0, 1, 1));
	// Two slices of 2 x 2 texels at 4 bytes each: it can be read, but is refused for its depth.
	WriteImage("Textures/deep.tst", CImage::Format_BGRA8, 2, 2, std::vector<u8>(2 * 2 * 2 * 4, 255), 2);
	m_World.Write("Textures/broken.tst", "TST0 not an image");
	const CFloat4	magenta(1, 0, 1, 1);
	struct SCase
	{
		std::string					m_Fields;
		std::vector<const char*>	m_Paths;
		std::vector<std::string>	m_Messages;
		// Positions in the atlas with the exact colour expected there.
		std::vector<std::pair<CUint2, CFloat4>>	m_Texels;
	};
	// In the first case the tiles end at x = 64 and 96, so the magenta texel is at (96, 0) and
	// (97, 0) is still empty. The grid case probes one texel in each 64 x 64 cell, and its
	// messages follow the order of the list.
	const SCase	kCases[] =
	{
		// Dynamic, no rescaling: the missing texture is one magenta texel after the others.
		{ "", { "Textures/big.tst", "Textures/missing.tst", "Textures/small.tst" }, { "E:Failed to load texture: Textures/missing.tst" },
		  { { CUint2(0, 0), CFloat4(0, 1, 0, 1) }, { CUint2(64, 0), CFloat4(0, 0, 1, 1) }, { CUint2(96, 0), magenta }, { CUint2(97, 0), CFloat4(0.0f) } } },
		// In a grid, a magenta cell; outside the pack nothing loads.
		{ "\tPackingMode = GridAligned;\n", { "Textures/deep.tst", "../outside.tst", "Textures/broken.tst", "Textures/big.tst" },
		  { "E:Texture was ignored because it isn't flat: Textures/deep.tst", "E:Failed to load texture: ../outside.tst", "E:Failed to load texture: Textures/broken.tst" },
		  { { CUint2(10, 10), magenta }, { CUint2(70, 10), magenta }, { CUint2(10, 70), magenta }, { CUint2(70, 70), CFloat4(0, 1, 0, 1) } } },
		{ "", { "Textures/missing.tst" }, { "E:Failed to load texture: Textures/missing.tst", "E:Cannot generate atlas texture: None of the source textures given are valid" },
		  { { CUint2(0, 0), magenta }, { CUint2(1, 0), CFloat4(0.0f) } } },
		{ "", {}, { "E:Cannot generate atlas texture: No source textures given" }, { { CUint2(0, 0), CFloat4(0.0f) }, { CUint2(127, 127), CFloat4(0.0f) } } },
	};
	// A readable texture does exist at that place, so the load error in the grid case comes from
	// the path leaving the pack and not from an absent file.
	WriteFile(m_World.Root() + "/outside.tst", ReadFile(m_World.PackPath("Textures/big.tst")));
	for (const SCase &c : kCases)
	{
		std::string	list = "\tSourceTextures = {\n";
		for (const char *p : c.m_Paths)
			list += std::string("\t\t\"") + p + "\",\n";
		list += "\t};\n";
		CAtlas	*atlas = LoadGenerator<CAtlas>("Textures/atlas.qwtx", ObjectText("CAssetGeneratorTexture_Atlas", 1,
										"\tDimensions = uint3(128, 128, 1);\n\tFormat = Fp32RGBA;\n" + c.m_Fields + (c.m_Paths.empty() ? "" : list)));
		ASSERT_NE(atlas, nullptr);
		CMessageStream	messages;
		const PImage	image = atlas->Generate(messages, nullptr);
		// Even the cases that end in an error give an image, of the full dimensions.
		ASSERT_NE(image, nullptr) << c.m_Fields;
		EXPECT_EQ(Messages(messages), c.m_Messages);
		const std::vector<CFloat4>	texels = Texels(Face(*image));
		for (const auto &t : c.m_Texels)
			EXPECT_EQ(At(texels, 128, t.first.x(), t.first.y()), t.second) << t.first.x() << "," << t.first.y();
	}

	// A generator outside any object context has no resource manager.
	CAtlas	loose;
	loose.m_Format = CImage::Format_Fp32RGBA;
	loose.m_Dimensions = CUint3(4, 4, 1);
	// The source list is filled so that the generator gets past its check for an empty list and
	// reports the resource manager instead.
	loose.m_SourceTextures.PushBack(CString("Textures/big.tst"));
	CMessageStream	messages;
	const PImage	image = loose.Generate(messages, nullptr);
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(Messages(messages), std::vector<std::string>({ "E:Cannot generate atlas texture: Unable to access the resource manager" }));
	// The image is still made, 4 x 4 = 16 texels, and left at zero without the magenta of an
	// unusable texture.
	EXPECT_EQ(Texels(Face(*image)), std::vector<CFloat4>(16, CFloat4(0.0f)));
}

// Images and textures: data sizes over the formats and mipmap chains,
// conversions, the raw byte forms, and what textures give back.
#include <cstring>
#include <thread>

#include <godot/classes/image.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/classes/texture2d.hpp>
#include <godot/classes/texture2drd.hpp>

#include "godot_test_support.hpp"

using godot::Ref;
using standin::Image;

namespace
{
	class GodotImages : public ::testing::Test
	{
	protected:
		// The tests search the log for their own messages, and one expects it to be empty, so
		// messages from earlier tests are dropped first.
		void	SetUp() override
		{
			ASSERT_TRUE(godot_test::in_process());
			standin::ErrorLog::clear();
		}
	};

	// A standin image's wrapper in the bindings.
	template <class T>
	Ref<T>	wrap(const standin::Ref<standin::Resource> &p_resource)
	{
		// Both sides know an object by its instance id: the id of the engine's object is looked up
		// in the bindings' ObjectDB, and the result is cast to T. A failed cast gives null and so
		// an invalid Ref, which is why callers check is_valid. No pixels are copied, so a change
		// made through the wrapper shows in p_resource. p_resource must not be null.
		return Ref<T>(godot::Object::cast_to<T>(godot::ObjectDB::get_instance(p_resource->get_instance_id())));
	}

	// Lays the values out as they are in memory, in the machine's byte order. Three floats give 12
	// bytes and four uint16_t give 8, so T has to match the width of the format's channels.
	template <class T>
	standin::PackedByteArray	bytes_of(std::initializer_list<T> p_values)
	{
		standin::PackedByteArray	bytes;
		bytes.resize(static_cast<int64_t>(p_values.size() * sizeof(T)));
		std::memcpy(bytes.ptrw(), std::data(p_values), bytes.size());
		return bytes;
	}
}

TEST_F(GodotImages, DataSizesCoverEveryFormatFamilyAndTheMipmapChain)
{
	struct Case
	{
		int64_t	format, width, height;
		bool	mipmaps;
		int64_t	size;
	};
	// Each mipmap level halves both sides, but not below 1: RGBA8 at 3 x 1 is 12 bytes, then 1 x 1
	// is 4. Block formats round up to whole blocks: DXT5 at 5 x 5 needs 2 x 2 blocks of 16 bytes,
	// or 64. An unknown format gives -1.
	const Case	kCases[] = {
		{ Image::FORMAT_L8, 4, 4, false, 16 },
		{ Image::FORMAT_L8, 4, 4, true, 16 + 4 + 1 },
		{ Image::FORMAT_RGBA8, 3, 1, true, 12 + 4 },
		{ Image::FORMAT_RGBF, 1, 1, false, 12 },
		{ Image::FORMAT_RGBAH, 2, 2, false, 32 },
		{ Image::FORMAT_DXT1, 4, 4, false, 8 },
		{ Image::FORMAT_DXT1, 8, 8, true, 32 + 8 + 8 + 8 },	// blocks stay 4 x 4 below their size
		{ Image::FORMAT_DXT5, 5, 5, false, 4 * 16 },
		{ Image::FORMAT_ETC2_RGB8A1, 4, 8, false, 16 },
		{ Image::FORMAT_ASTC_8x8, 8, 8, false, 16 },
		{ Image::FORMAT_ASTC_8x8_HDR, 9, 9, false, 4 * 16 },
		{ Image::FORMAT_MAX, 4, 4, false, -1 },
	};
	for (const Case &c : kCases)
		EXPECT_EQ(Image::data_size(c.width, c.height, c.format, c.mipmaps), c.size) << "format " << c.format;

	// A 4 x 4 L8 image with mipmaps needs 21 bytes and gets none.
	const standin::Ref<Image>	image = Image::create(4, 4, true, Image::FORMAT_L8, standin::PackedByteArray());
	EXPECT_TRUE(image.is_null()) << "data of the wrong size is refused";
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "Expected Image data size"));
}

TEST_F(GodotImages, TheBindingsReadImagesConvertThemAndReachTheirBytes)
{
	const standin::Ref<Image>	source = Image::create(1, 1, false, Image::FORMAT_RGBF, bytes_of<float>({ 1.0f, 2.0f, 3.0f }));
	const Ref<godot::Image>		image = wrap<godot::Image>(source);
	ASSERT_TRUE(image.is_valid());
	EXPECT_EQ(image->get_format(), godot::Image::FORMAT_RGBF);
	EXPECT_EQ(image->get_width(), 1);
	EXPECT_FALSE(image->has_mipmaps());
	EXPECT_FALSE(image->is_empty());
	// Converts in place: the 12 bytes of three floats become 16, with an alpha of 1 added.
	image->convert(godot::Image::FORMAT_RGBAF);
	ASSERT_EQ(image->get_data_size(), 16);
	float	rgba[4];
	std::memcpy(rgba, image->ptr(), sizeof(rgba));
	EXPECT_EQ(std::vector<float>(rgba, rgba + 4), (std::vector<float>{ 1, 2, 3, 1 }));

	// Half floats: 1.0 is 0x3C00, 0.5 is 0x3800; the new alpha is 1.0.
	const standin::Ref<Image>	half = Image::create(1, 1, false, Image::FORMAT_RGBH, bytes_of<uint16_t>({ 0x3C00, 0x3800, 0x0000 }));
	// The wrapper is a temporary; the result is read from half, the engine's own image.
	wrap<godot::Image>(half)->convert(godot::Image::FORMAT_RGBAH);
	EXPECT_EQ(half->get_format(), Image::FORMAT_RGBAH);
	EXPECT_EQ(half->get_data(), (bytes_of<uint16_t>({ 0x3C00, 0x3800, 0x0000, 0x3C00 })));

	image->ptrw()[0] = 0x42;
	EXPECT_EQ(source->get_data()[0], 0x42) << "ptrw writes the image's own bytes";
	// Eight bytes are exactly one DXT1 block, which covers 4 x 4 pixels, so the image itself is
	// valid and only the conversion is refused.
	const standin::Ref<Image>	block = Image::create(4, 4, false, Image::FORMAT_DXT1, bytes_of<uint8_t>({ 1, 2, 3, 4, 5, 6, 7, 8 }));
	wrap<godot::Image>(block)->convert(godot::Image::FORMAT_RGBA8);
	EXPECT_EQ(block->get_format(), Image::FORMAT_DXT1) << "compressed formats are not converted";
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "Cannot convert image format 17 to 5"));
}

TEST_F(GodotImages, TexturesGiveTheirImagesTheServersCopyAndDeviceTextures)
{
	const standin::Ref<Image>	pixels = Image::create(4, 2, false, Image::FORMAT_L8, bytes_of<uint8_t>({ 0, 1, 2, 3, 4, 5, 6, 7 }));
	const standin::Ref<standin::ImageTexture>	texture = standin::ImageTexture::create_from_image(pixels);
	const Ref<godot::Texture2D>	wrapped = wrap<godot::Texture2D>(texture);
	godot::RenderingServer		*server = godot::RenderingServer::get_singleton();
	const Ref<godot::Image>		read_back = server->texture_2d_get(wrapped->get_rid());
	ASSERT_TRUE(read_back.is_valid());
	EXPECT_EQ(read_back->get_data_size(), 8);
	// engine_object goes the other way from wrap, from the bindings' wrapper to the engine's
	// object, so the two pointers can be compared.
	EXPECT_NE(godot_test::engine_object<Image>(read_back.ptr()), pixels.ptr()) << "the server answers a new image";
	// The counter may already hold calls made before this point, so the test checks the difference
	// over one call, not the total.
	const int64_t	off_main = standin::Recorder::calls("RenderingServer::texture_2d_get").off_main;
	// The thread is joined at once, so the locals it captures by reference outlive it and its call
	// has been counted before the counter is read.
	std::thread([&] { server->texture_2d_get(wrapped->get_rid()); }).join();
	EXPECT_EQ(standin::Recorder::calls("RenderingServer::texture_2d_get").off_main - off_main, 1);

	// An atlas region; its server texture is the atlas's.
	const standin::Ref<standin::AtlasTexture>	atlas(standin::create<standin::AtlasTexture>());
	atlas->set_atlas(texture);
	// Two columns from x = 1 in both rows: 1, 2 from the first row and 5, 6 from the second.
	atlas->set_region({ { 1, 0 }, { 2, 2 } });
	const Ref<godot::Image>	region = wrap<godot::Texture2D>(atlas)->get_image();
	ASSERT_TRUE(region.is_valid());
	EXPECT_EQ(godot_test::engine_object<Image>(region.ptr())->get_data(), (bytes_of<uint8_t>({ 1, 2, 5, 6 })));
	EXPECT_EQ(wrap<godot::Texture2D>(atlas)->get_rid(), wrapped->get_rid());
	const standin::Ref<standin::NoiseTexture2D>	noise(standin::create<standin::NoiseTexture2D>());
	noise->set_size(8, 4);
	const Ref<godot::Image>	generated = wrap<godot::Texture2D>(noise)->get_image();
	EXPECT_EQ(generated->get_format(), godot::Image::FORMAT_L8);
	EXPECT_EQ(generated->get_data_size(), 32);

	// A Texture2DRD takes device textures only.
	Ref<godot::Texture2DRD>	view;
	view.instantiate();
	// This RID belongs to a RenderingServer texture, not to a device texture, so it is refused and
	// the view's own RID stays invalid.
	view->set_texture_rd_rid(wrapped->get_rid());
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "texture_is_valid"));
	EXPECT_FALSE(view->get_texture_rd_rid().is_valid());
}

// An atlas region is an image of the region's size wherever it lies: the
// atlas's pixels where it covers the atlas, zeros where it reaches past it
// (to the right, below, before the first row or column, or wholly outside).
// Its rectangle is taken in whole pixels; a size the engine cannot make is
// an error and an empty image.
TEST_F(GodotImages, AnAtlasRegionPastItsAtlasHoldsZeros)
{
	const standin::Ref<Image>	pixels = Image::create(4, 2, false, Image::FORMAT_L8, bytes_of<uint8_t>({ 1, 2, 3, 4, 5, 6, 7, 8 }));
	const standin::Ref<standin::ImageTexture>	texture = standin::ImageTexture::create_from_image(pixels);
	struct Case
	{
		standin::Rect2			region;
		int64_t					width, height;
		std::vector<uint8_t>	bytes;
	};
	// The region at (3, 1) covers only the last pixel, 8; the one at (-1, -1) has pixel 1 in its
	// last corner. A size of zero stands for the whole atlas, 4 x 2. The fractions are cut off,
	// not rounded: (0.7, 1.2) with size (2.9, 1.0) becomes (0, 1) with size (2, 1), which holds 5
	// and 6.
	const Case	kCases[] =
	{
		{ { { 1, 0 }, { 2, 2 } }, 2, 2, { 2, 3, 6, 7 } },
		{ { { 3, 1 }, { 2, 2 } }, 2, 2, { 8, 0, 0, 0 } },
		{ { { -1, -1 }, { 2, 2 } }, 2, 2, { 0, 0, 0, 1 } },
		{ { { -1, 0 }, { 6, 1 } }, 6, 1, { 0, 1, 2, 3, 4, 0 } },
		{ { { 10, 10 }, { 2, 1 } }, 2, 1, { 0, 0 } },
		{ { { 0, 0 }, { 0, 0 } }, 4, 2, { 1, 2, 3, 4, 5, 6, 7, 8 } },
		{ { { 0.7f, 1.2f }, { 2.9f, 1.0f } }, 2, 1, { 5, 6 } },
	};
	for (const Case &c : kCases)
	{
		const standin::Ref<standin::AtlasTexture>	atlas(standin::create<standin::AtlasTexture>());
		atlas->set_atlas(texture);
		atlas->set_region(c.region);
		const Ref<godot::Image>	region = wrap<godot::Texture2D>(atlas)->get_image();
		ASSERT_TRUE(region.is_valid());
		EXPECT_EQ(region->get_width(), c.width) << c.region.position.x << "," << c.region.position.y;
		EXPECT_EQ(region->get_height(), c.height);
		const standin::PackedByteArray	bytes = godot_test::engine_object<Image>(region.ptr())->get_data();
		EXPECT_EQ(std::vector<uint8_t>(bytes.ptr(), bytes.ptr() + bytes.size()), c.bytes) << c.region.position.x << "," << c.region.position.y;
	}
	// Reaching past the atlas is no error, even for the region wholly outside it.
	EXPECT_EQ(godot_test::take_error_texts(), std::vector<std::string>());

	// One negative width, one huge width and one size that is large on both sides, 400,000,000
	// pixels in all. The caller still gets a valid Ref, so a refused region has to be recognised
	// by is_empty and not by a null check.
	for (const standin::Rect2 &refused : { standin::Rect2{ { 0, 0 }, { -2, 2 } }, standin::Rect2{ { 0, 0 }, { 1e9f, 1.0f } }, standin::Rect2{ { 0, 0 }, { 20000, 20000 } } })
	{
		const standin::Ref<standin::AtlasTexture>	atlas(standin::create<standin::AtlasTexture>());
		atlas->set_atlas(texture);
		atlas->set_region(refused);
		const Ref<godot::Image>	region = wrap<godot::Texture2D>(atlas)->get_image();
		ASSERT_TRUE(region.is_valid());
		EXPECT_TRUE(region->is_empty()) << refused.size.x;
		EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "Image region of ")) << refused.size.x;
	}
}

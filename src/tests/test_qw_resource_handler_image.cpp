// The Godot image resource handler against the stand-in: every Godot format
// converted or refused, the buffer's size, padding and alignment, the paths
// a load accepts and the textures it reads, loads off the main thread, and
// the registration in place of the imaging library's handler.
#include "qw_godot_runtime_test.h"

#include "internal/qw_file_system.h"
#include "internal/qw_resource_handler_image.h"
#include "internal/qw_startup.h"

#include "kr_file.h"
#include "kr_kernel.h"
#include "kr_message_stream.h"
#include "kr_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <godot/classes/image.hpp>
#include <godot/classes/resource.hpp>

#include "standin/images.hpp"
#include "standin/recorder.hpp"
#include "standin/resources.hpp"

using namespace Flarewisp;

namespace
{
	// The source field of the reports TakeErrors returns, which read
	// "function|source|text|message". Expected errors are joined from it, sometimes with
	// "[Flarewisp] " before it, and compared as strings, so it must match the reported path to the
	// letter.
	const std::string	kSource = "src/integration/internal/qw_resource_handler_image";

	// The bindings' wrapper of a stand-in object.
	template<class T>
	godot::Ref<T>	_Wrap(const standin::Ref<standin::Resource> &resource)
	{
		// The two sides share the instance id: the lookup finds the bindings' object for it, and
		// cast_to gives null when its class is not T, which leaves an empty Ref. The resource
		// itself must not be null, as it is dereferenced first.
		return godot::Ref<T>(godot::Object::cast_to<T>(godot::ObjectDB::get_instance(resource->get_instance_id())));
	}

	// Bytes past head follow i * 7 + 1 cut to eight bits (1, 8, 15, ...), so neighbouring bytes
	// differ and a swapped or shifted channel shows. The name "smoke" is the one the refusal
	// messages quote.
	standin::Ref<standin::Image>	_Image(int64_t format, int64_t width, int64_t height, bool mipmaps, const std::vector<u8> &head = {})
	{
		standin::PackedByteArray	bytes;
		bytes.resize(standin::Image::data_size(width, height, format, mipmaps));
		for (int64_t i = 0; i < bytes.size(); ++i)
			bytes.ptrw()[i] = i < int64_t(head.size()) ? head[i] : u8(i * 7 + 1);
		const standin::Ref<standin::Image>	image = standin::Image::create(width, height, mipmaps, format, bytes);
		if (image.is_valid())
			image->set_name("smoke");
		return image;
	}

	std::vector<u8>	_Bytes(const standin::Ref<standin::Image> &image)
	{
		// A copy of the bytes as they are now; a conversion of the image afterwards does not
		// change it, which the before and after comparison below depends on.
		const standin::PackedByteArray	data = image->get_data();
		return std::vector<u8>(data.ptr(), data.ptr() + data.size());
	}

	class ImageHandlerTest : public QwGodotTest::CRuntimeTest
	{
	protected:
		void	SetUp() override
		{
			CRuntimeTest::SetUp();
			m_FileSystem->SetPackRoot(godot::String("res://fx"));
		}

		// The loader is reached through a global get(), so a path left in it could be found by a
		// later test.
		void	TearDown() override
		{
			for (const char *path : m_Provided)
				standin::ResourceLoader::get()->withdraw(path);
			m_FileSystem->SetPackRoot(godot::String());
		}

		// Only the pointer is kept for TearDown, not a copy of the text, so path must live until
		// then; the string literals passed here do.
		void	Provide(const char *path, const standin::Ref<standin::Resource> &resource)
		{
			standin::ResourceLoader::get()->provide(path, resource);
			m_Provided.push_back(path);
		}

		// Goes through the resource manager, so a test covers the handler registered for CImage
		// and not just its functions. The message stream is dropped: failures are judged by the
		// null result and by TakeErrors.
		TResourcePtr<CImage>	LoadImage(const char *path, bool physical = false)
		{
			CMessageStream	messages;
			return CResourceManager::Instance()->Load<CImage>(CString(path), physical, SResourceLoadControl(), messages);
		}

		std::vector<const char*>	m_Provided;
	};
}

TEST_F(ImageHandlerTest, EveryGodotFormatConvertsOrIsRefusedByName)
{
	// How the output bytes relate to the source: the same, bytes 0 and 2 of each three- or
	// four-byte pixel exchanged, the same after the source image was itself widened to four
	// channels, or no image at all.
	enum EPixels { Copied, Swapped3, Swapped4, Widened, Refused };
	// A format without a row keeps the defaults Format_Invalid and Refused in the loop below, so
	// adding a conversion to the handler fails this test until a row is added here.
	const struct
	{
		godot::Image::Format	m_Godot;
		u32						m_Runtime;
		EPixels					m_Pixels;
	} rows[] =
	{
		{ godot::Image::FORMAT_L8, CImage::Format_Lum8, Copied },
		{ godot::Image::FORMAT_LA8, CImage::Format_LumAlpha8, Copied },
		{ godot::Image::FORMAT_RGB8, CImage::Format_BGR8, Swapped3 },
		{ godot::Image::FORMAT_RGBA8, CImage::Format_BGRA8, Swapped4 },
		{ godot::Image::FORMAT_RGBF, CImage::Format_Fp32RGBA, Widened },
		{ godot::Image::FORMAT_RGBAF, CImage::Format_Fp32RGBA, Copied },
		{ godot::Image::FORMAT_RGBH, CImage::Format_Fp16RGBA, Widened },
		{ godot::Image::FORMAT_RGBAH, CImage::Format_Fp16RGBA, Copied },
		{ godot::Image::FORMAT_DXT1, CImage::Format_BC1, Copied },
		{ godot::Image::FORMAT_DXT3, CImage::Format_BC2, Copied },
		{ godot::Image::FORMAT_DXT5, CImage::Format_BC3, Copied },
		{ godot::Image::FORMAT_ETC, CImage::Format_ETC1, Copied },
		{ godot::Image::FORMAT_ETC2_RGB8, CImage::Format_ETC2_RGB, Copied },
		{ godot::Image::FORMAT_ETC2_RGBA8, CImage::Format_ETC2_RGBA, Copied },
		{ godot::Image::FORMAT_ETC2_RGB8A1, CImage::Format_ETC2_RGB_Alpha1, Copied },
	};
	for (int64_t format = 0; format < godot::Image::FORMAT_MAX; ++format)
	{
		u32		runtime = CImage::Format_Invalid;
		EPixels	pixels = Refused;
		for (const auto &row : rows)
			if (row.m_Godot == format)
			{
				runtime = row.m_Runtime;
				pixels = row.m_Pixels;
			}
		const std::string	name = QWResourceHandlerImage::GodotFormatName(format);
		EXPECT_EQ(QWResourceHandlerImage::RuntimeFormat(format), runtime) << name;

		// 5 x 3 with mipmaps: the buffer holds the whole chain, the image the top level.
		const standin::Ref<standin::Image>	source = _Image(format, 5, 3, true);
		ASSERT_TRUE(source.is_valid()) << name;
		// Taken before the conversion, because a widened format rewrites the source image;
		// comparing with the bytes read afterwards tells whether that happened.
		const std::vector<u8>	before = _Bytes(source);
		const PImage			image = QWResourceHandlerImage::new_from_gd_img(_Wrap<godot::Image>(source));
		const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
		if (pixels == Refused)
		{
			EXPECT_EQ(image, nullptr) << name;
			EXPECT_EQ(errors, std::vector<std::string>{ "new_from_gd_img|" + kSource + "|Method/function failed. Returning: nullptr|"
														"Can't sample image 'smoke', image format '" + name + "' is not supported" });
			continue;
		}
		ASSERT_NE(image, nullptr) << name;
		EXPECT_TRUE(errors.empty()) << name;
		EXPECT_EQ(image->m_Format, runtime) << name;
		EXPECT_EQ(image->m_Flags, 0u) << name;
		ASSERT_EQ(image->m_Frames.Count(), 1u) << name;
		ASSERT_EQ(image->m_Frames[0].m_Maps.Count(), 1u) << name;
		const CImageMap	&map = image->m_Frames[0].m_Maps[0];
		EXPECT_EQ(map.m_Size, CUint3(5, 3, 1)) << name;

		// RGBF and RGBH are widened in the Godot image itself, then copied.
		const std::vector<u8>	expected = _Bytes(source);
		EXPECT_EQ(pixels == Widened, expected != before) << name;
		ASSERT_NE(map.m_RawData, nullptr) << name;
		// The buffer is the whole pixel data plus 128 bytes. For L8 at 5 x 3 the chain is 15 + 2 +
		// 1 = 18 bytes, so DataSize is 146.
		ASSERT_EQ(map.m_RawData->DataSize(), expected.size() + 128) << name;
		EXPECT_EQ(reinterpret_cast<uintptr_t>(map.m_RawData->Data()) % 128, 0u) << name;
		const u8	*data = map.m_RawData->Data();
		const u32	stride = pixels == Swapped3 ? 3 : 4;
		for (size_t i = 0; i < expected.size(); ++i)
		{
			// Index of the source byte expected at i. Within a pixel bytes 0 and 2 trade places, 1
			// and 3 stay: with stride 4, i = 4 reads 4 - 0 + 2 - 0 = 6 and i = 6 reads 6 - 2 + 2 -
			// 2 = 4. With stride 3 no remainder is 3, so just byte 1 stays.
			const size_t	swapped = (pixels == Swapped3 || pixels == Swapped4) && i % stride != 1 && i % stride != 3 ? i - i % stride + 2 - i % stride : i;
			ASSERT_EQ(data[i], expected[swapped]) << name << " byte " << i;
		}
		for (u32 i = 0; i < 128; ++i)
			ASSERT_EQ(data[expected.size() + i], 0) << name << " padding " << i;
	}

	// The surface form over the same conversion.
	const CImageSurface	surface = QWResourceHandlerImage::new_surface_from_gd_img(_Wrap<godot::Image>(_Image(godot::Image::FORMAT_RGBA8, 1, 1, false, { 10, 20, 30, 40 })));
	EXPECT_EQ(surface.m_Format, u32(CImage::Format_BGRA8));
	ASSERT_TRUE(surface.IsConsistent());
	EXPECT_EQ(std::vector<u8>(surface.m_RawData->Data(), surface.m_RawData->Data() + 4), (std::vector<u8>{ 30, 20, 10, 40 }));
	// A refusal has no null to return here, so the caller gets an empty surface, with no data and
	// Format_Invalid, and must test for that. The report names this function, not new_from_gd_img.
	const CImageSurface	refused = QWResourceHandlerImage::new_surface_from_gd_img(_Wrap<godot::Image>(_Image(godot::Image::FORMAT_RGB565, 2, 2, false)));
	EXPECT_EQ(refused.m_RawData, nullptr);
	EXPECT_EQ(refused.m_Format, u32(CImage::Format_Invalid));
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "new_surface_from_gd_img|" + kSource + "|Method/function failed. Returning: CImageSurface()|"
																   "Can't sample image 'smoke', image format 'FORMAT_RGB565' is not supported" });

	// RGBH (1, 2, 3) arrives as RGBAH (1, 2, 3, 1).
	const PImage	half = QWResourceHandlerImage::new_from_gd_img(_Wrap<godot::Image>(_Image(godot::Image::FORMAT_RGBH, 1, 1, false, { 0x00, 0x3C, 0x00, 0x40, 0x00, 0x42 })));
	ASSERT_NE(half, nullptr);
	// Little-endian half floats: 0x3C00 is 1, 0x4000 is 2 and 0x4200 is 3. The six source bytes
	// grow to eight, the added alpha being 0x3C00.
	EXPECT_EQ(std::vector<u8>(half->m_Frames[0].m_Maps[0].m_RawData->Data(), half->m_Frames[0].m_Maps[0].m_RawData->Data() + 8),
			  (std::vector<u8>{ 0x00, 0x3C, 0x00, 0x40, 0x00, 0x42, 0x00, 0x3C }));

	// Values past the last format, and null images.
	for (s64 format : { s64(godot::Image::FORMAT_MAX), s64(1000), s64(-1) })
	{
		// Numbers outside the enum, a negative one included, give the end marker's name and
		// runtime format 0.
		EXPECT_STREQ(QWResourceHandlerImage::GodotFormatName(format), "FORMAT_MAX");
		EXPECT_EQ(QWResourceHandlerImage::RuntimeFormat(format), 0u);
	}
	EXPECT_EQ(QWResourceHandlerImage::new_from_gd_img(godot::Ref<godot::Image>()), nullptr);
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "Parameter \"p_image\" is null."));
}

TEST_F(ImageHandlerTest, LoadsTexturesBelowThePackRootThroughGodot)
{
	// The smoke texture is made from these two pixels. Of the other two resources, the shader is
	// no texture at all, and the empty texture is one that loads but has no image, so it fails a
	// step later with a different report.
	const standin::Ref<standin::Image>	pixels = _Image(godot::Image::FORMAT_RGBA8, 2, 1, false, { 1, 2, 3, 4, 5, 6, 7, 8 });
	Provide("res://fx/textures/smoke.png", standin::ImageTexture::create_from_image(pixels));
	Provide("res://fx/shader.gdshader", standin::Ref<standin::Shader>(standin::create<standin::Shader>()));
	Provide("res://fx/empty.png", standin::ImageTexture::create_from_image(standin::Ref<standin::Image>()));

	const std::string	kFailed = "Load|" + kSource + "|Method/function failed. Returning: nullptr|";
	const struct
	{
		const char	*m_Path;
		bool		m_Physical;
		std::string	m_Error;		// empty: it loads
	} rows[] =
	{
		{ "textures/smoke.png", false, "" },		// pack-relative, as the runtime's samplers name it
		{ "res://fx/textures/smoke.png", true, "" },
		{ "res://fx/textures/smoke.png", false, "" },
		{ "res:/fx/textures/../textures/smoke.png", false, "" },
		{ "res:/fx/textures/smoke.png", true, "" },
		// A physical path is a "res://" one: no pack root is put before it,
		// and a path on the system never reaches Godot.
		{ "textures/smoke.png", true, kFailed + "Can't load texture resource 'textures/smoke.png'" },
		{ "/tmp/fx/textures/smoke.png", true, kFailed + "Can't load texture resource '/tmp/fx/textures/smoke.png'" },
		{ "textures/missing.png", false, kFailed + "Can't load texture resource 'textures/missing.png'" },
		{ "shader.gdshader", false, kFailed + "Can't load texture resource 'shader.gdshader'" },
		{ "../../x.png", false, kFailed + "Can't load texture resource '../../x.png'" },
		{ "empty.png", false, "new_from_gd_resource|" + kSource + "|Method/function failed. Returning: nullptr|"
							  "Unsupported resource type 'res://fx/empty.png' for creation of Flarewisp image resource" },
	};
	for (const auto &row : rows)
	{
		// The recorder's counters run on from load to load, so each row compares with the value
		// just before its own load.
		const int64_t			readBacks = standin::Recorder::calls("RenderingServer::texture_2d_get").total;
		const int64_t			loads = standin::Recorder::calls("ResourceLoader::load").total;
		TResourcePtr<CImage>	image = LoadImage(row.m_Path, row.m_Physical);
		const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
		if (!row.m_Error.empty())
		{
			EXPECT_TRUE(image.Null()) << row.m_Path;
			EXPECT_TRUE(QwGodotTest::Contains(errors, row.m_Error)) << row.m_Path << ": " << (errors.empty() ? "" : errors.back());
			if (row.m_Physical)
			{
				EXPECT_EQ(standin::Recorder::calls("ResourceLoader::load").total, loads) << row.m_Path;
			}
			continue;
		}
		ASSERT_FALSE(image.Null()) << row.m_Path;
		EXPECT_TRUE(errors.empty()) << row.m_Path;
		// An ImageTexture's pixels are fetched from the rendering server, and a load must do that
		// once and no more.
		EXPECT_EQ(standin::Recorder::calls("RenderingServer::texture_2d_get").total, readBacks + 1) << row.m_Path;
		EXPECT_EQ(image->m_Format, u32(CImage::Format_BGRA8));
		const u8	*data = image->m_Frames[0].m_Maps[0].m_RawData->Data();
		EXPECT_EQ(std::vector<u8>(data, data + 8), (std::vector<u8>{ 3, 2, 1, 4, 7, 6, 5, 8 })) << row.m_Path;
		// Each load is an image of its own, freed with its last reference.
		const TResourcePtr<CImage>	again = LoadImage(row.m_Path, row.m_Physical);
		// Nothing shares or caches the image: a second load of the path gives another object, and
		// the first still has one reference, the one held by image.
		EXPECT_NE(again.Get(), image.Get());
		EXPECT_EQ(image->RefCount(), 1u);
	}
	EXPECT_TRUE(LoadImage("").Null());
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());

	// Temporary resources are refused before Godot is asked.
	const int64_t	loads = standin::Recorder::calls("ResourceLoader::load").total;
	EXPECT_TRUE(LoadImage("::tmp_1").Null());
	EXPECT_EQ(QwGodotTest::TakeErrors(), (std::vector<std::string>{
		"Load|[Flarewisp] " + kSource + "|Condition \"!godot_path.begins_with(\"::\")\" is false.|",
		kFailed + "Can't load temporary texture resources. ('::tmp_1')" }));
	EXPECT_EQ(standin::Recorder::calls("ResourceLoader::load").total, loads);
}

TEST_F(ImageHandlerTest, AtlasAndNoiseTexturesGiveTheirOwnImage)
{
	const standin::Ref<standin::ImageTexture>	sheet = standin::ImageTexture::create_from_image(_Image(godot::Image::FORMAT_RGBA8, 4, 4, false));
	const standin::Ref<standin::AtlasTexture>	atlas(standin::create<standin::AtlasTexture>());
	atlas->set_atlas(sheet);
	atlas->set_region(standin::Rect2{ { 1, 1 }, { 2, 3 } });
	const standin::Ref<standin::NoiseTexture2D>	noise(standin::create<standin::NoiseTexture2D>());
	noise->set_size(8, 4);
	const struct
	{
		standin::Ref<standin::Resource>	m_Texture;
		CUint3	m_Size;
		u32		m_Format;
	} rows[] =
	{
		{ atlas, CUint3(2, 3, 1), CImage::Format_BGRA8 },		// the region, not the whole sheet
		{ noise, CUint3(8, 4, 1), CImage::Format_Lum8 },
	};
	for (const auto &row : rows)
	{
		const int64_t	readBacks = standin::Recorder::calls("RenderingServer::texture_2d_get").total;
		const PImage	image = QWResourceHandlerImage::new_from_gd_resource(_Wrap<godot::Resource>(row.m_Texture));
		ASSERT_NE(image, nullptr);
		EXPECT_EQ(image->m_Frames[0].m_Maps[0].m_Size, row.m_Size);
		EXPECT_EQ(image->m_Format, row.m_Format);
		// Unlike the ImageTexture loads above, these two cost no read-back from the rendering
		// server.
		EXPECT_EQ(standin::Recorder::calls("RenderingServer::texture_2d_get").total, readBacks);
	}
	// Not a texture: nothing, silently.
	EXPECT_EQ(QWResourceHandlerImage::new_from_gd_resource(_Wrap<godot::Resource>(standin::Ref<standin::Shader>(standin::create<standin::Shader>()))), nullptr);
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());
}

TEST_F(ImageHandlerTest, OffTheMainThreadNothingReachesGodot)
{
	Provide("res://fx/textures/smoke.png", standin::ImageTexture::create_from_image(_Image(godot::Image::FORMAT_RGBA8, 2, 2, false)));
	const standin::CallCount	loads = standin::Recorder::calls("ResourceLoader::load");
	const standin::CallCount	readBacks = standin::Recorder::calls("RenderingServer::texture_2d_get");
	// Starts as true, so the test fails if the thread's body does not set it. The join comes
	// before the read, which keeps the plain bool free of a race.
	bool	loaded = true;
	std::thread([&] { loaded = !LoadImage("textures/smoke.png").Null(); }).join();
	EXPECT_FALSE(loaded);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "Load|" + kSource + "|Method/function failed. Returning: nullptr|"
																   "Can't load texture resource 'textures/smoke.png' off the main thread" });
	EXPECT_EQ(standin::Recorder::calls("ResourceLoader::load").total, loads.total);
	EXPECT_EQ(standin::Recorder::calls("RenderingServer::texture_2d_get").total, readBacks.total);
	// Compared with 0 and not with an earlier value, so an earlier call off the main thread that
	// is still in the counter would fail here too.
	EXPECT_EQ(standin::Recorder::calls("ResourceLoader::load").off_main, 0);
	EXPECT_EQ(standin::Recorder::calls("RenderingServer::texture_2d_get").off_main, 0);
}

TEST_F(ImageHandlerTest, TakesTheImagingHandlersPlaceAndChecksTypeIds)
{
	const u32			imageType = TResourceRouter<CImage>::ResourceTypeID();
	SResourceMapper		&mapper = CResourceManager::Instance()->Mapper();
	QWResourceHandlerImage	*handler = QWResourceHandlerImage::registered();
	ASSERT_NE(handler, nullptr);
	EXPECT_EQ(mapper.Map(imageType), handler);

	// A wrong type id is reported; Load still loads.
	Provide("res://fx/a.png", standin::ImageTexture::create_from_image(_Image(godot::Image::FORMAT_L8, 1, 1, false)));
	CMessageStream		messages;
	// The handler is called directly so that a false id can be passed; the same id goes to Unload,
	// which reports it in the same words.
	const PImage		image = static_cast<CImage*>(handler->Load(CResourceManager::Instance(), imageType + 100, CString("a.png"), false, SResourceLoadControl(), messages));
	EXPECT_NE(image, nullptr);
	handler->Unload(CResourceManager::Instance(), imageType + 100, image.Get());
	const std::string	kCondition = "|[Flarewisp] " + kSource + "|Condition \"p_resource_type_id == TResourceRouter<CImage>::ResourceTypeID()\" is false.|";
	EXPECT_EQ(QwGodotTest::TakeErrors(), (std::vector<std::string>{ "Load" + kCondition, "Unload" + kCondition }));

	// A second registration replaces the first; shutdown leaves the slot empty.
	EXPECT_TRUE(QWResourceHandlerImage::startup());
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "startup|[Flarewisp] " + kSource + "|Condition \"g_resource_handler_image_godot == nullptr\" is false.|" });
	// Asked for again, as the handler pointer from above belongs to the replaced registration and
	// must not be used any more.
	ASSERT_NE(QWResourceHandlerImage::registered(), nullptr);
	EXPECT_EQ(mapper.Map(imageType), QWResourceHandlerImage::registered());
	QWResourceHandlerImage::shutdown();
	EXPECT_EQ(QWResourceHandlerImage::registered(), nullptr);
	EXPECT_EQ(mapper.Map(imageType), nullptr);
	// A shutdown with nothing registered does nothing and reports nothing. The startup after it
	// puts a handler back for the tests that follow, and its silence shows that shutdown cleared
	// the global.
	QWResourceHandlerImage::shutdown();
	EXPECT_TRUE(QWResourceHandlerImage::startup());
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());
}

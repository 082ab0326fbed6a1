/*
 * Builds and takes down the fixture the texture and atlas bake tests run in. SetUp stacks an atlas
 * handler and the image codecs on the base world, and TearDown removes them before the base goes.
 * In between, a test writes its sources into the pack, calls StartBaker before Bake, then loads
 * the outputs and compares their maps.
 */
#include "texture_test_world.h"

#include "RivudIrede_EditorRuntime.h"

#include "im_test_env.h"
#include "kr_plugins.h"

namespace QwBakerTest
{
	void	CTextureBakeTest::SetUp()
	{
		CGeneratorTest::SetUp();
		// A fatal assertion in the base SetUp returns only from that function, so it has to be
		// checked here before m_World is used.
		ASSERT_FALSE(HasFatalFailure());
		m_Atlases = std::make_unique<CResourceHandlerRectangleList>(&m_World.FileSystem());
		ASSERT_TRUE(m_Atlases->Setup());
		ASSERT_TRUE(m_World.Context().ResourceManager()->Mapper().RegisterHandler<CRectangleList>(m_Atlases.get()));
		for (const SEditorPlugin &codec : EditorImageCodecs())
			ASSERT_TRUE(CPluginsInternals::AddPlugin(codec.m_Startup(), true, CString(codec.m_Name), nullptr)) << codec.m_Name;
		m_CodecsStarted = true;
	}

	void	CTextureBakeTest::TearDown()
	{
		for (const SEditorPlugin &codec : EditorImageCodecs())
		{
			// Null when the codec has no module to unload, as after a SetUp that stopped early.
			if (IPluginModule *module = codec.m_Get())
				CPluginsInternals::UnloadPlugin(module);
			codec.m_Shutdown();
		}
		// The mapper was given a raw pointer, so it must drop the handler while m_World is still
		// up and before m_Atlases frees it.
		if (m_Atlases != nullptr)
			m_World.Context().ResourceManager()->Mapper().UnregisterHandler<CRectangleList>(m_Atlases.get());
		CGeneratorTest::TearDown();
	}

	void	CTextureBakeTest::WritePackImage(const std::string &virtualPath, const CImage &image, const SImageSaveRange &range)
	{
		WriteFile(m_World.PackPath(virtualPath), "");
		CMessageStream	messages;
		// A failed save marks the test failed but lets it continue; messages[0] is read only when
		// a message exists.
		EXPECT_TRUE(CImageCodecHandler::Instance()->SaveImage(&m_World.FileSystem(), image, CString(m_World.PackPath(virtualPath).c_str()), true, range, messages))
			<< virtualPath << ": " << (messages.Count() != 0 ? messages[0].m_Text.Str() : "");
	}

	PImage	CTextureBakeTest::LoadImageFile(const std::string &physicalPath, std::vector<std::string> *messages)
	{
		CMessageStream	m;
		PImage	image = CImageCodecHandler::Instance()->LoadImage(&m_World.FileSystem(), CString(physicalPath.c_str()), true, SImageLoadOptions(), m);
		if (messages != nullptr)
			*messages = Messages(m);
		return image;
	}

	void	CTextureBakeTest::StartBaker(std::initializer_list<const char*> targets)
	{
		for (const char *target : targets)
			m_World.AddTarget(target);
		// On failure this returns from StartBaker alone, with bake commands not enabled; the
		// calling test goes on unless it checks HasFatalFailure.
		ASSERT_TRUE(m_World.Start({ "texture", "atlas" }));
		m_World.Cookery().SetBakeCommandsAllowed(true);
	}

	bool	CTextureBakeTest::Bake(const std::string &path, std::vector<std::string> &messages)
	{
		CMessageStream	m;
		const bool		ok = m_World.Bake(path.c_str(), m);
		// Replaces the caller's list on success too, so warnings of a good bake can be checked.
		messages = Messages(m);
		return ok;
	}

	PImage	NewImage(u32 format, u32 w, u32 h, u32 mips, u32 seed)
	{
		return QwImagingTest::MakeImage(format, CUint3(w, h, 1), mips, 1, seed);
	}

	std::vector<std::string>	MapSizes(const CImage &image)
	{
		std::vector<std::string>	sizes;
		if (image.m_Frames.Empty())
			return sizes;
		// Gives texel dimensions, not bytes: an 8 by 4 plane map reads "8x4x1".
		for (const CImageMap &map : image.m_Frames[0].m_Maps)
			sizes.push_back(std::to_string(map.m_Size.x()) + "x" + std::to_string(map.m_Size.y()) + "x" + std::to_string(map.m_Size.z()));
		return sizes;
	}

	bool	SharesMap(const CImage &a, const CImage &b, u32 map)
	{
		// Compares buffer addresses, so equal texels in separate buffers give false. Both images
		// need a frame 0 holding this map index.
		return a.m_Frames[0].m_Maps[map].m_RawData.Get() == b.m_Frames[0].m_Maps[map].m_RawData.Get();
	}
}

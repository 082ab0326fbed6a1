// The image resource handler: one image per path, load counts, kept failures,
// reloads into the same image, change broadcasts and concurrent loads.
#include "im_resource.h"
#include "im_imaging.h"
#include "im_test_codec.h"
#include "im_test_env.h"

#include "kr_file_controller.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	std::vector<u8>	Pixels(u8 value) { return std::vector<u8>(16, value); }		// 2x2 BGRA8

	class ImageResources : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(CQWImaging::Startup(CQWImagingBase::Config()));
			ASSERT_FALSE(m_Dir.Path().empty());
			m_Pack = m_Fs.MountPack(CString(m_Dir.Path().c_str()), CString(), false);
			ASSERT_NE(m_Pack, nullptr);
			ASSERT_TRUE(m_Handler.Setup());
			m_Codec = std::make_unique<CTestCodec>();
			m_Scope = std::make_unique<CScopedCodec>(*m_Codec);
		}

		void	TearDown() override
		{
			m_Scope.reset();
			CQWImaging::Shutdown();
		}

		void	Write(const char *name, u8 value) { WriteBytes(m_Dir / name, CTestCodec::Encode(CImage::Format_BGRA8, 2, 2, 1, Pixels(value))); }
		CString	Physical(const char *name) const { return CString((m_Dir / name).c_str()); }
		u32		TypeId() const { return TResourceRouter<CImage>::ResourceTypeID(); }

		CImage	*Load(const CString &path, bool physical, bool force = false, bool keepFailed = false)
		{
			CMessageStream	messages;
			return static_cast<CImage*>(m_Handler.Load(&m_Manager, TypeId(), path, physical, SResourceLoadControl(force, keepFailed), messages));
		}

		static u8	FirstByte(const CImage *image) { return image->m_Frames[0].m_Maps[0].m_RawData->Data()[0]; }

		CTempDir				m_Dir;
		CFileSystem_LibC		m_Fs;
		PFilePack				m_Pack;
		CResourceManager		m_Manager{ &m_Fs };
		CResourceHandlerImage	m_Handler{ &m_Fs };
		std::unique_ptr<CTestCodec>		m_Codec;
		std::unique_ptr<CScopedCodec>	m_Scope;
	};

	bool	Logged(const QwTest::CScopedCapture &capture, const std::string &text)
	{
		for (const auto &m : capture->Messages())
		{
			if (m.m_Text == text && m.m_Level == LogLevel_Error && m.m_ClassName == "Imaging")
				return true;
		}
		return false;
	}

	// Counts the calls of both notification lists.
	struct SReloadCounter
	{
		int		m_Reloading = 0;
		int		m_Reloaded = 0;
		u8		m_SeenBefore = 0;
		u8		m_SeenAfter = 0;

		void	OnReloading(CImage *image) { ++m_Reloading; m_SeenBefore = image->Empty() ? 0 : image->m_Frames[0].m_Maps[0].m_RawData->Data()[0]; }
		void	OnReloaded(CImage *image) { ++m_Reloaded; m_SeenAfter = image->Empty() ? 0 : image->m_Frames[0].m_Maps[0].m_RawData->Data()[0]; }

		void	Attach(CImage *image)
		{
			image->m_OnReloading.Add(CImage::CReloadCallbacks::Make<SReloadCounter, &SReloadCounter::OnReloading>(this));
			image->m_OnReloaded.Add(CImage::CReloadCallbacks::Make<SReloadCounter, &SReloadCounter::OnReloaded>(this));
		}
	};
}

TEST_F(ImageResources, OneImagePerPathAndTwoLoadsNeedTwoUnloads)
{
	Write("a.tst", 7);
	CImage	*first = Load(CString("a.tst"), false);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(FirstByte(first), 7);
	const PImage	hold(first);
	EXPECT_EQ(Load(CString("a.tst"), false), first);
	EXPECT_EQ(Load(Physical("a.tst"), true), first);		// the same file by its physical path
	EXPECT_EQ(m_Codec->m_Loads.load(), 1u);
	EXPECT_EQ(m_Handler.CachedCount(), 1u);
	const CString	fullPath = SFilePackPath::Resolve(CString("a.tst"), &m_Fs).FullPath();
	EXPECT_EQ(m_Handler.LoadCount(fullPath), 3u);
	EXPECT_EQ(m_Handler.Find(&m_Manager, TypeId(), CString("a.tst"), false), first);

	// An image the handler never loaded changes nothing.
	const PImage	stranger = Mem::New<CImage>();
	m_Handler.Unload(&m_Manager, TypeId(), stranger.Get());
	m_Handler.Unload(&m_Manager, TypeId() + 1, first);		// another type's id
	EXPECT_EQ(m_Handler.LoadCount(fullPath), 3u);

	for (u32 left = 2; left != ~0u; --left)
	{
		m_Handler.Unload(&m_Manager, TypeId(), first);
		EXPECT_EQ(m_Handler.LoadCount(fullPath), left);
	}
	EXPECT_EQ(m_Handler.CachedCount(), 0u);
	EXPECT_EQ(hold->RefCount(), 1u);		// the cache let go
}

TEST_F(ImageResources, ThroughTheResourceManager)
{
	ASSERT_TRUE(m_Manager.Mapper().RegisterHandler<CImage>(&m_Handler));
	Write("m.tst", 3);
	CMessageStream	messages;
	{
		TResourcePtr<CImage>	a = m_Manager.Load<CImage>(CString("m.tst"), false, SResourceLoadControl(), messages);
		TResourcePtr<CImage>	b = m_Manager.Load<CImage>(CString("m.tst"), false, SResourceLoadControl(), messages);
		ASSERT_TRUE(a);
		EXPECT_EQ(a.Get(), b.Get());
		EXPECT_EQ(m_Handler.CachedCount(), 1u);
	}
	EXPECT_EQ(m_Handler.CachedCount(), 0u);		// each handle handed its load back
	m_Manager.Mapper().UnregisterHandler<CImage>(&m_Handler);
}

TEST_F(ImageResources, MissingFileCachesNothingUnlessKeptAsAnEmptyImage)
{
	EXPECT_EQ(Load(CString(), false), nullptr);
	EXPECT_EQ(Load(CString("none.tst"), false), nullptr);
	EXPECT_EQ(Load(Physical("none.tst"), true), nullptr);
	EXPECT_EQ(m_Handler.CachedCount(), 0u);

	QwTest::CScopedCapture	capture;
	CImage	*kept = Load(Physical("none.tst"), true, false, true);
	ASSERT_NE(kept, nullptr);
	const PImage	hold(kept);
	EXPECT_TRUE(kept->Empty());
	EXPECT_EQ(m_Handler.CachedCount(), 1u);
	const std::string	expected = "[RESOURCE] : Failed loading image resource \"" + (m_Dir / "none.tst") + "\"";
	EXPECT_TRUE(Logged(capture, expected)) << expected;

	// Once the file exists, the next load fills that same image.
	Write("none.tst", 9);
	SReloadCounter	counter;
	counter.Attach(kept);
	EXPECT_EQ(Load(Physical("none.tst"), true), kept);
	ASSERT_FALSE(kept->Empty());
	EXPECT_EQ(FirstByte(kept), 9);
	EXPECT_EQ(counter.m_Reloading, 1);
	EXPECT_EQ(counter.m_Reloaded, 1);
	EXPECT_EQ(m_Handler.LoadCount(CString((m_Dir / "none.tst").c_str())), 2u);
}

TEST_F(ImageResources, ForcedReloadKeepsThePointerAndCallsEachListOnce)
{
	Write("r.tst", 1);
	CImage	*image = Load(CString("r.tst"), false);
	ASSERT_NE(image, nullptr);
	const PImage	hold(image);
	SReloadCounter	counter;
	counter.Attach(image);
	Write("r.tst", 2);
	EXPECT_EQ(Load(CString("r.tst"), false), image);			// cached: the file is not read
	EXPECT_EQ(FirstByte(image), 1);
	EXPECT_EQ(Load(CString("r.tst"), false, true), image);
	EXPECT_EQ(FirstByte(image), 2);
	EXPECT_EQ(counter.m_Reloading, 1);
	EXPECT_EQ(counter.m_Reloaded, 1);
	EXPECT_EQ(counter.m_SeenBefore, 1);
	EXPECT_EQ(counter.m_SeenAfter, 2);
	EXPECT_EQ(m_Handler.CachedCount(), 1u);
}

TEST_F(ImageResources, ChangeBroadcasts)
{
	// Uncached: the codecs are never asked.
	Write("b.tst", 4);
	m_Handler.BroadcastResourceChanged(CString("b.tst"), 0);
	EXPECT_EQ(m_Codec->m_Loads.load(), 0u);

	CImage	*image = Load(CString("b.tst"), false);
	ASSERT_NE(image, nullptr);
	const PImage	hold(image);
	SReloadCounter	counter;
	counter.Attach(image);
	Write("b.tst", 5);
	m_Handler.BroadcastResourceChanged(CString("b.tst"), 0);
	EXPECT_EQ(FirstByte(image), 5);
	EXPECT_EQ(counter.m_Reloading, 1);
	EXPECT_EQ(counter.m_Reloaded, 1);
	EXPECT_EQ(m_Handler.LoadCount(SFilePackPath::Resolve(CString("b.tst"), &m_Fs).FullPath()), 1u);

	// The file went away: the cached image is emptied, and says so.
	QwTest::CScopedCapture	capture;
	std::remove((m_Dir / "b.tst").c_str());
	m_Handler.BroadcastResourceChanged(Physical("b.tst"), 0);
	EXPECT_TRUE(image->Empty());
	EXPECT_EQ(counter.m_Reloaded, 2);
	const std::string	expected = "[RESOURCE] : Failed reloading image resource \"" + (m_Dir / "b.tst") + "\"";
	EXPECT_TRUE(Logged(capture, expected)) << expected;
	EXPECT_FALSE(m_Handler.Reload(&m_Manager, TypeId(), Physical("b.tst"), true));
}

TEST_F(ImageResources, EightThreadsOnOnePathMakeOneEntry)
{
	Write("t.tst", 6);
	const u32			kThreads = 8;
	std::vector<CImage*>	results(kThreads, nullptr);
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
		threads.emplace_back([this, t, &results] { results[t] = Load(CString("t.tst"), false); });
	for (std::thread &t : threads)
		t.join();
	ASSERT_NE(results[0], nullptr);
	for (CImage *r : results)
		EXPECT_EQ(r, results[0]);
	EXPECT_EQ(m_Handler.CachedCount(), 1u);
	EXPECT_EQ(m_Handler.LoadCount(SFilePackPath::Resolve(CString("t.tst"), &m_Fs).FullPath()), kThreads);
	const PImage	hold(results[0]);
	for (u32 t = 0; t < kThreads; ++t)
		m_Handler.Unload(&m_Manager, TypeId(), results[0]);
	EXPECT_EQ(m_Handler.CachedCount(), 0u);
}

TEST_F(ImageResources, ACacheWithoutBucketsRefusesToStart)
{
	CResourceHandlerImage	handler(&m_Fs);
	{
		CScopedNoMemory	noMemory;
		EXPECT_FALSE(handler.Setup());
	}
	Write("n.tst", 1);
	CMessageStream	messages;
	EXPECT_EQ(handler.Load(&m_Manager, TypeId(), CString("n.tst"), false, SResourceLoadControl(), messages), nullptr);
	EXPECT_EQ(handler.CachedCount(), 0u);
	EXPECT_TRUE(handler.Setup());		// memory back: it can start
	CImage	*image = static_cast<CImage*>(handler.Load(&m_Manager, TypeId(), CString("n.tst"), false, SResourceLoadControl(), messages));
	ASSERT_NE(image, nullptr);
	const PImage	hold(image);
	handler.Unload(&m_Manager, TypeId(), image);
}

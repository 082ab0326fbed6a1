// The mesh resource handler: counted loads, kept failures filled in place
// with their listeners, forced reloads, change broadcasts, global frame
// changes, and user-frame files loaded on threads while another thread
// reads the user frames.
#include "mesh_file_test_utils.h"
#include "ge_mesh_resource_handler.h"

#include "kr_file_controller.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace MeshFileTest;

namespace
{
	// Mounts an empty temporary folder as the only pack and puts a handler on top, so a test
	// controls which files exist and when they appear or change.
	class CMeshHandlerTest : public CModulesTest
	{
	protected:
		void	SetUp() override
		{
			CModulesTest::SetUp();
			char	pattern[] = "/tmp/qw_ge_meshres_XXXXXX";
			ASSERT_NE(mkdtemp(pattern), nullptr);
			m_Root = pattern;
			m_Pack = m_FileSystem.MountPack(CString(m_Root.c_str()), CString(), false);
			ASSERT_NE(m_Pack, nullptr);
			m_Handler = Mem::New<CResourceHandlerMesh>(&m_FileSystem);
			ASSERT_TRUE(m_Handler->Setup());
		}
		void	TearDown() override
		{
			// The handler works on the file system, so it goes first. The pack reference is
			// dropped before the packs are unmounted, and the folder is removed last.
			Mem::Delete(m_Handler);
			m_Pack = nullptr;
			m_FileSystem.UnmountAllPacks();
			std::filesystem::remove_all(m_Root);
			CModulesTest::TearDown();
		}

		void	WriteFile(const char *name, const std::vector<u8> &bytes)
		{
			FILE	*f = fopen((m_Root + "/" + name).c_str(), "wb");
			ASSERT_NE(f, nullptr);
			fwrite(bytes.data(), 1, bytes.size(), f);
			fclose(f);
		}
		// With force an already cached path is read again. With keepFailed a failed load returns
		// an empty cached resource instead of null.
		CResourceMesh	*Load(const char *name, bool force = false, bool keepFailed = false)
		{
			CMessageStream	messages;
			return static_cast<CResourceMesh*>(m_Handler->Load(nullptr, TypeId(), CString(name), false, SResourceLoadControl(force, keepFailed), messages));
		}
		void	Unload(CResourceMesh *r) { m_Handler->Unload(nullptr, TypeId(), r); }
		// LoadCount is asked by full path, while Load takes the path relative to the pack.
		CString	FullPath(const char *name) { return CResourceHandlerMesh::ResolvePath(&m_FileSystem, CString(name), false).FullPath(); }
		static u32	TypeId() { return TResourceRouter<CResourceMesh>::ResourceTypeID(); }

		static std::vector<u8>	GridFile(u32 n, ECoordinateFrame frame = Right_Handed_Y_Up)
		{
			PResourceMesh	r = Mem::New<CResourceMesh>();
			r->AddMeshBatch(CString("m"), MakeGrid(n, { kPosSlot }, false), 0);
			return Write(*r, SMeshStreamFormats(), frame);
		}

		std::string				m_Root;
		CFileSystem_LibC		m_FileSystem;
		PFilePack				m_Pack;
		CResourceHandlerMesh	*m_Handler = nullptr;
	};

	// Counts the calls on each listener chain and notes how many batches the resource had before
	// and after a reload, which shows on which side of the change each chain is called.
	struct SListener
	{
		int		m_Reloading = 0, m_Reloaded = 0, m_FrameChanging = 0, m_FrameChanged = 0;
		u32		m_BatchesBefore = 0, m_BatchesAfter = 0;
		void	OnReloading(CResourceMesh *r) { ++m_Reloading; m_BatchesBefore = r->Batches().Count(); }
		void	OnReloaded(CResourceMesh *r) { ++m_Reloaded; m_BatchesAfter = r->Batches().Count(); }
		void	OnFrameChanging(CResourceMesh *) { ++m_FrameChanging; }
		void	OnFrameChanged(CResourceMesh *) { ++m_FrameChanged; }
		// The chains keep a pointer to this object, so it has to live as long as the resource may
		// still call them.
		void	Attach(CResourceMesh *r)
		{
			r->m_OnReloading.Add(CResourceMesh::CListenerChain::Make<SListener, &SListener::OnReloading>(this));
			r->m_OnReloaded.Add(CResourceMesh::CListenerChain::Make<SListener, &SListener::OnReloaded>(this));
			r->m_OnCoordinateFrameChanging.Add(CResourceMesh::CListenerChain::Make<SListener, &SListener::OnFrameChanging>(this));
			r->m_OnCoordinateFrameChanged.Add(CResourceMesh::CListenerChain::Make<SListener, &SListener::OnFrameChanged>(this));
		}
	};
}

TEST_F(CMeshHandlerTest, CountedLoadsAndUnloads)
{
	WriteFile("a.ruvo", GridFile(3));
	CResourceMesh	*a = Load("a.ruvo");
	ASSERT_NE(a, nullptr);
	// A second load of the path returns the same object and raises its count to 2.
	EXPECT_EQ(Load("a.ruvo"), a);
	EXPECT_EQ(m_Handler->LoadCount(FullPath("a.ruvo")), 2u);
	// Holds the object after the handler lets go of it, so the pointer in the extra Unload below
	// is still valid.
	const PResourceMesh	hold = a;
	Unload(a);
	EXPECT_EQ(m_Handler->CachedCount(), 1u);
	Unload(a);
	EXPECT_EQ(m_Handler->CachedCount(), 0u);
	// Unloading a resource that is no longer cached changes nothing.
	Unload(a);
	EXPECT_EQ(m_Handler->CachedCount(), 0u);
	EXPECT_EQ(Load("missing.ruvo"), nullptr);
}

TEST_F(CMeshHandlerTest, KeptFailuresAreFilledInPlace)
{
	QwTest::CScopedCapture	capture;
	// Without keepFailed the failure leaves no cache entry behind.
	EXPECT_EQ(Load("late.ruvo"), nullptr);
	EXPECT_EQ(m_Handler->CachedCount(), 0u);
	CResourceMesh	*r = Load("late.ruvo", false, true);
	ASSERT_NE(r, nullptr);
	EXPECT_TRUE(r->Empty());
	EXPECT_TRUE(Logged(capture, std::string("[RESOURCE] : Failed loading mesh resource \"") + FullPath("late.ruvo").Str() + "\""));
	SListener	listener;
	listener.Attach(r);

	// The file appears: a change broadcast fills the same object.
	WriteFile("late.ruvo", GridFile(3));
	// Holders of the pointer see the new content without loading again. The listener saw 0 batches
	// before the change and 1 after it.
	m_Handler->BroadcastResourceChanged(CString("late.ruvo"), 0);
	EXPECT_EQ(r->Batches().Count(), 1u);
	EXPECT_EQ(listener.m_Reloading, 1);
	EXPECT_EQ(listener.m_Reloaded, 1);
	EXPECT_EQ(listener.m_BatchesBefore, 0u);
	EXPECT_EQ(listener.m_BatchesAfter, 1u);

	// A forced reload of a broken file empties it in place, both chains told.
	WriteFile("late.ruvo", { 1, 0, 0, 0, 9, 0, 0, 0 });
	EXPECT_EQ(Load("late.ruvo", true, true), r);
	EXPECT_TRUE(r->Empty());
	EXPECT_EQ(listener.m_Reloading, 2);
	EXPECT_EQ(listener.m_Reloaded, 2);

	// A plain load of a path cached empty reads the file again into it.
	WriteFile("late.ruvo", GridFile(4));
	EXPECT_EQ(Load("late.ruvo"), r);
	EXPECT_EQ(r->Batches().Count(), 1u);
	// The count of 4 * 4 = 16 vertices proves that the new file was read.
	EXPECT_EQ(r->Batches()[0]->m_Mesh->Streams().VertexCount(), 16u);
	// The three successful calls to Load count, the kept failure, the forced reload and this plain
	// load. The broadcast adds nothing.
	EXPECT_EQ(m_Handler->LoadCount(FullPath("late.ruvo")), 3u);

	// A path never loaded loads nothing on a broadcast; one above the pack root resolves to nothing.
	EXPECT_EQ(Load("../late.ruvo", false, true), nullptr);
	WriteFile("other.ruvo", GridFile(2));
	m_Handler->BroadcastResourceChanged(CString("other.ruvo"), 0);
	EXPECT_EQ(m_Handler->CachedCount(), 1u);
	// Three unloads match the count of 3. They come while the attached listener is still alive.
	for (int i = 0; i < 3; ++i)
		Unload(r);
}

TEST_F(CMeshHandlerTest, GlobalFrameChangesConvertEveryCachedMeshOnce)
{
	WriteFile("a.ruvo", GridFile(3));
	WriteFile("b.ruvo", GridFile(2));
	CResourceMesh	*a = Load("a.ruvo"), *b = Load("b.ruvo");
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	SListener	la, lb;
	la.Attach(a);
	lb.Attach(b);
	const std::vector<u8>	before = StreamBytes(a->Batches()[0]->m_Mesh->Streams().m_VStream, VertexSemantic_Position);
	// This is already the global frame, so no listener is called.
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	EXPECT_EQ(la.m_FrameChanged, 0);
	CCoordinateFrame::SetGlobalFrame(Left_Handed_Z_Up);
	// One change calls each chain once per mesh, and both cached meshes take part.
	EXPECT_EQ(la.m_FrameChanging, 1);
	EXPECT_EQ(la.m_FrameChanged, 1);
	EXPECT_EQ(lb.m_FrameChanged, 1);
	EXPECT_EQ(a->CoordinateFrame(), Left_Handed_Z_Up);
	EXPECT_NE(StreamBytes(a->Batches()[0]->m_Mesh->Streams().m_VStream, VertexSemantic_Position), before);
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	// Converting there and back restores the bytes exactly, so repeated frame changes do not wear
	// the data down.
	EXPECT_EQ(StreamBytes(a->Batches()[0]->m_Mesh->Streams().m_VStream, VertexSemantic_Position), before);
	Unload(a);
	Unload(b);
}

TEST_F(CMeshHandlerTest, UserFrameLoadsOnThreadsLeaveTheUserFramesAlone)
{
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Forward, Axis_Up, Axis_Right);
	const std::vector<u8>	file = GridFile(4, User_Frame_0);
	// The file keeps its own axes, so after this reset they differ from the global ones. A loader
	// that put them into the global table, even briefly, could be seen by the reader thread.
	GeTest::ResetFrames();
	const SAxisSystem	frame4 = CCoordinateFrame::AxisSystemOf(User_Frame_0), frame5 = CCoordinateFrame::AxisSystemOf(User_Frame_1);
	std::atomic<bool>	done{ false };
	std::atomic<u32>	changed{ 0 };
	// Polls both user frames for as long as the loaders run and counts each difference from the
	// values taken above.
	std::thread	reader([&]()
	{
		while (!done.load())
		{
			if (!(CCoordinateFrame::AxisSystemOf(User_Frame_0) == frame4) || !(CCoordinateFrame::AxisSystemOf(User_Frame_1) == frame5))
				changed.fetch_add(1);
		}
	});
	std::vector<std::thread>	loaders;
	std::atomic<u32>			loaded{ 0 };
	for (int t = 0; t < 4; ++t)
	{
		loaders.emplace_back([&]()
		{
			for (int i = 0; i < 20; ++i)
			{
				// Each load has its own message stream. The threads share just the file bytes,
				// which they only read, and the atomic counter.
				CMessageStream	m;
				if (Read(file, m) != nullptr)
					loaded.fetch_add(1);
			}
		});
	}
	for (std::thread &t : loaders)
		t.join();
	// The reader is stopped only after all loaders have joined, so it watches them to the end.
	// Joining it before setting the flag would wait forever.
	done.store(true);
	reader.join();
	// Four threads with 20 loads each make 80, so not one load may fail.
	EXPECT_EQ(loaded.load(), 80u);
	EXPECT_EQ(changed.load(), 0u);
}

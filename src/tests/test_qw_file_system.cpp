// The runtime's file system over Godot's files, against a "res://" folder of
// the stand-in: path forms and their confinement to "res://", open modes,
// streams, refused operations, directory chains, pack resolution, and the
// runtime's resource handlers reading pack files through it.
#include "qw_godot_runtime_test.h"

#include "internal/qw_file_system.h"
#include "internal/qw_startup.h"

#include "ge_mesh_import.h"
#include "ge_rectangle_list.h"
#include "kr_file.h"
#include "kr_kernel.h"
#include "kr_mem.h"
#include "kr_resources.h"
#include "ps_resource_font_metrics.h"
#include "ps_resource_vector_field.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace Flarewisp;

namespace
{
	class FileSystemTest : public QwGodotTest::CRuntimeTest
	{
	protected:
		void	SetUp() override
		{
			m_Folder.Write("res://a/b.qwfx", "0123456789");
			CRuntimeTest::SetUp();
		}

		std::string	ReadAll(const PFileStream &stream)
		{
			std::string	bytes(64, '\0');
			bytes.resize(stream->Read(bytes.data(), bytes.size()));
			return bytes;
		}

	};

	const std::string	kCannotOpen = "Notify|src/integration/engine/qw_logs|[Godot] QWFileStream: Open: cannot open '";
}

TEST_F(FileSystemTest, PhysicalPathsAreGodotPathsBelowResOnly)
{
	const struct
	{
		const char	*m_Path;
		bool		m_Opens;
	} rows[] =
	{
		{ "res://a/b.qwfx", true },
		{ "res:/a/b.qwfx", true },			// the kernel's normal form of "res://"
		{ "res://a/./c/../b.qwfx", true },
		{ "res://a\\b.qwfx", true },
		{ "/abs/x", false },
		{ "a/b.qwfx", false },
		{ "res://missing.qwfx", false },
		{ "res://../x", false },
		{ "res://a/../../x", false },
		{ "res:///etc/passwd", false },
		{ "res://a", false },				// a folder is no file
		{ "res://", false },
	};
	for (const auto &row : rows)
	{
		const CString	path(row.m_Path);
		const PFileStream	stream = m_FileSystem->OpenStream(path, Open_Read, true);
		EXPECT_EQ(stream != nullptr, row.m_Opens) << row.m_Path;
		EXPECT_EQ(m_FileSystem->Exists(path, true), row.m_Opens) << row.m_Path;
		const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
		if (row.m_Opens)
		{
			EXPECT_EQ(ReadAll(stream), "0123456789") << row.m_Path;
			EXPECT_STREQ(stream->Path().Str(), row.m_Path);		// as given, before the repair
			EXPECT_TRUE(errors.empty()) << row.m_Path;
		}
		else
			EXPECT_EQ(errors, std::vector<std::string>{ kCannotOpen + row.m_Path + "'|" }) << row.m_Path;
	}
	EXPECT_FALSE(m_FileSystem->Exists(CString(), true));
	EXPECT_EQ(m_FileSystem->OpenStream(CString("res://a/b.qwfx"), EOpenMode(4), true), nullptr);

	// ToGodotPath: "res://" paths in their normal form, others unchanged or
	// joined to the pack root, nothing that leaves "res://".
	m_FileSystem->SetPackRoot(godot::String("res://fx"));
	const struct
	{
		const char	*m_Path;
		bool		m_Prefix;
		const char	*m_Godot;
	} conversions[] =
	{
		{ "res://a/b.qwfx", false, "res://a/b.qwfx" },
		{ "res:/a/b.qwfx", true, "res://a/b.qwfx" },
		{ "res://../x", false, "" },
		{ "textures/smoke.png", true, "res://fx/textures/smoke.png" },
		{ "../shared/smoke.png", true, "res://shared/smoke.png" },
		{ "../../x", true, "" },
		{ "textures/smoke.png", false, "textures/smoke.png" },
		{ "/abs/x", false, "/abs/x" },
	};
	for (const auto &row : conversions)
		EXPECT_EQ(m_FileSystem->ToGodotPath(CString(row.m_Path), row.m_Prefix).utf8().get_data(), std::string(row.m_Godot)) << row.m_Path;
	m_FileSystem->SetPackRoot(godot::String());
}

// What a program outside Godot is handed: the project folder's path on the
// system, whichever spelling of "res://" the runtime holds.
TEST_F(FileSystemTest, SystemPathsAreTheProjectFolderOnTheSystem)
{
	const std::string	root = m_Folder.Root();
	const struct { const char *m_Path; std::string m_System; } rows[] =
	{
		{ "res://a/b.qwfx", root + "/a/b.qwfx" },
		{ "res:/a/./c/../b.qwfx", root + "/a/b.qwfx" },
		{ "res://", root + "/" },
		{ "/abs/x", "/abs/x" },
		{ "a/b.qwfx", "a/b.qwfx" },
		{ "res://../x", "" },
	};
	for (const auto &row : rows)
		EXPECT_EQ(std::string(m_FileSystem->SystemPath(CString(row.m_Path)).Str()), row.m_System) << row.m_Path;
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());
}

TEST_F(FileSystemTest, OpenModesAreGodotsModes)
{
	const CString	path("res://modes.bin");
	const u32		generation = m_FileSystem->ResolutionGeneration();
	// Read and read-write need the file; neither creates it.
	EXPECT_EQ(m_FileSystem->OpenStream(path, Open_Read, true), nullptr);
	EXPECT_EQ(m_FileSystem->OpenStream(path, Open_ReadWrite, true), nullptr);
	EXPECT_FALSE(m_Folder.IsFile("res://modes.bin"));
	EXPECT_EQ(QwGodotTest::TakeErrors().size(), 2u);
	EXPECT_EQ(m_FileSystem->ResolutionGeneration(), generation);

	// Write creates, and cannot read back.
	PFileStream	stream = m_FileSystem->OpenStream(path, Open_Write, true);
	ASSERT_NE(stream, nullptr);
	EXPECT_NE(m_FileSystem->ResolutionGeneration(), generation);
	EXPECT_EQ(stream->Write("abcdef", 6), 6u);
	EXPECT_TRUE(stream->Seek(0, SeekSet));
	EXPECT_EQ(ReadAll(stream), "");
	stream = nullptr;
	EXPECT_EQ(m_Folder.Read("res://modes.bin"), "abcdef");

	// Read-write keeps the bytes; write-read truncates and reads back.
	stream = m_FileSystem->OpenStream(path, Open_ReadWrite, true);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(stream->Write("XY", 2), 2u);
	EXPECT_TRUE(stream->Seek(0, SeekSet));
	EXPECT_EQ(ReadAll(stream), "XYcdef");
	stream = m_FileSystem->OpenStream(path, Open_WriteRead, true);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(stream->SizeInBytes(), 0u);
	EXPECT_EQ(stream->Write("gh", 2), 2u);
	EXPECT_TRUE(stream->Seek(0, SeekSet));
	EXPECT_EQ(ReadAll(stream), "gh");
	// Closed: nothing is read or written any more, and the file is released.
	const u32	open = CFileStats::OpenedFiles();
	stream->Close();
	EXPECT_EQ(CFileStats::OpenedFiles(), open - 1);
	EXPECT_EQ(stream->Write("ij", 2), 0u);
	stream = nullptr;
	EXPECT_EQ(CFileStats::OpenedFiles(), open - 1);
	EXPECT_EQ(m_Folder.Read("res://modes.bin"), "gh");
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());
}

TEST_F(FileSystemTest, SeeksTellsAndShortReads)
{
	const PFileStream	stream = m_FileSystem->OpenStream(CString("res://a/b.qwfx"), Open_Read, true);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(stream->SizeInBytes(), 10u);
	char	buffer[100];
	EXPECT_EQ(stream->Read(buffer, sizeof(buffer)), 10u);
	EXPECT_TRUE(stream->Eof());
	EXPECT_TRUE(stream->Seek(10, SeekSet));
	EXPECT_FALSE(stream->Eof());
	EXPECT_TRUE(stream->Seek(-4, SeekCur));
	EXPECT_EQ(stream->Tell(), 6u);
	EXPECT_FALSE(stream->Seek(0, ESeekMode(2)));		// from the end: refused
	EXPECT_FALSE(stream->Seek(-1, SeekSet));
	EXPECT_FALSE(stream->Seek(-7, SeekCur));
	EXPECT_EQ(stream->Tell(), 6u);
	EXPECT_EQ(stream->Read(buffer, 4), 4u);
	EXPECT_EQ(std::string(buffer, 4), "6789");
	EXPECT_TRUE(stream->Flush());

	// Time stamps: the file's last change as Godot gives it (to the second),
	// for all three, by its path and through its stream; a missing file has
	// none, and the record stays.
	const auto	changed = std::filesystem::file_time_type::clock::now() - std::chrono::hours(30);
	std::filesystem::last_write_time(m_Folder.Path("res://a/b.qwfx"), changed);
	const u64	seconds = u64(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(changed).time_since_epoch()).count());
	SFileTimes	times;
	EXPECT_TRUE(m_FileSystem->FileTimestamps(CString("res://a/b.qwfx"), times, true));
	EXPECT_EQ(times.m_Creation, 1000u * seconds);
	EXPECT_EQ(times.m_LastAccess, 1000u * seconds);
	EXPECT_EQ(times.m_LastWrite, 1000u * seconds);
	SFileTimes	streamed;
	stream->Timestamps(streamed);
	EXPECT_EQ(streamed.m_LastWrite, 1000u * seconds);
	times.m_Creation = 1;
	for (const char *missing : { "res://missing", "res://a", "/tmp" })
		EXPECT_FALSE(m_FileSystem->FileTimestamps(CString(missing), times, true)) << missing;
	EXPECT_EQ(times.m_Creation, 1u);
	QwGodotTest::TakeErrors();

	u32	size = 0;
	u8	*bytes = m_FileSystem->Bufferize(CString("res:/a/b.qwfx"), &size, true);
	ASSERT_NE(bytes, nullptr);
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), "0123456789");
	EXPECT_EQ(bytes[size], 0);
	Mem::_RawFree(bytes);
}

namespace
{
	class CCountingWalker : public CFileDirectoryWalker
	{
	public:
		CCountingWalker(IFileSystem *fileSystem) : CFileDirectoryWalker(fileSystem, CString("res://"), Flag_PhysicalRoot) {}
		void	OnFile(CFilePack *, const char *, u32) override { ++m_Entries; }
		bool	OnDirectory(CFilePack *, const char *, u32) override { ++m_Entries; return true; }
		u32		m_Entries = 0;
	};
}

// A bake replaces what an earlier one wrote: a file is deleted inside the
// project (by its Godot path, or its virtual path in a pack), a folder or a
// file elsewhere is not. Copies, folder deletes and walks are not available.
TEST_F(FileSystemTest, FilesAreDeletedInsideTheProjectAndCopiesAndWalksAreNotAvailable)
{
	const CString	file("res://a/b.qwfx");
	m_Folder.Write("res://a/d.qwfx", "d");
	m_FileSystem->MountPack(CString("res://a"), CString(), false);
	const u32	generation = m_FileSystem->ResolutionGeneration();
	EXPECT_TRUE(m_FileSystem->FileDelete(file, true));
	EXPECT_FALSE(m_Folder.IsFile("res://a/b.qwfx"));
	EXPECT_NE(m_FileSystem->ResolutionGeneration(), generation);
	EXPECT_FALSE(m_FileSystem->Exists(CString("b.qwfx"), false));
	EXPECT_TRUE(m_FileSystem->FileDelete(CString("d.qwfx"), false)) << "a virtual path";
	EXPECT_FALSE(m_Folder.IsFile("res://a/d.qwfx"));
	m_FileSystem->UnmountAllPacks();
	m_Folder.Write("res://a/b.qwfx", "0123456789");
	for (const char *refused : { "res://a", "res://missing.qwfx", "/tmp", "res://../a/b.qwfx" })
		EXPECT_FALSE(m_FileSystem->FileDelete(CString(refused), true)) << refused;
	EXPECT_TRUE(std::filesystem::is_directory(m_Folder.Path("res://a")));
	EXPECT_FALSE(m_FileSystem->FileCopy(file, CString("res://a/c.qwfx"), true));
	EXPECT_FALSE(m_FileSystem->DirectoryDelete(CString("res://a"), true));
	EXPECT_FALSE(m_FileSystem->DirectoryDeleteRecursive(CString("res://a"), true));
	EXPECT_TRUE(m_Folder.IsFile("res://a/b.qwfx"));
	EXPECT_FALSE(m_Folder.IsFile("res://a/c.qwfx"));
	QwGodotTest::TakeErrors();
	CCountingWalker	walker(m_FileSystem);
	walker.Walk();
	EXPECT_EQ(walker.m_Entries, 0u);
}

// What a path names, by Godot's own tests, for its Godot path or its virtual
// path in a pack: the mesh import's deletes of stale outputs go by it, so a
// stale bake in the project is deleted and a folder in its place refused.
TEST_F(FileSystemTest, FileKindsAreGodotsAndTheMeshImportDeletesByThem)
{
	m_FileSystem->MountPack(CString("res://a"), CString(), false);
	const struct { const char *m_Path; bool m_Physical; EFileKind m_Kind; } rows[] =
	{
		{ "res://a/b.qwfx", true, FileKind_Regular }, { "res://a", true, FileKind_Directory }, { "res://a/missing.qwfx", true, FileKind_None },
		{ "b.qwfx", false, FileKind_Regular }, { "res://../a/b.qwfx", true, FileKind_None }, { "/tmp", true, FileKind_None }, { "", true, FileKind_None },
	};
	for (const auto &row : rows)
		EXPECT_EQ(m_FileSystem->FileKind(CString(row.m_Path), row.m_Physical), row.m_Kind) << row.m_Path;
	m_FileSystem->UnmountAllPacks();

	m_Folder.Write("res://a/rock.ruvo", "stale");
	m_Folder.Write("res://a/rock.qwsa", "stale");
	CMessageStream	messages;
	EXPECT_TRUE(CMeshImportOut::DeleteFiles(m_FileSystem, CString("res://a"), CString("rock"), messages));
	EXPECT_EQ(messages.Count(), 0u);
	EXPECT_FALSE(m_Folder.IsFile("res://a/rock.ruvo"));
	EXPECT_FALSE(m_Folder.IsFile("res://a/rock.qwsa"));

	ASSERT_TRUE(std::filesystem::create_directories(m_Folder.Path("res://a/rock.qwan")));
	CMessageStream	refused;
	EXPECT_FALSE(CMeshImportOut::DeleteFiles(m_FileSystem, CString("res://a"), CString("rock"), refused));
	ASSERT_EQ(refused.Count(), 1u);
	EXPECT_EQ(std::string(refused[0].m_Text.Str()), "[Mesh] refusing to delete \"res:/a/rock.qwan\": not a regular file");
	EXPECT_TRUE(m_Folder.IsDirectory("res://a/rock.qwan"));
	QwGodotTest::TakeErrors();
}

// Object files are written beside their target and moved over it: moves
// work inside the project, replacing the target, and nowhere else.
TEST_F(FileSystemTest, MovesStayInsideTheProject)
{
	m_Folder.Write("res://a/b.qwfx", "new");
	m_Folder.Write("res://a/c.qwfx", "old");
	EXPECT_TRUE(m_FileSystem->FileMove(CString("res://a/b.qwfx"), CString("res://a/c.qwfx"), true));
	EXPECT_EQ(m_Folder.Read("res://a/c.qwfx"), "new");
	EXPECT_FALSE(m_Folder.IsFile("res://a/b.qwfx"));
	struct SCase { const char *m_From; const char *m_To; };
	for (const SCase &c : { SCase{ "res://a/c.qwfx", "/tmp/qw_moved.qwfx" }, SCase{ "res://a/c.qwfx", "res://../c.qwfx" },
							SCase{ "res://a/missing.qwfx", "res://a/d.qwfx" } })
		EXPECT_FALSE(m_FileSystem->FileMove(CString(c.m_From), CString(c.m_To), true)) << c.m_From << " -> " << c.m_To;
	EXPECT_EQ(m_Folder.Read("res://a/c.qwfx"), "new");
	QwGodotTest::TakeErrors();
}

// What a bake writes is read again by the runtime's caches: each file the
// file system changed (written, once its stream closes; moved, in both
// places; deleted) is noted once, in Godot's form, until taken. Reading
// changes nothing.
TEST_F(FileSystemTest, TheFilesItChangesAreNotedUntilTaken)
{
	QWFileSystemController	*controller = QWFileSystemController::Of(m_FileSystem);
	ASSERT_NE(controller, nullptr);
	controller->TakeChangedFiles();
	EXPECT_NE(m_FileSystem->OpenStream(CString("res://a/b.qwfx"), Open_Read, true), nullptr);
	EXPECT_EQ(controller->TakeChangedFiles().Count(), 0u);

	PFileStream	written = m_FileSystem->OpenStream(CString("res:/a/new.ruvo"), Open_Write, true);
	ASSERT_NE(written, nullptr);
	EXPECT_EQ(controller->TakeChangedFiles().Count(), 0u) << "not before its bytes are all there";
	written->Write("x", 1);
	written->Close();
	written = nullptr;
	EXPECT_TRUE(m_FileSystem->FileMove(CString("res://a/b.qwfx"), CString("res://a/moved.qwfx"), true));
	EXPECT_TRUE(m_FileSystem->FileDelete(CString("res://a/new.ruvo"), true));
	const TArray<CString>	changed = controller->TakeChangedFiles();
	std::vector<std::string>	paths;
	for (const CString &path : changed)
		paths.push_back(path.Str());
	EXPECT_EQ(paths, (std::vector<std::string>{ "res://a/new.ruvo", "res://a/b.qwfx", "res://a/moved.qwfx" }));
	EXPECT_EQ(controller->TakeChangedFiles().Count(), 0u);
}

TEST_F(FileSystemTest, DirectoryChainsAreMadeUnderResOnly)
{
	// One level at a time (Godot's make_dir makes no parents): fx, fx/a, fx/a/b.
	const u32	generation = m_FileSystem->ResolutionGeneration();
	EXPECT_TRUE(m_FileSystem->CreateDirectoryChainIFN(CString("fx/a/b"), false));
	EXPECT_TRUE(m_Folder.IsDirectory("res://fx/a/b"));
	EXPECT_NE(m_FileSystem->ResolutionGeneration(), generation);
	const u32	made = m_FileSystem->ResolutionGeneration();
	EXPECT_TRUE(m_FileSystem->CreateDirectoryChainIFN(CString("fx/a/b"), false));
	EXPECT_EQ(m_FileSystem->ResolutionGeneration(), made);
	EXPECT_TRUE(m_FileSystem->CreateDirectoryChainIFN(CString("res://fx/c/d"), true));
	EXPECT_TRUE(m_FileSystem->CreateDirectoryChainIFN(CString("res:/fx/e"), true));
	EXPECT_TRUE(m_FileSystem->CreateDirectoryChainIFN(CString("res://fx/f"), false));
	EXPECT_TRUE(m_Folder.IsDirectory("res://fx/c/d"));
	EXPECT_TRUE(m_Folder.IsDirectory("res://fx/e"));
	EXPECT_TRUE(m_Folder.IsDirectory("res://fx/f"));
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());

	// Refused: a physical path outside "res://" (never made on the system),
	// anything that climbs above "res://", and a file in the way.
	const std::string	outside = m_Folder.Root() + "_outside/x";
	const std::string	failed = "Notify|src/integration/engine/qw_logs|[Godot] CreateDirectoryChainIFN: Failed to create directory ";
	const struct
	{
		std::string	m_Path;
		bool		m_Physical;
		std::string	m_Logged;
	} refused[] =
	{
		{ outside, true, outside },
		{ "../x", false, "../x" },
		{ "res://../x", true, "res://../x" },
		{ "res://a/b.qwfx/sub", true, "res://a/b.qwfx" },
	};
	for (const auto &row : refused)
	{
		EXPECT_FALSE(m_FileSystem->CreateDirectoryChainIFN(CString(row.m_Path.c_str()), row.m_Physical)) << row.m_Path;
		EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ failed + row.m_Logged + "|" }) << row.m_Path;
	}
	std::error_code	error;
	EXPECT_FALSE(std::filesystem::exists(m_Folder.Root() + "_outside", error));
}

TEST_F(FileSystemTest, VirtualPathsResolveThroughMountedPacks)
{
	m_Folder.Write("res://pack/textures/smoke.png", "png");
	const PFilePack	pack = m_FileSystem->MountPack(CString("res://pack"), CString(), false);
	ASSERT_NE(pack, nullptr);
	PFilePack	found;
	EXPECT_STREQ(m_FileSystem->PhysicalPath(CString("textures/smoke.png"), Open_Read, &found).Str(), "res://pack/textures/smoke.png");
	EXPECT_EQ(found, pack);
	EXPECT_TRUE(m_FileSystem->Exists(CString("textures/smoke.png"), false));
	EXPECT_FALSE(m_FileSystem->Exists(CString("textures/fire.png"), false));
	EXPECT_STREQ(m_FileSystem->PhysicalPath(CString("../a/b.qwfx"), Open_Read, &found).Str(), "");

	const PFileStream	stream = m_FileSystem->OpenStream(CString("textures/smoke.png"), Open_Read, false);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(ReadAll(stream), "png");
	EXPECT_EQ(stream->Pack(), pack);
	EXPECT_STREQ(stream->Path().Str(), "res://pack/textures/smoke.png");
	EXPECT_EQ(m_FileSystem->OpenStream(CString("textures/fire.png"), Open_Read, false), nullptr);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ kCannotOpen + "textures/fire.png'|" });

	// A creating write lands in the pack, and the next resolution sees the file.
	const PFileStream	created = m_FileSystem->OpenStream(CString("textures/new.png"), Open_Write, false);
	ASSERT_NE(created, nullptr);
	EXPECT_TRUE(m_Folder.IsFile("res://pack/textures/new.png"));
	EXPECT_TRUE(m_FileSystem->Exists(CString("textures/new.png"), false));
	m_FileSystem->UnmountPack(pack.Get());
}

// What an effect names by pack-relative paths (the host's resources sample:
// an atlas, a vector field, a font's metrics) loads through the runtime's own
// handlers over Godot's files; the same path flagged physical names no file.
TEST_F(FileSystemTest, ResourcesLoadByPackPathsThroughTheRuntimesHandlers)
{
	const std::string	kSample = std::string(QW_HOST_SAMPLES_DIR) + "/resources/";
	for (const char *name : { "tiles.qwat", "wind.qwvf", "glyphs.qwfm" })
	{
		std::ifstream	file(kSample + name, std::ios::binary);
		ASSERT_TRUE(file.good()) << kSample << name;
		m_Folder.Write(std::string("res://pack/resources/") + name, std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
	}
	const PFilePack	pack = m_FileSystem->MountPack(CString("res://pack"), CString(), true);
	ASSERT_NE(pack, nullptr);
	CResourceManager	*manager = CResourceManager::Instance();
	ASSERT_NE(manager, nullptr);
	CMessageStream		messages;
	{
		const TResourcePtr<CRectangleList>	atlas = manager->Load<CRectangleList>(CString("resources/tiles.qwat"), false, SResourceLoadControl(), messages);
		const TResourcePtr<CVectorField>	field = manager->Load<CVectorField>(CString("resources/wind.qwvf"), false, SResourceLoadControl(), messages);
		const TResourcePtr<CFontMetrics>	font = manager->Load<CFontMetrics>(CString("resources/glyphs.qwfm"), false, SResourceLoadControl(), messages);
		ASSERT_TRUE(atlas && field && font);
		EXPECT_EQ(atlas->RectangleCount(), 4u);
		EXPECT_EQ(field->m_Dimensions, CUint4(1, 1, 1, 1));
		EXPECT_EQ(font->GetCharAdvance('A'), 1.5f);
		EXPECT_FALSE(messages.HasErrors());
		// Physical paths in Godot are "res://" ones.
		EXPECT_EQ(manager->Load<CRectangleList>(CString("res://pack/resources/tiles.qwat"), true, SResourceLoadControl(), messages).Get(), atlas.Get());
		EXPECT_FALSE(manager->Load<CRectangleList>(CString("resources/tiles.qwat"), true, SResourceLoadControl(), messages));
	}
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());
	m_FileSystem->UnmountPack(pack.Get());
}

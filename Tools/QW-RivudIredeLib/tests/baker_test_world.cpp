/*
 * Gives each baker test a disposable environment in the temporary folder. A world creates a root
 * folder, mounts its pack and stacks resources, object context and cookery on top, each using the
 * one before; teardown runs the other way. A test starts the libraries, writes sources and
 * configurations into the pack, adds targets, calls Start to register ovens, then bakes and
 * inspects the output folder. The bake log is process-wide, so one capture object at a time can
 * own it.
 */
#include "baker_test_world.h"

#include "RivudIrede_Oven_Font.h"
#include "RivudIrede_Oven_HBO.h"
#include "RivudIrede_Oven_Particle.h"
#include "RivudIrede_Oven_StraightCopy.h"
#include "RivudIrede_Oven_Texture.h"
#include "RivudIrede_Oven_TextureAtlas.h"
#include "RivudIrede_Oven_VectorField.h"

#include "hbo_internals.h"
#include "hbo_module.h"
#include "im_imaging.h"
#include "im_resource.h"
#include "ps_particles.h"
#include "kr_path.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QwBakerTest
{
	std::string	SystemFont(const char *name)
	{
		return std::string("/usr/share/fonts/truetype/dejavu/") + name;
	}

	std::string	FixtureFont(const char *name)
	{
		return std::string(QW_BAKER_TEST_DIR) + "/fixtures/fonts/" + name;
	}

	std::string	CorpusFont(const char *name)
	{
		return std::string(QW_BAKER_TEST_DIR) + "/fuzz/corpus/font_bake/" + name;
	}

	std::string	CorpusFolder(const char *name)
	{
		return std::string(QW_BAKER_TEST_DIR) + "/fuzz/corpus/" + name + "/";
	}

	std::string	ReadFile(const std::string &path)
	{
		// A missing file yields the same empty string as an empty one; FileExists tells them
		// apart.
		std::ifstream		file(path, std::ios::binary);
		std::ostringstream	text;
		text << file.rdbuf();
		return text.str();
	}

	bool	FileExists(const std::string &path)
	{
		struct stat	st;
		return stat(path.c_str(), &st) == 0;
	}

	void	WriteFile(const std::string &path, const std::string &bytes)
	{
		// This overload throws when a folder cannot be created. Existing folders are fine, and the
		// file's old contents are truncated below.
		std::filesystem::create_directories(std::filesystem::path(path).parent_path());
		std::ofstream	file(path, std::ios::binary | std::ios::trunc);
		file.write(bytes.data(), std::streamsize(bytes.size()));
	}

	void	SetFileTime(const std::string &path, long long seconds)
	{
		// The first entry is the access time, the second the modification time; zero nanoseconds
		// put both on a whole second.
		const struct timespec	times[2] = { { time_t(seconds), 0 }, { time_t(seconds), 0 } };
		ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
	}

	std::vector<std::string>	Messages(const CMessageStream &messages)
	{
		static const char	*kLevels[] = { "I:", "W:", "E:" };
		std::vector<std::string>	out;
		// The level is used directly as the table index, so a level 2 message "x" comes out as
		// "E:x".
		for (u32 i = 0; i < messages.Count(); ++i)
			out.push_back(std::string(kLevels[messages[i].m_Level]) + messages[i].m_Text.Str());
		return out;
	}

	//----------------------------------------------------------------------------

	CBakerLibraries::CBakerLibraries()
	{
		// Each step runs only if the one before succeeded, and the baker's classes come last
		// because they register over the started libraries. The destructor undoes the steps in
		// reverse.
		m_Ok = BaseObject::Startup(CQWBaseObject::Config()) && CQWParticles::Startup(CQWParticlesBase::Config()) && RegisterBakerClasses();
	}

	CBakerLibraries::~CBakerLibraries()
	{
		UnregisterBakerClasses();
		CQWParticles::Shutdown();
		BaseObject::Shutdown();
	}

	CBakeLogFile::CBakeLogFile()
	{
		// A writable array, since mkstemp replaces the X characters in place. The descriptor is
		// closed at once because the log opens the file by path itself.
		char	path[] = "/tmp/qw_bakelog_XXXXXX";
		const int	fd = mkstemp(path);
		if (fd >= 0)
			close(fd);
		m_Path = path;
		EXPECT_TRUE(CBakeLog::Get().Open(CString(path), true));
	}

	CBakeLogFile::~CBakeLogFile()
	{
		// The log lets go of the file before it is removed.
		CBakeLog::Get().Close();
		unlink(m_Path.c_str());
	}

	void	CBakeLogFile::Clear()
	{
		EXPECT_TRUE(CBakeLog::Get().Open(CString(m_Path.c_str()), true));
	}

	//----------------------------------------------------------------------------

	void	ServeImages(CResourceManager &resources)
	{
		if (CImagesInternals::ResourceHandler() != nullptr)
			resources.Mapper().RegisterHandler<CImage>(CImagesInternals::ResourceHandler());
	}

	CString	BakedEffectName(void *, const CString &fileName)
	{
		// For example "fx/Fire.qwfx" becomes "fx/Fire.qwb"; the folder part stays. The unnamed
		// first parameter is there to fit the remap's function signature.
		CString	name(CFilePath::StripExtensionView(fileName.View()));
		name.AppendCStr(".qwb");
		return name;
	}

	CBakeWorld::CBakeWorld(std::unique_ptr<CFileSystem_LibC> fileSystem)
	:	m_FileSystem(fileSystem != nullptr ? std::move(fileSystem) : std::make_unique<CFileSystem_LibC>())
	{
		char	root[] = "/tmp/qw_bake_XXXXXX";
		// mkdtemp fills in the unique name; should it fail, a fixed folder name is used instead.
		m_Root = mkdtemp(root) != nullptr ? root : "/tmp/qw_bake_failed";
		// The pack folder exists before it is mounted, and the mount precedes the resource
		// manager, context and cookery built over this file system.
		std::filesystem::create_directories(m_Root + "/pack");
		m_FileSystem->MountPack(CString((m_Root + "/pack").c_str()), CString(), false);
		m_Resources = std::make_unique<CResourceManager>(m_FileSystem.get());
		ServeImages(*m_Resources);
		m_Context = std::make_unique<HBO::CContext>(m_Resources.get());
		m_Cookery = std::make_unique<CCookery>();
		m_Cookery->SetHBOContext(m_Context.get());
		m_Cookery->SetFlags(BakeFlag_Quiet);
	}

	CBakeWorld::~CBakeWorld()
	{
		// Users go before what they use: the cookery holds the context, the context the resources,
		// and the resources the file system. Resetting them in another order would leave raw
		// pointers to destroyed objects.
		m_Cookery.reset();
		m_Context->UnloadAllFiles();
		m_Context.reset();
		m_Resources.reset();
		m_FileSystem->UnmountAllPacks();
		// The error code overload reports a failed removal without throwing, which a destructor
		// must not do.
		std::error_code	ec;
		std::filesystem::remove_all(m_Root, ec);
	}

	std::string	CBakeWorld::OutPath(const std::string &target, const std::string &relative) const
	{
		// OutPath("pc") gives "<root>/out/pc", without a trailing slash; a relative path is joined
		// with one slash.
		return m_Root + "/out/" + target + (relative.empty() ? "" : "/" + relative);
	}

	void	CBakeWorld::WriteConfigs(const std::string &virtualPath, const std::vector<std::pair<std::string, std::string>> &objects)
	{
		std::string	text = "Version = 2.0.0.1;\n";
		u32			uid = 0x100;
		for (const auto &object : objects)
		{
			char	header[64];
			// UIDs count up from 0x100, so the first object gets $00000100 and the second
			// $00000101. The fixed part takes 13 characters, which leaves room for class names of
			// up to 50.
			snprintf(header, sizeof(header), "%s\t$%08X\n{\n", object.first.c_str(), uid++);
			text += header + object.second + "}\n";
		}
		Write(virtualPath, text);
	}

	void	CBakeWorld::AddTarget(const char *name)
	{
		ASSERT_TRUE(m_Cookery->AddTarget(CString(name), CString(OutPath(name).c_str())));
	}

	bool	CBakeWorld::Start(std::initializer_list<const char*> kinds)
	{
		// Configurations the test needs have to be in the pack before this call, as turning on
		// reads them.
		if (!m_Cookery->TurnOn())
			return false;
		for (const char *kind : kinds)
		{
			const std::string	k(kind);
			COven			*oven = nullptr;
			SOutputPathRemap	remap;
			std::vector<const char*>	extensions;
			// The comma operators keep each kind's oven and extensions in a single branch
			// statement. Extensions are given without a dot. Only "particle" sets a remap
			// function; the other kinds pass the default remap.
			if (k == "copy")
				oven = Mem::New<COven_StraightCopy>(), extensions = { "png", "txt", "qwri" };
			else if (k == "audio")
				oven = Mem::New<COven_Audio>(), extensions = { "wav", "ogg" };
			else if (k == "material")
				oven = Mem::New<COven_Material>(), extensions = { "qwma" };
			else if (k == "font")
				oven = Mem::New<COven_Font>(), extensions = { "ttf", "otf" };
			else if (k == "hbo")
				oven = Mem::New<COven_HBO>(), extensions = { "qwan", "qwsa" };
			else if (k == "particle")
				oven = Mem::New<COven_Particle>(), extensions = { "qwfx" }, remap.m_Function = &BakedEffectName;
			else if (k == "texture")
				oven = Mem::New<COven_Texture>(), extensions = { "dds", "png", "jpg", "jpeg", "tga", "tif", "tiff", "pkm", "pvr", "hdr", "qwtx" };
			else if (k == "atlas")
				oven = Mem::New<COven_TextureAtlas>(), extensions = { "qwat" };
			else if (k == "vectorfield")
				oven = Mem::New<COven_VectorField>(), extensions = { "fga", "qwvx" };
			// The returned index ties the extensions below to this oven. A failure here or there
			// ends Start at once, leaving ovens of earlier kinds added.
			const u32	index = m_Cookery->AddOven(oven);
			if (index == kInvalidIndex)
				return false;
			for (const char *extension : extensions)
			{
				if (!m_Cookery->AddExtension(CString(extension), index, remap))
					return false;
			}
		}
		return true;
	}
}

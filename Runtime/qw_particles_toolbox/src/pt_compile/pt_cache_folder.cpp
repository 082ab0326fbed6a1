// Where the cache lives: the temporary directory, the private folder of the
// user inside it, and the set-up of the cache targets of one compile.
#include "pt_bytecode_disk_cache.h"
#include "pt_cache_files.h"
#include "pt_particles_toolbox.h"

#include "kr_file.h"
#include "kr_log.h"
#include "kr_path.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Flarewisp
{
	void	SBytecodeCacheTarget::ReleaseTexts()
	{
		m_CacheFolder = CString();
		m_BaseName = CString();
		m_TargetName = CString();
		m_CommandLine = CString();
	}

	namespace BytecodeDiskCache
	{
		// lstat makes a link fail even when it leads to a suitable folder. The mask 077 covers all
		// rights of group and others: 0700 passes, 0750 does not.
		bool	IsPrivateFolder(const CString &path)
		{
			struct stat	st;
			if (path.Empty() || lstat(path.Str(), &st) != 0)
				return false;
			return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
		}

		// An empty string is the answer to every failure, and CBytecodeDiskCache::Setup takes it
		// as the sign that there is no private folder.
		CString	TempDirectory(const char *subFolder)
		{
			static const char	*const kVariables[] = { "TMPDIR", "TMP", "TEMP", "TEMPDIR" };
			const char	*value = nullptr;
			for (const char *name : kVariables)
			{
				value = getenv(name);
				if (value != nullptr)
					break;		// the first set one wins, even empty
			}
			CString	dir(value != nullptr ? value : "/tmp");
			CFilePath::Purify(dir);
			// A relative folder would move with the working folder.
			if (dir.Empty() || !CFilePath::IsAbsolute(dir.View()))
				return CString();
			// Without a subfolder the directory is returned as it is, neither created nor checked
			// for privacy, since a temporary directory is normally shared between users.
			if (subFolder == nullptr || subFolder[0] == '\0')
				return dir;
			CFilePath::JoinCStr(dir, subFolder);
			// A folder that already exists keeps its mode and has to pass the check below as it
			// stands.
			if (mkdir(dir.Str(), 0700) != 0 && errno != EEXIST)
				return CString();
			return IsPrivateFolder(dir) ? dir : CString();
		}

		CString	CacheDirectory()
		{
			// The user id gives each user a folder of their own. With one shared name, the second
			// user would find the first one's folder and IsPrivateFolder would refuse it.
			const CString	name = CString::Format("%s%u", kFolderPrefix, unsigned(geteuid()));
			return TempDirectory(name.Str());
		}
	}

	void	CBytecodeDiskCache::Clear()
	{
		// m_TimeoutMs is not reset, so a timeout set earlier survives Setup.
		m_RootPath = CString();
		m_Folder = CString();
		m_FileSystem = nullptr;
		m_FolderValid = false;
	}

	bool	CBytecodeDiskCache::Setup(const CString &rootPath, IFileSystem *fileSystem)
	{
		Clear();
		// Comes after Clear, so a refused set-up leaves no folder or path of the previous one. An
		// empty root path gets through, but FillTarget then refuses every target.
		if (!rootPath.Empty() && fileSystem == nullptr)
			return false;
		m_RootPath = rootPath;
		m_FileSystem = fileSystem;
		m_Folder = BytecodeDiskCache::CacheDirectory();
		m_FolderValid = !m_Folder.Empty();
		if (!m_FolderValid)
		{
			// Compiles still run, in the working folder, but keep nothing.
			if (fileSystem != nullptr)
				m_Folder = fileSystem->PhysicalPath(CString("."), Open_Read, nullptr);
			if (m_Folder.Empty())
			{
				char	cwd[4096];
				if (getcwd(cwd, sizeof(cwd)) != nullptr)
					m_Folder = CString(cwd);
			}
			CLog::Log(LogLevel_Warning, ParticlesToolbox::LogClass(), "%s", kNoFolderWarning);
		}
		// True even without a private folder. If m_Folder is empty too, it is MakeFileNames that
		// later fails the compile.
		return true;
	}

	bool	CBytecodeDiskCache::FillTarget(SBytecodeCacheTarget &outTarget, const CString &targetName, const CString &commandLine,
										   const SBytecodeCompileDelegate &compileDelegate, const SBytecodeKeyDelegate &keyDelegate,
										   bool keepResults, bool keepSource) const
	{
		if (m_FileSystem == nullptr || m_RootPath.Empty())
			return false;
		// The target name becomes part of file names inside the folder.
		const CStringView	name = targetName.View();
		for (u32 i = 0; i < name.Length(); ++i)
			if (name.Data()[i] == '/' || name.Data()[i] == '\\')
				return false;
		outTarget.m_FileSystem = m_FileSystem;
		// Reduced to the bare name because it becomes part of a file name: "Effects/Fire.ext"
		// gives "Fire".
		outTarget.m_BaseName = CString(CFilePath::StripExtensionView(CFilePath::FilenameView(m_RootPath.View())));
		outTarget.m_TargetName = targetName;
		outTarget.m_CommandLine = commandLine;
		outTarget.m_CompileDelegate = compileDelegate;
		outTarget.m_KeyDelegate = keyDelegate;
		// With neither a command line nor a delegate there is nothing to run, so the target gets
		// no folder and Compile returns true early with no bytes.
		const bool	compiles = !commandLine.Empty() || !compileDelegate.Empty();
		outTarget.m_CacheFolder = compiles ? m_Folder : CString();
		outTarget.m_TimeoutMs = m_TimeoutMs;
		// Results are kept only in the private folder; in the fallback folder Compile deletes them
		// after reading.
		outTarget.m_KeepResults = keepResults && m_FolderValid;
		outTarget.m_KeepSource = keepSource;
		// Tells EnsureFolder whether to create and check the folder as private or merely to
		// require that it exists.
		outTarget.m_PrivateFolder = m_FolderValid;
		return true;
	}
}

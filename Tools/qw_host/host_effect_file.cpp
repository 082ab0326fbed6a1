#include "host_effect_file.h"

#include "ps_project_settings.h"

#include "hbo_context.h"
#include "kr_mem.h"
#include "kr_path.h"
#include "kr_resources.h"
#include "kr_stream.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QwHost
{
	namespace
	{
		// The reason a file of that mode is no effect file; null for a regular file.
		const char	*_NotARegularFile(mode_t mode)
		{
			if (S_ISREG(mode))
				return nullptr;
			if (S_ISDIR(mode))
				return "is a folder, not an effect file";
			return "is not a regular file (a pipe, a device or a socket)";
		}

		bool	_IsRegularFile(const CString &path)
		{
			struct stat	st;
			return stat(path.Data(), &st) == 0 && S_ISREG(st.st_mode);
		}

		// The resolved root a project in `folder` names with `rootDir`; false
		// when it climbs above the folder, is absolute or does not exist.
		bool	_ProjectRoot(const CString &folder, const CString &rootDir, CString &outRoot)
		{
			CString	relative(rootDir);
			CFilePath::Purify(relative);
			if (CFilePath::IsAbsolute(relative.View()) || CFilePath::ClimbsAboveRoot(relative.View()))
				return false;
			CString	root(folder);
			if (!relative.Empty())
				CFilePath::JoinString(root, relative);
			char	resolved[PATH_MAX];
			if (realpath(root.Data(), resolved) == nullptr)
				return false;
			outRoot = CString(resolved);
			return true;
		}

		// The path of `full` below the folder `root` (both resolved), or empty
		// when it does not lie below it.
		CString	_PathBelow(const CString &root, const CString &full)
		{
			const CStringView	r = root.View();
			const CStringView	f = full.View();
			const u32			prefix = r.Length() == 1 ? 0 : r.Length();		// "/" holds everything
			if (f.Length() <= prefix + 1 || memcmp(f.Data(), r.Data(), prefix) != 0 || f[prefix] != '/')
				return CString();
			return CString(CStringView(f.Data() + prefix + 1, f.Length() - prefix - 1));
		}
	}

	bool	CheckRegularFile(const char *path, FILE *errors)
	{
		struct stat	st;
		if (stat(path, &st) != 0)
		{
			fprintf(errors, "qw_host: cannot read \"%s\": %s\n", path, strerror(errno));
			return false;
		}
		if (const char *reason = _NotARegularFile(st.st_mode))
		{
			fprintf(errors, "qw_host: \"%s\" %s\n", path, reason);
			return false;
		}
		return true;
	}

	bool	ReadEffectFile(const char *path, TArray<u8> &out, FILE *errors)
	{
		if (!CheckRegularFile(path, errors))
			return false;
		// Never blocking, should the path have become a pipe since: the open
		// file is checked again.
		const int	fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		struct stat	st;
		if (fd < 0 || fstat(fd, &st) != 0)
		{
			fprintf(errors, "qw_host: cannot read \"%s\": %s\n", path, strerror(errno));
			if (fd >= 0)
				close(fd);
			return false;
		}
		if (const char *reason = _NotARegularFile(st.st_mode))
		{
			fprintf(errors, "qw_host: \"%s\" %s\n", path, reason);
			close(fd);
			return false;
		}
		if (u64(st.st_size) > kMaxEffectBytes)
		{
			fprintf(errors, "qw_host: cannot read \"%s\": larger than %u bytes\n", path, kMaxEffectBytes);
			close(fd);
			return false;
		}
		FILE	*f = fdopen(fd, "rb");
		if (f == nullptr)
		{
			fprintf(errors, "qw_host: cannot read \"%s\": %s\n", path, strerror(errno));
			close(fd);
			return false;
		}
		bool	ok = true;
		bool	tooLarge = false;
		u8		chunk[16384];
		size_t	n;
		while (ok && (n = fread(chunk, 1, sizeof(chunk), f)) > 0)
		{
			tooLarge = out.Count() + n > kMaxEffectBytes;		// grown since the check
			ok = !tooLarge && out.PushBack(TMemoryView<const u8>(chunk, u32(n))) != kInvalidIndex;
		}
		const bool	readError = ferror(f) != 0;
		ok = ok && !readError;
		fclose(f);
		if (tooLarge)
			fprintf(errors, "qw_host: cannot read \"%s\": larger than %u bytes\n", path, kMaxEffectBytes);
		else if (!ok)
			fprintf(errors, "qw_host: cannot read \"%s\": %s\n", path, readError ? "read error" : "out of memory");
		return ok;
	}

	CEffectFolder::~CEffectFolder()
	{
		Close();
	}

	void	CEffectFolder::Close()
	{
		if (m_Context != nullptr)
			Mem::Delete(m_Context);
		m_Context = nullptr;
		m_Manager = nullptr;
		if (m_Pack != nullptr)
			File::DefaultFileSystem()->UnmountPack(m_Pack.Get());
		m_Pack = nullptr;
		if (!m_ProjectFile.Empty())
			CProjectSettings::ResetGlobals();
		m_ProjectFile = CString();
		m_Name = CString();
		m_Folder = CString();
	}

	bool	CEffectFolder::_ApplyProject(const CString &full, FILE *errors)
	{
		// From the effect's folder up to "/": the first project whose root
		// holds the effect.
		CString	folder(CFilePath::DirectoryView(full.View()));
		for (;;)
		{
			if (folder.Empty())
				folder = CString("/");
			CString	projectFile(folder);
			CFilePath::JoinCStr(projectFile, kProjectFileName);
			if (_IsRegularFile(projectFile))
			{
				TArray<u8>	bytes;
				if (!ReadEffectFile(projectFile.Data(), bytes, errors))
					return false;
				HBO::CContext	*context = Mem::New<HBO::CContext>();
				if (context == nullptr)
				{
					fprintf(errors, "qw_host: out of memory for the project file \"%s\"\n", projectFile.Data());
					return false;
				}
				bool	loaded = false;
				{
					CConstMemoryStream		stream(bytes.Data(), bytes.Count());
					const PProjectSettings	settings = CProjectSettings::LoadFromStream(stream, context, CString(kProjectFileName));
					CString	root;
					CString	name;
					loaded = settings != nullptr && settings->m_General != nullptr;
					if (loaded && _ProjectRoot(folder, settings->m_General->m_RootDir, root) && !(name = _PathBelow(root, full)).Empty())
					{
						settings->Apply();
						m_ProjectFile = projectFile;
						m_Folder = root;
						m_Name = name;
					}
				}
				context->UnloadAllFiles();
				Mem::Delete(context);
				if (!loaded)
				{
					fprintf(errors, "qw_host: \"%s\" is not a readable project file (truncated, corrupt or of another version)\n", projectFile.Data());
					return false;
				}
				if (!m_ProjectFile.Empty())
					return true;
			}
			if (folder == "/")
				return true;
			folder = CString(CFilePath::DirectoryView(folder.View()));
		}
	}

	bool	CEffectFolder::Open(const char *path, FILE *errors)
	{
		Close();
		char	full[PATH_MAX];
		if (realpath(path, full) == nullptr)
		{
			fprintf(errors, "qw_host: cannot read \"%s\": %s\n", path, strerror(errno));
			return false;
		}
		if (!_ApplyProject(CString(full), errors))
			return false;
		if (m_ProjectFile.Empty())
		{
			char	*slash = strrchr(full, '/');
			m_Name = CString(slash + 1);
			*slash = '\0';
			m_Folder = CString(full[0] != '\0' ? full : "/");
		}
		IFileSystem	*fs = File::DefaultFileSystem();
		m_Pack = fs != nullptr ? fs->MountPack(m_Folder, CString(), true) : nullptr;
		m_Manager = m_Pack != nullptr ? CResourceManager::Instance() : nullptr;
		m_Context = m_Manager != nullptr ? Mem::New<HBO::CContext>(m_Manager) : nullptr;
		if (m_Context == nullptr)
		{
			fprintf(errors, "qw_host: cannot open the folder of \"%s\"\n", path);
			return false;
		}
		return true;
	}
}

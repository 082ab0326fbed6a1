#include "host_effect_file.h"

#include "hbo_context.h"
#include "kr_mem.h"
#include "kr_resources.h"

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
		m_Name = CString();
		m_Folder = CString();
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
		char	*slash = strrchr(full, '/');
		m_Name = CString(slash + 1);
		*slash = '\0';
		m_Folder = CString(full[0] != '\0' ? full : "/");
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

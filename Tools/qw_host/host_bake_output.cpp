#include "host_bake_output.h"

#include "ps_effect.h"
#include "ps_effect_dependencies.h"
#include "ps_effect_loading.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_serializer.h"
#include "hbo_serializer_binary.h"
#include "kr_file.h"
#include "kr_mem.h"
#include "kr_path.h"
#include "kr_string_utils.h"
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
		// Whether the regular file at `path` is an object file the baker wrote
		// (its header's generator "BAKE", text or binary).
		bool	_IsBake(const char *path)
		{
			const int	fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
			if (fd < 0)
				return false;
			// The text header is read from its first 1024 bytes.
			u8				head[4096];
			const ssize_t	n = read(fd, head, sizeof(head));
			close(fd);
			if (n <= 0)
				return false;
			CConstMemoryStream		stream(head, u32(n));
			HBO::CSerializerQWBO	serializer;
			bool	binary = false;
			u32		format = 0, version = 0, generator = 0;
			return serializer.ReadHeader(stream, binary, format, version, generator) && generator == HBO::CSerializerBinary::kGeneratorBake;
		}

		// The deepest folder of `path` (absolute or not) that exists, for an
		// output that does not: false, naming it, when it is no folder.
		bool	_ParentsAreFolders(const char *output, FILE *errors)
		{
			CString	head(output);
			for (;;)
			{
				const CStringView	parent = CFilePath::DirectoryView(head.View());
				if (parent.Length() >= head.Length())
					return true;
				head = parent.Empty() ? CString(CFilePath::IsAbsolute(CStringView(output)) ? "/" : ".") : CString(parent);
				struct stat	st;
				if (stat(head.Data(), &st) == 0)
				{
					if (S_ISDIR(st.st_mode))
						return true;
					fprintf(errors, "qw_host: the output \"%s\" cannot be written: \"%s\" is not a folder\n", output, head.Data());
					return false;
				}
				if (errno != ENOENT && errno != ENOTDIR)
				{
					fprintf(errors, "qw_host: the output \"%s\" cannot be written: \"%s\": %s\n", output, head.Data(), strerror(errno));
					return false;
				}
				if (head == "/" || head == ".")
					return true;
			}
		}

		// What the bake reads at run time by pack path: every file its objects
		// name but the materials, which the bake carries compiled, and the
		// meshes it names by their sources (a mesh file no codec of the host
		// bakes): a runtime reads meshes only as baked files, which the bake
		// writes into the pack it is played from.
		struct SRuntimeFiles
		{
			TArray<CString>	m_Paths;

			bool	Add(const SResourceDependency &dependency)
			{
				CString	path(dependency.m_Path);
				CFilePath::Purify(path);
				const bool	material = dependency.m_Type == SResourceDependency::Type_Material || Strings::EndsWith(path.View(), CStringView(".qwma"));
				const bool	meshSource = dependency.m_Type == SResourceDependency::Type_Mesh && !Strings::EndsWith(path.View(), CStringView(".ruvo"));
				if (material || meshSource || path.Empty() || m_Paths.Contains(path))
					return true;
				return m_Paths.PushBack(path) != kInvalidIndex;
			}
		};

		bool	_IsRegularFileBelow(const CString &root, const CString &path)
		{
			if (CFilePath::IsAbsolute(path.View()) || CFilePath::ClimbsAboveRoot(path.View()))
				return false;
			CString	full(root);
			CFilePath::JoinString(full, path);
			struct stat	st;
			return stat(full.Data(), &st) == 0 && S_ISREG(st.st_mode);
		}
	}

	bool	CheckBakeOutput(const char *source, const char *output, FILE *errors)
	{
		struct stat	st;
		if (stat(output, &st) != 0)
		{
			if (errno == ENOENT || errno == ENOTDIR)
				return _ParentsAreFolders(output, errors);
			fprintf(errors, "qw_host: the output \"%s\" cannot be written: %s\n", output, strerror(errno));
			return false;
		}
		// The bake writes the output before anything else reads the source:
		// the source is never its own output.
		char	sourceFull[PATH_MAX];
		char	outFull[PATH_MAX];
		if (realpath(source, sourceFull) != nullptr && realpath(output, outFull) != nullptr && strcmp(sourceFull, outFull) == 0)
		{
			fprintf(errors, "qw_host: the output \"%s\" is the source itself\n", output);
			return false;
		}
		if (S_ISDIR(st.st_mode))
		{
			fprintf(errors, "qw_host: the output \"%s\" is a folder, not a file\n", output);
			return false;
		}
		if (!S_ISREG(st.st_mode))
		{
			fprintf(errors, "qw_host: the output \"%s\" is not a regular file (a pipe, a device or a socket)\n", output);
			return false;
		}
		// Whatever else it is (another source, a material, a file an effect
		// reads, any file of the user's), it is not the bake's to replace.
		if (!_IsBake(output))
		{
			fprintf(errors, "qw_host: the output \"%s\" exists and is not a bake: it is not replaced (a bake replaces only a bake)\n", output);
			return false;
		}
		return true;
	}

	bool	CheckPlayedSettings(const char *output, const CEffectFolder &folder, const SEffectPack &played, FILE *errors)
	{
		if (played.m_Settings == folder.m_Settings)
			return true;
		const CString	playedSettings = played.m_Settings.Describe();
		const CString	playedPack = DescribePack(played.m_Folder, played.m_ProjectFile);
		const CString	sourceSettings = folder.m_Settings.Describe();
		const CString	sourcePack = DescribePack(folder.m_Folder, folder.m_ProjectFile);
		fprintf(errors, "qw_host: the bake \"%s\" would play under %s (%s), but its source is baked under %s (%s): "
						"bake it into its source's pack, or into a pack of the same settings\n",
				output, playedSettings.Data(), playedPack.Data(), sourceSettings.Data(), sourcePack.Data());
		return false;
	}

	bool	CheckPlayedFiles(const char *output, const TArray<u8> &bytes, const CString &name, const CEffectFolder &folder, const SEffectPack &played,
							 FILE *errors)
	{
		// The paths its objects name, read from the file as it is: a load
		// as a runtime loads it would load those files from the pack open,
		// which is the source's.
		HBO::CContext	*context = Mem::New<HBO::CContext>(CResourceManager::Instance());
		if (context == nullptr)
		{
			fprintf(errors, "qw_host: out of memory for the bake \"%s\"\n", output);
			return false;
		}
		SRuntimeFiles	files;
		bool			read = false;
		{
			CConstMemoryStream		stream(bytes.Data(), bytes.Count());
			const PBaseObjectFile	file = context->LoadFile(stream, name, true);
			const PBaseObject		found = file != nullptr ? file->FindFirstObjectOfClass(CParticleEffect::m_Handler) : PBaseObject();
			const CParticleEffect	*effect = found != nullptr ? static_cast<const CParticleEffect*>(found.Get()) : nullptr;
			read = effect != nullptr &&
				   effect->GatherSourceResourceDependencies(TResourceDependencyCallback::Bind<SRuntimeFiles, &SRuntimeFiles::Add>(&files), TResourceObjectFilter());
		}
		context->UnloadAllFiles();
		Mem::Delete(context);
		if (!read)
		{
			fprintf(errors, "qw_host: the bake written for \"%s\" does not read back (the messages are above)\n", output);
			return false;
		}
		CString	missing;
		for (const CString &path : files.m_Paths)
		{
			if (_IsRegularFileBelow(played.m_Folder, path) || !_IsRegularFileBelow(folder.m_Folder, path))
				continue;
			missing.AppendString(CString::Format("%s\"%s\"", missing.Empty() ? "" : ", ", path.Data()));
		}
		if (missing.Empty())
			return true;
		fprintf(errors, "qw_host: the bake \"%s\" would play from the pack \"%s\", which lacks files it reads from its source's pack \"%s\": %s; "
						"copy them there first, or bake it into its source's pack\n",
				output, played.m_Folder.Data(), folder.m_Folder.Data(), missing.Data());
		return false;
	}

	CBakeStaging::~CBakeStaging()
	{
		if (!m_Staging.Empty())
		{
			IFileSystem	*fs = File::DefaultFileSystem();
			if (fs != nullptr)
				fs->DirectoryDeleteRecursive(m_Staging, true);
		}
		if (!m_Committed)
		{
			for (u32 i = m_Made.Count(); i-- > 0; )
				rmdir(m_Made[i].Data());
		}
	}

	bool	CBakeStaging::Setup(const CString &outFolder, const CString &outName, FILE *errors)
	{
		// The output's folders, from the outermost one missing.
		const CStringView	path = outFolder.View();
		for (u32 i = 1; i <= path.Length(); ++i)
		{
			if (i < path.Length() && path[i] != '/')
				continue;
			const CString	prefix(CStringView(path.Data(), i));
			struct stat	st;
			if (stat(prefix.Data(), &st) == 0)
				continue;
			if (errno != ENOENT || mkdir(prefix.Data(), 0755) != 0)
			{
				fprintf(errors, "qw_host: cannot create the output folder \"%s\": %s\n", prefix.Data(), strerror(errno));
				return false;
			}
			if (m_Made.PushBack(prefix) == kInvalidIndex)
			{
				rmdir(prefix.Data());
				fprintf(errors, "qw_host: out of memory for the output folder \"%s\"\n", prefix.Data());
				return false;
			}
		}
		char	pattern[PATH_MAX];
		const int	length = snprintf(pattern, sizeof(pattern), "%s/.%s.XXXXXX", outFolder.Data(), outName.Data());
		if (length < 0 || size_t(length) >= sizeof(pattern) || mkdtemp(pattern) == nullptr)
		{
			fprintf(errors, "qw_host: cannot create a folder beside the output in \"%s\": %s\n", outFolder.Data(), length < 0 || size_t(length) >= sizeof(pattern) ? "path too long" : strerror(errno));
			return false;
		}
		m_Staging = CString(pattern);
		m_Name = outName;
		return true;
	}

	bool	CBakeStaging::Commit(const char *outPath, FILE *errors)
	{
		const CString	staged = File();
		if (rename(staged.Data(), outPath) != 0)
		{
			fprintf(errors, "qw_host: cannot put the bake in place at \"%s\": %s\n", outPath, strerror(errno));
			return false;
		}
		m_Committed = true;
		return true;
	}
}

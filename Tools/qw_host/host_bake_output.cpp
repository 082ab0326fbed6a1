#include "host_bake_output.h"

#include "ps_effect.h"
#include "ps_effect_dependencies.h"
#include "ps_effect_loading.h"
#include "ps_layer_graph_compile_cache.h"
#include "ge_mesh_resource.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_serializer.h"
#include "hbo_serializer_binary.h"
#include "kr_file.h"
#include "kr_mem.h"
#include "kr_path.h"
#include "kr_string_utils.h"
#include "kr_resources.h"
#include "kr_message_stream.h"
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
					fprintf(errors, "qw_host: error: the output \"%s\" cannot be written: \"%s\" is not a folder\n", output, head.Data());
					return false;
				}
				if (errno != ENOENT && errno != ENOTDIR)
				{
					fprintf(errors, "qw_host: error: the output \"%s\" cannot be written: \"%s\": %s\n", output, head.Data(), strerror(errno));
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
		// writes into the pack it is played from. A mesh named outside any
		// pack is set apart: no runtime reads it.
		struct SRuntimeFiles
		{
			SBakeContents	&m_Out;

			bool	Add(const SResourceDependency &dependency)
			{
				CString	path(dependency.m_Path);
				CFilePath::Purify(path);
				const bool	material = dependency.m_Type == SResourceDependency::Type_Material || Strings::EndsWith(path.View(), CStringView(".qwma"));
				const bool	mesh = dependency.m_Type == SResourceDependency::Type_Mesh;
				if (material || path.Empty())
					return true;
				if (mesh && (CFilePath::IsAbsolute(path.View()) || CFilePath::ClimbsAboveRoot(path.View())))
					return m_Out.m_Outside.Contains(path) || m_Out.m_Outside.PushBack(path) != kInvalidIndex;
				if ((mesh && !Strings::EndsWith(path.View(), CStringView(".ruvo"))) || m_Out.m_Files.Contains(path))
					return true;
				return m_Out.m_Files.PushBack(path) != kInvalidIndex;
			}
		};

		// The kind of entry at the pack path `path` below `root`: none, a
		// regular file, or another kind (a folder, a pipe ...). A path that
		// would leave the root is none.
		enum EEntry { Entry_None, Entry_File, Entry_Other };
		EEntry	_EntryBelow(const CString &root, const CString &path)
		{
			if (CFilePath::IsAbsolute(path.View()) || CFilePath::ClimbsAboveRoot(path.View()))
				return Entry_None;
			CString	full(root);
			CFilePath::JoinString(full, path);
			struct stat	st;
			if (stat(full.Data(), &st) != 0)
				return errno == ENOENT || errno == ENOTDIR ? Entry_None : Entry_Other;
			return S_ISREG(st.st_mode) ? Entry_File : Entry_Other;
		}

		CString	_Below(const CString &root, const CString &path)
		{
			CString	full(root);
			CFilePath::JoinString(full, path);
			return full;
		}

		// Whether the regular files `a` and `b` hold the same bytes; false
		// when either does not read (or is no regular file by now).
		bool	_SameBytes(const CString &a, const CString &b)
		{
			const int	fa = open(a.Data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
			const int	fb = fa >= 0 ? open(b.Data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
			struct stat	sa, sb;
			bool	same = fb >= 0 && fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) && sa.st_size == sb.st_size;
			u8		ba[4096], bb[4096];
			while (same)
			{
				const ssize_t	na = read(fa, ba, sizeof(ba));
				ssize_t			nb = 0;
				while (na > 0 && nb < na)		// as many bytes of `b`
				{
					const ssize_t	n = read(fb, bb + nb, size_t(na - nb));
					if (n <= 0)
						break;
					nb += n;
				}
				same = na >= 0 && nb == (na > 0 ? na : 0) && memcmp(ba, bb, size_t(nb)) == 0;
				if (na <= 0)
					break;
			}
			if (fa >= 0)
				close(fa);
			if (fb >= 0)
				close(fb);
			return same;
		}

		// The mesh source a baked mesh's pack path is named after (its name
		// keeps the source's extension: "shape_mesh/box.qwgo.ruvo" of
		// "shape_mesh/box.qwgo"); empty for another name.
		CString	_MeshSource(const CString &baked)
		{
			const CStringView	name = baked.View();
			if (CFilePath::ExtensionView(name) != CStringView("ruvo"))
				return CString();
			const CStringView	source = CFilePath::StripExtensionView(name);
			return CFilePath::ExtensionView(source).Empty() ? CString() : CString(source);
		}

		// Whether the regular file `path` is a baked mesh that stores the
		// name of the mesh source `source` (every mesh of it is named so, as
		// the mesh oven names a generated mesh): one that bake wrote.
		bool	_StoresSource(const CString &path, const CString &source)
		{
			TArray<u8>	bytes;
			if (!ReadRegularFile(path.Data(), bytes, nullptr))
				return false;
			// A file of another kind is not read as a mesh (which would say why not).
			CConstMemoryStream	header(bytes.Data(), bytes.Count());
			if (!CResourceMesh::CheckFileHeader(header))
				return false;
			CConstMemoryStream		stream(bytes.Data(), bytes.Count());
			CMessageStream			messages;
			const PResourceMesh		mesh = CResourceMesh::NewFromStream(stream, messages);
			if (mesh == nullptr || mesh->Batches().Empty())
				return false;
			for (const PResourceMeshBatch &batch : mesh->Batches())
			{
				if (batch == nullptr || batch->m_Mesh == nullptr || batch->m_Mesh->Name() != source)
					return false;
			}
			return true;
		}

		void	_AppendQuoted(CString &list, const CString &path, const char *note = "")
		{
			list.AppendString(CString::Format("%s\"%s\"%s", list.Empty() ? "" : ", ", path.Data(), note));
		}

		// The folders of `folder` (absolute) that do not exist, made from the
		// outermost one missing, each appended to `made`; false with errno
		// set at the first that cannot be made.
		bool	_MakeFolders(const CString &folder, TArray<CString> &made)
		{
			const CStringView	path = folder.View();
			for (u32 i = 1; i <= path.Length(); ++i)
			{
				if (i < path.Length() && path[i] != '/')
					continue;
				const CString	prefix(CStringView(path.Data(), i));
				struct stat	st;
				if (stat(prefix.Data(), &st) == 0)
					continue;
				if (errno != ENOENT || mkdir(prefix.Data(), 0755) != 0)
					return false;
				if (made.PushBack(prefix) == kInvalidIndex)
				{
					rmdir(prefix.Data());
					errno = ENOMEM;
					return false;
				}
			}
			return true;
		}

		void	_RemoveFolders(const TArray<CString> &made)
		{
			for (u32 i = made.Count(); i-- > 0; )
				rmdir(made[i].Data());
		}
	}

	bool	ResolveBakeOutput(const char *output, CString &outPath, FILE *errors)
	{
		struct stat	st;
		outPath = CString(output);
		if (lstat(output, &st) != 0 || !S_ISLNK(st.st_mode))
			return true;
		// The link's own name is left as it is: the bake is the file it
		// leads to, which every check judged through it.
		char	resolved[PATH_MAX];
		if (realpath(output, resolved) == nullptr)
		{
			char		target[PATH_MAX];
			const ssize_t	n = readlink(output, target, sizeof(target) - 1);
			target[n > 0 ? n : 0] = '\0';
			fprintf(errors, "qw_host: error: the output \"%s\" is a link to \"%s\", which leads to no file (%s): a bake writes the file a link leads to\n",
					output, target, strerror(errno));
			return false;
		}
		outPath = CString(resolved);
		return true;
	}

	bool	CheckBakeOutput(const char *source, const char *output, FILE *errors)
	{
		struct stat	st;
		if (stat(output, &st) != 0)
		{
			if (errno == ENOENT || errno == ENOTDIR)
				return _ParentsAreFolders(output, errors);
			fprintf(errors, "qw_host: error: the output \"%s\" cannot be written: %s\n", output, strerror(errno));
			return false;
		}
		// The bake writes the output before anything else reads the source:
		// the source is never its own output.
		char	sourceFull[PATH_MAX];
		char	outFull[PATH_MAX];
		if (realpath(source, sourceFull) != nullptr && realpath(output, outFull) != nullptr && strcmp(sourceFull, outFull) == 0)
		{
			fprintf(errors, "qw_host: error: the output \"%s\" is the source itself\n", output);
			return false;
		}
		if (S_ISDIR(st.st_mode))
		{
			fprintf(errors, "qw_host: error: the output \"%s\" is a folder, not a file\n", output);
			return false;
		}
		if (!S_ISREG(st.st_mode))
		{
			fprintf(errors, "qw_host: error: the output \"%s\" is not a regular file (a pipe, a device or a socket)\n", output);
			return false;
		}
		// Whatever else it is (another source, a material, a file an effect
		// reads, any file of the user's), it is not the bake's to replace.
		if (!_IsBake(output))
		{
			fprintf(errors, "qw_host: error: the output \"%s\" exists and is not a bake: it is not replaced (a bake replaces only a bake)\n", output);
			return false;
		}
		return true;
	}

	bool	CheckPlayedSettings(const char *output, const CEffectFolder &folder, const SEffectPack &played, FILE *errors)
	{
		if (played.m_Settings == folder.m_Settings)
			return true;
		const CString	playedSettings = played.m_Settings.Describe(folder.m_Settings);
		const CString	playedPack = DescribePack(played.m_Folder, played.m_ProjectFile, played.m_PassedOver);
		const CString	sourceSettings = folder.m_Settings.Describe(played.m_Settings);
		const CString	sourcePack = DescribePack(folder.m_Folder, folder.m_ProjectFile);
		fprintf(errors, "qw_host: error: the bake \"%s\" would play under %s (%s), but its source is baked under %s (%s): "
						"bake it into its source's pack, or into a pack of the same settings\n",
				output, playedSettings.Data(), playedPack.Data(), sourceSettings.Data(), sourcePack.Data());
		return false;
	}

	bool	ReadBakeContents(const char *output, const TArray<u8> &bytes, const CString &name, SBakeContents &out, FILE *errors)
	{
		// The paths its objects name, read from the file as it is: a load
		// as a runtime loads it would load those files from the pack open,
		// which is the source's.
		HBO::CContext	*context = Mem::New<HBO::CContext>(CResourceManager::Instance());
		if (context == nullptr)
		{
			fprintf(errors, "qw_host: error: out of memory for the bake \"%s\"\n", output);
			return false;
		}
		SRuntimeFiles	files{ out };
		bool			read = false;
		{
			CConstMemoryStream		stream(bytes.Data(), bytes.Count());
			const PBaseObjectFile	file = context->LoadFile(stream, name, true);
			const PBaseObject		found = file != nullptr ? file->FindFirstObjectOfClass(CParticleEffect::m_Handler) : PBaseObject();
			const CParticleEffect	*effect = found != nullptr ? static_cast<const CParticleEffect*>(found.Get()) : nullptr;
			read = effect != nullptr &&
				   effect->GatherSourceResourceDependencies(TResourceDependencyCallback::Bind<SRuntimeFiles, &SRuntimeFiles::Add>(&files), TResourceObjectFilter());
			if (read)
			{
				for (const auto &cache : effect->LayerGraphCompileCaches)
				{
					if (cache != nullptr && out.m_Versions.PushBack(cache->m_BuildVersionName) == kInvalidIndex)
						read = false;
				}
			}
		}
		context->UnloadAllFiles();
		Mem::Delete(context);
		if (!read)
		{
			fprintf(errors, "qw_host: error: the bake written for \"%s\" does not read back (the messages are above)\n", output);
			return false;
		}
		return true;
	}

	bool	CheckOutputPlace(const char *output, const SBakeContents &contents, const CBakeStaging &staging, const SEffectPack &played, FILE *errors)
	{
		const CString	&place = played.m_Name;
		for (const CString &path : contents.m_Files)
		{
			const bool	same = path == place;
			if (!same && !(path.Length() > place.Length() && Strings::StartsWith(path.View(), place.View()) && path.View()[place.Length()] == '/'))
				continue;
			const char	*what = !staging.StagedMesh(path).Empty() ? "the bake writes (its mesh)" : "its play reads";
			if (same)
				fprintf(errors, "qw_host: error: the output \"%s\" is \"%s\" in the pack \"%s\", a file %s: bake it to another path\n",
						output, path.Data(), played.m_Folder.Data(), what);
			else
				fprintf(errors, "qw_host: error: the output \"%s\" is \"%s\" in the pack \"%s\", the folder of \"%s\", a file %s: bake it to another path\n",
						output, place.Data(), played.m_Folder.Data(), path.Data(), what);
			return false;
		}
		return true;
	}

	bool	CheckPlayedCompile(const char *output, const SBakeContents &contents, const CEffectFolder &folder, const SEffectPack &played, FILE *errors)
	{
		// Compile caches carry what their compile applied.
		if (!contents.m_Versions.Empty() || played.m_Settings.SameCompile(folder.m_Settings))
			return true;
		const CString	playedSettings = played.m_Settings.DescribeCompile(folder.m_Settings);
		const CString	playedPack = DescribePack(played.m_Folder, played.m_ProjectFile, played.m_PassedOver);
		const CString	sourceSettings = folder.m_Settings.DescribeCompile(played.m_Settings);
		const CString	sourcePack = DescribePack(folder.m_Folder, folder.m_ProjectFile);
		fprintf(errors, "qw_host: error: the bake \"%s\" keeps its source without compile caches: its play would compile it under %s (%s), "
						"but its source is compiled under %s (%s): bake it with its compile caches, into its source's pack, "
						"or into a pack of the same constants and features\n",
				output, playedSettings.Data(), playedPack.Data(), sourceSettings.Data(), sourcePack.Data());
		return false;
	}

	bool	CheckPlayedFiles(const char *output, const SBakeContents &contents, const CBakeStaging &staging, const CEffectFolder &folder,
							 const SEffectPack &played, TArray<CString> &outReplaceable, FILE *errors)
	{
		// At each path, what its source plays (the source pack's file, or
		// the mesh baked for it) against what the played pack holds there.
		CString	missing;
		CString	other;
		for (const CString &path : contents.m_Files)
		{
			const CString	mesh = staging.StagedMesh(path);
			const EEntry	there = _EntryBelow(played.m_Folder, path);
			if (!mesh.Empty())
			{
				if (there == Entry_None || (there == Entry_File && _SameBytes(mesh, _Below(played.m_Folder, path))))
					continue;
				// An earlier bake of the same mesh source, which that pack
				// does not hold, is replaced; the pack's own mesh is not.
				const CString	source = _MeshSource(path);
				const bool		itsOwn = !source.Empty() && _EntryBelow(played.m_Folder, source) != Entry_None;
				if (there == Entry_File && !itsOwn && !source.Empty() && _StoresSource(_Below(played.m_Folder, path), source))
				{
					if (outReplaceable.PushBack(path) != kInvalidIndex)
						continue;
				}
				_AppendQuoted(other, path, itsOwn ? CString::Format(" (the pack's own mesh, of its \"%s\")", source.Data()).Data() : " (another mesh than the one baked for it)");
				continue;
			}
			const EEntry	source = _EntryBelow(folder.m_Folder, path);
			if (source != Entry_File)
			{
				if (there != Entry_None)
					_AppendQuoted(other, path, " (which its source's pack lacks)");
				continue;
			}
			if (there == Entry_None)
				_AppendQuoted(missing, path);
			else if (there != Entry_File || !_SameBytes(_Below(folder.m_Folder, path), _Below(played.m_Folder, path)))
				_AppendQuoted(other, path);
		}
		if (!missing.Empty())
		{
			fprintf(errors, "qw_host: error: the bake \"%s\" would play from the pack \"%s\", which lacks files it reads from its source's pack \"%s\": %s; "
							"copy them there first, or bake it into its source's pack\n",
					output, played.m_Folder.Data(), folder.m_Folder.Data(), missing.Data());
		}
		if (!other.Empty())
		{
			fprintf(errors, "qw_host: error: the bake \"%s\" would play from the pack \"%s\", which holds other files than its source's pack \"%s\" at paths it reads: %s; "
							"remove them first if they are an earlier bake's, or bake it into its source's pack\n",
					output, played.m_Folder.Data(), folder.m_Folder.Data(), other.Data());
		}
		return missing.Empty() && other.Empty();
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
			_RemoveFolders(m_Made);
		m_Held.Release();
	}

	bool	CBakeStaging::Setup(const CString &outFolder, const CString &outName, const CString &packRoot, FILE *errors)
	{
		char	pattern[PATH_MAX];
		const int	length = snprintf(pattern, sizeof(pattern), "%s/.%s.XXXXXX", outFolder.Data(), outName.Data());
		{
			// The output's folders, from the outermost one missing, and the
			// folder beside it, made and held at once, before anything is
			// written into it: a signal's cleanup removes them all.
			const CSignalsHeldBack	held;
			if (!_MakeFolders(outFolder, m_Made))
			{
				fprintf(errors, "qw_host: error: cannot create the output folder in \"%s\": %s\n", outFolder.Data(), strerror(errno));
				return false;
			}
			if (length < 0 || size_t(length) >= sizeof(pattern) || mkdtemp(pattern) == nullptr)
			{
				fprintf(errors, "qw_host: error: cannot create a folder beside the output in \"%s\": %s\n", outFolder.Data(), length < 0 || size_t(length) >= sizeof(pattern) ? "path too long" : strerror(errno));
				return false;
			}
			m_Held.Hold(pattern, m_Made.Empty() ? nullptr : m_Made[0].Data());
		}
		m_Staging = CString(pattern);
		m_BakeFolder = m_Staging + "/bake";
		m_MeshRoot = m_Staging + "/pack";
		m_PackRoot = packRoot;
		m_Name = outName;
		if (mkdir(m_BakeFolder.Data(), 0755) != 0 || mkdir(m_MeshRoot.Data(), 0755) != 0)
		{
			fprintf(errors, "qw_host: error: cannot create a folder beside the output in \"%s\": %s\n", outFolder.Data(), strerror(errno));
			return false;
		}
		return true;
	}

	CString	CBakeStaging::StagedMesh(const CString &path) const
	{
		if (m_MeshRoot.Empty() || _EntryBelow(m_MeshRoot, path) != Entry_File)
			return CString();
		return _Below(m_MeshRoot, path);
	}

	bool	CBakeStaging::_CommitMeshes(const SBakeContents &contents, bool replaceMeshes, const TArray<CString> &replaceable, SCommitted &done, FILE *errors)
	{
		for (const CString &path : contents.m_Files)
		{
			const CString	staged = StagedMesh(path);
			if (staged.Empty())
				continue;
			const CString	place = _Below(m_PackRoot, path);
			const EEntry	there = _EntryBelow(m_PackRoot, path);
			if (there == Entry_File && !replaceMeshes && !replaceable.Contains(path))
				continue;		// the same bytes (CheckPlayedFiles)
			if (!_MakeFolders(CString(CFilePath::DirectoryView(place.View())), done.m_Made))
			{
				fprintf(errors, "qw_host: error: cannot create the folder of the mesh \"%s\": %s\n", place.Data(), strerror(errno));
				return false;
			}
			// The mesh it replaces kept aside, linked (the place never lacks a
			// mesh) or else moved, so that a failure puts it back.
			if (there == Entry_File)
			{
				// Recorded before it is moved: a mesh moved aside but not
				// recorded would be deleted with the staging folder.
				const CString	aside = CString::Format("%s/kept.%u", m_Staging.Data(), done.m_Kept.Count());
				if (aside.Empty() || done.m_Kept.PushBack(SCommitted::SKept{ place, aside }) == kInvalidIndex)
				{
					fprintf(errors, "qw_host: error: cannot keep the mesh at \"%s\" aside while it is replaced: %s\n", place.Data(), strerror(ENOMEM));
					return false;
				}
				if (link(place.Data(), aside.Data()) != 0 && rename(place.Data(), aside.Data()) != 0)
				{
					const int	error = errno;
					done.m_Kept.PopBack();
					fprintf(errors, "qw_host: error: cannot keep the mesh at \"%s\" aside while it is replaced: %s\n", place.Data(), strerror(error));
					return false;
				}
			}
			if (rename(staged.Data(), place.Data()) != 0)
			{
				fprintf(errors, "qw_host: error: cannot put the mesh in place at \"%s\": %s\n", place.Data(), strerror(errno));
				return false;
			}
			// A mesh put where none was is taken back on a failure.
			if (there == Entry_None && done.m_Moved.PushBack(place) == kInvalidIndex)
			{
				unlink(place.Data());
				fprintf(errors, "qw_host: error: out of memory for the mesh \"%s\"\n", place.Data());
				return false;
			}
		}
		return true;
	}

	bool	CBakeStaging::Commit(const char *outPath, const SBakeContents &contents, bool replaceMeshes, const TArray<CString> &replaceable, FILE *errors)
	{
		const CSignalsHeldBack	held;
		SCommitted		done;
		const CString	staged = File();
		errno = 0;
		bool			ok = _CommitMeshes(contents, replaceMeshes, replaceable, done, errors);
		if (ok && rename(staged.Data(), outPath) != 0)
		{
			fprintf(errors, "qw_host: error: cannot put the bake in place at \"%s\": %s\n", outPath, strerror(errno));
			ok = false;
		}
		if (!ok)
		{
			// What was there, as it was.
			for (u32 i = done.m_Moved.Count(); i-- > 0; )
				unlink(done.m_Moved[i].Data());
			for (u32 i = done.m_Kept.Count(); i-- > 0; )
				rename(done.m_Kept[i].m_Aside.Data(), done.m_Kept[i].m_Place.Data());
			_RemoveFolders(done.m_Made);
			return false;
		}
		m_Committed = true;
		return true;
	}
}

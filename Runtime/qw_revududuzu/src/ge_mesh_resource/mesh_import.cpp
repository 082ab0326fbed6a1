// Mesh import: configuration defaults, the import output's write with its
// guarded deletes, and the dispatch to the "ge_mesh" codecs.
#include "ge_mesh_import.h"
#include "ge_revududuzu.h"

#include "kr_path.h"

#include <cmath>

namespace Flarewisp
{
	// Resets the whole configuration, so callers must set their own fields after this call;
	// anything set earlier is lost.
	void	SMeshImportConfig::Init()
	{
		*this = SMeshImportConfig();
		m_CoordinateFrame = CCoordinateFrame::GlobalFrame();
		m_StreamFormats.m_GeometryCompression = 0;
		m_StreamFormats.m_Positions = SMeshStreamFormats::Stored_F32;
		m_StreamFormats.m_Normals = SMeshStreamFormats::Stored_None;
		m_StreamFormats.m_Tangents = SMeshStreamFormats::Stored_None;
		m_StreamFormats.m_Texcoords = SMeshStreamFormats::Stored_None;
		for (u32 k = 0; k < 2; ++k)
		{
			// Infinite limits leave the range open, so no finite texture coordinate falls outside
			// it. The colour limits below work the same way.
			m_TexcoordMin[k] = -INFINITY;
			m_TexcoordMax[k] = INFINITY;
		}
		for (u32 k = 0; k < 4; ++k)
		{
			m_ColorMin[k] = -INFINITY;
			m_ColorMax[k] = INFINITY;
		}
		m_ImportLevelOfDetail = 0;
	}

	//----------------------------------------------------------------------------

	CMeshImportOut::CMeshImportOut(const PResourceMesh &mesh, const PBaseObjectFile &skeleton, const PBaseObjectFile &animation,
								   const SMeshStreamFormats &formats, ECoordinateFrame frame, CCodecData *codecData)
	:	m_StreamFormats{ formats.m_GeometryCompression, formats.m_Positions, formats.m_Normals, formats.m_Tangents, formats.m_Texcoords }
	,	m_Mesh(mesh), m_Skeleton(skeleton), m_Animation(animation), m_CoordinateFrame(frame), m_CodecData(codecData)
	{
	}

	// Owns the codec data and deletes it last. Without the explicit resets, the three references
	// would be released after this body, when the codec data is already gone.
	CMeshImportOut::~CMeshImportOut()
	{
		m_Mesh = nullptr;
		m_Skeleton = nullptr;
		m_Animation = nullptr;
		Mem::Delete(m_CodecData);
	}

	namespace
	{
		// The order is mesh, animation, skeleton. FolderPaths, GuardAndDelete and Write all index
		// their path arrays the same way, so it must change in all of them together.
		const char	*const	kExtensions[3] = { ".ruvo", ".qwan", ".qwsa" };

		bool	EndsWith(const CString &s, const char *suffix)
		{
			// The length test comes first because the subtraction is unsigned. For "a/b.ruvo" and
			// ".ruvo" the comparison starts at 8 - 5 = 3.
			const u32	n = Strings::Length(suffix);
			return s.Length() >= n && Strings::Compare(s.Data() + s.Length() - n, suffix, n) == 0;
		}

		// The purified path when it lies inside the purified root and ends with
		// the extension; empty otherwise.
		CString	GuardedPath(const CString &root, const CString &path, const char *extension)
		{
			CString	r = root, p = path;
			CFilePath::Purify(r);
			CFilePath::Purify(p);
			if (p.Empty() || !EndsWith(p, extension) || CFilePath::ClimbsAboveRoot(CStringView(p.Data(), p.Length())))
				return CString();
			// Without a root there is nothing to compare with, so a relative path is accepted and
			// an absolute one refused.
			if (r.Empty())
				return CFilePath::IsAbsolute(CStringView(p.Data(), p.Length())) ? CString() : p;
			// A matching prefix is not enough: with the root "out/mesh", the path
			// "out/mesh2/a.ruvo" agrees on 8 characters but has '2' where '/' is required. The
			// length test keeps that character in range and demands a name after the slash.
			if (p.Length() <= r.Length() + 1 || Strings::Compare(p.Data(), r.Data(), r.Length()) != 0 || p.Data()[r.Length()] != '/')
				return CString();
			return p;
		}

		// Deletes a regular file (a link is not followed); nothing to do when
		// absent. The file system that will write the path tells what is there:
		// its paths need not be the system's ("res://" ones are not).
		bool	DeleteRegularFile(IFileSystem *fileSystem, const CString &path, CMessageStream &messages)
		{
			switch (fileSystem->FileKind(path, true))
			{
			case FileKind_None:
				return true;
			case FileKind_Regular:
				if (fileSystem->FileDelete(path, true))
					return true;
				messages.Error("[Mesh] failed deleting \"%s\"", path.Str());
				return false;
			default:
				messages.Error("[Mesh] refusing to delete \"%s\": not a regular file", path.Str());
				return false;
			}
		}

		// Keeps the joined path in the chosen folder by refusing separators and "..". The test for
		// ".." is a plain search, so a name like "a..b" is refused too.
		bool	ValidBaseName(const CString &baseName)
		{
			const char	*s = baseName.Str();
			if (baseName.Empty() || strstr(s, "..") != nullptr)
				return false;
			for (; *s != 0; ++s)
				if (*s == '/' || *s == '\\')
					return false;
			return true;
		}

		void	FolderPaths(const CString &folder, const CString &baseName, CString out[3])
		{
			CString	base = folder;
			CFilePath::JoinString(base, baseName);
			for (u32 i = 0; i < 3; ++i)
				out[i] = CString::Format("%s%s", base.Str(), kExtensions[i]);
		}

		// Checks the three targets, then deletes them; one error and nothing
		// deleted on a refusal.
		bool	GuardAndDelete(IFileSystem *fileSystem, const CString &root, const CString (&paths)[3], CString (&guarded)[3], CMessageStream &messages)
		{
			// All three paths are checked in a loop of their own before the first delete, so one
			// bad path leaves every file in place. Callers get the purified paths back and should
			// write to those.
			for (u32 i = 0; i < 3; ++i)
			{
				guarded[i] = GuardedPath(root, paths[i], kExtensions[i]);
				if (guarded[i].Empty())
				{
					messages.Error("[Mesh] refusing to write or delete \"%s\": not a \"%s\" file inside \"%s\"", paths[i].Str(), kExtensions[i], root.Str());
					return false;
				}
			}
			for (u32 i = 0; i < 3; ++i)
				if (!DeleteRegularFile(fileSystem, guarded[i], messages))
					return false;
			return true;
		}

		// The format must take two strings: the object file's current path, then the target path.
		// An empty folder part means there is no directory to create. A failed directory creation
		// skips the write and reports the same error.
		bool	WriteObjectFile(IFileSystem *fileSystem, CBaseObjectFile &file, const CString &path, const char *format, CMessageStream &messages)
		{
			const CString	folder(CFilePath::DirectoryView(CStringView(path.Data(), path.Length())));
			if ((folder.Empty() || fileSystem->CreateDirectoryChainIFN(folder, true)) && file.Write(path, true))
				return true;
			messages.Error(format, file.Path().Str(), path.Str());
			return false;
		}
	}

	// All three paths must pass the guard and all three targets are deleted, even for parts this
	// import does not have. An import without animation thus leaves no old animation file beside
	// the new mesh. Writing stops at the first failure, and files already written stay.
	bool	CMeshImportOut::Write(IFileSystem *fileSystem, const CString &meshPath, const CString &animationPath, const CString &skeletonPath,
								  CMessageStream &messages, const CString &root)
	{
		if (fileSystem == nullptr)
			return false;
		const CString	paths[3] = { meshPath, animationPath, skeletonPath };
		CString			guarded[3];
		// With no root given, the mesh's own directory becomes the root, so the animation and
		// skeleton must lie in it or below it.
		const CString	outputRoot = !root.Empty() ? root : CString(CFilePath::DirectoryView(CStringView(meshPath.Data(), meshPath.Length())));
		if (!GuardAndDelete(fileSystem, outputRoot, paths, guarded, messages))
			return false;
		if (m_Mesh != nullptr)
		{
			const CString	folder(CFilePath::DirectoryView(CStringView(guarded[0].Data(), guarded[0].Length())));
			// The five formats are put back in the order in which the constructor stored them:
			// compression, positions, normals, tangents, texcoords.
			if (!(folder.Empty() || fileSystem->CreateDirectoryChainIFN(folder, true)) ||
				!CResourceMesh::Save(*m_Mesh, fileSystem, guarded[0], messages, SMeshStreamFormats{ m_StreamFormats[0], m_StreamFormats[1], m_StreamFormats[2], m_StreamFormats[3], m_StreamFormats[4] },
									 PFilePack(), ECoordinateFrame(m_CoordinateFrame)))
			{
				messages.Error("[Mesh][%s] error writing RUVO file to \"%s\".", guarded[0].Str(), guarded[0].Str());
				return false;
			}
		}
		if (m_Animation != nullptr && !WriteObjectFile(fileSystem, *m_Animation, guarded[1], "[Mesh][%s] error writing QWAN file to \"%s\".", messages))
			return false;
		if (m_Skeleton != nullptr && !WriteObjectFile(fileSystem, *m_Skeleton, guarded[2], "[Mesh][%s] error writing QWSA file to \"%s\".", messages))
			return false;
		return true;
	}

	// Builds the three paths from one base name and passes the folder as the root, so Write checks
	// them against the folder they were built from.
	bool	CMeshImportOut::WriteToFolder(IFileSystem *fileSystem, const CString &folder, const CString &baseName, CMessageStream &messages)
	{
		if (!ValidBaseName(baseName))
		{
			messages.Error("[Mesh] refusing the base name \"%s\": it must name a file of the folder", baseName.Str());
			return false;
		}
		CString	paths[3];
		FolderPaths(folder, baseName, paths);
		return Write(fileSystem, paths[0], paths[1], paths[2], messages, folder);
	}

	bool	CMeshImportOut::DeleteFiles(IFileSystem *fileSystem, const CString &folder, const CString &baseName, CMessageStream &messages)
	{
		// With no file system there is nothing to delete, which counts as success here, whereas
		// Write returns false in the same case.
		if (fileSystem == nullptr)
			return true;
		if (!ValidBaseName(baseName))
		{
			messages.Error("[Mesh] refusing the base name \"%s\": it must name a file of the folder", baseName.Str());
			return false;
		}
		CString	paths[3], guarded[3];
		FolderPaths(folder, baseName, paths);
		return GuardAndDelete(fileSystem, folder, paths, guarded, messages);
	}

	//----------------------------------------------------------------------------
	// Dispatch.

	CMeshCodecModule::CMeshCodecModule(const char *name, const char *description, u32 major, u32 minor)
	:	IPluginModule(CString("ge_mesh"), name, description, major, minor)
	{
	}

	// The first started module whose codec accepts the extension wins, so the module order decides
	// between two codecs for the same extension. Modules that are not started are passed over.
	IMeshCodec	*CMeshCodecHandler::FindCodec(CStringView extension) const
	{
		for (IPluginModule *module : Modules())
		{
			if (module == nullptr || module->State() != IPluginModule::State_Started)
				continue;
			// Only modules of the codec-module base register with "ge_mesh".
			IMeshCodec	*codec = static_cast<CMeshCodecModule*>(module)->CodecPart();
			if (codec != nullptr && codec->AcceptsExtension(extension))
				return codec;
		}
		return nullptr;
	}

	namespace
	{
		// The view points into the given string, so the path must outlive it.
		CStringView	ExtensionOf(const CString &path) { return CFilePath::ExtensionView(CStringView(path.Data(), path.Length())); }
	}

	// Chooses the codec by the extension of the source path in the configuration. When none fits,
	// the result is null and no message is added here.
	PMeshImportOut	CMeshCodecHandler::Import(const SMeshImportConfig &config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages) const
	{
		IMeshCodec	*codec = FindCodec(ExtensionOf(config.m_SourcePath));
		return codec != nullptr ? codec->Import(config, codecMessages, messages) : PMeshImportOut();
	}

	bool	CMeshCodecHandler::ImportInto(const SMeshImportConfig &config, void *target, const CString &path, bool flag, CMessageStream &messages) const
	{
		// The codec is chosen by the path argument; the configuration's source path plays no part
		// in the choice.
		IMeshCodec	*codec = FindCodec(ExtensionOf(path));
		return codec != nullptr && codec->ImportInto(config, target, path, flag, messages);
	}

	u64		CMeshCodecHandler::Inspect(const CString &path, u64 a, u64 b, u64 c) const
	{
		// Zero is also the answer when no codec fits, so a caller cannot tell that case from an
		// empty path.
		if (path.Empty())
			return 0;
		IMeshCodec	*codec = FindCodec(ExtensionOf(path));
		return codec != nullptr ? codec->Inspect(path, a, b, c) : 0;
	}

	bool	CMeshCodecHandler::GatherDependencies(void *context, void *list, const CString &path, bool flag) const
	{
		IMeshCodec	*codec = FindCodec(ExtensionOf(path));
		return codec != nullptr && codec->GatherDependencies(context, list, path, flag);
	}

	//----------------------------------------------------------------------------

	PMeshImportOut	CMeshImportOut::Init(const SMeshImportConfig &config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages)
	{
		// The handler can be null, in which case the import gives a null result, just as when no
		// codec fits.
		const CMeshCodecHandler	*handler = Revududuzu::MeshCodecHandler();
		return handler != nullptr ? handler->Import(config, codecMessages, messages) : PMeshImportOut();
	}

	PMeshImportOut	CMeshImportOut::InitFromConfig(const SMeshImportConfig *config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages)
	{
		return config != nullptr ? Init(*config, codecMessages, messages) : PMeshImportOut();
	}

	bool	CMeshImportOut::ImportInto(const SMeshImportConfig &config, void *target, const CString &path, bool flag, CMessageStream &messages)
	{
		const CMeshCodecHandler	*handler = Revududuzu::MeshCodecHandler();
		return handler != nullptr && handler->ImportInto(config, target, path, flag, messages);
	}

	bool	CMeshImportOut::ImportIntoWithDefaults(HBO::CContext *context, void *target, const CString &path, bool flag)
	{
		// The context is set after Init, which would otherwise overwrite it. The message stream is
		// local and logs when it is destroyed, so messages of the import come out as this function
		// returns.
		SMeshImportConfig	config;
		config.Init();
		config.m_Context = context;
		CMessageStream		messages(CMessageStream::Option_LogOnDestruction);
		return ImportInto(config, target, path, flag, messages);
	}

	bool	CMeshImportOut::GatherDependencies(void *context, void *list, const CString &path, bool flag)
	{
		const CMeshCodecHandler	*handler = Revududuzu::MeshCodecHandler();
		return handler != nullptr && handler->GatherDependencies(context, list, path, flag);
	}
}

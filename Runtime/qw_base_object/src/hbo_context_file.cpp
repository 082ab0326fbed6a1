// Loading and writing object files through a context.
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_serializer.h"
#include "hbo_statistics.h"
#include "kr_call_context.h"
#include "kr_file.h"
#include "kr_log.h"
#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_profiler_scope.h"
#include "kr_stream.h"

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// The frame of every load or write: call context "File", a local
			// message stream when the caller gave none (logged at the end).
			class CFileScope
			{
			public:
				CFileScope(CStringView path, CMessageStream *messages)
				:	m_Path(path), m_Note("File", m_Path.Str()), m_Local(CMessageStream::Option_LogOnDestruction)
				,	m_Messages(messages != nullptr ? *messages : m_Local)
				{
					CCallContext::Push(&m_Note);
				}
				~CFileScope() { CCallContext::Pop(&m_Note); }
				CMessageStream	&Messages() { return m_Messages; }

			private:
				CString			m_Path;
				CCallContext	m_Note;
				CMessageStream	m_Local;
				CMessageStream	&m_Messages;
			};

			// First serializer with the highest score; 0 never wins.
			ISerializer	*_ChooseReader(CConstMemoryStream &stream)
			{
				ISerializer	*best = nullptr;
				u32			bestScore = 0;
				for (ISerializer *s : Serializers())
				{
					if (s == nullptr)
						continue;
					const u32	score = s->Probe(stream);
					if (score > bestScore)
					{
						best = s;
						bestScore = score;
					}
				}
				return best;
			}

			ISerializer	*_ChooseWriter(const CBaseObjectFile *file, CStringView path)
			{
				ISerializer	*best = nullptr;
				u32			bestScore = 0;
				for (ISerializer *s : Serializers())
				{
					if (s == nullptr)
						continue;
					const u32	score = s->WriteScore(file, path);
					if (score > bestScore)
					{
						best = s;
						bestScore = score;
					}
				}
				return best;
			}
		}

		bool	CContext::_ParseAndLinkFile(CConstMemoryStream &stream, CBaseObjectFile *file, u8 *buffer, CMessageStream &messages)
		{
			ISerializer	*serializer = _ChooseReader(stream);
			if (serializer == nullptr)
			{
				messages.Error("no appropriate serializer found: cannot load HBO file \"%s\"", file->Path().Str());
				if (buffer != nullptr)
					Mem::_RawFree(buffer);
				return false;
			}
			IUpgrader	*upgrader = serializer->Upgrader();
			SReadRawFile	read;
			read.m_Objects.Reserve(20);
			ISerializer::SReadLocalContext	local;
			local.m_Path = file->Path();
			bool	ok = serializer->ReadFile(read, local, stream, messages);
			if (!ok)
			{
				messages.Error("Failed parsing HBO file \"%s\"", file->Path().Str());
				read.m_Objects.Clean();
				if (read.m_Pool != nullptr && read.m_Pool != buffer)
					Mem::_RawFree(read.m_Pool);
				if (buffer != nullptr)
					Mem::_RawFree(buffer);
				return false;
			}
			ok = CInternals::LinkAll(file, read, 0);
			if (!ok)
				messages.Error("Failed linking HBO file \"%s\"", file->Path().Str());
			else if (upgrader != nullptr && !upgrader->Upgrade(file, messages))
			{
				messages.Error("Failed upgrading HBO file \"%s\"", file->Path().Str());
				ok = false;
			}
			if (!ok)
			{
				// Linking did not take the objects: their slots may still hold identifiers.
				if (file->ObjectCount() == 0)
					CInternals::ClearLinkIDs(read.m_Objects.View());
			}
			// The objects first: a pool the file did not take holds those it
			// did not keep either. A taken pool is no longer the read's.
			read.m_Objects.Clean();
			if (read.m_Pool != nullptr && read.m_Pool != buffer)
				Mem::_RawFree(read.m_Pool);
			if (buffer != nullptr && file->DataBlock() != buffer)
				Mem::_RawFree(buffer);
			return ok;
		}

		PBaseObjectFile	CContext::_LoadInto(CStringView purePath, const PBaseObjectFile &old, CConstMemoryStream *stream, u8 *buffer, CMessageStream &messages)
		{
			// A first load registers the file before parsing it (file event 0)
			// and unloads it again on failure. A reload reads into a file kept
			// outside the map, and replaces the loaded one only once it is read.
			const bool		staged = old != nullptr;
			PBaseObjectFile	file(Mem::New<CBaseObjectFile>());
			bool			ok = file != nullptr;
			if (ok && staged)
			{
				file->_SetContext(this);
				file->_SetPath(CString(purePath));
			}
			else if (ok)
				ok = CInternals::RegisterFile(this, purePath, file.Get(), FileAction_Registered) != nullptr;
			if (!ok)
			{
				if (buffer != nullptr)
					Mem::_RawFree(buffer);
				return PBaseObjectFile();
			}
			if (stream != nullptr && !_ParseAndLinkFile(*stream, file.Get(), buffer, messages))
			{
				CInternals::UnloadFile(file.Get(), true);
				return PBaseObjectFile();
			}
			if (stream == nullptr && buffer != nullptr)
				Mem::_RawFree(buffer);
			if (!staged)
				return file;
			old->Unload();
			file->_SetContext(nullptr);
			if (CInternals::RegisterFile(this, purePath, file.Get(), FileAction_Registered) == nullptr)
			{
				file->_SetContext(this);
				CInternals::UnloadFile(file.Get(), true);
				return PBaseObjectFile();
			}
			return file;
		}

		PBaseObjectFile	CContext::LoadFileFromPath(const CString &path, bool reload, bool *outAlreadyLoaded, CMessageStream *messages)
		{
			CString	pure(path);
			CFilePath::Purify(pure);
			return LoadFile_Pure(pure, reload, outAlreadyLoaded, messages);
		}

		PBaseObjectFile	CContext::LoadFile_Pure(CStringView purePath, bool reload, bool *outAlreadyLoaded, CMessageStream *messages)
		{
			CFileScope	scope(purePath, messages);
			QW_PROFILE_SCOPE("LoadFile_Pure");
			FileStatistics().AddCount(SFileStatistics::Count_LoadedFiles);
			CStatisticsTimer	timer(SFileStatistics::Time_Load);
			if (outAlreadyLoaded != nullptr)
				*outAlreadyLoaded = false;
			if (purePath.Empty())
				return PBaseObjectFile();
			PBaseObjectFile	old = FindFile_Pure(purePath);
			if (outAlreadyLoaded != nullptr)
				*outAlreadyLoaded = old != nullptr;
			if (old != nullptr && !reload)
				return old;
			IFileSystem	*fs = FileSystem();
			if (fs == nullptr)
				return old;		// nothing can be opened: the map stays as it is
			const CString	pathString(purePath);
			PFileStream		stream = fs->OpenStream(pathString, Open_Read, false);
			if (stream == nullptr)
			{
				if (old != nullptr)
					CLog::Log(LogLevel_Debug, LogClass(), "Cannot reload file, does not exist anymore (keeping old one as-is): \"%s\"", pathString.Str());
				return old;
			}
			u32		size = 0;
			u8		*buffer = stream->SizeInBytes() != 0 ? stream->Bufferize(&size) : nullptr;
			const bool	empty = stream->SizeInBytes() == 0;
			stream = nullptr;
			if (!empty && buffer == nullptr)
			{
				// Bytes that could not be brought into memory are a failed read,
				// not an empty file.
				scope.Messages().Error("Failed parsing HBO file \"%s\"", pathString.Str());
				return old;
			}
			CConstMemoryStream	memory(buffer, size);
			PBaseObjectFile		file = _LoadInto(purePath, old, empty ? nullptr : &memory, buffer, scope.Messages());
			if (file == nullptr)
				return old != nullptr && old->Context() == this ? old : PBaseObjectFile();
			if (empty)
				scope.Messages().Warning("Loaded empty base object file: %s", pathString.Str());
			else
				FileStatistics().AddCount(SFileStatistics::Count_LoadedObjects, file->ObjectCount());
			_BroadcastFileEvent(file.Get(), FileAction_Loaded);
			return file;
		}

		PBaseObjectFile	CContext::LoadOrCreateFileFromPath(const CString &path, bool reload, CMessageStream *messages)
		{
			CString	pure(path);
			CFilePath::Purify(pure);
			return LoadOrCreateFile_Pure(pure, reload, messages);
		}

		PBaseObjectFile	CContext::LoadOrCreateFile_Pure(CStringView purePath, bool reload, CMessageStream *messages)
		{
			CFileScope	scope(purePath, messages);
			PBaseObjectFile	file = LoadFile_Pure(purePath, reload, nullptr, &scope.Messages());
			if (file != nullptr || purePath.Empty())
				return file;
			IFileSystem	*fs = FileSystem();
			if (fs == nullptr)
				return PBaseObjectFile();
			// Bytes that exist but did not load must not be overwritten by the
			// empty stand-in.
			const bool	unreadable = fs->Exists(CString(purePath), false);
			PBaseObjectFile	empty(Mem::New<CBaseObjectFile>());
			if (empty == nullptr)
				return empty;
			empty->_SetReadFailed(unreadable);
			return CInternals::RegisterFile(this, purePath, empty.Get(), FileAction_Loaded);
		}

		PBaseObjectFile	CContext::LoadFile(CConstMemoryStream &stream, const CString &path, bool reload, CMessageStream *messages)
		{
			CString	pure(path);
			CFilePath::Purify(pure);
			return LoadFile(stream, CStringView(pure), reload, messages);
		}

		PBaseObjectFile	CContext::LoadFile(CConstMemoryStream &stream, CStringView purePath, bool reload, CMessageStream *messages)
		{
			CFileScope	scope(purePath, messages);
			FileStatistics().AddCount(SFileStatistics::Count_LoadedFiles);
			CStatisticsTimer	timer(SFileStatistics::Time_Load);
			PBaseObjectFile	old = purePath.Empty() ? PBaseObjectFile() : FindFile_Pure(purePath);
			const bool		emptyStream = stream.Size() == 0 || stream.Data() == nullptr;
			if (old != nullptr && (!reload || emptyStream))
				return old;
			if (emptyStream)
				return PBaseObjectFile();
			PBaseObjectFile	file = _LoadInto(purePath, old, &stream, nullptr, scope.Messages());
			if (file == nullptr)
				return old != nullptr && old->Context() == this ? old : PBaseObjectFile();
			_BroadcastFileEvent(file.Get(), FileAction_Loaded);
			return file;
		}

		//----------------------------------------------------------------------------

		bool	CContext::WriteFile(CBaseObjectFile *file, const CString &path, bool physical, CMessageStream *messages, ISerializer *serializer)
		{
			return WriteFileToFileSystem(FileSystem(), file, path, physical, messages, serializer);
		}

		bool	CContext::WriteFileToFileSystem(IFileSystem *fileSystem, CBaseObjectFile *file, const CString &path, bool physical, CMessageStream *messages, ISerializer *serializer)
		{
			if (file == nullptr)
				return false;
			CFileScope	scope(path.Empty() ? CStringView(file->Path()) : CStringView(path), messages);
			FileStatistics().AddCount(SFileStatistics::Count_SavedFiles);
			CStatisticsTimer	timer(SFileStatistics::Time_Save);
			if (!file->WriteEnabled())
				return true;
			if (fileSystem == nullptr)
				return false;
			if (serializer == nullptr)
				serializer = _ChooseWriter(file, path.Empty() ? CStringView(file->Path()) : CStringView(path));
			if (serializer == nullptr)
				return false;
			CString	target = path;
			bool	targetPhysical = physical;
			if (target.Empty())
			{
				target = file->Path();
				targetPhysical = false;
			}
			else
				CFilePath::Purify(target);
			if (file->ReadFailed() && !targetPhysical && target == file->Path())
			{
				scope.Messages().Error("refusing to write \"%s\": its previous content could not be read", target.Str());
				return false;
			}
			CDynamicMemoryStream	memory;
			if (!serializer->WriteFile(memory, file, scope.Messages(), false))
				return false;
			u32		size = 0;
			u8		*bytes = memory.StealBuffer(&size);
			// The bytes go to a new file beside the target, which then replaces
			// it: a write that fails half-way leaves the old file whole.
			CFileReplacement	out(fileSystem, target, targetPhysical);
			if (out.Stream() == nullptr)
			{
				scope.Messages().Error("could not open \"%s\" for writing...", target.Str());
				if (bytes != nullptr)
					Mem::_RawFree(bytes);
				return false;
			}
			const bool	written = size == 0 || out.Stream()->Write(bytes, size) == size;
			if (bytes != nullptr)
				Mem::_RawFree(bytes);
			if (!written || !out.Commit())
				return false;
			FileStatistics().AddCount(SFileStatistics::Count_SavedObjects, file->ObjectCount());
			return true;
		}
	}

	bool	CBaseObjectFile::Write(const CString &path, bool physical, HBO::ISerializer *serializer)
	{
		if (m_Context != nullptr)
			return m_Context->WriteFile(this, path, physical, nullptr, serializer);
		return HBO::CContext::WriteFileToFileSystem(File::DefaultFileSystem(), this, path, physical, nullptr, serializer);
	}
}

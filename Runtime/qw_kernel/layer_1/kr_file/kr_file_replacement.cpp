// Files written whole or not at all: new files made beside their target,
// then moved over it.
#include "kr_file.h"

#include "kr_log.h"
#include "kr_path.h"

#include <unistd.h>

namespace Flarewisp
{
	namespace File
	{
		// For "/data/a.txt", process 42 and serial 7 the result is "/data/.a.txt.42.7.part". The
		// process id separates running programs, the serial the calls within one.
		CString	SiblingPath(CStringView target, u32 serial)
		{
			const CStringView	folder = CFilePath::DirectoryView(target);
			const CStringView	name = CFilePath::FilenameView(target);
			CString	path;
			// "/a.txt" has an empty folder but is still absolute; without the second test its
			// sibling would become a relative path.
			if (!folder.Empty() || (!target.Empty() && target[0] == '/'))
			{
				path = CString(folder);
				path.Append("/", 1);
			}
			path.Append(".", 1);
			path.Append(name.Data(), name.Length());
			const CString	suffix = CString::Format(".%d.%u.part", int(getpid()), serial);
			path.Append(suffix.Data(), suffix.Length());
			return path;
		}

		u32		NextSiblingSerial()
		{
			// The one count the process keeps for them: names stay unique across
			// the threads and file systems that make new files at once.
			static u32	s_Serial = 0;
			// Relaxed order is enough, since the number guards no other data and need only be
			// different for each call.
			return __atomic_fetch_add(&s_Serial, 1u, __ATOMIC_RELAXED);
		}
	}

	PFileStream	CFileSystemBase::OpenNewSibling(const CString &target, bool physical, CString &outPath)
	{
		outPath = CString();
		if (target.Empty())
			return nullptr;
		for (u32 attempt = 0; attempt < 100; ++attempt)
		{
			const CString	candidate = File::SiblingPath(target.View(), File::NextSiblingSerial());
			if (Exists(candidate, physical))
				continue;
			PFileStream	stream = OpenStream(candidate, Open_Write, physical);
			if (stream != nullptr)
				outPath = candidate;
			// A failed open ends the search at once, with outPath left empty. Only a name already
			// in use leads to another attempt, each with a fresh serial.
			return stream;
		}
		QW_LOG_ERROR(File::LogClass(), "no free name for a new file beside \"%s\"", target.Str());
		return nullptr;
	}

	//----------------------------------------------------------------------------

	CFileReplacement::CFileReplacement(IFileSystem *fileSystem, const CString &target, bool physical)
	:	m_FileSystem(fileSystem)
	,	m_Target(target)
	,	m_Physical(physical)
	{
		if (m_FileSystem != nullptr && !m_Target.Empty())
			m_Stream = m_FileSystem->OpenNewSibling(m_Target, m_Physical, m_Path);
	}

	CFileReplacement::~CFileReplacement()
	{
		// Leaving without Commit removes the new file and does not touch the target. After Commit
		// the stream is null, so this does nothing.
		Discard();
	}

	bool	CFileReplacement::Commit()
	{
		if (m_Stream == nullptr)
			return false;
		// The flush result decides whether the move may happen, so data that could not be written
		// never replaces the target. The stream is closed before its file is moved or deleted.
		bool	ok = m_Stream->Flush();
		m_Stream->Close();
		m_Stream = nullptr;
		ok = ok && m_FileSystem->FileMove(m_Path, m_Target, m_Physical);
		if (!ok)
			m_FileSystem->FileDelete(m_Path, m_Physical);
		m_Path = CString();
		return ok;
	}

	void	CFileReplacement::Discard()
	{
		if (m_Stream == nullptr)
			return;
		m_Stream->Close();
		m_Stream = nullptr;
		m_FileSystem->FileDelete(m_Path, m_Physical);
		m_Path = CString();
	}
}

// An in-memory file system for the object-file tests: files are byte strings
// keyed by path (virtual paths as given, no pack resolution). Writes land
// when the stream closes. Faults can be injected: a path that refuses to
// open for writing, a write that stores one byte short, a write that stops
// half-way; a hook sees every read stream close. Pack mounting and pack
// listeners are the kernel's own.
#pragma once

#include "kr_file.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace QwHboTest
{
	class CFakeFileSystem : public Flarewisp::CFileSystemBase
	{
	public:
		using CString = Flarewisp::CString;

		std::map<std::string, std::string>	m_Files;
		std::string	m_RefuseWrite;				// a path that cannot be opened for writing
		bool		m_ShortWrite = false;		// every write reports one byte less
		bool		m_StopHalfWay = false;		// every write stores half its bytes and fails
		// Called once when a stream opened for reading closes (after its reader
		// is done with the bytes), on the reading thread.
		std::function<void(const std::string &path)>	m_OnReadClosed;
		unsigned	m_Opens = 0;
		unsigned	m_Moves = 0;
		mutable std::mutex	m_Lock;

		bool	Has(const std::string &path) const { std::lock_guard<std::mutex> l(m_Lock); return m_Files.count(path) != 0; }
		std::string	Get(const std::string &path) const { std::lock_guard<std::mutex> l(m_Lock); auto it = m_Files.find(path); return it != m_Files.end() ? it->second : std::string(); }
		void	Put(const std::string &path, const std::string &bytes) { std::lock_guard<std::mutex> l(m_Lock); m_Files[path] = bytes; }

		Flarewisp::PFileStream	OpenStream(const CString &path, Flarewisp::EOpenMode mode, bool physical) override;
		bool	Exists(const CString &path, bool physical) override { return Has(path.Str()); }
		Flarewisp::EFileKind	FileKind(const CString &path, bool physical) override { return Has(path.Str()) ? Flarewisp::FileKind_Regular : Flarewisp::FileKind_None; }
		bool	FileDelete(const CString &path, bool physical) override { std::lock_guard<std::mutex> l(m_Lock); return m_Files.erase(path.Str()) != 0; }
		bool	FileCopy(const CString &source, const CString &destination, bool physical) override;
		bool	FileMove(const CString &source, const CString &destination, bool physical) override;
		bool	DirectoryDelete(const CString &path, bool physical) override { return false; }
		void	WalkDirectory(char *, Flarewisp::u32, Flarewisp::u32, Flarewisp::CFileDirectoryWalker &, Flarewisp::CFilePack *) override {}
		bool	CreateDirectoryChainIFN(const CString &path, bool physical) override { return true; }
	};
}
